#include "cmdline/BatchFile.h"
#include "cmdline/CmdLineProcessor.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "postgres/DBObjectFactory.h"
#include "session/SessionObjectFactory.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(BatchFile, ProposedNamesValidationAndScriptText)
{
    QList<TLogonBatchOptions> shown;
    TLogonBatchFileCreator creator;
    creator.ShowWindow = [&](TLogonBatchOptions& o) {
        shown << o;
        return true;
    };
    EXPECT_TRUE(creator.ExecuteForSession(QStringLiteral("/data/nightly.uld/orders.uld")));
    EXPECT_EQ(creator.Options().LogFileName, QStringLiteral("/data/nightly.uld/orders.log"));
    EXPECT_EQ(creator.Options().BatchFileName, QStringLiteral("/data/nightly.uld/orders.sh"));
    EXPECT_TRUE(creator.Execute());
    EXPECT_TRUE(shown.last().SessionFileName.isEmpty());

    QTemporaryDir dir;
    TMongoLogonOption mongo;
    mongo.Host = QStringLiteral("db1");
    mongo.Password = QStringLiteral("s3cret\"x");
    TLogonBatchOptions options;
    options.Source = &mongo;
    options.SessionFileName = dir.filePath(QStringLiteral("s.uld"));
    options.BatchFileName = dir.filePath(QStringLiteral("s.sh"));
    EXPECT_FALSE(options.Validate());
    EXPECT_EQ(options.ErrorMessage, QStringLiteral("Please enter log file name."));
    EXPECT_FALSE(QFile::exists(options.BatchFileName));
    mongo.Host.clear();
    EXPECT_FALSE(options.Validate());
    EXPECT_EQ(options.ErrorMessage, QStringLiteral("Please enter Host (hostname or ip)."));
    TLogonBatchOptions empty;
    EXPECT_FALSE(empty.Validate());
    EXPECT_EQ(empty.ErrorMessage, QStringLiteral("Please enter sessoin file name."));

    EXPECT_EQ(options.GetSourceTypeText(), QStringLiteral("Mongo (Source DB)"));
    EXPECT_TRUE(options.GetSourceOptionText().contains(QStringLiteral("mongo_password=\"******\"")))
        << qPrintable(options.GetSourceOptionText());
    EXPECT_FALSE(options.GetSourceOptionText().contains(QStringLiteral("s3cret")));

    // The line a shell runs: paths stay paths even with $, ` or quotes in them.
    options.ExecutablePath = QStringLiteral("/opt/tarnwell/tarnwell");
    options.SessionFileName = QStringLiteral("/home/u/$(rm -rf ~)`x`.uld");
    options.LogFileName = QStringLiteral("/home/u/a \"b\".log");
    EXPECT_EQ(options.CommandLine(),
              QStringLiteral("\"/opt/tarnwell/tarnwell\"  session=\"/home/u/\\$(rm -rf ~)\\`x\\`.uld\" "
                             "logfile=\"/home/u/a \\\"b\\\".log\""));

    // The script and the session it writes: the password is in neither in
    // the clear (the session keeps it enciphered), even inside a URI.
    mongo.Host = QStringLiteral("db1");
    mongo.Uri = QStringLiteral("mongodb://loader:s3cret%22x@db1,db2/shop?replicaSet=rs0");
    TLogonBatchOptions written;
    written.Source = &mongo;
    written.SessionFileName = dir.filePath(QStringLiteral("w.uld"));
    written.BatchFileName = dir.filePath(QStringLiteral("w.sh"));
    written.LogFileName = dir.filePath(QStringLiteral("w.log"));
    written.ExecutablePath = QStringLiteral("/usr/bin/tarnwell");
    written.CreateBatchFile();
    const QByteArray script = testsupport::ReadAll(written.BatchFileName);
    const QByteArray session = testsupport::ReadAll(written.SessionFileName);
    EXPECT_TRUE(script.contains("session=")) << script.constData();
    for (const QByteArray& text : {script, session})
        for (const char* secret : {"s3cret", "password="})
            EXPECT_FALSE(text.contains(secret)) << secret << " in:\n" << text.constData();
    EXPECT_TRUE(session.contains("Uri=mongodb://loader@db1,db2/shop?replicaSet=rs0")) << session.constData();
    // Both are their owner's alone.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(written.BatchFileName).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(QFileInfo(written.BatchFileName).permissions() & QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(written.SessionFileName).permissions() & others, QFile::Permissions());
}

TEST(CmdLineParams, QuotesAndBlanks)
{
    const struct {
        const char* argument;
        const char* normalized;
    } cases[] = {
        {"session=/a/b.uld", "session=/a/b.uld"},
        {"\"logfile= /tmp/x y.log \"", "logfile=/tmp/x y.log"},
        {"logfile=\" /tmp/x.log \"", "logfile=/tmp/x.log"},
        {" Mongo_Port = 27017 ", "Mongo_Port=27017"},
        {"flag", "flag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCmdLineProcessor::NormalizeParam(QString::fromUtf8(c.argument)), QString::fromUtf8(c.normalized))
            << c.argument;

    // The first of a repeated name counts; names match without case.
    TCmdLineProcessor processor({QStringLiteral("SESSION=/first.uld"), QStringLiteral("session=/second.uld")});
    ASSERT_TRUE(processor.ParseParams());
    processor.InitParams();
    EXPECT_EQ(processor.Param(QStringLiteral("session")), QStringLiteral("/first.uld"));
    EXPECT_TRUE(processor.LogFileName().isEmpty());

    TMongoToDBSessionObjectFactory sessions;
    TMongoObjectFactory mongo;
    TDBObjectFactory db(QStringLiteral("Postgres"));
    TMongoToDBCmdLineProcessor byName({QStringLiteral("mongo_database=x")}, sessions, mongo, db);
    byName.ParseParams();
    EXPECT_TRUE(byName.UseParamsForLogon());
    TMongoToDBCmdLineProcessor fileOnly({QStringLiteral("session=/s.uld"), QStringLiteral("logfile=/l.log")}, sessions,
                                        mongo, db);
    fileOnly.ParseParams();
    EXPECT_FALSE(fileOnly.UseParamsForLogon());
}
