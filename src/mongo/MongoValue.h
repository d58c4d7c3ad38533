#pragma once

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QSet>
#include <QString>

#include "formats/SampleRows.h"

#include <bson/bson.h>

#include <functional>

struct TRawValue;

// How MongoDB values become the text values of a row. Pure functions over
// libbson values; regional separators come from Locale::Current().

// "yyyy-mm-ddThh:nn:ss.zzz" of a UTC instant, the regional time separator
// for each ":".
QString FormatBsonDateTime(qint64 msecsSinceEpoch);

// The text of a document field for a row (the value table of the reader).
// Raises Exception for an array mixing documents with other values.
QString BsonColumnText(const bson_iter_t* value);
// The text a sample keeps for display: BsonColumnText, except that a binary
// value longer than maxBytes shows its first maxBytes bytes and ",...]".
QString BsonSampleText(const bson_iter_t* value, uint32_t maxBytes);

// What a value is, for choosing a column's kind.
TValueType BsonValueType(const bson_iter_t* value);

// A null (value null: an absent field), a string, a 32- or 64-bit integer
// or a boolean as a raw value whose text is BsonColumnText's; false for any
// other kind.
bool BsonRawValue(const bson_iter_t* value, TRawValue* raw);

// A JSON string literal with Tarnwell's escapes.
QString JsonQuote(const QString& text);
// A scalar value as compact JSON.
QString JsonScalar(const bson_iter_t* value);
// A document or array as compact JSON.
QString CompactJsonOf(const bson_t* document, bool isArray);

// The embedded document or array an iterator stands on, as a view into it.
bson_t BsonChild(const bson_iter_t* value);

// The deepest nesting of documents and arrays Tarnwell reads: MongoDB itself
// stores no more than 100 levels; a reply nested deeper comes from no real
// server and is refused rather than walked.
constexpr int MaxBsonDepth = 200;

// Empty when every element of the document can be read; otherwise the
// driver's text "Unknown BSON element type XX at offset XXXXXXXX", or that
// the document nests deeper than MaxBsonDepth.
QString FindUnreadableElement(const bson_t* document);
// What flattening embedded documents has met in one read (FlattenDocument).
struct TFlatNames {
    QSet<QByteArray> Embedded;           // names of the embedded documents met
    QHash<QByteArray, QByteArray> Paths; // each name made, and the dotted path it was first made from
    QSet<QByteArray> FromPaths;          // the names made from a field below the top level
    // Names an embedded document also keeps whole under (a column of that
    // name: a field that is a document in some documents and not in others).
    std::function<bool(const QByteArray&)> Whole;
    // Which top-level embedded documents are flattened (by name); without
    // it, every one but _id.
    std::function<bool(QByteArrayView)> FlatTop;
    // Notes a top-level field of a document that was not flattened.
    void Register(const QByteArray& name)
    {
        if (!Paths.contains(name))
            Paths.insert(name, name);
    }
    // Whether a top-level element makes its document one to flatten: an
    // embedded document other than _id that FlatTop allows, a null where
    // flattened embedded documents were met, or a name a field below the
    // top level made.
    bool Flattens(const bson_iter_t* element, QByteArrayView key) const;
};

// Copies a document into out (emptied first) with the fields of its embedded
// documents, to any depth, as top-level fields named by their path joined
// with "_" (address.city: address_city); _id, a top-level document that
// names.FlatTop leaves whole, arrays and every other value stay as they
// are, and an empty embedded document adds nothing. A null
// under the name of an embedded document met before is left out (a null
// embedded document is no field of its own), unless the name is kept whole.
// A name that another path made before in this read (names.Paths: a.b_c and
// a_b.c, or a.b_c and a top-level a_b_c) is left out of out; answers such
// names, each with why ("fields a.b_c and a_b.c both make column a_b_c").
QHash<QByteArray, QString> FlattenDocument(const bson_t* document, bson_t* out, TFlatNames& names);
// Whether an element is neither a document nor an array and can be read:
// a document whose top-level elements all are needs no deeper look.
bool BsonFlatAndReadable(const bson_iter_t* element);
