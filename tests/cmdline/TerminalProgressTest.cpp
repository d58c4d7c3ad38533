/*
 * Tests the terminal outputer, which writes live progress to one stream and a closing table to
 * another. It covers the static clock and progress-line formatters, the summary table built from
 * per-item calls, and the per-item summary lines under an item. Each run writes to tmpfile
 * streams, and contentsOf reads them back. A TConvertStatus is handed to the outputer with
 * SetStatus and hooked with Attach before any status event is raised. Start, progress and end then
 * reach the outputer through the status callbacks, while item source, status, count and target
 * come through direct calls.
 */
#include "cmdline/TerminalProgress.h"
#include "engine/ConvertStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Returns everything written to f so far, decoded as text.
QString contentsOf(std::FILE* f)
{
    // Flushes so bytes still buffered in the stream reach the file before it is read back.
    std::fflush(f);
    // The writes left the position at the end, so it rewinds before reading from the start.
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    // Reads in 4096-byte chunks until fread returns 0, which happens at the end of the file.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(n));
    // Decodes with the local 8-bit codec, so non-ASCII output is expected in that encoding.
    return QString::fromLocal8Bit(bytes);
}

// One item as the executor and the converter tell it: start, counts, end,
// then the item's name, result and count.
void item(TTerminalOutputer& out, TConvertStatus& s, const QString& name, int written, int rejected,
          const QString& status)
{
    // Start comes before the counts are set, and OnProgress is raised with them before End, which
    // is the order the outputer sees during a real item.
    s.Start();
    // The total is written plus rejected, which becomes the read column of the summary: 5 + 2 = 7
    // for item c.
    s.TotalRows = written + rejected;
    s.Converted = written;
    s.Errors = rejected;
    TConvertStatus::Raise(s.OnProgress, s);
    s.End();
    // The item's own facts come after End. Item b shows that source, status and target alone, with
    // no count, still make a row.
    out.SetItemSource(name);
    out.SetItemStatus(status);
    out.SetItemCount(written);
    out.SetItemTarget(name);
}

} // namespace

TEST(TerminalProgress, LinesAndClock)
{
    // Clock takes seconds and drops the fraction: 125.4 is 2 min 5 s. From an hour on, an hours
    // field is added without padding: 3723 s is 1:02:03.
    EXPECT_EQ(TTerminalOutputer::Clock(0), QStringLiteral("00:00"));
    EXPECT_EQ(TTerminalOutputer::Clock(125.4), QStringLiteral("02:05"));
    EXPECT_EQ(TTerminalOutputer::Clock(3723), QStringLiteral("1:02:03"));
    // The arguments are name, done, total, rejected and elapsed milliseconds. 1000 rows in 2000 ms
    // is 500 rows/s, and the 3000 rows left at that rate take 6 s.
    EXPECT_EQ(TTerminalOutputer::ProgressLine(QStringLiteral("orders"), 1000, 4000, 0, 2000),
              QStringLiteral("orders  1000 of 4000 rows  500 rows/s  0 rejected  00:02 elapsed, 00:06 left"));
    // An unknown total has no remaining time.
    EXPECT_EQ(TTerminalOutputer::ProgressLine(QStringLiteral("q"), 30, -1, 10, 4000),
              QStringLiteral("q  30 of ? rows  10 rows/s  10 rejected  00:04 elapsed"));
}

// The summary: a row per item (one that failed before its end included),
// the totals; and items a later failure rolled back say so.
TEST(TerminalProgress, SummaryRowsFailedAndRolledBackItems)
{
    // Runs one outputer over a fresh status and returns the non-empty lines of the summary stream.
    // The outputer lives in an inner scope, so it is destroyed before the file is read.
    const auto run = [](int total, const std::function<void(TTerminalOutputer&, TConvertStatus&)>& items) {
        std::FILE* progress = std::tmpfile();
        std::FILE* summary = std::tmpfile();
        TConvertStatus status;
        {
            TTerminalOutputer out(QString(), progress, summary);
            out.SetStatus(&status);
            out.Attach();
            out.Reset();
            // The item total is 3 in every case, which is where the "of 3" in each total row comes
            // from.
            out.SetItemTotal(3);
            items(out, status);
            // AllDone gets the run's written total, and the total row's written column matches it
            // in each case (15, 0, 10).
            out.AllDone(total);
        }
        const QString text = contentsOf(summary);
        std::fclose(progress);
        std::fclose(summary);
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // Collapses runs of whitespace, so the table's column padding does not matter to the
    // comparisons.
    const auto simplified = [](const QStringList& lines) {
        QStringList out;
        for (const QString& l : lines)
            out << l.simplified();
        return out;
    };
    const QStringList plain = simplified(run(15, [](TTerminalOutputer& out, TConvertStatus& s) {
        item(out, s, QStringLiteral("a"), 10, 0, QStringLiteral("Success"));
        // Failed while it was set up: no start, no count.
        out.SetItemSource(QStringLiteral("b"));
        // Failed maps to "failed" in the table, just as Success maps to "ok" and Partly to
        // "partly".
        out.SetItemStatus(QStringLiteral("Failed"));
        out.SetItemTarget(QStringLiteral("b"));
        // c has 5 written and 2 rejected, so its row reads 7 5 2.
        item(out, s, QStringLiteral("c"), 5, 2, QStringLiteral("Partly"));
    }));
    ASSERT_EQ(plain.size(), 5) << plain.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(plain.at(0), QStringLiteral("item read written rejected seconds result"));
    EXPECT_TRUE(plain.at(1).startsWith(QStringLiteral("a 10 10 0 "))) << plain.at(1).toStdString();
    EXPECT_TRUE(plain.at(1).endsWith(QStringLiteral(" ok")));
    EXPECT_TRUE(plain.at(2).startsWith(QStringLiteral("b 0 0 0 "))) << plain.at(2).toStdString();
    EXPECT_TRUE(plain.at(2).endsWith(QStringLiteral(" failed")));
    EXPECT_TRUE(plain.at(3).startsWith(QStringLiteral("c 7 5 2 "))) << plain.at(3).toStdString();
    EXPECT_TRUE(plain.at(3).endsWith(QStringLiteral(" partly")));
    // The totals add the item rows: read 10 + 0 + 7 = 17, written 10 + 0 + 5 = 15, rejected 2.
    // Only a counts as ok, hence 1 of 3.
    EXPECT_TRUE(plain.at(4).startsWith(QStringLiteral("total 17 15 2 "))) << plain.at(4).toStdString();
    EXPECT_TRUE(plain.at(4).endsWith(QStringLiteral(" 1 of 3 ok")));

    // A shared Replace undone by the last item: nothing written stays.
    const QStringList undone = simplified(run(0, [](TTerminalOutputer& out, TConvertStatus& s) {
        // a and b succeed, then c fails and the total passed is 0. Both earlier rows show written
        // 0 and "rolled back", and the total's read of 14 is 10 + 4.
        item(out, s, QStringLiteral("a"), 10, 0, QStringLiteral("Success"));
        item(out, s, QStringLiteral("b"), 4, 0, QStringLiteral("Success"));
        out.SetItemSource(QStringLiteral("c"));
        out.SetItemStatus(QStringLiteral("Failed"));
    }));
    ASSERT_EQ(undone.size(), 5) << undone.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(undone.at(1).startsWith(QStringLiteral("a 10 0 0 "))) << undone.at(1).toStdString();
    EXPECT_TRUE(undone.at(1).endsWith(QStringLiteral(" rolled back")));
    EXPECT_TRUE(undone.at(2).endsWith(QStringLiteral(" rolled back")));
    EXPECT_TRUE(undone.at(4).startsWith(QStringLiteral("total 14 0 0 "))) << undone.at(4).toStdString();
    EXPECT_TRUE(undone.at(4).endsWith(QStringLiteral(" 0 of 3 ok")));

    // What a verify found follows the table, one item after the other.
    const QStringList verified = run(10, [](TTerminalOutputer& out, TConvertStatus& s) {
        item(out, s, QStringLiteral("a"), 10, 0, QStringLiteral("Success"));
        // These lines are compared without simplified, since they must come out exactly as given,
        // after the total row.
        out.AddVerifyLines({QStringLiteral("Verify of a (by key _id): 10 rows compared, 1 missing ...: FAILED"),
                            QStringLiteral("  missing in the target: _id 7")});
    });
    ASSERT_EQ(verified.size(), 5) << verified.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(verified.at(2).startsWith(QStringLiteral("total ")));
    EXPECT_EQ(verified.mid(3),
              (QStringList{QStringLiteral("Verify of a (by key _id): 10 rows compared, 1 missing ...: FAILED"),
                           QStringLiteral("  missing in the target: _id 7")}));
}

// What an item did to values without refusing a row is shown under its line.
TEST(TerminalProgress, ItemSummaryUnderTheItemsLine)
{
    const QString line = QStringLiteral("column m: 2 values were its null marker \"NONE\", written as NULL");
    std::FILE* progress = std::tmpfile();
    {
        TConvertStatus status;
        // Progress and summary share one stream here, so the item's line and its summary land in
        // order in a single file.
        TTerminalOutputer out(QString(), progress, progress);
        out.SetStatus(&status);
        out.Attach();
        status.Start();
        // Summary is set between Start and End. The output is expected to be two lines, with the
        // summary indented by two spaces under the item's line.
        status.Summary = {line};
        status.End();
    }
    const QStringList lines = contentsOf(progress).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::fclose(progress);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("  ") + line);
}
