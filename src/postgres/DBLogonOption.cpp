/*
 * Holds a database logon's settings and moves them between the settings store, INI files,
 * command-line parameters and live connection objects. The base class owns the SSH tunnel settings
 * in a TSSHConnectionOption and copies them to and from a TSSHConnection. It passes the database
 * fields to the subclass's ReadFromConnection and ApplyToConnection. The PostgreSQL subclass keeps
 * every field as text, Port included, so loads read or default the port and saves and
 * ApplyToConnection parse it back. Before either save, TakeConnInfoPassword moves any password out
 * of ConnInfo into Password, and ConnInfo is stored without it.
 */
#include "postgres/DBLogonOption.h"

#include "base/Exception.h"
#include "base/Locale.h"
#include "base/Log.h"
#include "platform/IniFile.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>

// --- TDBLogonOption ---------------------------------------------------------

TDBLogonOption::TDBLogonOption() : m_sshOption(std::make_unique<TSSHConnectionOption>()) {}

TDBLogonOption::~TDBLogonOption() = default;

// UseSSH is rendered in boolToText's MinusOneZero form, while UseUnicode is inserted as the text
// it already holds.
QString TDBLogonOption::GetDescription() const
{
    return QStringLiteral("DBType: %1, UseSSH: %2, UseUnicode: %3")
        .arg(GetDBType(), boolToText(UseSSH, BoolText::MinusOneZero), UseUnicode);
}

// Only the exact type "PostgreSQL" is shortened, so the key ends in "PostgresList"; any other type
// is used unchanged, for example "XList" for type "X".
QString TDBLogonOption::GetRegistryKey() const
{
    QString type = GetDBType();
    if (type == QLatin1String("PostgreSQL"))
        type = QStringLiteral("Postgres");
    return QStringLiteral("Software\\Veltrane\\") + type + QStringLiteral("List");
}

// UseSSH follows whether the tunnel is connected now, not any stored setting. SSHSavePassword and
// SSHPasswordEncrypted are left as they were. The database fields then come from the subclass's
// ReadFromConnection.
void TDBLogonOption::ReadSSHFrom(const TSSHConnection& tunnel, const TDBConnection& connection)
{
    UseSSH = tunnel.Connected();
    m_sshOption->SSHHost = tunnel.SSHHost;
    m_sshOption->SSHPort = tunnel.SSHPort;
    m_sshOption->SSHUserName = tunnel.SSHUserName;
    m_sshOption->SSHPassword = tunnel.SSHPassword;
    ReadFromConnection(connection);
}

// Only the tunnel's endpoint and credentials are copied; UseSSH itself is not written to the
// tunnel here. The database fields go through the subclass's ApplyToConnection.
void TDBLogonOption::ApplyToConnections(TDBConnection& connection, TSSHConnection& tunnel) const
{
    tunnel.SSHHost = m_sshOption->SSHHost;
    tunnel.SSHPort = m_sshOption->SSHPort;
    tunnel.SSHUserName = m_sshOption->SSHUserName;
    tunnel.SSHPassword = m_sshOption->SSHPassword;
    ApplyToConnection(connection);
}

// --- TPostgresDBLogonOption -------------------------------------------------

bool TPostgresDBLogonOption::Validate()
{
    // Each entry refers to a field and carries its message. The loop stops at the first empty one
    // in the order Username, Server, Port, so only one message is set at a time. Database and
    // Password are never required.
    const struct {
        const QString& value;
        const char* message;
    } checks[] = {{Username, "Please enter Username."},
                  // No password is asked for: a run may take it from
                  // ~/.pgpass, a password file or the environment.
                  {Server, "Please enter Server (hostname or ip)."},
                  {Port, "Please enter Port."}};
    for (const auto& c : checks) {
        if (c.value.isEmpty()) {
            ErrorMessage = QString::fromLatin1(c.message);
            return false;
        }
    }
    return true;
}

// A missing entry returns early and leaves every field as it was. The stored bool for UseUnicode
// is turned back into the text form "True"/"False" that the field holds.
void TPostgresDBLogonOption::LoadFromRegistry(const QString& name)
{
    const auto found = OpenRegistryEntry(name);
    if (!found)
        return;
    const SettingsStore& entry = *found;
    ReadPasswordValues(entry);
    UseUnicode = boolToText(entry.ReadBool(QStringLiteral("UseUnicode"), false), BoolText::TrueFalse);
    UseSSH = entry.ReadBool(QStringLiteral("UseSSH"), false);
    // SSH fields are read only when UseSSH is stored as true; otherwise SSHOption keeps whatever
    // it held before.
    if (UseSSH) {
        TSSHConnectionOption& ssh = SSHOption();
        ssh.SSHHost = entry.ReadString(QStringLiteral("SSHHost"));
        ssh.SSHPort = entry.ReadInteger(QStringLiteral("SSHPort"), 22);
        ssh.SSHUserName = entry.ReadString(QStringLiteral("SSHUserName"));
        ssh.SSHSavePassword = entry.ReadBool(QStringLiteral("SSHSavePassword"), false);
        ssh.SSHPasswordEncrypted = entry.ReadBool(QStringLiteral("SSHPasswordEncrypted"), false);
        // ReadSavedPassword decodes according to SSHPasswordEncrypted, so that flag has to be read
        // before this line.
        ssh.SSHPassword = ReadSavedPassword(entry, QStringLiteral("SSHPassword"), ssh.SSHPasswordEncrypted);
    }
    Server = entry.ReadString(QStringLiteral("Server"));
    // The store keeps the port as an integer, while the field holds text; a missing value gives
    // "5432".
    Port = QString::number(entry.ReadInteger(QStringLiteral("Port"), 5432));
    Username = entry.ReadString(QStringLiteral("Username"));
    Database = entry.ReadString(QStringLiteral("Database"));
    ConnInfo = entry.ReadString(QStringLiteral("ConnInfo"));
}

void TPostgresDBLogonOption::SaveToRegistry(const QString& name)
{
    // The port is parsed before CreateRegistryEntry, so a Port such as "abc" throws before any
    // entry is created or changed.
    bool portOk = false;
    const int port = Port.trimmed().toInt(&portOk);
    if (!portOk)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(Port));
    const auto created = CreateRegistryEntry(name);
    SettingsStore& entry = *created;
    // Must run before WritePasswordValues: a password found in ConnInfo replaces Password, which
    // is what gets saved, and the returned keyword text, now without a password, is what is
    // written as ConnInfo.
    const QString connInfo = TakeConnInfoPassword();
    WritePasswordValues(entry);
    entry.WriteString(QStringLiteral("ConnInfo"), connInfo);
    entry.WriteBool(QStringLiteral("UseUnicode"), textToBool(UseUnicode, false));
    entry.WriteBool(QStringLiteral("UseSSH"), UseSSH);
    if (UseSSH) {
        const TSSHConnectionOption& ssh = SSHOption();
        entry.WriteString(QStringLiteral("SSHHost"), ssh.SSHHost);
        entry.WriteInteger(QStringLiteral("SSHPort"), ssh.SSHPort);
        entry.WriteString(QStringLiteral("SSHUserName"), ssh.SSHUserName);
        entry.WriteBool(QStringLiteral("SSHSavePassword"), ssh.SSHSavePassword);
        // Always written as true, so a later load passes true to ReadSavedPassword for the SSH
        // password, whatever the flag was when it was loaded.
        entry.WriteBool(QStringLiteral("SSHPasswordEncrypted"), true);
        WriteSavedPassword(entry, QStringLiteral("SSHPassword"), ssh.SSHSavePassword, ssh.SSHPassword);
    }
    entry.WriteString(QStringLiteral("Server"), Server);
    entry.WriteInteger(QStringLiteral("Port"), port);
    entry.WriteString(QStringLiteral("Username"), Username);
    entry.WriteString(QStringLiteral("Database"), Database);
    entry.Flush();
}

// Reads the same fields as LoadFromRegistry. The file path is made absolute first, Port is kept as
// the raw string with "5432" as default, and ConnInfo goes through ReadConnectionKey.
void TPostgresDBLogonOption::LoadFromIniFile(const QString& fileName, const QString& section)
{
    const IniFile ini(QFileInfo(fileName).absoluteFilePath());
    ReadPasswordKeys(ini, section);
    UseUnicode = boolToText(ini.ReadBool(section, QStringLiteral("UseUnicode"), false), BoolText::TrueFalse);
    UseSSH = ini.ReadBool(section, QStringLiteral("UseSSH"), false);
    if (UseSSH) {
        TSSHConnectionOption& ssh = SSHOption();
        ssh.SSHHost = ini.ReadString(section, QStringLiteral("SSHHost"));
        ssh.SSHPort = ini.ReadInteger(section, QStringLiteral("SSHPort"), 22);
        ssh.SSHUserName = ini.ReadString(section, QStringLiteral("SSHUserName"));
        ssh.SSHSavePassword = ini.ReadBool(section, QStringLiteral("SSHSavePassword"), false);
        ssh.SSHPasswordEncrypted = ini.ReadBool(section, QStringLiteral("SSHPasswordEncrypted"), false);
        // Decoded with the SSHPasswordEncrypted flag read on the line above.
        ssh.SSHPassword =
            ReadStoredPassword(ini.ReadString(section, QStringLiteral("SSHPassword")), ssh.SSHPasswordEncrypted);
    }
    Server = ini.ReadString(section, QStringLiteral("Server"));
    Port = ini.ReadString(section, QStringLiteral("Port"), QStringLiteral("5432"));
    Username = ini.ReadString(section, QStringLiteral("Username"));
    Database = ini.ReadString(section, QStringLiteral("Database"));
    ConnInfo = ReadConnectionKey(ini, section, QStringLiteral("ConnInfo"));
}

// Unlike SaveToRegistry, Port is written as text without parsing, DBType is recorded in the
// section, and an unsaved SSH password deletes any SSHPassword key already in the file.
void TPostgresDBLogonOption::SaveToIniFile(const QString& fileName, const QString& section)
{
    IniFile ini(QFileInfo(fileName).absoluteFilePath());
    // Called before WritePasswordKeys so that a password taken out of ConnInfo is the one written
    // with the password keys.
    const QString connInfo = TakeConnInfoPassword();
    WritePasswordKeys(ini, section);
    WriteConnectionKey(ini, section, QStringLiteral("ConnInfo"), connInfo);
    ini.WriteBool(section, QStringLiteral("UseUnicode"), textToBool(UseUnicode, false));
    ini.WriteBool(section, QStringLiteral("UseSSH"), UseSSH);
    ini.WriteString(section, QStringLiteral("DBType"), GetDBType());
    if (UseSSH) {
        const TSSHConnectionOption& ssh = SSHOption();
        ini.WriteString(section, QStringLiteral("SSHHost"), ssh.SSHHost);
        ini.WriteInteger(section, QStringLiteral("SSHPort"), ssh.SSHPort);
        ini.WriteString(section, QStringLiteral("SSHUserName"), ssh.SSHUserName);
        ini.WriteBool(section, QStringLiteral("SSHSavePassword"), ssh.SSHSavePassword);
        ini.WriteBool(section, QStringLiteral("SSHPasswordEncrypted"), true);
        if (ssh.SSHSavePassword)
            ini.WriteString(section, QStringLiteral("SSHPassword"), StoredPassword(ssh.SSHPassword));
        else
            ini.DeleteKey(section, QStringLiteral("SSHPassword"));
    }
    ini.WriteString(section, QStringLiteral("Server"), Server);
    ini.WriteString(section, QStringLiteral("Port"), Port);
    ini.WriteString(section, QStringLiteral("Username"), Username);
    ini.WriteString(section, QStringLiteral("Database"), Database);
}

// Each field takes the trimmed "postgres_" parameter and falls back to the plain name only when
// that is empty. For example, postgres_server "" and server "db1" give Server "db1". An absent
// pair sets the field to empty, so Port is "" rather than "5432". UseUnicode is lower-cased, so
// "True" becomes "true". ConnInfo has no plain fallback.
void TPostgresDBLogonOption::LoadFromParams(const StringList& params)
{
    const auto take = [&params](const char* prefixed, const char* plain) {
        const QString first = params.Value(QLatin1String(prefixed)).trimmed();
        return first.isEmpty() ? params.Value(QLatin1String(plain)).trimmed() : first;
    };
    Username = take("postgres_username", "username");
    Password = take("postgres_password", "password");
    Server = take("postgres_server", "server");
    Database = take("postgres_database", "database");
    Port = take("postgres_port", "port");
    UseUnicode = take("postgres_unicode", "unicode").toLower();
    ConnInfo = params.Value(QStringLiteral("postgres_conninfo")).trimmed();
}

// ConnInfoWithoutPassword splits the trimmed keywords into text without a password and the
// password found. A non-empty password replaces Password; otherwise Password is kept. ConnInfo
// itself is not changed: callers store the returned text.
QString TPostgresDBLogonOption::TakeConnInfoPassword()
{
    QString password;
    const QString connInfo = TDBConnection::ConnInfoWithoutPassword(ConnInfo.trimmed(), &password);
    if (!password.isEmpty()) // the keywords' own password is the one a logon uses
        Password = password;
    return connInfo;
}

// Returns a leading space, then name="value" pairs joined by spaces, under the same "postgres_"
// names LoadFromParams reads. For example, Username "app" gives ` postgres_username="app"
// postgres_password="…" …`. ConnInfo is appended only when it is not blank, and with its password
// removed.
QString TPostgresDBLogonOption::GetCmdLineParams() const
{
    const QString pair = QStringLiteral("%1=\"%2\"");
    return QLatin1Char(' ')
        + QStringList{pair.arg(QStringLiteral("postgres_username"), Username),
                      pair.arg(QStringLiteral("postgres_password"), Password),
                      pair.arg(QStringLiteral("postgres_server"), Server),
                      pair.arg(QStringLiteral("postgres_database"), Database),
                      pair.arg(QStringLiteral("postgres_port"), Port),
                      pair.arg(QStringLiteral("postgres_unicode"), UseUnicode)}
              .join(QLatin1Char(' '))
        + (ConnInfo.trimmed().isEmpty() ? QString()
                                        : QLatin1Char(' ')
                   + pair.arg(QStringLiteral("postgres_conninfo"),
                              TDBConnection::ConnInfoWithoutPassword(ConnInfo.trimmed())));
}

// Port becomes its decimal text, for example 5432 becomes "5432". UseUnicode is copied from the
// connection's SpecificOptions entry as it stands.
void TPostgresDBLogonOption::ReadFromConnection(const TDBConnection& c)
{
    Username = c.Username;
    Password = c.Password;
    Server = c.Server;
    Database = c.Database;
    Port = QString::number(c.Port);
    UseUnicode = c.SpecificOptions.Value(QStringLiteral("UseUnicode"));
    ConnInfo = c.ConnInfo;
}

void TPostgresDBLogonOption::ApplyToConnection(TDBConnection& c) const
{
    c.Username = Username;
    c.Password = Password;
    c.Server = Server;
    c.Database = Database;
    bool ok = false;
    // A numeric Port is used as it is. A blank Port with non-blank ConnInfo and no tunnel gives 0.
    // Every other case, including an unparsable Port such as "x", gives 5432. For example, Port ""
    // with ConnInfo "service=a" gives 0 without SSH and 5432 with SSH.
    const int port = Port.trimmed().toInt(&ok);
    // No port with connection options: theirs, or libpq's (service file,
    // PGPORT); a tunnel needs one.
    c.Port = ok ? port : Port.trimmed().isEmpty() && !ConnInfo.trimmed().isEmpty() && !UseSSH ? 0 : 5432;
    c.SpecificOptions.SetValue(QStringLiteral("UseUnicode"), UseUnicode);
    c.ConnInfo = ConnInfo.trimmed();
}

// Returns at once on a closed connection. All queries go through the helper below, so a failed
// encoding lookup yields "" and no change is attempted.
void TPostgresDBLogonOption::AfterConnect(TDBConnection& connection)
{
    if (!connection.Connected())
        return;
    // Gives the first column of the first row as text, or "" when there are no rows or the query
    // throws any std::exception.
    const auto answer = [&connection](const QString& sql, const QVariantList& params) {
        try {
            const TDBResult r = connection.Query(sql, params);
            return r.Rows.isEmpty() ? QString() : r.Rows.front().value(0).toString();
        } catch (const std::exception&) {
            return QString();
        }
    };
    TLogger& log = TLog::Global();
    const QString server =
        answer(QStringLiteral("SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = $1"),
               {connection.Database});
    log.Debug(QStringLiteral("server encoding ") + server + QLatin1Char('.'));
    const QString client = answer(QStringLiteral("SHOW CLIENT_ENCODING"), {});
    log.Debug(QStringLiteral("client encoding ") + client + QLatin1Char('.'));
    log.Debug(QStringLiteral("system language ") + Locale::Current().languageName + QLatin1Char('.'));
    log.Debug(QStringLiteral("use unicode ") + UseUnicode + QLatin1Char('.'));
    // The server value can only be "UTF8" inside this branch, so that literal is what gets
    // appended to the SET statement. For example, client "LATIN1" leads to "set client_encoding to
    // UTF8".
    if (server == QLatin1String("UTF8") && client != server) {
        QString outcome = QStringLiteral(", ok.");
        try {
            connection.Execute(QStringLiteral("set client_encoding to ") + server);
        } catch (const std::exception&) {
            outcome = QStringLiteral(", failed.");
        }
        log.Debug(QStringLiteral("set client_encoding from ") + client + QStringLiteral(" to ") + server + outcome);
    }
}

// Builds the name piece by piece, each with its separator. For example, Username "app", Server
// "h", Port "5432" and Database "" build "app@h:5432:", and the trailing colon is then chopped to
// give "app@h:5432". A Port of "0" or a non-numeric Port is left out.
QString TPostgresDBLogonOption::GetConnectionName() const
{
    QString name;
    if (!Username.isEmpty())
        name += Username + QLatin1Char('@');
    if (!Server.isEmpty())
        name += Server + QLatin1Char(':');
    bool ok = false;
    const int port = Port.toInt(&ok);
    if (ok && port > 0)
        name += Port + QLatin1Char(':');
    name += Database;
    if (Database.isEmpty() && name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}
