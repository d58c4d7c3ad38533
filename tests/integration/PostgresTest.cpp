// Logon, catalog and scripts against the test PostgreSQL (and its SSH
// tunnel through the test sshd). Each test works in schemas of its own.
#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlExecutor.h"
#include "support/TestSupport.h"
#include "tables/TableStruct.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using testsupport::MessageOf;
using testsupport::ServerEnv;

namespace {

// Copies the test server's host, port, user, password and database from the environment into a
// Postgres logon option and sets Unicode on. The fixture, the parameter logon and several tests
// all start from it, so every logon in this file points at the same server.
void fillFromEnv(TPostgresDBLogonOption& o)
{
    o.Server = ServerEnv("TARNWELL_PG_HOST");
    o.Port = ServerEnv("TARNWELL_PG_PORT");
    o.Username = ServerEnv("TARNWELL_PG_USER");
    o.Password = ServerEnv("TARNWELL_PG_PASSWORD");
    o.Database = ServerEnv("TARNWELL_PG_DATABASE");
    o.UseUnicode = QStringLiteral("True");
}

// A fresh fixture is built for each test, so the factory, the unique suffix and the list of
// schemas never carry over between tests. SetUp fills the factory's logon option. TearDown drops
// every schema that was registered through Schema().
class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ten characters of a UUID in its bare 128-bit hex form make the schema names unique for
        // each test. Repeated or parallel runs against one server then do not collide. For
        // example, "tw_sales" becomes "tw_sales_" followed by ten hex digits.
        suffix = QUuid::createUuid().toString(QUuid::Id128).left(10);
        // A dynamic_cast to a reference throws std::bad_cast if the factory's logon option is not
        // a Postgres option. The test then stops in setup instead of logging on with empty fields.
        fillFromEnv(dynamic_cast<TPostgresDBLogonOption&>(factory.GetLogon().GetLogonOption()));
    }
    void TearDown() override
    {
        // The drops run on the factory's connection. If a test never logged on, or left the
        // connection unusable, the exception is swallowed. One failing drop then neither hides the
        // test's own result nor skips the schemas after it.
        for (const QString& schema : schemas) {
            try {
                factory.GetConnection().Execute(QStringLiteral("drop schema if exists \"%1\" cascade").arg(schema));
            } catch (const std::exception&) {}
        }
    }
    // Builds the same values fillFromEnv gives, but as "postgres_"-prefixed key=value strings like
    // command-line parameters. It returns whatever the logon's parameter path reports. A failed
    // logon may throw instead of returning false, as the second test shows.
    bool LogonFromParams()
    {
        TPostgresDBLogonOption o;
        fillFromEnv(o);
        StringList params({QStringLiteral("postgres_server=") + o.Server, QStringLiteral("postgres_port=") + o.Port,
                           QStringLiteral("postgres_username=") + o.Username,
                           QStringLiteral("postgres_password=") + o.Password,
                           QStringLiteral("postgres_database=") + o.Database, QStringLiteral("unicode=true")});
        return factory.GetLogon().LogonFromParams(params);
    }
    // Records the suffixed name for TearDown before the test creates the schema. A schema created
    // under any other name is never dropped. Case is kept, so "tw_Other" yields a mixed-case name
    // that SQL must quote.
    QString Schema(const char* base)
    {
        schemas.append(QString::fromLatin1(base) + QLatin1Char('_') + suffix);
        return schemas.back();
    }

    // The factory is created for the "Postgres" kind. The tests fetch its logon, connection,
    // dictionary and SQL executor from it rather than building their own.
    TDBObjectFactory factory{QStringLiteral("Postgres")};
    QString suffix;
    QStringList schemas;
};

} // namespace

// One saved ini section serves both logon paths. The test checks that the ini logon reaches the
// right user, that Logoff closes the connection, and that listing databases opens only a
// short-lived connection. It also checks the connection name built after a parameter logon.
TEST_F(PostgresTest, LogonFromAnIniSectionAndFromParameters)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.uld"));
    TPostgresDBLogonOption saved;
    fillFromEnv(saved);
    saved.SavePassword = true; // the run takes its password from the file
    saved.SaveToIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_FALSE(QString::fromUtf8(testsupport::ReadAll(file)).contains(saved.Password)) << "stored enciphered";

    TDBLogon& logon = factory.GetLogon();
    ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("TargetDB")));
    EXPECT_EQ(factory.GetConnection().Query(QStringLiteral("select current_user")).Rows.value(0).value(0).toString(),
              saved.Username);
    EXPECT_TRUE(logon.CheckConnection());
    logon.Logoff();
    EXPECT_FALSE(factory.GetConnection().Connected());
    // Right after Logoff the connection is closed. CheckConnection must reconnect rather than
    // merely report, so it answers true here.
    EXPECT_TRUE(logon.CheckConnection()) << "the check reopens a closed connection";

    logon.Logoff();
    EXPECT_TRUE(logon.FetchDatabases().contains(saved.Database));
    EXPECT_FALSE(factory.GetConnection().Connected()) << "the drop-down's connection is closed again";
    ASSERT_TRUE(LogonFromParams());
    // The name joins user, server, port and database. For example, user "tw" on server "db", port
    // "5432", database "test" gives "tw@db:5432:test".
    EXPECT_EQ(logon.GetConnectionName(),
              QStringLiteral("%1@%2:%3:%4").arg(saved.Username, saved.Server, saved.Port, saved.Database));
}

// Each failure message must begin with the logon path ("via ini" or "via cmd") and the database
// name, then give the server's reason. It must never repeat the password that was tried.
TEST_F(PostgresTest, FailedLogonsSayWhyAndRememberNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.uld"));
    TPostgresDBLogonOption wrong;
    fillFromEnv(wrong);
    wrong.Password = QStringLiteral("not the password");
    wrong.SavePassword = true; // the run takes its password from the file
    wrong.SaveToIniFile(file, QStringLiteral("TargetDB"));
    const QString message = MessageOf([&] { factory.GetLogon().LogonFromIni(file, QStringLiteral("TargetDB")); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Can not via ini login database %1. ").arg(wrong.Database)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("password authentication failed"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("not the password")));

    // These keys have no "postgres_" prefix, unlike those LogonFromParams builds. Port 1 on the
    // loopback address is expected to be refused at connect, before any authentication.
    StringList closed({QStringLiteral("server=127.0.0.1"), QStringLiteral("port=1"), QStringLiteral("database=x"),
                       QStringLiteral("username=u"), QStringLiteral("password=p")});
    const QString refused = MessageOf([&] { factory.GetLogon().LogonFromParams(closed); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Can not via cmd login database x. "))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("refused"))) << refused.toStdString();

    // The window's logon remembers a connection only once it is open.
    TDBLogonOption& option = factory.GetLogon().GetLogonOption();
    dynamic_cast<TPostgresDBLogonOption&>(option).Password = QStringLiteral("wrong");
    // A Connect that throws must leave the recent-names list untouched. After the correct values
    // are restored, the one successful Connect makes its connection name the only entry.
    EXPECT_THROW(factory.GetLogon().Connect(), Exception);
    EXPECT_TRUE(option.GetRecentNames().isEmpty());
    fillFromEnv(dynamic_cast<TPostgresDBLogonOption&>(option));
    factory.GetLogon().Connect();
    EXPECT_EQ(option.GetRecentNames(), QStringList{factory.GetLogon().GetConnectionName()});
}

// The session is forced to WIN1252, then AfterConnect is called directly, as after a fresh
// connect. It must read the server encoding, switch the client back to UTF8 and log both steps.
TEST_F(PostgresTest, ClientEncodingFollowsAUtf8Server)
{
    ASSERT_TRUE(LogonFromParams());
    TDBConnection& c = factory.GetConnection();
    c.Execute(QStringLiteral("set client_encoding to 'WIN1252'"));
    // Clearing the debug log first means the text checks below see only what AfterConnect wrote.
    TDebugHelper::Clear();
    factory.GetLogon().GetLogonOption().AfterConnect(c);
    EXPECT_EQ(c.Query(QStringLiteral("SHOW CLIENT_ENCODING")).Rows.value(0).value(0).toString(),
              QStringLiteral("UTF8"));
    const QString log = TDebugHelper::GetText();
    EXPECT_TRUE(log.contains(QStringLiteral("server encoding UTF8.")));
    EXPECT_TRUE(log.contains(QStringLiteral("set client_encoding from WIN1252 to UTF8, ok.")));
    // "✓" has no WIN1252 form. This round trip through a bound parameter therefore passes only if
    // the client encoding really is UTF8 again.
    EXPECT_EQ(
        c.Query(QStringLiteral("select $1::text"), {QStringLiteral("Zürich ✓")}).Rows.value(0).value(0).toString(),
        QStringLiteral("Zürich ✓"));
}

// Under a Latin-1 client encoding, column names, server messages and values
// are all read in it, by the whole-result and the streaming paths alike.
TEST_F(PostgresTest, EveryServerTextFollowsTheClientEncoding)
{
    ASSERT_TRUE(LogonFromParams());
    TDBConnection& c = factory.GetConnection();
    c.Execute(QStringLiteral("set client_encoding to 'LATIN1'"));
    const QString sql = QStringLiteral("select 'Zürich'::text as \"café\"");
    const TDBResult whole = c.Query(sql);
    EXPECT_EQ(whole.Columns, QStringList{QStringLiteral("café")});
    EXPECT_EQ(whole.Rows.value(0).value(0).toString(), QStringLiteral("Zürich"));
    const TDBStatementStart start = c.StartStatement(sql, {});
    EXPECT_EQ(start.Columns, QStringList{QStringLiteral("café")});
    EXPECT_EQ(c.FetchRows(10, {}).value(0).value(0).toString(), QStringLiteral("Zürich"));
    // The whole-result query, the streamed start and the plain execute each fail on the same
    // missing table. Each must decode the server's error text as Latin-1, so the accented name
    // survives all three paths.
    for (const auto& run : std::initializer_list<std::function<void()>>{
             [&] { c.Query(QStringLiteral("select * from \"tablé_absent\"")); },
             [&] { c.StartStatement(QStringLiteral("select * from \"tablé_absent\""), {}); },
             [&] { c.Execute(QStringLiteral("select * from \"tablé_absent\"")); }}) {
        const QString message = testsupport::MessageOf(run);
        EXPECT_TRUE(message.contains(QStringLiteral("\"tablé_absent\""))) << message.toStdString();
    }
    TDebugHelper::Clear();
    // The notice is not an error and arrives asynchronously. It must reach the debug log under the
    // "PostgreSQL: NOTICE:" prefix and be decoded the same way.
    c.Execute(QStringLiteral("do $$ begin raise notice 'Zürich notice'; end $$"));
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("PostgreSQL: NOTICE:  Zürich notice")))
        << TDebugHelper::GetText().toStdString();
    // Restores UTF8 so the schema drops in TearDown run on this connection under the usual
    // encoding.
    c.Execute(QStringLiteral("set client_encoding to 'UTF8'"));
}

// A copy of an open connection is a server session of its own with the
// same logon, limits and client encoding.
TEST_F(PostgresTest, ACopyOfAConnectionIsASessionOfItsOwn)
{
    ASSERT_TRUE(LogonFromParams());
    TDBConnection& c = factory.GetConnection();
    c.Execute(QStringLiteral("set client_encoding to 'LATIN1'"));
    // The copy is a second open connection, owned by the unique_ptr and destroyed at the end of
    // the test. The original stays open and usable.
    const std::unique_ptr<TDBConnection> copy = c.OpenCopy();
    const QString facts = QStringLiteral("select pg_backend_pid(), current_user, current_database(), "
                                         "current_setting('lock_timeout'), current_setting('client_encoding')");
    const QVariantList mine = c.Query(facts).Rows.value(0);
    const QVariantList its = copy->Query(facts).Rows.value(0);
    // Different backend pids prove the copy is a separate server session. Equal user, database,
    // lock_timeout and client_encoding prove it was set up with the same logon and settings, not
    // server defaults.
    EXPECT_NE(its.value(0), mine.value(0));
    EXPECT_EQ(its.mid(1), mine.mid(1));
    EXPECT_EQ(its.value(4).toString(), QStringLiteral("LATIN1"));
    EXPECT_EQ(copy->Query(QStringLiteral("select 'Zürich'::text")).Rows.value(0).value(0).toString(),
              QStringLiteral("Zürich"));
    c.Execute(QStringLiteral("set client_encoding to 'UTF8'"));
    // A default-constructed connection was never opened. OpenCopy must throw with exactly this
    // message instead of trying to connect.
    TDBConnection closed;
    EXPECT_EQ(MessageOf([&] { closed.OpenCopy(); }), QStringLiteral("The database connection is not open."));
}

// One script creates two schemas, a table with a unique and a two-column index, a view, and a
// table whose name has a space and capitals. The dictionary is then checked on each of them.
TEST_F(PostgresTest, CatalogDescribesTablesViewsAndIndexes)
{
    ASSERT_TRUE(LogonFromParams());
    const QString sales = Schema("tw_sales");
    const QString other = Schema("tw_Other");
    TUniSqlExecutor& sql = factory.GetSqlExecutor();
    ASSERT_TRUE(sql.ExecuteScript(
        QStringLiteral("create schema \"%1\";"
                       "create table \"%1\".orders (id integer primary key, code varchar(40) not null, "
                       "  amount numeric(12,2) default 0, placed timestamp, note text);"
                       "create unique index orders_code on \"%1\".orders (code);"
                       "create index orders_two on \"%1\".orders (placed, amount);"
                       "create view \"%1\".big_orders as select * from \"%1\".orders where amount > 100;"
                       "create schema \"%2\";"
                       "create table \"%2\".\"Mixed Case\" (a int);")
            .arg(sales, other)));

    TDBDictionary& dict = factory.GetDictionary();
    EXPECT_TRUE(dict.GetSchemas().contains(sales));
    EXPECT_TRUE(dict.GetSchemas().contains(other));
    EXPECT_EQ(dict.GetDefaultSchema(), QStringLiteral("public"));
    EXPECT_TRUE(dict.GetDatabases().contains(ServerEnv("TARNWELL_PG_DATABASE")));
    EXPECT_EQ(dict.GetTables(sales), QStringList{QStringLiteral("orders")});
    EXPECT_EQ(dict.GetViews(sales), QStringList{QStringLiteral("big_orders")});
    EXPECT_EQ(dict.GetTables(other), QStringList{QStringLiteral("Mixed Case")});
    // Each entry is "column=type" in table order. The types appear in the server's long form, so
    // varchar(40) comes back as "character varying(40)".
    EXPECT_EQ(dict.GetDBFieldTypes(sales, QStringLiteral("orders")),
              (QStringList{QStringLiteral("id=integer"), QStringLiteral("code=character varying(40)"),
                           QStringLiteral("amount=numeric(12,2)"), QStringLiteral("placed=timestamp without time zone"),
                           QStringLiteral("note=text")}));

    const auto info = dict.GetTableInfo(sales, QStringLiteral("orders"));
    EXPECT_EQ(info->FieldNames,
              (QStringList{QStringLiteral("id"), QStringLiteral("code"), QStringLiteral("amount"),
                           QStringLiteral("placed"), QStringLiteral("note")}));
    EXPECT_EQ(info->FieldTypes.Value(QStringLiteral("amount")), QStringLiteral("numeric(12,2)"));
    // Required flags are strings: "-1" for not null and "0" for nullable. The primary key list
    // uses the same form, here the single line "id=-1".
    EXPECT_EQ(info->FieldRequired.Value(QStringLiteral("code")), QStringLiteral("-1"));
    EXPECT_EQ(info->FieldRequired.Value(QStringLiteral("note")), QStringLiteral("0"));
    EXPECT_EQ(info->PrimaryKeys.Lines(), QStringList{QStringLiteral("id=-1")});
    EXPECT_EQ(info->DefaultValues.Value(QStringLiteral("amount")), QStringLiteral("0"));
    EXPECT_EQ(info->IndexColumns.Value(QStringLiteral("orders_code")), QStringLiteral("code"));
    // Multi-column indexes list their columns comma-separated in index order, placed before
    // amount.
    EXPECT_EQ(info->IndexColumns.Value(QStringLiteral("orders_two")), QStringLiteral("placed,amount"));
    EXPECT_EQ(info->IndexKinds.Value(QStringLiteral("orders_code")), QStringLiteral("UNIQUE"));
    EXPECT_EQ(info->IndexKinds.Value(QStringLiteral("orders_two")), QStringLiteral("NON_UNIQUE"));
    // A name that is not an index, here the column note, answers "No" rather than an empty string.
    EXPECT_EQ(info->IndexKinds.Value(QStringLiteral("note")), QStringLiteral("No"));
    EXPECT_TRUE(info->AutoIncrements.Lines().isEmpty());

    const QStringList unique = dict.GetUniqueKeys(sales, QStringLiteral("orders"));
    EXPECT_TRUE(unique.contains(QStringLiteral("code")));
    // The unique-key list holds the primary key column and the unique index's column, but no
    // column from the non-unique index.
    EXPECT_TRUE(unique.contains(QStringLiteral("id")));
    EXPECT_FALSE(unique.contains(QStringLiteral("placed")));
    EXPECT_EQ(dict.GetFieldNames(other, QStringLiteral("Mixed Case")), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(dict.GetFieldNames(other, QStringLiteral("absent")).isEmpty());

    // An unknown table gives an info object with empty lists rather than an error or a null
    // result.
    const auto missing = dict.GetTableInfo(sales, QStringLiteral("absent"));
    EXPECT_TRUE(missing->FieldNames.isEmpty());
    EXPECT_TRUE(missing->IndexColumns.Lines().isEmpty());
    // Names are data, not SQL.
    EXPECT_TRUE(dict.GetTables(QStringLiteral("x' or '1'='1")).isEmpty());
}

// The second of three statements fails. The error names the missing relation and Succeeded turns
// false. Only the first table exists afterwards: statements before the failure are kept, and none
// after it runs.
TEST_F(PostgresTest, ScriptStopsAtTheFirstFailingStatement)
{
    ASSERT_TRUE(LogonFromParams());
    const QString schema = Schema("tw_script");
    TUniSqlExecutor& sql = factory.GetSqlExecutor();
    sql.ExecuteScript(QStringLiteral("create schema \"%1\"").arg(schema));
    const QString message = MessageOf([&] {
        sql.ExecuteScript(QStringLiteral("create table \"%1\".first (a int); insert into \"%1\".nope values (1); "
                                         "create table \"%1\".third (a int);")
                              .arg(schema));
    });
    EXPECT_TRUE(message.contains(QStringLiteral("relation \"%1.nope\" does not exist").arg(schema)))
        << message.toStdString();
    EXPECT_FALSE(sql.Succeeded());
    EXPECT_EQ(factory.GetDictionary().GetTables(schema), QStringList{QStringLiteral("first")});
}

// The saved server name cannot resolve, so a successful logon proves the traffic went through the
// SSH tunnel. The test then walks the host-key rules: unknown and unattended is refused, accepted
// by the callback is stored, known is silent, and a changed key is refused.
TEST_F(PostgresTest, LogonThroughTheSshTunnel)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tunnel.uld"));
    TPostgresDBLogonOption o;
    fillFromEnv(o);
    o.Server = QStringLiteral("unreachable.invalid"); // the tunnel decides where the connection goes
    o.UseSSH = true;
    o.SSHOption().SSHHost = ServerEnv("TARNWELL_SSH_HOST");
    o.SSHOption().SSHPort = ServerEnv("TARNWELL_SSH_PORT").toInt();
    o.SSHOption().SSHUserName = ServerEnv("TARNWELL_SSH_USER");
    o.SSHOption().SSHPassword = ServerEnv("TARNWELL_SSH_PASSWORD");
    o.SSHOption().SSHSavePassword = true;
    o.SavePassword = true; // the run takes its password from the file
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));

    TDBLogon& logon = factory.GetLogon();
    TSSHConnection& tunnel = logon.Tunnel();
    // Deleting the known-hosts file makes the server's key unknown at the start, whatever earlier
    // runs stored.
    QFile::remove(tunnel.KnownHostsFile);

    // Unattended: nobody can accept an unknown host key.
    const QString refused = MessageOf([&] { logon.LogonFromIni(file, QStringLiteral("TargetDB")); });
    EXPECT_TRUE(refused.startsWith(
        QStringLiteral("Can not via ini login database %1. At SSH connect: The host key").arg(o.Database)))
        << refused.toStdString();
    // A refused key must not be written to the known-hosts file.
    EXPECT_FALSE(QFile::exists(tunnel.KnownHostsFile));

    // The window asks; the accepted key is remembered.
    QStringList questions;
    tunnel.ConfirmHostKey = [&](const QString& q) {
        questions.append(q);
        return true;
    };
    ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("TargetDB")));
    // Exactly one question must be asked, and a yes must be enough for the logon to go through.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("The authenticity of server can not be verified.\r\n"
                                                       "Fingerprint for the key received from server: SHA256:")));
    EXPECT_TRUE(questions[0].endsWith(QStringLiteral(" bits.\r\nAre you sure you want to continue connecting?")));
    // Through the tunnel, the connection points at the loopback address and the tunnel's local
    // port, not at the saved server name.
    EXPECT_EQ(factory.GetConnection().Server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(factory.GetConnection().Port, tunnel.LocalPort);
    // Three queries in a row each return 100000 characters. This pushes large results through the
    // forwarded port repeatedly, not just a single small reply.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(factory.GetConnection()
                      .Query(QStringLiteral("select repeat('x', $1::int)"), {100000})
                      .Rows.value(0)
                      .value(0)
                      .toString()
                      .size(),
                  100000);
    logon.Logoff();
    // Logoff closes the tunnel as well as the database connection.
    EXPECT_FALSE(tunnel.Connected());

    // Known now: no question, also unattended.
    tunnel.ConfirmHostKey = nullptr;
    ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("TargetDB")));
    EXPECT_EQ(factory.GetConnection().Query(QStringLiteral("select 1")).Rows.size(), 1);
    logon.Logoff();

    // A different key under the same name is refused, whoever could answer.
    QFile known(tunnel.KnownHostsFile);
    // Rewrites the file with one entry for the same host and port but a different key. The stored
    // key then disagrees with the one the server presents.
    ASSERT_TRUE(known.open(QIODevice::WriteOnly | QIODevice::Truncate));
    known.write(
        QStringLiteral("[%1]:%2 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJdD7y3aLq454yWBdwLWbieU1ebz9/cu7/QEXn9OIeZJ\n")
            .arg(o.SSHOption().SSHHost)
            .arg(o.SSHOption().SSHPort)
            .toUtf8());
    known.close();
    // The callback agrees to everything, so the refusal must come from the key mismatch, not from
    // a declined question.
    tunnel.ConfirmHostKey = [](const QString&) { return true; };
    EXPECT_TRUE(MessageOf([&] {
                    logon.LogonFromIni(file, QStringLiteral("TargetDB"));
                }).contains(QStringLiteral("has changed")));
}

// A table with one column of each of eighteen types is read through the table structure, and the
// field kind chosen for each type is checked.
TEST_F(PostgresTest, TableStructureFromTheCatalog)
{
    ASSERT_TRUE(LogonFromParams());
    const QString schema = Schema("tw_struct");
    factory.GetSqlExecutor().ExecuteScript(
        QStringLiteral(
            "create schema \"%1\";"
            "create table \"%1\".kinds (a smallint, b integer, c bigint, d numeric(10,2), e real, f double precision,"
            " g timestamp, h timestamptz, i date, j time, k bytea, l text, m varchar(20), n boolean, o uuid, p char(3),"
            " q jsonb, r interval)")
            .arg(schema));
    TDBTableStruct s;
    s.SetFactory(&factory);
    // Giving the structure this factory must select the Postgres date parser.
    EXPECT_EQ(s.DateParser().ClassName(), QStringLiteral("TPostgresDateFormatParser"));
    s.SchemaName = schema;
    s.TableName = QStringLiteral("kinds");
    // FillStruct reads the columns of SchemaName.TableName, so both must be set before it is
    // called.
    s.FillStruct();
    EXPECT_EQ(s.DestFields().size(), 18);
    EXPECT_EQ(s.DBFieldTypes.Value(QStringLiteral("d")), QStringLiteral("numeric(10,2)"));
    // Several types share a kind: real and double precision both give float, jsonb gives memo like
    // text, interval gives string like varchar, and char(3) gives fixed char.
    const struct {
        const char* column;
        TFieldType kind;
    } cases[] = {{"a", ftSmallint},  {"b", ftInteger},  {"c", ftLargeint}, {"d", ftBCD},     {"e", ftFloat},
                 {"f", ftFloat},     {"g", ftDateTime}, {"h", ftDateTime}, {"i", ftDate},    {"j", ftTime},
                 {"k", ftBlob},      {"l", ftMemo},     {"m", ftString},   {"n", ftBoolean}, {"o", ftGuid},
                 {"p", ftFixedChar}, {"q", ftMemo},     {"r", ftString}};
    for (const auto& c : cases)
        EXPECT_EQ(s.FieldKinds.value(QString::fromLatin1(c.column)), c.kind) << c.column;

    s.TableName = QStringLiteral("missing");
    // For a table that does not exist, FillStruct throws, carrying the server's "does not exist"
    // text.
    EXPECT_TRUE(testsupport::MessageOf([&] { s.FillStruct(); }).contains(QStringLiteral("does not exist")));
}
