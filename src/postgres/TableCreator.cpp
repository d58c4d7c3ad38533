/*
 * Builds the create table statement and the index statements for a table description and runs them
 * through a SQL executor, with PostgreSQL specifics in TPostgresTableCreator. Initialize fills the
 * type lists and the character rules used to clean and check names. It also creates the dialect
 * that quotes names and qualifies the table name, so it must run before names are built; the
 * PostgreSQL constructor calls it. Build turns m_tableInfo into CreateSql and IndexSqls, Execute
 * runs them, and GetSqlText returns them as text. Lengths and cuts go through NameLength and
 * CutName, which PostgreSQL counts in UTF-8 bytes.
 */
#include "postgres/TableCreator.h"

#include "base/Exception.h"
#include "base/StringList.h"
#include "platform/ConfigSettings.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/SqlExecutor.h"

TTableCreator::~TTableCreator() = default;

void TTableCreator::Initialize()
{
    // Order matters here. TypeModes is built from the built-in default and the dialect's long text
    // type, and only after that may the configured default replace DefaultType.
    FillTypeChoices();
    DefaultType = QStringLiteral("varchar(255)");
    FillNoKeyTypes();
    RemovedQuotes = {QStringLiteral("\""), QStringLiteral("["), QStringLiteral("]")};
    RemovedChars = {QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'"), QStringLiteral("#"),
                    QStringLiteral("$")};
    UnderscoredChars = {QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("|"),     QStringLiteral("/"),
                        QStringLiteral("."), QStringLiteral(","),  QStringLiteral(";"),     QStringLiteral(":"),
                        QStringLiteral("-"), QStringLiteral("+"),  QStringLiteral("<br/>"), QStringLiteral("<br>")};
    UnderscoredWideChars = {QString(QChar(0xFF08)), QString(QChar(0xFF09))};
    m_dialect = CreateDialect();
    TypeModes = {DefaultType.toLower(), m_dialect->GetLongTextTypeName().toLower()};
    if (!TConfigSettings::DefaultFieldType.isEmpty())
        DefaultType = TConfigSettings::DefaultFieldType;
}

QString TTableCreator::GetTableName() const
{
    return m_dialect->GetQualifiedName(m_tableInfo->SchemaName, m_tableInfo->TableName);
}

// Only dotted names change. Each part before the last is kept only when it equals the next part
// plus "s", and a kept part holding '-' is cut at that dash when the text after the dash begins
// the next part. For example, "items.item.price" keeps "items", drops "item" (it is not "prices")
// and gives "items.price".
QString TTableCreator::ApplyDottedNameRule(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return name;
    QStringList kept;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        QString p = parts[i];
        const QString& next = parts[i + 1];
        if (p != next + QLatin1Char('s'))
            continue; // dropped with its "."
        const int dash = p.indexOf(QLatin1Char('-'));
        if (dash >= 0 && next.startsWith(p.mid(dash + 1)))
            p = p.left(dash);
        kept << p;
    }
    kept << parts.last();
    return kept.join(QLatin1Char('.'));
}

// Quotes and removed characters go first. The dotted rule then runs on field names before dots
// become underscores, and the cut comes last, so it measures the final text. For example, "Unit
// Price ($)" becomes "Unit_Price_" before CutName and NormalizeName.
QString TTableCreator::cleanCommon(const QString& name, bool field) const
{
    QString result = name.trimmed();
    for (const QString& c : RemovedQuotes)
        result.remove(c);
    for (const QString& c : RemovedChars)
        result.remove(c);
    if (field)
        result = ApplyDottedNameRule(result);
    for (const QString& c : UnderscoredChars)
        result.replace(c, QStringLiteral("_"));
    for (const QString& c : UnderscoredWideChars)
        result.replace(c, QStringLiteral("_"));
    result = CutName(result, field ? MaxFieldNameLength() : MaxTableNameLength());
    return NormalizeName(result);
}

QString TTableCreator::CleanTableName(const QString& name) const
{
    return cleanCommon(name, false);
}

QString TTableCreator::CleanFieldName(const QString& name) const
{
    return cleanCommon(name, true);
}

// Length is checked first and reported alone. Otherwise every removed or underscored character
// found is listed, each followed by a space, and an empty result means the name passes.
QString TTableCreator::checkName(const QString& name, const QString& what, int max) const
{
    if (NameLength(name) > max)
        return QStringLiteral("%1 Name length can not > %2.").arg(what).arg(max);
    QString found;
    for (const QStringList* list : {&RemovedChars, &UnderscoredChars})
        for (const QString& c : *list)
            if (name.contains(c))
                found += c + QLatin1Char(' ');
    if (found.isEmpty())
        return QString();
    return QStringLiteral("%1 Name can not contain char \" %2 \".").arg(what, found);
}

QString TTableCreator::CheckTableName(const QString& name) const
{
    return checkName(name, QStringLiteral("Table"), MaxTableNameLength());
}

QString TTableCreator::CheckFieldName(const QString& name) const
{
    return checkName(name, QStringLiteral("Field"), MaxFieldNameLength());
}

QString TTableCreator::CheckIndexName(const QString& name) const
{
    return checkName(name, QStringLiteral("Index"), MaxFieldNameLength());
}

// The comparison ignores case. The first free name among name_2, name_3, … is taken, with the name
// cut so that name and suffix fit in max; for example, with "id" taken the result is "id_2", and
// with "id_2" also taken it is "id_3".
QString TTableCreator::UniqueName(const QString& name, const QStringList& taken, int max) const
{
    if (!taken.contains(name, Qt::CaseInsensitive))
        return name;
    for (int n = 2;; ++n) {
        const QString suffix = QLatin1Char('_') + QString::number(n);
        const QString candidate = CutName(name, max - NameLength(suffix)) + suffix;
        if (!taken.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
}

QStringList TTableCreator::makeUniqueColumnNames()
{
    UsedColumnNames.clear();
    const int max = MaxFieldNameLength();
    // Names are cut first and then made unique against the earlier ones, so two names that are
    // equal after cutting still differ. The list keeps FieldNames' order, which Build relies on to
    // pair names[i] with FieldNames[i].
    for (const QString& original : m_tableInfo->FieldNames)
        UsedColumnNames << UniqueName(CutName(original, max), UsedColumnNames, max);
    return UsedColumnNames;
}

void TTableCreator::Build()
{
    const TTableInfo& info = *m_tableInfo;
    const QStringList names = makeUniqueColumnNames();

    // Columns that alone make up a unique index must hold a value.
    QStringList uniqueOnly;
    // Only single-column unique indexes force not null; a multi-column unique index leaves its
    // columns as they are.
    for (const QString& index : info.IndexColumns.Names()) {
        if (info.IndexKinds.Value(index).compare(QLatin1String("UNIQUE"), Qt::CaseInsensitive) != 0)
            continue;
        const QStringList columns = info.IndexColumns.Value(index).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (columns.size() == 1)
            uniqueOnly << columns.first().trimmed();
    }

    CreateSql = QStringLiteral("create table ") + GetTableName() + QStringLiteral(" (\r\n");
    QStringList keyColumns;
    QStringList keyNames;
    for (int i = 0; i < names.size(); ++i) {
        const QString& original = info.FieldNames[i];
        Column.Name = names[i];
        Column.DataType = info.FieldTypes.Value(original).trimmed();
        Column.IsPrimaryKey = textToBool(info.PrimaryKeys.Value(original), false);
        // Primary key columns and columns that alone make up a unique index are written not null
        // even when they are not marked required.
        Column.Required = textToBool(info.FieldRequired.Value(original), false) || Column.IsPrimaryKey
            || uniqueOnly.contains(original, Qt::CaseInsensitive);
        Column.IsAutoIncrement = textToBool(info.AutoIncrements.Value(original), false);
        Column.DefaultValue = info.DefaultValues.Value(original).trimmed();
        if (Column.DataType.isEmpty())
            Column.DataType = DefaultType;

        QString line = m_dialect->QuoteName(Column.Name) + QLatin1Char(' ') + GetColumnType(Column.DataType);
        if (!Column.DefaultValue.isEmpty())
            line += GetDefaultClause();
        if (Column.Required)
            line += QStringLiteral(" not null ");
        if (Column.IsAutoIncrement)
            line += GetAutoIncrementClause();
        CreateSql += line + QStringLiteral(",\r\n");
        if (Column.IsPrimaryKey) {
            keyColumns << m_dialect->QuoteName(Column.Name);
            keyNames << original;
        }
    }

    // The key constraint is added only when no column clause already says PRIMARY KEY. Its name is
    // pk_ plus the table name, with spaces removed, dashes turned into underscores, and cut to the
    // field name length. Otherwise the comma after the last column is removed.
    if (!keyColumns.isEmpty() && !CreateSql.toUpper().contains(QLatin1String("PRIMARY KEY"))) {
        QString constraint = QStringLiteral("pk_") + info.TableName;
        constraint.remove(QLatin1Char(' '));
        constraint.replace(QLatin1Char('-'), QLatin1Char('_'));
        constraint = CutName(constraint, MaxFieldNameLength());
        CreateSql += QStringLiteral("CONSTRAINT ") + m_dialect->QuoteName(constraint) + QStringLiteral(" PRIMARY KEY(")
            + keyColumns.join(QLatin1Char(',')) + QLatin1Char(')');
    } else {
        CreateSql = CreateSql.trimmed();
        if (CreateSql.endsWith(QLatin1Char(',')))
            CreateSql.chop(1);
    }
    CreateSql += QStringLiteral("\r\n)") + GetTableSuffix();

    // Index columns name the columns as the structure lists them; a renamed
    // column is written under its new name.
    auto columnName = [&](const QString& column) {
        // The lookup matches the trimmed text exactly; an index column not found in FieldNames is
        // written as given.
        const int pos = info.FieldNames.indexOf(column.trimmed());
        return pos >= 0 ? names[pos] : column.trimmed();
    };
    IndexSqls.clear();
    QStringList usedIndexNames;
    const int max = MaxFieldNameLength();
    for (const QString& index : info.IndexColumns.Names()) {
        const QStringList columns = info.IndexColumns.Value(index).split(QLatin1Char(','), Qt::SkipEmptyParts);
        bool onKey = false;
        for (const QString& c : columns)
            onKey = onKey || keyNames.contains(c.trimmed(), Qt::CaseInsensitive);
        // Indexes that touch a primary key column, and indexes with no columns, are not created.
        if (onKey || columns.isEmpty())
            continue;
        QString name = index;
        // Unless index names are kept, the table name is appended; for example, "ix_code" on table
        // "orders" becomes "ix_code_orders".
        if (!KeepIndexNames() && !name.endsWith(info.TableName, Qt::CaseInsensitive))
            name += QLatin1Char('_') + info.TableName;
        name.remove(QLatin1Char(' '));
        name = CutName(name, max);
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
        // A repeated name loses its last three characters and takes the first free suffix among
        // _0, _1, …; names of three bytes or fewer are not renamed.
        if (NameLength(name) > 3 && usedIndexNames.contains(name, Qt::CaseInsensitive)) {
            const QString stem = name.left(name.size() - 3);
            for (int n = 0;; ++n) {
                const QString suffix = QLatin1Char('_') + QString::number(n);
                const QString candidate = CutName(stem, max - NameLength(suffix)) + suffix;
                if (!usedIndexNames.contains(candidate, Qt::CaseInsensitive)) {
                    name = candidate;
                    break;
                }
            }
        }
        usedIndexNames << name;
        QStringList quoted;
        for (const QString& c : columns)
            quoted << m_dialect->QuoteName(columnName(c));
        const bool unique = info.IndexKinds.Value(index).compare(QLatin1String("UNIQUE"), Qt::CaseInsensitive) == 0;
        IndexSqls << QStringLiteral("create ") + (unique ? QStringLiteral("unique ") : QString())
                + QStringLiteral("index ") + m_dialect->QuoteName(name) + QStringLiteral(" on ") + GetTableName()
                + QStringLiteral(" (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
    }
}

bool TTableCreator::Execute()
{
    if (!m_executor)
        throw Exception(QStringLiteral("TTableCreator.Execute: no database connection to create ") + GetTableName());
    // BeforeCreate and AfterCreate surround the statements. Indexes run only when the create
    // statement succeeded, and the create statement's result is the one returned.
    BeforeCreate();
    const bool ok = m_executor->ExecuteScript(CreateSql);
    if (ok)
        for (const QString& statement : IndexSqls)
            m_executor->ExecuteScript(statement);
    AfterCreate();
    return ok;
}

bool TTableCreator::BuildAndExecute()
{
    Build();
    return Execute();
}

void TTableCreator::ExecuteIndexes()
{
    if (!m_executor)
        throw Exception(QStringLiteral("TTableCreator.ExecuteIndexes: no database connection to create ")
                        + GetTableName());
    // Only the index statements from the last Build are run here, without the create statement.
    for (const QString& statement : IndexSqls)
        m_executor->ExecuteScript(statement);
}

QString TTableCreator::GetSqlText() const
{
    // Statements are separated by CRLF and carry no ';'.
    QString text = CreateSql + QStringLiteral("\r\n");
    for (const QString& statement : IndexSqls)
        text += statement + QStringLiteral("\r\n");
    return text;
}

// --- PostgreSQL -------------------------------------------------------------

TPostgresTableCreator::TPostgresTableCreator()
{
    // The dialect and the lists must exist before any name is built, so construction initialises
    // them.
    Initialize();
}

std::unique_ptr<TDBHelper> TPostgresTableCreator::CreateDialect() const
{
    return std::make_unique<TPostgresDBHelper>();
}

QString TPostgresTableCreator::GetDefaultClause() const
{
    // Any type containing "timestamp", or exactly "date", defaults to now() whatever default was
    // given; other types get the value as an escaped string literal.
    const QString type = Column.DataType.toLower();
    if (type.contains(QLatin1String("timestamp")) || type == QLatin1String("date"))
        return QStringLiteral(" DEFAULT now() ");
    return QStringLiteral(" DEFAULT '") + Dialect().EscapeString(Column.DefaultValue) + QStringLiteral("' ");
}

void TPostgresTableCreator::FillTypeChoices()
{
    TypeChoices = {QStringLiteral("smallint"),
                   QStringLiteral("integer"),
                   QStringLiteral("bigint"),
                   QStringLiteral("decimal"),
                   QStringLiteral("numeric"),
                   QStringLiteral("real"),
                   QStringLiteral("double precision"),
                   QStringLiteral("serial"),
                   QStringLiteral("bigserial"),
                   QStringLiteral("varchar(255)"),
                   QStringLiteral("char(255)"),
                   QStringLiteral("text"),
                   QStringLiteral("timestamp"),
                   QStringLiteral("interval"),
                   QStringLiteral("date"),
                   QStringLiteral("time"),
                   QStringLiteral("boolean"),
                   QStringLiteral("bit(n)"),
                   QStringLiteral("bit varying(n)"),
                   QStringLiteral("bytea"),
                   QStringLiteral("xml"),
                   QStringLiteral("point"),
                   QStringLiteral("line"),
                   QStringLiteral("lseg"),
                   QStringLiteral("box"),
                   QStringLiteral("path"),
                   QStringLiteral("polygon"),
                   QStringLiteral("circle"),
                   QStringLiteral("cidr"),
                   QStringLiteral("inet"),
                   QStringLiteral("macaddr")};
}

void TPostgresTableCreator::FillNoKeyTypes()
{
    NoKeyTypes = {QStringLiteral("text"), QStringLiteral("bytea"), QStringLiteral("bit varying(n)")};
}

int TPostgresTableCreator::NameLength(const QString& name) const
{
    // Counts UTF-8 bytes, not characters, so "é" counts as 2.
    return int(name.toUtf8().size());
}

QString TPostgresTableCreator::CutName(const QString& name, int max) const
{
    // A limit of zero or less gives an empty name.
    if (max <= 0)
        return QString();
    if (name.toUtf8().size() <= max)
        return name;
    QString result;
    int bytes = 0;
    for (int i = 0; i < name.size();) {
        // A surrogate pair is taken as one character so it is never split. The loop stops at the
        // first character that would pass max; with max 4, "abéc" gives "abé" (1+1+2 bytes).
        const int len = (name[i].isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const int charBytes = int(name.mid(i, len).toUtf8().size());
        if (bytes + charBytes > max)
            break;
        result += name.mid(i, len);
        bytes += charBytes;
        i += len;
    }
    return result;
}
