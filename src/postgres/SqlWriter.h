#pragma once

#include "engine/DataWriter.h"
#include "postgres/ChildTablesExecutor.h"
#include "postgres/SqlCreator.h"

#include <QFile>
#include <QString>

#include <memory>

class TDBTableStruct;

// Writes the statements of a load into a SQL script file instead of the
// table: "SET standard_conforming_strings = on;" (so backslashes in values
// mean the same on every server) and "SET TimeZone = 'UTC';" (so dates mean
// the same instants), then one literal statement per row. A
// Replace script empties and fills the table between BEGIN and COMMIT, so a
// script cut short or stopped changes nothing when it is run. Every write,
// the flush and the close are checked: a file that cannot be written fails
// the item with its name and the reason, and keeps only whole statements.
class TSqlWriter : public TDataWriter {
public:
    TARNWELL_CLASS_NAME(TSqlWriter)
    TSqlWriter();
    ~TSqlWriter() override;
    QString SharedWriteRefusal(const QStringList&, bool) const override
    {
        return QStringLiteral("a SQL file is written as one file, in order");
    }

    // Keeps the name and fills in #yyyy# #mm# #dd# #hh# #mi# #ss# (any case).
    void SetFileName(const QString& name);
    const QString& FileName() const { return m_fileName; }
    // "ANSI" (UTF-8 here), "UTF-8", "UTF-8 + BOM", "Unicode", "Unicode Big
    // Endian"; any other name writes UTF-16 little-endian.
    void SetEncoding(const QString& encoding) { m_encoding = encoding; }
    void SetTableStruct(TDBTableStruct* table);

    QStringList GetFieldNames() const override;
    void BeforeWork() override;
    void AfterWork() override;
    void StartRecord() override;
    void SetValue(int index, const QString& value, TValueType type) override;
    QStringList TakeSummary() override;
    // Child tables: each document's statements, then its child rows'
    // (see TChildTablesExecutor).
    QString SetChildTables(bool on, const QStringList& sourceColumns) override;
    void SetChildRows(std::vector<TChildRow>& rows, const TListsText& arrays) override;
    bool IsBatchWrite() const override { return m_documents != nullptr; }
    void FlushBatch() override;
    QString GetBatchText() const override;
    QString GetErrorText() const override;
    int GetBatchRecordCount() const override;
    QString SetChunked(bool on) override
    {
        return on ? QStringLiteral("the item writes a SQL script, which keeps no run state") : QString();
    }
    QString StartVerify() override
    {
        return QStringLiteral("the item writes a SQL script: there is no table to compare until it is run");
    }
    QStringList TakeNotes() override;
    void Write() override;
    TCancelledWrite CancelWork() override;
    QString GetDestDesc() const override { return QStringLiteral("To File: ") + m_fileName; }
    bool NeedInitBySourceTableStruct() const override { return true; }
    void InitBySourceTableStruct(TTableStruct* source) override;
    bool NeedReadSourceSample() const override { return true; }
    void ReadSourceSample(const TSampleRows& sample) override;
    QList<TValueForm> ValueForms() const override;

    static QString FillDatePlaceholders(const QString& name, const QDateTime& now);

private:
    void Put(const QString& text);
    bool IsReplace() const;

    QString m_configuredName;
    QString m_fileName;
    QString m_encoding;
    TDBTableStruct* m_table = nullptr;
    TSqlCreator m_creator;
    std::unique_ptr<QFile> m_file;
    QStringList m_literals; // the current row's values as literals
    QString m_sourceTableName;
    TChildTablesChoice m_child;
    std::unique_ptr<TChildTablesExecutor> m_documents; // while writing with child tables
    int m_rowCount = 0;
    qint64 m_whole = 0; // the file's size after its last whole statement
};
