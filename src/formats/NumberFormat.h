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

// A double in general format: up to 15 significant digits, no needless
// zeros, scientific (1E20, 1.5E-6) below 0.00001 or beyond 15 integer digits.
QString FormatDouble(double value, QChar decimalSeparator);

// Recognises the form of a number text and rewrites texts of that form as
// plain numbers, for a parameter ("DB") or for a SQL literal (any other target).
class TNumberFormatParser {
public:
    TNumberFormatParser();
    explicit TNumberFormatParser(QChar decimalSeparator) : DecimalSeparator(decimalSeparator) {}

    QChar DecimalSeparator;

    TNumberFormat DetectNumberFormat(const QString& text) const;
    // Raises the integer-conversion error for nfHex text that is no hexadecimal.
    QString ConvertNumber(const QString& text, TNumberFormat format, const QString& target) const;
};
