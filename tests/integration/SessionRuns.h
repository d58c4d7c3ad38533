#pragma once

// A fixture for whole command-line runs of session files against the test
// servers: documents in, a session file written as the wizard writes it, the
// program run as a scheduled task runs it, and the rows, the log and the exit
// code to check.
#include "TestServerLogon.h"
#include "app/App.h"
#include "engine/DataReader.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableItemMapOptions.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"
#include "support/TestSupport.h"

#include <mongoc/mongoc.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

struct Outcome {
    int exitCode = -1;
    QString log;
    QString err; // what the program wrote to standard error
};

class SessionRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TApp::SetArguments({QStringLiteral("tarnwell")});
        TTarnwell::Instance();
        suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);
        schema = QStringLiteral("tw_values_") + suffix;
        ASSERT_TRUE(MongoObjectFactory().GetLogon().LogonFromParams(
            TestMongoLogonParams(QStringLiteral("tarnwell_test"), testsupport::ServerEnv)));
        ASSERT_TRUE(DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams(testsupport::ServerEnv)));
        Sql(QStringLiteral("create schema ${schema}"));
    }
    void TearDown() override
    {
        try {
            Sql(QStringLiteral("drop schema ${schema} cascade"));
            for (const QString& c : collections)
                MongoObjectFactory().GetConnection().RunCommand(QStringLiteral("{drop: \"%1\"}").arg(c));
        } catch (const std::exception&) {}
        TApp::FreeInstance();
    }

    // ${schema} and ${s} (the test's suffix) filled in.
    QString Fill(QString text) const
    {
        return text.replace(QLatin1String("${schema}"), schema).replace(QLatin1String("${s}"), suffix);
    }
    void Sql(const QString& sql) { DBObjectFactory().GetConnection().Execute(Fill(sql)); }
    // The rows of a query, cells joined by "|", NULL as <null>.
    QStringList Rows(const QString& sql)
    {
        QStringList rows;
        for (const QVariantList& r : DBObjectFactory().GetConnection().Query(Fill(sql)).Rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }
    // Documents in canonical extended JSON into the collection name + "_" + suffix.
    QString Docs(const QString& name, const QStringList& json)
    {
        return Insert(name, json, [](mongoc_collection_t* coll, const bson_t* doc) {
            bson_error_t error;
            EXPECT_TRUE(mongoc_collection_insert_one(coll, doc, nullptr, nullptr, &error)) << error.message;
        });
    }
    // Many documents in one bulk write, for collections of thousands.
    QString ManyDocs(const QString& name, const QStringList& json)
    {
        mongoc_bulk_operation_t* bulk = nullptr;
        const QString collection = Insert(name, json, [&bulk](mongoc_collection_t* coll, const bson_t* doc) {
            if (!bulk)
                bulk = mongoc_collection_create_bulk_operation_with_opts(coll, nullptr);
            bson_error_t error;
            EXPECT_TRUE(mongoc_bulk_operation_insert_with_opts(bulk, doc, nullptr, &error)) << error.message;
        });
        if (bulk) {
            bson_error_t error;
            EXPECT_NE(mongoc_bulk_operation_execute(bulk, nullptr, &error), 0u) << error.message;
            mongoc_bulk_operation_destroy(bulk);
        }
        return collection;
    }
    // Each document parsed and handed to insert with the collection.
    template <class InsertOne>
    QString Insert(const QString& name, const QStringList& json, InsertOne insert)
    {
        const QString collection = name + QLatin1Char('_') + suffix;
        collections << collection;
        mongoc_collection_t* coll = mongoc_client_get_collection(MongoObjectFactory().GetConnection().Client(),
                                                                 "tarnwell_test", collection.toUtf8().constData());
        for (const QString& text : json) {
            bson_error_t error;
            const QByteArray utf8 = text.toUtf8();
            bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(utf8.constData()), utf8.size(), &error);
            EXPECT_NE(doc, nullptr) << error.message << ": " << text.toStdString();
            if (!doc)
                continue;
            insert(coll, doc);
            bson_destroy(doc);
        }
        mongoc_collection_destroy(coll);
        return collection;
    }
    // Empties a collection this test made.
    void ClearDocs(const QString& collection)
    {
        MongoObjectFactory().GetConnection().RunCommand(
            QStringLiteral("{delete: \"%1\", deletes: [{q: {}, limit: 0}]}").arg(collection));
    }
    // Column names in the order the reader lists a document's fields.
    static QString HashOrder(QStringList names, const QString& entry = QStringLiteral("%1;;;"))
    {
        SortByNameHash(names);
        QStringList entries;
        for (const QString& n : names)
            entries << entry.arg(n);
        return entries.join(QLatin1Char('|'));
    }

    // The keys the wizard writes first for each kind of session.
    static QString KindKeys(const QString& extension)
    {
        if (extension == QLatin1String("uld"))
            return QStringLiteral(
                "ConvertType=MongoCollectionToTable\r\nSourceType=MongoCollection\r\nDestType=Table\r\n");
        if (extension == QLatin1String("uls"))
            return QStringLiteral(
                "ConvertType=MongoCollectionSetToTable\r\nSourceType=MongoCollectionSet\r\nDestType=Table\r\n");
        if (extension == QLatin1String("ula"))
            return QStringLiteral("ConvertType=MongoCollectionSetToTableSet\r\nSourceType=MongoCollectionSet\r\n"
                                  "DestType=TableSet\r\n");
        return QString();
    }

    // Writes the [Convert] section into a session file of the given kind and
    // runs it as a scheduled task would, logging on from parameters.
    Outcome Run(const QString& extension, const QString& convert, const QStringList& env = {},
                const QString& database = QStringLiteral("tarnwell_test"))
    {
        const QString file = dir.filePath(QStringLiteral("run%1.%2").arg(++runs).arg(extension));
        testsupport::WriteAll(file, Fill(QStringLiteral("[Convert]\r\n") + KindKeys(extension) + convert).toUtf8());
        return RunFile(file, env, database);
    }
    // The program's arguments for a run of the file: the session, the log,
    // the test servers' logons (unless logon is false) and extra parameters.
    QStringList RunArgs(const QString& file, const QString& logFile, bool logon = true,
                        const QString& database = QStringLiteral("tarnwell_test"), const QStringList& extra = {}) const
    {
        QStringList args = {QStringLiteral("session=") + file, QStringLiteral("logfile=") + logFile};
        // The prefixed names: the plain ones would feed the MongoDB logon too.
        if (logon) {
            args << TestMongoLogonParams(database, testsupport::ServerEnv).Lines();
            StringList target = TestPostgresLogonParams(testsupport::ServerEnv);
            for (const QString& p : targetOverrides)
                target.SetValue(StringList::NameOf(p), StringList::ValueOf(p));
            for (const QString& p : target.Lines())
                args << QStringLiteral("postgres_") + p;
        }
        return args + extra;
    }
    // logFileName: where the log goes (a file of the test's folder when empty);
    // extra: further parameters (resume=1 …).
    Outcome RunFile(const QString& file, const QStringList& env = {},
                    const QString& database = QStringLiteral("tarnwell_test"), bool logon = true,
                    const QString& logFileName = QString(), const QStringList& extra = {})
    {
        ++runs;
        const QString logFile =
            logFileName.isEmpty() ? dir.filePath(QStringLiteral("run%1.log").arg(runs)) : logFileName;
        const QStringList args = RunArgs(file, logFile, logon, database, extra);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& e : env)
            environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        // Another build can be checked against these cases by naming its program.
        process.start(qEnvironmentVariable("TARNWELL_TEST_EXECUTABLE", QStringLiteral(TARNWELL_EXECUTABLE)), args);
        Outcome o;
        if (!process.waitForFinished(120000))
            return o;
        o.exitCode = process.exitCode();
        o.log = QString::fromUtf8(testsupport::ReadAll(logFile));
        o.err = QString::fromUtf8(process.readAllStandardError());
        return o;
    }

    // Target logon parameters that replace the test server's (name=value,
    // without the "postgres_" prefix).
    QStringList targetOverrides;
    QString suffix;
    QString schema;
    QStringList collections;
    QTemporaryDir dir;
    int runs = 0;
};
