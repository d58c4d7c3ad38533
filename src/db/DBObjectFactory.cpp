/*
 * Creates the database-side objects by registered class name and logs connections on. createAs
 * builds an object from a qualified name through TRttiUtil and checks that it is of the wanted
 * base class. TDBObjectFactory holds one TDBLogon plus a dictionary and an SQL executor, both
 * bound to the logon's connection and released before it. TDBLogon owns the connection, an SSH
 * tunnel, a logon option and a helper made for its kind; it logs on interactively, from an ini
 * section or from parameters, and Connect, LogonFromIni and FetchDatabases route through the
 * tunnel when the option's UseSSH is set.
 */
#include "db/DBObjectFactory.h"

#include "app/Exception.h"
#include "app/Log.h"
#include "app/RttiUtil.h"
#include "db/DBDictionary.h"
#include "db/DBHelper.h"
#include "db/LogonOption.h"
#include "db/SqlExecutor.h"
#include "db/SSHConnection.h"
#include "formats/DateFormat.h"
#include "db/DBWriter.h"
#include "platform/PgConnection.h"
#include "tables/TableCreator.h"

namespace {

template <class Base>
std::unique_ptr<Base> createAs(const QString& qualifiedName, const char* baseName)
{
    std::unique_ptr<TObject> obj = TRttiUtil::CreateObject(qualifiedName);
    auto* typed = dynamic_cast<Base*>(obj.get());
    // A wrong class throws with the real class name; obj still owns the object and frees it.
    if (!typed)
        throw Exception(QStringLiteral("Cast Error: TObject to %1, Real type: %2")
                            .arg(QString::fromLatin1(baseName), obj->ClassName()));
    // Released only after the cast, so ownership passes whole to the typed pointer.
    obj.release();
    return std::unique_ptr<Base>(typed);
}

} // namespace

// Has to run before any factory for this kind is made, since the create functions below find
// classes only by registered name.
void RegisterPostgresDBClasses()
{
    TRttiUtil::RegisterType<TPostgresDBLogonOption>(QStringLiteral("UPostgresDBLogonOption.TPostgresDBLogonOption"));
    TRttiUtil::RegisterType<TPostgresDBHelper>(QStringLiteral("UPostgresDBHelper.TPostgresDBHelper"));
    TRttiUtil::RegisterType<TPostgresDBDictionary>(QStringLiteral("UPostgresDBDictionary.TPostgresDBDictionary"));
    TRttiUtil::RegisterType<TPostgresWriter>(QStringLiteral("UPostgresWriter.TPostgresWriter"));
    TRttiUtil::RegisterType<TPostgresDateFormatParser>(QStringLiteral("UPostgresDateFormatParser.TPostgresDateFormatParser"));
    TRttiUtil::RegisterType<TPostgresTableCreator>(QStringLiteral("UPostgresTableCreator.TPostgresTableCreator"));
}

// --- TDBObjectFactory -------------------------------------------------------

QString TDBObjectFactory::ProviderNameOf(const QString& kind)
{
    // Only "Postgres" is renamed; any other kind is its own provider name.
    return kind == QLatin1String("Postgres") ? QStringLiteral("PostgreSQL") : kind;
}

std::unique_ptr<TDBConnection> TDBObjectFactory::CreateConnection(const QString& kind)
{
    auto connection = std::make_unique<TDBConnection>();
    connection->LoginPrompt = false;
    // CreateDictionary builds its class name from this provider name, unlike the helper and logon
    // option, which use the kind.
    connection->ProviderName = ProviderNameOf(TRttiUtil::NormalizeDBKind(kind));
    return connection;
}

std::unique_ptr<TDBDictionary> TDBObjectFactory::CreateDictionary(TDBConnection* connection)
{
    auto dictionary = createAs<TDBDictionary>(
        TRttiUtil::BuildClassName(connection->ProviderName, QStringLiteral("DBDictionary")), "TDBDictionary");
    // The dictionary reads through the connection it is bound to, which must outlive it.
    dictionary->Bind(connection);
    return dictionary;
}

std::unique_ptr<TDBHelper> TDBObjectFactory::CreateDBHelper(const QString& kind)
{
    return createAs<TDBHelper>(TRttiUtil::BuildClassName(kind, QStringLiteral("DBHelper")), "TDBHelper");
}

std::unique_ptr<TDBLogonOption> TDBObjectFactory::CreateLogonOption(const QString& kind)
{
    return createAs<TDBLogonOption>(TRttiUtil::BuildClassName(kind, QStringLiteral("DBLogonOption")), "TDBLogonOption");
}

std::unique_ptr<TTableCreator> TDBObjectFactory::CreateTableCreator(const QString& kind, TSqlExecutor* executor)
{
    auto creator = createAs<TTableCreator>(
        TRttiUtil::BuildClassName(TRttiUtil::NormalizeDBKind(kind), QStringLiteral("TableCreator")), "TTableCreator");
    creator->SetExecutor(executor);
    return creator;
}

// The dictionary and executor take the logon's connection, so m_logon has to be made before them.
TDBObjectFactory::TDBObjectFactory(const QString& dbKind)
    : m_kind(dbKind),
      m_logon(std::make_unique<TDBLogon>(dbKind)),
      m_dictionary(CreateDictionary(&m_logon->Connection())),
      m_executor(std::make_unique<TUniSqlExecutor>(&m_logon->Connection()))
{
}

TDBObjectFactory::~TDBObjectFactory()
{
    // Released in reverse, so the executor and dictionary go before the connection they point at;
    // the logon's destructor then logs off.
    m_executor.reset();
    m_dictionary.reset();
    m_logon.reset();
}

TDBConnection& TDBObjectFactory::GetConnection() const
{
    return m_logon->Connection();
}

// --- TDBLogon ---------------------------------------------------------------

TDBLogon::TDBLogon(const QString& dbKind)
    : m_kind(dbKind),
      m_connection(TDBObjectFactory::CreateConnection(dbKind)),
      m_tunnel(std::make_unique<TSSHConnection>()),
      m_option(TDBObjectFactory::CreateLogonOption(dbKind)),
      m_helper(TDBObjectFactory::CreateDBHelper(dbKind))
{
    // The option sets up the new connection for its kind before any logon.
    m_option->InitConnection(*m_connection);
}

TDBLogon::~TDBLogon()
{
    Logoff();
}

void TDBLogon::OpenThroughTunnel()
{
    m_tunnel->RemotePort = m_connection->Port;
    m_tunnel->Connect();
    m_connection->Server = QStringLiteral("127.0.0.1");
    m_connection->Port = m_tunnel->LocalPort;
}

void TDBLogon::Connect()
{
    // Settings first, tunnel next, then Open; a throw from Open skips saving the connection name.
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    if (m_option->UseSSH)
        OpenThroughTunnel();
    m_connection->Open();
    const QString name = m_option->GetConnectionName();
    m_option->SaveToRegistry(name);
    m_option->SetLastName(name);
    TLog::Global().Debug(m_option->GetDescription());
    m_option->AfterConnect(*m_connection);
}

bool TDBLogon::LogonFromIni(const QString& fileName, const QString& section)
{
    m_option->LoadFromIniFile(fileName, section);
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    // Read before the tunnel changes the connection, so both error messages name the database.
    const QString database = m_connection->Database;
    if (m_option->UseSSH) {
        try {
            OpenThroughTunnel();
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Can not via ini login database ") + database
                            + QStringLiteral(". At SSH connect: ") + ExceptionMessage(e));
        }
    }
    try {
        m_connection->Open();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via ini login database ") + database + QStringLiteral(". ")
                        + ExceptionMessage(e));
    }
    // Answers whether the connection reports open after Open; AfterConnect runs either way.
    const bool open = m_connection->Connected();
    m_option->AfterConnect(*m_connection);
    return open;
}

bool TDBLogon::LogonFromParams(const StringList& params)
{
    m_option->LoadFromParams(params);
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    try {
        // Errors from Open are rethrown naming the database.
        m_connection->Open();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via cmd login database ") + m_connection->Database + QStringLiteral(". ")
                        + ExceptionMessage(e));
    }
    const bool open = m_connection->Connected();
    m_option->AfterConnect(*m_connection);
    return open;
}

bool TDBLogon::CheckConnection()
{
    // With a probe query the connection counts as alive only if that query runs; without one the
    // Connected flag decides. A dead connection gets one reopen, its error passed to ShowError
    // when set, and the answer is Connected afterwards.
    bool connected = false;
    const QString probe = m_helper->GetProbeSql();
    if (!probe.isEmpty()) {
        try {
            m_connection->Query(probe);
            connected = true;
        } catch (const std::exception&) {
            connected = false;
        }
    } else {
        connected = m_connection->Connected();
    }
    if (!connected) {
        try {
            m_connection->Open();
        } catch (const std::exception& e) {
            if (ShowError)
                ShowError(ExceptionMessage(e));
        }
    }
    return m_connection->Connected();
}

QStringList TDBLogon::FetchDatabases()
{
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    // Cleared so the connection opens without choosing a database.
    m_connection->Database.clear();
    if (m_option->UseSSH)
        OpenThroughTunnel();
    // Logs off on every exit, a throw from Open or GetDatabases included, so listing leaves
    // neither the connection nor the tunnel open.
    struct Close {
        TDBLogon* logon;
        ~Close() { logon->Logoff(); }
    } close{this};
    m_connection->Open();
    // A temporary dictionary on the open connection reads the list and is freed before Close logs
    // off.
    return TDBObjectFactory::CreateDictionary(m_connection.get())->GetDatabases();
}

void TDBLogon::Logoff()
{
    // The connection closes before the tunnel it may run through.
    m_connection->Close();
    m_tunnel->Disconnect();
}

QString TDBLogon::GetConnectionName() const
{
    return m_option->GetConnectionName();
}
