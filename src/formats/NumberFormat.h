#pragma once

#include <QChar>
#include <QString>

// The ways numbers arrive as text.
enum TNumberFormat {
    nfUndefined = 0,
    nfNethedland = 1, // decimal comma or trailing minus
    nfBoolean = 2,
    nfHex = 3,
    nfDollar = 4,
    nfNumberInt = 5,
    nfNumberLong = 6,
    nfNormal = 7,
};

QString NumberFormatName(TNumberFormat format);

// A double as the shortest text that reads back as the same double (0.1,
// 0.30000000000000004), no needless zeros; scientific (1E20, 1.5E-6) below
// 0.00001 and beyond 15 integer digits, except a whole number up to 2^53,
// which keeps every digit. NaN and the infinities are NAN, INF and -INF.
QString FormatDouble(double value, QChar decimalSeparator);

// Recognises the form of a number text and rewrites texts of that form as
// plain numbers, for a parameter ("DB") or for a SQL literal (any other target).
class TNumberFormatParser {
public:
    TNumberFormatParser();
    explicit TNumberFormatParser(QChar decimalSeparator) : DecimalSeparator(decimalSeparator) {}

    QChar DecimalSeparator;

    // Hexadecimal is only the explicit form 0x1A (0X, any case of digits): a
    // text such as 1E3 or ABC that could be read another way never is.
    TNumberFormat DetectNumberFormat(const QString& text) const;
    // Raises the integer-conversion error for nfHex text that is no hexadecimal.
    QString ConvertNumber(const QString& text, TNumberFormat format, const QString& target) const;

    static bool IsExplicitHex(const QString& text);
    // Whether the text carries what the form is recognised by (the 0x, the
    // dollar sign, the NumberInt( or NumberLong( wrapper, a boolean word);
    // the other forms apply to any text.
    static bool HasMarkOf(TNumberFormat format, const QString& text);
};

// A number in scientific notation (1E16, -2.5e-7) written out in plain
// decimal digits, exactly (10000000000000000, -0.00000025); any other text
// unchanged.
QString ExpandScientific(const QString& text);
