#pragma once

#include "base/Exception.h"
#include "base/RttiUtil.h"
#include "engine/DataReader.h"

#include <QString>
#include <QStringList>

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
    virtual void SetValue(int index, const QString& value)
    {
        (void)index;
        (void)value;
    }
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
