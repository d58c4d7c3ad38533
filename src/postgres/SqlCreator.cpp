/*
 * Builds the SQL that a table load runs against PostgreSQL, and turns each source value into the
 * text that this SQL takes. SetTableStruct must come first, then Prepare, and only then any value
 * or statement method. Prepare names the parameters, sorts the columns into date, number and
 * large-object groups, and fills per-position arrays (kinds, number targets, as-is rules,
 * parameter references) that ValueText, TakesAsItIs and the statement builders read by column
 * index. The statement builders produce insert, copy, update, upsert and staging-table SQL from
 * those references. ValueText checks and normalizes one value, and records null markers per row
 * until CommitRowMarkers adds them to the per-column totals that TakeMarkerSummary reports and
 * clears.
 */
#include "postgres/SqlCreator.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "engine/DataReader.h"
#include "formats/DateFormat.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"
#include "tables/TableStruct.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool emptyNumber(const QString& t)
{
    // Only these exact texts count as empty. Callers pass trimmed text, so "  -  " counts as well.
    return t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("--")
        || t.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
}

// True for "-?digits(.digits)?" in ASCII (integers: up to 18 digits, no
// fraction), which the number path below hands on unchanged in a column of
// the common convention; most numbers of a load look like this.
bool plainNumber(const QString& t, bool integer)
{
    // For example, "-12.50" passes: a sign, the digits 12, a point, the digits 50, then the end.
    // "12." and ".5" fail, and so does a 19-digit integer, which the 18-digit limit keeps out
    // because it might not fit 64 bits.
    qsizetype i = 0;
    if (i < t.size() && t.at(i) == QLatin1Char('-'))
        ++i;
    const qsizetype first = i;
    while (i < t.size() && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9')
        ++i;
    if (i == first || (integer && i - first > 18))
        return false;
    // In integer mode the point is not consumed, so "12.5" fails at the final end check.
    if (i < t.size() && !integer && t.at(i) == QLatin1Char('.')) {
        const qsizetype point = ++i;
        while (i < t.size() && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9')
            ++i;
        if (i == point)
            return false;
    }
    return i == t.size();
}

// The text between the first "(" and the ")" after it, or the text.
QString between(const QString& t)
{
    // "NumberLong(42)" gives "42". When no ")" follows the "(", everything after the "(" is
    // returned.
    const auto open = t.indexOf(QLatin1Char('('));
    if (open < 0)
        return t;
    const auto close = t.indexOf(QLatin1Char(')'), open);
    return t.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

} // namespace

TSqlCreator::TSqlCreator() = default;
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetTableStruct(TTableStruct* table)
{
    m_table = table;
    // The dialect follows the structure's DBType, so each new structure can bring another dialect.
    m_dialect = TDBClassFactory::CreateDBHelper(table->DBType);
}

QString TSqlCreator::MakeParamName(const QString& column)
{
    // Characters that cannot stand in a parameter name become "_", line breaks are dropped, and
    // everything from the first "/" on is cut. The result is capped at 28 characters before "_0"
    // is added, so "Order Date" gives "p_Order_Date_0" and no name is longer than 30 characters.
    static const QString replaced = QStringLiteral(" .-:\\?|~!@#$%^&*()[]<>\"`'");
    QString name;
    for (const QChar c : column) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            continue;
        name += replaced.contains(c) ? QLatin1Char('_') : c;
    }
    if (const auto slash = name.indexOf(QLatin1Char('/')); slash >= 0)
        name.truncate(slash);
    return (QStringLiteral("p_") + name).left(28) + QStringLiteral("_0");
}

QString TSqlCreator::NextUniqueName(const QString& name)
{
    // A short name just gets "_001" added, so "p_id_0" becomes "p_id_0_001". A longer name is cut
    // to 26 characters plus a counter. A name already cut this way, with "_" as its 27th
    // character, gets its counter raised ("…_001" becomes "…_002") and stays at 30 characters.
    const QString kept = name.left(26);
    int counter = 1;
    if (name.size() > 26 && name.at(26) == QLatin1Char('_')) {
        bool ok = false;
        const int n = name.mid(27).toInt(&ok);
        counter = ok ? n + 1 : 1;
    }
    return kept + QLatin1Char('_') + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0'));
}

void TSqlCreator::MakeParamNames()
{
    m_paramNames.clear();
    for (const QString& column : m_table->DestFields()) {
        QString name = MakeParamName(column);
        // This repeats until the name is free. For example, the columns "a b" and "a-b" both give
        // "p_a_b_0", and the second becomes "p_a_b_0_001".
        while (m_paramNames.contains(name))
            name = NextUniqueName(name);
        m_paramNames.append(name);
    }
}

void TSqlCreator::ClassifyColumns()
{
    m_dateColumns.clear();
    m_numberColumns.clear();
    m_lobColumns.clear();
    m_hasBinaryColumns = false;
    // When the structure has field kinds, the kinds decide. Without them, the column names in the
    // date formats and the number column lists stand in, and no column is treated as a large
    // object.
    if (!m_table->FieldKinds.isEmpty()) {
        for (const QString& column : m_table->DestFields()) {
            const TFieldType kind = m_table->FieldKinds.value(column, ftUnknown);
            if (IsDateTimeKind(kind)) {
                m_dateColumns.append(column);
            } else if (IsNumberKind(kind)) {
                m_numberColumns.append(column);
            } else if (IsLargeObjectKind(kind)) {
                m_lobColumns.append(column);
                // m_hasBinaryColumns is set only for a column that is both a large object and
                // binary.
                m_hasBinaryColumns = m_hasBinaryColumns || IsBinaryKind(kind);
            }
        }
        return;
    }
    for (const QString& line : m_table->DateFormats.Lines())
        m_dateColumns.append(StringList::NameOf(line));
    // Number columns taken from the source (SetSourceNumberColumns) win over the structure's list
    // whenever any were given.
    m_numberColumns = m_sourceNumberColumns.isEmpty() ? m_table->NumberColumns : m_sourceNumberColumns;
}

QString TSqlCreator::DateReferenceWith(int i, const QString& operand) const
{
    const QString& column = m_table->DestFields().at(i);
    // Without field kinds, every date column is treated as a date-time when its server format is
    // chosen.
    const TFieldType kind = m_table->FieldKinds.isEmpty() ? ftDateTime : m_table->FieldKinds.value(column, ftUnknown);
    QString f = m_table->DateParser().ToServerFormat(m_table->DateFormats.Value(column), int(kind));
    // For a column that does not hold instants, any zone part is dropped from the picture.
    if (!m_table->HoldsInstants(column))
        f = TDateFormatParser::WithoutZone(f);
    // With no format, or with "auto detect", the operand goes in without a conversion function.
    if (f.isEmpty() || f.compare(QLatin1String("auto detect"), Qt::CaseInsensitive) == 0)
        return operand;
    // A format reaches the statement only as a literal picture, never as
    // SQL of its own.
    CheckDatePicture(f, QStringLiteral("column ") + column);
    // Otherwise the result is the dialect's string-to-date function, called with the operand and
    // the quoted picture.
    return m_dialect->GetStringToDateFunction(int(kind)) + QLatin1Char('(') + operand + QLatin1Char(',')
        + QuoteLiteral(f) + QLatin1Char(')');
}

QString TSqlCreator::RefWith(int i, const QString& operand) const
{
    const QString& column = m_table->DestFields().at(i);
    // Large-object columns, and dialects without a string-to-date function, take the operand as it
    // is, even in a date column.
    return IsDateColumn(column) && !IsLobColumn(column) && m_dialect->HasStringToDateFunction()
        ? DateReferenceWith(i, operand)
        : operand;
}

void TSqlCreator::BuildParamRefs()
{
    m_paramRefs.clear();
    const QStringList& fields = m_table->DestFields();
    for (int i = 0; i < fields.size(); ++i) {
        const QString type = m_table->DBFieldTypes.Value(fields.at(i));
        // Names and references share the index of DestFields, so MakeParamNames must run before
        // this.
        if (IsLobColumn(fields.at(i)))
            m_paramRefs.append(m_dialect->GetLobParamRef(m_paramNames.at(i), type));
        else
            m_paramRefs.append(RefWith(i, QLatin1Char(':') + m_paramNames.at(i)));
    }
}

// Throws when no structure has been set.
void TSqlCreator::Prepare(bool keepLearned)
{
    if (!m_table)
        throw Exception(QStringLiteral("TSqlCreator: no table structure"));
    // keepLearned keeps each column's detected number form, the date parser's learning and the
    // marker totals across a new Prepare. Without it, all three are reset.
    if (!keepLearned) {
        m_table->DateParser().ResetLearned();
        m_numberFormats.clear();
        m_markerCounts.clear();
    }
    // Pending row markers never survive a Prepare, whether keepLearned is set or not.
    m_rowMarkers.clear();
    MakeParamNames();
    ClassifyColumns();
    // What a column learnt of its values (its number form) stays for the
    // columns it has; a new column learns its own.
    m_numberFormats.resize(m_table->DestFields().size(), nfUndefined);
    m_kinds.clear();
    m_dateByPosition.clear();
    m_instantByPosition.clear();
    m_numberByPosition.clear();
    m_numberTargets.clear();
    for (int i = 0; i < m_table->DestFields().size(); ++i) {
        const QString& column = m_table->DestFields().at(i);
        m_kinds.append(m_table->FieldKinds.value(column, ftUnknown));
        m_dateByPosition.append(IsDateColumn(column));
        m_instantByPosition.append(m_table->HoldsInstants(column));
        // This flag applies only when the structure has no field kinds; with kinds, the number
        // kinds decide.
        m_numberByPosition.append(m_table->FieldKinds.isEmpty() && IsNumberColumn(column));
        m_numberTargets.append(NumberTargetOf(m_table->DBFieldTypes.Value(column), m_kinds.back()));
    }
    // The order of ValueText's rules: a column with a null marker, a binary
    // or a date column changes or checks every text; a large object takes
    // text as it is.
    m_asIs.assign(size_t(m_kinds.size()), asNothing);
    // The first rule that matches wins. For example, an integer column with a null marker gets
    // asNothing even though it is a number, because every value must be checked against the
    // marker.
    for (int i = 0; i < m_kinds.size(); ++i) {
        const TFieldType kind = m_kinds.at(i);
        TAsIs& as = m_asIs[size_t(i)];
        if (m_table->NullValues.IndexOfName(m_table->DestFields().at(i)) >= 0 || IsBinaryKind(kind))
            as = asNothing;
        else if (IsLargeObjectKind(kind))
            as = asText;
        else if (IsIntegerLikeKind(kind) || IsFloatLikeKind(kind) || m_numberByPosition.at(i))
            as = asNumber;
        else if (kind == ftBoolean)
            as = asBoolean;
        else if (IsDateTimeKind(kind) || m_dateByPosition.at(i))
            as = asNothing;
        else
            as = asText;
    }
    BuildParamRefs();
}

namespace {

// Bytes that QString::fromUtf8 reads without a replacement character and
// without a NUL, so that they come back from the text unchanged.
bool plainUtf8(const char* data, qsizetype size)
{
    // This fast path passes bytes 0x01 to 0x7F. The unsigned subtraction makes 0 wrap to a large
    // value, so a NUL stops the loop, just as any byte above 0x7F does.
    qsizetype i = 0;
    while (i < size && static_cast<unsigned char>(data[i]) - 1u < 0x7Fu)
        ++i;
    if (i == size)
        return true;
    // From the first byte that stops the loop, the rest must hold no NUL and must be valid UTF-8.
    return !memchr(data + i, 0, size_t(size - i)) && QUtf8StringView(data + i, size - i).isValidUtf8();
}

} // namespace

// Says whether a raw value can go to the server exactly as the reader produced it. A false result
// means the value must go through ValueText.
bool TSqlCreator::TakesAsItIs(int i, const TRawValue& value) const
{
    // Before Prepare, or for a position outside the columns, no value goes as it is.
    if (i < 0 || size_t(i) >= m_asIs.size())
        return false;
    const TAsIs as = m_asIs[size_t(i)];
    switch (value.Kind) {
    case TRawValue::Null: return true; // NULL in every column, never a marker
    case TRawValue::Utf8: {
        if (as != asText)
            return false;
        const QLatin1StringView text(value.Data, value.Size);
        // ValueText treats "null" and "(null)" as null texts, so these must take that slower path.
        return text != QLatin1String("null") && text != QLatin1String("(null)") && plainUtf8(value.Data, value.Size);
    }
    // A boolean goes as it is only to text and boolean columns.
    case TRawValue::Boolean: return as == asText || as == asBoolean;
    case TRawValue::Integer: {
        if (as == asText)
            return true;
        if (as != asNumber)
            return false;
        const TNumberTarget& target = m_numberTargets.at(i);
        // Whole needs the value in range. Scaled with a scale of 0 or more has no decimals to
        // lose. Float8 takes only 32-bit integers, which a double holds exactly. Float4 takes
        // none.
        switch (target.Kind) {
        case TNumberTarget::Any: return true;
        case TNumberTarget::Whole: return value.Number >= target.Min && value.Number <= target.Max;
        case TNumberTarget::Scaled: return target.Scale >= 0;
        case TNumberTarget::Float8: return value.Type == TValueType::Int32;
        case TNumberTarget::Float4: return false;
        }
        return false;
    }
    }
    return false;
}

QString TSqlCreator::GetTableName() const
{
    return m_dialect->GetQualifiedName(m_table->SchemaName, m_table->TableName);
}

// This is the head of a multi-row insert; InsertRowWith gives each row's parenthesized references.
QString TSqlCreator::InsertHead() const
{
    return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (")
        + m_dialect->QuoteNameList(m_table->DestFields()) + QStringLiteral(") \r\n  values");
}

QString TSqlCreator::CopyHead() const
{
    return QStringLiteral("copy ") + GetTableName() + QStringLiteral(" (")
        + m_dialect->QuoteNameList(m_table->DestFields()) + QStringLiteral(") from stdin");
}

bool TSqlCreator::PlainParams() const
{
    // True when no column wraps its parameter in a conversion, that is, when every reference is
    // the plain ":" + name that BuildParamRefs gives a plain column.
    for (int i = 0; i < m_paramRefs.size(); ++i)
        if (m_paramRefs.at(i) != QLatin1Char(':') + m_paramNames.value(i))
            return false;
    return true;
}

QString TSqlCreator::StageRepeatedKeySql(const QString& stage) const
{
    // Looks for a key that repeats in the staging table. The references are unqualified, so the
    // key expression reads the staging column by its name.
    return QStringLiteral("select 1 from ") + stage + QStringLiteral(" group by ")
        + StageRefs(QString()).value(KeyColumn()) + QStringLiteral(" having count(*) > 1 limit 1");
}

QString TSqlCreator::CopyFitSql()
{
    // Yields one boolean for the table named in $1. It is true for an ordinary or partitioned
    // table with no rules, no row security and no identity column generated always. There is no
    // row at all when the table does not exist, because to_regclass then gives null.
    return QStringLiteral(
        "select c.relkind in ('r', 'p') and not c.relhasrules and not c.relrowsecurity and not exists "
        "(select 1 from pg_attribute a where a.attrelid = c.oid and a.attidentity = 'a' and not a.attisdropped) "
        "from pg_class c where c.oid = to_regclass($1)");
}

// The stage copies the target's column types with no rows. A column whose reference converts its
// parameter is created as text instead, so the raw text lands in the stage and the conversion runs
// when rows move on to the target.
QString TSqlCreator::StageCreateSql(const QString& stage, bool dropAtCommit) const
{
    const QStringList& fields = m_table->DestFields();
    QStringList columns;
    for (int i = 0; i < fields.size(); ++i) {
        const QString name = m_dialect->QuoteName(fields.at(i));
        const bool plain = m_paramRefs.value(i) == QLatin1Char(':') + m_paramNames.value(i);
        columns.append(plain ? name : name + QStringLiteral("::text as ") + name);
    }
    // dropAtCommit adds "on commit drop", so the stage ends with its transaction.
    return QStringLiteral("create temp table ") + stage + (dropAtCommit ? QStringLiteral(" on commit drop") : QString())
        + QStringLiteral(" as select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ") + GetTableName()
        + QStringLiteral(" with no data");
}

QString TSqlCreator::StageCopySql(const QString& stage) const
{
    return QStringLiteral("copy ") + stage + QStringLiteral(" (") + m_dialect->QuoteNameList(m_table->DestFields())
        + QStringLiteral(") from stdin");
}

// This uses unqualified references (StageRefs with an empty name), which resolve to the stage's
// columns because the stage is the only table in FROM.
QString TSqlCreator::StageInsertSql(const QString& stage) const
{
    return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (")
        + m_dialect->QuoteNameList(m_table->DestFields()) + QStringLiteral(") select ")
        + StageRefs(QString()).join(QLatin1Char(',')) + QStringLiteral(" from ") + stage;
}

QString TSqlCreator::StageUpdateSql(const QString& stage) const
{
    // KeyColumn throws when the update key is not among the columns, before any SQL is built.
    const int key = KeyColumn();
    const QStringList& fields = m_table->DestFields();
    const QStringList refs = StageRefs(stage);
    QStringList sets;
    for (int i = 0; i < fields.size(); ++i)
        if (i != key)
            sets.append(m_dialect->QuoteName(fields.at(i)) + QLatin1Char('=') + refs.value(i));
    // The target is aliased tw_target, so its key column in WHERE is kept apart from the stage's
    // column of the same name.
    return QStringLiteral("update ") + GetTableName() + QStringLiteral(" as tw_target set ")
        + sets.join(QLatin1Char(',')) + QStringLiteral(" from ") + stage + QStringLiteral(" where tw_target.")
        + m_dialect->QuoteName(fields.at(key)) + QLatin1Char('=') + refs.value(key);
}

QString TSqlCreator::StageMissingInsertSql(const QString& stage) const
{
    const int key = KeyColumn();
    const QStringList& fields = m_table->DestFields();
    const QStringList refs = StageRefs(stage);
    // Inserts only the stage rows whose key has no match in the target.
    return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (") + m_dialect->QuoteNameList(fields)
        + QStringLiteral(") select ") + refs.join(QLatin1Char(',')) + QStringLiteral(" from ") + stage
        + QStringLiteral(" where not exists (select 1 from ") + GetTableName()
        + QStringLiteral(" as tw_target where tw_target.") + m_dialect->QuoteName(fields.at(key)) + QLatin1Char('=')
        + refs.value(key) + QLatin1Char(')');
}

QStringList TSqlCreator::StageRefs(const QString& stage) const
{
    // The reference each column's parameter has (BuildParamRefs), around
    // the temporary table's column instead.
    const QStringList& fields = m_table->DestFields();
    QStringList values;
    for (int i = 0; i < fields.size(); ++i) {
        // With a stage name the column is qualified, as in stage."id"; without one it is left
        // bare.
        const QString column =
            (stage.isEmpty() ? QString() : stage + QLatin1Char('.')) + m_dialect->QuoteName(fields.at(i));
        // Large objects keep the bare column, just as BuildParamRefs gives them no date
        // conversion.
        values.append(IsLobColumn(fields.at(i)) ? column : RefWith(i, column));
    }
    return values;
}

QString TSqlCreator::InsertRowWith(const QStringList& refs)
{
    return QStringLiteral(" (") + refs.join(QLatin1Char(',')) + QStringLiteral(") ");
}

int TSqlCreator::KeyColumn() const
{
    // The comparison ignores case, and the last match wins.
    int key = -1;
    const QStringList& fields = m_table->DestFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(m_table->UpdateKey, Qt::CaseInsensitive) == 0)
            key = i;
    // There are two messages: one for no key set at all, and one for a key that is not among the
    // written columns.
    if (key < 0)
        throw Exception(m_table->UpdateKey.isEmpty()
                            ? QStringLiteral("The load type %1 needs an update key, and none is set for table %2.")
                                  .arg(m_table->LoadType, GetTableName())
                            : QStringLiteral("The update key \"%1\" is not one of the columns written to table %2.")
                                  .arg(m_table->UpdateKey, GetTableName()));
    return key;
}

QString TSqlCreator::UpdateSqlWith(const QStringList& refs) const
{
    const int key = KeyColumn();
    const QStringList& fields = m_table->DestFields();
    QStringList sets;
    // Every column except the key is set. Columns are compared by name without case, so the key
    // appears only in WHERE.
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(m_table->UpdateKey, Qt::CaseInsensitive) != 0)
            sets.append(m_dialect->QuoteName(fields.at(i)) + QLatin1Char('=') + refs.value(i));
    return QStringLiteral("update ") + GetTableName() + QStringLiteral(" set ") + sets.join(QLatin1Char(','))
        + QStringLiteral("\r\nwhere ") + m_dialect->QuoteName(fields.at(key)) + QLatin1Char('=') + refs.value(key)
        + QLatin1Char(' ');
}

QString TSqlCreator::UpsertSqlWith(const QStringList& refs) const
{
    // The key's column as written, so a key typed in another case still matches.
    const QString key = m_table->DestFields().at(KeyColumn());
    return m_dialect->GetUpsertSql(m_table->SchemaName, m_table->TableName, refs, m_table->DestFields(), key);
}

QString TSqlCreator::GetTruncateSql() const
{
    return QStringLiteral("truncate table ") + GetTableName();
}

QString TSqlCreator::GetDeleteSql() const
{
    return QStringLiteral("delete from ") + GetTableName();
}

QString TSqlCreator::GetWriteSql()
{
    // Prepares with the default argument before building the statement, so the names and
    // references follow the current structure.
    Prepare();
    return GetLoadSql();
}

bool TSqlCreator::IsUpsert() const
{
    return m_table && m_table->LoadType.compare(QLatin1String("upsert"), Qt::CaseInsensitive) == 0;
}

QString TSqlCreator::UpdateKey() const
{
    return m_table ? m_table->UpdateKey : QString();
}

QString TSqlCreator::LoadSqlWith(const QStringList& refs) const
{
    // The load type is matched without case. Anything other than update or upsert, including an
    // empty type, builds an insert.
    const QString load = m_table->LoadType.toLower();
    if (load == QLatin1String("update"))
        return UpdateSqlWith(refs);
    if (load == QLatin1String("upsert"))
        return UpsertSqlWith(refs);
    return InsertSqlWith(refs);
}

TFieldType TSqlCreator::GetFieldKind(int column) const
{
    // A column outside the fields gives an empty name, and so ftUnknown.
    return m_table->FieldKinds.value(m_table->DestFields().value(column), ftUnknown);
}

bool TSqlCreator::IsNullMarker(const QString& column, const QString& value) const
{
    // Only the first NullValues entry for the column counts, and the marker is compared without
    // case, so a marker "NA" also matches "na".
    const int i = m_table->NullValues.IndexOfName(column);
    return i >= 0 && StringList::ValueOf(m_table->NullValues.Lines().at(i)).compare(value, Qt::CaseInsensitive) == 0;
}

bool TSqlCreator::IsEmptyDateText(const QString& value)
{
    // These are exact matches only. ValueText passes trimmed text, so surrounding spaces do not
    // matter there.
    static const QStringList empty = {QString(),
                                      QStringLiteral("-"),
                                      QStringLiteral("--"),
                                      QStringLiteral("null"),
                                      QStringLiteral("1899-12-31"),
                                      QStringLiteral("1899-12-31 00:00:00"),
                                      QStringLiteral("1900-01-01"),
                                      QStringLiteral("1900-01-01 00:00:00"),
                                      QStringLiteral("0000-00-00 00:00:00.0"),
                                      QStringLiteral("00-00-0000"),
                                      QStringLiteral("0/0/0 0:0:0.0")};
    return empty.contains(value) || value.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
}

QString TSqlCreator::ConvertDate(int i, const QString& column, const QString& value) const
{
    return m_table->DateParser().ConvertValue(value, m_table->DateFormats.Value(column),
                                              m_instantByPosition.value(i, false));
}

QString TSqlCreator::ParseNumber(int column, const QString& value, const QString& target)
{
    // The list of forms grows when a column lies beyond it, so ParseNumber also works for
    // positions that Prepare did not size.
    if (column >= m_numberFormats.size())
        m_numberFormats.resize(column + 1, nfUndefined);
    // The first value parsed in a column decides its form, and later values start from that form
    // through FormFor.
    if (m_numberFormats[column] == nfUndefined) {
        m_numberFormats[column] = m_numberParser.DetectNumberFormat(value);
        TLog::Global().Debug(QStringLiteral("In TSqlCreator.ParseNumber, ") + m_table->DestFields().value(column)
                             + QStringLiteral(" => ") + NumberFormatName(m_numberFormats[column]));
    }
    return m_numberParser.ConvertNumber(value, FormFor(m_numberFormats[column], value), target);
}

namespace {

// True when some sep in text cannot be a thousands separator: it comes after
// the other separator, or the digits after it are not a group of three.
bool decimalSeparatorUse(const QString& text, QChar sep, QChar other)
{
    // "2,000.00" with sep ",": the last "," comes before the ".", and three digits follow it, so
    // the result is false (a thousands separator). "2,5" has one digit after the comma, so the
    // result is true. "1.234,56" with sep "," gives true because its last "," follows the ".".
    const qsizetype last = text.lastIndexOf(sep);
    if (last < 0)
        return false;
    const qsizetype otherAt = text.lastIndexOf(other);
    if (otherAt >= 0 && last > otherAt)
        return true;
    for (qsizetype i = text.indexOf(sep); i >= 0; i = text.indexOf(sep, i + 1)) {
        qsizetype digits = 0;
        while (i + 1 + digits < text.size() && text[i + 1 + digits].isDigit())
            ++digits;
        if (digits != 3)
            return true;
    }
    return false;
}

} // namespace

TNumberFormat TSqlCreator::FormFor(TNumberFormat columnForm, const QString& value)
{
    // A hexadecimal, dollar, wrapped or boolean form is read only from a
    // value that carries its mark (0x, $, NumberLong( …, a boolean word); a
    // plain number in such a column is a plain number. Explicit hexadecimal
    // is hexadecimal wherever it stands.
    if (TNumberFormatParser::IsExplicitHex(value))
        return nfHex;
    // For example, a hexadecimal column that meets "42" reads it as a normal number.
    if (!TNumberFormatParser::HasMarkOf(columnForm, value))
        columnForm = nfNormal;
    // A column keeps the convention of its first value, but a value that
    // plainly uses the other decimal separator (2,000.00 after 1.234,56, or
    // 2,5 after 1.5) is read in that convention: under the column's it would
    // lose its magnitude without any error.
    if (columnForm == nfNethedland && !value.trimmed().endsWith(QLatin1Char('-'))
        && decimalSeparatorUse(value, QLatin1Char('.'), QLatin1Char(',')))
        return nfNormal;
    if (columnForm == nfNormal && decimalSeparatorUse(value, QLatin1Char(','), QLatin1Char('.')))
        return nfNethedland;
    return columnForm;
}

void TSqlCreator::SetSourceNumberColumns(const QMap<QString, TFieldType>& kinds)
{
    // The list is replaced on each call and keeps only the names whose kind is a number kind, in
    // the map's key order. ClassifyColumns uses it only when the structure has no field kinds.
    m_sourceNumberColumns.clear();
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        if (IsNumberKind(it.value()))
            m_sourceNumberColumns.append(it.key());
}

QString TSqlCreator::QuoteLiteral(const QString& text)
{
    // Each single quote is doubled, so it's becomes 'it''s'. No other character is changed.
    QString quoted = text;
    return QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

bool TSqlCreator::IsSqlNumber(const QString& text)
{
    // [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?, the whole
    // text; read by hand, as every number of a load passes here.
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    const auto digits = [&p, end] {
        const QChar* start = p;
        while (p < end && p->unicode() >= '0' && p->unicode() <= '9')
            ++p;
        return p > start;
    };
    const auto sign = [&p, end] {
        if (p < end && (*p == QLatin1Char('+') || *p == QLatin1Char('-')))
            ++p;
    };
    sign();
    const bool whole = digits();
    bool fraction = false;
    if (p < end && *p == QLatin1Char('.')) {
        ++p;
        fraction = digits();
    }
    if (!whole && !fraction)
        return false;
    if (p < end && (*p == QLatin1Char('e') || *p == QLatin1Char('E'))) {
        ++p;
        sign();
        if (!digits())
            return false;
    }
    return p == end;
}

void TSqlCreator::CheckNoNul(const QString& column, const QString& value)
{
    if (value.contains(QChar(0)))
        throw Exception(QStringLiteral("The value of column %1 holds a NUL character (U+0000), which a PostgreSQL "
                                       "text value cannot hold")
                            .arg(column));
}

void TSqlCreator::CheckBytes(const QString& column, const QString& value)
{
    // Binary values come from the reader one character per byte; anything
    // beyond U+00FF came from text and would turn into "?" on the way.
    const QChar* begin = value.constData();
    const QChar* end = begin + value.size();
    for (const QChar* p = begin; p < end; ++p)
        if (p->unicode() > 0xFF)
            throw Exception(QStringLiteral("The value of column %1 holds the character U+%2 at position %3; a binary "
                                           "column takes one byte per character (U+0000 to U+00FF)")
                                .arg(column)
                                .arg(QString::number(p->unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                .arg(p - begin + 1));
}

namespace {

bool isNumberType(TValueType type)
{
    return type == TValueType::Int32 || type == TValueType::Int64 || type == TValueType::Double
        || type == TValueType::Decimal;
}

// NaN and the infinities as the reader and the server write them.
bool notFinite(const QString& t)
{
    // One leading sign is removed and the word is compared without case, so "-inf" and "+Infinity"
    // are caught.
    const QString u = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? t.mid(1) : t;
    return u.compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0
        || u.compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0
        || u.compare(QLatin1String("Infinity"), Qt::CaseInsensitive) == 0;
}

double readDouble(const QString& t)
{
    // from_chars does not take a leading "+", so it is skipped here. Text that does not parse
    // leaves d at 0.
    const QByteArray latin1 = t.toLatin1();
    double d = 0;
    const char* first = latin1.constData();
    if (!latin1.isEmpty() && *first == '+')
        ++first;
    std::from_chars(first, latin1.constData() + latin1.size(), d);
    return d;
}

// A decimal text (plain or scientific) in one form per number: no sign for
// zero, no leading or trailing zeros, so two texts of one number compare equal.
QString normalDecimal(const QString& text)
{
    // "-0012.3400" becomes "-12.34", and "-0.0" becomes "0" with no sign. Trailing zeros are
    // stripped only when there is a point, so "100" stays "100".
    QString t = ExpandScientific(text);
    bool negative = t.startsWith(QLatin1Char('-'));
    if (negative || t.startsWith(QLatin1Char('+')))
        t.remove(0, 1);
    qsizetype point = t.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A zero just before the point stays, so "0.5" keeps its leading zero.
    while (t.size() > 1 && t.front() == QLatin1Char('0') && t.at(1) != QLatin1Char('.'))
        t.remove(0, 1);
    if (t.isEmpty() || t == QLatin1String("0"))
        return QStringLiteral("0");
    return negative ? QLatin1Char('-') + t : t;
}

// The shortest text of a float, as the server writes a real.
QString floatText(float f)
{
    char out[32];
    // to_chars with no precision writes the shortest text that reads back as the same float, so
    // 0.1f gives "0.1".
    const char* end = std::to_chars(out, out + sizeof out, f).ptr;
    return QString::fromLatin1(out, end - out);
}

// Whether a double holds a whole number of 64 bits exactly.
bool doubleHoldsInteger(qint64 v)
{
    const double d = double(v);
    // The upper bound excludes 2^63, which is not a qint64. The round-trip test fails for a value
    // that rounded: 2^53+1 becomes 2^53 as a double, so the result is false.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && qint64(d) == v;
}

} // namespace

TSqlCreator::TNumberTarget TSqlCreator::NumberTargetOf(const QString& dbType, TFieldType kind)
{
    // Type names are matched trimmed and in lower case. Only numeric or decimal with a scale
    // carries a parameter here, so "numeric", "numeric(10)", text and any unknown type stay Any.
    const QString type = dbType.trimmed().toLower();
    TNumberTarget t;
    t.Type = type;
    const auto whole = [&t](qint64 min, qint64 max) {
        t.Kind = TNumberTarget::Whole;
        t.Min = min;
        t.Max = max;
    };
    constexpr qint64 int32Min = std::numeric_limits<qint32>::min();
    constexpr qint64 int32Max = std::numeric_limits<qint32>::max();
    if (type == QLatin1String("smallint") || type == QLatin1String("int2"))
        whole(-32768, 32767);
    else if (type == QLatin1String("integer") || type == QLatin1String("int4") || type == QLatin1String("int"))
        whole(int32Min, int32Max);
    else if (type == QLatin1String("bigint") || type == QLatin1String("int8"))
        whole(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    else if (type == QLatin1String("real") || type == QLatin1String("float4"))
        t.Kind = TNumberTarget::Float4;
    else if (type == QLatin1String("double precision") || type == QLatin1String("float8"))
        t.Kind = TNumberTarget::Float8;
    else if (type == QLatin1String("money")) {
        // The server keeps cents and rounds the rest.
        t.Kind = TNumberTarget::Scaled;
        t.Scale = 2;
    } else if ((type.startsWith(QLatin1String("numeric(")) || type.startsWith(QLatin1String("decimal(")))
               && type.contains(QLatin1Char(','))) {
        t.Kind = TNumberTarget::Scaled;
        // "numeric(10, 2)" gives "2)" after the first comma, and so the scale 2. "numeric(5,-2)"
        // gives a scale of -2.
        t.Scale = type.section(QLatin1Char(','), 1).remove(QLatin1Char(')')).trimmed().toInt();
    } else if (type.isEmpty()) {
        // A structure without database types (a script file's): the kind says.
        if (kind == ftSmallint)
            whole(-32768, 32767);
        else if (kind == ftInteger || kind == ftAutoInc)
            whole(int32Min, int32Max);
        else if (kind == ftWord)
            whole(0, 65535);
        else if (kind == ftLargeint)
            whole(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        else if (kind == ftFloat)
            t.Kind = TNumberTarget::Float8;
    }
    return t;
}

// Checks that a number text fits the column's target without any silent change, and returns the
// text to send. Each refusal throws, naming the column and its type.
QString TSqlCreator::ExactNumber(const QString& column, const QString& text, TValueType type,
                                 const TNumberTarget& target)
{
    // Messages are built only for a value that is refused.
    const auto columnType = [&target] {
        return target.Type.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(target.Type);
    };
    const auto notWhole = [&] {
        return Exception(QStringLiteral("'%1' is not a whole number; column %2%3 takes whole numbers only")
                             .arg(text, column, columnType()));
    };
    const auto outOfRange = [&] {
        return Exception(QStringLiteral("'%1' is out of the range of column %2%3").arg(text, column, columnType()));
    };
    const auto tooManyDigits = [&] {
        return Exception(QStringLiteral("'%1' has more digits than column %2%3 keeps").arg(text, column, columnType()));
    };
    switch (target.Kind) {
    // Any only writes out scientific notation, with no range or digit check.
    case TNumberTarget::Any: return ExpandScientific(text);
    case TNumberTarget::Whole: {
        // Numbers of the source that always fit go as they are.
        if (type == TValueType::Int32 && target.Min <= std::numeric_limits<qint32>::min()
            && target.Max >= std::numeric_limits<qint32>::max())
            return text;
        if (type == TValueType::Int64 && target.Min == std::numeric_limits<qint64>::min())
            return text;
        qint64 v = 0;
        bool ok = false;
        if (type == TValueType::Double) {
            // The double's own value, not its shortest text: 2^60 is
            // 1152921504606846976, though 1.152921504606847E18 reads as it.
            const double d = readDouble(text);
            // "1.5" is not whole, and neither NaN nor Infinity ever is.
            if (notFinite(text) || d != std::floor(d))
                throw notWhole();
            // The bounds are compared as doubles. 2^63 is the first value past qint64, so it is
            // excluded.
            if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                throw outOfRange();
            v = qint64(d);
            ok = true;
        } else {
            QString digits = ExpandScientific(text);
            // A decimal of the source may carry zeros after the point (12.00).
            if (type == TValueType::Decimal && digits.contains(QLatin1Char('.'))) {
                while (digits.endsWith(QLatin1Char('0')))
                    digits.chop(1);
                if (!digits.endsWith(QLatin1Char('.')))
                    throw notWhole();
                digits.chop(1);
            }
            v = digits.toLongLong(&ok);
            // A text that does not read as an integer is reported as invalid when the source did
            // not type it as a number. A typed number is reported as not whole if it has a point
            // or is not finite, and otherwise as out of range.
            if (!ok && !isNumberType(type))
                throw Exception(QStringLiteral("'%1' is not a valid number").arg(digits));
            if (!ok)
                throw digits.contains(QLatin1Char('.')) || notFinite(digits) ? notWhole() : outOfRange();
        }
        if (v < target.Min || v > target.Max)
            throw outOfRange();
        return QString::number(v);
    }
    case TNumberTarget::Float8:
        // A double of the source is one; anything else must read back as
        // the number it is.
        if (type == TValueType::Double || type == TValueType::Int32 || notFinite(text))
            return text;
        // An Int64 must survive the round trip through a double. A text must equal, after
        // normalDecimal, the FormatDouble text of the double it reads as.
        if (type == TValueType::Int64
                ? !doubleHoldsInteger(text.toLongLong())
                : normalDecimal(FormatDouble(readDouble(text), QLatin1Char('.'))) != normalDecimal(text))
            throw tooManyDigits();
        return text;
    case TNumberTarget::Float4:
        if (!notFinite(text)) {
            const double d = readDouble(text);
            const float f = float(d);
            // The value must stay finite as a float and read the same as a float and as a double.
            // A source other than a double must also match its own text, so "16777217" is refused
            // because the float holds 16777216.
            if (!std::isfinite(f) || normalDecimal(floatText(f)) != normalDecimal(FormatDouble(d, QLatin1Char('.')))
                || (type != TValueType::Double && normalDecimal(floatText(f)) != normalDecimal(text)))
                throw tooManyDigits();
        }
        return text;
    case TNumberTarget::Scaled: {
        const QString digits = ExpandScientific(text);
        if (notFinite(digits))
            return digits;
        const QString normal = normalDecimal(digits);
        const qsizetype point = normal.indexOf(QLatin1Char('.'));
        // A negative scale rounds whole numbers to tens, hundreds …
        const bool rounded = target.Scale < 0
            ? point >= 0 || (normal != QLatin1String("0") && !normal.endsWith(QString(-target.Scale, QLatin1Char('0'))))
            : point >= 0 && normal.size() - point - 1 > target.Scale;
        if (rounded && target.Scale < 0)
            throw Exception(QStringLiteral("'%1' is no multiple of 1%2; column %3%4 would round it")
                                .arg(text, QString(-target.Scale, QLatin1Char('0')), column, columnType()));
        if (rounded)
            throw Exception(QStringLiteral("'%1' has more than %2 decimals; column %3%4 would round it")
                                .arg(text)
                                .arg(target.Scale)
                                .arg(column, columnType()));
        // The written-out text goes on, not the normalized one, so the server gets the source's
        // digits.
        return digits;
    }
    }
    return text;
}

QString TSqlCreator::TypedNumber(int i, const QString& column, const QString& text, TValueType type) const
{
    // The reader writes a double with the regional decimal separator; the
    // server reads a point. No other convention applies to a number.
    QString number = text;
    if (type == TValueType::Double) {
        const QChar sep = m_numberParser.DecimalSeparator;
        if (sep != QLatin1Char('.'))
            number.replace(sep, QLatin1Char('.'));
    }
    return ExactNumber(column, number, type, m_numberTargets.value(i));
}

QString TSqlCreator::Marked(int i, TMarker marker, bool count)
{
    // A row's markers are only noted here. They reach the totals when the caller commits the row
    // through CommitRowMarkers. The null QString returned is what callers turn into NULL.
    if (count && i >= 0)
        m_rowMarkers.append({i, marker});
    return QString();
}

void TSqlCreator::CommitRowMarkers()
{
    for (const auto& [column, marker] : std::as_const(m_rowMarkers)) {
        // The totals grow to the highest column seen, with one counter per marker kind for each
        // column.
        if (column >= m_markerCounts.size())
            m_markerCounts.resize(column + 1, {});
        ++m_markerCounts[column][marker];
    }
    m_rowMarkers.clear();
}

bool TSqlCreator::IsMarkerNull(int i, const QString& text, TValueType type) const
{
    // A real null is not a marker. A value the source typed as something other than text is
    // checked only against the null texts and the column's marker, not against the empty forms.
    if (type == TValueType::Null)
        return false;
    const QString column = m_table->DestFields().value(i);
    if (TDataReader::IsNullValueText(text) || IsNullMarker(column, text))
        return true;
    if (type != TValueType::String && type != TValueType::Unknown)
        return false;
    const TFieldType kind = m_kinds.value(i, ftUnknown);
    const QString trimmed = text.trimmed();
    if (IsIntegerLikeKind(kind) || IsFloatLikeKind(kind) || m_numberByPosition.value(i, false))
        return emptyNumber(trimmed);
    if (kind == ftBoolean)
        return trimmed.isEmpty() || trimmed.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
    if (IsDateTimeKind(kind) || IsDateColumn(i))
        return IsEmptyDateText(trimmed);
    return false;
}

QStringList TSqlCreator::TakeMarkerSummary()
{
    QStringList lines;
    const QStringList& fields = m_table->DestFields();
    for (int i = 0; i < m_markerCounts.size(); ++i) {
        const QString column = fields.value(i);
        // There is one line per column and marker kind, and only for counts above zero. For
        // example: "column qty: 3 values were an empty number (…), written as NULL".
        for (int m = mkNullText; m < mkMarkerCount; ++m) {
            const int n = m_markerCounts[i][m];
            if (n == 0)
                continue;
            const QString what = m == mkNullText ? QStringLiteral("the null text \"null\" or \"(null)\"")
                : m == mkNullMarker              ? QStringLiteral("its null marker \"%1\"")
                                          .arg(StringList::ValueOf(m_table->NullValues.Lines().value(
                                              m_table->NullValues.IndexOfName(column))))
                : m == mkEmptyDate   ? QStringLiteral("an empty date text")
                : m == mkEmptyNumber ? QStringLiteral("an empty number (\"\", \"-\", \"--\", N/A)")
                                     : QStringLiteral("an empty boolean (\"\", N/A)");
            lines.append(QStringLiteral("column %1: %2 %3 %4, written as NULL")
                             .arg(column)
                             .arg(n)
                             .arg(n == 1 ? QStringLiteral("value was") : QStringLiteral("values were"), what));
        }
    }
    // Taking the summary resets the totals.
    m_markerCounts.clear();
    return lines;
}

QString TSqlCreator::ValueText(int i, const QString& text, TValueType type, bool count)
{
    const QString column = m_table->DestFields().value(i);
    const TFieldType kind = m_kinds.value(i, ftUnknown);
    // A binary column is given bytes, whose null is a null text: bytes that
    // spell "null" are bytes.
    if (IsBinaryKind(kind)) {
        // A null QString or a typed null gives SQL NULL. An empty text that is not null is an
        // empty byte string.
        if (text.isNull() || type == TValueType::Null)
            return QString();
        if (IsNullMarker(column, text))
            return Marked(i, mkNullMarker, count);
        CheckBytes(column, text);
        return text;
    }
    if (type == TValueType::Null)
        return QString();
    // From here on, a marker gives a null QString and is recorded, while a real null records
    // nothing.
    if (TDataReader::IsNullValueText(text))
        return Marked(i, mkNullText, count);
    if (IsNullMarker(column, text))
        return Marked(i, mkNullMarker, count);
    // NUL is refused in every column that is not binary, large objects included.
    CheckNoNul(column, text);
    // A large object never becomes NULL through its text: a null string is sent as "".
    if (IsLargeObjectKind(kind))
        return text.isNull() ? QStringLiteral("") : text;
    const bool integer = IsIntegerLikeKind(kind);
    if (integer || IsFloatLikeKind(kind) || m_numberByPosition.value(i, false)) {
        // A value the source typed as a number skips parsing and the empty forms; only the
        // target's exactness checks apply.
        if (isNumberType(type))
            return TypedNumber(i, column, text, type);
        const QString trimmed = text.trimmed();
        if (emptyNumber(trimmed))
            return Marked(i, mkEmptyNumber, count);
        TNumberTarget target = m_numberTargets.value(i);
        // An integer kind whose database type gives no target still gets the 32-bit range check.
        if (integer && target.Kind == TNumberTarget::Any)
            target = NumberTargetOf(QString(), ftInteger);
        const bool checked = target.Kind == TNumberTarget::Whole || target.Kind == TNumberTarget::Scaled;
        // Once a column's form is known to be normal, a plain "-12" or "3.5" skips the parser. A
        // column's first value always goes through ParseNumber, which decides the form.
        if (i < m_numberFormats.size() && m_numberFormats[i] == nfNormal && plainNumber(trimmed, integer))
            return checked ? ExactNumber(column, trimmed, type, target) : trimmed;
        // "(500)" is how accounts write -500; NumberInt(5) and NumberLong(5)
        // are the shell's wrappers.
        QString inner = trimmed;
        // "(500)" becomes "-500". "(-5)" and "()" are refused, because a sign inside the
        // parentheses would stack on the one added.
        if (trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')'))) {
            inner = trimmed.mid(1, trimmed.size() - 2).trimmed();
            if (inner.startsWith(QLatin1Char('-')) || inner.startsWith(QLatin1Char('+')) || inner.isEmpty())
                throw Exception(QStringLiteral("'%1' is not a valid number").arg(trimmed));
            inner.prepend(QLatin1Char('-'));
        } else if (trimmed.startsWith(QLatin1String("NumberInt("))
                   || trimmed.startsWith(QLatin1String("NumberLong("))) {
            inner = between(trimmed);
        }
        // Scientific notation is written out, so integer and money columns
        // take it and no digit is lost.
        const QString number = ExpandScientific(ParseNumber(i, inner, QStringLiteral("DB")));
        if (checked)
            return ExactNumber(column, number, type, target);
        // Numbers beyond a double's range are numbers too (numeric holds
        // them); NaN and Infinity as the server reads them.
        bool ok = IsSqlNumber(number);
        if (!ok)
            number.toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid number").arg(number));
        // The text goes on as it is, so no digit is lost; a real or double
        // precision column takes it when it keeps every digit.
        if (target.Kind == TNumberTarget::Float4 || target.Kind == TNumberTarget::Float8)
            return ExactNumber(column, number, type, target);
        return number;
    }
    const QString trimmed = text.trimmed();
    if (kind == ftBoolean) {
        if (trimmed.isEmpty() || trimmed.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)
            return Marked(i, mkEmptyBoolean, count);
        return BooleanText(column, trimmed);
    }
    if (IsDateTimeKind(kind) || IsDateColumn(i)) {
        if (IsEmptyDateText(trimmed))
            return Marked(i, mkEmptyDate, count);
        // The date is converted by the table's date parser, using the column's format.
        return ConvertDate(i, column, trimmed);
    }
    // Any other column takes its text untrimmed; only a null string becomes "".
    return text.isNull() ? QStringLiteral("") : text;
}

QString TSqlCreator::BooleanText(const QString& column, const QString& text)
{
    // The words PostgreSQL reads, those of the number parser (是, 否), and
    // nothing else: a value read as false because it was not understood
    // would be a changed value.
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"),  QStringLiteral("yes"),
                                    QStringLiteral("y"),    QStringLiteral("on"), QStringLiteral("1"),
                                    QStringLiteral("是")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"),   QStringLiteral("no"),
                                   QStringLiteral("n"),     QStringLiteral("off"), QStringLiteral("0"),
                                   QStringLiteral("否")};
    // The word is matched trimmed and in lower case, so "YES" and " On " are true, while "2"
    // throws.
    const QString word = text.trimmed().toLower();
    if (yes.contains(word))
        return QStringLiteral("true");
    if (no.contains(word))
        return QStringLiteral("false");
    throw Exception(QStringLiteral("'%1' is not a boolean value (column %2)").arg(text, column));
}

QString TSqlCreator::LiteralRef(int i, const QString& value, TValueType type, bool count)
{
    const QString v = ValueText(i, value, type, count);
    // ValueText has already checked and normalized the value. A null result, whether a real null
    // or a marker, becomes the keyword null.
    if (v.isNull())
        return QStringLiteral("null");
    const TFieldType kind = m_kinds.value(i, ftUnknown);
    if (IsBinaryKind(kind)) // one byte per character, as the parameters send it
        return QStringLiteral("'\\x") + QString::fromLatin1(v.toLatin1().toHex()) + QLatin1Char('\'');
    if (IsLargeObjectKind(kind))
        return QuoteLiteral(v);
    if (IsIntegerLikeKind(kind) || IsFloatLikeKind(kind) || m_numberByPosition.value(i, false))
        return IsSqlNumber(v) ? v : QuoteLiteral(v); // NaN, Infinity: the server reads them quoted
    if (kind == ftBoolean)
        return v == QLatin1String("true") ? QStringLiteral("True") : QStringLiteral("False");
    if (IsDateTimeKind(kind) || IsDateColumn(i)) {
        // Only the value side is lower-cased before it is compared with the dialect's raw date
        // word.
        if (!m_dialect->GetRawDateValue().isEmpty() && v.toLower() == m_dialect->GetRawDateValue())
            return v.toLower(); // the dialect's own word for the current time
        // Other dates are quoted and, where a format applies, wrapped in the dialect's conversion,
        // just as a parameter would be.
        return RefWith(i, QuoteLiteral(v));
    }
    return QuoteLiteral(v);
}

QString TSqlCreator::GetLiteralWriteSql(const QStringList& values)
{
    // Missing trailing values become null, and any values beyond the columns are ignored.
    const int count = int(m_table->DestFields().size());
    QStringList refs;
    refs.reserve(count);
    for (int i = 0; i < count; ++i)
        refs.append(i < values.size() ? LiteralRef(i, values.at(i)) : QStringLiteral("null"));
    return LoadSqlWith(refs);
}
