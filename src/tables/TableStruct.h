#pragma once

#include "base/RttiUtil.h"
#include "base/StringList.h"
#include "formats/SampleRows.h"
#include "tables/FieldType.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <utility>

class TDateFormatParser;

// The columns of a table on either side of a conversion: names, field kinds,
// database types, date formats and null markers, with the target's schema,
// table, load type and update key. A source structure gets its kinds from a
// sample of source rows; a destination structure from the catalog.
class TTableStruct : public TObject {
public:
    TARNWELL_CLASS_NAME(TTableStruct)
    TTableStruct();
    ~TTableStruct() override;

    QString DBType;
    StringList DateFormats; // column = date format or "auto detect"
    StringList NullValues;  // column = the text that means NULL
    QStringList NumberColumns;
    QStringList FieldNames;
    StringList DBFieldTypes; // column = database type text
    QHash<QString, TFieldType> FieldKinds;
    QString SchemaName;
    QString TableName;
    QString LoadType = QStringLiteral("Replace");
    QString UpdateKey;

    const QStringList& DestFields() const { return m_destFields; }
    virtual void SetDestFields(const QStringList& names) { m_destFields = names; }
    TDateFormatParser& DateParser() const { return *m_dateParser; }
    // Whether a column's database type keeps instants with their zone
    // (timestamp with time zone): a zone in its date texts is then kept.
    bool HoldsInstants(const QString& column) const;

    // The rows the structure was last sampled with.
    const TSampleRows& Sample() const { return m_sample; }
    void SetSample(const TSampleRows& rows) { m_sample = rows; }
    void ClearSample() { m_sample.clear(); }

    void Reset();
    // Takes the date parser of the database kind (a plain one for none).
    void SetDBType(const QString& kind);
    // Lines column=kind name for every column to write.
    QStringList GetFieldKindList() const;
    bool IsDateColumn(const QString& column) const;
    // True when any column's date format is "auto detect".
    bool NeedsSample() const;

    // The kind a column's sample calls for, and for a date kind the layout
    // (a format name) its values follow. From the values' types where the
    // source gives them (int32 integer, int64 bigint, double float, decimal
    // numeric, boolean, date-time, documents and arrays ftObject, UUIDs
    // ftGuid; mixed numbers widen, anything else mixed is text); strings and
    // texts by what they read as: one date layout for all (never a bare run
    // of digits), integers, numbers, else text. Nulls decide nothing.
    struct TColumnKind {
        TFieldType Kind = ftString;
        QString DateFormat;
        // Another date layout that reads every value too (03/04/2015), or empty.
        QString Alternative;
    };
    TColumnKind InferColumn(const TSampleRows& sample, int column) const;
    TColumnKind InferFromTexts(const QStringList& texts) const;

    // Field kinds of a source structure from its sample (InferColumn).
    void ReadSourceSampleForFieldTypes(const TSampleRows& sample);
    // Resolves the "auto detect" date formats of a destination structure.
    void ReadSourceSample(const TSampleRows& sample);
    // Date formats and number columns for a SQL script file.
    void ReadSourceSampleForToFile(const TSampleRows& sample);

    // Not "CANNOT DETECT", no Excel form, not the digit-only "yyyymm"/"yymmdd".
    static bool IsUsableDateFormat(const QString& format);

    // What finding the columns' date formats chose that the user should know
    // of (a layout taken where another read every sample too); handed out once.
    QStringList TakeNotes() { return std::exchange(m_notes, {}); }

protected:
    void CheckColumn(const TSampleRows& sample, int position, const QString& operation) const;

private:
    void NoteAlternative(const QString& column, const QString& taken, const QString& alternative);

    QStringList m_destFields;
    QStringList m_notes;
    TSampleRows m_sample;
    std::unique_ptr<TDateFormatParser> m_dateParser;
};
