/*
 * Draws a progress line per item on the progress stream, rewritten in place, and a table of
 * per-item results on the summary stream, on top of the log outputer's own logging. Each Do* hook
 * calls the base class first; DoProgress redraws at most every 200 ms from the status, and DoEnd
 * draws the final counts and keeps them in m_current. The batch calls SetItemSource, SetItemStatus
 * and SetItemCount move m_current into m_rows, and KeepTold saves an item that got a name but no
 * count. AllDone ends the line, marks rolled-back rows, sums the rows and prints the table with
 * any verify lines.
 */
#include "cmdline/TerminalProgress.h"

#include "base/Log.h"
#include "cmdline/CommandLineHelp.h"
#include "engine/ConvertStatus.h"

#include <algorithm>
#include <cmath>

#include <sys/ioctl.h>

namespace {

// Redraws closer together than this are skipped, so fast items do not flood the terminal.
constexpr double RedrawIntervalMs = 200;

// "Form Mongo Collection: orders" -> "orders".
QString shortName(const QString& description)
{
    // The first ": " splits; a description without one is used whole.
    const qsizetype colon = description.indexOf(QLatin1String(": "));
    return colon < 0 ? description : description.mid(colon + 2);
}

} // namespace

TTerminalOutputer::TTerminalOutputer(const QString& logFile, std::FILE* progress, std::FILE* summary)
    : TLogConvertOutputer(logFile), m_progress(progress), m_summary(summary)
{}

QString TTerminalOutputer::Clock(double seconds)
{
    // Negative, NaN or infinite seconds show as 00:00; others are rounded to whole seconds, so
    // 3723.4 gives "1:02:03" and 125 gives "02:05".
    const qint64 s = seconds <= 0 || !std::isfinite(seconds) ? 0 : qint64(std::llround(seconds));
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s >= 3600)
        return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
    return two(s / 60) + QLatin1Char(':') + two(s % 60);
}

QString TTerminalOutputer::ProgressLine(const QString& item, qint64 done, qint64 total, qint64 rejected,
                                        double elapsedMs)
{
    const double seconds = elapsedMs / 1000.0;
    // Rejected rows count as handled: 900 done and 100 rejected in 4000 ms give 250 rows/s.
    const double rate = seconds > 0 ? double(done + rejected) / seconds : 0;
    QString line = item + QStringLiteral("  ") + QString::number(done) + QStringLiteral(" of ")
        + (total >= 0 ? QString::number(total) : QStringLiteral("?")) + QStringLiteral(" rows  ")
        + QString::number(qint64(std::llround(rate))) + QStringLiteral(" rows/s  ") + QString::number(rejected)
        + QStringLiteral(" rejected  ") + Clock(seconds);
    // Time left only when the total is known, the rate is above zero and the count has not passed
    // the total: a total of 2000 with 1000 handled at 250 rows/s gives 1000/250 = 4 s, "00:04
    // left".
    if (total > 0 && rate > 0 && done + rejected <= total)
        line += QStringLiteral(" elapsed, ") + Clock(double(total - done - rejected) / rate) + QStringLiteral(" left");
    else
        line += QStringLiteral(" elapsed");
    return line;
}

namespace {

// A name is one line of plain text on the terminal: its control characters,
// line breaks included, are written \xNN.
QString plainName(const QString& name)
{
    // Every "\n  " that LogSafeText leaves becomes the text \x0A, so the name cannot break the
    // line.
    return LogSafeText(name, QLatin1StringView("\n")).replace(QLatin1String("\n  "), QLatin1String("\\x0A"));
}

} // namespace

QString TTerminalOutputer::CurrentName() const
{
    // A name from SetItemSource wins; before one comes, the name is taken from the status's source
    // description, and is empty with no status.
    if (!m_current.Name.isEmpty())
        return m_current.Name;
    return Status() ? plainName(shortName(Status()->SourceDesc)) : QString();
}

void TTerminalOutputer::ShowLine(const QString& text)
{
    // One terminal row: a longer line would wrap, and the carriage return
    // would then rewrite only its last part.
    QString line = text;
    winsize size{};
    // The width is read each time, so a resized window applies at the next redraw; when the stream
    // is no terminal the ioctl fails and the line is kept whole. A line exactly as wide as the
    // window is cut too.
    if (::ioctl(::fileno(m_progress), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.truncate(size.ws_col - 1);
    // Carriage return, the line, and blanks over what a longer line left.
    const int width = int(line.size());
    // Blanks cover what an earlier, longer line left: after 60 columns, a 50-column line is
    // followed by 10 blanks.
    CommandLineHelp::Print(m_progress,
                           QLatin1Char('\r') + line + QString(std::max(0, m_lastWidth - width), QLatin1Char(' ')));
    m_lastWidth = width;
    m_lineShown = true;
}

void TTerminalOutputer::EndLine()
{
    // A newline only after a drawn line, so an item without progress leaves no blank line; the
    // width is reset so the next line pads nothing.
    if (m_lineShown)
        CommandLineHelp::Print(m_progress, QStringLiteral("\n"));
    m_lineShown = false;
    m_lastWidth = 0;
}

void TTerminalOutputer::KeepTold()
{
    // An unnamed row is not kept, so a DoStart before any SetItemSource adds no row.
    if (m_current.Name.isEmpty())
        return;
    m_rows.push_back(m_current);
    m_current = TItemRow();
}

void TTerminalOutputer::DoStart()
{
    TLogConvertOutputer::DoStart();
    // A named row still pending, an item that never got a count, is saved before the new item's
    // counts begin.
    KeepTold();
    m_current = TItemRow();
    m_ended = false;
    // So low that the first DoProgress of an item draws at once.
    m_lastShown = -1e18;
}

void TTerminalOutputer::DoProgress()
{
    TLogConvertOutputer::DoProgress();
    const TConvertStatus& s = *Status();
    const double now = TConvertStatus::TickCount();
    if (now - m_lastShown < RedrawIntervalMs)
        return;
    m_lastShown = now;
    // Converted is the done count and Errors the rejected count.
    ShowLine(ProgressLine(CurrentName(), s.Converted, s.TotalRows, s.Errors, s.ElapsedMs()));
}

void TTerminalOutputer::DoEnd()
{
    TLogConvertOutputer::DoEnd();
    const TConvertStatus& s = *Status();
    // Converted+Errors as the total makes the final line read "N of N" with no time left; the
    // elapsed time is the status's end minus start.
    ShowLine(ProgressLine(CurrentName(), s.Converted, s.Converted + s.Errors, s.Errors, s.EndTime - s.StartTime));
    EndLine();
    // What happened to values without refusing a row, under the item's line.
    for (const QString& line : s.Summary)
        CommandLineHelp::Print(m_progress,
                               QStringLiteral("  ") + LogSafeText(line, QLatin1StringView("\n")) + QLatin1Char('\n'));
    // Kept for SetItemSource and SetItemCount; m_ended tells them these counts belong to the
    // current item.
    m_current.Read = qint64(s.Converted) + s.Errors;
    m_current.Written = s.Converted;
    m_current.Rejected = s.Errors;
    m_current.Seconds = (s.EndTime - s.StartTime) / 1000.0;
    m_ended = true;
}

void TTerminalOutputer::Reset()
{
    // Forgets the rows and verify lines of an earlier run; the item total and the line on screen
    // are left as they are.
    m_rows.clear();
    m_verifyLines.clear();
    m_current = TItemRow();
}

void TTerminalOutputer::SetItemSource(const QString& name)
{
    // Told when an item is over; an item that failed before its end has no
    // counts of its own (and is told no count either).
    EndLine();
    // A row named earlier that never got a count is saved first.
    KeepTold();
    // Counts from a DoEnd that came before the name are kept; otherwise the row starts empty.
    if (!m_ended)
        m_current = TItemRow();
    m_current.Name = plainName(name);
}

void TTerminalOutputer::SetItemStatus(const QString& status)
{
    // Any status other than "Success" or "Partly" shows as "failed".
    m_current.Result = status == QLatin1String("Success") ? QStringLiteral("ok")
        : status == QLatin1String("Partly")               ? QStringLiteral("partly")
                                                          : QStringLiteral("failed");
}

void TTerminalOutputer::SetItemCount(int records)
{
    // After DoEnd the read count, which includes rejected rows, stays; without one the given count
    // stands for rows read too. The row is then stored and the next item starts clean.
    if (!m_ended)
        m_current.Read = records;
    m_current.Written = records;
    m_rows.push_back(m_current);
    m_current = TItemRow();
    m_ended = false;
}

void TTerminalOutputer::AllDone(int totalRecords)
{
    EndLine();
    KeepTold();
    // Items that shared one writer are undone together when a later one
    // fails (a Replace rolled back): the run's total says so.
    qint64 told = 0;
    for (const TItemRow& r : m_rows)
        told += r.Written;
    // When the run's total is below the sum written, e.g. two rows with 100 and 50 written and a
    // total of 0, every row that wrote rows and did not fail shows 0 written and "rolled back".
    if (totalRecords < told)
        for (TItemRow& r : m_rows)
            if (r.Written > 0 && r.Result != QLatin1String("failed")) {
                r.Written = 0;
                r.Result = QStringLiteral("rolled back");
            }
    // At least 4 wide, so the header "item" fits.
    int nameWidth = 4;
    for (const TItemRow& r : m_rows)
        nameWidth = std::max(nameWidth, int(r.Name.size()));
    const auto row = [nameWidth](const QString& name, const QString& read, const QString& written,
                                 const QString& rejected, const QString& seconds, const QString& result) {
        // Fixed column widths: read 10, written 10, rejected 8, seconds 9.
        return name.leftJustified(nameWidth) + QStringLiteral("  ") + read.rightJustified(10) + QStringLiteral("  ")
            + written.rightJustified(10) + QStringLiteral("  ") + rejected.rightJustified(8) + QStringLiteral("  ")
            + seconds.rightJustified(9) + QStringLiteral("  ") + result + QLatin1Char('\n');
    };
    QString text = row(QStringLiteral("item"), QStringLiteral("read"), QStringLiteral("written"),
                       QStringLiteral("rejected"), QStringLiteral("seconds"), QStringLiteral("result"));
    qint64 read = 0;
    qint64 written = 0;
    qint64 rejected = 0;
    double seconds = 0;
    int ok = 0;
    for (const TItemRow& r : m_rows) {
        text += row(r.Name, QString::number(r.Read), QString::number(r.Written), QString::number(r.Rejected),
                    QString::number(r.Seconds, 'f', 2), r.Result);
        read += r.Read;
        written += r.Written;
        rejected += r.Rejected;
        seconds += r.Seconds;
        ok += r.Result == QLatin1String("ok") ? 1 : 0;
    }
    text += row(QStringLiteral("total"), QString::number(read), QString::number(written), QString::number(rejected),
                QString::number(seconds, 'f', 2),
                QStringLiteral("%1 of %2 ok").arg(ok).arg(std::max<qsizetype>(m_itemTotal, m_rows.size())));
    for (const QString& line : std::as_const(m_verifyLines))
        text += line + QLatin1Char('\n');
    // Cleared so a later AllDone does not print the same verify lines again.
    m_verifyLines.clear();
    CommandLineHelp::Print(m_summary, text);
}
