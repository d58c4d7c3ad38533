#include "mongo/ReadRange.h"

#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoUtil.h"
#include "mongo/MongoValue.h"

#include <cstring>

namespace readrange {

namespace {

bool isNumber(bson_type_t type)
{
    return type == BSON_TYPE_INT32 || type == BSON_TYPE_INT64 || type == BSON_TYPE_DOUBLE;
}

long double number(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_INT32: return bson_iter_int32(it);
    case BSON_TYPE_INT64: return static_cast<long double>(bson_iter_int64(it));
    default: return bson_iter_double(it);
    }
}

QString typeName(bson_type_t type)
{
    switch (type) {
    case BSON_TYPE_EOD: return QStringLiteral("missing");
    case BSON_TYPE_DOUBLE: return QStringLiteral("double");
    case BSON_TYPE_UTF8: return QStringLiteral("string");
    case BSON_TYPE_DOCUMENT: return QStringLiteral("document");
    case BSON_TYPE_ARRAY: return QStringLiteral("array");
    case BSON_TYPE_BINARY: return QStringLiteral("binary");
    case BSON_TYPE_OID: return QStringLiteral("ObjectId");
    case BSON_TYPE_BOOL: return QStringLiteral("boolean");
    case BSON_TYPE_DATE_TIME: return QStringLiteral("date");
    case BSON_TYPE_NULL: return QStringLiteral("null");
    case BSON_TYPE_INT32: return QStringLiteral("int");
    case BSON_TYPE_TIMESTAMP: return QStringLiteral("timestamp");
    case BSON_TYPE_INT64: return QStringLiteral("long");
    case BSON_TYPE_DECIMAL128: return QStringLiteral("decimal");
    default: return QStringLiteral("type %1").arg(int(type));
    }
}

// {$and: [filter, {path: {op: value}}]} built from a filter that may be empty.
BsonPtr andFilter(const bson_t* filter, const bson_t* extra)
{
    BsonPtr out(bson_new());
    bson_t list;
    bson_append_array_begin(out.get(), "$and", 4, &list);
    bson_append_document(&list, "0", 1, filter);
    bson_append_document(&list, "1", 1, extra);
    bson_append_array_end(out.get(), &list);
    return out;
}

void appendGreater(bson_t* extra, const QString& field, const QString& stored, const char* what)
{
    const BsonPtr value = FromStoredText(stored, what);
    bson_iter_t it;
    bson_iter_init_find(&it, value.get(), "v");
    const QByteArray key = field.toUtf8();
    bson_t cond;
    bson_append_document_begin(extra, key.constData(), int(key.size()), &cond);
    bson_append_value(&cond, "$gt", 3, bson_iter_value(&it));
    bson_append_document_end(extra, &cond);
}

BsonPtr emptyIfNull(const bson_t* filter)
{
    return BsonPtr(filter ? bson_copy(filter) : bson_new());
}

QString idOf(const bson_t* document)
{
    bson_iter_t it;
    if (!bson_iter_init_find(&it, document, "_id"))
        return QStringLiteral("(no _id)");
    return BsonColumnText(&it);
}

} // namespace

QString StoredText(const bson_iter_t* value)
{
    bson_t holder = BSON_INITIALIZER;
    bson_append_value(&holder, "v", 1, bson_iter_value(const_cast<bson_iter_t*>(value)));
    size_t length = 0;
    char* json = bson_as_canonical_extended_json(&holder, &length);
    const QString text = QString::fromUtf8(json, qsizetype(length));
    bson_free(json);
    bson_destroy(&holder);
    return text;
}

BsonPtr FromStoredText(const QString& text, const char* what)
{
    const QByteArray utf8 = text.toUtf8();
    bson_error_t error;
    BsonPtr doc(bson_new_from_json(reinterpret_cast<const uint8_t*>(utf8.constData()), utf8.size(), &error));
    bson_iter_t it;
    if (!doc || !bson_iter_init_find(&it, doc.get(), "v"))
        throw Exception(
            QStringLiteral("the stored %1 %2 cannot be read back (%3)")
                .arg(QLatin1String(what), text, doc ? QStringLiteral("no value") : QString::fromUtf8(error.message)));
    return doc;
}

int Compare(const bson_iter_t* a, const bson_iter_t* b)
{
    const bson_type_t ta = bson_iter_type(a);
    const bson_type_t tb = bson_iter_type(b);
    if (isNumber(ta) && isNumber(tb)) {
        const long double x = number(a);
        const long double y = number(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ta != tb)
        throw Exception(QStringLiteral("a %1 and a %2 cannot be ordered as one mark").arg(typeName(ta), typeName(tb)));
    switch (ta) {
    case BSON_TYPE_OID: return bson_oid_compare(bson_iter_oid(a), bson_iter_oid(b));
    case BSON_TYPE_DATE_TIME: {
        const int64_t x = bson_iter_date_time(a);
        const int64_t y = bson_iter_date_time(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case BSON_TYPE_TIMESTAMP: {
        uint32_t t1 = 0, i1 = 0, t2 = 0, i2 = 0;
        bson_iter_timestamp(a, &t1, &i1);
        bson_iter_timestamp(b, &t2, &i2);
        if (t1 != t2)
            return t1 < t2 ? -1 : 1;
        return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
    }
    case BSON_TYPE_UTF8: {
        uint32_t la = 0, lb = 0;
        const char* sa = bson_iter_utf8(a, &la);
        const char* sb = bson_iter_utf8(b, &lb);
        const int c = std::memcmp(sa, sb, std::min(la, lb));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return la < lb ? -1 : (la > lb ? 1 : 0);
    }
    default:
        throw Exception(QStringLiteral("a %1 cannot serve as a mark (dates, ObjectIds, numbers, strings and "
                                       "timestamps can)")
                            .arg(typeName(ta)));
    }
}

QString TypeAlias(bson_type_t type)
{
    switch (type) {
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE: return QStringLiteral("number");
    case BSON_TYPE_OID: return QStringLiteral("objectId");
    case BSON_TYPE_DATE_TIME: return QStringLiteral("date");
    case BSON_TYPE_UTF8: return QStringLiteral("string");
    case BSON_TYPE_TIMESTAMP: return QStringLiteral("timestamp");
    default: return QString();
    }
}

void Apply(TFindQuery& query, const TReadRange& range)
{
    bson_iter_t it;
    const bson_t* options = query.Options.get();
    const bool sorts = options && bson_iter_init_find(&it, options, "sort");
    const bool windows =
        options && (bson_iter_init_find(&it, options, "skip") || bson_iter_init_find(&it, options, "limit"));
    if (range.InKeyOrder && (sorts || windows))
        throw Exception(QStringLiteral("the query sorts, skips or limits its documents, and a resumable run reads "
                                       "them in _id order"));
    if (!range.MarkField.isEmpty() && windows)
        throw Exception(QStringLiteral("the query skips or limits its documents, so no mark can tell which are new"));
    bson_t extra = BSON_INITIALIZER;
    if (!range.After.isEmpty())
        appendGreater(&extra, QStringLiteral("_id"), range.After, "position");
    if (!range.MarkField.isEmpty() && !range.MarkAbove.isEmpty())
        appendGreater(&extra, range.MarkField, range.MarkAbove, "mark");
    if (!bson_empty(&extra)) {
        const BsonPtr filter = emptyIfNull(query.Filter.get());
        query.Filter = andFilter(filter.get(), &extra);
    }
    bson_destroy(&extra);
    if (range.InKeyOrder) {
        if (!query.Options)
            query.Options.reset(bson_new());
        bson_t sort;
        bson_append_document_begin(query.Options.get(), "sort", 4, &sort);
        bson_append_int32(&sort, "_id", 3, 1);
        bson_append_document_end(query.Options.get(), &sort);
    }
}

void CheckMarkField(const TMongoConnection& connection, const TFindQuery& query, const TReadRange& range)
{
    const QByteArray field = range.MarkField.toUtf8();
    const BsonPtr base = emptyIfNull(query.Filter.get());
    BsonPtr limitOne(BCON_NEW("limit", BCON_INT64(1)));
    const auto first = [&](const bson_t* filter) -> BsonPtr {
        TMongoCursor cursor(connection, 1);
        cursor.Query(query.Collection, filter, nullptr, limitOne.get());
        const bson_t* doc = cursor.Next();
        BsonPtr copy(doc ? bson_copy(doc) : nullptr);
        cursor.Kill();
        return copy;
    };
    // The kind every value must have: the stored mark's, else the first
    // document's that has the field.
    bson_type_t kind = BSON_TYPE_EOD;
    if (!range.MarkAbove.isEmpty()) {
        const BsonPtr mark = FromStoredText(range.MarkAbove, "mark");
        bson_iter_t it;
        bson_iter_init_find(&it, mark.get(), "v");
        kind = bson_iter_type(&it);
    } else {
        bson_t exists = BSON_INITIALIZER;
        bson_t cond;
        bson_append_document_begin(&exists, field.constData(), int(field.size()), &cond);
        bson_append_bool(&cond, "$exists", 7, true);
        bson_append_document_end(&exists, &cond);
        const BsonPtr filter = andFilter(base.get(), &exists);
        bson_destroy(&exists);
        const BsonPtr doc = first(filter.get());
        if (!doc) {
            // No document has the field: fine only when there is none at all.
            const BsonPtr any = first(base.get());
            if (any)
                throw Exception(QStringLiteral("incremental field %1: document _id %2 has no such field, so no mark "
                                               "can tell whether it is new; nothing was copied")
                                    .arg(range.MarkField, idOf(any.get())));
            return;
        }
        bson_iter_t it;
        bson_iter_init_find(&it, doc.get(), field.constData());
        kind = bson_iter_type(&it);
    }
    const QString alias = TypeAlias(kind);
    if (alias.isEmpty())
        throw Exception(QStringLiteral("incremental field %1: a %2 cannot serve as a mark (dates, ObjectIds, numbers, "
                                       "strings and timestamps can); nothing was copied")
                            .arg(range.MarkField, typeName(kind)));
    bson_t other = BSON_INITIALIZER;
    bson_t cond;
    bson_t notType;
    const QByteArray aliasUtf8 = alias.toUtf8();
    bson_append_document_begin(&other, field.constData(), int(field.size()), &cond);
    bson_append_document_begin(&cond, "$not", 4, &notType);
    bson_append_utf8(&notType, "$type", 5, aliasUtf8.constData(), int(aliasUtf8.size()));
    bson_append_document_end(&cond, &notType);
    bson_append_document_end(&other, &cond);
    const BsonPtr filter = andFilter(base.get(), &other);
    bson_destroy(&other);
    const BsonPtr odd = first(filter.get());
    if (!odd)
        return;
    bson_iter_t it;
    const bson_type_t found =
        bson_iter_init_find(&it, odd.get(), field.constData()) ? bson_iter_type(&it) : BSON_TYPE_EOD;
    throw Exception(
        QStringLiteral("incremental field %1: document _id %2 has it %3, while the mark is a %4; the "
                       "values cannot be compared, so nothing was copied")
            .arg(range.MarkField, idOf(odd.get()),
                 found == BSON_TYPE_EOD ? QStringLiteral("missing") : QStringLiteral("as a ") + typeName(found),
                 typeName(kind)));
}

} // namespace readrange
