#pragma once

// What a window shows of a running conversion: a progress bar, a percentage,
// a status line, a message line and the run's lines. The rules live here;
// the window only draws what a TProgressDisplay is told.

#include "engine/Outputer.h"

#include <QString>

#include <memory>

// The drawing surface of a progress monitor (a page of the run window).
class TProgressDisplay {
public:
    virtual ~TProgressDisplay() = default;
    virtual void SetBarMaximum(int maximum) = 0;
    virtual int BarMaximum() const = 0;
    virtual void SetBarPosition(int position) = 0;
    virtual void SetPercentText(const QString& text) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString StatusText() const = 0;
    virtual void SetMessageText(const QString& text) = 0;
    // The run's lines (a memo); a display without one ignores them.
    virtual void AppendLine(const QString& text) { (void)text; }
    virtual void ClearLines() {}
};

// Records between two updates of the display for a total of n records: 1
// below 100, 10 below 1,000, 100 below 10,000, else n / 100 rounded up, never
// above the progress step cap; 1 for an unknown total (-1).
int StepFor(qint64 total, int cap = 1000);

// "hh:mm:ss" of a time in milliseconds, the seconds rounded.
QString FormatClock(double milliseconds);

class TProgressMonitor {
public:
    virtual ~TProgressMonitor() = default;
    virtual void SetTotal(qint64 total) = 0;
    virtual void Progress(qint64 count) = 0;
    virtual void Done(qint64 count) = 0;
    virtual void Clear() = 0;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowStatus(const QString& text) = 0;
    virtual QString Status() const { return QString(); }

    void SetStep(int step) { m_step = step <= 0 ? 1 : step; }
    int Step() const { return m_step; }
    // The current status, four blanks and the text.
    void AppendStatus(const QString& text) { ShowStatus(Status() + QStringLiteral("    ") + text); }

    double StartTime = 0; // milliseconds of TConvertStatus::TickCount
    QString Unit = QStringLiteral("records");

private:
    int m_step = 1;
};

// A monitor over a display. With an unknown total (-1) the bar grows with
// the count and the status shows "> count" for the total.
class TGUIProgressMonitor : public TProgressMonitor {
public:
    explicit TGUIProgressMonitor(TProgressDisplay* display);
    void SetTotal(qint64 total) override;
    void Progress(qint64 count) override;
    void Done(qint64 count) override;
    void Clear() override;
    void ShowMessage(const QString& text) override;
    void ShowStatus(const QString& text) override;
    QString Status() const override;

    qint64 Total() const { return m_total; }
    TProgressDisplay* Display() const { return m_display; }
    // Clock for the elapsed and remaining times (tests set a fixed one).
    double (*Now)() = nullptr;

private:
    void Position(qint64 count);
    void ShowPercent(qint64 count);
    double NowMs() const;

    TProgressDisplay* m_display;
    qint64 m_total = 0;
    bool m_unknownTotal = false;
};

// The progress of one conversion item: the bar and texts follow the item's
// status, the run's lines go to the display's memo and to the log file.
class TProgressConvertOutputer : public TConvertOutputer {
public:
    explicit TProgressConvertOutputer(TProgressDisplay* display);

    void Clear() override;
    void WriteLine(const QString& text) override;
    void DoStart() override;
    void DoProgress() override;
    void DoError() override;
    void DoMessage() override {}
    void DoNote() override;
    void DoEnd() override;

    TGUIProgressMonitor& Monitor() { return m_monitor; }

private:
    TGUIProgressMonitor m_monitor;
};

// Progress over the items of a many-item run.
class TProgressBatchOutputer : public TBatchOutputer {
public:
    TProgressBatchOutputer(TProgressDisplay* display, const QString& unit);
    void SetItemSource(const QString& name) override;
    void SetItemStatus(const QString& status) override;
    void SetItemCount(int records) override;
    void SetItemTarget(const QString& name) override;
    void Reset() override;
    void SetItemTotal(int items) override;
    void AllDone(int totalRecords) override;
    void ShowMessage(const QString& text) override;

    TGUIProgressMonitor& Monitor() { return m_monitor; }
    int ItemsDone() const { return m_itemsDone; }

private:
    void Update();

    TGUIProgressMonitor m_monitor;
    QString m_source;
    QString m_target;
    int m_records = 0;
    int m_itemsDone = 0;
    int m_items = 0;
};
