#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoLogonOption.h"
#include "platform/IniFile.h"
#include "platform/PasswordCipher.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/DBLogonOption.h"
#include "postgres/SqlExecutor.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include <gtest/gtest.h>

using testsupport::MessageOf;

namespace {

// Settings of a typical connection.
struct Sample : TPostgresDBLogonOption {
    Sample()
    {
        TPostgresDBLogonOption& o = *this;
        o.Username = QStringLiteral("loader");
        o.Password = QStringLiteral("tarnwell-test");
        o.Server = QStringLiteral("db.example.org");
        o.Database = QStringLiteral("sales");
        o.Port = QStringLiteral("6543");
        o.UseUnicode = QStringLiteral("True");
    }
};

// Holds a listening socket on a loopback port for the life of the object.
struct BusyPort {
    int fd = -1;
    explicit BusyPort(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BusyPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

TEST(PasswordCipher, PinnedPairs)
{
    // Reference values made with another DES implementation (OpenSSL) under
    // the key derived from the default key text.
    const struct {
        QString clear;
        const char* cipher;
    } pairs[] = {
        {QStringLiteral("secret"), "cb8fcf6052442500"},
        {QStringLiteral("tarnwell-test"), "9d9f7e34713d690ae62185cec7c0232f"},
        {QStringLiteral("Tarnwell-pw 2026\u00e9"), "0d679d298b388270e2e0bc21d55c653aa5a21b1eb9dc7969"},
        {QString(), ""},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(PasswordCipher::Encrypt(p.clear, PasswordCipher::DefaultKeyText()), QString::fromLatin1(p.cipher));
        EXPECT_EQ(PasswordCipher::Decrypt(QString::fromLatin1(p.cipher).toUpper(), PasswordCipher::DefaultKeyText()),
                  p.clear);
    }
    EXPECT_EQ(PasswordCipher::KeyText(), PasswordCipher::DefaultKeyText());
    EXPECT_NE(PasswordCipher::Encrypt(QStringLiteral("secret"), QStringLiteral("other")),
              QStringLiteral("cb8fcf6052442500"));
}

TEST(PasswordCipher, Refusals)
{
    EXPECT_EQ(MessageOf([] { PasswordCipher::Decrypt(QStringLiteral("cb8fcf605244250g")); }),
              QStringLiteral("Error: not a Hex String"));
    EXPECT_EQ(MessageOf([] { PasswordCipher::Decrypt(QStringLiteral("abc")); }),
              QStringLiteral("Error: not a Hex String"));
    EXPECT_EQ(MessageOf([] { PasswordCipher::Encrypt(QStringLiteral("abc") + QChar(0)); }),
              QStringLiteral("Error: the last char is NULL char."));
    EXPECT_TRUE(
        MessageOf([] { PasswordCipher::Encrypt(QStringLiteral("пароль")); }).contains(QStringLiteral("Latin-1")));
}

TEST(PostgresLogonOption, IniSectionRoundTripAndKeys)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("batch.uld"));
    Sample o;
    // Without Save Password no password is written.
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_EQ(testsupport::ReadAll(file),
              QByteArray("[TargetDB]\r\nSavePassword=0\r\nPasswordEncrypted=1\r\nUseUnicode=1\r\n"
                         "UseSSH=0\r\nDBType=PostgreSQL\r\nServer=db.example.org\r\n"
                         "Port=6543\r\nUsername=loader\r\nDatabase=sales\r\n"));
    QFile::remove(file);
    o.SavePassword = true;
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_EQ(testsupport::ReadAll(file),
              QByteArray("[TargetDB]\r\nSavePassword=1\r\nPasswordEncrypted=1\r\n"
                         "Password=9d9f7e34713d690ae62185cec7c0232f\r\nUseUnicode=1\r\n"
                         "UseSSH=0\r\nDBType=PostgreSQL\r\nServer=db.example.org\r\n"
                         "Port=6543\r\nUsername=loader\r\nDatabase=sales\r\n"));
    TPostgresDBLogonOption back;
    back.LoadFromIniFile(file, QStringLiteral("targetdb"));
    EXPECT_EQ(back.GetCmdLineParams(), o.GetCmdLineParams());
    EXPECT_TRUE(back.PasswordEncrypted);

    // With the tunnel its keys are written and read too.
    o.UseSSH = true;
    o.SSHOption().SSHHost = QStringLiteral("bastion");
    o.SSHOption().SSHPort = 2222;
    o.SSHOption().SSHUserName = QStringLiteral("jump");
    o.SSHOption().SSHPassword = QStringLiteral("secret");
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));
    const IniFile ini(file);
    EXPECT_TRUE(ini.ReadString(QStringLiteral("TargetDB"), QStringLiteral("SSHPassword")).isEmpty())
        << "without SSH Save Password";
    o.SSHOption().SSHSavePassword = true;
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TargetDB"), QStringLiteral("SSHPassword")),
              QStringLiteral("cb8fcf6052442500"));
    TPostgresDBLogonOption ssh;
    ssh.LoadFromIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_TRUE(ssh.UseSSH);
    EXPECT_EQ(ssh.SSHOption().SSHHost, QStringLiteral("bastion"));
    EXPECT_EQ(ssh.SSHOption().SSHPort, 2222);
    EXPECT_EQ(ssh.SSHOption().SSHPassword, QStringLiteral("secret"));
}

// Connection strings keep their password out of the file: it is stored
// enciphered as the Password, and reading puts it back into the logon.
TEST(PostgresLogonOption, ConnectionStringsStoreTheirPasswordEnciphered)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.uld"));
    TMongoLogonOption mongo;
    mongo.SavePassword = true;
    mongo.Uri = QStringLiteral("mongodb://loader:p%40ss@db1,db2:27018/shop?replicaSet=rs0&authSource=admin");
    mongo.SaveToIniFile(file, QStringLiteral("SourceDB"));
    TPostgresDBLogonOption pg;
    pg.SavePassword = true;
    pg.Server = QStringLiteral("db");
    pg.ConnInfo = QStringLiteral("sslmode=require password='pw x' application_name='it\\'s'");
    pg.SaveToIniFile(file, QStringLiteral("TargetDB"));
    const QByteArray text = testsupport::ReadAll(file);
    for (const char* secret : {"p%40ss", "p@ss", "pw x"})
        EXPECT_FALSE(text.contains(secret)) << secret << "\n" << text.constData();
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("Uri")),
              QStringLiteral("mongodb://loader@db1,db2:27018/shop?replicaSet=rs0&authSource=admin"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TargetDB"), QStringLiteral("ConnInfo")),
              QStringLiteral("application_name='it\\'s' sslmode='require'"));

    TMongoLogonOption mongoBack;
    mongoBack.LoadFromIniFile(file, QStringLiteral("SourceDB"));
    TMongoConnection connection;
    mongoBack.AssignToConnection(connection);
    EXPECT_EQ(connection.Password, QStringLiteral("p@ss"));
    EXPECT_EQ(connection.Uri, QStringLiteral("mongodb://loader@db1,db2:27018/shop?replicaSet=rs0&authSource=admin"));
    TPostgresDBLogonOption pgBack;
    pgBack.LoadFromIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_EQ(pgBack.Password, QStringLiteral("pw x"));
    EXPECT_TRUE(TDBConnection::ConnInfoProblem(pgBack.ConnInfo).isEmpty());

    // What logs and windows show of a URI.
    const struct {
        const char* uri;
        const char* masked;
    } masks[] = {
        {"mongodb://u:p@h/db", "mongodb://u:******@h/db"},
        {"mongodb+srv://u:p%3Aq@cluster.example.org/?tls=true", "mongodb+srv://u:******@cluster.example.org/?tls=true"},
        {"mongodb://u:p@h/?appname=a@b", "mongodb://u:******@h/?appname=a@b"},
        // Strings the driver refuses: everything to the last "@" is hidden.
        {"mongodb://u:pa/ss@h/db", "mongodb://u:******@h/db"},
        {"mongodb://u:p?ss@h", "mongodb://u:******@h"},
        {"mongodb://u:p@h?appname=a@b", "mongodb://u:******@b"},
        {"mongodb://u@h/db", "mongodb://u@h/db"},
        {"mongodb://h1,h2/db?replicaSet=rs", "mongodb://h1,h2/db?replicaSet=rs"},
        // Options that carry secrets are masked too.
        {"mongodb://h/?tls=true&tlsCertificateKeyFilePassword=k3y&appname=a",
         "mongodb://h/?tls=true&tlsCertificateKeyFilePassword=******&appname=a"},
        {"mongodb://u@h/?authMechanism=MONGODB-AWS&authMechanismProperties=AWS_SESSION_TOKEN:t0k",
         "mongodb://u@h/?authMechanism=MONGODB-AWS&authMechanismProperties=******"},
        {"mongodb://h/?authMechanismProperties=SERVICE_NAME:mongodb",
         "mongodb://h/?authMechanismProperties=SERVICE_NAME:mongodb"},
        {"mongodb://u:p@h/?clientSecret=s1;x=1", "mongodb://u:******@h/?clientSecret=******;x=1"},
    };
    for (const auto& m : masks)
        EXPECT_EQ(TMongoConnection::MaskedUri(QString::fromLatin1(m.uri)), QString::fromLatin1(m.masked)) << m.uri;
    // … and never stored.
    const struct {
        const char* uri;
        const char* stored;
    } stores[] = {
        {"mongodb://h/?tls=true&tlsCertificateKeyFilePassword=k3y&appname=a", "mongodb://h/?tls=true&appname=a"},
        {"mongodb://h/?tlsCertificateKeyFilePassword=k3y&tls=true", "mongodb://h/?tls=true"},
        {"mongodb://u:p@h/?myToken=t", "mongodb://u@h/"},
    };
    for (const auto& m : stores)
        EXPECT_EQ(TMongoConnection::UriWithoutPassword(QString::fromLatin1(m.uri)), QString::fromLatin1(m.stored))
            << m.uri;
    EXPECT_EQ(TMongoConnection::ScrubSecrets(QStringLiteral("key k3y rejected"),
                                             QStringLiteral("mongodb://h/?tlsCertificateKeyFilePassword=k3y")),
              QStringLiteral("key ****** rejected"));
    EXPECT_EQ(TMongoConnection::UriWithoutPassword(QStringLiteral("mongodb://u:pa/ss@h/db")),
              QStringLiteral("mongodb://u@h/db"));

    // The libraries quote what they refuse; a password never comes back.
    const QString mongoProblem = TMongoConnection::UriProblem(QStringLiteral("mongodb://u:p:ss@h"));
    EXPECT_FALSE(mongoProblem.isEmpty());
    EXPECT_FALSE(mongoProblem.contains(QLatin1String("p:ss"))) << mongoProblem.toStdString();
    for (const char* text : {"password=se cret", "postgresql://u:p%zz@h/db"}) {
        const QString problem = TDBConnection::ConnInfoProblem(QString::fromLatin1(text));
        EXPECT_FALSE(problem.isEmpty()) << text;
        EXPECT_FALSE(problem.contains(QLatin1String("cret")) || problem.contains(QLatin1String("p%zz")))
            << problem.toStdString();
    }
    EXPECT_EQ(TDBConnection::ConnInfoProblem(QStringLiteral("sslmode=disable frob=1")),
              QStringLiteral("invalid connection option \"frob\""));
    // Unreadable options that may hold a secret are not kept; an SSL key's
    // passphrase is never stored.
    EXPECT_EQ(TDBConnection::ConnInfoWithoutPassword(QStringLiteral("password=s3cret sslmode")), QString());
    EXPECT_EQ(TDBConnection::ConnInfoWithoutPassword(QStringLiteral("sslpassword=k sslmode=require")),
              QStringLiteral("sslmode='require'"));
}

TEST(PostgresLogonOption, IniDefaultsAndOlderFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.uld"));
    testsupport::WriteAll(file,
                          "[TargetDB]\nServer=pg1\nPassword=plain words\nSSHHost=ignored\n"
                          "[WithSSH]\nUseSSH=1\nSSHHost=bastion\n[BadHex]\nPasswordEncrypted=1\nPassword=xyz1\n");
    TPostgresDBLogonOption o;
    o.LoadFromIniFile(file, QStringLiteral("TargetDB"));
    EXPECT_EQ(o.Port, QStringLiteral("5432"));
    EXPECT_EQ(o.Password, QStringLiteral("plain words")) << "no PasswordEncrypted: clear text";
    EXPECT_FALSE(o.UseSSH);
    EXPECT_TRUE(o.SSHOption().SSHHost.isEmpty()) << "SSH keys are read only with UseSSH";
    EXPECT_EQ(o.UseUnicode, QStringLiteral("False"));

    TPostgresDBLogonOption s;
    s.LoadFromIniFile(file, QStringLiteral("WithSSH"));
    EXPECT_EQ(s.SSHOption().SSHPort, 22);

    TPostgresDBLogonOption bad;
    EXPECT_EQ(MessageOf([&] { bad.LoadFromIniFile(file, QStringLiteral("BadHex")); }),
              QStringLiteral("Error: not a Hex String"));
}

TEST(PostgresLogonOption, RecentConnections)
{
    Sample o;
    EXPECT_EQ(o.GetRegistryKey(), QStringLiteral("Software\\Veltrane\\PostgresList"));
    const QString name = o.GetConnectionName();
    EXPECT_EQ(name, QStringLiteral("loader@db.example.org:6543:sales"));
    o.SaveToRegistry(name);
    SettingsStore entry(SettingsStore(o.GetRegistryKey()), name);
    EXPECT_EQ(entry.ReadString(QStringLiteral("Password"), QStringLiteral("?")), QString())
        << "without SavePassword the store keeps no password";

    o.SavePassword = true;
    o.SaveToRegistry(name);
    EXPECT_EQ(SettingsStore(SettingsStore(o.GetRegistryKey()), name).ReadString(QStringLiteral("Password")),
              QStringLiteral("9d9f7e34713d690ae62185cec7c0232f"));
    o.SetLastName(name);

    Sample odd;
    odd.Server = QStringLiteral("DOMAIN\\host/x");
    odd.SaveToRegistry(odd.GetConnectionName());
    SettingsStore(o.GetRegistryKey()).WriteString(QStringLiteral("LastTime"), QStringLiteral("x"));
    SettingsStore(SettingsStore(o.GetRegistryKey()), QStringLiteral("LastTime"))
        .WriteString(QStringLiteral("a"), QStringLiteral("b"));

    const QStringList names = o.GetRecentNames();
    EXPECT_TRUE(names.contains(name));
    EXPECT_TRUE(names.contains(QStringLiteral("loader@DOMAIN\\host/x:6543:sales")));
    EXPECT_FALSE(names.contains(QStringLiteral("LastTime")));
    EXPECT_EQ(o.GetLastName(), name);

    TPostgresDBLogonOption back;
    back.LoadFromRegistry(name);
    EXPECT_EQ(back.GetCmdLineParams(), o.GetCmdLineParams());
    EXPECT_TRUE(back.SavePassword);
    TPostgresDBLogonOption none;
    none.LoadFromRegistry(QStringLiteral("never saved"));
    EXPECT_TRUE(none.Server.isEmpty());

    o.Port = QStringLiteral("abc");
    EXPECT_THROW(o.SaveToRegistry(QStringLiteral("bad port")), Exception);
}

// A remembered connection's saved passwords go to the desktop's Secret
// Service where one answers (the run under a test keyring), else into the
// settings, enciphered; unticked, they are forgotten in both places.
TEST(PostgresLogonOption, SavedPasswordsGoToTheSecretServiceWhereOneAnswers)
{
    const bool service = qEnvironmentVariable("TARNWELL_TEST_SECRET_SERVICE") == QLatin1String("1");
    ASSERT_EQ(SecretStore::Available(), service);
    EXPECT_EQ(TLogonOption::SavedPasswordKeeping(),
              service ? TLogonOption::TPasswordKeeping::SecretService : TLogonOption::TPasswordKeeping::Obfuscated);
    Sample o;
    o.SavePassword = true;
    o.UseSSH = true;
    o.SSHOption().SSHHost = QStringLiteral("jump.example.org");
    o.SSHOption().SSHUserName = QStringLiteral("tunnel");
    o.SSHOption().SSHPassword = QStringLiteral("ssh pass");
    o.SSHOption().SSHSavePassword = true;
    const QString name = o.GetConnectionName();
    o.SaveToRegistry(name);
    {
        const SettingsStore entry(SettingsStore(o.GetRegistryKey()), name);
        for (const auto& [key, clear] : {std::pair{QStringLiteral("Password"), o.Password},
                                         std::pair{QStringLiteral("SSHPassword"), o.SSHOption().SSHPassword}}) {
            if (service) {
                EXPECT_EQ(entry.ReadString(key), QString()) << key.toStdString();
                EXPECT_EQ(entry.ReadString(key + QStringLiteral("Store")), QStringLiteral("SecretService"));
                EXPECT_EQ(SecretStore::Lookup(entry.KeyPath() + QLatin1Char('\\') + key), clear);
            } else {
                EXPECT_EQ(PasswordCipher::Decrypt(entry.ReadString(key)), clear) << key.toStdString();
                EXPECT_FALSE(entry.ValueExists(key + QStringLiteral("Store")));
            }
        }
    }
    TPostgresDBLogonOption back;
    back.LoadFromRegistry(name);
    EXPECT_EQ(back.Password, o.Password);
    EXPECT_EQ(back.SSHOption().SSHPassword, o.SSHOption().SSHPassword);

    o.SavePassword = false;
    o.SSHOption().SSHSavePassword = false;
    o.SaveToRegistry(name);
    const SettingsStore entry(SettingsStore(o.GetRegistryKey()), name);
    for (const QString& key : {QStringLiteral("Password"), QStringLiteral("SSHPassword")}) {
        EXPECT_EQ(entry.ReadString(key), QString()) << key.toStdString();
        EXPECT_FALSE(entry.ValueExists(key + QStringLiteral("Store")));
        EXPECT_EQ(SecretStore::Lookup(entry.KeyPath() + QLatin1Char('\\') + key), std::nullopt);
    }
    TPostgresDBLogonOption forgotten;
    forgotten.LoadFromRegistry(name);
    EXPECT_TRUE(forgotten.Password.isEmpty());
    EXPECT_TRUE(forgotten.SSHOption().SSHPassword.isEmpty());
}

TEST(PostgresLogonOption, ParametersNamesAndChecks)
{
    StringList params({QStringLiteral("postgres_server= pg1 "), QStringLiteral("server=pg2"),
                       QStringLiteral("postgres_database="), QStringLiteral("database=shop"),
                       QStringLiteral("username=u"), QStringLiteral("postgres_password=p w"),
                       QStringLiteral("unicode=TRUE")});
    TPostgresDBLogonOption o;
    o.LoadFromParams(params);
    EXPECT_EQ(o.Server, QStringLiteral("pg1"));
    EXPECT_EQ(o.Database, QStringLiteral("shop"));
    EXPECT_EQ(o.Username, QStringLiteral("u"));
    EXPECT_EQ(o.Password, QStringLiteral("p w"));
    EXPECT_EQ(o.UseUnicode, QStringLiteral("true"));
    EXPECT_TRUE(o.Port.isEmpty());

    EXPECT_EQ(Sample().GetCmdLineParams(),
              QStringLiteral(" postgres_username=\"loader\" postgres_password=\"tarnwell-test\" "
                             "postgres_server=\"db.example.org\" postgres_database=\"sales\" postgres_port=\"6543\" "
                             "postgres_unicode=\"True\""));
    EXPECT_EQ(Sample().GetDescription(), QStringLiteral("DBType: PostgreSQL, UseSSH: 0, UseUnicode: True"));

    const struct {
        const char* user;
        const char* server;
        const char* port;
        const char* db;
        const char* name;
    } names[] = {{"u", "h", "5432", "", "u@h:5432"},
                 {"u", "h", "5432", "d", "u@h:5432:d"},
                 {"", "h", "0", "d", "h:d"},
                 {"", "", "", "", ""}};
    for (const auto& n : names) {
        TPostgresDBLogonOption c;
        c.Username = QString::fromLatin1(n.user);
        c.Server = QString::fromLatin1(n.server);
        c.Port = QString::fromLatin1(n.port);
        c.Database = QString::fromLatin1(n.db);
        EXPECT_EQ(c.GetConnectionName(), QString::fromLatin1(n.name)) << n.name;
    }

    Sample v;
    const struct {
        QString TPostgresDBLogonOption::*field;
        const char* message;
    } checks[] = {{&TPostgresDBLogonOption::Username, "Please enter Username."},
                  {&TPostgresDBLogonOption::Server, "Please enter Server (hostname or ip)."},
                  {&TPostgresDBLogonOption::Port, "Please enter Port."}};
    EXPECT_TRUE(v.Validate());
    for (const auto& c : checks) {
        Sample missing;
        missing.*(c.field) = QString();
        EXPECT_FALSE(missing.Validate());
        EXPECT_EQ(missing.ErrorMessage, QString::fromLatin1(c.message));
    }
    // Without a password: a run finds it in ~/.pgpass, a file or the environment.
    v.Password.clear();
    EXPECT_TRUE(v.Validate()) << v.ErrorMessage.toStdString();
}

TEST(PostgresDialect, NamesStatementsAndTypes)
{
    TPostgresDBHelper h;
    const struct {
        const char* in;
        const char* out;
    } quotes[] = {{"Orders", "\"Orders\""},     {"\"Orders\"", "\"Orders\""},
                  {"a\"b", "\"a\"\"b\""},       {"\"a\"b\"", "\"\"\"a\"\"b\"\"\""},
                  {"\"x\"\"y\"", "\"x\"\"y\""}, {"x; drop table t", "\"x; drop table t\""}};
    for (const auto& q : quotes)
        EXPECT_EQ(h.QuoteName(QString::fromLatin1(q.in)), QString::fromLatin1(q.out)) << q.in;
    EXPECT_EQ(h.GetQualifiedName(QStringLiteral("  "), QStringLiteral("t")), QStringLiteral("\"t\""));
    EXPECT_EQ(h.GetQualifiedName(QStringLiteral(" sales "), QStringLiteral(" Orders ")),
              QStringLiteral("\"sales\".\"Orders\""));
    EXPECT_EQ(h.EscapeString(QStringLiteral("O'Brien")), QStringLiteral("O''Brien"));
    EXPECT_EQ(h.AddRowLimit(QStringLiteral("select 1"), 20), QStringLiteral("select 1 limit 20"));
    EXPECT_EQ(h.GetProbeSql(), QStringLiteral("select now()"));
    EXPECT_EQ(h.GetStringToDateFunction(0), QStringLiteral("to_timestamp"));
    EXPECT_EQ(h.GetUpsertSql(QStringLiteral("s"), QStringLiteral("t"),
                             {QStringLiteral(":a"), QStringLiteral(":k"), QStringLiteral(":b")},
                             {QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("b")}, QStringLiteral("k")),
              QStringLiteral("WITH upsert AS (UPDATE \"s\".\"t\" SET \"a\"=:a,\"b\"=:b WHERE \"k\"=:k RETURNING *)\r\n"
                             "INSERT INTO \"s\".\"t\" (\"a\",\"k\",\"b\") SELECT :a,:k,:b WHERE NOT EXISTS "
                             "(SELECT * FROM upsert)"));

    TDBConnection unopened; // the dictionary needs it only for its dialect object
    TPostgresDBDictionary d;
    d.Bind(&unopened);
    EXPECT_EQ(d.NormalizeName(QStringLiteral("orders")), QStringLiteral("orders"));
    EXPECT_EQ(d.NormalizeName(QStringLiteral("Orders")), QStringLiteral("\"Orders\""));

    const struct {
        const char* type;
        const char* len;
        const char* prec;
        const char* scale;
        bool any;
        const char* text;
    } types[] = {{"numeric", "", "12", "2", false, "numeric(12,2)"},
                 {"character varying", "40", "", "", false, "character varying(40)"},
                 // no declared length or precision: the bare type, which parses
                 {"character varying", "", "", "", false, "character varying"},
                 {"numeric", "", "", "", false, "numeric"},
                 {"numeric", "", "10", "", false, "numeric(10,0)"},
                 {"timestamp without time zone", "", "", "", false, "timestamp without time zone"},
                 {"INTEGER", "", "32", "0", false, "integer"}};
    for (const auto& t : types)
        EXPECT_EQ(TPostgresDBDictionary::TypeText(QString::fromLatin1(t.type), QString::fromLatin1(t.len),
                                                  QString::fromLatin1(t.prec), QString::fromLatin1(t.scale), t.any),
                  QString::fromLatin1(t.text));
}

TEST(SqlScript, SplitsOnlyAtStatementEnds)
{
    const struct {
        const char* script;
        QStringList statements;
    } cases[] = {
        {"create table a(x int); insert into a values (1);",
         {QStringLiteral("create table a(x int)"), QStringLiteral("insert into a values (1)")}},
        {"select 'a;b', \"c;d\" from t; select 2",
         {QStringLiteral("select 'a;b', \"c;d\" from t"), QStringLiteral("select 2")}},
        {"select 'it''s; fine'; -- done; really\nselect E'x\\';y'",
         {QStringLiteral("select 'it''s; fine'"), QStringLiteral("-- done; really\nselect E'x\\';y'")}},
        {"create function f() returns int as $$ begin; return 1; end $$ language plpgsql; select $1",
         {QStringLiteral("create function f() returns int as $$ begin; return 1; end $$ language plpgsql"),
          QStringLiteral("select $1")}},
        {"do $body$ begin perform 1; end $body$; /* a; /* nested; */ b */ ;;  ",
         {QStringLiteral("do $body$ begin perform 1; end $body$")}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitSqlScript(QString::fromUtf8(c.script)), c.statements) << c.script;
}

TEST(SshTunnel, LocalPortProbe)
{
    TSSHConnection tunnel;
    EXPECT_EQ(tunnel.LocalPort, 4217);
    // Probed from a range of its own: the tunnel tests running beside this
    // one use 4217 and up, and no outgoing connection of the tests running
    // beside it may take one of these ports as its own (they come from the
    // system's ephemeral range).
    int base = 47217;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        const int low = bounds.value(0).toInt();
        const int high = bounds.value(1).toInt();
        if (high > 0 && high + 100 + TSSHConnection::PortProbes < 65536)
            base = high + 100;
        else if (low > 4217 + 200 + TSSHConnection::PortProbes)
            base = low - 100 - TSSHConnection::PortProbes;
    }
    tunnel.LocalPort = base;
    {
        BusyPort first(base);
        ASSERT_GE(first.fd, 0) << "port " << base << " is taken by another program";
        tunnel.PickLocalPort();
        EXPECT_EQ(tunnel.LocalPort, base + 1);
    }
    tunnel.Disconnect();
    tunnel.PickLocalPort();
    EXPECT_EQ(tunnel.LocalPort, base + 1) << "the next tunnel starts at the last port used";
    tunnel.Disconnect();

    std::vector<std::unique_ptr<BusyPort>> busy;
    for (int port = base + 1; port < base + 1 + TSSHConnection::PortProbes; ++port)
        busy.push_back(std::make_unique<BusyPort>(port));
    EXPECT_EQ(MessageOf([&] { tunnel.PickLocalPort(); }),
              QStringLiteral("Can not use SSH tunneling: bing listen port error."));
    EXPECT_EQ(tunnel.LocalPort, base + TSSHConnection::PortProbes);
}
