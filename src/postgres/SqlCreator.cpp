#include "postgres/SqlCreator.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"
#include "tables/TableStruct.h"

namespace {

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Replaces whole occurrences of `name` (not followed by a name character).
QString replaceWhole(const QString& text, const QString& name, const QString& with)
{
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(name, from);
        if (at < 0)
            break;
        const qsizetype end = at + name.size();
        if (end < text.size() && isIdentChar(text.at(end))) {
            out += text.mid(from, end - from);
            from = end;
            continue;
        }
        out += text.mid(from, at - from) + with;
        from = end;
    }
    return out + text.mid(from);
}

QString cleanValue(QString v)
{
    v.replace(QLatin1String("'&"), QLatin1String("&"));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

} // namespace

TSqlCreator::TSqlCreator() = default;
TSqlCreator::~TSqlCreator() = default;

void TSqlCreator::SetTableStruct(TTableStruct* table)
{
    m_table = table;
    m_dialect = TDBClassFactory::CreateDBHelper(table->DBType);
}

QString TSqlCreator::MakeParamName(const QString& column)
{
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
    if (!m_table->FieldKinds.isEmpty()) {
        for (const QString& column : m_table->DestFields()) {
            const TFieldType kind = m_table->FieldKinds.value(column, ftUnknown);
            if (IsDateTimeKind(kind)) {
                m_dateColumns.append(column);
            } else if (IsNumberKind(kind)) {
                m_numberColumns.append(column);
            } else if (IsLargeObjectKind(kind)) {
                m_lobColumns.append(column);
                m_hasBinaryColumns = m_hasBinaryColumns || IsBinaryKind(kind);
            }
        }
        return;
    }
    for (const QString& line : m_table->DateFormats.Lines())
        m_dateColumns.append(StringList::NameOf(line));
    m_numberColumns = m_sourceNumberColumns.isEmpty() ? m_table->NumberColumns : m_sourceNumberColumns;
}

QString TSqlCreator::DateReference(int i) const
{
    const QString& column = m_table->DestFields().at(i);
    const QString p = m_paramNames.at(i);
    const TFieldType kind = m_table->FieldKinds.isEmpty() ? ftDateTime : m_table->FieldKinds.value(column, ftUnknown);
    const QString f = m_table->DateParser().ToServerFormat(m_table->DateFormats.Value(column), int(kind));
    if (f.isEmpty() || f.compare(QLatin1String("auto detect"), Qt::CaseInsensitive) == 0)
        return QLatin1Char(':') + p;
    if (f.contains(QLatin1String("ParamName"))) {
        QString ref = f;
        return ref.replace(ref.indexOf(QLatin1String("ParamName")), 9, QLatin1Char(':') + p);
    }
    return m_dialect->GetStringToDateFunction(int(kind)) + QStringLiteral("(:") + p + QStringLiteral(",'") + f
        + QStringLiteral("')");
}

void TSqlCreator::BuildParamRefs()
{
    m_paramRefs.clear();
    const QStringList& fields = m_table->DestFields();
    for (int i = 0; i < fields.size(); ++i) {
        const QString type = m_table->DBFieldTypes.Value(fields.at(i));
        if (IsLobColumn(fields.at(i)))
            m_paramRefs.append(m_dialect->GetLobParamRef(m_paramNames.at(i), type));
        else if (IsDateColumn(fields.at(i)) && m_dialect->HasStringToDateFunction())
            m_paramRefs.append(DateReference(i));
        else
            m_paramRefs.append(m_dialect->GetParamRef(m_paramNames.at(i), type));
    }
}

void TSqlCreator::Prepare()
{
    if (!m_table)
        throw Exception(QStringLiteral("TSqlCreator: no table structure"));
    m_table->DateParser().ResetLearned();
    MakeParamNames();
    ClassifyColumns();
    m_numberFormats = QList<TNumberFormat>(m_table->DestFields().size(), nfUndefined);
    BuildParamRefs();
}

QString TSqlCreator::GetTableName() const
{
    return m_dialect->GetQualifiedName(m_table->SchemaName, m_table->TableName);
}

QString TSqlCreator::GetInsertSql() const
{
    return QStringLiteral("insert into ") + GetTableName() + QStringLiteral(" (")
        + m_dialect->QuoteNameList(m_table->DestFields()) + QStringLiteral(") \r\n  values (")
        + m_paramRefs.join(QLatin1Char(',')) + QStringLiteral(") ");
}

int TSqlCreator::KeyColumn() const
{
    int key = -1;
    const QStringList& fields = m_table->DestFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(m_table->UpdateKey, Qt::CaseInsensitive) == 0)
            key = i;
    if (key < 0)
        throw Exception(m_table->UpdateKey.isEmpty()
                            ? QStringLiteral("The load type %1 needs an update key, and none is set for table %2.")
                                  .arg(m_table->LoadType, GetTableName())
                            : QStringLiteral("The update key \"%1\" is not one of the columns written to table %2.")
                                  .arg(m_table->UpdateKey, GetTableName()));
    return key;
}

QString TSqlCreator::GetUpdateSql() const
{
    const int key = KeyColumn();
    const QStringList& fields = m_table->DestFields();
    QStringList sets;
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).compare(m_table->UpdateKey, Qt::CaseInsensitive) != 0)
            sets.append(m_dialect->QuoteName(fields.at(i)) + QLatin1Char('=') + m_paramRefs.at(i));
    return QStringLiteral("update ") + GetTableName() + QStringLiteral(" set ") + sets.join(QLatin1Char(','))
        + QStringLiteral("\r\nwhere ") + m_dialect->QuoteName(fields.at(key)) + QLatin1Char('=') + m_paramRefs.at(key)
        + QLatin1Char(' ');
}

QString TSqlCreator::GetUpsertStatement() const
{
    // The key's column as written, so a key typed in another case still matches.
    const QString key = m_table->DestFields().at(KeyColumn());
    return m_dialect->GetUpsertSql(m_table->SchemaName, m_table->TableName, m_paramRefs, m_table->DestFields(), key);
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
    Prepare();
    return GetLoadSql();
}

QString TSqlCreator::GetLoadSql() const
{
    const QString load = m_table->LoadType.toLower();
    if (load == QLatin1String("update"))
        return GetUpdateSql();
    if (load == QLatin1String("upsert"))
        return GetUpsertStatement();
    return GetInsertSql();
}

TFieldType TSqlCreator::GetFieldKind(int column) const
{
    return m_table->FieldKinds.value(m_table->DestFields().value(column), ftUnknown);
}

bool TSqlCreator::IsNullMarker(const QString& column, const QString& value) const
{
    const int i = m_table->NullValues.IndexOfName(column);
    return i >= 0 && StringList::ValueOf(m_table->NullValues.Lines().at(i)).compare(value, Qt::CaseInsensitive) == 0;
}

bool TSqlCreator::IsEmptyDateText(const QString& value)
{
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
    return empty.contains(value) || value.toUpper() == QLatin1String("N/A");
}

QString TSqlCreator::ConvertDate(const QString& column, const QString& value) const
{
    return m_table->DateParser().ConvertValue(value, m_table->DateFormats.Value(column));
}

QString TSqlCreator::ParseNumber(int column, const QString& value, const QString& target)
{
    if (column >= m_numberFormats.size())
        m_numberFormats.resize(column + 1, nfUndefined);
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
    m_sourceNumberColumns.clear();
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        if (IsNumberKind(it.value()))
            m_sourceNumberColumns.append(it.key());
}

QString TSqlCreator::ReplaceParamWithValue(const QString& statement, int i, const QString& value)
{
    const QString column = m_table->DestFields().value(i);
    QString ref = QLatin1Char(':') + m_paramNames.value(i);
    QString v = IsNullMarker(column, value) ? QStringLiteral("null") : value;
    QString literal;
    if (IsDateColumn(column)) {
        v = cleanValue(v).replace(QLatin1Char('\''), QLatin1String("''"));
        const QString r = v.trimmed().toLower();
        if (IsEmptyDateText(r)) {
            ref = DateReference(i);
            literal = QStringLiteral("null");
        } else if (r != m_dialect->GetRawDateValue()) {
            literal = QLatin1Char('\'') + ConvertDate(column, v) + QLatin1Char('\'');
        } else {
            ref = DateReference(i);
            literal = r;
        }
    } else if (GetFieldKind(i) == ftBoolean) {
        if (value.isEmpty()) {
            literal = QStringLiteral("null");
        } else {
            bool ok = false;
            const double n = ParseNumber(i, value, QStringLiteral("SQL")).toDouble(&ok);
            literal = ok && n != 0 ? QStringLiteral("True") : QStringLiteral("False");
        }
    } else if (IsNumberColumn(column)) {
        v = cleanValue(v);
        const QString r = v.trimmed().toLower();
        if (r.contains(QLatin1Char('('))) {
            const auto open = v.indexOf(QLatin1Char('('));
            const auto close = v.indexOf(QLatin1Char(')'), open);
            v = v.mid(open + 1, close < 0 ? -1 : close - open - 1);
        }
        static const QStringList nulls = {
            QStringLiteral("null"), QStringLiteral("n/a"), QStringLiteral("na"), QStringLiteral("nan"), QString(),
            QStringLiteral("-"),    QStringLiteral("--")};
        literal = nulls.contains(r) ? QStringLiteral("null") : ParseNumber(i, v, QStringLiteral("SQL"));
    } else if (v != QLatin1String("null")) {
        v.replace(QLatin1String("'&"), QLatin1String("&"));
        literal = QLatin1Char('\'') + v.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    } else {
        literal = QStringLiteral("null");
    }
    return replaceWhole(statement, ref, literal);
}
