/*
 * Checks how libbson values become column text, sample text and compact JSON, and how relaxed
 * shell-style JSON becomes BSON. Documents are built with BCON_NEW or as raw bytes, read field by
 * field, and compared with literal texts. Several tests switch the process-wide Locale and restore
 * it through LocaleGuard, since decimal and time separators and date formats come from it. Further
 * tests cover the refusal of unreadable or too-deep documents, the error texts of the relaxed
 * reader with their position markers, the calendar behind FormatBsonDateTime, and the flattening
 * of embedded documents into underscore-joined column names.
 */
#include "mongo/MongoValue.h"
#include "base/Exception.h"
#include "base/Locale.h"
#include "mongo/MongoJson.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Saves the current Locale on construction and puts it back on destruction, so changed separators
// never reach later tests, even when a failed ASSERT returns early.
struct LocaleGuard {
    Locale saved = Locale::Current();
    ~LocaleGuard() { Locale::SetCurrent(saved); }
};

// The text of one field of a document.
QString fieldText(const bson_t* doc, const char* name)
{
    bson_iter_t it;
    // A missing field yields "<absent>" instead of a value, so a wrong name fails the comparison
    // visibly.
    if (!bson_iter_init_find(&it, doc, name))
        return QStringLiteral("<absent>");
    return BsonColumnText(&it);
}

const int64_t kMarch1 = 1709288430456; // 2024-03-01T10:20:30.456Z

} // namespace

TEST(MongoColumns, NameHashOrder)
{
    const struct {
        QStringList fields;
        QStringList columns;
    } cases[] = {
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}},
        {{QStringLiteral("name"), QStringLiteral("age"), QStringLiteral("city")},
         {QStringLiteral("age"), QStringLiteral("name"), QStringLiteral("city")}},
        {{QStringLiteral("name"), QStringLiteral("_id")}, {QStringLiteral("_id"), QStringLiteral("name")}},
    };
    for (auto c : cases) {
        // SortByNameHash sorts in place; "a", "b", "c" coming out reversed shows the order follows
        // the hash, not the alphabet.
        SortByNameHash(c.fields);
        EXPECT_EQ(c.fields, c.columns);
    }
    EXPECT_EQ(JsonNameHash(QString()), 0u);
    // An empty name hashes to 0, and the one-character name "a" to its code 97 plus the fixed
    // offset pinned here.
    EXPECT_EQ(JsonNameHash(QStringLiteral("a")), 97u + 0x9E370001u);
}

TEST(MongoValues, EveryTypeAsText)
{
    LocaleGuard guard;
    Locale comma = Locale::Current();
    // With a comma as decimal separator and a dot as time separator, plain doubles and the
    // datetime column follow the Locale. JSON inside documents keeps its ".", and integers are
    // unchanged.
    comma.decimalSeparator = QLatin1Char(',');
    comma.timeSeparator = QLatin1Char('.');
    Locale::SetCurrent(comma);

    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65e1a2b3c4d5e6f708192a3b");
    const uint8_t guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const uint8_t bytes[3] = {1, 2, 255};
    bson_t* doc =
        BCON_NEW("null", BCON_NULL, "text", BCON_UTF8("Zürich"), "symbol", BCON_SYMBOL("sym"), "int", BCON_INT32(-5),
                 "long", BCON_INT64(9007199254740993), "ts", BCON_TIMESTAMP(1, 2), "half", BCON_DOUBLE(1.5), "big",
                 BCON_DOUBLE(1e20), "tiny", BCON_DOUBLE(1.5e-6), "wide", BCON_DOUBLE(1234567890123456789.0), "plain",
                 BCON_DOUBLE(123456.789), "whole", BCON_DOUBLE(-42.0), "yes", BCON_BOOL(true), "no", BCON_BOOL(false),
                 "when", BCON_DATE_TIME(kMarch1), "oid", BCON_OID(&oid), "doc", "{", "b", BCON_DOUBLE(1.5), "s",
                 BCON_UTF8("q\"/\\"), "}", "docs", "[", "{", "a", BCON_INT32(1), "}", "{", "a", BCON_INT32(2), "}", "]",
                 "empty", "[", "]", "guid", BCON_BIN(BSON_SUBTYPE_UUID_DEPRECATED, guid, 16), "uuid",
                 BCON_BIN(BSON_SUBTYPE_UUID, guid, 16), "bytes", BCON_BIN(BSON_SUBTYPE_BINARY, bytes, 3), "re",
                 BCON_REGEX("^a.*", "i"), "code", BCON_CODE("function() { return 1; }"), "bom",
                 BCON_UTF8("\xEF\xBB\xBF"
                           "abc"),
                 "third", BCON_DOUBLE(0.1 + 0.2));
    // long is 2^53 + 1, which a double cannot hold, so its text shows it is not passed through a
    // double. ts is BCON_TIMESTAMP(1, 2) printed as one 64-bit number, 1 * 2^32 + 2 = 4294967298.
    // Whole doubles drop the fraction, very large and very small ones switch to E notation, and
    // 0.1 + 0.2 shows 17 significant digits.
    const struct {
        const char* field;
        QString text;
    } cases[] = {
        {"null", QStringLiteral("null")},
        {"missing", QStringLiteral("<absent>")},
        {"text", QStringLiteral("Zürich")},
        {"symbol", QStringLiteral("sym")},
        {"int", QStringLiteral("-5")},
        {"long", QStringLiteral("9007199254740993")},
        {"ts", QStringLiteral("4294967298")},
        {"half", QStringLiteral("1,5")},
        {"big", QStringLiteral("1E20")},
        {"tiny", QStringLiteral("1,5E-6")},
        {"wide", QStringLiteral("1,2345678901234568E18")},
        {"plain", QStringLiteral("123456,789")},
        {"whole", QStringLiteral("-42")},
        {"yes", QStringLiteral("true")},
        {"no", QStringLiteral("false")},
        {"when", QStringLiteral("2024-03-01T10.20.30.456")},
        {"oid", QStringLiteral("ObjectID(\"65e1a2b3c4d5e6f708192a3b\")")},
        {"doc", QStringLiteral("{\"b\":1.5,\"s\":\"q\\\"\\/\\\\\"}")},
        {"docs", QStringLiteral("[{\"a\":1},{\"a\":2}]")},
        {"empty", QStringLiteral("[]")},
        {"guid", QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}")}, // legacy: the GUID layout
        {"uuid", QStringLiteral("33221100-5544-7766-8899-aabbccddeeff")},   // standard: bytes in order
        {"bytes", QStringLiteral("[1,2,255]")},
        {"re", QStringLiteral("/^a.*/i")},
        {"code", QStringLiteral("function() { return 1; }")},
        {"bom", QChar(0xFEFF) + QStringLiteral("abc")},
        {"third", QStringLiteral("0,30000000000000004")},
    };
    // The legacy UUID subtype prints its first three groups byte-reversed, in upper case and
    // inside braces, while the standard subtype prints all sixteen bytes in order. A leading BOM
    // is kept as U+FEFF, and the nested document escapes '"', '/' and '\'.
    for (const auto& c : cases)
        EXPECT_EQ(fieldText(doc, c.field), c.text) << c.field;
    // A sample shows the first bytes of a long binary value; a UUID whole.
    const struct {
        const char* field;
        uint32_t maxBytes;
        QString text;
    } samples[] = {{"bytes", 2, QStringLiteral("[1,2,...]")},
                   {"bytes", 3, QStringLiteral("[1,2,255]")},
                   {"uuid", 2, QStringLiteral("33221100-5544-7766-8899-aabbccddeeff")},
                   {"text", 2, QStringLiteral("Zürich")}};
    // maxBytes caps plain binary only: two of three bytes give "[1,2,...]", three show them all,
    // and a UUID or a string ignores the cap.
    for (const auto& s : samples) {
        bson_iter_t it;
        ASSERT_TRUE(bson_iter_init_find(&it, doc, s.field));
        EXPECT_EQ(BsonSampleText(&it, s.maxBytes), s.text) << s.field;
    }
    bson_destroy(doc);
}

TEST(MongoValues, ArraysOfScalars)
{
    LocaleGuard guard;
    Locale l = Locale::Current();
    l.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    l.longTimeFormat = QStringLiteral("HH:mm:ss");
    l.decimalSeparator = QLatin1Char(','); // inside an array 2.5 keeps its point: [2.5] is not [2,5]
    Locale::SetCurrent(l);
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, "65e1a2b3c4d5e6f708192a3b");
    // Inside an array of scalars, booleans are True and False and null is #NULL. The datetime uses
    // the locale's short date and long time formats with milliseconds, the ObjectId is its quoted
    // hex, and a nested array of scalars keeps its brackets.
    bson_t* doc = BCON_NEW("mix", "[", BCON_INT32(1), BCON_UTF8("a,\"b"), BCON_BOOL(true), BCON_BOOL(false), BCON_NULL,
                           BCON_DOUBLE(2.5), BCON_DATE_TIME(kMarch1), BCON_OID(&oid), "[", BCON_INT32(2), BCON_INT32(3),
                           "]", "]", "bad", "[", BCON_INT32(1), "{", "a", BCON_INT32(1), "}", "]");
    // Strings are escaped, so ["a\",\"b"] and ["a","b"] stay two texts.
    EXPECT_EQ(fieldText(doc, "mix"),
              QStringLiteral("[1,\"a,\\\"b\",True,False,#NULL,2.5,01/03/2024 10:20:30.456,"
                             "\"65e1a2b3c4d5e6f708192a3b\",[2,3]]"));
    // An array holding a document beside a scalar is neither an array of scalars nor a JSON-only
    // array, and reading it as column text throws.
    EXPECT_THROW(fieldText(doc, "bad"), Exception);
    bson_destroy(doc);
}

TEST(MongoValues, CompactJsonEscapes)
{
    bson_t* doc = BCON_NEW("s", BCON_UTF8("\b\t\n\f\r\x01 \"/\\ é"), "n", BCON_NULL, "d", BCON_DOUBLE(0.25), "when",
                           BCON_DATE_TIME(kMarch1), "a", "[", BCON_INT32(1), "{", "x", BCON_BOOL(true), "}", "]");
    EXPECT_EQ(CompactJson(doc),
              QStringLiteral("{\"s\":\"\\b\\t\\n\\f\\r\\u0001 \\\"\\/\\\\ é\",\"n\":null,\"d\":0.25,"
                             "\"when\":\"2024-03-01T10:20:30.456\",\"a\":[1,{\"x\":true}]}"));
    bson_destroy(doc);
}

TEST(MongoValues, UnreadableElementsAreNamed)
{
    bson_decimal128_t dec;
    bson_decimal128_from_string("1.5", &dec);
    const uint8_t md5[16] = {};
    const uint8_t shortGuid[3] = {1, 2, 3};
    const struct {
        const char* label;
        bson_t* doc;
        const char* type;
    } cases[] = {
        {"undefined", BCON_NEW("u", BCON_UNDEFINED), "06"},
        {"minkey", BCON_NEW("m", BCON_MINKEY), "FF"},
        {"md5", BCON_NEW("b", BCON_BIN(BSON_SUBTYPE_MD5, md5, 16)), "05"},
        {"short guid", BCON_NEW("g", BCON_BIN(BSON_SUBTYPE_UUID, shortGuid, 3)), "05"},
        {"nested", BCON_NEW("x", "{", "y", "[", BCON_UNDEFINED, "]", "}"), "06"},
    };
    // Each message names the BSON type byte in two hex digits and the offset in eight. Undefined
    // is 06 and MinKey FF, and binary data that cannot be shown reports the binary type 05,
    // whether an MD5 subtype or a UUID of 3 bytes instead of 16.
    static const QRegularExpression shape(
        QStringLiteral("^Unknown BSON element type ([0-9A-F]{2}) at offset [0-9A-F]{8}$"));
    for (const auto& c : cases) {
        const QString text = FindUnreadableElement(c.doc);
        const auto m = shape.match(text);
        EXPECT_TRUE(m.hasMatch()) << c.label << ": " << text.toStdString();
        EXPECT_EQ(m.captured(1), QString::fromLatin1(c.type)) << c.label;
        // The reader looks deeper only where a top-level element asks it to.
        bson_iter_t it;
        // flat starts from whether iteration could begin and is ANDed over every top-level
        // element, so one unreadable or nested element makes it false.
        bool flat = bson_iter_init(&it, c.doc);
        while (bson_iter_next(&it))
            flat = flat && BsonFlatAndReadable(&it);
        EXPECT_FALSE(flat) << c.label;
        bson_destroy(c.doc);
    }
    // A Decimal128 is read, as its exact decimal text, and a JSON number.
    bson_t* fine = BCON_NEW("a", BCON_INT32(1), "b", "[", BCON_UTF8("x"), "]", "d", BCON_DECIMAL128(&dec));
    // An array of strings and a Decimal128 leave the document readable; the Decimal128 is also
    // flat.
    EXPECT_TRUE(FindUnreadableElement(fine).isEmpty());
    bson_iter_t element;
    ASSERT_TRUE(bson_iter_init_find(&element, fine, "a"));
    EXPECT_TRUE(BsonFlatAndReadable(&element));
    ASSERT_TRUE(bson_iter_init_find(&element, fine, "d"));
    EXPECT_TRUE(BsonFlatAndReadable(&element));
    EXPECT_EQ(fieldText(fine, "d"), QStringLiteral("1.5"));
    EXPECT_EQ(CompactJsonOf(fine, false), QStringLiteral("{\"a\":1,\"b\":[\"x\"],\"d\":1.5}"));
    bson_destroy(fine);
    // JSON has no NaN or Infinity: inside JSON they are strings.
    bson_t* odd = BCON_NEW("n", BCON_DOUBLE(std::nan("")), "i", BCON_DOUBLE(-HUGE_VAL));
    EXPECT_EQ(CompactJsonOf(odd, false), QStringLiteral("{\"n\":\"NaN\",\"i\":\"-Infinity\"}"));
    bson_destroy(odd);
}

// A document of levels nested in field "a", built as bytes: no library
// call recurses while it is made.
static std::vector<uint8_t> nestedBytes(int levels)
{
    std::vector<uint8_t> bytes;
    // Each level takes 8 bytes: its 4-byte length, the embedded-document type 0x03, the name "a"
    // with its NUL, and its closing 0. The innermost empty document adds 5.
    bytes.reserve(size_t(levels) * 8 + 5);
    // Appends v as four bytes, least significant first, as BSON stores lengths.
    const auto int32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    for (int i = 0; i < levels; ++i) {
        // Level i encloses levels - i documents of 8 bytes plus the 5-byte empty one: with levels
        // = 1 the length is 5 + 8 = 13, that is 4 + 3 + 5 + 1.
        int32(uint32_t(5 + (levels - i) * 8));
        bytes.insert(bytes.end(), {0x03, 'a', 0});
    }
    int32(5);
    bytes.push_back(0);
    // One closing 0 per level ends the enclosing documents from the inside out.
    bytes.insert(bytes.end(), size_t(levels), 0);
    return bytes;
}

TEST(MongoValues, DocumentsNestedBeyondTheLimitAreRefusedNotWalked)
{
    // One level below MaxBsonDepth is read and printed. From MaxBsonDepth on,
    // FindUnreadableElement reports the depth and CompactJson throws, and 50000 levels, far past
    // the limit, gets the same answer.
    for (const int levels : {MaxBsonDepth - 1, MaxBsonDepth, 50000}) {
        const std::vector<uint8_t> bytes = nestedBytes(levels);
        bson_t doc;
        // bson_init_static reads the vector's bytes in place, so bytes must outlive doc; it also
        // checks the outer length against the size given.
        ASSERT_TRUE(bson_init_static(&doc, bytes.data(), bytes.size())) << levels;
        const QString problem = FindUnreadableElement(&doc);
        if (levels < MaxBsonDepth) {
            EXPECT_TRUE(problem.isEmpty()) << levels << ": " << problem.toStdString();
            EXPECT_TRUE(CompactJson(&doc).startsWith(QLatin1String("{\"a\":{\"a\":"))) << levels;
        } else {
            EXPECT_EQ(problem,
                      QStringLiteral("The document nests more than 200 levels deep, deeper than Tarnwell reads"))
                << levels;
            EXPECT_THROW(CompactJson(&doc), Exception) << levels;
        }
    }
}

TEST(RelaxedJson, ReadsTheShellForms)
{
    // Keys may be bare, $ names included. An integer beyond int32 becomes 64-bit while -2147483648
    // still fits, and doubles print without a needless exponent, so 1.5e3 prints as 1500. ISODate
    // and new Date give a datetime printed in UTC with milliseconds.
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"", "{}"},
        {"  {}  ", "{}"},
        {"{a: 1, \"b c\": \"x\\ty\\u00e9\", $gt:-2}", "{\"a\":1,\"b c\":\"x\\ty\u00e9\",\"$gt\":-2}"},
        {"{big: 2147483648, neg: -2147483648, small: -2147483647, d: 1.5e3, e: 2E-1}",
         "{\"big\":2147483648,\"neg\":-2147483648,\"small\":-2147483647,\"d\":1500,\"e\":0.2}"},
        {"{t: true, f: false, n: null, o: {x: [1, [2], {}]}}",
         "{\"t\":true,\"f\":false,\"n\":null,\"o\":{\"x\":[1,[2],{}]}}"},
        {"{d: ISODate(\"2024-03-01T10:20:30.456Z\")}", "{\"d\":\"2024-03-01T10:20:30.456\"}"},
        {"{d: ISODate(\"2024-03-01\")}", "{\"d\":\"2024-03-01T00:00:00.000\"}"},
        // As MongoDB reads them: offsets applied, fractions of any length.
        {"{d: ISODate(\"2024-03-01T10:20:30+02:00\")}", "{\"d\":\"2024-03-01T08:20:30.000\"}"},
        {"{d: ISODate(\"2024-03-01T10:20:30.5-0330\")}", "{\"d\":\"2024-03-01T13:50:30.500\"}"},
        {"{d: ISODate(\"2024-03-01 10:20:30.12345Z\")}", "{\"d\":\"2024-03-01T10:20:30.123\"}"},
        {"{d: ISODate(\"2024-03-01T23:59:59.9996+01\")}", "{\"d\":\"2024-03-01T23:00:00.000\"}"},
        {"{d: ISODate(\"2024-03-01T10:20Z\")}", "{\"d\":\"2024-03-01T10:20:00.000\"}"},
        {"{d: new Date(2024, 3, 1)}", "{\"d\":\"2024-03-01T00:00:00.000\"}"},
    };
    // Offsets are subtracted to reach UTC: 10:20:30 at +02:00 becomes 08:20:30, and 10:20:30.5 at
    // -0330 becomes 13:50:30.500. Fractions are rounded to milliseconds, so .9996 adds a whole
    // second, rolling 23:59:59 into the next day before +01 takes it back to 23:00:00. In new Date
    // the month 3 stays month 03.
    for (const auto& c : cases)
        EXPECT_EQ(CompactJson(ParseRelaxedJson(QString::fromUtf8(c.text)).get()), QString::fromUtf8(c.json)) << c.text;

    // The number's form picks the BSON type: 5 is int32, 3000000000 exceeds int32 and becomes
    // int64, and 5.0 stays a double though it is whole.
    const BsonPtr types = ParseRelaxedJson(QStringLiteral("{i: 5, l: 3000000000, d: 5.0}"));
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, types.get(), "i"));
    EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT32);
    ASSERT_TRUE(bson_iter_init_find(&it, types.get(), "l"));
    EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
    ASSERT_TRUE(bson_iter_init_find(&it, types.get(), "d"));
    EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_DOUBLE);
}

TEST(RelaxedJson, ErrorTexts)
{
    // Each message is the reader's text, a CRLF, "(#n)" with the 1-based position of the offending
    // character, and an excerpt marking it between >>> and <<<. A long prefix is cut and shown as
    // "...". In "{a 1}" position 4 is the "1" met where a colon was expected.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[1]", "JSON doesn't define an object, \"{\" expected.\r\n(#1)\" >>> [ <<< 1]\""},
        {"{a 1}", "JSON key, value not separated by colon\r\n(#4)\"{a  >>> 1 <<< }\""},
        {"{alpha: 1 beta: 2}", "JSON element not delimited by comma\r\n(#11)\"...lpha: 1  >>> b <<< eta: 2}\""},
        {"{a: 'x'}", "JSON Unrecognized value type\r\n(#5)\"{a:  >>> ' <<< x'}\""},
        {"{a: tru}", "JSON true misspelled\r\n(#5)\"{a:  >>> t <<< ru}\""},
        {"{a: nul}", "JSON null misspelled\r\n(#5)\"{a:  >>> n <<< ul}\""},
        {"{a: \"\\q\"}", "JSON Unknown escape sequence\r\n(#7)\"{a: \"\\ >>> q <<< \"}\""},
        {"{a: \"\\u12G4\"}", "JSON Invalid espace sequence\r\n(#8)\"{a: \"\\u >>> 1 <<< 2G4\"}\""},
        {"{a: ISODate(2024)}", "JSON ISODate misspelled\r\n(#5)\"{a:  >>> I <<< SODate(2\""},
        {"{a: new Date(2024)}", "JSON Date misspelled\r\n(#14)\"...ew Date( >>> 2 <<< 024)}\""},
        {"{a: {b: [1, 2", "JSON with 3 objects or arrays not closed"},
        {"{a: {b: [1, 2}", "JSON element not delimited by comma\r\n(#14)\"...b: [1, 2 >>> } <<< \""},
        {"{a: 1} x", "JSON with unexpected data past end #8"},
    };
    // The unclosed case counts the two objects and the array still open, and trailing data reports
    // position 8, the "x" after the closing brace.
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::MessageOf([&] { ParseRelaxedJson(QString::fromUtf8(c.text)); }),
                  QString::fromUtf8(c.message))
            << c.text;

    // A name holding NUL cannot be a BSON name: refused, where the value was
    // dropped without a word, or (a document or array) the reader crashed.
    for (const char* text : {"{\"a\\u0000b\": 1}", "{\"a\\u0000\": {x: 1}}", "{\"\\u0000\": [1]}"})
        EXPECT_TRUE(testsupport::MessageOf([&] {
                        // A NUL in the name of a plain value, of a document or of an array is
                        // refused alike.
                        ParseRelaxedJson(QString::fromUtf8(text));
                    }).startsWith(QStringLiteral("JSON key holds a NUL character")))
            << text;

    // Nesting: MongoDB's 100 levels read; one more, or a filter 20,000 levels
    // deep (it overflowed the reader's stack), is refused with the limit.
    // Objects in objects, or arrays in the one top-level object.
    const auto nested = [](int levels, bool arrays) {
        // With objects each level is one "{a: ". With arrays the top object is one level and
        // levels - 1 brackets follow, so both shapes reach the same depth.
        return arrays
            ? QStringLiteral("{a: ") + QStringLiteral("[").repeated(levels - 1) + QStringLiteral("1")
                + QStringLiteral("]").repeated(levels - 1) + QStringLiteral("}")
            : QStringLiteral("{a: ").repeated(levels) + QStringLiteral("1") + QStringLiteral("}").repeated(levels);
    };
    for (const bool arrays : {false, true}) {
        // 100 levels load in both shapes; 101 and 20000 fail with the depth message, which carries
        // the position where the limit was crossed.
        EXPECT_NO_THROW(ParseRelaxedJson(nested(100, arrays))) << arrays;
        for (const int levels : {101, 20000})
            EXPECT_TRUE(testsupport::MessageOf([&] {
                            ParseRelaxedJson(nested(levels, arrays));
                        }).startsWith(QStringLiteral("JSON nested deeper than 100 levels (at #")))
                << levels << " " << arrays;
    }
}

TEST(RelaxedJson, FormatJsonTextIndentsInNameHashOrder)
{
    // Keys are reordered by name hash (age, o, tags, name), each level indents two spaces, lines
    // end in CRLF, and an empty object stays on one line; text that does not parse comes back
    // unchanged.
    EXPECT_EQ(FormatJsonText(QStringLiteral("{\"name\":\"x\",\"age\":3,\"tags\":[1,2],\"o\":{}}")),
              QStringLiteral("{\r\n  \"age\": 3,\r\n  \"o\": {},\r\n  \"tags\": [\r\n    1,\r\n    2\r\n  ],\r\n"
                             "  \"name\": \"x\"\r\n}"));
    EXPECT_EQ(FormatJsonText(QStringLiteral("not json")), QStringLiteral("not json"));
}

TEST(MongoValues, DateTimeTextMatchesTheCalendarAcrossItsRange)
{
    LocaleGuard guard;
    Locale dot = Locale::Current();
    dot.timeSeparator = QLatin1Char('.');
    // A dot as time separator shows that FormatBsonDateTime takes its separator from the Locale.
    Locale::SetCurrent(dot);
    // The general path: QDateTime's calendar, the text built field by field.
    const auto expected = [](qint64 msecs) {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
        return QStringLiteral("%1-%2-%3T%4.%5.%6.%7")
            .arg(dt.date().year(), 4, 10, QLatin1Char('0'))
            .arg(dt.date().month(), 2, 10, QLatin1Char('0'))
            .arg(dt.date().day(), 2, 10, QLatin1Char('0'))
            .arg(dt.time().hour(), 2, 10, QLatin1Char('0'))
            .arg(dt.time().minute(), 2, 10, QLatin1Char('0'))
            .arg(dt.time().second(), 2, 10, QLatin1Char('0'))
            .arg(dt.time().msec(), 3, 10, QLatin1Char('0'));
    };
    const qint64 first = -62135596800000LL; // 0001-01-01T00:00:00.000
    const qint64 last = 253402300799999LL;  // 9999-12-31T23:59:59.999
    // These pin the ends of the range, one millisecond before the epoch, a leap day of a year
    // divisible by 400, and the day after February in a century year that is not leap.
    EXPECT_EQ(FormatBsonDateTime(first), QStringLiteral("0001-01-01T00.00.00.000"));
    EXPECT_EQ(FormatBsonDateTime(last), QStringLiteral("9999-12-31T23.59.59.999"));
    EXPECT_EQ(FormatBsonDateTime(-1), QStringLiteral("1969-12-31T23.59.59.999"));
    EXPECT_EQ(FormatBsonDateTime(951782400000LL), QStringLiteral("2000-02-29T00.00.00.000"));
    EXPECT_EQ(FormatBsonDateTime(-2203891200000LL), QStringLiteral("1900-03-01T00.00.00.000"));
    // Beyond the four-digit years the general path still answers.
    EXPECT_EQ(FormatBsonDateTime(last + 1).left(6), QStringLiteral("10000-"));
    EXPECT_FALSE(FormatBsonDateTime(first - 1).isEmpty());
    // Every day boundary of four centuries around the epoch and around the
    // ends, and a spread of instants in between, as the calendar has them.
    QStringList wrong;
    const auto check = [&](qint64 msecs) {
        if (FormatBsonDateTime(msecs) != expected(msecs))
            wrong << QString::number(msecs);
    };
    // 73050 days is 200 years of 365.25 days, so the loop crosses every midnight of the 400 years
    // centred on the epoch, checking the last millisecond before each and the first after.
    for (qint64 day = -73050; day <= 73050; ++day)
        check(day * 86400000 - 1), check(day * 86400000);
    // 3723004 ms is 1 h 2 min 3 s 4 ms, so each time field holds a different value and a swapped
    // field would show. The loop walks 1500 days in from each end of the range.
    for (qint64 day = 0; day < 1500; ++day)
        check(first + day * 86400000 + 3723004), check(last - day * 86400000);
    // An xorshift generator with a fixed seed gives the same 200000 instants on every run; the
    // modulo maps each into the range from first to last inclusive.
    quint64 state = 88172645463325252ULL;
    for (int i = 0; i < 200000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        check(first + qint64(state % quint64(last - first + 1)));
    }
    // Only the first ten failing instants are printed, keeping the failure output short.
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 10).join(QLatin1Char(' ')).toStdString();
}

// Embedded documents as columns: the names each document's fields make, in
// one read, and the names refused where another path made them first.
TEST(MongoValues, FlatteningNamesEveryFieldByItsPathOnce)
{
    TFlatNames names;
    bool wholeA = false;
    // Whole names the fields also kept as whole columns; here only "a", and only once wholeA is
    // set.
    names.Whole = [&wholeA](const QByteArray& name) { return wholeA && name == "a"; };
    // names lives outside the lambda, so the names each call records carry into the next document.
    // The clashes are handed back when asked for and must be empty otherwise.
    const auto flatten = [&names](const char* json, QHash<QByteArray, QString>* clashes = nullptr) {
        const BsonPtr doc = ParseRelaxedJson(QString::fromUtf8(json));
        BsonPtr out(bson_new());
        const QHash<QByteArray, QString> found = FlattenDocument(doc.get(), out.get(), names);
        if (clashes)
            *clashes = found;
        else
            EXPECT_TRUE(found.isEmpty()) << json;
        return CompactJsonOf(out.get(), false);
    };
    // Every level; _id, arrays and nulls stay; an empty document adds nothing;
    // an empty key is a name of its own.
    EXPECT_EQ(flatten(R"({_id: {x: 1}, a: {b: {c: 1}, d: null, e: {}}, f: [{g: 1}], "": {k: 9}, k: 2})"),
              QStringLiteral(R"({"_id":{"x":1},"a_b_c":1,"a_d":null,"f":[{"g":1}],"_k":9,"k":2})"));
    // A null where an embedded document was met is none of its own.
    EXPECT_EQ(flatten(R"({a: null, a_e: null, k: 3})"), QStringLiteral(R"({"k":3})"));
    // A column named like the embedded document keeps it whole too.
    wholeA = true;
    // Whole keeps "a" as a column of its own beside a_b_c, and a null "a" then stays, where before
    // it was dropped.
    EXPECT_EQ(flatten(R"({a: {b: {c: 4}}})"), QStringLiteral(R"({"a":{"b":{"c":4}},"a_b_c":4})"));
    EXPECT_EQ(flatten(R"({a: null})"), QStringLiteral(R"({"a":null})"));
    // Another path to a name made before: refused, by name, in any order,
    // in one document or across documents; the rest of the document stays.
    const struct {
        const char* json;
        const char* kept;
        const char* name;
        const char* why;
    } clashes[] = {
        {R"({k: 5, a_b_c: 5})", R"({"k":5})", "a_b_c", "fields a.b.c and a_b_c both make column a_b_c"},
        {R"({m_n: 1, m: {n: 2}})", R"({"m_n":1})", "m_n", "fields m_n and m.n both make column m_n"},
        {R"({p: {q_r: 1}, p_q: {r: 2}})", R"({"p_q_r":1})", "p_q_r", "fields p.q_r and p_q.r both make column p_q_r"},
    };
    // names still holds a_b_c from the first flatten, so a plain a_b_c in a later document is
    // refused. In the other two cases the first name made in the document wins and the later path
    // is dropped, each clash keyed by its column.
    for (const auto& c : clashes) {
        QHash<QByteArray, QString> found;
        EXPECT_EQ(flatten(c.json, &found), QLatin1String(c.kept)) << c.json;
        EXPECT_EQ(found.value(c.name), QLatin1String(c.why)) << c.json;
        EXPECT_EQ(found.size(), 1) << c.json;
    }
    // FromPaths records only names built from paths: a_b_c from a.b.c is there, the plain field k
    // is not.
    EXPECT_TRUE(names.FromPaths.contains("a_b_c"));
    EXPECT_FALSE(names.FromPaths.contains("k"));
}
