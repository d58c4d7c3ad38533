#pragma once

#include "base/RttiUtil.h"
#include "base/StringList.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBConnection;
class TDBHelper;

// A table as the catalog describes it.
class TTableInfo {
public:
    QString SchemaName;
    QString TableName;
    QStringList FieldNames;    // catalog order
    StringList FieldTypes;     // column = type text, e.g. numeric(12,2)
    StringList FieldRequired;  // column = "-1" NOT NULL / "0"
    StringList PrimaryKeys;    // column = "-1"
    StringList AutoIncrements; // column = boolean text (left empty for PostgreSQL)
    StringList DefaultValues;  // column = default expression
    StringList IndexColumns;   // index = columns joined by ","
    StringList IndexKinds;     // index = "UNIQUE" / "NON_UNIQUE"; column = "No"
};

// What the destination server says about its contents.
class TDBDictionary : public TObject {
public:
    TARNWELL_CLASS_NAME(TDBDictionary)
    ~TDBDictionary() override;

    virtual void ReadIndexes(const QString& schema, const QString& table, TTableInfo& info) = 0;
    virtual void ReadExtraInfo(const QString&, const QString&, TTableInfo&) {}
    virtual QString NormalizeName(const QString& name) const { return name; }
    virtual QStringList GetSchemas() = 0;
    virtual QString GetDefaultSchema() = 0;
    virtual QStringList GetTables(const QString& schema) = 0;
    virtual QStringList GetViews(const QString& schema) = 0;
    virtual QStringList GetDBFieldTypes(const QString& schema, const QString& table) = 0;
    virtual std::unique_ptr<TTableInfo> GetTableInfo(const QString& schema, const QString& table) = 0;
    // Columns that alone carry a unique index.
    virtual QStringList GetUniqueKeys(const QString& schema, const QString& table);
    virtual QString GetDropTableSql(const QString& schema, const QString& table) const;
    // The same for names exactly as the catalog lists them: always quoted, so
    // a name that holds quotes, blanks or ";" drops exactly that table.
    QString GetDropCatalogTableSql(const QString& schema, const QString& table) const;
    virtual QStringList GetDatabases() = 0;

    // Keeps the connection and creates the dialect object for its provider.
    void Bind(TDBConnection* connection);
    TDBConnection* Connection() const { return m_connection; }
    TDBHelper& Helper() const { return *m_helper; }
    QString GetProviderName() const;
    bool IsFileDatabase() const;
    QString GetQualifiedName(const QString& schema, const QString& table) const;
    QString GetSelectAllSql(const QString& schema, const QString& table) const;
    QString GetCountSql(const QString& schema, const QString& table) const;
    // The columns of "select * … where 1=0"; empty on any error.
    QStringList GetFieldNames(const QString& schema, const QString& table);
    bool SchemaAccepted(const QString& schema) const;

protected:
    TDBConnection& Conn() const;

private:
    TDBConnection* m_connection = nullptr;
    std::unique_ptr<TDBHelper> m_helper;
};

// The PostgreSQL catalog. Schema and table names reach the catalog queries
// as bound parameters.
class TPostgresDBDictionary : public TDBDictionary {
public:
    TARNWELL_CLASS_NAME(TPostgresDBDictionary)

    void ReadIndexes(const QString& schema, const QString& table, TTableInfo& info) override;
    // Quoted when it holds upper-case letters, else as it is.
    QString NormalizeName(const QString& name) const override;
    QStringList GetSchemas() override;
    QString GetDefaultSchema() override;
    QStringList GetTables(const QString& schema) override;
    QStringList GetViews(const QString& schema) override;
    QStringList GetDBFieldTypes(const QString& schema, const QString& table) override;
    std::unique_ptr<TTableInfo> GetTableInfo(const QString& schema, const QString& table) override;
    QStringList GetDatabases() override;

    // The type text of a column from its catalog description.
    static QString TypeText(const QString& dataType, const QString& maxLength, const QString& precision,
                            const QString& scale, bool anyNumeric);

private:
    QStringList TableNames(const QString& schema, const QString& type);
};
