#pragma once

#include <QString>

#include <memory>

class TDBConnection;
class TDBDictionary;
class TDBHelper;
class TDBLogonOption;
class TSqlExecutor;
class TTableCreator;

// The class operations that build the destination-side objects of a database
// kind ("Postgres") without a factory object: the implementation classes are
// found by name in the class registry, so nothing here names a PostgreSQL
// class. TDBObjectFactory has them too.
class TDBClassFactory {
public:
    static QString ProviderNameOf(const QString& kind);
    static std::unique_ptr<TDBConnection> CreateConnection(const QString& kind);
    static std::unique_ptr<TDBDictionary> CreateDictionary(TDBConnection* connection);
    static std::unique_ptr<TDBHelper> CreateDBHelper(const QString& kind);
    static std::unique_ptr<TDBLogonOption> CreateLogonOption(const QString& kind);
    static std::unique_ptr<TTableCreator> CreateTableCreator(const QString& kind, TSqlExecutor* executor = nullptr);
};
