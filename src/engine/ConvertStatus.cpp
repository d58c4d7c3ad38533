#include "engine/ConvertStatus.h"

#include <QElapsedTimer>

double TConvertStatus::TickCount()
{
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

void TConvertStatus::SettleTotal()
{
    if (Converted != TotalRows && Errors == 0)
        TotalRows = Converted;
}
