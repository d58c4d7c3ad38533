/*
 * Holds the MongoDB logon settings and moves them between a settings-store entry, an INI section,
 * command-line parameters and a TMongoConnection. Passwords are read and written by separate
 * helpers, not with the plain fields. Before saving, TakeUriPassword moves any password in the
 * connection string into Password, so that only the password helpers write it. AssignToConnection
 * copies these settings onto a connection before it connects.
 */
#include "mongo/MongoLogonOption.h"

#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "platform/IniFile.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>

bool TMongoLogonOption::Validate()
{
    // Either a host or a non-blank connection string is enough; on failure ErrorMessage holds the
    // text to show.
    if (Host.isEmpty() && Uri.trimmed().isEmpty()) {
        ErrorMessage = QStringLiteral("Please enter Host (hostname or ip).");
        return false;
    }
    return true;
}

void TMongoLogonOption::LoadFromRegistry(const QString& name)
{
    const auto found = OpenRegistryEntry(name);
    // A missing entry leaves every field as it was.
    if (!found)
        return;
    const SettingsStore& entry = *found;
    ReadPasswordValues(entry);
    Host = entry.ReadString(QStringLiteral("Host"));
    Port = entry.ReadInteger(QStringLiteral("Port"), 27017);
    Database = entry.ReadString(QStringLiteral("Database"));
    Username = entry.ReadString(QStringLiteral("Username"));
    Uri = entry.ReadString(QStringLiteral("Uri"));
}

void TMongoLogonOption::SaveToRegistry(const QString& name)
{
    const auto created = CreateRegistryEntry(name);
    SettingsStore& entry = *created;
    // Taken before WritePasswordValues, so a password found in the URI is the one written, and the
    // stored Uri carries none.
    const QString uri = TakeUriPassword();
    WritePasswordValues(entry);
    entry.WriteString(QStringLiteral("Uri"), uri);
    entry.WriteString(QStringLiteral("Host"), Host);
    entry.WriteInteger(QStringLiteral("Port"), Port);
    entry.WriteString(QStringLiteral("Database"), Database);
    entry.WriteString(QStringLiteral("Username"), Username);
    entry.Flush();
}

void TMongoLogonOption::LoadFromIniFile(const QString& fileName, const QString& section)
{
    const IniFile ini(QFileInfo(fileName).absoluteFilePath());
    ReadPasswordKeys(ini, section);
    // Missing keys default to localhost, 27017 and database "test"; Username defaults to empty.
    Host = ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
    Port = ini.ReadInteger(section, QStringLiteral("Port"), 27017);
    Database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("test"));
    Username = ini.ReadString(section, QStringLiteral("Username"));
    Uri = ReadConnectionKey(ini, section, QStringLiteral("Uri"));
}

void TMongoLogonOption::SaveToIniFile(const QString& fileName, const QString& section)
{
    IniFile ini(QFileInfo(fileName).absoluteFilePath());
    // Same order as SaveToRegistry: the URI's password reaches Password before the password keys
    // are written. DBType "Mongo" marks the section's kind.
    const QString uri = TakeUriPassword();
    WritePasswordKeys(ini, section);
    ini.WriteString(section, QStringLiteral("DBType"), QStringLiteral("Mongo"));
    WriteConnectionKey(ini, section, QStringLiteral("Uri"), uri);
    ini.WriteString(section, QStringLiteral("Host"), Host);
    ini.WriteInteger(section, QStringLiteral("Port"), Port);
    ini.WriteString(section, QStringLiteral("Database"), Database);
    ini.WriteString(section, QStringLiteral("Username"), Username);
}

void TMongoLogonOption::LoadFromParams(const StringList& params)
{
    // The mongo_ key wins when it is non-blank, otherwise the plain key is read; both are trimmed.
    // The URI is read only from mongo_uri.
    const auto take = [&params](const char* prefixed, const char* plain) {
        const QString first = params.Value(QLatin1String(prefixed)).trimmed();
        return first.isEmpty() ? params.Value(QLatin1String(plain)).trimmed() : first;
    };
    Host = take("mongo_host", "Host");
    // A port left out means the standard one; a port that is no number is an error.
    const QString port = take("mongo_port", "Port");
    bool ok = false;
    // An empty port gives 27017, and "abc" throws "'abc' is not a valid integer value"; Host, set
    // before the throw, stays changed.
    Port = port.isEmpty() ? 27017 : port.toInt(&ok);
    if (!port.isEmpty() && !ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(port));
    Database = take("mongo_database", "Database");
    Username = take("mongo_username", "Username");
    Password = take("mongo_password", "Password");
    Uri = params.Value(QStringLiteral("mongo_uri")).trimmed();
}

QString TMongoLogonOption::TakeUriPassword()
{
    QString password;
    const QString uri = TMongoConnection::UriWithoutPassword(Uri.trimmed(), &password);
    // A URI without a password leaves Password as it was.
    if (!password.isEmpty()) // the string's own password is the one a logon uses
        Password = password;
    return uri;
}

QString TMongoLogonOption::GetCmdLineParams() const
{
    // Example: ' mongo_username="u" mongo_password="p" mongo_host="h" mongo_database="d"
    // mongo_port="27017"'. A masked mongo_uri is appended only when a URI is set. Values are
    // quoted but not escaped.
    const QString pair = QStringLiteral("%1=\"%2\"");
    return QLatin1Char(' ')
        + QStringList{pair.arg(QStringLiteral("mongo_username"), Username),
                      pair.arg(QStringLiteral("mongo_password"), Password),
                      pair.arg(QStringLiteral("mongo_host"), Host),
                      pair.arg(QStringLiteral("mongo_database"), Database),
                      pair.arg(QStringLiteral("mongo_port"), QString::number(Port))}
              .join(QLatin1Char(' '))
        + (Uri.trimmed().isEmpty()
               ? QString()
               : QLatin1Char(' ') + pair.arg(QStringLiteral("mongo_uri"), TMongoConnection::MaskedUri(Uri.trimmed())));
}

void TMongoLogonOption::AssignToConnection(TMongoConnection& c) const
{
    c.Host = Host;
    c.Port = Port;
    c.Database = Database;
    c.Username = Username;
    c.Password = Password;
    // The connection gets the trimmed URI; the option keeps its own text.
    c.Uri = Uri.trimmed();
}

QString TMongoLogonOption::GetConnectionName(const TMongoConnection& c)
{
    // Example: "u@h:27017:d"; empty fields keep their separators, as in "@:27017:".
    return c.Username + QLatin1Char('@') + c.Host + QLatin1Char(':') + QString::number(c.Port) + QLatin1Char(':')
        + c.Database;
}
