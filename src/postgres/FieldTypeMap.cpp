/*
 * Translates between field kinds and PostgreSQL column types in both directions.
 * FieldTypeOfPostgresOid turns a result column's type OID into a field kind, and TFieldKindTypeMap
 * turns a field kind name into the column type text used to create a table. TTableCreateHelper
 * drives the second direction: it selects the destination kind's table, maps each column=kind line
 * through GetTypeText, and then lets the destination's DB helper adjust the column=type lines
 * before they stay in ColumnTypes. A map whose kind is not PostgreSQL stays empty and yields empty
 * type texts.
 */
#include "postgres/FieldTypeMap.h"

#include "base/Log.h"
#include "base/RttiUtil.h"
#include "platform/ConfigSettings.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"

namespace {

// Strings are text (no length to overflow; "DefaultFieldType" still names
// another type for them); doubles are double precision and exact decimals
// numeric; documents and arrays jsonb; UUIDs uuid.
const char* const kPostgresTypes[][2] = {
    {"integer", "integer"}, {"largeint", "bigint"},     {"bytes", "bit(127)"},
    {"boolean", "boolean"}, {"string", "text"},         {"datetime", "timestamp"},
    {"date", "date"},       {"time", "time"},           {"float", "double precision"},
    {"bcd", "numeric"},     {"blob", "bytea"},          {"widestring", "text"},
    {"memo", "text"},       {"object", "jsonb"},        {"guid", "uuid"},
    {"unknown", "text"},    {"timestamp", "timestamp"}, {"timestampoffset", "timestamptz"},
};

} // namespace

TFieldType FieldTypeOfPostgresOid(unsigned oid)
{
    // Any OID not listed falls back to ftString, so a column of any other type is still read, as
    // text.
    switch (oid) {
    case 16: return ftBoolean;
    case 17: return ftBlob;
    case 18: return ftFixedChar;
    case 19: return ftString;
    case 20: return ftLargeint;
    case 21: return ftSmallint;
    case 23: return ftInteger;
    case 25: return ftMemo;
    case 26: return ftLongWord;
    case 114: return ftMemo;
    case 142: return ftMemo;
    case 700: return ftFloat;
    case 701: return ftFloat;
    case 790: return ftCurrency;
    case 1042: return ftFixedChar;
    case 1043: return ftString;
    case 1082: return ftDate;
    case 1083: return ftTime;
    case 1114: return ftDateTime;
    case 1184: return ftDateTime;
    case 1266: return ftTime;
    case 1700: return ftBCD;
    case 2950: return ftGuid;
    case 3802: return ftMemo;
    default: return ftString;
    }
}

void TFieldKindTypeMap::SelectDBKind(const QString& kind)
{
    m_kind = kind;
    // The table is cleared first, so selecting another kind drops the previous entries instead of
    // merging with them.
    m_table = StringList();
    // Only a kind that normalizes to "postgres" in lower case fills the table. For any other kind
    // it stays empty, and GetTypeText then returns an empty string for every kind name.
    if (TRttiUtil::NormalizeDBKind(kind).toLower() == QLatin1String("postgres"))
        for (const auto& t : kPostgresTypes)
            m_table.Lines().append(QLatin1String(t[0]) + QLatin1Char('=') + QLatin1String(t[1]));
}

QString TFieldKindTypeMap::GetTypeText(const QString& kindName) const
{
    // With no table (no kind selected, or a kind other than PostgreSQL) the result is empty text,
    // not the "unknown" fallback.
    if (m_table.Count() == 0)
        return QString();
    // Kind names arrive as enum names, so "ftLargeint" becomes the key "largeint". remove() takes
    // out every "ft" in the name, wherever it stands.
    const QString key = kindName.toLower().remove(QLatin1String("ft"));
    // The configured default overrides only the plain "string" key, so "widestring" and "memo"
    // still map through the table.
    if (key == QLatin1String("string") && !TConfigSettings::DefaultFieldType.isEmpty())
        return TConfigSettings::DefaultFieldType;
    const QString type = m_table.Value(key);
    // Keys with no entry take the "unknown" entry. For example, "ftSmallint" gives the key
    // "smallint", which the table lacks, so that column becomes text.
    return type.isEmpty() ? m_table.Value(QStringLiteral("unknown")) : type;
}

void TTableCreateHelper::MapFieldKinds(const QStringList& kindList, const QString& destKind)
{
    // The kind is selected on each call, so one helper can map for different destinations in turn.
    m_map.SelectDBKind(destKind);
    TLogger& log = TLog::Global();
    log.Debug(QStringLiteral("Source DB Type: Query"));
    log.Debug(kindList.join(QLatin1String("\r\n")));
    // ColumnTypes is rebuilt from scratch, so no mapping from an earlier call survives.
    ColumnTypes = StringList();
    for (const QString& line : kindList)
        ColumnTypes.Lines().append(StringList::NameOf(line) + QLatin1Char('=')
                                   + m_map.GetTypeText(StringList::ValueOf(line)));
    // PrepareTypeMap edits a QStringList in place, so the lines are copied out, adjusted by the
    // destination's helper and then written back.
    QStringList types = ColumnTypes.Lines();
    TDBClassFactory::CreateDBHelper(destKind)->PrepareTypeMap(types);
    ColumnTypes.Lines() = types;
    log.Debug(QStringLiteral("Dest DB Type: ") + destKind);
    log.Debug(ColumnTypes.Lines().join(QLatin1String("\r\n")));
}
