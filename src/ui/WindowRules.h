#pragma once

// What the windows show and allow, decided without any widget: which actions
// and tree entries are usable, the captions, the logon status texts and how
// the logon fields map onto the connection settings. The widgets only ask.

#include <QString>

class TMongoLogonOption;
class TPostgresDBLogonOption;

// The windows this build has. Actions whose windows are not built yet stay
// visible and disabled.
struct TWindowFeatures {
    bool Wizards = false;        // the collection and query wizards and their sessions
    bool SetWizards = false;     // the two wizards of collection sets and their sessions
    bool SqlWindows = false;     // SQL windows and MongoDB query windows
    bool TableDesigner = false;  // Create Table / View Table Struct
    bool RunScripts = false;     // Create Batch File
    bool StartPage = false;      // the start page behind "Select Task"
    bool ScheduledTasks = false; // the scheduled-task list

    static TWindowFeatures Built();
};

// The commands of the main window's menus and toolbar.
enum class TMainCommand {
    Logon,
    Logoff,
    CollectionToTable,
    QueryToTable,
    CollectionsToTables,
    CollectionsToTable,
    CollectionToTableSession,
    QueryToTableSession,
    CollectionsToTablesSession,
    CollectionsToTableSession,
    QueryTarget,
    OpenTargetSql,
    CreateBatchFile,
    Exit,
    ExportButton,
    QueryButton,
    SessionButton,
    TaskListButton,
    OpenSessionMenu,
    DatabaseInformation,
    ScheduledTasks,
    ShowLog,
    OpenExceptionFile,
    HelpContent,
};

bool CommandEnabled(TMainCommand command, bool loggedOn, const TWindowFeatures& features);

// The entries each object tree adds to its popup menu.
enum class TTreeEntry {
    SourceRefresh,
    DropCollection,
    ViewCollection,
    TargetRefresh,
    CreateTable,
    DropTable,
    ViewTableStruct,
    ViewTableData,
};

// What the current node of a tree is.
enum class TTreeSelection {
    None,       // nothing selected, or the root or a folder node
    Collection, // a collection of the source tree
    Table,      // a table of the target tree
    View,       // a view of the target tree
};

bool TreeEntryEnabled(TTreeEntry entry, bool loaded, TTreeSelection selection, const TWindowFeatures& features);

// "Tarnwell -- Source Mongo: <mongo>  Target <provider>: <target>".
QString LoggedOnCaption(const QString& mongoName, const QString& provider, const QString& targetName);
QString LoggedOffCaption();

// The status line of a logon panel.
enum class TLogonStatus { NotConnected, Connecting, Connected, CannotConnect };
enum class TStatusTone { Plain, Good, Bad };
QString LogonStatusText(TLogonStatus status);
TStatusTone LogonStatusTone(TLogonStatus status);

// The fields of a logon panel as typed. Stored settings are trimmed, except
// passwords, which are used exactly as typed.
struct TLogonFields {
    QString Server;
    int Port = 0;
    QString Username;
    QString Password;
    bool SavePassword = false;
    QString Database;
    // The MongoDB connection string, or the PostgreSQL connection keywords.
    QString Connection;
    bool UseUnicode = true;
    bool UseSSH = false;
    QString SSHHost;
    int SSHPort = 22;
    QString SSHUserName;
    QString SSHPassword;
    bool SSHSavePassword = false;

    bool operator==(const TLogonFields&) const = default;

    // What a first start with no remembered connection shows.
    static TLogonFields MongoDefaults();
    static TLogonFields PostgresDefaults();
};

void StoreLogonFields(const TLogonFields& fields, TMongoLogonOption& option);
TLogonFields LogonFieldsOf(const TMongoLogonOption& option);
void StoreLogonFields(const TLogonFields& fields, TPostgresDBLogonOption& option);
// A stored port that is not a number shows as 5432.
TLogonFields LogonFieldsOf(const TPostgresDBLogonOption& option);
