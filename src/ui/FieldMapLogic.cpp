/*
 * Rules of the field map that involve no widget. Source fields are matched to table columns
 * automatically. A map is rejected when nothing is ticked, when a ticked row has no column, when
 * two ticked rows share a column, or when an update key names no ticked row's column.
 */
#include "ui/FieldMapLogic.h"

namespace {

// Returns the table's own spelling of the first case-insensitive match, so "customer_id" maps to
// "Customer_ID". Returns empty when nothing matches.
QString findColumn(const QStringList& columns, const QString& name)
{
    for (const QString& c : columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return QString();
}

QString underscored(QString name)
{
    for (const QChar c : {QLatin1Char('.'), QLatin1Char(':'), QLatin1Char('\\'), QLatin1Char('/')})
        name.replace(c, QLatin1Char('_'));
    return name;
}

} // namespace

void AutoMapFields(QList<TFieldMapRow>& rows, const QStringList& tableColumns, int sourceColumnCount,
                   const std::function<QString(const QString& column, int row)>& suggest)
{
    if (tableColumns.isEmpty() || rows.isEmpty() || sourceColumnCount < rows.size())
        return;
    for (int i = 0; i < rows.size(); ++i) {
        TFieldMapRow& row = rows[i];
        // Earlier column, format and NULL text are cleared first, so a row that no rule matches
        // ends up with no column.
        row.Dest.clear();
        row.Format.clear();
        row.NullIf.clear();
        const QString name = row.Source.trimmed();
        QString column = findColumn(tableColumns, name);
        if (column.isEmpty())
            column = findColumn(tableColumns, underscored(name));
        // Only a match by name restores the NULL text; a column taken by position keeps NullIf
        // empty.
        if (!column.isEmpty())
            row.NullIf = QStringLiteral("NULL");
        else if (tableColumns.size() == rows.size())
            column = tableColumns.at(i);
        row.Dest = column;
        if (!column.isEmpty() && suggest)
            row.Format = suggest(column, i);
    }
}

TFieldMapFault CheckFieldMap(const QList<TFieldMapRow>& rows)
{
    bool any = false;
    for (const TFieldMapRow& r : rows)
        any = any || r.Include;
    if (!any)
        return {QStringLiteral("please select table fields."), -1};
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].Include && rows[i].Dest.isEmpty())
            return {QStringLiteral("please config field #") + QString::number(i + 1), i};
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows[i].Include)
            continue;
        for (int j = 0; j < rows.size(); ++j)
            if (j != i && rows[j].Include && rows[j].Dest == rows[i].Dest)
                return {
                    QStringLiteral("field #%1 should not same as field #%2 please change it.").arg(j + 1).arg(i + 1),
                    j};
    }
    return {};
}

QString CheckUpdateKey(const QList<TFieldMapRow>& rows, const QString& updateKey)
{
    if (updateKey.isEmpty())
        return QString();
    // The key must equal a ticked row's column exactly, case included.
    for (const TFieldMapRow& r : rows)
        if (r.Include && r.Dest == updateKey)
            return QString();
    return QStringLiteral("Please check Update Key: ") + updateKey;
}
