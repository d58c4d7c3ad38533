#include "base/Log.h"
#include "base/Exception.h"
#include "base/Locale.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Restores the regional settings a test changed.
struct LocaleGuard {
    Locale saved = Locale::Current();
    ~LocaleGuard() { Locale::SetCurrent(saved); }
};

QString uniqueLoggerName(const char* base)
{
    static int n = 0;
    return QString::fromLatin1(base) + QString::number(++n);
}

} // namespace

TEST(Log, LevelPrefixes)
{
    const struct {
        int level;
        const char* prefix;
    } cases[] = {{0, "[debug]\t"}, {1, "[info]\t"},  {2, "[warn]\t"},    {3, "[error]\t"},
                 {4, "[fatal]\t"}, {5, "[debug]\t"}, {255, "[debug]\t"}, {-1, "[debug]\t"}};
    for (const auto& c : cases)
        EXPECT_EQ(LogLevelPrefix(c.level), QString::fromLatin1(c.prefix)) << c.level;
}

TEST(Log, LoggerNamesIgnoreCase)
{
    EXPECT_EQ(&TLog::GetLogger(QStringLiteral("Global")), &TLog::GetLogger(QStringLiteral("global")));
    EXPECT_EQ(&TLog::Global(), &TLog::GetLogger(QStringLiteral("GLOBAL")));
    EXPECT_NE(&TLog::Global(), &TLog::CmdLine());
}

TEST(Log, ThresholdsDecideWhichAppendersGetALine)
{
    QTemporaryDir dir;
    TLogger& logger = TLog::GetLogger(uniqueLoggerName("thresholds"));
    TMemoryLogAppender debugLog; // threshold debug
    TMemoryLogAppender errorLog;
    errorLog.SetThresholdError();
    TFileLogAppender cmdLog(dir.filePath(QStringLiteral("cmd.log")));
    cmdLog.SetThresholdInfo();
    logger.AddAppender(&debugLog);
    logger.AddAppender(&errorLog);
    logger.AddAppender(&cmdLog);

    logger.Debug(QStringLiteral("step"));
    logger.Info(QStringLiteral("Total Convert Records: 3"));
    logger.Error(QStringLiteral("boom"));

    ASSERT_EQ(debugLog.Lines().size(), 3);
    EXPECT_TRUE(debugLog.Lines()[0].endsWith(QStringLiteral("\t[debug]\tstep")));
    EXPECT_TRUE(debugLog.Lines()[1].endsWith(QStringLiteral("\t[info]\tTotal Convert Records: 3")));
    ASSERT_EQ(errorLog.Lines().size(), 1);
    EXPECT_TRUE(errorLog.Lines()[0].endsWith(QStringLiteral("\t[error]\tboom")));

    const QString file = QString::fromUtf8(testsupport::ReadAll(cmdLog.FileName()));
    EXPECT_FALSE(file.contains(QStringLiteral("step")));
    EXPECT_TRUE(file.contains(QStringLiteral("[info]\tTotal Convert Records: 3\r\n")));
    EXPECT_TRUE(file.contains(QStringLiteral("[error]\tboom\r\n")));
    EXPECT_TRUE(logger.Enabled(llDebug));
}

TEST(Log, FileLineFormatUsesRegionalTimeSeparator)
{
    LocaleGuard guard;
    Locale dotted = Locale::Current();
    dotted.timeSeparator = QLatin1Char('.');
    Locale::SetCurrent(dotted);

    QTemporaryDir dir;
    TFileLogAppender appender(dir.filePath(QStringLiteral("a.log")));
    TLogger& logger = TLog::GetLogger(uniqueLoggerName("format"));
    logger.AddAppender(&appender);
    logger.Debug(QStringLiteral("first"));
    logger.Info(QStringLiteral("second"));

    const QString text = QString::fromUtf8(testsupport::ReadAll(appender.FileName()));
    static const QRegularExpression line(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\] \[debug\]\tfirst\r\n)"
                       R"(\[\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.\d{3}\] \[info\]\tsecond\r\n$)"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST(Log, FileAppenderFailuresAndEmptyName)
{
    QTemporaryDir dir;
    TLogger& logger = TLog::GetLogger(uniqueLoggerName("files"));

    TFileLogAppender unnamed{QString()};
    logger.AddAppender(&unnamed);
    EXPECT_NO_THROW(logger.Error(QStringLiteral("goes nowhere")));

    // A folder cannot be opened as a log file: the caller gets the error.
    TFileLogAppender folder(dir.path());
    logger.AddAppender(&folder);
    EXPECT_THROW(logger.Error(QStringLiteral("x")), EInOutError);
}

TEST(Log, NoTextForgesALine)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain\ttext", "plain\ttext"},
        {"a\r\n[2026-01-01 00:00:00:000] End Convert", "a\r\n  [2026-01-01 00:00:00:000] End Convert"},
        {"a\nb\rc", "a\r\n  b\r\n  c"},
        {"\x1b[2Jbell\x07", "\\x1B[2Jbell\\x07"},
        {"\xc2\x85next line", "\\x85next line"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogSafeText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown)) << c.text;
    EXPECT_EQ(LogSafeText(QStringLiteral("a\nb"), QLatin1StringView("\n")), QStringLiteral("a\n  b"));
}

TEST(Log, DestroyedAppenderLeavesItsLoggers)
{
    TLogger& a = TLog::GetLogger(uniqueLoggerName("leave"));
    TLogger& b = TLog::GetLogger(uniqueLoggerName("leave"));
    TMemoryLogAppender kept;
    a.AddAppender(&kept);
    {
        TMemoryLogAppender gone;
        a.AddAppender(&gone);
        b.AddAppender(&gone);
    }
    a.Info(QStringLiteral("still fine"));
    b.Info(QStringLiteral("no appender at all"));
    EXPECT_EQ(kept.Lines().size(), 1);
    EXPECT_FALSE(b.Enabled(llFatal));
}

TEST(Log, MemoryCapacityIsCheckedEvery1001LinesOrPastTwiceIt)
{
    // 1,000 lines of about 48 characters stay under twice the capacity.
    const int capacity = 32768;
    TMemoryLogAppender log(capacity);
    const QString payload = QStringLiteral("x").repeated(20);
    for (int i = 1; i <= 1000; ++i)
        log.Append(payload + QString::number(i));
    EXPECT_EQ(log.Lines().size(), 1000) << "no trim before the 1,001st line";
    EXPECT_GT(log.GetText().size(), capacity);

    log.Append(payload + QStringLiteral("1001"));
    const QString text = log.GetText();
    EXPECT_EQ(text.size(), capacity);
    EXPECT_TRUE(text.startsWith(QStringLiteral("......")));
    EXPECT_TRUE(text.endsWith(payload + QStringLiteral("1001\r\n")));

    // The counter starts again: the next lines grow the text untrimmed ...
    for (int i = 0; i < 10; ++i)
        log.Append(payload);
    EXPECT_GT(log.GetText().size(), capacity);
    // ... but one huge line (a whole document, say) is trimmed at once.
    log.Append(QStringLiteral("z").repeated(3 * capacity));
    EXPECT_EQ(log.GetText().size(), capacity);
    EXPECT_TRUE(log.GetText().endsWith(QStringLiteral("zzz\r\n")));
}

TEST(Log, MemoryTrimKeepsExactlyTheTailWhereverTheCutFalls)
{
    // Line lengths vary so the cut lands at every offset of a line,
    // including on its CR LF.
    // 1,000 lines of 47 to 90 characters: over the capacity, and under
    // twice it, until the 1,001st line.
    for (int width = 20; width < 60; ++width) {
        TMemoryLogAppender log(45000);
        for (int i = 0; i < 1000; ++i)
            log.Append(QStringLiteral("y").repeated(width + i % 3));
        const QString before = log.GetText();
        log.Append(QStringLiteral("last line"));
        const QString tail = (before + log.Lines().back() + QStringLiteral("\r\n")).right(45000 - 6);
        const QString text = log.GetText();
        ASSERT_TRUE(text.startsWith(QStringLiteral("......"))) << width;
        if (tail.startsWith(QLatin1Char('\n')) || tail.startsWith(QLatin1Char('\r'))) {
            EXPECT_EQ(text, QStringLiteral("......\r\n") + tail.mid(tail.startsWith(QLatin1Char('\r')) ? 2 : 1))
                << width;
        } else {
            EXPECT_EQ(text, QStringLiteral("......") + tail) << width;
        }
    }
}

TEST(Log, MemoryWithoutCapacityKeepsEverything)
{
    TMemoryLogAppender log;
    for (int i = 0; i < 2500; ++i)
        log.Append(QStringLiteral("line"));
    EXPECT_EQ(log.Lines().size(), 2500);
    log.Clear();
    EXPECT_TRUE(log.GetText().isEmpty());
}

TEST(Log, DebugHelperKeepsEveryGlobalLevel)
{
    TDebugHelper::Clear();
    TLog::Global().Debug(QStringLiteral("TGridDataConverter.Init DataReader.Open"));
    EXPECT_TRUE(
        TDebugHelper::GetText().contains(QStringLiteral("[debug]\tTGridDataConverter.Init DataReader.Open\r\n")));
    EXPECT_EQ(TDebugHelper::Appender()->Capacity(), 524288u);
    TDebugHelper::Clear();
    EXPECT_TRUE(TDebugHelper::GetText().isEmpty());
}

TEST(Log, ExceptionStatReportsOnceAfterAnError)
{
    QStringList reports;
    TExceptionStat::Start([&](const QString& m) { reports.append(m); });
    EXPECT_FALSE(TExceptionStat::HasError());
    TLog::Global().Info(QStringLiteral("info is no error"));
    TExceptionStat::ReportIfError(QStringLiteral("Convert Has Exception."));
    EXPECT_TRUE(reports.isEmpty());

    TLog::Global().Error(QStringLiteral("write failed"));
    EXPECT_TRUE(TExceptionStat::HasError());
    TExceptionStat::ReportIfError(QStringLiteral("Convert Has Exception."));
    TExceptionStat::ReportIfError(QStringLiteral("Convert Has Exception."));
    EXPECT_EQ(reports, QStringList{QStringLiteral("Convert Has Exception.")});
    EXPECT_EQ(TExceptionStat::Appender()->Capacity(), 1024u);

    TExceptionStat::Stop();
    EXPECT_FALSE(TExceptionStat::HasError());
    TLog::Global().Error(QStringLiteral("after stop"));
}

// Lines come from several threads at once (a tunnel's pump, the MongoDB
// driver's reads ahead): each arrives whole and in its thread's order, none
// is lost, while appenders come and go and the text is read.
TEST(Log, LinesFromSeveralThreadsArriveWholeAndAllOfThem)
{
    TLogger logger;
    TMemoryLogAppender memory;
    logger.AddAppender(&memory);
    constexpr int threads = 4;
    constexpr int lines = 3000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&logger, t] {
            for (int i = 0; i < lines; ++i)
                logger.Info(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    workers.emplace_back([&logger, &memory] {
        for (int i = 0; i < 300; ++i) {
            TMemoryLogAppender passing;
            logger.AddAppender(&passing);
            logger.Debug(QStringLiteral("passing %1").arg(i));
            (void)memory.GetText();
            logger.RemoveAppender(&passing);
        }
    });
    for (std::thread& w : workers)
        w.join();
    logger.RemoveAppender(&memory);

    QList<int> next(threads, 0);
    int passing = 0;
    static const QRegularExpression line(QStringLiteral("\\t\\[info\\]\\tthread (\\d) line (\\d+)$"));
    for (const QString& text : memory.Lines()) {
        if (text.contains(QStringLiteral("\t[debug]\tpassing "))) {
            ++passing;
            continue;
        }
        const auto m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++) << "thread " << t;
    }
    EXPECT_EQ(next, QList<int>(threads, lines));
    EXPECT_EQ(passing, 300);
}

// A hold keeps back its thread's lines of info level and above to one logger
// (debug lines and other threads' lines go through), until they are given
// together.
TEST(Log, AHoldKeepsItsThreadsLinesForOnePiece)
{
    TLogger logger;
    TLogger other;
    TMemoryLogAppender memory;
    logger.AddAppender(&memory);
    other.AddAppender(&memory);
    QList<QPair<int, QString>> held;
    {
        TLogHold hold(logger);
        logger.Info(QStringLiteral("first"));
        logger.Debug(QStringLiteral("at once"));
        other.Info(QStringLiteral("another logger"));
        std::thread([&logger] { logger.Error(QStringLiteral("another thread")); }).join();
        logger.Error(QStringLiteral("second"));
        held = hold.Take();
    }
    logger.Info(QStringLiteral("after"));
    logger.LogAll(held);
    logger.RemoveAppender(&memory);
    other.RemoveAppender(&memory);
    QStringList lines;
    for (const QString& line : memory.Lines())
        lines << line.section(QLatin1Char('\t'), 1);
    EXPECT_EQ(lines,
              (QStringList{"[debug]\tat once", "[info]\tanother logger", "[error]\tanother thread", "[info]\tafter",
                           "[info]\tfirst", "[error]\tsecond"}));
}
