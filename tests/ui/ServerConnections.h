#pragma once

#include "mongo/MongoConnection.h"
#include "platform/PgConnection.h"
#include "support/TestSupport.h"

#include <memory>

namespace windowdriver {

// Connections of the test's own to the test servers, for seeding and checks.
inline std::unique_ptr<TDBConnection> PgConnection()
{
    using testsupport::ServerEnv;
    auto c = std::make_unique<TDBConnection>();
    c->Server = ServerEnv("TARNWELL_PG_HOST");
    c->Port = ServerEnv("TARNWELL_PG_PORT").toInt();
    c->Username = ServerEnv("TARNWELL_PG_USER");
    c->Password = ServerEnv("TARNWELL_PG_PASSWORD");
    c->Database = ServerEnv("TARNWELL_PG_DATABASE");
    c->Open();
    return c;
}

inline std::unique_ptr<TMongoConnection> MongoConnection(const QString& database)
{
    using testsupport::ServerEnv;
    auto c = std::make_unique<TMongoConnection>();
    c->Host = ServerEnv("TARNWELL_MONGO_HOST");
    c->Port = ServerEnv("TARNWELL_MONGO_PORT").toInt();
    c->Database = database;
    c->Connect();
    return c;
}

} // namespace windowdriver
