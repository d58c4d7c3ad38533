#pragma once

#include "base/Exception.h"
#include "base/RttiUtil.h"
#include "engine/DataReader.h"
#include "engine/RunState.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TTableStruct;

// The target cannot take more rows (its connection is gone, or it gave up
// waiting for a lock): the conversion item ends at once. Reason says which
// ("connection to the target lost"), NotWritten how many rows handed to the
// writer did not reach the target.
class ETargetLost : public Exception {
public:
    ETargetLost(QString reason, const QString& message, int notWritten)
        : Exception(message), m_reason(std::move(reason)), m_notWritten(notWritten)
    {}
    const QString& Reason() const { return m_reason; }
    int NotWritten() const { return m_notWritten; }

private:
    QString m_reason;
    int m_notWritten;
};

// What a write that ended before its last row left in the target: a line for
// the run's log, and whether nothing of the write was kept (a load that
// replaces a table's rows is undone as a whole).
struct TCancelledWrite {
    QString Note;
    bool NothingKept = false;
};

// A target of rows. Calling order: BeforeWork once; per record StartRecord,
// SetValue for each column in ascending position, Write; FlushBatch once
// after the last record when IsBatchWrite; then AfterWork once when every
// row of the source was handed over, or CancelWork when the write ends before
// that (a stop, a failure of the source, the target or the rejected-rows
// file). The batch texts are read only right after a failed Write or
// FlushBatch. Write, FlushBatch and AfterWork raise ETargetLost when the
// target went away.
class TDataWriter : public TObject {
public:
    TARNWELL_CLASS_NAME(TDataWriter)

    // The target's column names in write order; reader column i feeds column i.
    virtual QStringList GetFieldNames() const = 0;
    virtual void BeforeWork() {}
    virtual void AfterWork() {}
    // Ends a write that did not get every row: the target undoes what it
    // can and says what it kept. Never raises.
    virtual TCancelledWrite CancelWork()
    {
        try {
            AfterWork();
        } catch (const std::exception&) {
            // nothing more to undo
        }
        return {};
    }
    virtual void StartRecord() {}
    // type: what the value was in the source, where the reader knows
    // (TDataReader::ColumnType): a number of the source is written as the
    // number it is, never read through a text convention.
    virtual void SetValue(int index, const QString& value, TValueType type)
    {
        (void)index;
        (void)value;
        (void)type;
    }
    // Sets a column to a value as the source holds it, when the target takes
    // it exactly as the texts would give it (same stored value, same refused
    // rows, same rejected-rows lines) without the texts; false when it does
    // not, and the caller sets the value's text instead. Never raises.
    virtual bool SetRawValue(int index, const TRawValue& value)
    {
        (void)index;
        (void)value;
        return false;
    }
    // Whether SetRawValue may take values at all (the loop reads no raw
    // value for a writer that never takes one).
    virtual bool TakesRawValues() const { return false; }
    virtual void Write() {}
    // True when records are queued and written in batches, so that a failure
    // concerns a whole batch.
    virtual bool IsBatchWrite() const { return false; }
    // The rows of the batch that failed, for the rejected-rows file: lines
    // of the rejected-rows file's own form (TBadFileCreator::FormatLine).
    virtual QString GetBatchText() const { return QString(); }
    // The write-error lines of the batch that failed.
    virtual QString GetErrorText() const { return QString(); }
    // How many records of the failed batch also failed on their own.
    virtual int GetBatchRecordCount() const { return 0; }
    virtual void FlushBatch() {}
    virtual QString GetDestDesc() const { return QString(); }
    virtual bool NeedInitBySourceTableStruct() const { return true; }
    virtual void InitBySourceTableStruct(TTableStruct* sourceStruct) { (void)sourceStruct; }
    virtual bool NeedReadSourceSample() const { return false; }
    virtual void ReadSourceSample(const TSampleRows& sample) { (void)sample; }
    // How each column (by position) takes its values, so that the loop asks
    // the reader for that form (JsonValue, BytesValue, else FilteredValue).
    // Known after BeforeWork; empty when every column takes text.
    virtual QList<TValueForm> ValueForms() const { return {}; }
    // Lines for the item's summary on what the write did to values without
    // refusing them (values a marker rule wrote as NULL, per column), since
    // the last call.
    virtual QStringList TakeSummary() { return {}; }
    // What preparing the write found that the user should know of (the date
    // layout auto detect took where another read the sample too); handed out once.
    virtual QStringList TakeNotes() { return {}; }

    // A target this run created may be altered so that every record arrives
    // whole: a column for a field met after the target was made, a wider
    // type for a value its column cannot hold. No other target is ever
    // altered; there such a value refuses its row.
    virtual bool CanAlterTarget() const { return false; }
    // The columns (by position) whose type cannot hold the record's values.
    virtual QList<int> ColumnsToWiden(const QStringList& values, const QList<TValueType>& types) const
    {
        (void)values;
        (void)types;
        return {};
    }
    // Widens a column to hold the value (called with no rows waiting, before
    // StartRecord); answers a line for the log. Raises when it cannot.
    virtual QString WidenColumn(int index, const QString& value, TValueType type);
    // Adds a column after the last one for a field met late, typed by its
    // first value (called with no rows waiting); answers a line for the log.
    // Raises when it cannot.
    virtual QString AddColumn(const QString& field, const QString& value, TValueType type);

    // Chunked writes, for runs that can go on after a cut: BeforeWork opens a
    // transaction and CommitChunk commits what was written (with whatever
    // else ran on the target's connection meanwhile, the run state) and opens
    // the next; AfterWork commits the last. Answers why the target cannot,
    // empty when it will (set before BeforeWork).
    virtual QString SetChunked(bool on)
    {
        (void)on;
        return QStringLiteral("the target cannot commit in chunks");
    }
    virtual bool Chunked() const { return false; }
    // Called with no rows waiting (after FlushBatch): runs saveState inside
    // the write's transaction (the run state goes to the target with the
    // rows), then commits and opens the next chunk unless this is the last.
    // Raises ETargetLost when the target went away.
    virtual void SaveChunk(const std::function<void()>& saveState, bool commit)
    {
        (void)commit;
        saveState();
    }
    // Undoes what was written since the last committed chunk and goes on
    // with the next (an item of a shared write that ended early). Never raises.
    virtual void RollbackChunk() {}
    // The store of run state on the target's side, or null when it has none.
    virtual std::unique_ptr<TRunStateStore> NewRunStateStore() { return nullptr; }

    // Comparing instead of writing: StartVerify takes BeforeWork's place and
    // the rows go where they can be compared with the target; EndVerify
    // takes AfterWork's and compares. keyColumn: the target column that
    // holds the source's key (empty when none does); wholeSource: the rows
    // are every row of the source, so a target row without one is extra;
    // refused: rows the columns refused on the way. CancelWork ends a
    // comparison that did not get every row.
    virtual QString StartVerify() { return QStringLiteral("the target cannot be compared with its source"); }
    // shared: other items write the same table (no comparison by count).
    virtual TVerifyResult EndVerify(const QString& keyColumn, bool wholeSource, bool shared, qint64 refused)
    {
        (void)keyColumn;
        (void)wholeSource;
        (void)shared;
        (void)refused;
        return {};
    }
    // Child tables: the lists of each record go, as the reader's child rows
    // (TDataReader::ChildRows), into tables named after the target with
    // the target's key (the column sourceColumns' "_id" feeds) and their
    // positions (set before BeforeWork). Answers why the target cannot,
    // empty when it will.
    virtual QString SetChildTables(bool on, const QStringList& sourceColumns)
    {
        (void)sourceColumns;
        return on ? QStringLiteral("the target takes no child tables") : QString();
    }
    // The current record's child rows, given before Write, and its lists
    // (TDataReader::Lists) for a rejected row.
    virtual void SetChildRows(std::vector<TChildRow>& rows, const TListsText& lists)
    {
        (void)rows;
        (void)lists;
    }

    // Whether several writers, each on a connection of its own, may write
    // the rows of one item side by side, each with its own BeforeWork …
    // AfterWork, and keep every promise of the load (sourceColumns: the
    // reader's column names, by position; keysOneKind: the source's keys are
    // all of one kind, so no two read as one text): answers why not, empty
    // when they may.
    virtual QString SharedWriteRefusal(const QStringList& sourceColumns, bool keysOneKind) const
    {
        (void)sourceColumns;
        (void)keysOneKind;
        return QStringLiteral("the target takes its rows through one writer");
    }
    // Set before BeforeWork when the run is to be verified: the writer notes
    // whether the target held rows before (a comparison without a key needs
    // a target with nothing but this run's rows).
    virtual void SetVerifyPlanned(bool on) { (void)on; }

    // The loop tells the writer, before each record, the reader's number of
    // it (the number every log line uses), and once per item how many
    // columns the reader gives (a rejected row is kept with that many values).
    void SetRowNumber(int number) { m_rowNumber = number; }
    int RowNumber() const { return m_rowNumber; }
    void SetSourceColumnCount(int count) { m_sourceColumnCount = count; }
    int SourceColumnCount() const { return m_sourceColumnCount; }

    // "DataWriter class " + class name + CR LF + " Desc: " + GetDestDesc.
    QString GetDescription() const;

private:
    int m_rowNumber = 0;
    int m_sourceColumnCount = 0;
};
