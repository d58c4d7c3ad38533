// Whole conversions from a FerretDB collection into a PostgreSQL table
// through the application's factories, the session model and the loop.
#include "TestServerLogon.h"
#include "app/App.h"
#include "base/Exception.h"
#include "cmdline/BatchFile.h"
#include "engine/Outputer.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/PgConnection.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBWriter.h"
#include "postgres/SqlExecutor.h"
#include "postgres/TableCreator.h"
#include "postgres/TableDestOptions.h"
#include "postgres/TableItemMapOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "support/TestSupport.h"

#include <mongoc/mongoc.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using testsupport::ServerEnv;

namespace {

// Fixture shared by every test below: SetUp gives each test its own names from a random suffix,
// logs both factories on, and makes a schema holding a five-column people table. TearDown drops
// that schema, the fixture's collection and every collection Insert recorded in extraCollections.
// Run fills total and log, which the tests read afterwards.
class LoadTest : public ::testing::Test {
protected:
    // Logon happens before the schema is made, because Pg() goes through the same DBObjectFactory
    // connection. A fatal assertion here stops SetUp, and gtest then skips the test body but still
    // calls TearDown.
    void SetUp() override
    {
        // The application registers the real source and target classes with its
        // factories, over any in-memory ones other tests of this process put there.
        TApp::SetArguments({QStringLiteral("tarnwell")});
        app = &TTarnwell::Instance();
        // Id128 gives 32 hex digits with no braces or dashes, and left(10) keeps the first ten.
        // Names such as people_ plus ten digits therefore differ on every run, so runs sharing the
        // same servers do not meet each other's collections or schemas.
        suffix = QUuid::createUuid().toString(QUuid::Id128).left(10);
        collection = QStringLiteral("people_") + suffix;
        schema = QStringLiteral("tw_load_") + suffix;
        // Both logons must succeed, or nothing below can reach a server; the parameters come from
        // TestMongoLogonParams and TestPostgresLogonParams read against the test environment.
        ASSERT_TRUE(MongoObjectFactory().GetLogon().LogonFromParams(
            TestMongoLogonParams(QStringLiteral("tarnwell_test"), testsupport::ServerEnv)));
        ASSERT_TRUE(DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams(testsupport::ServerEnv)));
        // The schema name is double-quoted here and in every later statement, so PostgreSQL keeps
        // it exactly as built and every query names the same schema.
        Pg().Execute(QStringLiteral("create schema \"%1\"").arg(schema));
        // The primary key on id is what refuses the repeated ids in the batch tests; tests that
        // need duplicate ids drop it first. amount is numeric(12,2), so stored values read back
        // with two decimals, for example 7 as 7.00.
        Pg().Execute(
            QStringLiteral("create table \"%1\".people (id integer primary key, name text, amount numeric(12,2),"
                           " born date, flag boolean)")
                .arg(schema));
    }
    void TearDown() override
    {
        // Any exception from cleanup is swallowed, so FreeInstance still runs even when SetUp
        // failed before the schema or collection existed.
        try {
            // cascade also removes whatever a test put inside the schema: created tables, the
            // audit table with its rule, and the blocking view.
            Pg().Execute(QStringLiteral("drop schema \"%1\" cascade").arg(schema));
            MongoObjectFactory().GetConnection().RunCommand(QStringLiteral("{drop: \"%1\"}").arg(collection));
            for (const QString& extra : extraCollections)
                MongoObjectFactory().GetConnection().RunCommand(QStringLiteral("{drop: \"%1\"}").arg(extra));
        } catch (const std::exception&) {}
        // Pairs with the Instance() call in SetUp, so the next test starts from a newly built
        // application object.
        TApp::FreeInstance();
    }
    TDBConnection& Pg() { return DBObjectFactory().GetConnection(); }

    // Inserts relaxed-JSON documents into the fixture's collection when into is empty, otherwise
    // into the named one in the tarnwell_test database.
    void Insert(const QStringList& jsonDocs, const QString& into = QString())
    {
        const QString name = into.isEmpty() ? collection : into;
        // Each extra name is recorded once, so TearDown issues one drop per collection.
        if (!into.isEmpty() && !extraCollections.contains(into))
            extraCollections << into;
        // A raw C-driver collection handle is taken for the inserts and destroyed after the loop.
        mongoc_collection_t* coll = mongoc_client_get_collection(MongoObjectFactory().GetConnection().Client(),
                                                                 "tarnwell_test", name.toUtf8().constData());
        for (const QString& json : jsonDocs) {
            const BsonPtr doc = ParseRelaxedJson(json);
            bson_error_t error;
            // On a refused insert the driver's error text is printed with the failure.
            ASSERT_TRUE(mongoc_collection_insert_one(coll, doc.get(), nullptr, nullptr, &error)) << error.message;
        }
        mongoc_collection_destroy(coll);
    }

    // A collection-to-table session with the fields in the reader's column order.
    std::unique_ptr<TConvertSession> Session(const QString& loadType, const QString& key = QString())
    {
        // The session class is chosen by the type name string; the reference casts below throw
        // std::bad_cast if the options are not of the expected class, which fails the test.
        auto s = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
        dynamic_cast<TMongoCollectionSourceOptions&>(s->SourceOptions()).SetCollection(collection);
        auto& dest = dynamic_cast<TTableDestOptions&>(s->DestOptions());
        dest.SetSchema(schema);
        dest.TableOptions().DestTable = QStringLiteral("people");
        dest.TableOptions().LoadType = loadType;
        // Empty for Append and Replace; the Update and Upsert sessions pass a key, and the keyless
        // Upsert session deliberately leaves it empty.
        dest.TableOptions().UpdateKey = key;
        QStringList columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amount"),
                               QStringLiteral("born"), QStringLiteral("flag")};
        // Field names are matched to the source columns by position, so the same ordering is
        // applied here that the source's columns have.
        SortByNameHash(columns);
        dest.FieldNames = columns;
        // With this format "25/12/1990" is stored as 1990-12-25, and a value that does not fit,
        // such as "N/A", is stored as null (row 2 of the first test).
        dest.DateFormats.Lines() = {QStringLiteral("born=DD/MM/YYYY")};
        // The first test inserts "(NONE)" and expects a null name, so this value is expected to
        // match regardless of letter case.
        dest.FieldValues.Lines() = {QStringLiteral("name=(none)")};
        // Zero for every session built here; the batch tests still expect the good rows to be
        // written and each refused row to be logged and kept in the bad file.
        s->MiscOptions().ErrorsToAllow = 0;
        return s;
    }

    // Runs the session through the executor with a file outputer, keeps the total and the log text
    // in the fixture, and returns the table's rows as "id|name|amount|born|flag" ordered by id.
    QStringList Run(TConvertSession& session)
    {
        // The temporary directory, and the log inside it, is removed when Run returns, so the log
        // is read into the member before that.
        QTemporaryDir dir;
        TConvertSessionExecutor executor;
        TLogConvertOutputer outputer(dir.filePath(QStringLiteral("run.log")));
        executor.SetSession(&session);
        executor.SetOutputer(&outputer);
        // EXPECT rather than ASSERT so the rows are still read and returned for comparison after a
        // failed execute.
        EXPECT_TRUE(executor.Execute());
        total = executor.Total();
        log = QString::fromUtf8(testsupport::ReadAll(outputer.LogFileName()));
        QStringList rows;
        // coalesce turns a null name into '<null>' on the server, while the other columns get the
        // same marker from isNull below, so every null reads alike.
        for (const QVariantList& r :
             Pg().Query(QStringLiteral(
                            "select id, coalesce(name, '<null>'), amount, born, flag from \"%1\".people order by id")
                            .arg(schema))
                 .Rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    }

    TTarnwell* app = nullptr;
    QString suffix;
    QString collection;
    QStringList extraCollections;
    QString schema;
    // Record count reported by the executor of the most recent Run.
    int total = 0;
    // Text of the most recent run's log, printed with failed expectations to show why.
    QString log;
};

} // namespace

TEST_F(LoadTest, AppendReplaceUpdateAndUpsert)
{
    // The amounts test the number parsing: "1.234,56" has a dot grouping thousands and a comma
    // before the decimals and becomes 1234.56, and "(12,5)" in parentheses becomes -12.50. flag
    // "yes" is stored as t, and "O'Brien" carries a single quote through.
    Insert({QStringLiteral("{id: 1, name: \"Ada\", amount: \"1.234,56\", born: \"25/12/1990\", flag: true}"),
            QStringLiteral("{id: 2, name: \"(NONE)\", amount: 7, born: \"N/A\", flag: false}"),
            QStringLiteral("{id: 3, name: \"O'Brien\", amount: \"(12,5)\", born: \"01/02/2003\", flag: \"yes\"}")});
    const QStringList expected = {QStringLiteral("1|Ada|1234.56|1990-12-25|t"),
                                  QStringLiteral("2|<null>|7.00|<null>|f"),
                                  QStringLiteral("3|O'Brien|-12.50|2003-02-01|t")}; // "(12,5)": accounts write -12.5 so
    // Each load runs at UTC and gives the connection its own time zone back.
    Pg().Execute(QStringLiteral("set timezone to 'America/New_York'"));
    auto append = Session(QStringLiteral("Append"));
    EXPECT_EQ(Run(*append), expected) << log.toStdString();
    // All three documents counted, none refused.
    EXPECT_EQ(total, 3);
    EXPECT_EQ(Pg().ParameterStatus(QStringLiteral("TimeZone")), QStringLiteral("America/New_York"));

    // If Replace only appended, the primary key would refuse all three rows; getting exactly the
    // expected three shows the old rows went first.
    auto replace = Session(QStringLiteral("Replace"));
    EXPECT_EQ(Run(*replace), expected) << "the table is emptied first";
    EXPECT_EQ(Pg().ParameterStatus(QStringLiteral("TimeZone")), QStringLiteral("America/New_York"));

    // A raw update command gives id 2 the name Bob in the source, and id 4 is added, so Update and
    // Upsert each have one changed row and one new row to act on.
    MongoObjectFactory().GetConnection().RunCommand(
        QStringLiteral("{update: \"%1\", updates: [{q: {id: 2}, u: {$set: {name: \"Bob\"}}}]}").arg(collection));
    Insert({QStringLiteral("{id: 4, name: \"New\", amount: 1, born: \"04/03/2015\", flag: false}")});
    // The key is given as "ID" while the column is id; the test expects the key to be matched
    // regardless of case.
    auto update = Session(QStringLiteral("Update"), QStringLiteral("ID"));
    QStringList rows = Run(*update);
    // id 4 has no row to update, so Update writes nothing for it; row index 1 is id 2, now Bob.
    EXPECT_EQ(rows.size(), 3) << "an update adds no row";
    EXPECT_EQ(rows.value(1), QStringLiteral("2|Bob|7.00|<null>|f"));

    // Upsert inserts the missing id 4, which sorts fourth, at index 3.
    auto upsert = Session(QStringLiteral("Upsert"), QStringLiteral("id"));
    rows = Run(*upsert);
    EXPECT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.value(3), QStringLiteral("4|New|1.00|2015-03-04|f"));

    // An Upsert with no key column; the log is expected to name the missing update key.
    auto keyless = Session(QStringLiteral("Upsert"));
    Run(*keyless);
    EXPECT_TRUE(log.contains(QStringLiteral("needs an update key"))) << log.toStdString();
}

// A primary-key refusal inside a 1000-row batch: only the two refused rows are lost.
TEST_F(LoadTest, ABatchKeepsItsGoodRowsAndRejectsTheBadOnes)
{
    QStringList docs;
    for (int i = 1; i <= 1000; ++i) {
        const int id = (i == 3 || i == 7) ? 1 : i; // rows 3 and 7 repeat the key of row 1
        // amount and name use the position i, so the rows are told apart even where id repeats.
        docs.append(
            QStringLiteral("{id: %1, name: \"n%2\", amount: %2, born: \"01/01/2000\", flag: true}").arg(id).arg(i));
    }
    Insert(docs);
    auto session = Session(QStringLiteral("Append"));
    const QStringList rows = Run(*session);
    // 1000 documents minus the two whose id 1 the key refuses.
    EXPECT_EQ(rows.size(), 998);
    EXPECT_EQ(total, 998);
    // The dates go through their format on the server: the arrays are
    // copied into a temporary table, which is gone when the write ends.
    // (Only this connection's: tests running beside this one have theirs.)
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    // The writer kept by the destination options reports which strategy it used; this load is
    // expected to use the batch copy.
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("batch_copy"));
    // pg_my_temp_schema() names this connection's temporary schema, so a count of zero tw_stage
    // tables there shows the staging table was dropped when the write ended.
    EXPECT_EQ(Pg().Query(QStringLiteral("select count(*) from pg_class where relname like 'tw_stage%' and "
                                        "relnamespace = pg_my_temp_schema()"))
                  .Rows.at(0)
                  .at(0)
                  .toInt(),
              0);
    // Indexes are the documents' positions counted from 1, matching i in the loop: the 3rd and 7th
    // documents. The log text has two spaces after the colon.
    EXPECT_TRUE(log.contains(QStringLiteral("Write error at index:  3 7"))) << log.left(2000).toStdString();
    // Each refused row is also logged with the statement that failed for it.
    EXPECT_TRUE(log.contains(QStringLiteral("At: 3, insert into")));
    EXPECT_TRUE(log.contains(QStringLiteral("At: 7, insert into")));
    EXPECT_TRUE(log.contains(QStringLiteral("998 records    Elapsed: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("2 rows can not convert.")));
    // The bad file holds one line per refused row, each ended by CRLF, so two refusals give two
    // line ends.
    const QString bad = QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection)));
    EXPECT_EQ(bad.count(QStringLiteral("\r\n")), 2) << bad.toStdString();
}

// COPY passes a table's rules by: a table with one is loaded by INSERT, so
// the rule sees every row (the catalog's "false" is no yes).
TEST_F(LoadTest, ATableWithARuleIsLoadedByInsert)
{
    // These documents carry no born field.
    QStringList docs;
    for (int i = 1; i <= 50; ++i)
        docs.append(QStringLiteral("{id: %1, name: \"n%1\", amount: %1, flag: true}").arg(i));
    Insert(docs);
    Pg().Execute(QStringLiteral("create table \"%1\".audit (id integer)").arg(schema));
    // The rule copies every inserted id into audit, so audit holding 50 ids shows that each row
    // went through an INSERT.
    Pg().Execute(QStringLiteral("create rule audit as on insert to \"%1\".people do also insert into \"%1\".audit "
                                "values (new.id)")
                     .arg(schema));
    auto session = Session(QStringLiteral("Append"));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    // With born gone from the fields and its date format cleared, no date conversion is involved
    // in choosing the strategy.
    dest.FieldNames.removeAll(QStringLiteral("born"));
    dest.DateFormats.Lines().clear();
    EXPECT_EQ(Run(*session).size(), 50);
    // The rule on the table makes the writer use batch_operate rather than batch_copy.
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("batch_operate"));
    EXPECT_EQ(Pg().Query(QStringLiteral("select count(*) from \"%1\".audit").arg(schema)).Rows.at(0).at(0).toInt(), 50);
}

TEST_F(LoadTest, CopyBatchesKeepEveryCharacterAndRejectOnlyTheBadRow)
{
    // Text that COPY's own format would misread unless escaped: tabs, line
    // breaks, backslashes (also "\N" and "\."), quotes and characters beyond ASCII.
    const QString odd = QStringLiteral("tab\there, back\\slash \\N \\. end\nline\r\nCR 'q' \"dq\" ")
        + QString::fromUtf8("\xc3\xbc"
                            "n"
                            "\xc3\xaf\xc2\xa9\xc3\xb8"
                            "d"
                            "\xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x99\x82");
    // Backslashes are doubled first; done after the other replacements, the backslashes just added
    // for quotes, tabs and line breaks would be doubled again. For example a tab becomes \t, which
    // a later backslash pass would turn into \\t, read back as a backslash and the letter t.
    QString json = odd;
    json.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String("\""), QLatin1String("\\\""))
        .replace(QLatin1String("\t"), QLatin1String("\\t"))
        .replace(QLatin1String("\n"), QLatin1String("\\n"))
        .replace(QLatin1String("\r"), QLatin1String("\\r"));
    QStringList docs;
    for (int i = 1; i <= 300; ++i) {
        const int id = i == 200 ? 1 : i; // row 200 repeats the key of row 1
        // Only document 150 carries the odd text; all others are n followed by their position.
        const QString name = i == 150 ? json : QStringLiteral("n%1").arg(i);
        docs.append(
            QStringLiteral("{id: %1, name: \"%2\", amount: %1, born: \"2000-01-02\", flag: false}").arg(id).arg(name));
    }
    Insert(docs);
    auto session = Session(QStringLiteral("Append"));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    // No date column, so no SQL function around a value: the arrays go by COPY.
    dest.FieldNames.removeAll(QStringLiteral("born"));
    dest.DateFormats.Lines().clear();
    const QStringList rows = Run(*session);
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("batch_copy"));
    // 300 documents minus document 200, whose id 1 the primary key refuses.
    EXPECT_EQ(rows.size(), 299);
    EXPECT_EQ(total, 299);
    const TDBResult stored = Pg().Query(QStringLiteral("select name from \"%1\".people where id = 150").arg(schema));
    ASSERT_EQ(stored.Rows.size(), 1);
    // The stored text must equal the original character for character after the JSON escaping, the
    // insert and the copy.
    EXPECT_EQ(stored.Rows.at(0).at(0).toString(), odd);
    EXPECT_EQ(rows.value(1), QStringLiteral("2|n2|2.00|<null>|f"));
    // Only index 200 is reported; the batch with the odd text at 150 still wrote every other row.
    EXPECT_TRUE(log.contains(QStringLiteral("Write error at index:  200"))) << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("At: 200, insert into")));
    const QString bad = QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection)));
    // One refused row, so one CRLF line in the bad file.
    EXPECT_EQ(bad.count(QStringLiteral("\r\n")), 1) << bad.toStdString();
}

TEST_F(LoadTest, ARowWithABadValueLeavesTheOthersInPlace)
{
    // No key to catch a misplaced row: the batch itself must be right.
    Pg().Execute(QStringLiteral("alter table \"%1\".people drop constraint people_pkey").arg(schema));
    // With the key and NOT NULL gone, a value landing in the wrong row would go unnoticed by the
    // server, so only the comparison of every row checks it.
    Pg().Execute(QStringLiteral("alter table \"%1\".people alter column id drop not null").arg(schema));
    // The second document's id "two" cannot become an integer, so that row fails on its value, not
    // on a server constraint.
    Insert({QStringLiteral("{id: 1, name: \"a\", amount: 1.5, born: \"01/01/2000\", flag: true}"),
            QStringLiteral("{id: \"two\", name: \"b\", amount: 2.5, born: \"01/01/2000\", flag: true}"),
            QStringLiteral("{id: 3, name: \"c\", amount: 3.5, born: \"01/01/2000\", flag: true}")});
    auto session = Session(QStringLiteral("Append"));
    const QStringList rows = Run(*session);
    // Documents 1 and 3 are stored whole, with amounts 1.5 and 3.5 read back as 1.50 and 3.50, and
    // nothing from the second.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1|a|1.50|2000-01-01|t"), QStringLiteral("3|c|3.50|2000-01-01|t")}))
        << log.toStdString();
    // Row numbers in this message count from 1: the bad id is in the second document.
    EXPECT_TRUE(log.contains(QStringLiteral("Set Value Error, at  Row 2, Col: "))) << log.toStdString();
}

TEST_F(LoadTest, AMissingTableFailsTheItemBeforeAnyRowIsRead)
{
    Insert({QStringLiteral("{id: 1}")});
    auto session = Session(QStringLiteral("Append"));
    // The destination table is pointed at a name that was never created in the schema.
    dynamic_cast<TTableDestOptions&>(session->DestOptions()).TableOptions().DestTable = QStringLiteral("nowhere");
    Run(*session);
    EXPECT_TRUE(log.contains(QStringLiteral("Convert Failed")));
    // The server's own reason for the missing table is expected in the log.
    EXPECT_TRUE(log.contains(QStringLiteral("does not exist"))) << log.toStdString();
}

TEST_F(LoadTest, SqlScriptFilesInsteadOfTheTable)
{
    // Same data as the first test, except that amount 7 comes as the text "7" and the name
    // "(none)" is lower case.
    Insert({QStringLiteral("{id: 1, name: \"Ada\", amount: \"1.234,56\", born: \"25/12/1990\", flag: true}"),
            QStringLiteral("{id: 2, name: \"(none)\", amount: \"7\", born: \"N/A\", flag: false}"),
            QStringLiteral("{id: 3, name: \"O'Brien\", amount: \"(12,5)\", born: \"01/02/2003\", flag: \"yes\"}")});
    QTemporaryDir dir;
    // Each load type writes its own script, compared with its own fixture file (people_append.sql,
    // people_replace.sql).
    for (const char* load : {"Append", "Replace"}) {
        auto session = Session(QString::fromLatin1(load));
        auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
        dest.TableOptions().SaveToSql = true;
        dest.TableOptions().SaveToSqlFile = dir.filePath(QStringLiteral("people_#yyyy#.sql"));
        dest.TableOptions().SqlToSqlEncoding = QStringLiteral("UTF-8");
        // With SaveToSql the statements go into the file and the table is expected to stay empty.
        EXPECT_TRUE(Run(*session).isEmpty()) << "nothing reaches the table";
        const QString file = dir.filePath(QStringLiteral("people_%1.sql").arg(QDate::currentDate().year()));
        QByteArray text = testsupport::ReadAll(file);
        // The random schema name is swapped for SCHEMA so the script compares equal to a fixture
        // from any run.
        text.replace(schema.toUtf8(), "SCHEMA");
        const QString fixture =
            QStringLiteral(TARNWELL_FIXTURES "/people_%1.sql").arg(QString::fromLatin1(load).toLower());
        // With this variable set the fixture is rewritten from this run's output before the
        // comparison, which then compares the text with itself.
        if (qEnvironmentVariableIsSet("TARNWELL_WRITE_FIXTURES"))
            testsupport::WriteAll(fixture, text);
        EXPECT_EQ(text, testsupport::ReadAll(fixture)) << load;
    }
    // The script does on the server what a load into the table does.
    QString script = QString::fromUtf8(testsupport::ReadAll(QStringLiteral(TARNWELL_FIXTURES "/people_replace.sql")));
    // The placeholder is put back to this test's schema before the Replace script runs on the
    // server.
    DBObjectFactory().GetSqlExecutor().ExecuteScript(script.replace(QStringLiteral("SCHEMA"), schema));
    QStringList rows;
    for (const QVariantList& r :
         Pg().Query(QStringLiteral("select id, amount, born from \"%1\".people order by id").arg(schema)).Rows)
        rows.append(r.value(0).toString() + QLatin1Char('|') + r.value(1).toString() + QLatin1Char('|')
                    + r.value(2).toString());
    // Row 2's born is null, and a null QVariant's toString() is empty, hence "2|7.00|" with
    // nothing after the last bar.
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("1|1234.56|1990-12-25"), QStringLiteral("2|7.00|"),
                           QStringLiteral("3|-12.50|2003-02-01")}));
}

TEST_F(LoadTest, BinaryColumnsRowByRowAndAutoDetectedDates)
{
    // An extra bytea column for the binary values; it is added to the fields below.
    Pg().Execute(QStringLiteral("alter table \"%1\".people add column pic bytea").arg(schema));
    Insert({QStringLiteral("{id: 1, name: \"a\", amount: 1, born: \"25/12/1990\", flag: true, pic: \"hello\"}"),
            QStringLiteral("{id: 2, name: \"b\", amount: 2, born: \"31/01/2001\", flag: false, pic: \"Zürich\"}")});
    auto session = Session(QStringLiteral("Append"));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    // pic is added and the list sorted again, since the field names must keep the source's column
    // order.
    QStringList columns = dest.FieldNames;
    columns.append(QStringLiteral("pic"));
    SortByNameHash(columns);
    dest.FieldNames = columns;
    // Both dates start with a number above 12 (25 and 31), so only a day-first reading fits them,
    // giving 1990-12-25 and 2001-01-31.
    dest.DateFormats.Lines() = {QStringLiteral("born=auto detect")};
    const QStringList rows = Run(*session);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("1|a|1.00|1990-12-25|t"), QStringLiteral("2|b|2.00|2001-01-31|f")}))
        << log.toStdString();
    const auto pics =
        Pg().Query(QStringLiteral("select encode(pic, 'hex') from \"%1\".people order by id").arg(schema)).Rows;
    ASSERT_EQ(pics.size(), 2);
    // The hex of the first document's five-character pic text, one byte per character.
    EXPECT_EQ(pics[0].value(0).toString(), QStringLiteral("68656c6c6f"));
    // The second text has six characters and six bytes are expected, so no character is stored as
    // more than one byte.
    EXPECT_EQ(pics[1].value(0).toString(), QStringLiteral("5a fc 72 69 63 68").remove(QLatin1Char(' ')))
        << "text goes into a binary column one byte per character";
    // Rows with a binary column are expected to go one at a time, pipelined, rather than as
    // arrays.
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("one_by_one_pipelined"));
}

TEST_F(LoadTest, UpdateAndUpsertByArraysEndAsRowByRowWould)
{
    // Keys that repeat inside one array: the later row wins, as it does row
    // by row (a missing key that repeats is inserted once, then updated).
    Pg().Execute(QStringLiteral("alter table \"%1\".people drop constraint people_pkey").arg(schema));
    // With no key the server would accept two rows for one id, so a single row per id shows the
    // repeats were merged.
    Pg().Execute(QStringLiteral("alter table \"%1\".people alter column id drop not null").arg(schema));
    // The table starts with ids 1 and 2 named old; id 3 is not there.
    Pg().Execute(QStringLiteral("insert into \"%1\".people values (1, 'old', 1, '2000-01-01', true), "
                                "(2, 'old', 2, '2000-01-01', true)")
                     .arg(schema));
    // Source order is id 1, id 3, id 1, id 3, so for each key the second document is the later
    // one.
    Insert({QStringLiteral("{id: 1, name: \"first\", amount: 10, born: \"01/01/2001\", flag: false}"),
            QStringLiteral("{id: 3, name: \"new\", amount: 30, born: \"01/01/2003\", flag: false}"),
            QStringLiteral("{id: 1, name: \"second\", amount: 11, born: \"01/01/2001\", flag: false}"),
            QStringLiteral("{id: 3, name: \"newer\", amount: 31, born: \"01/01/2003\", flag: false}")});
    auto upsert = Session(QStringLiteral("Upsert"), QStringLiteral("id"));
    // id 1 ends with the later values, id 2 is left untouched, and id 3 appears once with the
    // later values after being inserted and then updated.
    EXPECT_EQ(Run(*upsert),
              (QStringList{QStringLiteral("1|second|11.00|2001-01-01|f"), QStringLiteral("2|old|2.00|2000-01-01|t"),
                           QStringLiteral("3|newer|31.00|2003-01-01|f")}))
        << log.toStdString();
    // Without repeated keys the array goes in by one UPDATE: the same rows.
    Pg().Execute(QStringLiteral("truncate \"%1\".people").arg(schema));
    Pg().Execute(QStringLiteral("insert into \"%1\".people values (1, 'old', 1, '2000-01-01', true), "
                                "(3, 'old', 3, '2000-01-01', true)")
                     .arg(schema));
    // Deleting the "second" and "newer" documents leaves one document each for ids 1 and 3, so the
    // Update run has no repeated keys.
    MongoObjectFactory().GetConnection().RunCommand(
        QStringLiteral("{ delete: \"%1\", deletes: [ { q: { name: { $in: [\"second\", \"newer\"] } }, "
                       "limit: 0 } ] }")
            .arg(collection));
    // Keys that differ as texts and are one key to the server (7.0 and 7 in
    // a numeric key) end as row by row too: one row, the later values.
    Insert({QStringLiteral("{id: 5, name: \"a\", amount: \"7.0\", born: \"01/01/2005\", flag: true}"),
            QStringLiteral("{id: 6, name: \"b\", amount: 7, born: \"01/01/2006\", flag: true}")},
           collection + QStringLiteral("_numeric"));
    // Neither row in the table has amount 7, so the first document is inserted and the second, the
    // later one, is expected to update it.
    auto numeric = Session(QStringLiteral("Upsert"), QStringLiteral("amount"));
    dynamic_cast<TMongoCollectionSourceOptions&>(numeric->SourceOptions())
        .SetCollection(collection + QStringLiteral("_numeric"));
    const QStringList afterNumeric = Run(*numeric);
    EXPECT_EQ(afterNumeric.filter(QStringLiteral("|7.00|")), QStringList{QStringLiteral("6|b|7.00|2006-01-01|t")})
        << log.toStdString();
    // The row made by the numeric run is removed so the Update below is compared against ids 1 and
    // 3 alone.
    Pg().Execute(QStringLiteral("delete from \"%1\".people where amount = 7").arg(schema));

    auto update = Session(QStringLiteral("Update"), QStringLiteral("id"));
    // Each key appears once in the source now, so both rows are simply updated with the source
    // values.
    EXPECT_EQ(Run(*update),
              (QStringList{QStringLiteral("1|first|10.00|2001-01-01|f"), QStringLiteral("3|new|30.00|2003-01-01|f")}))
        << log.toStdString();
    auto& dest = dynamic_cast<TTableDestOptions&>(update->DestOptions());
    // An Update by key is expected to use the staged batch strategy.
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("batch_staged"));
}

TEST_F(LoadTest, RowByRowRejectsOnlyTheBadRows)
{
    // Only the documents at positions 2 and 150 get amount -1, which this check refuses; the other
    // 248 pass.
    Pg().Execute(QStringLiteral("alter table \"%1\".people add constraint positive check (amount >= 0)").arg(schema));
    QStringList docs;
    for (int i = 1; i <= 250; ++i)
        docs.append(QStringLiteral("{id: %1, name: \"n%1\", amount: %2, born: \"01/01/2000\", flag: true}")
                        .arg(i)
                        .arg(i == 2 || i == 150 ? -1 : i));
    Insert(docs);
    auto session = Session(QStringLiteral("Upsert"), QStringLiteral("id"));
    // Upsert by id into the empty table, so every valid row is inserted.
    const QStringList rows = Run(*session);
    EXPECT_EQ(rows.size(), 248) << log.left(3000).toStdString();
    EXPECT_EQ(total, 248);
    // The two refusals are reported by source position, 2 and 150, and the log carries the
    // server's constraint name.
    EXPECT_TRUE(log.contains(QStringLiteral("Write error at index:  2"))) << log.left(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Write error at index:  150")));
    EXPECT_TRUE(log.contains(QStringLiteral("violates check constraint \"positive\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("2 rows can not convert.")));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    // The staged strategy is expected here too, with the failures handled row by row, as the test
    // name says.
    EXPECT_EQ(dynamic_cast<TUniDBWriter&>(*dest.DataWriter()).StrategyName(), QStringLiteral("batch_staged"));
    const QString bad = QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection)));
    EXPECT_EQ(bad.count(QStringLiteral("\r\n")), 2) << bad.toStdString();
    // The connection is usable for ordinary statements again.
    EXPECT_EQ(Pg().Query(QStringLiteral("select 1")).Rows.size(), 1);
}

// A missing table made from the collection's sample: cleaned, unique names,
// types from the sampled kinds; a refused statement carries the server's text.
TEST_F(LoadTest, CreatesAMissingTableFromTheSample)
{
    // Seventy characters, more than PostgreSQL's 63-byte identifier limit, so the expected column
    // name is the first 63 characters in lower case.
    const QString longField = QString(70, QLatin1Char('L'));
    // Each field tests one rule of the name cleaning and type choice: a space becomes an
    // underscore, an apostrophe is dropped, non-ASCII letters are kept and lowered, a decimal
    // number becomes double precision, a whole number integer, and an ISODate a timestamp without
    // time zone.
    Insert({QStringLiteral("{\"Full Name\": \"Ann O'Neil\", \"Größe\": 1.5, \"qty\": 3, \"it's\": true, \"%1\": \"x\","
                           " \"when\": ISODate(\"2024-03-01T10:00:00Z\")}")
                .arg(longField)});
    auto s = Session(QStringLiteral("Append"));
    // The command writes its statements through the factory's SQL executor, with the table creator
    // chosen by the Postgres name.
    TCreateDestTableCommand command(&DBObjectFactory().GetSqlExecutor(),
                                    TDBObjectFactory::CreateTableCreator(QStringLiteral("Postgres")));
    // The session's source options are passed in, so the sample comes from the fixture's
    // collection into which the document above was inserted.
    const QString created = command.CreateTable(s->SourceOptions(), schema, QStringLiteral("Weird Table.Name (1)"),
                                                QStringLiteral("Postgres"));
    // Worked through: "Weird Table.Name (1)" is lowered, the space and dot become underscores and
    // the parentheses go, leaving weird_table_name_1.
    EXPECT_EQ(created, QStringLiteral("weird_table_name_1"));

    QStringList columns;
    for (const QVariantList& r :
         Pg().Query(QStringLiteral("select column_name, data_type from information_schema.columns"
                                   " where table_schema = $1 and table_name = $2"
                                   " order by ordinal_position"),
                    {schema, created})
             .Rows)
        columns << r[0].toString() + QLatin1Char(':') + r[1].toString();
    // Both lists are sorted, so the check does not depend on the order the columns were created
    // in.
    columns.sort();
    QStringList expected = {QStringLiteral("full_name:text"),
                            QStringLiteral("größe:double precision"),
                            QStringLiteral("its:boolean"),
                            QStringLiteral("qty:integer"),
                            QStringLiteral("when:timestamp without time zone"),
                            QString(63, QLatin1Char('l')) + QStringLiteral(":text")};
    expected.sort();
    EXPECT_EQ(columns, expected);

    // A name made only of removed characters still gives a table.
    EXPECT_EQ(command.CreateTable(s->SourceOptions(), schema, QStringLiteral("()$$"), QStringLiteral("Postgres")),
              QStringLiteral("table_1"));

    // The same table again: the server refuses and its message comes through.
    try {
        // The first call already made this table, so the server refuses the create.
        command.CreateTable(s->SourceOptions(), schema, QStringLiteral("Weird Table.Name (1)"),
                            QStringLiteral("Postgres"));
        // Reached only if CreateTable returned without throwing.
        ADD_FAILURE() << "a second create of the same table succeeded";
    } catch (const std::exception& e) {
        // ExceptionMessage gives the message text, which is expected to carry the server's own
        // words.
        EXPECT_TRUE(ExceptionMessage(e).contains(QStringLiteral("already exists"))) << qPrintable(ExceptionMessage(e));
    }
}

// A collections-to-tables session: one table exists, two are made from their
// collection's sample, and one cannot be made (a view holds its name); that
// item fails and the items after it still run.
TEST_F(LoadTest, CollectionsToTablesCreatesMissingTables)
{
    // Four collection names, each made unique by the suffix: the existing table's source, one
    // blocked by a view, one with spaces and parentheses, and one already a plain name.
    const QString people = QStringLiteral("crm_") + suffix;
    const QString blocked = QStringLiteral("Blocked View ") + suffix;
    const QString lines = QStringLiteral("Line Items (") + suffix + QLatin1Char(')');
    const QString simple = QStringLiteral("simple_") + suffix;
    Insert({QStringLiteral("{id: 1, name: \"Ada\"}"), QStringLiteral("{id: 2, name: \"Bob\"}")}, people);
    Insert({QStringLiteral("{x: 1}")}, blocked);
    Insert({QStringLiteral("{\"Unit Price\": 2.5, \"Größe\": \"L\", qty: 3}"),
            QStringLiteral("{\"Unit Price\": 4.25, \"Größe\": \"M\", qty: 10}")},
           lines);
    Insert({QStringLiteral("{code: \"a\", n: 1}"), QStringLiteral("{code: \"b\", n: 2}"),
            QStringLiteral("{code: \"c\", n: 3}")},
           simple);
    // The cleaned name the blocked collection would get: lower case, with spaces turned into
    // underscores. A view made under that name makes the create fail for this item only.
    const QString blockedTable = QStringLiteral("blocked_view_") + suffix.toLower();
    Pg().Execute(QStringLiteral("create view \"%1\".\"%2\" as select 1 as x").arg(schema, blockedTable));

    // A session mapping several collections to several tables, built from its type name like the
    // single-table sessions.
    auto s = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTableSet")));
    auto& set = dynamic_cast<TNItemSourceSetOptions&>(s->SourceSetOptions());
    dynamic_cast<TMongoCollectionsChoiceOptions&>(set.Choice()).ItemsOptions().SelectedItems = {people, blocked, lines,
                                                                                                simple};
    auto& container =
        dynamic_cast<TSchemaContainOptions&>(dynamic_cast<TNItemDestSetOptions&>(s->DestSetOptions()).Container());
    container.SchemaOptions().DestSchema = schema;
    // One load type for every item of the set, given through the container's batch options.
    container.BatchOptions().LoadType = QStringLiteral("Append");
    auto& map = dynamic_cast<TNToNItemMapOptions&>(s->ItemMapOptions());
    // Only the first pair names an existing table; the other three are marked ToBeCreated, so
    // their tables are made from the sample during the run.
    map.Items() = {{true, people, QStringLiteral("people")},
                   {true, blocked, ToBeCreated},
                   {true, lines, ToBeCreated},
                   {true, simple, ToBeCreated}};
    // The existing table's columns as the wizard's map page records them.
    QStringList columns = {QStringLiteral("id"), QStringLiteral("name")};
    SortByNameHash(columns);
    QStringList entries;
    for (const QString& c : columns)
        entries << QStringLiteral("-1;%1;%1;;0").arg(c);
    auto& dest = dynamic_cast<TTableItemMapDestColumnOptions&>(map.DestColumns());
    // Field maps are kept per source collection name; only the pair with an existing table gets
    // one here.
    dest.FieldsMaps.SetValue(people, entries.join(QLatin1Char('|')));
    s->MiscOptions().ErrorsToAllow = 0;

    QTemporaryDir dir;
    TConvertSessionExecutor executor;
    TLogConvertOutputer outputer(dir.filePath(QStringLiteral("run.log")));
    executor.SetSession(s.get());
    executor.SetOutputer(&outputer);
    // The result is not checked, since one item is meant to fail; the log and the tables are
    // checked instead.
    executor.Execute();
    log = QString::fromUtf8(testsupport::ReadAll(outputer.LogFileName()));

    // Joins each row's cells with |; a null cell's toString() is empty.
    auto rowsOf = [&](const QString& sql) {
        QStringList rows;
        for (const QVariantList& r : Pg().Query(sql).Rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << v.toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    };
    // Columns of one table in this schema as name:type, sorted so their order does not matter.
    auto columnsOf = [&](const QString& table) {
        QStringList result;
        for (const QVariantList& r :
             Pg().Query(QStringLiteral("select column_name, data_type from information_schema.columns"
                                       " where table_schema = $1 and table_name = $2"),
                        {schema, table})
                 .Rows)
            result << r[0].toString() + QLatin1Char(':') + r[1].toString();
        result.sort();
        return result;
    };

    EXPECT_EQ(rowsOf(QStringLiteral("select id, name from \"%1\".people order by id").arg(schema)),
              QStringList({QStringLiteral("1|Ada"), QStringLiteral("2|Bob")}))
        << qPrintable(log);

    // "Line Items (" plus the suffix plus ")" cleans to line_items_ plus the lowered suffix, with
    // the parentheses dropped.
    const QString linesTable = QStringLiteral("line_items_") + suffix.toLower();
    EXPECT_EQ(columnsOf(linesTable),
              QStringList({QStringLiteral("größe:text"), QStringLiteral("qty:integer"),
                           QStringLiteral("unit_price:double precision")}));
    // The non-ASCII column name must be double-quoted in SQL, and it is stored in lower case.
    EXPECT_EQ(rowsOf(QStringLiteral("select unit_price, \"größe\", qty from \"%1\".\"%2\" order by qty")
                         .arg(schema, linesTable)),
              QStringList({QStringLiteral("2.5|L|3"), QStringLiteral("4.25|M|10")}));

    const QString simpleTable = simple.toLower();
    EXPECT_EQ(columnsOf(simpleTable), QStringList({QStringLiteral("code:text"), QStringLiteral("n:integer")}));
    EXPECT_EQ(rowsOf(QStringLiteral("select code, n from \"%1\".\"%2\" order by n").arg(schema, simpleTable)),
              QStringList({QStringLiteral("a|1"), QStringLiteral("b|2"), QStringLiteral("c|3")}));

    // The blocked item failed with the server's reason; the others succeeded.
    EXPECT_TRUE(log.contains(QStringLiteral("already exists"))) << qPrintable(log);
    // Three of the four items succeeded; the blocked one is the failure.
    EXPECT_TRUE(log.contains(QStringLiteral("Succeeded 3 collections"))) << qPrintable(log);

    // The pairs now name the tables made, and each made table's field map
    // sends every source column to the column at the same position.
    EXPECT_EQ(map.Items()[2].DestName, linesTable);
    EXPECT_EQ(map.Items()[3].DestName, simpleTable);
    const QStringList simpleMap = dest.FieldsMaps.Value(simple).split(QLatin1Char('|'));
    ASSERT_EQ(simpleMap.size(), 2) << qPrintable(dest.FieldsMaps.Value(simple));
    for (const QString& entry : simpleMap) {
        const QStringList parts = entry.split(QLatin1Char(';'));
        // The first field of every entry in the map made for the table is -1, as in the entries
        // built above.
        EXPECT_EQ(parts.value(0), QStringLiteral("-1"));
        EXPECT_EQ(parts.value(1), parts.value(2)) << qPrintable(entry);
    }
    // The map records the source field "Unit Price" next to its cleaned column name unit_price.
    EXPECT_TRUE(dest.FieldsMaps.Value(lines).contains(QStringLiteral(";Unit Price;unit_price;")))
        << qPrintable(dest.FieldsMaps.Value(lines));

    // Saved and loaded again, the session keeps the pairs and the maps.
    const QString file = dir.filePath(QStringLiteral("tables.ula"));
    // The session is saved and loaded into a new session of the same type, to check the changed
    // pairs and maps survive the file.
    s->SaveToFile(file);
    auto again = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTableSet")));
    again->LoadFromFile(file);
    auto& againMap = dynamic_cast<TNToNItemMapOptions&>(again->ItemMapOptions());
    EXPECT_EQ(againMap.Items(), map.Items());
    EXPECT_EQ(dynamic_cast<TTableItemMapDestColumnOptions&>(againMap.DestColumns()).FieldsMaps.Lines(),
              dest.FieldsMaps.Lines());
}

// --- the program run unattended ----------------------------------------------

namespace {

// Outcome of one run of the program: the exit code, the log read from its file and whatever the
// program wrote to stderr.
struct ProgramRun {
    // Left at -1 when the run times out or does not end normally.
    int exitCode = -1;
    QStringList logLines; // without their time stamps
    QString log;
    QString err;
};

// Starts the program with the given arguments and waits up to 120 seconds; on a timeout it kills
// the process and returns the default run with no log.
ProgramRun RunProgram(const QStringList& arguments, const QString& logFile)
{
    QProcess process;
    process.start(QStringLiteral(TARNWELL_EXECUTABLE), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        return run;
    }
    // A crash counts as -1, so a test expecting 0, 1 or 2 does not pass on a crashed run.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    run.log = QString::fromUtf8(testsupport::ReadAll(logFile));
    // section("] ", 1) keeps everything after the first "] ", dropping the time stamp, so a line
    // "<stamp>] [info]\t<path>" becomes "[info]\t<path>".
    for (const QString& line : run.log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        run.logLines << line.section(QStringLiteral("] "), 1);
    return run;
}

} // namespace

TEST_F(LoadTest, ProgramRunsASessionFromTheCommandLine)
{
    Insert({QStringLiteral("{id: 1, name: \"Ada\", amount: \"1.234,56\", born: \"25/12/1990\", flag: true}"),
            QStringLiteral("{id: 2, name: \"Bob\", amount: 7, born: \"01/02/2003\", flag: false}")});
    QTemporaryDir dir;
    const QString sessionFile = dir.filePath(QStringLiteral("people.uld"));
    const QString logFile = dir.filePath(QStringLiteral("run.log"));
    // Replace, so the reruns of the same session file do not meet the primary key on ids already
    // loaded.
    auto session = Session(QStringLiteral("Replace"));
    session->SaveToFile(sessionFile);

    // Logged on from the parameters.
    const QString password = ServerEnv("TARNWELL_PG_PASSWORD");
    // Ten arguments in this order; the first eight are the logon parameters, which the failure
    // cases take with mid(0, 8) without session= and logfile=.
    const QStringList byParams = {QStringLiteral("mongo_host=") + ServerEnv("TARNWELL_MONGO_HOST"),
                                  QStringLiteral("mongo_port=") + ServerEnv("TARNWELL_MONGO_PORT"),
                                  QStringLiteral("mongo_database=tarnwell_test"),
                                  QStringLiteral("postgres_server=") + ServerEnv("TARNWELL_PG_HOST"),
                                  QStringLiteral("postgres_port=") + ServerEnv("TARNWELL_PG_PORT"),
                                  QStringLiteral("postgres_database=") + ServerEnv("TARNWELL_PG_DATABASE"),
                                  QStringLiteral("postgres_username=") + ServerEnv("TARNWELL_PG_USER"),
                                  QStringLiteral("postgres_password=") + password,
                                  QStringLiteral("session=") + sessionFile,
                                  QStringLiteral("logfile=\" ") + logFile + QStringLiteral(" \"")};
    ProgramRun run = RunProgram(byParams, logFile);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.log + run.err);
    // At least six lines, so the checks on the first, second and last lines below have lines to
    // read.
    ASSERT_GE(run.logLines.size(), 6) << qPrintable(run.log);
    EXPECT_EQ(run.logLines.first(), QStringLiteral("[info]\t") + sessionFile);
    EXPECT_EQ(run.logLines.value(1), QStringLiteral("Start Convert"));
    EXPECT_TRUE(run.logLines.contains(QStringLiteral("Total Convert Records: 2")));
    EXPECT_EQ(run.logLines.last(), QStringLiteral("End Convert"));
    // Without a debug option the log is expected to hold no debug lines.
    EXPECT_FALSE(run.log.contains(QStringLiteral("[debug]")));
    EXPECT_EQ(
        Pg().Query(QStringLiteral("select count(*) from \"%1\".people").arg(schema)).Rows.value(0).value(0).toInt(), 2);

    // Logged on from the session file's sections, which hold the password enciphered.
    MongoObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    MongoObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("SourceDB"));
    DBObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    DBObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("TargetDB"));
    QFile::remove(logFile);
    run = RunProgram({QStringLiteral("session=") + sessionFile, QStringLiteral("logfile=") + logFile}, logFile);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.log + run.err);
    EXPECT_TRUE(run.logLines.contains(QStringLiteral("Total Convert Records: 2"))) << qPrintable(run.log);
    // The password must not appear in plain text as a value ending a line.
    EXPECT_FALSE(QString::fromUtf8(testsupport::ReadAll(sessionFile))
                     .contains(QStringLiteral("=") + password + QStringLiteral("\r\n")));

    // A rejected row makes the run a failure for the caller; the row is kept.
    Insert({QStringLiteral("{id: 3, name: \"Cy\", amount: \"lots\", born: \"01/02/2003\", flag: false}")});
    QFile::remove(logFile);
    run = RunProgram({QStringLiteral("session=") + sessionFile, QStringLiteral("logfile=") + logFile}, logFile);
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.log);
    // Replace emptied the table and reloaded ids 1 and 2; the refused id 3 is not there but is
    // kept in the bad file.
    EXPECT_EQ(
        Pg().Query(QStringLiteral("select count(*) from \"%1\".people").arg(schema)).Rows.value(0).value(0).toInt(), 2);
    EXPECT_TRUE(QString::fromUtf8(testsupport::ReadAll(TDataReader::BadFileNameFor(collection)))
                    .contains(QStringLiteral("lots")));

    // The failures: what the log says, the exit code, and nothing written.
    Pg().Execute(QStringLiteral("truncate \"%1\".people").arg(schema));
    // Saved without logon sections.
    const QString noSections = dir.filePath(QStringLiteral("plain.uld"));
    session->SaveToFile(noSections);
    // Saved with the source section only, added below.
    const QString onlySource = dir.filePath(QStringLiteral("source.uld"));
    session->SaveToFile(onlySource);
    MongoObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    MongoObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(onlySource, QStringLiteral("SourceDB"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    // A text file holding only a section header, which the program is expected to refuse as a
    // session file.
    testsupport::WriteAll(text, "[SourceDB]\n");
    QStringList wrongPassword = byParams;
    // The pattern is anchored at the start, so only the postgres_password argument is replaced.
    wrongPassword.replaceInStrings(QRegularExpression(QStringLiteral("^postgres_password=.*")),
                                   QStringLiteral("postgres_password=Wr0ng-Secret"));
    QStringList noPort = byParams;
    // The Mongo logon without its port is expected to fail as a command-line logon.
    noPort.removeIf([](const QString& a) { return a.startsWith(QLatin1String("mongo_port")); });
    const struct {
        QStringList arguments;
        QString logged;
        int exitCode;
    } failures[] = {
        {QStringList{QStringLiteral("session=") + dir.filePath(QStringLiteral("gone.uld"))} + byParams.mid(0, 8),
         QStringLiteral("session file: ") + dir.filePath(QStringLiteral("gone.uld")) + QStringLiteral(" not exists."),
         1},
        {QStringList{QStringLiteral("session=") + text} + byParams.mid(0, 8),
         QStringLiteral("invalid session file: ") + text, 1},
        // What would supply the missing logon is named.
        {{QStringLiteral("session=") + noSections},
         QStringLiteral("Can not logon Source DB, no cmd params, no ini values. Give mongo_host=, mongo_port=, "
                        "mongo_database= and mongo_username= (or mongo_uri=)"),
         1},
        {{QStringLiteral("session=") + onlySource},
         QStringLiteral("Can not logon Target DB, no cmd params, no ini values. Give postgres_server=, "
                        "postgres_port=, postgres_database= and postgres_username= (or postgres_conninfo=)"),
         1},
        {wrongPassword, QStringLiteral("Can not via cmd login database ") + ServerEnv("TARNWELL_PG_DATABASE"), 1},
        {noPort, QStringLiteral("Can not via cmd login database"), 1},
        {{QStringLiteral("quiet=1")}, QStringLiteral("Can not logon Source DB, no cmd params, no ini values."), 2},
    };
    for (const auto& f : failures) {
        QFile::remove(logFile);
        QStringList arguments = f.arguments;
        // Any logfile= argument carried over from byParams, including the quoted one, is replaced
        // by a plain one, so every case logs to the same file, removed before each run.
        arguments.removeIf([](const QString& a) { return a.startsWith(QLatin1String("logfile=")); });
        arguments << QStringLiteral("logfile=") + logFile;
        run = RunProgram(arguments, logFile);
        EXPECT_EQ(run.exitCode, f.exitCode) << qPrintable(f.logged);
        EXPECT_TRUE(run.log.contains(QStringLiteral("[error]\t") + f.logged)) << qPrintable(run.log);
        // Each failure must come before the conversion starts.
        EXPECT_FALSE(run.log.contains(QStringLiteral("Start Convert"))) << qPrintable(run.log);
        // The wrong password given as an argument must not be written to the log.
        EXPECT_FALSE(run.log.contains(QStringLiteral("Wr0ng-Secret")));
    }
    EXPECT_EQ(
        Pg().Query(QStringLiteral("select count(*) from \"%1\".people").arg(schema)).Rows.value(0).value(0).toInt(), 0);
}

// The run script of a session, written the way the "Create Batch File"
// window writes it and run by the shell.
TEST_F(LoadTest, RunScriptRunsTheSessionWithStoredLogons)
{
    Insert({QStringLiteral("{id: 7, name: \"Script\", amount: 1, born: \"01/02/2003\", flag: true}")});
    QTemporaryDir dir;
    const QString sessionFile = dir.filePath(QStringLiteral("nightly run.uld"));
    // The session object is a temporary, destroyed once it is saved; only the file is used from
    // here on.
    Session(QStringLiteral("Append"))->SaveToFile(sessionFile);

    TLogonBatchFileCreator creator;
    // Stands in for the window: it sets the program path, stops if the options do not validate,
    // and writes the script.
    creator.ShowWindow = [](TLogonBatchOptions& o) {
        o.ExecutablePath = QStringLiteral(TARNWELL_EXECUTABLE);
        if (!o.Validate())
            return false;
        o.CreateBatchFile();
        return true;
    };
    // The creator writes both logon options into the session file; with SavePassword off, no
    // password goes in.
    creator.Source = &MongoObjectFactory().GetLogon().GetLogonOption();
    creator.Target = &DBObjectFactory().GetLogon().GetLogonOption();
    // First without Save Password: the session keeps no password, and the
    // run says where it looked for one.
    ASSERT_TRUE(creator.ExecuteForSession(sessionFile)) << qPrintable(creator.Options().ErrorMessage);
    EXPECT_FALSE(QString::fromUtf8(testsupport::ReadAll(sessionFile)).contains(QStringLiteral("\r\nPassword=")));
    {
        QProcess shell;
        // The script is named after the session file, "nightly run.uld" giving "nightly run.sh",
        // and the space in the name is why the script quotes its paths.
        shell.start(QStringLiteral("/bin/sh"), {dir.filePath(QStringLiteral("nightly run.sh"))});
        ASSERT_TRUE(shell.waitForFinished(120000));
        // Without a stored password the run fails with code 1 and names the three places it looked
        // for one.
        EXPECT_EQ(shell.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(shell.readAllStandardError())
                        .contains(QStringLiteral("the session file holds none (it was saved without Save Password), "
                                                 "none came from postgres_password=, postgres_password_file= or "
                                                 "TARNWELL_POSTGRES_PASSWORD")));
    }
    // With Save Password each logon keeps its password, enciphered.
    creator.Source->SavePassword = true;
    creator.Target->SavePassword = true;
    ASSERT_TRUE(creator.ExecuteForSession(sessionFile)) << qPrintable(creator.Options().ErrorMessage);
    const QString script = dir.filePath(QStringLiteral("nightly run.sh"));
    ASSERT_EQ(creator.Options().BatchFileName, script);

    const QString password = ServerEnv("TARNWELL_PG_PASSWORD");
    const QString scriptText = QString::fromUtf8(testsupport::ReadAll(script));
    // The script opens with the shell line, then the quoted program path, two spaces, and the
    // quoted session and log file arguments.
    EXPECT_TRUE(scriptText.startsWith(QStringLiteral("#!/bin/sh\n\"") + QStringLiteral(TARNWELL_EXECUTABLE)
                                      + QStringLiteral("\"  session=\"") + sessionFile
                                      + QStringLiteral("\" logfile=\"")))
        << qPrintable(scriptText);
    EXPECT_FALSE(scriptText.contains(password));
    const QString sessionText = QString::fromUtf8(testsupport::ReadAll(sessionFile));
    EXPECT_TRUE(sessionText.contains(QStringLiteral("[SourceDB]"))
                && sessionText.contains(QStringLiteral("[TargetDB]")));
    // Both sections are present, but the password does not appear as plain text in either.
    EXPECT_FALSE(sessionText.contains(QStringLiteral("Password=") + password + QStringLiteral("\r\n")));

    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(shell.waitForFinished(120000));
    // This time the script runs the session with the stored logons and exits with 0.
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(Pg().Query(QStringLiteral("select name from \"%1\".people where id = 7").arg(schema))
                  .Rows.value(0)
                  .value(0)
                  .toString(),
              QStringLiteral("Script"));
    // The log is expected beside the session, named after it as "nightly run.log".
    const QString log = QString::fromUtf8(testsupport::ReadAll(dir.filePath(QStringLiteral("nightly run.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Total Convert Records: 1"))) << qPrintable(log);
}

// The other three session kinds, each run by the program from its file.
TEST_F(LoadTest, ProgramRunsQuerySimilarAndManyTableSessions)
{
    const QString second = collection + QStringLiteral("_b");
    // Two number styles: "2,000.00" with a comma grouping thousands becomes 2000.00, and "1.234,5"
    // in the second collection becomes 1234.50.
    Insert({QStringLiteral("{id: 1, name: \"Ada\", amount: 1, born: \"01/02/2003\", flag: true}"),
            QStringLiteral("{id: 2, name: \"Bob\", amount: \"2,000.00\", born: \"01/02/2003\", flag: false}")});
    Insert({QStringLiteral("{id: 3, name: \"Cy\", amount: \"1.234,5\", born: \"01/02/2003\", flag: true}")}, second);
    QTemporaryDir dir;
    dir.setAutoRemove(false);
    std::printf("KEEP %s\n", qPrintable(dir.path()));
    // Saves a session file and adds both logon sections with their passwords, so the program can
    // run it with only session= and logfile=.
    auto store = [&](TConvertSession& s, const QString& name) {
        const QString file = dir.filePath(name);
        s.SaveToFile(file);
        MongoObjectFactory().GetLogon().GetLogonOption().SavePassword =
            true; // the run takes its password from the file
        MongoObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(file, QStringLiteral("SourceDB"));
        DBObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
        DBObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(file, QStringLiteral("TargetDB"));
        return file;
    };
    // Sorted once and shared by every session built through configure.
    QStringList columns = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("amount"),
                           QStringLiteral("born"), QStringLiteral("flag")};
    SortByNameHash(columns);
    auto configure = [&](TTableDestOptions& dest, const QString& loadType) {
        dest.SetSchema(schema);
        dest.TableOptions().DestTable = QStringLiteral("people");
        dest.TableOptions().LoadType = loadType;
        dest.FieldNames = columns;
        dest.DateFormats.Lines() = {QStringLiteral("born=DD/MM/YYYY")};
    };
    auto count = [&](const QString& table) {
        return Pg()
            .Query(QStringLiteral("select count(*) from \"%1\".\"%2\"").arg(schema, table))
            .Rows.value(0)
            .value(0)
            .toInt();
    };

    // A query session reading from a find on the fixture's collection; only Ada has flag true, so
    // one row is expected after Replace.
    auto query = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoQueryToTable")));
    dynamic_cast<TMongoQuerySourceOptions&>(query->SourceOptions())
        .SetQuery(QStringLiteral("db.%1.find({flag: true})").arg(collection));
    configure(dynamic_cast<TTableDestOptions&>(query->DestOptions()), QStringLiteral("Replace"));
    const QString queryFile = store(*query, QStringLiteral("q.ulq"));

    // Several collections into one table: both collections go into people, with the column
    // settings made by configure.
    auto similar = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTable")));
    dynamic_cast<TMongoCollectionsChoiceOptions&>(
        dynamic_cast<TNItemSourceSetOptions&>(similar->SourceSetOptions()).Choice())
        .ItemsOptions()
        .SelectedItems = {collection, second};
    dynamic_cast<TMongoCollectionSourceOptions&>(similar->SourceOptions()).SetCollection(collection);
    configure(dynamic_cast<TTableDestOptions&>(similar->DestOptions()), QStringLiteral("Replace"));
    const QString similarFile = store(*similar, QStringLiteral("s.uls"));

    // A set-to-set session with one item whose table is made from the second collection's sample.
    auto many = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTableSet")));
    dynamic_cast<TMongoCollectionsChoiceOptions&>(
        dynamic_cast<TNItemSourceSetOptions&>(many->SourceSetOptions()).Choice())
        .ItemsOptions()
        .SelectedItems = {second};
    auto& container =
        dynamic_cast<TSchemaContainOptions&>(dynamic_cast<TNItemDestSetOptions&>(many->DestSetOptions()).Container());
    container.SchemaOptions().DestSchema = schema;
    container.BatchOptions().LoadType = QStringLiteral("Append");
    dynamic_cast<TNToNItemMapOptions&>(many->ItemMapOptions()).Items() = {{true, second, ToBeCreated}};
    const QString manyFile = store(*many, QStringLiteral("m.ula"));

    const QString logFile = dir.filePath(QStringLiteral("run.log"));
    ProgramRun run =
        RunProgram({QStringLiteral("session=") + queryFile, QStringLiteral("logfile=") + logFile}, logFile);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.log + run.err);
    // The third log line names the query the session read from.
    EXPECT_EQ(run.logLines.value(2), QStringLiteral("From Mongo Query: db.%1.find({flag: true})").arg(collection))
        << qPrintable(run.log);
    EXPECT_EQ(count(QStringLiteral("people")), 1);

    QFile::remove(logFile);
    run = RunProgram({QStringLiteral("session=") + similarFile, QStringLiteral("logfile=") + logFile}, logFile);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.log + run.err);
    // The run ends with four summary lines counting the collections.
    EXPECT_EQ(run.logLines.mid(run.logLines.size() - 4),
              QStringList({QStringLiteral("Total 2 collections"), QStringLiteral("Converted 2 collections"),
                           QStringLiteral("Succeeded 2 collections"), QStringLiteral("Failed (partly) 0 collections")}))
        << qPrintable(run.log);
    // The expected list holds rows from both collections, so the second collection's load did not
    // remove the first one's rows.
    EXPECT_EQ(Pg().Query(QStringLiteral("select string_agg(id || ':' || amount, ' ' order by id) from \"%1\".people")
                             .arg(schema))
                  .Rows.value(0)
                  .value(0)
                  .toString(),
              QStringLiteral("1:1.00 2:2000.00 3:1234.50"));

    QFile::remove(logFile);
    run = RunProgram({QStringLiteral("session=") + manyFile, QStringLiteral("logfile=") + logFile}, logFile);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.log + run.err);
    // The table made for the second collection takes its lowered name and holds its one document.
    EXPECT_EQ(count(second.toLower()), 1) << qPrintable(run.log);
}
