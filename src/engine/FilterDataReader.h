#pragma once

#include "engine/DataReader.h"

#include <QList>
#include <QStringList>

#include <memory>

// Wraps a reader it does not own and passes its operations on unchanged;
// OpenAll, OpenFirst and CountUnknown keep the base behaviour, so OpenFirst
// opens the inner reader fully.
class TFilterDataReader : public TDataReader {
public:
    TARNWELL_CLASS_NAME(TFilterDataReader)
    explicit TFilterDataReader(TDataReader* inner) : m_inner(inner) {}

    TDataReader* Inner() const { return m_inner; }

    int RecNo() const override { return m_inner->RecNo(); }
    QString GetRowText() const override { return m_inner->GetRowText(); }
    bool HasHeaderRow() const override { return m_inner->HasHeaderRow(); }
    // "FilterDataReader class " + class name + CR LF + " " + the inner description.
    QString GetDescription() const override;
    void Open() override { m_inner->Open(); }
    void Close() override { m_inner->Close(); }
    void GotoIndex(int index) override { m_inner->GotoIndex(index); }
    bool HasRecord() const override { return m_inner->HasRecord(); }
    bool Next() override { return m_inner->Next(); }
    QString ColumnName(int index) const override { return m_inner->ColumnName(index); }
    QString ColumnValue(int index) const override { return m_inner->ColumnValue(index); }
    QString FilteredValue(int index) const override { return m_inner->FilteredValue(index); }
    QString JsonValue(int index) const override { return m_inner->JsonValue(index); }
    QString BytesValue(int index) const override { return m_inner->BytesValue(index); }
    QString SampleValue(int index) const override { return m_inner->SampleValue(index); }
    TValueType ColumnType(int index) const override { return m_inner->ColumnType(index); }
    bool RawValue(int index, TRawValue* value) const override { return m_inner->RawValue(index, value); }
    int RecordCount() const override { return m_inner->RecordCount(); }
    int ColumnCount() const override { return m_inner->ColumnCount(); }
    QString GetSourceDesc() const override { return m_inner->GetSourceDesc(); }
    QString GetBadFileName() const override { return m_inner->GetBadFileName(); }
    void SetNoteSink(NoteSink sink) override { m_inner->SetNoteSink(std::move(sink)); }
    QStringList TakeSummary() override { return m_inner->TakeSummary(); }
    int AddColumn(const QString& name) override { return m_inner->AddColumn(name); }
    void SetCollectNewFields(bool on) override { m_inner->SetCollectNewFields(on); }
    QStringList TakeNewFields() override { return m_inner->TakeNewFields(); }
    QString SetReadRange(const TReadRange& range) override { return m_inner->SetReadRange(range); }
    QString PositionText() const override { return m_inner->PositionText(); }
    QString MarkText() const override { return m_inner->MarkText(); }
    bool SelectsWholeSource() const override { return m_inner->SelectsWholeSource(); }
    bool GivesChildRows() const override { return m_inner->GivesChildRows(); }
    QList<TStructuredField> StructuredFields() const override { return m_inner->StructuredFields(); }
    void ChildRows(std::vector<TChildRow>* rows) const override { m_inner->ChildRows(rows); }
    TListsText Lists() const override { return m_inner->Lists(); }
    QString SplitPoints(int parts, QStringList* points, bool* keysOneKind) const override
    {
        return m_inner->SplitPoints(parts, points, keysOneKind);
    }

private:
    TDataReader* m_inner;
};

// Exposes selected columns of the inner reader: column i is inner column
// list[i]. An entry of -1 (a selected name the source lacks) reads as an
// empty name and the value "null" (as an absent field does) without asking
// the inner reader. Columns selected by name are found by name at each open
// (the inner reader's columns follow its first records), and a name the
// first records lack is made a column of the inner reader where it can be
// (AddColumn), so the records that have the field give its values.
class TPartColumnDataReader : public TFilterDataReader {
public:
    TARNWELL_CLASS_NAME(TPartColumnDataReader)
    // Each entry is the decimal 0-based position of an inner column; text
    // that is no number counts as -1. names: the selected names, one per
    // entry (empty: by position only).
    TPartColumnDataReader(TDataReader* inner, const QStringList& columnIndexes, const QStringList& names = {});

    const QStringList& ColumnIndexes() const { return m_indexTexts; }

    void Open() override;
    void OpenAll() override { Open(); }
    int AddColumn(const QString& name) override;
    int ColumnCount() const override { return int(m_indexes.size()); }
    QString ColumnName(int index) const override;
    QString ColumnValue(int index) const override;
    QString FilteredValue(int index) const override;
    QString JsonValue(int index) const override;
    QString BytesValue(int index) const override;
    QString SampleValue(int index) const override;
    TValueType ColumnType(int index) const override;
    bool RawValue(int index, TRawValue* value) const override;

private:
    static QString NullText() { return QStringLiteral("null"); }
    // The inner reader's answer for the column, or absent for a column the
    // inner reader does not have.
    QString Forward(int index, QString (TDataReader::*get)(int) const, const QString& absent) const;
    // Each name's column in the inner reader as it is open now.
    void ResolveNames();
    QStringList m_indexTexts;
    QStringList m_names;
    QList<int> m_indexes;
};

// Owns at most one column-selection reader; asking for a new one replaces it.
class TPartColumnDataReaderAdapter {
public:
    TPartColumnDataReader* GetReader(TDataReader* inner, const QStringList& columnIndexes,
                                     const QStringList& names = {});
    TPartColumnDataReader* Reader() const { return m_reader.get(); }

private:
    std::unique_ptr<TPartColumnDataReader> m_reader;
};

// Exposes a window of rows: from the 1-based inner record `start`, at most
// `limit` records. Opening positions the inner reader at the window's start
// and the window ends after its last record, so it holds for a source whose
// count is not known in advance too.
class TPartRowDataReader : public TFilterDataReader {
public:
    TARNWELL_CLASS_NAME(TPartRowDataReader)
    TPartRowDataReader(TDataReader* inner, int start, int limit)
        : TFilterDataReader(inner), m_start(start), m_limit(limit)
    {}

    int Start() const { return m_start; }
    int Limit() const { return m_limit; }

    int RecNo() const override { return Inner()->RecNo() - m_start + 1; }
    void Open() override;
    void GotoIndex(int index) override { Inner()->GotoIndex(index + m_start - 1); }
    bool HasRecord() const override;
    // The smaller of (inner count + 1 − start) and the limit, 0 when
    // negative; -1 when the inner count is not known.
    int RecordCount() const override;
    bool CountUnknown() const override { return Inner()->CountUnknown(); }
    // A window of rows cannot go on from a position or a mark: its rows
    // are counted from the start of the source.
    QString SetReadRange(const TReadRange& range) override
    {
        (void)range;
        return QStringLiteral("the session copies a window of rows (skip or count)");
    }
    QString SplitPoints(int parts, QStringList* points, bool* keysOneKind) const override
    {
        (void)parts;
        (void)points;
        (void)keysOneKind;
        return QStringLiteral("the session copies a window of rows (skip or count)");
    }
    bool SelectsWholeSource() const override { return false; }

private:
    int m_start;
    int m_limit;
};
