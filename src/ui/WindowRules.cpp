/*
 * Decides, from plain values only, which main-window commands and tree popup entries are usable.
 * It also builds the window captions and logon status texts, and copies logon panel fields to and
 * from the stored MongoDB and PostgreSQL connection options. The enable checks combine logon or
 * load state with the feature flags from TWindowFeatures::Built, so turning a flag off disables
 * its commands without removing them. Fields are stored trimmed, except passwords, and are read
 * back as stored.
 */
#include "ui/WindowRules.h"

#include "base/StringList.h"
#include "mongo/MongoLogonOption.h"
#include "postgres/DBLogonOption.h"

TWindowFeatures TWindowFeatures::Built()
{
    // Each window issue switches its flag on as its windows land.
    TWindowFeatures built;
    // Every flag is switched on, so in this build each command's state depends only on logon and
    // selection.
    built.Wizards = true;
    built.SetWizards = true;
    built.StartPage = true;
    built.RunScripts = true;
    built.ScheduledTasks = true;
    built.SqlWindows = true;
    built.TableDesigner = true;
    return built;
}

bool CommandEnabled(TMainCommand command, bool loggedOn, const TWindowFeatures& features)
{
    switch (command) {
    case TMainCommand::Logon: return !loggedOn;
    case TMainCommand::Exit:
    case TMainCommand::DatabaseInformation:
    case TMainCommand::ShowLog:
    case TMainCommand::OpenExceptionFile:
    case TMainCommand::HelpContent: return true;
    case TMainCommand::Logoff: return loggedOn;
    case TMainCommand::CollectionsToTables:
    case TMainCommand::CollectionsToTable:
    case TMainCommand::CollectionsToTablesSession:
    case TMainCommand::CollectionsToTableSession: return loggedOn && features.SetWizards;
    case TMainCommand::CollectionToTable:
    case TMainCommand::QueryToTable:
    case TMainCommand::CollectionToTableSession:
    case TMainCommand::QueryToTableSession:
    case TMainCommand::ExportButton:
    case TMainCommand::SessionButton:
    case TMainCommand::OpenSessionMenu: return loggedOn && features.Wizards;
    case TMainCommand::QueryTarget:
    case TMainCommand::OpenTargetSql:
    case TMainCommand::QueryButton: return loggedOn && features.SqlWindows;
    case TMainCommand::CreateBatchFile: return loggedOn && features.RunScripts;
    case TMainCommand::TaskListButton: return loggedOn && features.StartPage;
    // Scheduled tasks ignore loggedOn. Logged off with the flag on, this gives true, while
    // CreateBatchFile gives false.
    case TMainCommand::ScheduledTasks: return features.ScheduledTasks;
    }
    // Covers a value outside the enum.
    return false;
}

bool TreeEntryEnabled(TTreeEntry entry, bool loaded, TTreeSelection selection, const TWindowFeatures& features)
{
    // Nothing in a tree that has not loaded is usable, refresh included.
    if (!loaded)
        return false;
    switch (entry) {
    case TTreeEntry::SourceRefresh:
    case TTreeEntry::TargetRefresh: return true;
    // Dropping needs the exact kind of node: a View selection enables neither DropCollection nor
    // DropTable.
    case TTreeEntry::DropCollection: return selection == TTreeSelection::Collection;
    case TTreeEntry::ViewCollection: return selection == TTreeSelection::Collection && features.SqlWindows;
    // Create Table ignores the selection, so it works from the root or from a folder.
    case TTreeEntry::CreateTable: return features.TableDesigner;
    case TTreeEntry::DropTable: return selection == TTreeSelection::Table;
    case TTreeEntry::ViewTableStruct: return selection == TTreeSelection::Table && features.TableDesigner;
    case TTreeEntry::ViewTableData:
        // Usable with nothing selected: it then says what to select.
        return features.SqlWindows;
    }
    return false;
}

namespace {

// A connection named without a user ("@host:port:db") is shown without the
// bare "@".
QString shownName(const QString& name)
{
    // Only one leading "@" is removed: "@localhost:5432:db" shows as "localhost:5432:db". A name
    // that has a user keeps its text as is.
    return name.startsWith(QLatin1Char('@')) ? name.mid(1) : name;
}

} // namespace

QString LoggedOnCaption(const QString& mongoName, const QString& provider, const QString& targetName)
{
    // Two spaces separate the source part from "Target". A mongoName of "@h:27017:test" appears as
    // "h:27017:test".
    return QStringLiteral("Tarnwell -- Source Mongo: ") + shownName(mongoName) + QStringLiteral("  Target ") + provider
        + QStringLiteral(": ") + shownName(targetName);
}

QString LoggedOffCaption()
{
    return QStringLiteral("Tarnwell -- Not Logged On");
}

QString LogonStatusText(TLogonStatus status)
{
    switch (status) {
    case TLogonStatus::NotConnected: return QStringLiteral("Not Connected.");
    case TLogonStatus::Connecting: return QStringLiteral("Connecting ...");
    case TLogonStatus::Connected: return QStringLiteral("Connected.");
    case TLogonStatus::CannotConnect: return QStringLiteral("Cannot Connect.");
    }
    return {};
}

TStatusTone LogonStatusTone(TLogonStatus status)
{
    // Only Connected and CannotConnect get a tone; NotConnected and Connecting stay plain.
    switch (status) {
    case TLogonStatus::Connected: return TStatusTone::Good;
    case TLogonStatus::CannotConnect: return TStatusTone::Bad;
    default: return TStatusTone::Plain;
    }
}

TLogonFields TLogonFields::MongoDefaults()
{
    TLogonFields f;
    f.Server = QStringLiteral("localhost");
    f.Port = 27017;
    f.Database = QStringLiteral("test");
    return f;
}

TLogonFields TLogonFields::PostgresDefaults()
{
    TLogonFields f;
    f.Server = QStringLiteral("localhost");
    f.Port = 5432;
    f.Database = QStringLiteral("postgres");
    f.UseUnicode = true;
    return f;
}

void StoreLogonFields(const TLogonFields& fields, TMongoLogonOption& option)
{
    // Every text except the password is trimmed, so " localhost " is stored as "localhost".
    option.Host = fields.Server.trimmed();
    option.Port = fields.Port;
    option.Username = fields.Username.trimmed();
    option.Password = fields.Password;
    option.SavePassword = fields.SavePassword;
    option.Database = fields.Database.trimmed();
    option.Uri = fields.Connection.trimmed();
}

TLogonFields LogonFieldsOf(const TMongoLogonOption& option)
{
    // Starting from the defaults leaves UseUnicode and the SSH fields at their default values,
    // because the MongoDB option holds none of them.
    TLogonFields f = TLogonFields::MongoDefaults();
    f.Server = option.Host;
    f.Port = option.Port;
    f.Username = option.Username;
    f.Password = option.Password;
    f.SavePassword = option.SavePassword;
    f.Database = option.Database;
    f.Connection = option.Uri;
    return f;
}

void StoreLogonFields(const TLogonFields& fields, TPostgresDBLogonOption& option)
{
    option.Server = fields.Server.trimmed();
    // The PostgreSQL option keeps the port as text and UseUnicode as "True" or "False", whereas
    // the MongoDB option takes the int port directly.
    option.Port = QString::number(fields.Port);
    option.Username = fields.Username.trimmed();
    option.Password = fields.Password;
    option.SavePassword = fields.SavePassword;
    option.Database = fields.Database.trimmed();
    option.UseUnicode = fields.UseUnicode ? QStringLiteral("True") : QStringLiteral("False");
    option.ConnInfo = fields.Connection.trimmed();
    option.UseSSH = fields.UseSSH;
    // The SSH settings go into the option's nested SSH part even when UseSSH is false.
    TSSHConnectionOption& ssh = option.SSHOption();
    ssh.SSHHost = fields.SSHHost.trimmed();
    ssh.SSHPort = fields.SSHPort;
    ssh.SSHUserName = fields.SSHUserName.trimmed();
    ssh.SSHPassword = fields.SSHPassword;
    ssh.SSHSavePassword = fields.SSHSavePassword;
}

TLogonFields LogonFieldsOf(const TPostgresDBLogonOption& option)
{
    // Every field is then overwritten from the option, so the defaults matter only for the port
    // fallback.
    TLogonFields f = TLogonFields::PostgresDefaults();
    f.Server = option.Server;
    bool numeric = false;
    // Surrounding spaces are ignored, so " 5433 " gives 5433. "abc" or an empty text fails toInt
    // and falls back to 5432.
    const int port = option.Port.trimmed().toInt(&numeric);
    f.Port = numeric ? port : 5432;
    f.Username = option.Username;
    f.Password = option.Password;
    f.SavePassword = option.SavePassword;
    f.Database = option.Database;
    f.UseUnicode = textToBool(option.UseUnicode, false);
    f.Connection = option.ConnInfo;
    f.UseSSH = option.UseSSH;
    const TSSHConnectionOption& ssh = option.SSHOption();
    f.SSHHost = ssh.SSHHost;
    f.SSHPort = ssh.SSHPort;
    f.SSHUserName = ssh.SSHUserName;
    f.SSHPassword = ssh.SSHPassword;
    f.SSHSavePassword = ssh.SSHSavePassword;
    return f;
}
