// Every value arrives as it was, in its own column, or its row is refused
// with the reason: whole command-line runs against the test servers, each a
// table of source values and what the table holds afterwards.
#include "SessionRuns.h"

#include "engine/BadFileCreator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

class ExactValuesTest : public SessionRunTest {
protected:
    // A session of the kind "one collection into one table" (Append unless
    // told), fields matched by name.
    Outcome Load(const QString& collection, const QString& fields, const QString& extra = QString(),
                 const QString& loadType = QStringLiteral("0"))
    {
        return Run(QStringLiteral("uld"),
                   QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=%4\r\n"
                                  "DestFields=%2\r\n%3")
                       .arg(collection, fields, extra, loadType));
    }
    // A collections-to-tables session that creates the collection's table.
    Outcome Create(const QString& collection, const QString& loadType = QStringLiteral("Append"))
    {
        return Run(QStringLiteral("ula"),
                   QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                  "LoadType=%2\r\nTableMaps=-1;%1;To Be Created\r\n")
                       .arg(collection, loadType));
    }
    QString ColumnType(const QString& table, const QString& column)
    {
        return Rows(QStringLiteral("select data_type from information_schema.columns where table_schema = "
                                   "'${schema}' and table_name = '%1' and column_name = '%2'")
                        .arg(table, column))
            .value(0, QStringLiteral("<no column>"));
    }
    QString RejectedRows(const QString& collection)
    {
        return QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection)));
    }
};

// Doubles arrive as the same double in every kind of column, the JSON of
// documents and arrays included: the shortest text that reads back as it.
TEST_F(ExactValuesTest, DoublesTravelExactly)
{
    const QStringList doubles = {QStringLiteral("0.30000000000000004"),
                                 QStringLiteral("2.9999999999999996"),
                                 QStringLiteral("9007199254740994"),
                                 QStringLiteral("1e-7"),
                                 QStringLiteral("123456789012345.67"),
                                 QStringLiteral("0.1"),
                                 QStringLiteral("-1.2345678901234567e300"),
                                 QStringLiteral("1.7976931348623157e308"),
                                 QStringLiteral("4.35"),
                                 QStringLiteral("1234567.8901234567")};
    QStringList docs;
    for (int k = 0; k < doubles.size(); ++k) {
        const QString d = QStringLiteral(R"({"$numberDouble": "%1"})").arg(doubles.at(k));
        docs << QStringLiteral(R"({"k": %1, "f": %2, "n": %2, "s": %2, "j": {"v": %2}, "a": [%2]})").arg(k).arg(d);
    }
    const QString c = Docs(QStringLiteral("doubles"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer, f float8, n numeric, s text, j jsonb, a jsonb)"));
    const QString fields = QStringLiteral("k;;;|f;;;|n;;;|s;;;|j;;;|a;;;");
    // Each column compared with the double as the server reads it.
    const auto check = [&](const Outcome& o, const char* how) {
        for (int k = 0; k < doubles.size(); ++k)
            EXPECT_EQ(Rows(QStringLiteral("select f = '%1'::float8, n::float8 = '%1'::float8, "
                                          "s::float8 = '%1'::float8, (j->>'v')::float8 = '%1'::float8, "
                                          "(a->>0)::float8 = '%1'::float8, n = (j->>'v')::numeric "
                                          "from ${schema}.t where k = %2")
                               .arg(doubles.at(k))
                               .arg(k)),
                      QStringList{QStringLiteral("t|t|t|t|t|t")})
                << how << ": " << doubles.at(k).toStdString() << " arrived as "
                << Rows(QStringLiteral("select f, n, s, j, a from ${schema}.t where k = %1").arg(k))
                       .join(QLatin1Char(' '))
                       .toStdString()
                << "\n"
                << o.log.toStdString();
        EXPECT_EQ(o.exitCode, 0) << how;
    };
    check(Load(c, fields), "a load");

    // The same rows through a SQL file run by the server.
    Sql(QStringLiteral("truncate ${schema}.t"));
    const QString script = dir.filePath(QStringLiteral("doubles.sql"));
    const Outcome file =
        Load(c, fields, QStringLiteral("SaveToSql=1\r\nSaveToSqlFile=%1\r\nSqlToSqlEncoding=UTF-8\r\n").arg(script));
    for (const QString& statement :
         QString::fromUtf8(testsupport::ReadAll(script)).split(QStringLiteral(";\r\n"), Qt::SkipEmptyParts))
        DBObjectFactory().GetConnection().Execute(statement);
    check(file, "a SQL file");
}

// A whole-number column takes a double only when it is a whole number within
// range, and then exactly; anything else is refused with the reason.
TEST_F(ExactValuesTest, DoublesIntoWholeNumberColumns)
{
    const struct {
        const char* value;
        const char* arrived; // nullptr: refused
    } cases[] = {
        {"3", "3"},
        {"-0", "0"},
        {"9007199254740994", "9007199254740994"},
        {"1152921504606846976", "1152921504606846976"},
        {"2.9999999999999996", nullptr},
        {"0.5", nullptr},
        {"1e19", nullptr},
    };
    QStringList docs;
    for (int k = 0; k < int(std::size(cases)); ++k)
        docs << QStringLiteral(R"({"k": %1, "i": {"$numberDouble": "%2"}})").arg(k).arg(QLatin1String(cases[k].value));
    const QString c = Docs(QStringLiteral("whole"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer, i bigint)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|i;;;"));
    for (int k = 0; k < int(std::size(cases)); ++k) {
        const QStringList row = Rows(QStringLiteral("select i from ${schema}.t where k = %1").arg(k));
        if (cases[k].arrived)
            EXPECT_EQ(row, QStringList{QLatin1String(cases[k].arrived)}) << cases[k].value << o.log.toStdString();
        else
            EXPECT_TRUE(row.isEmpty()) << cases[k].value << " arrived as " << row.join(',').toStdString();
    }
    EXPECT_TRUE(o.log.contains(QStringLiteral("2.9999999999999996"))) << o.log.toStdString();
    EXPECT_EQ(RejectedRows(c).count(QStringLiteral("\r\n")), 3) << RejectedRows(c).toStdString();
    EXPECT_EQ(o.exitCode, 1);
}

// Update and Upsert find the row by the key's exact double.
TEST_F(ExactValuesTest, KeysAreComparedExactly)
{
    const QString c = Docs(QStringLiteral("keys"),
                           {QStringLiteral(R"({"key": {"$numberDouble": "0.30000000000000004"}, "v": "new"})")});
    Sql(QStringLiteral("create table ${schema}.t (key float8 primary key, v text)"));
    for (const char* loadType : {"2", "3"}) {
        Sql(QStringLiteral("truncate ${schema}.t"));
        Sql(QStringLiteral("insert into ${schema}.t values (0.3, 'a'), ('0.30000000000000004', 'b')"));
        const Outcome o =
            Load(c, QStringLiteral("key;;;|v;;;"), QStringLiteral("UpdateKey=key\r\n"), QLatin1String(loadType));
        EXPECT_EQ(Rows(QStringLiteral("select v from ${schema}.t order by key")),
                  (QStringList{QStringLiteral("a"), QStringLiteral("new")}))
            << loadType << o.log.toStdString();
        EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    }
}

// A session whose field list names a field this run's documents lack: that
// column gets NULL and every other column keeps its own value.
TEST_F(ExactValuesTest, ColumnsAreMatchedByName)
{
    const QString c = Docs(QStringLiteral("people"),
                           {QStringLiteral(R"({"k": 1, "email": "a@x", "country": "NO"})"),
                            QStringLiteral(R"({"k": 2, "email": "b@x", "country": "SE"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, name text, email text, country text)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|name;;;|email;;;|country;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, name, email, country from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|<null>|a@x|NO"), QStringLiteral("2|<null>|b@x|SE")}))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();

    // A column named like no field gets nothing, and the field no column
    // takes is named: no value goes to another field's column.
    Sql(QStringLiteral("create table ${schema}.other (k integer, land text, email text)"));
    const Outcome other = Run(QStringLiteral("uld"),
                              QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=other\r\n"
                                             "LoadType=0\r\nDestFields=k;;;|land;;;|email;;;\r\n")
                                  .arg(c));
    EXPECT_EQ(Rows(QStringLiteral("select k, land, email from ${schema}.other order by k")),
              (QStringList{QStringLiteral("1|<null>|a@x"), QStringLiteral("2|<null>|b@x")}))
        << other.log.toStdString();
    EXPECT_TRUE(
        other.log.contains(QStringLiteral("field country of %1 is not among the target fields; not copied").arg(c)))
        << other.log.toStdString();
}

// A collections-to-tables session run again into the tables its first run
// made, over documents that now lack a field (one of them named so that its
// column's name had to be cleaned).
TEST_F(ExactValuesTest, RerunsIntoCreatedTablesMatchByName)
{
    const QString c = Docs(QStringLiteral("members"),
                           {QStringLiteral(R"({"k": 1, "First Name": "Ann", "email": "a@x", "country": "NO"})")});
    const Outcome first = Create(c);
    ASSERT_EQ(first.exitCode, 0) << first.log.toStdString();
    ClearDocs(c);
    Docs(QStringLiteral("members"),
         {QStringLiteral(R"({"k": 2, "email": "b@x", "country": "SE"})"),
          QStringLiteral(R"({"k": 3, "First Name": "Cy", "country": "DK"})")});
    collections.removeLast();
    const Outcome again = Create(c);
    EXPECT_EQ(Rows(QStringLiteral("select k, first_name, email, country from ${schema}.%1 order by k").arg(c)),
              (QStringList{QStringLiteral("1|Ann|a@x|NO"), QStringLiteral("2|<null>|b@x|SE"),
                           QStringLiteral("3|Cy|<null>|DK")}))
        << again.log.toStdString();
    EXPECT_EQ(again.exitCode, 0) << again.log.toStdString();
}

// A field first met after the first documents is copied wherever it has a
// column; a table Tarnwell creates gets a column for it, also when it first
// comes after the documents the table was made from; where it truly has no
// column, the summary names it with the number of documents that carried it.
TEST_F(ExactValuesTest, LateFieldsAreNotDropped)
{
    QStringList docs;
    for (int k = 1; k <= 25; ++k)
        docs << (k == 21 || k == 24 ? QStringLiteral(R"({"k": %1, "a": "x", "late": "L%1"})").arg(k)
                                    : QStringLiteral(R"({"k": %1, "a": "x"})").arg(k));
    const QString c = Docs(QStringLiteral("late"), docs);

    // An existing table that has the column.
    Sql(QStringLiteral("create table ${schema}.t (k integer, a text, late text)"));
    const Outcome existing = Load(c, QStringLiteral("k;;;|a;;;|late;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, late from ${schema}.t where late is not null order by k")),
              (QStringList{QStringLiteral("21|L21"), QStringLiteral("24|L24")}))
        << existing.log.toStdString();
    EXPECT_EQ(existing.exitCode, 0);

    // A table without such a column: named with its count.
    Sql(QStringLiteral("create table ${schema}.narrow (k integer, a text)"));
    const Outcome narrow = Run(QStringLiteral("uld"),
                               QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=narrow\r\n"
                                              "LoadType=0\r\nDestFields=k;;;|a;;;\r\n")
                                   .arg(c));
    EXPECT_TRUE(narrow.log.contains(QStringLiteral("field late was carried by 2 documents and has no column; "
                                                   "not copied")))
        << narrow.log.toStdString();

    // A created table, and one whose field comes after the documents the
    // table is made from.
    const Outcome created = Create(c);
    EXPECT_EQ(Rows(QStringLiteral("select k, late from ${schema}.%1 where late is not null order by k").arg(c)),
              (QStringList{QStringLiteral("21|L21"), QStringLiteral("24|L24")}))
        << created.log.toStdString();
    EXPECT_EQ(created.exitCode, 0) << created.log.toStdString();

    QStringList many;
    for (int k = 1; k <= 1010; ++k)
        many << (k == 1005 ? QStringLiteral(R"({"k": %1, "later": "z"})").arg(k)
                           : QStringLiteral(R"({"k": %1})").arg(k));
    const QString big = ManyDocs(QStringLiteral("later"), many);
    const Outcome grown = Create(big);
    EXPECT_EQ(Rows(QStringLiteral("select k, later from ${schema}.%1 where later is not null").arg(big)),
              QStringList{QStringLiteral("1005|z")})
        << grown.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.%1").arg(big)), QStringList{QStringLiteral("1010")});
    EXPECT_EQ(grown.exitCode, 0) << grown.log.toStdString();
}

// A table Tarnwell creates in the run is widened to take a later value that
// its column, made from the first documents, cannot hold; a table it did not
// create is never altered: there the row is refused.
TEST_F(ExactValuesTest, CreatedTablesTakeEveryDocument)
{
    QStringList docs;
    for (int k = 1; k <= 1003; ++k) {
        QString n = QString::number(k),
                m = k % 2 ? QString::number(k) : QStringLiteral(R"({"$numberDouble": "%1.5"})").arg(k),
                s = QString::number(k);
        if (k == 1001)
            n = QStringLiteral(R"({"$numberLong": "5000000000"})");
        if (k == 1002)
            m = QStringLiteral(R"({"$numberLong": "9007199254740993"})");
        if (k == 1003)
            s = QStringLiteral(R"("abc")");
        // Dates that read day first, fractions of a second on some, and
        // texts of numbers with the texts that mean nothing after the sample.
        const QString d = k == 1 ? QStringLiteral("25/12/2015") : QStringLiteral("03/04/2015");
        const QString e = QStringLiteral("2015-03-04 10:20:30")
            + (k == 1       ? QString()
                   : k == 2 ? QStringLiteral(".5")
                            : QStringLiteral(".125"));
        const QString q = k == 1002 ? QStringLiteral("-") : k == 1003 ? QStringLiteral("N/A") : QString::number(k);
        docs << QStringLiteral(R"({"k": %1, "n": %2, "m": %3, "s": %4, "d": "%5", "e": "%6", "q": "%7"})")
                    .arg(k)
                    .arg(n, m, s, d, e, q);
    }
    const QString c = ManyDocs(QStringLiteral("widen"), docs);
    for (const char* loadType : {"Append", "Replace"}) {
        const Outcome o = Create(c, QLatin1String(loadType));
        EXPECT_EQ(
            Rows(QStringLiteral("select k, n::text, m::text, s::text from ${schema}.%1 where k > 1000 "
                                "order by k")
                     .arg(c)),
            (QStringList{QStringLiteral("1001|5000000000|1001|1001"), QStringLiteral("1002|1002|9007199254740993|1002"),
                         QStringLiteral("1003|1003|1003|abc")}))
            << loadType << o.log.toStdString();
        EXPECT_EQ(Rows(QStringLiteral("select count(*), sum(k) from ${schema}.%1").arg(c)),
                  QStringList{QStringLiteral("1003|503506")});
        EXPECT_EQ(ColumnType(c, QStringLiteral("n")), QStringLiteral("bigint"));
        EXPECT_EQ(ColumnType(c, QStringLiteral("m")), QStringLiteral("numeric"));
        EXPECT_EQ(ColumnType(c, QStringLiteral("s")), QStringLiteral("text"));
        // The other columns keep their kinds and their values.
        EXPECT_EQ(ColumnType(c, QStringLiteral("d")), QStringLiteral("timestamp without time zone"));
        EXPECT_EQ(ColumnType(c, QStringLiteral("e")), QStringLiteral("timestamp without time zone"));
        EXPECT_EQ(ColumnType(c, QStringLiteral("q")), QStringLiteral("integer"));
        EXPECT_EQ(Rows(QStringLiteral("select k, d::date, e, q from ${schema}.%1 where k in (1, 2, 3, 1002, 1003) "
                                      "order by k")
                           .arg(c)),
                  (QStringList{QStringLiteral("1|2015-12-25|2015-03-04 10:20:30|1"),
                               QStringLiteral("2|2015-04-03|2015-03-04 10:20:30.5|2"),
                               QStringLiteral("3|2015-04-03|2015-03-04 10:20:30.125|3"),
                               QStringLiteral("1002|2015-04-03|2015-03-04 10:20:30.125|<null>"),
                               QStringLiteral("1003|2015-04-03|2015-03-04 10:20:30.125|<null>")}))
            << o.log.toStdString();
        EXPECT_TRUE(o.log.contains(
            QStringLiteral("column q: 2 values were an empty number (\"\", \"-\", \"--\", N/A), written as NULL")))
            << o.log.toStdString();
        EXPECT_TRUE(o.log.contains(QStringLiteral("widened"))) << o.log.toStdString();
        EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
        Sql(QStringLiteral("drop table ${schema}.%1").arg(c));
    }

    // An existing integer column is not altered: the row is refused.
    Sql(QStringLiteral("create table ${schema}.t (k integer, n integer)"));
    const Outcome existing = Load(c, QStringLiteral("k;;;|n;;;"));
    EXPECT_EQ(ColumnType(QStringLiteral("t"), QStringLiteral("n")), QStringLiteral("integer"));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("1002")});
    EXPECT_TRUE(existing.log.contains(QStringLiteral("5000000000"))) << existing.log.toStdString();
    EXPECT_EQ(existing.exitCode, 1);
}

// A number stays the number it is, whatever texts share its column; a text
// in accounting form is negative.
TEST_F(ExactValuesTest, NumbersAreNeverReReadThroughATextConvention)
{
    const QString c = Docs(QStringLiteral("conventions"),
                           {QStringLiteral(R"({"k": 1, "n": "1.234,56"})"),
                            QStringLiteral(R"({"k": 2, "n": {"$numberDouble": "9.995"}})"),
                            QStringLiteral(R"({"k": 3, "n": 1234})"), QStringLiteral(R"x({"k": 4, "n": "(500)"})x"),
                            QStringLiteral(R"({"k": 5, "n": {"$numberDouble": "1000.5"}})"),
                            QStringLiteral(R"x({"k": 6, "n": "(1.250,5)"})x")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, n numeric)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|n;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, n from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|1234.56"), QStringLiteral("2|9.995"), QStringLiteral("3|1234"),
                           QStringLiteral("4|-500"), QStringLiteral("5|1000.5"), QStringLiteral("6|-1250.5")}))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
}

// The marker rules that write NULL on purpose stay, and the item's summary
// counts per column the values they made NULL; a null of the source is no
// marker. Nothing was altered otherwise: exit code 0.
TEST_F(ExactValuesTest, MarkerNullsAreCountedPerColumn)
{
    const QString c =
        Docs(QStringLiteral("markers"),
             {QStringLiteral(R"({"k": 1, "s": "null", "m": "NONE", "d": "1900-01-01", "n": "", "b": "N/A"})"),
              QStringLiteral(R"x({"k": 2, "s": "(null)", "m": "x", "d": "2015-03-04", "n": "-", "b": "yes"})x"),
              QStringLiteral(R"({"k": 3, "s": null, "m": "NONE", "d": null, "n": 5, "b": null})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, s text, m text, d date, n numeric, b boolean)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|s;;;|m;;;NONE|d;;yyyy-mm-dd;|n;;;|b;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, s, m, d, n, b from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|<null>|<null>|<null>|<null>|<null>"),
                           QStringLiteral("2|<null>|x|2015-03-04|<null>|t"),
                           QStringLiteral("3|<null>|<null>|<null>|5|<null>")}))
        << o.log.toStdString();
    for (const char* line : {"column s: 2 values were the null text \"null\" or \"(null)\", written as NULL",
                             "column m: 2 values were its null marker \"NONE\", written as NULL",
                             "column d: 1 value was an empty date text, written as NULL",
                             "column n: 2 values were an empty number (\"\", \"-\", \"--\", N/A), written as NULL",
                             "column b: 1 value was an empty boolean (\"\", N/A), written as NULL"})
        EXPECT_TRUE(o.log.contains(QString::fromUtf8(line))) << line << "\n" << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
}

// "auto detect" takes the layout that reads every sampled value, keeps
// fractions of a second when any sample has them, and says which layout it
// took where two read every sample.
TEST_F(ExactValuesTest, AutoDetectFitsEverySample)
{
    const QString c =
        Docs(QStringLiteral("layouts"),
             {QStringLiteral(R"({"k": 1, "d": "25/12/2015", "e": "2015-03-04 10:20:30", "g": "03/04/2015"})"),
              QStringLiteral(R"({"k": 2, "d": "03/04/2015", "e": "2015-03-04 10:20:30.5", "g": "05/06/2015"})"),
              QStringLiteral(R"({"k": 3, "d": "31/01/2016", "e": "2015-03-04 10:20:30.125", "g": "12/11/2015"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, d date, e timestamp, g date)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|d;;auto detect;|e;;auto detect;|g;;auto detect;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, d, e, g from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|2015-12-25|2015-03-04 10:20:30|2015-03-04"),
                           QStringLiteral("2|2015-04-03|2015-03-04 10:20:30.5|2015-05-06"),
                           QStringLiteral("3|2016-01-31|2015-03-04 10:20:30.125|2015-12-11")}))
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("mm/dd/yyyy"))) << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
}

// Texts arrive as they were: a leading byte-order mark kept, the strings
// inside arrays escaped so two arrays never read as one.
TEST_F(ExactValuesTest, TextsStayTexts)
{
    const QString c = Docs(QStringLiteral("texts"),
                           {QStringLiteral(R"({"k": 1, "s": "\ufeffabc", "a": ["a\",\"b"]})"),
                            QStringLiteral(R"({"k": 2, "s": "abc", "a": ["a", "b"]})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, s text, a text)"));
    const Outcome o = Load(c, QStringLiteral("k;;;|s;;;|a;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select k, length(s), a from ${schema}.t order by k")),
              (QStringList{QStringLiteral(R"(1|4|["a\",\"b"])"), QStringLiteral(R"(2|3|["a","b"])")}))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0);
}

// Strings, integers, booleans and nulls go into COPY as the documents hold
// them: each arrives whole, and a row the table refuses in the middle of an
// array is kept in the rejected-rows file with the texts it had, for Append
// and for Upsert (whose arrays go through a temporary table).
TEST_F(ExactValuesTest, ValuesSentAsTheyAreArriveAndAreKeptAsTheyWere)
{
    // The refused row's text starts with a byte-order mark, which its
    // rejected-rows line keeps.
    const QString tricky = QString::fromUtf16(u"\uFEFF\\N \"q\" 'q' \t\u00E9 \u4E2D \U0001F600\r\n\\");
    const QStringList texts = {QStringLiteral("tab\there"), QStringLiteral("line\nfeed\rcr"), tricky,
                               QStringLiteral("\\N"), QString(QChar(0xFEFF)) + QStringLiteral("bom")};
    QStringList docs;
    for (int k = 1; k <= texts.size(); ++k) {
        QString s = texts.at(k - 1);
        s.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\t'), QLatin1String("\\t"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        docs << QStringLiteral(R"({"k": %1, "big": {"$numberLong": "-9223372036854775808"}, "s": "%2", "b": %3%4})")
                    .arg(k)
                    .arg(s, k % 2 ? QStringLiteral("true") : QStringLiteral("false"),
                         k == 2 ? QString() : QStringLiteral(", \"x\": null"));
    }
    const QString c = Docs(QStringLiteral("raw"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer primary key check (k <> 3), big bigint, s text, b boolean, "
                       "x text)"));
    for (const char* loadType : {"0", "3"}) {
        QFile::remove(TDataReader::BadFileNameFor(c));
        const Outcome o = Load(c, QStringLiteral("k;;;|big;;;|s;;;|b;;;|x;;;"), QStringLiteral("UpdateKey=k\r\n"),
                               QLatin1String(loadType));
        QStringList expected;
        for (int k : {1, 2, 4, 5})
            expected
                << QStringLiteral("%1|-9223372036854775808|%2|%3|<null>")
                       .arg(k)
                       .arg(QString::fromLatin1(
                                QCryptographicHash::hash(texts.at(k - 1).toUtf8(), QCryptographicHash::Md5).toHex()),
                            k % 2 ? QStringLiteral("t") : QStringLiteral("f"));
        EXPECT_EQ(Rows(QStringLiteral("select k, big, md5(s), b, x from ${schema}.t order by k")), expected)
            << loadType << o.log.toStdString();
        QString rejected = RejectedRows(c);
        if (rejected.startsWith(QChar(0xFEFF))) // the file's own mark
            rejected.remove(0, 1);
        EXPECT_EQ(rejected,
                  TBadFileCreator::FormatLine({QStringLiteral("3"), QStringLiteral("-9223372036854775808"), tricky,
                                               QStringLiteral("true"), QStringLiteral("null")}))
            << loadType;
        EXPECT_TRUE(o.log.contains(QStringLiteral("At: 3,"))) << o.log.toStdString();
        EXPECT_EQ(o.exitCode, 1) << loadType;
    }
}

// Documents that change the order of their fields, lack one or carry one
// more between runs of documents in one order: every value reaches its own
// column (the reader reuses the last document's columns while the keys are
// the same).
TEST_F(ExactValuesTest, FieldsInAnyOrderReachTheirColumns)
{
    const QString c =
        Docs(QStringLiteral("orders"),
             {QStringLiteral(R"({"a": 1, "b": "x", "c": true})"), QStringLiteral(R"({"a": 2, "b": "y", "c": false})"),
              QStringLiteral(R"({"c": true, "a": 3, "b": "z"})"), QStringLiteral(R"({"c": false, "a": 4, "b": "w"})"),
              QStringLiteral(R"({"a": 5, "b": "v", "c": true})"), QStringLiteral(R"({"b": "u", "a": 6})"),
              QStringLiteral(R"({"a": 7, "b": "t", "c": false, "d": 9})"),
              QStringLiteral(R"({"a": 8, "b": "s", "c": true, "d": 10})"),
              QStringLiteral(R"({"b": "r", "c": false, "a": 9})")});
    Sql(QStringLiteral("create table ${schema}.t (a integer, b text, c boolean)"));
    const Outcome o = Load(c, QStringLiteral("a;;;|b;;;|c;;;"));
    EXPECT_EQ(Rows(QStringLiteral("select a, b, c from ${schema}.t order by a")),
              (QStringList{QStringLiteral("1|x|t"), QStringLiteral("2|y|f"), QStringLiteral("3|z|t"),
                           QStringLiteral("4|w|f"), QStringLiteral("5|v|t"), QStringLiteral("6|u|<null>"),
                           QStringLiteral("7|t|f"), QStringLiteral("8|s|t"), QStringLiteral("9|r|f")}))
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("field d of %1 is not among the target fields").arg(c)))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0);
}

// A target whose encoding cannot hold a character refuses the row, naming
// the column and the character.
TEST_F(ExactValuesTest, AnEncodingThatCannotHoldACharacterRefusesTheRow)
{
    const QString database = QStringLiteral("tw_latin1_") + suffix;
    Sql(QStringLiteral("create database %1 encoding 'LATIN1' template template0 lc_collate 'C' lc_ctype 'C'")
            .arg(database));
    const std::unique_ptr<void, std::function<void(void*)>> drop(
        this, [this, database](void*) { Sql(QStringLiteral("drop database if exists %1").arg(database)); });
    {
        TDBConnection latin1;
        latin1.Server = qEnvironmentVariable("TARNWELL_PG_HOST");
        latin1.Port = qEnvironmentVariable("TARNWELL_PG_PORT").toInt();
        latin1.Username = qEnvironmentVariable("TARNWELL_PG_USER");
        latin1.Password = qEnvironmentVariable("TARNWELL_PG_PASSWORD");
        latin1.Database = database;
        latin1.Open();
        latin1.Execute(QStringLiteral("create table t (k integer, s text)"));
        latin1.Close();
    }
    const QString c = Docs(QStringLiteral("latin"),
                           {QStringLiteral(R"({"k": 1, "s": "café"})"), QStringLiteral(R"({"k": 2, "s": "漢字"})")});
    targetOverrides = {QStringLiteral("database=") + database, QStringLiteral("unicode=false")};
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=public\r\nDestTable=t\r\nLoadType=0\r\n"
                                         "DestFields=k;;;|s;;;\r\n")
                              .arg(c));
    targetOverrides.clear();
    TDBConnection check;
    check.Server = qEnvironmentVariable("TARNWELL_PG_HOST");
    check.Port = qEnvironmentVariable("TARNWELL_PG_PORT").toInt();
    check.Username = qEnvironmentVariable("TARNWELL_PG_USER");
    check.Password = qEnvironmentVariable("TARNWELL_PG_PASSWORD");
    check.Database = database;
    check.SpecificOptions.SetValue(QStringLiteral("UseUnicode"), QStringLiteral("True"));
    check.Open();
    QStringList rows;
    for (const QVariantList& r : check.Query(QStringLiteral("select k, s from t order by k")).Rows)
        rows << r.value(0).toString() + QLatin1Char('|') + r.value(1).toString();
    check.Close();
    EXPECT_EQ(rows, QStringList{QStringLiteral("1|café")}) << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("column s")) && o.log.contains(QStringLiteral("U+6F22")))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 1);
}

// A find() filter is read as MongoDB reads it: an ISODate with an offset and
// a fraction of a second, and ".limit(" inside a quoted value is a value.
TEST_F(ExactValuesTest, QueriesAreReadAsMongoDBReadsThem)
{
    const QString c =
        Docs(QStringLiteral("events"),
             {QStringLiteral(R"({"k": 1, "at": {"$date": "2015-03-04T08:20:30.400Z"}, "note": "x"})"),
              QStringLiteral(R"x({"k": 2, "at": {"$date": "2015-03-04T08:20:30.500Z"}, "note": "see .limit(1)"})x"),
              QStringLiteral(R"x({"k": 3, "at": {"$date": "2015-03-04T10:20:30.600Z"}, "note": "see .limit(1)"})x")});
    Sql(QStringLiteral("create table ${schema}.t (k integer)"));
    const auto run = [&](const QString& query) {
        Sql(QStringLiteral("truncate ${schema}.t"));
        const Outcome o = Run(QStringLiteral("ulq"),
                              QStringLiteral("ConvertType=MongoQueryToTable\r\nSourceType=MongoQuery\r\n"
                                             "DestType=Table\r\nQuery=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\n"
                                             "LoadType=0\r\nDestFields=k;;;\r\n")
                                  .arg(query));
        return Rows(QStringLiteral("select string_agg(k::text, ',' order by k) from ${schema}.t")).join(QString())
            + QStringLiteral(" / ") + QString::number(o.exitCode);
    };
    EXPECT_EQ(run(QStringLiteral("db.%1.find({at: {$gte: ISODate(\"2015-03-04T10:20:30.5+02:00\")}}, {k: 1})").arg(c)),
              QStringLiteral("2,3 / 0"));
    EXPECT_EQ(run(QStringLiteral("db.%1.find({note: \"see .limit(1)\"}, {k: 1})").arg(c)), QStringLiteral("2,3 / 0"));
}

// The usage names every kind of session file the program runs.
TEST_F(ExactValuesTest, HelpNamesEverySessionKind)
{
    QProcess help;
    help.start(QStringLiteral(TARNWELL_EXECUTABLE), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* extension : {".uld", ".ulq", ".ula", ".uls"})
        EXPECT_TRUE(text.contains(QLatin1String(extension))) << extension << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String(".ulm"))) << "no such kind";
}

} // namespace
