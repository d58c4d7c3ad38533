/*
 * Owns one destination connection, an SSH tunnel, the logon options and the dialect helper for a
 * database kind. It opens the connection from the window, an INI section or command-line
 * parameters. Each path loads the options and applies them to connection and tunnel, may point the
 * connection at the tunnel's local end, opens it, then runs the options' after-connect step. Open
 * failures on the INI and parameter paths become Exceptions whose message may say where a password
 * was looked for.
 */
#include "postgres/DBLogon.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/DBLogonOption.h"

TDBLogon::TDBLogon(const QString& dbKind)
    : m_kind(dbKind),
      m_connection(TDBClassFactory::CreateConnection(dbKind)),
      m_tunnel(std::make_unique<TSSHConnection>()),
      m_option(TDBClassFactory::CreateLogonOption(dbKind)),
      m_helper(TDBClassFactory::CreateDBHelper(dbKind))
{
    // Only this constructor sets the connection up from the options; the other keeps the given
    // connection's settings.
    m_option->InitConnection(*m_connection);
}

TDBLogon::TDBLogon(const QString& dbKind, std::unique_ptr<TDBConnection> connection)
    : m_kind(dbKind),
      m_connection(std::move(connection)),
      m_tunnel(std::make_unique<TSSHConnection>()),
      m_option(TDBClassFactory::CreateLogonOption(dbKind)),
      m_helper(TDBClassFactory::CreateDBHelper(dbKind))
{}

TDBLogon::~TDBLogon()
{
    // Closing here means the connection and tunnel do not outlive the logon.
    Logoff();
}

void TDBLogon::OpenThroughTunnel()
{
    // Through the tunnel the tunnel reaches the server: connection options
    // naming another one would go around it.
    if (TDBConnection::ConnInfoNamesServer(m_connection->ConnInfo))
        throw Exception(QStringLiteral("The connection options name a host or port; through the SSH tunnel the "
                                       "server is the one the tunnel reaches (Server and Port)."));
    // The tunnel forwards to the configured port, then the connection is pointed at loopback and
    // the tunnel's local port, so this has to run before Open.
    m_tunnel->RemotePort = m_connection->Port;
    m_tunnel->Connect();
    m_connection->Server = QStringLiteral("127.0.0.1");
    m_connection->Port = m_tunnel->LocalPort;
}

void TDBLogon::Connect()
{
    // Closing first lets Connect be repeated on a live logon without leaving the old session or
    // tunnel open.
    m_connection->Close();
    m_tunnel->Disconnect();
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    if (m_option->UseSSH)
        OpenThroughTunnel();
    try {
        m_connection->Open();
    } catch (...) {
        // No tunnel left running for a connection that did not open.
        m_tunnel->Disconnect();
        throw;
    }
    // The name is saved only after a successful open, so a failed attempt is not remembered.
    const QString name = m_option->GetConnectionName();
    m_option->SaveToRegistry(name);
    m_option->SetLastName(name);
    TLog::Global().Debug(m_option->GetDescription());
    m_option->AfterConnect(*m_connection);
}

QString TDBLogon::PasswordHint(const QString& failure, bool fromSession) const
{
    // Only where the server wanted a password that none of the places gave.
    if (!m_connection->Password.isEmpty()
        || (!failure.contains(QLatin1String("password")) && !failure.contains(QLatin1String("authentication"))))
        return QString();
    // The session-file clause is added only on the INI path (fromSession).
    return QStringLiteral(" No password was given: %1none came from postgres_password=, postgres_password_file= or "
                          "TARNWELL_POSTGRES_PASSWORD, and libpq found none in PGPASSWORD or ~/.pgpass (PGPASSFILE).")
        .arg(fromSession ? QStringLiteral("the session file holds none (it was saved without Save Password), ")
                         : QString());
}

bool TDBLogon::LogonFromIni(const QString& fileName, const QString& section)
{
    m_option->LoadFromIniFile(fileName, section);
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    // Taken before the tunnel is opened, for both error messages.
    const QString database = m_connection->Database;
    if (m_option->UseSSH) {
        try {
            OpenThroughTunnel();
        } catch (const std::exception& e) {
            // Wrapped separately so the message shows that the tunnel failed, not the database
            // login.
            throw Exception(QStringLiteral("Can not via ini login database ") + database
                            + QStringLiteral(". At SSH connect: ") + ExceptionMessage(e));
        }
    }
    try {
        m_connection->Open();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via ini login database ") + database + QStringLiteral(". ")
                        + ExceptionMessage(e) + PasswordHint(ExceptionMessage(e), true));
    }
    // The result is the state right after Open, read before AfterConnect runs.
    const bool open = m_connection->Connected();
    m_option->AfterConnect(*m_connection);
    return open;
}

bool TDBLogon::LogonFromParams(const StringList& params)
{
    // UseSSH is not checked on this path, so parameters that set it still connect directly.
    m_option->LoadFromParams(params);
    m_option->ApplyToConnections(*m_connection, *m_tunnel);
    try {
        m_connection->Open();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via cmd login database ") + m_connection->Database
                        + QStringLiteral(". ") + ExceptionMessage(e) + PasswordHint(ExceptionMessage(e), false));
    }
    const bool open = m_connection->Connected();
    m_option->AfterConnect(*m_connection);
    return open;
}

bool TDBLogon::CheckConnection()
{
    bool connected = false;
    const QString probe = m_helper->GetProbeSql();
    // With a probe statement ("select now()" for PostgreSQL) a query proves the server answers;
    // without one the connection's own flag is taken as is.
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
            // A reopen failure is only reported, never thrown, and is silent when ShowError is
            // unset; the result is the connection state afterwards.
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
    return FetchDatabases(*m_option);
}

QStringList TDBLogon::FetchDatabases(const TDBLogonOption& settings)
{
    // A connection (and tunnel) of its own: the logon's may be the live one.
    const std::unique_ptr<TDBConnection> probe = TDBClassFactory::CreateConnection(m_kind);
    // The temporary tunnel takes the host-key confirmation and local port from the logon's tunnel.
    TSSHConnection tunnel;
    tunnel.ConfirmHostKey = m_tunnel->ConfirmHostKey;
    tunnel.LocalPort = m_tunnel->LocalPort;
    // The logon's options set the probe up first, then the given settings are applied, and the
    // database is cleared so the server is reached without naming one.
    m_option->InitConnection(*probe);
    settings.ApplyToConnections(*probe, tunnel);
    probe->Database.clear();
    if (settings.UseSSH) {
        tunnel.RemotePort = probe->Port;
        tunnel.Connect();
        probe->Server = QStringLiteral("127.0.0.1");
        probe->Port = tunnel.LocalPort;
    }
    probe->Open();
    // The probe connection and the tunnel are locals, destroyed on return, so the logon's own
    // connection is left untouched.
    return TDBClassFactory::CreateDictionary(probe.get())->GetDatabases();
}

void TDBLogon::Logoff()
{
    // The connection is closed before the tunnel it may run through.
    m_connection->Close();
    m_tunnel->Disconnect();
}

QString TDBLogon::GetConnectionName() const
{
    return m_option->GetConnectionName();
}
