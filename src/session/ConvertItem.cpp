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

    // Every column chosen by default: each target field takes its namesake
    // (the same name, else the same name in another case, else the field
    // whose column name it is once cleaned), wherever the documents list it,
    // and a field the first documents lack is read by its name from the
    // documents that have it: positions follow the documents, names do not.
    // The columns no field names are named in a note. Only a target none of
    // whose fields names a column of the source goes by position.
    const QStringList targets = m_writer->GetFieldNames();
    if (m_source->SelectedAllByDefault() && !targets.isEmpty() && targets != m_source->SelectedNames()) {
        const QStringList& columns = m_source->SourceColumnNames();
        QStringList names;
        QStringList missing;
        QStringList cleaned; // the columns' names as the target would make them, when first needed
        bool anyFound = false;
        for (const QString& target : targets) {
            QString found;
            if (columns.contains(target)) {
                found = target;
            } else {
                for (const QString& column : columns)
                    if (column.compare(target, Qt::CaseInsensitive) == 0) {
                        found = column;
                        break;
                    }
                if (cleaned.isEmpty())
                    for (const QString& column : columns)
                        cleaned.append(m_dest->ColumnNameFor(column));
                for (int i = 0; found.isEmpty() && i < columns.size(); ++i)
                    if (cleaned.at(i).compare(target, Qt::CaseInsensitive) == 0)
                        found = columns.at(i);
            }
            anyFound = anyFound || !found.isEmpty();
            if (found.isEmpty())
                missing.append(target);
            names.append(found.isEmpty() ? target : found);
        }
        if (anyFound) {
            QStringList extra;
            for (const QString& name : columns)
                if (!names.contains(name))
                    extra.append(name);
            m_source->SelectByName(names);
            m_reader = m_source->DataReader();
            if (!missing.isEmpty())
                m_source->AddNote(QStringLiteral("%1 has no field %2 in its first documents: read from the documents "
                                                 "that have it, null in the others")
                                      .arg(m_source->GetSourceName(), missing.join(QStringLiteral(", "))));
            if (!extra.isEmpty())
                m_source->AddNote(QStringLiteral("field %1 of %2 is not among the target fields; not copied")
                                      .arg(extra.join(QStringLiteral(", ")), m_source->GetSourceName()));
        } else {
            m_source->AddNote(QStringLiteral("No target field of %1 is named like a field of %2: fields go to "
                                             "columns by position")
                                  .arg(m_dest->GetDestName(), m_source->GetSourceName()));
        }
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
    // Every kind of session resolves "auto detect" from the sample (a set of
    // one item too, whose dates the server would otherwise read by its own
    // date style).
    if (m_writer->NeedReadSourceSample()) {
        step(QStringLiteral("FDataWriter.ReadSourceSample"));
        m_writer->ReadSourceSample(m_source->SelectedSample());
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
    return (m_source ? m_source->TakeNotes() : QStringList()) + (m_writer ? m_writer->TakeNotes() : QStringList());
}

bool TConvertItem::CanConvert() const
{
    return m_dest ? m_dest->CanConvert() : false;
}

int TConvertItem::ErrorsToAllow() const
{
    return m_misc ? m_misc->ErrorsToAllow : 0;
}
