/*
 * Keeps the column selection of one source item and reads it through a data reader. Selections are
 * held as zero-based positions plus names, and stored in an ini section as one-based "|" lists.
 * Refresh opens the source and fills column names, structured fields and a sample, and the sample
 * helpers read further rows or child tables. PrepareConvert settles the selection before a run,
 * after which DataReader hands out the reader or a column adapter over it. The set classes wrap
 * one item's options, and the N-item set reconfigures that single options object for each chosen
 * item through ConfigItem.
 */
#include "session/SourceOptions.h"

#include "base/Exception.h"
#include "platform/IniFile.h"
#include "tables/TableStruct.h"

#include <QFile>

#include <algorithm>

namespace {

// Positions are stored one-based: {0, 2} becomes "1|3".
QString joinPositions(const QList<int>& positions)
{
    QStringList parts;
    for (int p : positions)
        parts.append(QString::number(p + 1));
    return parts.join(QLatin1Char('|'));
}

// This is the inverse of joinPositions: "1|3" gives {0, 2} and blank text gives an empty list. A
// part such as "0" or "x" throws an error that names it.
QList<int> parsePositions(const QString& text, const QString& fileName, const QString& section)
{
    QList<int> positions;
    if (text.trimmed().isEmpty())
        return positions;
    for (const QString& part : text.split(QLatin1Char('|'))) {
        bool ok = false;
        const int p = part.trimmed().toInt(&ok);
        if (!ok || p < 1)
            throw Exception(
                QStringLiteral("Invalid column position \"%1\" in key \"Columns\" of section \"%2\" in \"%3\"")
                    .arg(part, section, fileName));
        positions.append(p - 1);
    }
    return positions;
}

QStringList splitNames(const QString& text)
{
    // Empty text gives no names rather than a single empty name.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

} // namespace

// --- TSourceOptions ---------------------------------------------------------

TSourceOptions::TSourceOptions() = default;
TSourceOptions::~TSourceOptions() = default;

std::unique_ptr<TTableStruct> TSourceOptions::CreateTableStruct()
{
    return std::make_unique<TTableStruct>();
}

// The reader is created on first use and kept for later calls, as is the table structure below.
TDataReader* TSourceOptions::Reader()
{
    if (!m_reader)
        m_reader = CreateReader();
    return m_reader.get();
}

TTableStruct* TSourceOptions::TableStruct()
{
    if (!m_tableStruct)
        m_tableStruct = CreateTableStruct();
    return m_tableStruct.get();
}

void TSourceOptions::SaveToFile(const QString& fileName, const QString& section)
{
    // Each name is checked against the "|" separator before anything is written, since the names
    // are joined with it and split on it again when loaded.
    for (const QString& name : m_selectedNames)
        StringList::CheckListEntry(name, QStringLiteral("|"), QStringLiteral("field name"));
    IniFile ini(fileName);
    ini.WriteString(section, QStringLiteral("Columns"), joinPositions(m_selectedPositions));
    ini.WriteString(section, QStringLiteral("SelectedColumnNames"), m_selectedNames.join(QLatin1Char('|')));
    ini.WriteBool(section, QStringLiteral("MapColumns"), m_mapColumns);
}

void TSourceOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    m_selectedPositions = parsePositions(ini.ReadString(section, QStringLiteral("Columns")), fileName, section);
    m_selectedNames = splitNames(ini.ReadString(section, QStringLiteral("SelectedColumnNames")));
    // A missing key reads as false.
    m_mapColumns = ini.ReadBool(section, QStringLiteral("MapColumns"), false);
}

bool TSourceOptions::Equals(const TDataConvertModel& other) const
{
    // The reference cast throws std::bad_cast when other is not a TSourceOptions.
    const auto& o = dynamic_cast<const TSourceOptions&>(other);
    return m_mapColumns == o.m_mapColumns && m_selectedPositions == o.m_selectedPositions
        && m_selectedNames == o.m_selectedNames;
}

TFieldForm TSourceOptions::FormOf(const TStructuredField& field) const
{
    const TFieldForm own = FieldForm(field.Name);
    // An array field keeps its own form unless that form is Columns, and a scalar keeps its own
    // unless it is Table. Otherwise the default form for its kind is used; for example, a scalar
    // set to Table gets DefaultForm(false).
    const bool ofItsKind = field.Array ? own != TFieldForm::Columns : own != TFieldForm::Table;
    return own != TFieldForm::Default && ofItsKind ? own : DefaultForm(field.Array);
}

void TSourceOptions::Refresh()
{
    // Everything is cleared first, so a failing open leaves empty names and sample rather than
    // stale ones.
    m_sourceColumnNames.clear();
    m_structured.clear();
    m_sampleRows.clear();
    TableStruct()->ClearSample();
    OpenSource();
    TDataReader* reader = Reader();
    reader->OpenFirst(SampleRowCount);
    // The reader is closed on return and also when an exception leaves the method.
    struct CloseReader {
        TDataReader* r;
        ~CloseReader() { r->Close(); }
    } closer{reader};

    const int columns = reader->ColumnCount();
    for (int i = 0; i < columns; ++i)
        m_sourceColumnNames.append(reader->ColumnName(i));
    m_structured = reader->StructuredFields();
    m_sampleRows = ReadRows(*reader, SampleRowCount);
    TableStruct()->SetSample(m_sampleRows);
}

TSampleRows TSourceOptions::ReadRows(TDataReader& reader, int limit, bool beyondCount, bool grow)
{
    // A reader that cannot count in advance still gives up to limit rows.
    TSampleRows sample;
    int columns = reader.ColumnCount();
    const int count = reader.RecordCount();
    // With a limit of 10, a count of 3 reads 3 rows, and a count of -1 (unknown) reads up to 10.
    // beyondCount ignores the count altogether.
    const int rows = count < 0 || beyondCount ? limit : std::min(limit, count);
    for (int r = 0; r < rows && reader.HasRecord(); ++r) {
        // After OpenFirst the first record is already current, so Next is called only from the
        // second row on.
        if (r > 0 && !reader.Next())
            break;
        // Fields met since the previous row become columns before this row is read. Later rows can
        // therefore be wider than earlier ones, and columnsOf reads the missing tail as null.
        if (grow) {
            for (const QString& name : reader.TakeNewFields())
                reader.AddColumn(name);
            columns = reader.ColumnCount();
        }
        QStringList row;
        QList<TValueType> types;
        row.reserve(columns);
        types.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            // A value the reader cannot give as text keeps its type (an array
            // of documents and values still goes to a JSON column); its text
            // reads as null. The run rejects such a row where it must.
            QString text;
            // The type stays Null if ColumnType throws. If only SampleValue throws, the type
            // already read is kept.
            TValueType type = TValueType::Null;
            try {
                type = reader.ColumnType(i);
                text = reader.SampleValue(i);
            } catch (const std::exception&) {
                text = QStringLiteral("null");
            }
            row.append(text);
            types.append(type);
        }
        sample.append(row);
        sample.Types.append(types);
    }
    return sample;
}

namespace {

// The given columns of a sample, in that order; a position of -1, or one a
// row lacks (read before its field became a column), reads as null.
TSampleRows columnsOf(const TSampleRows& all, const QList<int>& positions)
{
    TSampleRows sample;
    for (int r = 0; r < all.size(); ++r) {
        QStringList row;
        QList<TValueType> types;
        for (const int at : positions) {
            // For example, positions {2, -1} on a row of two values give "null" twice.
            const bool absent = at < 0 || at >= all.at(r).size();
            row.append(absent ? QStringLiteral("null") : all.at(r).at(at));
            types.append(absent ? TValueType::Null : all.TypeAt(r, at));
        }
        sample.append(row);
        sample.Types.append(types);
    }
    return sample;
}

} // namespace

TSampleRows TSourceOptions::SelectedSample() const
{
    // The current selection is applied to the sample read by the last Refresh.
    return columnsOf(m_sampleRows, m_selectedPositions);
}

TSampleRows TSourceOptions::ReadSample(int count, const QStringList& columns, QStringList* allFields)
{
    OpenSource();
    TDataReader* reader = Reader();
    reader->OpenFirst(count);
    // Fields the sample meets late are told by the run, not here.
    reader->SetNoteSink([](const QString&) {});
    // New fields are collected only when the caller asks for the full field list.
    reader->SetCollectNewFields(allFields != nullptr);
    struct CloseReader {
        TDataReader* r;
        // Collection is switched off, pending fields are drained and the sink is cleared, so the
        // next use of the same reader starts clean.
        ~CloseReader()
        {
            r->SetCollectNewFields(false);
            r->TakeNewFields();
            r->SetNoteSink(nullptr);
            r->Close();
        }
    } closer{reader};
    // The first reply may hold fewer documents than asked (servers cap its
    // size): the sample goes on through the next ones.
    const TSampleRows all = ReadRows(*reader, count, true, allFields != nullptr);
    // The requested columns come first in their given order, followed by reader columns not yet
    // listed. A requested name the reader lacks maps to -1 and reads as null.
    QStringList names = columns;
    if (allFields) {
        for (int i = 0; i < reader->ColumnCount(); ++i)
            if (!names.contains(reader->ColumnName(i)))
                names.append(reader->ColumnName(i));
        *allFields = names;
    }
    QList<int> positions;
    for (const QString& name : names) {
        int at = -1;
        for (int i = 0; i < reader->ColumnCount() && at < 0; ++i)
            if (reader->ColumnName(i) == name)
                at = i;
        positions.append(at);
    }
    return columnsOf(all, positions);
}

QList<QPair<QString, QStringList>> TSourceOptions::ChildTablesOfSample(int count)
{
    OpenSource();
    TDataReader* reader = Reader();
    // A reader without child rows returns an empty list without being opened.
    if (!reader->GivesChildRows())
        return {};
    reader->OpenFirst(count);
    reader->SetNoteSink([](const QString&) {});
    struct CloseReader {
        TDataReader* r;
        ~CloseReader()
        {
            r->SetNoteSink(nullptr);
            r->Close();
        }
    } closer{reader};
    QList<QPair<QString, QStringList>> tables;
    // One vector is reused, filled by ChildRows for each record in turn.
    std::vector<TChildRow> rows;
    for (int n = 0; n < count && reader->HasRecord(); ++n) {
        try {
            reader->ChildRows(&rows);
        } catch (const std::exception&) {
            rows.clear(); // a record the run will refuse makes no table
        }
        // Tables are kept in the order first met, and each table's columns are the union of all
        // its rows' columns, in first-seen order and without duplicates.
        for (const TChildRow& row : rows) {
            auto table =
                std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t.first == row.Table; });
            if (table == tables.end()) {
                tables.append({row.Table, {}});
                table = std::prev(tables.end());
            }
            for (const QString& column : row.Columns)
                if (!table->second.contains(column))
                    table->second.append(column);
        }
        if (!reader->Next())
            break;
    }
    return tables;
}

void TSourceOptions::UpdateTableStruct()
{
    TableStruct()->SetDestFields(SelectedColumnNames());
}

void TSourceOptions::CheckSelection()
{
    // Any position past the column count drops the whole selection. With 3 columns, {0, 4} is
    // cleared, and PrepareConvert then selects all columns.
    const int columns = int(m_sourceColumnNames.size());
    if (std::any_of(m_selectedPositions.begin(), m_selectedPositions.end(), [columns](int p) { return p >= columns; }))
        m_selectedPositions.clear();
}

void TSourceOptions::SelectAllColumns()
{
    m_selectedPositions.clear();
    for (int i = 0; i < m_sourceColumnNames.size(); ++i)
        m_selectedPositions.append(i);
    // The names are replaced by every source column name, in source order.
    m_selectedNames = m_sourceColumnNames;
}

void TSourceOptions::SelectByName(const QStringList& names)
{
    m_selectedPositions.clear();
    for (const QString& name : names)
        m_selectedPositions.append(IndexOfColumn(name));
    m_selectedNames = names;
    UpdateTableStruct();
}

void TSourceOptions::ClearSelection()
{
    m_selectedPositions.clear();
    m_selectedNames.clear();
}

void TSourceOptions::SelectColumn(int position, const QString& name)
{
    // ConfigItem passes -1 here, leaving the name to be resolved when the reader is prepared.
    m_selectedPositions.append(position);
    m_selectedNames.append(name);
}

void TSourceOptions::SetSelection(const QList<int>& positions, const QStringList& names)
{
    m_selectedPositions = positions;
    m_selectedNames = names;
}

void TSourceOptions::PrepareConvert()
{
    BeforeRefresh();
    Refresh();
    m_notes.clear();
    m_selectedAllByDefault = false;
    // When matching by name, positions are rebuilt from the saved names and names this source
    // lacks are noted. Otherwise the saved positions are checked as they stand.
    if (MatchColumnsByName() && !m_selectedNames.isEmpty()) {
        // The names decide, wherever this source has them.
        QStringList missing;
        m_selectedPositions.clear();
        for (const QString& name : m_selectedNames) {
            const int i = IndexOfColumn(name);
            m_selectedPositions.append(i);
            if (i < 0)
                missing.append(name);
        }
        if (!missing.isEmpty())
            m_notes.append(
                QStringLiteral("%1 has no field %2 in its first documents: read from the documents that have it, "
                               "null in the others")
                    .arg(GetSourceName(), missing.join(QStringLiteral(", "))));
        // Source fields outside the selection are noted only when the set asked for it, for items
        // after the first.
        if (m_noteUnselected) {
            QStringList extra;
            for (const QString& name : m_sourceColumnNames)
                if (!m_selectedNames.contains(name))
                    extra.append(name);
            if (!extra.isEmpty())
                m_notes.append(
                    QStringLiteral("field %1 of %2 is not among the fields of the run's first item; not copied")
                        .arg(extra.join(QStringLiteral(", ")), GetSourceName()));
        }
    } else {
        CheckSelection();
        // An empty selection means every column, and the flag records that it was chosen by
        // default.
        if (m_selectedPositions.isEmpty()) {
            SelectAllColumns();
            m_selectedAllByDefault = true;
        }
    }
    // The table structure and the reader are configured only once the selection is final.
    UpdateTableStruct();
    ConfigReader();
}

TDataReader* TSourceOptions::DataReader()
{
    TDataReader* reader = Reader();
    // By name, the selection counts as whole only when the names equal the source names in the
    // same order. By position, only the counts are compared, so 3 of 3 positions in any order
    // return the reader unchanged.
    const bool whole = MatchColumnsByName() ? m_selectedNames == m_sourceColumnNames
                                            : m_selectedPositions.size() == m_sourceColumnNames.size();
    if (whole)
        return reader;
    // Positions are rebuilt from the names on each call and passed to the adapter as text indexes.
    // The names go with them only when matching by name.
    m_selectedPositions.clear();
    QStringList indexes;
    for (const QString& name : m_selectedNames) {
        const int i = IndexOfColumn(name);
        m_selectedPositions.append(i);
        indexes.append(QString::number(i));
    }
    return m_columnAdapter.GetReader(reader, indexes, MatchColumnsByName() ? m_selectedNames : QStringList());
}

// --- source sets ------------------------------------------------------------

TSourceSetOptions::TSourceSetOptions(std::unique_ptr<TSourceOptions> sourceOptions, const QString& sourceType)
    : m_sourceType(sourceType), m_sourceOptions(std::move(sourceOptions))
{}

TSourceSetOptions::~TSourceSetOptions() = default;

void T1ItemSourceSetOptions::SaveToFile(const QString& fileName, const QString& section)
{
    SourceOptions().SaveToFile(fileName, section);
}

void T1ItemSourceSetOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    SourceOptions().LoadFromFile(fileName, section);
    // Refresh runs right after loading, so the source must be reachable when a session is loaded.
    SourceOptions().Refresh();
}

bool T1ItemSourceSetOptions::Equals(const TDataConvertModel& other) const
{
    return SourceOptions().Equals(dynamic_cast<const T1ItemSourceSetOptions&>(other).SourceOptions());
}

TNItemSourceSetOptions::TNItemSourceSetOptions(std::unique_ptr<TSourceOptions> sourceOptions,
                                               std::unique_ptr<TSourceSetChoiceOptions> choice,
                                               const QString& itemSourceType, const QString& setType)
    : TSourceSetOptions(std::move(sourceOptions), itemSourceType), m_setType(setType), m_choice(std::move(choice))
{
    // The item options learn the set type once, at construction.
    SourceOptions().SetSetType(setType);
}

TNItemSourceSetOptions::~TNItemSourceSetOptions() = default;

void TNItemSourceSetOptions::SaveToFile(const QString& fileName, const QString& section)
{
    // The choice options and the source options write to the same section.
    m_choice->SaveToFile(fileName, section);
    SourceOptions().SaveToFile(fileName, section);
}

void TNItemSourceSetOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    m_choice->LoadFromFile(fileName, section);
    // Many-to-many always loads the full source options. Other set types do so only when the raw
    // file contains "MapColumns=" anywhere; otherwise LoadReading is called.
    bool loadSource = m_setType == SetTypeNToN;
    if (!loadSource) {
        loadSource = IniFile::ReadBytes(fileName).contains("MapColumns=");
    }
    if (loadSource)
        SourceOptions().LoadFromFile(fileName, section);
    else
        SourceOptions().LoadReading(fileName, section);
    // With at least one item, the first one is configured and sampled. With none, nothing is
    // refreshed.
    if (m_choice->ItemCount() > 0) {
        m_choice->ConfigItem(SourceOptions(), 0);
        SourceOptions().Refresh();
    }
}

bool TNItemSourceSetOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TNItemSourceSetOptions&>(other);
    return m_choice->Equals(*o.m_choice) && SourceOptions().Equals(o.SourceOptions());
}

void TNItemSourceSetOptions::ConfigItem(int index)
{
    TSourceOptions& source = SourceOptions();
    // For sets into one table, the shared selection is taken at item 0, or later if it is still
    // empty.
    if (m_setType != SetTypeNToN) {
        // Into one table: every item selects the fields of the session (or of
        // the first item) by name, never what the item before it kept.
        if (index == 0)
            m_sharedSelection = source.SelectedNames();
        else if (m_sharedSelection.isEmpty())
            m_sharedSelection = source.SelectedNames();
    }
    m_choice->ConfigItem(source, index);
    // Many-to-many without MapColumns starts every item with an empty selection.
    if (m_setType == SetTypeNToN && !source.MapColumns())
        source.ClearSelection();
    if (m_setType != SetTypeNToN) {
        // Each shared name is selected with position -1, so PrepareConvert and DataReader resolve
        // it for this item by name.
        source.ClearSelection();
        for (const QString& name : m_sharedSelection)
            source.SelectColumn(-1, name);
    }
    // Only items after the first in a set into one table note the fields they do not copy.
    source.SetNoteUnselected(m_setType != SetTypeNToN && index > 0);
    source.Refresh();
}

QString TNItemSourceSetOptions::DestNameForItem(int index) const
{
    const QStringList& items = m_choice->Items();
    // An index out of range gives an empty string.
    return index >= 0 && index < items.size() ? m_choice->DestNameForItem(items.at(index)) : QString();
}
