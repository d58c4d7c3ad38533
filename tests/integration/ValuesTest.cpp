// No value altered without a word: whole command-line runs of session files
// against the test servers, each checked as a user would check it, by the
// rows in the table, the lines in the log and the exit code.
#include "SessionRuns.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class ValuesTest : public SessionRunTest {
protected:
    // Writes a collection into a SQL file (Append into ${schema}.t) instead
    // of the table, then runs the file on the server statement by statement;
    // a statement that fails must hold `refused`, the row the table refuses
    // on purpose.
    Outcome LoadThroughScript(const QString& collection, const QString& fields, const QString& name,
                              const QString& refused)
    {
        const QString script = dir.filePath(name);
        const Outcome file =
            Run(QStringLiteral("uld"),
                QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                               "SaveToSql=1\r\nSaveToSqlFile=%2\r\nSqlToSqlEncoding=UTF-8\r\nDestFields=%3\r\n")
                    .arg(collection, script, fields));
        const QString text = QString::fromUtf8(testsupport::ReadAll(script));
        EXPECT_FALSE(text.isEmpty()) << file.log.toStdString();
        for (const QString& statement : text.split(QStringLiteral(";\r\n"), Qt::SkipEmptyParts)) {
            try {
                DBObjectFactory().GetConnection().Execute(statement);
            } catch (const std::exception&) {
                EXPECT_TRUE(statement.contains(refused)) << statement.toStdString();
            }
        }
        return file;
    }
};

// Fields missing from the first document are still read: the fields of the
// first ten documents are the columns, a field met later is named in the log.
TEST_F(ValuesTest, FieldsMissingFromTheFirstDocumentAreStillRead)
{
    QStringList docs = {QStringLiteral(R"({"k": 1, "city": "Oslo"})"),
                        QStringLiteral(R"({"k": 2, "name": "Bob", "city": "Rome", "born": "2001-02-03"})")};
    for (int k = 3; k <= 12; ++k)
        docs << QStringLiteral(R"({"k": %1, "city": "Bergen"})").arg(k);
    docs << QStringLiteral(R"({"k": 13, "city": "Lund", "extra": "e"})");
    const QString c = Docs(QStringLiteral("people"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer, name text, city text, born date)"));
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nColumns=1|2|3|4\r\n"
                                         "SelectedColumnNames=k|name|city|born\r\n"
                                         "DestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                                         "DestFields=k;;;|name;;;|city;;;|born;;yyyy-mm-dd;\r\n")
                              .arg(c));
    EXPECT_EQ(Rows(QStringLiteral("select k, name, city, born from ${schema}.t where k <= 3 order by k")),
              (QStringList{QStringLiteral("1|<null>|Oslo|<null>"), QStringLiteral("2|Bob|Rome|2001-02-03"),
                           QStringLiteral("3|<null>|Bergen|<null>")}))
        << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("13")});
    EXPECT_TRUE(o.log.contains(QStringLiteral("field extra of document 13 is not among the columns; not copied")))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0);
}

// Similar collections into one table: each item reads its own fields and maps
// them by name, whatever its first document holds and whatever the item
// before it selected.
TEST_F(ValuesTest, SimilarCollectionsEachMapTheirOwnFields)
{
    const QString a = Docs(QStringLiteral("a"), {QStringLiteral(R"({"k": 1, "name": "A", "city": "X"})")});
    const QString b =
        Docs(QStringLiteral("b"),
             {QStringLiteral(R"({"k": 2, "city": "Y"})"), QStringLiteral(R"({"k": 3, "name": "C", "city": "Z"})")});
    const QString c = Docs(QStringLiteral("c"), {QStringLiteral(R"({"city": "W", "k": 4, "name": "D"})")});
    // An item with only the field the others list last, then a whole one again.
    QStringList order = {QStringLiteral("k"), QStringLiteral("name"), QStringLiteral("city")};
    SortByNameHash(order);
    const QString d = Docs(QStringLiteral("d"), {QStringLiteral(R"({"%1": "5"})").arg(order.last())});
    const QString e = Docs(QStringLiteral("e"), {QStringLiteral(R"({"k": 6, "name": "F", "city": "U"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, name text, city text)"));
    const Outcome o = Run(QStringLiteral("uls"),
                          QStringLiteral("SelectedItems=%1,%2,%3,%4,%5\r\nMapColumns=0\r\nDestSchema=${schema}\r\n"
                                         "DestTable=t\r\nLoadType=0\r\nDestFields=%6\r\n")
                              .arg(a, b, c, d, e, order.join(QStringLiteral(";;;|")) + QStringLiteral(";;;")));
    QStringList fromD = {QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("<null>")};
    fromD[int(
        QStringList({QStringLiteral("k"), QStringLiteral("name"), QStringLiteral("city")}).indexOf(order.last()))] =
        QStringLiteral("5");
    EXPECT_EQ(Rows(QStringLiteral("select k, name, city from ${schema}.t order by k nulls first, name, city")),
              (QStringList{fromD.join(QLatin1Char('|')), QStringLiteral("1|A|X"), QStringLiteral("2|<null>|Y"),
                           QStringLiteral("3|C|Z"), QStringLiteral("4|D|W"), QStringLiteral("6|F|U")}))
        << o.log.toStdString();
    // The item without two of the fields says so.
    QStringList lacking = order.mid(0, 2);
    EXPECT_TRUE(o.log.contains(QStringLiteral("%1 has no field %2 in its first documents: read from the documents that "
                                              "have it, null in the others")
                                   .arg(d, lacking.join(QStringLiteral(", ")))))
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
}

// "auto detect" ignores null and absent samples, and a column without a usable
// sample still reads the reader's own date text.
TEST_F(ValuesTest, AutoDetectedDatesIgnoreNullSamples)
{
    QStringList docs;
    for (int k = 1; k <= 12; ++k)
        docs << (k == 10 ? QStringLiteral(R"({"k": 10, "d": null, "e": null})")
                         : QStringLiteral(R"({"k": %1, "d": {"$date": "2015-03-%2T10:20:30.123Z"}, "e": null})")
                               .arg(k)
                               .arg(k, 2, 10, QLatin1Char('0')));
    docs << QStringLiteral(R"({"k": 13, "d": null, "e": {"$date": "2016-01-02T03:04:05.000Z"}})");
    const QString c = Docs(QStringLiteral("dates"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer, d timestamp, e timestamp)"));
    const Outcome o = Run(
        QStringLiteral("uld"),
        QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\nDestFields=%2\r\n")
            .arg(c,
                 HashOrder({QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("e")},
                           QStringLiteral("%1;;auto detect;"))));
    EXPECT_EQ(Rows(QStringLiteral("select count(*), count(d), count(e) from ${schema}.t")),
              QStringList{QStringLiteral("13|11|1")})
        << o.log.toStdString();
    EXPECT_EQ(
        Rows(QStringLiteral("select d, e from ${schema}.t where k in (3, 13) order by k")),
        (QStringList{QStringLiteral("2015-03-03 10:20:30.123|<null>"), QStringLiteral("<null>|2016-01-02 03:04:05")}));
    EXPECT_EQ(o.exitCode, 0);
}

// A collection or database that does not exist fails the item before anything
// is written: a Replace never empties the table for it.
TEST_F(ValuesTest, AMissingSourceNeverEmptiesTheTable)
{
    Docs(QStringLiteral("other"), {QStringLiteral(R"({"k": 1})")}); // the database is there
    Sql(QStringLiteral("create table ${schema}.t (k integer)"));
    Sql(QStringLiteral("insert into ${schema}.t values (1), (2), (3)"));
    const QString session =
        QStringLiteral("SourceCollection=nosuch_${s}\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=1\r\n"
                       "DestFields=k;;;\r\n");
    const Outcome collection = Run(QStringLiteral("uld"), session);
    EXPECT_TRUE(collection.log.contains(Fill(QStringLiteral("Source Collection: \"nosuch_${s}\" not exists."))))
        << collection.log.toStdString();
    EXPECT_EQ(collection.exitCode, 1);
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("3")});

    const Outcome database = Run(QStringLiteral("uld"), session, {}, Fill(QStringLiteral("nosuchdb_${s}")));
    EXPECT_TRUE(database.log.contains(Fill(QStringLiteral("Source Database: \"nosuchdb_${s}\" not exists."))))
        << database.log.toStdString();
    EXPECT_EQ(database.exitCode, 1);
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("3")});
}

// Booleans are read one way in every strategy and in SQL files: the words
// PostgreSQL knows, the null marker honoured, anything else rejected by name.
TEST_F(ValuesTest, BooleansAreReadOneWayEverywhere)
{
    const QStringList values = {QStringLiteral("\"yes\""), QStringLiteral("\"NONE\""),  QStringLiteral("\"no\""),
                                QStringLiteral("\"t\""),   QStringLiteral("\"on\""),    QStringLiteral("\"off\""),
                                QStringLiteral("\"f\""),   QStringLiteral("true"),      QStringLiteral("0"),
                                QStringLiteral("\"1\""),   QStringLiteral("\"maybe\""), QStringLiteral("0.5")};
    QStringList docs;
    for (int k = 1; k <= values.size(); ++k)
        docs << QStringLiteral(R"({"k": %1, "b": %2})").arg(k).arg(values.at(k - 1));
    docs << QStringLiteral(R"({"k": 99, "b": "y"})"); // refused by the table: its batch is retried row by row
    const QString c = Docs(QStringLiteral("flags"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer check (k <> 99), b boolean)"));
    const QString fields = HashOrder({QStringLiteral("k"), QStringLiteral("b")}, QStringLiteral("%1;;;"))
                               .replace(QLatin1String("b;;;"), QLatin1String("b;;;NONE"));
    const QStringList expected = {QStringLiteral("1|t"), QStringLiteral("2|<null>"), QStringLiteral("3|f"),
                                  QStringLiteral("4|t"), QStringLiteral("5|t"),      QStringLiteral("6|f"),
                                  QStringLiteral("7|f"), QStringLiteral("8|t"),      QStringLiteral("9|f"),
                                  QStringLiteral("10|t")};
    const Outcome live = Run(QStringLiteral("uld"),
                             QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                            "DestTable=t\r\nLoadType=0\r\nDestFields=%2\r\n")
                                 .arg(c, fields));
    EXPECT_EQ(Rows(QStringLiteral("select k, b from ${schema}.t order by k")), expected) << live.log.toStdString();
    EXPECT_TRUE(live.log.contains(QStringLiteral("'maybe' is not a boolean value (column b)")))
        << live.log.toStdString();
    EXPECT_TRUE(live.log.contains(QStringLiteral("'0.5' is not a boolean value (column b)")));
    EXPECT_EQ(live.exitCode, 1);

    // The same rows as a SQL file, run by the server.
    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome file = LoadThroughScript(c, fields, QStringLiteral("flags.sql"), QStringLiteral("99"));
    EXPECT_EQ(file.exitCode, 1) << "the two rows no boolean reads are rejected: " << file.log.toStdString();
    EXPECT_TRUE(file.log.contains(QStringLiteral("'maybe' is not a boolean value (column b)")));
    EXPECT_EQ(Rows(QStringLiteral("select k, b from ${schema}.t order by k")), expected) << file.log.toStdString();
}

// Numbers: scientific notation is a number, hexadecimal only in its explicit
// form, and a text that is no number is rejected, never read as hex.
TEST_F(ValuesTest, ScientificNumbersAreNeverReadAsHex)
{
    const QString c = Docs(
        QStringLiteral("numbers"),
        {QStringLiteral(R"({"k": 1, "n": {"$numberDouble": "1e16"}, "i": {"$numberDouble": "1e16"}})"),
         QStringLiteral(R"({"k": 2, "n": "1E3", "i": "1E3"})"), QStringLiteral(R"({"k": 3, "n": "0x1A", "i": "0x1A"})"),
         QStringLiteral(R"({"k": 4, "n": "ABC", "i": "12"})"),
         QStringLiteral(R"({"k": 5, "n": {"$numberDouble": "2.5e-7"}, "i": "7"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, n numeric, i bigint, m money)"));
    const QString fields = HashOrder({QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("i")});
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                         "DestTable=t\r\nLoadType=0\r\nDestFields=%2\r\n")
                              .arg(c, fields));
    EXPECT_EQ(Rows(QStringLiteral("select k, n, i from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|10000000000000000|10000000000000000"), QStringLiteral("2|1000|1000"),
                           QStringLiteral("3|26|26"), QStringLiteral("5|0.00000025|7")}))
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("ABC"))) << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 1);

    // A money column takes the same numbers (the field map sends n to m).
    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome money =
        Run(QStringLiteral("uld"),
            QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                           "SelectedColumnNames=%3\r\nDestFields=%2\r\n")
                .arg(c, QString(fields).replace(QLatin1String("n;;;"), QLatin1String("m;;;")),
                     HashOrder({QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("i")}, QStringLiteral("%1"))));
    EXPECT_EQ(
        Rows(QStringLiteral("select k, m::numeric from ${schema}.t where k <= 3 order by k")),
        (QStringList{QStringLiteral("1|10000000000000000.00"), QStringLiteral("2|1000.00"), QStringLiteral("3|26.00")}))
        << money.log.toStdString();
}

// Instants keep their offset: a MongoDB date is UTC, a text date keeps the
// offset it was written with, whatever the server's time zone. Columns
// without zones (timestamp, date) keep the clock time and the day as written.
TEST_F(ValuesTest, InstantsKeepTheirOffsetInEveryTimeZone)
{
    const QString c = Docs(
        QStringLiteral("instants"),
        {QStringLiteral(R"({"k": 1, "d": {"$date": "2015-03-04T10:20:30.123Z"}, "s": "2015-03-04 10:20:30+05:30", )"
                        R"("a": "2015-03-04T10:20:30+05:30", "w": "1990-07-15 00:00:00+02:00", )"
                        R"("y": "1990-07-15 00:00:00+02:00"})"),
         QStringLiteral(R"({"k": 2, "d": {"$date": "2015-07-01T00:00:00.000Z"}, "s": "2015-07-01 08:00:00-03:00", )"
                        R"("a": "2015-07-01T08:00:00Z", "w": "1990-07-15 23:30:00-05:00", )"
                        R"("y": "1990-07-15 23:30:00-05:00"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, d timestamptz, s timestamptz, a timestamptz, w timestamp, "
                       "y date)"));
    QStringList names = {QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("s"),
                         QStringLiteral("a"), QStringLiteral("w"), QStringLiteral("y")};
    SortByNameHash(names);
    QStringList fields;
    for (const QString& n : names)
        fields << n
                + (n == QLatin1String("s") || n == QLatin1String("w") || n == QLatin1String("y")
                       ? QStringLiteral(";;yyyy-mm-dd hh24:mi:ssTZR;")
                       : n == QLatin1String("k") ? QStringLiteral(";;;")
                                                 : QStringLiteral(";;auto detect;"));
    for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
        Sql(QStringLiteral("truncate ${schema}.t"));
        const Outcome o = Run(QStringLiteral("uld"),
                              QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\n"
                                             "LoadType=0\r\nDestFields=%2\r\n")
                                  .arg(c, fields.join(QLatin1Char('|'))),
                              {QStringLiteral("PGTZ=") + QLatin1String(zone)});
        EXPECT_EQ(Rows(QStringLiteral("select k, extract(epoch from d), extract(epoch from s), extract(epoch from a), "
                                      "w, y from ${schema}.t order by k")),
                  (QStringList{QStringLiteral("1|1425464430.123000|1425444630.000000|1425444630.000000|"
                                              "1990-07-15 00:00:00|1990-07-15"),
                               QStringLiteral("2|1435708800.000000|1435748400.000000|1435737600.000000|"
                                              "1990-07-15 23:30:00|1990-07-15")}))
            << zone << "\n"
            << o.log.toStdString();
        EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    }
}

// A standard UUID (binary subtype 4) arrives as itself; the legacy subtype 3
// keeps its GUID byte layout.
TEST_F(ValuesTest, UuidsArriveAsTheyAre)
{
    const QString c = Docs(
        QStringLiteral("uuids"),
        {QStringLiteral(R"({"k": 1, "u": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}}})"),
         QStringLiteral(R"({"k": 2, "u": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "03"}}})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, u uuid)"));
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                         "DestTable=t\r\nLoadType=0\r\nDestFields=%2\r\n")
                              .arg(c, HashOrder({QStringLiteral("k"), QStringLiteral("u")})));
    EXPECT_EQ(Rows(QStringLiteral("select k, u from ${schema}.t order by k")),
              (QStringList{QStringLiteral("1|00112233-4455-6677-8899-aabbccddeeff"),
                           QStringLiteral("2|33221100-5544-7766-8899-aabbccddeeff")}))
        << o.log.toStdString();
}

// A binary value into a bytea column is its bytes, whatever they are (NUL,
// backslash, bytes above 0x7F, tab, newline, comma, quote, the word null); a
// standard UUID into bytea is its 16 bytes, a null NULL, a text one byte per
// character (one beyond U+00FF is refused, not written as "?");
// into a text column the bytes keep their array text. A row the server
// refuses keeps its bytes in hexadecimal in the rejected-rows file.
TEST_F(ValuesTest, BinaryIntoByteaIsItsBytes)
{
    const QString c = Docs(
        QStringLiteral("binaries"),
        {QStringLiteral(R"({"k": 1, "b": {"$binary": {"base64": "AFz/gAoJLCc=", "subType": "00"}}, )"
                        R"("t": {"$binary": {"base64": "AFz/gAoJLCc=", "subType": "00"}}})"),
         QStringLiteral(R"({"k": 2, "b": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}}, )"
                        R"("t": {"$binary": {"base64": "", "subType": "00"}}})"),
         QStringLiteral(R"({"k": 3, "b": {"$binary": {"base64": "bnVsbA==", "subType": "00"}}, "t": "x"})"),
         QStringLiteral(R"({"k": 4, "b": "caf\u00e9", "t": "x"})"),
         QStringLiteral(R"({"k": 6, "b": "\u03a9", "t": "x"})"), QStringLiteral(R"({"k": 5, "b": null, "t": "x"})"),
         QStringLiteral(R"({"k": 100, "b": {"$binary": {"base64": "AFw=", "subType": "00"}}, "t": "x"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer check (k < 100), b bytea, t text)"));
    const QString fields = HashOrder({QStringLiteral("k"), QStringLiteral("b"), QStringLiteral("t")});
    const QStringList expected = {QStringLiteral("1|005cff800a092c27|[0,92,255,128,10,9,44,39]"),
                                  QStringLiteral("2|00112233445566778899aabbccddeeff|[]"),
                                  QStringLiteral("3|6e756c6c|x"), QStringLiteral("4|636166e9|x"),
                                  QStringLiteral("5|NULL|x")};
    const QString rows = QStringLiteral("select k, coalesce(encode(b, 'hex'), 'NULL'), t from ${schema}.t order by k");
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                                         "DestFields=%2\r\n")
                              .arg(c, fields));
    EXPECT_EQ(Rows(rows), expected) << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 1) << "row 100 is refused by the server";
    EXPECT_TRUE(o.log.contains(QStringLiteral("holds the character U+03A9 at position 1"))) << o.log.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c))).contains(QLatin1String("\\x005c")))
        << testsupport::ReadAll(TDataReader::BadFileNameFor(c)).toStdString();

    // The same rows as a SQL file, run by the server.
    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome file = LoadThroughScript(c, fields, QStringLiteral("binaries.sql"), QStringLiteral("100"));
    EXPECT_EQ(file.exitCode, 1) << "the row beyond one byte per character is refused: " << file.log.toStdString();
    EXPECT_EQ(Rows(rows), expected);
}

// A date format holding a comma survives the field map of a collections-to-
// tables session: run as written, and after a load and save.
TEST_F(ValuesTest, FieldMapsKeepDateFormatsWithCommas)
{
    const QString c = Docs(QStringLiteral("events"), {QStringLiteral(R"({"k": 1, "d": "Mar 04, 2015", "note": "x"})")});
    Sql(QStringLiteral("create table ${schema}.ev (k integer, d date, note text)"));
    QStringList names = {QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("note")};
    SortByNameHash(names);
    QStringList entries;
    for (const QString& n : names)
        entries << QStringLiteral("-1;%1;%1;%2;0")
                       .arg(n, n == QLatin1String("d") ? QStringLiteral("MON DD, YYYY") : QString());
    const QString line = QStringLiteral("\"%1=%2\"").arg(c, entries.join(QLatin1Char('|')));
    const QString session =
        QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\nLoadType=Append\r\n"
                       "TableMaps=-1;%1;ev\r\nFieldsMaps=%2\r\n")
            .arg(c, line);
    const Outcome o = Run(QStringLiteral("ula"), session);
    EXPECT_EQ(Rows(QStringLiteral("select k, d, note from ${schema}.ev")),
              QStringList{QStringLiteral("1|2015-03-04|x")})
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0);

    // Loaded and saved again, the file means the same.
    const QString first = dir.filePath(QStringLiteral("first.ula"));
    testsupport::WriteAll(first,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("ula")) + session).toUtf8());
    auto loaded = SessionObjectFactory().LoadSession(first);
    const QString second = dir.filePath(QStringLiteral("second.ula"));
    loaded->SaveToFile(second);
    auto again = SessionObjectFactory().LoadSession(second);
    const auto& map = dynamic_cast<TTableItemMapDestColumnOptions&>(
        dynamic_cast<TNToNItemMapOptions&>(again->ItemMapOptions()).DestColumns());
    EXPECT_EQ(map.FieldsMaps.Value(c), entries.join(QLatin1Char('|')));
    Sql(QStringLiteral("truncate ${schema}.ev"));
    const Outcome rerun = RunFile(second);
    EXPECT_EQ(Rows(QStringLiteral("select k, d, note from ${schema}.ev")),
              QStringList{QStringLiteral("1|2015-03-04|x")})
        << rerun.log.toStdString();
}

// "Part" with no rows to load converts nothing.
TEST_F(ValuesTest, APartOfNoRowsWritesNothing)
{
    QStringList docs;
    for (int k = 1; k <= 5; ++k)
        docs << QStringLiteral(R"({"k": %1})").arg(k);
    const QString c = Docs(QStringLiteral("part"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer)"));
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                         "DestTable=t\r\nLoadType=0\r\nDestFields=k;;;\r\n"
                                         "LoadRowsType=Part\r\nLoadRows=0\r\nSkipRows=3\r\n")
                              .arg(c));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("0")})
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("Total Convert Records: 0")));
    EXPECT_EQ(o.exitCode, 0);
}

// Arrays into json and jsonb columns are JSON; a text column keeps the text form.
TEST_F(ValuesTest, ArraysIntoJsonColumnsAreJson)
{
    const QString c =
        Docs(QStringLiteral("arrays"),
             {QStringLiteral(R"({"k": 1, "a": ["say \"hi\"", "x"], "b": [true, false], "c": [1, null, 2.5], )"
                             R"("t": ["say \"hi\"", "x"]})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, a jsonb, b jsonb, c json, t text)"));
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                                         "DestFields=%2\r\n")
                              .arg(c,
                                   HashOrder({QStringLiteral("k"), QStringLiteral("a"), QStringLiteral("b"),
                                              QStringLiteral("c"), QStringLiteral("t")})));
    EXPECT_EQ(Rows(QStringLiteral("select a::text, b::text, c::text, t from ${schema}.t")),
              QStringList{QStringLiteral(R"(["say \"hi\"", "x"]|[true, false]|[1,null,2.5]|["say \"hi\"","x"])")})
        << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 0);
}

// Collections whose names clean to the same table name get tables of their own,
// the same ones run after run, whichever comes first: a name that needs no
// cleaning keeps it.
TEST_F(ValuesTest, CollidingTableNamesGetTablesOfTheirOwn)
{
    const QString dash = Docs(QStringLiteral("dup-name"), {QStringLiteral(R"({"k": 1})")});
    const QString blank =
        Docs(QStringLiteral("dup name"), {QStringLiteral(R"({"k": 2})"), QStringLiteral(R"({"k": 3})")});
    const QString plain = Docs(QStringLiteral("dup_name"), {QStringLiteral(R"({"k": 4})")});
    const QString session = QStringLiteral("SelectedItems=%1,\"%2\",%3\r\nCollections=%1,\"%2\",%3\r\n"
                                           "DestSchema=${schema}\r\nLoadType=Replace\r\n"
                                           "TableMaps=-1;%1;To Be Created|-1;%2;To Be Created|-1;%3;To Be Created\r\n")
                                .arg(dash, blank, plain);
    const auto contents = [this](const QString& table) {
        return Rows(QStringLiteral("select string_agg(k::text, ',' order by k) from ${schema}.%1").arg(table));
    };
    for (int run = 1; run <= 2; ++run) {
        const Outcome o = Run(QStringLiteral("ula"), session);
        EXPECT_EQ(contents(plain), QStringList{QStringLiteral("4")}) << o.log.toStdString();
        EXPECT_EQ(contents(plain + QStringLiteral("_2")), QStringList{QStringLiteral("1")});
        EXPECT_EQ(contents(plain + QStringLiteral("_3")), QStringList{QStringLiteral("2,3")});
        EXPECT_EQ(o.exitCode, 0) << run;
    }
}

// An empty collection to be made into a table fails by name and says why;
// the other items of the run go on.
TEST_F(ValuesTest, AnEmptyCollectionGetsNoTableAndSaysWhy)
{
    const QString good = Docs(QStringLiteral("has_rows"), {QStringLiteral(R"({"k": 1})")});
    const QString empty = Docs(QStringLiteral("no_rows"), {QStringLiteral(R"({"k": 2})")});
    ClearDocs(empty);
    const Outcome o = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1,%2\r\nCollections=%1,%2\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Append\r\nTableMaps=-1;%1;To Be Created|-1;%2;To Be Created\r\n")
                              .arg(empty, good));
    EXPECT_TRUE(o.log.contains(QStringLiteral("No table %1 is made for %1: its documents have no fields").arg(empty)))
        << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("FieldNames is not init.")));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.%1").arg(good)), QStringList{QStringLiteral("1")});
    EXPECT_EQ(o.exitCode, 1);
}

// A value the reader cannot render is reported with the collection, the row
// and the field, and a set names its failed item.
TEST_F(ValuesTest, ReaderErrorsNameCollectionRowAndField)
{
    const QString good = Docs(QStringLiteral("good"), {QStringLiteral(R"({"k": 1, "v": "a"})")});
    const QString bad =
        Docs(QStringLiteral("bad"),
             {QStringLiteral(R"({"k": 1, "v": "a"})"), QStringLiteral(R"({"k": 2, "v": [{"x": 1}, 2]})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, v text)"));
    const Outcome o = Run(QStringLiteral("uls"),
                          QStringLiteral("SelectedItems=%1,%2\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                                         "DestFields=%3\r\n")
                              .arg(good, bad, HashOrder({QStringLiteral("k"), QStringLiteral("v")})));
    EXPECT_TRUE(o.log.contains(QStringLiteral("collection %1, row 2, field v").arg(bad))) << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("Item on index")));
    EXPECT_TRUE(o.log.trimmed().endsWith(bad)) << "the failed item by name";
    EXPECT_EQ(o.exitCode, 1);
    // The good rows arrived; the bad one is kept as rejected.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("2")});
    EXPECT_TRUE(QFile::exists(TDataReader::BadFileNameFor(bad)));
}

// One row numbering, the reader's, in every line; one format, CSV, in the
// rejected-rows file.
TEST_F(ValuesTest, RejectedRowsAreNumberedAndKeptOneWay)
{
    QStringList docs;
    for (int k = 1; k <= 12; ++k)
        docs << (k == 5 || k == 7 ? QStringLiteral(R"({"k": %1, "n": "not a number"})").arg(k)
                                  : QStringLiteral(R"({"k": %1, "n": %1})").arg(k));
    const QString c = Docs(QStringLiteral("rows"), docs);
    Sql(QStringLiteral("create table ${schema}.t (k integer check (k <> 10), n integer)"));
    const Outcome o = Run(QStringLiteral("uld"),
                          QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                         "DestTable=t\r\nLoadType=0\r\nDestFields=%2\r\n")
                              .arg(c, HashOrder({QStringLiteral("k"), QStringLiteral("n")})));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("9")});
    EXPECT_TRUE(o.log.contains(QStringLiteral("At: 10,"))) << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("At: 8,")));
    const QStringList lines = QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c)))
                                  .remove(QChar(0xFEFF))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList expected;
    for (int k : {5, 7, 10}) {
        QStringList cells;
        for (const QString& name :
             HashOrder({QStringLiteral("k"), QStringLiteral("n")}, QStringLiteral("%1")).split(QLatin1Char('|')))
            cells << QStringLiteral("\"%1\"").arg(name == QLatin1String("k") ? QString::number(k)
                                                      : k == 10              ? QStringLiteral("10")
                                                                             : QStringLiteral("not a number"));
        expected << cells.join(QLatin1Char(','));
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(o.exitCode, 1);
}

// A session file that is not there is reported as such, before any logon.
TEST_F(ValuesTest, AMissingSessionFileIsNamed)
{
    const QString missing = dir.filePath(QStringLiteral("gone.uld"));
    const Outcome o = RunFile(missing, {}, QString(), false);
    EXPECT_TRUE(o.log.contains(QStringLiteral("session file: %1 not exists.").arg(missing))) << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("Can not logon")));
    EXPECT_EQ(o.exitCode, 1);
}

} // namespace
