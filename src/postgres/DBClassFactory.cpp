/*
 * Creates the database-specific objects for a kind: a connection whose provider name comes from
 * the kind, and a dictionary, logon option and table creator built by class name through
 * TRttiUtil, with the base class name given as the fallback.
 */
#include "postgres/DBClassFactory.h"

#include "base/RttiUtil.h"
#include "platform/PgConnection.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/DBLogonOption.h"
#include "postgres/TableCreator.h"

QString TDBClassFactory::ProviderNameOf(const QString& kind)
{
    // Only "Postgres" is renamed; any other kind passes through as its own provider name.
    return kind == QLatin1String("Postgres") ? QStringLiteral("PostgreSQL") : kind;
}

std::unique_ptr<TDBConnection> TDBClassFactory::CreateConnection(const QString& kind)
{
    auto connection = std::make_unique<TDBConnection>();
    connection->LoginPrompt = false;
    connection->ProviderName = ProviderNameOf(TRttiUtil::NormalizeDBKind(kind));
    return connection;
}

std::unique_ptr<TDBDictionary> TDBClassFactory::CreateDictionary(TDBConnection* connection)
{
    // The dictionary's class is derived from the connection's provider name, not from a kind.
    auto dictionary = TRttiUtil::CreateAs<TDBDictionary>(
        TRttiUtil::BuildClassName(connection->ProviderName, QStringLiteral("DBDictionary")),
        QStringLiteral("TDBDictionary"));
    dictionary->Bind(connection);
    return dictionary;
}

std::unique_ptr<TDBHelper> TDBClassFactory::CreateDBHelper(const QString& kind)
{
    return TDBHelper::CreateForKind(kind);
}

std::unique_ptr<TDBLogonOption> TDBClassFactory::CreateLogonOption(const QString& kind)
{
    // Unlike the connection and the table creator, the kind is used here without normalizing.
    return TRttiUtil::CreateAs<TDBLogonOption>(TRttiUtil::BuildClassName(kind, QStringLiteral("DBLogonOption")),
                                               QStringLiteral("TDBLogonOption"));
}

std::unique_ptr<TTableCreator> TDBClassFactory::CreateTableCreator(const QString& kind, TSqlExecutor* executor)
{
    auto creator = TRttiUtil::CreateAs<TTableCreator>(
        TRttiUtil::BuildClassName(TRttiUtil::NormalizeDBKind(kind), QStringLiteral("TableCreator")),
        QStringLiteral("TTableCreator"));
    creator->SetExecutor(executor);
    return creator;
}
