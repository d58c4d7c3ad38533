#pragma once

#include "mongo/MongoJson.h"

#include <QString>

#include <cstdint>
#include <future>
#include <memory>
#include <utility>
#include <vector>

struct _mongoc_client_t;

// The one connection to the MongoDB server, bound to one database. Commands
// go through libmongoc; `Connect` authenticates (with the mechanism the server
// negotiates) when both user name and password are set.
class TMongoConnection {
public:
    TMongoConnection();
    ~TMongoConnection();
    TMongoConnection(const TMongoConnection&) = delete;
    TMongoConnection& operator=(const TMongoConnection&) = delete;

    QString Host;
    qint32 Port = 27017;
    QString Database;
    QString Username;
    QString Password;
    // A mongodb:// or mongodb+srv:// connection string; when set it wins
    // over Host and Port (and names the user and database when they are
    // empty). Password fills in a URI that names a user without one.
    QString Uri;

    // Raises "MongoWire: failed to connect to \"host:port\"" (with the
    // driver's reason) or the authentication failure.
    void Connect();
    // A second client connected with this one's settings and logon, for
    // reading beside this connection (a client serves one thread at a time).
    std::unique_ptr<TMongoConnection> OpenCopy() const;

    // What is wrong with a connection string, empty when nothing is.
    static QString UriProblem(const QString& uri);
    // The connection string without its password, which goes to *password,
    // and without the options that carry secrets (never stored).
    static QString UriWithoutPassword(const QString& uri, QString* password = nullptr);
    // The connection string as logs and windows show it: "******" for the
    // password and for the values of options that carry secrets
    // (tlsCertificateKeyFilePassword, a token in authMechanismProperties, any
    // option whose name says password, secret or token).
    static QString MaskedUri(const QString& uri);
    // A text (a driver's message) with every secret of the connection
    // string in it replaced by "******".
    static QString ScrubSecrets(const QString& text, const QString& uri);
    void Close();
    // A real {ping: 1} on "admin" each time.
    bool IsConnected() const;
    bool HasClient() const { return m_client != nullptr; }

    // Relaxed JSON in, compact JSON out; a refused command raises
    // "Command \"x\" failed: <errmsg>".
    QString RunCommand(const QString& json);
    QString GetBuildInfo() { return RunCommand(QStringLiteral("{ \"buildInfo\" : 1 }")); }
    // Runs a command document on a database (the connection's by default).
    BsonPtr Command(const bson_t* command, const QString& database = QString()) const;
    // The server is FerretDB (its buildInfo says so).
    bool IsFerretDB() const;
    // The number of documents of a collection, or of those a filter selects.
    qint64 Count(const QString& collection, const bson_t* filter = nullptr) const;
    // The documents of a whole collection as its metadata says
    // (collStats), without reading them; the count command when the server
    // gives no such number.
    qint64 CollectionCount(const QString& collection) const;

    _mongoc_client_t* Client() const { return m_client; }

private:
    _mongoc_client_t* m_client = nullptr;
};

// A find() on one collection read in batches of a fixed size through the
// find / getMore / killCursors commands. Destroying it kills an open cursor.
class TMongoCursor {
public:
    TMongoCursor(const TMongoConnection& connection, int batchSize);
    ~TMongoCursor();
    TMongoCursor(const TMongoCursor&) = delete;
    TMongoCursor& operator=(const TMongoCursor&) = delete;

    // Options are the find command's own (sort, skip, limit); errors raise
    // "MongoWire.Query: <server message>".
    void Query(const QString& collection, const bson_t* filter, const bson_t* projection,
               const bson_t* options = nullptr);
    // The number of documents of the first reply.
    int FirstBatchCount() const { return m_firstBatchCount; }
    // Documents per later batch; 0 lets the server fill each reply.
    void SetLaterBatchSize(int size) { m_laterBatchSize = size; }
    // The next document, valid until the following call; null at the end.
    const bson_t* Next();
    // At most count documents after the current one that the batch at hand
    // holds, as BSON bytes valid until the next batch, without moving (no
    // server call).
    std::vector<std::pair<const uint8_t*, uint32_t>> PeekAhead(int count) const;
    void Kill();

private:
    void TakeBatch(const char* field);
    // Asks for the next batch on a worker thread while the current one is
    // being used; only that thread touches the client until it is collected.
    void Prefetch();
    BsonPtr CollectPrefetch();

    const TMongoConnection& m_connection;
    int m_batchSize;
    QString m_collection;
    qint64 m_cursorId = 0;
    BsonPtr m_reply;
    bson_iter_t m_batch{};
    bool m_inBatch = false;
    bson_t m_current{};
    int m_firstBatchCount = 0;
    int m_laterBatchSize = -1; // -1: the same as the first
    std::future<BsonPtr> m_prefetch;
};
