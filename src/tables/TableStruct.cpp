/*
 * Describes a destination table and infers column kinds from a source sample. InferColumn decides
 * from the value types the reader reports and hands string-only columns to InferFromTexts. That
 * function tries a date layout, then integers, then numbers in either decimal convention. Three
 * entry points share this inference: ReadSourceSampleForFieldTypes fills FieldKinds,
 * ReadSourceSample resolves "auto detect" date formats, and ReadSourceSampleForToFile collects
 * date formats and number columns. Sample column i is taken as destination field i of
 * m_destFields. SetDBType swaps in a date parser for the server kind, and dates that read two ways
 * add notes.
 */
#include "tables/TableStruct.h"

#include "base/Exception.h"
#include "base/Locale.h"
#include "formats/DateFormat.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

// A generic parser exists from the start, so inference and DateParser work before any DBType is
// set.
TTableStruct::TTableStruct() : m_dateParser(std::make_unique<TDateFormatParser>()) {}

TTableStruct::~TTableStruct() = default;

void TTableStruct::Reset()
{
    SchemaName.clear();
    TableName.clear();
    UpdateKey.clear();
    // Reset leaves DBType and the date parser as they are, and LoadType returns to "Replace"
    // rather than to empty.
    LoadType = QStringLiteral("Replace");
    DateFormats = StringList();
    NullValues = StringList();
    NumberColumns.clear();
    FieldNames.clear();
    DBFieldTypes = StringList();
    FieldKinds.clear();
    m_destFields.clear();
}

void TTableStruct::SetDBType(const QString& kind)
{
    // An unchanged kind keeps the current parser. An empty kind gets the generic one, and any
    // other kind gets a parser created by a class name built from the kind.
    if (kind == DBType)
        return;
    DBType = kind;
    if (kind.isEmpty())
        m_dateParser = std::make_unique<TDateFormatParser>();
    else
        m_dateParser =
            TRttiUtil::Create<TDateFormatParser>(TRttiUtil::BuildClassName(kind, QStringLiteral("DateFormatParser")));
}

QStringList TTableStruct::GetFieldKindList() const
{
    QStringList lines;
    // Gives one "field=ftName" line per destination field, in m_destFields order; a field with no
    // kind reads as ftUnknown.
    for (const QString& f : m_destFields)
        lines.append(f + QLatin1Char('=') + FieldTypeName(FieldKinds.value(f, ftUnknown)));
    return lines;
}

bool TTableStruct::IsDateColumn(const QString& column) const
{
    return IsDateTimeKind(FieldKinds.value(column, ftUnknown));
}

bool TTableStruct::NeedsSample() const
{
    for (const QString& line : DateFormats.Lines())
        if (StringList::ValueOf(line).compare(QLatin1String("auto detect"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TTableStruct::IsUsableDateFormat(const QString& format)
{
    const QString upper = format.toUpper();
    // The first two tests ignore case, but the two digit layouts match only as written.
    return upper != QLatin1String("CANNOT DETECT") && !upper.contains(QLatin1String("EXCEL"))
        && format != QLatin1String("yyyymm") && format != QLatin1String("yymmdd");
}

void TTableStruct::CheckColumn(const TSampleRows& sample, int position, const QString& operation) const
{
    // The column count comes from the first row, and an empty sample counts 0, so every position
    // throws. A position equal to the count also throws: with 3 columns, position 3 fails.
    const int count = sample.isEmpty() ? 0 : int(sample.front().size());
    if (position >= count)
        throw Exception(QStringLiteral("TTableStruct.%1, FieldName: %2 FieldIndex: %3 >  Source Column Count: %4 - 1")
                            .arg(operation, m_destFields.value(position))
                            .arg(position)
                            .arg(count));
}

namespace {

bool isNullText(const QString& v)
{
    const QString t = v.trimmed();
    // Treats as null a blank text, "null" or "N/A" in any case, and exactly "(null)".
    return t.isEmpty() || t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 || t == QLatin1String("(null)")
        || t.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
}

bool digitsOnly(const QString& v)
{
    const QString t = v.trimmed();
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!c.isDigit() || c.unicode() > '9')
            return false;
    return true;
}

// A number in the regional convention (a decimal comma where the user's
// settings say so) or the plain one.
bool readsAsNumber(const QString& v, QChar sep)
{
    QString t = v.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return std::isfinite(d);
    // The regional retry runs only when the separator is not '.' and the text has no '.'. With
    // ',', "3,5" becomes "3.5", while "1.234,5" is not retried and fails.
    if (sep != QLatin1Char('.') && !t.contains(QLatin1Char('.'))) {
        t.replace(sep, QLatin1Char('.'));
        const double r = t.toDouble(&ok);
        return ok && std::isfinite(r);
    }
    return false;
}

} // namespace

TTableStruct::TColumnKind TTableStruct::InferColumn(const TSampleRows& sample, int column) const
{
    // What the source knows of its values decides; texts are read only for
    // strings (and for sources that give texts only). Nulls and absent
    // fields decide nothing.
    QSet<TValueType> types;
    QStringList texts;
    for (int r = 0; r < sample.size(); ++r) {
        const TValueType type = sample.TypeAt(r, column);
        const QString& text = sample.at(r).value(column);
        if (type == TValueType::Null)
            continue;
        if (type == TValueType::String || type == TValueType::Unknown) {
            // An empty text or "N/A" tells nothing of the column either.
            if (isNullText(text))
                continue;
            texts.append(text);
            types.insert(TValueType::String);
            continue;
        }
        types.insert(type);
    }
    // only() is true when at least one type was seen and every seen type is allowed. Order
    // matters: {Int32} stops at ftInteger before the wider sets are tried, and {Int64, Double}
    // misses the Int32/Double set and lands on ftBCD.
    const auto only = [&types](std::initializer_list<TValueType> allowed) {
        for (const TValueType t : types)
            if (std::find(allowed.begin(), allowed.end(), t) == allowed.end())
                return false;
        return !types.isEmpty();
    };
    using V = TValueType;
    if (types.isEmpty())
        return {ftString, QString(), QString()};
    if (only({V::Int32}))
        return {ftInteger, QString(), QString()};
    if (only({V::Int32, V::Int64}))
        return {ftLargeint, QString(), QString()};
    // Doubles with whole numbers: double precision, unless 64-bit whole
    // numbers come along, which a double would round; numeric keeps both.
    if (only({V::Int32, V::Double}))
        return {ftFloat, QString(), QString()};
    if (only({V::Int32, V::Int64, V::Double, V::Decimal}))
        return {ftBCD, QString(), QString()};
    if (only({V::Boolean}))
        return {ftBoolean, QString(), QString()};
    if (only({V::DateTime}))
        return {ftTimeStamp, QStringLiteral("yyyy-mm-ddThh24:mi:ss.fff"), QString()}; // the reader's date text
    if (only({V::Document, V::Array}))
        return {ftObject, QString(), QString()};
    if (only({V::Uuid}))
        return {ftGuid, QString(), QString()};
    // Any other set, such as Boolean with Int32 or String with Int32, gives ftMemo.
    if (!only({V::String}))
        return {ftMemo, QString(), QString()}; // mixed kinds: the texts as they are
    return InferFromTexts(texts);
}

TTableStruct::TColumnKind TTableStruct::InferFromTexts(const QStringList& texts) const
{
    if (texts.isEmpty())
        return {ftString, QString(), QString()};
    // One text of 256 characters or more makes the whole column ftMemo before any date or number
    // test.
    if (std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.size() >= 256; }))
        return {ftMemo, QString(), QString()};
    // Dates: one layout reads every value; a bare run of digits is a
    // number, never a date.
    if (std::none_of(texts.begin(), texts.end(), digitsOnly)) {
        QStringList trimmed;
        for (const QString& t : texts)
            trimmed.append(t.trimmed());
        QString alternative;
        const QString layout = m_dateParser->FittingLayout(trimmed, &alternative);
        if (IsUsableDateFormat(layout) && layout.compare(QLatin1String("Cannot Detect"), Qt::CaseInsensitive) != 0) {
            // A layout with a zone holds instants: timestamptz keeps them.
            if (layout.contains(QLatin1String("TZR")))
                return {ftTimeStampOffset, layout, alternative};
            return {layout.contains(QLatin1String("ff")) ? ftTimeStamp : ftDateTime, layout, alternative};
        }
    }
    // A code with a leading zero or sign ("02134", "+5") would lose it as a
    // number: such a column stays text.
    if (std::any_of(texts.begin(), texts.end(), [](const QString& v) {
            const QString t = v.trimmed();
            return t.startsWith(QLatin1Char('+'))
                || (t.size() > 1 && t.front() == QLatin1Char('0') && t.at(1).isDigit());
        }))
        return {ftString, QString(), QString()};
    bool integers = true;
    bool small = true;
    for (const QString& t : texts) {
        bool ok = false;
        const qlonglong v = t.trimmed().toLongLong(&ok);
        integers = integers && ok;
        // Every value must fit 32 bits for ftInteger, so "3000000000" makes the column ftLargeint.
        // A value such as "1.5" clears integers and moves on to the number test.
        small = small && ok && v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    }
    if (integers)
        return {small ? ftInteger : ftLargeint, QString(), QString()};
    const QChar sep = Locale::Current().decimalSeparator;
    if (std::all_of(texts.begin(), texts.end(), [sep](const QString& t) { return readsAsNumber(t, sep); }))
        return {ftBCD, QString(), QString()};
    return {ftString, QString(), QString()};
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& sample)
{
    // Every field starts as ftString, so an empty sample leaves them all strings. CheckColumn
    // throws when the sample has fewer columns than there are destination fields.
    FieldKinds.clear();
    for (const QString& f : m_destFields)
        FieldKinds.insert(f, ftString);
    if (sample.isEmpty())
        return;
    for (int i = 0; i < m_destFields.size(); ++i) {
        CheckColumn(sample, i, QStringLiteral("ReadSourceSampleForFieldTypes"));
        FieldKinds[m_destFields.at(i)] = InferColumn(sample, i).Kind;
    }
}

void TTableStruct::ReadSourceSample(const TSampleRows& sample)
{
    // Lines are rewritten in place as "name=format", and only those whose value is "auto detect"
    // in any case.
    for (QString& line : DateFormats.Lines()) {
        if (StringList::ValueOf(line).compare(QLatin1String("auto detect"), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = StringList::NameOf(line);
        const int position = int(m_destFields.indexOf(name));
        CheckColumn(sample, position < 0 ? int(m_destFields.size()) : position, QStringLiteral("ReadSourceSample"));
        // The layout the column's kind was found with, else the detection.
        const TColumnKind kind = InferColumn(sample, position);
        // A layout found by InferColumn is in parser notation and is translated. Without one,
        // DetectColumnFormat's result is used as it stands, with the parser's last alternative
        // noted.
        if (kind.DateFormat.isEmpty()) {
            const QString format = m_dateParser->DetectColumnFormat(sample, position);
            NoteAlternative(name, format, m_dateParser->LastAlternative());
            line = name + QLatin1Char('=') + format;
        } else {
            NoteAlternative(name, kind.DateFormat, kind.Alternative);
            line = name + QLatin1Char('=') + m_dateParser->TranslateFormat(kind.DateFormat);
        }
    }
}

void TTableStruct::NoteAlternative(const QString& column, const QString& taken, const QString& alternative)
{
    // Only a date that reads two ways adds a note. m_notes is never cleared here, so notes pile up
    // across calls.
    if (alternative.isEmpty())
        return;
    m_notes.append(QStringLiteral("column %1: its sampled dates read as %2 and as %3; auto detect took %2")
                       .arg(column, m_dateParser->FormatNameOf(taken), alternative));
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& sample)
{
    // Both lists are rebuilt on each call. Date columns keep the untranslated layout, and only
    // non-date columns of a number kind go into NumberColumns.
    DateFormats = StringList();
    NumberColumns.clear();
    for (int i = 0; i < m_destFields.size(); ++i) {
        CheckColumn(sample, i, QStringLiteral("ReadSourceSampleForToFile"));
        // The same kinds a created table would get.
        const TColumnKind kind = InferColumn(sample, i);
        NoteAlternative(m_destFields.at(i), kind.DateFormat, kind.Alternative);
        if (!kind.DateFormat.isEmpty())
            DateFormats.Lines().append(m_destFields.at(i) + QLatin1Char('=') + kind.DateFormat);
        else if (IsNumberKind(kind.Kind))
            NumberColumns.append(m_destFields.at(i));
    }
}

bool TTableStruct::HoldsInstants(const QString& column) const
{
    // Types are compared in lowercase. "timestamp with time zone" and names starting "timestamptz"
    // hold instants; plain "timestamp" does not.
    const QString type = DBFieldTypes.Value(column).toLower();
    return type.contains(QLatin1String("with time zone")) || type.startsWith(QLatin1String("timestamptz"));
}
