#pragma once

#include <memory>

class TMongoConnection;
class TMongoReader;

// Hands out document readers bound to the application's MongoDB connection.
class TMongoConvertObjectFactory {
public:
    explicit TMongoConvertObjectFactory(TMongoConnection* connection) : m_connection(connection) {}
    std::unique_ptr<TMongoReader> CreateReader() const;
    TMongoConnection* Connection() const { return m_connection; }

private:
    TMongoConnection* m_connection;
};
