/*
 * Tests how number texts are read and written. A parser built around a decimal separator names the
 * form a text takes. It rewrites the text either for DB, with a point, or for SQL, with the
 * parser's own separator. Scientific notation is spelled out in plain digits. A double formatter's
 * text must read back as the identical bit pattern. The form passed to ConvertNumber decides how
 * the text is cleaned, so each case converts with the form it was detected as.
 */
#include "formats/NumberFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

TEST(NumberFormat, FormsAndConversions)
{
    const TNumberFormatParser point(QLatin1Char('.'));
    // 1.234,56 has its comma after the last point, so it is nfNethedland with point thousands,
    // while 1,234 under a point parser is a thousands group. A trailing minus moves to the front,
    // and quotes around a number are removed.
    const struct {
        QString text;
        TNumberFormat form;
        const char* db;
        const char* sql;
    } cases[] = {
        {QStringLiteral("1.234,56"), nfNethedland, "1234.56", "1234.56"},
        {QStringLiteral("1,234"), nfNormal, "1234", "1234"},
        {QStringLiteral("0,123"), nfNethedland, "0.123", "0.123"},
        {QStringLiteral("1,234,567.89"), nfNormal, "1234567.89", "1234567.89"},
        {QStringLiteral("123-"), nfNethedland, "-123", "-123"},
        {QStringLiteral("true"), nfBoolean, "1", "1"},
        {QStringLiteral(" Y "), nfBoolean, "1", "1"},
        {QStringLiteral("是"), nfBoolean, "1", "1"},
        {QStringLiteral("no"), nfBoolean, "0", "0"},
        {QStringLiteral("n"), nfBoolean, "0", "0"},
        {QStringLiteral("false"), nfBoolean, "0", "0"},
        {QStringLiteral("否"), nfBoolean, "0", "0"},
        // Hexadecimal only with 0x, every digit kept; texts that could be
        // read another way (1E3) or are no number (ABC, 1A) are never hex.
        {QStringLiteral("0x1A"), nfHex, "26", "26"},
        {QStringLiteral("0XfFFFFFFFFFFFFFF"), nfHex, "1152921504606846975", "1152921504606846975"},
        {QStringLiteral("1A"), nfNormal, "1A", "1A"},
        {QStringLiteral("ABC"), nfNormal, "ABC", "ABC"},
        {QStringLiteral("1E3"), nfNormal, "1E3", "1E3"},
        {QStringLiteral("ff"), nfNormal, "ff", "ff"},
        {QStringLiteral("$1234.50"), nfDollar, "1234.50", "1234.50"},
        {QStringLiteral("$1,234"), nfDollar, "1234", "1234"},
        {QStringLiteral("US$12"), nfDollar, "12", "12"},
        {QStringLiteral("$1,234.50"), nfDollar, "1234.50", "1234.50"},
        {QStringLiteral("1,234.50"), nfNormal, "1234.50", "1234.50"},
        {QStringLiteral("NumberInt(5)"), nfNumberInt, "5", "5"},
        {QStringLiteral("NumberLong(123)"), nfNumberLong, "123", "123"},
        {QStringLiteral("'12.5'"), nfNormal, "12.5", "12.5"},
        {QStringLiteral("\"7\""), nfNormal, "7", "7"},
        {QString(), nfNormal, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(point.DetectNumberFormat(c.text), c.form) << c.text.toStdString();
        EXPECT_EQ(point.ConvertNumber(c.text, c.form, QStringLiteral("DB")), QString::fromUtf8(c.db))
            << c.text.toStdString();
        EXPECT_EQ(point.ConvertNumber(c.text, c.form, QStringLiteral("SQL")), QString::fromUtf8(c.sql))
            << c.text.toStdString();
    }
    // zz holds no hex digits, so converting it as hex throws instead of passing it through.
    EXPECT_THROW(point.ConvertNumber(QStringLiteral("zz"), nfHex, QStringLiteral("DB")), Exception);
    EXPECT_EQ(NumberFormatName(nfNethedland), QStringLiteral("nfNethedland"));
}

TEST(NumberFormat, ScientificNotationWrittenOut)
{
    // The mantissa's digits shift by the exponent and trailing zeros drop, so 12.50E1 gives 125
    // and -2.5E-7 gives -0.00000025, while a zero loses its sign. Text without both a mantissa and
    // an exponent, and 1e99999, come back as given.
    const struct {
        const char* text;
        const char* plain;
    } cases[] = {
        {"1E16", "10000000000000000"},
        {"1e3", "1000"},
        {"-2.5E-7", "-0.00000025"},
        {"1.5E-6", "0.0000015"},
        {"+1.25e2", "125"},
        {"1.23456789012346E15", "1234567890123460"},
        {"0E5", "0"},
        {"-0e0", "0"},
        {"12.50E1", "125"},
        {"1E", "1E"},
        {"E5", "E5"},
        {"12", "12"},
        {"abc", "abc"},
        {"1.5", "1.5"},
        {"1e99999", "1e99999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandScientific(QString::fromLatin1(c.text)), QString::fromLatin1(c.plain)) << c.text;
}

TEST(NumberFormat, CommaDecimalRegion)
{
    const TNumberFormatParser comma(QLatin1Char(','));
    // Under a comma separator, 1,234 is the decimal 1.234 rather than a thousands group, unlike
    // under the point parser above.
    EXPECT_EQ(comma.DetectNumberFormat(QStringLiteral("1,234")), nfNethedland) << "three digits after a decimal comma";
    EXPECT_EQ(comma.ConvertNumber(QStringLiteral("1,234"), nfNethedland, QStringLiteral("DB")),
              QStringLiteral("1.234"));
    EXPECT_EQ(comma.ConvertNumber(QStringLiteral("1,234"), nfNethedland, QStringLiteral("SQL")),
              QStringLiteral("1,234"));
    // Only SQL output takes the parser's separator, so 12.5 becomes 12,5 here and 12/5 below,
    // while DB keeps the point.
    EXPECT_EQ(comma.ConvertNumber(QStringLiteral("12.5"), nfNormal, QStringLiteral("SQL")), QStringLiteral("12,5"));
    EXPECT_EQ(comma.ConvertNumber(QStringLiteral("12.5"), nfNormal, QStringLiteral("DB")), QStringLiteral("12.5"));
    const TNumberFormatParser other(QLatin1Char('/'));
    EXPECT_EQ(other.ConvertNumber(QStringLiteral("12.5"), nfNormal, QStringLiteral("SQL")), QStringLiteral("12/5"));
}

// Doubles as text: the shortest digits that read back as the same double,
// plain from 0.00001 up to 15 integer digits (16 for whole numbers up to
// 2^53), scientific outside.
TEST(NumberFormat, DoublesFollowTheRenderingRule)
{
    // 0.0000099 is already scientific, and 15 integer digits stay plain with their fraction.
    // 1234567890123456.5 and 9007199254740994 switch to E15, being past the whole-and-exact range.
    // Exponents use an upper-case E with no plus sign, and -0 keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.00001, "0.00001"},
        {0.00005, "0.00005"},
        {-0.00005, "-0.00005"},
        {0.0001, "0.0001"},
        {0.000123456, "0.000123456"},
        {0.0000099, "9.9E-6"},
        {0.0000015, "1.5E-6"},
        {-0.0000015, "-1.5E-6"},
        {1.5, "1.5"},
        {-17.25, "-17.25"},
        {18.0, "18"},
        {100.0, "100"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2.9999999999999996, "2.9999999999999996"},
        {123456789012345.0, "123456789012345"},
        {123456789012345.67, "123456789012345.67"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000"},
        {-1e15, "-1000000000000000"},
        {1234567890123456.0, "1234567890123456"},   // whole and exact: every digit
        {-9007199254740992.0, "-9007199254740992"}, // 2^53, the last exact one
        {1234567890123456.5, "1.2345678901234565E15"},
        {9007199254740994.0, "9.007199254740994E15"},
        {1152921504606846976.0, "1.152921504606847E18"},
        {1e20, "1E20"},
        {2.5e-300, "2.5E-300"},
        {12345.678901234567, "12345.678901234567"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {4.9406564584124654e-324, "5E-324"},
        {-0.0, "-0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDouble(c.value, QLatin1Char('.')), QString::fromLatin1(c.text)) << c.text;
    // The separator replaces the point in both the plain and the scientific forms.
    EXPECT_EQ(FormatDouble(0.00005, QLatin1Char(',')), QStringLiteral("0,00005"));
    EXPECT_EQ(FormatDouble(1.5e-6, QLatin1Char(',')), QStringLiteral("1,5E-6"));
    EXPECT_EQ(FormatDouble(0, QLatin1Char('.')), QStringLiteral("0"));
    EXPECT_EQ(FormatDouble(std::numeric_limits<double>::infinity(), QLatin1Char('.')), QStringLiteral("INF"));
    EXPECT_EQ(FormatDouble(std::nan(""), QLatin1Char('.')), QStringLiteral("NAN"));

    // Every text reads back as the double it came from.
    std::mt19937_64 random(20261213);
    // Random 64-bit patterns cover subnormals, huge exponents and both signs. Non-finite patterns
    // are skipped, and every other one must survive the round trip.
    for (int i = 0; i < 200000; ++i) {
        const quint64 bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        const QString text = FormatDouble(value, QLatin1Char('.'));
        const QByteArray utf8 = text.toLatin1();
        double back = 0;
        // from_chars reads only the point form and ignores the locale, which is why the text is
        // made with a point separator.
        std::from_chars(utf8.constData(), utf8.constData() + utf8.size(), back);
        // Comparing bytes rather than values also tells -0 from 0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text.toStdString();
    }
}
