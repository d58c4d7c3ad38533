#include "app/App.h"
#include "app/AppSettings.h"
#include "app/ExceptionReport.h"
#include "base/Exception.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "platform/ConfigSettings.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "session/ConvertSession.h"
#include "session/DestOptions.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An application whose factories can be made to fail, for the start-up rules.
class TProbeApp : public TMongoToDB {
public:
    static inline bool failFactories = false;
    static TProbeApp& Build()
    {
        std::unique_ptr<TProbeApp> app(new TProbeApp);
        TProbeApp* raw = app.get();
        Adopt(std::move(app));
        raw->Construct();
        return *raw;
    }
    void CreateObjectFactories() override
    {
        if (failFactories)
            throw Exception(QStringLiteral("no factory today"));
    }
};

// Each test starts and ends without an application object.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TApp::FreeInstance();
        TApp::SetExitCode(0);
        SetExceptionReportHandler([this](const QString& m) { reports.append(m); });
    }
    void TearDown() override
    {
        TApp::FreeInstance();
        SetExceptionReportHandler(nullptr);
        TApp::SetArguments({});
        TProbeApp::failFactories = false;
    }
    QStringList reports;
};

} // namespace

TEST_F(AppTest, AccessorsBeforeConstructionRaiseExactTexts)
{
    EXPECT_EQ(testsupport::MessageOf([] { TApp::Instance(); }), QStringLiteral("TApp not create."));
    EXPECT_EQ(testsupport::MessageOf([] { App(); }), QStringLiteral("TApp not create."));
    EXPECT_EQ(testsupport::MessageOf([] { ConvertApp(); }), QStringLiteral("TConvertApp not create."));
    EXPECT_EQ(testsupport::MessageOf([] { MongoToDB(); }), QStringLiteral("TMongoToDB not create."));
    EXPECT_EQ(testsupport::MessageOf([] { SessionObjectFactory(); }), QStringLiteral("TConvertApp not create."));
    EXPECT_FALSE(IsWindowMode());
}

TEST_F(AppTest, InstanceConstructsOnceAndPublishesItself)
{
    TApp::SetArguments({QStringLiteral("/opt/tarnwell")});
    TTarnwell& app = TTarnwell::Instance();
    EXPECT_EQ(&TTarnwell::Instance(), &app);
    EXPECT_EQ(&App(), &app);
    EXPECT_EQ(&ConvertApp(), &app);
    EXPECT_EQ(&MongoToDB(), &app);
    EXPECT_TRUE(SessionObjectFactory().IsSessionFile(QStringLiteral("orders.uls")));
    EXPECT_FALSE(IsWindowMode());
    // A second application object is refused silently.
    EXPECT_THROW(TProbeApp::Build(), EAbort);
    EXPECT_EQ(&App(), &app);
    EXPECT_TRUE(reports.isEmpty());
}

// The application hands its factories to the options the session object
// factory makes; options made without an application say which factory they
// lack instead of reaching for one.
TEST_F(AppTest, SessionOptionsGetTheApplicationsFactories)
{
    const auto newSession = [](TConvertSessionObjectFactory& factory) {
        return factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    };
    TApp::SetArguments({QStringLiteral("tarnwell")});
    TTarnwell::Instance();
    {
        const auto wired = newSession(SessionObjectFactory());
        EXPECT_EQ(wired->SourceOptions().CreateReader()->ClassName(), QStringLiteral("TMongoReader"));
        EXPECT_EQ(wired->DestOptions().CreateWriter()->ClassName(), QStringLiteral("TPostgresWriter"));
    } // sessions end before the application that made their factories
    TApp::FreeInstance();

    TMongoToDBSessionObjectFactory sessions;
    const auto unwired = newSession(sessions);
    EXPECT_EQ(testsupport::MessageOf([&] { unwired->SourceOptions().CreateReader(); }),
              QStringLiteral("TMongoCollectionSourceOptions.CreateReader: no MongoDB convert-object factory to create "
                             "the reader of  (the options were made without a MongoDB logon)"));
    EXPECT_EQ(testsupport::MessageOf([&] { unwired->DestOptions().CreateWriter(); }),
              QStringLiteral("TTableDestOptions.CreateWriter: no database convert-object factory to create the writer "
                             "of table  (the options were made without a database logon)"));
    auto executor = sessions.NewExecutor();
    EXPECT_FALSE(executor->WindowMode()) << "executors are for command-line runs unless the windows say otherwise";
}

TEST_F(AppTest, ExecutableNameDropsOnlyLowerCaseExe)
{
    const struct {
        const char* program;
        const char* name;
    } cases[] = {{"C:/Tools/Tarnwell.exe", "Tarnwell"},
                 {"/opt/bin/Tarnwell.EXE", "Tarnwell.EXE"},
                 {"tarnwell", "tarnwell"},
                 {"/x/my.exe.tool", "my.tool"}};
    for (const auto& c : cases) {
        TApp::SetArguments({QString::fromLatin1(c.program), QStringLiteral("session=none")});
        TDebugHelper::Clear();
        TTarnwell::Instance().Run(); // command-line mode; Run destroys the object
        EXPECT_FALSE(TApp::Exists());
        EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("[debug]\tStart ") + QString::fromLatin1(c.name)
                                                     + QStringLiteral("\r\n")))
            << c.program;
    }
}

TEST_F(AppTest, AnyParameterSelectsCommandLineModeWithoutWindows)
{
    bool windowOpened = false;
    TApp::SetArguments({QStringLiteral("tarnwell"), QStringLiteral("x=1")});
    Globals::ProgressStepCap = 7;

    TTarnwell& app = TTarnwell::Instance();
    app.SetWindowRunner([&](TMongoToDB&) { windowOpened = true; });
    EXPECT_TRUE(app.IsCommandLineMode());
    app.Run();

    EXPECT_FALSE(windowOpened);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(TApp::Exists());
    EXPECT_EQ(Globals::ProgressStepCap, 1000);
    // Neither a session nor logon parameters: nothing to do, and no window
    // report for an unattended run.
    EXPECT_EQ(TApp::ExitCode(), 2);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(AppTest, WindowModeLogsErrorsToExceptionLogWhileTheWindowRuns)
{
    TApp::SetArguments({QStringLiteral("/opt/Tarnwell.exe")});
    const QString logFile = Folders::AppDataSub(QStringLiteral("Tarnwell")) + QStringLiteral("/exception.log");
    QFile::remove(logFile);
    bool sawWindowMode = false;
    TTarnwell& running = TTarnwell::Instance();
    running.SetWindowRunner([&](TMongoToDB& app) {
        sawWindowMode = app.WindowMode() && IsWindowMode();
        TLog::Global().Info(QStringLiteral("info stays out"));
        TApp::HandleUnhandledException(QStringLiteral("Access violation"));
        EXPECT_FALSE(TExceptionStat::HasError()) << "the handler clears the error memory log";
    });
    running.Run();

    EXPECT_TRUE(sawWindowMode);
    EXPECT_FALSE(TApp::Exists());
    EXPECT_EQ(reports, QStringList{QStringLiteral("Access violation")});
    const QString text = QString::fromUtf8(testsupport::ReadAll(logFile));
    EXPECT_TRUE(text.contains(QStringLiteral("] [error]\tAccess violation\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("info stays out")));
    EXPECT_EQ(TExceptionStat::Appender(), nullptr) << "window-mode logging ends with the window";

    // Once the window has closed, errors no longer reach the file.
    TLog::Global().Error(QStringLiteral("after the window"));
    EXPECT_FALSE(QString::fromUtf8(testsupport::ReadAll(logFile)).contains(QStringLiteral("after the window")));
}

TEST_F(AppTest, WindowModeStopsWhenTheLogFolderCannotBeCreated)
{
    // A file where the executable's data folder should be.
    const QString base = QDir(Folders::AppData()).absoluteFilePath(QStringLiteral("../blocked"));
    QDir().remove(base);
    testsupport::WriteAll(base, "not a folder");
    TApp::SetArguments({QStringLiteral("blocked")});
    bool windowOpened = false;
    EXPECT_EQ(testsupport::MessageOf([&] {
                  TTarnwell& app = TTarnwell::Instance();
                  app.SetWindowRunner([&](TMongoToDB&) { windowOpened = true; });
                  app.Run();
              }),
              QStringLiteral("Cannot create \"%1\"").arg(QDir::toNativeSeparators(QDir::cleanPath(base))));
    EXPECT_FALSE(windowOpened);
    EXPECT_FALSE(TApp::Exists());
}

TEST_F(AppTest, FactoryFailureIsReportedThenAbortsSilently)
{
    TProbeApp::failFactories = true;
    EXPECT_THROW(TProbeApp::Build(), EAbort);
    EXPECT_FALSE(TApp::Exists());
    EXPECT_EQ(reports, QStringList{QStringLiteral("no factory today")});
}

TEST_F(AppTest, EnvironmentInfoHasThreeLinesWithoutConnections)
{
    const Locale saved = Locale::Current();
    Locale german = Locale::FromQLocale(QLocale(QLocale::German, QLocale::Germany));
    Locale::SetCurrent(german);
    TApp::SetArguments({QStringLiteral("tarnwell")});
    const QStringList lines = TTarnwell::Instance().GetEnvironmentInfo().split(QStringLiteral("\r\n"));
    Locale::SetCurrent(saved);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral("System Language: German"));
    EXPECT_EQ(lines[2], QStringLiteral("System Decimal Separator: ,"));
}

TEST(AppSettings, ShowLaunchDefaultsToTrueAndSavesInverted)
{
    SettingsStore store(QString::fromLatin1(TAppSettings::KeyPath));
    store.DeleteValue(QStringLiteral("NotShowLaunch"));
    TAppSettings::Load();
    EXPECT_TRUE(TAppSettings::ShowLaunch);
    EXPECT_TRUE(store.ValueExists(QStringLiteral("NotShowLaunch"))) << "a missing value is created empty";
    EXPECT_EQ(store.ReadString(QStringLiteral("NotShowLaunch"), QStringLiteral("?")), QString());

    TAppSettings::ShowLaunch = false;
    TAppSettings::Save();
    SettingsStore reread(QString::fromLatin1(TAppSettings::KeyPath));
    EXPECT_EQ(reread.ReadString(QStringLiteral("NotShowLaunch")), QStringLiteral("-1"));
    TAppSettings::ShowLaunch = true;
    TAppSettings::Load();
    EXPECT_FALSE(TAppSettings::ShowLaunch);

    TAppSettings::ShowLaunch = true;
    TAppSettings::Save();
    EXPECT_EQ(SettingsStore(QString::fromLatin1(TAppSettings::KeyPath)).ReadString(QStringLiteral("NotShowLaunch")),
              QStringLiteral("0"));
}

TEST(ConfigSettings, ReadsTheThreeSettingsWithTheirRules)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.ini"));
    const struct {
        const char* content;
        bool notCreateEmpty;
        int readBuffer;
        const char* fieldType;
    } cases[] = {
        {nullptr, false, 50, ""},
        {"garbage without sections\n=\n[", false, 50, ""},
        {"[DBExport]\nNotCreateEmptyExportFile=1\n[DBImport]\nDefaultFieldType= varchar(200) \n", true, 50,
         "varchar(200)"},
        {"[DBRead]\nReadBuffer=200\n[Unload]\nReadBuffer=300\n", false, 200, ""},
        {"[DBRead]\nReadBuffer=50\n[Unload]\nReadBuffer=300\n", false, 300, ""},
        {"[Unload]\nReadBuffer=300\n", false, 300, ""},
        {"[DBRead]\nReadBuffer=0\n", false, 50, ""},
        {"[DBRead]\nReadBuffer=-5\n", false, 50, ""},
        {"[DBRead]\nReadBuffer=65536\n", false, 50, ""},
        {"[DBRead]\nReadBuffer=65535\n", false, 65535, ""},
        {"[DBRead]\nReadBuffer=lots\n[DBExport]\nNotCreateEmptyExportFile=yes\n", false, 50, ""},
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        if (c.content)
            testsupport::WriteAll(file, c.content);
        TConfigSettings::LoadFrom(file);
        const char* label = c.content ? c.content : "(no file)";
        EXPECT_EQ(TConfigSettings::NotCreateEmptyExportFile, c.notCreateEmpty) << label;
        EXPECT_EQ(TConfigSettings::ReadBuffer, c.readBuffer) << label;
        EXPECT_EQ(TConfigSettings::DefaultFieldType, QString::fromLatin1(c.fieldType)) << label;
    }

    // The target's timeouts.
    const struct {
        const char* content;
        int lock;
        int statement;
    } timeouts[] = {
        {"[DBRead]\nReadBuffer=1\n", 60, 0},
        {"[PostgreSQL]\nLockTimeout=5\nStatementTimeout=600\n", 5, 600},
        {"[PostgreSQL]\nLockTimeout=0\n", 0, 0},
        {"[PostgreSQL]\nLockTimeout=-3\nStatementTimeout=soon\n", 0, 0},
    };
    for (const auto& t : timeouts) {
        testsupport::WriteAll(file, t.content);
        TConfigSettings::LoadFrom(file);
        EXPECT_EQ(TConfigSettings::LockTimeout, t.lock) << t.content;
        EXPECT_EQ(TConfigSettings::StatementTimeout, t.statement) << t.content;
    }
    TConfigSettings::Reset();
}
