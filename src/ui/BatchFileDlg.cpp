/*
 * Fills the batch-file window from a TLogonBatchOptions and lets the user choose the session, log
 * and script paths. OK and Create && Schedule both go through Create, which writes the fields back
 * into the options, validates them, requires three distinct paths and an existing session file,
 * then calls CreateBatchFile. The window closes only when that succeeds. The ChooseFile, ShowFile
 * and ScheduleScript hooks replace or follow the standard steps when they are set.
 */
#include "ui/BatchFileDlg.h"

#include "base/Exception.h"
#include "cmdline/BatchFile.h"
#include "ui/MessageService.h"

#include "ui_BatchFileDlg.h"

#include <QFileDialog>
#include <QFileInfo>

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent)
    : QDialog(parent), m_options(options), m_ui(std::make_unique<Ui::TLogonBatchFileCreateDlg>())
{
    m_ui->setupUi(this);
    m_ui->lblSourceType->setText(options.GetSourceTypeText());
    m_ui->lblSourceOptions->setText(options.GetSourceOptionText().trimmed());
    m_ui->lblTargetType->setText(options.GetTargetTypeText());
    m_ui->lblTargetOptions->setText(options.GetTargetOptionText().trimmed());
    m_ui->edtSessionFile->setText(options.SessionFileName);
    m_ui->edtLogFile->setText(options.LogFileName);
    m_ui->edtBatchFile->setText(options.BatchFileName);
    // The script is written first and scheduled only after that succeeds. Scheduling gets its
    // absolute path, so the task does not depend on the current folder. Without ScheduleScript the
    // window just closes.
    connect(m_ui->btnCreateAndSchedule, &QPushButton::clicked, this, [this] {
        if (!Create())
            return;
        if (ScheduleScript)
            ScheduleScript(QFileInfo(m_options.BatchFileName).absoluteFilePath());
        accept();
    });
    // Uses ChooseFile when set, otherwise a save dialog with DontConfirmOverwrite, so picking an
    // existing file such as the saved session raises no overwrite question. An empty answer
    // (cancel) leaves the field unchanged.
    const auto browse = [this](QLineEdit* edit, const QString& filter) {
        const QString chosen = ChooseFile ? ChooseFile(edit->text(), filter)
                                          : QFileDialog::getSaveFileName(this, windowTitle(), edit->text(),
                                                                         filter + QStringLiteral(";;All files (*)"),
                                                                         nullptr, QFileDialog::DontConfirmOverwrite);
        if (!chosen.isEmpty())
            edit->setText(chosen);
    };
    connect(m_ui->btnSessionFile, &QToolButton::clicked, this,
            [this, browse] { browse(m_ui->edtSessionFile, tr("Session files (*.uld *.ulq *.ula *.uls)")); });
    connect(m_ui->btnLogFile, &QToolButton::clicked, this,
            [this, browse] { browse(m_ui->edtLogFile, tr("Log files (*.log)")); });
    connect(m_ui->btnBatchFile, &QToolButton::clicked, this, [this, browse] {
        browse(m_ui->edtBatchFile, tr("Run scripts (*%1)").arg(TBatchOptions::ScriptExtension()));
    });
    connect(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        if (!Create())
            return;
        TMessageService::Inform(QStringLiteral("File ") + m_options.BatchFileName + QStringLiteral(" Created."), this);
        if (ShowFile)
            ShowFile(m_options.BatchFileName);
        accept();
    });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // About 100 average characters wide so long paths stay readable; the layout sets the height.
    resize(fontMetrics().averageCharWidth() * 100, sizeHint().height());
}

TLogonBatchFileCreateDlg::~TLogonBatchFileCreateDlg() = default;

bool TLogonBatchFileCreateDlg::Create()
{
    // Trimmed values are stored before Validate so the checks and CreateBatchFile see what was
    // entered. A failed check still leaves them stored in the options.
    m_options.SessionFileName = m_ui->edtSessionFile->text().trimmed();
    m_options.LogFileName = m_ui->edtLogFile->text().trimmed();
    m_options.BatchFileName = m_ui->edtBatchFile->text().trimmed();
    if (!m_options.Validate()) {
        TMessageService::Warn(m_options.ErrorMessage, this);
        return false;
    }
    // The script must not take the place of the session or its log.
    const QString script = QFileInfo(m_options.BatchFileName).absoluteFilePath();
    // Paths are compared in absolute form, so "run.cmd" and "./run.cmd" count as the same file.
    // Any one pair matching rejects all three.
    if (script == QFileInfo(m_options.SessionFileName).absoluteFilePath()
        || script == QFileInfo(m_options.LogFileName).absoluteFilePath()
        || QFileInfo(m_options.LogFileName).absoluteFilePath()
            == QFileInfo(m_options.SessionFileName).absoluteFilePath()) {
        TMessageService::Warn(QStringLiteral("The session, log and batch files must be three different files."), this);
        return false;
    }
    // isFile is false for a folder as well as for a missing path.
    if (!QFileInfo(m_options.SessionFileName).isFile()) {
        TMessageService::Warn(QStringLiteral("Session file \"%1\" does not exist.").arg(m_options.SessionFileName),
                              this);
        return false;
    }
    // A write failure is shown and returns false, keeping the window open rather than letting the
    // exception leave the button handler.
    try {
        m_options.CreateBatchFile();
    } catch (const std::exception& e) {
        TMessageService::ShowError(ExceptionMessage(e), this);
        return false;
    }
    return true;
}
