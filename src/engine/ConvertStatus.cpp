/*
 * Keeps the counters, texts and timing of one conversion item and raises its events on start and
 * end.
 */
#include "engine/ConvertStatus.h"

#include <QElapsedTimer>

double TConvertStatus::TickCount()
{
    // The clock starts on the first call, so ticks are fractional milliseconds since then.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(clock.nsecsElapsed()) / 1e6;
}

void TConvertStatus::Start()
{
    Converted = 0;
    Errors = 0;
    StopMessage.clear();
    LastError.clear();
    Summary.clear();
    StartTime = TickCount();
    Raise(OnStart, *this);
}

void TConvertStatus::End()
{
    EndTime = TickCount();
    Raise(OnEnd, *this);
}

TConvertStatus::Event& TConvertStatus::Handler(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Start: return OnStart;
    case TEventKind::End: return OnEnd;
    case TEventKind::Error: return OnError;
    case TEventKind::Message: return OnMessage;
    case TEventKind::Progress: return OnProgress;
    case TEventKind::Note: break;
    }
    return OnNote;
}

void TConvertStatus::CopyData(const TConvertStatus& from)
{
    // The copy takes every counter and text from `from`, then gets this status's handlers moved
    // in, so the events survive the assignment.
    TConvertStatus data = from;
    for (const TEventKind kind : {TEventKind::Start, TEventKind::End, TEventKind::Error, TEventKind::Message,
                                  TEventKind::Progress, TEventKind::Note})
        data.Handler(kind) = std::move(Handler(kind));
    *this = std::move(data);
}

void TConvertStatus::SettleTotal()
{
    // For example, 950 converted of an estimated 1000 with no errors sets the total to 950; any
    // error leaves the estimate.
    if (Converted != TotalRows && Errors == 0)
        TotalRows = Converted;
}
