#pragma once

#include <QString>
#include <QStringList>

#include "engine/RunState.h"

#include <functional>
#include <memory>

class TTaskSession;
class TConvertSession;
class TOutputer;
class TConvertOutputer;
class TBatchOutputer;
class TGridDataConverter;
class TPartItem;
class QTemporaryDir;

// A copy of a session whose options read and write through connections of
// its own: what a worker of a parallel run converts.
class TSessionCopy {
public:
    virtual ~TSessionCopy() = default;
    virtual TConvertSession& Session() = 0;
};
// Makes such a copy of a session from its options as written to a file
// (the application knows the connections to copy).
using TSessionCopier =
    std::function<std::unique_ptr<TSessionCopy>(const TConvertSession& original, const QString& optionsFile)>;

// Runs a session and reports it through an outputer.
class TSessionExecutor {
public:
    virtual ~TSessionExecutor() = default;

    virtual void SetSession(TTaskSession* session) { m_session = session; }
    TTaskSession* Session() const { return m_session; }
    virtual bool Execute() = 0;
    virtual void Stop() = 0;
    virtual void RunItems() = 0;

    void SetOutputer(TOutputer* outputer) { m_outputer = outputer; }
    void SetBatchOutputer(TBatchOutputer* batchOutputer) { m_batchOutputer = batchOutputer; }

protected:
    TTaskSession* m_session = nullptr;
    TOutputer* m_outputer = nullptr;
    TBatchOutputer* m_batchOutputer = nullptr;
};

// Runs every item of a conversion session: configures the conversion item,
// runs the converter, classifies the item (Success, Partly, Failed) and
// reports totals. No failure of one item stops the run.
class TConvertSessionExecutor : public TSessionExecutor {
public:
    TConvertSessionExecutor();
    ~TConvertSessionExecutor() override;

    void SetSession(TTaskSession* session) override;
    bool Execute() override;
    void Stop() override;
    void RunItems() override;

    // In window mode a run first keeps a copy of its session ("recent.<ext>"
    // in the application-data folder) and shows logged errors at its end.
    void SetWindowMode(bool windowMode) { m_windowMode = windowMode; }
    bool WindowMode() const { return m_windowMode; }

    // How workers of a parallel run ("Parallel" above 1) get their copies
    // of the session; without it every item runs on one connection.
    void SetSessionCopier(TSessionCopier copier) { m_copier = std::move(copier); }

    TGridDataConverter& Converter() const { return *m_converter; }
    int Total() const { return m_total; }
    bool IsStopped() const { return m_stop; }
    // Items of the last run that failed or converted only partly.
    int FailedItemCount() const { return m_failedItems; }

private:
    void Report(const QString& text);
    void ReportItemFailure(const std::exception& e, const QString& place);
    // tellBatch: tells the batch outputer the item failed (by default as the
    // item the session is set up for).
    void ReportItemFailure(const QString& message, const QString& place,
                           const std::function<void()>& tellBatch = nullptr);
    void TellBatchOutputer(const QString& status);
    void TellBatchOutputer(const QString& status, const QString& source, const QString& target, int converted);
    void WriteLine(const QString& text);
    void KeepDiagnosticCopy();
    // The item's key in the run-state table: "<source> -> <target>".
    QString ItemKey() const;
    // What the session asks beyond copying, for the item configured now.
    void PlanItem(bool verifyPass, const QString& mark);
    // Compares the configured item; reports the lines; true when it passed.
    bool VerifyItem(const QString& itemName);
    // Workers for item index: the session's options as the run began, on
    // connections of their own, configured for the item.
    void PlanParallel(int index);
    std::unique_ptr<TPartItem> NewPart(int index);
    // Why the items cannot run side by side, each on a worker of its own;
    // empty when they can.
    QString LanesRefusal() const;
    // Runs the items on up to Parallel workers at once; what each item
    // told (its log lines, its outputers' events) is passed on item by item
    // in item order. succeeded/failed: the items' names by outcome; answers
    // how many items were started.
    int RunLanes(QStringList& succeeded, QStringList& failed, bool& complete);

    TConvertSession* m_convertSession = nullptr;
    std::unique_ptr<TGridDataConverter> m_converter;
    int m_itemCount = 0;
    int m_total = 0;
    int m_failedItems = 0;
    bool m_stop = false;
    bool m_windowMode = false;
    TRunStateKeeper m_keeper;
    TSessionCopier m_copier;
    // The session's options as the run began, for the workers' copies.
    std::unique_ptr<QTemporaryDir> m_snapshot;
};
