/*
 * Provides the generic dialect defaults and the PostgreSQL dialect. The base methods build
 * qualified names, comma-joined name lists and ":"-prefixed parameter references on top of the
 * virtual QuoteName. PostgreSQL overrides QuoteName with double quoting that keeps an already
 * complete quoted identifier as it is.
 */
#include "postgres/DBHelper.h"

#include "base/Exception.h"

QString TDBHelper::EscapeString(const QString& text) const
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('\''), QLatin1String("''"));
}

QString TDBHelper::GetParamRef(const QString& paramName, const QString&) const
{
    return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetLobParamRef(const QString& paramName, const QString&) const
{
    return QLatin1Char(':') + paramName;
}

QString TDBHelper::GetStringToDateFunction(int) const
{
    // A dialect that reports a string-to-date function must override this, so reaching the base
    // version is then an error; a dialect without one gets an empty string.
    if (HasStringToDateFunction())
        throw Exception(QStringLiteral("Class: ") + ClassName()
                        + QStringLiteral(" Should implement GetStringToDateFunction"));
    return QString();
}

QString TDBHelper::GetQualifiedName(const QString& schema, const QString& table) const
{
    const QString s = schema.trimmed();
    const QString t = QuoteName(table.trimmed());
    // With PostgreSQL quoting, schema " s " and table "T" give "s"."T"; a blank schema gives the
    // quoted table alone.
    return s.isEmpty() ? t : QuoteName(s) + QLatin1Char('.') + t;
}

std::unique_ptr<TDBHelper> TDBHelper::CreateForKind(const QString& kind)
{
    return TRttiUtil::CreateAs<TDBHelper>(TRttiUtil::BuildClassName(kind, QStringLiteral("DBHelper")),
                                          QStringLiteral("TDBHelper"));
}

QString TDBHelper::QuoteNameList(const QStringList& names) const
{
    QStringList quoted;
    for (const QString& n : names)
        quoted.append(QuoteName(n));
    return quoted.join(QLatin1Char(','));
}

bool TPostgresDBHelper::IsQuotedIdentifier(const QString& name)
{
    // Inside the outer quotes each quote must start a doubled pair, and ++i skips its partner:
    // "a""b" passes, "a"b" fails on the lone inner quote.
    if (name.size() < 2 || !name.startsWith(QLatin1Char('"')) || !name.endsWith(QLatin1Char('"')))
        return false;
    const QStringView inner = QStringView(name).mid(1, name.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner.at(i) != QLatin1Char('"'))
            continue;
        if (i + 1 >= inner.size() || inner.at(i + 1) != QLatin1Char('"'))
            return false;
        ++i;
    }
    return true;
}

QString TPostgresDBHelper::QuoteName(const QString& name) const
{
    if (IsQuotedIdentifier(name))
        return name;
    QString inner = name;
    // A bare a"b becomes "a""b", so the result always passes IsQuotedIdentifier.
    return QLatin1Char('"') + inner.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString TPostgresDBHelper::GetUpsertSql(const QString& schema, const QString& table, const QStringList& paramRefs,
                                        const QStringList& columns, const QString& keyColumn) const
{
    const QString target = GetQualifiedName(schema, table);
    QStringList sets;
    QString cond;
    // Columns and paramRefs pair up by position, and value() gives an empty reference for a
    // missing index. The key column's assignment becomes the WHERE condition and every other
    // column goes to SET.
    for (int i = 0; i < columns.size(); ++i) {
        const QString assignment = QuoteName(columns.at(i)) + QLatin1Char('=') + paramRefs.value(i);
        if (columns.at(i) == keyColumn)
            cond = assignment;
        else
            sets.append(assignment);
    }
    // One statement: the UPDATE runs first, and the INSERT adds the row only when the update
    // returned none.
    return QStringLiteral("WITH upsert AS (UPDATE ") + target + QStringLiteral(" SET ") + sets.join(QLatin1Char(','))
        + QStringLiteral(" WHERE ") + cond + QStringLiteral(" RETURNING *)") + QStringLiteral("\r\n")
        + QStringLiteral("INSERT INTO ") + target + QStringLiteral(" (") + QuoteNameList(columns)
        + QStringLiteral(") SELECT ") + paramRefs.join(QLatin1Char(','))
        + QStringLiteral(" WHERE NOT EXISTS (SELECT * FROM upsert)");
}

QString TPostgresDBHelper::AddRowLimit(const QString& statement, int rows) const
{
    return statement + QStringLiteral(" limit ") + QString::number(rows);
}
