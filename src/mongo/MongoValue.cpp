/*
 * Turns BSON elements read through libbson into text and value kinds: the text of a table cell,
 * compact JSON for documents and replies, and a comma-joined form for the elements of arrays. Each
 * converter dispatches on bson_iter_type and reaches nested documents through BsonChild, which
 * borrows the parent's bytes rather than copying them. FindUnreadableElement checks a document
 * before it is read, for element kinds this code does not take and for nesting too deep.
 * FlattenDocument turns embedded documents into underscore-joined columns, and a TFlatNames
 * carries what it learns from one document to the next.
 */
#include "mongo/MongoValue.h"

#include "base/Exception.h"
#include "base/Locale.h"
#include "base/StringList.h"
#include "engine/DataReader.h"
#include "formats/NumberFormat.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <cmath>
#include <vector>

namespace {

QString twoDigits(int v)
{
    // Pads to two digits: 7 gives "07".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString hexGuid(const uint8_t* b)
{
    // Writes n bytes as upper-case hex pairs, last byte first when reverse is set.
    auto hex = [](const uint8_t* p, int n, bool reverse) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += QStringLiteral("%1").arg(p[reverse ? n - 1 - i : i], 2, 16, QLatin1Char('0'));
        return s.toUpper();
    };
    // The first three groups (4, 2 and 2 bytes) are reversed and the last two are kept in order.
    // Bytes 00 to 0F give {03020100-0504-0706-0809-0A0B0C0D0E0F}.
    return QLatin1Char('{') + hex(b, 4, true) + QLatin1Char('-') + hex(b + 4, 2, true) + QLatin1Char('-')
        + hex(b + 8 - 2, 2, true) + QLatin1Char('-') + hex(b + 8, 2, false) + QLatin1Char('-') + hex(b + 10, 6, false)
        + QLatin1Char('}');
}

// A standard UUID (subtype 4) in its canonical text: 8-4-4-4-12 lower-case
// hexadecimal digits in byte order.
QString standardUuid(const uint8_t* b)
{
    static const char digits[] = "0123456789abcdef";
    QString s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 groups. Bytes 00 to 0F
        // give 00010203-0405-0607-0809-0a0b0c0d0e0f.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += QLatin1Char('-');
        s += QLatin1Char(digits[b[i] >> 4]);
        s += QLatin1Char(digits[b[i] & 15]);
    }
    return s;
}

bool isGuid(bson_subtype_t subtype, uint32_t length)
{
    // Only a 16-byte value of either UUID subtype counts as a GUID. Any other length is written as
    // a byte array.
    return (subtype == BSON_SUBTYPE_UUID_DEPRECATED || subtype == BSON_SUBTYPE_UUID) && length == 16;
}

// The legacy subtype 3 keeps the GUID structure layout; subtype 4 is a
// standard UUID, whose bytes are in order.
QString guidText(bson_subtype_t subtype, const uint8_t* b)
{
    return subtype == BSON_SUBTYPE_UUID ? standardUuid(b) : hexGuid(b);
}

} // namespace

// The caller passes an element holding a document or an array. The returned bson_t is a static
// view of the parent's bytes, so it must not outlive the document the iterator walks.
bson_t BsonChild(const bson_iter_t* it)
{
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    if (BSON_ITER_HOLDS_DOCUMENT(it))
        bson_iter_document(it, &len, &data);
    else
        bson_iter_array(it, &len, &data);
    bson_t child;
    bson_init_static(&child, data, len);
    return child;
}

namespace {

QString objectIdHex(const bson_iter_t* it)
{
    // 24 hexadecimal digits and the terminating NUL.
    char hex[25];
    bson_oid_to_string(bson_iter_oid(it), hex);
    return QString::fromLatin1(hex);
}

QString utf8Of(const bson_iter_t* it)
{
    uint32_t len = 0;
    // Symbols carry UTF-8 text like strings, so both kinds give the same text.
    const char* s = BSON_ITER_HOLDS_SYMBOL(it) ? bson_iter_symbol(it, &len) : bson_iter_utf8(it, &len);
    return Utf8Text(s, qsizetype(len));
}

// A regular expression as the shell writes it: /pattern/options.
QString regexText(const bson_iter_t* it)
{
    const char* options = nullptr;
    const char* pattern = bson_iter_regex(it, &options);
    // Missing options give an empty tail, as in /ab+c/.
    return QLatin1Char('/') + Utf8Text(pattern, qsizetype(qstrlen(pattern))) + QLatin1Char('/')
        + QString::fromLatin1(options ? options : "");
}

QString codeText(const bson_iter_t* it)
{
    uint32_t len = 0;
    const char* code = bson_iter_code(it, &len);
    return Utf8Text(code, qsizetype(len));
}

qint64 timestampValue(const bson_iter_t* it)
{
    uint32_t t = 0, i = 0;
    bson_iter_timestamp(it, &t, &i);
    // The seconds go in the high 32 bits and the increment in the low 32 bits: t=1, i=2 gives
    // 4294967298.
    return qint64((quint64(t) << 32) | quint64(i));
}

// Elements of a non-document array, by the array rule.
QString arrayElementText(const bson_iter_t* it);

QString arrayText(const bson_iter_t* arrayIter)
{
    bson_t child = BsonChild(arrayIter);
    bson_iter_t it;
    bson_iter_init(&it, &child);
    QStringList parts;
    // A first pass only classifies the elements, so a mixed array fails before any text is built.
    // An empty array leaves allDocuments true and writes "[]".
    bool anyDocument = false;
    bool allDocuments = true;
    while (bson_iter_next(&it)) {
        const bool doc = BSON_ITER_HOLDS_DOCUMENT(&it);
        anyDocument = anyDocument || doc;
        allDocuments = allDocuments && doc;
    }
    if (anyDocument && !allDocuments)
        throw Exception(QStringLiteral("An array that mixes documents with other values cannot be written as text"));
    bson_iter_init(&it, &child);
    while (bson_iter_next(&it)) {
        if (allDocuments) {
            bson_t doc = BsonChild(&it);
            // Every element here is a document, written as compact JSON with its keys.
            parts.append(CompactJsonOf(&doc, false));
        } else {
            parts.append(arrayElementText(&it));
        }
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// A Decimal128 as its exact decimal text ("12.34", "1.5E+3", "NaN").
QString decimalText(const bson_iter_t* it)
{
    bson_decimal128_t value;
    // An element that is not a Decimal128 gives empty text.
    if (!bson_iter_decimal128(it, &value))
        return QString();
    char text[BSON_DECIMAL128_STRING];
    bson_decimal128_to_string(&value, text);
    return QString::fromLatin1(text);
}

QString bytesAsArray(const uint8_t* data, uint32_t len)
{
    // One string of the exact size: the digits of every byte, the commas
    // and the brackets.
    qsizetype size = 2 + (len > 0 ? qsizetype(len) - 1 : 0);
    for (uint32_t i = 0; i < len; ++i)
        size += data[i] >= 100 ? 3 : data[i] >= 10 ? 2 : 1;
    QString out;
    out.reserve(size);
    out += QLatin1Char('[');
    for (uint32_t i = 0; i < len; ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const unsigned v = data[i];
        // The digits are written one at a time from the most significant, with no leading zeros.
        if (v >= 100)
            out += QLatin1Char(char('0' + v / 100));
        if (v >= 10)
            out += QLatin1Char(char('0' + v / 10 % 10));
        out += QLatin1Char(char('0' + v % 10));
    }
    out += QLatin1Char(']');
    return out;
}

QString arrayElementText(const bson_iter_t* it)
{
    const Locale& locale = Locale::Current();
    // Documents never reach this switch from arrayText, because an array mixing documents with
    // other values is refused there. Kinds not listed fall back to the column text.
    switch (bson_iter_type(it)) {
    // Strings are escaped as in JSON, so two different arrays never read
    // as one; doubles take the point, as a comma separates the elements.
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: return JsonQuote(utf8Of(it));
    case BSON_TYPE_OID: return QLatin1Char('"') + objectIdHex(it) + QLatin1Char('"');
    case BSON_TYPE_INT32: return QString::number(bson_iter_int32(it));
    case BSON_TYPE_INT64: return QString::number(bson_iter_int64(it));
    case BSON_TYPE_TIMESTAMP: return QString::number(timestampValue(it));
    case BSON_TYPE_DOUBLE: return FormatDouble(bson_iter_double(it), QLatin1Char('.'));
    // Booleans are capitalised here, unlike the lower-case column text.
    case BSON_TYPE_BOOL: return bson_iter_bool(it) ? QStringLiteral("True") : QStringLiteral("False");
    case BSON_TYPE_DATE_TIME: {
        // The date uses the locale's short date format and long time format, then a dot and three
        // millisecond digits.
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(bson_iter_date_time(it), Qt::UTC);
        QString time = dt.time().toString(locale.longTimeFormat);
        return dt.date().toString(locale.shortDateFormat) + QLatin1Char(' ') + time + QLatin1Char('.')
            + QStringLiteral("%1").arg(dt.time().msec(), 3, 10, QLatin1Char('0'));
    }
    // Null is written as #NULL inside arrays, unlike the "null" of a column.
    case BSON_TYPE_NULL: return QStringLiteral("#NULL");
    // A nested array recurses through the array rule, so its own elements are checked for mixing
    // too.
    case BSON_TYPE_ARRAY: return arrayText(it);
    default: return BsonColumnText(it);
    }
}

} // namespace

QString FormatBsonDateTime(qint64 msecs)
{
    // Years 1 to 9999 are written straight from the calendar arithmetic
    // (proleptic Gregorian, as QDate counts): every date value of a load
    // passes here. Other years keep the general path.
    constexpr qint64 msPerDay = 86400000;
    constexpr qint64 firstMsecs = -62135596800000LL; // 0001-01-01T00:00:00.000
    constexpr qint64 lastMsecs = 253402300799999LL;  // 9999-12-31T23:59:59.999
    // The two bounds are the first and last millisecond of years 1 to 9999, so the year always
    // fills exactly four digits.
    if (msecs >= firstMsecs && msecs <= lastMsecs) {
        qint64 days = msecs / msPerDay;
        qint64 ms = msecs % msPerDay;
        // Division truncates toward zero, so a time before 1970 is moved to the previous day with
        // a positive remainder. For -1: days=-1, ms=86399999, which gives 1969-12-31 23:59:59.999.
        if (ms < 0) {
            ms += msPerDay;
            --days;
        }
        // Days since 1970-01-01 to year, month, day (Howard Hinnant's
        // civil_from_days).
        const qint64 z = days + 719468;
        const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
        const qint64 doe = z - era * 146097;
        const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const qint64 mp = (5 * doy + 2) / 153;
        const int day = int(doy - (153 * mp + 2) / 5 + 1);
        const int month = int(mp < 10 ? mp + 3 : mp - 9);
        // For msecs=0: z=719468, era=4, doe=135080, yoe=369, doy=306, mp=10, so day=1, month=1 and
        // year=369+1600+1=1970.
        const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
        const int msec = int(ms % 1000);
        const int second = int(ms / 1000 % 60);
        const int minute = int(ms / 60000 % 60);
        const int hour = int(ms / 3600000);
        const QChar sep = Locale::Current().timeSeparator;
        // The fixed 23-character layout is yyyy-MM-ddThh:mm:ss.zzz, with the locale's time
        // separator at positions 13 and 16.
        QChar out[23];
        const auto put = [&out](int at, int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                out[at + i] = QLatin1Char(char('0' + value % 10));
        };
        put(0, year, 4);
        out[4] = QLatin1Char('-');
        put(5, month, 2);
        out[7] = QLatin1Char('-');
        put(8, day, 2);
        out[10] = QLatin1Char('T');
        put(11, hour, 2);
        out[13] = sep;
        put(14, minute, 2);
        out[16] = sep;
        put(17, second, 2);
        out[19] = QLatin1Char('.');
        put(20, msec, 3);
        return QString(out, 23);
    }
    // Outside years 1 to 9999, QDateTime does the calendar work. The year is padded to at least
    // four digits.
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QChar sep = Locale::Current().timeSeparator;
    return QStringLiteral("%1-%2-%3T")
               .arg(d.year(), 4, 10, QLatin1Char('0'))
               .arg(twoDigits(d.month()), twoDigits(d.day()))
        + twoDigits(t.hour()) + sep + twoDigits(t.minute()) + sep + twoDigits(t.second()) + QLatin1Char('.')
        + QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
}

QString BsonColumnText(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_EOD:
    // A missing element (EOD) and a null both read as the word null.
    case BSON_TYPE_NULL: return QStringLiteral("null");
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: return utf8Of(it);
    case BSON_TYPE_INT32: return QString::number(bson_iter_int32(it));
    case BSON_TYPE_INT64: return QString::number(bson_iter_int64(it));
    case BSON_TYPE_TIMESTAMP: return QString::number(timestampValue(it));
    // Doubles take the locale's decimal separator here, while the JSON and array forms always use
    // a point.
    case BSON_TYPE_DOUBLE: return FormatDouble(bson_iter_double(it), Locale::Current().decimalSeparator);
    case BSON_TYPE_BOOL: return bson_iter_bool(it) ? QStringLiteral("true") : QStringLiteral("false");
    case BSON_TYPE_DATE_TIME: return FormatBsonDateTime(bson_iter_date_time(it));
    case BSON_TYPE_OID: return QStringLiteral("ObjectID(\"") + objectIdHex(it) + QStringLiteral("\")");
    case BSON_TYPE_DOCUMENT: {
        bson_t doc = BsonChild(it);
        return CompactJsonOf(&doc, false);
    }
    case BSON_TYPE_ARRAY: return arrayText(it);
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        // A GUID-shaped binary becomes GUID text. Any other binary becomes its bytes as a
        // bracketed list of numbers.
        return isGuid(subtype, len) ? guidText(subtype, data) : bytesAsArray(data, len);
    }
    case BSON_TYPE_REGEX: return regexText(it);
    case BSON_TYPE_CODE: return codeText(it);
    case BSON_TYPE_DECIMAL128: return decimalText(it);
    default:
        // Kinds not listed, such as MinKey or CodeWScope, raise an error that names the type in
        // two hexadecimal digits.
        throw Exception(QStringLiteral("Unknown BSON element type %1")
                            .arg(int(bson_iter_type(it)), 2, 16, QLatin1Char('0'))
                            .toUpper());
    }
}

QString BsonSampleText(const bson_iter_t* it, uint32_t maxBytes)
{
    if (BSON_ITER_HOLDS_BINARY(it)) {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        // Only non-GUID binaries longer than maxBytes are cut. With maxBytes=2, bytes 1, 2 and 3
        // give "[1,2,...]".
        if (len > maxBytes && !isGuid(subtype, len)) {
            QString text = bytesAsArray(data, maxBytes);
            // The chop drops the closing bracket, so the ellipsis goes inside the list.
            text.chop(1);
            return text + QStringLiteral(",...]");
        }
    }
    return BsonColumnText(it);
}

QString JsonQuote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08: out += QLatin1String("\\b"); break;
        case 0x09: out += QLatin1String("\\t"); break;
        case 0x0A: out += QLatin1String("\\n"); break;
        case 0x0C: out += QLatin1String("\\f"); break;
        case 0x0D: out += QLatin1String("\\r"); break;
        case '"': out += QLatin1String("\\\""); break;
        // The slash is escaped too, which JSON allows.
        case '/': out += QLatin1String("\\/"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1")
                           .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                           .toUpper()
                           .replace(QLatin1String("\\U"), QLatin1String("\\u"));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString JsonScalar(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_EOD:
    case BSON_TYPE_NULL: return QStringLiteral("null");
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: return JsonQuote(utf8Of(it));
    case BSON_TYPE_INT32: return QString::number(bson_iter_int32(it));
    case BSON_TYPE_INT64: return QString::number(bson_iter_int64(it));
    case BSON_TYPE_TIMESTAMP: return QString::number(timestampValue(it));
    case BSON_TYPE_DOUBLE: {
        // JSON has no NaN or Infinity: they go as strings, so the text stays JSON.
        const double d = bson_iter_double(it);
        if (std::isnan(d))
            return QStringLiteral("\"NaN\"");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("\"Infinity\"") : QStringLiteral("\"-Infinity\"");
        return FormatDouble(d, QLatin1Char('.'));
    }
    case BSON_TYPE_BOOL: return bson_iter_bool(it) ? QStringLiteral("true") : QStringLiteral("false");
    // Dates, ObjectIDs, regular expressions and code go as JSON strings. An ObjectID keeps its
    // ObjectID("…") wrapper, with the inner quotes escaped.
    case BSON_TYPE_DATE_TIME: return JsonQuote(FormatBsonDateTime(bson_iter_date_time(it)));
    case BSON_TYPE_OID: return JsonQuote(BsonColumnText(it));
    case BSON_TYPE_REGEX: return JsonQuote(regexText(it));
    case BSON_TYPE_CODE: return JsonQuote(codeText(it));
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        // A non-GUID binary stays a bare JSON array of numbers.
        return isGuid(subtype, len) ? JsonQuote(guidText(subtype, data)) : bytesAsArray(data, len);
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY: {
        bson_t child = BsonChild(it);
        return CompactJsonOf(&child, BSON_ITER_HOLDS_ARRAY(it));
    }
    case BSON_TYPE_DECIMAL128: {
        // A JSON number when it is one (NaN and Infinity are not).
        const QString text = decimalText(it);
        // Only NaN and the infinities hold an N or an I. An exponent such as 1.5E+3 stays a JSON
        // number.
        return text.contains(QLatin1Char('N')) || text.contains(QLatin1Char('I')) ? JsonQuote(text) : text;
    }
    default: return BsonColumnText(it);
    }
}

bool BsonRawValue(const bson_iter_t* it, TRawValue* raw)
{
    // A null iterator (a missing field) reads as an empty value, the same as a BSON null.
    if (!it) {
        *raw = TRawValue();
        return true;
    }
    switch (bson_iter_type(it)) {
    case BSON_TYPE_NULL: *raw = TRawValue(); return true;
    case BSON_TYPE_UTF8: {
        uint32_t length = 0;
        raw->Kind = TRawValue::Utf8;
        // Data points into the document's own bytes, so the raw value is valid only while that
        // document lives.
        raw->Data = bson_iter_utf8(it, &length);
        raw->Size = qsizetype(length);
        raw->Type = TValueType::String;
        return true;
    }
    case BSON_TYPE_INT32:
        raw->Kind = TRawValue::Integer;
        raw->Number = bson_iter_int32(it);
        raw->Type = TValueType::Int32;
        return true;
    case BSON_TYPE_INT64:
        raw->Kind = TRawValue::Integer;
        raw->Number = bson_iter_int64(it);
        raw->Type = TValueType::Int64;
        return true;
    case BSON_TYPE_BOOL:
        raw->Kind = TRawValue::Boolean;
        raw->Number = bson_iter_bool(it) ? 1 : 0;
        raw->Type = TValueType::Boolean;
        return true;
    // Only null, strings, 32- and 64-bit integers and booleans have a raw form. Every other kind
    // answers false and leaves raw as it was.
    default: return false;
    }
}

TValueType BsonValueType(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_EOD:
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return TValueType::Null;
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: return TValueType::String;
    case BSON_TYPE_INT32: return TValueType::Int32;
    case BSON_TYPE_INT64:
    // A timestamp is reported as Int64, matching the number timestampValue gives.
    case BSON_TYPE_TIMESTAMP: return TValueType::Int64;
    case BSON_TYPE_DOUBLE: return TValueType::Double;
    case BSON_TYPE_DECIMAL128: return TValueType::Decimal;
    case BSON_TYPE_BOOL: return TValueType::Boolean;
    case BSON_TYPE_DATE_TIME: return TValueType::DateTime;
    case BSON_TYPE_OID: return TValueType::ObjectId;
    case BSON_TYPE_DOCUMENT: return TValueType::Document;
    case BSON_TYPE_ARRAY: return TValueType::Array;
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        return isGuid(subtype, len) ? TValueType::Uuid : TValueType::Binary;
    }
    default: return TValueType::Other;
    }
}

QString CompactJsonOf(const bson_t* document, bool isArray)
{
    bson_iter_t it;
    QStringList parts;
    // A document the iterator cannot open still gives "{}" or "[]".
    if (bson_iter_init(&it, document)) {
        while (bson_iter_next(&it)) {
            const QString value = JsonScalar(&it);
            // Array elements drop their keys. Document keys are written as JSON-quoted UTF-8.
            parts.append(isArray ? value
                                 : JsonQuote(Utf8Text(bson_iter_key(&it), bson_iter_key_len(&it))) + QLatin1Char(':')
                                 + value);
        }
    }
    return (isArray ? QStringLiteral("[") : QStringLiteral("{")) + parts.join(QLatin1Char(','))
        + (isArray ? QStringLiteral("]") : QStringLiteral("}"));
}

namespace {

bool unreadable(const bson_iter_t* it)
{
    switch (bson_iter_type(it)) {
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_DBPOINTER:
    case BSON_TYPE_MINKEY:
    case BSON_TYPE_MAXKEY:
    case BSON_TYPE_CODEWSCOPE: return true;
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        // Subtypes above 6, function and MD5 binaries, and UUID subtypes whose length is not 16
        // all count as unreadable.
        if (subtype == BSON_SUBTYPE_FUNCTION || subtype == BSON_SUBTYPE_MD5 || subtype > 6)
            return true;
        return (subtype == BSON_SUBTYPE_UUID_DEPRECATED || subtype == BSON_SUBTYPE_UUID) && len != 16;
    }
    default: return false;
    }
}

// The first element the driver cannot read, walking every level without
// recursion; a document nested deeper than MaxBsonDepth is refused as a
// whole (its text and JSON would recurse as deep).
QString firstUnreadable(const bson_t* document)
{
    struct TLevel {
        bson_iter_t It;
        // Adding Base to an element's own offset gives its offset in the top-level document, which
        // the error message reports.
        uint32_t Base; // offset of the level's document within the whole
        const uint8_t* Data;
    };
    std::vector<TLevel> levels;
    levels.reserve(8);
    TLevel top;
    if (!bson_iter_init(&top.It, document))
        return QString();
    top.Base = 0;
    top.Data = bson_get_data(document);
    levels.push_back(top);
    while (!levels.empty()) {
        // The reference is taken afresh on each pass, because push_back can move the vector's
        // elements.
        TLevel& level = levels.back();
        if (!bson_iter_next(&level.It)) {
            levels.pop_back();
            continue;
        }
        if (unreadable(&level.It))
            return QStringLiteral("Unknown BSON element type %1 at offset %2")
                .arg(QStringLiteral("%1").arg(int(bson_iter_type(&level.It)), 2, 16, QLatin1Char('0')).toUpper(),
                     QStringLiteral("%1")
                         .arg(level.Base + bson_iter_offset(&level.It), 8, 16, QLatin1Char('0'))
                         .toUpper());
        if (!BSON_ITER_HOLDS_DOCUMENT(&level.It) && !BSON_ITER_HOLDS_ARRAY(&level.It))
            continue;
        // The check comes before descending, so the stack never holds more than MaxBsonDepth
        // levels. EvalQuery tells this refusal from an unknown-type message by its leading "The
        // document".
        if (levels.size() >= size_t(MaxBsonDepth))
            return QStringLiteral("The document nests more than %1 levels deep, deeper than Tarnwell reads")
                .arg(MaxBsonDepth);
        const bson_t child = BsonChild(&level.It);
        TLevel next;
        if (!bson_iter_init(&next.It, &child))
            continue;
        next.Data = bson_get_data(&child);
        // The child's data pointer lies inside the parent's bytes, so its distance from the
        // parent's start adds to the parent's base.
        next.Base = level.Base + uint32_t(next.Data - level.Data);
        levels.push_back(next);
    }
    return QString();
}

} // namespace

QString FindUnreadableElement(const bson_t* document)
{
    return firstUnreadable(document);
}

namespace {

// The fields of one level into out, named under prefix (top: the
// document's own level); the names another path made go to clashes.
void flattenLevel(const bson_t* level, bool top, const QByteArray& prefix, const QByteArray& dotted, bson_t* out,
                  TFlatNames& names, QHash<QByteArray, QString>& clashes)
{
    bson_iter_t it;
    if (!bson_iter_init(&it, level))
        return;
    while (bson_iter_next(&it)) {
        const QByteArray key(bson_iter_key(&it), qsizetype(bson_iter_key_len(&it)));
        // Nested names join with underscores and paths with dots. In {a:{b:1,c:{d:2}},e:3}, the
        // columns are a_b (path a.b), a_c_d (path a.c.d) and e.
        const QByteArray name = top ? key : prefix + '_' + key;
        const QByteArray path = top ? key : dotted + '.' + key;
        // At the top, _id and any document FlatTop rejects stay whole, as one column. Below the
        // top, every document is descended into.
        const bool document = BSON_ITER_HOLDS_DOCUMENT(&it)
            && !(top && (key == "_id" || (names.FlatTop && !names.FlatTop(QByteArrayView(key)))));
        // Whole keeps a flattened document as a column of its own as well, and the walk still
        // descends into it.
        const bool whole = names.Whole && names.Whole(name);
        if (document)
            names.Embedded.insert(name);
        if (!document || whole) {
            // Once a name has been seen as a document, a null under that name writes no column of
            // its own, so a missing embedded document adds nothing.
            if (!document && !whole && BSON_ITER_HOLDS_NULL(&it) && names.Embedded.contains(name))
                continue;
            const auto made = names.Paths.constFind(name);
            if (made == names.Paths.constEnd()) {
                names.Paths.insert(name, path);
                if (!top)
                    names.FromPaths.insert(name);
            } else if (*made != path) {
                clashes.insert(name,
                               QStringLiteral("fields %1 and %2 both make column %3")
                                   .arg(QString::fromUtf8(*made), QString::fromUtf8(path), QString::fromUtf8(name)));
                continue;
            }
            bson_append_iter(out, name.constData(), int(name.size()), &it);
        }
        if (document) {
            const bson_t child = BsonChild(&it);
            flattenLevel(&child, false, name, path, out, names, clashes);
        }
    }
}

} // namespace

bool TFlatNames::Flattens(const bson_iter_t* element, QByteArrayView key) const
{
    // Documents follow the same rule as flattenLevel's top level: every one except _id and any
    // FlatTop rejects.
    if (BSON_ITER_HOLDS_DOCUMENT(element))
        return key != "_id" && (!FlatTop || FlatTop(key));
    // fromRawData wraps the key without copying; the bytes are only used for the lookups below.
    const QByteArray name = QByteArray::fromRawData(key.data(), key.size());
    // A non-document flattens when it is a null standing where a document was seen, or a name made
    // from a nested path.
    return (BSON_ITER_HOLDS_NULL(element) && Embedded.contains(name))
        || (!FromPaths.isEmpty() && FromPaths.contains(name));
}

QHash<QByteArray, QString> FlattenDocument(const bson_t* document, bson_t* out, TFlatNames& names)
{
    // The output is emptied on every call, while names keeps its Paths and Embedded entries, so
    // what earlier documents taught holds for later ones. The clashes are those of this document
    // alone.
    bson_reinit(out);
    QHash<QByteArray, QString> clashes;
    flattenLevel(document, true, QByteArray(), QByteArray(), out, names, clashes);
    return clashes;
}

bool BsonFlatAndReadable(const bson_iter_t* element)
{
    // Every element of every document passes here: the common kinds first.
    switch (bson_iter_type(element)) {
    case BSON_TYPE_UTF8:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_BOOL:
    case BSON_TYPE_DATE_TIME:
    case BSON_TYPE_OID:
    // These common scalar kinds need no further check.
    case BSON_TYPE_NULL: return true;
    case BSON_TYPE_DOCUMENT:
    // Documents and arrays are never flat.
    case BSON_TYPE_ARRAY: return false;
    // The remaining kinds are flat unless unreadable refuses them.
    default: return !unreadable(element);
    }
}
