/*
 * Declares the memory table record and registry, a TDataReader and a TDataWriter over them, and
 * options classes that save their own keys to a session's INI section and create the memory reader
 * or writer. Configuring the options points the reader or writer at a table by name, and the
 * reader resolves that name in MemoryTables on each call. Counters and failure sets on the reader
 * and writer are public fields a test sets before a run and reads afterwards.
 */
#pragma once

// In-memory sources and targets for driving sessions and the conversion loop
// without servers: tables of text rows, a reader over them and a writer that
// keeps what it was given, each able to fail where a test tells it to.
#include "base/Exception.h"
#include "engine/DataReader.h"
#include "engine/DataWriter.h"
#include "platform/IniFile.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SourceOptions.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

namespace testsupport {

// One table: column names plus rows of text values, each row in column order.
struct MemoryTable {
    QStringList columns;
    QList<QStringList> rows;
    int reportedCount = -2; // -2: the real count; anything else is reported as is
    // Handed out as is by CountUnknown of readers over this table.
    bool countUnknown = false;
};

// The tables sources read from, by name.
QHash<QString, MemoryTable>& MemoryTables();

// Reads MemoryTables()[table] by 1-based record number, which the base class holds through
// SetRecNo and RecNo.
class TMemoryReader : public TDataReader {
public:
    TARNWELL_CLASS_NAME(TMemoryReader)
    QString table;
    // opens also gates the failure sets below; closes counts Close calls.
    int opens = 0;
    int closes = 0;
    // Failures of the run (from the second Open on), not of the sample read
    // when the session is prepared.
    QSet<int> failValueOnRecord;  // ColumnValue/FilteredValue raises on these record numbers
    QSet<int> failNextFromRecord; // Next raises when leaving these record numbers

    const MemoryTable& Data() const;
    void Open() override;
    // Like a document reader, a reader opened for a sample counts only the
    // records of that sample until it is opened again.
    void OpenFirst(int count) override
    {
        // Open resets sampleLimit, so the limit has to be set after it.
        Open();
        sampleLimit = count;
    }
    int sampleLimit = -1;
    void Close() override
    {
        ++closes;
        // Record 0 is outside 1..row count, so HasRecord reports no record after Close.
        SetRecNo(0);
    }
    // The index is used as the record number unchanged.
    void GotoIndex(int index) override { SetRecNo(index); }
    bool HasRecord() const override;
    bool Next() override;
    QString ColumnName(int index) const override;
    QString ColumnValue(int index) const override;
    int RecordCount() const override;
    int ColumnCount() const override { return int(Data().columns.size()); }
    bool CountUnknown() const override { return Data().countUnknown; }
    QString GetSourceDesc() const override { return QStringLiteral("From Collection: ") + table; }
    QString GetBadFileName() const override { return BadFileNameFor(table); }
};

// Keeps rows in written instead of sending them on; each row is built by StartRecord, SetValue per
// column and Write.
class TMemoryWriter : public TDataWriter {
public:
    TARNWELL_CLASS_NAME(TMemoryWriter)
    QStringList fields;
    QList<QStringList> written; // rows that reached the target
    // These three count calls of BeforeWork, AfterWork and CancelWork.
    int beforeWork = 0;
    int afterWork = 0;
    int cancelWork = 0;
    bool failAfterWork = false;
    bool nothingKeptOnCancel = false;      // CancelWork undoes every row (a rolled back Replace)
    QSet<QString> failWriteWhenFirstValue; // Write (or the batch holding it) fails
    QSet<QString> failSetValue;            // SetValue raises for these values
    int batchSize = 0;                     // > 0: rows are queued and written in batches

    QStringList GetFieldNames() const override { return fields; }
    void BeforeWork() override { ++beforeWork; }
    void AfterWork() override;
    // Without nothingKeptOnCancel the default TCancelledWrite comes back and written keeps its
    // rows; with it, written is emptied and a message naming the table comes back with true.
    TCancelledWrite CancelWork() override
    {
        ++cancelWork;
        if (!nothingKeptOnCancel)
            return {};
        written.clear();
        return {QStringLiteral("The load of %1 was rolled back.").arg(table), true};
    }
    // Drops the previous row's values.
    void StartRecord() override { m_row = QStringList(); }
    void SetValue(int index, const QString& value, TValueType type) override;
    void Write() override;
    bool IsBatchWrite() const override { return batchSize > 0; }
    // In batch mode these report the last batch only: the failing rows' lines, one error line per
    // rejected row and the number of rejected rows.
    QString GetBatchText() const override { return m_batchText; }
    QString GetErrorText() const override { return m_errorText; }
    int GetBatchRecordCount() const override { return m_batchErrors; }
    void FlushBatch() override;
    QString GetDestDesc() const override { return QStringLiteral("To Table: ") + table; }
    bool NeedInitBySourceTableStruct() const override { return false; }

    QString table;

private:
    void WriteBatch();
    QStringList m_row;
    QList<QStringList> m_queue;
    QString m_batchText;
    QString m_errorText;
    int m_batchErrors = 0;
};

// --- options over the memory tables ---

class TMemorySourceOptions : public TSourceOptions {
public:
    TARNWELL_CLASS_NAME(TMemorySourceOptions)
    QString collection;

    // Writes SourceCollection before the base class saves its own keys into the same section.
    void SaveToFile(const QString& f, const QString& s) override
    {
        IniFile(f).WriteString(s, QStringLiteral("SourceCollection"), collection);
        TSourceOptions::SaveToFile(f, s);
    }
    void LoadFromFile(const QString& f, const QString& s) override
    {
        collection = IniFile(f).ReadString(s, QStringLiteral("SourceCollection"));
        TSourceOptions::LoadFromFile(f, s);
    }
    bool Equals(const TDataConvertModel& o) const override
    {
        // dynamic_cast to a reference throws std::bad_cast if o is of another class.
        return TSourceOptions::Equals(o) && collection == dynamic_cast<const TMemorySourceOptions&>(o).collection;
    }
    std::unique_ptr<TDataReader> CreateReader() override { return std::make_unique<TMemoryReader>(); }
    // Points the reader from CreateReader at the collection; the static_cast takes Reader() to be
    // that TMemoryReader.
    void ConfigReader() override { static_cast<TMemoryReader*>(Reader())->table = collection; }
    QString GetSourceName() const override { return collection; }
    QString GetItemName() const override { return collection; }
    void SetSourceName(const QString& name) override { collection = name; }
};

class TMemoryChoiceOptions : public TSourceSetChoiceOptions {
public:
    TARNWELL_CLASS_NAME(TMemoryChoiceOptions)
    QStringList items;

    void SaveToFile(const QString& f, const QString& s) override
    {
        // Saved as one comma-joined value that LoadFromFile splits on commas again.
        IniFile(f).WriteString(s, QStringLiteral("SelectedItems"), items.join(QLatin1Char(',')));
    }
    void LoadFromFile(const QString& f, const QString& s) override
    {
        const QString text = IniFile(f).ReadString(s, QStringLiteral("SelectedItems"));
        // An empty value loads as no items, since splitting an empty string would give one empty
        // name.
        items = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    }
    bool Equals(const TDataConvertModel& o) const override
    {
        return items == dynamic_cast<const TMemoryChoiceOptions&>(o).items;
    }
    QString FirstItemName() const override { return items.value(0); }
    int ItemCount() const override { return int(items.size()); }
    void ConfigItem(TSourceOptions& source, int index) override
    {
        const QString name = items.value(index);
        // A leading ! marks a collection that is gone; configuring it throws with the name, !
        // included.
        if (name.startsWith(QLatin1Char('!')))
            throw Exception(QStringLiteral("Collection %1 is not there any more").arg(name));
        source.SetSourceName(name);
    }
    int IndexOfItem(const QString& name) const override { return int(items.indexOf(name)); }
    const QStringList& Items() const override { return items; }
    QString GetName() const override { return items.join(QLatin1Char(',')); }
};

class TMemoryDestOptions : public TDestOptions {
public:
    TARNWELL_CLASS_NAME(TMemoryDestOptions)
    QString table;
    int loadType = 0; // 4: the table is made for its structure only

    void SaveToFile(const QString& f, const QString& s) override
    {
        IniFile ini(f);
        ini.WriteString(s, QStringLiteral("DestTable"), table);
        ini.WriteInteger(s, QStringLiteral("LoadType"), loadType);
        // FieldNames is stored as one |-joined value.
        ini.WriteString(s, QStringLiteral("DestFields"), FieldNames.join(QLatin1Char('|')));
    }
    void LoadFromFile(const QString& f, const QString& s) override
    {
        const IniFile ini(f);
        table = ini.ReadString(s, QStringLiteral("DestTable"));
        loadType = ini.ReadInteger(s, QStringLiteral("LoadType"), 0);
        const QString fields = ini.ReadString(s, QStringLiteral("DestFields"));
        // Splits on | again; an empty value gives no names, not one empty name.
        FieldNames = fields.isEmpty() ? QStringList() : fields.split(QLatin1Char('|'));
    }
    bool Equals(const TDataConvertModel& o) const override
    {
        const auto& other = dynamic_cast<const TMemoryDestOptions&>(o);
        // Adds table and loadType to whatever the base class compares.
        return TDestOptions::Equals(o) && table == other.table && loadType == other.loadType;
    }
    std::unique_ptr<TDataWriter> CreateWriter() override { return std::make_unique<TMemoryWriter>(); }
    void PrepareWriter() override
    {
        auto* w = static_cast<TMemoryWriter*>(DataWriter());
        w->table = table;
        // With no field names set, the writer falls back to id and name, the columns of
        // NumberedTable.
        w->fields = FieldNames.isEmpty() ? QStringList{QStringLiteral("id"), QStringLiteral("name")} : FieldNames;
    }
    void RefreshAfterNTo1First(const QStringList& names) override { FieldNames = names; }
    bool CanConvert() const override { return loadType != 4; }
    QString GetName() const override { return table; }
    QString GetDestName() const override { return table; }
};

class TMemoryContainOptions : public TDestSetContainOptions {
public:
    TARNWELL_CLASS_NAME(TMemoryContainOptions)
    QString schema;
    void SaveToFile(const QString& f, const QString& s) override
    {
        IniFile(f).WriteString(s, QStringLiteral("DestSchema"), schema);
    }
    void LoadFromFile(const QString& f, const QString& s) override
    {
        schema = IniFile(f).ReadString(s, QStringLiteral("DestSchema"));
    }
    bool Equals(const TDataConvertModel& o) const override
    {
        return schema == dynamic_cast<const TMemoryContainOptions&>(o).schema;
    }
    // Each item's destination table takes the item's own name; the schema is not added to it.
    void ConfigDestOptions(TDestOptions& dest, const QString& itemName) override
    {
        static_cast<TMemoryDestOptions&>(dest).table = itemName;
    }
    QString GetName() const override { return schema; }
};

class TMemoryItemMapSourceColumns : public TItemMapSourceColumnOptions {
public:
    TARNWELL_CLASS_NAME(TMemoryItemMapSourceColumns)
    void SaveToFile(const QString& f, const QString& s) override
    {
        QStringList names;
        for (const TItemMapItem& i : Items())
            names.append(i.SourceName);
        // Only source names are saved, comma-joined under Collections; loading reads nothing back.
        IniFile(f).WriteString(s, QStringLiteral("Collections"), names.join(QLatin1Char(',')));
    }
    void LoadFromFile(const QString&, const QString&) override {}
};

class TMemoryItemMapDestColumns : public TItemMapDestColumnOptions {
public:
    TARNWELL_CLASS_NAME(TMemoryItemMapDestColumns)
    void SaveToFile(const QString& f, const QString& s) override
    {
        // Each entry is flag;source;destination with -1 for selected and 0 for not, entries joined
        // by |, so the selected people entry of the round-trip test is saved as
        // -1;people;t_people.
        QStringList entries;
        for (const TItemMapItem& i : Items())
            entries.append(QStringLiteral("%1;%2;%3")
                               .arg(i.Selected ? QStringLiteral("-1") : QStringLiteral("0"), i.SourceName, i.DestName));
        IniFile(f).WriteString(s, QStringLiteral("TableMaps"), entries.join(QLatin1Char('|')));
    }
    void LoadFromFile(const QString& f, const QString& s) override
    {
        Items().clear();
        const QString text = IniFile(f).ReadString(s, QStringLiteral("TableMaps"));
        for (const QString& entry : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char(';'));
            // Any flag other than 0 loads as selected, and missing parts read as empty strings
            // through value().
            Items().append({parts.value(0) != QLatin1String("0"), parts.value(1), parts.value(2)});
        }
    }
    // Always true, so two sessions never differ by their item map's destination columns.
    bool Equals(const TDataConvertModel&) const override { return true; }
    void ApplyFieldMap(const QString&) override {}
    QString PrepareDestTable(const QString& destName) override { return destName; }
    void FinishDestTable() override {}
};

// Registers the in-memory options classes under the names the session
// object factory asks for, so every session kind can be built and run.
void RegisterMemoryOptions();
// Only the target side, for runs that read from a real source.
void RegisterMemoryTargetOptions();

// Rows "1".."n" with columns id, name.
MemoryTable NumberedTable(int n);

} // namespace testsupport
