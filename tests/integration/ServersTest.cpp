// The real client libraries against the test servers that scripts/servers
// starts. A missing server fails these tests.
#include "support/TestSupport.h"

#include <libpq-fe.h>
#include <libssh/libssh.h>
#include <mongoc/mongoc.h>

#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

using testsupport::ServerEnv;

// Talks to PostgreSQL through libpq alone, without the program's classes, so a failure here points
// at the server or its settings.
TEST(Servers, PostgresAnswersAQueryWithPasswordLogon)
{
    // connect_timeout=10 keeps an unreachable host from blocking the test for longer than ten
    // seconds.
    const QString conninfo =
        QStringLiteral("host=%1 port=%2 user=%3 password=%4 dbname=%5 connect_timeout=10")
            .arg(ServerEnv("TARNWELL_PG_HOST"), ServerEnv("TARNWELL_PG_PORT"), ServerEnv("TARNWELL_PG_USER"),
                 ServerEnv("TARNWELL_PG_PASSWORD"), ServerEnv("TARNWELL_PG_DATABASE"));
    // PQconnectdb returns a connection object even when it fails, so the status is checked next,
    // and the unique_ptr frees it when an ASSERT leaves early.
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.toUtf8().constData()), &PQfinish);
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());

    // The value goes as a separate text parameter, not inside the SQL: $1::int + 1 turns "41" into
    // 42.
    const char* params[] = {"41"};
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexecParams(conn.get(), "SELECT $1::int + 1, current_setting('server_version_num')::int", 1, nullptr, params,
                     nullptr, nullptr, 0),
        &PQclear);
    ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_STREQ(PQgetvalue(res.get(), 0, 0), "42");
    // server_version_num is the major version times 10000, so 150000 or more requires version 15
    // or newer.
    EXPECT_GE(atoi(PQgetvalue(res.get(), 0, 1)), 150000);

    // A wrong password is refused by the server.
    const QString wrong = QStringLiteral("host=%1 port=%2 user=%3 password=wrong dbname=%4 connect_timeout=10")
                              .arg(ServerEnv("TARNWELL_PG_HOST"), ServerEnv("TARNWELL_PG_PORT"),
                                   ServerEnv("TARNWELL_PG_USER"), ServerEnv("TARNWELL_PG_DATABASE"));
    std::unique_ptr<PGconn, decltype(&PQfinish)> refused(PQconnectdb(wrong.toUtf8().constData()), &PQfinish);
    // Same settings with a wrong password: the server must refuse, giving CONNECTION_BAD.
    EXPECT_EQ(PQstatus(refused.get()), CONNECTION_BAD);
}

TEST(Servers, MongoInsertsAndFindsADocument)
{
    // libmongoc must be initialised before any client is created.
    mongoc_init();
    // serverSelectionTimeoutMS makes an absent server fail after ten seconds.
    const QString uri = QStringLiteral("mongodb://%1:%2/?serverSelectionTimeoutMS=10000")
                            .arg(ServerEnv("TARNWELL_MONGO_HOST"), ServerEnv("TARNWELL_MONGO_PORT"));
    std::unique_ptr<mongoc_client_t, decltype(&mongoc_client_destroy)> client(
        mongoc_client_new(uri.toUtf8().constData()), &mongoc_client_destroy);
    ASSERT_TRUE(client);
    // A random name per run keeps runs apart; the collection is dropped at the end.
    const QByteArray collName = QStringLiteral("probe_%1").arg(QUuid::createUuid().toString(QUuid::Id128)).toUtf8();
    std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)> coll(
        mongoc_client_get_collection(client.get(), "tarnwell_test", collName.constData()), &mongoc_collection_destroy);

    bson_error_t error;
    bson_t* doc = BCON_NEW("name", BCON_UTF8("Ada"), "age", BCON_INT32(36));
    const bool inserted = mongoc_collection_insert_one(coll.get(), doc, nullptr, nullptr, &error);
    bson_destroy(doc);
    ASSERT_TRUE(inserted) << error.message;

    bson_t* filter = BCON_NEW("name", BCON_UTF8("Ada"));
    std::unique_ptr<mongoc_cursor_t, decltype(&mongoc_cursor_destroy)> cursor(
        mongoc_collection_find_with_opts(coll.get(), filter, nullptr, nullptr), &mongoc_cursor_destroy);
    bson_destroy(filter);
    const bson_t* found = nullptr;
    int count = 0;
    int age = 0;
    // Every match is counted, so a stray second document would show as a count other than 1.
    while (mongoc_cursor_next(cursor.get(), &found)) {
        ++count;
        bson_iter_t it;
        if (bson_iter_init_find(&it, found, "age"))
            age = bson_iter_int32(&it);
    }
    // mongoc_cursor_next returns false both at the end and on an error; mongoc_cursor_error tells
    // the two apart.
    EXPECT_FALSE(mongoc_cursor_error(cursor.get(), &error)) << error.message;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(age, 36);
    EXPECT_TRUE(mongoc_collection_drop(coll.get(), &error)) << error.message;
}

TEST(Servers, SshAcceptsPasswordLogon)
{
    const QByteArray host = ServerEnv("TARNWELL_SSH_HOST").toUtf8();
    const int port = ServerEnv("TARNWELL_SSH_PORT").toInt();
    const QByteArray user = ServerEnv("TARNWELL_SSH_USER").toUtf8();
    const QByteArray password = ServerEnv("TARNWELL_SSH_PASSWORD").toUtf8();

    // Each attempt opens a fresh session, so the wrong password is not tried on an already
    // authenticated one; if the connection fails, it records a failure and returns SSH_AUTH_ERROR.
    auto attempt = [&](const QByteArray& pw) -> int {
        std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session(ssh_new(), &ssh_free);
        // SSH_OPTIONS_TIMEOUT reads a long number of seconds through this pointer.
        long timeout = 10;
        ssh_options_set(session.get(), SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
        ssh_options_set(session.get(), SSH_OPTIONS_USER, user.constData());
        ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeout);
        if (ssh_connect(session.get()) != SSH_OK) {
            ADD_FAILURE() << "ssh connect: " << ssh_get_error(session.get());
            return SSH_AUTH_ERROR;
        }
        // A null user name means the one set with SSH_OPTIONS_USER.
        const int rc = ssh_userauth_password(session.get(), nullptr, pw.constData());
        ssh_disconnect(session.get());
        return rc;
    };
    EXPECT_EQ(attempt(password), SSH_AUTH_SUCCESS);
    // The wrong password must be denied, not fail in some other way.
    EXPECT_EQ(attempt("not-the-password"), SSH_AUTH_DENIED);
}
