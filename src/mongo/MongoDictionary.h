#pragma once

#include <QString>
#include <QStringList>

class TMongoConnection;

// Databases and collections of the server.
class TMongoDictionary {
public:
    explicit TMongoDictionary(TMongoConnection* connection) : m_connection(connection) {}
    QStringList GetDatabaseNames();
    // Names of the first batch of listCollections; empty without a cursor.
    QStringList GetCollectionNames();
    QString GetDatabaseName() const;
    // Whether the connection's database has a collection (or view) of exactly
    // that name; and whether it has any (a database without collections does
    // not exist for the server).
    bool CollectionExists(const QString& name);
    bool DatabaseExists();
    // Drops the collection of exactly that name (the command is built as
    // BSON, so quotes and backslashes in the name stay what they are).
    void DropCollection(const QString& name);

private:
    TMongoConnection* m_connection;
};
