#include "cmdline/CmdLineProcessor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "engine/Outputer.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/IniFile.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"

#include <QFileInfo>

#include <cstdio>

namespace {

QString unquote(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

// Errors of a run also reach standard error, for whoever started it by hand
// or reads a scheduler's mail.
class TStdErrAppender : public TLogAppender {
public:
    void Append(const QString& line) override
    {
        std::fprintf(stderr, "tarnwell: %s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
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
    const QString whole = unquote(argument);
    const int eq = whole.indexOf(QLatin1Char('='));
    if (eq < 0)
        return whole;
    return whole.left(eq).trimmed() + QLatin1Char('=') + unquote(whole.mid(eq + 1)).trimmed();
}

bool TCmdLineProcessor::InitParams()
{
    if (m_arguments.isEmpty())
        return false;
    for (const QString& argument : m_arguments)
        m_params.Lines() << NormalizeParam(argument);
    m_logFileName = Param(QStringLiteral("logfile"));
    m_appender = std::make_unique<TFileLogAppender>(m_logFileName);
    m_appender->SetThresholdInfo();
    m_logger->AddAppender(m_appender.get());
    m_stderrAppender = std::make_unique<TStdErrAppender>();
    m_stderrAppender->SetThresholdError();
    m_logger->AddAppender(m_stderrAppender.get());
    return true;
}

bool TCmdLineProcessor::Execute()
{
    if (!CheckParams() || !InitParams()) {
        m_exitCode = ceNothingToDo;
        return false;
    }
    try {
        const bool ok = Process();
        if (!ok && m_exitCode == ceSuccess)
            m_exitCode = ceFailed;
        return ok;
    } catch (const std::exception& e) {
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
    const bool nothingGiven = m_sessionFileName.isEmpty() && !UseParamsForLogon();
    // A session file that is not there, or no session file, is said before
    // any logon: the logon would only complain of what the file lacks.
    if (!m_sessionFileName.isEmpty() && !CheckSessionFile())
        return false;
    const bool ok = Logon();
    if (!ok)
        SetExitCode(nothingGiven ? ceNothingToDo : ceFailed);
    if (ok && !m_sessionFileName.isEmpty())
        RunSession();
    return ok;
}

bool TMongoToDBCmdLineProcessor::UseParamsForLogon() const
{
    for (const QString& name : Params().Names())
        if (name.contains(QLatin1String("database"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("server"), Qt::CaseInsensitive))
            return true;
    return false;
}

bool TMongoToDBCmdLineProcessor::SessionHasSection(const QString& section) const
{
    if (m_sessionFileName.isEmpty())
        return false;
    return IniFile(m_sessionFileName).SectionExists(section);
}

bool TMongoToDBCmdLineProcessor::Logon()
{
    try {
        const bool byParams = UseParamsForLogon();
        bool connected = false;
        if (byParams) {
            connected = m_mongoFactory.GetLogon().LogonFromParams(Params());
        } else if (SessionHasSection(QStringLiteral("SourceDB"))) {
            connected = m_mongoFactory.GetLogon().LogonFromIni(m_sessionFileName, QStringLiteral("SourceDB"));
        } else {
            Logger().Error(QStringLiteral("Can not logon Source DB, no cmd params, no ini values."));
            return false;
        }
        if (!connected)
            return false;
        if (byParams)
            return m_dbFactory.GetLogon().LogonFromParams(Params());
        if (SessionHasSection(QStringLiteral("TargetDB")))
            return m_dbFactory.GetLogon().LogonFromIni(m_sessionFileName, QStringLiteral("TargetDB"));
        Logger().Error(QStringLiteral("Can not logon Target DB, no cmd params, no ini values."));
        return false;
    } catch (const std::exception& e) {
        Logger().Error(ExceptionMessage(e));
        return false;
    }
}

bool TMongoToDBCmdLineProcessor::CheckSessionFile()
{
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
    if (!TConvertSessionCmdHandler(m_sessionFactory).Run(m_sessionFileName, LogFileName()))
        SetExitCode(ceFailed);
}

// --- TConvertSessionCmdHandler -----------------------------------------------

bool TConvertSessionCmdHandler::Run(const QString& sessionFile, const QString& logFile)
{
    std::unique_ptr<TConvertSession> session = m_factory.LoadSession(sessionFile);
    std::unique_ptr<TLogConvertOutputer> outputer = m_factory.NewLogOutputer(sessionFile, logFile);
    std::unique_ptr<TConvertSessionExecutor> executor = m_factory.NewExecutor();
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    const bool ran = executor->Execute();
    return ran && executor->FailedItemCount() == 0;
}
