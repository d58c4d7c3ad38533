/*
 * Binds a conversion status's events to an outputer's handlers, and writes the log outputer's
 * lines to its log file. Attach points each status callback at a virtual Do handler. The log
 * outputer writes the status's last error, stop message or note as it comes; at the end it writes
 * both descriptions, a count-and-elapsed line and each summary line.
 */
#include "engine/Outputer.h"

#include "base/Log.h"
#include "engine/ConvertStatus.h"

#include <cmath>

void TOutputer::WriteLine(const QString& text)
{
    TFileLogAppender::AppendLine(m_logFileName, text);
}

void TConvertOutputer::Attach()
{
    // Without a status nothing is bound. The lambdas capture this, so the outputer must outlive
    // every firing of them, and a later Attach to the same status replaces them.
    if (!m_status)
        return;
    m_status->OnError = [this](TConvertStatus&) { DoError(); };
    m_status->OnMessage = [this](TConvertStatus&) { DoMessage(); };
    m_status->OnStart = [this](TConvertStatus&) { DoStart(); };
    m_status->OnEnd = [this](TConvertStatus&) { DoEnd(); };
    m_status->OnProgress = [this](TConvertStatus&) { DoProgress(); };
    m_status->OnNote = [this](TConvertStatus&) { DoNote(); };
}

void TLogConvertOutputer::DoError()
{
    WriteLine(Status()->LastError);
}

void TLogConvertOutputer::DoMessage()
{
    WriteLine(Status()->StopMessage);
}

void TLogConvertOutputer::DoNote()
{
    WriteLine(Status()->Note);
}

void TLogConvertOutputer::DoEnd()
{
    const TConvertStatus& s = *Status();
    if (!s.SourceDesc.isEmpty() && !s.DestDesc.isEmpty()) {
        WriteLine(s.SourceDesc);
        WriteLine(s.DestDesc);
    }
    QString line = QStringLiteral("%1 records    Elapsed: ").arg(s.Converted) + FormatElapsed(s.EndTime - s.StartTime);
    if (s.Errors > 0)
        line += QStringLiteral(".  %1 rows can not convert.").arg(s.Errors);
    WriteLine(line);
    for (const QString& summary : s.Summary)
        WriteLine(summary);
}

QString TLogConvertOutputer::FormatElapsed(double milliseconds)
{
    // Zero or negative gives "00:00:00.000". For example, 3723456.7 ms floors to 3723456: 456 ms,
    // 3 s, 2 min and 1 h, which gives "01:02:03.456". Hours never wrap.
    const qint64 total = milliseconds <= 0 ? 0 : qint64(std::floor(milliseconds));
    const qint64 ms = total % 1000;
    const qint64 seconds = (total / 1000) % 60;
    const qint64 minutes = (total / 60000) % 60;
    const qint64 hours = total / 3600000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(ms, 3, 10, QLatin1Char('0'));
}
