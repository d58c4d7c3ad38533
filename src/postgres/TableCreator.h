#pragma once

#include "base/RttiUtil.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBHelper;
class TSqlExecutor;
class TTableInfo;

// One column as it goes into a CREATE TABLE statement.
struct TFieldInfo {
    QString Name;
    QString DataType;
    bool Required = false;
    bool IsPrimaryKey = false;
    bool IsAutoIncrement = false;
    QString DefaultValue;
};

// Turns a TTableInfo into CREATE TABLE and CREATE INDEX statements and runs
// them. Names are cleaned into identifiers the server takes and are always
// quoted in the statements; default values go in as string literals.
class TTableCreator : public TObject {
public:
    TARNWELL_CLASS_NAME(TTableCreator)
    ~TTableCreator() override;

    QString CreateSql;
    QStringList IndexSqls;
    QStringList RemovedQuotes;
    QStringList RemovedChars;
    QStringList UnderscoredChars;
    QStringList UnderscoredWideChars;
    TFieldInfo Column;
    QStringList UsedColumnNames;
    QString DefaultType;
    QStringList TypeChoices;
    QStringList TypeModes;
    QStringList NoKeyTypes;

    virtual void BeforeCreate() {}
    virtual void AfterCreate() {}
    virtual std::unique_ptr<TDBHelper> CreateDialect() const = 0;
    virtual QString GetTableName() const;
    virtual QString GetColumnType(const QString& type) const { return type; }
    virtual QString GetDefaultClause() const = 0;
    virtual QString GetAutoIncrementClause() const = 0;
    virtual QString GetTableSuffix() const { return QString(); }
    virtual bool KeepIndexNames() const { return true; }
    virtual void FillTypeChoices() = 0;
    virtual void FillNoKeyTypes() = 0;
    virtual void SetExecutor(TSqlExecutor* executor) { m_executor = executor; }
    virtual int MaxTableNameLength() const { return 255; }
    // Also the limit of index and constraint names.
    virtual int MaxFieldNameLength() const { return 255; }
    virtual QString NormalizeName(const QString& name) const { return name; }
    virtual bool ShowAutoIncrement() const { return false; }
    virtual bool ShowDefaultValue() const { return true; }
    virtual bool ShowNotNull() const { return true; }
    virtual bool ShowIndexes() const { return true; }
    // The longest start of name that fits in max (characters here).
    virtual QString CutName(const QString& name, int max) const { return name.left(max); }
    virtual int NameLength(const QString& name) const { return int(name.size()); }

    void SetTableInfo(const TTableInfo* info) { m_tableInfo = info; }
    const TTableInfo* TableInfo() const { return m_tableInfo; }
    TSqlExecutor* Executor() const { return m_executor; }
    TDBHelper& Dialect() const { return *m_dialect; }

    void Build();
    // Runs CreateSql and then every index statement; a refused statement
    // raises the server's message and stops.
    bool Execute();
    bool BuildAndExecute();
    void ExecuteIndexes();
    QString GetSqlText() const;

    QString CleanTableName(const QString& name) const;
    QString CleanFieldName(const QString& name) const;
    // Empty when the name is acceptable, else the reason.
    QString CheckTableName(const QString& name) const;
    QString CheckFieldName(const QString& name) const;
    QString CheckIndexName(const QString& name) const;

    // name when taken holds no such name, else name_2, name_3, … cut so the
    // whole stays within max.
    QString UniqueName(const QString& name, const QStringList& taken, int max) const;

    // address.city → city, a.b.c → c; orders.order is kept.
    static QString ApplyDottedNameRule(const QString& name);

protected:
    // Called by the constructors of the kinds once their overrides exist.
    void Initialize();

private:
    QString cleanCommon(const QString& name, bool field) const;
    QString checkName(const QString& name, const QString& what, int max) const;
    QStringList makeUniqueColumnNames();

    const TTableInfo* m_tableInfo = nullptr;
    TSqlExecutor* m_executor = nullptr;
    std::unique_ptr<TDBHelper> m_dialect;
};

class TPostgresTableCreator : public TTableCreator {
public:
    TARNWELL_CLASS_NAME(TPostgresTableCreator)
    TPostgresTableCreator();

    std::unique_ptr<TDBHelper> CreateDialect() const override;
    QString GetDefaultClause() const override;
    QString GetAutoIncrementClause() const override { return QString(); }
    bool KeepIndexNames() const override { return false; }
    void FillTypeChoices() override;
    void FillNoKeyTypes() override;
    // The server keeps at most 63 bytes of any identifier.
    int MaxTableNameLength() const override { return 63; }
    int MaxFieldNameLength() const override { return 63; }
    QString NormalizeName(const QString& name) const override { return name.toLower(); }
    // The server keeps 63 bytes of an identifier, so names are measured and
    // cut in UTF-8 bytes, never inside a character.
    QString CutName(const QString& name, int max) const override;
    int NameLength(const QString& name) const override;
};
