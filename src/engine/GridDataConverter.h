#pragma once

#include "engine/ConvertStatus.h"

#include <QString>

#include <exception>

class TConvertItemBase;
class TDataReader;
class TDataWriter;
class TBadFileCreator;

// The record-by-record loop of one conversion item, with error counting,
// stop rules and status events. Failures inside a record are counted and
// recorded; they never end the item.
class TIterativeConverter {
public:
    virtual ~TIterativeConverter();

    virtual void Init() {}
    virtual void StartConvert();
    virtual void EndRecords() {}
    virtual void EndConvert();
    virtual void Finish() {}
    virtual bool NothingToConvert() const { return false; }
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
    // Ends the loop before the next record.
    void Stop() { m_stop = true; }
    bool IsStopped() const { return m_stop; }

    TConvertStatus& Status() { return m_status; }
    const TConvertStatus& Status() const { return m_status; }
    int LoopPassCount() const { return m_loopPassCount; }
    const QString& CurrentStep() const { return m_currentStep; }
    int LoggedErrorCount() const { return m_loggedErrors; }

protected:
    void RecordLoop();
    bool StopRequested();
    void UpdateProgress(bool atEnd);
    // An error of one record: last error, OnError, and the first five
    // exception texts of the item at error level.
    void RecordMessage(const QString& message, const QString& exceptionMessage);
    // A failure of a whole step: "On record index <n>, <message>".
    void RecordException(const QString& message);

    bool m_stop = false;
    int m_errorsToAllow = 0;
    TConvertStatus m_status;
    int m_loggedErrors = 0;
    int m_loopPassCount = 0;
    QString m_currentStep;

private:
    double m_lastEventPump = 0;
};

// The converter that reads a data reader and writes a data writer, both
// taken from the conversion item.
class TGridDataConverter : public TIterativeConverter {
public:
    ~TGridDataConverter() override;

    void SetConvertItem(TConvertItemBase* item) { m_item = item; }
    TConvertItemBase* ConvertItem() const { return m_item; }

    void Init() override;
    void StartConvert() override;
    void EndRecords() override;
    void EndConvert() override;
    void Finish() override;
    bool NothingToConvert() const override;
    bool HasNext() const override;
    void Next() override;
    void ConvertOneRecord() override;
    bool CountUnknown() const override;
    void CalcTotalRows() override;
    int RecNo() const override;

    // A writer shared by several items gets AfterWork with the last of them;
    // when the run ends before that item (a stop, a failed item), the
    // executor finishes the writer here so nothing written is left pending.
    bool WriterStarted() const { return m_writerStarted; }
    void FinishStartedWriter();

private:
    void HandleReadError(const std::exception& e);
    void HandleSetValueError(const std::exception& e, int column, const QString& value);
    void HandleWriteError(const std::exception& e);

    TConvertItemBase* m_item = nullptr;
    int m_columnCount = 0;
    TDataReader* m_reader = nullptr;
    TDataWriter* m_writer = nullptr;
    TBadFileCreator* m_badFile = nullptr;
    bool m_writerStarted = false;
};
