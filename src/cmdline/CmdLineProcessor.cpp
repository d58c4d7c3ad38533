/*
 * Runs a conversion unattended from key=value arguments. TCmdLineProcessor::Execute parses the
 * arguments into a name/value list and lets the subclass check them. Only then does it attach the
 * log-file and standard-error appenders and call Process, turning a false result or an exception
 * into an exit code. TMongoToDBCmdLineProcessor checks every name and value, feeds outside
 * connection strings and passwords to the two logons, logs on to the MongoDB source and the
 * PostgreSQL target from parameters or from the session file, and runs the session.
 * TConvertSessionCmdHandler loads the session, applies the run's overrides to its options, and
 * drives the executor with an outputer chosen for a terminal or a log.
 */
#include "cmdline/CmdLineProcessor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"
#include "cmdline/CommandLineHelp.h"
#include "cmdline/TerminalProgress.h"
#include "cmdline/WorkerSessions.h"
#include "engine/Outputer.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/IniFile.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString unquote(QString text)
{
    // Example: ` "a b" ` gives a b. A lone quote is kept, since both ends must be quotes and the
    // text must be at least two characters long.
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// Errors of a run also reach standard error, for whoever started it by hand
// or reads a scheduler's mail.
class TStdErrAppender : public TLogAppender {
public:
    // The processor owns this appender and gives the logger only its raw pointer, so it detaches
    // itself from the log when destroyed.
    ~TStdErrAppender() override { TLog::Detach(this); }
    void Append(const QString& line) override
    {
        CommandLineHelp::Print(
            stderr, QStringLiteral("tarnwell: ") + LogSafeText(line, QLatin1StringView("\n")) + QLatin1Char('\n'));
    }
};

} // namespace

// --- TCmdLineProcessor -------------------------------------------------------

TCmdLineProcessor::TCmdLineProcessor(QStringList arguments)
    : m_arguments(std::move(arguments)), m_logger(&TLog::CmdLine())
{}

TCmdLineProcessor::~TCmdLineProcessor() = default;

QString TCmdLineProcessor::NormalizeParam(const QString& argument)
{
    // Quotes around the whole argument go first, then the split is at the first '=', so a value
    // may itself contain '='. Example: session = "a.ini" gives session=a.ini. An argument without
    // '=' is kept whole, only unquoted.
    const QString whole = unquote(argument);
    const int eq = whole.indexOf(QLatin1Char('='));
    if (eq < 0)
        return whole;
    return whole.left(eq).trimmed() + QLatin1Char('=') + unquote(whole.mid(eq + 1)).trimmed();
}

bool TCmdLineProcessor::ParseParams()
{
    // No arguments at all means nothing to do rather than a failure.
    if (m_arguments.isEmpty())
        return false;
    for (const QString& argument : m_arguments)
        m_params.Lines() << NormalizeParam(argument);
    return true;
}

void TCmdLineProcessor::InitParams()
{
    // Info and above go to the log file, only errors to standard error. Both appenders are owned
    // here and must outlive their use by the logger.
    m_logFileName = Param(QStringLiteral("logfile"));
    m_appender = std::make_unique<TFileLogAppender>(m_logFileName);
    m_appender->SetThresholdInfo();
    m_logger->AddAppender(m_appender.get());
    m_stderrAppender = std::make_unique<TStdErrAppender>();
    m_stderrAppender->SetThresholdError();
    m_logger->AddAppender(m_stderrAppender.get());
}

bool TCmdLineProcessor::Execute()
{
    if (!ParseParams()) {
        m_exitCode = ceNothingToDo;
        return false;
    }
    // Checking comes before InitParams, so there is no log yet and a problem is printed straight
    // to standard error.
    const QString problem = CheckParams();
    if (!problem.isEmpty()) {
        CommandLineHelp::Print(
            stderr, QStringLiteral("tarnwell: ") + LogSafeText(problem, QLatin1StringView("\n")) + QLatin1Char('\n'));
        m_exitCode = ceNothingToDo;
        return false;
    }
    InitParams();
    try {
        const bool ok = Process();
        // A false result keeps any exit code Process set itself, such as nothing-to-do, and
        // becomes a failure only when none was set.
        if (!ok && m_exitCode == ceSuccess)
            m_exitCode = ceFailed;
        return ok;
    } catch (const std::exception& e) {
        // An exception from any step of the run ends it with a logged message and a failed exit
        // code.
        m_logger->Error(ExceptionMessage(e));
        m_exitCode = ceFailed;
        return false;
    }
}

// --- TMongoToDBCmdLineProcessor ----------------------------------------------

TMongoToDBCmdLineProcessor::TMongoToDBCmdLineProcessor(QStringList arguments, TConvertSessionObjectFactory& sessions,
                                                       TMongoObjectFactory& mongo, TDBObjectFactory& db)
    : TCmdLineProcessor(std::move(arguments)), m_sessionFactory(sessions), m_mongoFactory(mongo), m_dbFactory(db)
{}

bool TMongoToDBCmdLineProcessor::Process()
{
    m_sessionFileName = Param(QStringLiteral("session"));
    // Taken before the logon, so a failed logon with neither a session nor logon parameters exits
    // as nothing to do rather than failed.
    const bool nothingGiven = m_sessionFileName.isEmpty() && !UseParamsForLogon();
    // A session file that is not there, or no session file, is said before
    // any logon: the logon would only complain of what the file lacks.
    if (!m_sessionFileName.isEmpty() && !CheckSessionFile())
        return false;
    const bool ok = Logon();
    if (!ok)
        SetExitCode(nothingGiven ? ceNothingToDo : ceFailed);
    // The session runs only after both sides logged on; logon parameters alone just test the
    // connections.
    if (ok && !m_sessionFileName.isEmpty())
        RunSession();
    return ok;
}

bool TMongoToDBCmdLineProcessor::UseParamsForLogon() const
{
    // Any name containing database or server, in any case and on either side, makes both logons
    // come from the parameters. Examples are mongo_database or an older script's server.
    for (const QString& name : Params().Names())
        if (name.contains(QLatin1String("database"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("server"), Qt::CaseInsensitive))
            return true;
    return false;
}

QString TMongoToDBCmdLineProcessor::OutsidePassword(const StringList& params, const QString& side,
                                                    bool* explicitlyGiven, QString* problem)
{
    const QString passwordName = side + QStringLiteral("_password");
    const QString fileName = side + QStringLiteral("_password_file");
    // Sources are tried in this order: the password parameter, then the password file, then an
    // environment variable named from the side in upper case. Giving both parameter and file is
    // refused, and only the first two count as explicitly given.
    const QString password = params.Value(passwordName).trimmed();
    // Presence alone counts, so a password_file= with an empty value is reported as a missing file
    // rather than ignored.
    const bool hasFile = params.IndexOfName(fileName) >= 0;
    *explicitlyGiven = false;
    if (!password.isEmpty() && hasFile) {
        *problem = QStringLiteral("%1: give either %2 or %1, not both").arg(fileName, passwordName);
        return QString();
    }
    if (!password.isEmpty()) {
        *explicitlyGiven = true;
        return password;
    }
    if (hasFile) {
        const QString path = params.Value(fileName).trimmed();
        const QByteArray local = QFile::encodeName(path);
        struct stat st {};
        // The mode is checked through stat before the file is opened; an empty path reports
        // ENOENT.
        if (path.isEmpty() || ::stat(local.constData(), &st) != 0) {
            const int error = path.isEmpty() ? ENOENT : errno;
            *problem = QStringLiteral("%1: cannot read \"%2\": %3")
                           .arg(fileName, path, QString::fromLocal8Bit(std::strerror(error)));
            return QString();
        }
        // The password stays the owner's: a file others can read would hand
        // it to every user of the machine.
        if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            *problem = QStringLiteral("%1: \"%2\" can be read by group or others; make it private with "
                                      "chmod 600 \"%2\"")
                           .arg(fileName, path);
            return QString();
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = QStringLiteral("%1: cannot read \"%2\": %3").arg(fileName, path, file.errorString());
            return QString();
        }
        // Only the first line is read, at most 64 KiB, and its trailing CR and LF are dropped, so
        // a file ending in a newline works. Other leading or trailing blanks stay part of the
        // password.
        QByteArray line = file.readLine(64 * 1024);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            *problem = QStringLiteral("%1: \"%2\" holds no password on its first line").arg(fileName, path);
            return QString();
        }
        *explicitlyGiven = true;
        return QString::fromUtf8(line);
    }
    // Nothing found anywhere gives empty text, which the caller treats as no outside password;
    // explicitlyGiven stays false here.
    return QString::fromLocal8Bit(qgetenv(QStringLiteral("TARNWELL_%1_PASSWORD").arg(side.toUpper()).toLatin1()));
}

namespace {

// The parameters of how the source is read (nested=, arrays=), each over a
// session key of the MongoDB source.
struct TReadingParam {
    // Each row binds a parameter to a parser, a field of the run overrides and a field of the
    // MongoDB source options. CheckParams, RunSession and Run all read this one table, so they
    // stay in step.
    const char* Name;
    const char* Word; // the value that sets it; "json" clears it
    // Parses the value and reports through ok whether it was understood.
    bool (*Read)(const QString& text, bool* ok);
    std::optional<bool> TConvertSessionCmdHandler::TRunOverrides::*Override;
    bool TMongoSourceOptions::*Member;
};
// A new row is checked, read and applied everywhere, but its name must also be added to
// knownParams or CheckParams refuses it.
const TReadingParam readingParams[] = {
    {"nested", "columns", &TMongoSourceOptions::ReadNested, &TConvertSessionCmdHandler::TRunOverrides::NestedColumns,
     &TMongoSourceOptions::NestedColumns},
    {"arrays", "tables", &TMongoSourceOptions::ReadArrays, &TConvertSessionCmdHandler::TRunOverrides::ArraysTables,
     &TMongoSourceOptions::ArraysTables}};

// Every key=value parameter a run reads, the plain logon names of older run
// scripts among them.
const QStringList& knownParams()
{
    // Compared without case in CheckParams; a name not listed here stops the run.
    static const QStringList known = {QStringLiteral("session"),
                                      QStringLiteral("logfile"),
                                      QStringLiteral("quiet"),
                                      QStringLiteral("resume"),
                                      QStringLiteral("verify"),
                                      QStringLiteral("incremental"),
                                      QStringLiteral("parallel"),
                                      QStringLiteral("nested"),
                                      QStringLiteral("arrays"),
                                      QStringLiteral("mongo_host"),
                                      QStringLiteral("mongo_port"),
                                      QStringLiteral("mongo_database"),
                                      QStringLiteral("mongo_username"),
                                      QStringLiteral("mongo_password"),
                                      QStringLiteral("mongo_password_file"),
                                      QStringLiteral("mongo_uri"),
                                      QStringLiteral("postgres_server"),
                                      QStringLiteral("postgres_port"),
                                      QStringLiteral("postgres_database"),
                                      QStringLiteral("postgres_username"),
                                      QStringLiteral("postgres_password"),
                                      QStringLiteral("postgres_password_file"),
                                      QStringLiteral("postgres_unicode"),
                                      QStringLiteral("postgres_conninfo"),
                                      QStringLiteral("host"),
                                      QStringLiteral("server"),
                                      QStringLiteral("port"),
                                      QStringLiteral("database"),
                                      QStringLiteral("username"),
                                      QStringLiteral("password"),
                                      QStringLiteral("unicode")};
    return known;
}

int editDistance(const QString& a, const QString& b)
{
    // Levenshtein distance over a single row, with characters compared without case. Before j's
    // update, row[j] holds the distance of a's first i-1 characters to b's first j, and diagonal
    // keeps the value row[j-1] held before it was overwritten. Example: sesion and session give 1.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            // Deletion, insertion and substitution each cost one; substitution is free when the
            // characters match.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1,
                                       diagonal + (a.at(i - 1).toLower() == b.at(j - 1).toLower() ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

QString TMongoToDBCmdLineProcessor::CheckParams()
{
    const StringList& params = Params();
    // A misspelt parameter is refused before anything runs: read as if it
    // were not there, it would change what the run does without a word.
    for (const QString& line : params.Lines()) {
        // Only lines with a name before '=' are checked; bare words and lines starting with '='
        // pass through.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        if (knownParams().contains(name, Qt::CaseInsensitive))
            continue;
        QString nearest;
        // Strict less-than keeps the first of equally near names in knownParams order. Example:
        // sesion is nearest to session, at distance 1.
        int best = std::numeric_limits<int>::max();
        for (const QString& known : knownParams()) {
            const int d = editDistance(name, known);
            if (d < best) {
                best = d;
                nearest = known;
            }
        }
        // The first unknown name ends the check before any value is looked at.
        return QStringLiteral("%1: no such parameter; the nearest one is %2 (see tarnwell --help)").arg(name, nearest);
    }
    // Value checks run in this order and only the first problem is reported. Presence is tested by
    // name, so quiet= with no value is refused.
    if (params.IndexOfName(QStringLiteral("quiet")) >= 0) {
        const QString quiet = Param(QStringLiteral("quiet"));
        if (quiet != QLatin1String("0") && quiet != QLatin1String("1"))
            return QStringLiteral("quiet: '%1' is not 0 or 1").arg(quiet);
    }
    if (params.IndexOfName(QStringLiteral("mongo_uri")) >= 0) {
        const QString uri = Param(QStringLiteral("mongo_uri"));
        const QString problem =
            uri.isEmpty() ? QStringLiteral("no connection string given") : TMongoConnection::UriProblem(uri);
        if (!problem.isEmpty())
            return QStringLiteral("mongo_uri: ") + problem;
    }
    if (params.IndexOfName(QStringLiteral("resume")) >= 0) {
        const QString resume = Param(QStringLiteral("resume"));
        if (resume != QLatin1String("0") && resume != QLatin1String("1"))
            return QStringLiteral("resume: '%1' is not 0 or 1").arg(resume);
    }
    if (params.IndexOfName(QStringLiteral("verify")) >= 0) {
        bool ok = false;
        // Only checked here; the normalized value is taken again in RunSession.
        TConvertMiscOptions::NormalizeVerify(Param(QStringLiteral("verify")), &ok);
        if (!ok)
            return QStringLiteral("verify: '%1' is not 0, 1 or only").arg(Param(QStringLiteral("verify")));
    }
    // ReadParallel gives 0 for anything that is not a count from 1 to MaxParallel.
    if (params.IndexOfName(QStringLiteral("parallel")) >= 0
        && TConvertMiscOptions::ReadParallel(Param(QStringLiteral("parallel"))) == 0)
        return QStringLiteral("parallel: '%1' is not a number of workers from 1 to %2")
            .arg(Param(QStringLiteral("parallel")))
            .arg(TConvertMiscOptions::MaxParallel);
    for (const TReadingParam& p : readingParams) {
        const QString name = QLatin1String(p.Name);
        if (params.IndexOfName(name) < 0)
            continue;
        bool ok = false;
        p.Read(Param(name), &ok);
        // An empty value is refused even where Read accepts it, so the parameter always names a
        // choice.
        if (!ok || Param(name).trimmed().isEmpty())
            return QStringLiteral("%1: '%2' is neither json nor %3").arg(name, Param(name), QLatin1String(p.Word));
    }
    if (params.IndexOfName(QStringLiteral("incremental")) >= 0
        && Param(QStringLiteral("incremental")).trimmed().isEmpty())
        return QStringLiteral("incremental: no field given (incremental=<field>, or incremental=- for none)");
    const QString connInfo = Param(QStringLiteral("postgres_conninfo"));
    if (!connInfo.isEmpty()) {
        const QString problem = TDBConnection::ConnInfoProblem(connInfo);
        if (!problem.isEmpty())
            return QStringLiteral("postgres_conninfo: ") + problem;
    }
    // Over a session file's logon too.
    m_mongoFactory.GetLogon().GetLogonOption().SetOutsideConnection(Param(QStringLiteral("mongo_uri")));
    m_dbFactory.GetLogon().GetLogonOption().SetOutsideConnection(connInfo);
    // Passwords are looked up for both sides, even when the logon comes from the session file.
    for (const QString& side : {QStringLiteral("mongo"), QStringLiteral("postgres")}) {
        bool explicitlyGiven = false;
        QString problem;
        const QString password = OutsidePassword(params, side, &explicitlyGiven, &problem);
        if (!problem.isEmpty())
            return problem;
        if (password.isEmpty())
            continue;
        // In memory only: the parameters' logon reads it from there, a
        // session file's logon takes it as the outside password.
        MutableParams().SetValue(side + QStringLiteral("_password"), password);
        // Each side's password goes to its own factory's logon option: the MongoDB one for mongo,
        // the PostgreSQL one otherwise.
        TLogonOption& option = side == QLatin1String("mongo")
            ? static_cast<TLogonOption&>(m_mongoFactory.GetLogon().GetLogonOption())
            : static_cast<TLogonOption&>(m_dbFactory.GetLogon().GetLogonOption());
        option.SetOutsidePassword(password, explicitlyGiven);
    }
    // Once every parameter is understood, the log must be writable (never
    // through a link, never another user's file) before anything is done:
    // otherwise the run could tell nothing.
    const QString logFile = Param(QStringLiteral("logfile"));
    if (!logFile.isEmpty()) {
        try {
            QFile log;
            // Opened in Append mode only as a test. The file closes again when log goes out of
            // scope, and the real appender opens it in InitParams.
            OpenPrivateFile(log, logFile, TPrivateFileMode::Append);
        } catch (const std::exception& e) {
            return QStringLiteral("logfile: ") + ExceptionMessage(e);
        }
    }
    return QString();
}

bool TMongoToDBCmdLineProcessor::SessionHasSection(const QString& section) const
{
    // Without a session file no section exists, so the logon falls back to reporting missing
    // values.
    if (m_sessionFileName.isEmpty())
        return false;
    return IniFile(m_sessionFileName).SectionExists(section);
}

bool TMongoToDBCmdLineProcessor::Logon()
{
    try {
        // Parameters win over the session file for both sides together. Once they are used, the
        // target also logs on from them and the TargetDB section is never read.
        const bool byParams = UseParamsForLogon();
        bool connected = false;
        if (byParams) {
            connected = m_mongoFactory.GetLogon().LogonFromParams(Params());
        } else if (SessionHasSection(QStringLiteral("SourceDB"))) {
            connected = m_mongoFactory.GetLogon().LogonFromIni(m_sessionFileName, QStringLiteral("SourceDB"));
        } else {
            Logger().Error(QStringLiteral("Can not logon Source DB, no cmd params, no ini values. Give mongo_host=, "
                                          "mongo_port=, mongo_database= and mongo_username= (or mongo_uri=), or "
                                          "save the session again from Tarnwell's window, which writes its logons."));
            return false;
        }
        // The target is tried only after the source connected, so a failed source skips it.
        if (!connected)
            return false;
        if (byParams)
            return m_dbFactory.GetLogon().LogonFromParams(Params());
        if (SessionHasSection(QStringLiteral("TargetDB")))
            return m_dbFactory.GetLogon().LogonFromIni(m_sessionFileName, QStringLiteral("TargetDB"));
        Logger().Error(QStringLiteral("Can not logon Target DB, no cmd params, no ini values. Give "
                                      "postgres_server=, postgres_port=, postgres_database= and postgres_username= "
                                      "(or postgres_conninfo=), or save the session again from Tarnwell's window, "
                                      "which writes its logons."));
        return false;
    } catch (const std::exception& e) {
        // Logon errors are logged rather than thrown, so Process can choose the exit code.
        Logger().Error(ExceptionMessage(e));
        return false;
    }
}

bool TMongoToDBCmdLineProcessor::CheckSessionFile()
{
    // Sets the failed exit code itself, which Execute then keeps.
    if (!QFileInfo::exists(m_sessionFileName)) {
        Logger().Error(QStringLiteral("session file: ") + m_sessionFileName + QStringLiteral(" not exists."));
        SetExitCode(ceFailed);
        return false;
    }
    if (!m_sessionFactory.IsSessionFile(m_sessionFileName)) {
        Logger().Info(m_sessionFileName);
        Logger().Error(QStringLiteral("invalid session file: ") + m_sessionFileName);
        SetExitCode(ceFailed);
        return false;
    }
    return true;
}

void TMongoToDBCmdLineProcessor::RunSession()
{
    Logger().Info(m_sessionFileName);
    // Progress only for someone watching: standard error is a terminal and
    // quiet=1 was not asked for.
    const bool terminal = Param(QStringLiteral("quiet")) != QLatin1String("1") && ::isatty(STDERR_FILENO) != 0;
    TConvertSessionCmdHandler handler(m_sessionFactory);
    TConvertSessionCmdHandler::TRunOverrides overrides;
    // Resume and incremental are passed as written. An empty value keeps the session's own
    // setting, and incremental=- clears it in Run.
    overrides.Resume = Param(QStringLiteral("resume"));
    overrides.Incremental = Param(QStringLiteral("incremental")).trimmed();
    if (Params().IndexOfName(QStringLiteral("verify")) >= 0) {
        bool ok = false;
        overrides.Verify = TConvertMiscOptions::NormalizeVerify(Param(QStringLiteral("verify")), &ok);
        // An empty normalized value becomes "0", which Run reads as switching verification off
        // rather than keeping the session's value.
        if (overrides.Verify.isEmpty())
            overrides.Verify = QStringLiteral("0");
    }
    if (Params().IndexOfName(QStringLiteral("parallel")) >= 0)
        overrides.Parallel = TConvertMiscOptions::ReadParallel(Param(QStringLiteral("parallel")));
    for (const TReadingParam& p : readingParams)
        if (Params().IndexOfName(QLatin1String(p.Name)) >= 0) {
            bool ok = false; // checked with the other parameters
            // Writes through the row's pointer to member, so the optional is set only for
            // parameters that were given; CheckParams already refused values that did not parse.
            overrides.*p.Override = p.Read(Param(QLatin1String(p.Name)), &ok);
        }
    handler.SetOverrides(overrides);
    handler.SetSessionCopier(WorkerSessionCopier(m_mongoFactory, m_dbFactory));
    // A run that returns false or leaves failed items makes the exit code failed.
    if (!handler.Run(m_sessionFileName, LogFileName(), terminal))
        SetExitCode(ceFailed);
}

// --- TConvertSessionCmdHandler -----------------------------------------------

bool TConvertSessionCmdHandler::Run(const QString& sessionFile, const QString& logFile, bool terminal)
{
    // The session, the outputer and the executor all live until the end of this method, which
    // covers the executor's whole use of them.
    std::unique_ptr<TConvertSession> session = m_factory.LoadSession(sessionFile);
    TConvertMiscOptions& misc = session->MiscOptions();
    // An empty override keeps the value the session file gave.
    if (!m_overrides.Resume.isEmpty())
        misc.Resume = m_overrides.Resume == QLatin1String("1");
    if (m_overrides.Incremental == QLatin1String("-"))
        misc.Incremental.clear();
    else if (!m_overrides.Incremental.isEmpty())
        misc.Incremental = m_overrides.Incremental;
    if (m_overrides.Verify == QLatin1String("0"))
        misc.Verify.clear();
    else if (!m_overrides.Verify.isEmpty())
        misc.Verify = m_overrides.Verify;
    if (m_overrides.Parallel > 0)
        misc.Parallel = m_overrides.Parallel;
    for (const TReadingParam& p : readingParams) {
        const std::optional<bool>& chosen = m_overrides.*p.Override;
        if (!chosen)
            continue;
        // A reading override on a session whose source is not MongoDB throws, which Execute logs
        // as a failed run.
        auto* source = dynamic_cast<TMongoSourceOptions*>(&session->SourceOptions());
        if (!source)
            throw Exception(QStringLiteral("%1: the session's source is no MongoDB source").arg(QLatin1String(p.Name)));
        source->*p.Member = *chosen;
    }
    std::unique_ptr<TLogConvertOutputer> outputer;
    TTerminalOutputer* onTerminal = nullptr;
    if (terminal) {
        // Built over the log file, standard error and standard output; the same object is also
        // passed to the executor as its batch outputer below.
        auto made = std::make_unique<TTerminalOutputer>(logFile, stderr, stdout);
        onTerminal = made.get();
        outputer = std::move(made);
    } else {
        outputer = m_factory.NewLogOutputer(sessionFile, logFile);
    }
    std::unique_ptr<TConvertSessionExecutor> executor = m_factory.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    executor->SetSessionCopier(m_copier);
    if (onTerminal)
        executor->SetBatchOutputer(onTerminal);
    const bool ran = executor->Execute();
    // Success needs the executor to finish and no item to fail, so a partly failed run is reported
    // as a failure.
    return ran && executor->FailedItemCount() == 0;
}
