#pragma once

#include "engine/DataReader.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoValue.h"

#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <bson/bson.h>

#include <memory>
#include <utility>
#include <vector>

class TMongoConnection;
class TMongoCursor;

// Reads the documents of one find() as rows of text: columns are the
// top-level fields of the first document in name-hash order, followed by the
// fields the next documents of the sample add (each document's new fields in
// name-hash order), so a field missing from the first document is still
// read; then the fields made columns by name after the open (AddColumn),
// whichever document has them. A field first met after the sample is not a column: the reader
// says so once and counts the documents that carry it (TakeSummary), or,
// collecting, keeps it for TakeNewFields. Values are rendered by type (see
// MongoValue.h). Documents come in batches of 111.
class TMongoReader : public TDataReader {
public:
    TARNWELL_CLASS_NAME(TMongoReader)
    static constexpr int BatchSize = 111;
    // Documents whose fields make up the columns.
    static constexpr int ColumnSampleSize = 10;

    explicit TMongoReader(TMongoConnection* connection);
    ~TMongoReader() override;

    QString SourceKind = QStringLiteral("Table"); // "Table" for a collection, "Query" for a query text
    QString QueryText;
    bool IncludeMongoID = false;
    // The fields of embedded documents become columns of their own, named by
    // their path joined with "_" (address.city: address_city), to any depth;
    // _id stays as it is, and arrays stay whole.
    bool NestedColumns = false;
    // Arrays become rows of child tables (ChildRows) instead of JSON in a
    // column, and _id is always read (it keys the child rows).
    bool ArraysTables = false;
    // Top-level fields read otherwise than those two say, by name as the
    // documents spell it: Json keeps an embedded document or array whole,
    // Columns flattens an embedded document, Table gives an array's
    // elements to a child table. What lies inside such a field (the fields
    // of a flattened document, the elements of a child table's rows)
    // follows NestedColumns and ArraysTables.
    void SetFieldForms(const QHash<QByteArray, TFieldForm>& forms);
    bool GivesChildRows() const override { return ChildTables(); }
    QList<TStructuredField> StructuredFields() const override { return m_structured; }
    // Each array of the current document (at the top level, or an embedded
    // document's when those are read as columns): an array of documents
    // gives a row per element with its fields (embedded documents read as
    // the document's are, arrays as child tables of the child, named
    // lines_tags), any other array a row per element with "value"; each row
    // with the positions that place it. A null or an empty array gives
    // none. An array mixing documents with other values refuses the
    // document, as do two element fields that make one column.
    void ChildRows(std::vector<TChildRow>* rows) const override;
    // The document's arrays, whose text is one JSON object ({"lines":[...]}).
    TListsText Lists() const override;

    void Open() override;
    void OpenFirst(int count) override;
    void Close() override;
    void GotoIndex(int index) override;
    bool HasRecord() const override { return m_hasRecord; }
    bool Next() override;
    QString ColumnName(int index) const override { return m_columns.value(index); }
    QString ColumnValue(int index) const override;
    // An array as a JSON array; anything else as ColumnValue.
    QString JsonValue(int index) const override;
    // A binary value as its bytes, a null or absent field as a null text;
    // anything else as ColumnValue (a text goes one byte per character).
    QString BytesValue(int index) const override;
    // A binary value longer than SampleBytes shows its first bytes only.
    static constexpr uint32_t SampleBytes = 1024;
    QString SampleValue(int index) const override;
    TValueType ColumnType(int index) const override;
    // Absent fields and nulls, strings, 32- and 64-bit integers, booleans.
    bool RawValue(int index, TRawValue* value) const override;
    int RecordCount() const override { return m_rowCount; }
    // A whole collection's count comes from its metadata, which may be
    // behind the documents: it shows progress, and never ends the reading.
    bool CountUnknown() const override { return m_countFromMetadata; }
    int ColumnCount() const override { return int(m_columns.size()); }
    QString GetSourceDesc() const override;
    QString GetBadFileName() const override;
    int AddColumn(const QString& name) override;
    void SetCollectNewFields(bool on) override { m_collectNew = on; }
    QStringList TakeNewFields() override { return std::exchange(m_newFields, {}); }
    QStringList TakeSummary() override;
    QString SetReadRange(const TReadRange& range) override;
    // See readrange::SplitPoints; not for a query that sorts, skips or
    // limits, nor for a read that keeps its place or a mark.
    QString SplitPoints(int parts, QStringList* points, bool* keysOneKind) const override;
    QString PositionText() const override;
    QString MarkText() const override;
    bool SelectsWholeSource() const override;

    const QStringList& Columns() const { return m_columns; }
    // The collection named before ".find".
    QString CollectionName() const;

private:
    bool WithId() const { return IncludeMongoID || ChildTables(); }
    // Whether any embedded document is flattened, and whether any array
    // goes to a child table.
    bool Flattening() const { return NestedColumns || m_anyColumns; }
    bool ChildTables() const { return ArraysTables || m_anyTable; }
    // Whether the top-level embedded document or array of that name is
    // flattened, or goes to a child table.
    bool ToColumns(QByteArrayView key) const { return formOf(key, TFieldForm::Columns, NestedColumns); }
    bool ToTable(QByteArrayView key) const { return formOf(key, TFieldForm::Table, ArraysTables); }
    bool formOf(QByteArrayView key, TFieldForm form, bool byDefault) const
    {
        if (m_forms.isEmpty())
            return byDefault;
        const TFieldForm chosen = m_forms.value(QByteArray::fromRawData(key.data(), key.size()), TFieldForm::Default);
        return chosen == form || ((chosen == TFieldForm::Default || chosen == otherForm(form)) && byDefault);
    }
    // The choice that concerns the other kind of field (a document's for an
    // array, an array's for a document): it leaves this kind to the default.
    static TFieldForm otherForm(TFieldForm form)
    {
        return form == TFieldForm::Columns ? TFieldForm::Table : TFieldForm::Columns;
    }
    // An array that goes to a child table, or a null where this read met
    // one (no column of its own, as a document without the array).
    bool GoesToChildTable(const bson_iter_t* element) const
    {
        if (!ChildTables())
            return false;
        const QByteArrayView key(bson_iter_key(element), qsizetype(bson_iter_key_len(element)));
        if (BSON_ITER_HOLDS_ARRAY(element))
            return ToTable(key);
        return BSON_ITER_HOLDS_NULL(element) && m_arrayNames.contains(QByteArray::fromRawData(key.data(), key.size()));
    }
    QHash<QByteArray, TFieldForm> m_forms;
    // The arrays chosen JSON, and those chosen child tables (Lists).
    QSet<QByteArray> m_jsonNames;
    QSet<QByteArray> m_tableNames;
    bool m_anyColumns = false;
    bool m_anyTable = false;
    QList<TStructuredField> m_structured;
    mutable QSet<QByteArray> m_arrayNames; // the top-level arrays met in this read that go to child tables
    // The rows of one array (prefix: the child table's name; ords: the
    // positions of the enclosing elements, named by their tables).
    void ArrayRows(const bson_iter_t* array, const QString& table, const QString& where,
                   const QList<QPair<QString, int>>& ords, std::vector<TChildRow>* rows) const;
    // What flattening met in each child table's elements.
    mutable QHash<QString, TFlatNames> m_childNames;
    void DoOpen(const char* logLine, int batchSize, bool countFirstBatch);
    void TakeDocument(const bson_t* document);
    // Raises the highest mark when the current document's is higher.
    void TrackMark();
    void ReadColumns();
    void AppendColumn(const QString& name);
    // Notes the fields of the current document that are no columns, once each.
    void CheckFields();
    // The current document's value of a column, found in one pass over the
    // document for all columns; null when the document lacks it.
    const bson_iter_t* Field(int index) const;
    // Builds the current document's values by column (see TFieldIndex).
    void IndexFields() const;
    // Whether there is a current document whose values can be read.
    bool Readable() const { return m_document && m_documentError.isEmpty(); }

    TMongoConnection* m_connection;
    std::unique_ptr<TMongoCursor> m_cursor;
    const bson_t* m_document = nullptr;
    // The document the columns come from: m_document, or its flattened copy
    // (m_flat) when its embedded documents become columns.
    const bson_t* m_row = nullptr;
    BsonPtr m_flat{bson_new()};
    TFlatNames m_names; // what flattening met in this read (NestedColumns)
    // The columns of the current document that two paths would make (each
    // with why): reading them refuses the document.
    QHash<QByteArray, QString> m_clashes;
    const QString* Clash(int index) const;
    QString m_documentError;
    int m_rowCount = 0;
    bool m_countFromMetadata = false;
    QStringList m_columns;
    bool m_hasRecord = false;
    QSet<QByteArray> m_knownFields;     // columns, left-out "_id" fields, fields noted
    std::vector<QByteArray> m_lastKeys; // the field names of the last document checked, in order
    bool m_collectNew = false;
    QStringList m_newFields;
    // Fields that are no columns: how many documents carried each (in the
    // order they were met), and which of them the last document checked had.
    QList<QByteArray> m_uncopied;
    QHash<QByteArray, qint64> m_uncopiedCount;
    std::vector<QByteArray> m_lastUncopied;
    // Column names as the documents spell them, and their positions.
    std::vector<QByteArray> m_columnKeys;
    QHash<QByteArray, int> m_columnIndex;
    struct TFieldIndex;
    std::unique_ptr<TFieldIndex> m_fields; // the current document's values by column
    TReadRange m_range;
    QByteArray m_markKey;
    BsonPtr m_markMax; // {"v": the highest mark read}, or null
};
