/*
 * Turns counts into what a progress display shows: bar position, percentage, and a status line
 * with elapsed and remaining time. The GUI monitor does the drawing. The conversion outputer feeds
 * it one item's converted rows from the status's start, progress and end events. The batch
 * outputer feeds it the number of items done in a run. A monitor's step throttles the updates, so
 * only counts that are multiples of it redraw.
 */
#include "engine/Progress.h"

#include "engine/ConvertStatus.h"

#include <algorithm>
#include <cmath>

// For example, 50 gives 1, 500 gives 10 and 5000 gives 100. 12345 gives (12345 + 99) / 100 = 124,
// and 250000 gives 2500, which the default cap cuts to 1000.
int StepFor(qint64 total, int cap)
{
    qint64 step = 1;
    if (total < 0 || total < 100)
        step = 1;
    else if (total < 1000)
        step = 10;
    else if (total < 10000)
        step = 100;
    else
        step = (total + 99) / 100;
    // A cap below 1 counts as 1, so the step is never below 1.
    return int(std::max<qint64>(1, std::min<qint64>(step, std::max(cap, 1))));
}

QString FormatClock(double milliseconds)
{
    // For example, 1500 ms rounds to 2 s, which gives "00:00:02". Hours are not wrapped.
    const qint64 seconds = milliseconds <= 0 ? 0 : qint64(std::llround(milliseconds / 1000.0));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// --- TGUIProgressMonitor ----------------------------------------------------

TGUIProgressMonitor::TGUIProgressMonitor(TProgressDisplay* display) : m_display(display)
{
    Clear();
}

double TGUIProgressMonitor::NowMs() const
{
    // A clock set in Now replaces the status's tick count.
    return Now ? Now() : TConvertStatus::TickCount();
}

void TGUIProgressMonitor::SetTotal(qint64 total)
{
    // Only -1 marks the total unknown, and that sets the bar maximum to 0. Any other negative
    // total clamps to 0, and totals past INT32_MAX clamp to it.
    m_unknownTotal = total == -1;
    m_total = total;
    if (m_display)
        m_display->SetBarMaximum(m_unknownTotal ? 0 : int(std::clamp<qint64>(total, 0, INT32_MAX)));
}

void TGUIProgressMonitor::Position(qint64 count)
{
    if (!m_display)
        return;
    if (m_unknownTotal)
        m_display->SetBarMaximum(int(std::min<qint64>(count + 1, INT32_MAX)));
    // Clamped to the bar's range, so a count past a known total stops at a full bar.
    m_display->SetBarPosition(int(std::clamp<qint64>(count, 0, m_display->BarMaximum())));
}

void TGUIProgressMonitor::ShowPercent(qint64 count)
{
    // Only with a positive total. For example, 333 of 1000 gives round(33.3), which shows "33 %".
    if (m_display && m_total > 0)
        m_display->SetPercentText(QString::number(std::round(double(count) * 100.0 / double(m_total)), 'f', 0)
                                  + QStringLiteral(" %"));
}

void TGUIProgressMonitor::Progress(qint64 count)
{
    // SetStep keeps the step at least 1. A count of 0 always passes, so the Progress(0) in DoStart
    // draws.
    if (count % Step() != 0)
        return;
    Position(count);
    ShowPercent(count);
    // With an unknown or zero total, the total is shown as "> count".
    const QString totalText = m_total > 0 ? QString::number(m_total) : QStringLiteral("> ") + QString::number(count);
    const double elapsed = std::max(0.0, NowMs() - StartTime);
    // Floating point throughout: no remaining time before the first record or
    // without a known total, never a negative one.
    double remaining = 0;
    // Elapsed divided by the fraction done, minus elapsed. For example, 250 of 1000 after 10000 ms
    // gives 40000 - 10000 = 30000, which shows "00:00:30".
    if (count > 0 && m_total > 0)
        remaining = std::max(0.0, elapsed / (double(count) / double(m_total)) - elapsed);
    ShowStatus(QString::number(count) + QLatin1Char(' ') + Unit + QStringLiteral(" / ") + totalText + QLatin1Char(' ')
               + Unit + QStringLiteral("    Elapsed: ") + FormatClock(elapsed) + QStringLiteral("    Remaining: ")
               + FormatClock(remaining));
}

void TGUIProgressMonitor::Done(qint64 count)
{
    // With an unknown total, the maximum becomes the final count, so the bar ends full. A known
    // total keeps its maximum. Done ignores the step.
    if (m_display && m_unknownTotal)
        m_display->SetBarMaximum(int(std::clamp<qint64>(count, 0, INT32_MAX)));
    if (m_display)
        m_display->SetBarPosition(int(std::clamp<qint64>(count, 0, m_display->BarMaximum())));
    ShowPercent(count);
}

void TGUIProgressMonitor::Clear()
{
    if (!m_display)
        return;
    m_display->SetBarPosition(0);
    m_display->SetStatusText(QString());
    m_display->SetPercentText(QString());
    m_display->SetMessageText(QString());
}

void TGUIProgressMonitor::ShowMessage(const QString& text)
{
    if (m_display)
        m_display->SetMessageText(text);
}

void TGUIProgressMonitor::ShowStatus(const QString& text)
{
    if (m_display)
        m_display->SetStatusText(text);
}

// The text is read back from the display, so AppendStatus extends what is shown. Without a display
// it is empty.
QString TGUIProgressMonitor::Status() const
{
    return m_display ? m_display->StatusText() : QString();
}

// --- TProgressConvertOutputer -----------------------------------------------

TProgressConvertOutputer::TProgressConvertOutputer(TProgressDisplay* display) : m_monitor(display) {}

void TProgressConvertOutputer::Clear()
{
    if (m_monitor.Display())
        m_monitor.Display()->ClearLines();
    m_monitor.Clear();
}

void TProgressConvertOutputer::WriteLine(const QString& text)
{
    if (m_monitor.Display())
        m_monitor.Display()->AppendLine(text);
    // Each line goes both to the memo and, through the base, to the log file.
    TOutputer::WriteLine(text);
}

void TProgressConvertOutputer::DoStart()
{
    const TConvertStatus& s = *Status();
    // DoStart has to precede DoProgress: it sets the start time the elapsed and remaining times
    // count from, and the step from the item's total. An unknown total gives step 1.
    m_monitor.StartTime = TConvertStatus::TickCount();
    m_monitor.SetTotal(s.TotalRows);
    m_monitor.SetStep(StepFor(s.TotalRows));
    m_monitor.Progress(0);
}

void TProgressConvertOutputer::DoProgress()
{
    m_monitor.Progress(Status()->Converted);
}

void TProgressConvertOutputer::DoError()
{
    WriteLine(Status()->LastError);
}

void TProgressConvertOutputer::DoNote()
{
    WriteLine(Status()->Note);
}

void TProgressConvertOutputer::DoEnd()
{
    const TConvertStatus& s = *Status();
    // The total is set again so that Done uses the total as the status holds it at the end.
    m_monitor.SetTotal(s.TotalRows);
    m_monitor.Done(s.Converted);
    QString text = QString::number(s.Converted) + QLatin1Char(' ') + m_monitor.Unit + QStringLiteral(",    Elapsed: ")
        + TLogConvertOutputer::FormatElapsed(s.EndTime - s.StartTime);
    if (!s.SourceDesc.isEmpty() && !s.DestDesc.isEmpty())
        text += QStringLiteral(".    ") + s.SourceDesc + QStringLiteral(",    ") + s.DestDesc;
    text += QStringLiteral(".    ");
    if (s.Errors > 0)
        text += QString::number(s.Errors) + QStringLiteral(" rows can not convert.");
    m_monitor.ShowStatus(text);
    WriteLine(text);
    QString message;
    // Any last error puts "Error, please see log." before the stop message. When both are empty,
    // the message line is left as it was.
    if (!s.LastError.isEmpty())
        message = QStringLiteral("Error, please see log.    ");
    message += s.StopMessage;
    if (!message.isEmpty())
        m_monitor.ShowMessage(message);
}

// --- TProgressBatchOutputer -------------------------------------------------

TProgressBatchOutputer::TProgressBatchOutputer(TProgressDisplay* display, const QString& unit) : m_monitor(display)
{
    m_monitor.Unit = unit;
    // A step of 1 until SetItemTotal picks one.
    m_monitor.SetStep(1);
}

void TProgressBatchOutputer::Reset()
{
    m_monitor.Clear();
    // A new run restarts the clock and forgets the last item's names and counts.
    m_monitor.StartTime = TConvertStatus::TickCount();
    m_source.clear();
    m_target.clear();
    m_itemsDone = 0;
    m_records = 0;
}

void TProgressBatchOutputer::SetItemTotal(int items)
{
    m_monitor.SetTotal(items);
    m_items = items;
    // Set for every run: a run of few items after one of many steps by one.
    m_monitor.SetStep(items > 1000 ? (items + 99) / 100 : 1);
}

void TProgressBatchOutputer::SetItemSource(const QString& name)
{
    m_source = name;
    // A new source clears the target, so Update draws nothing until SetItemTarget names one.
    m_target.clear();
    m_records = 0;
}

void TProgressBatchOutputer::SetItemStatus(const QString& status)
{
    // Any status but "Failed" counts as done, once per call.
    if (status != QLatin1String("Failed"))
        ++m_itemsDone;
    Update();
}

void TProgressBatchOutputer::SetItemCount(int records)
{
    m_records = records;
    Update();
}

void TProgressBatchOutputer::SetItemTarget(const QString& name)
{
    m_target = name;
    Update();
}

void TProgressBatchOutputer::Update()
{
    // Draws only when both the source and the target are named.
    if (!m_source.isEmpty() && !m_target.isEmpty())
        m_monitor.Progress(m_itemsDone);
}

void TProgressBatchOutputer::AllDone(int totalRecords)
{
    // The last item lands on the bar and in the status line even where the
    // step skipped it.
    m_monitor.SetStep(1);
    m_monitor.Progress(m_itemsDone);
    m_monitor.Done(m_itemsDone);
    // Adds the run's total records after the final status line.
    m_monitor.AppendStatus(QStringLiteral("Total Records: ") + QString::number(totalRecords));
}

void TProgressBatchOutputer::ShowMessage(const QString& text)
{
    m_monitor.ShowMessage(text);
}
