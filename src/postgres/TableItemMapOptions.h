#pragma once

#include "base/StringList.h"
#include "session/ItemMapOptions.h"

#include <QHash>
#include <QSet>

#include <memory>

class TCreateDestTableCommand;
class TDBObjectFactory;
class TDestOptions;
class TSchemaContainOptions;
class TSourceOptions;
class TTableCreator;

// One item's field map as text: per source column, in source order,
// Selected;source column;destination column;date format;flag, joined by "|"
// (Selected and flag as "-1" or "0").
class TFieldsMapStringTranslator {
public:
    QString BuildFieldMap(TSourceOptions& source, TDestOptions& dest) const;
    void ApplyFieldMap(TSourceOptions& source, TDestOptions& dest, const QString& text) const;
};

// The table side of a collections-to-tables session: which item goes to
// which table ("TableMaps"), each item's field map ("FieldsMaps"), and the
// creation of a table that is missing when the item runs.
class TTableItemMapDestColumnOptions : public TItemMapDestColumnOptions {
public:
    TARNWELL_CLASS_NAME(TTableItemMapDestColumnOptions)
    explicit TTableItemMapDestColumnOptions(TDBObjectFactory* factory = nullptr);
    ~TTableItemMapDestColumnOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void ApplyFieldMap(const QString& itemName) override;
    // Decides every item's table (see the .cpp): no two items share a table
    // they did not name ("dup-name" and "dup name" both clean to dup_name),
    // and each writes the same table run after run.
    void BeginItems() override;
    QString PrepareDestTable(const QString& destName) override;
    void FinishDestTable() override;

    StringList FieldsMaps{Qt::CaseSensitive}; // source item = field map text
    bool TableCreated = false;

private:
    TSchemaContainOptions* Container() const;
    TTableCreator& Creator();
    QHash<QString, QString> m_assigned; // item's table name as given → the table it writes
    TDBObjectFactory* m_factory;
    std::unique_ptr<TCreateDestTableCommand> m_command;
    TFieldsMapStringTranslator m_translator;
};
