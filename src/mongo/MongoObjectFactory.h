/*
 * Owns one MongoDB logon and a metadata dictionary built on its connection, and exposes both.
 */
#pragma once

#include <memory>

class TMongoConnection;
class TMongoDictionary;
class TMongoLogon;

// The MongoDB side of the application: logon and metadata.
class TMongoObjectFactory {
public:
    TMongoObjectFactory();
    ~TMongoObjectFactory();
    TMongoConnection& GetConnection() const;
    TMongoDictionary& GetDictionary() const { return *m_dictionary; }
    TMongoLogon& GetLogon() const { return *m_logon; }

private:
    // Must stay declared before m_dictionary, whose constructor reads this logon's connection.
    std::unique_ptr<TMongoLogon> m_logon;
    std::unique_ptr<TMongoDictionary> m_dictionary;
};
