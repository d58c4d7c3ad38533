// Secrets kept as the user chose, files only their owner reads, nothing from
// outside turned into SQL or log lines: whole runs against the test servers,
// checked by the files they leave, the rows, the log and the exit code.
#include "SessionRuns.h"
#include "mongo/MongoLogonOption.h"
#include "platform/SSHConnection.h"
#include "postgres/DBLogonOption.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SecretsAndFilesTest : public SessionRunTest {
protected:
    static int Mode(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    QString Session(const QString& collection, const QString& extra = QString(), int loadType = 0)
    {
        const QString file = dir.filePath(QStringLiteral("s%1.uld").arg(++runs));
        testsupport::WriteAll(
            file,
            Fill(QStringLiteral("[Convert]\r\n") + KindKeys(QStringLiteral("uld"))
                 + QStringLiteral("SourceCollection=%1\r\nDestSchema=${schema}\r\nDestTable=t\r\nLoadType=%2\r\n")
                       .arg(collection)
                       .arg(loadType)
                 + extra)
                .toUtf8());
        return file;
    }
};

// The files a run writes hold the data: a new log, the rejected rows and a SQL
// file are their owner's alone, and the folders Tarnwell makes for them too.
TEST_F(SecretsAndFilesTest, OutputFilesAreTheOwnersAlone)
{
    const QString c = Docs(QStringLiteral("private"),
                           {QStringLiteral(R"({"k": 1, "n": "5"})"), QStringLiteral(R"({"k": 2, "n": "five"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, n integer)"));
    const QString log = dir.filePath(QStringLiteral("logs/new.log"));
    QDir().mkpath(QFileInfo(log).absolutePath());
    const Outcome o =
        RunFile(Session(c, QStringLiteral("DestFields=k;;;|n;;;\r\n")), {}, QStringLiteral("tarnwell_test"), true, log);
    EXPECT_EQ(o.exitCode, 1) << o.log.toStdString();
    EXPECT_EQ(Mode(log), 0600);
    const QString bad = TDataReader::BadFileNameFor(c);
    EXPECT_EQ(Mode(bad), 0600);
    EXPECT_EQ(Mode(QFileInfo(bad).absolutePath()), 0700);

    const QString script = dir.filePath(QStringLiteral("new/folder/out.sql"));
    const Outcome file =
        RunFile(Session(c, QStringLiteral("DestFields=k;;;|n;;;\r\nSaveToSql=1\r\nSaveToSqlFile=%1\r\n").arg(script)));
    EXPECT_TRUE(QFile::exists(script)) << file.log.toStdString();
    EXPECT_EQ(Mode(script), 0600);
    EXPECT_EQ(Mode(dir.filePath(QStringLiteral("new"))), 0700);
    EXPECT_EQ(Mode(dir.filePath(QStringLiteral("new/folder"))), 0700);
}

// A link planted where an output file goes is never written through, and a
// file of another user is never written into.
TEST_F(SecretsAndFilesTest, NothingIsWrittenThroughALinkOrIntoAnotherUsersFile)
{
    const QString c = Docs(QStringLiteral("links"), {QStringLiteral(R"({"k": 1})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer)"));
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    testsupport::WriteAll(victim, "precious\n");

    const QString linkedLog = dir.filePath(QStringLiteral("linked.log"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(linkedLog).constData()), 0);
    const Outcome throughLink = RunFile(Session(c, QStringLiteral("DestFields=k;;;\r\n")), {},
                                        QStringLiteral("tarnwell_test"), true, linkedLog);
    EXPECT_EQ(throughLink.exitCode, 2);
    EXPECT_TRUE(throughLink.err.contains(QLatin1String("symbolic link"))) << throughLink.err.toStdString();
    EXPECT_EQ(testsupport::ReadAll(victim), QByteArray("precious\n"));

    if (::geteuid() == 0) { // only root can give a file to another user
        const QString foreign = dir.filePath(QStringLiteral("foreign.log"));
        testsupport::WriteAll(foreign, "theirs\n");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        const Outcome intoForeign = RunFile(Session(c, QStringLiteral("DestFields=k;;;\r\n")), {},
                                            QStringLiteral("tarnwell_test"), true, foreign);
        EXPECT_EQ(intoForeign.exitCode, 2);
        EXPECT_TRUE(intoForeign.err.contains(QLatin1String("belongs to another user")))
            << intoForeign.err.toStdString();
        EXPECT_EQ(testsupport::ReadAll(foreign), QByteArray("theirs\n"));
    }

    // A SQL file's name taken by a link: the link is set aside, a new file written.
    const QString script = dir.filePath(QStringLiteral("out.sql"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(script).constData()), 0);
    const Outcome file =
        RunFile(Session(c, QStringLiteral("DestFields=k;;;\r\nSaveToSql=1\r\nSaveToSqlFile=%1\r\n").arg(script)));
    EXPECT_EQ(file.exitCode, 0) << file.log.toStdString();
    EXPECT_EQ(testsupport::ReadAll(victim), QByteArray("precious\n"));
    EXPECT_FALSE(QFileInfo(script).isSymLink());
    const QByteArray written = testsupport::ReadAll(script); // UTF-16LE, the SQL file's default
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(written.constData()), written.size() / 2)
                    .contains(QLatin1String("insert into")))
        << file.log.toStdString();
}

// A session file that is no regular file is refused before it is read; the
// run never waits on a FIFO.
TEST_F(SecretsAndFilesTest, ASessionThatIsNoRegularFileIsRefused)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo.uld"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    const Outcome o = RunFile(fifo);
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.log.contains(QStringLiteral("\"%1\" is not a regular file").arg(fifo))) << o.log.toStdString();
}

// Secrets inside a connection string reach neither the log nor stderr when
// the logon fails, and never a saved file.
TEST_F(SecretsAndFilesTest, ConnectionStringSecretsStayHidden)
{
    const QString uri = QStringLiteral("mongodb://127.0.0.1:1/tarnwell_test?tlsCertificateKeyFilePassword=k3ySecret"
                                       "&authMechanismProperties=AWS_SESSION_TOKEN:t0kSecret"
                                       "&serverSelectionTimeoutMS=300");
    const QString file = dir.filePath(QStringLiteral("uri.uld"));
    testsupport::WriteAll(file,
                          (QStringLiteral("[SourceDB]\r\nUri=") + uri + QStringLiteral("\r\n")).toUtf8()
                              + testsupport::ReadAll(Session(QStringLiteral("none"))));
    const Outcome o = RunFile(file, {}, QStringLiteral("tarnwell_test"), false);
    EXPECT_EQ(o.exitCode, 1) << o.log.toStdString() << o.err.toStdString();
    EXPECT_TRUE(o.log.contains(QLatin1String("127.0.0.1:1")))
        << "the failure names the server: " << o.log.toStdString();
    for (const QString& text : {o.log, o.err})
        for (const char* secret : {"k3ySecret", "t0kSecret"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();

    TMongoLogonOption option;
    option.Uri = uri;
    option.SavePassword = true;
    const QString saved = dir.filePath(QStringLiteral("saved.uld"));
    option.SaveToIniFile(saved, QStringLiteral("SourceDB"));
    const QByteArray text = testsupport::ReadAll(saved);
    EXPECT_TRUE(text.contains("127.0.0.1:1")) << text.toStdString();
    EXPECT_FALSE(text.contains("k3ySecret") || text.contains("t0kSecret")) << text.toStdString();
}

// A date format reaches a statement only as a picture: one that would carry
// SQL of its own is refused when the session is read, in a load and in a SQL
// file, and nothing runs.
TEST_F(SecretsAndFilesTest, DateFormatsAreOnlyPictures)
{
    const QString c = Docs(QStringLiteral("formats"), {QStringLiteral(R"({"k": 1, "d": "2015-03-04"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, d date)"));
    Sql(QStringLiteral("create table ${schema}.canary (k integer)"));
    // Neither holds a separator of the field list ('|' or ';'), which would be
    // refused as a field list first.
    for (const QString& format :
         {QStringLiteral("to_date(ParamName, 'YYYY') + (select count(*) from pg_class)"),
          QStringLiteral("YYYY-MM-DD')::date + (select count(*) from pg_class)::int + date('")}) {
        for (const QString& extra :
             {QString(),
              QStringLiteral("SaveToSql=1\r\nSaveToSqlFile=%1\r\n").arg(dir.filePath(QStringLiteral("f.sql")))}) {
            const Outcome o = RunFile(Session(c, QStringLiteral("DestFields=k;;;|d;;%1;\r\n").arg(format) + extra));
            EXPECT_EQ(o.exitCode, 1);
            EXPECT_TRUE(o.log.contains(QLatin1String("is no date picture"))) << o.log.toStdString();
            EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.canary")), QStringList{QStringLiteral("0")});
            EXPECT_EQ(Rows(QStringLiteral("select count(*) from ${schema}.t")), QStringList{QStringLiteral("0")});
        }
    }
}

// No value forges a line of the log: a line break inside a value starts a
// continuation, never a line of its own.
TEST_F(SecretsAndFilesTest, NoValueForgesALogLine)
{
    const QString c = Docs(QStringLiteral("forge"),
                           {QStringLiteral(R"({"k": 1, "n": "x\r\n[2026-01-01 00:00:00:000] End Convert\n)"
                                           R"([2026-01-01 00:00:00:000] 0 rows can not convert\u001b[2J"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer, n integer)"));
    const Outcome o = RunFile(Session(c, QStringLiteral("DestFields=k;;;|n;;;\r\n")));
    EXPECT_EQ(o.exitCode, 1);
    for (const QString& line : o.log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        EXPECT_FALSE(line.startsWith(QLatin1String("[2026-01-01"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
        EXPECT_TRUE(line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1String("  ")))
            << "a line of its own or a continuation: " << line.toStdString();
    }
    EXPECT_TRUE(o.log.contains(QLatin1String("\\x1B[2J"))) << o.log.toStdString();
}

// A column whose quoted name looks like a statement's parameter keeps its
// own values, also where an Upsert with a repeated key goes row by row.
TEST_F(SecretsAndFilesTest, QuotedNamesAreNeverParameters)
{
    const QString c = Docs(QStringLiteral("quoted"),
                           {QStringLiteral(R"({"k": 1, "v": "one", "a :p_v_0": "kept"})"),
                            QStringLiteral(R"({"k": 1, "v": "two", "a :p_v_0": "kept"})")});
    Sql(QStringLiteral("create table ${schema}.t (k integer primary key, v text, \"a :p_v_0\" text)"));
    const Outcome upsert =
        RunFile(Session(c, QStringLiteral("DestFields=k;;;|v;;;|a :p_v_0;;;\r\nUpdateKey=k\r\n"), 3));
    EXPECT_EQ(Rows(QStringLiteral("select k, v, \"a :p_v_0\" from ${schema}.t")),
              QStringList{QStringLiteral("1|two|kept")})
        << upsert.log.toStdString();
    EXPECT_EQ(upsert.exitCode, 0) << upsert.log.toStdString();
}

// The tunnel's local port takes only the connection Tarnwell itself makes:
// another program that connects to it is turned away at once.
TEST_F(SecretsAndFilesTest, TheTunnelTakesOnlyTarnwellsOwnConnection)
{
    TPostgresDBLogonOption o;
    const StringList env = TestPostgresLogonParams(testsupport::ServerEnv);
    o.LoadFromParams(env);
    o.Server = QStringLiteral("unreachable.invalid");
    o.UseSSH = true;
    o.SSHOption().SSHHost = testsupport::ServerEnv("TARNWELL_SSH_HOST");
    o.SSHOption().SSHPort = testsupport::ServerEnv("TARNWELL_SSH_PORT").toInt();
    o.SSHOption().SSHUserName = testsupport::ServerEnv("TARNWELL_SSH_USER");
    o.SSHOption().SSHPassword = testsupport::ServerEnv("TARNWELL_SSH_PASSWORD");
    o.SSHOption().SSHSavePassword = true;
    o.SavePassword = true;
    const QString file = dir.filePath(QStringLiteral("tunnel.uld"));
    o.SaveToIniFile(file, QStringLiteral("TargetDB"));
    TDBLogon& logon = DBObjectFactory().GetLogon();
    logon.Logoff();
    logon.Tunnel().ConfirmHostKey = [](const QString&) { return true; };
    ASSERT_TRUE(logon.LogonFromIni(file, QStringLiteral("TargetDB")));
    const int port = logon.Tunnel().LocalPort;

    // Another program connects and sends a startup packet: it gets no answer
    // but its connection closed.
    QProcess other;
    other.start(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"),
         QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 || exit 3; printf '\\0\\0\\0\\x08\\x04\\xd2\\x16\\x2f' >&3; "
                        "timeout 20 cat <&3 | wc -c")
             .arg(port)});
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(other.readAllStandardOutput()).trimmed(), QStringLiteral("0"))
        << "the server answered another program through the tunnel";
    EXPECT_EQ(other.exitCode(), 0);
    // Tarnwell's own connection goes on.
    EXPECT_EQ(DBObjectFactory().GetConnection().Query(QStringLiteral("select 1")).Rows.size(), 1);
    logon.Logoff();
    ASSERT_TRUE(logon.LogonFromParams(TestPostgresLogonParams(testsupport::ServerEnv)));
}

} // namespace
