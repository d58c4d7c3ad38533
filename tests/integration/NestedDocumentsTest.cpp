// Embedded documents the relational way: with Nested=columns (or nested=
// on the command line) the fields of embedded documents become columns of
// their own, named by their path; whole command-line runs against the test
// servers, checked by the rows, the log and the exit code.
#include "SessionRuns.h"

#include "engine/BadFileCreator.h"

#include <gtest/gtest.h>

namespace {

class NestedDocumentsTest : public SessionRunTest {
protected:
    // Two levels of embedded documents, and documents where they are
    // missing, null or empty; an array stays whole.
    QString People()
    {
        return Docs(QStringLiteral("people"),
                    {QStringLiteral(R"({"k": 1, "name": "a", "address": {"city": "Zürich", "geo": {"lat": 47.37,)"
                                    R"( "lon": 8.54}}, "tags": ["x", "y"]})"),
                     QStringLiteral(R"({"k": 2, "name": "b", "address": {"city": "Bern"}})"),
                     QStringLiteral(R"({"k": 3, "name": "c"})"),
                     QStringLiteral(R"({"k": 4, "name": "d", "address": {}})"),
                     QStringLiteral(R"({"k": 5, "name": "e", "address": null})"),
                     QStringLiteral(R"({"k": 6, "address": {"geo": {"lon": -0.1}, "city": "London"}, "name": "f"})")});
    }
    const QStringList expected = {
        QStringLiteral("1|a|Zürich|47.37|8.54|[\"x\", \"y\"]"), QStringLiteral("2|b|Bern|<null>|<null>|<null>"),
        QStringLiteral("3|c|<null>|<null>|<null>|<null>"),      QStringLiteral("4|d|<null>|<null>|<null>|<null>"),
        QStringLiteral("5|e|<null>|<null>|<null>|<null>"),      QStringLiteral("6|f|London|<null>|-0.1|<null>")};
    const QString fields = QStringLiteral("k;;;|name;;;|address_city;;;|address_geo_lat;;;|address_geo_lon;;;|tags;;;");
    // A session of one collection appended to an existing table, fields
    // matched by name.
    static QString Session(const QString& collection, const QString& table, const QString& fields)
    {
        return QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=%2\r\nLoadType=0\r\n"
                              "DestFields=%3\r\n")
            .arg(collection, table, fields);
    }
    QStringList TableRows(const QString& table = QStringLiteral("t"))
    {
        return Rows(QStringLiteral("select k, name, address_city, address_geo_lat, address_geo_lon, tags::jsonb from "
                                   "${schema}.%1 order by k")
                        .arg(table));
    }
};

} // namespace

// Every value of every level arrives in its own column; a document without
// the embedded document, or with a null or empty one, gives NULLs. The same
// from the session key and from the command line.
TEST_F(NestedDocumentsTest, EmbeddedFieldsBecomeColumnsOfTheirOwn)
{
    const QString c = People();
    Sql(QStringLiteral("create table ${schema}.t (k integer, name text, address_city text, address_geo_lat float8, "
                       "address_geo_lon float8, tags text)"));
    const QString session = Session(c, QStringLiteral("t"), fields);
    const Outcome byKey = Run(QStringLiteral("uld"), session + QStringLiteral("Nested=columns\r\n"));
    EXPECT_EQ(TableRows(), expected) << byKey.log.toStdString();
    EXPECT_EQ(byKey.exitCode, 0) << byKey.log.toStdString();
    // A null embedded document is no field of its own to report.
    EXPECT_FALSE(byKey.log.contains(QStringLiteral("field address "))) << byKey.log.toStdString();

    Sql(QStringLiteral("truncate ${schema}.t"));
    const QString file = dir.filePath(QStringLiteral("plain.uld"));
    testsupport::WriteAll(file,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld")) + session).toUtf8());
    const Outcome byParameter =
        RunFile(file, {}, QStringLiteral("tarnwell_test"), true, QString(), {QStringLiteral("nested=columns")});
    EXPECT_EQ(TableRows(), expected) << byParameter.log.toStdString();
    EXPECT_EQ(byParameter.exitCode, 0);

    // Without either the embedded document stays one JSON value; with it, a
    // column named like the embedded document gets the same JSON, from the
    // first document on, beside the embedded columns.
    Sql(QStringLiteral("create table ${schema}.j (k integer, address text, address_city text)"));
    const QString mapped = Session(c, QStringLiteral("j"), QStringLiteral("k;;;|address;;;|address_city;;;"));
    const QString jSql = QStringLiteral("select k, address, address_city from ${schema}.j order by k");
    const Outcome json = Run(QStringLiteral("uld"), mapped);
    const QStringList jsonRows = Rows(jSql);
    ASSERT_EQ(jsonRows.size(), 6) << json.log.toStdString();
    EXPECT_EQ(jsonRows.at(1), QStringLiteral("2|{\"city\":\"Bern\"}|<null>"));
    Sql(QStringLiteral("truncate ${schema}.j"));
    const Outcome both = Run(QStringLiteral("uld"), mapped + QStringLiteral("Nested=columns\r\n"));
    QStringList expectedBoth;
    const QStringList cities = {QStringLiteral("Zürich"), QStringLiteral("Bern"),   QStringLiteral("<null>"),
                                QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("London")};
    for (int r = 0; r < jsonRows.size(); ++r)
        expectedBoth << jsonRows.at(r).section(QLatin1Char('|'), 0, 1) + QLatin1Char('|') + cities.at(r);
    EXPECT_EQ(Rows(jSql), expectedBoth) << both.log.toStdString();
    EXPECT_EQ(both.exitCode, 0) << both.log.toStdString();
}

// A table the run creates gets a column for each embedded field, typed by
// its values.
TEST_F(NestedDocumentsTest, CreatedTablesGetTheEmbeddedColumns)
{
    const QString c = People();
    const Outcome o = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\nNested=columns\r\n")
                              .arg(c));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    const QString table = Rows(QStringLiteral("select table_name from information_schema.tables where table_schema = "
                                              "'${schema}'"))
                              .value(0);
    ASSERT_FALSE(table.isEmpty()) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select column_name || ' ' || data_type from information_schema.columns where "
                                  "table_schema = '${schema}' and column_name like 'address%' order by 1")),
              (QStringList{QStringLiteral("address_city text"), QStringLiteral("address_geo_lat double precision"),
                           QStringLiteral("address_geo_lon double precision")}))
        << o.log.toStdString();
    EXPECT_EQ(TableRows(QStringLiteral("\"%1\"").arg(table)), expected);

    // A field that is a document in one document and a number in another:
    // the document arrives whole in its column too, the first one included.
    const QString mixed = Docs(QStringLiteral("mixed"),
                               {QStringLiteral(R"({"k": 1, "a": {"b": 1}})"), QStringLiteral(R"({"k": 2, "a": 5})")});
    const Outcome m = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\nNested=columns\r\n")
                              .arg(mixed));
    EXPECT_EQ(m.exitCode, 0) << m.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select k, a::text, a_b::text from ${schema}.\"%1\" order by k").arg(mixed)),
              (QStringList{QStringLiteral("1|{\"b\":1}|1"), QStringLiteral("2|5|<null>")}))
        << m.log.toStdString();
}

// A table the run creates takes a field first met after the sample; a
// document whose two fields would make that column is refused, and the
// column still takes the later documents' values.
TEST_F(NestedDocumentsTest, ALateClashRefusesItsDocumentAndTheColumnStays)
{
    QStringList docs;
    for (int k = 1; k <= 10; ++k)
        docs << QStringLiteral(R"({"k": %1})").arg(k);
    docs << QStringLiteral(R"({"k": 11, "a": {"b_c": 1}, "a_b": {"c": 2}})")
         << QStringLiteral(R"({"k": 12, "a": {"b_c": 3}})") << QStringLiteral(R"({"k": 13, "n": 4})");
    const QString c = Docs(QStringLiteral("late"), docs);
    const Outcome o = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\nNested=columns\r\n")
                              .arg(c));
    const QString table = Rows(QStringLiteral("select table_name from information_schema.tables where table_schema = "
                                              "'${schema}'"))
                              .value(0);
    ASSERT_FALSE(table.isEmpty()) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select k, a_b_c, n from ${schema}.\"%1\" where k > 10 order by k").arg(table)),
              (QStringList{QStringLiteral("12|3|<null>"), QStringLiteral("13|<null>|4")}))
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("fields a.b_c and a_b.c both make column a_b_c"))) << o.log.toStdString();
    EXPECT_FALSE(o.log.contains(QStringLiteral("got no column"))) << o.log.toStdString();
    EXPECT_EQ(o.exitCode, 1);
}

// Two fields that would make one column refuse the later document, in one
// document or across documents, with both paths named; the document is kept
// in the rejected-rows file with the values it has, and the others arrive.
TEST_F(NestedDocumentsTest, FieldsThatMakeOneColumnRefuseTheirDocument)
{
    const struct {
        QStringList docs;
        QStringList rows;
        QStringList why;
        QStringList rejected; // the k of each refused document
    } cases[] = {
        {{QStringLiteral(R"({"k": 1, "a": {"b_c": 1}})"),
          QStringLiteral(R"({"k": 2, "a": {"b_c": 2}, "a_b": {"c": 3}})"), QStringLiteral(R"({"k": 3, "a_b_c": 4})")},
         {QStringLiteral("1|1")},
         {QStringLiteral("fields a.b_c and a_b.c both make column a_b_c"),
          QStringLiteral("fields a.b_c and a_b_c both make column a_b_c")},
         {QStringLiteral("2"), QStringLiteral("3")}},
        {{QStringLiteral(R"({"k": 1, "a_b_c": 5})"), QStringLiteral(R"({"k": 2, "a": {"b_c": 6}})")},
         {QStringLiteral("1|5")},
         {QStringLiteral("fields a_b_c and a.b_c both make column a_b_c")},
         {QStringLiteral("2")}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString collection = Docs(QStringLiteral("clash%1").arg(++n), c.docs);
        Sql(QStringLiteral("drop table if exists ${schema}.t"));
        Sql(QStringLiteral("create table ${schema}.t (k integer, a_b_c integer)"));
        const Outcome o = Run(QStringLiteral("uld"),
                              Session(collection, QStringLiteral("t"), QStringLiteral("k;;;|a_b_c;;;"))
                                  + QStringLiteral("Nested=columns\r\n"));
        EXPECT_EQ(Rows(QStringLiteral("select k, a_b_c from ${schema}.t order by k")), c.rows) << o.log.toStdString();
        for (const QString& why : c.why)
            EXPECT_TRUE(o.log.contains(why)) << why.toStdString() << "\n" << o.log.toStdString();
        QString lines;
        for (const QString& k : c.rejected)
            lines += TBadFileCreator::FormatLine({k, QString()});
        EXPECT_EQ(
            QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection))).remove(QChar(0xFEFF)),
            lines);
        EXPECT_EQ(o.exitCode, 1);
    }
}
