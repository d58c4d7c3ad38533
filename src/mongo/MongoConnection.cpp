/*
 * Wraps the MongoDB C driver. A connection opens a client from a connection string, or from a host
 * and port, checks it with a ping, and runs commands that return heap copies of their replies. A
 * cursor sends find and walks its batches, fetching the next batch with getMore on another thread
 * while the current one is read. Helpers locate the password and secret-carrying options in a
 * connection string, so texts can be scrubbed, strings masked, or secrets stripped before storing.
 * The driver is set up once, when the first connection is constructed.
 */
#include "mongo/MongoConnection.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"

#include <mongoc/mongoc.h>

#include <QUrl>

namespace {

// Driver messages (warnings about commands the server lacks, for example) go
// to the debug log rather than standard error.
void logDriverMessage(mongoc_log_level_t level, const char* domain, const char* message, void*)
{
    // Driver levels count upward from error, so error, critical, warning, message and info are
    // logged, while debug and trace are dropped.
    if (level <= MONGOC_LOG_LEVEL_INFO)
        TLog::Global().Debug(
            QStringLiteral("MongoDB driver %1: %2").arg(QString::fromUtf8(domain), QString::fromUtf8(message)));
}

struct MongocInit {
    MongocInit()
    {
        // The handler first: mongoc_init itself may warn (shared-memory
        // counters it cannot make), and a run's standard error is its own.
        mongoc_log_set_handler(logDriverMessage, nullptr);
        mongoc_init();
    }
    ~MongocInit() { mongoc_cleanup(); }
};

void ensureInit()
{
    // A function-local static is initialised once, even when connections are constructed on
    // several threads at once. Its destructor calls mongoc_cleanup when statics are destroyed at
    // exit.
    static MongocInit init;
}

// The command's name is its first key (find, count, getMore), used in error messages; empty for a
// document with no keys.
QString firstKey(const bson_t* command)
{
    bson_iter_t it;
    return bson_iter_init(&it, command) && bson_iter_next(&it) ? QString::fromUtf8(bson_iter_key(&it)) : QString();
}

// Empty when the reply is null, lacks the field, or holds a non-string there.
QString replyMessage(const bson_t* reply, const char* field)
{
    bson_iter_t it;
    if (reply && bson_iter_init_find(&it, reply, field) && BSON_ITER_HOLDS_UTF8(&it))
        return QString::fromUtf8(bson_iter_utf8(&it, nullptr));
    return QString();
}

} // namespace

TMongoConnection::TMongoConnection()
{
    ensureInit();
}

TMongoConnection::~TMongoConnection()
{
    if (m_client)
        mongoc_client_destroy(m_client);
}

namespace {

// Returns the driver's parse error, or empty when the string parses; the parsed URI itself is
// discarded.
QString driverUriProblem(const QString& uri)
{
    bson_error_t error;
    mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri.toUtf8().constData(), &error);
    if (!parsed)
        return QString::fromUtf8(error.message);
    mongoc_uri_destroy(parsed);
    return QString();
}

// Where the user information of a connection string stands: between "://"
// and the "@" before the host list. In a string the driver takes, the user
// and password hold no unescaped "/" or "@" and options come after a "/",
// so that is the last "@" before the first "/". In one it refuses,
// everything up to the last "@" of the whole text counts, so a password is
// never taken for a host.
bool userInfoSpan(const QString& uri, qsizetype* start, qsizetype* end)
{
    const qsizetype scheme = uri.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return false;
    *start = scheme + 3;
    if (!driverUriProblem(uri).isEmpty()) {
        *end = uri.lastIndexOf(QLatin1Char('@'));
        return *end >= *start;
    }
    // A string with no path or options has hosts that run to the end of the text.
    qsizetype hostsEnd = uri.indexOf(QLatin1Char('/'), *start);
    if (hostsEnd < 0)
        hostsEnd = uri.size();
    *end = uri.lastIndexOf(QLatin1Char('@'), hostsEnd - 1);
    // False when no '@' precedes the hosts, that is, when there is no user information.
    return *end >= *start;
}

} // namespace

namespace {

// Where the password of a connection string stands: from `from` (after the
// ":" of the user information) up to `to` (its "@"). False without one.
bool passwordSpan(const QString& uri, qsizetype* from, qsizetype* to)
{
    qsizetype start = 0;
    if (!userInfoSpan(uri, &start, to))
        return false;
    const qsizetype colon = uri.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > *to)
        return false;
    *from = colon + 1;
    return true;
}

} // namespace

namespace {

// An option of a connection string that carries a secret: a name that says
// password, secret or token (tlsCertificateKeyFilePassword …), or
// authMechanismProperties holding a token (AWS_SESSION_TOKEN:…).
bool secretOption(const QString& name, const QString& value)
{
    // Names are lower-cased and matched by substring. authMechanismProperties counts only when its
    // decoded value mentions a token, in any case.
    const QString n = name.toLower();
    return n.contains(QLatin1String("password")) || n.contains(QLatin1String("secret"))
        || n.contains(QLatin1String("token"))
        || (n == QLatin1String("authmechanismproperties")
            && value.contains(QLatin1String("token"), Qt::CaseInsensitive));
}

// The options of a connection string (after its "?"): where each one
// begins (its name) and ends, and where its value begins.
struct TUriOption {
    // Index of the option's first character, its name.
    qsizetype Begin = 0;
    // One past the '='.
    qsizetype ValueBegin = 0;
    // Index of the '&' or ';' that ends the option, or the text's length for the last one.
    qsizetype End = 0;
};

QList<TUriOption> secretOptions(const QString& uri)
{
    QList<TUriOption> found;
    // The '?' is sought from the "://" on, or from 0 without a scheme; a string with no '?' has no
    // options.
    const qsizetype query = uri.indexOf(QLatin1Char('?'), std::max<qsizetype>(0, uri.indexOf(QLatin1String("://"))));
    if (query < 0)
        return found;
    qsizetype at = query + 1;
    // at may equal the length after a trailing separator. That yields an empty option with no '=',
    // which is skipped, and at then passes the end.
    while (at <= uri.size()) {
        qsizetype end = at;
        while (end < uri.size() && uri.at(end) != QLatin1Char('&') && uri.at(end) != QLatin1Char(';'))
            ++end;
        // An '=' at or beyond end belongs to a later option, so an option without its own '=' is
        // skipped.
        const qsizetype equals = uri.indexOf(QLatin1Char('='), at);
        if (equals >= 0 && equals < end) {
            // Name and value are percent-decoded before matching, so an encoded name still counts.
            const QString name = QUrl::fromPercentEncoding(uri.mid(at, equals - at).toUtf8());
            const QString value = QUrl::fromPercentEncoding(uri.mid(equals + 1, end - equals - 1).toUtf8());
            if (secretOption(name, value))
                found.append({at, equals + 1, end});
        }
        at = end + 1;
    }
    return found;
}

// Every secret of a connection string as it may stand in a text: the
// password and the values of secret options, raw and decoded.
QStringList secretsOf(const QString& uri)
{
    QStringList secrets;
    qsizetype from = 0;
    qsizetype to = 0;
    if (passwordSpan(uri, &from, &to) && from < to)
        secrets << uri.mid(from, to - from);
    for (const TUriOption& o : secretOptions(uri))
        if (o.ValueBegin < o.End)
            secrets << uri.mid(o.ValueBegin, o.End - o.ValueBegin);
    // Decoded forms are added as well, so a text quoting either form is scrubbed: p%40ss also
    // yields p@ss.
    const QStringList raw = secrets;
    for (const QString& s : raw) {
        const QString decoded = QUrl::fromPercentEncoding(s.toUtf8());
        if (!decoded.isEmpty() && decoded != s)
            secrets << decoded;
    }
    return secrets;
}

} // namespace

// Each occurrence of each secret, raw forms first, becomes six asterisks, wherever in the text it
// stands.
QString TMongoConnection::ScrubSecrets(const QString& text, const QString& uri)
{
    QString scrubbed = text;
    for (const QString& secret : secretsOf(uri))
        scrubbed.replace(secret, QStringLiteral("******"));
    return scrubbed;
}

QString TMongoConnection::UriProblem(const QString& uri)
{
    // The driver quotes what it refuses, which may be a secret.
    return ScrubSecrets(driverUriProblem(uri), uri);
}

QString TMongoConnection::UriWithoutPassword(const QString& uri, QString* password)
{
    if (password)
        password->clear();
    // Options that carry secrets are never stored: they are given again
    // with the run (mongo_uri=), as sslpassword is for PostgreSQL.
    QString stripped = uri;
    const QList<TUriOption> options = secretOptions(uri);
    // Options are cut from the last back, so the positions of earlier ones stay valid.
    for (qsizetype i = options.size() - 1; i >= 0; --i) {
        const TUriOption& o = options.at(i);
        // The option and the separator before it (or after it, for the first).
        const bool first = stripped.at(o.Begin - 1) == QLatin1Char('?');
        // For the first option the separator after it goes instead: ?token=x&a=1 becomes ?a=1.
        const qsizetype begin = first ? o.Begin : o.Begin - 1;
        const qsizetype end = first && o.End < stripped.size() ? o.End + 1 : o.End;
        stripped.remove(begin, end - begin);
    }
    if (stripped.endsWith(QLatin1Char('?')))
        stripped.chop(1);
    qsizetype from = 0;
    qsizetype to = 0;
    // The password is sought in the stripped text, since its positions differ from the original's.
    if (!passwordSpan(stripped, &from, &to))
        return stripped;
    if (password)
        *password = QUrl::fromPercentEncoding(stripped.mid(from, to - from).toUtf8());
    // from - 1 is the ':', so user and '@' remain: u:p@h becomes u@h.
    return stripped.left(from - 1) + stripped.mid(to);
}

QString TMongoConnection::MaskedUri(const QString& uri)
{
    QString masked = uri;
    const QList<TUriOption> options = secretOptions(uri);
    for (qsizetype i = options.size() - 1; i >= 0; --i)
        masked.replace(options.at(i).ValueBegin, options.at(i).End - options.at(i).ValueBegin,
                       QStringLiteral("******"));
    qsizetype from = 0;
    qsizetype to = 0;
    if (!passwordSpan(masked, &from, &to))
        return masked;
    return masked.left(from) + QStringLiteral("******") + masked.mid(to);
}

// A separate client with the same settings. Because Connect may have filled Host, Port, Database
// and Username from the string, the copy starts from those. Throws as Connect does.
std::unique_ptr<TMongoConnection> TMongoConnection::OpenCopy() const
{
    auto copy = std::make_unique<TMongoConnection>();
    copy->Host = Host;
    copy->Port = Port;
    copy->Database = Database;
    copy->Username = Username;
    copy->Password = Password;
    copy->Uri = Uri;
    copy->Connect();
    return copy;
}

void TMongoConnection::Connect()
{
    // The old client goes first, so if this attempt throws the object is left with no client.
    if (m_client) {
        mongoc_client_destroy(m_client);
        m_client = nullptr;
    }
    const QString given = Uri.trimmed();
    mongoc_uri_t* uri = nullptr;
    bool authenticate = false;
    QString authDatabase = Database;
    if (!given.isEmpty()) {
        // The connection string as given: hosts, replica set, TLS and the
        // authentication settings are its own.
        uri = mongoc_uri_new_with_error(TSecretBytes(given).Data(), nullptr);
        if (!uri)
            throw Exception(QStringLiteral("The MongoDB connection string %1 is not valid: %2")
                                .arg(MaskedUri(given), UriProblem(given)));
        // Username and Password fill in only what the string lacks, and a password is added only
        // once there is a user.
        if (!mongoc_uri_get_username(uri) && !Username.isEmpty())
            mongoc_uri_set_username(uri, Username.toUtf8().constData());
        if (mongoc_uri_get_username(uri) && !mongoc_uri_get_password(uri) && !Password.isEmpty())
            mongoc_uri_set_password(uri, TSecretBytes(Password).Data());
        // From here the string rules: any user means logging on. Username, an empty Database, Host
        // and Port are overwritten from it, Host and Port taken from the first host listed.
        authenticate = mongoc_uri_get_username(uri) != nullptr;
        authDatabase = QString::fromUtf8(mongoc_uri_get_auth_source(uri));
        Username = QString::fromUtf8(mongoc_uri_get_username(uri));
        if (Database.isEmpty())
            Database = QString::fromUtf8(mongoc_uri_get_database(uri));
        if (const mongoc_host_list_t* hosts = mongoc_uri_get_hosts(uri)) {
            Host = QString::fromUtf8(hosts->host);
            Port = hosts->port;
        }
    } else {
        // Without a string, the one server is reached directly, with no topology discovery.
        // Credentials are used only when both user and password are set, authenticating against
        // Database or else admin.
        uri = mongoc_uri_new_for_host_port(Host.toUtf8().constData(), uint16_t(Port));
        if (!uri)
            throw Exception(QStringLiteral("MongoWire: failed to connect to \"%1:%2\"").arg(Host).arg(Port));
        mongoc_uri_set_option_as_bool(uri, MONGOC_URI_DIRECTCONNECTION, true);
        authenticate = !Username.isEmpty() && !Password.isEmpty();
        if (authenticate) {
            mongoc_uri_set_username(uri, Username.toUtf8().constData());
            mongoc_uri_set_password(uri, TSecretBytes(Password).Data());
            mongoc_uri_set_auth_source(uri,
                                       (Database.isEmpty() ? QStringLiteral("admin") : Database).toUtf8().constData());
        }
    }
    // Ten seconds to find and reach a server, unless the string says otherwise.
    for (const char* option : {MONGOC_URI_SERVERSELECTIONTIMEOUTMS, MONGOC_URI_CONNECTTIMEOUTMS})
        if (!mongoc_uri_has_option(uri, option))
            mongoc_uri_set_option_as_int32(uri, option, 10000);
    // The message names the host and port, or the masked string, never the password.
    const QString where = given.isEmpty()
        ? QStringLiteral("MongoWire: failed to connect to \"%1:%2\"").arg(Host).arg(Port)
        : QStringLiteral("MongoWire: failed to connect to %1").arg(MaskedUri(given));
    // What the driver says of a failure may quote a secret of the string.
    const auto scrub = [&given](const char* message) { return ScrubSecrets(QString::fromUtf8(message), given); };
    mongoc_client_t* client = mongoc_client_new_from_uri(uri);
    mongoc_uri_destroy(uri);
    if (!client)
        throw Exception(where);
    mongoc_client_set_appname(client, "Tarnwell");
    // With error API 2, server errors come in the MONGOC_ERROR_SERVER domain, which Command
    // checks.
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);

    // Reach the server (and log on) now, so a bad host or password shows at once.
    bson_t ping = BSON_INITIALIZER;
    BSON_APPEND_INT32(&ping, "ping", 1);
    bson_error_t error;
    // The ping goes to Database only when logging on without a string; otherwise it goes to admin.
    const QByteArray db =
        (authenticate && !Database.isEmpty() && given.isEmpty() ? Database : QStringLiteral("admin")).toUtf8();
    const bool ok = mongoc_client_command_simple(client, db.constData(), &ping, nullptr, nullptr, &error);
    bson_destroy(&ping);
    if (!ok) {
        mongoc_client_destroy(client);
        const bool authFailure = error.domain == MONGOC_ERROR_CLIENT && error.code == MONGOC_ERROR_CLIENT_AUTHENTICATE;
        // Either the driver's authentication error or server code 18 (AuthenticationFailed) is
        // reported as a log-on failure for the user and auth database; any other failure names the
        // server.
        if (authenticate && (authFailure || error.code == 18))
            throw Exception(
                QStringLiteral("Authentication of user %1 on database %2 failed: ").arg(Username, authDatabase)
                + scrub(error.message));
        throw Exception(where + QStringLiteral(": ") + scrub(error.message));
    }
    // Stored only after the ping succeeds.
    m_client = client;
}

void TMongoConnection::Close()
{
    if (!m_client)
        return;
    mongoc_client_destroy(m_client);
    m_client = nullptr;
}

// Pings over the existing client and is true only when the reply's ok is 1. The reply is destroyed
// either way, since the driver always initialises it.
bool TMongoConnection::IsConnected() const
{
    if (!m_client)
        return false;
    bson_t ping = BSON_INITIALIZER;
    BSON_APPEND_INT32(&ping, "ping", 1);
    bson_t reply;
    bson_error_t error;
    const bool ok = mongoc_client_command_simple(m_client, "admin", &ping, nullptr, &reply, &error);
    bson_iter_t it;
    const bool okOne = ok && bson_iter_init_find(&it, &reply, "ok") && bson_iter_as_double(&it) == 1.0;
    bson_destroy(&reply);
    bson_destroy(&ping);
    return okOne;
}

// Runs on the given database, or Database when none is given. A failure prefers the server's
// errmsg to the driver's message; a server or query error with no message at all gets the
// "Unspecified error" text. Query strips the "Command ... failed" prefix for find.
BsonPtr TMongoConnection::Command(const bson_t* command, const QString& database) const
{
    if (!m_client)
        throw Exception(QStringLiteral("The MongoDB connection is not open."));
    const QByteArray db = (database.isEmpty() ? Database : database).toUtf8();
    bson_error_t error;
    bson_t raw;
    if (!mongoc_client_command_simple(m_client, db.constData(), command, nullptr, &raw, &error)) {
        QString message = replyMessage(&raw, "errmsg");
        bson_destroy(&raw);
        const QString key = firstKey(command);
        if (message.isEmpty())
            message = QString::fromUtf8(error.message);
        if (error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_QUERY)
            throw Exception(message.isEmpty() ? QStringLiteral("Unspecified error with \"%1\"").arg(key)
                                              : QStringLiteral("Command \"%1\" failed: %2").arg(key, message));
        throw Exception(QStringLiteral("Command \"%1\" failed: %2").arg(key, message));
    }
    // A copy on the heap that bson_destroy frees whole (bson_copy_to into a
    // bson_new document marked it static and left its 128 bytes behind).
    BsonPtr reply(bson_copy(&raw));
    bson_destroy(&raw);
    return reply;
}

// Parses the text with ParseRelaxedJson, runs it on Database and returns CompactJson of the reply;
// the text is logged first, as given.
QString TMongoConnection::RunCommand(const QString& json)
{
    TLog::Global().Debug(QStringLiteral("RunCommand: ") + json);
    const BsonPtr command = ParseRelaxedJson(json);
    return CompactJson(Command(command.get()).get());
}

// True when the buildInfo reply has the field named below; throws if buildInfo fails.
bool TMongoConnection::IsFerretDB() const
{
    const BsonPtr command(BCON_NEW("buildInfo", BCON_INT32(1)));
    const BsonPtr reply = Command(command.get());
    bson_iter_t it;
    return bson_iter_init_find(&it, reply.get(), "ferretdbVersion");
}

// 0 when the reply carries no n; a null filter counts the whole collection.
qint64 TMongoConnection::Count(const QString& collection, const bson_t* filter) const
{
    const QByteArray name = collection.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_append_utf8(&command, "count", 5, name.constData(), int(name.size()));
    if (filter)
        bson_append_document(&command, "query", 5, filter);
    const BsonPtr reply = Command(&command);
    bson_destroy(&command);
    bson_iter_t it;
    return bson_iter_init_find(&it, reply.get(), "n") ? bson_iter_as_int64(&it) : 0;
}

// Tries the count that collStats reports. If the command fails, or its count is missing or not a
// number, the count command answers instead.
qint64 TMongoConnection::CollectionCount(const QString& collection) const
{
    const QByteArray name = collection.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_append_utf8(&command, "collStats", 9, name.constData(), int(name.size()));
    try {
        const BsonPtr reply = Command(&command);
        bson_destroy(&command);
        bson_iter_t it;
        if (bson_iter_init_find(&it, reply.get(), "count") && BSON_ITER_HOLDS_NUMBER(&it))
            return bson_iter_as_int64(&it);
    } catch (const std::exception&) {
        bson_destroy(&command);
    }
    return Count(collection);
}

// --- TMongoCursor -----------------------------------------------------------

TMongoCursor::TMongoCursor(const TMongoConnection& connection, int batchSize)
    : m_connection(connection), m_batchSize(batchSize > 0 ? batchSize : 101)
{}

TMongoCursor::~TMongoCursor()
{
    try {
        Kill();
    } catch (const std::exception&) {
        // the server ends idle cursors by itself
    }
}

// Starts getMore on another thread unless the cursor is finished (id 0) or one is already pending.
// The thread gets copies of the id, the collection and the batch size, plus a pointer to the
// connection, so the connection must outlive the future. A negative m_laterBatchSize reuses
// m_batchSize; zero sends no batchSize.
void TMongoCursor::Prefetch()
{
    if (m_cursorId == 0 || m_prefetch.valid())
        return;
    const qint64 id = m_cursorId;
    const QByteArray coll = m_collection.toUtf8();
    const int later = m_laterBatchSize < 0 ? m_batchSize : m_laterBatchSize;
    const TMongoConnection* connection = &m_connection;
    m_prefetch = std::async(std::launch::async, [connection, id, coll, later] {
        bson_t command = BSON_INITIALIZER;
        bson_append_int64(&command, "getMore", 7, id);
        bson_append_utf8(&command, "collection", 10, coll.constData(), int(coll.size()));
        if (later > 0)
            bson_append_int32(&command, "batchSize", 9, later);
        try {
            BsonPtr reply = connection->Command(&command);
            bson_destroy(&command);
            return reply;
        } catch (...) {
            bson_destroy(&command);
            throw;
        }
    });
}

BsonPtr TMongoCursor::CollectPrefetch()
{
    // Moved out first, so m_prefetch is no longer valid even when get rethrows the getMore's
    // exception, and Prefetch can start anew.
    std::future<BsonPtr> pending = std::move(m_prefetch);
    return pending.get();
}

void TMongoCursor::Kill()
{
    // A pending getMore is awaited whatever it returns, and then the id is dropped without
    // killCursors.
    if (m_prefetch.valid()) {
        try {
            CollectPrefetch();
        } catch (const std::exception&) {
            // the cursor is gone either way
        }
        m_cursorId = 0; // the prefetch's cursor state is unknown; the server ends idle cursors
    }
    if (m_cursorId == 0)
        return;
    const qint64 id = m_cursorId;
    // Cleared before sending, so a failed killCursors is not tried again.
    m_cursorId = 0;
    const QByteArray coll = m_collection.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_t ids;
    bson_append_utf8(&command, "killCursors", -1, coll.constData(), int(coll.size()));
    bson_append_array_begin(&command, "cursors", -1, &ids);
    bson_append_int64(&ids, "0", 1, id);
    bson_append_array_end(&command, &ids);
    try {
        m_connection.Command(&command);
    } catch (const std::exception&) {
        bson_destroy(&command);
        throw;
    }
    bson_destroy(&command);
}

// Reads the cursor subdocument of m_reply, where an id of 0 means no more batches. m_batch
// iterates inside m_reply, which must outlive the batch's reading; a reply without the array
// leaves m_inBatch false.
void TMongoCursor::TakeBatch(const char* field)
{
    m_inBatch = false;
    bson_iter_t cursor;
    bson_iter_t child;
    if (!bson_iter_init_find(&cursor, m_reply.get(), "cursor") || !BSON_ITER_HOLDS_DOCUMENT(&cursor)
        || !bson_iter_recurse(&cursor, &child))
        throw Exception(QStringLiteral("MongoWire.Query: the server's reply holds no cursor"));
    m_cursorId = 0;
    while (bson_iter_next(&child)) {
        const QLatin1String key(bson_iter_key(&child));
        if (key == QLatin1String("id")) {
            m_cursorId = bson_iter_as_int64(&child);
        } else if (key == QLatin1String(field) && BSON_ITER_HOLDS_ARRAY(&child)) {
            bson_iter_recurse(&child, &m_batch);
            m_inBatch = true;
        }
    }
}

void TMongoCursor::Query(const QString& collection, const bson_t* filter, const bson_t* projection,
                         const bson_t* options)
{
    // Any earlier cursor is ended first.
    Kill();
    m_collection = collection;
    const QByteArray coll = collection.toUtf8();
    bson_t command = BSON_INITIALIZER;
    bson_append_utf8(&command, "find", 4, coll.constData(), int(coll.size()));
    if (filter)
        bson_append_document(&command, "filter", 6, filter);
    if (projection && !bson_empty(projection))
        bson_append_document(&command, "projection", 10, projection);
    bson_append_int32(&command, "batchSize", 9, m_batchSize);
    // options join as extra top-level fields of the find command; an empty projection is left out
    // above.
    if (options)
        bson_concat(&command, options);
    try {
        m_reply = m_connection.Command(&command);
    } catch (const Exception& e) {
        bson_destroy(&command);
        QString message = e.Message();
        // 23 is the length of the "Command \"find\" failed: " prefix.
        if (message.startsWith(QLatin1String("Command \"find\" failed: ")))
            message = message.mid(23);
        throw Exception(QStringLiteral("MongoWire.Query: ") + message);
    }
    bson_destroy(&command);
    TakeBatch("firstBatch");
    m_firstBatchCount = 0;
    if (m_inBatch) {
        // A copy is walked, so m_batch stays at the batch's start.
        bson_iter_t count = m_batch;
        while (bson_iter_next(&count))
            ++m_firstBatchCount;
    }
}

// Up to count documents after the current one in this batch, without moving the cursor. They point
// into m_reply and hold only until the next batch replaces it; elements that are not documents are
// skipped but still count.
std::vector<std::pair<const uint8_t*, uint32_t>> TMongoCursor::PeekAhead(int count) const
{
    std::vector<std::pair<const uint8_t*, uint32_t>> documents;
    if (!m_inBatch)
        return documents;
    bson_iter_t it = m_batch;
    for (int i = 0; i < count && bson_iter_next(&it); ++i) {
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_document(&it, &len, &data);
        if (data)
            documents.emplace_back(data, len);
    }
    return documents;
}

// Each document is returned as m_current, a static bson_t over m_reply's bytes, valid until the
// next batch replaces m_reply. An empty batch on a live cursor leads straight to the next getMore;
// null means the cursor is finished.
const bson_t* TMongoCursor::Next()
{
    // The next batch is fetched while this one is read (not before the
    // first Next, so the caller may still run its own commands after Query).
    Prefetch();
    for (;;) {
        if (m_inBatch && bson_iter_next(&m_batch)) {
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_document(&m_batch, &len, &data);
            bson_init_static(&m_current, data, len);
            return &m_current;
        }
        if (m_cursorId == 0)
            return nullptr;
        try {
            m_reply = m_prefetch.valid() ? CollectPrefetch() : BsonPtr();
            if (!m_reply)
                throw Exception(QStringLiteral("the cursor has no pending batch"));
        } catch (const Exception& e) {
            // Cleared so the destructor's Kill sends no killCursors for a cursor whose state is
            // unknown.
            m_cursorId = 0;
            throw Exception(QStringLiteral("MongoWire.Query: ") + e.Message());
        }
        TakeBatch("nextBatch");
        // Started after TakeBatch, so it uses the id from this reply; an id of 0 starts nothing.
        Prefetch();
    }
}
