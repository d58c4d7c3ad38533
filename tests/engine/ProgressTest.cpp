// What the run window shows of a conversion: the update step for a total,
// the status line with known and unknown totals, and the end line.
#include "engine/Progress.h"
#include "engine/ConvertStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct FakeDisplay : TProgressDisplay {
    int maximum = 0, position = 0;
    QString percent, status, message;
    QStringList lines;
    void SetBarMaximum(int m) override { maximum = m; }
    int BarMaximum() const override { return maximum; }
    void SetBarPosition(int p) override { position = p; }
    void SetPercentText(const QString& t) override { percent = t; }
    void SetStatusText(const QString& t) override { status = t; }
    QString StatusText() const override { return status; }
    void SetMessageText(const QString& t) override { message = t; }
    void AppendLine(const QString& t) override { lines.append(t); }
    void ClearLines() override { lines.clear(); }
};

double g_now = 0;
double fixedNow()
{
    return g_now;
}

} // namespace

TEST(Progress, StepsGrowWithTheTotalUpToTheCap)
{
    const struct {
        qint64 total;
        int step;
    } cases[] = {{-1, 1},      {0, 1},         {99, 1},        {100, 10},        {250, 10},
                 {999, 10},    {1000, 100},    {9999, 100},    {10000, 100},     {10001, 101},
                 {50000, 500}, {100000, 1000}, {500000, 1000}, {INT32_MAX, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(StepFor(c.total), c.step) << c.total;
    EXPECT_EQ(StepFor(500000, 250), 250);
}

TEST(Progress, StatusLineKnownAndUnknownTotals)
{
    FakeDisplay d;
    TGUIProgressMonitor m(&d);
    m.Now = fixedNow;
    m.StartTime = 0;
    m.SetTotal(250);
    m.SetStep(StepFor(250));

    g_now = 10000; // 10 s for the first 100 of 250 records
    m.Progress(100);
    EXPECT_EQ(d.position, 100);
    EXPECT_EQ(d.percent, QStringLiteral("40 %"));
    EXPECT_EQ(d.status, QStringLiteral("100 records / 250 records    Elapsed: 00:00:10    Remaining: 00:00:15"));
    m.Progress(105); // not a multiple of the step: nothing changes
    EXPECT_EQ(d.position, 100);

    // Unknown total: the bar grows with the count, no remaining time, and
    // no division by zero before the first record.
    m.SetTotal(-1);
    EXPECT_EQ(d.maximum, 0);
    m.SetStep(1);
    g_now = 0;
    m.Progress(0);
    EXPECT_EQ(d.status, QStringLiteral("0 records / > 0 records    Elapsed: 00:00:00    Remaining: 00:00:00"));
    g_now = 3600000.0 + 61000; // an hour and a minute
    m.Progress(7);
    EXPECT_EQ(d.maximum, 8);
    EXPECT_EQ(d.position, 7);
    EXPECT_EQ(d.status, QStringLiteral("7 records / > 7 records    Elapsed: 01:01:01    Remaining: 00:00:00"));
    m.Done(9);
    EXPECT_EQ(d.maximum, 9);
    EXPECT_EQ(d.position, 9);

    m.AppendStatus(QStringLiteral("Total Records: 9"));
    EXPECT_TRUE(d.status.endsWith(QStringLiteral("00:00:00    Total Records: 9")));
    m.Clear();
    EXPECT_TRUE(d.status.isEmpty() && d.percent.isEmpty() && d.message.isEmpty());
    EXPECT_EQ(d.position, 0);
}

TEST(Progress, OutputerEndLineAndErrorNotice)
{
    FakeDisplay d;
    TProgressConvertOutputer o(&d);
    TConvertStatus s;
    o.SetStatus(&s);
    o.Attach();
    s.TotalRows = 3;
    s.Start();
    s.Converted = 2;
    s.Errors = 1;
    s.LastError = QStringLiteral("row 3: bad value");
    TConvertStatus::Raise(s.OnError, s);
    s.StartTime = 1000;
    s.EndTime = 62345; // 1 minute 1.345 seconds
    s.SourceDesc = QStringLiteral("orders");
    s.DestDesc = QStringLiteral("public.orders");
    TConvertStatus::Raise(s.OnEnd, s);
    EXPECT_EQ(d.lines.first(), QStringLiteral("row 3: bad value"));
    EXPECT_EQ(d.status,
              QStringLiteral("2 records,    Elapsed: 00:01:01.345.    orders,    public.orders.    1 rows can "
                             "not convert."));
    EXPECT_EQ(d.lines.last(), d.status);
    EXPECT_EQ(d.message, QStringLiteral("Error, please see log.    "));
    EXPECT_EQ(d.position, 2);
    EXPECT_EQ(d.percent, QStringLiteral("67 %"));
}

TEST(Progress, BatchProgressSkipsFailedItems)
{
    FakeDisplay d;
    TProgressBatchOutputer b(&d, QStringLiteral("collections"));
    b.Reset();
    b.SetItemTotal(3);
    const struct {
        const char* status;
        int done;
    } items[] = {{"Success", 1}, {"Failed", 1}, {"Partly", 2}};
    for (const auto& item : items) {
        b.SetItemSource(QStringLiteral("c"));
        b.SetItemStatus(QLatin1String(item.status));
        b.SetItemTarget(QStringLiteral("t"));
        EXPECT_EQ(b.ItemsDone(), item.done) << item.status;
        EXPECT_EQ(d.position, item.done);
    }
    EXPECT_TRUE(d.status.startsWith(QStringLiteral("2 collections / 3 collections")));

    // A run of many items, then one of few in the same window: the second
    // run moves by one item again, and its last item reaches the bar's end.
    b.Reset();
    b.SetItemTotal(1500);
    b.Reset();
    b.SetItemTotal(3);
    for (int i = 1; i <= 3; ++i) {
        b.SetItemSource(QStringLiteral("c"));
        b.SetItemStatus(QStringLiteral("Success"));
        b.SetItemTarget(QStringLiteral("t"));
        EXPECT_EQ(d.position, i);
    }
    b.AllDone(42);
    EXPECT_EQ(d.position, 3);
    EXPECT_TRUE(d.status.endsWith(QStringLiteral("    Total Records: 42"))) << d.status.toStdString();
}
