// Arrays the relational way: with Arrays=tables (or arrays= on the command
// line) each array becomes rows of a child table keyed by the document's _id
// and the element's position; whole command-line runs against the test
// servers, checked by the rows of every table, the log and the exit code.
#include "SessionRuns.h"

#include "engine/BadFileCreator.h"

#include <gtest/gtest.h>

namespace {

class ChildTablesTest : public SessionRunTest {
protected:
    // Two levels of embedded documents, an array of documents holding an
    // array of scalars, and documents where the arrays are missing, null or
    // empty.
    const QStringList orders = {
        QStringLiteral(R"({"_id": 1, "no": "A1", "customer": {"name": "Ann", "address": {"city": "Oslo"}},)"
                       R"( "lines": [{"sku": "x", "qty": 2, "tags": ["red", "big"]},)"
                       R"( {"sku": "y", "qty": 1, "price": 9.95, "tags": []}]})"),
        QStringLiteral(R"({"_id": 2, "no": "A2", "lines": []})"),
        QStringLiteral(R"({"_id": 3, "no": "A3", "lines": null, "customer": null})"),
        QStringLiteral(R"({"_id": 4, "no": "A4"})"),
        QStringLiteral(R"({"_id": 5, "no": "A5", "customer": {"name": "Bo"}, "lines": [{"sku": "z", "qty": 3,)"
                       R"( "tags": ["blue"]}, null]})")};
    QStringList Parent(const QString& table = QStringLiteral("t"))
    {
        return Rows(QStringLiteral("select _id, no, customer_name, customer_address_city from ${schema}.%1 order by 1")
                        .arg(table));
    }
    QStringList Lines(const QString& table = QStringLiteral("t"))
    {
        return Rows(
            QStringLiteral("select _id, ord, sku, qty, price from ${schema}.%1_lines order by 1, 2").arg(table));
    }
    QStringList Tags(const QString& table = QStringLiteral("t"))
    {
        return Rows(QStringLiteral("select _id, lines_ord, ord, value from ${schema}.%1_lines_tags order by 1, 2, 3")
                        .arg(table));
    }
    const QStringList parentRows = {QStringLiteral("1|A1|Ann|Oslo"), QStringLiteral("2|A2|<null>|<null>"),
                                    QStringLiteral("3|A3|<null>|<null>"), QStringLiteral("4|A4|<null>|<null>"),
                                    QStringLiteral("5|A5|Bo|<null>")};
    const QStringList lineRows = {QStringLiteral("1|0|x|2|<null>"), QStringLiteral("1|1|y|1|9.95"),
                                  QStringLiteral("5|0|z|3|<null>"), QStringLiteral("5|1|<null>|<null>|<null>")};
    const QStringList tagRows = {QStringLiteral("1|0|0|red"), QStringLiteral("1|0|1|big"),
                                 QStringLiteral("5|0|0|blue")};
    // A session of one collection into the existing table t, fields matched
    // by name.
    static QString Session(const QString& collection, const QString& loadType)
    {
        return QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=%2\r\n"
                              "UpdateKey=_id\r\nDestFields=_id;;;|no;;;|customer_name;;;|customer_address_city;;;\r\n"
                              "Nested=columns\r\nArrays=tables\r\n")
            .arg(collection, loadType);
    }
};

} // namespace

// A table the run creates gets its child tables, made from the documents:
// every element is a row of its own, keyed by the document and its position,
// each child referencing its parent; joined, they give back each document.
TEST_F(ChildTablesTest, ArraysBecomeChildTablesOfACreatedTable)
{
    const QString c = Docs(QStringLiteral("orders"), orders);
    const Outcome o = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\nNested=columns\r\n"
                                         "Arrays=tables\r\n")
                              .arg(c));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    const QString table = QStringLiteral("\"%1\"").arg(c);
    EXPECT_EQ(Parent(table), parentRows) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select _id, ord, sku, qty, price from ${schema}.\"%1_lines\" order by 1, 2").arg(c)),
              lineRows);
    EXPECT_EQ(Rows(QStringLiteral("select _id, lines_ord, ord, value from ${schema}.\"%1_lines_tags\" order by 1, 2, "
                                  "3")
                       .arg(c)),
              tagRows);
    // Each child references its parent; the joins give back the elements.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from information_schema.table_constraints where table_schema = "
                                  "'${schema}' and constraint_type = 'FOREIGN KEY'")),
              QStringList{QStringLiteral("2")});
    EXPECT_EQ(Rows(QStringLiteral("select p.no, string_agg(l.sku || ':' || coalesce(g.value, '-'), ',' order by l.ord, "
                                  "g.ord) from ${schema}.\"%1\" p join ${schema}.\"%1_lines\" l on l._id = p._id left "
                                  "join ${schema}.\"%1_lines_tags\" g on g._id = l._id and g.lines_ord = l.ord where "
                                  "l.sku is not null group by p.no order by 1")
                       .arg(c)),
              (QStringList{QStringLiteral("A1|x:red,x:big,y:-"), QStringLiteral("A5|z:blue")}));
    EXPECT_TRUE(o.log.contains(QStringLiteral("child table"))) << o.log.toStdString();
}

// Every load type keeps its promise across the table and its children:
// Replace empties all of them in its one transaction, Update and Upsert
// replace a document's child rows, Append adds.
TEST_F(ChildTablesTest, EveryLoadTypeWritesTheChildRows)
{
    const QString c = Docs(QStringLiteral("orders"), orders);
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    // Append into an existing table: the child tables are made.
    Outcome o = Run(QStringLiteral("uld"), Session(c, QStringLiteral("0")));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Parent(), parentRows);
    EXPECT_EQ(Lines(), lineRows);
    EXPECT_EQ(Tags(), tagRows);

    // Replace with other documents: nothing of the old rows stays.
    const QString replaced = Docs(QStringLiteral("replaced"),
                                  {QStringLiteral(R"({"_id": 5, "no": "B5", "lines": [{"sku": "q", "tags": ["t"]}]})"),
                                   QStringLiteral(R"({"_id": 6, "no": "B6"})")});
    o = Run(QStringLiteral("uld"), Session(replaced, QStringLiteral("1")));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Parent(), (QStringList{QStringLiteral("5|B5|<null>|<null>"), QStringLiteral("6|B6|<null>|<null>")}));
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("5|0|q|<null>|<null>")});
    EXPECT_EQ(Tags(), QStringList{QStringLiteral("5|0|0|t")});

    // Upsert: document 5's child rows are replaced, 7 is added with its own,
    // and 6 keeps what it had.
    const QString upserted =
        Docs(QStringLiteral("upserted"),
             {QStringLiteral(R"({"_id": 5, "no": "C5", "lines": [{"sku": "r"}, {"sku": "s", "tags": ["u", "v"]}]})"),
              QStringLiteral(R"({"_id": 7, "no": "C7", "lines": [{"sku": "w"}]})")});
    o = Run(QStringLiteral("uld"), Session(upserted, QStringLiteral("3")));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Parent(),
              (QStringList{QStringLiteral("5|C5|<null>|<null>"), QStringLiteral("6|B6|<null>|<null>"),
                           QStringLiteral("7|C7|<null>|<null>")}));
    EXPECT_EQ(Lines(),
              (QStringList{QStringLiteral("5|0|r|<null>|<null>"), QStringLiteral("5|1|s|<null>|<null>"),
                           QStringLiteral("7|0|w|<null>|<null>")}));
    EXPECT_EQ(Tags(), (QStringList{QStringLiteral("5|1|0|u"), QStringLiteral("5|1|1|v")}));

    // Update: 7 loses its lines; 8, which has no row, writes no child rows.
    const QString updated = Docs(QStringLiteral("updated"),
                                 {QStringLiteral(R"({"_id": 7, "no": "D7", "lines": []})"),
                                  QStringLiteral(R"({"_id": 8, "lines": [{"sku": "n"}]})")});
    o = Run(QStringLiteral("uld"), Session(updated, QStringLiteral("2")));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Parent().last(), QStringLiteral("7|D7|<null>|<null>"));
    EXPECT_EQ(Lines(), (QStringList{QStringLiteral("5|0|r|<null>|<null>"), QStringLiteral("5|1|s|<null>|<null>")}));
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("3")});
}

// A child row the table refuses refuses its document alone: the document's
// row and its other child rows stay out, the rejected-rows file keeps it,
// and the log names the child row; the other documents of its batch arrive.
TEST_F(ChildTablesTest, ARefusedChildRowRefusesItsDocument)
{
    const QString c = Docs(QStringLiteral("refused"),
                           {QStringLiteral(R"({"_id": 1, "no": "A1", "lines": [{"sku": "x", "qty": 1}]})"),
                            QStringLiteral(R"({"_id": 2, "no": "A2", "lines": [{"sku": "y", "qty": 1},)"
                                           R"( {"sku": "z", "qty": -4}]})"),
                            QStringLiteral(R"({"_id": 3, "no": "A3", "lines": [{"sku": "w", "qty": "many"}]})"),
                            QStringLiteral(R"({"_id": 4, "no": "A4", "lines": [{"sku": "v", "qty": 5}]})")});
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    Sql(QStringLiteral("create table ${schema}.t_lines (_id integer references ${schema}.t, ord integer, sku text, "
                       "qty integer check (qty > 0), primary key (_id, ord))"));
    const Outcome o = Run(QStringLiteral("uld"), Session(c, QStringLiteral("0")));
    EXPECT_EQ(Rows(QStringLiteral("select _id, no from ${schema}.t order by 1")),
              (QStringList{QStringLiteral("1|A1"), QStringLiteral("4|A4")}))
        << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select _id, ord, sku, qty from ${schema}.t_lines order by 1, 2")),
              (QStringList{QStringLiteral("1|0|x|1"), QStringLiteral("4|0|v|5")}));
    EXPECT_TRUE(o.log.contains(QStringLiteral("child row lines[1] (table"))) << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("lines[0], column qty"))) << o.log.toStdString();
    const QString rejected =
        QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c))).remove(QChar(0xFEFF));
    EXPECT_EQ(rejected.count(QLatin1String("\r\n")), 2) << rejected.toStdString();
    EXPECT_TRUE(rejected.contains(QLatin1String("A2"))) << rejected.toStdString();
    EXPECT_TRUE(rejected.contains(QLatin1String("A3"))) << rejected.toStdString();
    EXPECT_EQ(o.exitCode, 1);
}

// A SQL file writes each document's row, then its child rows (after the
// child tables' definitions), in one script that gives the rows a load
// gives, for every load type (an Update's child rows go where the server
// finds the document's row when the script runs).
TEST_F(ChildTablesTest, AScriptWritesTheChildRowsAfterTheirDocument)
{
    const QString c = Docs(QStringLiteral("orders"), orders);
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    const QString script = dir.filePath(QStringLiteral("orders.sql"));
    const QString toFile = QStringLiteral("SaveToSql=1\r\nSaveToSqlFile=%1\r\nSqlToSqlEncoding=UTF-8\r\n").arg(script);
    for (const char* load : {"0", "1", "3", "2"}) {
        const Outcome o = Run(QStringLiteral("uld"), Session(c, QLatin1String(load)) + toFile);
        ASSERT_EQ(o.exitCode, 0) << o.log.toStdString();
        const QString text = QString::fromUtf8(testsupport::ReadAll(script));
        // Document 5's row comes before its child rows, which come before
        // the next document's.
        const qsizetype row = text.indexOf(QLatin1String("'A5'"));
        const qsizetype line = text.indexOf(QLatin1String("'z'"));
        EXPECT_TRUE(row >= 0 && line > row) << text.toStdString();
        for (const QString& statement : text.split(QStringLiteral(";\r\n"), Qt::SkipEmptyParts))
            DBObjectFactory().GetConnection().Execute(statement);
        EXPECT_EQ(Parent(), parentRows) << load << "\n" << text.toStdString();
        EXPECT_EQ(Lines(), lineRows) << load;
        EXPECT_EQ(Tags(), tagRows) << load;
    }
}

// arrays=tables on the command line wins over the session; a run that keeps
// its place, or workers side by side, write the child tables the one way
// they can be written, and say so; a comparison of them is not made yet, and
// a run that asked for one fails saying so.
TEST_F(ChildTablesTest, TheCommandLineAndRunsThatCannotShareTheWrite)
{
    const QString c = Docs(QStringLiteral("orders"), orders);
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    const QString file = dir.filePath(QStringLiteral("plain.uld"));
    QString session = Session(c, QStringLiteral("3")); // Upsert: each run gives the same rows
    session.remove(QStringLiteral("Arrays=tables\r\n"));
    testsupport::WriteAll(file,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld")) + session).toUtf8());
    const struct {
        QStringList parameters;
        QString said;
        int exitCode = 0; // a comparison asked for and not made fails the run
    } cases[] = {
        {{QStringLiteral("arrays=tables")}, QString()},
        {{QStringLiteral("arrays=tables"), QStringLiteral("resume=1")},
         QStringLiteral("runs without resume: its arrays go to child tables")},
        {{QStringLiteral("arrays=tables"), QStringLiteral("parallel=2")},
         QStringLiteral("its arrays go to child tables with each document")},
        {{QStringLiteral("arrays=tables"), QStringLiteral("verify=1")},
         QStringLiteral("could not be made: its arrays went to child tables, which are not compared yet"),
         1},
    };
    for (const auto& r : cases) {
        const Outcome o = RunFile(file, {}, QStringLiteral("tarnwell_test"), true, QString(), r.parameters);
        const std::string said = r.parameters.join(QLatin1Char(' ')).toStdString() + "\n" + o.log.toStdString();
        EXPECT_EQ(o.exitCode, r.exitCode) << said;
        EXPECT_EQ(Parent(), parentRows) << said;
        EXPECT_EQ(Lines(), lineRows) << said;
        EXPECT_EQ(Tags(), tagRows) << said;
        EXPECT_TRUE(o.log.contains(r.said)) << said;
    }
    // Without the parameter the arrays stay where the session puts them:
    // the table has no column for them, and the log says so.
    const Outcome plain = RunFile(file);
    EXPECT_TRUE(plain.log.contains(QStringLiteral("field lines of"))) << plain.log.toStdString();
}

// The tables around the target stay as they were: a table that references it
// but is none of its child tables keeps its rows through an Upsert; two
// element fields that would share a column refuse the later document, an
// element's own _id gets a column beside the key, and ObjectId keys find
// their rows for Update. Batches of 100 documents: a refused document in the
// second batch is kept in the rejected-rows file with its arrays.
TEST_F(ChildTablesTest, OtherTablesStayAndEveryFieldKeepsItsColumn)
{
    QStringList docs;
    for (int k = 1; k <= 150; ++k)
        docs << QStringLiteral(R"({"_id": {"$oid": "%1"}, "no": "N%2", "lines": [{"_id": %2, "sku": "s%2"}]})")
                    .arg(QStringLiteral("%1").arg(k, 24, 16, QLatin1Char('0')))
                    .arg(k);
    docs[119] = QStringLiteral(R"({"_id": {"$oid": "%1"}, "no": "N120", "lines": [{"sku": "a", "SKU": "b"}]})")
                    .arg(QStringLiteral("%1").arg(120, 24, 16, QLatin1Char('0')));
    // t_notes is named like a child table of t and is none: the document
    // whose array would go there is refused, and the table is left alone.
    docs[4] = QStringLiteral(R"({"_id": {"$oid": "%1"}, "no": "N5", "notes": ["x"]})")
                  .arg(QStringLiteral("%1").arg(5, 24, 16, QLatin1Char('0')));
    // A field of another case finds the column of its name, as the
    // target's fields do.
    docs[5] = QStringLiteral(R"({"_id": {"$oid": "%1"}, "no": "N6", "lines": [{"_id": 6, "SKU": "S6"}]})")
                  .arg(QStringLiteral("%1").arg(6, 24, 16, QLatin1Char('0')));
    const QString c = Docs(QStringLiteral("many"), docs);
    Sql(QStringLiteral("create table ${schema}.t (_id text primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    Sql(QStringLiteral("create table ${schema}.t_notes (_id serial primary key, order_id text references "
                       "${schema}.t)"));
    Outcome o = Run(QStringLiteral("uld"), Session(c, QStringLiteral("0")));
    EXPECT_EQ(o.exitCode, 1) << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("fields sku and SKU would both go to column sku")))
        << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("is no child table of"))) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*), count(distinct _id), min(_id_2), max(_id_2) from "
                                  "${schema}.t_lines")),
              QStringList{QStringLiteral("148|148|1|150")});
    EXPECT_EQ(Rows(QStringLiteral("select sku from ${schema}.t_lines where _id_2 = 6")),
              QStringList{QStringLiteral("S6")});
    EXPECT_EQ(Rows(QStringLiteral("select string_agg(column_name, ',' order by ordinal_position) from "
                                  "information_schema.columns where table_schema = '${schema}' and table_name = "
                                  "'t_lines'")),
              QStringList{QStringLiteral("_id,ord,_id_2,sku")});
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("148")});
    const QString rejected =
        QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c))).remove(QChar(0xFEFF));
    EXPECT_TRUE(rejected.contains(QLatin1String("N120"))) << rejected.toStdString();
    EXPECT_TRUE(rejected.contains(QLatin1String("SKU"))) << rejected.toStdString();
    EXPECT_TRUE(rejected.contains(QLatin1String("N5"))) << rejected.toStdString();
    EXPECT_EQ(rejected.count(QLatin1String("\r\n")), 2) << rejected.toStdString();

    // Notes reference the target; an Upsert and an Update leave them be.
    Sql(QStringLiteral("insert into ${schema}.t_notes (order_id) select _id from ${schema}.t order by _id limit 3"));
    for (const char* load : {"3", "2"}) {
        o = Run(QStringLiteral("uld"), Session(c, QLatin1String(load)));
        EXPECT_EQ(o.exitCode, 1) << load << o.log.toStdString();
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t_notes")), QStringList{QStringLiteral("3")});
        EXPECT_EQ(Rows(QStringLiteral("select count(*), count(distinct _id) from ${schema}.t_lines")),
                  QStringList{QStringLiteral("148|148")})
            << load;
    }
}

// In a table the run creates, a value its column cannot hold widens the
// column (the write starts over on the altered table); after that an element
// field met late still gets its column and a new array its child table, and
// the child rows written before stay.
TEST_F(ChildTablesTest, LateFieldsAndArraysOfACreatedTable)
{
    QStringList docs;
    // Past the thousand documents that type a created table's columns.
    for (int k = 1; k <= 1000; ++k)
        docs << QStringLiteral(R"({"_id": %1, "note": %1, "lines": [{"sku": "s%1"}]})").arg(k);
    docs << QStringLiteral(R"({"_id": 1001, "note": "late", "lines": [{"sku": "s", "qty": 4}], "tags": ["x"]})");
    const QString c = ManyDocs(QStringLiteral("late"), docs);
    const Outcome o = Run(QStringLiteral("ula"),
                          QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                         "LoadType=Replace\r\nTableMaps=-1;%1;To Be Created\r\nArrays=tables\r\n")
                              .arg(c));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*), max(qty) from ${schema}.\"%1_lines\"").arg(c)),
              QStringList{QStringLiteral("1001|4")})
        << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select _id, ord, value from ${schema}.\"%1_tags\"").arg(c)),
              QStringList{QStringLiteral("1001|0|x")});
    EXPECT_EQ(Rows(QStringLiteral("select note from ${schema}.\"%1\" where _id = 1001").arg(c)),
              QStringList{QStringLiteral("late")});
}

// Similar collections into one table share its child tables: each item's
// documents arrive with their child rows, in one write; and the items read
// their embedded documents as the session says too.
TEST_F(ChildTablesTest, SimilarCollectionsShareTheChildTables)
{
    const QString a = Docs(QStringLiteral("a"),
                           {QStringLiteral(R"({"_id": 1, "no": "A", "lines": [{"sku": "x"}],)"
                                           R"( "customer": {"name": "Ann"}})"),
                            QStringLiteral(R"({"_id": 2, "no": "B", "lines": []})")});
    const QString b =
        Docs(QStringLiteral("b"), {QStringLiteral(R"({"lines": [{"sku": "y"}, {"sku": "z"}], "_id": 3})")});
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text)"));
    const Outcome o =
        Run(QStringLiteral("uls"),
            QStringLiteral("SelectedItems=%1,%2\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                           "DestFields=_id;;;|no;;;|customer_name;;;\r\nArrays=tables\r\nNested=columns\r\n")
                .arg(a, b));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(
        Rows(QStringLiteral("select _id, no, customer_name from ${schema}.t order by 1")),
        (QStringList{QStringLiteral("1|A|Ann"), QStringLiteral("2|B|<null>"), QStringLiteral("3|<null>|<null>")}));
    EXPECT_EQ(Rows(QStringLiteral("select _id, ord, sku from ${schema}.t_lines order by 1, 2")),
              (QStringList{QStringLiteral("1|0|x"), QStringLiteral("3|0|y"), QStringLiteral("3|1|z")}))
        << o.log.toStdString();
}

// Arrays wherever they are: inside an embedded document read as columns
// (address.phones: t_address_phones), embedded documents in elements (as
// JSON, or as columns with Nested=columns); an array mixing documents with
// other values refuses its document, which the rejected-rows file keeps with
// its arrays.
TEST_F(ChildTablesTest, ArraysInsideAndAroundEmbeddedDocuments)
{
    const QString c = Docs(QStringLiteral("shapes"),
                           {QStringLiteral(R"({"_id": 1, "address": {"city": "Oslo", "phones": ["1", "2"]},)"
                                           R"( "items": [{"sku": "x", "size": {"w": 2, "h": 3}}]})"),
                            QStringLiteral(R"({"_id": 2, "items": [{"sku": "y"}, 7]})")});
    const auto run = [&](const QString& nested) {
        Sql(QStringLiteral("drop schema ${schema} cascade"));
        Sql(QStringLiteral("create schema ${schema}"));
        Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, address_city text, address text)"));
        return Run(QStringLiteral("uld"),
                   QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                                  "DestFields=_id;;;|address_city;;;|address;;;\r\nArrays=tables\r\n%2")
                       .arg(c, nested));
    };
    Outcome o = run(QStringLiteral("Nested=columns\r\n"));
    EXPECT_EQ(o.exitCode, 1) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select _id, address_city from ${schema}.t")), QStringList{QStringLiteral("1|Oslo")});
    EXPECT_EQ(Rows(QStringLiteral("select _id, ord, value from ${schema}.t_address_phones order by 2")),
              (QStringList{QStringLiteral("1|0|1"), QStringLiteral("1|1|2")}));
    EXPECT_EQ(Rows(QStringLiteral("select sku, size_w, size_h from ${schema}.t_items")),
              QStringList{QStringLiteral("x|2|3")});
    EXPECT_TRUE(o.log.contains(QStringLiteral("array items mixes documents with other values"))) << o.log.toStdString();
    const QString rejected =
        QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c))).remove(QChar(0xFEFF));
    EXPECT_TRUE(rejected.contains(QLatin1String("7]}"))) << rejected.toStdString();

    // With embedded documents as JSON, the address stays whole (its phones
    // in it) and an element's embedded document is one JSON value.
    o = run(QString());
    EXPECT_EQ(Rows(QStringLiteral("select _id, address::jsonb->>'city', address::jsonb->'phones' from ${schema}.t")),
              QStringList{QStringLiteral("1|Oslo|[\"1\", \"2\"]")})
        << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select sku, size::jsonb->>'h' from ${schema}.t_items")),
              QStringList{QStringLiteral("x|3")});
}

// Two spellings of one array (lines and Lines) go to one table, which a
// Replace empties once: the rows of the first batch stay.
TEST_F(ChildTablesTest, TwoSpellingsOfOneArrayShareItsTable)
{
    QStringList docs;
    for (int k = 1; k <= 100; ++k)
        docs << QStringLiteral(R"({"_id": %1, "lines": [{"sku": "s%1"}]})").arg(k);
    docs << QStringLiteral(R"({"_id": 101, "Lines": [{"sku": "s101"}]})");
    const QString c = ManyDocs(QStringLiteral("spellings"), docs);
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, no text, customer_name text, "
                       "customer_address_city text)"));
    Sql(QStringLiteral("create table ${schema}.t_lines (_id integer, ord integer, sku text)"));
    const Outcome o = Run(QStringLiteral("uld"), Session(c, QStringLiteral("1")));
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*), min(sku), max(_id) from ${schema}.t_lines")),
              QStringList{QStringLiteral("101|s1|101")})
        << o.log.toStdString();
}

// Each top-level embedded document or array can be read otherwise than the
// session-wide choice says (FieldForms): an embedded document as columns or
// JSON, an array as a child table or JSON. Both ways round give the same
// rows, and a refused document's rejected line keeps only the arrays that
// went to child tables (the others are among its values).
TEST_F(ChildTablesTest, EachFieldIsReadAsItsFormSays)
{
    const QString c =
        Docs(QStringLiteral("forms"),
             {QStringLiteral(R"({"_id": 1, "address": {"city": "Oslo", "zip": "0150"}, "meta": {"src": "web"},)"
                             R"( "lines": [{"sku": "x"}], "tags": ["a", "b"]})"),
              QStringLiteral(R"({"_id": 2, "address": {"city": "Bergen"}, "meta": {"src": "app", "v": 2},)"
                             R"( "lines": [{"sku": "y", "marks": ["m"]}, {"sku": "z"}], "tags": []})"),
              QStringLiteral(R"({"_id": 3, "address": null, "lines": [{"sku": "bad"}], "tags": ["c"]})")});
    Sql(QStringLiteral("create table ${schema}.t (_id integer primary key, address_city text, address_zip text, "
                       "meta text, tags text)"));
    Sql(QStringLiteral("create table ${schema}.t_lines (_id integer, ord integer, sku text check (sku <> 'bad'), "
                       "marks text, primary key (_id, ord))"));
    // An array in an element follows the session-wide choice: JSON in the
    // child's column, or a table of its own.
    const struct {
        const char* keys;
        const char* marks;
        bool marksTable;
    } cases[] = {{"FieldForms=address:columns|lines:tables\r\n", R"(["m"])", false},
                 {"Nested=columns\r\nArrays=tables\r\nFieldForms=meta:json|tags:JSON\r\n", "<null>", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.keys);
        QFile::remove(TDataReader::BadFileNameFor(c));
        const Outcome o = Run(QStringLiteral("uld"),
                              QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\n"
                                             "LoadType=1\r\nDestFields=_id;;;|address_city;;;|address_zip;;;|meta;;;|"
                                             "tags;;;\r\nErrorsToAllow=5\r\n%2")
                                  .arg(c, QString::fromLatin1(k.keys)));
        EXPECT_EQ(o.exitCode, 1) << o.log.toStdString(); // one document refused
        EXPECT_EQ(Rows(QStringLiteral("select _id, address_city, address_zip, meta, tags from ${schema}.t order by 1")),
                  (QStringList{QStringLiteral(R"(1|Oslo|0150|{"src":"web"}|["a","b"])"),
                               QStringLiteral(R"(2|Bergen|<null>|{"src":"app","v":2}|[])")}))
            << o.log.toStdString();
        EXPECT_EQ(Rows(QStringLiteral("select _id, ord, sku, marks from ${schema}.t_lines order by 1, 2")),
                  (QStringList{QStringLiteral("1|0|x|<null>"), QStringLiteral("2|0|y|") + QLatin1String(k.marks),
                               QStringLiteral("2|1|z|<null>")}));
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from information_schema.tables where table_schema = "
                                      "'${schema}' and table_name = 't_lines_marks'")),
                  QStringList{QLatin1String(k.marksTable ? "1" : "0")});
        const QString rejected =
            QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(c))).remove(QChar(0xFEFF));
        EXPECT_EQ(rejected.count(QLatin1String("\r\n")), 1) << rejected.toStdString();
        EXPECT_TRUE(rejected.contains(QLatin1String(R"("{""lines"":[{""sku"":""bad""}]}")"))) << rejected.toStdString();
        EXPECT_FALSE(rejected.contains(QLatin1String(R"("tags":)"))) << rejected.toStdString();
    }
}
