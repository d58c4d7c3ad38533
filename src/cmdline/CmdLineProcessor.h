#pragma once

#include "base/StringList.h"
#include "session/SessionExecutor.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TConvertSessionObjectFactory;
class TDBObjectFactory;
class TFileLogAppender;
class TLogAppender;
class TLogger;
class TMongoObjectFactory;

// Exit codes of a command-line run.
enum TCmdLineExitCode { ceSuccess = 0, ceFailed = 1, ceNothingToDo = 2 };

// Runs the program without windows from name=value parameters, writing what
// happens to the "logfile" through the logger "cmdline".
class TCmdLineProcessor {
public:
    // arguments: the parameters, without the program itself.
    explicit TCmdLineProcessor(QStringList arguments);
    virtual ~TCmdLineProcessor();

    bool Execute();
    // What is wrong with the parameters, in one line naming the parameter;
    // empty when nothing is. Nothing is written when something is.
    virtual QString CheckParams() { return QString(); }
    // Reads the parameters (false when there are none).
    bool ParseParams();
    // Opens the log file and the standard-error lines.
    void InitParams();
    virtual bool Process() { return false; }

    // name=value with the quotes around the parameter or its value removed
    // and both parts trimmed.
    static QString NormalizeParam(const QString& argument);

    const StringList& Params() const { return m_params; }
    // The first value given for the name (names without case), trimmed.
    QString Param(const QString& name) const { return m_params.Value(name).trimmed(); }
    const QString& LogFileName() const { return m_logFileName; }
    int ExitCode() const { return m_exitCode; }

protected:
    TLogger& Logger() const { return *m_logger; }
    void SetExitCode(int code) { m_exitCode = code; }
    StringList& MutableParams() { return m_params; }

private:
    QStringList m_arguments;
    StringList m_params;
    QString m_logFileName;
    TLogger* m_logger;
    std::unique_ptr<TFileLogAppender> m_appender;
    std::unique_ptr<TLogAppender> m_stderrAppender;
    int m_exitCode = ceSuccess;
};

// Logs on to MongoDB and PostgreSQL (from the parameters or from the session
// file's "SourceDB" and "TargetDB" sections) and runs the "session" with the
// sessions the session object factory builds.
class TMongoToDBCmdLineProcessor : public TCmdLineProcessor {
public:
    TMongoToDBCmdLineProcessor(QStringList arguments, TConvertSessionObjectFactory& sessions,
                               TMongoObjectFactory& mongo, TDBObjectFactory& db);

    QString CheckParams() override;
    bool Process() override;
    bool Logon();
    bool UseParamsForLogon() const;
    bool SessionHasSection(const QString& section) const;
    // The session file exists and is one of the four kinds; says which
    // when not, with the exit code of a failed run.
    bool CheckSessionFile();
    void RunSession();

    const QString& SessionFileName() const { return m_sessionFileName; }

    // The password of one side from outside the session: the parameter, the
    // password file (which must be private to its owner) or the environment
    // variable, in that order. Sets *problem for a bad file or for both a
    // password and a password file.
    static QString OutsidePassword(const StringList& params, const QString& side, bool* explicitlyGiven,
                                   QString* problem);

private:
    QString m_sessionFileName;
    TConvertSessionObjectFactory& m_sessionFactory;
    TMongoObjectFactory& m_mongoFactory;
    TDBObjectFactory& m_dbFactory;
};

// Loads a session file and runs it with a log outputer on the log file.
class TConvertSessionCmdHandler {
public:
    explicit TConvertSessionCmdHandler(TConvertSessionObjectFactory& factory) : m_factory(factory) {}
    // False when the run failed or any item failed or converted only partly.
    // terminal: a progress line per item on standard error and a summary
    // on standard output besides the log.
    bool Run(const QString& sessionFile, const QString& logFile, bool terminal = false);
    // What the command line asks beyond the session's own keys (resume=,
    // incremental=, verify=): given ones replace the session's.
    struct TRunOverrides {
        QString Resume;                    // "", "0" or "1"
        QString Incremental;               // empty: the session's; "-": none
        QString Verify;                    // empty: the session's; "0", "1" or "Only"
        int Parallel = 0;                  // 0: the session's
        std::optional<bool> NestedColumns; // unset: the session's Nested
        std::optional<bool> ArraysTables;  // unset: the session's Arrays
    };
    void SetOverrides(const TRunOverrides& overrides) { m_overrides = overrides; }
    // How the workers of a parallel run get their copies of the session.
    void SetSessionCopier(TSessionCopier copier) { m_copier = std::move(copier); }

private:
    TConvertSessionObjectFactory& m_factory;
    TRunOverrides m_overrides;
    TSessionCopier m_copier;
};
