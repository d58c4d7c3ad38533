/*
 * Turns name=type lists and stored table descriptions (TTableInfo) into the editable TTableDesign,
 * checks a design, and turns it back into a TTableInfo for the creator. TTableInfo keeps its
 * per-column flags as text: flag reads "-1" or "true" as set, and DesignToTableInfo writes "-1" or
 * "0", so a design read back from its own TTableInfo keeps its flags. CheckDesign stops at the
 * first problem and reports the grid cell to select.
 */
#include "ui/TableDesign.h"

#include "postgres/DBDictionary.h"
#include "postgres/TableCreator.h"

#include <algorithm>

namespace {

QString uniqueName(const QString& name, const QStringList& taken, int max)
{
    // Taken names are compared ignoring case, so "ID" clashes with "id".
    if (!taken.contains(name, Qt::CaseInsensitive))
        return name;
    for (int counter = 1;; ++counter) {
        // Keeps at most max - 4 characters (at least 1) and appends "_" and a zero-padded counter;
        // with max 63, a taken "a" becomes "a_001", then "a_002". The width of 3 is a minimum, so
        // past 999 the counter grows to four digits.
        const QString candidate = name.left(std::max(1, max - 4)) + QLatin1Char('_')
            + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'));
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

bool flag(const StringList& list, const QString& name)
{
    const QString v = list.Value(name).trimmed();
    // Any other text, including an empty or missing value, counts as false.
    return v == QLatin1String("-1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QList<TDesignColumn> DesignColumns(const StringList& columns, const TTableCreator& creator)
{
    QList<TDesignColumn> rows;
    QStringList taken;
    for (int i = 0; i < columns.Count(); ++i) {
        TDesignColumn c;
        // Each cleaned name is made unique against the rows before it, so names that clash after
        // cleaning get suffixes.
        c.Name = uniqueName(creator.CleanFieldName(StringList::NameOf(columns.Lines().at(i))), taken,
                            creator.MaxFieldNameLength());
        taken.append(c.Name);
        c.Type = StringList::ValueOf(columns.Lines().at(i)).trimmed();
        if (c.Type.isEmpty())
            c.Type = creator.DefaultType;
        // DetectedType records the type as first set, including the creator's default filled in
        // for an empty one.
        c.DetectedType = c.Type;
        rows.append(c);
    }
    return rows;
}

TTableDesign DesignOfTable(const TTableInfo& info, const TTableCreator& creator)
{
    TTableDesign d;
    d.Schema = info.SchemaName;
    d.TableName = creator.CleanTableName(info.TableName);
    // Column names are kept as stored, while the table name goes through CleanTableName.
    for (const QString& name : info.FieldNames) {
        TDesignColumn c;
        c.Name = name;
        c.Type = info.FieldTypes.Value(name);
        c.DetectedType = c.Type;
        c.Default = info.DefaultValues.Value(name);
        c.NotNull = flag(info.FieldRequired, name);
        c.PrimaryKey = flag(info.PrimaryKeys, name);
        c.AutoIncrement = flag(info.AutoIncrements, name);
        d.Columns.append(c);
    }
    for (int i = 0; i < info.IndexColumns.Count(); ++i) {
        TDesignIndex x;
        x.Name = StringList::NameOf(info.IndexColumns.Lines().at(i));
        // Entries are trimmed, passed through NormalizeName and joined back with "," alone, so
        // blanks after the commas are not kept.
        QStringList columns =
            StringList::ValueOf(info.IndexColumns.Lines().at(i)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& c : columns)
            c = creator.NormalizeName(c.trimmed());
        x.Columns = columns.join(QLatin1Char(','));
        // Only a kind reading UNIQUE, in any case, counts as unique; NON_UNIQUE or a missing kind
        // gives false, overriding the struct's default of true.
        x.Unique = info.IndexKinds.Value(x.Name).trimmed().compare(QLatin1String("UNIQUE"), Qt::CaseInsensitive) == 0;
        d.Indexes.append(x);
    }
    return d;
}

TDesignProblem CheckDesign(const TTableDesign& design, const TTableCreator& creator)
{
    const auto problem = [](TDesignProblem::Place where, const QString& message, int row = -1, int column = -1) {
        TDesignProblem p;
        p.Where = where;
        p.Message = message;
        p.Row = row;
        p.Column = column;
        return p;
    };
    // Checks run in a fixed order (table name, then each column row, then each index row), and the
    // first failure is returned, so each call reports one problem.
    const QString table = design.TableName.trimmed();
    if (table.isEmpty())
        return problem(TDesignProblem::TableName, QStringLiteral("Please input Table Name"));
    if (const QString m = creator.CheckTableName(table); !m.isEmpty())
        return problem(TDesignProblem::TableName, m);
    if (design.Columns.isEmpty())
        return problem(TDesignProblem::Columns, QStringLiteral("No Field, Please add"));
    QStringList names;
    for (int i = 0; i < design.Columns.size(); ++i) {
        const TDesignColumn& c = design.Columns.at(i);
        const QString n = QString::number(i + 1);
        const QString name = c.Name.trimmed();
        if (name.isEmpty())
            return problem(TDesignProblem::Columns, QStringLiteral("Please input Field Name, Row: ") + n, i, cfName);
        if (const QString m = creator.CheckFieldName(name); !m.isEmpty())
            return problem(TDesignProblem::Columns, m + QStringLiteral(" Row: ") + n, i, cfName);
        const QString type = c.Type.trimmed();
        if (type.isEmpty())
            return problem(TDesignProblem::Columns, QStringLiteral("Please select Data Type, Row: ") + n, i, cfType);
        if (c.PrimaryKey && creator.NoKeyTypes.contains(type, Qt::CaseInsensitive))
            return problem(TDesignProblem::Columns, QStringLiteral("can not set primary key to data type ") + type, i,
                           cfPrimaryKey);
        // Names differing only in case are one name to the table description.
        const auto same = [&name](const QString& other) { return other.compare(name, Qt::CaseInsensitive) == 0; };
        // k is the 0-based row of the earlier match, and the message gives 1-based rows: "Id" in
        // row 1 and "id" in row 2 give "Duplicate column name "id" at row 1 and row 2".
        if (const int k = int(std::find_if(names.cbegin(), names.cend(), same) - names.cbegin()); k < names.size())
            return problem(
                TDesignProblem::Columns,
                QStringLiteral("Duplicate column name \"%1\" at row %2 and row %3").arg(name).arg(k + 1).arg(n), i,
                cfName);
        names.append(name);
    }
    QStringList indexNames;
    for (int i = 0; i < design.Indexes.size(); ++i) {
        const TDesignIndex& x = design.Indexes.at(i);
        const QString n = QString::number(i + 1);
        const QString name = x.Name.trimmed();
        if (name.isEmpty())
            return problem(TDesignProblem::Indexes, QStringLiteral("Please input Index Name, Row: ") + n, i, ifName);
        if (const QString m = creator.CheckIndexName(name); !m.isEmpty())
            return problem(TDesignProblem::Indexes, m + QStringLiteral(" Row: ") + n, i, ifName);
        if (x.Columns.trimmed().isEmpty())
            return problem(TDesignProblem::Indexes, QStringLiteral("Please input Columns, Row: ") + n, i, ifColumns);
        // Index names are compared with case, unlike column names, so "Ix" and "ix" both pass.
        if (const int k = int(indexNames.indexOf(name)); k >= 0)
            return problem(
                TDesignProblem::Indexes,
                QStringLiteral("Duplicate index name \"%1\" at row %2 and row %3").arg(name).arg(k + 1).arg(n), i,
                ifName);
        indexNames.append(name);
    }
    // A default TDesignProblem has Where None, meaning the design passed every check.
    return TDesignProblem{};
}

TTableInfo DesignToTableInfo(const TTableDesign& design)
{
    TTableInfo info;
    info.SchemaName = design.Schema;
    info.TableName = design.TableName.trimmed();
    // Flags are written as "-1" or "0", which flag reads back as true and false.
    const auto yes = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); };
    for (const TDesignColumn& c : design.Columns) {
        const QString name = c.Name.trimmed();
        info.FieldNames.append(name);
        info.FieldTypes.SetValue(name, c.Type.trimmed());
        info.FieldRequired.SetValue(name, yes(c.NotNull));
        info.PrimaryKeys.SetValue(name, yes(c.PrimaryKey));
        info.AutoIncrements.SetValue(name, yes(c.AutoIncrement));
        info.DefaultValues.SetValue(name, c.Default.trimmed());
    }
    for (const TDesignIndex& x : design.Indexes) {
        info.IndexColumns.SetValue(x.Name.trimmed(), x.Columns.trimmed());
        // Kinds are written as UNIQUE or NON_UNIQUE, the forms DesignOfTable reads.
        info.IndexKinds.SetValue(x.Name.trimmed(), x.Unique ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE"));
    }
    return info;
}

void SetColumnFlag(TDesignColumn& column, TColumnField field, bool on)
{
    switch (field) {
    case cfNotNull: column.NotNull = on; break;
    case cfPrimaryKey: column.PrimaryKey = on; break;
    case cfAutoIncrement: column.AutoIncrement = on; break;
    // Fields other than the three check boxes change nothing, and the Not Null rule below is not
    // applied to them.
    default: return;
    }
    // Runs after every flag change, so ticking the key on a column without Not Null leaves the key
    // unticked; ticking the key never sets Not Null itself.
    if (!column.NotNull) {
        column.PrimaryKey = false;
        column.AutoIncrement = false;
    }
}
