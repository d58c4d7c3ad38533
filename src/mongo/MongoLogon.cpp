#include "mongo/MongoLogon.h"

#include "app/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoReader.h"
#include "platform/IniFile.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>

namespace {

TMongoConvertObjectFactory* g_convertFactory = nullptr;

QStringList namesOf(const bson_t* reply, const char* arrayPath)
{
    QStringList names;
    bson_iter_t it;
    bson_iter_t array;
    if (!bson_iter_init(&it, reply) || !bson_iter_find_descendant(&it, arrayPath, &array) || !BSON_ITER_HOLDS_ARRAY(&array))
        return names;
    bson_iter_t item;
    bson_iter_recurse(&array, &item);
    while (bson_iter_next(&item)) {
        bson_iter_t name;
        if (BSON_ITER_HOLDS_DOCUMENT(&item) && bson_iter_recurse(&item, &name) && bson_iter_find(&name, "name"))
            names.append(QString::fromUtf8(bson_iter_utf8(&name, nullptr)));
    }
    return names;
}

} // namespace

// --- TMongoLogonOption ------------------------------------------------------

bool TMongoLogonOption::Validate()
{
    if (Host.isEmpty()) {
        ErrorMessage = QStringLiteral("Please enter Host (hostname or ip).");
        return false;
    }
    return true;
}

void TMongoLogonOption::LoadFromRegistry(const QString& name)
{
    const auto found = OpenRegistryEntry(name);
    if (!found)
        return;
    const SettingsStore& entry = *found;
    ReadPasswordValues(entry);
    Host = entry.ReadString(QStringLiteral("Host"));
    Port = entry.ReadInteger(QStringLiteral("Port"), 27017);
    Database = entry.ReadString(QStringLiteral("Database"));
    Username = entry.ReadString(QStringLiteral("Username"));
}

void TMongoLogonOption::SaveToRegistry(const QString& name)
{
    const auto created = CreateRegistryEntry(name);
    SettingsStore& entry = *created;
    WritePasswordValues(entry);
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
    Host = ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
    Port = ini.ReadInteger(section, QStringLiteral("Port"), 27017);
    Database = ini.ReadString(section, QStringLiteral("Database"), QStringLiteral("test"));
    Username = ini.ReadString(section, QStringLiteral("Username"));
}

void TMongoLogonOption::SaveToIniFile(const QString& fileName, const QString& section)
{
    IniFile ini(QFileInfo(fileName).absoluteFilePath());
    WritePasswordKeys(ini, section);
    ini.WriteString(section, QStringLiteral("DBType"), QStringLiteral("Mongo"));
    ini.WriteString(section, QStringLiteral("Host"), Host);
    ini.WriteInteger(section, QStringLiteral("Port"), Port);
    ini.WriteString(section, QStringLiteral("Database"), Database);
    ini.WriteString(section, QStringLiteral("Username"), Username);
}

void TMongoLogonOption::LoadFromParams(const StringList& params)
{
    const auto take = [&params](const char* prefixed, const char* plain) {
        const QString first = params.Value(QLatin1String(prefixed)).trimmed();
        return first.isEmpty() ? params.Value(QLatin1String(plain)).trimmed() : first;
    };
    Host = take("mongo_host", "Host");
    // A port left out means the standard one; a port that is no number is an error.
    const QString port = take("mongo_port", "Port");
    bool ok = false;
    Port = port.isEmpty() ? 27017 : port.toInt(&ok);
    if (!port.isEmpty() && !ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(port));
    Database = take("mongo_database", "Database");
    Username = take("mongo_username", "Username");
    Password = take("mongo_password", "Password");
}

QString TMongoLogonOption::GetCmdLineParams() const
{
    const QString pair = QStringLiteral("%1=\"%2\"");
    return QLatin1Char(' ')
        + QStringList{pair.arg(QStringLiteral("mongo_username"), Username), pair.arg(QStringLiteral("mongo_password"), Password),
                      pair.arg(QStringLiteral("mongo_host"), Host), pair.arg(QStringLiteral("mongo_database"), Database),
                      pair.arg(QStringLiteral("mongo_port"), QString::number(Port))}
              .join(QLatin1Char(' '));
}

void TMongoLogonOption::AssignToConnection(TMongoConnection& c) const
{
    c.Host = Host;
    c.Port = Port;
    c.Database = Database;
    c.Username = Username;
    c.Password = Password;
}

QString TMongoLogonOption::GetConnectionName(const TMongoConnection& c)
{
    return c.Username + QLatin1Char('@') + c.Host + QLatin1Char(':') + QString::number(c.Port) + QLatin1Char(':') + c.Database;
}

// --- TMongoDictionary -------------------------------------------------------

QStringList TMongoDictionary::GetDatabaseNames()
{
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listDatabases: 1 }")));
    return namesOf(reply.get(), "databases");
}

QStringList TMongoDictionary::GetCollectionNames()
{
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listCollections: 1 }")));
    return namesOf(reply.get(), "cursor.firstBatch");
}

QString TMongoDictionary::GetDatabaseName() const
{
    return m_connection->Database;
}

// --- TMongoLogon ------------------------------------------------------------

TMongoLogon::TMongoLogon()
    : m_option(std::make_unique<TMongoLogonOption>()), m_connection(std::make_unique<TMongoConnection>())
{
}

TMongoLogon::~TMongoLogon() = default;

bool TMongoLogon::LogonFromIni(const QString& fileName, const QString& section)
{
    m_option->LoadFromIniFile(fileName, section);
    m_option->AssignToConnection(*m_connection);
    try {
        m_connection->Connect();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via ini login database ") + m_connection->Database + QStringLiteral(". ")
                        + ExceptionMessage(e));
    }
    return m_connection->IsConnected();
}

bool TMongoLogon::LogonFromParams(const StringList& params)
{
    m_option->LoadFromParams(params);
    m_option->AssignToConnection(*m_connection);
    try {
        m_connection->Connect();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via cmd login database ") + m_connection->Database + QStringLiteral(". ")
                        + ExceptionMessage(e));
    }
    return m_connection->IsConnected();
}

void TMongoLogon::Logoff()
{
    m_connection->Close();
}

bool TMongoLogon::IsConnected() const
{
    return m_connection->IsConnected();
}

QString TMongoLogon::GetConnectionName() const
{
    return TMongoLogonOption::GetConnectionName(*m_connection);
}

// --- factories --------------------------------------------------------------

TMongoObjectFactory::TMongoObjectFactory()
    : m_logon(std::make_unique<TMongoLogon>()), m_dictionary(std::make_unique<TMongoDictionary>(&m_logon->Connection()))
{
}

TMongoObjectFactory::~TMongoObjectFactory()
{
    m_dictionary.reset();
    m_logon.reset();
}

TMongoConnection& TMongoObjectFactory::GetConnection() const
{
    return m_logon->Connection();
}

std::unique_ptr<TMongoReader> TMongoConvertObjectFactory::CreateReader() const
{
    return std::make_unique<TMongoReader>(m_connection);
}

TMongoConvertObjectFactory& TMongoConvertObjectFactory::Current()
{
    if (!g_convertFactory)
        throw Exception(QStringLiteral("TMongoToDB not create."));
    return *g_convertFactory;
}

void TMongoConvertObjectFactory::SetCurrent(TMongoConvertObjectFactory* factory)
{
    g_convertFactory = factory;
}
