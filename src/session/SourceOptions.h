#pragma once

#include "engine/DataReader.h"
#include "engine/FilterDataReader.h"
#include "session/DataConvertModel.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <utility>

class TTableStruct;

inline const QString SetType1To1 = QStringLiteral("SetType1To1");
inline const QString SetTypeNTo1 = QStringLiteral("SetTypeNTo1");
inline const QString SetTypeNToN = QStringLiteral("SetTypeNToN");

// The options of one source item: which of its columns are converted, its
// reader, a sample of its first rows and its table structure. Subclasses know
// the kind of source (a collection, a query).
class TSourceOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TSourceOptions)
    static constexpr int SampleRowCount = 10;

    TSourceOptions();
    ~TSourceOptions() override;

    // Keys "Columns" (1-based positions joined by "|"), "SelectedColumnNames"
    // and "MapColumns"; subclasses add theirs.
    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Reads the column names and at most 10 sample rows from the source.
    void Refresh() override;
    // A larger sample of the given columns (in that order), with the types
    // of the values: what table creation learns kinds from. A column the
    // source lacks reads as null. With allFields, the fields the sample meets
    // beyond the columns are added to them (in the order they were met) and
    // to the sample.
    TSampleRows ReadSample(int count, const QStringList& columns, QStringList* allFields = nullptr);
    // The child tables the first count records' lists make (TDataReader::
    // ChildRows): each table's name after the target's and its columns in
    // the order met; none when the lists stay in columns.
    QList<QPair<QString, QStringList>> ChildTablesOfSample(int count);

    virtual std::unique_ptr<TTableStruct> CreateTableStruct();
    // The reader the conversion uses: the source reader itself when the whole
    // source is selected in source order, else a column-selection wrapper.
    virtual TDataReader* DataReader();
    virtual std::unique_ptr<TDataReader> CreateReader() = 0;
    // Puts the source's current settings into the reader.
    virtual void ConfigReader() = 0;
    virtual void OpenSource() { ConfigReader(); }
    virtual void UpdateTableStruct();
    virtual QStringList SelectedColumnNames() const { return m_selectedNames; }
    // Drops a selection that names positions the source does not have.
    virtual void CheckSelection();
    virtual bool MatchColumnsByName() const { return true; }
    virtual void BeforeRefresh() {}
    // Only the keys of how the source is read (a set into one table whose
    // items choose their fields from the session's, which keeps these).
    virtual void LoadReading(const QString& fileName, const QString& section)
    {
        (void)fileName;
        (void)section;
    }
    virtual int IndexOfColumn(const QString& name) const { return int(m_sourceColumnNames.indexOf(name)); }
    // How a top-level embedded document or array is read where the user
    // chose so for that field; Default where the session-wide choice holds
    // (and for sources without such fields).
    virtual TFieldForm FieldForm(const QString& field) const
    {
        (void)field;
        return TFieldForm::Default;
    }
    virtual void SetFieldForm(const QString& field, TFieldForm form)
    {
        (void)field;
        (void)form;
    }
    // The form the session-wide choice gives a document or an array.
    virtual TFieldForm DefaultForm(bool array) const
    {
        (void)array;
        return TFieldForm::Json;
    }
    // How a document or array is read: its own choice where that is one of
    // its kind, else the session-wide one.
    TFieldForm FormOf(const TStructuredField& field) const;
    virtual void RefreshStructure() { UpdateTableStruct(); }
    virtual QString GetSourceName() const = 0;
    virtual QString GetItemName() const = 0;
    virtual void SetSourceName(const QString& name) = 0;

    // The prepare step of a conversion item: refresh, check the selection,
    // select everything when nothing is selected, update the structure and
    // configure the reader. A source whose columns are matched by name keeps
    // the selected names; a name this source lacks reads as null, and a note
    // says so.
    void PrepareConvert();
    // What preparing found that the user should know of; handed out once.
    QStringList TakeNotes() { return std::exchange(m_notes, {}); }
    void AddNote(const QString& note) { m_notes.append(note); }
    // Whether the last prepare selected every column because none was chosen.
    bool SelectedAllByDefault() const { return m_selectedAllByDefault; }
    // Selects these columns by name (the source has each of them).
    void SelectByName(const QStringList& names);
    // Items after the first of a run into one table: the columns this item
    // has beyond the run's selection are named in a note.
    void SetNoteUnselected(bool value) { m_noteUnselected = value; }
    void SelectAllColumns();
    void ClearSelection();
    void SelectColumn(int position, const QString& name);

    const QString& SetType() const { return m_setType; }
    void SetSetType(const QString& setType) { m_setType = setType; }
    bool MapColumns() const { return m_mapColumns; }
    void SetMapColumns(bool value) { m_mapColumns = value; }
    const QList<int>& SelectedPositions() const { return m_selectedPositions; }
    const QStringList& SelectedNames() const { return m_selectedNames; }
    const QStringList& SourceColumnNames() const { return m_sourceColumnNames; }
    // The top-level embedded documents and arrays of the first records
    // (TDataReader::StructuredFields), as the last Refresh met them.
    const QList<TStructuredField>& StructuredFields() const { return m_structured; }
    const TSampleRows& SampleRows() const { return m_sampleRows; }
    // The sample's values in the order of the selected columns (the order
    // the reader gives them in); a column the sample lacks reads as null.
    TSampleRows SelectedSample() const;
    TDataReader* Reader();
    TTableStruct* TableStruct();

protected:
    void SetSelection(const QList<int>& positions, const QStringList& names);
    // At most limit rows, and no more than the reader's count unless
    // beyondCount (the count of a reader opened for a sample is its first
    // reply). grow: fields met beyond the columns become columns (rows read
    // before a column was added lack its value).
    static TSampleRows ReadRows(TDataReader& reader, int limit, bool beyondCount = false, bool grow = false);

private:
    QString m_setType = SetType1To1;
    bool m_mapColumns = false;
    QList<int> m_selectedPositions;
    QStringList m_selectedNames;
    QStringList m_sourceColumnNames;
    QList<TStructuredField> m_structured;
    TSampleRows m_sampleRows;
    std::unique_ptr<TDataReader> m_reader;
    std::unique_ptr<TTableStruct> m_tableStruct;
    TPartColumnDataReaderAdapter m_columnAdapter;
    QStringList m_notes;
    bool m_selectedAllByDefault = false;
    bool m_noteUnselected = false;
};

// The choice of items of a many-item source set (for MongoDB, the chosen
// collections). It points the template source options at one item at a time.
class TSourceSetChoiceOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TSourceSetChoiceOptions)
    virtual QString FirstItemName() const = 0;
    virtual int ItemCount() const = 0;
    virtual void ConfigItem(TSourceOptions& sourceOptions, int index) = 0;
    virtual int IndexOfItem(const QString& name) const = 0;
    virtual const QStringList& Items() const = 0;
    virtual QString GetName() const = 0;
    // The name of the target table to be created for an item.
    virtual QString DestNameForItem(const QString& itemName) const { return itemName; }
    virtual void MarkSucceeded(const QStringList& itemNames) { (void)itemNames; }
};

// The source side of a session: one item or a set of them.
class TSourceSetOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TSourceSetOptions)
    // Takes the source options the session object factory made for the type
    // by the role "SourceOptions".
    TSourceSetOptions(std::unique_ptr<TSourceOptions> sourceOptions, const QString& sourceType);
    ~TSourceSetOptions() override;

    virtual void MarkSucceeded(const QStringList& itemNames) { (void)itemNames; }
    virtual void ConfigItem(int index) = 0;
    virtual int ItemCount() const = 0;
    virtual QString GetName() const = 0;
    // The name of item index (the source's name for a single item).
    virtual QString ItemName(int index) const = 0;
    // Position of a named item, -1 when absent.
    virtual int IndexOfItem(const QString& name) const = 0;
    // The target name for an item whose table is to be created.
    virtual QString DestNameForItem(int index) const = 0;

    const QString& SourceType() const { return m_sourceType; }
    TSourceOptions& SourceOptions() const { return *m_sourceOptions; }

private:
    QString m_sourceType;
    std::unique_ptr<TSourceOptions> m_sourceOptions;
};

class T1ItemSourceSetOptions : public TSourceSetOptions {
public:
    TARNWELL_CLASS_NAME(T1ItemSourceSetOptions)
    using TSourceSetOptions::TSourceSetOptions;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void ConfigItem(int) override {}
    int ItemCount() const override { return 1; }
    QString GetName() const override { return SourceOptions().GetSourceName(); }
    QString ItemName(int) const override { return GetName(); }
    int IndexOfItem(const QString& name) const override { return name == GetName() ? 0 : -1; }
    QString DestNameForItem(int) const override { return SourceOptions().GetItemName(); }
};

class TNItemSourceSetOptions : public TSourceSetOptions {
public:
    TARNWELL_CLASS_NAME(TNItemSourceSetOptions)
    // Source options and choice are made for the type without "Set".
    TNItemSourceSetOptions(std::unique_ptr<TSourceOptions> sourceOptions,
                           std::unique_ptr<TSourceSetChoiceOptions> choice, const QString& itemSourceType,
                           const QString& setType);
    ~TNItemSourceSetOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void MarkSucceeded(const QStringList& itemNames) override { m_choice->MarkSucceeded(itemNames); }
    void ConfigItem(int index) override;
    int ItemCount() const override { return m_choice->ItemCount(); }
    QString GetName() const override { return m_choice->GetName(); }
    QString ItemName(int index) const override { return m_choice->Items().value(index); }
    int IndexOfItem(const QString& name) const override { return m_choice->IndexOfItem(name); }
    QString DestNameForItem(int index) const override;

    const QString& SetType() const { return m_setType; }
    TSourceSetChoiceOptions& Choice() const { return *m_choice; }

private:
    QString m_setType;
    std::unique_ptr<TSourceSetChoiceOptions> m_choice;
    // Items into one table read the same fields by name: the selection the
    // session holds, else the columns the first item selected.
    QStringList m_sharedSelection;
};
