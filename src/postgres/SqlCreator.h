#pragma once

#include "formats/NumberFormat.h"
#include "tables/FieldType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class TDBHelper;
class TTableStruct;

// Builds the statements that write rows into a destination table from its
// structure: parameter names and references (dates through to_timestamp),
// INSERT / UPDATE / upsert / TRUNCATE / DELETE, and the same statements with
// literal values for a script file or a failed batch.
class TSqlCreator {
public:
    TSqlCreator();
    virtual ~TSqlCreator();

    void SetTableStruct(TTableStruct* table);
    TTableStruct* TableStruct() const { return m_table; }
    void Prepare();

    QString GetTableName() const;
    // Prepare, then GetLoadSql.
    QString GetWriteSql();
    // The statement for the table's load type (update, upsert, else insert)
    // from the prepared builder.
    QString GetLoadSql() const;
    QString GetInsertSql() const;
    // Refuses a key that names none of the written columns.
    QString GetUpdateSql() const;
    QString GetUpsertStatement() const;
    QString GetTruncateSql() const;
    QString GetDeleteSql() const;

    const QStringList& ParamNames() const { return m_paramNames; }
    const QStringList& ParamRefs() const { return m_paramRefs; }
    QString GetParamName(int column) const { return m_paramNames.value(column); }
    TFieldType GetFieldKind(int column) const;
    bool IsDateColumn(const QString& column) const { return m_dateColumns.contains(column); }
    bool IsNumberColumn(const QString& column) const { return m_numberColumns.contains(column); }
    bool IsLobColumn(const QString& column) const { return m_lobColumns.contains(column); }
    bool HasLobColumns() const { return !m_lobColumns.isEmpty(); }
    bool HasBinaryColumns() const { return m_hasBinaryColumns; }
    bool IsNullMarker(const QString& column, const QString& value) const;
    static bool IsEmptyDateText(const QString& value);
    QString ConvertDate(const QString& column, const QString& value) const;
    // The column's first value decides its number form for the whole write.
    // The form a value is read in: the column's, unless the value plainly
    // uses the other decimal separator.
    static TNumberFormat FormFor(TNumberFormat columnForm, const QString& value);
    QString ParseNumber(int column, const QString& value, const QString& target);
    void SetSourceNumberColumns(const QMap<QString, TFieldType>& kinds);

    // The statement with column i's parameter replaced by a literal of the
    // value; only whole parameter names are replaced.
    virtual QString ReplaceParamWithValue(const QString& statement, int column, const QString& value);

    // "p_" + the cleaned column name cut to 28 characters + "_0".
    static QString MakeParamName(const QString& column);
    static QString NextUniqueName(const QString& name);

private:
    void MakeParamNames();
    void ClassifyColumns();
    void BuildParamRefs();
    QString DateReference(int column) const;
    int KeyColumn() const;

    TTableStruct* m_table = nullptr;
    std::unique_ptr<TDBHelper> m_dialect;
    TNumberFormatParser m_numberParser;
    QStringList m_paramNames;
    QStringList m_paramRefs;
    QStringList m_dateColumns;
    QStringList m_numberColumns;
    QStringList m_lobColumns;
    QStringList m_sourceNumberColumns;
    QList<TNumberFormat> m_numberFormats;
    bool m_hasBinaryColumns = false;
};
