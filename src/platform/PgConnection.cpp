/*
 * Wraps one libpq connection. Open turns the fields into keyword and value arrays, lets the
 * connection options override them, connects, logs server notices and sets the session's lock and
 * statement timeouts. Statements then run in one of three styles. Blocking calls free their result
 * through FinishStatement. Pipeline calls send first and read outcomes later, in order.
 * StartStatement and FetchRows stream rows in single-row mode, calling a pump between polls. The
 * blocking calls, EnterPipeline and StartStatement first refuse while NextResult waits and end any
 * open stream, so a half-read result never meets a new statement. Texts go out through Encode and
 * come back through Decode, both steered by m_latin1, which NoteEncoding rereads after statements
 * because a SET can change the client encoding.
 */
#include "platform/PgConnection.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"
#include "base/StringList.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

// Server notices (NOTICE, WARNING of a statement) go to the debug log
// instead of standard error, read in the client encoding (latin1 points at
// the connection's own flag).
void logNotice(void* latin1, const char* message)
{
    // The flag is read at each notice, so a later NoteEncoding change applies without registering
    // the processor again; a null context falls back to UTF-8.
    const QString text =
        latin1 && *static_cast<const bool*>(latin1) ? QString::fromLatin1(message) : QString::fromUtf8(message);
    TLog::Global().Debug(QStringLiteral("PostgreSQL: ") + text.trimmed());
}

// Always decoded as UTF-8: Open uses it before m_conn is set, when no client encoding has been
// noted.
QString serverMessage(const PGconn* conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

QString sqlStateOf(const PGresult* res)
{
    // A null result gives an empty state, the same as a failure of the connection itself.
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QString::fromLatin1(state) : QString();
}

// The count of rows a statement touched, from its command tag (0 for none).
qint64 affectedRows(const PGresult* res)
{
    // PQcmdTuples gives digits only for commands that count rows: "INSERT 0 3" yields "3", so 3,
    // while "CREATE TABLE" yields an empty text, so 0.
    const char* affected = PQcmdTuples(const_cast<PGresult*>(res));
    return affected && *affected ? QByteArray(affected).toLongLong() : 0;
}

} // namespace

// A linear scan that returns the first match, so with columns "id" and "ID" a lookup of "Id" finds
// the first.
int TDBResult::IndexOf(const QString& column) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TDBResult::Value(int row, const QString& column) const
{
    const int i = IndexOf(column);
    // The row range is checked here; a column index past the end of a short row yields null
    // through QList::value.
    return i < 0 || row < 0 || row >= Rows.size() ? QVariant() : Rows.at(row).value(i);
}

bool EDBError::IsTimeout() const
{
    // lock_not_available (lock_timeout), query_canceled (statement_timeout, a cancel request)
    return m_sqlState == QLatin1String("55P03") || m_sqlState == QLatin1String("57014");
}

TDBConnection::~TDBConnection()
{
    // Close frees the libpq handle, so destroying the object ends the server session.
    Close();
}

namespace {

// Calls f(keyword, value) for each keyword the connection options set;
// false when libpq cannot read them.
template <class F>
bool forEachKeyword(const QString& connInfo, F f)
{
    PQconninfoOption* options = PQconninfoParse(connInfo.toUtf8().constData(), nullptr);
    if (!options)
        return false;
    // The option array ends with a null keyword; PQconninfoParse fills in no defaults, so val is
    // set only for keywords the text names.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            f(o->keyword, o->val);
    PQconninfoFree(options);
    return true;
}

// Connection options that may hold a secret: a password or SSL key
// passphrase keyword, or a URI with user information.
bool mayHoldSecret(const QString& connInfo)
{
    static const QRegularExpression userInfo(QStringLiteral("://[^/?#]*@"));
    // Any occurrence of "password", including "sslpassword" or a value containing the word,
    // counts, so the test leans toward treating the text as secret.
    return connInfo.contains(QLatin1String("password"), Qt::CaseInsensitive) || userInfo.match(connInfo).hasMatch();
}

} // namespace

void TDBConnection::Open()
{
    // Closing first drops any old session and stream state before anything below can throw.
    Close();
    const QString connInfo = ConnInfo.trimmed();
    const QByteArray host = Server.toUtf8();
    // Empty values are left to libpq (the service file, the PG* variables,
    // its defaults): a port of 0 or, with connection options, no database.
    const QByteArray port = Port > 0 ? QByteArray::number(Port) : QByteArray();
    const QByteArray user = Username.toUtf8();
    const TSecretBytes password(Password);
    // Example: Database and ConnInfo both empty give "postgres"; an empty Database with ConnInfo
    // "service=dw" gives an empty value, so the service chooses.
    const QByteArray dbname = !Database.isEmpty() ? Database.toUtf8()
        : connInfo.isEmpty()                      ? QByteArray("postgres")
                                                  : QByteArray();
    const QByteArray timeout = QByteArray::number(ConnectTimeoutSeconds);
    // False unless the UseUnicode option reads as true.
    const bool unicode = textToBool(SpecificOptions.Value(QStringLiteral("UseUnicode")), false);

    // A dead peer is noticed within about a minute: keepalives on an idle
    // connection, the TCP user timeout on data the server never acknowledges.
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "user",
                                     "password",
                                     "dbname",
                                     "connect_timeout",
                                     "application_name",
                                     "keepalives",
                                     "keepalives_idle",
                                     "keepalives_interval",
                                     "keepalives_count",
                                     "tcp_user_timeout"};
    // Must stay parallel to keys; the pointers point into the local byte arrays above, which live
    // until PQconnectdbParams has returned.
    std::vector<const char*> values = {host.constData(),
                                       port.constData(),
                                       user.constData(),
                                       password.Data(),
                                       dbname.constData(),
                                       timeout.constData(),
                                       "Tarnwell",
                                       "1",
                                       "30",
                                       "10",
                                       "3",
                                       "60000"};
    // Appended before the options are merged, so a client_encoding keyword in ConnInfo replaces
    // it.
    if (unicode) {
        keys.push_back("client_encoding");
        values.push_back("UTF8");
    }
    // Keywords of the connection options win over the fields.
    std::list<QByteArray> extra;
    // A std::list keeps each stored QByteArray at a fixed address as more are added, so the
    // pointers taken from extra.back() stay valid; the strings from libpq are freed when
    // forEachKeyword returns.
    if (!connInfo.isEmpty()) {
        if (!forEachKeyword(connInfo, [&](const char* keyword, const char* val) {
                extra.push_back(QByteArray(keyword));
                const char* key = extra.back().constData();
                extra.push_back(QByteArray(val));
                const char* value = extra.back().constData();
                // A keyword already present has its value replaced in place, a new one is
                // appended: "host=db2 sslmode=require" puts "db2" in host's slot and adds sslmode
                // at the end.
                const auto at =
                    std::find_if(keys.begin(), keys.end(), [key](const char* k) { return qstrcmp(k, key) == 0; });
                if (at != keys.end()) {
                    values[size_t(at - keys.begin())] = value;
                } else {
                    keys.push_back(key);
                    values.push_back(value);
                }
            }))
            throw Exception(QStringLiteral("The PostgreSQL connection options are not valid: ")
                            + ConnInfoProblem(connInfo));
    }
    // PQconnectdbParams reads both arrays up to the first null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // With expand_dbname 0 the dbname value is taken as a plain name and never parsed as options;
    // a URI in ConnInfo was already split by forEachKeyword.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    // PQconnectdbParams returns a handle even when the connection failed, so it is finished on
    // this path too.
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = serverMessage(conn);
        PQfinish(conn);
        throw Exception(message);
    }
    // Installed before the SET below so its notices are logged; m_latin1 is still false until
    // NoteEncoding runs, so those decode as UTF-8.
    PQsetNoticeProcessor(conn, logNotice, &m_latin1);
    // The server's own limits on waiting, for every statement of the session.
    // Set after the logon rather than as startup options, which connection
    // poolers refuse.
    const QByteArray limits = QByteArrayLiteral("SET lock_timeout = '")
        + QByteArray::number(qMax(0, LockTimeoutSeconds)) + QByteArrayLiteral("s'; SET statement_timeout = '")
        + QByteArray::number(qMax(0, StatementTimeoutSeconds)) + QByteArrayLiteral("s'");
    // Both SETs go in one PQexec through the simple query protocol; the result is the last
    // statement's or the first failure's.
    PGresult* set = PQexec(conn, limits.constData());
    if (PQresultStatus(set) != PGRES_COMMAND_OK) {
        const QString message = serverMessage(conn);
        PQclear(set);
        PQfinish(conn);
        throw Exception(message);
    }
    PQclear(set);
    // m_conn is assigned only after every step succeeded, so a failed Open leaves the object
    // closed.
    m_conn = conn;
    NoteEncoding();
}

std::unique_ptr<TDBConnection> TDBConnection::OpenCopy() const
{
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    // Only settings are copied: SETs, prepared statements and any open transaction of this session
    // do not carry over.
    auto copy = std::make_unique<TDBConnection>();
    copy->ProviderName = ProviderName;
    copy->Username = Username;
    copy->Password = Password;
    copy->Server = Server;
    copy->Database = Database;
    copy->Port = Port;
    copy->ConnInfo = ConnInfo;
    copy->SpecificOptions = SpecificOptions;
    copy->ConnectTimeoutSeconds = ConnectTimeoutSeconds;
    copy->LockTimeoutSeconds = LockTimeoutSeconds;
    copy->StatementTimeoutSeconds = StatementTimeoutSeconds;
    copy->Open();
    // The encoding this connection was set to after its logon.
    const char* encoding = PQparameterStatus(m_conn, "client_encoding");
    if (encoding && PQsetClientEncoding(copy->m_conn, encoding) != 0)
        throw Exception(QStringLiteral("Cannot set the client encoding %1: %2")
                            .arg(QString::fromLatin1(encoding), copy->ConnectionMessage()));
    // PQsetClientEncoding changed the encoding after the copy's Open had noted it, so the flag is
    // read again.
    copy->NoteEncoding();
    return copy;
}

void TDBConnection::Close()
{
    // Stream state is reset even without a connection, so StreamOpen answers false after Close.
    m_streaming = false;
    m_bufferedRows.clear();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool TDBConnection::Connected() const
{
    // A handle can exist yet be CONNECTION_BAD after the server went away; that counts as not
    // connected.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

QString TDBConnection::ParameterStatus(const QString& name) const
{
    if (!m_conn)
        return QString();
    // The value comes from what the server reported at startup or on a change, with no round trip.
    const char* v = PQparameterStatus(m_conn, name.toUtf8().constData());
    return v ? QString::fromUtf8(v) : QString();
}

QString TDBConnection::ServerVersion() const
{
    return ParameterStatus(QStringLiteral("server_version"));
}

// The client encoding is looked up once per statement (a SET may change it).
void TDBConnection::NoteEncoding()
{
    const char* e = m_conn ? PQparameterStatus(m_conn, "client_encoding") : nullptr;
    // Both are single-byte encodings that Latin-1 maps byte for byte; any other value, or none,
    // means UTF-8.
    m_latin1 = e && (qstrcmp(e, "LATIN1") == 0 || qstrcmp(e, "SQL_ASCII") == 0);
}

QString TDBConnection::ConnInfoProblem(const QString& connInfo)
{
    char* error = nullptr;
    // The same parse as forEachKeyword, but keeping libpq's error text.
    PQconninfoOption* options = PQconninfoParse(connInfo.toUtf8().constData(), &error);
    if (options) {
        PQconninfoFree(options);
        return QString();
    }
    // A null options array with no error text means libpq ran out of memory.
    const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
    PQfreemem(error);
    // libpq quotes the token it stumbled on, which may be the password.
    if (mayHoldSecret(connInfo))
        return QStringLiteral("libpq cannot read them (its message is left out, as it may quote the password)");
    return message;
}

bool TDBConnection::ConnInfoNamesServer(const QString& connInfo)
{
    bool names = false;
    // Keywords with empty values, such as "host=''", do not count; unreadable text also gives
    // false.
    forEachKeyword(connInfo, [&names](const char* keyword, const char* value) {
        if (*value
            && (qstrcmp(keyword, "host") == 0 || qstrcmp(keyword, "hostaddr") == 0 || qstrcmp(keyword, "port") == 0))
            names = true;
    });
    return names;
}

QString TDBConnection::ConnInfoWithoutPassword(const QString& connInfo, QString* password)
{
    if (password)
        password->clear();
    QStringList pairs;
    bool hadPassword = false;
    // Example: "host=db password=s3 sslmode=require" becomes "host='db' sslmode='require'" with
    // *password set to "s3".
    const bool readable = forEachKeyword(connInfo, [&](const char* keyword, const char* val) {
        const QString value = QString::fromUtf8(val);
        if (qstrcmp(keyword, "password") == 0) {
            hadPassword = true;
            if (password)
                *password = value;
            return;
        }
        // The SSL key's passphrase has no enciphered place of its own: it is
        // given for each run, never stored.
        if (qstrcmp(keyword, "sslpassword") == 0) {
            hadPassword = true;
            return;
        }
        QString quoted = value;
        // Backslashes are escaped before quotes, so the backslash added for a quote is not
        // doubled: O'Neil becomes 'O\'Neil'.
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        pairs.append(QString::fromUtf8(keyword) + QStringLiteral("='") + quoted + QLatin1Char('\''));
    });
    // Text libpq cannot read is of no use to a logon; if it may hold a
    // secret it is not kept at all.
    if (!readable)
        return mayHoldSecret(connInfo) ? QString() : connInfo;
    // With no secret removed the text is returned unchanged, so a URI stays a URI; it is rewritten
    // as pairs only when something was left out.
    return hadPassword ? pairs.join(QLatin1Char(' ')) : connInfo;
}

QByteArray TDBConnection::Encode(const QString& text) const
{
    // toLatin1 turns characters beyond U+00FF into '?'.
    return m_latin1 ? text.toLatin1() : text.toUtf8();
}

QString TDBConnection::Decode(const char* bytes, int length) const
{
    return m_latin1 ? QString::fromLatin1(bytes, length) : Utf8Text(bytes, length);
}

QString TDBConnection::ConnectionMessage() const
{
    const char* message = PQerrorMessage(m_conn);
    return Decode(message, int(qstrlen(message))).trimmed();
}

QString TDBConnection::MessageOf(const PGresult* res) const
{
    const char* message = res ? PQresultErrorMessage(res) : nullptr;
    // Some failures leave their text only on the connection, such as a lost connection, so an
    // empty result message falls back to it.
    return message && *message ? Decode(message, int(qstrlen(message))).trimmed() : ConnectionMessage();
}

void TDBConnection::ThrowResultError(const PGresult* res) const
{
    throw EDBError(MessageOf(res), sqlStateOf(res));
}

qint64 TDBConnection::FinishStatement(PGresult* raw) const
{
    // The guard frees the result also when ThrowResultError throws.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(raw, &PQclear);
    const ExecStatusType status = PQresultStatus(res.get());
    // Any other status, an empty query or a COPY state included, raises the result's error.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ThrowResultError(res.get());
    return affectedRows(res.get());
}

void TDBConnection::ReadColumns(const PGresult* res, QStringList& names, QList<unsigned>& typeOids) const
{
    for (int c = 0; c < PQnfields(res); ++c) {
        const char* name = PQfname(res, c);
        names.append(Decode(name, int(qstrlen(name))));
        typeOids.append(unsigned(PQftype(res, c)));
    }
}

// Every non-null value is kept as decoded text and conversion is left to the caller through the
// type OIDs: an integer 7 arrives as "7", NULL as an invalid QVariant.
QVariantList TDBConnection::RowOf(const PGresult* res, int row) const
{
    QVariantList values;
    const int columns = PQnfields(res);
    values.reserve(columns);
    for (int c = 0; c < columns; ++c)
        values.append(PQgetisnull(res, row, c) ? QVariant()
                                               : QVariant(Decode(PQgetvalue(res, row, c), PQgetlength(res, row, c))));
    return values;
}

TDBResult TDBConnection::Query(const QString& sql, const QVariantList& params)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    std::vector<QByteArray> texts;
    std::vector<const char*> values;
    // The reserve keeps the elements in place while pointers to their data are taken.
    texts.reserve(size_t(params.size()));
    for (const QVariant& p : params) {
        // A null QVariant is sent as SQL NULL; anything else as its toString text, which the
        // server converts to the parameter's type.
        if (p.isNull()) {
            values.push_back(nullptr);
        } else {
            texts.push_back(Encode(p.toString()));
            values.push_back(texts.back().constData());
        }
    }
    const QByteArray statement = Encode(sql);
    // Null parameter types let the server infer each one; result format 0 asks for text.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexecParams(m_conn, statement.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
        &PQclear);
    const ExecStatusType status = PQresultStatus(res.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ThrowResultError(res.get());
    // Run after success so a SET client_encoding in sql takes effect for the names and rows
    // decoded below.
    NoteEncoding();
    TDBResult result;
    ReadColumns(res.get(), result.Columns, result.ColumnTypeOids);
    const int rows = PQntuples(res.get());
    result.Rows.reserve(rows);
    for (int r = 0; r < rows; ++r)
        result.Rows.append(RowOf(res.get(), r));
    result.RowsAffected = affectedRows(res.get());
    return result;
}

qint64 TDBConnection::Execute(const QString& sql, const QVariantList& params)
{
    return Query(sql, params).RowsAffected;
}

namespace {

// Builds libpq's three parallel parameter arrays; the value pointers point into the caller's
// vector, which must outlive the statement call.
struct ParamArrays {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    ParamArrays(const std::vector<QByteArray>& v, const std::vector<bool>& nulls, const std::vector<int>& f)
    {
        for (size_t i = 0; i < v.size(); ++i) {
            // nulls and f may be shorter than v, and missing entries mean not null and text
            // format: v of size 3 with nulls {false, true} and no formats sends the second
            // parameter as NULL and all three as text.
            const bool null = i < nulls.size() && nulls[i];
            values.push_back(null ? nullptr : v[i].constData());
            // libpq uses the length only for binary-format values and reads text values up to
            // their terminating zero.
            lengths.push_back(int(v[i].size()));
            formats.push_back(i < f.size() ? f[i] : 0);
        }
    }
};

} // namespace

qint64 TDBConnection::ExecuteParams(const QString& sql, const std::vector<QByteArray>& values,
                                    const std::vector<bool>& nulls, const std::vector<int>& formats)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    const ParamArrays p(values, nulls, formats);
    const QByteArray statement = Encode(sql);
    const qint64 n = FinishStatement(PQexecParams(m_conn, statement.constData(), int(values.size()), nullptr,
                                                  p.values.data(), p.lengths.data(), p.formats.data(), 0));
    NoteEncoding();
    return n;
}

void TDBConnection::ExecuteStatements(const QStringList& statements)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    if (statements.isEmpty())
        return;
    // The simple query protocol runs several statements of one text; its
    // result is the last statement's, or the first failure's.
    const QByteArray text = Encode(statements.join(QStringLiteral(";\n")));
    FinishStatement(PQexec(m_conn, text.constData()));
    NoteEncoding();
}

qint64 TDBConnection::CopyIn(const QString& sql, const QByteArray& rows)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    {
        // The statement's first result must be PGRES_COPY_IN; a failure or a statement that is not
        // COPY FROM STDIN is raised before any data is sent.
        std::unique_ptr<PGresult, decltype(&PQclear)> start(PQexec(m_conn, Encode(sql).constData()), &PQclear);
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            ThrowResultError(start.get());
    }
    // Blocking connection: PQputCopyData returns 1 once the data is queued.
    // In pieces: its length is an int, and an array of large values may pass 2 GiB.
    constexpr qsizetype piece = 1 << 20;
    bool sent = true;
    for (qsizetype at = 0; sent && at < rows.size(); at += piece)
        sent = PQputCopyData(m_conn, rows.constData() + at, int(std::min(piece, rows.size() - at))) == 1;
    // A non-null error message makes the server fail the COPY, so a partial send copies nothing.
    const bool ended = PQputCopyEnd(m_conn, sent ? nullptr : "the rows could not be sent") == 1;
    // Results are read until libpq reports none, or the connection could not take another
    // statement.
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQgetResult(m_conn), &PQclear);
    // The COPY's own result, then the end of results.
    while (PGresult* rest = PQgetResult(m_conn))
        PQclear(rest);
    // A failed send or end leaves its reason on the connection, so there is no SQLSTATE.
    if (!sent || !ended || !res)
        throw EDBError(ConnectionMessage(), QString());
    // release hands ownership to FinishStatement, which frees the result.
    const qint64 n = FinishStatement(res.release());
    NoteEncoding();
    return n;
}

void TDBConnection::Prepare(const QString& name, const QString& sql, int paramCount)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    // The statement name goes as UTF-8 whatever the client encoding, while the text follows
    // Encode; parameter types are left to the server.
    FinishStatement(PQprepare(m_conn, name.toUtf8().constData(), Encode(sql).constData(), paramCount, nullptr));
}

qint64 TDBConnection::ExecutePrepared(const QString& name, const std::vector<QByteArray>& values,
                                      const std::vector<bool>& nulls, const std::vector<int>& formats)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    const ParamArrays p(values, nulls, formats);
    const qint64 n = FinishStatement(PQexecPrepared(m_conn, name.toUtf8().constData(), int(values.size()),
                                                    p.values.data(), p.lengths.data(), p.formats.data(), 0));
    NoteEncoding();
    return n;
}

void TDBConnection::Deallocate(const QString& name)
{
    RefuseWhileRunning();
    EndStream();
    if (m_conn)
        FinishStatement(PQexec(m_conn, (QByteArrayLiteral("DEALLOCATE ") + name.toUtf8()).constData()));
}

void TDBConnection::EnterPipeline()
{
    RefuseWhileRunning();
    EndStream();
    // PQenterPipelineMode fails when the connection is not idle.
    if (!m_conn || PQenterPipelineMode(m_conn) != 1)
        throw Exception(QStringLiteral("Cannot start pipeline mode: ") + (m_conn ? ConnectionMessage() : QString()));
}

void TDBConnection::ExitPipeline()
{
    // PQexitPipelineMode succeeds only once every result has been read; InPipeline tells whether
    // the mode ended.
    if (m_conn && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF)
        PQexitPipelineMode(m_conn);
}

bool TDBConnection::InPipeline() const
{
    return m_conn && PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF;
}

void TDBConnection::SendPrepared(const QString& name, const std::vector<QByteArray>& values,
                                 const std::vector<bool>& nulls, const std::vector<int>& formats)
{
    // The send calls neither refuse while running nor end a stream; they run inside the mode
    // EnterPipeline began.
    const ParamArrays p(values, nulls, formats);
    if (PQsendQueryPrepared(m_conn, name.toUtf8().constData(), int(values.size()), p.values.data(), p.lengths.data(),
                            p.formats.data(), 0)
        != 1)
        throw EDBError(ConnectionMessage(), QString());
}

void TDBConnection::SendStatement(const QString& sql)
{
    // PQsendQueryParams rather than PQsendQuery, since libpq allows only the extended protocol in
    // pipeline mode.
    if (PQsendQueryParams(m_conn, Encode(sql).constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        throw EDBError(ConnectionMessage(), QString());
}

void TDBConnection::SendSync()
{
    // PQpipelineSync marks the end of a group and flushes the queued statements to the server.
    if (PQpipelineSync(m_conn) != 1)
        throw EDBError(ConnectionMessage(), QString());
}

TPipelineOutcome TDBConnection::ReceiveStatement()
{
    TPipelineOutcome outcome;
    // In pipeline mode each statement's results end with a null; a null where a result is expected
    // means nothing further arrived.
    PGresult* r = PQgetResult(m_conn);
    if (!r) {
        outcome.Message = QStringLiteral("The server's answer was lost: ") + ConnectionMessage();
        return outcome;
    }
    switch (PQresultStatus(r)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK: outcome.Ok = true; break;
    // After a failure, the statements up to the next sync come back as PGRES_PIPELINE_ABORTED
    // instead of running.
    case PGRES_PIPELINE_ABORTED:
        outcome.Aborted = true;
        outcome.Message = QStringLiteral("not run: an earlier statement of its group failed");
        break;
    default: {
        outcome.Message = MessageOf(r);
        outcome.SqlState = sqlStateOf(r);
    }
    }
    PQclear(r);
    // The end of the statement's results.
    while ((r = PQgetResult(m_conn)) != nullptr) {
        if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            // A statement without its end of results: only a broken stream does that.
            PQclear(r);
            break;
        }
        PQclear(r);
    }
    return outcome;
}

bool TDBConnection::ReceiveSync()
{
    PGresult* r = PQgetResult(m_conn);
    const bool synced = r && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    return synced;
}

// --- statements for the windows ---------------------------------------------------

void TDBConnection::RefuseWhileRunning() const
{
    // m_waiting is set only inside NextResult, so a pump that calls back into the connection is
    // refused instead of taking this statement's results.
    if (m_waiting)
        throw Exception(
            QStringLiteral("The connection is busy with a running statement: wait for it to end or stop it first."));
}

PGresult* TDBConnection::NextResult(const std::function<void()>& pump)
{
    // While the window works between polls, nothing else may use the
    // connection: it would take this statement's results.
    struct Waiting {
        // The destructor clears the flag also when polling or reading throws.
        bool& flag;
        explicit Waiting(bool& f) : flag(f) { flag = true; }
        ~Waiting() { flag = false; }
    } waiting(m_waiting);
    // Once PQisBusy is false, PQgetResult will not block.
    while (PQisBusy(m_conn)) {
        if (pump)
            pump();
        // With a pump, poll waits at most 20 ms, so the pump runs about fifty times a second;
        // without one it waits on the socket as long as needed.
        pollfd socket{PQsocket(m_conn), POLLIN, 0};
        // An interrupted poll just goes round the loop again through PQisBusy.
        if (poll(&socket, 1, pump ? 20 : -1) < 0 && errno != EINTR)
            throw Exception(QStringLiteral("Waiting for the server failed: ")
                            + QString::fromLocal8Bit(strerror(errno)));
        // PQconsumeInput moves the available bytes into libpq's buffer; false means the connection
        // failed.
        if (!PQconsumeInput(m_conn))
            throw EDBError(ConnectionMessage(), QString());
    }
    return PQgetResult(m_conn);
}

void TDBConnection::DrainResults()
{
    // Reads until libpq reports no further result, leaving the connection ready for the next
    // statement.
    while (PGresult* rest = PQgetResult(m_conn)) {
        const ExecStatusType status = PQresultStatus(rest);
        // A failure while a stream was open ends the unread rows, for example after the cancel
        // EndStream asked for; it is logged, not raised.
        if (status == PGRES_FATAL_ERROR && m_streaming)
            TLog::Global().Log(llWarn,
                               QStringLiteral("A statement's unread rows ended with an error: ") + MessageOf(rest));
        PQclear(rest);
        // A COPY to or from the client is ended here; PQgetResult would
        // otherwise answer the COPY state for ever.
        if (status == PGRES_COPY_IN) {
            PQputCopyEnd(m_conn, "COPY from the client is not supported here");
        } else if (status == PGRES_COPY_OUT) {
            char* buffer = nullptr;
            while (PQgetCopyData(m_conn, &buffer, 0) > 0)
                PQfreemem(buffer);
        } else if (status == PGRES_COPY_BOTH) {
            // COPY BOTH cannot be ended here, so draining stops.
            break;
        }
    }
    m_streaming = false;
}

TDBStatementStart TDBConnection::StartStatement(const QString& sql, const std::function<void()>& pump)
{
    RefuseWhileRunning();
    EndStream();
    if (!m_conn)
        throw Exception(QStringLiteral("The database connection is not open."));
    // A result left unread inside the user's transaction is read to its end
    // (cancelling it would abort the transaction); outside one it is cancelled.
    m_cancelUnread = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    // PQsendQuery uses the simple protocol, so sql may hold several statements; single-row mode
    // must be chosen right after it, before any result is read.
    if (!PQsendQuery(m_conn, Encode(sql).constData()))
        throw EDBError(ConnectionMessage(), QString());
    ++m_streamId;
    PQsetSingleRowMode(m_conn);
    std::unique_ptr<PGresult, decltype(&PQclear)> res(NextResult(pump), &PQclear);
    const ExecStatusType status = PQresultStatus(res.get());
    TDBStatementStart start;
    // Both the first single-row result and an empty final result carry the column descriptions.
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
        start.ReturnsRows = true;
        ReadColumns(res.get(), start.Columns, start.ColumnTypeOids);
        for (int c = 0; c < PQnfields(res.get()); ++c) {
            // PQftable and PQftablecol give 0 for a column not taken straight from a table column.
            start.ColumnTables.append(unsigned(PQftable(res.get(), c)));
            start.ColumnTableColumns.append(PQftablecol(res.get(), c));
        }
    }
    // The first row came with the column description; it is buffered so FetchRows returns it
    // first.
    if (status == PGRES_SINGLE_TUPLE) {
        m_bufferedRows = {RowOf(res.get())};
        m_streaming = true;
        return start;
    }
    start.CommandTag = QString::fromUtf8(PQcmdStatus(res.get()));
    start.RowsAffected = affectedRows(res.get());
    // A COPY is answered with a COPY state rather than rows; DrainResults ends it and it is
    // reported as a failure.
    const bool copy = status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
    const bool failed = status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY;
    // The error is built before the result is freed, because its message and SQLSTATE live in the
    // result.
    const EDBError error(copy ? QStringLiteral("COPY to or from the client is not supported here; use COPY with a "
                                               "file on the server, or psql's \\copy")
                             : failed ? MessageOf(res.get())
                                      : QString(),
                         sqlStateOf(res.get()));
    res.reset();
    // Reads any further results, such as those of later statements in the same text, so the
    // connection is idle on return.
    DrainResults();
    NoteEncoding();
    if (failed)
        throw error;
    return start;
}

QList<QVariantList> TDBConnection::FetchRows(int count, const std::function<void()>& pump)
{
    QList<QVariantList> rows;
    // Buffered rows come first; a count of 0 or less returns nothing and reads nothing.
    while (!m_bufferedRows.isEmpty() && rows.size() < count)
        rows.append(m_bufferedRows.takeFirst());
    while (m_streaming && rows.size() < count) {
        std::unique_ptr<PGresult, decltype(&PQclear)> res(NextResult(pump), &PQclear);
        const ExecStatusType status = PQresultStatus(res.get());
        if (status == PGRES_SINGLE_TUPLE) {
            rows.append(RowOf(res.get()));
            continue;
        }
        // In single-row mode a PGRES_TUPLES_OK with no rows marks the end of the row set.
        if (status == PGRES_TUPLES_OK) {
            res.reset();
            DrainResults();
            break;
        }
        // Any other status, typically a failure partway through the rows, ends the stream and
        // raises; rows already gathered by this call are dropped.
        const EDBError error(MessageOf(res.get()), sqlStateOf(res.get()));
        res.reset();
        DrainResults();
        throw error;
    }
    return rows;
}

void TDBConnection::EndStream()
{
    // Buffered rows are dropped even when no stream is open.
    m_bufferedRows.clear();
    if (!m_streaming || !m_conn)
        return;
    // A cancel only asks the server to stop; the results, a failure among them, must still be read
    // away by DrainResults.
    if (m_cancelUnread)
        RequestCancel();
    DrainResults();
}

bool TDBConnection::InTransaction() const
{
    // With no connection the status is taken as idle, so both transaction queries answer false.
    const PGTransactionStatusType status = m_conn ? PQtransactionStatus(m_conn) : PQTRANS_IDLE;
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool TDBConnection::InFailedTransaction() const
{
    return m_conn && PQtransactionStatus(m_conn) == PQTRANS_INERROR;
}

void TDBConnection::RequestCancel()
{
    if (!m_conn)
        return;
    if (PGcancel* cancel = PQgetCancel(m_conn)) {
        // PQcancel sends the request over a separate connection and writes any error text into
        // reason, which is not reported.
        char reason[256];
        PQcancel(cancel, reason, int(sizeof reason));
        PQfreeCancel(cancel);
    }
}
