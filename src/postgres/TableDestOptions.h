#pragma once

#include "session/DestOptions.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBConvertObjectFactory;
class TDBObjectFactory;
class TDBTableStruct;
class TUniDBWriter;
class TDateFormatMatcher;
class TSqlWriter;

// The destination schema ("DestSchema", older "Schema").
class TDestSchemaOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestSchemaOptions)
    // Starts with the destination's default schema.
    explicit TDestSchemaOptions(TDBObjectFactory* factory);
    QString DestSchema;
    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// Table, load type, update key and the SQL-file switch of one destination.
class TDestTableOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestTableOptions)
    QString Schema;
    QString DestTable;
    QString LoadType = QStringLiteral("Append");
    QString UpdateKey;
    bool SaveToSql = false;
    QString SaveToSqlFile;
    QString SqlToSqlEncoding;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// A database table as the target of a conversion item.
class TTableDestOptions : public TDestOptions {
public:
    TARNWELL_CLASS_NAME(TTableDestOptions)
    // The database factory gives the schema, the catalog and the connection's
    // name, the convert-object factory the writer. Options made without them
    // can be saved, loaded and compared, not run.
    explicit TTableDestOptions(TDBObjectFactory* factory = nullptr, TDBConvertObjectFactory* writers = nullptr);
    ~TTableDestOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    // Raises "TTableDestOptions.LoadFromFile, Parse Fields Error." for a bad field list.
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void Refresh() override { PrepareTableStruct(); }
    QString GetDescription() const override;

    std::unique_ptr<TDataWriter> CreateWriter() override;
    void PrepareWriter() override { SelectWriter(); }
    void RefreshAfterNTo1First(const QStringList&) override {}
    void FreeWriter() override;
    TDataWriter* DataWriter() override;
    bool CanConvert() const override
    {
        return LoadType().compare(QLatin1String("Struct Only"), Qt::CaseInsensitive) != 0;
    }
    QString GetName() const override;
    QString GetDestName() const override { return TableOptions().DestTable.trimmed(); }
    bool WritesScript() const override { return m_table->SaveToSql && !m_table->SaveToSqlFile.isEmpty(); }
    QString ColumnNameFor(const QString& sourceField) const override;

    // Resets the structure and fills it from the catalog and the field list.
    void PrepareTableStruct();
    void SelectWriter();
    // Every catalog column, date columns with "auto detect".
    void FillDefaultFields();

    TDestSchemaOptions& SchemaOptions() const { return *m_schema; }
    TDestTableOptions& TableOptions() const { return *m_table; }
    TDBTableStruct& TableStruct() const { return *m_struct; }
    // Proposes date formats for the table's date columns.
    const TDateFormatMatcher& DateMatcher() const { return *m_matcher; }
    QString LoadType() const { return m_table->LoadType; }
    void SetSchema(const QString& schema);
    // The table was created by this run (for the item at hand): the writer
    // may add columns to it and widen them to take every document.
    bool CreatedInThisRun = false;

private:
    TDBObjectFactory* m_factory;
    TDBConvertObjectFactory* m_writers;
    std::unique_ptr<TDestSchemaOptions> m_schema;
    std::unique_ptr<TDestTableOptions> m_table;
    std::unique_ptr<TDBTableStruct> m_struct;
    std::unique_ptr<TDateFormatMatcher> m_matcher;
    std::unique_ptr<TSqlWriter> m_sqlWriter;
    bool m_useSqlWriter = false;
};

// The load type of all tables of a many-table destination ("LoadType" as
// text: "Replace", "Append" or "Struct Only"; older "0" and "1" mean Replace
// and Append).
class TDestBatchDBOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestBatchDBOptions)
    QString LoadType = QStringLiteral("Replace");
    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// The schema and load type shared by the tables of a many-table destination,
// and the schema's existing tables.
class TSchemaContainOptions : public TDestSetContainOptions {
public:
    TARNWELL_CLASS_NAME(TSchemaContainOptions)
    explicit TSchemaContainOptions(TDBObjectFactory* factory = nullptr);
    ~TSchemaContainOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    // Points the table options at one table of the schema and prepares it.
    void ConfigDestOptions(TDestOptions& destOptions, const QString& itemName) override;
    QString GetName() const override { return m_schema->DestSchema; }

    void RefreshTables();
    const QStringList& Tables() const { return m_tables; }
    TDestSchemaOptions& SchemaOptions() const { return *m_schema; }
    TDestBatchDBOptions& BatchOptions() const { return *m_batch; }

private:
    TDBObjectFactory* m_factory;
    std::unique_ptr<TDestSchemaOptions> m_schema;
    std::unique_ptr<TDestBatchDBOptions> m_batch;
    QStringList m_tables;
};
