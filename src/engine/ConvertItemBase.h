#pragma once

#include "engine/BadFileCreator.h"
#include "engine/RunState.h"

class TDataReader;
class TDataWriter;

// What the conversion loop needs of the item it converts: the reader and the
// writer wired for it, its rejected-rows file and its error allowance, and
// whether its writer is shared by several items (so that it is started with
// the first of them and finished with the last). The session's conversion
// item implements it from the options of the item being converted.
class TConvertItemBase {
public:
    TConvertItemBase() : m_badFile(std::make_unique<TBadFileCreator>()) {}
    virtual ~TConvertItemBase() = default;
    TConvertItemBase(const TConvertItemBase&) = delete;
    TConvertItemBase& operator=(const TConvertItemBase&) = delete;

    // Prepares source and target and takes the reader and the writer.
    virtual void Prepare() = 0;
    // Starts the rejected-rows file on the opened reader and checks the
    // column counts.
    virtual void DoAfterDataReaderOpen() = 0;
    virtual bool CanConvert() const = 0;
    virtual int ErrorsToAllow() const = 0;
    virtual bool IsNTo1() const = 0;
    virtual bool IsFirst() const = 0;
    virtual bool IsLast() const = 0;
    // What preparing the item found that the user should know of and that
    // ends nothing; each note is handed out once.
    virtual QStringList TakeNotes() { return {}; }

    TDataReader* DataReader() const { return m_reader; }
    TDataWriter* DataWriter() const { return m_writer; }
    TBadFileCreator& BadFileCreator() const { return *m_badFile; }
    // What the run asks of the item beyond copying it (resume, marks, verify).
    TRunPlan& Plan() { return m_plan; }
    const TRunPlan& Plan() const { return m_plan; }

protected:
    TDataReader* m_reader = nullptr;
    TDataWriter* m_writer = nullptr;

private:
    std::unique_ptr<TBadFileCreator> m_badFile;
    TRunPlan m_plan;
};
