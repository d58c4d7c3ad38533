// The main window without servers: its logged-off state and the small
// commands that open files.
#include "ui/MainForm.h"
#include "WindowDriver.h"
#include "app/App.h"
#include "mongo/MongoObjectFactory.h"
#include "postgres/DBObjectFactory.h"
#include "ui/MessageService.h"
#include "ui/MongoToDBLogonForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Links and messages are recorded instead of opened or shown. Both hooks are cleared in the
// destructor, because the lambdas capture this and would outlive the fixture.
struct MainFormTest : ::testing::Test, windowdriver::WindowsFixture {
    QList<QUrl> opened;
    QStringList messages;
    MainFormTest()
    {
        // Reports every open as a success, so commands go on as if a viewer had opened the link.
        TDesktop::SetOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        TMessageService::SetHandler([this](const TMessage& m) {
            messages.append(m.Text);
            // Each message box is answered with its default button, so no dialog waits for input.
            return m.DefaultButton;
        });
    }
    ~MainFormTest() override
    {
        TDesktop::SetOpener(nullptr);
        TMessageService::SetHandler(nullptr);
    }
};

} // namespace

TEST_F(MainFormTest, LoggedOffOffersOnlyLogonExitAndTheSmallWindows)
{
    TMainForm form(mongo, target);
    // Looks up a child by object name and reads whether it is enabled. A name that is not found
    // adds a failure and counts as disabled.
    const auto enabled = [&](const char* name) {
        QObject* o = form.findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(o, nullptr) << name;
        if (auto* a = qobject_cast<QAction*>(o))
            return a->isEnabled();
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->isEnabled();
        if (auto* m = qobject_cast<QMenu*>(o))
            return m->isEnabled();
        return false;
    };
    for (const char* name :
         {"actLogon", "actExit", "actDatabaseInfo", "actShowLog", "actOpenExceptionFile", "actHelpContent"})
        EXPECT_TRUE(enabled(name)) << name;
    // Every command that needs a logon, along with its buttons and the sessions menu, must be
    // disabled.
    for (const char* name :
         {"actLogoff", "actCollectionToTable", "actQueryToTable", "actCollectionsToTables", "actCollectionsToTable",
          "actCollectionToTableSession", "actQueryToTableSession", "actCollectionsToTablesSession",
          "actCollectionsToTableSession", "actQueryTarget", "actOpenTargetSql", "actCreateBatchFile", "btnExport",
          "btnQuery", "btnSession", "btnTaskList", "mnuOpenSession"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwell"));
}

TEST_F(MainFormTest, HelpAndExceptionFileOpenTheRealFiles)
{
    TMainForm form(mongo, target);
    // trigger runs the action's handler right away, so the opener has been called by the time the
    // next line runs.
    form.findChild<QAction*>(QStringLiteral("actHelpContent"))->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.last().isLocalFile());
    EXPECT_TRUE(QFileInfo(opened.last().toLocalFile()).isFile()) << opened.last().toString().toStdString();
    EXPECT_EQ(QFileInfo(opened.last().toLocalFile()).fileName(), QStringLiteral("index.html"));

    // The panels' help buttons open the logon page at their own section.
    form.LogonForm()
        .findChild<QWidget*>(QStringLiteral("tsDest"))
        ->findChild<QPushButton*>(QStringLiteral("btnHelp"))
        ->click();
    // Each help button adds one more opened link, aimed at its own section through the URL
    // fragment.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(QFileInfo(opened.last().toLocalFile()).isFile());
    EXPECT_EQ(opened.last().fragment(), QStringLiteral("postgresql"));

    // No exception file yet: said so, nothing opened.
    const QString file = TApp::ExceptionFile();
    QFile::remove(file);
    form.findChild<QAction*>(QStringLiteral("actOpenExceptionFile"))->trigger();
    EXPECT_EQ(opened.size(), 2);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(file)) << messages.last().toStdString();

    // The file window mode logs errors to is the one that opens.
    QFile log(file);
    // Once the file exists, the same command opens it as a local file URL.
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("x\n");
    log.close();
    form.findChild<QAction*>(QStringLiteral("actOpenExceptionFile"))->trigger();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(file));
    EXPECT_TRUE(file.endsWith(QStringLiteral("/tarnwell/exception.log"))) << file.toStdString();
}
