#include "mongo/MongoReader.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoUtil.h"
#include "mongo/MongoValue.h"

TMongoReader::TMongoReader(TMongoConnection* connection) : m_connection(connection) {}

TMongoReader::~TMongoReader() = default;

QString TMongoReader::CollectionName() const
{
    const auto at = QueryText.indexOf(QLatin1String(".find"));
    return at < 0 ? QueryText : QueryText.left(at);
}

void TMongoReader::TakeDocument(const bson_t* document)
{
    m_document = document;
    m_documentError = document ? FindUnreadableElement(document) : QString();
}

void TMongoReader::DoOpen(const char* logLine, int batchSize, bool countFirstBatch)
{
    TLogger& log = TLog::Global();
    log.Debug(QLatin1String(logLine));
    log.Debug(QueryText);
    if (!m_connection)
        throw Exception(QStringLiteral("The MongoDB connection is not open."));
    m_cursor = std::make_unique<TMongoCursor>(*m_connection, batchSize);
    // The first batch keeps its size (the row count rule reads it); later
    // ones are as large as the server makes them, which saves round trips.
    if (!countFirstBatch)
        m_cursor->SetLaterBatchSize(0);
    m_hasRecord = true;
    StartFindQuery(*m_cursor, QueryText);

    if (countFirstBatch) {
        m_rowCount = m_cursor->FirstBatchCount();
    } else if (SourceKind == QLatin1String("Table")) {
        m_rowCount = int(m_connection->Count(QueryCollectionPart(QueryText).trimmed()));
    } else {
        const int limit = QueryLimit(QueryText);
        const int firstBatch = m_cursor->FirstBatchCount();
        if (firstBatch == BatchSize)
            m_rowCount = limit > 0 ? limit : -1;
        else
            m_rowCount = limit > 0 && limit < firstBatch ? limit : firstBatch;
    }

    m_columns.clear();
    TakeDocument(nullptr);
    if (m_rowCount != 0) {
        TakeDocument(m_cursor->Next());
        if (m_document) {
            bson_iter_t it;
            bson_iter_init(&it, m_document);
            while (bson_iter_next(&it)) {
                const QString name = QString::fromUtf8(bson_iter_key(&it));
                if (IncludeMongoID || name.toLower() != QLatin1String("_id"))
                    m_columns.append(name);
            }
            SortByNameHash(m_columns);
        }
    }
    m_hasRecord = m_document != nullptr;
    SetRecNo(1);
}

void TMongoReader::Open()
{
    DoOpen("TMongoReader.Open", BatchSize, false);
}

void TMongoReader::OpenFirst(int count)
{
    DoOpen("TMongoReader.OpenFirst", count, true);
}

void TMongoReader::Close()
{
    TakeDocument(nullptr);
    m_hasRecord = false;
    m_cursor.reset();
}

bool TMongoReader::Next()
{
    if (!m_cursor)
        throw Exception(QStringLiteral("TMongoReader.Next: the reader is not open."));
    TakeDocument(m_cursor->Next());
    m_hasRecord = m_document != nullptr;
    SetRecNo(RecNo() + 1);
    return m_hasRecord;
}

void TMongoReader::GotoIndex(int index)
{
    // Forward only: a position behind the current one stays where it is.
    while (index >= 1 && RecNo() < index && m_hasRecord)
        Next();
}

QString TMongoReader::ColumnValue(int index) const
{
    const QString name = m_columns.value(index);
    try {
        if (!m_documentError.isEmpty())
            throw Exception(m_documentError);
        if (!m_document)
            throw Exception(QStringLiteral("There is no current document."));
        const QByteArray key = name.toUtf8();
        bson_iter_t it;
        if (!bson_iter_init_find_w_len(&it, m_document, key.constData(), int(key.size())))
            return QStringLiteral("null");
        return BsonColumnText(&it);
    } catch (const std::exception& e) {
        TLogger& log = TLog::Global();
        log.Debug(QStringLiteral("TMongoReader.ColumnValue(%1) ").arg(index) + name);
        bson_iter_t it;
        const QByteArray key = name.toUtf8();
        const int type =
            m_document && bson_iter_init_find(&it, m_document, key.constData()) ? int(bson_iter_type(&it)) : 0;
        log.Debug(QStringLiteral("VarType: %1").arg(type));
        log.Debug(QStringLiteral("CurrentDoc: ")
                  + (m_document && m_documentError.isEmpty() ? FormatJsonText(CompactJson(m_document)) : QString()));
        throw Exception(ExceptionMessage(e));
    }
}

QString TMongoReader::GetSourceDesc() const
{
    if (SourceKind == QLatin1String("Table"))
        return QStringLiteral("Form Mongo Collection: ") + CollectionName();
    return QStringLiteral("From Mongo Query: ") + QueryText;
}

QString TMongoReader::GetBadFileName() const
{
    return BadFileNameFor(CollectionName());
}
