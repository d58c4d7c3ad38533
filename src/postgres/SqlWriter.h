#pragma once

#include "engine/DataWriter.h"
#include "postgres/SqlCreator.h"

#include <QFile>
#include <QString>

#include <memory>

class TDBTableStruct;

// Writes the statements of a load into a SQL script file instead of the
// table: "SET standard_conforming_strings = on;" (so backslashes in values
// mean the same on every server), a DELETE for Replace, then one literal
// statement per row. Every write, the flush and the close are checked: a
// file that cannot be written fails the item with its name and the reason.
class TSqlWriter : public TDataWriter {
public:
    TARNWELL_CLASS_NAME(TSqlWriter)
    TSqlWriter();
    ~TSqlWriter() override;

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
    void SetValue(int index, const QString& value) override;
    void Write() override;
    QString GetDestDesc() const override { return QStringLiteral("To File: ") + m_fileName; }
    bool NeedInitBySourceTableStruct() const override { return true; }
    void InitBySourceTableStruct(TTableStruct* source) override;
    bool NeedReadSourceSample() const override { return true; }
    void ReadSourceSample(const TSampleRows& sample) override;

    static QString FillDatePlaceholders(const QString& name, const QDateTime& now);

private:
    void Put(const QString& text);

    QString m_configuredName;
    QString m_fileName;
    QString m_encoding;
    TDBTableStruct* m_table = nullptr;
    TSqlCreator m_creator;
    std::unique_ptr<QFile> m_file;
    QStringList m_literals; // the current row's values as literals
    QString m_sourceTableName;
};
