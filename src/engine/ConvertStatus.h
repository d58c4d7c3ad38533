#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The counters, texts and events of a running conversion item, observed by
// the outputers.
class TConvertStatus {
public:
    using Event = std::function<void(TConvertStatus& sender)>;

    Event OnStart;
    Event OnEnd;
    Event OnError;
    Event OnMessage;
    Event OnProgress;
    Event OnNote;

    qint32 TotalRows = 0; // the reader's count at start; -1 when unknown
    qint32 Converted = 0;
    qint32 Errors = 0;
    double StartTime = 0; // milliseconds of the tick counter
    double EndTime = 0;
    QString StopMessage;
    // Something the user should know of that ends nothing (a field that is
    // not copied, a target column that receives nothing).
    QString Note;
    QString LastError;
    // Lines the item's summary adds after its counts: what happened to values
    // without refusing a row (a field not copied, values a marker rule wrote
    // as NULL, a column widened). Emptied at Start.
    QStringList Summary;
    QString SourceDesc;
    QString DestDesc;

    // Milliseconds since an arbitrary fixed point; only differences matter.
    static double TickCount();

    double ElapsedMs() const { return TickCount() - StartTime; }
    void Start();
    void End();
    // A clean item whose count differs from the reader's estimate: the total
    // becomes what was converted.
    void SettleTotal();

    // The events by kind, for code that passes them on (the workers of a
    // parallel run tell the run's outputers).
    enum class TEventKind { Start, End, Error, Message, Progress, Note };
    Event& Handler(TEventKind kind);
    // The counters and texts of another status; the events stay.
    void CopyData(const TConvertStatus& from);
    static void Raise(const Event& event, TConvertStatus& sender)
    {
        if (event)
            event(sender);
    }
};
