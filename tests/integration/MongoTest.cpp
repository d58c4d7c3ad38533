// The MongoDB source against the test FerretDB server.
#include "TestServerLogon.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "engine/Outputer.h"
#include "mongo/MongoClasses.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoReader.h"
#include "mongo/MongoSourceOptions.h"
#include "mongo/MongoUtil.h"
#include "mongo/ReadRange.h"
#include "session/ConvertSession.h"
#include "session/SessionExecutor.h"
#include "session/SessionObjectFactory.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <mongoc/mongoc.h>

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using testsupport::MessageOf;
using testsupport::ServerEnv;

namespace {

// Fixture for every test here: each test gets its own randomly named collection in the
// tarnwell_test database, a logged-on connection, and a convert factory registered for sessions.
// TearDown undoes the registration and drops the collection.
class MongoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Id128 gives 32 hex digits with no braces. Ten of them give names such as items_ followed
        // by ten hex characters, so tests never see each other's documents.
        collection = QStringLiteral("items_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        // A fatal failure here stops SetUp, and gtest then skips the test body. TearDown still
        // runs.
        ASSERT_TRUE(
            factory.GetLogon().LogonFromParams(TestMongoLogonParams(QStringLiteral("tarnwell_test"), ServerEnv)));
        // The convert factory keeps a pointer to the factory's connection. factory is declared
        // before convert, so it is destroyed after it and the pointer stays valid for convert's
        // whole life.
        convert = std::make_unique<TMongoConvertObjectFactory>(&factory.GetConnection());
        // Sessions made by this test read through this test's connection.
        RegisterMongoSourceClasses(convert.get());
    }
    void TearDown() override
    {
        // Resets the registration from SetUp to null before convert is destroyed with the fixture,
        // so a later test cannot reach a factory that no longer exists.
        RegisterMongoSourceClasses(nullptr);
        // The drop can fail, for example when the collection was never created or logon failed.
        // Its error is swallowed because TearDown must not throw.
        try {
            factory.GetConnection().RunCommand(QStringLiteral("{drop: \"%1\"}").arg(collection));
        } catch (const std::exception&) {}
    }
    // Documents {n, name, price, tags, when} for n = 0 … count − 1.
    void Seed(int count)
    {
        // The collection handle is released at the end of Seed.
        mongoc_collection_t* coll = mongoc_client_get_collection(factory.GetConnection().Client(), "tarnwell_test",
                                                                 collection.toUtf8().constData());
        // Pointers held as void*: bson_t's alignment attribute does not survive as a template argument.
        std::vector<const void*> docs;
        // For count = 3 this inserts n = 0, 1, 2. For n = 2 that gives name "item 2", price 3.0,
        // tags ["a", 2], and when 2000 ms after n = 0. BCON_NEW allocates each document, and the
        // loop after the insert frees them.
        for (int n = 0; n < count; ++n)
            docs.push_back(BCON_NEW("n", BCON_INT32(n), "name",
                                    BCON_UTF8(QStringLiteral("item %1").arg(n).toUtf8().constData()), "price",
                                    BCON_DOUBLE(n * 1.5), "tags", "[", BCON_UTF8("a"), BCON_INT32(n), "]", "when",
                                    BCON_DATE_TIME(1709251200000 + n * 1000LL)));
        bson_error_t error;
        // ok is kept and asserted only after the documents and the handle are freed. An ASSERT
        // returns from Seed at once, so checking earlier would leak them on failure.
        const bool ok = mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(docs.data()), docs.size(),
                                                      nullptr, nullptr, &error);
        for (const void* d : docs)
            bson_destroy(const_cast<bson_t*>(static_cast<const bson_t*>(d)));
        mongoc_collection_destroy(coll);
        ASSERT_TRUE(ok) << error.message;
    }
    // Builds an unopened reader. Tests pass "Table" with "coll.find()" text and "Query" with
    // "db.coll.find(...)" text.
    std::unique_ptr<TMongoReader> Reader(const QString& query, const QString& kind)
    {
        auto reader = convert->CreateReader();
        reader->SourceKind = kind;
        reader->QueryText = query;
        return reader;
    }

    TMongoObjectFactory factory;
    std::unique_ptr<TMongoConvertObjectFactory> convert;
    QString collection;
};

} // namespace

// Saves logon options to an ini file, logs on a second factory from that file, and checks its
// name, dictionary, build info and command errors. It then checks logoff and a logon to a port
// that is expected to refuse.
TEST_F(MongoTest, LogonsDictionaryAndCommands)
{
    Seed(3);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.uld"));
    TMongoLogonOption saved;
    saved.Host = ServerEnv("TARNWELL_MONGO_HOST");
    saved.Port = ServerEnv("TARNWELL_MONGO_PORT").toInt();
    saved.Database = QStringLiteral("tarnwell_test");
    saved.SavePassword = true; // the run takes its password from the file
    saved.SaveToIniFile(file, QStringLiteral("SourceDB"));

    TMongoObjectFactory other;
    ASSERT_TRUE(other.GetLogon().LogonFromIni(file, QStringLiteral("SourceDB")));
    // The connection name is "@", host, port and database joined by colons, taken from the same
    // environment values that were saved.
    EXPECT_EQ(other.GetLogon().GetConnectionName(),
              QStringLiteral("@%1:%2:tarnwell_test").arg(saved.Host).arg(saved.Port));
    // The collection was seeded through the fixture's connection, so finding it through the second
    // factory shows both reach the same database.
    EXPECT_TRUE(other.GetDictionary().GetCollectionNames().contains(collection));
    EXPECT_TRUE(other.GetDictionary().GetDatabaseNames().contains(QStringLiteral("tarnwell_test")));
    EXPECT_TRUE(other.GetConnection().GetBuildInfo().contains(QStringLiteral("\"version\":")));
    EXPECT_TRUE(MessageOf([&] {
                    other.GetConnection().RunCommand(QStringLiteral("{noSuchCommand: 1}"));
                }).startsWith(QStringLiteral("Command \"noSuchCommand\" failed: ")));
    other.GetLogon().Logoff();
    EXPECT_FALSE(other.GetLogon().IsConnected());

    // Port 1 on the loopback address is expected to refuse. The message must name the database and
    // carry the driver's connect error with host and port.
    StringList closed({QStringLiteral("host=127.0.0.1"), QStringLiteral("port=1"), QStringLiteral("database=test")});
    const QString message = MessageOf([&] { other.GetLogon().LogonFromParams(closed); });
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Can not via cmd login database test. MongoWire: failed to connect to "
                                          "\"127.0.0.1:1\"")))
        << message.toStdString();
}

// _id ranges cut a selection into parts that hold every document once, over
// _id values of several kinds (MongoDB orders kinds before values).
TEST_F(MongoTest, SplitPointsCutASelectionIntoDisjointRanges)
{
    // Inserts 65 documents with _id values of four BSON kinds, then checks that split points give
    // ranges whose union is the selection with no document read twice.
    mongoc_collection_t* coll = mongoc_client_get_collection(factory.GetConnection().Client(), "tarnwell_test",
                                                             collection.toUtf8().constData());
    std::vector<BsonPtr> docs;
    // 7 and 30 share no factor, so n * 7 % 30 visits each of 0 to 29 once, in scrambled order.
    // keep is false for n = 0, 10 and 20, which leaves 62 of the 65 documents with keep true.
    for (int n = 0; n < 30; ++n)
        docs.emplace_back(BCON_NEW("_id", BCON_INT32(n * 7 % 30), "keep", BCON_BOOL(n % 10 != 0)));
    for (int n = 0; n < 20; ++n)
        docs.emplace_back(
            BCON_NEW("_id", BCON_UTF8(QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0')).toUtf8().constData()),
                     "keep", BCON_BOOL(true)));
    for (int n = 0; n < 10; ++n) {
        bson_oid_t oid;
        // With a null context the driver generates a new ObjectId for each document.
        bson_oid_init(&oid, nullptr);
        docs.emplace_back(BCON_NEW("_id", BCON_OID(&oid), "keep", BCON_BOOL(true)));
    }
    for (int n = 0; n < 5; ++n)
        docs.emplace_back(BCON_NEW("_id", BCON_DATE_TIME(1709251200000 + n), "keep", BCON_BOOL(true)));
    // Pointers held as void*: bson_t's alignment attribute does not survive as a template argument.
    std::vector<const void*> raw;
    // raw only borrows from docs, which keeps ownership of the documents.
    for (const BsonPtr& d : docs)
        raw.push_back(d.get());
    bson_error_t error;
    ASSERT_TRUE(mongoc_collection_insert_many(coll, reinterpret_cast<const bson_t**>(raw.data()), raw.size(), nullptr,
                                              nullptr, &error))
        << error.message;
    mongoc_collection_destroy(coll);

    // count is the total handed to SplitPoints; it can differ from the real number of matches.
    struct Case {
        const char* filter;
        qint64 count;
        int parts;
    };
    // The cases are: all 65 documents in 4 parts; the 62 kept documents in 3 parts; a single part,
    // which must yield no points; and a count of 2 that understates the real 65.
    for (const Case& c : {Case{"{}", 65, 4}, Case{"{\"keep\": true}", 62, 3}, Case{"{}", 65, 1}, Case{"{}", 2, 5}}) {
        TFindQuery query = ParseFindQuery(QStringLiteral("db.%1.find(%2)").arg(collection, QLatin1String(c.filter)));
        const QStringList points = readrange::SplitPoints(factory.GetConnection(), query, c.parts, c.count);
        // parts − 1 points at most. With one part the bound is 1, so the list must be empty.
        ASSERT_LT(points.size(), std::max(c.parts, 1)) << c.filter;
        QStringList seen;
        QList<int> sizes;
        // Points p give p + 1 ranges. The first range has an empty After and the last an empty
        // UpTo, so the ends stay open and nothing outside the points is lost.
        for (int k = 0; k <= points.size(); ++k) {
            // Apply works on part, so each range starts from a fresh parse of the filter rather
            // than one already bounded.
            TFindQuery part = ParseFindQuery(QStringLiteral("db.%1.find(%2)").arg(collection, QLatin1String(c.filter)));
            TReadRange range;
            range.After = k > 0 ? points.at(k - 1) : QString();
            range.UpTo = k < points.size() ? points.at(k) : QString();
            readrange::Apply(part, range);
            TMongoCursor cursor(factory.GetConnection(), 100);
            cursor.Query(part.Collection, part.Filter.get(), nullptr, part.Options.get());
            int size = 0;
            while (const bson_t* doc = cursor.Next()) {
                bson_iter_t it;
                ASSERT_TRUE(bson_iter_init_find(&it, doc, "_id"));
                // Each _id is recorded in stored-text form. A duplicate would show one document
                // falling into two ranges.
                seen.append(readrange::StoredText(&it));
                ++size;
            }
            sizes.append(size);
        }
        // The expected total comes from the filter, not from c.count. In the understated case all
        // 65 documents must still be read.
        const qint64 expected = QLatin1String(c.filter) == QLatin1String("{}") ? 65 : 62;
        EXPECT_EQ(seen.size(), expected) << c.filter << " parts " << c.parts;
        EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), seen.size()) << "no document in two ranges";
        // Sizes are compared only when the count was right and all points came back. For 65 in 4
        // parts, 65 / 4 = 16, so each part must hold 15 to 17 documents; for 62 in 3 parts, 19 to
        // 21.
        if (c.count == expected && points.size() == c.parts - 1) {
            for (int size : sizes)
                EXPECT_LE(std::abs(size - int(expected / c.parts)), 1) << c.filter << " parts " << c.parts;
        }
    }
    // A descending sort on _id makes SplitPoints throw, since ranges over _id are cut in ascending
    // order.
    TFindQuery sorted = ParseFindQuery(QStringLiteral("db.%1.find({}).sort({_id: -1})").arg(collection));
    EXPECT_THROW(readrange::SplitPoints(factory.GetConnection(), sorted, 2, 65), Exception);
}

// A copy of a connection is a client of its own on the same database.
TEST_F(MongoTest, ACopyOfAConnectionReadsTheSameDatabase)
{
    Seed(25);
    // The copy owns a different client handle yet reports the same database and sees the 25 seeded
    // documents.
    const std::unique_ptr<TMongoConnection> copy = factory.GetConnection().OpenCopy();
    EXPECT_NE(copy->Client(), factory.GetConnection().Client());
    EXPECT_EQ(copy->Database, QStringLiteral("tarnwell_test"));
    EXPECT_EQ(copy->Count(collection), 25);
    EXPECT_TRUE(copy->IsConnected());
}

TEST_F(MongoTest, ReaderReadsAThousandDocumentsInBatches)
{
    Seed(1000);
    auto reader = Reader(collection + QStringLiteral(".find()"), QStringLiteral("Table"));
    reader->Open();
    // The collection's metadata gives the count; it shows progress and never
    // ends the reading (metadata can be behind the documents).
    EXPECT_EQ(reader->RecordCount(), 1000);
    EXPECT_TRUE(reader->CountUnknown());
    QStringList expected = {QStringLiteral("n"), QStringLiteral("name"), QStringLiteral("price"),
                            QStringLiteral("tags"), QStringLiteral("when")};
    // Columns come back in name-hash order, so the expected list is put through the same sort.
    SortByNameHash(expected);
    EXPECT_EQ(reader->Columns(), expected);
    // Positions are looked up by name because the hash order fixes them.
    const int name = int(reader->Columns().indexOf(QStringLiteral("name")));
    const int price = int(reader->Columns().indexOf(QStringLiteral("price")));
    const int tags = int(reader->Columns().indexOf(QStringLiteral("tags")));
    int rows = 0;
    while (reader->HasRecord()) {
        ++rows;
        // RecNo counts from 1, so record 3 is n = 2: price 2 × 1.5 = 3 prints as "3", and the tags
        // array prints as JSON.
        if (reader->RecNo() == 3) {
            EXPECT_EQ(reader->ColumnValue(name), QStringLiteral("item 2"));
            EXPECT_EQ(reader->ColumnValue(price), QStringLiteral("3"));
            EXPECT_EQ(reader->ColumnValue(tags), QStringLiteral("[\"a\",2]"));
        }
        reader->Next();
    }
    EXPECT_EQ(rows, 1000);
    // After the last Next, RecNo is one past the 1000 records read.
    EXPECT_EQ(reader->RecNo(), 1001);
    EXPECT_EQ(reader->GetSourceDesc(), QStringLiteral("Form Mongo Collection: ") + collection);
    reader->Close();

    // Seed lets the driver add _id, so once IncludeMongoID is set the column holds an ObjectID.
    // OpenFirst(10) reports 10 as the count.
    reader->IncludeMongoID = true;
    reader->OpenFirst(10);
    EXPECT_EQ(reader->RecordCount(), 10);
    ASSERT_TRUE(reader->Columns().contains(QStringLiteral("_id")));
    EXPECT_TRUE(reader->ColumnValue(int(reader->Columns().indexOf(QStringLiteral("_id"))))
                    .startsWith(QStringLiteral("ObjectID(\"")));
    reader->Close();
}

TEST_F(MongoTest, QueryRowCountsFollowLimitAndFirstBatch)
{
    Seed(1000);
    const QString base = QStringLiteral("db.") + collection + QStringLiteral(".find(");
    // rowCount is what RecordCount reports after Open: a limit gives its own value, fewer matches
    // than the limit give the match count, an empty result gives 0, and an open-ended find gives
    // −1.
    const struct {
        QString query;
        int rowCount;
        int rows;
    } cases[] = {
        {base + QStringLiteral(").limit(5)"), 5, 5},
        {base + QStringLiteral(")"), -1, 1000},
        {base + QStringLiteral("{n: {$lt: 40}}).limit(100)"), 40, 40},
        {base + QStringLiteral("{n: {$gte: 10000}})"), 0, 0},
    };
    for (const auto& c : cases) {
        auto reader = Reader(c.query, QStringLiteral("Query"));
        reader->Open();
        EXPECT_EQ(reader->RecordCount(), c.rowCount) << c.query.toStdString();
        int rows = 0;
        while (reader->HasRecord()) {
            ++rows;
            reader->Next();
        }
        EXPECT_EQ(rows, c.rows) << c.query.toStdString();
        reader->Close();
    }

    // Sort and skip reach the server.
    auto sorted = Reader(base + QStringLiteral("{}, {n: 1}).sort({n: -1}).skip(2).limit(3)"), QStringLiteral("Query"));
    // The projection keeps only n. Sorting down from 999 and skipping 998 and 999 leaves 997
    // first.
    sorted->Open();
    EXPECT_EQ(sorted->Columns(), QStringList{QStringLiteral("n")});
    EXPECT_EQ(sorted->ColumnValue(0), QStringLiteral("997"));
    sorted->Close();
    EXPECT_TRUE(MessageOf([&] {
                    // An unknown operator fails at Open, with the server error prefixed by the
                    // reader's query context.
                    Reader(base + QStringLiteral("{n: {$bad: 1}})"), QStringLiteral("Query"))->Open();
                }).startsWith(QStringLiteral("MongoWire.Query: ")));
}

TEST_F(MongoTest, RunQueryTextShowsDocuments)
{
    Seed(20);
    QStringList lines;
    const QString base = QStringLiteral("db.") + collection + QStringLiteral(".find()");
    // The last argument caps the lines at 10, and the return value is the number of documents
    // shown.
    EXPECT_EQ(RunQueryText(factory.GetConnection(), base, lines, 10), 10);
    EXPECT_EQ(lines.size(), 10);
    // Each document is pretty-printed with CRLF line ends and a two-space indent.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\r\n  \""))) << lines[0].toStdString();
    EXPECT_EQ(RunQueryText(factory.GetConnection(), base + QStringLiteral(".limit(3)"), lines, 10), 3);
    // A cap of 0 shows all 20 documents.
    EXPECT_EQ(RunQueryText(factory.GetConnection(), base, lines, 0), 20);
    EXPECT_TRUE(MessageOf([&] {
                    // Text that is not a find goes to the server as an eval command, which fails
                    // there.
                    RunQueryText(factory.GetConnection(), base + QStringLiteral(".count()"), lines, 10);
                }).startsWith(QStringLiteral("Command \"eval\" failed: ")));
}

TEST_F(MongoTest, ACollectionSessionConvertsEveryDocument)
{
    Seed(250);
    // Registers the in-memory destination, so the session writes rows into a list the test can
    // inspect.
    testsupport::RegisterMemoryTargetOptions();
    TMongoToDBSessionObjectFactory sessions;
    auto session = sessions.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    auto& source = dynamic_cast<TMongoCollectionSourceOptions&>(session->SourceOptions());
    source.SetCollection(collection);
    auto& dest = static_cast<testsupport::TMemoryDestOptions&>(session->DestOptions());
    dest.table = QStringLiteral("items");
    dest.FieldNames = {QStringLiteral("n"), QStringLiteral("name"), QStringLiteral("price"), QStringLiteral("tags"),
                       QStringLiteral("when")};

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("items.uld"));
    // The run uses the reloaded session, so the collection and field choices must survive the save
    // and load round trip.
    session->SaveToFile(file);
    auto loaded = sessions.LoadSession(file);
    // The five source columns are the five fields Seed writes.
    EXPECT_EQ(loaded->SourceOptions().SourceColumnNames().size(), 5);

    TConvertSessionExecutor executor;
    TLogConvertOutputer outputer(dir.filePath(QStringLiteral("run.log")));
    executor.SetSession(loaded.get());
    executor.SetOutputer(&outputer);
    ASSERT_TRUE(executor.Execute());
    EXPECT_EQ(executor.Total(), 250);
    // Every one of the 250 seeded documents must reach the writer. Checking for "item 249" shows
    // the last of them arrived.
    const auto& writer = *static_cast<testsupport::TMemoryWriter*>(loaded->DestOptions().DataWriter());
    ASSERT_EQ(writer.written.size(), 250);
    QStringList names;
    for (const QStringList& row : writer.written)
        names.append(row.value(int(dest.FieldNames.indexOf(QStringLiteral("name"))))); // by name: the field named so
    EXPECT_TRUE(names.contains(QStringLiteral("item 249")));
    // The log must name the source collection and report the record total.
    const QString log = QString::fromUtf8(testsupport::ReadAll(outputer.LogFileName()));
    EXPECT_TRUE(log.contains(QStringLiteral("Form Mongo Collection: ") + collection)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("250 records    Elapsed: ")));
}

TEST_F(MongoTest, AnUnwritableValueFailsOnlyItsRecord)
{
    mongoc_collection_t* coll = mongoc_client_get_collection(factory.GetConnection().Client(), "tarnwell_test",
                                                             collection.toUtf8().constData());
    // The first document's v is an array mixing a number with a subdocument. The second document
    // is a plain integer, so the reader can move past the bad record.
    bson_t* mixed = BCON_NEW("v", "[", BCON_INT32(1), "{", "a", BCON_INT32(1), "}", "]");
    bson_t* plain = BCON_NEW("v", BCON_INT32(2));
    bson_error_t error;
    ASSERT_TRUE(mongoc_collection_insert_one(coll, mixed, nullptr, nullptr, &error)) << error.message;
    ASSERT_TRUE(mongoc_collection_insert_one(coll, plain, nullptr, nullptr, &error)) << error.message;
    bson_destroy(mixed);
    bson_destroy(plain);
    mongoc_collection_destroy(coll);

    auto reader = Reader(collection + QStringLiteral(".find()"), QStringLiteral("Table"));
    reader->Open();
    // Cleared first, so the checks below see only the text written for this failure.
    TDebugHelper::Clear();
    EXPECT_TRUE(MessageOf([&] { reader->ColumnValue(0); }).contains(QStringLiteral("mixes documents")));
    // The debug text names the reader method, column index and field.
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("TMongoReader.ColumnValue(0) v")));
    // The field and its type, not the whole document.
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("VarType: ")));
    EXPECT_FALSE(TDebugHelper::GetText().contains(QStringLiteral("CurrentDoc")));
    // The failure stays with its own record: Next still reaches the plain document, whose value
    // reads as "2".
    ASSERT_TRUE(reader->Next());
    EXPECT_EQ(reader->ColumnValue(0), QStringLiteral("2"));
    reader->Close();
}
