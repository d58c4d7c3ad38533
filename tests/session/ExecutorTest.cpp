/*
 * Runs whole conversions through the session executor, with in-memory tables as sources and an
 * in-memory writer as the destination. Each test checks what a run leaves behind: the lines it
 * logs, the executor's total, and how often the shared writer was begun, finished or cancelled.
 * The fixture builds sessions from the factory by convert type, points them at the memory tables
 * and runs them with a log outputer whose file is read back after Execute returns. Cases cover one
 * item, many items into one table with failures, error allowances, a cancelled shared write, a
 * stop part way, a structure-only target, many-to-many pairs and the window-mode run.
 */
#include "app/App.h"
#include "app/ExceptionReport.h"
#include "base/Log.h"
#include "engine/GridDataConverter.h"
#include "engine/Outputer.h"
#include "platform/Folders.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The lines a run wrote to its log, without their time stamps.
QStringList logLines(const QString& file)
{
    // Only lines opening with "[" are kept, each cut after its first "] ", so any later "] "
    // inside the message stays.
    QStringList lines;
    for (const QString& l : QString::fromUtf8(testsupport::ReadAll(file)).split(QStringLiteral("\r\n"))) {
        if (l.startsWith(QLatin1Char('[')))
            lines.append(l.mid(l.indexOf(QStringLiteral("] ")) + 2));
    }
    return lines;
}

// An outputer that stops the run when a given item starts.
class TStopAtItemOutputer : public TLogConvertOutputer {
public:
    using TLogConvertOutputer::TLogConvertOutputer;
    // Must be set before any run that reaches stopAtStart, since DoStart calls it without a check.
    TConvertSessionExecutor* executor = nullptr;
    int stopAtStart = -1;
    int starts = 0;
    // Called as each item starts. Counting from 1, the start numbered stopAtStart asks the
    // executor to stop, so with 3 the third item starts and the fourth never does.
    void DoStart() override
    {
        if (++starts == stopAtStart)
            executor->Stop();
    }
};

class ExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Five tables, a to e, of three rows each and an empty table under the empty name are
        // registered afresh before each test.
        RegisterMemoryOptions();
        for (const char* name : {"a", "b", "c", "d", "e"})
            MemoryTables()[QString::fromLatin1(name)] = NumberedTable(3);
        MemoryTables()[QString()] = MemoryTable{};
    }

    // A many-to-one session over the given collections into "all_rows".
    std::unique_ptr<TConvertSession> ManyToOne(const QStringList& items)
    {
        // This convert type gives the many-to-one session: a set of source collections chosen by
        // name, all written into one destination table.
        auto s = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTable")));
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(s->SourceSetOptions());
        static_cast<TMemoryChoiceOptions&>(set.Choice()).items = items;
        static_cast<TMemoryDestOptions&>(s->DestOptions()).table = QStringLiteral("all_rows");
        return s;
    }

    QStringList Run(TConvertSession& session, TLogConvertOutputer& outputer)
    {
        return Run(session, outputer, executor);
    }
    // The log file is removed first so the lines read back are this run's only. Execute is
    // expected to return true even in runs where items fail or are stopped.
    QStringList Run(TConvertSession& session, TLogConvertOutputer& outputer, TConvertSessionExecutor& by)
    {
        outputer.SetLogFileName(dir.filePath(QStringLiteral("run.log")));
        QFile::remove(outputer.LogFileName());
        by.SetSession(&session);
        by.SetOutputer(&outputer);
        EXPECT_TRUE(by.Execute());
        return logLines(outputer.LogFileName());
    }
    // The destination's writer is the memory writer, whose counters record the rows written and
    // each begin, finish and cancel of the write.
    TMemoryWriter& Writer(TConvertSession& s) { return *static_cast<TMemoryWriter*>(s.DestOptions().DataWriter()); }

    TMongoToDBSessionObjectFactory factory;
    TConvertSessionExecutor executor;
    QTemporaryDir dir;
};

// Drops the per-item lines (source, target, and record count with time) so the rest can be
// compared whole.
QStringList withoutItemLines(const QStringList& lines)
{
    QStringList kept;
    for (const QString& l : lines)
        if (!l.contains(QStringLiteral(" records    Elapsed: ")) && !l.startsWith(QStringLiteral("From Collection: "))
            && !l.startsWith(QStringLiteral("To Table: ")))
            kept.append(l);
    return kept;
}

} // namespace

TEST_F(ExecutorTest, OneItemReportsNoTotalsBlock)
{
    auto s = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    static_cast<TMemorySourceOptions&>(s->SourceOptions()).collection = QStringLiteral("a");
    static_cast<TMemoryDestOptions&>(s->DestOptions()).table = QStringLiteral("t_a");
    TLogConvertOutputer outputer;
    const QStringList lines = Run(*s, outputer);
    // One item gives six lines: its own three after the start, then the grand total and the end,
    // with no per-collection summary.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Start Convert"));
    EXPECT_EQ(lines[1], QStringLiteral("From Collection: a"));
    EXPECT_EQ(lines[2], QStringLiteral("To Table: t_a"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3 records    Elapsed: 00:00:0")));
    EXPECT_EQ(lines[4], QStringLiteral("Total Convert Records: 3"));
    EXPECT_EQ(lines[5], QStringLiteral("End Convert"));
    EXPECT_EQ(executor.Total(), 3);
}

TEST_F(ExecutorTest, ManyToOneSharesOneWriterAndReportsPerItem)
{
    // No table is named "!gone", so the second item fails when it is configured, as ConfigOne(1)
    // in the log shows.
    auto s = ManyToOne({QStringLiteral("a"), QStringLiteral("!gone"), QStringLiteral("b")});
    TLogConvertOutputer outputer;
    const QStringList lines = withoutItemLines(Run(*s, outputer));

    // The failed item still counts among the three converted and is named in the failed list; the
    // total of 6 comes from the two others.
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("Start Convert"), QStringLiteral("Convert Failed"),
                  QStringLiteral("ConvertSessionExecutor.Convert ConvertSession.ConfigOne(1) Exception"),
                  QStringLiteral("Collection !gone is not there any more"), QStringLiteral("Total Convert Records: 6"),
                  QStringLiteral("End Convert"), QStringLiteral("Total 3 collections"),
                  QStringLiteral("Converted 3 collections"), QStringLiteral("Succeeded 2 collections"),
                  QStringLiteral("Failed (partly) 1 collections"), QStringLiteral("Failed (partly) collections:"),
                  QStringLiteral("!gone"), // named though it could not be configured
              }));
    // Both good items go through one writer, begun once and finished once.
    EXPECT_EQ(Writer(*s).written.size(), 6);
    EXPECT_EQ(Writer(*s).beforeWork, 1);
    EXPECT_EQ(Writer(*s).afterWork, 1);
    // After the run the destination is left as set for its last item: many-to-one, last, and not
    // first.
    EXPECT_TRUE(s->DestOptions().ManyToOne);
    EXPECT_TRUE(s->DestOptions().LastItem);
    EXPECT_FALSE(s->DestOptions().FirstItem);
}

// The first item into one table fails before it starts the shared writer:
// the next one prepares the target and starts it, in this run and the next.
TEST_F(ExecutorTest, ManyToOneWhoseFirstItemFailsStillLoadsTheOthers)
{
    auto s = ManyToOne({QStringLiteral("!gone"), QStringLiteral("a"), QStringLiteral("b")});
    // The same session runs twice. The writer's counters add up over both runs, while the
    // executor's total starts again and is 6 each time.
    for (int run = 1; run <= 2; ++run) {
        TLogConvertOutputer outputer;
        const QStringList lines = Run(*s, outputer);
        EXPECT_TRUE(lines.contains(QStringLiteral("Succeeded 2 collections")))
            << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(executor.Total(), 6) << run;
        EXPECT_EQ(Writer(*s).written.size(), 6 * run);
        EXPECT_EQ(Writer(*s).beforeWork, run);
        EXPECT_EQ(Writer(*s).afterWork, run);
    }
}

TEST_F(ExecutorTest, ItemsOverTheirAllowanceArePartlyConverted)
{
    auto s = ManyToOne({QStringLiteral("a"), QStringLiteral("b")});
    // With one error allowed, the rows whose first value is 1 or 2 fail in both a and b, so each
    // goes over.
    s->MiscOptions().ErrorsToAllow = 1;
    Writer(*s).failWriteWhenFirstValue = {QStringLiteral("1"), QStringLiteral("2")};
    TLogConvertOutputer outputer;
    const QStringList lines = Run(*s, outputer);
    EXPECT_TRUE(lines.contains(QStringLiteral("Maxinum error count (1) exceeded. ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Failed (partly) 2 collections")));
    // The log ends with the names of the partly converted items.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Items over their allowance add nothing to the total.
    EXPECT_EQ(executor.Total(), 0);
}

// The last of three items into one table goes over its allowance: the shared
// write is cancelled. When the cancel keeps nothing (a Replace rolled back),
// the rows of the first two items are gone too and the totals say so.
TEST_F(ExecutorTest, ACancelledSharedWriteCountsWhatTheTableKept)
{
    // Table c gets rows whose first values are x, y and z, so its first two rows fail and it alone
    // goes over the allowance of one.
    MemoryTables()[QStringLiteral("c")].rows = {
        {QStringLiteral("x"), QString()}, {QStringLiteral("y"), QString()}, {QStringLiteral("z"), QString()}};
    for (const bool nothingKept : {false, true}) {
        auto s = ManyToOne({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        s->MiscOptions().ErrorsToAllow = 1;
        Writer(*s).failWriteWhenFirstValue = {QStringLiteral("x"), QStringLiteral("y")};
        Writer(*s).nothingKeptOnCancel = nothingKept;
        TLogConvertOutputer outputer;
        const QStringList lines = Run(*s, outputer);
        const QString log = lines.join(QLatin1Char('\n'));
        EXPECT_EQ(Writer(*s).cancelWork, 1) << log.toStdString();
        EXPECT_EQ(Writer(*s).afterWork, 0);
        // Whatever the cancel leaves, the total equals the rows the writer still holds: 6 from a
        // and b when kept, 0 when rolled back.
        EXPECT_EQ(executor.Total(), Writer(*s).written.size()) << nothingKept;
        EXPECT_EQ(executor.Total(), nothingKept ? 0 : 6);
        EXPECT_EQ(lines.contains(QStringLiteral("The load of all_rows was rolled back.")), nothingKept);
        // When nothing is kept, the two good items count as failed too, so none succeed and all
        // three are listed.
        EXPECT_TRUE(lines.contains(nothingKept ? QStringLiteral("Succeeded 0 collections")
                                               : QStringLiteral("Succeeded 2 collections")))
            << log.toStdString();
        EXPECT_TRUE(lines.contains(nothingKept ? QStringLiteral("Failed (partly) 3 collections")
                                               : QStringLiteral("Failed (partly) 1 collections")));
    }
}

TEST_F(ExecutorTest, StopDuringTheThirdOfFiveItems)
{
    auto s = ManyToOne(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
    TStopAtItemOutputer outputer;
    outputer.executor = &executor;
    // The stop comes as the third item, c, starts.
    outputer.stopAtStart = 3;
    const QStringList lines = Run(*s, outputer);

    // The two finished items count as succeeded; c counts as converted but failed.
    EXPECT_TRUE(lines.contains(QStringLiteral("Stopped")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Converted 3 collections")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Succeeded 2 collections")));
    EXPECT_EQ(lines.back(), QStringLiteral("c")) << "the stopped item is the one partly converted";
    EXPECT_EQ(outputer.starts, 3) << "items four and five never start";
    EXPECT_EQ(Writer(*s).written.size(), 6) << "the third item ends before its first record";
    EXPECT_EQ(Writer(*s).cancelWork, 1) << "the stopped run ends the shared writer's write, nothing is left pending";
    EXPECT_EQ(Writer(*s).afterWork, 0) << "a write that did not get every row is cancelled, not finished";
    EXPECT_FALSE(executor.IsStopped()) << "the run can start again";
}

TEST_F(ExecutorTest, StructureOnlyTargetConvertsNothingAndSucceeds)
{
    auto s = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    static_cast<TMemorySourceOptions&>(s->SourceOptions()).collection = QStringLiteral("a");
    auto& dest = static_cast<TMemoryDestOptions&>(s->DestOptions());
    dest.table = QStringLiteral("t_a");
    // loadType 4 marks the target as structure only, as the test name says: no item lines are
    // logged, no row is written, and the run still ends normally.
    dest.loadType = 4;
    TLogConvertOutputer outputer;
    const QStringList lines = Run(*s, outputer);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("Start Convert"), QStringLiteral("Total Convert Records: 0"),
                           QStringLiteral("End Convert")}));
    EXPECT_TRUE(Writer(*s).written.isEmpty());
}

TEST_F(ExecutorTest, ManyToManyConvertsEachSelectedPair)
{
    auto s = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTableSet")));
    auto& set = dynamic_cast<TNItemSourceSetOptions&>(s->SourceSetOptions());
    static_cast<TMemoryChoiceOptions&>(set.Choice()).items = {QStringLiteral("a"), QStringLiteral("b"),
                                                              QStringLiteral("c")};
    auto& map = dynamic_cast<TNToNItemMapOptions&>(s->ItemMapOptions());
    // The pair for b is not selected, and the target of c is a placeholder to be created.
    map.Items() = {{true, QStringLiteral("a"), QStringLiteral("t_a")},
                   {false, QStringLiteral("b"), QStringLiteral("t_b")},
                   {true, QStringLiteral("c"), QStringLiteral("to be created")}};
    TLogConvertOutputer outputer;
    const QStringList lines = Run(*s, outputer);
    EXPECT_TRUE(lines.contains(QStringLiteral("To Table: t_a")));
    EXPECT_TRUE(lines.contains(QStringLiteral("To Table: c"))) << "a table to be created takes the item's name";
    EXPECT_FALSE(lines.contains(QStringLiteral("From Collection: b")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Succeeded 2 collections")));
    // The run writes the item's name back into the map in place of the placeholder.
    EXPECT_EQ(map.Items()[2].DestName, QStringLiteral("c"));

    map.Items()[0].Selected = false;
    map.Items()[2].Selected = false;
    // With no pair selected, configuring item 0 throws.
    EXPECT_THROW(map.ConfigItem(0), Exception);
}

TEST_F(ExecutorTest, WindowModeKeepsADiagnosticCopyAndReportsLoggedErrors)
{
    auto s = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    static_cast<TMemorySourceOptions&>(s->SourceOptions()).collection = QStringLiteral("a");
    static_cast<TMemoryDestOptions&>(s->DestOptions()).table = QStringLiteral("t_a");
    // The row whose first value is 2 fails; this is logged as an error and leads to the one
    // exception report.
    Writer(*s).failWriteWhenFirstValue = {QStringLiteral("2")};
    const QString copy = Folders::AppData() + QStringLiteral("/recent.uld");
    QFile::remove(copy);

    QStringList reports;
    // Reports are gathered here instead of shown, and the handler is cleared after the run so
    // later tests are not caught by it.
    SetExceptionReportHandler([&](const QString& m) { reports.append(m); });
    TApp::SetArguments({QStringLiteral("tarnwell")});
    TTarnwell& app = TTarnwell::Instance();
    // app.Run hands control to this runner, which runs the session on the executor from the
    // application's factory.
    app.SetWindowRunner([&](TMongoToDB&) {
        // The application's session object factory makes the executors of window mode.
        const auto windowExecutor = SessionObjectFactory().NewExecutor();
        TLogConvertOutputer outputer;
        Run(*s, outputer, *windowExecutor);
    });
    app.Run();
    SetExceptionReportHandler(nullptr);

    EXPECT_EQ(reports, QStringList{QStringLiteral("Convert Has Exception.")});
    const QString text = QString::fromUtf8(testsupport::ReadAll(copy));
    // The copy holds the session's own keys as INI text with CRLF line ends.
    EXPECT_TRUE(text.contains(QStringLiteral("ConvertType=MongoCollectionToTable\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("SourceCollection=a\r\n")));
    EXPECT_TRUE(s->FileName.isEmpty()) << "the copy is not the session's file";
    // The copy is its owner's alone, and its text is in no log: the debug log
    // goes into the exception reports.
    EXPECT_EQ(QFileInfo(copy).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    // The debug log names where the copy is but holds none of its keys.
    const QString debug = TDebugHelper::GetText();
    EXPECT_TRUE(debug.contains(QStringLiteral("The running session is kept in \"%1\"").arg(copy)));
    EXPECT_FALSE(debug.contains(QStringLiteral("ConvertType=")));
    EXPECT_FALSE(debug.contains(QStringLiteral("SourceCollection=")));
}
