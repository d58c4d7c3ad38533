/*
 * Checks how field kinds are named and classified, how they map to PostgreSQL column types, and
 * how TTableStruct and the date format matchers read sample rows. Sample rows can carry a type for
 * each value. ReadSourceSampleForFieldTypes turns them into FieldKinds, and TFieldKindTypeMap
 * turns each kind's name into type text. Order matters: SetDBType picks the date parser,
 * SetDestFields must come before a sample is read, and the map gives text only after SelectDBKind.
 * TConfigSettings::DefaultFieldType is global state shared across tests, so the test that sets it
 * resets it.
 */
#include "tables/TableStruct.h"
#include "base/Exception.h"
#include "formats/DateFormat.h"
#include "platform/ConfigSettings.h"
#include "postgres/FieldTypeMap.h"
#include "support/TestSupport.h"
#include "tables/DateFormatMatcher.h"
#include "tables/FieldType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sample of one column.
TSampleRows column(const QStringList& values)
{
    // Each value becomes a one-cell row, so the sample has one column and no Types; column({"1"})
    // is a single row {"1"}.
    TSampleRows rows;
    for (const QString& v : values)
        rows.append({v});
    return rows;
}

} // namespace

// Pins the enum's count and ordinals and checks the name round trip for every ordinal from 0 to
// 51; an unknown name reads back as ftUnknown.
TEST(FieldKinds, NamesOrdinalsAndClasses)
{
    EXPECT_EQ(FieldTypeCount, 52);
    EXPECT_EQ(int(ftLargeint), 25);
    EXPECT_EQ(int(ftTimeStampOffset), 49);
    EXPECT_EQ(FieldTypeName(ftWideMemo), QStringLiteral("ftWideMemo"));
    EXPECT_EQ(FieldTypeFromName(QStringLiteral("ftSingle")), ftSingle);
    EXPECT_EQ(FieldTypeFromName(QStringLiteral("nonsense")), ftUnknown);
    for (int i = 0; i < FieldTypeCount; ++i)
        EXPECT_EQ(FieldTypeFromName(FieldTypeName(TFieldType(i))), TFieldType(i));

    EXPECT_TRUE(IsDateTimeKind(ftTimeStampOffset));
    EXPECT_FALSE(IsDateTimeKind(ftString));
    EXPECT_TRUE(IsNumberKind(ftShortint));
    // The class tests pin membership exactly as the code has it: ftExtended is not a number kind,
    // while ftLargeint counts as float-like.
    EXPECT_FALSE(IsNumberKind(ftExtended));
    EXPECT_TRUE(IsIntegerLikeKind(ftAutoInc));
    EXPECT_TRUE(IsFloatLikeKind(ftLargeint));
    EXPECT_TRUE(IsLargeObjectKind(ftOraBlob));
    EXPECT_TRUE(IsLargeObjectKind(ftWideMemo));
    EXPECT_FALSE(IsLargeObjectKind(ftBytes));
}

TEST(FieldKinds, PostgresTypeMap)
{
    TFieldKindTypeMap map;
    // Before SelectDBKind the map has no table selected, so every kind gives empty text.
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftString")), QString()) << "no table selected";
    map.SelectDBKind(QStringLiteral("Postgres"));
    const struct {
        const char* kind;
        const char* type;
    } cases[] = {{"ftMemo", "text"},          {"ftTimeStamp", "timestamp"},
                 {"ftDateTime", "timestamp"}, {"ftFloat", "double precision"},
                 {"ftBCD", "numeric"},        {"ftInteger", "integer"},
                 {"ftString", "text"},        {"ftSmallint", "text"},
                 {"ftGuid", "uuid"},          {"ftObject", "jsonb"},
                 {"ftLargeint", "bigint"},    {"ftBlob", "bytea"},
                 {"ftBytes", "bit(127)"},     {"ftBoolean", "boolean"}};
    // The case's kind travels with each failure message, so a wrong row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(map.GetTypeText(QString::fromLatin1(c.kind)), QString::fromLatin1(c.type)) << c.kind;

    // A chosen length for strings; long or mixed texts (ftMemo) stay text.
    TConfigSettings::DefaultFieldType = QStringLiteral("varchar(100)");
    // The default replaces only the type used for ftString; ftInteger keeps its own type.
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftString")), QStringLiteral("varchar(100)"));
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftInteger")), QStringLiteral("integer"));
    TTableCreateHelper helper;
    // The helper takes name=kind lines and fills ColumnTypes with name=type lines in the same
    // order.
    helper.MapFieldKinds(
        {QStringLiteral("name=ftString"), QStringLiteral("n=ftInteger"), QStringLiteral("note=ftMemo")},
        QStringLiteral("PostgreSQL"));
    // The global is reset as soon as the last call that reads it has run, so later tests see the
    // default whatever the check below finds.
    TConfigSettings::Reset();
    EXPECT_EQ(
        helper.ColumnTypes.Lines(),
        (QStringList{QStringLiteral("name=varchar(100)"), QStringLiteral("n=integer"), QStringLiteral("note=text")}));
}

// The PostgreSQL column type a created table gets for a column of sampled
// values: from their types where the source knows them, from what strings
// read as, never from nulls.
TEST(TableStruct, ColumnTypesFromWhatTheSampleHolds)
{
    using V = TValueType;
    // One sampled value: its text and the type the source reported for it, or Unknown when the
    // source has no types.
    struct Value {
        const char* text;
        V type;
    };
    // 300 characters, so one case can check that a long string stays text.
    const std::string longText(300, 'y');
    // For example, {"1" Int32, null, "2" Int32} gives integer because nulls are ignored, and
    // adding an Int64 of 5000000000 to an Int32 widens the column to bigint.
    const struct {
        std::vector<Value> values;
        const char* type;
    } cases[] = {
        // What the documents hold.
        {{{"1", V::Int32}, {"null", V::Null}, {"2", V::Int32}}, "integer"},
        {{{"1", V::Int32}, {"5000000000", V::Int64}}, "bigint"},
        {{{"5000000000", V::Int64}, {"2.5", V::Double}}, "numeric"},  // a double would round the int64
        {{{"18", V::Double}, {"15", V::Double}}, "double precision"}, // whole doubles stay doubles
        {{{"18", V::Double}, {"17.5", V::Double}, {"3", V::Int32}}, "double precision"},
        {{{"146083", V::Int32}, {"10876", V::Int32}}, "integer"}, // never a compact date
        {{{"12.34", V::Decimal}, {"3", V::Int32}, {"1.5", V::Double}}, "numeric"},
        {{{"1", V::Int32}, {"abc", V::String}}, "text"},
        {{{"true", V::Boolean}, {"null", V::Null}}, "boolean"},
        {{{"true", V::Boolean}, {"1", V::Int32}}, "text"},
        {{{"2015-03-04T10:20:30.123", V::DateTime}, {"null", V::Null}}, "timestamp"},
        {{{"{\"a\":1}", V::Document}, {"[1,2]", V::Array}}, "jsonb"},
        {{{"ObjectID(\"65e1a2b3c4d5e6f708192a3b\")", V::ObjectId}}, "text"},
        {{{"00112233-4455-6677-8899-aabbccddeeff", V::Uuid}}, "uuid"},
        {{{"null", V::Null}, {"null", V::Null}}, "text"},
        // Strings by what they read as.
        {{{"Jun 12 1998", V::String}, {"Dec 1 2001", V::String}, {"null", V::Null}}, "timestamp"},
        {{{"20150304", V::String}, {"19981231", V::String}}, "integer"}, // digits are a number
        {{{"02134", V::String}, {"10001", V::String}}, "text"},          // a leading zero stays
        {{{"+5", V::String}}, "text"},
        {{{"June 12 1998", V::String}}, "text"}, // MON reads abbreviations only
        {{{"Season 1 2020", V::String}, {"Vol 3 1999", V::String}}, "text"},
        {{{"2015-03-04T10:20:30+02:00", V::String}, {"2015-03-05T10:20:30-05:00", V::String}}, "timestamptz"},
        {{{"6.1", V::String}, {"N/A", V::String}, {"7", V::String}}, "numeric"},
        {{{"2015-03-04", V::String}, {"04/03/2015", V::String}}, "text"}, // two layouts
        {{{"x", V::String}, {longText.c_str(), V::String}}, "text"},
        // Texts of a source that knows no types.
        {{{"12", V::Unknown}, {"N/A", V::Unknown}, {"", V::Unknown}, {"7", V::Unknown}}, "integer"},
        {{{"12", V::Unknown}, {"1.5", V::Unknown}}, "numeric"},
        {{{"12", V::Unknown}, {"null", V::Unknown}}, "integer"},
        {{{"99999999999", V::Unknown}}, "bigint"},
        {{{"2015-03-04 10:20:30.123", V::Unknown}}, "timestamp"},
        {{{"12", V::Unknown}, {"abc", V::Unknown}}, "text"},
    };
    TFieldKindTypeMap map;
    map.SelectDBKind(QStringLiteral("Postgres"));
    // Each case gets a fresh one-field table named "c", so no kinds carry over from the case
    // before.
    for (const auto& c : cases) {
        TSampleRows sample;
        QString shown;
        for (const Value& v : c.values) {
            sample.append({QString::fromUtf8(v.text)});
            // Types runs parallel to the rows, one type per cell, so row i's value and type line
            // up.
            sample.Types.append({v.type});
            // Only the first 20 characters of each value go into the failure message, so the
            // 300-character case stays readable.
            shown += QString::fromUtf8(v.text).left(20) + QLatin1Char('|');
        }
        TTableStruct s;
        s.SetDBType(QStringLiteral("Postgres"));
        s.SetDestFields({QStringLiteral("c")});
        s.ReadSourceSampleForFieldTypes(sample);
        // The resulting kind goes through its name into the map, the same path a created table's
        // column takes.
        EXPECT_EQ(map.GetTypeText(FieldTypeName(s.FieldKinds.value(QStringLiteral("c")))), QLatin1String(c.type))
            << shown.toStdString();
    }
    // With an empty sample, every destination field falls back to ftString.
    TTableStruct empty;
    empty.SetDestFields({QStringLiteral("a"), QStringLiteral("b")});
    empty.ReadSourceSampleForFieldTypes({});
    EXPECT_EQ(empty.GetFieldKindList(), (QStringList{QStringLiteral("a=ftString"), QStringLiteral("b=ftString")}));

    // A sample with fewer columns than destination fields raises an Exception that names the first
    // field without a column and its index; here that is b at index 1 against one column.
    TTableStruct narrow;
    narrow.SetDestFields({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(
        testsupport::MessageOf([&] { narrow.ReadSourceSampleForFieldTypes(column({QStringLiteral("1")})); }),
        QStringLiteral(
            "TTableStruct.ReadSourceSampleForFieldTypes, FieldName: b FieldIndex: 1 >  Source Column Count: 1 - 1"));
}

TEST(TableStruct, AutoDetectAndFileFormats)
{
    TTableStruct s;
    s.SetDBType(QStringLiteral("Postgres"));
    // Choosing Postgres also selects the Postgres date parser, which detection uses.
    EXPECT_EQ(s.DateParser().ClassName(), QStringLiteral("TPostgresDateFormatParser"));
    s.SetDestFields({QStringLiteral("id"), QStringLiteral("born"), QStringLiteral("at")});
    // With no date format lines nothing needs a sample; after lines are set, one of them Auto
    // Detect, a sample is needed.
    EXPECT_FALSE(s.NeedsSample());
    s.DateFormats.Lines() = {QStringLiteral("born=Auto Detect"), QStringLiteral("at=YYYY-MM-DD")};
    EXPECT_TRUE(s.NeedsSample());
    const TSampleRows sample = {{QStringLiteral("1"), QStringLiteral("25/12/2015"), QStringLiteral("2015-01-01")},
                                {QStringLiteral("2"), QStringLiteral("N/A"), QStringLiteral("x")}};
    // born becomes DD/MM/YYYY from "25/12/2015", even though the second row holds "N/A". at keeps
    // the format it was given.
    s.ReadSourceSample(sample);
    EXPECT_EQ(s.DateFormats.Value(QStringLiteral("born")), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(s.DateFormats.Value(QStringLiteral("at")), QStringLiteral("YYYY-MM-DD")) << "a chosen format stays";

    // Columns are matched by position, so "2.5" sits in at. The file read rebuilds DateFormats
    // with only the detected column, in the lower-case layout, and lists id and at as numbers.
    s.ReadSourceSampleForToFile({{QStringLiteral("1"), QStringLiteral("25/12/2015"), QStringLiteral("2.5")}});
    EXPECT_EQ(s.DateFormats.Lines(), QStringList{QStringLiteral("born=dd/mm/yyyy")});
    EXPECT_EQ(s.NumberColumns, (QStringList{QStringLiteral("id"), QStringLiteral("at")}));

    // A SQL file learns from the same kinds a created table gets: a document
    // date is written in the reader's layout, numbers of any type unquoted.
    TSampleRows typed = {{QStringLiteral("7"), QStringLiteral("2015-03-04T10:20:30.123"), QStringLiteral("12.5")}};
    // A single row of types, one per cell, in the same order as the values.
    typed.Types = {{TValueType::Int64, TValueType::DateTime, TValueType::Decimal}};
    s.ReadSourceSampleForToFile(typed);
    // A DateTime-typed value gives born the reader's own timestamp layout instead of a detected
    // one.
    EXPECT_EQ(s.DateFormats.Lines(), QStringList{QStringLiteral("born=yyyy-mm-ddThh24:mi:ss.fff")});
    // Int64 in id and Decimal in at both count as numbers, so the list matches the one the untyped
    // sample gave.
    EXPECT_EQ(s.NumberColumns, (QStringList{QStringLiteral("id"), QStringLiteral("at")}));

    s.FieldKinds.insert(QStringLiteral("born"), ftDate);
    EXPECT_TRUE(s.IsDateColumn(QStringLiteral("born")));
    // Reset empties the fields and puts LoadType back to Replace, but keeps DBType.
    s.Reset();
    EXPECT_TRUE(s.DestFields().isEmpty());
    EXPECT_EQ(s.LoadType, QStringLiteral("Replace"));
    EXPECT_EQ(s.DBType, QStringLiteral("Postgres")) << "the kind stays with its parser";
}

TEST(DateFormatMatchers, ProposeFormatsForDateColumns)
{
    TTableStruct table;
    table.SetDBType(QStringLiteral("Postgres"));
    table.FieldKinds.insert(QStringLiteral("born"), ftDate);
    table.FieldKinds.insert(QStringLiteral("name"), ftString);
    const TSampleRows sample = {{QStringLiteral("x"), QStringLiteral("25/12/2015")},
                                {QStringLiteral("y"), QStringLiteral("201503")}};
    // The table matcher checks the table's FieldKinds, so only born, which is ftDate, gets a
    // format.
    const TTableDateFormatMatcher tableMatcher(&table);
    // Index 1 is the second cell of each row, the date column here.
    EXPECT_EQ(DetectDateFormat(tableMatcher, QStringLiteral("born"), 1,
                               {{QStringLiteral("x"), QStringLiteral("25/12/2015")}}),
              QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(DetectDateFormat(tableMatcher, QStringLiteral("name"), 1, sample), QString()) << "not a date column";
    // The table matcher offers 86 candidate formats.
    EXPECT_EQ(GetFormatList(tableMatcher).size(), 86);

    TPostgresDateFormatParser parser;
    // The file matcher knows only a parser and no field kinds, so the column name plays no part.
    // The "201503" in the second row keeps any format from matching the whole column.
    const TFileDateFormatMatcher fileMatcher(&parser);
    EXPECT_EQ(DetectDateFormat(fileMatcher, QStringLiteral("any"), 1, sample), QString()) << "yyyymm is no date here";
    EXPECT_EQ(
        DetectDateFormat(fileMatcher, QStringLiteral("any"), 1, {{QStringLiteral("x"), QStringLiteral("2015-03-04")}}),
        QStringLiteral("YYYY-MM-DD"));
    // A default matcher offers no formats at all.
    EXPECT_TRUE(GetFormatList(TDateFormatMatcher()).isEmpty());
}
