/*
 * Builds a factory that owns a logon, plus a dictionary and an SQL executor that both point at
 * that logon's connection. OpenCopy builds a second factory over a copy of the connection.
 */
#include "postgres/DBObjectFactory.h"

#include "platform/PgConnection.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBLogon.h"
#include "postgres/SqlExecutor.h"

TDBObjectFactory::TDBObjectFactory(const QString& dbKind) : TDBObjectFactory(dbKind, std::make_unique<TDBLogon>(dbKind))
{}

TDBObjectFactory::TDBObjectFactory(const QString& dbKind, std::unique_ptr<TDBLogon> logon)
    : m_kind(dbKind),
      m_logon(std::move(logon)),
      m_dictionary(CreateDictionary(&m_logon->Connection())),
      m_executor(std::make_unique<TUniSqlExecutor>(&m_logon->Connection()))
{}

std::unique_ptr<TDBObjectFactory> TDBObjectFactory::OpenCopy() const
{
    return std::unique_ptr<TDBObjectFactory>(
        new TDBObjectFactory(m_kind, std::make_unique<TDBLogon>(m_kind, GetConnection().OpenCopy())));
}

// The executor and dictionary hold pointers into the logon's connection, so they are released
// before the logon.
TDBObjectFactory::~TDBObjectFactory()
{
    m_executor.reset();
    m_dictionary.reset();
    m_logon.reset();
}

TDBConnection& TDBObjectFactory::GetConnection() const
{
    return m_logon->Connection();
}
