/*
 * Shows the scheduled tasks and creates new ones. TTaskListModel is a read-only four-column table
 * whose rows SetTasks replaces as a whole. TTaskListDlg refills it from TTaskScheduler when it
 * opens and after each refresh, new task or delete, acts on the name in the current row, and
 * passes scheduler calls through TMessageService::RunShowingErrors so their errors are reported in
 * the dialog. TNewTaskDlg edits a NewTaskRequest through five schedule fields, filled and locked
 * by a preset or typed freely, shows the next run as they change, and writes the request back only
 * when Check passes.
 */
#include "ui/TaskDlgs.h"

#include "base/Exception.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"

#include "ui_NewTaskDlg.h"
#include "ui_TaskDlgs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>

// --- the list ---------------------------------------------------------------

int TTaskListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_tasks.size());
}

int TTaskListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TTaskListModel::data(const QModelIndex& index, int role) const
{
    // Display and tooltip show the same text; other roles, and rows past the end of the list, give
    // an empty QVariant.
    if (!index.isValid() || index.row() >= m_tasks.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const TScheduledTask& t = m_tasks.at(index.row());
    switch (index.column()) {
    case Name: return t.Name;
    case Schedule: return t.Schedule;
    // A task with no valid next run shows "never".
    case NextRun: return t.NextRun.isValid() ? t.NextRun.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : tr("never");
    case Command: return t.Command;
    default: return QVariant();
    }
}

QVariant TTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles are indexed by section, so they must stay in the order the data() switch uses:
    // Name, Schedule, NextRun, Command.
    static const char* const titles[] = {"Name", "Schedule", "Next Run", "Command"};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}

void TTaskListModel::SetTasks(const QList<TScheduledTask>& tasks)
{
    // A full reset makes attached views drop their old rows and indexes before the new list is
    // read.
    beginResetModel();
    m_tasks = tasks;
    endResetModel();
}

TTaskListDlg::TTaskListDlg(const TTaskScheduler& scheduler, QWidget* parent)
    : QDialog(parent),
      m_scheduler(scheduler),
      m_ui(std::make_unique<Ui::TTaskListDlg>()),
      m_model(new TTaskListModel(this))
{
    m_ui->setupUi(this);
    m_ui->grdTasks->setModel(m_model);
    m_ui->grdTasks->verticalHeader()->setVisible(false);
    m_ui->grdTasks->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->grdTasks->horizontalHeader()->setStretchLastSection(true);
    CompactRows(m_ui->grdTasks);
    connect(m_ui->btnRefresh, &QPushButton::clicked, this, [this] { Refresh(); });
    connect(m_ui->btnNew, &QPushButton::clicked, this, [this] { NewTaskForProgram(QString()); });
    connect(m_ui->btnRun, &QPushButton::clicked, this, [this] {
        const QString name = SelectedName();
        // SelectedName has already told the user when no row is current.
        if (name.isEmpty())
            return;
        TMessageService::RunShowingErrors(
            [&] {
                // A false return is turned into an exception so RunShowingErrors reports it like
                // any other failure.
                if (!m_scheduler.RunTask(name))
                    throw Exception(QStringLiteral("Task %1 could not be started.").arg(name));
            },
            this);
    });
    connect(m_ui->btnDelete, &QPushButton::clicked, this, [this] {
        const QString name = SelectedName();
        if (name.isEmpty() || !TMessageService::Ask(QStringLiteral("Delete the scheduled task %1?").arg(name), this))
            return;
        TMessageService::RunShowingErrors([&] { m_scheduler.DeleteTask(name); }, this);
        // Refreshes even when the delete failed, so the grid shows what the scheduler holds now.
        Refresh();
    });
    connect(m_ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 24);
    Refresh();
}

TTaskListDlg::~TTaskListDlg() = default;

void TTaskListDlg::Refresh()
{
    QList<TScheduledTask> tasks;
    // On failure tasks stays empty, so the grid is cleared rather than left showing the old rows.
    TMessageService::RunShowingErrors([&] { tasks = m_scheduler.Tasks(); }, this);
    m_model->SetTasks(tasks);
}

bool TTaskListDlg::NewTaskForProgram(const QString& programPath)
{
    bool made = false;
    // made stays false when the scheduler throws; the list is refreshed either way.
    TMessageService::RunShowingErrors([&] { made = m_scheduler.NewTaskForProgram(programPath); }, this);
    Refresh();
    return made;
}

QString TTaskListDlg::SelectedName() const
{
    const QModelIndex current = m_ui->grdTasks->currentIndex();
    if (!current.isValid()) {
        TMessageService::Inform(QStringLiteral("Please select a task."), m_ui->grdTasks);
        return QString();
    }
    // value(row) gives a default task with an empty name when the row is past the end of the list.
    return m_model->Tasks().value(current.row()).Name;
}

// --- a new task -------------------------------------------------------------

namespace {

// The five fields of each preset: minute, hour, day, month, weekday.
const char* const presets[][5] = {
    {"0", "*", "*", "*", "*"}, // hourly, on the hour
    {"0", "2", "*", "*", "*"}, // daily at 02:00
    {"0", "2", "*", "*", "1"}, // weekly, Monday 02:00
    {"0", "2", "1", "*", "*"}, // monthly, the 1st at 02:00
};

} // namespace

TNewTaskDlg::TNewTaskDlg(TTaskScheduler::NewTaskRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request), m_ui(std::make_unique<Ui::TNewTaskDlg>())
{
    m_ui->setupUi(this);
    // With no name given, the name is the program's file name without its last suffix:
    // "/opt/jobs/backup.daily.sh" gives "backup.daily".
    m_ui->edtName->setText(request.Name.isEmpty() && !request.ProgramPath.isEmpty()
                               ? QFileInfo(request.ProgramPath).completeBaseName()
                               : request.Name);
    m_ui->edtProgram->setText(request.ProgramPath);
    QLineEdit* const fields[] = {m_ui->edtMinute, m_ui->edtHour, m_ui->edtDay, m_ui->edtMonth, m_ui->edtWeekday};
    const auto applyPreset = [this, fields](int preset) {
        // An index outside the four presets, such as -1, keeps the fields' text and makes them
        // editable; a preset fills all five fields and makes them read-only.
        const bool other = preset < 0 || preset >= int(std::size(presets));
        for (int i = 0; i < 5; ++i) {
            if (!other)
                fields[i]->setText(QLatin1String(presets[preset][i]));
            fields[i]->setReadOnly(!other);
        }
        ShowNextRun();
    };
    connect(m_ui->cbbSchedule, &QComboBox::currentIndexChanged, this, applyPreset);
    for (QLineEdit* f : fields)
        connect(f, &QLineEdit::textChanged, this, [this] { ShowNextRun(); });
    m_ui->cbbSchedule->setCurrentIndex(1); // daily
    // Called directly because setCurrentIndex emits currentIndexChanged only when the index
    // changes, so a combo box already at 1 would leave the fields unfilled.
    applyPreset(1);
    connect(m_ui->btnProgram, &QToolButton::clicked, this, [this] {
        // The ChooseFile hook, when set, is used instead of the file dialog.
        const QString chosen = ChooseFile ? ChooseFile(m_ui->edtProgram->text())
                                          : QFileDialog::getOpenFileName(this, windowTitle(), m_ui->edtProgram->text(),
                                                                         tr("Run scripts (*.sh);;All files (*)"));
        if (!chosen.isEmpty())
            m_ui->edtProgram->setText(chosen);
    });
    connect(m_ui->btnBox, &QDialogButtonBox::accepted, this, [this] {
        if (Check())
            accept();
    });
    connect(m_ui->btnBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(fontMetrics().averageCharWidth() * 90, sizeHint().height());
}

TNewTaskDlg::~TNewTaskDlg() = default;

QString TNewTaskDlg::Schedule() const
{
    // Fields are trimmed and joined by single blanks, so the daily preset gives "0 2 * * *".
    return QStringList{m_ui->edtMinute->text().trimmed(), m_ui->edtHour->text().trimmed(),
                       m_ui->edtDay->text().trimmed(), m_ui->edtMonth->text().trimmed(),
                       m_ui->edtWeekday->text().trimmed()}
        .join(QLatin1Char(' '));
}

void TNewTaskDlg::ShowNextRun()
{
    const QString problem = TTaskScheduler::CheckSchedule(Schedule());
    const QDateTime next =
        problem.isEmpty() ? TTaskScheduler::NextRun(Schedule(), QDateTime::currentDateTime()) : QDateTime();
    // The label shows the problem, the next run, or, for a valid schedule for which NextRun finds
    // no time, that it never runs.
    m_ui->lblNextRun->setText(!problem.isEmpty() ? problem
                                  : next.isValid()
                                  ? tr("Next run: %1").arg(next.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                                  : tr("This schedule never runs."));
}

bool TNewTaskDlg::Check()
{
    const QString name = m_ui->edtName->text().trimmed();
    const QString program = m_ui->edtProgram->text().trimmed();
    const auto refuse = [this](const QString& message, QWidget* field) {
        TMessageService::Warn(message, this);
        field->setFocus();
        return false;
    };
    if (name.isEmpty())
        return refuse(QStringLiteral("Please enter the task's name."), m_ui->edtName);
    // isFile is false for an empty path, a missing file and a directory.
    if (!QFileInfo(program).isFile())
        return refuse(QStringLiteral("Run script \"%1\" does not exist.").arg(program), m_ui->edtProgram);
    const QString problem = TTaskScheduler::CheckSchedule(Schedule());
    if (!problem.isEmpty())
        return refuse(problem, m_ui->edtMinute);
    // The request is written only after every check passes, so a refused or cancelled dialog
    // leaves it as it was; the path is stored in absolute form.
    m_request.Name = name;
    m_request.ProgramPath = QFileInfo(program).absoluteFilePath();
    m_request.Schedule = Schedule();
    return true;
}
