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

private:
    TMongoConnection* m_connection;
};
