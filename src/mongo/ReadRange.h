#pragma once

#include "engine/RunState.h"
#include "mongo/MongoJson.h"

#include <QString>

#include <bson/bson.h>

class TMongoConnection;
struct TFindQuery;

// Positions and marks of resumable and incremental runs, on the MongoDB side.
namespace readrange {

// A value as its stored text: the canonical extended JSON of {"v": value},
// which reads back as the same type and value.
QString StoredText(const bson_iter_t* value);
// The stored text read back as {"v": value}; raises on a text that is none.
BsonPtr FromStoredText(const QString& text, const char* what);

// Orders two values of one kind (numbers of any width together): <0, 0, >0.
// Raises for kinds no mark can be.
int Compare(const bson_iter_t* a, const bson_iter_t* b);

// Whether documents can be ordered by a field of this type, and the $type
// alias that matches every value of that kind.
QString TypeAlias(bson_type_t type);

// The query with the range applied: the filter gains "after the position in
// _id order" (a greater _id of its kind, or an _id of a kind sorted later),
// "up to UpTo in _id order" and "field > MarkAbove", the options a sort by
// _id when the range asks for key order. Raises when the query's own sort,
// skip or limit cannot go with it.
void Apply(TFindQuery& query, const TReadRange& range);

// Up to parts - 1 _id values (stored texts, ascending) that cut the query's
// count documents into parts in _id order: part k is after point k - 1 and
// up to point k. Where the first and the last _id are both ObjectIds or both
// numbers, the cuts are at equal steps between them (two reads); otherwise
// at every count / parts documents (a sorted, skipped read per cut). Fewer
// when there are fewer documents. Raises for a query that sorts, skips or
// limits, and for a cut that cannot bound a range (an _id of a kind no
// position is kept for, MinKey, NaN). oneKind: every _id is an ObjectId, or
// every one a string (no two of them read as one text).
QStringList SplitPoints(const TMongoConnection& connection, const TFindQuery& query, int parts, qint64 count,
                        bool* oneKind = nullptr);

// Checks before anything is copied that every document of the selection
// has the mark field, all of one kind (and the kind of a stored mark):
// raises naming the first document that does not.
void CheckMarkField(const TMongoConnection& connection, const TFindQuery& query, const TReadRange& range);
// The same for any field (a path a.b reaches inside documents); label
// begins each message ("incremental field x").
void CheckOneKind(const TMongoConnection& connection, const TFindQuery& query, const QString& field,
                  const QString& storedMark, const QString& label);
// Finds a field by its path; false when the document lacks it.
bool FindPath(bson_iter_t* it, const bson_t* document, const QByteArray& path);

} // namespace readrange
