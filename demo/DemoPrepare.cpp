// Seeds the demo database on the test servers and writes one session file of
// each kind, each holding its logons, so that `tarnwell session=… logfile=…`
// runs it unattended. Usage: demo_prepare <folder> (server settings from the
// TARNWELL_* variables of scripts/servers env).
#include "TestServerLogon.h"
#include "app/App.h"
#include "base/Exception.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableDestOptions.h"
#include "postgres/TableItemMapOptions.h"
#include "session/ConvertSession.h"
#include "session/ItemMapOptions.h"
#include "session/SessionObjectFactory.h"

#include <mongoc/mongoc.h>

#include <QDir>

#include <cstdio>

namespace {

// The MongoDB database the collections go into. main's logon names it too.
const char* const kDatabase = "tarnwell_demo";
// The PostgreSQL schema that prepareTargets recreates and every session writes into.
const QString kSchema = QStringLiteral("demo");

// A failing drop, such as for a collection not yet there, is swallowed. A failing insert throws
// with the collection name and the driver's message.
void insert(const QString& collection, const QStringList& documents)
{
    TMongoConnection& c = MongoObjectFactory().GetConnection();
    try {
        c.RunCommand(QStringLiteral("{drop: \"%1\"}").arg(collection));
    } catch (const std::exception&) {
        // not there yet
    }
    mongoc_collection_t* coll = mongoc_client_get_collection(c.Client(), kDatabase, collection.toUtf8().constData());
    for (const QString& json : documents) {
        // Each text is relaxed JSON, with unquoted keys and ISODate(...) allowed. Documents are
        // parsed and inserted one at a time.
        const BsonPtr doc = ParseRelaxedJson(json);
        bson_error_t error;
        if (!mongoc_collection_insert_one(coll, doc.get(), nullptr, nullptr, &error))
            throw Exception(QStringLiteral("insert into %1: %2").arg(collection, QString::fromUtf8(error.message)));
    }
    mongoc_collection_destroy(coll);
}

void seed()
{
    // Customers carry a nested address and joined as day/month/year text, matching the sessions'
    // joined=DD/MM/YYYY format. Balances come in mixed shapes: texts with comma or dot separators,
    // a plain number, and one text that is not a number.
    insert(QStringLiteral("customers"),
           {QStringLiteral("{id: 1, name: \"Ada Lovelace\", address: {city: \"London\", country: \"GB\"}, joined: "
                           "\"25/12/2024\", balance: \"1.234,56\"}"),
            QStringLiteral("{id: 2, name: \"Nils Hansen\", address: {city: \"Oslo\", country: \"NO\"}, joined: "
                           "\"03/01/2025\", balance: \"12,50\"}"),
            QStringLiteral("{id: 3, name: \"Kari Nordmann\", address: {city: \"Bergen\", country: \"NO\"}, joined: "
                           "\"17/06/2025\", balance: 980}"),
            QStringLiteral("{id: 4, name: \"Bad Balance\", address: {city: \"Paris\", country: \"FR\"}, joined: "
                           "\"01/02/2025\", balance: \"lots\"}"),
            QStringLiteral("{id: 5, name: \"Grace Hopper\", address: {city: \"New York\", country: \"US\"}, joined: "
                           "\"09/12/2025\", balance: \"2,000.00\"}")});
    // Both orders collections share one shape, so the set session can map the first one's columns
    // onto one orders table. The last order has an empty items array.
    insert(QStringLiteral("orders_2025"),
           {QStringLiteral("{order_no: 1001, customer_id: 1, ordered: ISODate(\"2025-03-01T10:15:00Z\"), amount: 99.5, "
                           "items: [\"pen\", \"ink\"]}"),
            QStringLiteral("{order_no: 1002, customer_id: 2, ordered: ISODate(\"2025-07-19T08:00:00Z\"), amount: 12, "
                           "items: [\"paper\"]}")});
    insert(
        QStringLiteral("orders_2026"),
        {QStringLiteral("{order_no: 2001, customer_id: 3, ordered: ISODate(\"2026-01-05T12:30:00Z\"), amount: 450.25, "
                        "items: [\"desk\"]}"),
         QStringLiteral(
             "{order_no: 2002, customer_id: 5, ordered: ISODate(\"2026-11-30T16:45:00Z\"), amount: 3.99, items: []}")});
    // Lines are arrays of subdocuments. One line has its own notes array and one order has no
    // lines, so the child-table session meets both nested and empty arrays.
    insert(QStringLiteral("shop_orders"),
           {QStringLiteral("{_id: 5001, customer_id: 1, ordered: ISODate(\"2026-02-03T09:00:00Z\"), lines: [{sku: "
                           "\"P-1\", qty: 2, price: 24.9}, {sku: \"P-2\", qty: 3, price: 4.5, notes: [\"gift "
                           "wrap\"]}]}"),
            QStringLiteral("{_id: 5002, customer_id: 3, ordered: ISODate(\"2026-02-04T14:20:00Z\"), lines: [{sku: "
                           "\"P-2\", qty: 10, price: 4.5}]}"),
            QStringLiteral("{_id: 5003, customer_id: 5, ordered: ISODate(\"2026-02-05T11:45:00Z\"), lines: []}")});
    // Field names with spaces, and a collection name with a space below, go to tables that the
    // catalog session creates.
    insert(QStringLiteral("products"),
           {QStringLiteral("{sku: \"P-1\", \"Product Name\": \"Fountain pen\", \"Unit Price\": 24.9, stock: 12}"),
            QStringLiteral("{sku: \"P-2\", \"Product Name\": \"Ink (blue)\", \"Unit Price\": 4.5, stock: 140}")});
    insert(QStringLiteral("supplier contacts"),
           {QStringLiteral("{company: \"Papier AG\", \"e-mail\": \"info@papier.example\", since: \"2019-04-01\"}"),
            QStringLiteral("{company: \"Ink & Co\", \"e-mail\": \"sales@ink.example\", since: \"2021-09-15\"}")});
}

void prepareTargets()
{
    TDBConnection& pg = DBObjectFactory().GetConnection();
    // Dropping with cascade and recreating empties the schema, including child and created tables
    // left by earlier runs.
    pg.Execute(QStringLiteral("drop schema if exists %1 cascade").arg(kSchema));
    pg.Execute(QStringLiteral("create schema %1").arg(kSchema));
    // customers and norway_customers share one shape. address is a single text column, used by the
    // sessions without NestedColumns.
    for (const char* table : {"customers", "norway_customers"})
        pg.Execute(QStringLiteral("create table %1.%2 (id integer primary key, name text, address text, joined date,"
                                  " balance numeric(12,2))")
                       .arg(kSchema, QLatin1String(table)));
    // Same shape with the address split into address_city and address_country for the
    // NestedColumns session.
    pg.Execute(QStringLiteral("create table %1.norway_addresses (id integer primary key, name text, address_city "
                              "text, address_country text, joined date, balance numeric(12,2))")
                   .arg(kSchema));
    // Only the parent's columns. The lines and notes child tables are made by the run.
    pg.Execute(QStringLiteral("create table %1.shop_orders (_id integer primary key, customer_id integer, ordered "
                              "timestamp)")
                   .arg(kSchema));
    // items is a text column that the orders session maps the array to by name.
    pg.Execute(QStringLiteral("create table %1.orders (order_no integer primary key, customer_id integer,"
                              " ordered timestamp, amount numeric(12,2), items text)")
                   .arg(kSchema));
}

// The target's fields in the reader's column order, so each column goes to
// the table column of the same name.
void mapByName(TSourceOptions& source, TTableDestOptions& dest)
{
    // Refresh comes first so the names come from the source just set. FieldNames then pairs each
    // source column with the table column at the same position.
    source.Refresh();
    dest.FieldNames = source.SourceColumnNames();
}

void storeLogons(TConvertSession& session, const QString& file)
{
    // The session is saved first, then the two logon sections are written into the same file under
    // SourceDB and TargetDB.
    session.SaveToFile(file);
    // The demo's sessions run on their own: they keep their passwords
    // (enciphered), as Save Password does.
    MongoObjectFactory().GetLogon().GetLogonOption().SavePassword = true;
    DBObjectFactory().GetLogon().GetLogonOption().SavePassword = true;
    MongoObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(file, QStringLiteral("SourceDB"));
    DBObjectFactory().GetLogon().GetLogonOption().SaveToIniFile(file, QStringLiteral("TargetDB"));
    std::printf("wrote %s\n", qPrintable(file));
}

void writeSessions(const QString& folder)
{
    // Each session below picks a convert type, sets its source, then schema, table and load type.
    // It then maps fields by name and is saved with its logons; file extensions differ by kind.
    TConvertSessionObjectFactory& factory = SessionObjectFactory();

    // One collection into one table.
    auto one = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    dynamic_cast<TMongoCollectionSourceOptions&>(one->SourceOptions()).SetCollection(QStringLiteral("customers"));
    auto& oneDest = dynamic_cast<TTableDestOptions&>(one->DestOptions());
    oneDest.SetSchema(kSchema);
    oneDest.TableOptions().DestTable = QStringLiteral("customers");
    oneDest.TableOptions().LoadType = QStringLiteral("Replace");
    mapByName(one->SourceOptions(), oneDest);
    // joined arrives as day/month/year text in the seeded customers.
    oneDest.DateFormats.Lines() = {QStringLiteral("joined=DD/MM/YYYY")};
    // The only session here that sets ErrorsToAllow.
    one->MiscOptions().ErrorsToAllow = 10;
    storeLogons(*one, folder + QStringLiteral("/customers.uld"));

    // One find() query into one table.
    auto query = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoQueryToTable")));
    // The query is given as shell-style find text. Its filter on address.country matches customers
    // 2 and 3.
    dynamic_cast<TMongoQuerySourceOptions&>(query->SourceOptions())
        .SetQuery(QStringLiteral("db.customers.find({\"address.country\": \"NO\"})"));
    auto& queryDest = dynamic_cast<TTableDestOptions&>(query->DestOptions());
    queryDest.SetSchema(kSchema);
    queryDest.TableOptions().DestTable = QStringLiteral("norway_customers");
    queryDest.TableOptions().LoadType = QStringLiteral("Replace");
    mapByName(query->SourceOptions(), queryDest);
    queryDest.DateFormats.Lines() = {QStringLiteral("joined=DD/MM/YYYY")};
    storeLogons(*query, folder + QStringLiteral("/norway_customers.ulq"));

    // The same query with the fields of embedded documents as columns of
    // their own (address.city into address_city).
    auto flat = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoQueryToTable")));
    auto& flatSource = dynamic_cast<TMongoQuerySourceOptions&>(flat->SourceOptions());
    flatSource.SetQuery(QStringLiteral("db.customers.find({\"address.country\": \"NO\"})"));
    flatSource.NestedColumns = true;
    auto& flatDest = dynamic_cast<TTableDestOptions&>(flat->DestOptions());
    flatDest.SetSchema(kSchema);
    flatDest.TableOptions().DestTable = QStringLiteral("norway_addresses");
    flatDest.TableOptions().LoadType = QStringLiteral("Replace");
    mapByName(flat->SourceOptions(), flatDest);
    flatDest.DateFormats.Lines() = {QStringLiteral("joined=DD/MM/YYYY")};
    storeLogons(*flat, folder + QStringLiteral("/norway_addresses.ulq"));

    // Orders with their lines: each array becomes rows of a child table
    // (lines into shop_orders_lines, a line's notes into
    // shop_orders_lines_notes), made by the run.
    auto lines = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable")));
    auto& linesSource = dynamic_cast<TMongoCollectionSourceOptions&>(lines->SourceOptions());
    linesSource.SetCollection(QStringLiteral("shop_orders"));
    linesSource.ArraysTables = true;
    auto& linesDest = dynamic_cast<TTableDestOptions&>(lines->DestOptions());
    linesDest.SetSchema(kSchema);
    linesDest.TableOptions().DestTable = QStringLiteral("shop_orders");
    linesDest.TableOptions().LoadType = QStringLiteral("Replace");
    mapByName(lines->SourceOptions(), linesDest);
    storeLogons(*lines, folder + QStringLiteral("/shop_orders.uld"));

    // Similar collections into one table.
    auto similar = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTable")));
    auto& similarSet = dynamic_cast<TNItemSourceSetOptions&>(similar->SourceSetOptions());
    dynamic_cast<TMongoCollectionsChoiceOptions&>(similarSet.Choice()).ItemsOptions().SelectedItems = {
        QStringLiteral("orders_2025"), QStringLiteral("orders_2026")};
    // The set's first collection is also the single source, so mapByName takes its column names
    // from orders_2025.
    dynamic_cast<TMongoCollectionSourceOptions&>(similar->SourceOptions()).SetCollection(QStringLiteral("orders_2025"));
    auto& similarDest = dynamic_cast<TTableDestOptions&>(similar->DestOptions());
    similarDest.SetSchema(kSchema);
    similarDest.TableOptions().DestTable = QStringLiteral("orders");
    similarDest.TableOptions().LoadType = QStringLiteral("Append");
    mapByName(similar->SourceOptions(), similarDest);
    storeLogons(*similar, folder + QStringLiteral("/orders.uls"));

    // Several collections, each into its own table, created when missing.
    auto many = factory.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionSetToTableSet")));
    auto& manySet = dynamic_cast<TNItemSourceSetOptions&>(many->SourceSetOptions());
    dynamic_cast<TMongoCollectionsChoiceOptions&>(manySet.Choice()).ItemsOptions().SelectedItems = {
        QStringLiteral("products"), QStringLiteral("supplier contacts")};
    // Schema and load type sit on the set's container, not on each table.
    auto& container =
        dynamic_cast<TSchemaContainOptions&>(dynamic_cast<TNItemDestSetOptions&>(many->DestSetOptions()).Container());
    container.SchemaOptions().DestSchema = kSchema;
    container.BatchOptions().LoadType = QStringLiteral("Append");
    auto& map = dynamic_cast<TNToNItemMapOptions&>(many->ItemMapOptions());
    // Each entry selects a collection and marks its table ToBeCreated, so prepareTargets makes no
    // tables for them.
    map.Items() = {{true, QStringLiteral("products"), ToBeCreated},
                   {true, QStringLiteral("supplier contacts"), ToBeCreated}};
    storeLogons(*many, folder + QStringLiteral("/catalog.ula"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_prepare <folder>\n");
        return 2;
    }
    // A relative folder is made absolute and created with its parents, so the printed session
    // paths are full paths.
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    try {
        TApp::SetArguments({QStringLiteral("tarnwell")});
        InitializeTarnwell();
        TTarnwell::Instance();
        // A failed logon throws, and the catch below prints it and exits with status 1.
        if (!MongoObjectFactory().GetLogon().LogonFromParams(TestMongoLogonParams(QLatin1String(kDatabase))))
            throw Exception(QStringLiteral("Can not log on to the MongoDB test server"));
        if (!DBObjectFactory().GetLogon().LogonFromParams(TestPostgresLogonParams()))
            throw Exception(QStringLiteral("Can not log on to the PostgreSQL test server"));
        // Seeding and target setup come before writeSessions, so the sources that mapByName
        // refreshes already exist.
        seed();
        prepareTargets();
        writeSessions(folder);
        // Reached only when no exception was thrown.
        TApp::FreeInstance();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo_prepare: %s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
    return 0;
}
