#include "mongo/MongoUtil.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoValue.h"

#include <QPair>

#include <algorithm>

namespace {

bool opens(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[');
}

bool closes(QChar c)
{
    return c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']');
}

// Walks s from `from`, skipping text between quotes (with backslash escapes)
// and counting bracket depth; answers the first position where
// stop(character, depth after it) holds, or -1.
template <class Stop>
qsizetype scanOutsideQuotes(const QString& s, qsizetype from, Stop stop)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = from; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (opens(c))
            ++depth;
        else if (closes(c))
            --depth;
        if (stop(c, depth))
            return i;
    }
    return -1;
}

// Position of the parenthesis that closes the one at `open`, or -1.
qsizetype matchingParen(const QString& s, qsizetype open)
{
    return scanOutsideQuotes(s, open, [](QChar c, int depth) { return closes(c) && depth == 0; });
}

// Position of the first comma outside strings, braces and brackets, or -1.
qsizetype topLevelComma(const QString& s)
{
    return scanOutsideQuotes(s, 0, [](QChar c, int depth) { return c == QLatin1Char(',') && depth == 0; });
}

int toInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text.trimmed()));
    return v;
}

} // namespace

QString QueryCollectionPart(const QString& text)
{
    const auto at = text.indexOf(QLatin1String(".find"));
    QString collection = at < 0 ? QString() : text.left(at);
    if (collection.startsWith(QLatin1String("db.")))
        collection.remove(0, 3);
    return collection;
}

namespace {

// The parts of a find() text: where its arguments stand, and the calls
// chained after them (names lower-cased), each read outside quotes, so a
// ".limit(" inside a quoted value is a value.
struct TFindParts {
    qsizetype Find = -1;                  // the first ".find", -1 without one
    QString Arguments;                    // inside its parentheses
    QList<QPair<QString, QString>> Calls; // .sort(…), .skip(…), .limit(…) …
};

TFindParts findParts(const QString& text)
{
    TFindParts parts;
    parts.Find = text.indexOf(QLatin1String(".find"));
    if (parts.Find < 0)
        return parts;
    const auto open = text.indexOf(QLatin1Char('('), parts.Find);
    if (open < 0)
        return parts;
    const auto close = matchingParen(text, open);
    parts.Arguments = text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    if (close < 0)
        return parts;
    const QString chain = text.mid(close + 1);
    qsizetype i = 0;
    while ((i = chain.indexOf(QLatin1Char('.'), i)) >= 0) {
        const auto callOpen = chain.indexOf(QLatin1Char('('), i);
        if (callOpen < 0)
            break;
        const auto callClose = matchingParen(chain, callOpen);
        if (callClose < 0)
            break;
        parts.Calls.append({chain.mid(i + 1, callOpen - i - 1).trimmed().toLower(),
                            chain.mid(callOpen + 1, callClose - callOpen - 1).trimmed()});
        i = callClose + 1;
    }
    return parts;
}

} // namespace

int QueryLimit(const QString& text)
{
    for (const auto& [name, argument] : findParts(text).Calls)
        if (name == QLatin1String("limit"))
            return toInt(argument);
    return 0;
}

TFindQuery ParseFindQuery(const QString& text)
{
    // No filter, projection or sort can be larger than the largest document
    // the server takes; longer text is refused before it is scanned.
    constexpr qsizetype maxQueryText = 16 * 1024 * 1024;
    if (text.size() > maxQueryText)
        throw Exception(QStringLiteral("The query text is longer than 16 MB, the largest document MongoDB takes"));
    TFindQuery q;
    const TFindParts parts = findParts(text);
    q.Collection = parts.Find < 0 ? QString() : text.left(parts.Find).trimmed();
    if (q.Collection.startsWith(QLatin1String("db.")))
        q.Collection.remove(0, 3);
    const QString& args = parts.Arguments;
    const auto comma = topLevelComma(args);
    q.FilterText = (comma < 0 ? args : args.left(comma)).trimmed();
    q.ProjectionText = comma < 0 ? QString() : args.mid(comma + 1).trimmed();
    TLogger& log = TLog::Global();
    log.Debug(QStringLiteral("Query: ") + text);
    log.Debug(QStringLiteral("QueryJson: ") + q.FilterText);
    log.Debug(QStringLiteral("SelectorJson: ") + q.ProjectionText);
    q.Filter = ParseRelaxedJson(q.FilterText);
    q.Projection = ParseRelaxedJson(q.ProjectionText);

    // Chained calls: .sort({...}), .skip(n), .limit(n); others are ignored.
    q.Options.reset(bson_new());
    for (const auto& [name, arg] : parts.Calls) {
        if (name == QLatin1String("sort")) {
            const BsonPtr sort = ParseRelaxedJson(arg);
            bson_append_document(q.Options.get(), "sort", 4, sort.get());
        } else if (name == QLatin1String("skip")) {
            bson_append_int64(q.Options.get(), "skip", 4, toInt(arg));
        } else if (name == QLatin1String("limit")) {
            const int limit = toInt(arg);
            if (limit > 0)
                bson_append_int64(q.Options.get(), "limit", 5, limit);
        }
    }
    return q;
}

void StartFindQuery(TMongoCursor& cursor, const QString& text)
{
    const TFindQuery q = ParseFindQuery(text);
    cursor.Query(q.Collection, q.Filter.get(), q.Projection.get(), q.Options.get());
}

int RunQueryText(TMongoConnection& connection, const QString& text, QStringList& lines, int maximumCount)
{
    lines.clear();
    // A count() call after the find() (not a ".count(" inside a value) asks
    // the server to evaluate the text.
    const TFindParts parts = findParts(text);
    if (parts.Find < 0 || std::any_of(parts.Calls.begin(), parts.Calls.end(), [](const QPair<QString, QString>& call) {
            return call.first == QLatin1String("count");
        })) {
        lines.append(EvalQuery(connection, text));
        return 0;
    }
    TMongoCursor cursor(connection, 101);
    const int limit = QueryLimit(text);
    StartFindQuery(cursor, text);
    int read = 0;
    while ((maximumCount > 0 && read < maximumCount) || (maximumCount <= 0 && (limit <= 0 || read < limit))) {
        const bson_t* doc = cursor.Next();
        if (!doc)
            break;
        lines.append(FormatJsonText(CompactJson(doc)));
        ++read;
    }
    cursor.Kill();
    return read;
}

QString EvalQuery(TMongoConnection& connection, const QString& text)
{
    const QByteArray code = text.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_append_utf8(&command, "eval", 4, code.constData(), int(code.size()));
    BsonPtr reply;
    try {
        reply = connection.Command(&command);
    } catch (const std::exception&) {
        bson_destroy(&command);
        throw;
    }
    bson_destroy(&command);
    // A reply nested deeper than Tarnwell walks is refused before its text is built.
    if (const QString problem = FindUnreadableElement(reply.get()); problem.startsWith(QLatin1String("The document")))
        throw Exception(problem);
    bson_iter_t it;
    if (bson_iter_init_find(&it, reply.get(), "retval")) {
        if (BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it))
            return FormatJsonText(JsonScalar(&it));
        return JsonScalar(&it);
    }
    return FormatJsonText(CompactJson(reply.get()));
}
