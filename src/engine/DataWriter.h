#pragma once

#include "base/RttiUtil.h"
#include "engine/DataReader.h"

#include <QString>
#include <QStringList>

class TTableStruct;

// A target of rows. Calling order: BeforeWork once; per record StartRecord,
// SetValue for each column in ascending position, Write; FlushBatch once
// after the last record when IsBatchWrite; AfterWork once. The batch texts
// are read only right after a failed Write or FlushBatch.
class TDataWriter : public TObject {
public:
    TARNWELL_CLASS_NAME(TDataWriter)

    // The target's column names in write order; reader column i feeds column i.
    virtual QStringList GetFieldNames() const = 0;
    virtual void BeforeWork() {}
    virtual void AfterWork() {}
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
    // The rows of the batch that failed, for the rejected-rows file.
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

    // "DataWriter class " + class name + CR LF + " Desc: " + GetDestDesc.
    QString GetDescription() const;
};
