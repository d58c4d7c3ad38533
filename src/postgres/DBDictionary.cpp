/*
 * Reads the destination server's catalog. The base class binds a connection and a dialect helper,
 * and builds plain SQL text around the helper's name quoting. The PostgreSQL subclass queries
 * pg_database, information_schema and the pg_index catalogs, passing schema and table as bound
 * parameters. Table descriptions are name=value lines in StringList fields, and index rows are
 * folded per index into a comma-joined column list. Bind must come before any catalog method: Conn
 * throws when the dictionary is unbound, and only Bind creates the helper.
 */
#include "postgres/DBDictionary.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"
#include "postgres/DBHelper.h"

namespace {

// Takes column 0 of each row as text, in row order; an empty result gives an empty list.
QStringList firstColumn(const TDBResult& r)
{
    QStringList values;
    for (const QVariantList& row : r.Rows)
        values.append(row.value(0).toString());
    return values;
}

// Accepts the text forms a boolean catalog value may take ("t", "true" or "1"); anything else, a
// null included, is false.
bool isTrue(const QVariant& v)
{
    const QString t = v.toString();
    return t == QLatin1String("t") || t == QLatin1String("true") || t == QLatin1String("1");
}

// Indexes of a table with their columns in index order; primary keys flagged.
const char* const kIndexSql =
    "select i.relname as index_name, a.attname as column_name, ix.indisunique, ix.indisprimary "
    "from pg_class t, pg_class i, pg_index ix, pg_attribute a, pg_namespace n "
    "where t.oid = ix.indrelid and i.oid = ix.indexrelid and a.attrelid = t.oid "
    "and a.attnum = ANY(ix.indkey) and n.oid = t.relnamespace and t.relkind = 'r' "
    "and t.relname = $2 and n.nspname = $1 "
    "order by i.relname, array_position(ix.indkey::int2[], a.attnum)";

// Appends a column to an index of the description.
void addIndexColumn(TTableInfo& info, const QString& index, const QString& column, bool unique)
{
    // Index rows arrive sorted by index name and key position, so appending keeps the columns in
    // key order: rows (ix_ab, a) then (ix_ab, b) give "ix_ab=a,b". The kind is rewritten on each
    // row, so the last row's flag stands.
    const QString existing = info.IndexColumns.Value(index);
    info.IndexColumns.SetValue(index, existing.isEmpty() ? column : existing + QLatin1Char(',') + column);
    info.IndexKinds.SetValue(index, unique ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
}

} // namespace

// --- TDBDictionary ----------------------------------------------------------

TDBDictionary::~TDBDictionary() = default;

// The connection must be non-null. The helper is picked from its provider name, and rebinding
// replaces both the connection and the helper.
void TDBDictionary::Bind(TDBConnection* connection)
{
    m_connection = connection;
    m_helper = TDBHelper::CreateForKind(connection->ProviderName);
}

TDBConnection& TDBDictionary::Conn() const
{
    // Every catalog query goes through here, so an unbound dictionary raises an Exception instead
    // of using a null connection.
    if (!m_connection)
        throw Exception(QStringLiteral("The dictionary is not bound to a connection."));
    return *m_connection;
}

QString TDBDictionary::GetProviderName() const
{
    return m_connection ? m_connection->ProviderName : QString();
}

bool TDBDictionary::IsFileDatabase() const
{
    // Compared in lower case; an unbound dictionary has an empty provider name and so is not a
    // file database.
    const QString p = GetProviderName().toLower();
    return p == QLatin1String("access") || p == QLatin1String("sqlite") || p == QLatin1String("dbf");
}

QString TDBDictionary::GetQualifiedName(const QString& schema, const QString& table) const
{
    // Delegates to the helper, which only exists after Bind; with PostgreSQL both parts are
    // trimmed and quoted.
    return m_helper->GetQualifiedName(schema, table);
}

QString TDBDictionary::GetSelectAllSql(const QString& schema, const QString& table) const
{
    return QStringLiteral("select * from ") + GetQualifiedName(schema, table);
}

QString TDBDictionary::GetCountSql(const QString& schema, const QString& table) const
{
    return QStringLiteral("select count(1) from ") + GetQualifiedName(schema, table);
}

QString TDBDictionary::GetDropTableSql(const QString& schema, const QString& table) const
{
    return QStringLiteral("drop table ") + GetQualifiedName(schema, table);
}

// Unlike GetQualifiedName, nothing is trimmed and existing quotes are not recognized: each name is
// always wrapped, so a"b becomes "a""b". An empty schema gives just the quoted table.
QString TDBDictionary::GetDropCatalogTableSql(const QString& schema, const QString& table) const
{
    const auto quoted = [](QString name) {
        return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    };
    return QStringLiteral("drop table ") + (schema.isEmpty() ? QString() : quoted(schema) + QLatin1Char('.'))
        + quoted(table);
}

bool TDBDictionary::SchemaAccepted(const QString& schema) const
{
    return m_helper->SchemaAccepted(m_connection, schema);
}

QStringList TDBDictionary::GetFieldNames(const QString& schema, const QString& table)
{
    // "where 1=0" returns no rows but still carries the column list.
    const QString sql = GetSelectAllSql(schema, table) + QStringLiteral(" where 1=0");
    TLog::Global().Info(QStringLiteral("TDBDictionary.GetFieldNames: ") + sql);
    try {
        return Conn().Query(sql).Columns;
    } catch (const std::exception&) {
        return {};
    }
}

QStringList TDBDictionary::GetUniqueKeys(const QString& schema, const QString& table)
{
    TTableInfo info;
    // ReadIndexes fills only IndexColumns and IndexKinds; the PostgreSQL version includes the
    // primary-key index among them.
    ReadIndexes(schema, table, info);
    QStringList keys;
    for (const QString& line : info.IndexColumns.Lines()) {
        const QString index = StringList::NameOf(line);
        const QString columns = StringList::ValueOf(line);
        // Only single-column unique indexes count, because a comma marks a composite key: "uq=a,b"
        // is skipped while "uq_id=id" yields "id".
        if (info.IndexKinds.Value(index) == QLatin1String("UNIQUE") && !columns.contains(QLatin1Char(',')))
            keys.append(columns);
    }
    return keys;
}

// --- TPostgresDBDictionary --------------------------------------------------

QString TPostgresDBDictionary::TypeText(const QString& dataType, const QString& maxLength, const QString& precision,
                                        const QString& scale, bool anyNumeric)
{
    const QString type = dataType.toLower();
    // With anyNumeric the match is a substring test, so any type name containing "numeric" or
    // "decimal" counts; without it only the exact names match. GetTableInfo passes true and
    // GetDBFieldTypes false. Example: ("numeric", "", "12", "") gives "numeric(12,0)".
    const bool numeric = anyNumeric
        ? (type.contains(QLatin1String("decimal")) || type.contains(QLatin1String("numeric")))
        : (type == QLatin1String("decimal") || type == QLatin1String("numeric"));
    // Without a declared precision or length the type has none: "numeric",
    // "character varying" (an empty "numeric(,)" would not parse).
    if (numeric && !precision.trimmed().isEmpty())
        return type + QLatin1Char('(') + precision + QLatin1Char(',')
            + (scale.trimmed().isEmpty() ? QStringLiteral("0") : scale) + QLatin1Char(')');
    // Only these three names take a length, as in ("character varying", "40") giving "character
    // varying(40)"; any other type, such as "character", comes back bare even when a length is
    // given.
    if ((type == QLatin1String("char") || type == QLatin1String("varchar")
         || type == QLatin1String("character varying"))
        && !maxLength.trimmed().isEmpty())
        return type + QLatin1Char('(') + maxLength + QLatin1Char(')');
    return type;
}

QString TPostgresDBDictionary::NormalizeName(const QString& name) const
{
    // PostgreSQL folds unquoted names to lower case, so a name with any upper-case letter is
    // quoted through the helper: Customer becomes "Customer", while customer passes unchanged.
    return name.toLower() != name ? Helper().QuoteName(name) : name;
}

QStringList TPostgresDBDictionary::GetDatabases()
{
    // Template databases are left out.
    return firstColumn(Conn().Query(QStringLiteral("SELECT datname FROM pg_database WHERE datistemplate = false")));
}

QStringList TPostgresDBDictionary::GetSchemas()
{
    return firstColumn(Conn().Query(QStringLiteral("select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA")));
}

QString TPostgresDBDictionary::GetDefaultSchema()
{
    // "public" stands when the query fails or gives no row or a null, which current_schema()
    // returns when no schema on the search path exists.
    QString schema = QStringLiteral("public");
    try {
        const TDBResult r = Conn().Query(QStringLiteral("select current_schema()"));
        if (!r.Rows.isEmpty() && !r.Rows.front().value(0).isNull())
            schema = r.Rows.front().value(0).toString().trimmed();
    } catch (const std::exception&) {
        // "public" stands
    }
    return schema;
}

QStringList TPostgresDBDictionary::TableNames(const QString& schema, const QString& type)
{
    // The catalog filter is the connection's Database setting, so a same-named schema in another
    // database is not listed; type is the information_schema table_type text.
    return firstColumn(Conn().Query(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                                   "WHERE table_catalog = $1 AND table_schema = $2 AND table_type = $3 "
                                                   "ORDER BY table_name"),
                                    {Conn().Database, schema, type}));
}

QStringList TPostgresDBDictionary::GetTables(const QString& schema)
{
    return TableNames(schema, QStringLiteral("BASE TABLE"));
}

QStringList TPostgresDBDictionary::GetViews(const QString& schema)
{
    return TableNames(schema, QStringLiteral("VIEW"));
}

QStringList TPostgresDBDictionary::GetDBFieldTypes(const QString& schema, const QString& table)
{
    // One "column=type text" line per column, in ordinal order, using the exact numeric match.
    const TDBResult r = Conn().Query(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE,CHARACTER_MAXIMUM_LENGTH,NUMERIC_PRECISION, NUMERIC_SCALE "
                       "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=$1 and TABLE_NAME =$2 "
                       "ORDER BY ORDINAL_POSITION"),
        {schema, table});
    QStringList lines;
    for (int i = 0; i < r.Rows.size(); ++i)
        lines.append(r.Text(i, QStringLiteral("column_name")) + QLatin1Char('=')
                     + TypeText(r.Text(i, QStringLiteral("data_type")),
                                r.Text(i, QStringLiteral("character_maximum_length")),
                                r.Text(i, QStringLiteral("numeric_precision")),
                                r.Text(i, QStringLiteral("numeric_scale")), false));
    return lines;
}

std::unique_ptr<TTableInfo> TPostgresDBDictionary::GetTableInfo(const QString& schema, const QString& table)
{
    TLog::Global().Info(QStringLiteral("TPostgresDBDictionary.GetTableInfo: ") + schema + QLatin1Char('.') + table);
    auto info = std::make_unique<TTableInfo>();
    info->SchemaName = schema;
    info->TableName = table;
    // PostgreSQL folds the unquoted upper-case names in the select list to lower case, which is
    // why the result is read with lower-case keys.
    const TDBResult columns = Conn().Query(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_DEFAULT, IS_NULLABLE, CHARACTER_MAXIMUM_LENGTH, "
                       "NUMERIC_PRECISION, NUMERIC_SCALE FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA=$1 and TABLE_NAME =$2 ORDER BY ORDINAL_POSITION"),
        {schema, table});
    for (int i = 0; i < columns.Rows.size(); ++i) {
        const QString name = columns.Text(i, QStringLiteral("column_name"));
        info->FieldNames.append(name);
        info->FieldTypes.Lines().append(name + QLatin1Char('=')
                                        + TypeText(columns.Text(i, QStringLiteral("data_type")),
                                                   columns.Text(i, QStringLiteral("character_maximum_length")),
                                                   columns.Text(i, QStringLiteral("numeric_precision")),
                                                   columns.Text(i, QStringLiteral("numeric_scale")), true));
        // "-1" marks a NOT NULL column (is_nullable "NO"), "0" a nullable one.
        info->FieldRequired.Lines().append(name + QLatin1Char('=')
                                           + (columns.Text(i, QStringLiteral("is_nullable")) == QLatin1String("NO")
                                                  ? QStringLiteral("-1")
                                                  : QStringLiteral("0")));
        // IndexKinds holds column=No lines and index=UNIQUE/NON_UNIQUE lines in one list, told
        // apart only by name.
        info->IndexKinds.Lines().append(name + QStringLiteral("=No"));
        info->DefaultValues.Lines().append(name + QLatin1Char('=') + columns.Text(i, QStringLiteral("column_default")));
    }
    // The schema binds to $1 and the table to $2, matching the placeholders in kIndexSql.
    const TDBResult indexes = Conn().Query(QString::fromLatin1(kIndexSql), {schema, table});
    for (int i = 0; i < indexes.Rows.size(); ++i) {
        const QString index = indexes.Text(i, QStringLiteral("index_name"));
        const QString column = indexes.Text(i, QStringLiteral("column_name"));
        // Primary-key columns go only to PrimaryKeys, so GetTableInfo's index lists leave out the
        // primary-key index, unlike ReadIndexes.
        if (isTrue(indexes.Value(i, QStringLiteral("indisprimary"))))
            info->PrimaryKeys.Lines().append(column + QStringLiteral("=-1"));
        else
            addIndexColumn(*info, index, column, isTrue(indexes.Value(i, QStringLiteral("indisunique"))));
    }
    return info;
}

void TPostgresDBDictionary::ReadIndexes(const QString& schema, const QString& table, TTableInfo& info)
{
    // Every index is added here, the primary key included; PostgreSQL marks a primary-key index as
    // unique, so GetUniqueKeys also reports a single-column primary key.
    const TDBResult indexes = Conn().Query(QString::fromLatin1(kIndexSql), {schema, table});
    for (int i = 0; i < indexes.Rows.size(); ++i) {
        addIndexColumn(info, indexes.Text(i, QStringLiteral("index_name")),
                       indexes.Text(i, QStringLiteral("column_name")),
                       isTrue(indexes.Value(i, QStringLiteral("indisunique"))));
    }
}
