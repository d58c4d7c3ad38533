/*
 * Checks how table destination options read and write their keys in a session file section:
 * schema, table, load type, update key and the DestFields list, whose entries are split by "|" and
 * whose parts are name, type, date format and null marker. Each load is followed by a save and a
 * reload to show that the round trip keeps the values. The later cases feed malformed or clashing
 * DestFields text and compare the exact error messages thrown. A second test covers the load type
 * of the many-table container and what ConfigDestOptions sets before it needs a database.
 */
#include "postgres/TableDestOptions.h"
#include "base/Exception.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TableDestOptions, SessionKeys)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.uld"));
    // Two entries have four parts (date format, then null marker); the last has three, so its
    // third part is taken as the null marker, not as a date format.
    testsupport::WriteAll(file,
                          "[Convert]\nSchema=sales\nTable=orders\nLoadType=3\nUpdateKey=id\n"
                          "DestFields=id;integer;;|born;date;DD/MM/YYYY;N/A|name;text;(none)\n");
    TTableDestOptions o(nullptr);
    o.LoadFromFile(file, QStringLiteral("Convert"));
    EXPECT_EQ(o.SchemaOptions().DestSchema, QStringLiteral("sales"));
    // The schema is read once and shows in both the schema options and the table options.
    EXPECT_EQ(o.TableOptions().Schema, QStringLiteral("sales"));
    EXPECT_EQ(o.TableOptions().DestTable, QStringLiteral("orders"));
    // The stored number 3 is read back as the name Upsert.
    EXPECT_EQ(o.LoadType(), QStringLiteral("Upsert"));
    EXPECT_EQ(o.TableOptions().UpdateKey, QStringLiteral("id"));
    EXPECT_EQ(o.FieldNames, (QStringList{QStringLiteral("id"), QStringLiteral("born"), QStringLiteral("name")}));
    EXPECT_EQ(o.DateFormats.Value(QStringLiteral("born")), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(o.FieldValues.Value(QStringLiteral("born")), QStringLiteral("N/A"));
    EXPECT_EQ(o.FieldValues.Value(QStringLiteral("name")), QStringLiteral("(none)")) << "three parts: the null marker";

    const QString out = dir.filePath(QStringLiteral("out.uld"));
    o.SaveToFile(out, QStringLiteral("Convert"));
    TTableDestOptions back(nullptr);
    back.LoadFromFile(out, QStringLiteral("Convert"));
    EXPECT_TRUE(back.Equals(o));
    // Saving writes the load type back as its number, not its name.
    EXPECT_EQ(IniFile(out).ReadString(QStringLiteral("Convert"), QStringLiteral("LoadType")), QStringLiteral("3"));

    TTableDestOptions empty(nullptr);
    // A blank load type is saved as 1, and an empty update key writes no key at all.
    empty.TableOptions().LoadType.clear();
    empty.SaveToFile(out, QStringLiteral("Other"));
    EXPECT_EQ(IniFile(out).ReadString(QStringLiteral("Other"), QStringLiteral("LoadType")), QStringLiteral("1"));
    EXPECT_FALSE(IniFile(out).ValueExists(QStringLiteral("Other"), QStringLiteral("UpdateKey")));
    TTableDestOptions none(nullptr);
    // A section that is not in the file leaves the defaults, whose load type is Append.
    none.LoadFromFile(out, QStringLiteral("Missing"));
    EXPECT_EQ(none.LoadType(), QStringLiteral("Append"));

    // Section A uses the older "#" separator, B stops after the type with too few parts to parse,
    // and C lists id twice.
    testsupport::WriteAll(file,
                          "[A]\nDestFields=id#integer#x#NULL\n[B]\nDestFields=id;integer\n"
                          "[C]\nDestFields=id;;DD;|name;;;|id;;;\n");
    TTableDestOptions hash(nullptr);
    hash.LoadFromFile(file, QStringLiteral("A"));
    // With "#" as separator the third part is still the date format.
    EXPECT_EQ(hash.DateFormats.Value(QStringLiteral("id")), QStringLiteral("x"));
    TTableDestOptions bad(nullptr);
    EXPECT_EQ(testsupport::MessageOf([&] { bad.LoadFromFile(file, QStringLiteral("B")); }),
              QStringLiteral("TTableDestOptions.LoadFromFile, Parse Fields Error."));
    // One column twice cannot be written (and its two formats cannot both
    // hold): refused by name rather than read as one of them.
    EXPECT_EQ(testsupport::MessageOf([&] { bad.LoadFromFile(file, QStringLiteral("C")); }),
              QStringLiteral("TTableDestOptions.LoadFromFile, column \"id\" is listed twice in DestFields of \"%1\"")
                  .arg(file));

    // A name holding "=" cannot be looked up in the name=value lists of date
    // formats and null markers: what it carries is refused, on load and on
    // save, instead of dropped. Without either it loads and saves.
    testsupport::WriteAll(file, "[D]\nDestFields=a=b;;;=0\n[E]\nDestFields=a=b;date;DD;\n[F]\nDestFields=a=b;text;;\n");
    // D carries a null marker and E a date format on the name a=b, so both are refused with the
    // file named in the message; F has neither and loads.
    for (const char* section : {"D", "E"})
        EXPECT_EQ(
            testsupport::MessageOf([&] { bad.LoadFromFile(file, QString::fromLatin1(section)); }),
            QStringLiteral("TTableDestOptions.LoadFromFile, DestFields of \"%1\": the column name \"a=b\" holds "
                           "\"=\", so it cannot keep a date format or null marker; rename the column or clear them")
                .arg(file))
            << section;
    TTableDestOptions plain(nullptr);
    plain.LoadFromFile(file, QStringLiteral("F"));
    plain.SaveToFile(out, QStringLiteral("F"));
    // The save writes all four parts even when the date format and null marker are empty, and the
    // type text read from F is not in what is saved.
    EXPECT_EQ(IniFile(out).ReadString(QStringLiteral("F"), QStringLiteral("DestFields")), QStringLiteral("a=b;;;"));
    plain.FieldValues.SetValue(QStringLiteral("a=b"), QStringLiteral("N/A"));
    // A null marker set after loading is caught on save, and this message has no loader prefix or
    // file name.
    EXPECT_EQ(testsupport::MessageOf([&] { plain.SaveToFile(out, QStringLiteral("F")); }),
              QStringLiteral("the column name \"a=b\" holds \"=\", so it cannot keep a date format or null marker; "
                             "rename the column or clear them"));
}

TEST(TableDestOptions, ManyTableLoadType)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("m.ula"));
    const struct {
        const char* stored;
        const char* loadType;
    } cases[] = {{"0", "Replace"}, {"1", "Append"}, {"Struct Only", "Struct Only"}, {"Append", "Append"}};
    // Stored numbers 0 and 1 are read as Replace and Append; a stored name is kept as it stands.
    for (const auto& c : cases) {
        testsupport::WriteAll(file, QByteArray("[Convert]\nDestSchema=s\nLoadType=") + c.stored + "\n");
        TSchemaContainOptions container(nullptr);
        container.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(container.BatchOptions().LoadType, QString::fromLatin1(c.loadType)) << c.stored;
        // GetName gives the destination schema.
        EXPECT_EQ(container.GetName(), QStringLiteral("s"));
    }
    TTableDestOptions table(nullptr);
    TSchemaContainOptions container(nullptr);
    container.SchemaOptions().DestSchema = QStringLiteral("sales");
    container.BatchOptions().LoadType = QStringLiteral("Struct Only");
    table.FieldNames = {QStringLiteral("old")};
    // Without a database the catalog cannot be read; the options are set first.
    EXPECT_THROW(container.ConfigDestOptions(table, QStringLiteral("orders")), Exception);
    EXPECT_EQ(table.TableOptions().DestTable, QStringLiteral("orders"));
    EXPECT_EQ(table.TableOptions().Schema, QStringLiteral("sales"));
    EXPECT_TRUE(table.FieldNames.isEmpty());
    EXPECT_FALSE(table.CanConvert());
}
