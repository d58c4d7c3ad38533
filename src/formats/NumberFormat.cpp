#include "formats/NumberFormat.h"

#include "base/Exception.h"
#include "base/Locale.h"

#include <cmath>

namespace {

QString commaToPoint(QString t)
{
    if (t.endsWith(QLatin1Char('-')))
        t = QLatin1Char('-') + t.left(t.indexOf(QLatin1Char('-')));
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

QString unquote(const QString& text, QChar quote)
{
    if (text.size() >= 2 && text.front() == quote && text.back() == quote) {
        QString inner = text.mid(1, text.size() - 2);
        return inner.replace(QString(2, quote), QString(quote));
    }
    return text;
}

QString afterPrefix(const QString& t, const QString& prefix)
{
    QString rest = t.mid(t.indexOf(prefix) + prefix.size());
    if (rest.endsWith(QLatin1Char(')')))
        rest.chop(1);
    return rest;
}

} // namespace

QString NumberFormatName(TNumberFormat format)
{
    static const char* const names[] = {"nfUndefined", "nfNethedland", "nfBoolean",    "nfHex",
                                        "nfDollar",    "nfNumberInt",  "nfNumberLong", "nfNormal"};
    return QLatin1String(names[int(format)]);
}

TNumberFormatParser::TNumberFormatParser() : DecimalSeparator(Locale::Current().decimalSeparator) {}

TNumberFormat TNumberFormatParser::DetectNumberFormat(const QString& t) const
{
    if (t.endsWith(QLatin1Char('-')))
        return nfNethedland;
    const auto comma = t.indexOf(QLatin1Char(','));
    // A point after the comma makes the comma a thousands separator (1,234.50).
    if (comma >= 0 && comma + 1 < t.size() && !t.mid(comma + 1).contains(QLatin1Char('.'))) {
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
    if (!t.isEmpty()) {
        bool letter = false;
        bool all = true;
        for (const QChar c : t) {
            const bool digit = c.unicode() >= '0' && c.unicode() <= '9';
            const bool hexLetter = c.unicode() >= 'A' && c.unicode() <= 'F';
            all = all && (digit || hexLetter);
            letter = letter || hexLetter;
        }
        if (all && letter)
            return nfHex;
    }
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
    const bool db = target == QLatin1String("DB");
    QString r;
    switch (format) {
    case nfNethedland: r = !db && DecimalSeparator == QLatin1Char(',') ? t : commaToPoint(t); break;
    case nfBoolean: {
        static const QStringList yes = {QStringLiteral("true"), QStringLiteral("y"), QStringLiteral("yes"),
                                        QStringLiteral("是")};
        r = yes.contains(t.trimmed().toLower()) ? QStringLiteral("1") : QStringLiteral("0");
        break;
    }
    case nfHex: {
        bool ok = false;
        const qulonglong v = t.trimmed().toULongLong(&ok, 16);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(t));
        r = FormatDouble(double(qint64(v)), QLatin1Char('.'));
        break;
    }
    case nfDollar:
        // Thousands separators go too: "$1,234.50" is 1234.50.
        r = t.mid(t.indexOf(QLatin1Char('$')) + 1);
        if (DecimalSeparator != QLatin1Char(','))
            r.remove(QLatin1Char(','));
        break;
    case nfNumberInt: r = afterPrefix(t, QStringLiteral("NumberInt(")); break;
    case nfNumberLong: r = afterPrefix(t, QStringLiteral("NumberLong(")); break;
    case nfNormal:
    case nfUndefined:
        r = t;
        if (!db && DecimalSeparator == QLatin1Char(','))
            r.replace(QLatin1Char('.'), QLatin1Char(','));
        else
            r.remove(QLatin1Char(','));
        break;
    }
    if (!db && DecimalSeparator != QLatin1Char(' ') && DecimalSeparator != QLatin1Char(','))
        r.replace(QLatin1Char('.'), DecimalSeparator);
    r = unquote(r, QLatin1Char('\''));
    r = unquote(r, QLatin1Char('"'));
    return r.trimmed();
}

QString FormatDouble(double value, QChar sep)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    // The 15 significant digits and the exponent of the value rounded to them.
    const QString e = QString::number(std::fabs(value), 'e', 14); // d.dddddddddddddde±XX
    const auto at = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(at).remove(QLatin1Char('.'));
    const int exponent = e.mid(at + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString text = value < 0 ? QStringLiteral("-") : QString();
    if (exponent < -5 || exponent >= 15) {
        // Scientific below 0.00001 and from 16 integer digits on: 1.5E-6, 1E20.
        text += digits.left(1);
        if (digits.size() > 1)
            text += sep + digits.mid(1);
        return text + QLatin1Char('E') + QString::number(exponent);
    }
    if (exponent < 0)
        return text + QLatin1Char('0') + sep + QString(-exponent - 1, QLatin1Char('0')) + digits;
    const int integerDigits = exponent + 1;
    if (digits.size() <= integerDigits)
        return text + digits + QString(integerDigits - digits.size(), QLatin1Char('0'));
    return text + digits.left(integerDigits) + sep + digits.mid(integerDigits);
}
