#include "tables/TableStruct.h"
#include "base/Exception.h"
#include "formats/DateFormat.h"
#include "platform/ConfigSettings.h"
#include "postgres/FieldTypeMap.h"
#include "support/TestSupport.h"
#include "tables/DateFormatMatcher.h"
#include "tables/FieldType.h"

#include <gtest/gtest.h>

namespace {

// A sample of one column.
TSampleRows column(const QStringList& values)
{
    TSampleRows rows;
    for (const QString& v : values)
        rows.append({v});
    return rows;
}

} // namespace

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
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftString")), QString()) << "no table selected";
    map.SelectDBKind(QStringLiteral("Postgres"));
    const struct {
        const char* kind;
        const char* type;
    } cases[] = {{"ftMemo", "text"},
                 {"ftTimeStamp", "timestamp"},
                 {"ftDateTime", "timestamp"},
                 {"ftFloat", "numeric"},
                 {"ftInteger", "integer"},
                 {"ftString", "varchar(255)"},
                 {"ftSmallint", "varchar(255)"},
                 {"ftGuid", "varchar(255)"},
                 {"ftLargeint", "bigint"},
                 {"ftBlob", "bytea"},
                 {"ftBytes", "bit(127)"},
                 {"ftBoolean", "boolean"}};
    for (const auto& c : cases)
        EXPECT_EQ(map.GetTypeText(QString::fromLatin1(c.kind)), QString::fromLatin1(c.type)) << c.kind;

    TConfigSettings::DefaultFieldType = QStringLiteral("text");
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftString")), QStringLiteral("text"));
    EXPECT_EQ(map.GetTypeText(QStringLiteral("ftInteger")), QStringLiteral("integer"));
    TTableCreateHelper helper;
    helper.MapFieldKinds(
        {QStringLiteral("name=ftString"), QStringLiteral("n=ftInteger"), QStringLiteral("note=ftMemo")},
        QStringLiteral("PostgreSQL"));
    TConfigSettings::Reset();
    EXPECT_EQ(helper.ColumnTypes.Lines(),
              (QStringList{QStringLiteral("name=text"), QStringLiteral("n=integer"), QStringLiteral("note=text")}));
}

TEST(TableStruct, FieldKindsFromTheSample)
{
    const struct {
        QStringList values;
        TFieldType kind;
    } cases[] = {
        {{QStringLiteral("12"), QStringLiteral("N/A"), QString(), QStringLiteral("7")}, ftInteger},
        {{QStringLiteral("12"), QStringLiteral("1.5")}, ftFloat},
        {{QStringLiteral("12"), QStringLiteral("abc")}, ftString},
        {{QString(), QStringLiteral("N/A")}, ftString},
        {{QStringLiteral("x"), QString(256, QLatin1Char('y')), QStringLiteral("2015-03-04")}, ftMemo},
        {{QStringLiteral("2015-03-04 10:20:30.123")}, ftTimeStamp},
        {{QStringLiteral("2015-03-04")}, ftDateTime},
        {{QStringLiteral("201503")}, ftInteger},
        {{QStringLiteral("42005")}, ftInteger},
        {{QStringLiteral("99999999999")}, ftFloat},
    };
    for (const auto& c : cases) {
        TTableStruct s;
        s.SetDestFields({QStringLiteral("c")});
        s.ReadSourceSampleForFieldTypes(column(c.values));
        EXPECT_EQ(s.FieldKinds.value(QStringLiteral("c")), c.kind)
            << c.values.join(QLatin1Char('|')).left(40).toStdString();
    }
    TTableStruct empty;
    empty.SetDestFields({QStringLiteral("a"), QStringLiteral("b")});
    empty.ReadSourceSampleForFieldTypes({});
    EXPECT_EQ(empty.GetFieldKindList(), (QStringList{QStringLiteral("a=ftString"), QStringLiteral("b=ftString")}));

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
    EXPECT_EQ(s.DateParser().ClassName(), QStringLiteral("TPostgresDateFormatParser"));
    s.SetDestFields({QStringLiteral("id"), QStringLiteral("born"), QStringLiteral("at")});
    EXPECT_FALSE(s.NeedsSample());
    s.DateFormats.Lines() = {QStringLiteral("born=Auto Detect"), QStringLiteral("at=YYYY-MM-DD")};
    EXPECT_TRUE(s.NeedsSample());
    const TSampleRows sample = {{QStringLiteral("1"), QStringLiteral("25/12/2015"), QStringLiteral("2015-01-01")},
                                {QStringLiteral("2"), QStringLiteral("N/A"), QStringLiteral("x")}};
    s.ReadSourceSample(sample);
    EXPECT_EQ(s.DateFormats.Value(QStringLiteral("born")), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(s.DateFormats.Value(QStringLiteral("at")), QStringLiteral("YYYY-MM-DD")) << "a chosen format stays";

    s.ReadSourceSampleForToFile({{QStringLiteral("1"), QStringLiteral("25/12/2015"), QStringLiteral("2.5")}});
    EXPECT_EQ(s.DateFormats.Lines(), QStringList{QStringLiteral("born=dd/mm/yyyy")});
    EXPECT_EQ(s.NumberColumns, (QStringList{QStringLiteral("id"), QStringLiteral("at")}));

    s.FieldKinds.insert(QStringLiteral("born"), ftDate);
    EXPECT_TRUE(s.IsDateColumn(QStringLiteral("born")));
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
    const TTableDateFormatMatcher tableMatcher(&table);
    EXPECT_EQ(DetectDateFormat(tableMatcher, QStringLiteral("born"), 1,
                               {{QStringLiteral("x"), QStringLiteral("25/12/2015")}}),
              QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(DetectDateFormat(tableMatcher, QStringLiteral("name"), 1, sample), QString()) << "not a date column";
    EXPECT_EQ(GetFormatList(tableMatcher).size(), 85);

    TPostgresDateFormatParser parser;
    const TFileDateFormatMatcher fileMatcher(&parser);
    EXPECT_EQ(DetectDateFormat(fileMatcher, QStringLiteral("any"), 1, sample), QString()) << "yyyymm is no date here";
    EXPECT_EQ(
        DetectDateFormat(fileMatcher, QStringLiteral("any"), 1, {{QStringLiteral("x"), QStringLiteral("2015-03-04")}}),
        QStringLiteral("YYYY-MM-DD"));
    EXPECT_TRUE(GetFormatList(TDateFormatMatcher()).isEmpty());
}
