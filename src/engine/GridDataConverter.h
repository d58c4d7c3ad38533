#pragma once

#include "engine/ConvertStatus.h"
#include "engine/DataWriter.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TConvertItemBase;
class TDataReader;
class TDataWriter;
class TBadFileCreator;

// What the workers of an item read in parts share: the item's error count
// against its allowance, a stop, its rejected-rows file, and what each has
// converted so far (for the progress).
struct TPartTally {
    explicit TPartTally(int parts) : Converted(size_t(parts)) {}
    int Allowance = 0; // 0: no limit
    std::atomic<int> Errors{0};
    std::atomic<int> LoggedErrors{0};
    std::atomic<bool> Stop{false};
    std::vector<std::atomic<int>> Converted;
    TBadFileCreator* BadFile = nullptr;
    bool OverAllowance() const { return Allowance > 0 && Errors.load() > Allowance; }
    // What the parts tell the item's outputers (a row's error, a note, why a
    // part ended), in the order they told it; the item's converter passes
    // them on from its own thread.
    using TEventKind = TConvertStatus::TEventKind;
    struct TEvent {
        TEventKind Kind;
        QString Text;
    };
    void Tell(TEventKind kind, const QString& text)
    {
        const std::lock_guard<std::mutex> guard(EventLock);
        Events.push_back({kind, text});
    }
    std::vector<TEvent> TakeEvents()
    {
        const std::lock_guard<std::mutex> guard(EventLock);
        return std::exchange(Events, {});
    }

private:
    std::mutex EventLock;
    std::vector<TEvent> Events;
};

// Threads that are joined however the scope that started them ends (a
// failure in between set the stop first, so that they end soon).
class TJoinedThreads {
public:
    explicit TJoinedThreads(std::atomic<bool>& stop) : m_stop(stop) {}
    ~TJoinedThreads() { JoinAll(); }
    TJoinedThreads(const TJoinedThreads&) = delete;
    TJoinedThreads& operator=(const TJoinedThreads&) = delete;
    template <class F>
    void Start(F&& work)
    {
        m_threads.emplace_back(std::forward<F>(work));
    }
    void JoinAll()
    {
        if (std::uncaught_exceptions() > 0)
            m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }

private:
    std::atomic<bool>& m_stop;
    std::vector<std::thread> m_threads;
};

// The conversion item of one worker of an item read in parts: the session's
// item over connections of the worker's own. Made and prepared on the
// thread that runs the item, converted on the worker's.
class TPartItem {
public:
    virtual ~TPartItem() = default;
    virtual TConvertItemBase& Item() = 0;
};
using TPartItemMaker = std::function<std::unique_ptr<TPartItem>()>;

// The record-by-record loop of one conversion item, with error counting,
// stop rules and status events. Failures inside a record are counted and
// recorded; they never end the item.
class TIterativeConverter {
public:
    virtual ~TIterativeConverter();

    virtual void Init() {}
    // Called instead of StartConvert … EndConvert when there is nothing to convert.
    virtual void SkipConvert() {}
    virtual void StartConvert();
    virtual void EndRecords() {}
    virtual void EndConvert();
    virtual void Finish() {}
    virtual bool NothingToConvert() const { return false; }
    // After each record's progress, before the next record.
    virtual void AfterRecord() {}
    virtual bool HasNext() const = 0;
    virtual void Next() = 0;
    virtual void ConvertOneRecord() = 0;
    virtual bool CountUnknown() const { return m_status.TotalRows == -1; }
    virtual void CalcTotalRows() = 0;
    virtual int RecNo() const = 0;

    // Runs the item: Init; unless there is nothing to convert StartConvert,
    // the records and EndConvert; Finish always. Failures of Init,
    // StartConvert and EndConvert reach the caller after Finish.
    bool Execute();
    // Init now; the next Execute (on another thread, say) goes on from
    // there. A failure finishes what Init began and reaches the caller.
    void InitAhead();
    // Ends the loop before the next record.
    void Stop() { m_stop = true; }
    // A stop of the whole run, set from another thread (the run's items side
    // by side): the loop ends before its next record once it is set.
    void SetRunStop(const std::atomic<bool>* stop) { m_runStop = stop; }
    bool IsStopped() const { return m_stop; }
    // True when the item ended before its last record: stopped, over its
    // error allowance, or ended early (EndEarly).
    bool EndedBeforeTheEnd() const { return m_stop || m_endedEarly || m_overAllowance; }
    bool EndedEarly() const { return m_endedEarly; }

    TConvertStatus& Status() { return m_status; }
    const TConvertStatus& Status() const { return m_status; }
    int LoopPassCount() const { return m_loopPassCount; }
    const QString& CurrentStep() const { return m_currentStep; }
    int LoggedErrorCount() const { return m_loggedErrors; }

protected:
    // Converts the records some other way than the loop (StartConvert …
    // EndConvert in one); false: the loop converts them.
    virtual bool RunInParts() { return false; }
    void RecordLoop();
    // Errors of records, counted for the item (and across its parts).
    void CountErrors(int count);
    bool StopRequested();
    void UpdateProgress(bool atEnd);
    // An error of one record: last error, OnError, and the first five
    // exception texts of the item at error level.
    void RecordMessage(const QString& message, const QString& exceptionMessage);
    // A failure of a whole step: "On record index <n>, <message>".
    void RecordException(const QString& message);
    // Ends the item before its next record because its source, its target or
    // its rejected-rows file failed: the message goes to the log at error
    // level and to the outputers; what was converted stays counted.
    void EndEarly(const QString& message);
    // Something the user should know of that ends nothing: to the log at
    // info level and to the outputers.
    void Note(const QString& text);

    std::atomic<bool> m_stop{false}; // Stop may come from another thread
    bool m_failed = false;           // a step raised: Finish runs after a failure
    bool m_endedEarly = false;
    bool m_overAllowance = false;
    // Rows handed to the writer that never reached the target.
    int m_notWritten = 0;
    int m_errorsToAllow = 0;
    // Notes and rows' errors go to the debug log only (a comparison, whose
    // rows the run reported already).
    bool m_quiet = false;
    TConvertStatus m_status;
    int m_loggedErrors = 0;
    int m_loopPassCount = 0;
    QString m_currentStep;

    // A worker of an item read in parts: what it shares with the others,
    // and which part it reads.
    TPartTally* m_tally = nullptr;
    int m_part = 0;
    const std::atomic<bool>* m_runStop = nullptr;

private:
    // Finish after a step raised; its own failure goes to the debug log.
    void FinishAfterFailure();

    double m_lastEventPump = 0;
    bool m_pumpEvents = false; // this thread handles the window's events
    bool m_initialised = false;
};

// The converter that reads a data reader and writes a data writer, both
// taken from the conversion item.
class TGridDataConverter : public TIterativeConverter {
public:
    ~TGridDataConverter() override;

    void SetConvertItem(TConvertItemBase* item) { m_item = item; }
    // Up to workers workers may convert an item side by side, each over an
    // item of its own (made by maker) reading a part of the records in key
    // order; an item they cannot share is converted by this one alone, and
    // a note says why.
    void SetParallel(int workers, TPartItemMaker maker)
    {
        m_workers = workers;
        m_partMaker = std::move(maker);
    }
    TConvertItemBase* ConvertItem() const { return m_item; }

    void Init() override;
    void StartConvert() override;
    void EndRecords() override;
    void EndConvert() override;
    void Finish() override;
    void SkipConvert() override;
    bool NothingToConvert() const override;
    bool HasNext() const override;
    void Next() override;
    void ConvertOneRecord() override;
    bool CountUnknown() const override;
    void CalcTotalRows() override;
    int RecNo() const override;

    // A writer shared by several items gets AfterWork with the last of them;
    // when the run ends before that item (a stop, a failed item), the
    // executor cancels the writer here (CancelWork), and gets its line for
    // the log.
    bool WriterStarted() const { return m_writerStarted; }
    TCancelledWrite CancelStartedWriter();
    // What the last cancelled write left (taken once, by the executor).
    TCancelledWrite TakeCancelled() { return std::exchange(m_cancelled, {}); }

    // Compares the item's source with its target instead of copying (the
    // rows go through the same conversions into a table of the target's
    // kind and are compared there). Nothing is written to the target or the
    // rejected-rows file, and the status and its events are left as they
    // were. Never raises: a comparison that cannot be made says why.
    TVerifyResult Verify();
    void AfterRecord() override;
    // The item was skipped: the cut run this run goes on with finished it.
    bool SkippedAsDone() const { return m_skipDone; }

protected:
    bool RunInParts() override;

private:
    // Why the item at hand cannot be converted in parts; empty when it can.
    QString PartsRefusal() const;
    // Makes this converter the worker of one part of an item.
    void JoinParts(TPartTally* tally, int part, const TReadRange& range)
    {
        m_tally = tally;
        m_part = part;
        m_partRange = range;
    }
    // Reads the record's values (in the forms the writer takes) into
    // m_texts and m_types; a value that cannot be read rejects the record.
    bool ReadRecord();
    // Reads one value's text into m_texts and m_types; false (the record
    // rejected) when it cannot be read.
    bool ReadText(int column);
    // For a target this run created: the fields met since the last record
    // get columns, and the columns that cannot hold this record's values
    // are widened, after the rows waiting are written. False when the item
    // ends here.
    bool TakeNewColumns();
    bool WidenForRecord();
    bool FlushBeforeAltering();
    // Writes the rows waiting in a batch writer; a failure is handled as a
    // write error or a lost target (atEnd: after the last record).
    void FlushWaiting(bool atEnd);
    void HandleReadError(const std::exception& e);
    void HandleSetValueError(const std::exception& e, int column, const QString& value);
    void HandleWriteError(const std::exception& e);
    // Keeps the reader's current row (or the rows of the writer's failed
    // batch) as rejected; when the rejected-rows file fails, the item ends.
    void KeepRejected(bool batch = false);
    // atEnd: after the last record (the batch flushed at the end).
    void HandleTargetLost(const ETargetLost& e, bool atEnd);
    // Ends the write of this item's writer when the item is the one that
    // finishes it: AfterWork when every row was handed over, else CancelWork.
    void EndWrite();
    void CancelWrite();
    // What the reader and the writer tell of the item's values (fields not
    // copied, values a marker made NULL) into the status's summary.
    void TakeSummary();
    // Chunked writes: the state of the rows handed over so far goes into the
    // chunk's transaction and the chunk commits (last: the item's final
    // state, committed with the write's end). False when the item ends here.
    bool Checkpoint(bool last);
    // Sets up the item's read range and chunks from its run plan.
    void PlanRun();

    TConvertItemBase* m_item = nullptr;
    int m_columnCount = 0;
    TDataReader* m_reader = nullptr;
    TDataWriter* m_writer = nullptr;
    TBadFileCreator* m_badFile = nullptr;
    bool m_writerStarted = false;
    bool m_readerStuck = false;  // Next failed: the reader stays on the last converted record
    bool m_targetLost = false;   // the writer raised ETargetLost: nothing more goes to it
    QList<TValueForm> m_forms;   // how each column takes its values; empty when all as text
    bool m_alterTarget = false;  // the writer's target was created in this run
    bool m_columnsFixed = false; // a column the reader added found none in the target
    QStringList m_texts;         // the record's values, and what each was in the source
    QList<TValueType> m_types;
    // Where the target is not altered, a value the writer takes as the
    // source holds it skips its text (m_raw[i] set by ReadRecord, m_isRaw[i]
    // true); the others are read as texts.
    std::vector<TRawValue> m_raw;
    std::vector<char> m_isRaw;
    TCancelledWrite m_cancelled;
    // The reader's lists go to child tables: each record's child rows are
    // read and handed to the writer before its Write.
    bool m_childRows = false;
    std::vector<TChildRow> m_children;
    bool m_verifyPass = false;
    bool m_chunked = false;
    bool m_skipDone = false;
    bool m_keepRejected = false;  // the rejected rows of the run this one goes on with stay
    bool m_verifyStarted = false; // the writer compares (StartVerify answered)
    int m_convertedAtCommit = 0;  // the item's rows in committed chunks
    int m_sinceChunk = 0;
    TVerifyResult m_verifyResult;
    int m_workers = 1;
    TPartItemMaker m_partMaker;
    TReadRange m_partRange; // a worker's part
};
