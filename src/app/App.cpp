/*
 * Holds the process's single application object and drives its run. A subclass instance is built
 * and handed to Adopt, which records it in g_current and owner(). Construct then makes the session
 * factory and the MongoDB and destination database factories, and registers the source and
 * destination classes again with them. Run applies InitSettings and then does one of two things:
 * it runs the command-line processor and turns failures into a non-zero exit code, or it starts
 * error logging to exception.log and hands control to the window runner. The free accessors cast
 * the current object to the type asked for and raise a named Exception when there is none.
 */
#include "app/App.h"

#include "app/AppSettings.h"
#include "app/ExceptionReport.h"
#include "base/Exception.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "cmdline/CmdLineProcessor.h"
#include "mongo/MongoClasses.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/ConfigSettings.h"
#include "platform/Folders.h"
#include "platform/PgConnection.h"
#include "postgres/DBConvertObjectFactory.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/PostgresClasses.h"
#include "session/SessionObjectFactory.h"

#include <QFileInfo>
#include <QSysInfo>

namespace {

// Non-owning pointer to the current application. Only Adopt sets it; FreeInstance or the
// destructor of the object it points at clears it.
TApp* g_current = nullptr;

std::unique_ptr<TApp>& owner()
{
    static std::unique_ptr<TApp> app;
    return app;
}

// A function-local static, so SetArguments can store the arguments before any application object
// exists.
QStringList& arguments()
{
    static QStringList args;
    return args;
}

int g_exitCode = 0;

} // namespace

void InitializeTarnwell()
{
    TDebugHelper::Init();
    // The database-specific implementations, found by name at run time. The
    // source and target options get the application's factories once it has
    // made them (TMongoToDB::CreateObjectFactories).
    RegisterPostgresDBClasses();
    RegisterMongoSourceClasses(nullptr);
    RegisterTableDestClasses(nullptr, nullptr);
    // The settings load after the registrations. CreateObjectFactories later copies the lock and
    // statement timeouts from TConfigSettings, so the loaded values reach the connections only if
    // this runs first.
    TAppSettings::Load();
    TConfigSettings::Load();
}

// --- TApp -------------------------------------------------------------------

TApp::TApp()
{
    // A second application object is refused with the silent abort. The constructor itself never
    // sets g_current; Adopt does.
    if (g_current)
        throw EAbort();
    const QString program = arguments().isEmpty() ? QStringLiteral("tarnwell") : arguments().front();
    // Example: the argument "C:/bin/tarnwell.exe" gives "tarnwell". The first case-sensitive
    // ".exe" is removed wherever it stands, so "a.exe.x" gives "a.x".
    m_exeName = QFileInfo(program).fileName();
    if (const auto at = m_exeName.indexOf(QLatin1String(".exe"), 0, Qt::CaseSensitive); at >= 0)
        m_exeName.remove(at, 4);
    // Exceptions that reach the window toolkit's loop are handed to
    // HandleUnhandledException by the windows' application object.
}

TApp::~TApp()
{
    // Clears g_current only while it still points at this object, so destroying an object that was
    // never adopted leaves the current one in place.
    if (g_current == this)
        g_current = nullptr;
}

void TApp::SetArguments(const QStringList& args)
{
    arguments() = args;
}

const QStringList& TApp::Arguments()
{
    return arguments();
}

TApp& TApp::Instance()
{
    if (!g_current)
        throw Exception(QStringLiteral("TApp not create."));
    return *g_current;
}

bool TApp::Exists()
{
    return g_current != nullptr;
}

void TApp::Adopt(std::unique_ptr<TApp> app)
{
    // The refusal happens before ownership moves, so the rejected object is destroyed along with
    // the argument when the exception leaves.
    if (g_current)
        throw EAbort();
    g_current = app.get();
    owner() = std::move(app);
}

void TApp::FreeInstance()
{
    owner().reset();
    g_current = nullptr;
}

int TApp::ExitCode()
{
    return g_exitCode;
}

void TApp::SetExitCode(int code)
{
    g_exitCode = code;
}

bool TApp::IsCommandLineMode() const
{
    // Any argument besides the executable selects command-line mode; for example ["tarnwell", "x"]
    // has size 2.
    return arguments().size() > 1;
}

void TApp::Run()
{
    TLog::Global().Debug(QStringLiteral("Start ") + m_exeName);
    // InitSettings runs in both modes, before the mode is chosen.
    InitSettings();
    if (IsCommandLineMode()) {
        try {
            // A false result keeps any exit code RunCommandLine already set and only turns 0 into
            // 1.
            if (!RunCommandLine() && ExitCode() == 0)
                SetExitCode(1);
        } catch (const std::exception& e) {
            // Failures are logged at debug level and end Run normally with exit code 1; nothing
            // propagates to the caller.
            TLog::Global().Debug(ExceptionMessage(e));
            SetExitCode(1);
        }
        return;
    }
    m_windowMode = true;
    StartWindowLogging();
    // Guard object that stops window logging when RunWindow returns and also when it throws.
    struct StopLogging {
        TApp* app;
        ~StopLogging() { app->StopWindowLogging(); }
    } stop{this};
    RunWindow();
}

void TApp::StartWindowLogging()
{
    // While the windows run, error-level lines from the global logger are also appended to
    // exception.log.
    m_fileLog = std::make_unique<TFileLogAppender>(ExceptionFile());
    m_fileLog->SetThresholdError();
    TLog::Global().AddAppender(m_fileLog.get());
    // Also keeps error-level lines in memory. A later TExceptionStat::ReportIfError shows its text
    // through ShowExceptionReport when an error was logged.
    TExceptionStat::Start([](const QString& text) { ShowExceptionReport(text); });
}

void TApp::StopWindowLogging()
{
    // Destroying the file appender detaches it from every logger before the error memory log is
    // dropped.
    m_fileLog.reset();
    TExceptionStat::Stop();
}

QString TApp::GetEnvironmentInfo() const
{
    return SystemInfo();
}

QString TApp::ExceptionFile()
{
    // Works with no application object: it falls back to the first argument, then to "tarnwell",
    // with the same ".exe" removal as the constructor.
    QString name = Exists() ? Instance().ExeName() : QString();
    if (name.isEmpty()) {
        name = QFileInfo(Arguments().value(0, QStringLiteral("tarnwell"))).fileName();
        if (const auto at = name.indexOf(QLatin1String(".exe")); at >= 0)
            name.remove(at, 4);
    }
    return Folders::AppDataSub(name) + QStringLiteral("/exception.log");
}

QString TApp::SystemInfo()
{
    const Locale& locale = Locale::Current();
    const QStringList lines = {
        QStringLiteral("%1 (%2 %3, %4)")
            .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                 QSysInfo::currentCpuArchitecture()),
        QStringLiteral("System Language: ") + locale.languageName,
        QStringLiteral("System Decimal Separator: ") + locale.decimalSeparator,
    };
    return lines.join(QLatin1String("\r\n"));
}

void TApp::HandleUnhandledException(const QString& message)
{
    // In window mode this line reaches both exception.log and the error memory log, since
    // StartWindowLogging added both.
    TLog::Global().Error(message);
    if (IsWindowMode())
        ShowExceptionReport(message);
    // Cleared so that a later ReportIfError does not report the same error a second time.
    TExceptionStat::ClearErrors();
}

// --- TDataApp / TConvertApp -------------------------------------------------

void TDataApp::InitSettings()
{
    Globals::ProgressStepCap = 1000;
}

TConvertApp::TConvertApp() = default;
TConvertApp::~TConvertApp() = default;

void TConvertApp::Construct()
{
    try {
        // The session factory comes first, then the object factories. The date-time flag is taken
        // from the subclass only after both succeed.
        CreateSessionObjectFactory();
        CreateObjectFactories();
        Globals::UseStandardDateTimeText = UseStandardDateTimeText();
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        FreeInstance();
        ShowExceptionReport(message);
        // Callers see only the silent abort, because the report has already been shown.
        throw EAbort();
    }
}

void TConvertApp::Run()
{
    struct Free {
        // Destroys this very application object as Run exits, and also when Run throws, so nothing
        // may use the object after Run returns.
        ~Free() { TApp::FreeInstance(); }
    } free;
    TDataApp::Run();
}

// --- TMongoToDB -------------------------------------------------------------

TMongoToDB::TMongoToDB() = default;

TMongoToDB::~TMongoToDB()
{
    // Unregisters and frees the factories before the members would otherwise be destroyed in
    // declaration order.
    FreeObjectFactories();
}

void TMongoToDB::CreateSessionObjectFactory()
{
    m_sessionObjectFactory = std::make_unique<TMongoToDBSessionObjectFactory>();
}

void TMongoToDB::CreateObjectFactories()
{
    m_mongoObjectFactory = std::make_unique<TMongoObjectFactory>();
    m_dbObjectFactory = std::make_unique<TDBObjectFactory>(QStringLiteral("Postgres"));
    // The timeouts come from the loaded config and are set before any convert factory takes the
    // connection.
    m_dbObjectFactory->GetConnection().LockTimeoutSeconds = TConfigSettings::LockTimeout;
    m_dbObjectFactory->GetConnection().StatementTimeoutSeconds = TConfigSettings::StatementTimeout;
    // The convert factories keep pointers to connections owned by the two factories above, which
    // must outlive them.
    m_mongoConvertObjectFactory = std::make_unique<TMongoConvertObjectFactory>(&m_mongoObjectFactory->GetConnection());
    m_dbConvertObjectFactory = std::make_unique<TDBConvertObjectFactory>(&m_dbObjectFactory->GetConnection());
    // Options made from now on read and write through this process's connections.
    RegisterMongoSourceClasses(m_mongoConvertObjectFactory.get());
    RegisterTableDestClasses(m_dbObjectFactory.get(), m_dbConvertObjectFactory.get());
}

void TMongoToDB::FreeObjectFactories()
{
    // Options stop using the factories before any factory is freed. The convert factories go first
    // because they point into the connections of the other two.
    RegisterMongoSourceClasses(nullptr);
    RegisterTableDestClasses(nullptr, nullptr);
    m_dbConvertObjectFactory.reset();
    m_mongoConvertObjectFactory.reset();
    m_dbObjectFactory.reset();
    m_mongoObjectFactory.reset();
}

QString TMongoToDB::GetEnvironmentInfo() const
{
    return EnvironmentInfoFor(m_mongoObjectFactory.get(), m_dbObjectFactory.get());
}

QString TMongoToDB::EnvironmentInfoFor(TMongoObjectFactory* mongo, TDBObjectFactory* target)
{
    QString info = SystemInfo();
    // A version line is added only for a connected side; with neither side connected the text is
    // just SystemInfo's three lines.
    if (mongo && mongo->GetLogon().IsConnected())
        info += QStringLiteral("\r\nSource DB Version: ") + mongo->GetConnection().GetBuildInfo();
    if (target && target->GetConnection().Connected())
        info += QStringLiteral("\r\nDest DB Version: ") + target->GetConnection().ServerVersion();
    return info;
}

bool TMongoToDB::RunCommandLine()
{
    if (!m_sessionObjectFactory || !m_mongoObjectFactory || !m_dbObjectFactory)
        throw Exception(QStringLiteral(
            "TMongoToDB.RunCommandLine: the session, MongoDB and database object factories are not made"));
    // The processor receives the arguments without the executable.
    TMongoToDBCmdLineProcessor processor(Arguments().mid(1), *m_sessionObjectFactory, *m_mongoObjectFactory,
                                         *m_dbObjectFactory);
    processor.Execute();
    SetExitCode(processor.ExitCode());
    // The processor's exit code is kept even when it is not ceSuccess, so Run does not replace it
    // with 1.
    return processor.ExitCode() == ceSuccess;
}

void TMongoToDB::RunWindow()
{
    if (!m_windowRunner)
        throw Exception(QStringLiteral("The windows of Tarnwell are not available in this build."));
    // The session factory switches to window mode before the runner opens any window.
    if (m_sessionObjectFactory)
        m_sessionObjectFactory->SetWindowMode(true);
    m_windowRunner(*this);
}

void TMongoToDB::SetWindowRunner(WindowRunner runner)
{
    m_windowRunner = std::move(runner);
}

// --- TTarnwell --------------------------------------------------------------

TTarnwell& TTarnwell::Instance()
{
    if (!TApp::Exists()) {
        // Adopt comes before Construct because Construct's failure path frees the object through
        // FreeInstance, which releases only what owner() holds.
        std::unique_ptr<TTarnwell> app(new TTarnwell);
        TTarnwell* raw = app.get();
        Adopt(std::move(app));
        raw->Construct();
    }
    // Fails with the same message when the adopted object is a different TApp subclass.
    auto* app = dynamic_cast<TTarnwell*>(&TApp::Instance());
    if (!app)
        throw Exception(QStringLiteral("TApp not create."));
    return *app;
}

// --- accessors --------------------------------------------------------------

TApp& App()
{
    return TApp::Instance();
}

TConvertApp& ConvertApp()
{
    // Exists is checked first, so a missing object raises this type's message rather than "TApp
    // not create.".
    auto* app = TApp::Exists() ? dynamic_cast<TConvertApp*>(&TApp::Instance()) : nullptr;
    if (!app)
        throw Exception(QStringLiteral("TConvertApp not create."));
    return *app;
}

TMongoToDB& MongoToDB()
{
    auto* app = TApp::Exists() ? dynamic_cast<TMongoToDB*>(&TApp::Instance()) : nullptr;
    if (!app)
        throw Exception(QStringLiteral("TMongoToDB not create."));
    return *app;
}

TConvertSessionObjectFactory& SessionObjectFactory()
{
    // The factory stays null until Construct has made it.
    TConvertSessionObjectFactory* factory = ConvertApp().SessionObjectFactory();
    if (!factory)
        throw Exception(QStringLiteral("TConvertApp not create."));
    return *factory;
}

TDBObjectFactory& DBObjectFactory()
{
    TDBObjectFactory* factory = MongoToDB().DBObjectFactory();
    if (!factory)
        throw Exception(QStringLiteral("TMongoToDB not create."));
    return *factory;
}

TMongoObjectFactory& MongoObjectFactory()
{
    TMongoObjectFactory* factory = MongoToDB().MongoObjectFactory();
    if (!factory)
        throw Exception(QStringLiteral("TMongoToDB not create."));
    return *factory;
}

bool IsWindowMode()
{
    // Checks Exists first, so it returns false instead of raising when there is no application
    // object.
    return TApp::Exists() && TApp::Instance().WindowMode();
}
