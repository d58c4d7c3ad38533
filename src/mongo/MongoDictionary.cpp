/*
 * Answers questions about the server's databases and collections by sending listDatabases,
 * listCollections and drop commands through the connection it was given, then reading names out of
 * the replies. namesOf pulls the "name" of each document in an array at a dotted path. The
 * existence checks ask for at most one name with batchSize 1, so a large database costs one small
 * reply. Server errors propagate from the connection, except where DatabaseExists catches those of
 * listDatabases.
 */
#include "mongo/MongoDictionary.h"

#include "mongo/MongoConnection.h"

namespace {

// Returns an empty list when the path is missing or is no array; array items that are not
// documents, or that lack "name", are skipped.
QStringList namesOf(const bson_t* reply, const char* arrayPath)
{
    QStringList names;
    bson_iter_t it;
    bson_iter_t array;
    if (!bson_iter_init(&it, reply) || !bson_iter_find_descendant(&it, arrayPath, &array)
        || !BSON_ITER_HOLDS_ARRAY(&array))
        return names;
    bson_iter_t item;
    bson_iter_recurse(&array, &item);
    while (bson_iter_next(&item)) {
        bson_iter_t name;
        if (BSON_ITER_HOLDS_DOCUMENT(&item) && bson_iter_recurse(&item, &name) && bson_iter_find(&name, "name"))
            names.append(QString::fromUtf8(bson_iter_utf8(&name, nullptr)));
    }
    return names;
}

} // namespace

QStringList TMongoDictionary::GetDatabaseNames()
{
    // The command goes out as JSON text and comes back as compact JSON, which is parsed again into
    // BSON before the names are read.
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listDatabases: 1 }")));
    return namesOf(reply.get(), "databases");
}

QStringList TMongoDictionary::GetCollectionNames()
{
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listCollections: 1 }")));
    // Only the first batch is read; no getMore follows, so names past that batch are not listed.
    return namesOf(reply.get(), "cursor.firstBatch");
}

namespace {

// listCollections with nameOnly, at most one name, optionally filtered by name.
bool anyCollection(const TMongoConnection& connection, const QString* name)
{
    // The command is a stack document, destroyed on both the return path and the rethrow path.
    bson_t command = BSON_INITIALIZER;
    BSON_APPEND_INT32(&command, "listCollections", 1);
    BSON_APPEND_BOOL(&command, "nameOnly", true);
    // A user who may read a collection but not list them all still gets it.
    BSON_APPEND_BOOL(&command, "authorizedCollections", true);
    // The filter matches the name exactly as given; it is built as BSON, so no character needs
    // escaping.
    if (name) {
        bson_t filter;
        const QByteArray utf8 = name->toUtf8();
        BSON_APPEND_DOCUMENT_BEGIN(&command, "filter", &filter);
        bson_append_utf8(&filter, "name", 4, utf8.constData(), int(utf8.size()));
        bson_append_document_end(&command, &filter);
    }
    bson_t cursor;
    BSON_APPEND_DOCUMENT_BEGIN(&command, "cursor", &cursor);
    BSON_APPEND_INT32(&cursor, "batchSize", 1);
    bson_append_document_end(&command, &cursor);
    BsonPtr reply;
    try {
        reply = connection.Command(&command);
    } catch (...) {
        bson_destroy(&command);
        throw;
    }
    bson_destroy(&command);
    // True when the first batch holds a name; errors from Command reach the caller.
    return !namesOf(reply.get(), "cursor.firstBatch").isEmpty();
}

} // namespace

bool TMongoDictionary::CollectionExists(const QString& name)
{
    return anyCollection(*m_connection, &name);
}

bool TMongoDictionary::DatabaseExists()
{
    // Errors from listCollections here are not caught, unlike those of listDatabases below.
    if (anyCollection(*m_connection, nullptr))
        return true;
    // An empty database may still be listed; a user who may not list the
    // databases gets the answer of the collections.
    bson_t command = BSON_INITIALIZER;
    BSON_APPEND_INT32(&command, "listDatabases", 1);
    BSON_APPEND_BOOL(&command, "nameOnly", true);
    try {
        // listDatabases runs on admin; any std::exception, such as missing rights, reads as "does
        // not exist". The comparison with Database is case-sensitive.
        const BsonPtr reply = m_connection->Command(&command, QStringLiteral("admin"));
        bson_destroy(&command);
        return namesOf(reply.get(), "databases").contains(m_connection->Database);
    } catch (const std::exception&) {
        bson_destroy(&command);
        return false;
    }
}

QString TMongoDictionary::GetDatabaseName() const
{
    return m_connection->Database;
}

void TMongoDictionary::DropCollection(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_append_utf8(&command, "drop", 4, utf8.constData(), static_cast<int>(utf8.size()));
    // Destroy frees the command whether Command returns or throws; the reply is discarded.
    struct Destroy {
        bson_t* doc;
        ~Destroy() { bson_destroy(doc); }
    } destroy{&command};
    m_connection->Command(&command);
}
