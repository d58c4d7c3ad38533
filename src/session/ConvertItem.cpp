#include "session/ConvertItem.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "engine/DataWriter.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/SourceOptions.h"

#include <algorithm>

namespace {

void step(const QString& text)
{
    TLog::Global().Debug(text);
}

} // namespace

TConvertItem::TConvertItem() = default;

TConvertItem::~TConvertItem() = default;

void TConvertItem::Setup(bool severalItems, TConvertTypeOptions& convertType, TSourceOptions& source,
                         TDestOptions& dest, TConvertRowsSelectOptions& rowsSelect, TConvertMiscOptions& misc)
{
    m_severalItems = severalItems;
    m_convertType = &convertType;
    m_source = &source;
    m_dest = &dest;
    m_rowsSelect = &rowsSelect;
    m_misc = &misc;
}

bool TConvertItem::IsNTo1() const
{
    return m_dest && m_dest->ManyToOne;
}

bool TConvertItem::IsFirst() const
{
    return m_dest && m_dest->FirstItem;
}

bool TConvertItem::IsLast() const
{
    return m_dest && m_dest->LastItem;
}

void TConvertItem::Prepare()
{
    if (!m_source || !m_dest)
        throw Exception(QStringLiteral("TConvertItem.Prepare: the conversion item is not set up"));

    // A run of items into one table prepares the target with its first item,
    // or with the first that gets that far when the first failed before.
    if (IsFirst())
        m_destPrepared = false;
    step(QStringLiteral("SourceOptions.PrepareConvert"));
    TLog::CmdLine().Debug(QStringLiteral("SourceOptions.PrepareConvert"));
    m_source->PrepareConvert();

    step(QStringLiteral("SourceOptions.DataReader"));
    m_reader = m_source->DataReader();

    if (!IsNTo1() || IsFirst() || !m_destPrepared) {
        step(QStringLiteral("DestOptions.PrepareConvert"));
        m_dest->PrepareConvert();
        step(QStringLiteral("DestOptions.DataWriter"));
        m_writer = m_dest->DataWriter();
        m_destPrepared = true;
    } else if (m_dest->NeedRefreshAfterNTo1First()) {
        step(QStringLiteral("SourceOptions.SelectAllColumns"));
        m_source->SelectAllColumns();
        step(QStringLiteral("DestOptions.RefreshAfterNTo1First"));
        m_dest->RefreshAfterNTo1First(m_source->SourceColumnNames());
        step(QStringLiteral("DestOptions.DataWriter"));
        m_writer = m_dest->DataWriter();
    } else if (!m_writer) {
        m_writer = m_dest->DataWriter();
    }

    // Every column chosen by default and every target field named like a
    // column of the source: each field takes its namesake, wherever the
    // documents list it (positions follow the documents, names do not); the
    // columns no field names are named in a note. Otherwise positions rule.
    const QStringList targets = m_writer->GetFieldNames();
    if (m_source->SelectedAllByDefault() && !targets.isEmpty() && targets != m_source->SelectedNames()
        && std::all_of(targets.begin(), targets.end(),
                       [this](const QString& name) { return m_source->SourceColumnNames().contains(name); })) {
        QStringList extra;
        for (const QString& name : m_source->SourceColumnNames())
            if (!targets.contains(name))
                extra.append(name);
        m_source->SelectByName(targets);
        m_reader = m_source->DataReader();
        if (!extra.isEmpty())
            m_source->AddNote(QStringLiteral("field %1 of %2 is not among the target fields; not copied")
                                  .arg(extra.join(QStringLiteral(", ")), m_source->GetSourceName()));
    }

    step(QStringLiteral("ConfigDataReaderWithConvertRowsSelectOptions"));
    m_rowWindow.reset();
    if (m_rowsSelect->IsPart()) {
        m_rowWindow =
            std::make_unique<TPartRowDataReader>(m_reader, m_rowsSelect->SkipRows + 1, m_rowsSelect->LoadRows);
        m_reader = m_rowWindow.get();
    }

    if (m_writer->NeedInitBySourceTableStruct()) {
        step(QStringLiteral("FDataWriter.InitBySourceTableStruct"));
        m_writer->InitBySourceTableStruct(m_source->TableStruct());
    }
    if ((m_severalItems || m_convertType->DestType == QLatin1String("Table")) && m_writer->NeedReadSourceSample()) {
        step(QStringLiteral("FDataWriter.ReadSourceSample"));
        m_writer->ReadSourceSample(m_source->SampleRows());
    }

    step(m_source->GetDescription());
    step(m_dest->GetDescription());
    step(m_reader->GetDescription());
    step(m_writer->GetDescription());
}

void TConvertItem::DoAfterDataReaderOpen()
{
    if (m_rowWindow) {
        // The count of the opened source: before it is opened the reader may
        // still hold the count of the sample read while preparing.
        TDataReader* source = m_rowWindow->Inner();
        const int count = source->RecordCount();
        const int skip = m_rowsSelect->SkipRows;
        if (!source->CountUnknown() && count > 0 && count < skip + 1)
            throw Exception(QStringLiteral("Error: Skip rows (%1) >= Total rows (%2)").arg(skip).arg(count));
    }
    BadFileCreator().InitByDataReader(m_reader);
    const int readColumns = m_reader->ColumnCount();
    const int writeColumns = int(m_writer->GetFieldNames().size());
    if (readColumns > writeColumns)
        throw Exception(QStringLiteral("ReadColumnCount: %1 > WriteColumnCount: %2, SourceOptions.SelectedColumnCount: "
                                       "%3, SourceOptions.OriginColumnCount: %4. ")
                            .arg(readColumns)
                            .arg(writeColumns)
                            .arg(m_source->SelectedPositions().size())
                            .arg(m_source->SourceColumnNames().size()));
}

QStringList TConvertItem::TakeNotes()
{
    return m_source ? m_source->TakeNotes() : QStringList();
}

bool TConvertItem::CanConvert() const
{
    return m_dest ? m_dest->CanConvert() : false;
}

int TConvertItem::ErrorsToAllow() const
{
    return m_misc ? m_misc->ErrorsToAllow : 0;
}
