#pragma once

#include <QString>

#include <functional>

// The exception report: shows a failure's message to the user. The windows
// install a dialog; without one the message goes to standard error.
using ExceptionReportHandler = std::function<void(const QString& message)>;

void SetExceptionReportHandler(ExceptionReportHandler handler);
void ShowExceptionReport(const QString& message);
