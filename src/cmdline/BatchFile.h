#pragma once

#include <QString>

#include <functional>

class TLogonOption;

// The files of an unattended run: the session, its log, and the run script
// that starts the program on them.
class TBatchOptions {
public:
    virtual ~TBatchOptions() = default;

    QString SessionParamName = QStringLiteral("session");
    QString SessionFileName;
    QString LogFileName;
    QString BatchFileName;
    QString ErrorMessage;
    // The program the script starts: the running executable unless set.
    QString ExecutablePath;

    virtual bool Validate();
    // Writes the run script, replacing any file of that name.
    virtual void CreateBatchFile();

    // The script's command line: the program in double quotes, two blanks,
    // session="…" logfile="…".
    QString CommandLine() const;
    // ".sh" here, ".bat" on Windows.
    static QString ScriptExtension();
    static QString RunningExecutable();
};

// Stores the current connections in the session file ("SourceDB",
// "TargetDB", passwords enciphered) so the script needs no logon parameters.
class TLogonBatchOptions : public TBatchOptions {
public:
    TLogonOption* Source = nullptr;
    TLogonOption* Target = nullptr;

    bool Validate() override;
    void CreateBatchFile() override;
    void WriteLogonSettings();
    QString GetSourceTypeText() const;
    QString GetTargetTypeText() const;
    // The logon parameters with the password shown as six asterisks.
    QString GetSourceOptionText() const;
    QString GetTargetOptionText() const;
    // password="…" shown as "******"; with the password given, every
    // occurrence of it too.
    static QString MaskPassword(const QString& params, const QString& password = QString());
};

// Offers the run script for a session: fills the options and shows the
// "Create Batch File" window that its owner in the window layer gives it.
class TLogonBatchFileCreator {
public:
    using Window = std::function<bool(TLogonBatchOptions&)>;
    // Without a window nothing is offered.
    Window ShowWindow;

    TLogonOption* Source = nullptr;
    TLogonOption* Target = nullptr;
    // The program the scripts start: the running executable unless set.
    QString ExecutablePath;

    bool Execute();
    // Proposes <session>.log and <session>.sh beside the session file.
    bool ExecuteForSession(const QString& sessionFile);
    const TLogonBatchOptions& Options() const { return m_options; }

private:
    bool show();
    TLogonBatchOptions m_options;
};
