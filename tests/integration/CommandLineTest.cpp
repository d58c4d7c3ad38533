// The program as a Linux user meets it on a command line: help and version,
// parameters it refuses, where passwords may come from, connection strings,
// and the progress a terminal shows.
#include "SessionRuns.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

QString program()
{
    return qEnvironmentVariable("TARNWELL_TEST_EXECUTABLE", QStringLiteral(TARNWELL_EXECUTABLE));
}

// Runs the program with the arguments; env entries "NAME=value" are set,
// "-NAME" removed.
Ran runProgram(const QStringList& args, const QStringList& env = {}, const QString& stdinText = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env) {
        if (e.startsWith(QLatin1Char('-')))
            environment.remove(e.mid(1));
        else
            environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(environment);
    process.start(program(), args);
    process.write(stdinText.toUtf8());
    process.closeWriteChannel();
    Ran r;
    if (!process.waitForFinished(120000))
        return r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    // The MongoDB driver sets itself up when the program is loaded, before
    // Tarnwell can take its messages: where an earlier process that was
    // killed left its shared-memory counters under the pid this one got,
    // the driver says so on standard error. That line is the machine's, not
    // the program's.
    static const QRegularExpression counters(
        QStringLiteral("^[^\n]*WARNING:\\s+mongoc: Falling back to malloc for counters\\.\n"),
        QRegularExpression::MultilineOption);
    r.err.remove(counters);
    return r;
}

// A port nobody listens on now, as the system hands them out.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

void writePrivate(const QString& path, const QByteArray& text, QFile::Permissions permissions)
{
    testsupport::WriteAll(path, text);
    QFile::setPermissions(path, permissions);
}

} // namespace

class CommandLineTest : public SessionRunTest {
protected:
    // n documents into a collection, in batches.
    QString ManyDocs(int n)
    {
        const QString collection = QStringLiteral("many_") + suffix;
        collections << collection;
        mongoc_collection_t* coll = mongoc_client_get_collection(MongoObjectFactory().GetConnection().Client(),
                                                                 "tarnwell_test", collection.toUtf8().constData());
        // void pointers: bson_t's alignment attribute does not survive a template argument.
        std::vector<const void*> docs;
        const auto flush = [&] {
            bson_error_t error;
            EXPECT_TRUE(mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(docs.data()), docs.size(),
                                                      nullptr, nullptr, &error))
                << error.message;
            for (const void* d : docs)
                bson_destroy(static_cast<bson_t*>(const_cast<void*>(d)));
            docs.clear();
        };
        for (int k = 1; k <= n; ++k) {
            docs.push_back(BCON_NEW("k", BCON_INT32(k), "name", BCON_UTF8("name"), "city", BCON_UTF8("Oslo")));
            if (docs.size() == 1000 || k == n)
                flush();
        }
        mongoc_collection_destroy(coll);
        return collection;
    }
    // A session file: the collection into ${schema}.t, Append.
    QString SessionFile(const QString& collection)
    {
        Sql(QStringLiteral("create table if not exists ${schema}.t (k integer, name text, city text)"));
        const QString file = dir.filePath(QStringLiteral("run%1.uld").arg(++runs));
        testsupport::WriteAll(file,
                              Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                                   + QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\n"
                                                    "DestTable=t\r\nLoadType=0\r\nDestFields=k;;;|name;;;|city;;;\r\n")
                                         .arg(collection))
                                  .toUtf8());
        return file;
    }
    QStringList MongoArgs() const
    {
        return TestMongoLogonParams(QStringLiteral("tarnwell_test"), testsupport::ServerEnv).Lines();
    }
    // The PostgreSQL logon without its password.
    QStringList PostgresArgs() const
    {
        QStringList args;
        const StringList logon = TestPostgresLogonParams(testsupport::ServerEnv);
        for (const QString& p : logon.Lines())
            if (!p.startsWith(QLatin1String("password=")))
                args << QStringLiteral("postgres_") + p;
        return args;
    }
    QString PgPassword() const { return testsupport::ServerEnv("TARNWELL_PG_PASSWORD"); }
    int Count() { return Rows(QStringLiteral("select count(*) from ${schema}.t")).value(0).toInt(); }
    QString LogFile() { return dir.filePath(QStringLiteral("cl%1.log").arg(++runs)); }
};

// --help and --version answer without a display or a server; an unknown
// option is refused with the usage; name=value parameters still run.
TEST_F(CommandLineTest, HelpVersionAndUnknownOptions)
{
    // No display: a window toolkit started by mistake would fail here.
    const QStringList noDisplay = {QStringLiteral("-DISPLAY"), QStringLiteral("-WAYLAND_DISPLAY"),
                                   QStringLiteral("QT_QPA_PLATFORM=xcb")};
    const Ran help = runProgram({QStringLiteral("--help")}, noDisplay);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    for (const char* part : {"Usage:", "session=FILE", "mongo_password_file=FILE", "mongo_uri=URI",
                             "postgres_conninfo=TEXT", "TARNWELL_POSTGRES_PASSWORD", "Exit codes:", ".uls"})
        EXPECT_TRUE(help.out.contains(QLatin1String(part))) << part;
    EXPECT_TRUE(help.err.isEmpty());

    const Ran version = runProgram({QStringLiteral("--version")}, noDisplay);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("tarnwell " TARNWELL_VERSION "\n"))) << version.out.toStdString();
    EXPECT_TRUE(version.out.contains(QStringLiteral("License GPL-3.0-or-later")));

    const Ran unknown = runProgram({QStringLiteral("session=x.uld"), QStringLiteral("--frobnicate")}, noDisplay);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("tarnwell: unknown option --frobnicate\n")))
        << unknown.err.toStdString();
    EXPECT_TRUE(unknown.err.contains(QLatin1String("Usage:")));
    EXPECT_TRUE(unknown.out.isEmpty());
    // A secret typed as an option is not echoed back.
    const Ran secret = runProgram({QStringLiteral("--postgres_password=s3cret")}, noDisplay);
    EXPECT_EQ(secret.exitCode, 2);
    EXPECT_TRUE(secret.err.startsWith(QStringLiteral("tarnwell: unknown option --postgres_password\n")));
    EXPECT_FALSE(secret.err.contains(QLatin1String("s3cret")));
}

// A command line that cannot be understood: one line naming the parameter
// and what is wrong, exit code 2, and nothing written (not even the log).
TEST_F(CommandLineTest, BadParametersAreNamedAndNothingIsWritten)
{
    const QString loose = dir.filePath(QStringLiteral("loose.pw"));
    writePrivate(loose, "secret\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString empty = dir.filePath(QStringLiteral("empty.pw"));
    writePrivate(empty, "\n", QFile::ReadOwner | QFile::WriteOwner);
    const struct {
        QString argument;
        QString line;
    } cases[] = {
        {QStringLiteral("quiet=maybe"), QStringLiteral("tarnwell: quiet: 'maybe' is not 0 or 1\n")},
        // A misspelt parameter would run as if it were not there.
        {QStringLiteral("verfy=1"),
         QStringLiteral("tarnwell: verfy: no such parameter; the nearest one is verify (see tarnwell --help)\n")},
        {QStringLiteral("postgres_pasword_file=/x"),
         QStringLiteral("tarnwell: postgres_pasword_file: no such parameter; the nearest one is "
                        "postgres_password_file (see tarnwell --help)\n")},
        {QStringLiteral("resume=yes"), QStringLiteral("tarnwell: resume: 'yes' is not 0 or 1\n")},
        {QStringLiteral("verify=twice"), QStringLiteral("tarnwell: verify: 'twice' is not 0, 1 or only\n")},
        {QStringLiteral("parallel=0"),
         QStringLiteral("tarnwell: parallel: '0' is not a number of workers from 1 to 32\n")},
        {QStringLiteral("parallel=two"),
         QStringLiteral("tarnwell: parallel: 'two' is not a number of workers from 1 to 32\n")},
        {QStringLiteral("nested=flat"), QStringLiteral("tarnwell: nested: 'flat' is neither json nor columns\n")},
        {QStringLiteral("arrays=rows"), QStringLiteral("tarnwell: arrays: 'rows' is neither json nor tables\n")},
        {QStringLiteral("mongo_uri=http://db1/shop"),
         QStringLiteral("tarnwell: mongo_uri: Invalid URI Schema, expecting 'mongodb://' or 'mongodb+srv://'\n")},
        {QStringLiteral("postgres_conninfo=sslmode=disable frob=1"),
         QStringLiteral("tarnwell: postgres_conninfo: invalid connection option \"frob\"\n")},
        {QStringLiteral("mongo_password_file=") + loose,
         QStringLiteral("tarnwell: mongo_password_file: \"%1\" can be read by group or others; make it private with "
                        "chmod 600 \"%1\"\n")
             .arg(loose)},
        {QStringLiteral("postgres_password_file=") + empty,
         QStringLiteral("tarnwell: postgres_password_file: \"%1\" holds no password on its first line\n").arg(empty)},
        {QStringLiteral("postgres_password_file=") + dir.filePath(QStringLiteral("none.pw")),
         QStringLiteral("tarnwell: postgres_password_file: cannot read \"%1\": No such file or directory\n")
             .arg(dir.filePath(QStringLiteral("none.pw")))},
    };
    for (const auto& c : cases) {
        const QString log = LogFile();
        const Ran r = runProgram({QStringLiteral("session=") + dir.filePath(QStringLiteral("x.uld")),
                                  QStringLiteral("logfile=") + log, c.argument});
        EXPECT_EQ(r.exitCode, 2) << c.argument.toStdString();
        EXPECT_EQ(r.err, c.line) << c.argument.toStdString();
        EXPECT_FALSE(QFileInfo::exists(log)) << c.argument.toStdString();
    }
    const Ran both = runProgram({QStringLiteral("mongo_password=x"), QStringLiteral("mongo_password_file=") + empty,
                                 QStringLiteral("mongo_database=d")});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err,
              QStringLiteral("tarnwell: mongo_password_file: give either mongo_password or "
                             "mongo_password_file, not both\n"));
}

// The PostgreSQL password from the environment, from a private file and from
// ~/.pgpass: each run loads every row, and a wrong one fails, so each source
// is really the one used.
TEST_F(CommandLineTest, PasswordsComeFromTheEnvironmentAFileOrPgpass)
{
    const QString collection = Docs(QStringLiteral("pw"), {QStringLiteral(R"({"k": 1, "name": "a", "city": "b"})")});
    const QString session = SessionFile(collection);
    const QString pwFile = dir.filePath(QStringLiteral("pg.pw"));
    writePrivate(pwFile, PgPassword().toUtf8() + "\n", QFile::ReadOwner | QFile::WriteOwner);
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    writePrivate(home + QStringLiteral("/.pgpass"),
                 QStringLiteral("%1:%2:*:%3:%4\n")
                     .arg(testsupport::ServerEnv("TARNWELL_PG_HOST"), testsupport::ServerEnv("TARNWELL_PG_PORT"),
                          testsupport::ServerEnv("TARNWELL_PG_USER"), PgPassword())
                     .toUtf8(),
                 QFile::ReadOwner | QFile::WriteOwner);
    const QStringList clean = {QStringLiteral("-PGPASSWORD"), QStringLiteral("-PGPASSFILE"),
                               QStringLiteral("-TARNWELL_POSTGRES_PASSWORD")};
    const struct {
        const char* what;
        QStringList args;
        QStringList env;
        int exitCode;
    } cases[] = {
        {"environment", {}, {QStringLiteral("TARNWELL_POSTGRES_PASSWORD=") + PgPassword()}, 0},
        {"wrong environment", {}, {QStringLiteral("TARNWELL_POSTGRES_PASSWORD=wrong")}, 1},
        {"file", {QStringLiteral("postgres_password_file=") + pwFile}, {}, 0},
        {"file over environment",
         {QStringLiteral("postgres_password_file=") + pwFile},
         {QStringLiteral("TARNWELL_POSTGRES_PASSWORD=wrong")},
         0},
        {"pgpass", {}, {QStringLiteral("HOME=") + home}, 0},
        {"no password anywhere", {}, {}, 1},
    };
    int expected = 0;
    for (const auto& c : cases) {
        const QString log = LogFile();
        const Ran r = runProgram(QStringList{QStringLiteral("session=") + session, QStringLiteral("logfile=") + log}
                                     + MongoArgs() + PostgresArgs() + c.args,
                                 clean + c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << testsupport::ReadAll(log).toStdString();
        expected += c.exitCode == 0 ? 1 : 0;
        EXPECT_EQ(Count(), expected) << c.what;
        EXPECT_FALSE(QString::fromUtf8(testsupport::ReadAll(log)).contains(PgPassword())) << c.what;
    }
}

// A password given on the command line is blanked in the running process's
// arguments, so ps shows none; the run itself uses it.
TEST_F(CommandLineTest, PsShowsNoPassword)
{
    const QString session = SessionFile(ManyDocs(20000));
    const QString log = LogFile();
    QProcess process;
    process.start(program(),
                  QStringList{QStringLiteral("session=") + session, QStringLiteral("logfile=") + log} + MongoArgs()
                      + PostgresArgs()
                      + QStringList{QStringLiteral("postgres_password=") + PgPassword(),
                                    QStringLiteral("postgres_conninfo=application_name=tw_ps_marker")});
    ASSERT_TRUE(process.waitForStarted());
    // The log appears once the parameters are read (after the arguments were blanked).
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo::exists(log) && wait.elapsed() < 30000 && process.state() == QProcess::Running)
        QThread::msleep(10);
    const QByteArray cmdline = testsupport::ReadAll(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    const QProcess::ProcessState state = process.state();
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(state, QProcess::Running) << "the run ended before ps could look";
    EXPECT_FALSE(cmdline.contains(PgPassword().toUtf8())) << cmdline.constData();
    EXPECT_TRUE(cmdline.contains(QByteArray("postgres_password=") + QByteArray(PgPassword().size(), '*')));
    // Connection strings and options may hold a password too: blanked whole.
    EXPECT_FALSE(cmdline.contains("tw_ps_marker")) << cmdline.constData();
    EXPECT_EQ(process.exitCode(), 0) << testsupport::ReadAll(log).toStdString();
    EXPECT_EQ(Count(), 20000);
}

// Connection strings: a MongoDB URI with a user that exists only in its own
// database (authSource), and libpq keywords that are really applied.
TEST_F(CommandLineTest, ConnectionStringsReachBothServers)
{
    const QString collection = Docs(QStringLiteral("uri"), {QStringLiteral(R"({"k": 7, "name": "u", "city": "v"})")});
    const QString session = SessionFile(collection);
    const QStringList pg = PostgresArgs() + QStringList{QStringLiteral("postgres_password=") + PgPassword()};
    const QString mongoAt = testsupport::ServerEnv("TARNWELL_MONGO_HOST") + QLatin1Char(':')
        + testsupport::ServerEnv("TARNWELL_MONGO_PORT");
    const struct {
        const char* what;
        QStringList args;
        int exitCode;
        QString logPart;
    } cases[] = {
        {"uri with options",
         {QStringLiteral("mongo_uri=mongodb://%1/tarnwell_test?appname=tw&serverSelectionTimeoutMS=5000").arg(mongoAt),
          QStringLiteral("postgres_conninfo=sslmode=disable application_name=tw_test")},
         0,
         QString()},
        {"sslmode the test server cannot serve",
         {QStringLiteral("mongo_uri=mongodb://%1/tarnwell_test").arg(mongoAt),
          QStringLiteral("postgres_conninfo=sslmode=require")},
         1,
         QStringLiteral("SSL")},
    };
    int expected = 0;
    for (const auto& c : cases) {
        const QString log = LogFile();
        const Ran r = runProgram(QStringList{QStringLiteral("session=") + session, QStringLiteral("logfile=") + log}
                                 + pg + c.args);
        const QString text = QString::fromUtf8(testsupport::ReadAll(log));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(c.logPart)) << c.what << ": " << text.toStdString();
        expected += c.exitCode == 0 ? 1 : 0;
        EXPECT_EQ(Count(), expected) << c.what;
    }

    // Over a session file's own logon: the sections name a server that does
    // not exist, the parameters' connection string and options win.
    const QString sections = dir.filePath(QStringLiteral("sections.uld"));
    testsupport::WriteAll(sections,
                          QStringLiteral("[SourceDB]\r\nHost=nosuch.invalid\r\nPort=1\r\nDatabase=tarnwell_test\r\n"
                                         "[TargetDB]\r\nServer=%1\r\nPort=%2\r\nUsername=%3\r\nPassword=%4\r\n"
                                         "PasswordEncrypted=0\r\nDatabase=%5\r\nUseUnicode=1\r\n")
                                  .arg(testsupport::ServerEnv("TARNWELL_PG_HOST"),
                                       testsupport::ServerEnv("TARNWELL_PG_PORT"),
                                       testsupport::ServerEnv("TARNWELL_PG_USER"), PgPassword(),
                                       testsupport::ServerEnv("TARNWELL_PG_DATABASE"))
                                  .toUtf8()
                              + testsupport::ReadAll(session));
    const Ran overlay = runProgram({QStringLiteral("session=") + sections, QStringLiteral("logfile=") + LogFile(),
                                    QStringLiteral("mongo_uri=mongodb://%1/tarnwell_test").arg(mongoAt),
                                    QStringLiteral("postgres_conninfo=application_name=tw_overlay")});
    EXPECT_EQ(overlay.exitCode, 0) << overlay.err.toStdString();
    EXPECT_EQ(Count(), ++expected);

    // A service of libpq's service file names the server: no port or
    // database of Tarnwell's own goes over it.
    const QString services = dir.filePath(QStringLiteral("pg_service.conf"));
    testsupport::WriteAll(services,
                          QStringLiteral("[tw]\nhost=%1\nport=%2\ndbname=%3\n")
                              .arg(testsupport::ServerEnv("TARNWELL_PG_HOST"),
                                   testsupport::ServerEnv("TARNWELL_PG_PORT"),
                                   testsupport::ServerEnv("TARNWELL_PG_DATABASE"))
                              .toUtf8());
    const Ran service =
        runProgram(QStringList{QStringLiteral("session=") + session, QStringLiteral("logfile=") + LogFile(),
                               QStringLiteral("postgres_username=") + testsupport::ServerEnv("TARNWELL_PG_USER"),
                               QStringLiteral("postgres_conninfo=service=tw")}
                       + MongoArgs(),
                   {QStringLiteral("PGSERVICEFILE=") + services, QStringLiteral("-PGPORT"), QStringLiteral("-PGHOST"),
                    QStringLiteral("-PGDATABASE"), QStringLiteral("TARNWELL_POSTGRES_PASSWORD=") + PgPassword()});
    EXPECT_EQ(service.exitCode, 0) << service.err.toStdString();
    EXPECT_EQ(Count(), ++expected);

    // A FerretDB of its own with SCRAM users: "loader" exists only in authdb.
    const QString ferret = testsupport::ServerEnv("TARNWELL_FERRETDB");
    if (ferret.isEmpty())
        GTEST_SKIP() << "TARNWELL_FERRETDB is not set";
    const int port = freePort();
    ASSERT_NE(port, 0);
    QProcess server;
    server.start(ferret,
                 {QStringLiteral("--handler=sqlite"),
                  QStringLiteral("--sqlite-url=file:%1/").arg(dir.filePath(QStringLiteral("ferret"))),
                  QStringLiteral("--state-dir=-"), QStringLiteral("--telemetry=disable"),
                  QStringLiteral("--listen-addr=127.0.0.1:%1").arg(port), QStringLiteral("--debug-addr=-"),
                  QStringLiteral("--log-level=warn"), QStringLiteral("--test-enable-new-auth"),
                  QStringLiteral("--setup-database=authdb"), QStringLiteral("--setup-username=loader"),
                  QStringLiteral("--setup-password=s3cret pw")});
    QDir().mkpath(dir.filePath(QStringLiteral("ferret")));
    ASSERT_TRUE(server.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
        }
    } stop{server};
    // Its collection of one document, written through the same URI.
    const QString own = QStringLiteral("mongodb://loader:s3cret%20pw@127.0.0.1:%1/authdb?authSource=authdb").arg(port);
    QElapsedTimer up;
    up.start();
    mongoc_client_t* client = nullptr;
    bool inserted = false;
    while (!inserted && up.elapsed() < 20000) {
        client = mongoc_client_new(own.toUtf8().constData());
        mongoc_collection_t* coll = mongoc_client_get_collection(client, "authdb", "people");
        bson_t* doc = BCON_NEW("k", BCON_INT32(42), "name", BCON_UTF8("auth"), "city", BCON_UTF8("src"));
        inserted = mongoc_collection_insert_one(coll, doc, nullptr, nullptr, nullptr);
        bson_destroy(doc);
        mongoc_collection_destroy(coll);
        mongoc_client_destroy(client);
        if (!inserted)
            QThread::msleep(200);
    }
    ASSERT_TRUE(inserted) << "the FerretDB with users did not start";
    const QString authSession = SessionFile(QStringLiteral("people"));
    const QString pwFile = dir.filePath(QStringLiteral("mongo.pw"));
    writePrivate(pwFile, "s3cret pw\n", QFile::ReadOwner | QFile::WriteOwner);
    const struct {
        const char* what;
        QString uri;
        QStringList more;
        int exitCode;
    } auth[] = {
        {"password in the uri", own, {}, 0},
        {"password from a file",
         QStringLiteral("mongodb://loader@127.0.0.1:%1/authdb?authSource=authdb").arg(port),
         {QStringLiteral("mongo_password_file=") + pwFile},
         0},
        {"the user is not in admin",
         QStringLiteral("mongodb://loader@127.0.0.1:%1/authdb?authSource=admin").arg(port),
         {QStringLiteral("mongo_password_file=") + pwFile},
         1},
    };
    for (const auto& c : auth) {
        const QString log = LogFile();
        const Ran r = runProgram(QStringList{QStringLiteral("session=") + authSession, QStringLiteral("logfile=") + log,
                                             QStringLiteral("mongo_uri=") + c.uri}
                                 + pg + c.more);
        const QString text = QString::fromUtf8(testsupport::ReadAll(log));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << text.toStdString();
        expected += c.exitCode == 0 ? 1 : 0;
        EXPECT_EQ(Count(), expected) << c.what;
        EXPECT_FALSE(text.contains(QLatin1String("s3cret"))) << c.what;
    }
    EXPECT_EQ(Rows(QStringLiteral("select distinct name from ${schema}.t where k = 42")),
              QStringList{QStringLiteral("auth")});
}

// Under a terminal a run shows its progress line and a summary; with
// standard error in a file it shows neither, and no control characters.
TEST_F(CommandLineTest, TerminalShowsProgressAndSummaryPipesDoNot)
{
    const QString session = SessionFile(ManyDocs(20000));
    const QStringList args = QStringList{QStringLiteral("session=") + session} + MongoArgs() + PostgresArgs()
        + QStringList{QStringLiteral("postgres_password=") + PgPassword()};
    QStringList quoted;
    for (const QString& a : args)
        quoted << QLatin1Char('\'') + QString(a).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    const QString command = QLatin1Char('\'') + program() + QStringLiteral("' ") + quoted.join(QLatin1Char(' '));
    // script gives the program a pseudo-terminal; its output is what a user sees.
    QProcess tty;
    tty.start(QStringLiteral("script"),
              {QStringLiteral("-qec"), command + QStringLiteral(" logfile=") + LogFile(), QStringLiteral("/dev/null")});
    ASSERT_TRUE(tty.waitForFinished(120000));
    const QString seen = QString::fromLocal8Bit(tty.readAllStandardOutput());
    EXPECT_EQ(tty.exitCode(), 0) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("\r%1  ").arg(collections.last()))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("20000 of 20000 rows"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QLatin1String(" rows/s  0 rejected  "))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QLatin1String("item"))) << seen.toStdString();
    const QRegularExpression summary(QStringLiteral("\\n%1 +20000 +20000 +0 +[0-9.]+  ok\\r?\\ntotal +20000 +20000 +0 "
                                                    "+[0-9.]+  1 of 1 ok")
                                         .arg(collections.last()));
    EXPECT_TRUE(summary.match(seen).hasMatch()) << seen.toStdString();

    // quiet=1 on the same terminal: neither.
    Sql(QStringLiteral("truncate ${schema}.t"));
    QProcess quiet;
    quiet.start(QStringLiteral("script"),
                {QStringLiteral("-qec"), command + QStringLiteral(" quiet=1 logfile=") + LogFile(),
                 QStringLiteral("/dev/null")});
    ASSERT_TRUE(quiet.waitForFinished(120000));
    const QString quietSeen = QString::fromLocal8Bit(quiet.readAllStandardOutput());
    EXPECT_EQ(quiet.exitCode(), 0) << quietSeen.toStdString();
    EXPECT_TRUE(quietSeen.trimmed().isEmpty()) << quietSeen.toStdString();
    EXPECT_EQ(Count(), 20000);

    Sql(QStringLiteral("truncate ${schema}.t"));
    const QString errFile = dir.filePath(QStringLiteral("stderr.txt"));
    QProcess piped;
    piped.setStandardErrorFile(errFile);
    piped.start(program(), args + QStringList{QStringLiteral("logfile=") + LogFile()});
    ASSERT_TRUE(piped.waitForFinished(120000));
    EXPECT_EQ(piped.exitCode(), 0);
    const QByteArray err = testsupport::ReadAll(errFile);
    const QByteArray out = piped.readAllStandardOutput();
    EXPECT_TRUE(err.isEmpty()) << err.constData();
    EXPECT_TRUE(out.isEmpty()) << out.constData();
    EXPECT_EQ(Count(), 20000);
}

// SSH host keys the Linux way: an unattended run refuses an unknown key and
// names the command that accepts it; that command keeps it; a key in the
// user's ~/.ssh/known_hosts is trusted; a changed key stays refused.
TEST_F(CommandLineTest, SshHostKeysFromTheCommandLineAndTheUsersKnownHosts)
{
    const QString host = testsupport::ServerEnv("TARNWELL_SSH_HOST");
    const QString port = testsupport::ServerEnv("TARNWELL_SSH_PORT");
    const QString collection = Docs(QStringLiteral("ssh"), {QStringLiteral(R"({"k": 5, "name": "t", "city": "s"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, name text, city text)"));
    // Both logons from the session's own sections, the target through the tunnel.
    const QString session = dir.filePath(QStringLiteral("ssh.uld"));
    testsupport::WriteAll(
        session,
        Fill(QStringLiteral("[SourceDB]\r\nHost=%1\r\nPort=%2\r\nDatabase=tarnwell_test\r\n"
                            "[TargetDB]\r\nServer=127.0.0.1\r\nPort=%3\r\nUsername=%4\r\nPassword=%5\r\n"
                            "PasswordEncrypted=0\r\nDatabase=%6\r\nUseUnicode=1\r\nUseSSH=1\r\nSSHHost=%7\r\n"
                            "SSHPort=%8\r\nSSHUserName=%9\r\n")
                 .arg(testsupport::ServerEnv("TARNWELL_MONGO_HOST"), testsupport::ServerEnv("TARNWELL_MONGO_PORT"),
                      testsupport::ServerEnv("TARNWELL_PG_PORT"), testsupport::ServerEnv("TARNWELL_PG_USER"),
                      PgPassword(), testsupport::ServerEnv("TARNWELL_PG_DATABASE"), host, port,
                      testsupport::ServerEnv("TARNWELL_SSH_USER"))
             + QStringLiteral("SSHPassword=%1\r\nSSHPasswordEncrypted=0\r\n[Convert]\r\n")
                   .arg(testsupport::ServerEnv("TARNWELL_SSH_PASSWORD"))
             + KindKeys(QStringLiteral("uld"))
             + QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=0\r\n"
                              "DestFields=k;;;|name;;;|city;;;\r\n")
                   .arg(collection))
            .toUtf8());
    // Each case its own home: Tarnwell's known hosts and the user's own.
    int homes = 0;
    const auto home = [&](const QByteArray& userKnownHosts) {
        const QString h = dir.filePath(QStringLiteral("home%1").arg(++homes));
        QDir().mkpath(h + QStringLiteral("/.ssh"));
        QDir().mkpath(h + QStringLiteral("/data"));
        if (!userKnownHosts.isEmpty())
            testsupport::WriteAll(h + QStringLiteral("/.ssh/known_hosts"), userKnownHosts);
        return QStringList{QStringLiteral("HOME=") + h, QStringLiteral("XDG_DATA_HOME=") + h + QStringLiteral("/data")};
    };
    const auto run = [&](const QStringList& env) {
        const QString log = LogFile();
        const Ran r = runProgram({QStringLiteral("session=") + session, QStringLiteral("logfile=") + log}, env);
        return Outcome{r.exitCode, QString::fromUtf8(testsupport::ReadAll(log)), r.err};
    };

    const QStringList first = home(QByteArray());
    const QString tarnwellFile =
        first.at(1).mid(int(qstrlen("XDG_DATA_HOME="))) + QStringLiteral("/Tarnwell/known_hosts");
    const Outcome unknown = run(first);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.log.contains(QStringLiteral("Accept it once with \"tarnwell --accept-host-key=%1:%2\" (it is "
                                                    "kept in \"%3\")")
                                         .arg(host, port, tarnwellFile)))
        << unknown.log.toStdString();
    EXPECT_EQ(Count(), 0);

    // The server's key as ssh keeps it, and its fingerprint.
    const QList<QByteArray> key = testsupport::ReadAll(testsupport::ServerEnv("TARNWELL_SSH_HOST_KEY")).split(' ');
    ASSERT_GE(key.size(), 2);
    const QString fingerprint = QStringLiteral("SHA256:")
        + QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromBase64(key.at(1).trimmed()),
                                                       QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::OmitTrailingEquals));

    // Without a terminal nobody compares the fingerprint: only the one given
    // is accepted.
    const QString accept = QStringLiteral("--accept-host-key=%1:%2").arg(host, port);
    const Ran unasked = runProgram({accept}, first);
    EXPECT_EQ(unasked.exitCode, 2);
    EXPECT_TRUE(unasked.err.contains(QLatin1String("give the fingerprint you expect"))) << unasked.err.toStdString();
    const Ran wrong = runProgram({accept + QStringLiteral("=SHA256:AAAA")}, first);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(
        wrong.err.contains(QStringLiteral("has the fingerprint %1, not the SHA256:AAAA given").arg(fingerprint)))
        << wrong.err.toStdString();
    EXPECT_FALSE(QFile::exists(tarnwellFile));
    const Ran accepted = runProgram({accept + QLatin1Char('=') + fingerprint}, first);
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
    EXPECT_TRUE(accepted.out.contains(QStringLiteral("is accepted and kept in \"%1\"").arg(tarnwellFile)))
        << accepted.out.toStdString();
    EXPECT_TRUE(
        runProgram({accept + QLatin1Char('=') + fingerprint}, first).out.contains(QLatin1String("is known already")));
    EXPECT_EQ(QFileInfo(tarnwellFile).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    const Outcome known = run(first);
    EXPECT_EQ(known.exitCode, 0) << known.log.toStdString();
    EXPECT_EQ(Count(), 1);

    // The server's key as ssh keeps it, in the user's own file.
    const QByteArray hostField = QStringLiteral("[%1]:%2 ").arg(host, port).toUtf8();
    const QByteArray keyLine = hostField + key.at(0) + ' ' + key.at(1).trimmed() + '\n';
    const Outcome fromSsh = run(home(keyLine));
    EXPECT_EQ(fromSsh.exitCode, 0) << fromSsh.log.toStdString();
    EXPECT_EQ(Count(), 2);

    // A key marked @revoked is refused, even where another line knows it.
    const Outcome revoked = run(home(keyLine + "@revoked * " + key.at(0) + ' ' + key.at(1).trimmed() + '\n'));
    EXPECT_EQ(revoked.exitCode, 1);
    EXPECT_TRUE(revoked.log.contains(QLatin1String("is marked @revoked"))) << revoked.log.toStdString();
    EXPECT_EQ(Count(), 2);

    const Outcome changed =
        run(home(hostField + "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJdD7y3aLq454yWBdwLWbieU1ebz9/cu7/QEXn9OIeZJ\n"));
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(changed.log.contains(QLatin1String("has changed since it was accepted"))) << changed.log.toStdString();
    EXPECT_EQ(Count(), 2);
}
