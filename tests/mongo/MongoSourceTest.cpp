/*
 * Exercises the option and query-text layer of the MongoDB source. It covers shell-style find()
 * calls split into collection, filter, projection and options, and the quoted comma lists and item
 * fallbacks read from session files. It also covers the session keys of query and collection
 * options, and the logon options read from ini files, command-line parameters and the recent-logon
 * store. Most tests write a small session file into a QTemporaryDir, load or save through the
 * option classes, and compare the stored text or loaded fields with literals. Failures are checked
 * through MessageOf, which yields the thrown message text, so the exact wording of each error is
 * part of what is pinned.
 */
#include "base/Exception.h"
#include "base/StringList.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoJson.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoSourceOptions.h"
#include "mongo/MongoUtil.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::MessageOf;

TEST(FindQuery, SplitsCollectionFilterProjectionAndCalls)
{
    // Only the first "db." is a prefix, so "db.db.x.find()" keeps "db.x" as the collection.
    // Chained sort, skip and limit calls land in Options, and limit(0) is left out of them. A ","
    // or ")" inside a quoted string does not end the argument, and line breaks may sit between the
    // calls.
    const struct {
        const char* text;
        const char* collection;
        const char* filter;
        const char* projection;
        const char* options;
    } cases[] = {
        {"db.orders.find()", "orders", "{}", "{}", "{}"},
        {"orders.find()", "orders", "{}", "{}", "{}"},
        {"db.db.x.find()", "db.x", "{}", "{}", "{}"},
        {"db.x.find()", "x", "{}", "{}", "{}"},
        {"db.orders.find({a: 1}, {b: 1}).sort({b: 1}).limit(5)", "orders", "{\"a\":1}", "{\"b\":1}",
         "{\"sort\":{\"b\":1},\"limit\":5}"},
        {"db.orders.find({x: {$in: [{a: 1}, {b: 2}]}})", "orders", "{\"x\":{\"$in\":[{\"a\":1},{\"b\":2}]}}", "{}",
         "{}"},
        {"db.orders.find({s: \"a,b)\"}, {s: 1}).skip(10).limit(0)", "orders", "{\"s\":\"a,b)\"}", "{\"s\":1}",
         "{\"skip\":10}"},
        {"db.orders.find(\n  {a: 1}\n)\n.limit(3)", "orders", "{\"a\":1}", "{}", "{\"limit\":3}"},
    };
    for (const auto& c : cases) {
        // Filter, Projection and Options are handed to CompactJson through get(); an argument that
        // is not given compares as "{}".
        const TFindQuery q = ParseFindQuery(QString::fromLatin1(c.text));
        EXPECT_EQ(q.Collection, QString::fromLatin1(c.collection)) << c.text;
        EXPECT_EQ(CompactJson(q.Filter.get()), QString::fromLatin1(c.filter)) << c.text;
        EXPECT_EQ(CompactJson(q.Projection.get()), QString::fromLatin1(c.projection)) << c.text;
        EXPECT_EQ(CompactJson(q.Options.get()), QString::fromLatin1(c.options)) << c.text;
    }
    // The method name is matched in any case, and 0 stands for a query with no limit call.
    EXPECT_EQ(QueryLimit(QStringLiteral("db.a.find().LIMIT(7)")), 7);
    EXPECT_EQ(QueryLimit(QStringLiteral("db.a.find()")), 0);
    // A ".limit(" inside a quoted value is a value.
    EXPECT_EQ(QueryLimit(QStringLiteral("db.a.find({note: \"see .limit(1)\"})")), 0);
    // The first ".limit(" sits inside a quoted string and is skipped, so the real call after the
    // closing parenthesis gives 4.
    EXPECT_EQ(QueryLimit(QStringLiteral("db.a.find({note: \").limit(1)\"}).limit(4)")), 4);
    // A limit that is not an integer throws rather than falling back to 0.
    EXPECT_EQ(MessageOf([] { QueryLimit(QStringLiteral("db.a.find().limit(x)")); }),
              QStringLiteral("'x' is not a valid integer value"));
    // Single-quoted strings are not accepted by the filter reader, so the parse throws with the
    // reader's own message.
    EXPECT_TRUE(MessageOf([] {
                    ParseFindQuery(QStringLiteral("db.a.find({a: 'x'})"));
                }).startsWith(QStringLiteral("JSON Unrecognized value type")));
    // Text longer than the largest document is refused before it is read.
    const QString huge =
        QStringLiteral("db.a.find({a: \"") + QString(16 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("\"})");
    // The text is 16 * 1024 * 1024 characters of 'x' plus the 18 characters of "db.a.find({a: \""
    // and "\"})", just past the size named in the message.
    EXPECT_EQ(MessageOf([&] { ParseFindQuery(huge); }),
              QStringLiteral("The query text is longer than 16 MB, the largest document MongoDB takes"));
}

TEST(CommaList, WritesAndReadsNames)
{
    const QStringList names = {QStringLiteral("orders"), QStringLiteral("my coll"), QStringLiteral("a\"b")};
    const QString text = WriteCommaList(names);
    // A name with a space or a quote is wrapped in quotes and an inner quote is doubled, so a"b
    // becomes "a""b"; plain names stay bare.
    EXPECT_EQ(text, QStringLiteral("orders,\"my coll\",\"a\"\"b\""));
    EXPECT_EQ(ReadCommaList(text), names);
    // Unquoted spaces separate items as commas do, so "a b,c" gives three names.
    EXPECT_EQ(ReadCommaList(QStringLiteral("a b,c")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A trailing comma yields an empty last item rather than being dropped.
    EXPECT_EQ(ReadCommaList(QStringLiteral("a,")), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(WriteCommaList({}), QString());
    // A lone empty name is written as "" so it reads back as one empty item, while an empty list
    // writes nothing and reads back as no items.
    EXPECT_EQ(WriteCommaList({QString()}), QStringLiteral("\"\""));
    EXPECT_EQ(ReadCommaList(QStringLiteral("\"\"")), QStringList{QString()});
    EXPECT_TRUE(ReadCommaList(QString()).isEmpty());
}

TEST(CommaList, ItemListFallbacks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("set.ula"));
    // SelectedItems is used when it holds names. When it is empty, Tables or Collections supplies
    // the list. TableMaps entries are split on "|" with ";" or "#" between fields, and an entry
    // adds its name when its first field is True, -1 or 1.
    const struct {
        const char* content;
        QStringList items;
    } cases[] = {
        {"[Convert]\nSelectedItems=a,b\nCollections=x\n", {QStringLiteral("a"), QStringLiteral("b")}},
        {"[Convert]\nSelectedItems=\nTables=t1\n", {QStringLiteral("t1")}},
        {"[Convert]\nSelectedItems=\nCollections=x,y\n", {QStringLiteral("x"), QStringLiteral("y")}},
        {"[Convert]\nTableMaps=True;x;t1|False;y;t2\n", {QStringLiteral("x")}},
        {"[Convert]\nTableMaps=True#x#t1|False#y#t2\n", {QStringLiteral("x")}},
        {"[Convert]\nTableMaps=-1;x;t1|1;z;t3\n", {QStringLiteral("x"), QStringLiteral("z")}},
    };
    for (const auto& c : cases) {
        testsupport::WriteAll(file, c.content);
        TSourceItemsOptions items;
        items.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(items.SelectedItems, c.items) << c.content;
    }
    // An unknown flag word, an empty entry after the last "|", or an entry without field
    // separators throws instead of loading a partial list.
    for (const char* malformed :
         {"[Convert]\nTableMaps=maybe;x;t1\n", "[Convert]\nTableMaps=True;x;t1|\n", "[Convert]\nTableMaps=True\n"}) {
        testsupport::WriteAll(file, malformed);
        TSourceItemsOptions bad;
        EXPECT_THROW(bad.LoadFromFile(file, QStringLiteral("Convert")), Exception) << malformed;
    }

    TMongoCollectionsChoiceOptions choice;
    choice.ItemsOptions().Assign({QStringLiteral("orders"), QStringLiteral("Shops")});
    // IndexOfItem ignores case and answers -1 for a name not in the list.
    EXPECT_EQ(choice.IndexOfItem(QStringLiteral("ORDERS")), 0);
    EXPECT_EQ(choice.IndexOfItem(QStringLiteral("none")), -1);
    TMongoCollectionSourceOptions source;
    // ConfigItem copies the item at the index into the collection source; an index out of range is
    // refused with the index in the message.
    choice.ConfigItem(source, 1);
    EXPECT_EQ(source.SourceCollection, QStringLiteral("Shops"));
    EXPECT_EQ(MessageOf([&] { choice.ConfigItem(source, -1); }), QStringLiteral("List index out of bounds (-1)"));
    TMongoQuerySourceOptions query;
    // Query options are not collection options, and the call is refused with a typecast error.
    EXPECT_EQ(MessageOf([&] { choice.ConfigItem(query, 0); }), QStringLiteral("Invalid class typecast"));
}

TEST(MongoSourceOptions, SessionKeys)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ulq"));
    TMongoQuerySourceOptions q;
    // Each CRLF in the query is stored as "{<br>}" so the ini value stays on one line, and it is
    // turned back on load, so the reloaded query equals the one saved.
    q.SetQuery(QStringLiteral("db.orders.find(\r\n{status: 1})"));
    q.SaveToFile(file, QStringLiteral("Convert"));
    EXPECT_EQ(IniFile(file).ReadString(QStringLiteral("Convert"), QStringLiteral("Query")),
              QStringLiteral("db.orders.find({<br>}{status: 1})"));
    TMongoQuerySourceOptions back;
    back.LoadFromFile(file, QStringLiteral("Convert"));
    EXPECT_EQ(back.Query, q.Query);
    EXPECT_TRUE(back.Equals(q));
    EXPECT_EQ(back.GetCollectionName(), QStringLiteral("orders"));
    // The collection name is the text before ".find(" with no trimming, so two spaces stay two
    // spaces; only an empty name falls back to "data".
    back.SetQuery(QStringLiteral("  .find()"));
    EXPECT_EQ(back.GetCollectionName(), QStringLiteral("  "));
    back.SetQuery(QStringLiteral(".find()"));
    EXPECT_EQ(back.GetCollectionName(), QStringLiteral("data"));

    // The wrapper "db.c.find({a: \"" plus "\"})" is 18 characters, so padding with 84 - 18 and 100
    // - 18 x's gives queries of exactly 84 and 100 characters.
    const QString q84 = QStringLiteral("db.c.find({a: \"%1\"})").arg(QString(84 - 18, QLatin1Char('x')));
    const QString q100 = QStringLiteral("db.c.find({a: \"%1\"})").arg(QString(100 - 18, QLatin1Char('x')));
    ASSERT_EQ(q84.size(), 84);
    back.SetQuery(q84);
    // The 84-character query is shown whole; the 100-character one is cut to its first 80
    // characters and " ..." is appended.
    EXPECT_EQ(back.GetSourceName(), q84);
    back.SetQuery(q100);
    EXPECT_EQ(back.GetSourceName(), q100.left(80) + QStringLiteral(" ..."));

    TMongoCollectionSourceOptions c;
    c.SetCollection(QStringLiteral("orders"));
    c.IncludeMongoID = true;
    c.SaveToFile(file, QStringLiteral("Convert"));
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("SourceCollection")), QStringLiteral("orders"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("IncludeMongoID")), QStringLiteral("1"));
    TMongoCollectionSourceOptions c2;
    c2.LoadFromFile(file, QStringLiteral("Convert"));
    EXPECT_TRUE(c2.Equals(c));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Convert"), QStringLiteral("Nested"))); // the default is not written

    // Embedded documents as columns and arrays as child tables: written,
    // read back, compared; a value that is neither word stops the load.
    const struct {
        const char* key;
        const char* word; // the value that sets it (any case), "json" the other
        // Pointer to the bool member each key loads, so one loop body tests both keys.
        bool TMongoSourceOptions::*member;
    } keys[] = {{"Nested", "columns", &TMongoSourceOptions::NestedColumns},
                {"Arrays", "tables", &TMongoSourceOptions::ArraysTables}};
    for (const auto& k : keys) {
        const QString key = QLatin1String(k.key);
        const QString word = QLatin1String(k.word);
        // Setting the flag makes the saved value the word; c2 still holds the earlier load, so the
        // two differ until c2 is reloaded.
        c.*k.member = true;
        c.SaveToFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(IniFile(file).ReadString(QStringLiteral("Convert"), key), word);
        EXPECT_FALSE(c2.Equals(c)) << k.key;
        c2.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_TRUE(c2.*k.member) << k.key;
        EXPECT_TRUE(c2.Equals(c)) << k.key;
        // Clearing the flag removes the key, false being the value left unwritten.
        c.*k.member = false;
        c.SaveToFile(file, QStringLiteral("Convert"));
        EXPECT_FALSE(IniFile(file).ValueExists(QStringLiteral("Convert"), key));
        // "JSON", the word in upper case and an empty value all load; only the word, in any case,
        // sets the flag.
        for (const QString& value : {QStringLiteral("JSON"), word.toUpper(), QString()}) {
            IniFile(file).WriteString(QStringLiteral("Convert"), key, value);
            EXPECT_NO_THROW(c2.LoadFromFile(file, QStringLiteral("Convert"))) << value.toStdString();
            EXPECT_EQ(c2.*k.member, value == word.toUpper()) << value.toStdString();
        }
        IniFile(file).WriteString(QStringLiteral("Convert"), key, QStringLiteral("flat"));
        EXPECT_EQ(testsupport::MessageOf([&] { c2.LoadFromFile(file, QStringLiteral("Convert")); }),
                  QStringLiteral("TMongoSourceOptions.LoadFromFile, %1=flat is neither json nor %2").arg(key, word));
        // c2 loads every key of the section, so the "flat" left behind would make the next key's
        // loads throw; the value is emptied first.
        IniFile(file).WriteString(QStringLiteral("Convert"), key, QString());
    }

    // A form per field: written in name order, a name holding ":" read to
    // its last one, the words in any case; an entry without a known form,
    // a field named twice, or a name holding the list's "|" is refused.
    c.FieldForms = {{QStringLiteral("lines"), TFieldForm::Table},
                    {QStringLiteral("address"), TFieldForm::Columns},
                    {QStringLiteral("a:b"), TFieldForm::Json}};
    // Entries are written sorted by field name and joined by "|", with Table stored as "tables".
    c.SaveToFile(file, QStringLiteral("Convert"));
    EXPECT_EQ(IniFile(file).ReadString(QStringLiteral("Convert"), QStringLiteral("FieldForms")),
              QStringLiteral("a:b:json|address:columns|lines:tables"));
    c2.LoadFromFile(file, QStringLiteral("Convert"));
    EXPECT_TRUE(c2.Equals(c));
    // "a:b:json" splits at its last colon, so the field keeps its own ":".
    EXPECT_EQ(c2.FieldForm(QStringLiteral("a:b")), TFieldForm::Json);
    // Moving a field back to Default changes what Equals compares.
    c2.SetFieldForm(QStringLiteral("a:b"), TFieldForm::Default);
    EXPECT_FALSE(c2.Equals(c));
    const struct {
        const char* stored;
        const char* message; // empty: loads
    } forms[] = {{"lines:TABLES", ""},
                 {"lines", "FieldForms entry \"lines\" is no field:json, field:columns or field:tables"},
                 {":json", "FieldForms entry \":json\" is no field:json, field:columns or field:tables"},
                 {"lines:rows", "FieldForms entry \"lines:rows\" is no field:json, field:columns or field:tables"},
                 {"lines:json|lines:tables", "FieldForms names field \"lines\" twice"}};
    // A non-empty expected message must be the load's error behind the class prefix. An empty one
    // must load, with "lines" read as Table despite the upper-case word.
    for (const auto& f : forms) {
        IniFile(file).WriteString(QStringLiteral("Convert"), QStringLiteral("FieldForms"), QLatin1String(f.stored));
        const QString message = testsupport::MessageOf([&] { c2.LoadFromFile(file, QStringLiteral("Convert")); });
        EXPECT_EQ(message,
                  *f.message ? QStringLiteral("TMongoSourceOptions.LoadFromFile, ") + QLatin1String(f.message)
                             : QString())
            << f.stored;
        if (!*f.message) {
            EXPECT_EQ(c2.FieldForm(QStringLiteral("lines")), TFieldForm::Table);
        }
    }
    // Saving checks names as well: one holding "|" and an empty one are both refused with a
    // message naming the field.
    c.FieldForms = {{QStringLiteral("a|b"), TFieldForm::Json}};
    EXPECT_EQ(testsupport::MessageOf([&] { c.SaveToFile(file, QStringLiteral("Convert")); }),
              QStringLiteral("The field name \"a|b\" holds \"|\", which separates the entries of a session file; "
                             "rename it before saving the session"));
    c.FieldForms = {{QString(), TFieldForm::Json}};
    EXPECT_EQ(testsupport::MessageOf([&] { c.SaveToFile(file, QStringLiteral("Convert")); }),
              QStringLiteral("A field with an empty name cannot keep a way of its own to be read in a session file; "
                             "leave it to the session-wide choice"));
}

TEST(MongoLogonOption, FormsAndDefaults)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.uld"));
    // A section holding only DBType shows the values the loader gives to absent keys.
    testsupport::WriteAll(file, "[SourceDB]\nDBType=Mongo\n");
    TMongoLogonOption o;
    o.LoadFromIniFile(file, QStringLiteral("SourceDB"));
    EXPECT_EQ(o.Host, QStringLiteral("localhost"));
    EXPECT_EQ(o.Port, 27017);
    EXPECT_EQ(o.Database, QStringLiteral("test"));
    EXPECT_TRUE(o.Username.isEmpty());

    TMongoConnection connection;
    o.AssignToConnection(connection);
    // With no user name the connection name begins with "@", followed by host, port and database
    // joined by ":".
    EXPECT_EQ(TMongoLogonOption::GetConnectionName(connection), QStringLiteral("@localhost:27017:test"));

    o.Username = QStringLiteral("reader");
    o.Password = QStringLiteral("secret");
    // Without Save Password no password is written.
    o.SaveToIniFile(file, QStringLiteral("SourceDB"));
    // Keys come out in a fixed order; without Save Password the Password key is left out, while
    // PasswordEncrypted=1 is still written.
    EXPECT_EQ(testsupport::ReadAll(file),
              QByteArray("[SourceDB]\nDBType=Mongo\nSavePassword=0\nPasswordEncrypted=1\n"
                         "Host=localhost\nPort=27017\nDatabase=test\nUsername=reader\n"));
    // The password is now written in its encrypted form, and loading it back gives the plain
    // password again in the command-line parameters.
    o.SavePassword = true;
    o.SaveToIniFile(file, QStringLiteral("SourceDB"));
    EXPECT_EQ(testsupport::ReadAll(file),
              QByteArray("[SourceDB]\nDBType=Mongo\nSavePassword=1\nPasswordEncrypted=1\n"
                         "Host=localhost\nPort=27017\nDatabase=test\nUsername=reader\n"
                         "Password=cb8fcf6052442500\n"));
    TMongoLogonOption back;
    back.LoadFromIniFile(file, QStringLiteral("SourceDB"));
    EXPECT_EQ(back.GetCmdLineParams(),
              QStringLiteral(" mongo_username=\"reader\" mongo_password=\"secret\" "
                             "mongo_host=\"localhost\" mongo_database=\"test\" mongo_port=\"27017\""));

    // The mongo_host key wins over Host here, key names are matched without regard to case, as
    // "port" shows, and the port text is trimmed before it is converted.
    StringList params({QStringLiteral("mongo_host=primary"), QStringLiteral("Host=secondary"),
                       QStringLiteral("port= 27018 "), QStringLiteral("database=shop")});
    TMongoLogonOption p;
    p.LoadFromParams(params);
    EXPECT_EQ(p.Host, QStringLiteral("primary"));
    EXPECT_EQ(p.Port, 27018);
    EXPECT_EQ(p.Database, QStringLiteral("shop"));
    StringList onlyPlain({QStringLiteral("host=h1")});
    // A list with only host resets Port from 27018 to 27017, so settings missing from the list
    // return to their defaults.
    p.LoadFromParams(onlyPlain);
    EXPECT_EQ(p.Host, QStringLiteral("h1"));
    EXPECT_EQ(p.Port, 27017);
    StringList badPort({QStringLiteral("mongo_port=abc")});
    EXPECT_EQ(MessageOf([&] { p.LoadFromParams(badPort); }), QStringLiteral("'abc' is not a valid integer value"));

    TMongoLogonOption empty;
    // A default-constructed option has no host, so Validate fails and leaves its reason in
    // ErrorMessage.
    EXPECT_FALSE(empty.Validate());
    EXPECT_EQ(empty.ErrorMessage, QStringLiteral("Please enter Host (hostname or ip)."));

    o.SavePassword = false;
    // The logon is stored under its recent name with Save Password off; the password comes back
    // empty and the name is listed among the recent names.
    o.SaveToRegistry(QStringLiteral("reader@localhost:27017:test"));
    TMongoLogonOption fromStore;
    fromStore.LoadFromRegistry(QStringLiteral("reader@localhost:27017:test"));
    EXPECT_EQ(fromStore.Username, QStringLiteral("reader"));
    EXPECT_TRUE(fromStore.Password.isEmpty());
    EXPECT_EQ(o.GetRecentNames(), QStringList{QStringLiteral("reader@localhost:27017:test")});
}
