/*
 * Turns a read range into extra conditions on a MongoDB find query, and plans cut points for
 * reading one collection in several _id ranges. A single value is carried between runs as text:
 * StoredText writes it as canonical extended JSON under the key "v", and FromStoredText reads it
 * back for use in a filter. Apply ANDs each bound (after, up to, beyond a position, above a mark)
 * onto the query's own filter and adds an ascending _id sort for key-order reads. SplitPoints
 * first tries to interpolate cuts from the smallest and largest _id, and only then reads the last
 * document of each part with skip. CheckMarkField refuses a mark field whose values are not all of
 * one comparable kind, and Compare orders two mark values.
 */
#include "mongo/ReadRange.h"

#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoUtil.h"
#include "mongo/MongoValue.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace readrange {

namespace {

// The numeric kinds that number() and Compare mix freely; decimal128 is not one of them, so two
// decimals reach Compare's type switch and are refused there.
bool isNumber(bson_type_t type)
{
    return type == BSON_TYPE_INT32 || type == BSON_TYPE_INT64 || type == BSON_TYPE_DOUBLE;
}

// Callers check isNumber first, because every kind not listed here is read as a double. long
// double keeps more of an int64's precision than a double would.
long double number(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_INT32: return bson_iter_int32(it);
    case BSON_TYPE_INT64: return static_cast<long double>(bson_iter_int64(it));
    default: return bson_iter_double(it);
    }
}

// Names a kind for error messages. EOD is what callers pass for a field that was not found, and
// any kind not listed shows its numeric code.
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

// {$and: [filter, condition…]}.
BsonPtr andFilter(const bson_t* filter, const std::vector<BsonPtr>& conditions)
{
    // Builds {$and: [filter, c1, c2…]}. BSON array keys must be the decimal indices, so the filter
    // takes "0" and the conditions take "1", "2"… in order. The filter must not be null; callers
    // pass one through emptyIfNull.
    BsonPtr out(bson_new());
    bson_t list;
    bson_append_array_begin(out.get(), "$and", 4, &list);
    bson_append_document(&list, "0", 1, filter);
    for (size_t i = 0; i < conditions.size(); ++i) {
        const QByteArray key = QByteArray::number(qulonglong(i + 1));
        bson_append_document(&list, key.constData(), int(key.size()), conditions[i].get());
    }
    bson_append_array_end(out.get(), &list);
    return out;
}

// Adds {field: {$gt: v}}, where v is the stored value read back. The lookup of "v" is not checked
// because FromStoredText has already thrown if the key is absent.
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

// The $type alias of each kind by its rank (kindRank), in the order MongoDB
// sorts them; none for minKey and maxKey, which servers of the MongoDB
// protocol need not know (and no _id is of them in practice).
constexpr const char* kindAliases[] = {nullptr,    "null", "number", "string",    "object", "array", "binData",
                                       "objectId", "bool", "date",   "timestamp", "regex",  nullptr};

// Gives each kind its place in MongoDB's cross-type sort order, which is also its index into
// kindAliases. All numbers share rank 2, null and undefined share rank 1, and symbol sorts with
// string. Any other kind gets -1, which appendPositionBound refuses.
int kindRank(bson_type_t type)
{
    switch (type) {
    case BSON_TYPE_MINKEY: return 0;
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return 1;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128: return 2;
    case BSON_TYPE_SYMBOL:
    case BSON_TYPE_UTF8: return 3;
    case BSON_TYPE_DOCUMENT: return 4;
    case BSON_TYPE_ARRAY: return 5;
    case BSON_TYPE_BINARY: return 6;
    case BSON_TYPE_OID: return 7;
    case BSON_TYPE_BOOL: return 8;
    case BSON_TYPE_DATE_TIME: return 9;
    case BSON_TYPE_TIMESTAMP: return 10;
    case BSON_TYPE_REGEX: return 11;
    case BSON_TYPE_MAXKEY: return 12;
    default: return -1;
    }
}

// Documents on one side of a position in _id order. After it: a greater
// _id of the position's kind, or any _id of a kind sorted after it ("_id >
// position" alone matches its own kind only, and would leave the later kinds
// out). Up to it: an _id of its kind not greater, or of a kind sorted before.
void appendPositionBound(bson_t* extra, const QString& stored, bool after)
{
    // For example, an ObjectId position (rank 7) with after set takes ranks 8 to 12. That gives
    // {$or: [{_id: {$gt: oid}}, {_id: {$type: ["bool","date","timestamp","regex"]}}]}, with rank
    // 12 (maxKey) skipped because it has no alias.
    const BsonPtr value = FromStoredText(stored, "position");
    bson_iter_t it;
    bson_iter_init_find(&it, value.get(), "v");
    const int rank = kindRank(bson_iter_type(&it));
    if (rank < 0)
        throw Exception(QStringLiteral("the stored position %1 is of a kind no position is kept for").arg(stored));
    QList<const char*> others;
    // Kinds before the position's kind for "up to", kinds after it for "after". The loop's upper
    // end is exclusive, and std::size(kindAliases) is 13.
    const int from = after ? rank + 1 : 0;
    const int to = after ? int(std::size(kindAliases)) : rank;
    for (int r = from; r < to; ++r)
        if (kindAliases[r])
            others.append(kindAliases[r]);
    const auto appendOwnKind = [&](bson_t* to) {
        bson_t cond;
        bson_append_document_begin(to, "_id", 3, &cond);
        bson_append_value(&cond, after ? "$gt" : "$lte", after ? 3 : 4, bson_iter_value(&it));
        bson_append_document_end(to, &cond);
    };
    // For example, "up to" a null position (rank 1) only looks at rank 0, which has no alias.
    // Nothing else lies on that side, so the bare {_id: {$lte: null}} goes in with no $or.
    if (others.isEmpty()) {
        appendOwnKind(extra);
        return;
    }
    // Writes {$or: [{_id: own-kind bound}, {_id: {$type: [aliases…]}}]}. Every nested begin is
    // closed in reverse order before the outer array ends.
    bson_t any;
    bson_append_array_begin(extra, "$or", 3, &any);
    bson_t own;
    bson_append_document_begin(&any, "0", 1, &own);
    appendOwnKind(&own);
    bson_append_document_end(&any, &own);
    bson_t kinds;
    bson_append_document_begin(&any, "1", 1, &kinds);
    bson_t cond;
    bson_append_document_begin(&kinds, "_id", 3, &cond);
    bson_t list;
    bson_append_array_begin(&cond, "$type", 5, &list);
    for (int i = 0; i < others.size(); ++i) {
        const QByteArray key = QByteArray::number(i);
        bson_append_utf8(&list, key.constData(), int(key.size()), others.at(i), -1);
    }
    bson_append_array_end(&cond, &list);
    bson_append_document_end(&kinds, &cond);
    bson_append_document_end(&any, &kinds);
    bson_append_array_end(extra, &any);
}

// Whether the query's chained calls include this one (sort, skip, limit).
bool hasOption(const TFindQuery& query, const char* name)
{
    // Options holds the query's chained calls as fields keyed by name. A null Options means there
    // is none.
    bson_iter_t it;
    return query.Options && bson_iter_init_find(&it, query.Options.get(), name);
}

BsonPtr emptyIfNull(const bson_t* filter)
{
    // Always returns a document the caller owns. It is a copy of the filter, or an empty document,
    // which matches everything, when the filter is null.
    return BsonPtr(filter ? bson_copy(filter) : bson_new());
}

// Used only in error messages, to name the document that broke a rule.
QString idOf(const bson_t* document)
{
    bson_iter_t it;
    if (!bson_iter_init_find(&it, document, "_id"))
        return QStringLiteral("(no _id)");
    return BsonColumnText(&it);
}

} // namespace

// Putting the value under "v" and writing canonical extended JSON keeps its exact BSON type, so an
// int64 comes back as an int64 and not as a plain number. The const_cast is needed only because
// bson_iter_value takes a non-const iterator.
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

// Throws unless the text parses and has a "v" key, so every caller can look up "v" without
// checking. The parser's message is shown only when parsing failed; otherwise the message says no
// value was found.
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

// Returns -1, 0 or 1. Numbers of different kinds compare by value, so int32 5 equals double 5.0,
// and a NaN compares equal to every number because both tests are false. Any other pair must be of
// one kind, or an Exception is thrown.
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
        // Timestamps order by seconds first and then by the increment.
        if (t1 != t2)
            return t1 < t2 ? -1 : 1;
        return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
    }
    case BSON_TYPE_BINARY: {
        // MongoDB's order: length, then subtype, then the bytes.
        bson_subtype_t sa, sb;
        uint32_t la = 0, lb = 0;
        const uint8_t* da = nullptr;
        const uint8_t* db = nullptr;
        bson_iter_binary(a, &sa, &la, &da);
        bson_iter_binary(b, &sb, &lb, &db);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (sa != sb)
            return sa < sb ? -1 : 1;
        // The lengths are already known to be equal here, so memcmp reads la bytes from both. A
        // zero length skips memcmp altogether.
        const int c = la == 0 ? 0 : std::memcmp(da, db, la);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case BSON_TYPE_UTF8: {
        uint32_t la = 0, lb = 0;
        const char* sa = bson_iter_utf8(a, &la);
        const char* sb = bson_iter_utf8(b, &lb);
        // Compares bytes up to the shorter length, then the shorter string sorts first: "ab" <
        // "abc".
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

// Gives the $type alias that CheckOneKind uses to find values of another kind. The three numeric
// kinds share "number". An empty result means the kind cannot be a mark.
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
    case BSON_TYPE_BINARY: return QStringLiteral("binData");
    default: return QString();
    }
}

void Apply(TFindQuery& query, const TReadRange& range)
{
    // A key-order read adds its own sort and resumes by _id, so a sort, skip or limit already on
    // the query is refused. A mark is refused only with skip or limit, since those cut the matched
    // set before any mark could pick out new documents.
    const bool windows = hasOption(query, "skip") || hasOption(query, "limit");
    if (range.InKeyOrder && (windows || hasOption(query, "sort")))
        throw Exception(QStringLiteral("the query sorts, skips or limits its documents, and a resumable run reads "
                                       "them in _id order"));
    if (!range.MarkField.isEmpty() && windows)
        throw Exception(QStringLiteral("the query skips or limits its documents, so no mark can tell which are new"));
    // Each bound is a condition of its own: two of them may each be an $or.
    std::vector<BsonPtr> conditions;
    // Each call adds one fresh empty document to conditions and returns it to be filled. The
    // vector owns the documents until andFilter copies them.
    const auto condition = [&] { return conditions.emplace_back(bson_new()).get(); };
    if (!range.After.isEmpty())
        appendPositionBound(condition(), range.After, true);
    if (!range.UpTo.isEmpty())
        appendPositionBound(condition(), range.UpTo, false);
    // The bound is $nor of the "up to" bound, not an "after" bound. That way _ids of kinds with no
    // $type alias, such as minKey and maxKey, that "up to" leaves out are still kept.
    if (!range.Beyond.isEmpty()) {
        // Not up to it: whatever "up to" leaves, of every kind of _id.
        const BsonPtr upTo(bson_new());
        appendPositionBound(upTo.get(), range.Beyond, false);
        bson_t* nor = condition();
        bson_t list;
        bson_append_array_begin(nor, "$nor", 4, &list);
        bson_append_document(&list, "0", 1, upTo.get());
        bson_append_array_end(nor, &list);
    }
    if (!range.MarkField.isEmpty() && !range.MarkAbove.isEmpty())
        appendGreater(condition(), range.MarkField, range.MarkAbove, "mark");
    // The filter is rebuilt only when there is a bound. The copy is made before query.Filter is
    // replaced, and it becomes an empty document when there was no filter.
    if (!conditions.empty()) {
        const BsonPtr filter = emptyIfNull(query.Filter.get());
        query.Filter = andFilter(filter.get(), conditions);
    }
    // The earlier check guarantees there is no "sort" key yet, so exactly one sort is appended.
    if (range.InKeyOrder) {
        if (!query.Options)
            query.Options.reset(bson_new());
        bson_t sort;
        bson_append_document_begin(query.Options.get(), "sort", 4, &sort);
        bson_append_int32(&sort, "_id", 3, 1);
        bson_append_document_end(query.Options.get(), &sort);
    }
}

namespace {

// The stored text of a value appended under "v".
template <class Append>
QString storedOf(Append append)
{
    // StoredText needs an iterator, so the value is built in a holder document that is destroyed
    // once the text has been made.
    bson_t holder = BSON_INITIALIZER;
    append(&holder);
    bson_iter_t it;
    bson_iter_init_find(&it, &holder, "v");
    const QString text = StoredText(&it);
    bson_destroy(&holder);
    return text;
}

// Cuts between the first and the last _id when both are ObjectIds or both
// numbers, at equal steps of their value (an ObjectId read as a 96-bit
// number: its time, then what its writer adds); empty otherwise. Two
// one-document reads, where counting off the documents would read them all.
QStringList interpolatedPoints(const TMongoConnection& connection, const TFindQuery& query, int parts, bool* oneKind)
{
    // Both end reads project only _id and sort by _id with a limit of 1: ascending gives the first
    // document, descending the last. The cursor is killed whether or not a document came back.
    const BsonPtr filter = emptyIfNull(query.Filter.get());
    const BsonPtr projection(BCON_NEW("_id", BCON_INT32(1)));
    const auto end = [&](int order) -> BsonPtr {
        const BsonPtr options(BCON_NEW("sort", "{", "_id", BCON_INT32(order), "}", "limit", BCON_INT64(1)));
        TMongoCursor cursor(connection, 1);
        cursor.Query(query.Collection, filter.get(), projection.get(), options.get());
        const bson_t* doc = cursor.Next();
        BsonPtr copy(doc ? bson_copy(doc) : nullptr);
        cursor.Kill();
        return copy;
    };
    const BsonPtr first = end(1);
    const BsonPtr last = end(-1);
    bson_iter_t a;
    bson_iter_t b;
    // Returns no cuts when the query matches nothing or an end has no _id.
    if (!first || !last || !bson_iter_init_find(&a, first.get(), "_id") || !bson_iter_init_find(&b, last.get(), "_id"))
        return {};
    // The kinds sort apart, so the ends' kind is every _id's. Numbers are
    // not one kind here: a decimal and a double may differ and read alike.
    *oneKind =
        (BSON_ITER_HOLDS_OID(&a) && BSON_ITER_HOLDS_OID(&b)) || (BSON_ITER_HOLDS_UTF8(&a) && BSON_ITER_HOLDS_UTF8(&b));
    // Consecutive equal cuts are merged so that no part between them is empty.
    QStringList points;
    const auto add = [&points](const QString& point) {
        if (points.isEmpty() || points.last() != point)
            points.append(point);
    };
    if (BSON_ITER_HOLDS_OID(&a) && BSON_ITER_HOLDS_OID(&b)) {
        // An ObjectId is its time (4 bytes), a value of its writer's process
        // (5) and a counter (3). One writer's ids differ in time and counter
        // only: the cuts step through those, with the first id's process
        // value (ids of other writers fall on either side of a cut, which is
        // all a cut needs).
        const auto timeAndCounter = [](const bson_oid_t* oid) {
            // Packs bytes 0–3 (time) and 9–11 (counter) into a 56-bit number. It fits in uint64_t,
            // and the loop at the next step writes those same bytes back.
            uint64_t v = 0;
            for (const int i : {0, 1, 2, 3, 9, 10, 11})
                v = (v << 8) | oid->bytes[i];
            return v;
        };
        const bson_oid_t* first = bson_iter_oid(&a);
        const uint64_t low = timeAndCounter(first);
        const uint64_t high = timeAndCounter(bson_iter_oid(&b));
        // The ends must hold distinct values, or there is no step to take.
        if (high <= low)
            return {};
        for (int k = 1; k < parts; ++k) {
            // The step is divided before it is multiplied, so every cut stays below high. For
            // example, low 100, high 400 and 3 parts give a step of 100 and cuts 200 and 300.
            uint64_t at = low + (high - low) / uint64_t(parts) * uint64_t(k);
            bson_oid_t oid = *first;
            for (const int i : {11, 10, 9, 3, 2, 1, 0}) {
                oid.bytes[i] = uint8_t(at & 0xff);
                at >>= 8;
            }
            add(storedOf([&oid](bson_t* holder) { bson_append_oid(holder, "v", 1, &oid); }));
        }
        return points;
    }
    // Strings also set oneKind above but are never interpolated. They fall through to an empty
    // list, and SplitPoints reads them by skipping.
    if (isNumber(bson_iter_type(&a)) && isNumber(bson_iter_type(&b))) {
        const long double low = number(&a);
        const long double high = number(&b);
        // Written as !(high > low) so that a NaN at either end also gives up.
        if (!(high > low))
            return {};
        // Integer ends give int64 cuts, truncated toward zero. For example, 0 to 10 in 4 parts
        // gives 2.5, 5 and 7.5, stored as 2, 5 and 7.
        const bool integral = !BSON_ITER_HOLDS_DOUBLE(&a) && !BSON_ITER_HOLDS_DOUBLE(&b);
        for (int k = 1; k < parts; ++k) {
            const long double v = low + (high - low) * k / parts;
            add(integral ? storedOf([v](bson_t* holder) { bson_append_int64(holder, "v", 1, int64_t(v)); })
                         : storedOf([v](bson_t* holder) { bson_append_double(holder, "v", 1, double(v)); }));
        }
        return points;
    }
    return {};
}

} // namespace

QStringList SplitPoints(const TMongoConnection& connection, const TFindQuery& query, int parts, qint64 count,
                        bool* oneKind)
{
    // oneKind is optional and starts out false, so it stays false on every early return or throw.
    bool sameKind = false;
    if (oneKind)
        *oneKind = false;
    if (hasOption(query, "sort") || hasOption(query, "skip") || hasOption(query, "limit"))
        throw Exception(QStringLiteral("the query sorts, skips or limits its documents, so it cannot be read in "
                                       "_id ranges"));
    // Fewer than two parts, or fewer documents than parts, means there is nothing to cut.
    if (parts < 2 || count < parts)
        return {};
    QStringList interpolated = interpolatedPoints(connection, query, parts, &sameKind);
    if (oneKind)
        *oneKind = sameKind;
    if (!interpolated.isEmpty())
        return interpolated;
    const BsonPtr filter = emptyIfNull(query.Filter.get());
    const BsonPtr projection(BCON_NEW("_id", BCON_INT32(1)));
    QStringList points;
    bson_iter_t it;
    for (int k = 1; k < parts; ++k) {
        // For example, count 10 and 3 parts give last 2 (k=1) and 5 (k=2). The parts are then
        // documents 0–2, 3–5 and 6–9 in _id order.
        const qint64 last = count * k / parts - 1; // the last document of part k, from 0
        if (last < 0)
            continue;
        const BsonPtr at(
            BCON_NEW("sort", "{", "_id", BCON_INT32(1), "}", "skip", BCON_INT64(last), "limit", BCON_INT64(1)));
        TMongoCursor cursor(connection, 1);
        cursor.Query(query.Collection, filter.get(), projection.get(), at.get());
        const bson_t* doc = cursor.Next();
        // Without a document, for example when the collection has shrunk since it was counted, the
        // cuts found so far are returned.
        if (!doc || !bson_iter_init_find(&it, doc, "_id")) {
            cursor.Kill();
            break;
        }
        // "Up to" a MinKey or a NaN takes nothing of the kinds around it, so
        // the parts would not nest.
        if (kindRank(bson_iter_type(&it)) <= 0 || (BSON_ITER_HOLDS_DOUBLE(&it) && std::isnan(bson_iter_double(&it))))
            throw Exception(QStringLiteral("an _id of type %1 cannot bound a range").arg(int(bson_iter_type(&it))));
        // The cursor is killed on every path out of the loop body, so no server cursor is left
        // open.
        const QString point = StoredText(&it);
        cursor.Kill();
        if (points.isEmpty() || points.last() != point)
            points.append(point);
    }
    return points;
}

void CheckOneKind(const TMongoConnection& connection, const TFindQuery& query, const QString& fieldName,
                  const QString& storedMark, const QString& label)
{
    // The field may be a dotted path; it is given to the server as is and looked up locally with
    // FindPath.
    const QByteArray field = fieldName.toUtf8();
    const BsonPtr base = emptyIfNull(query.Filter.get());
    const BsonPtr limitOne(BCON_NEW("limit", BCON_INT64(1)));
    // Reads at most one document that matches the filter, copied out before the cursor is killed.
    // Returns null when nothing matches.
    const auto first = [&](const bson_t* filter) -> BsonPtr {
        TMongoCursor cursor(connection, 1);
        cursor.Query(query.Collection, filter, nullptr, limitOne.get());
        const bson_t* doc = cursor.Next();
        BsonPtr copy(doc ? bson_copy(doc) : nullptr);
        cursor.Kill();
        return copy;
    };
    // Builds {$and: [base, {field: {…}}]}, where fill writes the operator document.
    const auto condition = [&](auto fill) {
        BsonPtr extra(bson_new());
        bson_t cond;
        bson_append_document_begin(extra.get(), field.constData(), int(field.size()), &cond);
        fill(&cond);
        bson_append_document_end(extra.get(), &cond);
        std::vector<BsonPtr> conditions;
        conditions.push_back(std::move(extra));
        return andFilter(base.get(), conditions);
    };
    // The kind every value must have: the stored mark's, else the first
    // document's that has the field.
    bson_type_t kind = BSON_TYPE_EOD;
    // A run that resumes takes its kind from the stored mark, so new values must match what was
    // compared before.
    if (!storedMark.isEmpty()) {
        const BsonPtr mark = FromStoredText(storedMark, "mark");
        bson_iter_t it;
        bson_iter_init_find(&it, mark.get(), "v");
        kind = bson_iter_type(&it);
    } else {
        const BsonPtr doc = first(condition([](bson_t* c) { bson_append_bool(c, "$exists", 7, true); }).get());
        if (!doc) {
            // No document has the field: fine only when there is none at all.
            const BsonPtr any = first(base.get());
            if (any)
                throw Exception(QStringLiteral("%1: document _id %2 has no such field, so no mark can tell whether "
                                               "it is new")
                                    .arg(label, idOf(any.get())));
            return;
        }
        bson_iter_t it;
        if (!FindPath(&it, doc.get(), field))
            throw Exception(QStringLiteral("%1: document _id %2 has the field where Tarnwell cannot read it (inside "
                                           "an array?)")
                                .arg(label, idOf(doc.get())));
        kind = bson_iter_type(&it);
    }
    const QByteArray alias = TypeAlias(kind).toUtf8();
    if (alias.isEmpty())
        throw Exception(QStringLiteral("%1: a %2 cannot serve as a mark (dates, ObjectIds, numbers, strings, binary "
                                       "values and timestamps can)")
                            .arg(label, typeName(kind)));
    // $not $type also matches documents that lack the field. That is why the message below can say
    // "missing", found when FindPath fails.
    const BsonPtr odd = first(condition([&alias](bson_t* c) {
                                  bson_t notType;
                                  bson_append_document_begin(c, "$not", 4, &notType);
                                  bson_append_utf8(&notType, "$type", 5, alias.constData(), int(alias.size()));
                                  bson_append_document_end(c, &notType);
                              }).get());
    // No document of another kind, so every value can be compared with the mark.
    if (!odd)
        return;
    bson_iter_t it;
    const bson_type_t found = FindPath(&it, odd.get(), field) ? bson_iter_type(&it) : BSON_TYPE_EOD;
    throw Exception(
        QStringLiteral("%1: document _id %2 has it %3, while the mark is a %4; the values cannot be "
                       "compared, so nothing was copied")
            .arg(label, idOf(odd.get()),
                 found == BSON_TYPE_EOD ? QStringLiteral("missing") : QStringLiteral("as a ") + typeName(found),
                 typeName(kind)));
}

void CheckMarkField(const TMongoConnection& connection, const TFindQuery& query, const TReadRange& range)
{
    // Every failure, whether a type check or a server error, gets "; nothing was copied" added to
    // its message.
    try {
        CheckOneKind(connection, query, range.MarkField, range.MarkAbove,
                     QStringLiteral("incremental field ") + range.MarkField);
    } catch (const std::exception& e) {
        throw Exception(ExceptionMessage(e) + QStringLiteral("; nothing was copied"));
    }
}

bool FindPath(bson_iter_t* it, const bson_t* document, const QByteArray& path)
{
    bson_iter_t top;
    // Walks a dotted path such as "a.b" through embedded documents. Returns false if the document
    // cannot be iterated or the path is absent, leaving it unset.
    return bson_iter_init(&top, document) && bson_iter_find_descendant(&top, path.constData(), it);
}

} // namespace readrange
