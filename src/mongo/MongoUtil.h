#pragma once

#include "mongo/MongoJson.h"

#include <QString>
#include <QStringList>

class TMongoConnection;
class TMongoCursor;

// A find() text taken apart: db.orders.find({a: 1}, {b: 1}).sort({b: 1}).skip(2).limit(5).
struct TFindQuery {
    QString Collection; // without a leading "db."
    QString FilterText;
    QString ProjectionText;
    BsonPtr Filter;
    BsonPtr Projection;
    BsonPtr Options; // sort, skip and limit of the chained calls, sent to the server
};

// Splits the text: the collection before ".find", the arguments inside its
// parentheses split at their top-level comma (strings, braces and brackets
// respected), and the chained calls. JSON errors raise with their position hint.
TFindQuery ParseFindQuery(const QString& text);

// The integer of the .limit(…) call chained after the find() (a ".limit("
// inside a quoted value is a value); 0 without one. A text there that is no
// integer raises the conversion error.
int QueryLimit(const QString& text);

// The collection named by a query text: the text before the first ".find",
// without a leading "db." (nothing trimmed).
QString QueryCollectionPart(const QString& text);

// Parses the text and issues the query on the cursor.
void StartFindQuery(TMongoCursor& cursor, const QString& text);

// Fills the lines with one indented JSON text per document (at most
// maximumCount; with 0 as many as the text's limit allows, or all). A text
// without ".find", or with a .count() call after it, is evaluated on the
// server instead and answers 0.
int RunQueryText(TMongoConnection& connection, const QString& text, QStringList& lines, int maximumCount);

// The server's evaluation of a text, indented ("retval" when the reply has one).
QString EvalQuery(TMongoConnection& connection, const QString& text);
