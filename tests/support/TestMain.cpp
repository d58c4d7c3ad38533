// Test entry point: every test process gets its own throwaway home, data,
// settings and documents folders, so tests never touch the user's files and
// never see each other's.
#include "app/App.h"
#include "base/Locale.h"
#include "base/Log.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void isolateHome(const QString& home)
{
    const auto set = [](const char* name, const QString& value) { qputenv(name, value.toUtf8()); };
    set("HOME", home);
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    set("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The user's keyring is never touched: only the runs that bring a test
    // keyring on a session bus of their own keep the bus.
    if (qEnvironmentVariable("TARNWELL_TEST_SECRET_SERVICE") != QLatin1String("1"))
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarnwell-test-XXXXXX"));
    if (!home.isValid())
        return 3;
    isolateHome(home.path());
    Locale::SetCurrent(Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    InitializeTarnwell(); // debug log, class registrations, settings
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
