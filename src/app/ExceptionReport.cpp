/*
 * Keeps one process-wide report handler. ShowExceptionReport calls it when set; otherwise it
 * prints the message to standard error in the local 8-bit encoding.
 */
#include "app/ExceptionReport.h"

#include <cstdio>

namespace {

ExceptionReportHandler& handler()
{
    static ExceptionReportHandler h;
    return h;
}

} // namespace

void SetExceptionReportHandler(ExceptionReportHandler h)
{
    handler() = std::move(h);
}

void ShowExceptionReport(const QString& message)
{
    if (handler()) {
        handler()(message);
        return;
    }
    std::fprintf(stderr, "Tarnwell: %s\n", message.toLocal8Bit().constData());
}
