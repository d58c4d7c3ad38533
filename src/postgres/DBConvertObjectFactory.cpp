/*
 * Builds the writer for the destination connection, and date-format parsers, by joining a database
 * kind and a role suffix into a class name and creating that class from the class registry. The
 * writer gets the factory's connection before it is returned.
 */
#include "postgres/DBConvertObjectFactory.h"

#include "base/RttiUtil.h"
#include "formats/DateFormat.h"
#include "platform/PgConnection.h"
#include "postgres/DBWriter.h"

QString TDBConvertObjectFactory::GetDBKind() const
{
    // With no connection the kind falls back to "Postgres" before it is normalized.
    return TRttiUtil::NormalizeDBKind(m_connection ? m_connection->ProviderName : QStringLiteral("Postgres"));
}

std::unique_ptr<TUniDBWriter> TDBConvertObjectFactory::CreateWriter() const
{
    auto writer = TRttiUtil::CreateAs<TUniDBWriter>(TRttiUtil::BuildClassName(GetDBKind(), QStringLiteral("Writer")),
                                                    QStringLiteral("TDBWriter"));
    writer->SetConnection(m_connection);
    return writer;
}

std::unique_ptr<TDateFormatParser> TDBConvertObjectFactory::CreateDateFormatParser(const QString& kind)
{
    return TRttiUtil::Create<TDateFormatParser>(TRttiUtil::BuildClassName(kind, QStringLiteral("DateFormatParser")));
}
