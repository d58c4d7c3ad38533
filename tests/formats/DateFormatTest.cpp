/*
 * Tests date handling in three layers: a detector that names the layout one text matches, a parser
 * that turns layout names into server notations, and a picture check. The parser also picks one
 * layout for a column of samples and rewrites values before they are sent. The picture check
 * accepts only date fields, separators and quoted text. The detector's layout table and the sample
 * table are paired by index, so they must stay the same length and in the same order. Tests that
 * change the process locale put it back through a guard.
 */
#include "formats/DateFormat.h"
#include "base/Locale.h"
#include "formats/DateLayouts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Saves the current locale when constructed and restores it when destroyed, so the German locale
// set in ConvertValue cannot leak into later tests, even when an assertion returns early.
struct LocaleGuard {
    Locale saved = Locale::Current();
    ~LocaleGuard() { Locale::SetCurrent(saved); }
};

} // namespace

TEST(DateDetector, EveryLayoutWithASampleAndANearMiss)
{
    const TDateFormatDetector detector;
    // Layouts are tried in table order, and the sample table must list them in that same trial
    // order.
    ASSERT_EQ(detector.Layouts().size(), 89u);
    ASSERT_EQ(std::size(kDateLayoutSamples), 89u);
    for (size_t i = 0; i < std::size(kDateLayoutSamples); ++i) {
        const auto& s = kDateLayoutSamples[i];
        EXPECT_EQ(detector.Layouts()[i].Name, QString::fromLatin1(s.name)) << "trial order at " << i;
        EXPECT_EQ(detector.Detect(QString::fromUtf8(s.sample)), QString::fromLatin1(s.name)) << s.sample;
        // A character the layout cannot start with.
        const bool monthWordFirst = detector.Layouts()[i].Pattern.startsWith(QLatin1String("^([^\\d"));
        const QString nearMiss =
            (monthWordFirst ? QStringLiteral("1") : QStringLiteral("x")) + QString::fromUtf8(s.sample);
        // Only this layout has to reject the changed text; some other layout may still match it.
        EXPECT_NE(detector.Detect(nearMiss), QString::fromLatin1(s.name)) << nearMiss.toStdString();
    }
}

TEST(DateDetector, EdgeCases)
{
    const TDateFormatDetector d;
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"2015-03-04", "yyyy-mm-dd"},
        {"  2015-03-04 ", "yyyy-mm-dd"},
        {"\"2015-03-04\"", "yyyy-mm-dd"},
        {"'2015-03-04'", "yyyy-mm-dd"},
        {"03/04/2015", "mm/dd/yyyy"},
        {"13/04/2015", "dd/mm/yyyy"},
        {"03-04-2015", "dd-mm-yyyy"},
        {"10.05.12", "yy.mm.dd"},
        {"25.05.98", "dd.mm.yy"},
        {"2015", "Excel Date"},
        {"0.5", "Excel Time"},
        {"42005.25", "Excel DateTime"},
        {"1234567", "Cannot Detect"},
        {"200112", "yymmdd"},
        {"201501", "yyyymm"},
        {"2015-03-04t10:20:30z", "yyyy-mm-ddThh24:mi:ssZ"},
        {"Mar 4, 2015", "mon dd, yyyy"},
        {"4 MAR 2015", "dd mon yyyy"},
        {"", "Cannot Detect"},
        {"März 4, 2015", "mon dd, yyyy"},
        {"|5/03/2015", "dd/mm/yyyy"}, // "[1|2]" admits "|" as a day digit
    };
    // Surrounding spaces and one pair of single or double quotes are ignored. 03/04/2015 is taken
    // month first, while a first field of 13 can only be a day. A bare year reads as an Excel
    // date, 0.5 as an Excel time and 42005.25 as an Excel date-time, yet seven digits match
    // nothing. Lower-case t and z still match the ISO layout.
    for (const auto& c : cases)
        EXPECT_EQ(d.Detect(QString::fromUtf8(c.text)), QString::fromLatin1(c.name)) << c.text;
    // Long and odd texts are no problem.
    EXPECT_EQ(d.Detect(QString(1 << 20, QLatin1Char('7'))), QStringLiteral("Cannot Detect"));
}

TEST(DateParser, NotationsAndChoices)
{
    TPostgresDateFormatParser p;
    // 86 choices are Auto Detect plus the 85 server formats, and each notation appears once.
    EXPECT_EQ(p.FormatChoices().size(), 86);
    EXPECT_EQ(p.FormatChoices().front(), QStringLiteral("Auto Detect"));
    EXPECT_EQ(p.FormatChoices().count(QStringLiteral("YYYY-MM-DD HH24:MI:SS.MS")), 1);
    EXPECT_EQ(p.ServerFormats().size(), 85);
    // MS maps to a three-digit fraction and US to a nine-digit one.
    EXPECT_EQ(p.FormatNameOf(QStringLiteral("YYYY-MM-DD HH24:MI:SS.MS")), QStringLiteral("yyyy-mm-dd hh24:mi:ss.fff"));
    EXPECT_EQ(p.FormatNameOf(QStringLiteral("YYYY-MM-DD HH24:MI:SS.US")),
              QStringLiteral("yyyy-mm-dd hh24:mi:ss.fffffffff"));
    const struct {
        const char* name;
        const char* notation;
    } cases[] = {
        {"yyyy-mm-ddThh24:mi:ss.fffTZR", "YYYY-MM-DD\"T\"HH24:MI:SS.MSTZR"},
        {"yyyy-mm-dd hh24:mi:ss", "YYYY-MM-DD HH24:MI:SS"},
        {"Excel DateTime", "EXCEL DATETIME"},
        {"Cannot Detect", "CANNOT DETECT"},
    };
    // Notations are upper-cased, a literal T is quoted, and fff becomes MS; texts that are no
    // layout name, such as Cannot Detect, are only upper-cased.
    for (const auto& c : cases)
        EXPECT_EQ(p.TranslateFormat(QString::fromLatin1(c.name)), QString::fromLatin1(c.notation));
    // Matches the text that ConvertValue makes of an Excel date-time, shown in the ConvertValue
    // test.
    EXPECT_EQ(p.ToServerFormat(QStringLiteral("EXCEL DATETIME"), 0), QStringLiteral("YYYY-MM-DD HH24:MI:SS"));
    // The offset is read by the server, not dropped.
    EXPECT_EQ(p.ToServerFormat(QStringLiteral("YYYY-MM-DD HH24:MI:SSTZR"), 0),
              QStringLiteral("YYYY-MM-DD HH24:MI:SSTZH:TZM"));
    // The GMT prefix is dropped and the zone is spelled as hours and minutes.
    EXPECT_EQ(p.ToServerFormat(QStringLiteral("dy mon dd yyyy hh24:mi:ss GMTTZR"), 0),
              QStringLiteral("DY MON DD YYYY HH24:MI:SS TZH:TZM"));
    EXPECT_EQ(p.GetDefaultFormat(), QStringLiteral("YYYY-MM-DD HH24:MI:SS"));
}

TEST(DateParser, ColumnDetection)
{
    TPostgresDateFormatParser p;
    const TSampleRows rows = {{QStringLiteral("1"), QStringLiteral("03/04/2015")},
                              {QStringLiteral("2"), QString()},
                              {QStringLiteral("3"), QStringLiteral("N/A")},
                              {QStringLiteral("4"), QStringLiteral("25/12/2015")}};
    // DetectColumnFormat gives the server notation and DetectColumnRawFormat gives the layout name
    // for the same column.
    EXPECT_EQ(p.DetectColumnFormat(rows, 1), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(p.DetectColumnRawFormat(rows, 1), QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(p.DetectColumnRawFormat({{QStringLiteral("2015-03-04")}, {QStringLiteral("N/A")}}, 0),
              QStringLiteral("Cannot Detect"))
        << "N/A is not skipped here";
    // Null samples tell nothing; without a usable sample the column reads the
    // reader's own date text (which also reads the default layout).
    EXPECT_EQ(
        p.DetectColumnFormat({{QStringLiteral("25/12/2015")}, {QStringLiteral("null")}, {QStringLiteral("(null)")}}, 0),
        QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(p.DetectColumnRawFormat({{QStringLiteral("25/12/2015")}, {QStringLiteral("null")}}, 0),
              QStringLiteral("dd/mm/yyyy"));
    const QString readersOwn = QStringLiteral("YYYY-MM-DD\"T\"HH24:MI:SS.MS");
    // With no sample, only nulls, or samples that no single layout reads, the column falls back to
    // the reader's own ISO notation with a quoted T.
    EXPECT_EQ(p.DetectColumnFormat({{QString()}, {QStringLiteral("null")}}, 0), readersOwn);
    EXPECT_EQ(p.DetectColumnFormat({{QStringLiteral("2015-03-04")}, {QStringLiteral("garbage")}}, 0), readersOwn);
    EXPECT_EQ(p.DetectColumnFormat({}, 0), readersOwn);
    EXPECT_EQ(p.DetectColumnRawFormat({{QStringLiteral("x")}}, 3), QStringLiteral("CANNOT DETECT"));
}

// "auto detect" takes the layout that reads every sample, keeps the longest
// fraction of a second, and tells of another layout that reads them all.
TEST(DateParser, TheLayoutThatReadsEverySample)
{
    TPostgresDateFormatParser p;
    // When two layouts read every sample, one is returned and the other goes to alternative; 03/04
    // and 05/06 fit both orders, and month first is returned. Fractions of 0, 1 and 3 digits fit
    // fff, while a 6-digit fraction lifts the layout to ffffff. Mixed layouts or no samples give
    // Cannot Detect.
    const struct {
        QStringList texts;
        const char* layout;
        const char* alternative;
    } cases[] = {
        {{QStringLiteral("25/12/2015"), QStringLiteral("03/04/2015")}, "dd/mm/yyyy", ""},
        {{QStringLiteral("03/04/2015"), QStringLiteral("25/12/2015")}, "dd/mm/yyyy", ""},
        {{QStringLiteral("03/04/2015"), QStringLiteral("05/06/2015")}, "mm/dd/yyyy", "dd/mm/yyyy"},
        {{QStringLiteral("2015-03-04 10:20:30"), QStringLiteral("2015-03-04 10:20:30.5"),
          QStringLiteral("2015-03-04 10:20:30.125")},
         "yyyy-mm-dd hh24:mi:ss.fff",
         ""},
        {{QStringLiteral("2015-03-04 10:20:30.123456"), QStringLiteral("2015-03-04 10:20:30")},
         "yyyy-mm-dd hh24:mi:ss.ffffff",
         ""},
        {{QStringLiteral("2015-03-04"), QStringLiteral("04/03/2015")}, "Cannot Detect", ""},
        {{}, "Cannot Detect", ""},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so an empty expectation checks that no second layout was reported.
        QString alternative;
        EXPECT_EQ(p.FittingLayout(c.texts, &alternative), QLatin1String(c.layout)) << c.texts.join(' ').toStdString();
        EXPECT_EQ(alternative, QLatin1String(c.alternative)) << c.texts.join(' ').toStdString();
    }
    // The column's detection takes it too, and keeps the other for the log.
    EXPECT_EQ(p.DetectColumnFormat({{QStringLiteral("03/04/2015")}, {QStringLiteral("25/12/2015")}}, 0),
              QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(p.DetectColumnFormat({{QStringLiteral("03/04/2015")}, {QStringLiteral("05/06/2015")}}, 0),
              QStringLiteral("MM/DD/YYYY"));
    // Holds the alternative from the latest detection on this parser, here from the call just
    // above.
    EXPECT_EQ(p.LastAlternative(), QStringLiteral("dd/mm/yyyy"));
}

TEST(DateParser, ConvertValue)
{
    LocaleGuard guard;
    TPostgresDateFormatParser p;
    // The fraction is the part of a day, so 0.5 is 12:00:00 and .25 is 06:00:00.
    EXPECT_EQ(p.ConvertValue(QStringLiteral("42005"), QStringLiteral("EXCEL DATE")), QStringLiteral("2015-01-01"));
    EXPECT_EQ(p.ConvertValue(QStringLiteral("0.5"), QStringLiteral("EXCEL TIME")), QStringLiteral("12:00:00"));
    EXPECT_EQ(p.ConvertValue(QStringLiteral("42005.25"), QStringLiteral("EXCEL DATETIME")),
              QStringLiteral("2015-01-01 06:00:00"));
    // Zones travel as +hh:mm, wherever they stand; "Z", GMT and a missing
    // zone are +00:00.
    const struct {
        const char* value;
        const char* format;
        const char* sent;
    } zones[] = {
        {"ISODate(\"2015-03-04T10:20:30.123Z\")", "ISODate", "2015-03-04T10:20:30.123+00:00"},
        {"2015-03-04 10:20:30+05:30", "YYYY-MM-DD HH24:MI:SSTZR", "2015-03-04 10:20:30+05:30"},
        {"2015-03-04 10:20:30-3", "YYYY-MM-DD HH24:MI:SSTZR", "2015-03-04 10:20:30-03:00"},
        {"2015-03-04 10:20:30", "YYYY-MM-DD HH24:MI:SSTZR", "2015-03-04 10:20:30+00:00"},
        {"2015-03-04T10:20:30Z", "yyyy-mm-ddThh24:mi:ssTZR", "2015-03-04T10:20:30+00:00"},
        {"Wed Mar 04 10:20:30 +0200 2015", "DY MON DD HH24:MI:SS TZR YYYY", "Wed mar 04 10:20:30 +02:00 2015"},
        {"Wed Mar 04 2015 10:20:30 GMT+0100", "dy mon dd yyyy hh24:mi:ss GMTTZR", "Wed mar 04 2015 10:20:30 +01:00"},
    };
    // A bare -3 becomes -03:00 and +0200 becomes +02:00, and month names are sent in lower case.
    for (const auto& z : zones)
        EXPECT_EQ(p.ConvertValue(QString::fromLatin1(z.value), QString::fromLatin1(z.format)),
                  QString::fromLatin1(z.sent))
            << z.value;
    // A format without a zone refuses an offset it would misread, and lets
    // a zero one pass.
    EXPECT_EQ(testsupport::MessageOf([&] {
                  p.ConvertValue(QStringLiteral("2015-03-04T10:20:30+05:30"),
                                 QStringLiteral("yyyy-mm-ddThh24:mi:ss.fff"));
              }),
              QStringLiteral("'2015-03-04T10:20:30+05:30' has a time zone after the time, which the date format "
                             "yyyy-mm-ddThh24:mi:ss.fff does not read"));
    // A Z offset is zero, so the value goes out unchanged.
    EXPECT_EQ(p.ConvertValue(QStringLiteral("2015-03-04T10:20:30Z"), QStringLiteral("yyyy-mm-ddThh24:mi:ss.fff")),
              QStringLiteral("2015-03-04T10:20:30Z"));
    // HasOffset is true for a nonzero offset in any of the shown spellings, and for CET. It is
    // false for +00:00, Z, bare UTC, GMT+00:00, an over-long +123456, or a -05:00 with no time
    // before it.
    for (const char* offset : {"2015-03-04T10:20:30+05:30", "10:20:30 -3", "2015-03-04 10:20:30+0530",
                               "10:20:30 GMT+0200", "10:20:30 UTC+2", "10:20:30 CET"})
        EXPECT_TRUE(TDateFormatParser::HasOffset(QString::fromLatin1(offset))) << offset;
    for (const char* none :
         {"2015-03-04", "2015-03-04 10:20:30", "2015-03-04 10:20:30.123", "10:20:30+00:00", "10:20:30Z",
          "10:20:30+123456", "-05:00", "10:20:30 UTC", "10:20:30 GMT+00:00", "Mar 04 2015"})
        EXPECT_FALSE(TDateFormatParser::HasOffset(QString::fromLatin1(none))) << none;
    EXPECT_EQ(p.ConvertValue(QStringLiteral("2015-03-04 10:20:30-2015"), QStringLiteral("YYYY-MM-DD")),
              QStringLiteral("2015-03-04 10:20:30-2015"))
        << "a format that ends with the date checks nothing";
    // US keeps six fraction digits, and 123456789 becomes 123456, not 123457, so the extra digits
    // are cut off rather than rounded.
    EXPECT_EQ(
        p.ConvertValue(QStringLiteral("2015-03-04 10:20:30.123456789"), QStringLiteral("YYYY-MM-DD HH24:MI:SS.US")),
        QStringLiteral("2015-03-04 10:20:30.123456"));
    // Empty input stays empty and unreadable text passes through, but an Excel serial outside the
    // date range throws.
    EXPECT_EQ(p.ConvertValue(QString(), QStringLiteral("YYYY-MM-DD")), QString());
    EXPECT_EQ(p.ConvertValue(QStringLiteral("not a date"), QStringLiteral("YYYY-MM-DD")), QStringLiteral("not a date"));
    EXPECT_TRUE(testsupport::MessageOf([&] {
                    p.ConvertValue(QStringLiteral("99999999"), QStringLiteral("EXCEL DATE"));
                }).endsWith(QStringLiteral("is not a valid date and time")));

    // With the German locale current, the month abbreviation Okt. is read and sent as the
    // lower-case oct.
    Locale::SetCurrent(Locale::FromQLocale(QLocale(QLocale::German, QLocale::Germany)));
    TPostgresDateFormatParser german;
    EXPECT_EQ(german.ConvertValue(QStringLiteral("4 Okt. 2015"), QStringLiteral("DD MON YYYY")),
              QStringLiteral("4 oct 2015"));
}

TEST(DateParser, ParseDateTime)
{
    TPostgresDateFormatParser p;
    const auto text = [&](const char* v, const char* f) {
        return p.ParseDateTime(QString::fromLatin1(v), QString::fromLatin1(f))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    // 15 reads as 2015 and PM adds 12 hours. The +02:00 offset is dropped without being applied,
    // so 10:20:30 stays 10:20:30. Unmatched text yields 1900-01-01, while an impossible date or an
    // unknown layout throws.
    EXPECT_EQ(text("31/12/15", "DD/MM/YY"), QStringLiteral("2015-12-31 00:00:00.000"));
    EXPECT_EQ(text("2015-03-04 10:20:30.123", "yyyy-mm-dd hh24:mi:ss.fff"), QStringLiteral("2015-03-04 10:20:30.123"));
    EXPECT_EQ(text("Mar 4 2015 10:20PM", "mon dd yyyy hh:miAM"), QStringLiteral("2015-03-04 22:20:00.000"));
    EXPECT_EQ(text("2015-03-04T10:20:30+02:00", "yyyy-mm-ddThh24:mi:ssTZR"), QStringLiteral("2015-03-04 10:20:30.000"));
    EXPECT_EQ(text("nonsense", "YYYY-MM-DD"), QStringLiteral("1900-01-01 00:00:00.000"));
    EXPECT_THROW(p.ParseDateTime(QStringLiteral("2015-02-30"), QStringLiteral("YYYY-MM-DD")), Exception);
    EXPECT_THROW(p.ParseDateTime(QStringLiteral("x"), QStringLiteral("no such layout")), Exception);
}

TEST(DatePicture, OnlyFieldsSeparatorsAndQuotedText)
{
    // Empty text, field letters, the separators - . : / , _ + ; and double-quoted text pass.
    // Single quotes, parentheses, backslash, backtick, $, *, a newline, an unclosed double quote,
    // a non-breaking space and plain words that are no picture are refused.
    for (const char* picture : {"", "yyyy-mm-dd", "DD.MM.YYYY HH24:MI:SS", "YYYY-MM-DD\"T\"HH24:MI:SS.US",
                                "Mon DD, YYYY", "dd/mm/yyyy hh:nn:ss AM;PM", "Detect", "YYYY_MM+DD"})
        EXPECT_TRUE(IsDatePicture(QString::fromUtf8(picture))) << picture;
    for (const char* refused : {"YYYY') || (select 1)::text || ('", "to_date(ParamName, 'YYYY')", "paramname", "DD\"x",
                                "YYYY\nMM", "YYYY`MM", "YYYY\\MM", "DD$1", "MM*DD", "DD\u00a0MM"})
        EXPECT_FALSE(IsDatePicture(QString::fromUtf8(refused))) << refused;
    try {
        // The message names both the picture and the place passed in.
        CheckDatePicture(QStringLiteral("DD'"), QStringLiteral("field d in \"s.uld\""));
        ADD_FAILURE() << "a quote passed";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("The date format \"DD'\" of field d in \"s.uld\" is no date picture")))
            << e.what();
    }
}
