#pragma once

#include "session/ItemMapOptions.h"
#include "session/SourceOptions.h"

#include <QMap>
#include <QStringList>

#include <memory>

class TMongoConvertObjectFactory;
class TMongoReader;

// Lists in session files: names joined by ",", a name holding a double
// quote, a comma or a character up to U+0020 written in double quotes (inner
// quotes doubled). An unquoted blank separates names when read back.
QString WriteCommaList(const QStringList& names);
QStringList ReadCommaList(const QString& text);

// What both MongoDB sources share: the reader from the MongoDB convert-object
// factory, and a structure refresh that selects every column and samples
// the column kinds. Options made without a factory can be saved, loaded and
// compared, not read.
class TMongoSourceOptions : public TSourceOptions {
public:
    TARNWELL_CLASS_NAME(TMongoSourceOptions)
    explicit TMongoSourceOptions(TMongoConvertObjectFactory* readers = nullptr) : m_readers(readers) {}
    std::unique_ptr<TDataReader> CreateReader() override;
    void RefreshStructure() override;
    // Before a run reads anything: the collection and its database exist
    // ("Source Collection: "x" not exists.", "Source Database: "d" not
    // exists."), so a misspelt name never empties a table.
    void BeforeRefresh() override;
    // The collection the source reads.
    virtual QString SourceCollectionName() const = 0;

    // How embedded documents are read: whole, as JSON ("Nested=json", the
    // default, not written), or as columns of their own ("Nested=columns",
    // see TMongoReader::NestedColumns).
    bool NestedColumns = false;
    // Reads a Nested value of a session or a command line: "json" or
    // "columns" (any case; empty is json); ok false for anything else.
    static bool ReadNested(const QString& text, bool* ok);
    // How arrays are read: whole, as JSON ("Arrays=json", the default, not
    // written), or as rows of child tables ("Arrays=tables", see
    // TMongoReader::ArraysTables).
    bool ArraysTables = false;
    // Reads an Arrays value: "json" or "tables" (any case; empty is json);
    // ok false for anything else.
    static bool ReadArrays(const QString& text, bool* ok);
    // Top-level fields read otherwise than Nested and Arrays say
    // ("FieldForms=address:columns|lines:tables|meta:json", written only
    // when there are any; see TMongoReader::SetFieldForms).
    QMap<QString, TFieldForm> FieldForms;
    TFieldForm FieldForm(const QString& field) const override { return FieldForms.value(field, TFieldForm::Default); }
    void SetFieldForm(const QString& field, TFieldForm form) override;
    TFieldForm DefaultForm(bool array) const override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    // Nested, Arrays and FieldForms alone.
    void LoadReading(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;

protected:
    // What both kinds set on their reader.
    void ConfigNested();

private:
    TMongoConvertObjectFactory* m_readers;
};

// One whole collection ("SourceCollection", "IncludeMongoID").
class TMongoCollectionSourceOptions : public TMongoSourceOptions {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionSourceOptions)
    using TMongoSourceOptions::TMongoSourceOptions;

    QString SourceCollection;
    bool IncludeMongoID = false;

    void SetCollection(const QString& name) { SourceCollection = name; }

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void ConfigReader() override;
    QString GetSourceName() const override { return SourceCollection.trimmed(); }
    QString GetItemName() const override { return SourceCollection.trimmed(); }
    QString SourceCollectionName() const override;
    void SetSourceName(const QString& name) override;
};

// The documents of one find() text ("Query", line breaks as "{<br>}").
class TMongoQuerySourceOptions : public TMongoSourceOptions {
public:
    TARNWELL_CLASS_NAME(TMongoQuerySourceOptions)
    using TMongoSourceOptions::TMongoSourceOptions;

    QString Query;

    void SetQuery(const QString& text) { Query = text; }
    // The text before ".find" without a leading "db.", or "data".
    QString GetCollectionName() const;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void ConfigReader() override;
    // The query, or its first 80 characters and " ..." from 85 characters on.
    QString GetSourceName() const override;
    // A query source never stands in a set of items.
    QString GetItemName() const override;
    void SetSourceName(const QString& name) override;
    QString SourceCollectionName() const override;
};

// The chosen items of a set ("SelectedItems", with older fallbacks).
class TSourceItemsOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TSourceItemsOptions)
    QStringList SelectedItems;

    void Assign(const QStringList& names) { SelectedItems = names; }
    void SaveToFile(const QString& fileName, const QString& section) override;
    // "SelectedItems", else "Tables", else "Collections", else the selected
    // sources of "TableMaps".
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// The collections of a collection set.
class TMongoCollectionsChoiceOptions : public TSourceSetChoiceOptions {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionsChoiceOptions)
    // The factory's connection names the database (GetName).
    explicit TMongoCollectionsChoiceOptions(TMongoConvertObjectFactory* readers = nullptr);

    TSourceItemsOptions& ItemsOptions() const { return *m_items; }

    void SaveToFile(const QString& fileName, const QString& section) override
    {
        m_items->SaveToFile(fileName, section);
    }
    void LoadFromFile(const QString& fileName, const QString& section) override
    {
        m_items->LoadFromFile(fileName, section);
    }
    bool Equals(const TDataConvertModel& other) const override;
    QString FirstItemName() const override;
    int ItemCount() const override { return int(m_items->SelectedItems.size()); }
    void ConfigItem(TSourceOptions& sourceOptions, int index) override;
    int IndexOfItem(const QString& name) const override;
    const QStringList& Items() const override { return m_items->SelectedItems; }
    // The database of the MongoDB connection; empty without one.
    QString GetName() const override;

private:
    TMongoConvertObjectFactory* m_readers;
    std::unique_ptr<TSourceItemsOptions> m_items;
};

// The source side of the many-to-many pair list ("Collections").
class TMongoCollectionItemMapSourceColumnOptions : public TItemMapSourceColumnOptions {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionItemMapSourceColumnOptions)
    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
};
