// The window rules without widgets: which commands and tree entries are
// usable in which state, the captions and the logon field binding.
#include "ui/WindowRules.h"
#include "mongo/MongoLogonOption.h"
#include "postgres/DBLogonOption.h"

#include <gtest/gtest.h>

namespace {

// Builds the opposite end from a value-initialized TWindowFeatures: every optional window switch
// named here is on, so the tables below can compare a build with no optional windows against one
// with all of them.
TWindowFeatures allWindows()
{
    TWindowFeatures f;
    // The chained assignment sets all seven switches in one expression; a switch of
    // TWindowFeatures not named in this chain keeps its default, so the "all" column would not
    // cover it.
    f.Wizards = f.SetWizards = f.SqlWindows = f.TableDesigner = f.RunScripts = f.StartPage = f.ScheduledTasks = true;
    return f;
}

} // namespace

// Each command is checked in the four corners of logged off/on times no/all windows: Logon is
// usable only while logged off, Logoff only while on, ScheduledTasks needs only the built windows,
// and the export, session and query commands need both a logon and the windows.
TEST(WindowRules, CommandsByStateAndBuiltWindows)
{
    const TWindowFeatures none = TWindowFeatures{};
    const TWindowFeatures all = allWindows();
    struct Case {
        TMainCommand command;
        // The four flags follow the four calls below in order: off/on is the logged-on argument,
        // None/All is the feature set passed last.
        bool offNone, onNone, offAll, onAll;
    };
    const Case cases[] = {
        {TMainCommand::Logon, true, false, true, false},
        {TMainCommand::Logoff, false, true, false, true},
        {TMainCommand::Exit, true, true, true, true},
        {TMainCommand::DatabaseInformation, true, true, true, true},
        {TMainCommand::ShowLog, true, true, true, true},
        {TMainCommand::OpenExceptionFile, true, true, true, true},
        {TMainCommand::HelpContent, true, true, true, true},
        {TMainCommand::CollectionToTable, false, false, false, true},
        {TMainCommand::CollectionsToTableSession, false, false, false, true},
        {TMainCommand::ExportButton, false, false, false, true},
        {TMainCommand::SessionButton, false, false, false, true},
        {TMainCommand::OpenSessionMenu, false, false, false, true},
        {TMainCommand::QueryTarget, false, false, false, true},
        {TMainCommand::OpenTargetSql, false, false, false, true},
        {TMainCommand::QueryButton, false, false, false, true},
        {TMainCommand::CreateBatchFile, false, false, false, true},
        {TMainCommand::TaskListButton, false, false, false, true},
        {TMainCommand::ScheduledTasks, false, false, true, true},
    };
    for (const Case& c : cases) {
        // The enum is cast to int so the trace line can print which row failed.
        SCOPED_TRACE(static_cast<int>(c.command));
        EXPECT_EQ(CommandEnabled(c.command, false, none), c.offNone);
        EXPECT_EQ(CommandEnabled(c.command, true, none), c.onNone);
        EXPECT_EQ(CommandEnabled(c.command, false, all), c.offAll);
        EXPECT_EQ(CommandEnabled(c.command, true, all), c.onAll);
    }
    // The set wizards have a switch of their own.
    TWindowFeatures single;
    // Only Wizards is on: QueryToTableSession follows it, while CollectionsToTables and
    // CollectionsToTableSession stay off, since Wizards alone does not enable them even though
    // allWindows does.
    single.Wizards = true;
    EXPECT_TRUE(CommandEnabled(TMainCommand::QueryToTableSession, true, single));
    EXPECT_FALSE(CommandEnabled(TMainCommand::CollectionsToTables, true, single));
    EXPECT_FALSE(CommandEnabled(TMainCommand::CollectionsToTableSession, true, single));
}

// Each row gives the entry, what the tree has selected and the expected state with a logon and all
// windows built.
TEST(WindowRules, TreeEntriesBySelection)
{
    using S = TTreeSelection;
    const TWindowFeatures all = allWindows();
    struct Case {
        TTreeEntry entry;
        S selection;
        bool enabled;
    };
    const Case cases[] = {
        {TTreeEntry::SourceRefresh, S::None, true},
        {TTreeEntry::DropCollection, S::None, false},
        {TTreeEntry::DropCollection, S::Collection, true},
        {TTreeEntry::ViewCollection, S::None, false},
        {TTreeEntry::ViewCollection, S::Collection, true},
        {TTreeEntry::TargetRefresh, S::None, true},
        {TTreeEntry::CreateTable, S::None, true},
        {TTreeEntry::DropTable, S::Table, true},
        {TTreeEntry::DropTable, S::View, false},
        {TTreeEntry::DropTable, S::None, false},
        {TTreeEntry::ViewTableStruct, S::Table, true},
        {TTreeEntry::ViewTableStruct, S::View, false},
        // View Table Data works on views too, and with nothing selected says what to select.
        {TTreeEntry::ViewTableData, S::View, true},
        {TTreeEntry::ViewTableData, S::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.entry));
        // The second argument is the logged-on flag, so true here means a filled tree.
        EXPECT_EQ(TreeEntryEnabled(c.entry, true, c.selection, all), c.enabled);
        // An empty (logged off) tree offers nothing.
        EXPECT_FALSE(TreeEntryEnabled(c.entry, false, c.selection, all));
    }
    // Entries whose windows are not built stay disabled; drops and refreshes need none.
    const TWindowFeatures none{};
    // The drop entries only ask and execute, so they are enabled with no windows built; the view
    // and create entries open a window and follow its switch.
    EXPECT_TRUE(TreeEntryEnabled(TTreeEntry::DropTable, true, S::Table, none));
    EXPECT_TRUE(TreeEntryEnabled(TTreeEntry::DropCollection, true, S::Collection, none));
    EXPECT_FALSE(TreeEntryEnabled(TTreeEntry::ViewTableData, true, S::Table, none));
    EXPECT_FALSE(TreeEntryEnabled(TTreeEntry::ViewCollection, true, S::Collection, none));
    // CreateTable is on with nothing selected when windows are built, so it depends on the window
    // switch, not on the selection.
    EXPECT_FALSE(TreeEntryEnabled(TTreeEntry::CreateTable, true, S::None, none));
}

TEST(WindowRules, CaptionsAndStatus)
{
    // The caption joins the two sides with two spaces and writes each side as
    // user@host:port:database after its engine name.
    EXPECT_EQ(LoggedOnCaption(QStringLiteral("u@h:27017:db"), QStringLiteral("PostgreSQL"),
                              QStringLiteral("p@h:5432:postgres")),
              QStringLiteral("Tarnwell -- Source Mongo: u@h:27017:db  Target PostgreSQL: p@h:5432:postgres"));
    // An empty user drops the '@': "@h:27017:db" shows as "h:27017:db" on either side.
    EXPECT_EQ(LoggedOnCaption(QStringLiteral("@h:27017:db"), QStringLiteral("PostgreSQL"),
                              QStringLiteral("@h:5432:postgres")),
              QStringLiteral("Tarnwell -- Source Mongo: h:27017:db  Target PostgreSQL: h:5432:postgres"));
    EXPECT_EQ(LoggedOffCaption(), QStringLiteral("Tarnwell -- Not Logged On"));
    // These are the same texts the logon panels show in lblConnect, which the server tests compare
    // against.
    EXPECT_EQ(LogonStatusText(TLogonStatus::NotConnected), QStringLiteral("Not Connected."));
    EXPECT_EQ(LogonStatusText(TLogonStatus::Connecting), QStringLiteral("Connecting ..."));
    EXPECT_EQ(LogonStatusText(TLogonStatus::Connected), QStringLiteral("Connected."));
    EXPECT_EQ(LogonStatusText(TLogonStatus::CannotConnect), QStringLiteral("Cannot Connect."));
    // Only three tones are pinned; NotConnected has no expected tone here.
    EXPECT_EQ(LogonStatusTone(TLogonStatus::Connected), TStatusTone::Good);
    EXPECT_EQ(LogonStatusTone(TLogonStatus::CannotConnect), TStatusTone::Bad);
    EXPECT_EQ(LogonStatusTone(TLogonStatus::Connecting), TStatusTone::Plain);
}

// Fields are trimmed when stored, passwords are kept exactly as typed.
TEST(WindowRules, LogonFieldsToSettingsAndBack)
{
    // Every text field has blanks on both sides, so the checks below can tell trimmed fields from
    // ones kept as typed.
    TLogonFields typed;
    typed.Server = QStringLiteral("  db.example  ");
    typed.Port = 27018;
    typed.Username = QStringLiteral(" ann ");
    typed.Password = QStringLiteral(" secret ");
    typed.SavePassword = true;
    typed.Database = QStringLiteral(" sales ");
    typed.UseUnicode = false;
    typed.UseSSH = true;
    typed.SSHHost = QStringLiteral(" jump ");
    typed.SSHPort = 2222;
    typed.SSHUserName = QStringLiteral(" bob ");
    typed.SSHPassword = QStringLiteral(" pass ");
    typed.Connection = QStringLiteral(" sslmode=require ");

    // For the Mongo option the server goes into Host and the connection text into Uri.
    TMongoLogonOption mongo;
    StoreLogonFields(typed, mongo);
    EXPECT_EQ(mongo.Host, QStringLiteral("db.example"));
    EXPECT_EQ(mongo.Port, 27018);
    EXPECT_EQ(mongo.Username, QStringLiteral("ann"));
    // The password keeps its blanks, both when stored and when read back through LogonFieldsOf.
    EXPECT_EQ(mongo.Password, QStringLiteral(" secret "));
    EXPECT_EQ(mongo.Database, QStringLiteral("sales"));
    EXPECT_EQ(LogonFieldsOf(mongo).Password, QStringLiteral(" secret "));
    EXPECT_EQ(mongo.Uri, QStringLiteral("sslmode=require"));
    EXPECT_EQ(LogonFieldsOf(mongo).Connection, QStringLiteral("sslmode=require"));

    // The Postgres option stores the port as text and UseUnicode as the string "False" or "True",
    // and the connection text goes into ConnInfo.
    TPostgresDBLogonOption pg;
    StoreLogonFields(typed, pg);
    EXPECT_EQ(pg.Server, QStringLiteral("db.example"));
    EXPECT_EQ(pg.Port, QStringLiteral("27018"));
    EXPECT_EQ(pg.Password, QStringLiteral(" secret "));
    EXPECT_EQ(pg.UseUnicode, QStringLiteral("False"));
    EXPECT_EQ(pg.ConnInfo, QStringLiteral("sslmode=require"));
    EXPECT_TRUE(pg.UseSSH);
    // The SSH settings are reached through SSHOption(): host and user name are trimmed like the
    // other fields, the SSH password is not.
    EXPECT_EQ(pg.SSHOption().SSHHost, QStringLiteral("jump"));
    EXPECT_EQ(pg.SSHOption().SSHUserName, QStringLiteral("bob"));
    EXPECT_EQ(pg.SSHOption().SSHPassword, QStringLiteral(" pass "));
    // Reading back turns the port text "27018" into 27018 and "False" into an unchecked
    // UseUnicode.
    const TLogonFields shown = LogonFieldsOf(pg);
    EXPECT_EQ(shown.Port, 27018);
    EXPECT_FALSE(shown.UseUnicode);
    EXPECT_EQ(shown.SSHPort, 2222);

    // A stored port that is not a number shows as 5432.
    for (const char* port : {"x5432", "", "54 32"}) {
        // Each of these strings is refused as a number: a leading letter, an empty string and a
        // blank inside, so all three fall back to 5432.
        pg.Port = QString::fromLatin1(port);
        EXPECT_EQ(LogonFieldsOf(pg).Port, 5432) << port;
    }
    pg.UseUnicode = QStringLiteral("True");
    EXPECT_TRUE(LogonFieldsOf(pg).UseUnicode);

    // The defaults differ by engine: Mongo starts at localhost, 27017 and "test"; Postgres at
    // 5432, "postgres" and UseUnicode on.
    const TLogonFields mongoDefaults = TLogonFields::MongoDefaults();
    EXPECT_EQ(mongoDefaults.Server, QStringLiteral("localhost"));
    EXPECT_EQ(mongoDefaults.Port, 27017);
    EXPECT_EQ(mongoDefaults.Database, QStringLiteral("test"));
    const TLogonFields pgDefaults = TLogonFields::PostgresDefaults();
    EXPECT_EQ(pgDefaults.Port, 5432);
    EXPECT_EQ(pgDefaults.Database, QStringLiteral("postgres"));
    EXPECT_TRUE(pgDefaults.UseUnicode);
}
