/*
 * Reads number texts in the forms a load meets and rewrites them for the destination.
 * DetectNumberFormat names a text's form: a trailing minus or decimal comma, a yes/no word, 0x
 * hex, a dollar amount, a NumberInt( or NumberLong( wrapper, or plain. ConvertNumber then rewrites
 * the text by that form, and the target "DB" gets different separator handling from every other
 * target. IsExplicitHex and HasMarkOf test single texts against a form. ExpandScientific writes an
 * exponent out as plain digits, and FormatDouble turns a double back into text.
 */
#include "formats/NumberFormat.h"

#include "base/Exception.h"
#include "base/Locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Turns a decimal comma with point grouping into a point decimal: "1.234,5-" becomes "-1.234,5",
// then "-1234,5", then "-1234.5". A trailing minus moves to the front and takes the text before
// the first '-'.
QString commaToPoint(QString t)
{
    if (t.endsWith(QLatin1Char('-')))
        t = QLatin1Char('-') + t.left(t.indexOf(QLatin1Char('-')));
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

// Strips one pair of enclosing quotes and undoes doubled quotes inside: 'it''s' gives it's. Texts
// shorter than two characters, or not enclosed, come back unchanged.
QString unquote(const QString& text, QChar quote)
{
    if (text.size() >= 2 && text.front() == quote && text.back() == quote) {
        QString inner = text.mid(1, text.size() - 2);
        return inner.replace(QString(2, quote), QString(quote));
    }
    return text;
}

// Returns the text after the first occurrence of prefix, less one trailing ')': "NumberInt(42)"
// gives "42".
QString afterPrefix(const QString& t, const QString& prefix)
{
    QString rest = t.mid(t.indexOf(prefix) + prefix.size());
    if (rest.endsWith(QLatin1Char(')')))
        rest.chop(1);
    return rest;
}

} // namespace

// The array is indexed by the enum's value, so the names must follow the enum's order.
QString NumberFormatName(TNumberFormat format)
{
    static const char* const names[] = {"nfUndefined", "nfNethedland", "nfBoolean",    "nfHex",
                                        "nfDollar",    "nfNumberInt",  "nfNumberLong", "nfNormal"};
    return QLatin1String(names[int(format)]);
}

// The separator is read from the current locale once, when the parser is constructed.
TNumberFormatParser::TNumberFormatParser() : DecimalSeparator(Locale::Current().decimalSeparator) {}

// The tests run in order and the first hit wins, so a trailing minus beats every other form.
TNumberFormat TNumberFormatParser::DetectNumberFormat(const QString& t) const
{
    if (t.endsWith(QLatin1Char('-')))
        return nfNethedland;
    const auto comma = t.indexOf(QLatin1Char(','));
    // A point after the comma makes the comma a thousands separator (1,234.50).
    if (comma >= 0 && comma + 1 < t.size() && !t.mid(comma + 1).contains(QLatin1Char('.'))) {
        // Only the first comma counts. Exactly three characters after it is ambiguous (1,234). It
        // is a decimal comma when the whole part is "0" (0,125) or the locale writes decimals with
        // a comma. Otherwise the text falls through to the later tests. Any other length means a
        // decimal comma (12,5), unless a second comma follows (1,234,567).
        const QString after = t.mid(comma + 1);
        if (after.size() == 3) {
            if (t.left(comma) == QLatin1String("0") || DecimalSeparator == QLatin1Char(','))
                return nfNethedland;
        } else if (!after.contains(QLatin1Char(','))) {
            return nfNethedland;
        }
    }
    static const QStringList booleans = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("y"),
                                         QStringLiteral("n"),    QStringLiteral("yes"),   QStringLiteral("no"),
                                         QStringLiteral("是"),   QStringLiteral("否")};
    const QString trimmed = t.trimmed();
    if (booleans.contains(trimmed.toLower()))
        return nfBoolean;
    if (IsExplicitHex(t))
        return nfHex;
    if (trimmed.startsWith(QLatin1Char('$')) || trimmed.startsWith(QLatin1String("US$")))
        return nfDollar;
    if (trimmed.startsWith(QLatin1String("NumberInt")))
        return nfNumberInt;
    if (trimmed.startsWith(QLatin1String("NumberLong")))
        return nfNumberLong;
    return nfNormal;
}

QString TNumberFormatParser::ConvertNumber(const QString& t, TNumberFormat format, const QString& target) const
{
    // Only the exact target "DB" counts as the database; every other target gets the locale's
    // separators.
    const bool db = target == QLatin1String("DB");
    QString r;
    switch (format) {
    // For a non-DB target in a comma locale, the text is already in the locale's form and stays as
    // it is.
    case nfNethedland: r = !db && DecimalSeparator == QLatin1Char(',') ? t : commaToPoint(t); break;
    case nfBoolean: {
        static const QStringList yes = {QStringLiteral("true"), QStringLiteral("y"), QStringLiteral("yes"),
                                        QStringLiteral("是")};
        // Any word other than the yes words gives 0, including "false", "no" and unknown words.
        r = yes.contains(t.trimmed().toLower()) ? QStringLiteral("1") : QStringLiteral("0");
        break;
    }
    case nfHex: {
        // Every digit kept: the exact integer, not a rounded double.
        QString digits = t.trimmed();
        if (IsExplicitHex(digits))
            digits = digits.mid(2);
        bool ok = false;
        // Parses base 16 into 64 bits, so "0xFF" gives "255". Too many digits or a non-hex digit
        // fail and raise.
        const qulonglong v = digits.toULongLong(&ok, 16);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(t));
        r = QString::number(v);
        break;
    }
    case nfDollar:
        // Thousands separators go too: "$1,234.50" is 1234.50.
        r = t.mid(t.indexOf(QLatin1Char('$')) + 1);
        // A '$' inside "US$" is found as well. In a comma locale the comma is the decimal mark and
        // stays.
        if (DecimalSeparator != QLatin1Char(','))
            r.remove(QLatin1Char(','));
        break;
    case nfNumberInt: r = afterPrefix(t, QStringLiteral("NumberInt(")); break;
    case nfNumberLong: r = afterPrefix(t, QStringLiteral("NumberLong(")); break;
    case nfNormal:
    case nfUndefined:
        r = t;
        // For a non-DB target in a comma locale, points become the decimal comma. Otherwise commas
        // are grouping and are removed: "1,234.5" gives "1234.5".
        if (!db && DecimalSeparator == QLatin1Char(','))
            r.replace(QLatin1Char('.'), QLatin1Char(','));
        else
            r.remove(QLatin1Char(','));
        break;
    }
    // For other locales a point becomes the locale's separator, which changes nothing when that
    // separator is '.'.
    if (!db && DecimalSeparator != QLatin1Char(' ') && DecimalSeparator != QLatin1Char(','))
        r.replace(QLatin1Char('.'), DecimalSeparator);
    // Single quotes come off before double ones, so '"5"' ends as 5.
    r = unquote(r, QLatin1Char('\''));
    r = unquote(r, QLatin1Char('"'));
    return r.trimmed();
}

bool TNumberFormatParser::IsExplicitHex(const QString& text)
{
    // Every number value of a load passes here: no copy unless it may be one.
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start >= text.size() || text.at(start) != QLatin1Char('0'))
        return false;
    const QString t = text.trimmed();
    // At least one hex digit must follow "0x", and only ASCII 0–9, a–f and A–F count: "0x" alone
    // or "0x1g" is not hex.
    if (t.size() < 3 || t.at(0) != QLatin1Char('0') || (t.at(1) != QLatin1Char('x') && t.at(1) != QLatin1Char('X')))
        return false;
    for (qsizetype i = 2; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Forms with no mark of their own (plain, nfNethedland, undefined) accept every text. The others
// need the same mark in the trimmed text that DetectNumberFormat looks for.
bool TNumberFormatParser::HasMarkOf(TNumberFormat format, const QString& text)
{
    if (format != nfHex && format != nfDollar && format != nfNumberInt && format != nfNumberLong && format != nfBoolean)
        return true;
    const QString t = text.trimmed();
    switch (format) {
    case nfHex: return IsExplicitHex(t);
    case nfDollar: return t.startsWith(QLatin1Char('$')) || t.startsWith(QLatin1String("US$"));
    case nfNumberInt: return t.startsWith(QLatin1String("NumberInt"));
    case nfNumberLong: return t.startsWith(QLatin1String("NumberLong"));
    case nfBoolean: {
        static const QStringList words = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("y"),
                                          QStringLiteral("n"),    QStringLiteral("yes"),   QStringLiteral("no"),
                                          QStringLiteral("是"),   QStringLiteral("否")};
        return words.contains(t.toLower());
    }
    default: return true;
    }
}

// Writes a number with an exponent as plain digits: "-2.5E3" gives "-2500". A text it cannot read
// comes back unchanged and untrimmed.
QString ExpandScientific(const QString& text)
{
    // Most numbers have no exponent: they leave without a copy.
    bool hasExponent = false;
    for (const QChar c : text)
        if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            hasExponent = true;
            break;
        }
    if (!hasExponent)
        return text;
    const QString t = text.trimmed();
    const auto e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    // An 'e' at the start leaves no mantissa to scale.
    if (e <= 0)
        return text;
    QString mantissa = t.left(e);
    bool ok = false;
    const int exponent = t.mid(e + 1).toInt(&ok);
    // The exponent must be an int within ±10000, which bounds the zeros padded below.
    if (!ok || exponent > 10000 || exponent < -10000)
        return text;
    QString sign;
    if (mantissa.startsWith(QLatin1Char('-')) || mantissa.startsWith(QLatin1Char('+'))) {
        if (mantissa.startsWith(QLatin1Char('-')))
            sign = QStringLiteral("-");
        mantissa.remove(0, 1);
    }
    const auto point = mantissa.indexOf(QLatin1Char('.'));
    QString digits = point < 0 ? mantissa : mantissa.left(point) + mantissa.mid(point + 1);
    if (digits.isEmpty())
        return text;
    // isDigit also accepts non-ASCII digits, so the > '9' test keeps only 0–9. A second point also
    // fails here.
    for (const QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return text;
    // The decimal point sits after this many digits.
    qsizetype at = (point < 0 ? mantissa.size() : point) + exponent;
    // Trace "1.5e-3": digits are "15" and at = 1 − 3 = −2. Two zeros go in front, giving "0015"
    // with the point at 0, and the result "0.0015".
    if (at <= 0) {
        digits = QString(-at, QLatin1Char('0')) + digits;
        at = 0;
    } else if (at > digits.size()) {
        digits += QString(at - digits.size(), QLatin1Char('0'));
    }
    QString whole = digits.left(at);
    QString fraction = digits.mid(at);
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    // A zero result drops its sign: "-0e5" gives "0".
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    return (zero ? QString() : sign) + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

// Writes a double with sep as decimal mark. Output is positional from 1E-5 up to 15 integer
// digits, or 16 for a whole number up to 2^53, and scientific outside that range: 1,5E-6 with sep
// ','.
QString FormatDouble(double value, QChar sep)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The shortest digits that read back as the same double (to_chars
    // finds them) and their exponent: d.ddde±XX. Every double of every row
    // passes here, so the text is built in place.
    char e[40];
    const char* const end = std::to_chars(e, e + sizeof e, std::fabs(value), std::chars_format::scientific).ptr;
    const char* const at = std::find(static_cast<const char*>(e), end, 'e');
    char digits[20];
    int count = 0;
    // Shortest round-trip output of a double has at most 17 significant digits, so 20 slots are
    // enough.
    for (const char* p = e; p < at && count < 20; ++p)
        if (*p != '.')
            digits[count++] = *p;
    int exponent = 0;
    // from_chars rejects a leading '+', so the '+' is skipped; a '-' it reads itself.
    std::from_chars(at + 1 + (at[1] == '+' ? 1 : 0), end, exponent);
    // Trailing zeros are dropped but one digit always stays, so 0 gives "0".
    while (count > 1 && digits[count - 1] == '0')
        --count;

    QChar out[48];
    int n = 0;
    const auto put = [&](char c) { out[n++] = QLatin1Char(c); };
    if (std::signbit(value))
        put('-');
    // A whole number up to 2^53 keeps all its digits (a time stamp, an id).
    const bool wholeDigits = exponent == 15 && std::fabs(value) <= 9007199254740992.0 && std::floor(value) == value;
    if (exponent < -5 || (exponent >= 15 && !wholeDigits)) {
        // Scientific below 0.00001 and from 16 integer digits on: 1.5E-6, 1E20.
        put(digits[0]);
        if (count > 1) {
            out[n++] = sep;
            for (int i = 1; i < count; ++i)
                put(digits[i]);
        }
        put('E');
        char x[8];
        const char* xend = std::to_chars(x, x + sizeof x, exponent).ptr;
        for (const char* p = x; p < xend; ++p)
            put(*p);
    } else if (exponent < 0) {
        // Trace 0.00123: the digits are "123" and the exponent is −3. The output is "0", the
        // separator, −exponent−1 = 2 zeros, then the digits.
        put('0');
        out[n++] = sep;
        for (int i = 0; i < -exponent - 1; ++i)
            put('0');
        for (int i = 0; i < count; ++i)
            put(digits[i]);
    } else {
        // Integer places beyond the digits from to_chars are filled with zeros: 1.5e3 has digits
        // "15" and is written "1500".
        const int integerDigits = exponent + 1;
        for (int i = 0; i < integerDigits; ++i)
            put(i < count ? digits[i] : '0');
        if (count > integerDigits) {
            out[n++] = sep;
            for (int i = integerDigits; i < count; ++i)
                put(digits[i]);
        }
    }
    return QString(out, n);
}
