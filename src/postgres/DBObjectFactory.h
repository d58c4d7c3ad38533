#pragma once

#include "postgres/DBClassFactory.h"

#include <QString>

#include <memory>

class TDBLogon;
class TUniSqlExecutor;

// Builds every destination-side object for a database kind ("Postgres"); the
// implementation classes are found by name in the class registry.
class TDBObjectFactory : public TDBClassFactory {
public:
    explicit TDBObjectFactory(const QString& dbKind);
    // The factory of a worker: its logon holds a connection of its own, a
    // copy of this factory's (opened with its settings and logon).
    std::unique_ptr<TDBObjectFactory> OpenCopy() const;
    ~TDBObjectFactory();

    const QString& GetDBType() const { return m_kind; }
    TDBDictionary& GetDictionary() const { return *m_dictionary; }
    TDBLogon& GetLogon() const { return *m_logon; }
    TUniSqlExecutor& GetSqlExecutor() const { return *m_executor; }
    TDBConnection& GetConnection() const;

private:
    TDBObjectFactory(const QString& dbKind, std::unique_ptr<TDBLogon> logon);
    QString m_kind;
    std::unique_ptr<TDBLogon> m_logon;
    std::unique_ptr<TDBDictionary> m_dictionary;
    std::unique_ptr<TUniSqlExecutor> m_executor;
};
