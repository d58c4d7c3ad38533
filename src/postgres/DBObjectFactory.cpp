#include "postgres/DBObjectFactory.h"

#include "postgres/DBDictionary.h"
#include "postgres/DBLogon.h"
#include "postgres/SqlExecutor.h"

TDBObjectFactory::TDBObjectFactory(const QString& dbKind)
    : m_kind(dbKind),
      m_logon(std::make_unique<TDBLogon>(dbKind)),
      m_dictionary(CreateDictionary(&m_logon->Connection())),
      m_executor(std::make_unique<TUniSqlExecutor>(&m_logon->Connection()))
{}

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
