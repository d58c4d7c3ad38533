/*
 * Tests how TSqlCreator turns a destination table into SQL: parameter names, insert, update and
 * upsert statements, rows written as literals, number parsing, and exact number checks, along with
 * TDBWriteExecutor::Positional. The Table fixture binds a creator to a six-column struct. Tests
 * then call Prepare before LiteralRef, ParseNumber or ValueText. A creator remembers what each
 * column learnt from its first number, so the tests make a fresh creator wherever one case must
 * not see another. Prepare(true) keeps that learnt state and Prepare() drops it.
 */
#include "postgres/SqlCreator.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "postgres/DBTableStruct.h"
#include "postgres/WriteExecutor.h"
#include "support/TestSupport.h"
#include "tables/TableStruct.h"

#include <gtest/gtest.h>

namespace {

// A destination table: id integer, name text, born date (dd/mm/yyyy), amount numeric, ok boolean, pic bytea.
struct Table {
    TDBTableStruct table;
    TSqlCreator sql;
    Table()
    {
        table.SetDBType(QStringLiteral("Postgres"));
        table.SchemaName = QStringLiteral("sales");
        table.TableName = QStringLiteral("People");
        // Column indexes used by LiteralRef, ParseNumber and ValueText follow this order: 0 id, 1
        // name, 2 born, 3 amount, 4 ok, 5 pic.
        table.SetDestFields({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("born"),
                             QStringLiteral("amount"), QStringLiteral("ok"), QStringLiteral("pic")});
        table.FieldKinds = {{QStringLiteral("id"), ftInteger}, {QStringLiteral("name"), ftString},
                            {QStringLiteral("born"), ftDate},  {QStringLiteral("amount"), ftBCD},
                            {QStringLiteral("ok"), ftBoolean}, {QStringLiteral("pic"), ftBlob}};
        // This format makes every born parameter go through to_timestamp(:p_born_0,'DD/MM/YYYY'),
        // and makes every born literal go through to_timestamp('...','DD/MM/YYYY').
        table.DateFormats.Lines() = {QStringLiteral("born=DD/MM/YYYY")};
        // The marker is matched without regard to case: the literal "(NONE)" for name also becomes
        // null.
        table.NullValues.Lines() = {QStringLiteral("name=(none)")};
        sql.SetTableStruct(&table);
    }
};

} // namespace

TEST(SqlCreator, ParameterNames)
{
    // Everything from the '/' onwards is dropped, spaces become '_', and "_0" is appended.
    EXPECT_EQ(TSqlCreator::MakeParamName(QStringLiteral("Order Date/Time")), QStringLiteral("p_Order_Date_0"));
    // Each quote character becomes '_' and the CR LF pair is removed, so "d" and "e" join.
    EXPECT_EQ(TSqlCreator::MakeParamName(QStringLiteral("a\"b'c`d\r\ne")), QStringLiteral("p_a_b_c_de_0"));
    const QString forty = QString(40, QLatin1Char('x'));
    const QString first = TSqlCreator::MakeParamName(forty);
    // Names are capped at 30 characters: "p_" plus 26 x plus "_0".
    EXPECT_EQ(first.size(), 30);
    // The suffix takes the place of "_0" and two more x, so the length stays at 30: "p_" plus 24 x
    // plus "_001".
    const QString second = TSqlCreator::NextUniqueName(first);
    EXPECT_EQ(second, QString(24, QLatin1Char('x')).prepend(QStringLiteral("p_")) + QStringLiteral("_001"));
    // A name that already has a suffix counts up to _002 rather than gaining a second suffix.
    EXPECT_EQ(TSqlCreator::NextUniqueName(second),
              QString(24, QLatin1Char('x')).prepend(QStringLiteral("p_")) + QStringLiteral("_002"));

    TDBTableStruct t;
    t.SetDBType(QStringLiteral("Postgres"));
    t.SetDestFields({QStringLiteral("X"), QStringLiteral("X."), QStringLiteral("X-")});
    TSqlCreator sql;
    sql.SetTableStruct(&t);
    // Prepare gives each destination field one name. "X." and "X-" both clean to p_X__0, so the
    // later one gets _001, while "X" keeps p_X_0.
    sql.Prepare();
    EXPECT_EQ(sql.ParamNames(),
              (QStringList{QStringLiteral("p_X_0"), QStringLiteral("p_X__0"), QStringLiteral("p_X__0_001")}));
}

// Parameters become $n; quoted names, literals and casts stay as written.
TEST(SqlCreator, PositionalParametersSkipQuotedNamesAndLiterals)
{
    // A name's position in this list gives its number: p_a_0 becomes $1 and p_b_0 becomes $2.
    const QStringList names = {QStringLiteral("p_a_0"), QStringLiteral("p_b_0")};
    // The cases cover double-quoted names with doubled quotes, literals with doubled '', a :: cast
    // after a parameter, names joined to letters before or after, a name not in the list (:p_c_0)
    // and a literal that never closes. Only whole, listed, unquoted names are replaced.
    const struct {
        const char* statement;
        const char* positional;
    } cases[] = {
        {"insert into t (\"a\", \"b\") values (:p_a_0, :p_b_0)", "insert into t (\"a\", \"b\") values ($1, $2)"},
        {"update t set \"x :p_b_0\" = :p_a_0 where k = :p_b_0", "update t set \"x :p_b_0\" = $1 where k = $2"},
        {"select ':p_a_0', 'it''s :p_b_0', :p_a_0", "select ':p_a_0', 'it''s :p_b_0', $1"},
        {"select \"q\"\":p_a_0\", :p_b_0::text, :p_c_0", "select \"q\"\":p_a_0\", $2::text, :p_c_0"},
        {"select x:p_a_0, :p_a_0x", "select x:p_a_0, :p_a_0x"},
        {"select ':p_a_0", "select ':p_a_0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDBWriteExecutor::Positional(QString::fromUtf8(c.statement), names), QString::fromUtf8(c.positional))
            << c.statement;
    // The third argument shifts the numbering: p_b_0 is the second name, so 2 + 5 gives $6.
    EXPECT_EQ(TDBWriteExecutor::Positional(QStringLiteral(":p_b_0"), names, 5), QStringLiteral("$6"));
}

TEST(SqlCreator, Statements)
{
    Table t;
    // Append is the load type when none is set: every field is inserted, with CR LF before
    // "values" and a trailing space.
    EXPECT_EQ(t.sql.GetWriteSql(),
              QStringLiteral(
                  "insert into \"sales\".\"People\" (\"id\",\"name\",\"born\",\"amount\",\"ok\",\"pic\") \r\n"
                  "  values (:p_id_0,:p_name_0,to_timestamp(:p_born_0,'DD/MM/YYYY'),:p_amount_0,:p_ok_0,:p_pic_0) "));
    // pic is ftBlob, which makes the table binary and pic a LOB column; amount, which is ftBCD,
    // counts as a number column.
    EXPECT_TRUE(t.sql.HasBinaryColumns());
    EXPECT_TRUE(t.sql.IsLobColumn(QStringLiteral("pic")));
    EXPECT_TRUE(t.sql.IsNumberColumn(QStringLiteral("amount")));

    // The key "ID" matches the column "id" despite the case; the key column leaves the set list
    // and moves into the where clause.
    t.table.LoadType = QStringLiteral("Update");
    t.table.UpdateKey = QStringLiteral("ID");
    EXPECT_EQ(t.sql.GetWriteSql(),
              QStringLiteral(
                  "update \"sales\".\"People\" set \"name\"=:p_name_0,\"born\"=to_timestamp(:p_born_0,'DD/MM/YYYY'),"
                  "\"amount\"=:p_amount_0,\"ok\"=:p_ok_0,\"pic\"=:p_pic_0\r\nwhere \"id\"=:p_id_0 "));
    t.table.LoadType = QStringLiteral("Upsert");
    // Only the tail is checked: the update returns its rows as upsert, and the insert runs only
    // when upsert returned none.
    EXPECT_TRUE(t.sql.GetWriteSql().endsWith(
        QStringLiteral("WHERE \"id\"=:p_id_0 RETURNING *)\r\nINSERT INTO \"sales\".\"People\" "
                       "(\"id\",\"name\",\"born\",\"amount\",\"ok\",\"pic\") SELECT :p_id_0,"
                       ":p_name_0,to_timestamp(:p_born_0,'DD/MM/YYYY'),:p_amount_0,:p_ok_0,"
                       ":p_pic_0 WHERE NOT EXISTS (SELECT * FROM upsert)")));
    // An empty key and a key naming no column are both refused, for Update and Upsert alike.
    for (const char* key : {"", "missing"}) {
        t.table.UpdateKey = QString::fromLatin1(key);
        for (const char* load : {"Update", "Upsert"}) {
            t.table.LoadType = QString::fromLatin1(load);
            EXPECT_THROW(t.sql.GetWriteSql(), Exception) << load << " with key \"" << key << "\"";
        }
    }
    // Truncate and delete depend only on schema and table, not on the load type.
    EXPECT_EQ(t.sql.GetTruncateSql(), QStringLiteral("truncate table \"sales\".\"People\""));
    EXPECT_EQ(t.sql.GetDeleteSql(), QStringLiteral("delete from \"sales\".\"People\""));

    // An unresolved "auto detect" date is a plain parameter.
    t.table.LoadType = QStringLiteral("Append");
    t.table.DateFormats.Lines() = {QStringLiteral("born=Auto Detect")};
    EXPECT_TRUE(t.sql.GetWriteSql().contains(QStringLiteral(",:p_born_0,")));
}

// A row as literals: each value becomes the literal of its column, built from
// the value and never by replacing text in a finished statement.
TEST(SqlCreator, Literals)
{
    // The shared creator is used below only for refusals and for calls whose result does not
    // depend on an earlier value.
    Table t;
    t.sql.Prepare();
    // name: quotes doubled, backslashes kept, null markers in any case. born: formatted through
    // to_timestamp, with "N/A" and 1900-01-01 becoming null. amount: brackets mean negative,
    // grouping marks are dropped. ok: words and digits of booleans, trimmed. pic: bytea hex with
    // one byte per character, for example U+00FF U+0001 giving ff01.
    const struct {
        int column;
        const char* value;
        const char* literal;
    } cases[] = {
        {1, "O'Brien", "'O''Brien'"},
        {1, "(NONE)", "null"},
        {1, "(null)", "null"},
        {1, "a'&b\\n", "'a''&b\\n'"},
        {1, "", "''"},
        {2, "25/12/2015", "to_timestamp('25/12/2015','DD/MM/YYYY')"},
        {2, "N/A", "null"},
        {2, "1900-01-01", "null"},
        {3, "(1,234.50)", "-1234.50"}, // accounts write -1234.50 so
        {3, "1.234,56", "1234.56"},
        {3, "nan", "'nan'"}, // what a load sends too: numeric reads it as NaN
        {3, "", "null"},
        {4, "yes", "True"},
        {4, "0", "False"},
        {4, "", "null"},
        {4, "null", "null"},
        {4, "N/A", "null"},
        {4, " On ", "True"},
        {4, "f", "False"},
        {5, "hi\\", "'\\x68695c'"},
        {5, "\xc3\xbf\x01", "'\\xff01'"},
    };
    // Each case gets a new creator because a column's first number fixes how later numbers in it
    // are read.
    for (const auto& c : cases) {
        TSqlCreator fresh;
        fresh.SetTableStruct(&t.table);
        fresh.Prepare();
        EXPECT_EQ(fresh.LiteralRef(c.column, QString::fromUtf8(c.value)), QString::fromUtf8(c.literal)) << c.value;
    }
    // A character beyond one byte has no byte of its own: refused, not
    // written as "?".
    EXPECT_EQ(testsupport::MessageOf([&] { t.sql.LiteralRef(5, QStringLiteral("ab\u03a9")); }),
              QStringLiteral("The value of column pic holds the character U+03A9 at position 3; a binary column takes "
                             "one byte per character (U+0000 to U+00FF)"));

    // After a column's first number the plain ones take a short way, which
    // must end where the first value's way ends: the same text, the same
    // refusals.
    const struct {
        // id behaves as a 32-bit integer: 2147483647 fits and one more is out of range, while 20
        // digits fail earlier, as not a valid number. amount keeps the digits as written,
        // including "5." and "-.5", with the spaces trimmed.
        int column;
        const char* value;
        const char* text;
    } numbers[] = {
        {0, "007", "7"},
        {0, "-12", "-12"},
        {0, "2147483647", "2147483647"},
        {0, "2147483648", "error: '2147483648' is out of the range of column id"},
        {0, "123456789012345678", "error: '123456789012345678' is out of the range of column id"},
        {0, "12.5", "error: '12.5' is not a valid number"},
        {0, "99999999999999999999", "error: '99999999999999999999' is not a valid number"},
        {0, "-", "null"},
        {3, "-0.50", "-0.50"},
        {3, "1.5", "1.5"},
        {3, "123456789012345678901234567890.25", "123456789012345678901234567890.25"},
        {3, " 5 ", "5"},
        {3, "5.", "5."},
        {3, "-.5", "-.5"},
    };
    for (const auto& c : numbers) {
        // Each value is tried twice: as the column's first number, and after "1", when it takes
        // the short way.
        for (const bool primed : {false, true}) {
            TSqlCreator fresh;
            fresh.SetTableStruct(&t.table);
            fresh.Prepare();
            if (primed)
                fresh.LiteralRef(c.column, QStringLiteral("1"));
            QString got;
            // A refusal is turned into "error: " plus its message, so both ways can be compared as
            // text.
            try {
                got = fresh.LiteralRef(c.column, QString::fromUtf8(c.value));
            } catch (const std::exception& e) {
                got = QStringLiteral("error: ") + ExceptionMessage(e);
            }
            EXPECT_EQ(got, QString::fromUtf8(c.text)) << c.value << (primed ? " after a first number" : "");
        }
    }

    // Values that look like parameter names or SQL stay inside their quotes.
    const QString sql =
        t.sql.GetLiteralWriteSql({QStringLiteral("7"), QStringLiteral("x:p_born_0"), QStringLiteral("N/A"),
                                  QStringLiteral("1"), QStringLiteral("yes"), QStringLiteral("'); drop table t; --")});
    // The date "N/A" becomes null. The sixth value lands in the bytea column pic, so it is written
    // as hex bytes and not as text.
    EXPECT_TRUE(sql.endsWith(
        QStringLiteral("values (7,'x:p_born_0',null,1,True,'\\x27293b2064726f70207461626c6520743b202d2d') ")))
        << sql.toStdString();
    // A number column takes numbers only (an integer column whole ones); NUL
    // is refused with the column's name.
    EXPECT_EQ(testsupport::MessageOf([&] { t.sql.LiteralRef(0, QStringLiteral("1.5")); }),
              QStringLiteral("'1.5' is not a valid number"));
    EXPECT_EQ(testsupport::MessageOf([&] { t.sql.LiteralRef(3, QStringLiteral("1); drop table t; --")); }),
              QStringLiteral("'1); drop table t; --' is not a valid number"));
    // Scientific notation is written out, every digit as written.
    EXPECT_EQ(t.sql.LiteralRef(0, QStringLiteral("1E9")), QStringLiteral("1000000000"));
    // The digits are written out in full and not rounded through a double: 1.23456789012346 ×
    // 10^17 gives 123456789012346000.
    EXPECT_EQ(t.sql.LiteralRef(3, QStringLiteral("1.23456789012346E17")), QStringLiteral("123456789012346000"));
    // A boolean column takes the words of booleans only.
    for (const char* notBoolean : {"0.5", "maybe", "2", "-1"})
        EXPECT_EQ(testsupport::MessageOf([&] { t.sql.LiteralRef(4, QString::fromLatin1(notBoolean)); }),
                  QStringLiteral("'%1' is not a boolean value (column ok)").arg(QLatin1String(notBoolean)));
    // The refusal names the column and the character.
    EXPECT_EQ(
        testsupport::MessageOf([&] { t.sql.LiteralRef(1, QStringLiteral("a") + QChar(0) + QStringLiteral("b")); }),
        QStringLiteral("The value of column name holds a NUL character (U+0000), which a PostgreSQL text value "
                       "cannot hold"));
    // The forms accepted are an optional sign, digits with at most one point, at least one digit
    // on one side of it, and an optional exponent with digits.
    for (const char* number : {"-1.5E-6", "7", "+0.", ".5", "12.50e+3", "1E9"})
        EXPECT_TRUE(TSqlCreator::IsSqlNumber(QString::fromLatin1(number))) << number;
    // Commas, inner or leading spaces, hex, inf, a trailing newline, a doubled sign, two points
    // and an exponent without digits are all refused.
    for (const char* notNumber :
         {"1,5", "1e", ".", "1 2", "0x1F", "inf", "1;", "", "-", "+.e1", "1e+", "12\n", "--1", "1.2.3", " 1"})
        EXPECT_FALSE(TSqlCreator::IsSqlNumber(QString::fromLatin1(notNumber))) << notNumber;
    // Only ASCII digits count as digits.
    EXPECT_FALSE(TSqlCreator::IsSqlNumber(QString(QChar(0x0661)))); // ARABIC-INDIC DIGIT ONE

    // Columns whose parameter names begin alike keep their own values.
    TDBTableStruct twins;
    twins.SetDBType(QStringLiteral("Postgres"));
    twins.TableName = QStringLiteral("t");
    // Three fields named X get parameter names that all begin with p_X_0.
    twins.SetDestFields({QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X")});
    TSqlCreator three;
    three.SetTableStruct(&twins);
    three.Prepare();
    const QString written =
        three.GetLiteralWriteSql({QStringLiteral("a"), QStringLiteral(":p_X_0_001"), QStringLiteral("c")});
    // A value that spells another column's parameter name stays a quoted literal and is not
    // replaced by that column's value.
    EXPECT_TRUE(written.endsWith(QStringLiteral("values ('a',':p_X_0_001','c') "))) << written.toStdString();
}

TEST(SqlCreator, NumberFormatStaysPerColumn)
{
    Table t;
    t.sql.Prepare();
    TDebugHelper::Clear();
    // The first value in column 3 has a point before a comma, so the column takes the decimal
    // comma form for every later value.
    EXPECT_EQ(t.sql.ParseNumber(3, QStringLiteral("1.234,56"), QStringLiteral("DB")), QStringLiteral("1234.56"));
    EXPECT_EQ(t.sql.ParseNumber(3, QStringLiteral("7,5"), QStringLiteral("DB")), QStringLiteral("7.5"));
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("In TSqlCreator.ParseNumber, amount => nfNethedland")));
    // Only the first value decides the form and logs it; "7,5" is read in the same form without a
    // second message.
    EXPECT_EQ(TDebugHelper::GetText().count(QStringLiteral("In TSqlCreator.ParseNumber")), 1);
    // A later value in the other convention keeps its magnitude.
    const struct {
        const char* value;
        const char* decimalComma; // in a column whose first value was 1.234,56
        const char* decimalPoint; // in a column whose first value was 1,234.5
    } cases[] = {
        {"2,000.00", "2000.00", "2000.00"}, {"980.5", "980.5", "980.5"},
        {"1.234", "1234", "1.234"},         {"2,5", "2.5", "2.5"},
        {"1,234", "1.234", "1234"},         {"12-", "-12", "12-"},
    };
    // Column 4 is primed with a decimal point form, so the same texts can be compared in both
    // forms.
    t.sql.ParseNumber(4, QStringLiteral("1,234.5"), QStringLiteral("DB"));
    // "1.234" and "1,234" swap meaning between the forms. A trailing minus counts only in the
    // decimal comma column, where "12-" becomes -12.
    for (const auto& c : cases) {
        EXPECT_EQ(t.sql.ParseNumber(3, QString::fromLatin1(c.value), QStringLiteral("DB")),
                  QLatin1String(c.decimalComma))
            << c.value;
        EXPECT_EQ(t.sql.ParseNumber(4, QString::fromLatin1(c.value), QStringLiteral("DB")),
                  QLatin1String(c.decimalPoint))
            << c.value;
    }
    // Forms recognised by a mark apply only to values that carry it.
    for (const char* first : {"0x1A", "yes", "NumberLong(5)", "$3"}) {
        Table fresh;
        fresh.sql.Prepare();
        fresh.sql.ParseNumber(3, QString::fromUtf8(first), QStringLiteral("DB"));
        EXPECT_EQ(fresh.sql.ParseNumber(3, QStringLiteral("12345678901"), QStringLiteral("DB")),
                  QStringLiteral("12345678901"))
            << "after " << first;
        EXPECT_EQ(fresh.sql.ParseNumber(3, QStringLiteral("0x10"), QStringLiteral("DB")), QStringLiteral("16"));
        EXPECT_EQ(fresh.sql.ParseNumber(3, QStringLiteral("2,5"), QStringLiteral("DB")), QStringLiteral("2.5"))
            << "a decimal comma keeps its meaning after " << first;
    }
    // All-zero date parts and "n/a" count as empty dates, but a real date does not.
    EXPECT_TRUE(TSqlCreator::IsEmptyDateText(QStringLiteral("0/0/0 0:0:0.0")));
    EXPECT_TRUE(TSqlCreator::IsEmptyDateText(QStringLiteral("n/a")));
    EXPECT_FALSE(TSqlCreator::IsEmptyDateText(QStringLiteral("2015-01-01")));
}

// A number of the source reaches a number column as the number it is, or is
// refused with the reason: whole-number columns take whole numbers in their
// range (a double's own value, all 64 bits), real and double precision
// columns the numbers they keep exactly, numeric(p,s) at most s decimals.
TEST(SqlCreator, NumbersOfTheSourceAreExactOrRefused)
{
    using V = TValueType;
    // Worked values: 9007199254740994 (2^53 + 2) is a double of its own, 1.152921504606847E18 is
    // exactly 2^60, 9007199254740993 (2^53 + 1) and 16777217 (2^24 + 1) have no exact double or
    // float, and numeric(5,-2) takes multiples of 100 only.
    const struct {
        const char* type;
        const char* text;
        TValueType source;
        const char* written; // or the start of the refusal, after "error: "
    } cases[] = {
        {"bigint", "9007199254740994", V::Double, "9007199254740994"},
        {"bigint", "1.152921504606847E18", V::Double, "1152921504606846976"},
        {"bigint", "-0", V::Double, "0"},
        {"bigint", "2.9999999999999996", V::Double, "error: '2.9999999999999996' is not a whole number"},
        {"bigint", "1E19", V::Double, "error: '1E19' is out of the range"},
        {"bigint", "NAN", V::Double, "error: 'NAN' is not a whole number"},
        {"bigint", "9223372036854775807", V::Int64, "9223372036854775807"},
        {"integer", "2147483648", V::Int64, "error: '2147483648' is out of the range"},
        {"smallint", "40000", V::Int32, "error: '40000' is out of the range"},
        {"smallint", "-7", V::Int32, "-7"},
        {"integer", "12.00", V::Decimal, "12"},
        {"integer", "1.5E+3", V::Decimal, "1500"},
        {"integer", "12.5", V::Decimal, "error: '12.5' is not a whole number"},
        {"double precision", "0.30000000000000004", V::Double, "0.30000000000000004"},
        {"double precision", "9007199254740993", V::Int64, "error: '9007199254740993' has more digits"},
        {"double precision", "9007199254740992", V::Int64, "9007199254740992"},
        {"double precision", "0.1", V::Decimal, "0.1"},
        {"double precision", "0.10000000000000000001", V::Decimal, "error: '0.10000000000000000001' has more"},
        {"real", "0.1", V::Double, "0.1"},
        {"real", "0.30000000000000004", V::Double, "error: '0.30000000000000004' has more digits"},
        {"real", "16777217", V::Int32, "error: '16777217' has more digits"},
        {"numeric(10,2)", "9.995", V::Double, "error: '9.995' has more than 2 decimals"},
        {"numeric(10,2)", "9.990", V::Decimal, "9.990"},
        {"numeric(10,2)", "1E-7", V::Double, "error: '1E-7' has more than 2 decimals"},
        {"numeric", "1E-7", V::Double, "0.0000001"},
        {"numeric", "NaN", V::Decimal, "NaN"},
        {"money", "2.5E3", V::Double, "2500"},
        {"money", "1.005", V::Double, "error: '1.005' has more than 2 decimals"},
        {"numeric(5,-2)", "1200", V::Int32, "1200"},
        {"numeric(5,-2)", "1234", V::Int32, "error: '1234' is no multiple of 100"},
        // Texts are numbers too where a column would round them.
        {"double precision", "12345678901234567", V::String, "error: '12345678901234567' has more digits"},
        {"double precision", "1.50", V::String, "1.50"},
        {"real", "16777217", V::Unknown, "error: '16777217' has more digits"},
        {"numeric(10,2)", "9.995", V::String, "error: '9.995' has more than 2 decimals"},
    };
    for (const auto& c : cases) {
        QString got;
        try {
            // NumberTargetOf turns the type name into the target's kind, range and decimals;
            // ExactNumber either returns the text to write or throws the reason.
            got = TSqlCreator::ExactNumber(QStringLiteral("n"), QLatin1String(c.text), c.source,
                                           TSqlCreator::NumberTargetOf(QLatin1String(c.type), ftUnknown));
        } catch (const std::exception& e) {
            got = QStringLiteral("error: ") + ExceptionMessage(e);
        }
        // Only the start is compared, so a refusal needs to begin with the expected words.
        EXPECT_TRUE(got.startsWith(QLatin1String(c.written))) << c.type << " " << c.text << ": " << got.toStdString();
    }

    // Texts are read through the column's number form; numbers never are.
    Table t;
    t.sql.Prepare();
    // The text "1.234,56" is the column's first value, which sets the decimal comma form for the
    // ValueText calls after it.
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("1.234,56")), QStringLiteral("1234.56"));
    // A value that came as a Double is not read through the column's form, so "9.995" keeps its
    // point.
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("9.995"), V::Double), QStringLiteral("9.995"));
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("9.995")), QStringLiteral("9995")); // a text in the column's form
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("1000")), QStringLiteral("1000"));
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("(500)")), QStringLiteral("-500"));
    // Brackets already mean negative, so a minus inside them is refused.
    EXPECT_EQ(testsupport::MessageOf([&] { t.sql.ValueText(3, QStringLiteral("(-500)")); }),
              QStringLiteral("'(-500)' is not a valid number"));
    // A table that changes during the write keeps what its columns learnt.
    t.sql.Prepare(true);
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("9.995")), QStringLiteral("9995"));
    // Prepare() forgets the form; "9.995" is now the first value and keeps its point.
    t.sql.Prepare();
    EXPECT_EQ(t.sql.ValueText(3, QStringLiteral("9.995")), QStringLiteral("9.995"));
}
