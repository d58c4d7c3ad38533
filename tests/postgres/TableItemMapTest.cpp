/*
 * Checks how the many-table item map is kept in a session file. TableMaps holds
 * "selected;source;dest" pairs joined by "|", and FieldsMaps holds one "table=entries" line per
 * table, joined by commas, with a line quoted when it needs it. The options write into an item
 * list handed in through SetItems, so the tests read that list after each load. The second test
 * drives the field-map text translator over an in-memory table, applying a map to a source and a
 * destination and building one back from them.
 */
#include "platform/IniFile.h"
#include "postgres/TableItemMapOptions.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

TEST(TableItemMap, TableMapsAndFieldsMapsInTheSessionFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.ula"));
    QList<TItemMapItem> items;
    TTableItemMapDestColumnOptions options(nullptr);
    options.SetItems(&items);

    // Older files use "#"; an unselected pair is dropped on loading.
    const struct {
        const char* stored;
        QList<TItemMapItem> loaded;
    } cases[] = {
        {"-1;orders;t_orders|0;junk;t_junk|-1;people;To Be Created",
         {{true, "orders", "t_orders"}, {true, "people", "To Be Created"}}},
        {"True#orders#t_orders|False#junk#t_junk", {{true, "orders", "t_orders"}}},
        {"", {}},
    };
    // -1 marks a selected pair and 0 an unselected one, while True and False are the older form.
    // The same list is reused for each case, so each load replaces what the last one put there,
    // down to an empty list for an empty key.
    for (const auto& c : cases) {
        WriteAll(file, QByteArray("[Convert]\nTableMaps=") + c.stored + "\n");
        options.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(items, c.loaded) << c.stored;
    }

    // The unselected x/y pair is still saved, as 0;x;y, though loading drops it.
    items = {{true, QStringLiteral("orders"), QStringLiteral("t_orders")},
             {false, QStringLiteral("x"), QStringLiteral("y")}};
    options.FieldsMaps.Lines() = {QStringLiteral("orders=-1;Order No;order_no;;0|0;note;;;0"),
                                  QStringLiteral("people=-1;born;born;YYYY-MM-DD;-1")};
    options.SaveToFile(file, QStringLiteral("Convert"));
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("TableMaps")),
              QStringLiteral("-1;orders;t_orders|0;x;y"));
    // The first line holds a blank in "Order No" and is written in quotes; the second has none and
    // is written bare.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("FieldsMaps")),
              QStringLiteral("\"orders=-1;Order No;order_no;;0|0;note;;;0\",people=-1;born;born;YYYY-MM-DD;-1"));

    TTableItemMapDestColumnOptions loaded(nullptr);
    QList<TItemMapItem> loadedItems;
    loaded.SetItems(&loadedItems);
    loaded.LoadFromFile(file, QStringLiteral("Convert"));
    EXPECT_EQ(loadedItems, QList<TItemMapItem>({{true, "orders", "t_orders"}}));
    // Equals holds even though the reloaded item list lacks the unselected pair, and taking away
    // one field-map line is enough to make it fail.
    EXPECT_TRUE(loaded.Equals(options));
    loaded.FieldsMaps.Lines().removeLast();
    EXPECT_FALSE(loaded.Equals(options));

    // Field maps whose date formats hold commas and blanks, as older versions
    // wrote them (no guard, so reading takes the outer quotes off) and as
    // this one writes them.
    const QString a = QStringLiteral("a=-1;d;d;MON DD, YYYY;0|-1;k;k;;0");
    const QString b = QStringLiteral("b=-1;t;t;yyyy-mm-dd hh24:mi:ss;0");
    const QString c = QStringLiteral("c=-1;x;x;;0");
    const struct {
        const char* stored;
        QStringList lines;
    } maps[] = {
        {"\"a=-1;d;d;MON DD, YYYY;0|-1;k;k;;0\"", {a}},
        {"\"a=-1;d;d;MON DD, YYYY;0|-1;k;k;;0\",\"b=-1;t;t;yyyy-mm-dd hh24:mi:ss;0\"", {a, b}},
        {"c=-1;x;x;;0,\"a=-1;d;d;MON DD, YYYY;0|-1;k;k;;0\",c=-1;x;x;;0", {c, a, c}},
        {"c=-1;x;x;;0", {c}},
    };
    // Each stored form is loaded, saved and loaded into a fresh object, and both reads must give
    // the same lines. A comma inside quotes stays within one line, and the third case mixes bare
    // and quoted lines and keeps a repeated line twice.
    for (const auto& m : maps) {
        WriteAll(file, QByteArray("[Convert]\nFieldsMaps=") + m.stored + "\n");
        loaded.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(loaded.FieldsMaps.Lines(), m.lines) << m.stored;
        loaded.SaveToFile(file, QStringLiteral("Convert"));
        TTableItemMapDestColumnOptions again(nullptr);
        again.SetItems(&loadedItems);
        again.LoadFromFile(file, QStringLiteral("Convert"));
        EXPECT_EQ(again.FieldsMaps.Lines(), m.lines) << "saved again: " << m.stored;
    }
}

TEST(TableItemMap, FieldMapTextBothWays)
{
    MemoryTables()[QStringLiteral("fm")] =
        MemoryTable{{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("born")},
                    {{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("2020-01-01")}}};
    TMemorySourceOptions source;
    source.collection = QStringLiteral("fm");
    source.Refresh();
    TMemoryDestOptions dest;
    TFieldsMapStringTranslator translator;

    // Column 1 is left out; the others go to renamed fields, born with a
    // date format and the flag.
    translator.ApplyFieldMap(source, dest, QStringLiteral("-1;id;key;;0|0;name;;;0|-1;born;birth;YYYY-MM-DD;-1"));
    // Each entry is selected flag, source, destination, date format and last flag. Only columns
    // marked -1 are selected, in source order, the date format is keyed by the destination name,
    // and a last part of -1 adds the destination to the flagged fields.
    EXPECT_EQ(source.SelectedPositions(), QList<int>({0, 2}));
    EXPECT_EQ(source.SelectedNames(), QStringList({QStringLiteral("id"), QStringLiteral("born")}));
    EXPECT_EQ(dest.FieldNames, QStringList({QStringLiteral("key"), QStringLiteral("birth")}));
    EXPECT_EQ(dest.DateFormats.Value(QStringLiteral("birth")), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(dest.FlaggedFields, QStringList{QStringLiteral("birth")});

    // Entries written by older versions may stop after the destination name.
    translator.ApplyFieldMap(source, dest, QStringLiteral("-1;id;key|-1;name;nm|0;born"));
    // A second map replaces the first: the short entries bring no date formats or flags, so both
    // lists end up empty, and the two-part entry leaves born unselected.
    EXPECT_EQ(dest.FieldNames, QStringList({QStringLiteral("key"), QStringLiteral("nm")}));
    EXPECT_TRUE(dest.DateFormats.Lines().isEmpty());
    EXPECT_TRUE(dest.FlaggedFields.isEmpty());

    // Built from a full selection, every column maps to the field at its position.
    source.SelectAllColumns();
    // BuildFieldMap pairs source column and destination field by position, looks the date format
    // up by field name and writes 0 as the last flag.
    dest.FieldNames = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("born")};
    dest.DateFormats.Lines() = {QStringLiteral("born=auto detect")};
    EXPECT_EQ(translator.BuildFieldMap(source, dest),
              QStringLiteral("-1;id;id;;0|-1;name;name;;0|-1;born;born;auto detect;0"));
    // The table sits in a shared registry, so it is taken out to keep it away from other tests.
    MemoryTables().remove(QStringLiteral("fm"));
}
