#include "WindowDriver.h"
#include "app/App.h"
#include "app/ExceptionReport.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "ui/MainForm.h"
#include "ui/WindowApp.h"

#include <QApplication>
#include <QMdiArea>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

// Starting Tarnwell without parameters runs the real window chain: the
// toolkit application, the main window and its message loop; the logon
// window opens over the main window at once.
TEST(WindowMode, NoParametersOpensTheMainWindow)
{
    static int argc = 1;
    static char name[] = "tarnwell";
    static char* argv[] = {name, nullptr};

    QString title;
    QString logonTitle;
    QString titleAfterCancel;
    bool visible = false;
    bool tabbed = false;
    bool windowMode = false;
    RunMainWindowHook hook = [&](TMainForm& form) {
        title = form.windowTitle();
        visible = form.isVisible();
        tabbed = form.ChildArea()->viewMode() == QMdiArea::TabbedView;
        windowMode = IsWindowMode();
        windowdriver::WhenModal([&](QWidget* logon) {
            logonTitle = logon->windowTitle();
            logon->close();
            QTimer::singleShot(0, &form, [&] {
                titleAfterCancel = form.windowTitle();
                form.close();
            });
        });
    };
    TApp::SetArguments({QStringLiteral("tarnwell")});

    TTarnwell& app = TTarnwell::Instance();
    app.SetWindowRunner([&](TMongoToDB& running) { RunMainWindow(argc, argv, running, hook); });
    EXPECT_FALSE(app.IsCommandLineMode());
    app.Run();

    EXPECT_EQ(title, QStringLiteral("Tarnwell"));
    EXPECT_EQ(logonTitle, QStringLiteral("Tarnwell Logon"));
    // Cancelled logon: still logged off.
    EXPECT_EQ(titleAfterCancel, QStringLiteral("Tarnwell"));
    EXPECT_TRUE(visible);
    EXPECT_TRUE(tabbed);
    EXPECT_TRUE(windowMode);
    EXPECT_FALSE(TApp::Exists());
}

// An exception escaping an event handler is reported and the loop goes on.
TEST(WindowMode, ExceptionsInEventHandlersAreReported)
{
    static int argc = 1;
    static char name[] = "tarnwell";
    static char* argv[] = {name, nullptr};
    TWindowApplication application(argc, argv);
    QStringList reports;
    SetExceptionReportHandler([&](const QString& m) { reports.append(m); });

    QTimer::singleShot(0, [] { throw Exception(QStringLiteral("Error: not a Hex String")); });
    QTimer::singleShot(10, [] { QApplication::quit(); });
    QApplication::exec();

    SetExceptionReportHandler(nullptr);
    // Outside window mode the message is logged, not shown.
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("[error]\tError: not a Hex String")));
}

// The real executable: any parameter means command-line mode, which never
// creates the window toolkit, so it needs no display at all.
TEST(WindowMode, ExecutableWithAParameterEndsWithoutAWindow)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TARNWELL_EXECUTABLE), {QStringLiteral("quiet=1")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Neither a session nor logon parameters: nothing to do.
    EXPECT_EQ(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("display"), Qt::CaseInsensitive)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Can not logon Source DB, no cmd params, no ini values.")))
        << err.toStdString();
}
