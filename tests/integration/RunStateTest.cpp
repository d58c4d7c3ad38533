// Runs that prove what arrived, go on after a cut and copy only what is new:
// a whole program run killed half-way (and one whose target backend is
// ended) is run again and every document is there once; a verify names the
// rows a hand changed; an incremental run copies the new documents only.
#include "SessionRuns.h"
#include "platform/IniFile.h"

#include <QElapsedTimer>
#include <QThread>

class RunStateTest : public SessionRunTest {
protected:
    // n documents {k: i, name: "name i"} in bulk; _id ObjectIds in insert order.
    QString Numbered(const QString& name, int from, int to)
    {
        QStringList docs;
        for (int k = from; k <= to; ++k)
            docs << QStringLiteral("{\"k\": %1, \"name\": \"name %1\"}").arg(k);
        return ManyDocs(name, docs);
    }
    // A session file copying the collection (with its _id) into ${schema}.t.
    QString SessionFile(const QString& collection, const QString& extra = QString(),
                        const QString& loadType = QStringLiteral("0"))
    {
        Sql(QStringLiteral("create table if not exists ${schema}.t (_id text, k integer, name text)"));
        const QString file = dir.filePath(QStringLiteral("state%1.uld").arg(++runs));
        testsupport::WriteAll(file,
                              Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                                   + QStringLiteral("SourceCollection=%1\r\nIncludeMongoID=1\r\nDestSchema="
                                                    "${schema}\r\nDestTable=t\r\nLoadType=%2\r\nDestFields="
                                                    "_id;;;|k;;;|name;;;\r\nErrorsToAllow=0\r\n")
                                         .arg(collection, loadType)
                                   + extra)
                                  .toUtf8());
        return file;
    }
    Outcome RunWith(const QString& file, const QStringList& extra)
    {
        return RunFile(file, {}, QStringLiteral("tarnwell_test"), true, QString(), extra);
    }
    int Count(const QString& what = QStringLiteral("count(*)"))
    {
        return Rows(QStringLiteral("select %1 from ${schema}.t").arg(what)).value(0).toInt();
    }
    // Starts a run with resume, waits until `rows` rows are committed, then
    // cuts it with cut(process); answers the rows the table held then.
    int CutRun(const QString& file, int rows, const std::function<void(QProcess&)>& cut)
    {
        QProcess process;
        process.start(qEnvironmentVariable("TARNWELL_TEST_EXECUTABLE", QStringLiteral(TARNWELL_EXECUTABLE)),
                      RunArgs(file, dir.filePath(QStringLiteral("cut%1.log").arg(++runs)), true,
                              QStringLiteral("tarnwell_test"), {QStringLiteral("resume=1")}));
        EXPECT_TRUE(process.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        int held = 0;
        while (timer.elapsed() < 120000 && process.state() == QProcess::Running) {
            held = Count();
            if (held >= rows)
                break;
            QThread::msleep(20);
        }
        cut(process);
        process.waitForFinished(60000);
        return Count();
    }
};

// kill -9 of the program, and its backend ended by an administrator, half-way
// through an Append with resume: the next run with resume goes on after the
// last committed chunk and every document is in the table exactly once.
TEST_F(RunStateTest, ACutAppendGoesOnAndEveryDocumentArrivesOnce)
{
    constexpr int total = 100000;
    const QString collection = Numbered(QStringLiteral("resume"), 1, total);
    const QString file = SessionFile(collection);
    struct Case {
        const char* name;
        std::function<void(QProcess&)> cut;
    };
    const std::vector<Case> cases = {
        {"kill -9 of the program", [](QProcess& p) { p.kill(); }},
        {"the target backend ended",
         [this](QProcess& p) {
             // The run's backend is the one that holds a lock on the table
             // while a chunk is being written.
             QElapsedTimer timer;
             timer.start();
             while (p.state() == QProcess::Running && timer.elapsed() < 30000
                    && Rows(QStringLiteral("select pg_terminate_backend(pid) from pg_locks where relation = "
                                           "'${schema}.t'::regclass and pid <> pg_backend_pid()"))
                           .isEmpty())
                 QThread::msleep(5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sql(QStringLiteral("truncate ${schema}.t"));
        Sql(QStringLiteral("drop table if exists ${schema}.tarnwell_runs"));
        const int held = CutRun(file, 30000, c.cut);
        ASSERT_GT(held, 0);
        ASSERT_LT(held, total) << "the run ended before it was cut";
        EXPECT_EQ(held % 10000, 0) << "only whole chunks stay";
        const Outcome o = RunWith(file, {QStringLiteral("resume=1")});
        EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
        EXPECT_TRUE(o.log.contains(QStringLiteral("goes on after _id"))) << o.log.toStdString();
        EXPECT_EQ(Count(), total);
        EXPECT_EQ(Count(QStringLiteral("count(distinct _id)")), total);
        EXPECT_EQ(Count(QStringLiteral("count(distinct k)")), total);
        // The item's row and the session's, both finished.
        EXPECT_EQ(Rows(QStringLiteral("select bool_and(finished), count(*) from ${schema}.tarnwell_runs")),
                  QStringList{"t|2"});
    }
    // A finished run's next run with resume starts from the beginning.
    Sql(QStringLiteral("truncate ${schema}.t"));
    const Outcome again = RunWith(file, {QStringLiteral("resume=1")});
    EXPECT_EQ(again.exitCode, 0) << again.log.toStdString();
    EXPECT_EQ(Count(), total);
}

// A position says where a cut run stopped in _id order whatever kinds the
// _id values are of: numbers sort before strings, so a run cut after _id 3
// goes on with 4 and 5 and with every string _id.
TEST_F(RunStateTest, APositionKeepsTheKindsSortedAfterIt)
{
    QStringList docs;
    for (int k = 1; k <= 5; ++k)
        docs << QStringLiteral("{\"_id\": %1, \"k\": %1, \"name\": \"n\"}").arg(k);
    docs << QStringLiteral("{\"_id\": \"x\", \"k\": 6, \"name\": \"n\"}")
         << QStringLiteral("{\"_id\": \"y\", \"k\": 7, \"name\": \"n\"}");
    const QString file = SessionFile(Docs(QStringLiteral("kinds"), docs));
    const Outcome first = RunWith(file, {QStringLiteral("resume=1")});
    EXPECT_EQ(first.exitCode, 0) << first.log.toStdString();
    // As if the run had been cut after it committed _id 3.
    Sql(QStringLiteral("delete from ${schema}.t where k > 3"));
    Sql(QStringLiteral("update ${schema}.tarnwell_runs set finished = false, position = case when item = '' then null "
                       "else '{ \"v\" : { \"$numberInt\" : \"3\" } }' end"));
    const Outcome o = RunWith(file, {QStringLiteral("resume=1")});
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();
    EXPECT_TRUE(o.log.contains(QStringLiteral("goes on after _id { \"$numberInt\" : \"3\" }"))) << o.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select string_agg(k::text, ',' order by k) from ${schema}.t")),
              QStringList{"1,2,3,4,5,6,7"});
}

// A verify after a clean run passes; a row changed, one deleted and one
// added by hand are each named with their key (and the first differing
// column), and the exit code says so. verify=only copies nothing.
TEST_F(RunStateTest, VerifyNamesTheRowsThatDifferAndPassesOtherwise)
{
    const QString collection = Numbered(QStringLiteral("verify"), 1, 20);
    const QString file = SessionFile(collection);
    const Outcome clean = RunWith(file, {QStringLiteral("verify=1")});
    EXPECT_EQ(clean.exitCode, 0) << clean.log.toStdString();
    EXPECT_TRUE(clean.log.contains(QStringLiteral("20 rows compared, 0 missing in the target, 0 extra in the target, "
                                                  "0 differing: passed")))
        << clean.log.toStdString();
    const QString changed = Rows(QStringLiteral("select _id from ${schema}.t where k = 2")).value(0);
    const QString deleted = Rows(QStringLiteral("select _id from ${schema}.t where k = 3")).value(0);
    Sql(QStringLiteral("update ${schema}.t set name = 'by hand' where k = 2"));
    Sql(QStringLiteral("delete from ${schema}.t where k = 3"));
    Sql(QStringLiteral("insert into ${schema}.t values ('added-by-hand', 99, 'x')"));
    const Outcome o = RunWith(file, {QStringLiteral("verify=only")});
    EXPECT_EQ(o.exitCode, 1) << o.log.toStdString();
    EXPECT_EQ(Count(), 20) << "verify=only copies nothing";
    for (const QString& line : {QStringLiteral("1 missing in the target, 1 extra in the target, 1 differing: FAILED"),
                                QStringLiteral("missing in the target: _id ") + deleted,
                                QStringLiteral("extra in the target: _id added-by-hand"),
                                QStringLiteral("differing: _id %1, first in column name (source name 2, target by "
                                               "hand)")
                                    .arg(changed)})
        EXPECT_TRUE(o.log.contains(line)) << line.toStdString() << "\n" << o.log.toStdString();
    // Without a key column, into a table that holds other rows, no verify
    // can be made, and it says so rather than passing.
    const QString noKey = dir.filePath(QStringLiteral("nokey.uld"));
    testsupport::WriteAll(noKey,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                               + QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\n"
                                                "LoadType=0\r\nDestFields=k;;;|name;;;\r\n")
                                     .arg(collection))
                              .toUtf8());
    const Outcome none = RunWith(noKey, {QStringLiteral("verify=only")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.log.contains(QStringLiteral("could not be made: no column of"))) << none.log.toStdString();
    // A Replace holds nothing but its run's rows: counts and a checksum
    // prove it, and a change by hand makes them differ.
    IniFile(noKey).WriteString(QStringLiteral("Convert"), QStringLiteral("LoadType"), QStringLiteral("1"));
    const Outcome replaced = RunWith(noKey, {QStringLiteral("verify=1")});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.log.toStdString();
    EXPECT_TRUE(replaced.log.contains(QStringLiteral("(by count and checksum, no key column): 20 rows compared, 0 "
                                                     "missing in the target, 0 extra in the target, 0 differing: "
                                                     "passed")))
        << replaced.log.toStdString();
    Sql(QStringLiteral("update ${schema}.t set name = 'by hand' where k = 5"));
    const Outcome changedByHand = RunWith(noKey, {QStringLiteral("verify=only")});
    EXPECT_EQ(changedByHand.exitCode, 1);
    EXPECT_TRUE(changedByHand.log.contains(QStringLiteral("the rows' checksums differ")))
        << changedByHand.log.toStdString();
}

// A check of tables that are to be created makes none; a run that creates
// one proves it by count and checksum (it holds nothing but the run's rows).
TEST_F(RunStateTest, VerifyOnlyMakesNoTableAndACreatedTableIsProved)
{
    const QString films = Numbered(QStringLiteral("films"), 1, 30);
    const QString file = dir.filePath(QStringLiteral("films.ula"));
    testsupport::WriteAll(file,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("ula"))
                               + QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                                "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\n")
                                     .arg(films))
                              .toUtf8());
    const Outcome check = RunWith(file, {QStringLiteral("verify=only")});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.log.contains(QStringLiteral("There is no table %1").arg(films))) << check.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from pg_tables where schemaname = '${schema}'")), QStringList{"0"});

    const Outcome run = RunWith(file, {QStringLiteral("verify=1")});
    EXPECT_EQ(run.exitCode, 0) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("(by count and checksum, no key column): 30 rows compared, 0 missing "
                                                "in the target, 0 extra in the target, 0 differing: passed")))
        << run.log.toStdString();
}

// Incremental by _id: the first run copies everything, the next one the
// 1,000 documents added since. A mark field of mixed kinds stops the item
// before anything is written.
TEST_F(RunStateTest, AnIncrementalRunCopiesOnlyWhatIsNew)
{
    const QString collection = Numbered(QStringLiteral("incr"), 1, 1500);
    const QString file = SessionFile(collection, QStringLiteral("Incremental=_id\r\n"));
    const Outcome first = RunWith(file, {});
    EXPECT_EQ(first.exitCode, 0) << first.log.toStdString();
    EXPECT_EQ(Count(), 1500);
    Numbered(QStringLiteral("incr"), 1501, 2500);
    const Outcome second = RunWith(file, {QStringLiteral("verify=1")});
    EXPECT_EQ(second.exitCode, 0) << second.log.toStdString();
    EXPECT_TRUE(second.log.contains(QStringLiteral("Total Convert Records: 1000"))) << second.log.toStdString();
    EXPECT_EQ(Count(), 2500);
    EXPECT_EQ(Count(QStringLiteral("count(distinct k)")), 2500);
    const Outcome third = RunWith(file, {});
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_TRUE(third.log.contains(QStringLiteral("Total Convert Records: 0"))) << third.log.toStdString();

    // A table with a binary column is written row by row in pipeline mode:
    // the state goes in after the pipeline is left.
    Sql(QStringLiteral("create table ${schema}.b (_id text, k integer, name text, data bytea)"));
    const QString withBytes = Docs(QStringLiteral("bytes"),
                                   {QStringLiteral("{\"k\": 1, \"name\": \"a\", \"data\": "
                                                   "{\"$binary\": {\"base64\": \"AAEC\", "
                                                   "\"subType\": \"00\"}}}")});
    const QString bytesFile = dir.filePath(QStringLiteral("bytes.uld"));
    testsupport::WriteAll(bytesFile,
                          Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                               + QStringLiteral("SourceCollection=%1\r\nIncludeMongoID=1\r\nDestSchema="
                                                "${schema}\r\nDestTable=b\r\nLoadType=0\r\nDestFields="
                                                "_id;;;|k;;;|name;;;|data;;;\r\nIncremental=k\r\n")
                                     .arg(withBytes))
                              .toUtf8());
    const Outcome bytes = RunWith(bytesFile, {QStringLiteral("resume=1")});
    EXPECT_EQ(bytes.exitCode, 0) << bytes.log.toStdString();
    EXPECT_EQ(Rows(QStringLiteral("select k, encode(data, 'hex') from ${schema}.b")), QStringList{"1|000102"});

    Sql(QStringLiteral("truncate ${schema}.t"));
    const QString mixed = Docs(QStringLiteral("mixed"),
                               {QStringLiteral("{\"k\": 1, \"name\": \"a\", \"ts\": "
                                               "{\"$date\": \"2024-01-01T00:00:00Z\"}}"),
                                QStringLiteral("{\"k\": 2, \"name\": \"b\", \"ts\": \"soon\"}")});
    const Outcome refused = RunWith(SessionFile(mixed), {QStringLiteral("incremental=ts")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.log.contains(QStringLiteral("incremental field ts: document _id")))
        << refused.log.toStdString();
    EXPECT_EQ(Count(), 0);
}
