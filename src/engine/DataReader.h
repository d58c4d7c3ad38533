#pragma once

#include "base/RttiUtil.h"
#include "engine/RunState.h"
#include "formats/SampleRows.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A source of rows. Columns are addressed by 0-based position and every value
// is handed on as text; records are numbered from 1, 0 meaning "not
// positioned yet". Calling order: Open (or OpenFirst), optionally GotoIndex,
// then HasRecord / value reads / Next, finally Close.
// How a column takes its values: as text, as JSON (an array as a JSON
// array), or as bytes (a binary value as its bytes).
enum class TValueForm { Text, Json, Bytes };

// A value as the source holds it, for a writer that can take it without a
// text in between (TDataWriter::SetRawValue). Data points into the current
// record and stays valid until Next. Its text is the one FilteredValue and
// JsonValue give: Null reads as "null", an integer in decimal digits, a
// boolean as "true" or "false", UTF-8 bytes as the text they spell.
struct TRawValue {
    enum Kind : quint8 { Null, Utf8, Integer, Boolean } Kind = Null;
    const char* Data = nullptr; // Utf8: the bytes (not validated)
    qsizetype Size = 0;
    qint64 Number = 0; // Integer: the value; Boolean: 0 or 1
    TValueType Type = TValueType::Null;
};

// A row that a record gives to a child table (a source whose records hold
// lists): the table's name after the parent's ("lines", "lines_tags"), its
// columns (the positions that place it first: "ord", or "lines_ord" and
// "ord"; then the element's fields, or "value") and their values with what
// each was in the source. Where says which element it is ("lines[2].tags[0]").
// A record's lists in the reader's own form, made text only when a rejected
// row needs them (Render: the reader's, over Data). The lists Named are left
// out of the text, or with OnlyNamed are the only ones in it (the others
// stayed in columns); the set is the reader's, shared, not made per record.
struct TListsText {
    QByteArray Data;
    QString (*Render)(const TListsText& lists) = nullptr;
    QSet<QByteArray> Named;
    bool OnlyNamed = false;
    QString Text() const { return Render && !Data.isEmpty() ? Render(*this) : QString(); }
};

// How a top-level embedded document or array of a record is read: as the
// session-wide choice says (Default), as JSON in one column, its fields as
// columns of their own (a document), or its elements as rows of a child
// table (an array).
enum class TFieldForm { Default, Json, Columns, Table };

// A top-level field the first records hold as an embedded document or an
// array (TDataReader::StructuredFields).
struct TStructuredField {
    QString Name;
    bool Array = false;
    QStringList Columns; // the columns a document read as columns made, in column order
    bool operator==(const TStructuredField&) const = default;
};

struct TChildRow {
    QString Table;
    QString Where;
    QStringList Columns;
    QStringList Values;
    QList<TValueType> Types;
};

class TDataReader : public TObject {
public:
    TARNWELL_CLASS_NAME(TDataReader)

    virtual int RecNo() const { return m_recNo; }
    // " Row " + the record number, for error messages.
    virtual QString GetRowText() const;
    // When true the rejected-rows file starts with a line of column names.
    virtual bool HasHeaderRow() const { return m_hasHeaderRow; }
    virtual QString GetDescription() const;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void OpenAll() { Open(); }
    // Opens for at most count records; readers that can fetch fewer records
    // for a sample override it.
    virtual void OpenFirst(int count)
    {
        (void)count;
        Open();
    }
    virtual void GotoIndex(int index) = 0;
    virtual bool HasRecord() const = 0;
    virtual bool Next() = 0;
    virtual QString ColumnName(int index) const = 0;
    virtual QString ColumnValue(int index) const = 0;
    // The value the conversion loop writes.
    virtual QString FilteredValue(int index) const { return ColumnValue(index); }
    // The value for a column that takes JSON: what the source can give as
    // JSON (an array) in that form, anything else as FilteredValue.
    virtual QString JsonValue(int index) const { return FilteredValue(index); }
    // The value for a column that takes bytes: a binary value as its bytes,
    // one character per byte (U+0000 to U+00FF), a null as a null text;
    // anything else as FilteredValue.
    virtual QString BytesValue(int index) const;
    // The texts a reader gives for a null value: "null" and "(null)".
    static bool IsNullValueText(const QString& text)
    {
        return text == QLatin1String("null") || text == QLatin1String("(null)");
    }
    // The value as a sample of the source keeps it (for display and for
    // finding column kinds): ColumnValue, or a shortened text of a huge
    // value whose kind the source knows (a long binary value).
    virtual QString SampleValue(int index) const { return ColumnValue(index); }
    // What the current value of a column was before it became text, when
    // the source knows (Unknown for a source of texts).
    virtual TValueType ColumnType(int index) const
    {
        (void)index;
        return TValueType::Unknown;
    }
    // The current value of a column as the source holds it, when it is one
    // of TRawValue's kinds and readable; false sends the caller to the texts.
    virtual bool RawValue(int index, TRawValue* value) const
    {
        (void)index;
        (void)value;
        return false;
    }
    // Number of records, or -1 when it is not known in advance.
    virtual int RecordCount() const = 0;
    virtual int ColumnCount() const = 0;
    // When true the loop neither positions the reader nor stops by count.
    virtual bool CountUnknown() const { return false; }
    virtual QString GetSourceDesc() const = 0;
    virtual QString GetBadFileName() const = 0;

    // The rejected-rows file of a source: "<source name>_bad.csv" in the
    // folder "Tarnwell" of the user's documents (created when missing). A
    // name that holds folder separators or characters a file name cannot
    // carry is made safe, so the file always lands in that folder.
    static QString BadFileNameFor(const QString& sourceName);

    // Where the reader tells what the user should know of and what ends
    // nothing (a field it does not copy); without a sink the line goes to the
    // log at info level.
    using NoteSink = std::function<void(const QString&)>;
    virtual void SetNoteSink(NoteSink sink) { m_noteSink = std::move(sink); }
    // Lines for the item's summary on what the reading left out (fields met
    // after the columns were fixed, with the number of documents that
    // carried them), since the last open.
    virtual QStringList TakeSummary() { return {}; }
    // Makes a field a column of the open reader although the first records
    // lack it (a source whose records name their fields): answers its
    // position, or -1 when the source cannot.
    virtual int AddColumn(const QString& name)
    {
        (void)name;
        return -1;
    }
    // With collecting on, a field met after the columns were fixed is kept
    // for TakeNewFields (the caller may make it a column) instead of being
    // told and left out.
    virtual void SetCollectNewFields(bool on) { (void)on; }
    virtual QStringList TakeNewFields() { return {}; }

    // Reading in key order after a position and above a mark (set before
    // Open): answers why the source cannot read so, empty when it will.
    virtual QString SetReadRange(const TReadRange& range)
    {
        (void)range;
        return QStringLiteral("the source cannot be read in key order or above a mark");
    }
    // The current record's key as a stored position, and the highest mark
    // of the records read so far (the range's MarkStart before the first).
    virtual QString PositionText() const { return {}; }
    virtual QString MarkText() const { return {}; }
    // True when the records are every one the source holds (no query,
    // no window of rows, no mark): then a target row without a source row
    // is one too many.
    virtual bool SelectsWholeSource() const { return false; }
    // Keys that cut the opened selection into at most parts parts of about
    // equal size (part k reads after key k - 1 and up to key k; the last
    // part, everything beyond the last key), so that several readers can
    // read it side by side: answers why the source cannot be read so, empty
    // when it can (fewer keys when there are few records, none for one).
    // keysOneKind: every key is of one kind (so no two keys read as one
    // text).
    virtual QString SplitPoints(int parts, QStringList* points, bool* keysOneKind) const
    {
        (void)parts;
        (void)points;
        (void)keysOneKind;
        return QStringLiteral("the source cannot be read in parts");
    }

    // Whether the records' lists go to child tables (ChildRows) instead of
    // columns.
    virtual bool GivesChildRows() const { return false; }
    // The current record's child rows, parents before their children; raises
    // when a list cannot be read so (the record is refused).
    virtual void ChildRows(std::vector<TChildRow>* rows) const { rows->clear(); }
    // The current record's lists that go to child tables (a rejected row
    // keeps their text after its values); empty when it has none.
    virtual TListsText Lists() const { return {}; }
    // The top-level embedded documents and arrays the records the last open
    // looked at to name the columns hold, in the order met; each name once,
    // with the kind it was first met as.
    virtual QList<TStructuredField> StructuredFields() const { return {}; }

protected:
    void Note(const QString& text) const;

    void SetRecNo(int recNo) { m_recNo = recNo; }
    void SetHasHeaderRow(bool value) { m_hasHeaderRow = value; }

private:
    NoteSink m_noteSink;
    bool m_hasHeaderRow = false;
    int m_recNo = 0;
};
