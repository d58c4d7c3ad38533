// The end-to-end load benchmark's workers; bench/append runs them.
//   append_bench seed N          documents into FerretDB (ten fields)
//   append_bench load LOADTYPE   Tarnwell loads the collection into PostgreSQL
//   append_bench drain           read the collection with libmongoc, render nothing
// Each prints one line "<mode> rows=<n> seconds=<s> cpu_us_per_row=<u> peak_kb=<k>".
#include "TestServerLogon.h"
#include "app/App.h"
#include "engine/Outputer.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableDestOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"

#include <mongoc/mongoc.h>

#include <QElapsedTimer>
#include <QStringList>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const kCollection = "bench_rows";

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void report(const char* mode, long rows, double seconds, double cpu)
{
    std::printf("%s rows=%ld seconds=%.3f cpu_us_per_row=%.2f peak_kb=%ld\n", mode, rows, seconds,
                rows > 0 ? cpu * 1e6 / double(rows) : 0.0, peakKb());
}

void logOn()
{
    MongoObjectFactory().GetLogon().LogonFromParams(TestMongoLogonParams(QStringLiteral("tarnwell_bench")));
    DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams());
}

int seed(long n)
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(QLatin1String(kCollection)));
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kCollection);
    std::vector<const void*> batch;
    for (long i = 0; i < n; ++i) {
        const QByteArray name = QStringLiteral("name %1").arg(i).toUtf8();
        bson_t* d = BCON_NEW("key", BCON_INT64(i), "name", BCON_UTF8(name.constData()), "city",
                             BCON_UTF8("Springfield"), "code", BCON_UTF8("AB-12"), "qty", BCON_INT32(int(i % 1000)),
                             "year", BCON_INT32(2000 + int(i % 25)), "price", BCON_DOUBLE(double(i) * 0.25), "ratio",
                             BCON_DOUBLE(1.0 / double(i + 1)), "created", BCON_DATE_TIME(1700000000000LL + i * 1000),
                             "active", BCON_BOOL(i % 2 == 0));
        batch.push_back(d);
        if (batch.size() == 1000 || i + 1 == n) {
            bson_error_t error;
            if (!mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(batch.data()), batch.size(),
                                               nullptr, nullptr, &error)) {
                std::fprintf(stderr, "seed: %s\n", error.message);
                return 1;
            }
            for (const void* b : batch)
                bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(b)));
            batch.clear();
        }
    }
    mongoc_collection_destroy(coll);
    std::printf("seeded %ld\n", n);
    return 0;
}

int drain()
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kCollection);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    bson_t filter = BSON_INITIALIZER;
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, &filter, nullptr, nullptr);
    const bson_t* doc = nullptr;
    long rows = 0;
    while (mongoc_cursor_next(cursor, &doc))
        ++rows;
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(coll);
    report("drain", rows, double(t.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0);
    return 0;
}

int load(const QString& loadType)
{
    auto session = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    dynamic_cast<TMongoCollectionSourceOptions&>(session->SourceOptions()).SetCollection(QLatin1String(kCollection));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    dest.SetSchema(QStringLiteral("public"));
    dest.TableOptions().DestTable = QStringLiteral("bench_rows");
    dest.TableOptions().LoadType = loadType;
    dest.TableOptions().UpdateKey = QStringLiteral("key");
    QStringList columns = {QStringLiteral("key"),   QStringLiteral("name"),  QStringLiteral("city"),
                           QStringLiteral("code"),  QStringLiteral("qty"),   QStringLiteral("year"),
                           QStringLiteral("price"), QStringLiteral("ratio"), QStringLiteral("created"),
                           QStringLiteral("active")};
    SortByNameHash(columns);
    dest.FieldNames = columns;
    dest.DateFormats.Lines() = {QStringLiteral("created=YYYY-MM-DD\"T\"HH24:MI:SS.MS")};
    session->MiscOptions().ErrorsToAllow = 0;
    TConvertSessionExecutor executor;
    TLogConvertOutputer outputer(QStringLiteral("/tmp/tarnwell-bench.log"));
    executor.SetSession(session.get());
    executor.SetOutputer(&outputer);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    executor.Execute();
    report(loadType.toLower().toUtf8().constData(), executor.Total(), double(t.nsecsElapsed()) / 1e9,
           cpuSeconds() - cpu0);
    return executor.Total() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: append_bench seed N | load LOADTYPE | drain\n");
        return 2;
    }
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    TApp::SetArguments({args.front()});
    InitializeTarnwell();
    TTarnwell::Instance();
    logOn();
    const QString mode = args.value(1);
    int rc = 2;
    if (mode == QLatin1String("seed"))
        rc = seed(args.value(2, QStringLiteral("200000")).toLong());
    else if (mode == QLatin1String("drain"))
        rc = drain();
    else if (mode == QLatin1String("load"))
        rc = load(args.value(2, QStringLiteral("Append")));
    TApp::FreeInstance();
    return rc;
}
