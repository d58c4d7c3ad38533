/*
 * Decides how a column of a created table must widen so that one more value fits, and how its
 * existing values are converted. WiderColumnType drops nulls and null-like texts, then matches the
 * column's type by name or prefix. Character types are judged by length, whole types by range
 * through wholeValue, double precision through doubleHolds, numeric by whether the value reads as
 * a number, dates through the caller's readsAsColumnDate, and boolean, json and uuid by the source
 * kind. The anonymous helpers classify a value by its source kind or by its text. WidenedValues
 * then builds the cast that turns the stored values into the new type.
 */
#include "postgres/ColumnWidening.h"

#include "engine/DataReader.h"
#include "formats/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isNumber(TValueType type)
{
    // Only these source kinds count as numbers; Boolean, DateTime and texts do not.
    return type == TValueType::Int32 || type == TValueType::Int64 || type == TValueType::Double
        || type == TValueType::Decimal;
}

double readDouble(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    double d = 0;
    // std::from_chars reads with '.' regardless of locale and accepts no leading '+' or spaces;
    // when it fails, d stays 0.
    std::from_chars(latin1.constData(), latin1.constData() + latin1.size(), d);
    return d;
}

// What a text reads as when a table is made from texts: a whole number (no
// leading zero or sign, which a code would lose), another number, or
// neither.
enum class TTextNumber { Whole, BigWhole, Other, None };

TTextNumber textNumber(const QString& value)
{
    const QString t = value.trimmed();
    // A sign or a leading zero ("+5", "007") reads as no number, so such codes keep their text; a
    // lone "0" and "0.5" pass this test.
    if (t.isEmpty() || t.startsWith(QLatin1Char('+'))
        || (t.size() > 1 && t.front() == QLatin1Char('0') && t.at(1).isDigit()))
        return TTextNumber::None;
    bool ok = false;
    // Anything that fits 64 bits is Whole, for example "12" or "-3".
    t.toLongLong(&ok);
    if (ok)
        return TTextNumber::Whole;
    // A run of digits too long for 64 bits, such as a 20-digit id, is BigWhole; a lone "-" has no
    // digits and falls through.
    qsizetype i = t.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool digits = i < t.size();
    for (; digits && i < t.size(); ++i)
        digits = t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9';
    if (digits)
        return TTextNumber::BigWhole;
    const double d = t.toDouble(&ok);
    // Any other finite number text, such as "1.5" or "1e3", is Other; an infinite or non-numeric
    // result gives None.
    return ok && std::isfinite(d) ? TTextNumber::Other : TTextNumber::None;
}

// A number of the source or a whole-number text as a whole number: its value
// when it is whole and within 64 bits (whole64), whether it is whole at all.
bool wholeValue(TValueType type, const QString& value, qint64& v, bool& whole64)
{
    whole64 = false;
    bool ok = false;
    switch (type) {
    case TValueType::Int32:
    case TValueType::Int64:
        v = value.toLongLong(&ok);
        whole64 = ok;
        return ok;
    case TValueType::Double: {
        const double d = readDouble(value);
        // A fractional double such as 2.5 is not whole, so an integer column widens to numeric for
        // it.
        if (!std::isfinite(d) || d != std::floor(d))
            return false;
        // The upper bound is exclusive because 2^63 itself does not fit qint64; a whole double
        // beyond the range is still whole but leaves whole64 false.
        whole64 = d >= -9223372036854775808.0 && d < 9223372036854775808.0;
        v = whole64 ? qint64(d) : 0;
        return true;
    }
    case TValueType::Decimal: {
        QString digits = ExpandScientific(value);
        // Zeros after the point are dropped, so "12.00" reads as 12 while "12.5" stays fractional
        // and is refused.
        if (digits.contains(QLatin1Char('.'))) {
            while (digits.endsWith(QLatin1Char('0')))
                digits.chop(1);
            if (!digits.endsWith(QLatin1Char('.')))
                return false;
            digits.chop(1);
        }
        v = digits.toLongLong(&ok);
        whole64 = ok;
        // Digits too long for 64 bits still count as whole, with whole64 false, so the caller
        // picks numeric.
        return ok || textNumber(digits) == TTextNumber::BigWhole;
    }
    case TValueType::String:
    case TValueType::Unknown: {
        const TTextNumber n = textNumber(value);
        if (n == TTextNumber::Whole) {
            v = value.trimmed().toLongLong();
            whole64 = true;
        }
        return n == TTextNumber::Whole || n == TTextNumber::BigWhole;
    }
    default: return false;
    }
}

bool doubleHolds(TValueType type, const QString& value)
{
    switch (type) {
    // Every Int32 value is exact as a double.
    case TValueType::Int32:
    case TValueType::Double: return true;
    case TValueType::Int64: {
        const qint64 v = value.toLongLong();
        const double d = double(v);
        // The round trip catches 64-bit values past 2^53 that a double rounds; the bounds check
        // comes first because converting 2^63 back to qint64 would overflow.
        return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && qint64(d) == v;
    }
    case TValueType::Decimal:
        // A decimal fits only when formatting its parsed double gives back the same digits once
        // both sides are expanded.
        return ExpandScientific(FormatDouble(readDouble(value), QLatin1Char('.'))) == ExpandScientific(value);
    default: return false;
    }
}

} // namespace

QString WiderColumnType(const QString& columnType, TValueType type, const QString& value,
                        const std::function<bool(const QString&)>& readsAsColumnDate)
{
    // Nulls, and the texts a table made from texts takes for nothing.
    if (type == TValueType::Null
        || ((type == TValueType::String || type == TValueType::Unknown)
            && (TDataReader::IsNullValueText(value) || value.trimmed().isEmpty()
                || value.trimmed().compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)))
        return QString();
    const QString& column = columnType;
    // What most values are: a whole number into a number column, anything
    // into text.
    if (column == QLatin1String("text")
        || (type == TValueType::Int32
            && (column == QLatin1String("integer") || column == QLatin1String("bigint")
                || column == QLatin1String("double precision") || column.startsWith(QLatin1String("numeric")))))
        return QString();
    const QString text = QStringLiteral("text");
    // Texts and values of unknown kind are treated alike as texts.
    const bool aText = type == TValueType::String || type == TValueType::Unknown;
    // Only the declared length matters here, read from the parentheses: "character varying(10)"
    // gives 10, so an 11-character value needs text, while a type without a length never widens.
    if (column.startsWith(QLatin1String("character")) || column.startsWith(QLatin1String("varchar"))
        || column.startsWith(QLatin1String("char"))) {
        const qsizetype open = column.indexOf(QLatin1Char('('));
        const int length = open < 0 ? 0 : column.mid(open + 1).remove(QLatin1Char(')')).toInt();
        return length > 0 && value.size() > length ? text : QString();
    }
    // Ranges of the whole types, checked in order of width.
    const struct {
        const char* name;
        qint64 min;
        qint64 max;
    } wholeTypes[] = {{"smallint", -32768, 32767},
                      {"integer", std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()},
                      {"bigint", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}};
    for (const auto& w : wholeTypes) {
        if (column != QLatin1String(w.name))
            continue;
        qint64 v = 0;
        bool whole64 = false;
        // For example, an integer column and the Int64 value 3000000000 give bigint; a bigint
        // column and a 20-digit text give numeric.
        if (wholeValue(type, value, v, whole64)) {
            if (whole64 && v >= w.min && v <= w.max)
                return QString();
            return whole64 && column != QLatin1String("bigint") ? QStringLiteral("bigint") : QStringLiteral("numeric");
        }
        // A value that is not whole, such as 1.5 or the text "1.5", needs numeric; any other text
        // needs text.
        return isNumber(type) || (aText && textNumber(value) == TTextNumber::Other) ? QStringLiteral("numeric") : text;
    }
    if (column == QLatin1String("double precision")) {
        // For example, an Int64 above 2^53 forces numeric; a text always forces text, even one
        // that reads as a number.
        if (isNumber(type))
            return doubleHolds(type, value) ? QString() : QStringLiteral("numeric");
        return text;
    }
    if (column.startsWith(QLatin1String("numeric")) || column.startsWith(QLatin1String("decimal"))) {
        // Texts count as numbers here only when textNumber accepts them, so "007" widens a numeric
        // column to text.
        if (isNumber(type) || (aText && textNumber(value) != TTextNumber::None))
            return QString();
        return text;
    }
    if (column == QLatin1String("boolean"))
        return type == TValueType::Boolean ? QString() : text;
    if (column.startsWith(QLatin1String("timestamp")) || column == QLatin1String("date")
        || column.startsWith(QLatin1String("time"))) {
        // Without a readsAsColumnDate function, no value fits a date or time column.
        if ((type == TValueType::DateTime || aText) && readsAsColumnDate && readsAsColumnDate(value))
            return QString();
        return text;
    }
    if (column == QLatin1String("jsonb") || column == QLatin1String("json"))
        return type == TValueType::Document || type == TValueType::Array ? QString() : text;
    if (column == QLatin1String("uuid"))
        return type == TValueType::Uuid ? QString() : text;
    // A column type that none of the checks above name is never widened.
    return QString();
}

QString WidenedValues(const QString& quotedColumn, const QString& fromType, const QString& toType)
{
    const QString from = fromType.trimmed().toLower();
    // Going through ::text converts from the double's text form rather than casting it to numeric
    // directly, for example "price::text::numeric"; every other pair is a plain cast, such as
    // "qty::bigint".
    if (toType == QLatin1String("numeric") && from == QLatin1String("double precision"))
        return quotedColumn + QStringLiteral("::text::numeric");
    return quotedColumn + QStringLiteral("::") + toType;
}
