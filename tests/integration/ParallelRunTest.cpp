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
// that are all numbers (whole and not) at equal steps between the first and
// the last.
TEST_F(ParallelRunTest, ThreeWorkersCopyWhatOneCopies)
{
    QStringList numbers;
    for (int k = 1; k <= 3001; ++k)
        numbers << QStringLiteral("{\"_id\": %1, \"k\": %2, \"name\": \"name %2\"}")
                       .arg(k % 7 ? QString::number(k * 3) : QStringLiteral("%1.5").arg(k * 3))
                       .arg(k);
    const QString collections[] = {Mixed(QStringLiteral("split"), 3000), ManyDocs(QStringLiteral("numbers"), numbers)};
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
            EXPECT_TRUE(three.log.contains(QStringLiteral("is read by 3 workers side by side")))
                << three.log.toStdString();
            EXPECT_TRUE(three.log.contains(QStringLiteral("Total Convert Records: 3001"))) << three.log.toStdString();
        }
    }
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
        // Each refused row is explained in the log, as with one worker.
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
    const QString file = SessionFile(collection, QStringLiteral("LoadType=0\r\nParallel=3\r\n"));
    std::unique_ptr<TConvertSession> session = SessionObjectFactory().LoadSession(file);
    TConvertSessionExecutor executor;
    StoppingOutputer outputer(dir.filePath(QStringLiteral("stop.log")), 5000);
    outputer.Executor = &executor;
    executor.SetSession(session.get());
    executor.SetOutputer(&outputer);
    executor.SetSessionCopier(WorkerSessionCopier(MongoObjectFactory(), DBObjectFactory()));
    ASSERT_TRUE(executor.Execute());
    const QString log = QString::fromUtf8(testsupport::ReadAll(dir.filePath(QStringLiteral("stop.log"))));
    ASSERT_GE(outputer.StoppedAt, 5000) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("is read by 3 workers side by side"))) << log.toStdString();
    const int held = Rows(QStringLiteral("select count(*) from ${schema}.t")).value(0).toInt();
    EXPECT_LT(held, 60000) << "the stop came too late to show anything";
    EXPECT_EQ(executor.Total(), held);
    EXPECT_EQ(Rows(QStringLiteral("select count(distinct _id) from ${schema}.t")).value(0).toInt(), held);
    EXPECT_EQ(executor.FailedItemCount(), 1) << log.toStdString();
}
