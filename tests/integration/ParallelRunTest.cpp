// Items shared by several workers (parallel=N): one collection read in _id
// ranges by workers of their own connections arrives whole and once, its
// refused rows are counted and kept as in a run of one worker, and items the
// workers cannot share run on one connection with a line that says why.
#include "SessionRuns.h"
#include "cmdline/WorkerSessions.h"
#include "engine/ConvertStatus.h"
#include "engine/DataReader.h"
#include "engine/Outputer.h"
#include "platform/ConfigSettings.h"
#include "platform/Folders.h"
#include "session/SessionExecutor.h"

#include <QFile>
#include <QRegularExpression>

class ParallelRunTest : public SessionRunTest {
protected:
    // The test server is FerretDB, where parts are refused unless config.ini
    // allows them (for this process and the programs it starts).
    void SetUp() override
    {
        SessionRunTest::SetUp();
        testsupport::WriteAll(ConfigFile(), "[MongoDB]\r\nSplitOnFerretDB=1\r\n");
        TConfigSettings::SplitOnFerretDB = true;
    }
    void TearDown() override
    {
        QFile::remove(ConfigFile());
        TConfigSettings::SplitOnFerretDB = false;
        SessionRunTest::TearDown();
    }
    static QString ConfigFile() { return Folders::AppData() + QStringLiteral("/config.ini"); }

    // A session file copying the collection (with its _id) into ${schema}.t.
    QString SessionFile(const QString& collection, const QString& extra = QString())
    {
        const QString file = dir.filePath(QStringLiteral("parallel%1.uld").arg(++runs));
        testsupport::WriteAll(file,
                              Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                                   + QStringLiteral("SourceCollection=%1\r\nIncludeMongoID=1\r\nDestSchema="
                                                    "${schema}\r\nDestTable=t\r\nDestFields=_id;;;|k;;;|name;;;"
                                                    "\r\n")
                                         .arg(collection)
                                   + extra)
                                  .toUtf8());
        return file;
    }
    Outcome RunWith(const QString& file, const QStringList& extra)
    {
        return RunFile(file, {}, QStringLiteral("tarnwell_test"), true, QString(), extra);
    }
    // The table's rows in _id order, one text.
    QString Content()
    {
        return Rows(QStringLiteral("select count(*), md5(coalesce(string_agg(_id || '|' || coalesce(k::text, '-') || "
                                   "'|' || coalesce(name, '-'), ',' order by _id), '')) from ${schema}.t"))
            .value(0);
    }
    // n documents {k: i, name: "name i"} whose _id values are of several
    // kinds (ObjectIds, numbers, strings, dates and booleans), so that the
    // ranges cut across kinds.
    QString Mixed(const QString& name, int n, const QStringList& extra = {})
    {
        QStringList docs;
        for (int k = 1; k <= n; ++k) {
            const QString body = QStringLiteral("\"k\": %1, \"name\": \"name %1\"").arg(k);
            switch (k % 5) {
            case 0: docs << QStringLiteral("{%1}").arg(body); break;
            case 1: docs << QStringLiteral("{\"_id\": %1, %2}").arg(k).arg(body); break;
            case 2: docs << QStringLiteral("{\"_id\": \"s%1\", %2}").arg(k).arg(body); break;
            case 3:
                docs << QStringLiteral("{\"_id\": {\"$date\": {\"$numberLong\": \"%1\"}}, %2}")
                            .arg(qint64(k) * 86400000)
                            .arg(body);
                break;
            default: docs << QStringLiteral("{%1}").arg(body); break;
            }
        }
        docs << QStringLiteral("{\"_id\": true, \"k\": 0, \"name\": \"true\"}") << extra;
        return ManyDocs(name, docs);
    }
};

// The same collection by one worker and by three: the same rows, each once,
// for Append and for Upsert by the _id column; the log says how it was read.
// The _id values of several kinds are cut by counting documents off, those
// that are all numbers (whole and not) or all ObjectIds at equal steps
// between the first and the last.
TEST_F(ParallelRunTest, ThreeWorkersCopyWhatOneCopies)
{
    QStringList numbers;
    for (int k = 1; k <= 3001; ++k)
        numbers << QStringLiteral("{\"_id\": %1, \"k\": %2, \"name\": \"name %2\"}")
                       .arg(k % 7 ? QString::number(k * 3) : QStringLiteral("%1.5").arg(k * 3))
                       .arg(k);
    QStringList oids;
    for (int k = 1; k <= 3001; ++k)
        oids << QStringLiteral("{\"k\": %1, \"name\": \"name %1\"}").arg(k);
    const QString collections[] = {Mixed(QStringLiteral("split"), 3000), ManyDocs(QStringLiteral("numbers"), numbers),
                                   ManyDocs(QStringLiteral("oids"), oids)};
    Sql(QStringLiteral("create table ${schema}.t (_id text primary key, k integer, name text)"));
    for (const QString& collection : collections) {
        // Load types as a session file numbers them: 0 Append, 3 Upsert.
        for (const char* load : {"0", "3"}) {
            SCOPED_TRACE(collection.toStdString() + " " + load);
            const QString file =
                SessionFile(collection, QStringLiteral("LoadType=%1\r\nUpdateKey=_id\r\n").arg(QLatin1String(load)));
            Sql(QStringLiteral("truncate ${schema}.t"));
            const Outcome one = RunWith(file, {QStringLiteral("parallel=1")});
            ASSERT_EQ(one.exitCode, 0) << one.log.toStdString();
            const QString expected = Content();
            EXPECT_TRUE(expected.startsWith(QStringLiteral("3001|"))) << expected.toStdString();
            EXPECT_FALSE(one.log.contains(QStringLiteral("workers"))) << one.log.toStdString();

            Sql(QStringLiteral("truncate ${schema}.t"));
            const Outcome three = RunWith(file, {QStringLiteral("parallel=3")});
            ASSERT_EQ(three.exitCode, 0) << three.log.toStdString();
            EXPECT_EQ(Content(), expected);
            // Upsert shares the table only where no two _id values can read
            // as one key: all ObjectIds (or all strings).
            const bool shared = QLatin1String(load) == QLatin1String("0") || collection == collections[2];
            EXPECT_TRUE(three.log.contains(shared ? QStringLiteral("is read by 3 workers side by side")
                                                  : QStringLiteral("is read by one worker: Upsert by _id, whose "
                                                                   "values are not all ObjectIds or all strings")))
                << three.log.toStdString();
            EXPECT_TRUE(three.log.contains(QStringLiteral("Total Convert Records: 3001"))) << three.log.toStdString();
        }
    }
}

// A set of four collections, each into its own table: three at once copy
// what one at a time copies, table by table, and the log tells the items
// whole and in their order.
TEST_F(ParallelRunTest, ASetRunsItsItemsSideBySide)
{
    const int sizes[] = {1500, 40, 2600, 700};
    QStringList maps;
    QStringList names;
    for (int t = 0; t < 4; ++t) {
        const QString collection = Mixed(QStringLiteral("lane%1").arg(t), sizes[t]);
        names << collection;
        maps << QStringLiteral("-1;%1;t%2").arg(collection).arg(t);
        Sql(QStringLiteral("create table ${schema}.t%1 (_id text, k integer, name text)").arg(t));
    }
    const QString session = QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nIncludeMongoID=1\r\nDestSchema="
                                           "${schema}\r\nLoadType=Append\r\nTableMaps=%2\r\n")
                                .arg(names.join(QLatin1Char(',')), maps.join(QLatin1Char('|')));
    const auto contents = [this] {
        QStringList all;
        for (int t = 0; t < 4; ++t)
            all << Rows(QStringLiteral("select count(*), md5(coalesce(string_agg(_id || '|' || k || '|' || name, ',' "
                                       "order by _id), '')) from ${schema}.t%1")
                            .arg(t))
                       .value(0);
        return all;
    };
    const Outcome one = Run(QStringLiteral("ula"), session + QStringLiteral("Parallel=1\r\n"));
    ASSERT_EQ(one.exitCode, 0) << one.log.toStdString();
    const QStringList expected = contents();
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(expected.at(t).startsWith(QString::number(sizes[t] + 1) + QLatin1Char('|')))
            << expected.at(t).toStdString();
        Sql(QStringLiteral("truncate ${schema}.t%1").arg(t));
    }

    const Outcome three = Run(QStringLiteral("ula"), session + QStringLiteral("Parallel=3\r\n"));
    ASSERT_EQ(three.exitCode, 0) << three.log.toStdString();
    EXPECT_EQ(contents(), expected);
    EXPECT_TRUE(three.log.contains(QStringLiteral("The items run side by side, up to 3 at once")))
        << three.log.toStdString();
    qsizetype at = 0;
    for (int t = 0; t < 4; ++t) {
        const qsizetype from =
            three.log.indexOf(QStringLiteral("Form Mongo Collection: ") + names.at(t) + QLatin1Char('\r'), at);
        ASSERT_GE(from, 0) << "item " << t << " in its place: " << three.log.toStdString();
        const qsizetype count = three.log.indexOf(QStringLiteral("%1 records").arg(sizes[t] + 1), from);
        ASSERT_GT(count, from) << three.log.toStdString();
        at = count;
    }
    EXPECT_TRUE(three.log.contains(QStringLiteral("Succeeded 4 collections"))) << three.log.toStdString();
}

// A later item of a set, split: its workers' copies of the session name its
// table by themselves, without the names decided for all items at once, so
// one whose name a made table changed must not send them to another table.
TEST_F(ParallelRunTest, AWorkerNeverWritesAnotherItemsTable)
{
    const QString plain = Mixed(QStringLiteral("sales_2019"), 300);
    const QString dashed = Mixed(QStringLiteral("sales-2019"), 200);
    const QString session = QStringLiteral("SelectedItems=%1,%2\r\nCollections=%1,%2\r\nIncludeMongoID=1\r\n"
                                           "DestSchema=${schema}\r\nLoadType=Append\r\nTableMaps=-1;%1;To Be "
                                           "Created|-1;%2;To Be Created\r\nParallel=3\r\n")
                                .arg(plain, dashed);
    // The first run makes both tables (one worker each: they are new).
    const Outcome first = Run(QStringLiteral("ula"), session);
    ASSERT_EQ(first.exitCode, 0) << first.log.toStdString();
    const QString made = Rows(QStringLiteral("select string_agg(table_name, ',' order by table_name) from "
                                             "information_schema.tables where table_schema = '${schema}'"))
                             .value(0);
    const QString plainTable = plain.toLower();
    const QString dashedTable = plainTable + QStringLiteral("_2");
    EXPECT_EQ(made, plainTable + QLatin1Char(',') + dashedTable);
    // The second appends again: each table gets its own collection's rows.
    const Outcome second = Run(QStringLiteral("ula"), session);
    ASSERT_EQ(second.exitCode, 0) << second.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.%1").arg(plainTable)), QStringList{"602"});
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.%1").arg(dashedTable)), QStringList{"402"});
    EXPECT_FALSE(second.log.contains(QStringLiteral("%1 is read by 3 workers").arg(dashed)))
        << second.log.toStdString();
}

// A refused row in one part: counted once, kept once in the item's
// rejected-rows file, and the item fails as it does with one worker; over an
// allowance every part stops.
TEST_F(ParallelRunTest, RefusedRowsAreCountedAndKeptAcrossWorkers)
{
    const QString collection =
        Mixed(QStringLiteral("refused"), 2000,
              {QStringLiteral("{\"_id\": \"s1000x\", \"k\": \"not a number\", \"name\": \"bad\"}"),
               QStringLiteral("{\"_id\": 1500.5, \"k\": \"nor this\", \"name\": \"bad\"}"),
               QStringLiteral("{\"_id\": \"zz\", \"k\": \"nor that\", \"name\": \"bad\"}")});
    Sql(QStringLiteral("create table ${schema}.t (_id text, k integer, name text)"));
    const QString bad = TDataReader::BadFileNameFor(collection);
    struct Case {
        const char* allowance;
        bool allRefusedKept;
        const char* logLine;
    };
    for (const Case& c :
         {Case{"0", true, "Total Convert Records: 2001"}, Case{"1", false, "Maxinum error count (1) exceeded."}}) {
        SCOPED_TRACE(c.allowance);
        Sql(QStringLiteral("truncate ${schema}.t"));
        QFile::remove(bad);
        const Outcome o =
            RunWith(SessionFile(collection,
                                QStringLiteral("LoadType=0\r\nErrorsToAllow=%1\r\n").arg(QLatin1String(c.allowance))),
                    {QStringLiteral("parallel=3")});
        EXPECT_EQ(o.exitCode, 1) << o.log.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.log.contains(QStringLiteral("is read by 3 workers side by side"))) << o.log.toStdString();
        EXPECT_TRUE(o.log.contains(QLatin1String(c.logLine))) << o.log.toStdString();
        // Each refused row is explained in the log, as with one worker, and
        // names its part (whose rows are counted from its start).
        EXPECT_TRUE(
            o.log.contains(QRegularExpression(QStringLiteral("Part [123] of 3, Set Value Error, at  Row \\d+"))))
            << o.log.toStdString();
        EXPECT_GE(o.log.count(QStringLiteral("Write Data Error")) + o.log.count(QStringLiteral("Set Value Error")),
                  c.allRefusedKept ? 3 : 2)
            << o.log.toStdString();
        const QString rejected = QString::fromUtf8(testsupport::ReadAll(bad));
        const int kept = int(rejected.count(QStringLiteral("\"bad\"")));
        const int rows = Rows(QStringLiteral("select count(*) from ${schema}.t")).value(0).toInt();
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t where name = 'bad'")).value(0), "0");
        if (c.allRefusedKept) {
            EXPECT_EQ(kept, 3) << rejected.toStdString();
            EXPECT_EQ(rows, 2001);
        } else {
            // Each part stops at its next row once the item is over its
            // allowance: what arrived and what was kept still add up.
            EXPECT_GE(kept, 2) << rejected.toStdString();
            EXPECT_LT(rows + kept, 2004);
        }
    }
}

// Items the workers cannot share run on one connection, whole, with a line
// that names the reason: Replace, a query that sorts, a table this run makes.
TEST_F(ParallelRunTest, WhatCannotBeSharedRunsOnOneConnectionAndSaysWhy)
{
    const QString collection = Mixed(QStringLiteral("alone"), 500);
    Sql(QStringLiteral("create table ${schema}.t (_id text, k integer, name text)"));
    // On FerretDB, unless config.ini allows it.
    QFile::remove(ConfigFile());
    const Outcome ferret =
        RunWith(SessionFile(collection, QStringLiteral("LoadType=0\r\n")), {QStringLiteral("parallel=3")});
    EXPECT_EQ(ferret.exitCode, 0) << ferret.log.toStdString();
    EXPECT_TRUE(ferret.log.contains(QStringLiteral("is read by one worker: the server is FerretDB")))
        << ferret.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{"501"});
    testsupport::WriteAll(ConfigFile(), "[MongoDB]\r\nSplitOnFerretDB=1\r\n");

    Sql(QStringLiteral("truncate ${schema}.t"));
    Sql(QStringLiteral("insert into ${schema}.t values ('old', 0, 'old')"));
    const Outcome replace =
        RunWith(SessionFile(collection, QStringLiteral("LoadType=1\r\n")), {QStringLiteral("parallel=3")});
    EXPECT_EQ(replace.exitCode, 0) << replace.log.toStdString();
    EXPECT_TRUE(
        replace.log.contains(QStringLiteral("is read by one worker: Replace loads the table in one transaction")))
        << replace.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*), count(*) filter (where _id = 'old') from ${schema}.t")),
              QStringList{"501|0"});

    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome sorted =
        Run(QStringLiteral("ulq"),
            QStringLiteral("Query=db.%1.find({}).sort({k: 1})\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0"
                           "\r\nDestFields=_id;;;|k;;;|name;;;\r\nParallel=3\r\n")
                .arg(collection));
    EXPECT_EQ(sorted.exitCode, 0) << sorted.log.toStdString();
    EXPECT_TRUE(sorted.log.contains(QStringLiteral("is read by one worker: the query sorts")))
        << sorted.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{"501"});

    // Which field makes which column is decided over all the documents.
    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome nested = Run(QStringLiteral("uld"),
                               QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\n"
                                              "LoadType=0\r\nDestFields=_id;;;|k;;;|name;;;\r\nParallel=3\r\n"
                                              "Nested=columns\r\n")
                                   .arg(collection));
    EXPECT_EQ(nested.exitCode, 0) << nested.log.toStdString();
    EXPECT_TRUE(nested.log.contains(QStringLiteral("is read by one worker: embedded documents are read as columns")))
        << nested.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{"501"});

    const Outcome created = Run(QStringLiteral("ula"),
                                QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                               "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\nParallel=3\r\n")
                                    .arg(collection));
    EXPECT_EQ(created.exitCode, 0) << created.log.toStdString();
    EXPECT_TRUE(created.log.contains(QStringLiteral("is read by one worker: its table was created by this run")))
        << created.log.toStdString();
}

namespace {

// Stops the run once its item has converted at least `after` rows.
class StoppingOutputer : public TLogConvertOutputer {
public:
    StoppingOutputer(const QString& log, int after) : TLogConvertOutputer(log), m_after(after) {}
    TConvertSessionExecutor* Executor = nullptr;
    int StoppedAt = -1;
    void DoProgress() override
    {
        if (StoppedAt < 0 && Status()->Converted >= m_after) {
            StoppedAt = Status()->Converted;
            Executor->Stop();
        }
    }

private:
    int m_after;
};

// A run of the session file in this process, stopped by the window's Stop
// once its item (the one whose turn it is) converted `after` rows.
struct StoppedRun {
    bool ran = false;
    int stoppedAt = -1;
    int total = 0;
    int failedItems = 0;
    QString log;
};

StoppedRun runAndStop(const QString& file, const QString& logFile, int after)
{
    std::unique_ptr<TConvertSession> session = SessionObjectFactory().LoadSession(file);
    TConvertSessionExecutor executor;
    StoppingOutputer outputer(logFile, after);
    outputer.Executor = &executor;
    executor.SetSession(session.get());
    executor.SetOutputer(&outputer);
    executor.SetSessionCopier(WorkerSessionCopier(MongoObjectFactory(), DBObjectFactory()));
    StoppedRun run;
    run.ran = executor.Execute();
    run.stoppedAt = outputer.StoppedAt;
    run.total = executor.Total();
    run.failedItems = executor.FailedItemCount();
    run.log = QString::fromUtf8(testsupport::ReadAll(logFile));
    return run;
}

} // namespace

// A stop while three workers append: every part stops at its next row, and
// what the run counts is what the table holds (Append keeps what it wrote);
// the item ended early, so it is not a success.
TEST_F(ParallelRunTest, AStopEndsEveryPartAndTheCountsAreTheTable)
{
    QStringList docs;
    for (int k = 1; k <= 60000; ++k)
        docs << QStringLiteral("{\"k\": %1, \"name\": \"name %1\"}").arg(k);
    const QString collection = ManyDocs(QStringLiteral("stop"), docs);
    Sql(QStringLiteral("create table ${schema}.t (_id text, k integer, name text)"));
    const StoppedRun run = runAndStop(SessionFile(collection, QStringLiteral("LoadType=0\r\nParallel=3\r\n")),
                                      dir.filePath(QStringLiteral("stop.log")), 5000);
    const std::string log = run.log.toStdString();
    ASSERT_TRUE(run.ran) << log;
    ASSERT_GE(run.stoppedAt, 5000) << log;
    EXPECT_TRUE(run.log.contains(QStringLiteral("is read by 3 workers side by side"))) << log;
    const int held = Rows(QStringLiteral("select count(*) from ${schema}.t")).value(0).toInt();
    EXPECT_LT(held, 60000) << "the stop came too late to show anything";
    EXPECT_EQ(run.total, held);
    EXPECT_EQ(Rows(QStringLiteral("select count(distinct _id) from ${schema}.t")).value(0).toInt(), held);
    EXPECT_EQ(run.failedItems, 1) << log;
}

// A stop while the items of a set run side by side: every item under way
// stops at its next row, none starts after it, and what the run counts is
// what the tables hold.
TEST_F(ParallelRunTest, AStopEndsEveryItemUnderWay)
{
    QStringList docs;
    for (int k = 1; k <= 20000; ++k)
        docs << QStringLiteral("{\"k\": %1, \"name\": \"name %1\"}").arg(k);
    QStringList names;
    QStringList maps;
    for (int t = 0; t < 4; ++t) {
        names << ManyDocs(QStringLiteral("stopset%1").arg(t), docs);
        maps << QStringLiteral("-1;%1;t%2").arg(names.last()).arg(t);
        Sql(QStringLiteral("create table ${schema}.t%1 (_id text, k integer, name text)").arg(t));
    }
    const QString file = dir.filePath(QStringLiteral("stopset.ula"));
    testsupport::WriteAll(file,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("ula"))
                               + QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nIncludeMongoID=1\r\n"
                                                "DestSchema=${schema}\r\nLoadType=Append\r\nTableMaps=%2\r\n"
                                                "Parallel=2\r\n")
                                     .arg(names.join(QLatin1Char(',')), maps.join(QLatin1Char('|'))))
                              .toUtf8());
    const StoppedRun run = runAndStop(file, dir.filePath(QStringLiteral("stopset.log")), 3000);
    const std::string log = run.log.toStdString();
    ASSERT_TRUE(run.ran) << log;
    ASSERT_GE(run.stoppedAt, 3000) << log;
    EXPECT_TRUE(run.log.contains(QStringLiteral("The items run side by side, up to 2 at once"))) << log;
    int held = 0;
    for (int t = 0; t < 4; ++t)
        held += Rows(QStringLiteral("select count(*) from ${schema}.t%1").arg(t)).value(0).toInt();
    EXPECT_LT(held, 80000) << "the stop came too late to show anything";
    EXPECT_EQ(run.total, held) << log;
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t3")), QStringList{"0"})
        << "an item after the stop never starts";
    EXPECT_GE(run.failedItems, 1);
}
