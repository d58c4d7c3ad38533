/*
 * Maps source items to targets and sets up each item before its conversion. The base class takes
 * its count and names from the source set. The many-to-one map flags the one shared target with
 * the item's first or last position. The many-to-many map keeps an ordered pair list that both its
 * column options point at; it counts only selected pairs and translates a selected position into a
 * list index. Its ConfigItem configures the source item, resolves "To Be Created" names, prepares
 * the target table, selects it and applies the field map; AfterItem then finishes that table.
 */
#include "session/ItemMapOptions.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "session/DestOptions.h"
#include "session/SourceOptions.h"

#include <algorithm>

int TItemMapOptions::ItemCount() const
{
    return m_sourceSet ? m_sourceSet->ItemCount() : 0;
}

QString TItemMapOptions::ItemName(int index) const
{
    return m_sourceSet ? m_sourceSet->ItemName(index) : QString();
}

void TNTo1ItemMapOptions::ConfigItem(int index)
{
    SourceSet()->ConfigItem(index);
    TDestOptions& dest = DestSet()->DestOptions();
    dest.ManyToOne = true;
    // With 3 items, index 0 sets FirstItem, index 2 sets LastItem and index 1 sets neither; a
    // single item sets both.
    dest.FirstItem = index == 0;
    dest.LastItem = index == ItemCount() - 1;
}

QString TItemMapDestColumnOptions::GetDestName(int index) const
{
    return index >= 0 && index < Items().size() ? Items().at(index).DestName : QString();
}

TNToNItemMapOptions::TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumns,
                                         std::unique_ptr<TItemMapDestColumnOptions> destColumns)
    : m_sourceColumns(std::move(sourceColumns)), m_destColumns(std::move(destColumns))
{
    // Both column options point at m_items owned here, so they see every change ConfigItem makes
    // to the pairs.
    m_sourceColumns->SetItems(&m_items);
    m_destColumns->SetItems(&m_items);
}

TNToNItemMapOptions::~TNToNItemMapOptions() = default;

void TNToNItemMapOptions::SetSourceSet(TSourceSetOptions* sourceSet)
{
    TItemMapOptions::SetSourceSet(sourceSet);
    // Each setter passes both sides again, so the target columns hold whichever two were set last.
    m_destColumns->SetSets(SourceSet(), DestSet());
}

void TNToNItemMapOptions::SetDestSet(TDestSetOptions* destSet)
{
    TItemMapOptions::SetDestSet(destSet);
    m_destColumns->SetSets(SourceSet(), DestSet());
}

void TNToNItemMapOptions::SaveToFile(const QString& fileName, const QString& section)
{
    m_sourceColumns->SaveToFile(fileName, section);
    m_destColumns->SaveToFile(fileName, section);
}

void TNToNItemMapOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    m_sourceColumns->LoadFromFile(fileName, section);
    m_destColumns->LoadFromFile(fileName, section);
}

bool TNToNItemMapOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TNToNItemMapOptions&>(other);
    return m_items == o.m_items && m_sourceColumns->Equals(*o.m_sourceColumns)
        && m_destColumns->Equals(*o.m_destColumns);
}

int TNToNItemMapOptions::ItemCount() const
{
    // Unselected pairs are skipped: with pairs [selected, unselected, selected] the count is 2.
    return int(std::count_if(m_items.begin(), m_items.end(), [](const TItemMapItem& i) { return i.Selected; }));
}

QString TNToNItemMapOptions::ItemName(int index) const
{
    try {
        // Any std::exception from the lookup yields an empty name instead of an error.
        return m_items.at(OriginIndex(index)).SourceName;
    } catch (const std::exception&) {
        return QString();
    }
}

int TNToNItemMapOptions::OriginIndex(int selectedIndex) const
{
    // Walks the list counting selected pairs only: with selection [no, yes, yes], selectedIndex 1
    // returns 2 and selectedIndex 2 throws.
    int seen = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i).Selected)
            continue;
        if (seen == selectedIndex)
            return i;
        ++seen;
    }
    throw Exception(QStringLiteral("TNToNItemMapOptions.GetOriginIndex(%1)").arg(selectedIndex));
}

void TNToNItemMapOptions::ConfigItem(int index)
{
    // BeginItems is told a run starts before the first item's table is prepared.
    if (index == 0)
        m_destColumns->BeginItems();
    TItemMapItem& item = m_items[OriginIndex(index)];
    // The pair holds a name, not a position, so the source index is looked up again; pair order
    // and source order can differ.
    const int sourceIndex = SourceSet()->IndexOfItem(item.SourceName);
    SourceSet()->ConfigItem(sourceIndex);
    // A pair marked "To Be Created" (in any case) takes the name the source proposes, and the pair
    // keeps that name afterwards.
    if (item.DestName.compare(ToBeCreated, Qt::CaseInsensitive) == 0)
        item.DestName = SourceSet()->DestNameForItem(sourceIndex);
    QString prepareError;
    try {
        // A verify-only run turns creation off, so a missing table is reported rather than made.
        m_destColumns->CreateMissing = CreatesTables();
        // A failure here is logged and kept, not thrown; whether the item fails is decided by
        // selecting it.
        item.DestName = m_destColumns->PrepareDestTable(item.DestName);
    } catch (const std::exception& e) {
        prepareError = ExceptionMessage(e);
        TLog::Global().Error(prepareError);
    }
    try {
        DestSet()->SelectItem(item.DestName);
    } catch (const std::exception& e) {
        // The item fails here; a table that could not be made is the cause
        // the user needs to read first.
        if (prepareError.isEmpty())
            throw;
        // Both messages are joined, the preparation failure first.
        throw Exception(prepareError + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
    DestSet()->DestOptions().RefreshRequested = true;
    m_destColumns->ApplyFieldMap(item.SourceName);
}

void TNToNItemMapOptions::AfterItem(int)
{
    m_destColumns->FinishDestTable();
}
