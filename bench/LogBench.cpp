// The conversion loop writes debug lines per record; they all land in the
// debug memory log. These measure what one such line costs.
#include "base/Log.h"

#include <benchmark/benchmark.h>

static void DebugLineToMemoryLog(benchmark::State& state)
{
    TDebugHelper::Init();
    TLogger& global = TLog::Global();
    const QString text = QStringLiteral("TGridDataConverter.DoConvert WriteRecord");
    for (auto _ : state)
        global.Debug(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DebugLineToMemoryLog);

static void DebugLineWithNoAppender(benchmark::State& state)
{
    TLogger& quiet = TLog::GetLogger(QStringLiteral("bench-quiet"));
    const QString text = QStringLiteral("TGridDataConverter.DoConvert WriteRecord");
    for (auto _ : state)
        quiet.Debug(text);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DebugLineWithNoAppender);

static void TimeStamp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LogTimeStamp());
}
BENCHMARK(TimeStamp);

BENCHMARK_MAIN();
