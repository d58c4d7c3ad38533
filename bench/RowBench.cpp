// What one ten-field row costs on its way from a BSON document to COPY data,
// step by step, without servers: the value texts of the document, the server
// texts of the values, and the COPY bytes. Run with bench/run.
#include "app/App.h"
#include "base/Locale.h"
#include "formats/DateFormat.h"
#include "mongo/MongoValue.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlCreator.h"
#include "postgres/WriteExecutor.h"

#include <bson/bson.h>

#include <benchmark/benchmark.h>

namespace {

// A document shaped like bench/append's: three texts, three integers, two
// doubles, a date and a boolean.
bson_t* benchDocument()
{
    // Fixed values, so every benchmark sees the same ten fields in the order of BenchTable's
    // columns. "Zürich" puts a non-ASCII text through the UTF-8 paths.
    return BCON_NEW("key", BCON_INT64(123456), "name", BCON_UTF8("name 123456"), "city", BCON_UTF8("Zürich"), "code",
                    BCON_UTF8("C-56"), "qty", BCON_INT32(56), "year", BCON_INT32(2016), "price", BCON_DOUBLE(1234.5),
                    "ratio", BCON_DOUBLE(1.0 / 123457.0), "created", BCON_DATE_TIME(1700123456000LL), "active",
                    BCON_BOOL(true));
}

// Walks the fields in stored order and appends one text per field, so a text's list index equals
// its column index in BenchTable.
QStringList documentTexts(const bson_t* doc)
{
    QStringList texts;
    bson_iter_t it;
    bson_iter_init(&it, doc);
    while (bson_iter_next(&it))
        texts.append(BsonColumnText(&it));
    return texts;
}

// Table description and SQL creator for bench_rows, built without a server. sql is given table's
// address, so the two live together and Prepare runs after every table setting.
struct BenchTable {
    TDBTableStruct table;
    TSqlCreator sql;
    BenchTable()
    {
        table.SetDBType(QStringLiteral("Postgres"));
        table.TableName = QStringLiteral("bench_rows");
        const QStringList columns = {QStringLiteral("key"),   QStringLiteral("name"),  QStringLiteral("city"),
                                     QStringLiteral("code"),  QStringLiteral("qty"),   QStringLiteral("year"),
                                     QStringLiteral("price"), QStringLiteral("ratio"), QStringLiteral("created"),
                                     QStringLiteral("active")};
        table.SetDestFields(columns);
        // One kind per column, in column order. For example, key is ftLargeint, price ftBCD, ratio
        // ftFloat and created ftDateTime.
        const TFieldType kinds[] = {ftLargeint, ftWideString, ftWideString, ftWideString, ftInteger,
                                    ftInteger,  ftBCD,        ftFloat,      ftDateTime,   ftBoolean};
        for (int c = 0; c < columns.size(); ++c)
            table.FieldKinds.insert(columns.at(c), kinds[c]);
        table.DateFormats.Lines() = {QStringLiteral("created=YYYY-MM-DD\"T\"HH24:MI:SS.MS")};
        sql.SetTableStruct(&table);
        sql.Prepare();
    }
};

} // namespace

static void DateTimeText(benchmark::State& state)
{
    qint64 msecs = 1700000000000LL;
    // msecs grows by 1000 each iteration, so each call formats a new value one second later.
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatBsonDateTime(msecs += 1000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DateTimeText);

static void DocumentValueTexts(benchmark::State& state)
{
    bson_t* doc = benchDocument();
    // Each iteration builds a fresh list of ten texts, so the figure includes the list's
    // allocations.
    for (auto _ : state)
        benchmark::DoNotOptimize(documentTexts(doc));
    bson_destroy(doc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DocumentValueTexts);

static void DateValueForServer(benchmark::State& state)
{
    TPostgresDateFormatParser parser;
    const QString value = QStringLiteral("2023-11-16T08:30:56.000");
    const QString format = QStringLiteral("YYYY-MM-DD\"T\"HH24:MI:SS.MS");
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.ConvertValue(value, format, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DateValueForServer);

static void NumberCheck(benchmark::State& state)
{
    const QString value = QStringLiteral("1234.5");
    for (auto _ : state)
        benchmark::DoNotOptimize(TSqlCreator::IsSqlNumber(value));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NumberCheck);

static void RowServerTexts(benchmark::State& state)
{
    BenchTable t;
    bson_t* doc = benchDocument();
    // Texts are built once and the document is freed before timing. Each iteration converts all
    // ten columns, so one item is one row.
    const QStringList texts = documentTexts(doc);
    bson_destroy(doc);
    for (auto _ : state)
        for (int c = 0; c < texts.size(); ++c)
            benchmark::DoNotOptimize(t.sql.ValueText(c, texts.at(c)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RowServerTexts);

static void RowCopyBytes(benchmark::State& state)
{
    BenchTable t;
    bson_t* doc = benchDocument();
    QStringList params;
    for (const QString& text : documentTexts(doc))
        params.append(t.sql.ValueText(int(params.size()), text));
    bson_destroy(doc);
    QByteArray out;
    for (auto _ : state) {
        out.resize(0);
        for (const QString& p : params) {
            // Every value, the last included, is followed by a tab. out is emptied each iteration,
            // so it holds one row.
            AppendCopyText(out, p, false);
            out.append('\t');
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RowCopyBytes);

int main(int argc, char** argv)
{
    InitializeTarnwell(); // the table's parts are made by class name
    // Set before any benchmark runs, so value texts do not depend on the machine's locale.
    Locale::SetCurrent(Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
