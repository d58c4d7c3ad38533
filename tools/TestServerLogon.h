/*
 * Builds "key=value" logon lists for a Mongo server and a Postgres server. Each value comes
 * through a TServerSetting callback that defaults to the process environment, so a caller can pass
 * another lookup and supply values without setting variables.
 */
#pragma once

// The logon parameters of the servers scripts/servers runs, from its
// TARNWELL_* variables; shared by the tests, the demo and the benchmarks.

#include "base/StringList.h"

#include <QString>

#include <functional>

using TServerSetting = std::function<QString(const char*)>;

inline QString ServerSettingFromEnvironment(const char* name)
{
    // qgetenv gives an empty byte array for an unset variable, so an unset variable yields an
    // empty value after the "=", as in "mongo_port=".
    return QString::fromLocal8Bit(qgetenv(name));
}

inline StringList TestMongoLogonParams(const QString& database,
                                       const TServerSetting& setting = ServerSettingFromEnvironment)
{
    // The database name comes from the caller rather than from the setting, so tests can each use
    // their own database on one server.
    return StringList({QStringLiteral("mongo_host=") + setting("TARNWELL_MONGO_HOST"),
                       QStringLiteral("mongo_port=") + setting("TARNWELL_MONGO_PORT"),
                       QStringLiteral("mongo_database=") + database});
}

inline StringList TestPostgresLogonParams(const TServerSetting& setting = ServerSettingFromEnvironment)
{
    // The last entry is fixed to "unicode=true" and is never looked up through the setting.
    return StringList({QStringLiteral("server=") + setting("TARNWELL_PG_HOST"),
                       QStringLiteral("port=") + setting("TARNWELL_PG_PORT"),
                       QStringLiteral("username=") + setting("TARNWELL_PG_USER"),
                       QStringLiteral("password=") + setting("TARNWELL_PG_PASSWORD"),
                       QStringLiteral("database=") + setting("TARNWELL_PG_DATABASE"), QStringLiteral("unicode=true")});
}
