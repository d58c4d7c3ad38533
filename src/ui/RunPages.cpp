/*
 * Ties the convert wizard's row, log, preview and run pages to their widgets and session options.
 * Each UI package finds its named controls on the page. Optional controls may be null, so every
 * use checks them. Each controller builds its view from its package, copies widget values into its
 * options model on save, and copies them back onto the widgets on load. The run controller joins
 * the output widgets, a progress display, an outputer and the session executor, and it can send
 * batch progress to several displays through a tee.
 */
#include "ui/RunPages.h"

#include "base/StringList.h"
#include "cmdline/WorkerSessions.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/Folders.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "ui/MessageService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>

// --- TWindowProgressDisplay -------------------------------------------------

TWindowProgressDisplay::TWindowProgressDisplay(QProgressBar* bar, QLabel* status, QLabel* percent, QLabel* message,
                                               QPlainTextEdit* memo)
    : m_bar(bar), m_status(status), m_percent(percent), m_message(message), m_memo(memo)
{}

void TWindowProgressDisplay::SetBarMaximum(int maximum)
{
    // A negative maximum is stored as 0.
    m_bar->setMaximum(std::max(maximum, 0));
}

int TWindowProgressDisplay::BarMaximum() const
{
    return m_bar->maximum();
}

void TWindowProgressDisplay::SetBarPosition(int position)
{
    // A range of 0..0 makes a busy bar; an empty run shows an empty bar.
    if (m_bar->maximum() == 0 && position == 0) {
        // A maximum of 1 with value 0 shows an empty, still bar instead of the busy animation that
        // a 0..0 range gives.
        m_bar->setMaximum(1);
        m_bar->setValue(0);
        return;
    }
    m_bar->setValue(position);
}

void TWindowProgressDisplay::SetPercentText(const QString& text)
{
    m_percent->setText(text);
}

void TWindowProgressDisplay::SetStatusText(const QString& text)
{
    m_status->setText(text);
    // The tooltip shows the full text when the label is too narrow for it.
    m_status->setToolTip(text);
}

QString TWindowProgressDisplay::StatusText() const
{
    return m_status->text();
}

void TWindowProgressDisplay::SetMessageText(const QString& text)
{
    m_message->setText(text);
    m_message->setToolTip(text);
}

void TWindowProgressDisplay::AppendLine(const QString& text)
{
    // Displays made without a memo, such as the batch display, ignore lines.
    if (m_memo)
        m_memo->appendPlainText(text);
}

void TWindowProgressDisplay::ClearLines()
{
    if (m_memo)
        m_memo->clear();
}

// --- packages ---------------------------------------------------------------

void TConvertRowsSelectUIPackage::BindControls(QWidget* owner)
{
    cbbConvertRows = Required<QComboBox>(owner, "cbbConvertRows");
    edtConvertRows = Required<QSpinBox>(owner, "edtConvertRows");
    edtSkipRows = Required<QSpinBox>(owner, "edtSkipRows");
    lblSkipRows = Required<QLabel>(owner, "lblSkipRows");
}

void TConvertMiscUIPackage::BindControls(QWidget* owner)
{
    edtErrorsToAllow = Required<QSpinBox>(owner, "edtErrorsToAllow");
    edtLogFile = Required<QLineEdit>(owner, "edtLogFile");
    // These controls exist only on some pages, so they may stay null, and every later use checks
    // them first.
    btnLogFile = Optional<QToolButton>(owner, "btnLogFile");
    edtIncremental = Optional<QLineEdit>(owner, "edtIncremental");
    chkResume = Optional<QCheckBox>(owner, "chkResume");
    chkVerify = Optional<QCheckBox>(owner, "chkVerify");
    edtParallel = Optional<QSpinBox>(owner, "edtParallel");
}

void TGridPreviewUIPackage::BindControls(QWidget* owner)
{
    grdPreview = Required<QTableWidget>(owner, "grdPreview");
}

void TOutputUIPackage::BindControls(QWidget* owner)
{
    pbConvert = Required<QProgressBar>(owner, "pbConvert");
    lblMessage = Required<QLabel>(owner, "lblMessage");
    lblNotify = Required<QLabel>(owner, "lblNotify");
    lblPercent = Required<QLabel>(owner, "lblPercent");
    memOutput = Required<QPlainTextEdit>(owner, "memOutput");
}

void TConvertExecuteUIPackage::BindControls(QWidget* owner)
{
    Output.BindControls(owner);
    btnView = Required<QPushButton>(owner, "btnView");
    pbBatch = Optional<QProgressBar>(owner, "pbBatch");
    // The three batch labels are required only on a page that has the batch bar.
    if (pbBatch) {
        lblBatchMessage = Required<QLabel>(owner, "lblBatchMessage");
        lblBatchNotify = Required<QLabel>(owner, "lblBatchNotify");
        lblBatchPercent = Required<QLabel>(owner, "lblBatchPercent");
    }
}

// --- rows -------------------------------------------------------------------

TConvertRowsSelectView::TConvertRowsSelectView(TConvertRowsSelectUIPackage& package) : m_package(package)
{
    connect(package.cbbConvertRows, &QComboBox::currentIndexChanged, this, [this] {
        ShowPartControls();
        NotifyChange();
    });
    connect(package.edtConvertRows, &QSpinBox::valueChanged, this, [this] { NotifyChange(); });
    connect(package.edtSkipRows, &QSpinBox::valueChanged, this, [this] { NotifyChange(); });
    RegisterEvent(package.cbbConvertRows, QStringLiteral("OnChange"));
    RegisterEvent(package.edtConvertRows, QStringLiteral("OnChange"));
    RegisterEvent(package.edtSkipRows, QStringLiteral("OnChange"));
    // The first entry is chosen under TDetachedEvents. Visibility is then set directly, because
    // setting an index the combo box already has emits no change.
    TDetachedEvents detached(this);
    package.cbbConvertRows->setCurrentIndex(0);
    ShowPartControls();
}

void TConvertRowsSelectView::ShowPartControls()
{
    // Entry 0 hides the count and skip controls, and any later entry shows them.
    const bool part = m_package.cbbConvertRows->currentIndex() > 0;
    m_package.edtConvertRows->setVisible(part);
    m_package.edtSkipRows->setVisible(part);
    m_package.lblSkipRows->setVisible(part);
}

void TConvertRowsSelectController::CreateView()
{
    SetView(std::make_unique<TConvertRowsSelectView>(
        PackageAs<TConvertRowsSelectUIPackage>(Package(), "TUIPackage", "TConvertRowsSelectUIPackage")));
}

void TConvertRowsSelectController::DoSaveSessionOptions()
{
    auto& o = dynamic_cast<TConvertRowsSelectOptions&>(*Model());
    const auto& p = static_cast<TConvertRowsSelectView&>(*View()).Package();
    o.LoadRowsType = p.cbbConvertRows->currentText();
    // With the type "All" the stored row count is 0, whatever the spin box holds. Any other type
    // stores the spin box value, for example 500.
    o.LoadRows = o.LoadRowsType == QLatin1String("All") ? 0 : p.edtConvertRows->value();
    o.SkipRows = p.edtSkipRows->value();
}

void TConvertRowsSelectController::DoLoadSessionOptions()
{
    const auto& o = dynamic_cast<TConvertRowsSelectOptions&>(*Model());
    auto& view = static_cast<TConvertRowsSelectView&>(*View());
    const auto& p = view.Package();
    // MatchFixedString compares without regard to case. A type that is not in the list falls back
    // to entry 0.
    const int index = p.cbbConvertRows->findText(o.LoadRowsType, Qt::MatchFixedString);
    p.cbbConvertRows->setCurrentIndex(index >= 0 ? index : 0);
    // Visibility is set before the values, so the controls match the chosen type even when the
    // index did not change.
    view.ShowPartControls();
    p.edtConvertRows->setValue(o.LoadRows);
    p.edtSkipRows->setValue(o.SkipRows);
}

// --- errors and the run log -------------------------------------------------

QString DefaultLogFile()
{
    // The "yyyyMMdd" date gives one eight-digit log name per day, so every run on that day writes
    // to the same file.
    return QDir(Folders::AppData())
        .filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
}

QString CheckLogFile(const QString& fileName)
{
    // Opened for appending: the day's log keeps what earlier runs wrote.
    QFile f(fileName);
    // Opening the file creates it when it is missing. An empty result means the file can be
    // written.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return f.errorString();
    return QString();
}

TConvertMiscView::TConvertMiscView(TConvertMiscUIPackage& package) : m_package(package)
{
    package.edtLogFile->setReadOnly(true);
    if (package.btnLogFile)
        connect(package.btnLogFile, &QToolButton::clicked, this, [this] {
            // When ChooseFile is set it replaces the file dialog. The dialog skips the overwrite
            // prompt because the log is appended to, not replaced.
            const QString chosen = ChooseFile
                ? ChooseFile(m_package.edtLogFile->text())
                : QFileDialog::getSaveFileName(
                    m_package.edtLogFile->window(), tr("Log File"), m_package.edtLogFile->text(),
                    QStringLiteral("Log files (*.log);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
            // A cancelled choice returns an empty string and keeps the current file.
            if (!chosen.isEmpty())
                SetLogFile(chosen);
        });
    connect(package.edtErrorsToAllow, &QSpinBox::valueChanged, this, [this] { NotifyChange(); });
    RegisterEvent(package.edtErrorsToAllow, QStringLiteral("OnChange"));
    if (package.edtIncremental)
        connect(package.edtIncremental, &QLineEdit::textChanged, this, [this] { NotifyChange(); });
    for (QCheckBox* box : {package.chkResume, package.chkVerify})
        if (box)
            connect(box, &QCheckBox::toggled, this, [this] { NotifyChange(); });
    if (package.edtParallel)
        connect(package.edtParallel, &QSpinBox::valueChanged, this, [this] { NotifyChange(); });
    QString file;
    // If building the default path throws, the error is shown and the path stays empty. SetLogFile
    // then leaves the edit empty without checking anything.
    TMessageService::RunShowingErrors([&] { file = DefaultLogFile(); });
    SetLogFile(file);
}

void TConvertMiscView::SetLogFile(const QString& fileName)
{
    m_package.edtLogFile->setText(fileName);
    if (fileName.isEmpty())
        return;
    const QString failure = CheckLogFile(fileName);
    if (failure.isEmpty())
        return;
    TMessageService::Warn(
        QStringLiteral("Can not create log file \"%1\": %2, please select another file.").arg(fileName, failure),
        m_package.edtLogFile);
    // The edit is cleared after the warning, so the session never saves a log file that failed the
    // check.
    m_package.edtLogFile->clear();
}

void TConvertMiscController::CreateView()
{
    SetView(std::make_unique<TConvertMiscView>(
        PackageAs<TConvertMiscUIPackage>(Package(), "TUIPackage", "TConvertMiscUIPackage")));
}

void TConvertMiscController::DoSaveSessionOptions()
{
    auto& o = dynamic_cast<TConvertMiscOptions&>(*Model());
    const auto& p = static_cast<TConvertMiscView&>(*View()).Package();
    o.ErrorsToAllow = p.edtErrorsToAllow->value();
    o.LogFile = p.edtLogFile->text();
    if (p.edtIncremental)
        o.Incremental = p.edtIncremental->text().trimmed();
    if (p.chkResume)
        o.Resume = p.chkResume->isChecked();
    // "Only" (a check without copying) comes from a session file or the
    // command line; the box turns a comparison after the run on or off.
    if (p.chkVerify && p.chkVerify->isChecked() != !o.Verify.isEmpty())
        o.Verify = p.chkVerify->isChecked() ? QStringLiteral("1") : QString();
    if (p.edtParallel)
        o.Parallel = p.edtParallel->value();
}

void TConvertMiscController::DoLoadSessionOptions()
{
    const auto& o = dynamic_cast<TConvertMiscOptions&>(*Model());
    auto& view = static_cast<TConvertMiscView&>(*View());
    view.Package().edtErrorsToAllow->setValue(o.ErrorsToAllow);
    // SetLogFile checks the saved file again, so a log that can no longer be opened is reported
    // and cleared on load.
    view.SetLogFile(o.LogFile);
    const TConvertMiscUIPackage& p = view.Package();
    if (p.edtIncremental)
        p.edtIncremental->setText(o.Incremental);
    if (p.chkResume)
        p.chkResume->setChecked(o.Resume);
    if (p.chkVerify)
        p.chkVerify->setChecked(!o.Verify.isEmpty());
    if (p.edtParallel)
        p.edtParallel->setValue(o.Parallel);
}

// --- preview ----------------------------------------------------------------

QTableWidget* TGridPreviewController::Grid() const
{
    return PackageAs<TGridPreviewUIPackage>(Package(), "TUIPackage", "TGridPreviewUIPackage").grdPreview;
}

void TGridPreviewController::Fit(int column, const QString& text)
{
    QTableWidget* grid = Grid();
    // Text for a column the grid does not have is ignored.
    if (column >= grid->columnCount())
        return;
    // A column only ever widens, up to 30 average characters. With 7-pixel characters the cap is
    // 210; text 300 pixels wide wants 314 with its two-character padding, so the column is set to
    // 210.
    const int limit = grid->fontMetrics().averageCharWidth() * 30;
    const int wanted = grid->fontMetrics().horizontalAdvance(text) + grid->fontMetrics().averageCharWidth() * 2;
    if (grid->columnWidth(column) < wanted)
        grid->setColumnWidth(column, std::min(wanted, limit));
}

void TGridPreviewController::Reset()
{
    QTableWidget* grid = Grid();
    grid->clear();
    grid->setRowCount(0);
    // Column 0 holds the record number, so the empty grid keeps that column plus one more.
    grid->setColumnCount(2);
}

void TGridPreviewController::FillRows()
{
    Reset();
    if (!m_source || m_source->SourceColumnNames().isEmpty())
        return;
    QTableWidget* grid = Grid();
    const QStringList& columns = m_source->SourceColumnNames();
    grid->setColumnCount(int(columns.size()) + 1);
    for (int c = 0; c <= columns.size(); ++c)
        grid->setColumnHidden(c, false);
    grid->setColumnWidth(0, grid->fontMetrics().averageCharWidth() * 6);
    const TSampleRows& rows = m_source->SampleRows();
    for (int r = 0; r < rows.size(); ++r) {
        grid->insertRow(r);
        grid->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        // Cells beyond the known columns are dropped, and short rows leave their last cells empty.
        for (int c = 0; c < rows.at(r).size() && c < columns.size(); ++c) {
            grid->setItem(r, c + 1, new QTableWidgetItem(rows.at(r).at(c)));
            Fit(c + 1, rows.at(r).at(c));
        }
    }
}

void TGridPreviewController::FillHeaders()
{
    QTableWidget* grid = Grid();
    if (!m_source)
        return;
    const QStringList& columns = m_source->SourceColumnNames();
    const QList<int>& selected = m_source->SelectedPositions();
    QStringList headers{QStringLiteral("#")};
    for (int c = 0; c < columns.size(); ++c) {
        // The source column's position in the selected list is also the index of its destination
        // field. With selected {2, 0} and fields {"a", "b"}, source column 2 is headed "a", column
        // 0 "b", and column 1 keeps its own name.
        const int at = int(selected.indexOf(c));
        const QString dest = m_dest && at >= 0 ? m_dest->FieldNames.value(at) : QString();
        // The column a source field goes to, or the field itself while
        // nothing is mapped.
        headers.append(dest.isEmpty() ? columns.at(c) : dest);
    }
    grid->setHorizontalHeaderLabels(headers);
    for (int c = 1; c < headers.size(); ++c)
        Fit(c, headers.at(c));
}

void TGridPreviewController::HideUnselected()
{
    if (!m_source)
        return;
    const QList<int>& selected = m_source->SelectedPositions();
    for (int c = 0; c < m_source->SourceColumnNames().size(); ++c)
        Grid()->setColumnHidden(c + 1, !selected.isEmpty() && !selected.contains(c));
}

void TGridPreviewController::SourceChanged()
{
    // FillRows shows every column again, so a source change leaves no column hidden until the
    // field map changes.
    FillRows();
    FillHeaders();
}

void TGridPreviewController::FieldMapChanged()
{
    FillHeaders();
    HideUnselected();
}

void TGridPreviewController::DoLoadSessionOptions()
{
    FillRows();
    FillHeaders();
    HideUnselected();
}

// --- the run ----------------------------------------------------------------

TConvertSessionExecuteController::TConvertSessionExecuteController() = default;
TConvertSessionExecuteController::~TConvertSessionExecuteController() = default;

void TConvertSessionExecuteController::CreateView()
{
    auto& p = PackageAs<TConvertExecuteUIPackage>(Package(), "TUIPackage", "TConvertExecuteUIPackage");
    // The labels are passed in the display's order: lblMessage becomes the status, lblPercent the
    // percent and lblNotify the message.
    m_display = std::make_unique<TWindowProgressDisplay>(p.Output.pbConvert, p.Output.lblMessage, p.Output.lblPercent,
                                                         p.Output.lblNotify, p.Output.memOutput);
    // The controller owns the display and the outputer, and the executor gets only the raw
    // outputer pointer, so both must outlive every run.
    m_outputer = std::make_unique<TProgressConvertOutputer>(m_display.get());
    const TWizardContext& context = TWizardContext::Current();
    m_executor = context.Sessions->NewExecutor();
    m_executor->SetOutputer(m_outputer.get());
    // A session saved with Parallel above 1 runs so from the window too.
    if (context.Mongo && context.Target)
        m_executor->SetSessionCopier(WorkerSessionCopier(*context.Mongo, *context.Target));
}

namespace {

// Tells several batch displays the same.
class TBatchOutputerTee : public TBatchOutputer {
public:
    explicit TBatchOutputerTee(std::vector<TBatchOutputer*> to) : m_to(std::move(to)) {}
    void SetItemSource(const QString& name) override
    {
        // Each call goes to every display in list order.
        each([&](TBatchOutputer* o) { o->SetItemSource(name); });
    }
    void SetItemStatus(const QString& status) override
    {
        each([&](TBatchOutputer* o) { o->SetItemStatus(status); });
    }
    void SetItemCount(int records) override
    {
        each([&](TBatchOutputer* o) { o->SetItemCount(records); });
    }
    void SetItemTarget(const QString& name) override
    {
        each([&](TBatchOutputer* o) { o->SetItemTarget(name); });
    }
    void Reset() override
    {
        each([](TBatchOutputer* o) { o->Reset(); });
    }
    void SetItemTotal(int items) override
    {
        each([&](TBatchOutputer* o) { o->SetItemTotal(items); });
    }
    void AllDone(int totalRecords) override
    {
        each([&](TBatchOutputer* o) { o->AllDone(totalRecords); });
    }
    void ShowMessage(const QString& text) override
    {
        each([&](TBatchOutputer* o) { o->ShowMessage(text); });
    }

private:
    template <class F>
    void each(F f)
    {
        for (TBatchOutputer* o : m_to)
            f(o);
    }
    std::vector<TBatchOutputer*> m_to;
};

} // namespace

void TConvertSessionExecuteController::AddBatchOutputer(TBatchOutputer* more)
{
    if (!more)
        return;
    // The run's own batch outputer, when there is one, comes first and the added display second. A
    // new call replaces the earlier tee, so only the latest added display is kept.
    std::vector<TBatchOutputer*> to{more};
    if (m_batchOutputer)
        to.insert(to.begin(), m_batchOutputer.get());
    m_batchTee = std::make_unique<TBatchOutputerTee>(std::move(to));
    // SetSession hands the executor the run's own outputer again, so this must be called after
    // SetSession for the tee to stay in use.
    m_executor->SetBatchOutputer(m_batchTee.get());
}

void TConvertSessionExecuteController::SetSession(TConvertSession* session)
{
    m_executor->SetSession(session);
    auto& p = PackageAs<TConvertExecuteUIPackage>(Package(), "TUIPackage", "TConvertExecuteUIPackage");
    if (!p.pbBatch || !session)
        return;
    // The batch display gets no memo, so its line calls do nothing.
    m_batchDisplay = std::make_unique<TWindowProgressDisplay>(p.pbBatch, p.lblBatchMessage, p.lblBatchPercent,
                                                              p.lblBatchNotify, nullptr);
    m_batchOutputer = std::make_unique<TProgressBatchOutputer>(
        m_batchDisplay.get(), TConvertTypeOptions::PluralNoun(session->ConvertTypeOptions().SourceType));
    m_executor->SetBatchOutputer(m_batchOutputer.get());
}

bool TConvertSessionExecuteController::ExecuteSession()
{
    TWizardContext& context = TWizardContext::Current();
    auto& p = PackageAs<TConvertExecuteUIPackage>(Package(), "TUIPackage", "TConvertExecuteUIPackage");
    // Both servers are asked before anything is read or written.
    try {
        // A failed ping shows the MongoDB error in the output memo and returns before the target
        // is checked.
        context.Mongo->GetConnection().RunCommand(QStringLiteral("{ \"ping\" : 1 }"));
    } catch (const std::exception& e) {
        TMessageService::ShowError(QStringLiteral("MongoDB does not answer: ") + QString::fromUtf8(e.what()),
                                   p.Output.memOutput);
        return false;
    }
    if (!context.Target->GetLogon().CheckConnection())
        return false;
    const auto* session = dynamic_cast<const TConvertSession*>(m_executor->Session());
    // A session that is not a TConvertSession runs with no log file.
    m_outputer->SetLogFileName(session ? session->MiscOptions().LogFile : QString());
    // The output is cleared first, so the memo starts with this run's "Converting..." line.
    m_outputer->Clear();
    m_outputer->WriteLine(QStringLiteral("Converting..."));
    m_executor->Execute();
    return true;
}

void TConvertSessionExecuteController::StopExecution()
{
    m_executor->Stop();
}
