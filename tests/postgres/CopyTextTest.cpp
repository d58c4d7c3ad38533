#include "postgres/WriteExecutor.h"

#include "mongo/MongoJson.h"
#include "mongo/MongoValue.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlCreator.h"

#include <bson/bson.h>

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

// COPY's text format as Tarnwell writes it, byte for byte: what the server
// reads back must be the value itself.
TEST(CopyText, EncodesAndEscapesEveryKindOfCharacter)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const struct {
        QString text;
        QByteArray utf8;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re"},
        {QStringLiteral("\\N and \\."), "\\\\N and \\\\."},
        {QStringLiteral("quote ' and \" stay"), "quote ' and \" stay"},
        {QString::fromUtf16(u"é ß"), "\xC3\xA9 \xC3\x9F"},
        {QString::fromUtf16(u"€ 中"), "\xE2\x82\xAC \xE4\xB8\xAD"},
        {pair + QStringLiteral("\t") + pair, "\xF0\x9F\x98\x80\\t\xF0\x9F\x98\x80"},
        {QString(QChar(0xFFFF)), "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        QByteArray out("x");
        AppendCopyText(out, c.text, false);
        EXPECT_EQ(out, "x" + c.utf8) << c.text.toStdString();
    }
    // A lone surrogate is encoded as Qt encodes it, so no text depends on
    // which path it took.
    for (const QString& lone : {QString(QChar(0xD83D)) + QStringLiteral("a\t"), QStringLiteral("b") + QChar(0xDE00)}) {
        QByteArray out;
        AppendCopyText(out, lone, false);
        EXPECT_EQ(out, lone.toUtf8().replace('\t', "\\t"));
    }
    // Latin-1 connections get Latin-1 bytes with the same escapes.
    QByteArray latin;
    AppendCopyText(latin, QString::fromUtf16(u"é\\\t"), true);
    EXPECT_EQ(latin, QByteArray("\xE9\\\\\\t"));
    // Many values into one buffer keep every byte (the buffer grows as it goes).
    QByteArray many;
    QByteArray expected;
    for (int i = 0; i < 2000; ++i) {
        const QString v = QString::fromUtf16(u"€") + QString::number(i) + pair;
        AppendCopyText(many, v, false);
        expected += v.toUtf8();
    }
    EXPECT_EQ(many, expected);
}

// The rows waiting for one array carry their COPY bytes, built as the values
// come: a row that failed half-way leaves nothing behind, and rows whose
// values came out of order are rendered afresh by the writer instead.
TEST(CopyText, PendingRowsBuildTheArrayAsValuesCome)
{
    TPendingRows rows;
    rows.SetCopy(true, false);
    const auto row = [&rows](const QStringList& params, bool written) {
        rows.BeginRow(3);
        for (int c = 0; c < params.size(); ++c)
            rows.Set(c, params.at(c), params.at(c));
        if (written)
            rows.Written(rows.Count() + 1);
    };
    row({QStringLiteral("1"), QStringLiteral("a\tb"), QString()}, true);
    row({QStringLiteral("2"), QStringLiteral("half")}, false); // a value failed
    row({QStringLiteral("3"), QString::fromUtf16(u"ü"), QStringLiteral("x\\y")}, true);
    ASSERT_NE(rows.CopyData(2), nullptr);
    EXPECT_EQ(*rows.CopyData(2), QByteArray("1\ta\\tb\t\\N\n3\t\xC3\xBC\tx\\\\y\n"));
    EXPECT_EQ(rows.CopyData(1), nullptr); // not the whole array
    // A half-built row last, as when an item ends on a value that failed.
    rows.BeginRow(3);
    rows.Set(0, QStringLiteral("5"), QStringLiteral("5"));
    ASSERT_NE(rows.CopyData(2), nullptr);
    EXPECT_EQ(*rows.CopyData(2), QByteArray("1\ta\\tb\t\\N\n3\t\xC3\xBC\tx\\\\y\n"));
    // The next array starts empty.
    EXPECT_EQ(rows.Take(), 2);
    row({QStringLiteral("4"), QStringLiteral("d"), QStringLiteral("e")}, true);
    EXPECT_EQ(*rows.CopyData(1), QByteArray("4\td\te\n"));
    // Values out of order: no bytes for this array.
    rows.Take();
    rows.BeginRow(3);
    rows.Set(1, QStringLiteral("b"), QStringLiteral("b"));
    rows.Set(0, QStringLiteral("a"), QStringLiteral("a"));
    rows.Set(2, QStringLiteral("c"), QStringLiteral("c"));
    rows.Written(9);
    EXPECT_EQ(rows.CopyData(1), nullptr);
    EXPECT_EQ(rows.At(0).Params, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Without COPY no bytes are kept.
    TPendingRows plain;
    plain.BeginRow(1);
    plain.Set(0, QStringLiteral("v"), QStringLiteral("v"));
    plain.Written(1);
    EXPECT_EQ(plain.CopyData(1), nullptr);
}

// A value the writer sends as the source holds it, without a text made of
// it, must leave the COPY bytes, the parameter and the rejected-rows text
// its text would; where anything would differ (a null word or marker, a
// checked number, bytes that are no UTF-8, a date, a binary column), it is
// not sent that way. Every column kind against every kind of value.
TEST(CopyText, RawValuesGoAsTheirTextsWould)
{
    const struct {
        const char* name;
        TFieldType kind;
        const char* type;
    } columns[] = {
        {"t", ftWideString, "text"},        {"m", ftWideString, "text"},
        {"big", ftLargeint, "bigint"},      {"i", ftInteger, "integer"},
        {"s", ftSmallint, "smallint"},      {"n", ftBCD, "numeric(10,2)"},
        {"f", ftFloat, "double precision"}, {"r", ftFloat, "real"},
        {"ok", ftBoolean, "boolean"},       {"d", ftDate, "date"},
        {"pic", ftBlob, "bytea"},           {"memo", ftWideMemo, "text"},
    };
    TDBTableStruct table;
    table.SetDBType(QStringLiteral("Postgres"));
    table.TableName = QStringLiteral("raw");
    QStringList names;
    for (const auto& c : columns) {
        names << QLatin1String(c.name);
        table.FieldKinds.insert(QLatin1String(c.name), c.kind);
        table.DBFieldTypes.Lines() << QStringLiteral("%1=%2").arg(QLatin1String(c.name), QLatin1String(c.type));
    }
    table.SetDestFields(names);
    table.NullValues.Lines() = {QStringLiteral("m=NONE")};
    table.DateFormats.Lines() = {QStringLiteral("d=YYYY-MM-DD")};
    TSqlCreator sql;
    sql.SetTableStruct(&table);
    sql.Prepare();

    BsonPtr doc(bson_new());
    const auto utf8 = [&doc](const char* key, const QByteArray& bytes) {
        bson_append_utf8(doc.get(), key, -1, bytes.constData(), int(bytes.size()));
    };
    utf8("plain", "plain");
    utf8("escapes", "a\\b\tc\nd\re");
    utf8("copyNull", "\\N");
    utf8("nullWord", "null");
    utf8("nullParens", "(null)");
    utf8("nullUpper", "NULL");
    utf8("marker", "NONE");
    utf8("wide", "\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
    utf8("bom",
         "\xEF\xBB\xBF"
         "bom");
    utf8("empty", "");
    utf8("spaced", " 12 ");
    utf8("trueWord", "true");
    utf8("date", "2024-02-29");
    utf8("nul", QByteArray("nul\0x", 5));
    utf8("broken", "bad\xC3(");
    utf8("surrogate", "\xED\xA0\x80");
    utf8("overlong", "\xC0\xAF");
    BSON_APPEND_INT32(doc.get(), "zero", 0);
    BSON_APPEND_INT32(doc.get(), "minus", -7);
    BSON_APPEND_INT32(doc.get(), "large", 40000);
    BSON_APPEND_INT32(doc.get(), "int32Max", 2147483647);
    BSON_APPEND_INT64(doc.get(), "beyondDouble", 9007199254740993LL);
    BSON_APPEND_INT64(doc.get(), "int64Min", std::numeric_limits<qint64>::min());
    BSON_APPEND_INT64(doc.get(), "trillion", 1000000000000LL);
    BSON_APPEND_BOOL(doc.get(), "yes", true);
    BSON_APPEND_BOOL(doc.get(), "no", false);
    BSON_APPEND_NULL(doc.get(), "null");

    QSet<QString> taken;
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init(&it, doc.get()));
    while (bson_iter_next(&it)) {
        const QString field = QString::fromUtf8(bson_iter_key(&it));
        const QString text = BsonColumnText(&it);
        const TValueType type = BsonValueType(&it);
        TRawValue raw;
        ASSERT_TRUE(BsonRawValue(&it, &raw)) << field.toStdString();
        for (int c = 0; c < names.size(); ++c) {
            if (!sql.TakesAsItIs(c, raw))
                continue;
            const std::string where = (names.at(c) + QLatin1Char(' ') + field).toStdString();
            taken.insert(names.at(c) + QLatin1Char(' ') + field);
            QString param;
            ASSERT_NO_THROW(param = sql.ValueText(c, text, type, true)) << where;
            sql.CommitRowMarkers();
            EXPECT_TRUE(sql.TakeMarkerSummary().isEmpty()) << where;
            TPendingRows rows;
            rows.SetCopy(true, false);
            rows.BeginRow(1);
            ASSERT_TRUE(rows.TakesRaw(0));
            rows.SetRawValue(0, raw);
            rows.Written(1);
            QByteArray expected;
            if (param.isNull())
                expected = "\\N";
            else
                AppendCopyText(expected, param, false);
            ASSERT_NE(rows.CopyData(1), nullptr);
            EXPECT_EQ(*rows.CopyData(1), expected + '\n') << where;
            EXPECT_EQ(rows.Param(0, 0), param) << where;
            EXPECT_EQ(rows.At(0).Params.at(0).isNull(), param.isNull()) << where;
            EXPECT_EQ(rows.At(0).Texts.at(0), text) << where;
        }
    }
    // What goes without a text, and what never does.
    for (const char* pair : {"t plain",      "t escapes",    "t copyNull", "t nullUpper", "t wide",  "t bom",
                             "t empty",      "t spaced",     "t minus",    "t yes",       "t null",  "memo wide",
                             "big int64Min", "big trillion", "i int32Max", "s minus",     "n large", "f int32Max",
                             "ok no",        "pic null",     "d null",     "m null"})
        EXPECT_TRUE(taken.contains(QLatin1String(pair))) << pair;
    for (const char* pair : {"t nullWord", "t nullParens", "t nul", "t broken", "t surrogate", "t overlong", "m plain",
                             "m minus", "m marker", "i beyondDouble", "s large", "f beyondDouble", "r minus",
                             "ok trueWord", "ok zero", "d date", "pic plain", "big plain", "n spaced"})
        EXPECT_FALSE(taken.contains(QLatin1String(pair))) << pair;
    // Latin-1 connections take every value as a text.
    TPendingRows latin;
    latin.SetCopy(true, true);
    latin.BeginRow(1);
    EXPECT_FALSE(latin.TakesRaw(0));
}

// The texts of raw values are read back from the bytes when a row is looked
// at (a refused array's rows are retried and kept one by one), between
// values set as texts, and before the bytes go when a row's values come out
// of order.
TEST(CopyText, RawValuesAreReadBackForRowsLookedAt)
{
    TPendingRows rows;
    rows.SetCopy(true, false);
    const auto utf8 = [](const char* text) {
        TRawValue v;
        v.Kind = TRawValue::Utf8;
        v.Data = text;
        v.Size = qsizetype(qstrlen(text));
        return v;
    };
    TRawValue number;
    number.Kind = TRawValue::Integer;
    number.Number = -42;
    rows.BeginRow(4);
    rows.SetRawValue(0, number);
    rows.Set(1, QStringLiteral("1,5"), QStringLiteral("1.5"));
    rows.SetRawValue(2, utf8("tab\there\\N\r\n"));
    rows.SetRawValue(3, TRawValue());
    rows.Written(7);
    rows.BeginRow(4);
    rows.SetRawValue(0, utf8(""));
    rows.SetRawValue(1, utf8("\xC3\xBC"));
    rows.Set(2, QStringLiteral("x"), QString());
    rows.Set(3, QStringLiteral("y"), QStringLiteral("y"));
    rows.Written(8);
    ASSERT_NE(rows.CopyData(2), nullptr);
    EXPECT_EQ(*rows.CopyData(2), QByteArray("-42\t1.5\ttab\\there\\\\N\\r\\n\t\\N\n\t\xC3\xBC\t\\N\ty\n"));
    EXPECT_EQ(rows.Param(0, 1), QStringLiteral("1.5"));
    EXPECT_EQ(rows.At(0).Texts,
              (QStringList{QStringLiteral("-42"), QStringLiteral("1,5"), QStringLiteral("tab\there\\N\r\n"),
                           QStringLiteral("null")}));
    EXPECT_EQ(rows.At(0).Params.at(2), QStringLiteral("tab\there\\N\r\n"));
    EXPECT_TRUE(rows.At(0).Params.at(3).isNull());
    EXPECT_EQ(rows.At(1).Texts,
              (QStringList{QString(), QString::fromUtf16(u"\u00FC"), QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_FALSE(rows.At(1).Params.at(0).isNull()); // an empty text, not NULL
    EXPECT_EQ(rows.At(1).Number, 8);
    // The rows are kept for the next array, emptied.
    rows.Take();
    rows.BeginRow(4);
    rows.SetRawValue(0, utf8("a"));
    rows.Set(2, QStringLiteral("c"), QStringLiteral("c")); // out of order: the bytes go
    rows.Set(1, QStringLiteral("b"), QStringLiteral("b"));
    rows.Set(3, QStringLiteral("d"), QStringLiteral("d"));
    EXPECT_FALSE(rows.TakesRaw(3));
    rows.Written(9);
    EXPECT_EQ(rows.CopyData(1), nullptr);
    EXPECT_EQ(rows.At(0).Params,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
}
