// Every row accounted for when values are hostile and when a server, a lock or
// the disk fails in the middle of a run, against the test servers. These tests
// kill FerretDB and PostgreSQL backends, so CTest runs them alone.
#include "TestServerLogon.h"
#include "app/App.h"
#include "base/Exception.h"
#include "engine/ConvertStatus.h"
#include "engine/DataReader.h"
#include "engine/Outputer.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableDestOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "support/TestSupport.h"

#include <mongoc/mongoc.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using testsupport::ServerEnv;

namespace {

// The log outputer of a run, with a hook on every progress event.
class TWatchedOutputer : public TLogConvertOutputer {
public:
    using TLogConvertOutputer::TLogConvertOutputer;
    std::function<void(const TConvertStatus&)> onProgress;
    void DoProgress() override
    {
        if (onProgress)
            onProgress(*Status());
    }
};

struct RunResult {
    QString log;
    int total = 0;
    int failedItems = 0;
};

class SafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TApp::SetArguments({QStringLiteral("tarnwell")});
        app = &TTarnwell::Instance();
        suffix = QUuid::createUuid().toString(QUuid::Id128).left(10);
        collection = QStringLiteral("rows_") + suffix;
        schema = QStringLiteral("tw_safe_") + suffix;
        ASSERT_TRUE(MongoObjectFactory().GetLogon().LogonFromParams(
            TestMongoLogonParams(QStringLiteral("tarnwell_test"), ServerEnv)));
        ASSERT_TRUE(DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams(ServerEnv)));
        // The tests look at the target through a connection of their own: the
        // run's may be killed.
        check.Server = ServerEnv("TARNWELL_PG_HOST");
        check.Port = ServerEnv("TARNWELL_PG_PORT").toInt();
        check.Username = ServerEnv("TARNWELL_PG_USER");
        check.Password = ServerEnv("TARNWELL_PG_PASSWORD");
        check.Database = ServerEnv("TARNWELL_PG_DATABASE");
        check.Open();
        check.Execute(QStringLiteral("create schema \"%1\"").arg(schema));
    }
    void TearDown() override
    {
        if (ferretKilled)
            Servers(QStringLiteral("start"));
        try {
            check.Execute(QStringLiteral("drop schema \"%1\" cascade").arg(schema));
            MongoObjectFactory().GetConnection().RunCommand(QStringLiteral("{drop: \"%1\"}").arg(collection));
        } catch (const std::exception&) {}
        TApp::FreeInstance();
    }

    static void Servers(const QString& command)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral(TARNWELL_SOURCE_DIR "/scripts/servers"), {command}), 0)
            << command.toStdString();
    }
    void KillFerretDB()
    {
        ferretKilled = true;
        Servers(QStringLiteral("kill-ferretdb"));
    }
    // Ends the run's PostgreSQL backend as an administrator would.
    void KillTargetBackend() { check.Query(QStringLiteral("select pg_terminate_backend($1)"), {targetPid}); }

    // count documents made by make(i), i = 1 … count, inserted in chunks.
    // (Documents travel as void*: bson_t's alignment attribute does not
    // survive as a template argument.)
    void Insert(int count, const std::function<void*(int)>& make)
    {
        mongoc_collection_t* coll = mongoc_client_get_collection(MongoObjectFactory().GetConnection().Client(),
                                                                 "tarnwell_test", collection.toUtf8().constData());
        for (int first = 1; first <= count; first += 500) {
            std::vector<const void*> docs;
            for (int i = first; i < first + 500 && i <= count; ++i)
                docs.push_back(make(i));
            bson_error_t error;
            const bool ok = mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(docs.data()),
                                                          docs.size(), nullptr, nullptr, &error);
            for (const void* d : docs)
                bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(d)));
            ASSERT_TRUE(ok) << error.message;
        }
        mongoc_collection_destroy(coll);
    }

    std::unique_ptr<TConvertSession> Session(const QString& loadType, const QStringList& fields,
                                             const QString& key = QString())
    {
        auto s = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
        dynamic_cast<TMongoCollectionSourceOptions&>(s->SourceOptions()).SetCollection(collection);
        auto& dest = dynamic_cast<TTableDestOptions&>(s->DestOptions());
        dest.SetSchema(schema);
        dest.TableOptions().DestTable = QStringLiteral("t");
        dest.TableOptions().LoadType = loadType;
        dest.TableOptions().UpdateKey = key;
        QStringList columns = fields;
        SortByNameHash(columns);
        dest.FieldNames = columns;
        s->MiscOptions().ErrorsToAllow = 0;
        return s;
    }

    RunResult Run(TConvertSession& session, const std::function<void(const TConvertStatus&)>& onProgress = {})
    {
        targetPid =
            DBObjectFactory().GetConnection().Query(QStringLiteral("select pg_backend_pid()")).Rows.value(0).value(0);
        QTemporaryDir dir;
        TConvertSessionExecutor executor;
        TWatchedOutputer outputer(dir.filePath(QStringLiteral("run.log")));
        outputer.onProgress = onProgress;
        executor.SetSession(&session);
        executor.SetOutputer(&outputer);
        EXPECT_TRUE(executor.Execute());
        RunResult r;
        r.total = executor.Total();
        r.failedItems = executor.FailedItemCount();
        r.log = QString::fromUtf8(testsupport::ReadAll(outputer.LogFileName()));
        return r;
    }

    int Rows(const QString& where = QString())
    {
        return check.Query(QStringLiteral("select count(*) from \"%1\".t %2").arg(schema, where))
            .Rows.value(0)
            .value(0)
            .toInt();
    }
    QString BadFile() const { return TDataReader::BadFileNameFor(collection); }
    // Runs a SQL file with psql as a user would; answers what psql printed on stderr.
    QString RunPsql(const QString& script)
    {
        QProcess psql;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), ServerEnv("TARNWELL_PG_PASSWORD"));
        psql.setProcessEnvironment(env);
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-h"), ServerEnv("TARNWELL_PG_HOST"), QStringLiteral("-p"),
                    ServerEnv("TARNWELL_PG_PORT"), QStringLiteral("-U"), ServerEnv("TARNWELL_PG_USER"),
                    QStringLiteral("-d"), ServerEnv("TARNWELL_PG_DATABASE"), QStringLiteral("-q"), QStringLiteral("-f"),
                    script});
        if (!psql.waitForFinished(60000))
            return QStringLiteral("psql did not finish");
        return QString::fromUtf8(psql.readAllStandardError());
    }

    TTarnwell* app = nullptr;
    TDBConnection check;
    QVariant targetPid;
    bool ferretKilled = false;
    QString suffix;
    QString collection;
    QString schema;
};

// One number in the log: what follows `after` up to the next blank or colon.
int NumberAfter(const QString& log, const QString& after)
{
    const auto at = log.indexOf(after);
    if (at < 0)
        return -1;
    QString digits;
    for (qsizetype i = at + after.size(); i < log.size() && log.at(i).isDigit(); ++i)
        digits += log.at(i);
    return digits.isEmpty() ? -1 : digits.toInt();
}

} // namespace

// Values that look like parameter names or SQL arrive as the texts they are:
// in a SQL file run by psql, and in a live load whose batch failed and was
// retried row by row.
TEST_F(SafetyTest, CraftedValuesStayValues)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer check (k > 0), a text, b text)").arg(schema));
    // Each column holds the other's parameter name in one row, so whichever
    // column a statement filled first, text replacement would have moved a
    // value out of its quotes.
    const QStringList a = {QStringLiteral("x:p_b_0"), QStringLiteral("O'Brien \\' \\\\"),
                           QStringLiteral("plain"),   QStringLiteral("'),(99,(select current_user),'evil"),
                           QStringLiteral(":p_a_0"),  QStringLiteral(", 6); drop table t; --")};
    const QStringList b = {QStringLiteral(", 1); drop table t; --"),
                           QStringLiteral("$$ dollar $$"),
                           QStringLiteral("E'\\x41'"),
                           QStringLiteral("b"),
                           QStringLiteral(":p_b_0::text"),
                           QStringLiteral("y:p_a_0")};
    Insert(6, [&](int i) -> void* {
        // The third row breaks the check constraint, so its batch is retried row by row.
        return BCON_NEW("k", BCON_INT32(i == 3 ? -3 : i), "a", BCON_UTF8(a.at(i - 1).toUtf8().constData()), "b",
                        BCON_UTF8(b.at(i - 1).toUtf8().constData()));
    });
    const auto values = [&] {
        QStringList rows;
        for (const QVariantList& r :
             check.Query(QStringLiteral("select k, a, b from \"%1\".t order by k").arg(schema)).Rows)
            rows << r.value(0).toString() + QLatin1Char('|') + r.value(1).toString() + QLatin1Char('|')
                    + r.value(2).toString();
        return rows;
    };
    QStringList expected;
    for (int i : {1, 2, 4, 5, 6})
        expected << QString::number(i) + QLatin1Char('|') + a.at(i - 1) + QLatin1Char('|') + b.at(i - 1);

    auto live = Session(QStringLiteral("Append"), {QStringLiteral("k"), QStringLiteral("a"), QStringLiteral("b")});
    const RunResult run = Run(*live);
    EXPECT_EQ(values(), expected) << run.log.toStdString();
    EXPECT_EQ(run.total, 5);
    EXPECT_TRUE(run.log.contains(QStringLiteral("violates check constraint"))) << run.log.toStdString();

    // The same rows as a SQL file, run by psql into the emptied table.
    check.Execute(QStringLiteral("truncate \"%1\".t").arg(schema));
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("rows.sql"));
    auto file = Session(QStringLiteral("Append"), {QStringLiteral("k"), QStringLiteral("a"), QStringLiteral("b")});
    auto& dest = dynamic_cast<TTableDestOptions&>(file->DestOptions());
    dest.TableOptions().SaveToSql = true;
    dest.TableOptions().SaveToSqlFile = script;
    dest.TableOptions().SqlToSqlEncoding = QStringLiteral("UTF-8");
    Run(*file);
    EXPECT_TRUE(testsupport::ReadAll(script).startsWith("SET standard_conforming_strings = on;\r\n"));
    const QString errors = RunPsql(script);
    // The row the check refuses fails in psql too; every other statement runs.
    EXPECT_EQ(values(), expected) << errors.toStdString();
}

// A Replace is one transaction: when its source dies mid-run, the table keeps
// the rows it had, and the log says so.
TEST_F(SafetyTest, AReplaceWhoseSourceDiesKeepsTheOldRows)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer, name text)").arg(schema));
    check.Execute(QStringLiteral("insert into \"%1\".t select g, 'old' from generate_series(1, 100) g").arg(schema));
    Insert(3000, [](int i) -> void* { return BCON_NEW("k", BCON_INT32(i), "name", BCON_UTF8("new")); });
    auto s = Session(QStringLiteral("Replace"), {QStringLiteral("k"), QStringLiteral("name")});
    const RunResult run = Run(*s, [this](const TConvertStatus& status) {
        if (status.Converted == 50 && !ferretKilled)
            KillFerretDB();
    });
    EXPECT_TRUE(run.log.contains(QStringLiteral("source read failed after row "))) << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("the table keeps the rows it had before this run")));
    EXPECT_EQ(Rows(), 100);
    EXPECT_EQ(Rows(QStringLiteral("where name = 'old'")), 100);
    EXPECT_EQ(run.total, 0) << "what the log counts is what the table got";
    EXPECT_EQ(run.failedItems, 1);
}

// An Append whose source dies keeps what arrived, converts no document twice,
// and the log counts exactly the rows in the table.
TEST_F(SafetyTest, AnAppendWhoseSourceDiesConvertsNoRowTwice)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer, name text)").arg(schema));
    Insert(3000, [](int i) -> void* { return BCON_NEW("k", BCON_INT32(i), "name", BCON_UTF8("row")); });
    auto s = Session(QStringLiteral("Append"), {QStringLiteral("k"), QStringLiteral("name")});
    const RunResult run = Run(*s, [this](const TConvertStatus& status) {
        if (status.Converted == 50 && !ferretKilled)
            KillFerretDB();
    });
    const int lastRow = NumberAfter(run.log, QStringLiteral("source read failed after row "));
    ASSERT_GE(lastRow, 50) << run.log.toStdString();
    EXPECT_LT(lastRow, 3000);
    EXPECT_EQ(Rows(), lastRow);
    EXPECT_EQ(check.Query(QStringLiteral("select count(distinct k) from \"%1\".t").arg(schema))
                  .Rows.value(0)
                  .value(0)
                  .toInt(),
              lastRow)
        << "no document twice";
    EXPECT_EQ(run.total, lastRow);
    EXPECT_TRUE(run.log.contains(QStringLiteral("Total Convert Records: %1").arg(lastRow)));
    EXPECT_EQ(run.failedItems, 1);
}

// A batch too wide for one INSERT is written in slices that commit together:
// 700 columns, 100 rows, one bad row in the second slice give exactly 99 rows.
TEST_F(SafetyTest, TheSlicesOfABatchCommitTogether)
{
    QStringList columns;
    QStringList ddl;
    for (int c = 0; c < 700; ++c) {
        columns << QStringLiteral("c%1").arg(c);
        ddl << QStringLiteral("c%1 integer").arg(c) + (c == 0 ? QStringLiteral(" check (c0 > 0)") : QString());
    }
    check.Execute(QStringLiteral("create table \"%1\".t (%2)").arg(schema, ddl.join(QLatin1Char(','))));
    Insert(100, [](int i) -> void* {
        bson_t* doc = bson_new();
        for (int c = 0; c < 700; ++c)
            BSON_APPEND_INT32(doc, QStringLiteral("c%1").arg(c).toUtf8().constData(), c == 0 && i == 97 ? -1 : i);
        return doc;
    });
    auto s = Session(QStringLiteral("Append"), columns);
    const RunResult run = Run(*s);
    EXPECT_EQ(Rows(), 99) << run.log.left(2000).toStdString();
    EXPECT_EQ(run.total, 99);
    EXPECT_TRUE(run.log.contains(QStringLiteral("Write error at index:  97")));
}

// A target backend killed mid-run ends the item with one line; the table and
// the log agree and nothing lands in the rejected-rows file.
TEST_F(SafetyTest, AKilledTargetEndsTheItemWithCountsThatAgree)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer primary key, name text)").arg(schema));
    Insert(5000, [](int i) -> void* { return BCON_NEW("k", BCON_INT32(i), "name", BCON_UTF8("row")); });
    for (const char* load : {"Append", "Upsert"}) {
        check.Execute(QStringLiteral("truncate \"%1\".t").arg(schema));
        QFile::remove(BadFile());
        if (!DBObjectFactory().GetConnection().Connected()) {
            ASSERT_TRUE(DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams(ServerEnv)));
        }
        auto s = Session(QString::fromLatin1(load), {QStringLiteral("k"), QStringLiteral("name")}, QStringLiteral("k"));
        bool killed = false;
        const RunResult run = Run(*s, [&](const TConvertStatus& status) {
            if (status.Converted == 2500 && !killed) {
                killed = true;
                KillTargetBackend();
            }
        });
        const int written = NumberAfter(run.log, QStringLiteral("connection to the target lost after row "));
        ASSERT_GE(written, 0) << load << "\n" << run.log.toStdString();
        EXPECT_LE(written, 2500) << load;
        EXPECT_EQ(Rows(), written) << load;
        EXPECT_EQ(run.total, written) << load;
        EXPECT_EQ(run.log.count(QStringLiteral("connection to the target lost")), 1) << load;
        EXPECT_FALSE(run.log.contains(QStringLiteral("At: "))) << "no row retried against a dead connection";
        EXPECT_FALSE(QFile::exists(BadFile())) << load << ": nothing repeated in the rejected-rows file";
        EXPECT_EQ(run.failedItems, 1) << load;
    }
}

// A value holding a NUL character is rejected alone, naming its column; it is
// never stored cut at the NUL.
TEST_F(SafetyTest, ANulCharacterRejectsItsRowAlone)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer, note text)").arg(schema));
    Insert(3, [](int i) -> void* {
        bson_t* doc = BCON_NEW("k", BCON_INT32(i));
        const char note[] = {'a', i == 2 ? '\0' : 'b', 'c'};
        bson_append_utf8(doc, "note", -1, note, 3);
        return doc;
    });
    auto s = Session(QStringLiteral("Append"), {QStringLiteral("k"), QStringLiteral("note")});
    const RunResult run = Run(*s);
    EXPECT_EQ(
        check.Query(QStringLiteral("select string_agg(k || '=' || note, ',' order by k) from \"%1\".t").arg(schema))
            .Rows.value(0)
            .value(0)
            .toString(),
        QStringLiteral("1=abc,3=abc"))
        << run.log.toStdString();
    EXPECT_TRUE(run.log.contains(QStringLiteral("The value of column note holds a NUL character")))
        << run.log.toStdString();
    EXPECT_EQ(run.total, 2);
}

// A table locked by someone else ends the run within the lock timeout, with
// the server's message, instead of waiting for ever.
TEST_F(SafetyTest, ABlockedTableEndsTheRunWithinTheLockTimeout)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer, name text)").arg(schema));
    Insert(50, [](int i) -> void* { return BCON_NEW("k", BCON_INT32(i), "name", BCON_UTF8("row")); });
    DBObjectFactory().GetLogon().Logoff();
    DBObjectFactory().GetConnection().LockTimeoutSeconds = 1;
    ASSERT_TRUE(DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams(ServerEnv)));
    check.Execute(QStringLiteral("begin"));
    check.Execute(QStringLiteral("lock table \"%1\".t in share mode").arg(schema));
    for (const char* load : {"Append", "Replace"}) {
        auto s = Session(QString::fromLatin1(load), {QStringLiteral("k"), QStringLiteral("name")});
        QElapsedTimer clock;
        clock.start();
        const RunResult run = Run(*s);
        EXPECT_LT(clock.elapsed(), 30000) << load << ": the run does not wait for the lock";
        EXPECT_TRUE(run.log.contains(QStringLiteral("canceling statement due to lock timeout")))
            << run.log.toStdString();
        EXPECT_EQ(run.failedItems, 1) << load;
    }
    check.Execute(QStringLiteral("rollback"));
    EXPECT_EQ(Rows(), 0);
}

// Files that cannot be written fail the item with the file's name and the
// system's reason: a rejected-rows file that cannot be created, and a SQL
// file cut by the file size limit (ulimit -f) of an unattended run. The cut
// Replace script ends with a whole statement and no COMMIT: run, it changes
// nothing.
TEST_F(SafetyTest, FileFailuresFailTheItemWithTheFileName)
{
    check.Execute(QStringLiteral("create table \"%1\".t (k integer check (k <> 2), name text)").arg(schema));
    Insert(2000,
           [](int i) -> void* { return BCON_NEW("k", BCON_INT32(i), "name", BCON_UTF8("a row of some length")); });

    // The rejected-rows file's name is taken by a folder.
    QDir().mkpath(BadFile());
    auto s = Session(QStringLiteral("Append"), {QStringLiteral("k"), QStringLiteral("name")});
    const RunResult run = Run(*s);
    QDir(BadFile()).removeRecursively();
    EXPECT_TRUE(run.log.contains(QStringLiteral("the rejected rows could not be kept after row ")));
    EXPECT_TRUE(run.log.contains(QStringLiteral("Cannot create the rejected-rows file \"%1\"").arg(BadFile())))
        << run.log.toStdString();
    EXPECT_EQ(run.failedItems, 1);

    // A Replace script larger than the process may write.
    check.Execute(QStringLiteral("alter table \"%1\".t drop constraint t_k_check").arg(schema));
    const int before = Rows();
    QTemporaryDir dir;
    const QString sessionFile = dir.filePath(QStringLiteral("rows.uld"));
    const QString script = dir.filePath(QStringLiteral("rows.sql"));
    const QString logFile = dir.filePath(QStringLiteral("run.log"));
    auto file = Session(QStringLiteral("Replace"), {QStringLiteral("k"), QStringLiteral("name")});
    auto& dest = dynamic_cast<TTableDestOptions&>(file->DestOptions());
    dest.TableOptions().SaveToSql = true;
    dest.TableOptions().SaveToSqlFile = script;
    dest.TableOptions().SqlToSqlEncoding = QStringLiteral("UTF-8");
    file->SaveToFile(sessionFile);
    MongoObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    MongoObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("SourceDB"));
    DBObjectFactory().GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    DBObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("TargetDB"));
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("ulimit -f 64; exec \"$0\" \"$1\" \"$2\""),
                 QStringLiteral(TARNWELL_EXECUTABLE), QStringLiteral("session=") + sessionFile,
                 QStringLiteral("logfile=") + logFile});
    ASSERT_TRUE(shell.waitForFinished(120000));
    const QString log = QString::fromUtf8(testsupport::ReadAll(logFile));
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << "the size limit does not end the process";
    EXPECT_EQ(shell.exitCode(), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("writing the SQL file failed after row ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot write file \"%1\": File too large").arg(script)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("it ends without COMMIT"))) << log.toStdString();
    const QByteArray text = testsupport::ReadAll(script);
    EXPECT_TRUE(
        text.startsWith("SET standard_conforming_strings = on;\r\nSET TimeZone = 'UTC';\r\nBEGIN;\r\ndelete from "));
    EXPECT_TRUE(text.endsWith(") ;\r\n")) << "the last statement is whole: " << text.right(80).toStdString();
    EXPECT_FALSE(text.contains("COMMIT"));
    const QString errors = RunPsql(script);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(Rows(), before) << "the cut script leaves the table as it was";
}
