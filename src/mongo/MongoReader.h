#pragma once

#include "engine/DataReader.h"

#include <QString>
#include <QStringList>

#include <memory>

class TMongoConnection;
class TMongoCursor;
struct _bson_t;

// Reads the documents of one find() as rows of text: columns are the
// top-level fields of the first document in name-hash order, values are
// rendered by type (see MongoValue.h). Documents come in batches of 111.
class TMongoReader : public TDataReader {
public:
    TARNWELL_CLASS_NAME(TMongoReader)
    static constexpr int BatchSize = 111;

    explicit TMongoReader(TMongoConnection* connection);
    ~TMongoReader() override;

    QString SourceKind = QStringLiteral("Table"); // "Table" for a collection, "Query" for a query text
    QString QueryText;
    bool IncludeMongoID = false;

    void Open() override;
    void OpenFirst(int count) override;
    void Close() override;
    void GotoIndex(int index) override;
    bool HasRecord() const override { return m_hasRecord; }
    bool Next() override;
    QString ColumnName(int index) const override { return m_columns.value(index); }
    QString ColumnValue(int index) const override;
    int RecordCount() const override { return m_rowCount; }
    int ColumnCount() const override { return int(m_columns.size()); }
    QString GetSourceDesc() const override;
    QString GetBadFileName() const override;

    const QStringList& Columns() const { return m_columns; }
    // The collection named before ".find".
    QString CollectionName() const;

private:
    void DoOpen(const char* logLine, int batchSize, bool countFirstBatch);
    void TakeDocument(const _bson_t* document);

    TMongoConnection* m_connection;
    std::unique_ptr<TMongoCursor> m_cursor;
    const _bson_t* m_document = nullptr;
    QString m_documentError;
    int m_rowCount = 0;
    QStringList m_columns;
    bool m_hasRecord = false;
};
