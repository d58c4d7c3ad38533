/*
 * Ties one set of logon options to one owned connection. Each Logon method loads the options from
 * its source, copies them to the connection and connects. Any failure is wrapped with the database
 * name and, for an authentication failure without a password, a hint of where a password is looked
 * for. Success is then confirmed with a ping through IsConnected.
 */
#include "mongo/MongoLogon.h"

#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoLogonOption.h"

TMongoLogon::TMongoLogon()
    : m_option(std::make_unique<TMongoLogonOption>()), m_connection(std::make_unique<TMongoConnection>())
{}

TMongoLogon::~TMongoLogon() = default;

QString TMongoLogon::PasswordHint(const QString& failure, bool fromSession) const
{
    // Only where the server wanted a password that none of the places gave.
    if (!m_connection->Password.isEmpty() || !failure.contains(QLatin1String("uthentication")))
        return QString();
    // fromSession adds the session-file clause; LogonFromIni passes true and LogonFromParams
    // passes false.
    return QStringLiteral(" No password was given: %1none came from mongo_password=, mongo_password_file=, "
                          "TARNWELL_MONGO_PASSWORD or the connection string.")
        .arg(fromSession ? QStringLiteral("the session file holds none (it was saved without Save Password), ")
                         : QString());
}

bool TMongoLogon::LogonFromIni(const QString& fileName, const QString& section)
{
    m_option->LoadFromIniFile(fileName, section);
    m_option->AssignToConnection(*m_connection);
    try {
        m_connection->Connect();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via ini login database ") + m_connection->Database
                        + QStringLiteral(". ") + ExceptionMessage(e) + PasswordHint(ExceptionMessage(e), true));
    }
    // The result is a real ping, so this can return false even though Connect did not throw.
    return m_connection->IsConnected();
}

bool TMongoLogon::LogonFromParams(const StringList& params)
{
    m_option->LoadFromParams(params);
    m_option->AssignToConnection(*m_connection);
    try {
        m_connection->Connect();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Can not via cmd login database ") + m_connection->Database
                        + QStringLiteral(". ") + ExceptionMessage(e) + PasswordHint(ExceptionMessage(e), false));
    }
    return m_connection->IsConnected();
}

void TMongoLogon::Logoff()
{
    // Only the connection closes; the loaded options stay for a later logon.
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
