#pragma once

#include <QString>

class TConvertStatus;

// Where a run reports: the lines of the run, appended with time stamps to
// the log file when one is named.
class TOutputer {
public:
    virtual ~TOutputer() = default;

    virtual void Attach() = 0;
    virtual void Clear() {}
    virtual void WriteLine(const QString& text);

    const QString& LogFileName() const { return m_logFileName; }
    void SetLogFileName(const QString& fileName) { m_logFileName = fileName; }

private:
    QString m_logFileName;
};

// An outputer that follows the events of a conversion's status.
class TConvertOutputer : public TOutputer {
public:
    // Subscribes the handlers below to the status's events.
    void Attach() override;

    virtual void DoError() = 0;
    virtual void DoMessage() = 0;
    virtual void DoStart() = 0;
    virtual void DoEnd() = 0;
    virtual void DoProgress() = 0;
    virtual void DoNote() {}

    void SetStatus(TConvertStatus* status) { m_status = status; }
    TConvertStatus* Status() const { return m_status; }

private:
    TConvertStatus* m_status = nullptr;
};

// The outputer of unattended runs: errors, stop messages and one summary
// line per item go to the log file.
class TLogConvertOutputer : public TConvertOutputer {
public:
    explicit TLogConvertOutputer(const QString& logFile = QString()) { SetLogFileName(logFile); }

    void DoError() override;
    void DoMessage() override;
    void DoStart() override {}
    void DoEnd() override;
    void DoProgress() override {}
    void DoNote() override;

    // "%.2d:%.2d:%.2d.%.3d": hours (not limited to 24), minutes, seconds, milliseconds.
    static QString FormatElapsed(double milliseconds);
};

// Progress over the items of a many-item run (the windows give the bodies).
class TBatchOutputer {
public:
    virtual ~TBatchOutputer() = default;
    virtual void SetItemSource(const QString& name) = 0;
    virtual void SetItemStatus(const QString& status) = 0;
    virtual void SetItemCount(int records) = 0;
    virtual void SetItemTarget(const QString& name) = 0;
    virtual void Reset() = 0;
    virtual void SetItemTotal(int items) = 0;
    virtual void AllDone(int totalRecords) = 0;
    virtual void ShowMessage(const QString& text) = 0;
    // What comparing an item's source with its target found (the lines the
    // log has too), for the run's summary.
    virtual void AddVerifyLines(const QStringList& lines) { (void)lines; }
};
