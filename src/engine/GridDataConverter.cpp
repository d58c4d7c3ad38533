#include "engine/GridDataConverter.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "engine/BadFileCreator.h"
#include "engine/ConvertItemBase.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "platform/ConfigSettings.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Pending window events are handled at most this often during a run: often
// enough for a responsive window and a timely stop, rarely enough to cost
// nothing on a large collection.
constexpr double EventPumpIntervalMs = 15.0;

void debug(const QString& text)
{
    TLog::Global().Debug(text);
}

} // namespace

// --- TIterativeConverter ----------------------------------------------------

TIterativeConverter::~TIterativeConverter()
{
    m_stop = true;
}

bool TIterativeConverter::Execute()
{
    m_failed = false;
    m_endedEarly = false;
    m_overAllowance = false;
    m_notWritten = 0;
    try {
        if (!std::exchange(m_initialised, false))
            Init();
        if (NothingToConvert()) {
            SkipConvert();
        } else if (!RunInParts()) {
            StartConvert();
            RecordLoop();
            EndConvert();
        }
    } catch (...) {
        FinishAfterFailure();
        throw;
    }
    Finish();
    return true;
}

void TIterativeConverter::FinishAfterFailure()
{
    m_failed = true;
    try {
        Finish();
    } catch (const std::exception& e) {
        debug(QStringLiteral("Finish after a failure: ") + ExceptionMessage(e));
    }
}

void TIterativeConverter::InitAhead()
{
    m_failed = false;
    m_initialised = false;
    try {
        Init();
    } catch (...) {
        FinishAfterFailure();
        throw;
    }
    m_initialised = true;
}

void TIterativeConverter::CountErrors(int count)
{
    m_status.Errors += count;
    if (m_tally)
        m_tally->Errors += count;
}

void TIterativeConverter::StartConvert()
{
    m_stop = false;
    m_endedEarly = false;
    m_overAllowance = false;
    m_notWritten = 0;
    m_loggedErrors = 0;
    // Window events are the run's thread's to handle (an item side by side
    // with others runs on a thread of its own).
    m_pumpEvents = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    CalcTotalRows();
    m_status.Start();
}

void TIterativeConverter::EndConvert()
{
    if (!EndedBeforeTheEnd())
        m_status.SettleTotal();
    m_status.End();
}

void TIterativeConverter::RecordLoop()
{
    m_loopPassCount = 0;
    m_currentStep = QStringLiteral("HasNext");
    while (HasNext() && !StopRequested()) {
        m_currentStep = QStringLiteral("ConvertOneRecord");
        ConvertOneRecord();
        m_currentStep = QStringLiteral("DoAfterConvertSome");
        UpdateProgress(false);
        AfterRecord();
        m_currentStep = QStringLiteral("Next");
        Next();
        ++m_loopPassCount;
    }
    EndRecords();
}

bool TIterativeConverter::StopRequested()
{
    if (m_runStop && *m_runStop)
        m_stop = true;
    if (m_stop || m_endedEarly)
        return true;
    if (m_tally) {
        // The part that goes over the allowance is not the only one to stop:
        // the item has failed. The item's converter says so, once.
        if (m_tally->OverAllowance())
            m_overAllowance = true;
        else if (m_tally->Stop)
            m_stop = true;
        else
            return !CountUnknown() && m_status.TotalRows != -1 && RecNo() > m_status.TotalRows;
        return true;
    }
    if (m_errorsToAllow > 0 && m_status.Errors > m_errorsToAllow) {
        m_overAllowance = true;
        m_status.StopMessage = QStringLiteral("Maxinum error count (%1) exceeded. ").arg(m_errorsToAllow);
        TLog::Global().Info(m_status.StopMessage);
        TConvertStatus::Raise(m_status.OnMessage, m_status);
        return true;
    }
    return !CountUnknown() && m_status.TotalRows != -1 && RecNo() > m_status.TotalRows;
}

void TIterativeConverter::UpdateProgress(bool atEnd)
{
    const int converted = RecNo() - m_status.Errors - m_notWritten - (atEnd ? 1 : 0);
    m_status.Converted = converted < 0 ? 0 : converted;
    if (m_tally) {
        m_tally->Converted[size_t(m_part)].store(m_status.Converted, std::memory_order_relaxed);
        return;
    }
    TConvertStatus::Raise(m_status.OnProgress, m_status);
    if (m_pumpEvents) {
        const double now = TConvertStatus::TickCount();
        if (now - m_lastEventPump >= EventPumpIntervalMs) {
            m_lastEventPump = now;
            QCoreApplication::processEvents();
        }
    }
}

void TIterativeConverter::RecordMessage(const QString& message, const QString& exceptionMessage)
{
    if (m_quiet) {
        debug(message + QStringLiteral(": ") + exceptionMessage);
        return;
    }
    // A part counts its rows from the start of its _id range.
    const QString place =
        m_tally ? QStringLiteral("Part %1 of %2, ").arg(m_part + 1).arg(m_tally->Converted.size()) : QString();
    m_status.LastError = place + message + QStringLiteral("\r\n") + exceptionMessage;
    TConvertStatus::Raise(m_status.OnError, m_status);
    // The first five of the item, whichever parts they come from.
    if (m_tally ? m_tally->LoggedErrors.fetch_add(1) < 5 : m_loggedErrors < 5) {
        TLog::Global().Error(exceptionMessage);
        ++m_loggedErrors;
    }
}

void TIterativeConverter::EndEarly(const QString& message)
{
    m_endedEarly = true;
    if (m_tally)
        m_tally->Stop = true; // the item ends here, in every part
    m_status.StopMessage = message;
    TLog::Global().Error(message);
    TConvertStatus::Raise(m_status.OnMessage, m_status);
}

void TIterativeConverter::Note(const QString& text)
{
    if (m_quiet) {
        debug(text);
        return;
    }
    m_status.Note = text;
    TLog::Global().Info(text);
    TConvertStatus::Raise(m_status.OnNote, m_status);
}

void TIterativeConverter::RecordException(const QString& message)
{
    m_status.LastError = QStringLiteral("On record index %1, %2").arg(RecNo()).arg(message);
    TConvertStatus::Raise(m_status.OnError, m_status);
    TLog::Global().Error(message);
}

// --- TGridDataConverter -----------------------------------------------------

TGridDataConverter::~TGridDataConverter() = default;

void TGridDataConverter::Init()
{
    if (!m_item)
        throw Exception(QStringLiteral("TGridDataConverter.Init: no conversion item"));
    m_reader = nullptr;
    m_writer = nullptr;
    m_badFile = nullptr;
    m_readerStuck = false;
    m_targetLost = false;
    m_alterTarget = false;
    m_cancelled = {};
    debug(QStringLiteral("TGridDataConverter.Init ConvertItem.Prepare"));
    m_item->Prepare();
    debug(QStringLiteral("TGridDataConverter.Init DataReader"));
    m_reader = m_item->DataReader();
    debug(QStringLiteral("TGridDataConverter.Init DataWriter"));
    m_writer = m_item->DataWriter();
    debug(QStringLiteral("TGridDataConverter.Init BadFileCreator"));
    m_badFile = &m_item->BadFileCreator();
    m_errorsToAllow = m_item->ErrorsToAllow();
    m_status.SourceDesc = m_reader->GetSourceDesc();
    m_status.DestDesc = m_writer->GetDestDesc();
    debug(QStringLiteral("TGridDataConverter.SetupNeedDebugOnRecordLevel: -1"));
    m_reader->SetNoteSink([this](const QString& text) { Note(text); });
    PlanRun();
    if (m_tally) {
        const QString reason = m_reader->SetReadRange(m_partRange);
        if (!reason.isEmpty())
            throw Exception(reason);
    }
    debug(QStringLiteral("TGridDataConverter.Init DataReader.Open"));
    m_reader->Open();
    debug(QStringLiteral("TGridDataConverter.Init ConvertItem.DoAfterDataReaderOpen"));
    m_item->DoAfterDataReaderOpen();
    debug(QStringLiteral("TGridDataConverter.Init BadFileCreator.StartCreate"));
    // A part's rejected rows go to the item's file.
    if (!m_verifyPass && !m_tally)
        m_badFile->StartCreate(m_keepRejected);
    m_columnCount = m_reader->ColumnCount();
    m_childRows = m_reader->GivesChildRows() && !m_verifyPass;
    if (m_childRows && (!m_item->IsNTo1() || !m_writerStarted)) {
        QStringList names;
        for (int i = 0; i < m_columnCount; ++i)
            names.append(m_reader->ColumnName(i));
        const QString refusal = m_writer->SetChildTables(true, names);
        if (!refusal.isEmpty())
            throw Exception(QStringLiteral("%1: its arrays go to child tables, and %2; nothing was copied")
                                .arg(m_status.SourceDesc, refusal));
    }
    // The item's converter told these before it made its parts.
    const auto tell = [this](const QString& text) {
        if (m_tally)
            debug(text);
        else
            Note(text);
    };
    for (const QString& note : m_item->TakeNotes())
        tell(note);
    // Target columns past the reader's last column are written as NULL.
    const QStringList targets = m_writer->GetFieldNames();
    if (m_columnCount < targets.size())
        tell(QStringLiteral("%1 has %2 columns for the %3 target fields: %4 receive nothing (NULL)")
                 .arg(m_status.SourceDesc)
                 .arg(m_columnCount)
                 .arg(targets.size())
                 .arg(targets.mid(m_columnCount).join(QStringLiteral(", "))));
}

bool TGridDataConverter::NothingToConvert() const
{
    if (m_skipDone)
        return true;
    if (m_verifyPass)
        return false;
    return m_reader && m_reader->RecordCount() == 0 && TConfigSettings::NotCreateEmptyExportFile;
}

void TGridDataConverter::StartConvert()
{
    TIterativeConverter::StartConvert();
    if (m_verifyPass) {
        m_errorsToAllow = 0;
        const QString reason = m_writer->StartVerify();
        if (!reason.isEmpty())
            throw Exception(reason);
        m_verifyStarted = true;
        m_forms = m_writer->ValueForms();
        m_writer->TakeSummary();
        m_alterTarget = false;
        m_columnsFixed = false;
        m_reader->SetCollectNewFields(false);
        m_writer->SetSourceColumnCount(m_columnCount);
        if (!m_reader->CountUnknown() && m_reader->RecordCount() > 0)
            m_reader->GotoIndex(1);
        return;
    }
    m_sinceChunk = 0;
    try {
        // A shared writer starts with the first item that gets here (the
        // first item may have failed before).
        if (!m_item->IsNTo1() || m_item->IsFirst() || !m_writerStarted) {
            debug(QStringLiteral("TGridDataConverter.StartConvert DataWriter.BeforeWork"));
            m_writer->BeforeWork();
            m_writerStarted = true;
        }
        m_forms = m_writer->ValueForms();
        m_writer->TakeSummary(); // what an item before this one left untold
        m_alterTarget = m_writer->CanAlterTarget();
        m_columnsFixed = false;
        m_reader->SetCollectNewFields(m_alterTarget);
        m_writer->SetSourceColumnCount(m_columnCount);
        debug(QStringLiteral("TGridDataConverter.StartConvert DataReader.GotoIndex"));
        if (!m_reader->CountUnknown() && m_reader->RecordCount() > 0)
            m_reader->GotoIndex(1);
        debug(QStringLiteral("TGridDataConverter.StartConvert Done"));
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        RecordException(message);
        throw Exception(message);
    }
}

void TGridDataConverter::FlushWaiting(bool atEnd)
{
    if (!m_writer->IsBatchWrite() || m_targetLost)
        return;
    try {
        m_writer->FlushBatch();
    } catch (const ETargetLost& e) {
        HandleTargetLost(e, atEnd);
    } catch (const std::exception& e) {
        HandleWriteError(e);
    }
}

void TGridDataConverter::EndRecords()
{
    if (!m_writer->IsBatchWrite() || m_targetLost)
        return;
    FlushWaiting(!m_readerStuck);
    UpdateProgress(!m_readerStuck);
}

void TGridDataConverter::EndWrite()
{
    if (m_item->IsNTo1() && !m_item->IsLast())
        return;
    if (EndedBeforeTheEnd()) {
        CancelWrite();
        return;
    }
    debug(QStringLiteral("TGridDataConverter.EndConvert DataWriter.AfterWork"));
    m_writerStarted = false;
    m_writer->AfterWork();
}

void TGridDataConverter::CancelWrite()
{
    const TCancelledWrite cancelled = CancelStartedWriter();
    m_cancelled = cancelled;
    if (cancelled.NothingKept)
        m_status.Converted = 0;
    else if (m_chunked)
        m_status.Converted = m_convertedAtCommit; // the chunks committed before
    if (!cancelled.Note.isEmpty()) {
        m_status.StopMessage = cancelled.Note;
        TLog::Global().Info(cancelled.Note);
        TConvertStatus::Raise(m_status.OnMessage, m_status);
    }
}

void TGridDataConverter::TakeSummary()
{
    m_status.Summary += m_reader->TakeSummary() + m_writer->TakeSummary();
}

void TGridDataConverter::EndConvert()
{
    TakeSummary();
    if (m_verifyPass) {
        m_verifyStarted = false;
        if (EndedBeforeTheEnd()) {
            m_writer->CancelWork();
            m_verifyResult.Problem = QStringLiteral("the comparison ended early: ") + m_status.StopMessage;
        } else {
            QString key;
            for (int i = 0; i < m_columnCount; ++i)
                if (m_reader->ColumnName(i).compare(QLatin1String("_id"), Qt::CaseInsensitive) == 0)
                    key = m_writer->GetFieldNames().value(i);
            m_verifyResult = m_writer->EndVerify(key, !m_item->IsNTo1() && m_reader->SelectsWholeSource(),
                                                 m_item->IsNTo1(), m_status.Errors);
        }
        TIterativeConverter::EndConvert();
        return;
    }
    const bool checkpointFailed = m_chunked && !EndedBeforeTheEnd() && !Checkpoint(true);
    // An item of a shared chunked write that ended early takes back what it
    // wrote since its last commit: the next item's commit must not keep rows
    // its state does not count.
    if (m_chunked && EndedBeforeTheEnd() && m_item->IsNTo1() && !m_item->IsLast() && !m_targetLost) {
        m_writer->RollbackChunk();
        m_status.Converted = m_convertedAtCommit;
    }
    try {
        if (checkpointFailed)
            throw Exception(m_status.StopMessage);
        EndWrite();
        debug(QStringLiteral("TGridDataConverter.EndConvert Done"));
    } catch (const std::exception& e) {
        // The target was not finished (a last batch, a commit): the item has
        // failed, whatever the loop counted.
        const QString message = ExceptionMessage(e);
        RecordException(message);
        throw Exception(message);
    }
    if (!m_tally && m_badFile->Written())
        RecordException(QStringLiteral("Please see the Bad File: ") + m_badFile->FileName() + QLatin1Char('.'));
    TIterativeConverter::EndConvert();
}

TCancelledWrite TGridDataConverter::CancelStartedWriter()
{
    if (!m_writerStarted || !m_writer)
        return {};
    m_writerStarted = false;
    debug(QStringLiteral("TGridDataConverter DataWriter.CancelWork"));
    return m_writer->CancelWork();
}

void TGridDataConverter::Finish()
{
    if (m_verifyPass && m_failed && m_verifyStarted)
        m_writer->CancelWork();
    m_verifyStarted = false;
    // An item that failed before it finished its writer's write undoes it.
    if (!m_verifyPass && m_failed && m_writerStarted && m_item && (!m_item->IsNTo1() || m_item->IsLast()))
        CancelWrite();
    if (m_reader) {
        m_reader->SetCollectNewFields(false);
        m_reader->SetNoteSink(nullptr);
        m_reader->Close();
    }
    if (m_badFile && !m_verifyPass && !m_tally)
        m_badFile->EndCreate();
}

void TGridDataConverter::SkipConvert()
{
    if (m_skipDone) {
        m_status.Converted = 0;
        m_status.Errors = 0;
        Note(QStringLiteral("%1 was copied whole by the run that was cut; this run goes on after it")
                 .arg(m_status.SourceDesc));
        // The last item of a shared write ends it, whichever item began it.
        if (m_writerStarted && m_item->IsNTo1() && m_item->IsLast())
            EndWrite();
        return;
    }
    // The last item of a shared writer has no rows: the write the earlier
    // items began is complete.
    if (m_writerStarted && m_item->IsNTo1() && m_item->IsLast())
        EndWrite();
}

bool TGridDataConverter::HasNext() const
{
    return m_reader->HasRecord();
}

void TGridDataConverter::Next()
{
    const int row = RecNo();
    try {
        m_reader->Next();
    } catch (const std::exception& e) {
        // The reader cannot go on (a cursor or a connection is gone): the
        // item ends here, so no record is read twice.
        m_readerStuck = true;
        EndEarly(QStringLiteral("source read failed after row %1: %2").arg(row).arg(ExceptionMessage(e)));
    }
}

bool TGridDataConverter::CountUnknown() const
{
    return m_reader->CountUnknown();
}

void TGridDataConverter::CalcTotalRows()
{
    m_status.TotalRows = m_reader->RecordCount();
    debug(QStringLiteral("CalcTotalRows: %1").arg(m_status.TotalRows));
}

int TGridDataConverter::RecNo() const
{
    return m_reader ? m_reader->RecNo() : 0;
}

bool TGridDataConverter::FlushBeforeAltering()
{
    if (!m_writer->IsBatchWrite())
        return true;
    // The record at hand was not handed over yet.
    FlushWaiting(true);
    if (!m_endedEarly)
        return true;
    // The item ends before the record at hand reaches the writer.
    ++m_notWritten;
    return false;
}

bool TGridDataConverter::TakeNewColumns()
{
    const QStringList fresh = m_reader->TakeNewFields();
    if (fresh.isEmpty())
        return true;
    if (!FlushBeforeAltering())
        return false;
    for (const QString& field : fresh) {
        try {
            if (m_columnsFixed)
                throw Exception(QStringLiteral("the target took no column for an earlier one"));
            const int at = m_reader->AddColumn(field);
            if (at != m_columnCount)
                throw Exception(QStringLiteral("the source gives it no column of its own"));
            // Once the reader has the column, the writer must take it too:
            // otherwise no later field can get one in its place.
            m_columnsFixed = true;
            // A value the reader cannot give types the column as a null
            // does; the record is then refused when it is read.
            QString value;
            TValueType type = TValueType::Null;
            try {
                value = m_reader->FilteredValue(at);
                type = m_reader->ColumnType(at);
            } catch (const std::exception&) {
                value = QStringLiteral("null");
                type = TValueType::Null;
            }
            Note(m_writer->AddColumn(field, value, type));
            m_columnCount = at + 1;
            m_columnsFixed = false;
        } catch (const std::exception& e) {
            const QString line = QStringLiteral("field %1, first met in document %2, got no column in the target "
                                                "(%3); not copied")
                                     .arg(field)
                                     .arg(m_reader->RecNo())
                                     .arg(ExceptionMessage(e));
            Note(line);
            m_status.Summary.append(line);
        }
    }
    m_writer->SetSourceColumnCount(m_columnCount);
    m_forms = m_writer->ValueForms();
    return true;
}

bool TGridDataConverter::WidenForRecord()
{
    const QList<int> columns = m_writer->ColumnsToWiden(m_texts, m_types);
    if (columns.isEmpty())
        return true;
    if (!FlushBeforeAltering())
        return false;
    for (const int i : columns) {
        try {
            const QString line = m_writer->WidenColumn(i, m_texts.at(i), m_types.at(i));
            if (!line.isEmpty())
                Note(line);
        } catch (const std::exception& e) {
            // The value is then refused by the column, with its reason.
            Note(QStringLiteral("column %1 could not be widened for row %2: %3")
                     .arg(m_writer->GetFieldNames().value(i))
                     .arg(m_reader->RecNo())
                     .arg(ExceptionMessage(e)));
        }
    }
    m_forms = m_writer->ValueForms();
    // A wider column may take its values in another form (a JSON column
    // that became text): the record is read again in the new forms.
    return ReadRecord();
}

bool TGridDataConverter::ReadRecord()
{
    m_texts.resize(m_columnCount);
    m_types.resize(m_columnCount);
    // A target that may be altered looks at every value's text first.
    const bool raw = !m_alterTarget && m_writer->TakesRawValues();
    m_raw.resize(size_t(m_columnCount));
    m_isRaw.assign(size_t(m_columnCount), 0);
    for (int i = 0; i < m_columnCount; ++i) {
        // A column of bytes reads a null as a null text, not "null".
        if (raw && m_forms.value(i, TValueForm::Text) != TValueForm::Bytes && m_reader->RawValue(i, &m_raw[size_t(i)]))
            m_isRaw[size_t(i)] = 1;
        else if (!ReadText(i))
            return false;
    }
    return true;
}

bool TGridDataConverter::ReadText(int i)
{
    try {
        switch (m_forms.value(i, TValueForm::Text)) {
        case TValueForm::Json: m_texts[i] = m_reader->JsonValue(i); break;
        case TValueForm::Bytes: m_texts[i] = m_reader->BytesValue(i); break;
        case TValueForm::Text: m_texts[i] = m_reader->FilteredValue(i); break;
        }
        m_types[i] = m_reader->ColumnType(i);
    } catch (const std::exception& e) {
        debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataReader.FilteredValue(%1)").arg(i));
        HandleReadError(e);
        // The row is kept as rejected, its unreadable values empty.
        KeepRejected();
        return false;
    }
    return true;
}

void TGridDataConverter::ConvertOneRecord()
{
    // A target this run created takes every record whole: a field met late
    // gets a column, a value its column cannot hold a wider column.
    m_writer->SetRowNumber(m_reader->RecNo());
    if (m_alterTarget && !TakeNewColumns())
        return;
    if (!ReadRecord())
        return;
    if (m_alterTarget && !WidenForRecord())
        return;
    m_writer->StartRecord();
    for (int i = 0; i < m_columnCount; ++i) {
        if (m_isRaw[size_t(i)]) {
            if (m_writer->SetRawValue(i, m_raw[size_t(i)]))
                continue;
            if (!ReadText(i))
                return;
        }
        try {
            m_writer->SetValue(i, m_texts.at(i), m_types.at(i));
        } catch (const std::exception& e) {
            debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.SetValue(%1)").arg(i));
            HandleSetValueError(e, i, m_texts.at(i));
            return;
        }
    }
    if (m_childRows) {
        try {
            m_reader->ChildRows(&m_children);
        } catch (const std::exception& e) {
            HandleReadError(e);
            KeepRejected();
            return;
        }
        m_writer->SetChildRows(m_children, m_reader->Lists());
    }
    try {
        m_writer->Write();
    } catch (const ETargetLost& e) {
        HandleTargetLost(e, false);
    } catch (const std::exception& e) {
        if (m_status.Errors < 20)
            debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.Write ") + m_reader->GetRowText()
                  + QStringLiteral(": ") + ExceptionMessage(e));
        else if (m_status.Errors == 20)
            debug(QStringLiteral("TGridDataConverter.ConvertOneRecord DataWriter.Write Error Count>20"));
        HandleWriteError(e);
    }
}

void TGridDataConverter::HandleTargetLost(const ETargetLost& e, bool atEnd)
{
    m_targetLost = true;
    m_notWritten += e.NotWritten();
    const int written = std::max(0, RecNo() - m_status.Errors - m_notWritten - (atEnd ? 1 : 0));
    EndEarly(QStringLiteral("%1 after row %2: %3").arg(e.Reason()).arg(written).arg(e.Message()));
}

void TGridDataConverter::HandleReadError(const std::exception& e)
{
    CountErrors(1);
    RecordMessage(QStringLiteral("Read Data Error, at: ") + m_reader->GetRowText(), ExceptionMessage(e));
}

void TGridDataConverter::HandleSetValueError(const std::exception& e, int column, const QString& value)
{
    CountErrors(1);
    QString name;
    try {
        name = m_reader->ColumnName(column);
    } catch (const std::exception&) {
        // the message goes out without the name
    }
    const QString message = QStringLiteral("Set Value Error, at ") + m_reader->GetRowText()
        + QStringLiteral(", Col: %1 [").arg(column) + name + QStringLiteral("], Value: ") + value;
    RecordMessage(message, ExceptionMessage(e));
    KeepRejected();
}

void TGridDataConverter::KeepRejected(bool batch)
{
    if (m_verifyPass)
        return;
    TBadFileCreator& file = m_tally ? *m_tally->BadFile : *m_badFile;
    try {
        if (batch)
            file.WriteText(m_writer->GetBatchText());
        else
            file.WriteRecordOf(*m_reader);
    } catch (const std::exception& e) {
        EndEarly(QStringLiteral("the rejected rows could not be kept after row %1: %2")
                     .arg(RecNo())
                     .arg(ExceptionMessage(e)));
    }
}

void TGridDataConverter::HandleWriteError(const std::exception& e)
{
    if (m_writer->IsBatchWrite()) {
        CountErrors(m_writer->GetBatchRecordCount());
        RecordMessage(m_writer->GetErrorText(), ExceptionMessage(e));
        KeepRejected(true);
        return;
    }
    CountErrors(1);
    QString message = QStringLiteral("Write Data Error, at: ") + m_reader->GetRowText() + QStringLiteral("\r\n");
    for (int i = 0; i < m_columnCount; ++i) {
        QString value;
        try {
            value = m_reader->ColumnValue(i).trimmed();
        } catch (const std::exception&) {
            // an unreadable value is shown empty
        }
        message +=
            QStringLiteral("Col: %1  Value: ").arg(i) + value + QStringLiteral("  Length: %1\r\n").arg(value.size());
    }
    RecordMessage(message, ExceptionMessage(e));
    KeepRejected();
}

// --- run plans: resume, marks, verify -------------------------------------

void TGridDataConverter::PlanRun()
{
    TRunPlan& plan = m_item->Plan();
    m_chunked = false;
    m_skipDone = false;
    m_keepRejected = false;
    m_convertedAtCommit = 0;
    // A write several items share keeps the chunk mode its first item chose.
    const bool sharedStarted = m_item->IsNTo1() && m_writerStarted;
    if (!sharedStarted && !m_verifyPass) {
        const QString childRefusal = m_writer->SetChildTables(m_reader->GivesChildRows(), {});
        if (!childRefusal.isEmpty())
            throw Exception(QStringLiteral("%1: its arrays go to child tables, and %2; nothing was copied")
                                .arg(m_status.SourceDesc, childRefusal));
        m_writer->SetChunked(false);
        m_writer->SetVerifyPlanned(plan.Verify == TVerifyMode::After);
    }
    m_reader->SetReadRange({});
    if (m_verifyPass) {
        // The documents the run selected: those above the mark it started from.
        if (!plan.Incremental.isEmpty() && !plan.State.Mark.isEmpty()) {
            TReadRange range;
            range.MarkField = plan.Incremental;
            range.MarkAbove = plan.State.Mark;
            const QString reason = m_reader->SetReadRange(range);
            if (!reason.isEmpty())
                throw Exception(reason);
        }
        return;
    }
    const bool incremental = !plan.Incremental.isEmpty();
    if (plan.Chunked()) {
        // Whether the run this one goes on with finished the item comes
        // first: such an item is skipped however it would be written.
        bool skip = false;
        plan.State = plan.Keeper->ItemState(
            plan.Item, [this] { return m_writer->NewRunStateStore(); }, &skip);
        if (skip) {
            m_skipDone = true;
            m_keepRejected = true;
            return;
        }
        // Options changed in the middle of a run would copy rows twice.
        if (!plan.Resume && plan.State.CutEarlier)
            throw Exception(QStringLiteral("%1: a run with resume was cut after committing part of the item; go on "
                                           "with resume=1 first; nothing was copied")
                                .arg(m_status.SourceDesc));
        if (!incremental && !plan.State.NextMark.isEmpty())
            throw Exception(QStringLiteral("%1: the cut run copied only documents above a mark; go on with the same "
                                           "incremental field; nothing was copied")
                                .arg(m_status.SourceDesc));
    }
    if (!plan.Chunked() || (sharedStarted && !m_writer->Chunked())) {
        if (plan.Chunked() && incremental)
            throw Exception(QStringLiteral("%1 cannot copy only what is new: the items before it write the table "
                                           "without a mark; nothing was copied")
                                .arg(m_status.SourceDesc));
        if (plan.Chunked())
            Note(QStringLiteral("%1 runs without resume: the items before it write the table without it")
                     .arg(m_status.SourceDesc));
        return;
    }
    QString reason = sharedStarted ? QString() : m_writer->SetChunked(true);
    if (reason.isEmpty()) {
        TReadRange range;
        range.InKeyOrder = plan.Resume;
        range.After = plan.Resume ? plan.State.Position : QString();
        if (incremental) {
            range.MarkField = plan.Incremental;
            range.MarkAbove = plan.State.Mark;
            range.MarkStart = plan.State.NextMark;
        }
        reason = m_reader->SetReadRange(range);
        if (reason.isEmpty()) {
            m_chunked = true;
            // Rows rejected before the position, or below the mark, are
            // never read again: their rejected-rows file stays.
            m_keepRejected = !range.After.isEmpty() || !range.MarkAbove.isEmpty();
            if (!range.After.isEmpty())
                Note(QStringLiteral("%1 goes on after _id %2, the last one the cut run committed to %3 (%4 rows)")
                         .arg(m_status.SourceDesc, StoredValueText(range.After), plan.Keeper->Store()->Place())
                         .arg(plan.State.Rows));
            if (incremental)
                Note(plan.State.Mark.isEmpty()
                         ? QStringLiteral("%1 has no mark yet: every document is copied, and the highest %2 becomes "
                                          "the mark")
                               .arg(m_status.SourceDesc, plan.Incremental)
                         : QStringLiteral("%1: only documents whose %2 is above %3 are copied")
                               .arg(m_status.SourceDesc, plan.Incremental, StoredValueText(plan.State.Mark)));
            return;
        }
        if (sharedStarted)
            throw Exception(QStringLiteral("%1 cannot be written in chunks like the items before it: %2")
                                .arg(m_status.SourceDesc, reason));
        m_writer->SetChunked(false);
        m_reader->SetReadRange({});
    }
    if (incremental)
        throw Exception(
            QStringLiteral("%1 cannot copy only what is new: %2; nothing was copied").arg(m_status.SourceDesc, reason));
    Note(QStringLiteral("%1 runs without resume: %2").arg(m_status.SourceDesc, reason));
}

void TGridDataConverter::AfterRecord()
{
    // A mark alone commits the item whole: without positions, a chunk
    // committed before a cut would be copied again.
    if (!m_chunked || !m_item->Plan().Resume || ++m_sinceChunk < m_item->Plan().ChunkRows)
        return;
    Checkpoint(false);
}

bool TGridDataConverter::Checkpoint(bool last)
{
    TRunPlan& plan = m_item->Plan();
    if (!last)
        FlushWaiting(false);
    if (m_endedEarly || m_targetLost)
        return false;
    TItemRunState state;
    state.Found = true;
    state.Finished = last;
    state.Run = plan.State.Run;
    const QString mark = m_reader->MarkText();
    if (last) {
        state.Mark = plan.Incremental.isEmpty() || mark.isEmpty() ? plan.State.Mark : mark;
    } else {
        state.Mark = plan.State.Mark;
        state.NextMark = mark;
        if (plan.Resume)
            state.Position = m_reader->PositionText();
    }
    const int converted = std::max(0, RecNo() - m_status.Errors - m_notWritten - (last ? 1 : 0));
    state.Rows = plan.State.Rows + converted;
    const bool commit = !last || (m_item->IsNTo1() && !m_item->IsLast());
    try {
        m_writer->SaveChunk([&] { plan.Keeper->Store()->Save(plan.Keeper->Session(), plan.Item, state); }, commit);
    } catch (const ETargetLost& e) {
        HandleTargetLost(e, last);
        return false;
    } catch (const std::exception& e) {
        EndEarly(QStringLiteral("the run state could not be kept in %1 after row %2: %3")
                     .arg(plan.Keeper->Store()->Place())
                     .arg(RecNo())
                     .arg(ExceptionMessage(e)));
        return false;
    }
    if (commit)
        m_convertedAtCommit = converted;
    m_sinceChunk = 0;
    return true;
}

TVerifyResult TGridDataConverter::Verify()
{
    TConvertStatus quietStatus;
    std::swap(m_status, quietStatus);
    m_verifyPass = true;
    m_quiet = true;
    m_verifyResult = {};
    const bool writerStarted = std::exchange(m_writerStarted, false);
    try {
        Execute();
    } catch (const std::exception& e) {
        m_verifyResult = {};
        m_verifyResult.Problem = ExceptionMessage(e);
    }
    m_writerStarted = writerStarted;
    m_verifyPass = false;
    m_quiet = false;
    std::swap(m_status, quietStatus);
    return m_verifyResult;
}

// --- an item read in parts --------------------------------------------------

QString TGridDataConverter::PartsRefusal() const
{
    const TRunPlan& plan = m_item->Plan();
    if (m_verifyPass || plan.Verify != TVerifyMode::None)
        return QStringLiteral("the run compares the item with its target");
    if (m_chunked || plan.Chunked())
        return QStringLiteral("the run keeps its place (resume or an incremental field)");
    if (m_item->IsNTo1())
        return QStringLiteral("several items write its table");
    if (m_writer->CanAlterTarget())
        return QStringLiteral("its table was created by this run and may still get columns");
    if (m_reader->GivesChildRows())
        return QStringLiteral("its arrays go to child tables with each document");
    return QString();
}

namespace {

// One worker of an item read in parts, and what it left.
struct TPartWorker {
    std::unique_ptr<TPartItem> Item;
    std::unique_ptr<TGridDataConverter> Converter;
    QList<QPair<int, QString>> Lines; // its log lines, held back
    QString Failure;                  // what a failed step raised
    bool Failed = false;
    bool Ready = false; // initialised, not run yet
};

// The text an error, a note or a stop message carries.
QString& eventText(TConvertStatus& status, TPartTally::TEventKind kind)
{
    return kind == TPartTally::TEventKind::Error ? status.LastError
        : kind == TPartTally::TEventKind::Note   ? status.Note
                                                 : status.StopMessage;
}

QStringList columnsOf(const TDataReader& reader)
{
    QStringList names;
    for (int i = 0; i < reader.ColumnCount(); ++i)
        names.append(reader.ColumnName(i));
    return names;
}

} // namespace

bool TGridDataConverter::RunInParts()
{
    if (m_workers < 2 || !m_partMaker || m_tally)
        return false;
    QString reason = PartsRefusal();
    QStringList points;
    bool keysOneKind = false;
    if (reason.isEmpty())
        reason = m_reader->SplitPoints(m_workers, &points, &keysOneKind);
    if (reason.isEmpty())
        reason = m_writer->SharedWriteRefusal(columnsOf(*m_reader), keysOneKind);
    if (reason.isEmpty() && points.isEmpty())
        reason = QStringLiteral("too few documents to share");
    const auto oneWorker = [this](const QString& why) {
        Note(QStringLiteral("%1 is read by one worker: %2").arg(m_status.SourceDesc, why));
        return false;
    };
    if (!reason.isEmpty())
        return oneWorker(reason);

    // Part k reads after point k - 1 and up to point k; the last one every
    // document beyond the last point, so that no document is left to none.
    const int parts = int(points.size()) + 1;
    TPartTally tally(parts);
    tally.Allowance = m_errorsToAllow;
    tally.BadFile = m_badFile;
    std::vector<TPartWorker> workers(static_cast<size_t>(parts));
    const QStringList columns = columnsOf(*m_reader);
    const QStringList fields = m_writer->GetFieldNames();
    // Parts made but never run finish what their Init began.
    const auto release = [&workers](bool finish) {
        for (TPartWorker& w : workers)
            if (finish && w.Ready) {
                try {
                    w.Converter->Finish();
                } catch (const std::exception& e) {
                    debug(QStringLiteral("Finish of a part: ") + ExceptionMessage(e));
                }
            }
        workers.clear();
    };
    try {
        for (int k = 0; k < parts; ++k) {
            TPartWorker& w = workers[size_t(k)];
            w.Item = m_partMaker();
            w.Item->Item().Plan() = TRunPlan();
            w.Converter = std::make_unique<TGridDataConverter>();
            w.Converter->SetConvertItem(&w.Item->Item());
            TReadRange range;
            if (k > 0)
                range.Beyond = points.at(k - 1);
            if (k < parts - 1)
                range.UpTo = points.at(k);
            w.Converter->JoinParts(&tally, k, range);
            // A part's errors, notes and stop messages are the item's.
            for (const auto kind :
                 {TPartTally::TEventKind::Error, TPartTally::TEventKind::Note, TPartTally::TEventKind::Message})
                w.Converter->Status().Handler(kind) = [&tally, kind](TConvertStatus& s) {
                    tally.Tell(kind, eventText(s, kind));
                };
            w.Converter->InitAhead();
            w.Ready = true;
            // Every part must read the columns this item reads, into the
            // same fields: else a value could land in another column.
            // The copy names the item's table by itself (an item of a set
            // without the names decided for all items at once): it must be
            // the table the item writes.
            if (w.Converter->m_writer->GetDestDesc() != m_writer->GetDestDesc())
                throw Exception(QStringLiteral("a worker found the target %1 where the item writes %2")
                                    .arg(w.Converter->m_writer->GetDestDesc(), m_writer->GetDestDesc()));
            // A part without documents reads nothing and writes nothing.
            if (!w.Converter->m_reader->HasRecord())
                continue;
            const QStringList theirs = columnsOf(*w.Converter->m_reader);
            const QStringList theirFields = w.Converter->m_writer->GetFieldNames();
            if (theirs != columns || theirFields != fields)
                throw Exception(QStringLiteral("a worker found other columns than the item's (%1 into %2, where the "
                                               "item reads %3 into %4)")
                                    .arg(theirs.join(QLatin1Char(',')), theirFields.join(QLatin1Char(',')),
                                         columns.join(QLatin1Char(',')), fields.join(QLatin1Char(','))));
        }
    } catch (const std::exception& e) {
        release(true);
        return oneWorker(ExceptionMessage(e));
    }

    TIterativeConverter::StartConvert();
    Note(QStringLiteral("%1 is read by %2 workers side by side, in _id ranges").arg(m_status.SourceDesc).arg(parts));
    std::atomic<int> running{parts};
    TJoinedThreads threads(tally.Stop);
    for (TPartWorker& w : workers)
        threads.Start([&w, &running, &tally] {
            TLogHold hold(TLog::Global());
            // Nothing may leave a worker's thread: what it raised fails the item.
            try {
                w.Converter->Execute();
            } catch (const std::exception& e) {
                w.Failed = true;
                w.Failure = ExceptionMessage(e);
                tally.Stop = true;
            } catch (...) {
                w.Failed = true;
                w.Failure = QStringLiteral("a worker failed without a message");
                tally.Stop = true;
            }
            w.Lines = hold.Take();
            --running;
        });
    // What the parts told, as if this converter had met it.
    const auto relay = [&] {
        for (const TPartTally::TEvent& e : tally.TakeEvents()) {
            eventText(m_status, e.Kind) = e.Text;
            TConvertStatus::Raise(m_status.Handler(e.Kind), m_status);
        }
    };
    const auto publish = [&] {
        relay();
        int converted = 0;
        for (const std::atomic<int>& c : tally.Converted)
            converted += c.load();
        m_status.Converted = converted;
        m_status.Errors = tally.Errors.load();
        TConvertStatus::Raise(m_status.OnProgress, m_status);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    };
    while (running.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_stop)
            tally.Stop = true;
        publish();
    }
    threads.JoinAll();
    relay();

    // The parts' lines in the order of the parts, each part's in one piece.
    m_status.Converted = 0;
    m_status.Errors = 0;
    QString failure;
    for (TPartWorker& w : workers) {
        TLog::Global().LogAll(w.Lines);
        const TConvertStatus& part = w.Converter->Status();
        m_status.Converted += part.Converted;
        m_status.Errors += part.Errors;
        // Each part's figures stand as they are, under its name.
        for (const QString& line : part.Summary)
            m_status.Summary.append(QStringLiteral("Part %1 of %2: ").arg(&w - workers.data() + 1).arg(parts) + line);
        if (w.Failed && failure.isEmpty())
            failure = w.Failure;
        if (w.Converter->EndedEarly() && !m_endedEarly) {
            m_endedEarly = true;
            m_status.StopMessage = part.StopMessage;
        }
    }
    release(false);
    if (!failure.isEmpty()) {
        RecordException(failure);
        throw Exception(failure);
    }
    if (tally.OverAllowance()) {
        m_overAllowance = true;
        m_status.StopMessage = QStringLiteral("Maxinum error count (%1) exceeded. ").arg(m_errorsToAllow);
        TLog::Global().Info(m_status.StopMessage);
    }
    // A part that ended early told why itself.
    if (m_overAllowance)
        TConvertStatus::Raise(m_status.OnMessage, m_status);
    if (m_badFile->Written())
        RecordException(QStringLiteral("Please see the Bad File: ") + m_badFile->FileName() + QLatin1Char('.'));
    TIterativeConverter::EndConvert();
    return true;
}
