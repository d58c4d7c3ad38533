#pragma once

// "Create Batch File": the run script of a saved session. The session file
// gets the current logons, the script one line that runs it unattended.

#include <QDialog>

#include <functional>
#include <memory>

class TLogonBatchOptions;

namespace Ui {
class TLogonBatchFileCreateDlg;
}

class TLogonBatchFileCreateDlg : public QDialog {
    Q_OBJECT
public:
    TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent = nullptr);
    ~TLogonBatchFileCreateDlg() override;

    // Where a browse button asks (tests answer instead); and where the
    // written script is shown.
    std::function<QString(const QString& current, const QString& filter)> ChooseFile;
    std::function<void(const QString& fileName)> ShowFile;
    // "Create && Schedule Task": the task list with the new-task window
    // preset with the written script.
    std::function<void(const QString& scriptFile)> ScheduleScript;

private:
    // Takes the fields, checks them and writes the files; false (with the
    // message shown, the window kept open) when a field is missing or a
    // file cannot be written.
    bool Create();

    TLogonBatchOptions& m_options;
    std::unique_ptr<Ui::TLogonBatchFileCreateDlg> m_ui;
};
