// The windows against the real test servers: the logon window, the main
// window's state, both object trees and their drop entries, driven through
// the real widgets offscreen.
#include "ServerConnections.h"
#include "WindowDriver.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "support/TestSupport.h"
#include "ui/DropDownComboBox.h"
#include "ui/LogonPanels.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/MongoToDBLogonForm.h"
#include "ui/ObjectViews.h"
#include "ui/SmallDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using testsupport::ServerEnv;
using windowdriver::WaitFor;
using windowdriver::WhenModal;

namespace {

// seedMongo drops this whole database before it creates the collections, so the name must not be
// shared with any data worth keeping.
const QString kMongoDb = QStringLiteral("tarnwell_windows");
// The literal holds seven characters: an apostrophe and a real backslash followed by the letter n.
// The drop test checks that this exact name, and no other, is passed through.
const QString kOddCollection = QStringLiteral("it's\\nx"); // a quote, a backslash and an n

// Every message the windows show, answered with `answer` (OK unless set).
struct MessageLog {
    // Every message shown, in the order shown; Last() and the size checks below read from its end.
    QList<TMessage> messages;
    // If the message does not offer this button, the handler answers the message's own default, so
    // an Ok-only message is still answered Ok when answer is Cancel or Yes.
    TMessageButton answer = TMessageButton::Ok;
    MessageLog()
    {
        TMessageService::SetHandler([this](const TMessage& m) {
            messages.append(m);
            return m.Buttons.contains(answer) ? answer : m.DefaultButton;
        });
    }
    // Clears the handler again so a later test does not write into a destroyed log.
    ~MessageLog() { TMessageService::SetHandler(nullptr); }
    // Answers an empty string when no message has been shown yet.
    QString Last() const { return messages.isEmpty() ? QString() : messages.last().Text; }
};

std::unique_ptr<TMongoConnection> mongoConnection()
{
    return windowdriver::MongoConnection(kMongoDb);
}

// dropDatabase comes first, so every run starts from exactly the three collections listed below.
void seedMongo()
{
    auto connection = mongoConnection();
    TMongoConnection& c = *connection;
    c.RunCommand(QStringLiteral("{ dropDatabase: 1 }"));
    for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta"), kOddCollection}) {
        const QByteArray utf8 = name.toUtf8();
        bson_t command = BSON_INITIALIZER;
        // The create command is built as BSON rather than as a JSON text, so the odd name goes in
        // as raw UTF-8 with an explicit length and needs no escaping; 6 is the length of the key
        // "create".
        bson_append_utf8(&command, "create", 6, utf8.constData(), int(utf8.size()));
        c.Command(&command);
        bson_destroy(&command);
    }
}

// Reads the names over a fresh connection, independent of the window's own logon, so it shows what
// the server holds.
QStringList mongoCollections()
{
    return TMongoDictionary(mongoConnection().get()).GetCollectionNames();
}

std::unique_ptr<TDBConnection> pgConnection()
{
    return windowdriver::PgConnection();
}

// Two schemas are seeded so the test can switch the target tree between them; cascade removes the
// tables and the view left by an earlier run.
void seedPostgres()
{
    auto c = pgConnection();
    c->Execute(QStringLiteral("drop schema if exists win_other cascade"));
    c->Execute(QStringLiteral("drop schema if exists win_main cascade"));
    c->Execute(QStringLiteral("create schema win_main"));
    c->Execute(QStringLiteral("create schema win_other"));
    c->Execute(QStringLiteral("create table win_main.scratch (id int)"));
    c->Execute(QStringLiteral("create table win_main.keep (id int)"));
    c->Execute(QStringLiteral("create view win_main.keep_view as select id from win_main.keep"));
    c->Execute(QStringLiteral("create table win_other.elsewhere (id int)"));
    // The same name in another schema, a name that needs quoting, and a
    // table named like the tree's folder.
    c->Execute(QStringLiteral("create table win_other.scratch (id int)"));
    // The doubled quotes inside the quoted identifier make the table name odd "q" name.
    c->Execute(QStringLiteral("create table win_main.\"odd \"\"q\"\" name\" (id int)"));
    // Quoting keeps the capital V, so the table has the same text as the tree's Views folder.
    c->Execute(QStringLiteral("create table win_main.\"Views\" (id int)"));
}

bool tableExists(const QString& schema, const QString& table)
{
    // Uses a new connection and $1/$2 parameters; answers true only when exactly one row matches
    // schema and table.
    auto c = pgConnection();
    return c->Query(QStringLiteral("select 1 from information_schema.tables where table_schema = $1 and "
                                   "table_name = $2"),
                    {schema, table})
               .Rows.size()
        == 1;
}

// The nodes of a folder right below the root (level 2), and nothing deeper.
QStringList childTexts(QTreeWidget* tree, const QString& folder)
{
    // Walks every folder below the first top-level item but collects only from the one whose text
    // equals folder; the loop condition stops early for the others. A tree with no items gives an
    // empty list.
    QStringList texts;
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        QTreeWidgetItem* f = root->child(i);
        for (int j = 0; f->text(0) == folder && j < f->childCount(); ++j) {
            texts.append(f->child(j)->text(0));
            // Any node with children below a collected entry records a failure, which checks that
            // the tree stops at level 2.
            EXPECT_EQ(f->child(j)->childCount(), 0) << f->child(j)->text(0).toStdString();
        }
    }
    return texts;
}

// Answers the first level-2 node with that text, checking folders in order, so a name present in
// two folders gives the node of the earlier folder; nullptr when no node matches.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& text)
{
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        for (int j = 0; j < root->child(i)->childCount(); ++j) {
            if (root->child(i)->child(j)->text(0) == text)
                return root->child(i)->child(j);
        }
    }
    return nullptr;
}

template <typename T>
T* child(QWidget* parent, const char* name)
{
    // When no such object exists, a failure naming it is recorded and the null from findChild is
    // returned.
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The short name used by the tests below for windowdriver::ConnectLogonPanel.
const auto connectPanel = windowdriver::ConnectLogonPanel;

// The bases are built before the member, so the application and both factories exist before log
// installs its handler, and log is destroyed first.
struct WindowsServerTest : ::testing::Test, windowdriver::WindowsFixture {
    MessageLog log;
};

} // namespace

TEST_F(WindowsServerTest, LogOnBrowseDropAndLogOff)
{
    // Server settings for the test servers come from ServerEnv; the ports are turned into numbers
    // for the spin boxes and the expected caption.
    const QString mongoHost = ServerEnv("TARNWELL_MONGO_HOST");
    const int mongoPort = ServerEnv("TARNWELL_MONGO_PORT").toInt();
    const QString pgHost = ServerEnv("TARNWELL_PG_HOST");
    const int pgPort = ServerEnv("TARNWELL_PG_PORT").toInt();
    const QString pgUser = ServerEnv("TARNWELL_PG_USER");
    const QString pgPassword = ServerEnv("TARNWELL_PG_PASSWORD");
    const QString pgDatabase = ServerEnv("TARNWELL_PG_DATABASE");
    // The seeds run before the form is built, so its trees show the seeded objects.
    seedMongo();
    seedPostgres();

    TMainForm form(mongo, target);
    bool driven = false;
    // The callback is armed before form.show(), since the logon window opens with the main window;
    // it runs inside the logon window's own loop, and an ASSERT failing in it only leaves the
    // lambda, after which WhenModal closes the window.
    WhenModal([&](QWidget* modal) {
        auto* logon = qobject_cast<TMongoToDBLogonForm*>(modal);
        ASSERT_NE(logon, nullptr);
        driven = true;
        EXPECT_EQ(logon->windowTitle(), QStringLiteral("Tarnwell Logon"));
        auto* pages = child<QTabWidget>(logon, "pgcDB");
        EXPECT_EQ(pages->tabText(0), QStringLiteral("&Mongo (Source)"));
        EXPECT_EQ(pages->tabText(1), QStringLiteral("Post&greSQL (Target)"));
        QWidget* mongoPanel = child<QWidget>(logon, "tsSource");
        QWidget* pgPanel = child<QWidget>(logon, "tsDest");
        // Every caption of a page has its own Alt+letter, none taken by a tab.
        for (QWidget* page : {mongoPanel, pgPanel}) {
            // The letters start with M and G, the tab mnemonics, and each caption adds its own, so
            // a letter taken twice on the same page, or by a tab, fails.
            QStringList letters{QStringLiteral("M"), QStringLiteral("G")};
            QStringList texts;
            for (const QLabel* label : page->findChildren<QLabel*>())
                if (label->buddy())
                    texts.append(label->text());
            for (const QAbstractButton* button : page->findChildren<QAbstractButton*>())
                if (qobject_cast<const QPushButton*>(button) || qobject_cast<const QCheckBox*>(button))
                    texts.append(button->text());
            for (const QString& text : texts) {
                // QKeySequence::mnemonic gives "Alt+X" for a caption with &X; removing the prefix
                // leaves the letter, or an empty string when there is none.
                const QString letter = QKeySequence::mnemonic(text).toString().remove(QStringLiteral("Alt+"));
                EXPECT_FALSE(letter.isEmpty()) << text.toStdString() << " has no Alt+letter";
                // The empty case is excluded here so a caption without a letter is reported only
                // once, by the check above.
                EXPECT_FALSE(!letter.isEmpty() && letters.contains(letter))
                    << text.toStdString() << " takes Alt+" << letter.toStdString() << " a second time";
                letters.append(letter);
            }
        }

        // A first start: the defaults.
        EXPECT_EQ(child<QLineEdit>(mongoPanel, "edServer")->text(), QStringLiteral("localhost"));
        EXPECT_EQ(child<QSpinBox>(mongoPanel, "edtPort")->value(), 27017);
        EXPECT_EQ(child<QComboBox>(mongoPanel, "cbbDatabase")->currentText(), QStringLiteral("test"));
        EXPECT_EQ(child<QLabel>(mongoPanel, "lblConnect")->text(), QStringLiteral("Not Connected."));
        EXPECT_EQ(child<QLineEdit>(pgPanel, "edServer")->text(), QStringLiteral("localhost"));
        EXPECT_EQ(child<QSpinBox>(pgPanel, "edtPort")->value(), 5432);
        EXPECT_EQ(child<QComboBox>(pgPanel, "cbbDatabase")->currentText(), QStringLiteral("postgres"));
        EXPECT_TRUE(child<QCheckBox>(pgPanel, "chkUseUnicode")->isChecked());
        EXPECT_FALSE(child<QLineEdit>(pgPanel, "edtSSHHost")->isEnabled());

        // An empty server is refused before anything connects.
        child<QLineEdit>(mongoPanel, "edServer")->setText(QStringLiteral("  "));
        // The server holds only two blanks, so the click is refused before any connect and the
        // status line stays as it was.
        child<QPushButton>(mongoPanel, "btnConnect")->click();
        EXPECT_EQ(log.Last(), QStringLiteral("Please input Server."));
        EXPECT_EQ(child<QLabel>(mongoPanel, "lblConnect")->text(), QStringLiteral("Not Connected."));

        // A connection string wins over the server and port typed.
        auto* connection = child<QLineEdit>(mongoPanel, "edConnection");
        // The URL carries the real host and port, while the panel fields get a blank server and
        // port 1; "Connected." therefore shows that the URL was used.
        connection->setText(QStringLiteral("mongodb://%1:%2/?appname=tw").arg(mongoHost).arg(mongoPort));
        EXPECT_EQ(connectPanel(mongoPanel, QStringLiteral(" "), 1, QString(), QString(), kMongoDb),
                  QStringLiteral("Connected."));
        // Cleared so the next connect goes through the typed server and port.
        connection->clear();
        EXPECT_EQ(connectPanel(mongoPanel, mongoHost, mongoPort, QString(), QString(), kMongoDb),
                  QStringLiteral("Connected."));
        // The database list comes from a connection of its own.
        auto* databases = child<TDropDownComboBox>(mongoPanel, "cbbDatabase");
        // Opening the popup fills the list of databases; it is closed again at once so no popup is
        // left open.
        databases->showPopup();
        databases->hidePopup();
        EXPECT_TRUE(databases->findText(kMongoDb) >= 0) << databases->count();
        EXPECT_EQ(databases->currentText(), kMongoDb);
        EXPECT_TRUE(mongo.GetLogon().IsConnected());

        // Ok with only MongoDB: the target's page comes to the front.
        pages->setCurrentIndex(0);
        // btConnect is the form's Ok button; with only MongoDB connected it is refused and the
        // window stays up.
        child<QPushButton>(logon, "btConnect")->click();
        EXPECT_EQ(log.Last(), QStringLiteral("Please log on to target PostgreSQL"));
        EXPECT_EQ(pages->currentIndex(), 1);
        EXPECT_TRUE(logon->isVisible());

        // A closed port: "Cannot Connect.", the server's message, the normal
        // cursor and nothing remembered.
        const qsizetype before = log.messages.size();
        // Port 1 on the Postgres host is used as a closed port; the connect must add exactly one
        // message, an error.
        EXPECT_EQ(connectPanel(pgPanel, pgHost, 1, pgUser, pgPassword, pgDatabase), QStringLiteral("Cannot Connect."));
        ASSERT_EQ(log.messages.size(), before + 1);
        EXPECT_EQ(log.messages.last().Kind, TMessageKind::Error);
        EXPECT_FALSE(log.Last().isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // A failed connect leaves the list of recent connections empty.
        EXPECT_TRUE(target.GetLogon().GetLogonOption().GetRecentNames().isEmpty());

        // The password is used as typed: blanks around it are part of it.
        EXPECT_EQ(connectPanel(pgPanel, pgHost, pgPort, pgUser, QStringLiteral(" ") + pgPassword, pgDatabase),
                  QStringLiteral("Cannot Connect."));
        // The server is trimmed, unlike the password, so a server with blanks around it still
        // connects.
        EXPECT_EQ(connectPanel(pgPanel, QStringLiteral(" ") + pgHost + QStringLiteral(" "), pgPort, pgUser, pgPassword,
                               pgDatabase),
                  QStringLiteral("Connected."));
        auto* pgDatabases = child<TDropDownComboBox>(pgPanel, "cbbDatabase");
        pgDatabases->showPopup();
        pgDatabases->hidePopup();
        EXPECT_TRUE(pgDatabases->findText(pgDatabase) >= 0);
        EXPECT_TRUE(target.GetConnection().Connected());

        child<QPushButton>(logon, "btConnect")->click();
    });
    // Showing the form opens the logon window, which runs the callback armed above.
    form.show();
    // The logon finishes only after the callback clicks Ok, so the event loop is spun until the
    // form reports it is logged on.
    ASSERT_TRUE(WaitFor([&] { return form.LoggedOn(); }));
    EXPECT_TRUE(driven);

    // The Mongo side has no user, so no '@'; the three-argument arg fills %3 to %5 in one call,
    // and the last two calls fill %6 and %7.
    EXPECT_EQ(form.windowTitle(),
              QStringLiteral("Tarnwell -- Source Mongo: %1:%2:%3  Target PostgreSQL: %4@%5:%6:%7")
                  .arg(mongoHost)
                  .arg(mongoPort)
                  .arg(kMongoDb, pgUser, pgHost)
                  .arg(pgPort)
                  .arg(pgDatabase));
    auto* actLogon = form.findChild<QAction*>(QStringLiteral("actLogon"));
    auto* actLogoff = form.findChild<QAction*>(QStringLiteral("actLogoff"));
    EXPECT_FALSE(actLogon->isEnabled());
    EXPECT_TRUE(actLogoff->isEnabled());

    // The source tree: the database, "Collections" and the seeded collections.
    auto* tvSource = form.findChild<QTreeWidget*>(QStringLiteral("tvSourceDB"));
    ASSERT_NE(tvSource, nullptr);
    EXPECT_EQ(tvSource->topLevelItem(0)->text(0), kMongoDb);
    QStringList collections = childTexts(tvSource, QStringLiteral("Collections"));
    collections.sort();
    EXPECT_EQ(collections, QStringList({QStringLiteral("alpha"), QStringLiteral("beta"), kOddCollection}));

    // The target tree follows the schema list.
    auto* tvTarget = form.findChild<QTreeWidget*>(QStringLiteral("tvTargetDB"));
    auto* schemas = form.findChild<QComboBox*>(QStringLiteral("cbbTargetSchema"));
    EXPECT_TRUE(schemas->isEnabled());
    // Picking a schema rebuilds the target tree at once; the checks read it right after, with no
    // waiting.
    schemas->setCurrentText(QStringLiteral("win_other"));
    EXPECT_EQ(tvTarget->topLevelItem(0)->text(0), QStringLiteral("win_other"));
    QStringList tables = childTexts(tvTarget, QStringLiteral("Tables"));
    tables.sort();
    EXPECT_EQ(tables, QStringList({QStringLiteral("elsewhere"), QStringLiteral("scratch")}));
    schemas->setCurrentText(QStringLiteral("win_main"));
    tables = childTexts(tvTarget, QStringLiteral("Tables"));
    tables.sort();
    const QString odd = QStringLiteral("odd \"q\" name");
    // After sort, "Views" comes first because capitals sort before lower case; it is listed as a
    // table, while the folder of the same name holds only keep_view.
    EXPECT_EQ(tables, QStringList({QStringLiteral("Views"), QStringLiteral("keep"), odd, QStringLiteral("scratch")}));
    EXPECT_EQ(childTexts(tvTarget, QStringLiteral("Views")), QStringList{QStringLiteral("keep_view")});

    // Drop Table: not for a view; asked with Cancel as the default; Cancel keeps it.
    TDBObjectView& targetView = form.TargetView();
    // With a view selected the Drop Table action is off.
    tvTarget->setCurrentItem(findNode(tvTarget, QStringLiteral("keep_view")));
    EXPECT_FALSE(targetView.DropTableAction()->isEnabled());
    tvTarget->setCurrentItem(findNode(tvTarget, QStringLiteral("scratch")));
    ASSERT_TRUE(targetView.DropTableAction()->isEnabled());
    // With Cancel as the answer the question is shown, Cancel is its default, and the table
    // survives.
    log.answer = TMessageButton::Cancel;
    targetView.DropTableAction()->trigger();
    EXPECT_EQ(log.Last(), QStringLiteral("Drop table scratch?"));
    EXPECT_EQ(log.messages.last().DefaultButton, TMessageButton::Cancel);
    EXPECT_TRUE(tableExists(QStringLiteral("win_main"), QStringLiteral("scratch")));
    log.answer = TMessageButton::Ok;
    // With Ok the drop removes only win_main.scratch: the table of the same name in win_other and
    // the other tables of win_main stay.
    targetView.DropTableAction()->trigger();
    EXPECT_FALSE(tableExists(QStringLiteral("win_main"), QStringLiteral("scratch")));
    EXPECT_TRUE(tableExists(QStringLiteral("win_other"), QStringLiteral("scratch")));
    EXPECT_TRUE(tableExists(QStringLiteral("win_main"), QStringLiteral("keep")));
    // The quoted name is dropped too; the answer is still Ok from above.
    tvTarget->setCurrentItem(findNode(tvTarget, odd));
    targetView.DropTableAction()->trigger();
    EXPECT_FALSE(tableExists(QStringLiteral("win_main"), odd));
    EXPECT_TRUE(tableExists(QStringLiteral("win_other"), QStringLiteral("elsewhere")));
    tables = childTexts(tvTarget, QStringLiteral("Tables"));
    tables.sort();
    EXPECT_EQ(tables, QStringList({QStringLiteral("Views"), QStringLiteral("keep")}));

    // Drop Collection of a name with a quote and a backslash: exactly that one.
    TMongoObjectView& sourceView = form.SourceView();
    // Drop is off before any collection is selected.
    EXPECT_FALSE(sourceView.DropAction()->isEnabled());
    tvSource->setCurrentItem(findNode(tvSource, kOddCollection));
    ASSERT_TRUE(sourceView.DropAction()->isEnabled());
    // The answer is still Ok, so the drop goes ahead after asking with Cancel as the default.
    sourceView.DropAction()->trigger();
    EXPECT_EQ(log.Last(), QStringLiteral("Drop collection ") + kOddCollection + QStringLiteral("?"));
    EXPECT_EQ(log.messages.last().DefaultButton, TMessageButton::Cancel);
    collections = mongoCollections();
    collections.sort();
    EXPECT_EQ(collections, QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The tree is rebuilt after the drop and shows the two collections that remain.
    EXPECT_EQ(childTexts(tvSource, QStringLiteral("Collections")).size(), 2);

    // Database Information shows both servers' versions.
    QString information;
    // If the modal is not the info dialog, information stays empty and the checks below fail; the
    // dialog is closed either way.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<TMongoToDBInfoDlg*>(modal))
            information = dialog->Text();
        modal->close();
    });
    // Triggering runs the dialog's own loop; the callback armed above reads its text and closes it
    // before trigger returns.
    form.findChild<QAction*>(QStringLiteral("actDatabaseInfo"))->trigger();
    EXPECT_TRUE(information.contains(QStringLiteral("Source DB Version: "))) << information.toStdString();
    EXPECT_TRUE(information.contains(QStringLiteral("Dest DB Version: "))) << information.toStdString();

    // The target server drops the connection: the next tree action shows the
    // server's message and the window stays usable.
    const QString pid =
        target.GetConnection().Query(QStringLiteral("select pg_backend_pid()")).Rows.at(0).at(0).toString();
    // A second connection ends the form's server process by its pid, so the form's target
    // connection is dropped from the server side.
    pgConnection()->Query(QStringLiteral("select pg_terminate_backend($1::int)"), {pid});
    const qsizetype before = log.messages.size();
    // The refresh must add exactly one error message and leave the form logged on.
    targetView.RefreshAction()->trigger();
    ASSERT_EQ(log.messages.size(), before + 1);
    EXPECT_EQ(log.messages.last().Kind, TMessageKind::Error);
    EXPECT_TRUE(form.LoggedOn());

    // Logoff: the actions off, the trees empty, the caption says so.
    actLogoff->trigger();
    EXPECT_FALSE(form.LoggedOn());
    EXPECT_TRUE(actLogon->isEnabled());
    EXPECT_FALSE(actLogoff->isEnabled());
    EXPECT_EQ(tvSource->topLevelItemCount(), 0);
    EXPECT_EQ(tvTarget->topLevelItemCount(), 0);
    EXPECT_EQ(schemas->count(), 0);
    EXPECT_FALSE(sourceView.RefreshAction()->isEnabled());
    EXPECT_FALSE(targetView.RefreshAction()->isEnabled());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tarnwell -- Not Logged On"));

    // Logon works again in the same window and rebuilds both trees.
    WhenModal([&](QWidget* modal) {
        // The second logon reuses the same window: each page is back to "Not Connected." with one
        // recent entry, and Connect is pressed with what the page shows.
        for (const char* page : {"tsSource", "tsDest"}) {
            QWidget* panel = child<QWidget>(modal, page);
            EXPECT_EQ(child<QLabel>(panel, "lblConnect")->text(), QStringLiteral("Not Connected.")) << page;
            EXPECT_EQ(child<QComboBox>(panel, "cbbRecentDatabases")->count(), 1) << page;
            child<QPushButton>(panel, "btnConnect")->click();
        }
        // Ok closes the logon window once both pages are connected.
        child<QPushButton>(modal, "btConnect")->click();
    });
    // Triggering Logon runs the logon window's loop and returns after it closes, so LoggedOn is
    // checked at once with no WaitFor.
    actLogon->trigger();
    ASSERT_TRUE(form.LoggedOn());
    EXPECT_EQ(childTexts(tvSource, QStringLiteral("Collections")).size(), 2);
    EXPECT_TRUE(sourceView.RefreshAction()->isEnabled());
    EXPECT_TRUE(targetView.RefreshAction()->isEnabled());
    // Logs off before closing, so the next form starts from nothing connected.
    form.Logoff();
    form.close();

    // The next start preselects the connections just made.
    TMainForm again(mongo, target);
    const TMongoToDBLogonForm& logon = again.LogonForm();
    // The Mongo entry keeps its leading '@' for the empty user, unlike the caption.
    EXPECT_EQ(logon.findChild<QWidget*>(QStringLiteral("tsSource"))
                  ->findChild<QComboBox*>(QStringLiteral("cbbRecentDatabases"))
                  ->currentText(),
              QStringLiteral("@%1:%2:%3").arg(mongoHost).arg(mongoPort).arg(kMongoDb));
    QWidget* pgPanel = logon.findChild<QWidget*>(QStringLiteral("tsDest"));
    EXPECT_EQ(pgPanel->findChild<QComboBox*>(QStringLiteral("cbbRecentDatabases"))->currentText(),
              QStringLiteral("%1@%2:%3:%4").arg(pgUser, pgHost).arg(pgPort).arg(pgDatabase));
    // The preselected entry fills the fields: the server is the trimmed host and the port the one
    // used.
    EXPECT_EQ(pgPanel->findChild<QLineEdit*>(QStringLiteral("edServer"))->text(), pgHost);
    EXPECT_EQ(pgPanel->findChild<QSpinBox*>(QStringLiteral("edtPort"))->value(), pgPort);
}

// Ok refuses while MongoDB is not connected, and brings its page to the front.
TEST_F(WindowsServerTest, OkWithNothingConnectedAsksForMongoDB)
{
    // The logon window is built on its own, with no main window, from the two factories' logons.
    TMongoToDBLogonForm logon(mongo.GetLogon(), target.GetLogon(), QStringLiteral("PostgreSQL"));
    bool closedWithFalse = false;
    WhenModal([&](QWidget* modal) {
        auto* pages = child<QTabWidget>(modal, "pgcDB");
        // Starts on the target page, so coming back to page 0 shows that Ok brought the Mongo page
        // to the front.
        pages->setCurrentIndex(1);
        child<QPushButton>(modal, "btConnect")->click();
        EXPECT_EQ(log.Last(), QStringLiteral("Please log on to MongoDB"));
        EXPECT_EQ(pages->currentIndex(), 0);
        EXPECT_TRUE(modal->isVisible());
        child<QPushButton>(modal, "btCancel")->click();
    });
    // Execute runs the window's loop with the callback armed; after Cancel it answers false.
    closedWithFalse = !logon.Execute();
    EXPECT_TRUE(closedWithFalse);
}

// The SSH group: an unknown host key is the user's to accept (through the
// message service, fingerprint shown); a changed one is refused.
TEST_F(WindowsServerTest, SshTunnelAsksAboutAnUnknownKeyAndRefusesAChangedOne)
{
    // Shown as a plain window, not a modal, so the panel can be driven directly without a
    // callback.
    TMongoToDBLogonForm logon(mongo.GetLogon(), target.GetLogon(), QStringLiteral("PostgreSQL"));
    logon.show();
    QWidget* pg = child<QWidget>(&logon, "tsDest");
    // Removing the known-hosts file makes the server's key unknown for the first connect.
    QFile::remove(target.GetLogon().Tunnel().KnownHostsFile);
    // Checking Use SSH enables the SSH fields, which are disabled by default.
    child<QCheckBox>(pg, "chkUseSSH")->setChecked(true);
    EXPECT_TRUE(child<QLineEdit>(pg, "edtSSHHost")->isEnabled());
    child<QLineEdit>(pg, "edtSSHHost")->setText(ServerEnv("TARNWELL_SSH_HOST"));
    child<QSpinBox>(pg, "edtSSHPort")->setValue(ServerEnv("TARNWELL_SSH_PORT").toInt());
    child<QLineEdit>(pg, "edtSSHUserName")->setText(ServerEnv("TARNWELL_SSH_USER"));
    child<QLineEdit>(pg, "edtSSHPassword")->setText(ServerEnv("TARNWELL_SSH_PASSWORD"));
    // The server and port are given as seen from the tunnel's end.
    const auto connectThroughTunnel = [&] {
        // The tunnel decides where the connection goes.
        return connectPanel(pg, QStringLiteral("127.0.0.1"), ServerEnv("TARNWELL_PG_PORT").toInt(),
                            ServerEnv("TARNWELL_PG_USER"), ServerEnv("TARNWELL_PG_PASSWORD"),
                            ServerEnv("TARNWELL_PG_DATABASE"));
    };

    // With No as the answer there are at least two messages: the key question, then the error; so
    // the question is second from the end.
    log.answer = TMessageButton::No;
    EXPECT_EQ(connectThroughTunnel(), QStringLiteral("Cannot Connect."));
    ASSERT_GE(log.messages.size(), 2);
    const TMessage question = log.messages.at(log.messages.size() - 2);
    EXPECT_EQ(question.Kind, TMessageKind::Question);
    EXPECT_TRUE(question.Text.contains(QStringLiteral("Fingerprint for the key received from server: SHA256:")))
        << question.Text.toStdString();
    EXPECT_EQ(question.DefaultButton, TMessageButton::No);
    EXPECT_TRUE(log.Last().contains(QStringLiteral("was not accepted"))) << log.Last().toStdString();

    // With Yes the key is accepted and the tunnel carries a working connection, which the query
    // proves.
    log.answer = TMessageButton::Yes;
    EXPECT_EQ(connectThroughTunnel(), QStringLiteral("Connected."));
    EXPECT_EQ(target.GetConnection().Query(QStringLiteral("select 1")).Rows.size(), 1);
    // Logs off so the next connect opens a new tunnel and checks the key again.
    target.GetLogon().Logoff();

    // Overwrites the known hosts with a fixed entry for the same [host]:port in the known-hosts
    // line format; it does not match the server's key, so the next connect must be refused.
    QFile known(target.GetLogon().Tunnel().KnownHostsFile);
    ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
    known.write(
        QStringLiteral("[%1]:%2 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJdD7y3aLq454yWBdwLWbieU1ebz9/cu7/QEXn9OIeZJ\n")
            .arg(ServerEnv("TARNWELL_SSH_HOST"), ServerEnv("TARNWELL_SSH_PORT"))
            .toUtf8());
    known.close();
    const qsizetype before = log.messages.size();
    // Refused with one message and no question, and the message says the key has changed.
    EXPECT_EQ(connectThroughTunnel(), QStringLiteral("Cannot Connect."));
    ASSERT_EQ(log.messages.size(), before + 1); // refused without asking
    EXPECT_TRUE(log.Last().contains(QStringLiteral("has changed"))) << log.Last().toStdString();
}
