// The end-to-end load benchmark's workers; bench/append runs them.
//   append_bench seed N          documents into FerretDB (ten fields)
//   append_bench load LOADTYPE   Tarnwell loads the collection into PostgreSQL
//   append_bench drain           read the collection with libmongoc, render nothing
//   append_bench seed-wide N     N documents of 300 fields
//   append_bench load-wide       Tarnwell appends them into table bench_wide
//   append_bench seed-orders N   N orders of three lines each (sku, qty, price)
//   append_bench load-orders json|tables|tables-upsert
//                                Tarnwell loads them with the lines as JSON
//                                (bench_orders_json), or as rows of the child
//                                table bench_orders_lines (Append or Upsert)
//   append_bench seed-hostile    one document with a 16,000,000-byte binary value
//                                and one with 100,000 fields
//   append_bench load-hostile binary|fields
//                                Tarnwell appends one of them (prints base_kb, the
//                                process's peak before the run, first)
// Each prints one line "<mode> rows=<n> seconds=<s> cpu_us_per_row=<u> peak_kb=<k>".
#include "TestServerLogon.h"
#include "app/App.h"
#include "cmdline/WorkerSessions.h"
#include "engine/Outputer.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/ConfigSettings.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableDestOptions.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"

#include <mongoc/mongoc.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Collection of ten-field rows. seed fills it and drain reads it. load copies it into bench_rows,
// and load-set copies it into bench_rows and bench_rows2.
const char* const kCollection = "bench_rows";
// Orders with their lines, for arrays as child tables.
const char* const kOrdersCollection = "bench_orders";
// The wide case: 300 fields, alternately numbers and texts.
const char* const kWideCollection = "bench_wide";
// wideField builds the names, so the fields are f000 to f299. Even indexes hold int64 numbers and
// odd indexes hold texts.
constexpr int kWideFields = 300;
// The hostile cases: one huge value, one huge document.
const char* const kBinaryCollection = "bench_big_binary";
const char* const kFieldsCollection = "bench_many_fields";
// Length of the single binary value. seedHostile fills it with a repeating byte pattern.
constexpr uint32_t kBinaryBytes = 16000000;
// Field names run from f0 to f99999. loadHostile maps only the first, the middle and the last of
// them.
constexpr int kManyFields = 100000;

// Zero-pads the index to three decimal digits, so 7 gives "f007" and 299 gives "f299". For 0 to
// 299 the names therefore sort as texts in field order.
QString wideField(int f)
{
    return QStringLiteral("f%1").arg(f, 3, 10, QLatin1Char('0'));
}

// Sums the user and system CPU time of this process, and callers subtract two readings. The
// microsecond parts are added before dividing, so a sum above a million still comes out right: 3 s
// + 900000 µs and 1 s + 300000 µs give 5.2.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is the process's peak resident set, which Linux reports in kilobytes. It is a
// high-water mark, so it never falls between calls.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// With rows=200000, seconds=4 and cpu=2, this prints rows_per_s 50000 and cpu_us_per_row
// 2e6/200000 = 10.00. Zero seconds or zero rows print 0 instead of dividing. peak_kb is read at
// print time, so it includes the run just measured.
void report(const char* mode, long rows, double seconds, double cpu, int workers = 1)
{
    std::printf("%s workers=%d rows=%ld seconds=%.3f rows_per_s=%.0f cpu_us_per_row=%.2f peak_kb=%ld\n", mode, workers,
                rows, seconds, seconds > 0 ? double(rows) / seconds : 0.0, rows > 0 ? cpu * 1e6 / double(rows) : 0.0,
                peakKb());
}

// Logs the MongoDB side on to database tarnwell_bench and the PostgreSQL side on to the test
// server. Every mode works through these factory connections.
void logOn()
{
    MongoObjectFactory().GetLogon().LogonFromParams(TestMongoLogonParams(QStringLiteral("tarnwell_bench")));
    DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams());
}

// Drops bench_rows first, so a reseed replaces rather than adds. Each document's values come from
// its index i. For i=3 that gives key 3, name "name 3", qty 3, year 2003, price 0.75, ratio 0.25,
// active false, and created set to the base time plus 3000 ms.
int seed(long n)
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(QLatin1String(kCollection)));
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kCollection);
    // Holds the owned bson_t pointers until they are inserted and destroyed. seedWide's comment
    // explains the void* element type.
    std::vector<const void*> batch;
    for (long i = 0; i < n; ++i) {
        const QByteArray name = QStringLiteral("name %1").arg(i).toUtf8();
        bson_t* d = BCON_NEW("key", BCON_INT64(i), "name", BCON_UTF8(name.constData()), "city",
                             BCON_UTF8("Springfield"), "code", BCON_UTF8("AB-12"), "qty", BCON_INT32(int(i % 1000)),
                             "year", BCON_INT32(2000 + int(i % 25)), "price", BCON_DOUBLE(double(i) * 0.25), "ratio",
                             BCON_DOUBLE(1.0 / double(i + 1)), "created", BCON_DATE_TIME(1700000000000LL + i * 1000),
                             "active", BCON_BOOL(i % 2 == 0));
        batch.push_back(d);
        // Flushes every 1000 documents and once at the end. With n=2500, inserts happen at i=999,
        // 1999 and 2499, and the last batch holds 500 documents. With n=0 nothing is inserted.
        if (batch.size() == 1000 || i + 1 == n) {
            bson_error_t error;
            if (!mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(batch.data()), batch.size(),
                                               nullptr, nullptr, &error)) {
                std::fprintf(stderr, "seed: %s\n", error.message);
                return 1;
            }
            // insert_many does not take the documents, so each one is destroyed here and the
            // vector is cleared for the next batch.
            for (const void* b : batch)
                bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(b)));
            batch.clear();
        }
    }
    mongoc_collection_destroy(coll);
    std::printf("seeded %ld\n", n);
    return 0;
}

// A collection-to-table session for the benchmark's collection and table.
std::unique_ptr<TConvertSession> benchSession(const char* collection, const QString& table, const QString& loadType,
                                              QStringList columns)
{
    // The option objects are reached through dynamic_cast to references, which throws
    // std::bad_cast if the convert type yields other option classes. columns is a copy, so
    // SortByNameHash reorders only this copy before it becomes FieldNames.
    auto session = SessionObjectFactory().NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    dynamic_cast<TMongoCollectionSourceOptions&>(session->SourceOptions()).SetCollection(QLatin1String(collection));
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    dest.SetSchema(QStringLiteral("public"));
    dest.TableOptions().DestTable = table;
    dest.TableOptions().LoadType = loadType;
    SortByNameHash(columns);
    dest.FieldNames = columns;
    session->MiscOptions().ErrorsToAllow = 0;
    return session;
}

// Runs the session and prints its line.
int runTimed(TConvertSession& session, const char* mode)
{
    // The session, a log outputer writing to /tmp/tarnwell-bench.log and a copier built from both
    // object factories are all set before Execute.
    TConvertSessionExecutor executor;
    TLogConvertOutputer outputer(QStringLiteral("/tmp/tarnwell-bench.log"));
    executor.SetSession(&session);
    executor.SetOutputer(&outputer);
    executor.SetSessionCopier(WorkerSessionCopier(MongoObjectFactory(), DBObjectFactory()));
    QElapsedTimer t;
    t.start();
    // Timing starts just before Execute, so building the session is outside both the wall-clock
    // and CPU figures.
    const double cpu0 = cpuSeconds();
    executor.Execute();
    // Rows come from the executor's total. workers is the session's Parallel value, whether or not
    // load set it.
    report(mode, executor.Total(), double(t.nsecsElapsed()) / 1e9, cpuSeconds() - cpu0, session.MiscOptions().Parallel);
    if (executor.FailedItemCount() > 0)
        std::fprintf(stderr, "%s: the item failed (see /tmp/tarnwell-bench.log)\n", mode);
    // Exit status is 1 when any item failed and 0 otherwise.
    return executor.FailedItemCount() == 0 ? 0 : 1;
}

// Same batch-and-destroy pattern as seed, but with 200 documents per batch instead of 1000.
int seedWide(long n)
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(QLatin1String(kWideCollection)));
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kWideCollection);
    // Pointers held as void*: bson_t's alignment attribute does not survive as a template argument.
    std::vector<const void*> batch;
    for (long i = 0; i < n; ++i) {
        bson_t* d = bson_new();
        for (int f = 0; f < kWideFields; ++f) {
            const QByteArray key = wideField(f).toUtf8();
            if (f % 2 == 0) {
                // Number values are unique across the collection: row 2, field 4 stores 2*300+4 =
                // 604, and field 1 of row 2 holds "v2-1".
                bson_append_int64(d, key.constData(), int(key.size()), i * kWideFields + f);
            } else {
                const QByteArray text = QStringLiteral("v%1-%2").arg(i).arg(f).toUtf8();
                bson_append_utf8(d, key.constData(), int(key.size()), text.constData(), int(text.size()));
            }
        }
        batch.push_back(d);
        if (batch.size() == 200 || i + 1 == n) {
            bson_error_t error;
            if (!mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(batch.data()), batch.size(),
                                               nullptr, nullptr, &error)) {
                std::fprintf(stderr, "seed-wide: %s\n", error.message);
                return 1;
            }
            for (const void* b : batch)
                bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(b)));
            batch.clear();
        }
    }
    mongoc_collection_destroy(coll);
    std::printf("seeded-wide %ld\n", n);
    return 0;
}

// Maps all 300 fields by name into a table named like the collection, using Append.
int loadWide()
{
    QStringList columns;
    for (int f = 0; f < kWideFields; ++f)
        columns.append(wideField(f));
    auto session = benchSession(kWideCollection, QLatin1String(kWideCollection), QStringLiteral("Append"), columns);
    return runTimed(*session, "wide_append");
}

int seedOrders(long n)
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(QLatin1String(kOrdersCollection)));
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kOrdersCollection);
    std::vector<const void*> batch;
    // Each order gets _id i, customer i mod 5000, a placed time one second per index past the
    // base, and three line subdocuments.
    for (long i = 0; i < n; ++i) {
        bson_t* d = BCON_NEW("_id", BCON_INT64(i), "customer", BCON_INT32(int(i % 5000)), "placed",
                             BCON_DATE_TIME(1700000000000LL + i * 1000));
        bson_t lines;
        bson_append_array_begin(d, "lines", -1, &lines);
        for (int l = 0; l < 3; ++l) {
            // BSON arrays key their elements by decimal index texts, so the lines are appended
            // under "0", "1" and "2".
            const QByteArray index = QByteArray::number(l);
            // For i=400 and l=1, sku is "SKU-204" (1201 mod 997). qty is 1 + 401 mod 9 = 6, and
            // price is (401 mod 400)*0.25 = 0.25.
            const QByteArray sku = QStringLiteral("SKU-%1").arg((i * 3 + l) % 997).toUtf8();
            bson_t line;
            bson_append_document_begin(&lines, index.constData(), int(index.size()), &line);
            BSON_APPEND_UTF8(&line, "sku", sku.constData());
            BSON_APPEND_INT32(&line, "qty", int(1 + (i + l) % 9));
            BSON_APPEND_DOUBLE(&line, "price", double((i + l) % 400) * 0.25);
            // Each end call must close its own begin, the line before the array and the array
            // before the document is used.
            bson_append_document_end(&lines, &line);
        }
        bson_append_array_end(d, &lines);
        batch.push_back(d);
        if (batch.size() == 1000 || i + 1 == n) {
            bson_error_t error;
            if (!mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(batch.data()), batch.size(),
                                               nullptr, nullptr, &error)) {
                std::fprintf(stderr, "seed-orders: %s\n", error.message);
                return 1;
            }
            for (const void* b : batch)
                bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(b)));
            batch.clear();
        }
    }
    mongoc_collection_destroy(coll);
    std::printf("seeded-orders %ld\n", n);
    return 0;
}

// how: "json" (the lines as JSON in bench_orders_json), "tables" (Append,
// the lines into the child table bench_orders_lines), "tables-upsert".
int loadOrders(const QString& how)
{
    // Any argument starting with "tables" sends the lines to the child table, and every other
    // value keeps them as a column. Only "tables-upsert" chooses Upsert; the rest use Append.
    const bool tables = how.startsWith(QLatin1String("tables"));
    QStringList columns{QStringLiteral("_id"), QStringLiteral("customer"), QStringLiteral("placed")};
    // In tables mode, lines is left out of the parent's fields, because ArraysTables routes the
    // array to bench_orders_lines.
    if (!tables)
        columns.append(QStringLiteral("lines"));
    auto session = benchSession(
        kOrdersCollection, tables ? QStringLiteral("bench_orders") : QStringLiteral("bench_orders_json"),
        how == QLatin1String("tables-upsert") ? QStringLiteral("Upsert") : QStringLiteral("Append"), columns);
    auto& source = dynamic_cast<TMongoCollectionSourceOptions&>(session->SourceOptions());
    // _id is the update key, so it must be read as a column.
    source.IncludeMongoID = true;
    source.ArraysTables = tables;
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    dest.TableOptions().UpdateKey = QStringLiteral("_id");
    dest.DateFormats.Lines() = {QStringLiteral("placed=YYYY-MM-DD\"T\"HH24:MI:SS.MS")};
    // The mode is "orders_" plus the argument, for example "orders_tables-upsert".
    return runTimed(*session, ("orders_" + how.toUtf8()).constData());
}

int seedHostile()
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    // Each collection is dropped and then receives exactly one document. The handle is destroyed
    // whether or not the insert succeeded.
    const auto insert = [&c](const char* collection, const bson_t* document) {
        c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(QLatin1String(collection)));
        mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", collection);
        bson_error_t error;
        const bool ok = mongoc_collection_insert_one(coll, document, nullptr, nullptr, &error);
        mongoc_collection_destroy(coll);
        if (!ok)
            std::fprintf(stderr, "seed-hostile %s: %s\n", collection, error.message);
        return ok;
    };
    // The bytes i * 7 mod 256, which bench/hostile checks in the table.
    std::vector<uint8_t> bytes(kBinaryBytes);
    for (uint32_t i = 0; i < kBinaryBytes; ++i)
        bytes[i] = uint8_t(i * 7);
    bson_t* binary = BCON_NEW("k", BCON_INT32(1), "data", BCON_BIN(BSON_SUBTYPE_BINARY, bytes.data(), kBinaryBytes));
    bson_t* fields = bson_new();
    for (int f = 0; f < kManyFields; ++f) {
        const QByteArray key = QByteArray("f") + QByteArray::number(f);
        bson_append_int32(fields, key.constData(), int(key.size()), f);
    }
    // The && skips the fields insert when the binary insert fails.
    const bool ok = insert(kBinaryCollection, binary) && insert(kFieldsCollection, fields);
    // len is the whole encoded document, so binary_bytes exceeds kBinaryBytes by the keys and
    // headers.
    std::printf("seeded-hostile binary_bytes=%u fields_bytes=%u\n", binary->len, fields->len);
    bson_destroy(binary);
    bson_destroy(fields);
    return ok ? 0 : 1;
}

int loadHostile(const QString& which)
{
    // Only "binary" picks the binary case. Any other argument, including an empty one, loads the
    // many-fields collection.
    const bool binary = which == QLatin1String("binary");
    auto session = binary ? benchSession(kBinaryCollection, QLatin1String(kBinaryCollection), QStringLiteral("Append"),
                                         {QStringLiteral("k"), QStringLiteral("data")})
                          : benchSession(kFieldsCollection, QLatin1String(kFieldsCollection), QStringLiteral("Append"),
                                         {QStringLiteral("f0"), QStringLiteral("f50000"), QStringLiteral("f99999")});
    // Printed before the run, so the report's peak_kb can be set against the peak from startup and
    // session setup.
    std::printf("base_kb=%ld\n", peakKb());
    return runTimed(*session, binary ? "hostile_binary" : "hostile_fields");
}

int drain()
{
    // Reads bench_rows with the driver alone, without a session, giving the bare reading cost to
    // compare with the load modes.
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), "tarnwell_bench", kCollection);
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    // An empty filter matches every document. The cursor owns each returned document, so the loop
    // only counts them.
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

// extra: "verify" compares after the load, "verify-only" compares instead,
// "resume" commits in chunks with the run state, "parallel=N" shares the
// collection between N workers.
int load(const QString& loadType, const QString& extra)
{
    // Copies bench_rows with whatever LoadType the caller names. key is the update key, and
    // created uses the same text format as placed in loadOrders.
    auto session =
        benchSession(kCollection, QStringLiteral("bench_rows"), loadType,
                     {QStringLiteral("key"), QStringLiteral("name"), QStringLiteral("city"), QStringLiteral("code"),
                      QStringLiteral("qty"), QStringLiteral("year"), QStringLiteral("price"), QStringLiteral("ratio"),
                      QStringLiteral("created"), QStringLiteral("active")});
    auto& dest = dynamic_cast<TTableDestOptions&>(session->DestOptions());
    dest.TableOptions().UpdateKey = QStringLiteral("key");
    dest.DateFormats.Lines() = {QStringLiteral("created=YYYY-MM-DD\"T\"HH24:MI:SS.MS")};
    if (extra == QLatin1String("verify"))
        session->MiscOptions().Verify = QStringLiteral("1");
    else if (extra == QLatin1String("verify-only"))
        session->MiscOptions().Verify = QStringLiteral("Only");
    else if (extra == QLatin1String("resume"))
        session->MiscOptions().Resume = true;
    else if (extra.startsWith(QLatin1String("parallel="))) {
        // mid(9) skips the nine characters of "parallel=", so "parallel=4" passes "4".
        session->MiscOptions().Parallel = TConvertMiscOptions::ReadParallel(extra.mid(9));
        // The test server is FerretDB: measure what the parts cost there.
        TConfigSettings::SplitOnFerretDB = true;
    }
    // Lowercased loadType plus "_" and extra, unless extra is empty or a parallel setting. Append
    // with verify prints "append_verify"; Append with parallel=4 prints "append", and the count
    // shows in workers=.
    const QString mode =
        (loadType
         + (extra.isEmpty() || extra.startsWith(QLatin1String("parallel")) ? QString() : QLatin1Char('_') + extra))
            .toLower();
    return runTimed(*session, mode.toUtf8().constData());
}

// The benchmark's collection twice, into bench_rows and bench_rows2, as a
// set of two items: one after the other, or side by side with workers > 1.
int loadSet(int workers)
{
    // The set session is written as a file and loaded back through LoadSession. Any old file is
    // removed first.
    const QString file = QStringLiteral("/tmp/tarnwell-bench-set.ula");
    QFile::remove(file);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    // %1 becomes bench_rows and %2 the worker count. TableMaps maps the one collection twice, to
    // bench_rows and to bench_rows2, and lines end in CRLF.
    out.write(
        QStringLiteral("[Convert]\r\nConvertType=MongoCollectionSetToTableSet\r\nSourceType=MongoCollectionSet\r\n"
                       "DestType=TableSet\r\nSelectedItems=%1\r\nCollections=%1\r\nDestSchema=public\r\n"
                       "LoadType=Append\r\nTableMaps=-1;%1;bench_rows|-1;%1;bench_rows2\r\nErrorsToAllow=0\r\n"
                       "Parallel=%2\r\n")
            .arg(QLatin1String(kCollection))
            .arg(workers)
            .toUtf8());
    // Closing flushes the text before LoadSession reads the same path.
    out.close();
    std::unique_ptr<TConvertSession> session = SessionObjectFactory().LoadSession(file);
    return runTimed(*session, "append_set");
}

} // namespace

int main(int argc, char** argv)
{
    // Without a mode, the usage line is printed and the exit status is 2, the same value an
    // unknown mode leaves.
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: append_bench seed N | load LOADTYPE [verify|verify-only|resume|parallel=N] | drain | seed-wide N | "
            "load-set WORKERS | load-wide | seed-orders N | load-orders json|tables|tables-upsert | seed-hostile | "
            "load-hostile binary|fields\n");
        return 2;
    }
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Setup and both logons run once here, before dispatch, for every mode.
    TApp::SetArguments({args.front()});
    InitializeTarnwell();
    TTarnwell::Instance();
    logOn();
    const QString mode = args.value(1);
    int rc = 2;
    // Defaults: seed 200000, seed-wide 20000, seed-orders 50000, load-set one worker, load Append,
    // and load-orders tables. toLong of a non-number gives 0, so such a seed only drops the
    // collection.
    if (mode == QLatin1String("seed"))
        rc = seed(args.value(2, QStringLiteral("200000")).toLong());
    else if (mode == QLatin1String("drain"))
        rc = drain();
    else if (mode == QLatin1String("load"))
        rc = load(args.value(2, QStringLiteral("Append")), args.value(3));
    else if (mode == QLatin1String("seed-wide"))
        rc = seedWide(args.value(2, QStringLiteral("20000")).toLong());
    else if (mode == QLatin1String("load-set"))
        rc = loadSet(args.value(2, QStringLiteral("1")).toInt());
    else if (mode == QLatin1String("load-wide"))
        rc = loadWide();
    else if (mode == QLatin1String("seed-orders"))
        rc = seedOrders(args.value(2, QStringLiteral("50000")).toLong());
    else if (mode == QLatin1String("load-orders"))
        rc = loadOrders(args.value(2, QStringLiteral("tables")));
    else if (mode == QLatin1String("seed-hostile"))
        rc = seedHostile();
    else if (mode == QLatin1String("load-hostile"))
        rc = loadHostile(args.value(2));
    // Runs after whichever mode ran, with its status already held in rc.
    TApp::FreeInstance();
    return rc;
}
