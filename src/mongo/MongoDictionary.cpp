#include "mongo/MongoDictionary.h"

#include "mongo/MongoConnection.h"

namespace {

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
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listDatabases: 1 }")));
    return namesOf(reply.get(), "databases");
}

QStringList TMongoDictionary::GetCollectionNames()
{
    const BsonPtr reply = ParseRelaxedJson(m_connection->RunCommand(QStringLiteral("{ listCollections: 1 }")));
    return namesOf(reply.get(), "cursor.firstBatch");
}

QString TMongoDictionary::GetDatabaseName() const
{
    return m_connection->Database;
}
