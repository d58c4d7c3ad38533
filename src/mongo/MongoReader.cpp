#include "mongo/MongoReader.h"

#include "platform/ConfigSettings.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/StringList.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoUtil.h"
#include "mongo/MongoValue.h"
#include "mongo/ReadRange.h"
#include "platform/ConfigSettings.h"

#include <algorithm>
#include <cstring>

struct TMongoReader::TFieldIndex {
    struct TSlot {
        bson_iter_t It;
    };
    std::vector<TSlot> Values;
    std::vector<char> Found;
    bool Built = false;
    bool SameKeys = false; // the document's keys are the last checked document's, in order
    bool Deep = false;     // an element is a document, an array or unreadable
    bool Flatten = false;  // the document is flattened (TFlatNames::Flattens)
    // The column of each top-level element, by position: of this document,
    // and of the last checked one (its keys are m_lastKeys) while the
    // reader had LastColumnCount columns.
    std::vector<int> Columns;
    std::vector<int> LastColumns;
    size_t LastColumnCount = 0;
};

TMongoReader::TMongoReader(TMongoConnection* connection)
    : m_connection(connection), m_fields(std::make_unique<TFieldIndex>())
{
    // A column named like an embedded document keeps the document whole too.
    m_names.Whole = [this](const QByteArray& name) { return m_columnIndex.contains(name); };
    m_names.FlatTop = [this](QByteArrayView key) { return ToColumns(key); };
}

void TMongoReader::SetFieldForms(const QHash<QByteArray, TFieldForm>& forms)
{
    m_forms.clear();
    m_jsonNames.clear();
    m_tableNames.clear();
    m_anyColumns = false;
    m_anyTable = false;
    for (auto it = forms.constBegin(); it != forms.constEnd(); ++it) {
        if (it.value() == TFieldForm::Default)
            continue;
        m_forms.insert(it.key(), it.value());
        m_anyColumns = m_anyColumns || it.value() == TFieldForm::Columns;
        m_anyTable = m_anyTable || it.value() == TFieldForm::Table;
        if (it.value() == TFieldForm::Json)
            m_jsonNames.insert(it.key());
        else if (it.value() == TFieldForm::Table)
            m_tableNames.insert(it.key());
    }
}

TMongoReader::~TMongoReader() = default;

QString TMongoReader::CollectionName() const
{
    const auto at = QueryText.indexOf(QLatin1String(".find"));
    return at < 0 ? QueryText : QueryText.left(at);
}

void TMongoReader::TakeDocument(const bson_t* document)
{
    m_document = document;
    m_row = document;
    m_fields->Built = false;
    m_documentError.clear();
    if (!document)
        return;
    // One pass over the top level finds the columns' values and whether
    // anything below it has to be looked at.
    IndexFields();
    if (m_fields->Deep)
        m_documentError = FindUnreadableElement(document);
    m_clashes.clear();
    if (Flattening() && m_fields->Flatten && m_documentError.isEmpty()) {
        m_clashes = FlattenDocument(document, m_flat.get(), m_names);
        m_row = m_flat.get();
        IndexFields();
    }
    if (!m_markKey.isEmpty() && m_documentError.isEmpty())
        TrackMark();
}

void TMongoReader::TrackMark()
{
    bson_iter_t it;
    if (!readrange::FindPath(&it, m_document, m_markKey))
        throw Exception(
            QStringLiteral("incremental field %1 is missing in document %2").arg(m_range.MarkField).arg(RecNo() + 1));
    if (m_markMax) {
        bson_iter_t max;
        bson_iter_init_find(&max, m_markMax.get(), "v");
        if (readrange::Compare(&it, &max) <= 0)
            return;
    }
    BsonPtr next(bson_new());
    bson_append_value(next.get(), "v", 1, bson_iter_value(&it));
    m_markMax = std::move(next);
}

QString TMongoReader::SetReadRange(const TReadRange& range)
{
    try {
        TFindQuery query = ParseFindQuery(QueryText);
        readrange::Apply(query, range);
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
    m_range = range;
    return QString();
}

QString TMongoReader::SplitPoints(int parts, QStringList* points, bool* keysOneKind) const
{
    if (m_range.InKeyOrder || !m_range.After.isEmpty() || !m_range.MarkField.isEmpty())
        return QStringLiteral("the run keeps its place in _id order or by a mark");
    if (Flattening())
        return QStringLiteral("embedded documents are read as columns, and which field makes a column is decided "
                              "over all of its documents");
    if (!m_connection)
        return QStringLiteral("the reader has no connection");
    try {
        TFindQuery query = ParseFindQuery(QueryText);
        readrange::Apply(query, m_range);
        // On a connection of its own: the open cursor may be fetching its
        // next batch on this one, and a client serves one thread at a time.
        const std::unique_ptr<TMongoConnection> own = m_connection->OpenCopy();
        if (!TConfigSettings::SplitOnFerretDB && own->IsFerretDB())
            return QStringLiteral("the server is FerretDB, which reads every document of the collection for a range of "
                                  "_id values, so each part would cost a whole read");
        // An estimated count cuts well enough: the parts' bounds, not the
        // count, decide which part reads a document.
        const qint64 count = m_rowCount >= 0 ? m_rowCount : own->Count(query.Collection, query.Filter.get());
        *points = readrange::SplitPoints(*own, query, parts, count, keysOneKind);
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
    return QString();
}

QString TMongoReader::PositionText() const
{
    bson_iter_t it;
    if (!m_document || !bson_iter_init_find(&it, m_document, "_id"))
        return QString();
    return readrange::StoredText(&it);
}

QString TMongoReader::MarkText() const
{
    bson_iter_t it;
    if (!m_markMax || !bson_iter_init_find(&it, m_markMax.get(), "v"))
        return QString();
    return readrange::StoredText(&it);
}

bool TMongoReader::SelectsWholeSource() const
{
    if (!m_range.MarkAbove.isEmpty() || !m_range.After.isEmpty() || !m_range.UpTo.isEmpty()
        || !m_range.Beyond.isEmpty())
        return false;
    try {
        const TFindQuery query = ParseFindQuery(QueryText);
        bson_iter_t it;
        const bson_t* options = query.Options.get();
        return (!query.Filter || bson_empty(query.Filter.get()))
            && !(options && (bson_iter_init_find(&it, options, "skip") || bson_iter_init_find(&it, options, "limit")));
    } catch (const std::exception&) {
        return false;
    }
}

void TMongoReader::DoOpen(const char* logLine, int batchSize, bool countFirstBatch)
{
    TLogger& log = TLog::Global();
    log.Debug(QLatin1String(logLine));
    log.Debug(QueryText);
    if (!m_connection)
        throw Exception(QStringLiteral("The MongoDB connection is not open."));
    m_cursor = std::make_unique<TMongoCursor>(*m_connection, batchSize);
    // What a read learnt of arrays is its own: a sample read before the run
    // (the designer's) leaves nothing behind.
    m_arrayNames.clear();
    m_structured.clear();
    m_childNames.clear();
    // So is what it learnt of embedded documents: the choice of which to
    // flatten may have changed since.
    m_names.Embedded.clear();
    m_names.Paths.clear();
    m_names.FromPaths.clear();
    // The first batch keeps its size (the row count rule reads it); later
    // ones are as large as the server makes them, which saves round trips.
    if (!countFirstBatch)
        m_cursor->SetLaterBatchSize(0);
    m_hasRecord = true;
    m_markKey.clear();
    m_markMax.reset();
    if (m_range.InKeyOrder || !m_range.After.isEmpty() || !m_range.UpTo.isEmpty() || !m_range.Beyond.isEmpty()
        || !m_range.MarkField.isEmpty()) {
        TFindQuery query = ParseFindQuery(QueryText);
        readrange::Apply(query, m_range);
        if (!m_range.MarkField.isEmpty()) {
            // Every document of the selection, the old ones too: one that
            // lacks the field, or has it of another kind, is never new.
            readrange::CheckMarkField(*m_connection, ParseFindQuery(QueryText), m_range);
            m_markKey = m_range.MarkField.toUtf8();
            if (!m_range.MarkStart.isEmpty())
                m_markMax = readrange::FromStoredText(m_range.MarkStart, "mark");
        }
        m_cursor->Query(query.Collection, query.Filter.get(), query.Projection.get(), query.Options.get());
    } else {
        StartFindQuery(*m_cursor, QueryText);
    }

    if (countFirstBatch) {
        m_rowCount = m_cursor->FirstBatchCount();
    } else if (SourceKind == QLatin1String("Table")) {
        // From the collection's metadata: counting would make the server read
        // every document once more before the first row.
        m_rowCount = int(m_connection->CollectionCount(QueryCollectionPart(QueryText).trimmed()));
    } else {
        const int limit = QueryLimit(QueryText);
        const int firstBatch = m_cursor->FirstBatchCount();
        if (firstBatch == BatchSize)
            m_rowCount = limit > 0 ? limit : -1;
        else
            m_rowCount = limit > 0 && limit < firstBatch ? limit : firstBatch;
    }

    m_columns.clear();
    m_columnKeys.clear();
    m_columnIndex.clear();
    TakeDocument(nullptr);
    // Metadata may be behind the documents: a whole collection is always
    // read, and a count of 0 with documents there becomes unknown.
    const bool metadataCount = !countFirstBatch && SourceKind == QLatin1String("Table");
    m_countFromMetadata = metadataCount;
    if (m_rowCount != 0 || metadataCount)
        TakeDocument(m_cursor->Next());
    if (metadataCount && m_rowCount == 0 && m_document)
        m_rowCount = -1;
    ReadColumns();
    // The first document is flattened again now that the columns are known
    // (a column named like an embedded document keeps it whole).
    if (Flattening() && m_document)
        TakeDocument(m_document);
    m_hasRecord = m_document != nullptr;
    SetRecNo(1);
}

void TMongoReader::AppendColumn(const QString& name)
{
    const QByteArray key = name.toUtf8();
    m_knownFields.insert(key);
    m_columns.append(name);
    m_columnIndex.insert(key, int(m_columnKeys.size()));
    m_columnKeys.push_back(key);
    m_fields->Built = false;
}

int TMongoReader::AddColumn(const QString& name)
{
    if (!WithId() && name.toLower() == QLatin1String("_id"))
        return -1;
    const int at = m_columnIndex.value(name.toUtf8(), -1);
    if (at >= 0)
        return at;
    AppendColumn(name);
    // A column named like an embedded document keeps it whole: the current
    // document is flattened again.
    if (Flattening() && m_document && m_names.Embedded.contains(name.toUtf8()))
        TakeDocument(m_document);
    return int(m_columns.size()) - 1;
}

QStringList TMongoReader::TakeSummary()
{
    QStringList lines;
    for (const QByteArray& field : std::as_const(m_uncopied)) {
        const qint64 n = m_uncopiedCount.value(field);
        lines.append(QStringLiteral("field %1 was carried by %2 %3 and has no column; not copied")
                         .arg(Utf8Text(field.constData(), field.size()))
                         .arg(n)
                         .arg(n == 1 ? QStringLiteral("document") : QStringLiteral("documents")));
    }
    m_uncopied.clear();
    m_uncopiedCount.clear();
    m_lastUncopied.clear();
    return lines;
}

void TMongoReader::ReadColumns()
{
    m_columns.clear();
    m_knownFields.clear();
    m_lastKeys.clear();
    m_columnKeys.clear();
    m_columnIndex.clear();
    m_newFields.clear();
    m_uncopied.clear();
    m_uncopiedCount.clear();
    m_lastUncopied.clear();
    m_fields->Built = false;
    if (!m_document)
        return;
    const auto add = [this](const bson_t* document) {
        QStringList fresh;
        bson_iter_t it;
        if (!bson_iter_init(&it, document))
            return;
        while (bson_iter_next(&it)) {
            const char* key = bson_iter_key(&it);
            const QByteArray utf8 = QByteArray(key);
            if (m_knownFields.contains(utf8) || GoesToChildTable(&it))
                continue;
            m_knownFields.insert(utf8);
            const QString name = Utf8Text(utf8.constData(), utf8.size());
            if (WithId() || name.toLower() != QLatin1String("_id"))
                fresh.append(name);
        }
        SortByNameHash(fresh);
        m_columns += fresh;
        for (const QString& name : fresh) {
            m_columnIndex.insert(name.toUtf8(), int(m_columnKeys.size()));
            m_columnKeys.push_back(name.toUtf8());
        }
    };
    // The sample: the documents a query with a limit takes, at most ten.
    const int sample = m_rowCount > 0 ? std::min(m_rowCount, int(ColumnSampleSize)) : int(ColumnSampleSize);
    const auto ahead = m_cursor->PeekAhead(sample - 1);
    // The sample's top-level embedded documents and arrays; a null where
    // another sampled document holds an array that goes to a child table is
    // no column.
    const auto structuredOf = [this](const bson_t* document) {
        bson_iter_t it;
        if (!bson_iter_init(&it, document))
            return;
        while (bson_iter_next(&it)) {
            const bool array = BSON_ITER_HOLDS_ARRAY(&it);
            const QByteArrayView key(bson_iter_key(&it), qsizetype(bson_iter_key_len(&it)));
            if (!array && !(BSON_ITER_HOLDS_DOCUMENT(&it) && key != "_id"))
                continue;
            const QString name = Utf8Text(key.data(), key.size());
            if (std::none_of(m_structured.cbegin(), m_structured.cend(),
                             [&](const TStructuredField& f) { return f.Name == name; }))
                m_structured.append({name, array, {}});
            if (array && ToTable(key))
                m_arrayNames.insert(key.toByteArray());
        }
    };
    structuredOf(m_document);
    for (const auto& [data, length] : ahead) {
        bson_t document;
        if (bson_init_static(&document, data, length))
            structuredOf(&document);
    }
    if (!Flattening()) {
        add(m_row);
        for (const auto& [data, length] : ahead) {
            bson_t document;
            if (bson_init_static(&document, data, length))
                add(&document);
        }
        return;
    }
    // Each sample document flattened as it will be read, once every
    // embedded document of the sample is known (a null one is no column);
    // a name two paths make comes from the first (the other's document is
    // refused when it is read).
    const auto eachSampled = [&](const auto& use) {
        use(m_document);
        for (const auto& [data, length] : ahead) {
            bson_t document;
            if (bson_init_static(&document, data, length))
                use(&document);
        }
    };
    BsonPtr flat(bson_new());
    eachSampled([&](const bson_t* document) { FlattenDocument(document, flat.get(), m_names); });
    eachSampled([&](const bson_t* document) {
        FlattenDocument(document, flat.get(), m_names);
        add(flat.get());
    });
    // Which embedded document each column made from one comes from.
    for (size_t i = 0; i < m_columnKeys.size(); ++i) {
        const QByteArray path = m_names.Paths.value(m_columnKeys[i]);
        const auto dot = path.indexOf('.');
        if (dot <= 0 || path == m_columnKeys[i])
            continue;
        const QString top = Utf8Text(path.constData(), dot);
        for (TStructuredField& f : m_structured)
            if (f.Name == top && !f.Array)
                f.Columns.append(m_columns.at(int(i)));
    }
}

void TMongoReader::CheckFields()
{
    // Documents of one collection mostly list the same fields in the same
    // order: the index compared them with the last one's.
    if (!m_fields->Built)
        IndexFields();
    bson_iter_t it;
    if (!bson_iter_init(&it, m_row))
        return;
    if (m_fields->SameKeys) {
        for (const QByteArray& field : m_lastUncopied)
            ++m_uncopiedCount[field];
        return;
    }
    m_lastKeys.clear();
    m_lastUncopied.clear();
    m_fields->LastColumns = m_fields->Columns;
    m_fields->LastColumnCount = m_columnKeys.size();
    bson_iter_init(&it, m_row);
    while (bson_iter_next(&it)) {
        const QByteArray key(bson_iter_key(&it));
        m_lastKeys.push_back(key);
        if (Flattening())
            m_names.Register(key);
        if (const auto count = m_uncopiedCount.find(key); count != m_uncopiedCount.end()) {
            ++*count;
            m_lastUncopied.push_back(key);
            continue;
        }
        if (m_knownFields.contains(key) || GoesToChildTable(&it))
            continue;
        m_knownFields.insert(key);
        const QString name = Utf8Text(key.constData(), key.size());
        if (m_collectNew && (WithId() || name.toLower() != QLatin1String("_id"))) {
            m_newFields.append(name);
            continue;
        }
        if (!WithId() && name.toLower() == QLatin1String("_id"))
            continue;
        Note(QStringLiteral("field %1 of document %2 is not among the columns; not copied").arg(name).arg(RecNo()));
        m_uncopied.append(key);
        m_uncopiedCount.insert(key, 1);
        m_lastUncopied.push_back(key);
    }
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
    if (m_hasRecord && m_documentError.isEmpty())
        CheckFields();
    return m_hasRecord;
}

void TMongoReader::GotoIndex(int index)
{
    // Forward only: a position behind the current one stays where it is.
    while (index >= 1 && RecNo() < index && m_hasRecord)
        Next();
}

void TMongoReader::IndexFields() const
{
    // One pass over the document for every column: documents of a
    // collection mostly keep one order, so the next column is tried before
    // the look-up by name. The first of two equal keys counts.
    TFieldIndex& f = *m_fields;
    const size_t columns = m_columnKeys.size();
    f.Values.resize(columns);
    f.Found.assign(columns, 0);
    f.Deep = false;
    f.Columns.clear();
    // While the keys are the last document's, so are their columns.
    const bool known = f.LastColumnCount == columns && f.LastColumns.size() == m_lastKeys.size();
    bool same = true;
    size_t count = 0;
    bson_iter_t it;
    f.Flatten = false;
    if (m_row && bson_iter_init(&it, m_row)) {
        size_t next = 0;
        while (bson_iter_next(&it)) {
            const uint32_t length = bson_iter_key_len(&it);
            const char* key = bson_iter_key(&it);
            if (same
                && (count >= m_lastKeys.size() || m_lastKeys[count].size() != qsizetype(length)
                    || memcmp(m_lastKeys[count].constData(), key, length) != 0))
                same = false;
            ++count;
            if (!f.Deep && !BsonFlatAndReadable(&it))
                f.Deep = true;
            if (Flattening() && !f.Flatten && m_row == m_document
                && m_names.Flattens(&it, QByteArrayView(key, qsizetype(length))))
                f.Flatten = true;
            int column = -1;
            if (same && known)
                column = f.LastColumns[count - 1];
            else if (next < columns && m_columnKeys[next].size() == qsizetype(length)
                     && memcmp(m_columnKeys[next].constData(), key, length) == 0)
                column = int(next);
            else
                column = m_columnIndex.value(QByteArray::fromRawData(key, qsizetype(length)), -1);
            f.Columns.push_back(column);
            // A list that goes to a child table leaves its column NULL.
            if (column < 0 || GoesToChildTable(&it))
                continue;
            next = size_t(column) + 1;
            if (!f.Found[size_t(column)]) {
                f.Values[size_t(column)].It = it;
                f.Found[size_t(column)] = 1;
            }
        }
    }
    f.SameKeys = same && count == m_lastKeys.size();
    f.Built = true;
}

const bson_iter_t* TMongoReader::Field(int index) const
{
    TFieldIndex& f = *m_fields;
    if (!f.Built)
        IndexFields();
    return index >= 0 && size_t(index) < f.Found.size() && f.Found[size_t(index)] ? &f.Values[size_t(index)].It
                                                                                  : nullptr;
}

QString TMongoReader::ColumnValue(int index) const
{
    try {
        if (!m_documentError.isEmpty())
            throw Exception(m_documentError);
        if (!m_document)
            throw Exception(QStringLiteral("There is no current document."));
        if (const QString* why = Clash(index))
            throw Exception(*why);
        const auto* found = Field(index);
        if (!found)
            return QStringLiteral("null");
        bson_iter_t it = *found;
        return BsonColumnText(&it);
    } catch (const std::exception& e) {
        const QString name = m_columns.value(index);
        TLogger& log = TLog::Global();
        log.Debug(QStringLiteral("TMongoReader.ColumnValue(%1) ").arg(index) + name);
        bson_iter_t it;
        const QByteArray key = name.toUtf8();
        const int type = m_row && bson_iter_init_find(&it, m_row, key.constData()) ? int(bson_iter_type(&it)) : 0;
        // The field and its type only: the whole document could be large, and
        // the rejected-rows file keeps the row.
        log.Debug(QStringLiteral("VarType: %1").arg(type));
        // Where it happened, for the user who has to find the document.
        throw Exception(QStringLiteral("collection %1, row %2, field %3: %4")
                            .arg(CollectionName().trimmed())
                            .arg(RecNo())
                            .arg(name, ExceptionMessage(e)));
    }
}

TValueType TMongoReader::ColumnType(int index) const
{
    if (!Readable() || Clash(index))
        return TValueType::Null;
    const auto* found = Field(index);
    if (!found)
        return TValueType::Null;
    bson_iter_t it = *found;
    return BsonValueType(&it);
}

bool TMongoReader::RawValue(int index, TRawValue* value) const
{
    return Readable() && !Clash(index) && BsonRawValue(Field(index), value);
}

const QString* TMongoReader::Clash(int index) const
{
    if (m_clashes.isEmpty() || index < 0 || size_t(index) >= m_columnKeys.size())
        return nullptr;
    const auto found = m_clashes.constFind(m_columnKeys[size_t(index)]);
    return found == m_clashes.constEnd() ? nullptr : &*found;
}

QString TMongoReader::JsonValue(int index) const
{
    if (Readable() && !Clash(index)) {
        if (const auto* found = Field(index); found && BSON_ITER_HOLDS_ARRAY(found)) {
            bson_iter_t it = *found;
            return JsonScalar(&it);
        }
    }
    return ColumnValue(index);
}

QString TMongoReader::BytesValue(int index) const
{
    if (Readable() && !Clash(index)) {
        const auto* found = Field(index);
        if (!found || BSON_ITER_HOLDS_NULL(found))
            return QString();
        if (BSON_ITER_HOLDS_BINARY(found)) {
            bson_subtype_t subtype;
            uint32_t length = 0;
            const uint8_t* data = nullptr;
            bson_iter_binary(found, &subtype, &length, &data);
            return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(length));
        }
    }
    return TDataReader::BytesValue(index);
}

QString TMongoReader::SampleValue(int index) const
{
    if (Clash(index))
        return QStringLiteral("null"); // two fields claim it: a sample shows neither
    if (Readable()) {
        if (const auto* found = Field(index); found && BSON_ITER_HOLDS_BINARY(found)) {
            bson_iter_t it = *found;
            return BsonSampleText(&it, SampleBytes);
        }
    }
    return ColumnValue(index);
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

// --- arrays as child tables -------------------------------------------------

void TMongoReader::ChildRows(std::vector<TChildRow>* rows) const
{
    rows->clear();
    if (!ChildTables() || !m_row)
        return;
    if (!m_documentError.isEmpty())
        throw Exception(m_documentError);
    bson_iter_t it;
    if (!bson_iter_init(&it, m_row))
        return;
    while (bson_iter_next(&it)) {
        if (!BSON_ITER_HOLDS_ARRAY(&it) || !ToTable(QByteArrayView(bson_iter_key(&it), bson_iter_key_len(&it))))
            continue;
        m_arrayNames.insert(QByteArray(bson_iter_key(&it)));
        const QString key = Utf8Text(bson_iter_key(&it), qsizetype(bson_iter_key_len(&it)));
        ArrayRows(&it, key, key, {}, rows);
    }
}

namespace {

// The arrays of a document (its bytes) as one JSON object.
QString arraysAsJson(const TListsText& lists)
{
    bson_t document;
    if (!bson_init_static(&document, reinterpret_cast<const uint8_t*>(lists.Data.constData()),
                          size_t(lists.Data.size())))
        return QString();
    QStringList members;
    bson_iter_t it;
    if (bson_iter_init(&it, &document))
        while (bson_iter_next(&it))
            if (BSON_ITER_HOLDS_ARRAY(&it)
                && lists.Named.contains(QByteArray::fromRawData(bson_iter_key(&it), bson_iter_key_len(&it)))
                    == lists.OnlyNamed) {
                const bson_t array = BsonChild(&it);
                members.append(JsonQuote(Utf8Text(bson_iter_key(&it), qsizetype(bson_iter_key_len(&it))))
                               + QLatin1Char(':') + CompactJsonOf(&array, true));
            }
    return members.isEmpty() ? QString() : QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

TListsText TMongoReader::Lists() const
{
    // The document's bytes are kept; their text is made only for a row that
    // is rejected.
    if (!ChildTables() || !m_row || !m_documentError.isEmpty())
        return {};
    // Only the arrays that go to child tables (ToTable): the others are in
    // columns.
    return {QByteArray(reinterpret_cast<const char*>(bson_get_data(m_row)), qsizetype(m_row->len)), &arraysAsJson,
            ArraysTables ? m_jsonNames : m_tableNames, !ArraysTables};
}

void TMongoReader::ArrayRows(const bson_iter_t* array, const QString& table, const QString& where,
                             const QList<QPair<QString, int>>& ords, std::vector<TChildRow>* rows) const
{
    bson_t elements = BsonChild(array);
    bson_iter_t it;
    if (!bson_iter_init(&it, &elements))
        return;
    bool documents = false;
    bool others = false;
    for (bson_iter_t scan = it; bson_iter_next(&scan);) {
        if (BSON_ITER_HOLDS_DOCUMENT(&scan))
            documents = true;
        else if (!BSON_ITER_HOLDS_NULL(&scan))
            others = true;
    }
    if (documents && others)
        throw Exception(
            QStringLiteral("array %1 mixes documents with other values, so its elements make no rows of one table")
                .arg(where));
    const QString ordColumn = QStringLiteral("ord");
    for (int ord = 0; bson_iter_next(&it); ++ord) {
        const size_t self = rows->size();
        {
            TChildRow row;
            row.Table = table;
            row.Where = QStringLiteral("%1[%2]").arg(where).arg(ord);
            for (const auto& [name, at] : ords) {
                row.Columns << name + QStringLiteral("_ord");
                row.Values << QString::number(at);
                row.Types << TValueType::Int32;
            }
            row.Columns << ordColumn;
            row.Values << QString::number(ord);
            row.Types << TValueType::Int32;
            rows->push_back(std::move(row));
        }
        const auto add = [&](const QString& column, const bson_iter_t* value) {
            TChildRow& row = (*rows)[self];
            if (row.Columns.contains(column))
                throw Exception(QStringLiteral("%1: field %2 would share the column %2 of table %3's positions")
                                    .arg(row.Where, column, table));
            row.Columns << column;
            row.Values << BsonColumnText(value);
            row.Types << BsonValueType(value);
        };
        if (!documents) {
            add(QStringLiteral("value"), &it);
            continue;
        }
        if (!BSON_ITER_HOLDS_DOCUMENT(&it))
            continue; // a null element: a row of its positions alone
        bson_t element = BsonChild(&it);
        const bson_t* fields = &element;
        BsonPtr flat;
        if (NestedColumns) {
            TFlatNames& names = m_childNames[table];
            if (!names.Whole)
                names.Whole = [](const QByteArray&) { return false; };
            flat.reset(bson_new());
            const QHash<QByteArray, QString> clashes = FlattenDocument(&element, flat.get(), names);
            if (!clashes.isEmpty())
                throw Exception(QStringLiteral("%1: %2").arg((*rows)[self].Where, clashes.begin().value()));
            fields = flat.get();
        }
        const QString place = (*rows)[self].Where;
        QList<QPair<QString, int>> inner = ords;
        inner.append({table, ord});
        bson_iter_t f;
        if (!bson_iter_init(&f, fields))
            continue;
        while (bson_iter_next(&f)) {
            const QString name = Utf8Text(bson_iter_key(&f), qsizetype(bson_iter_key_len(&f)));
            // An array in an element follows the session-wide choice.
            if (BSON_ITER_HOLDS_ARRAY(&f) && ArraysTables)
                ArrayRows(&f, table + QLatin1Char('_') + name, place + QLatin1Char('.') + name, inner, rows);
            else
                add(name, &f);
        }
    }
}
