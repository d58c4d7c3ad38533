// The wizard's rules without widgets: automatic matching of the field map,
// every message that refuses a map, and the run log's check.
#include "support/TestSupport.h"
#include "ui/FieldMapLogic.h"
#include "ui/RunPages.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds one map row per source name and leaves every other field as a default-constructed
// TFieldMapRow has it, so each case starts from the same blank map.
QList<TFieldMapRow> rowsOf(const QStringList& sources)
{
    QList<TFieldMapRow> rows;
    for (const QString& s : sources) {
        TFieldMapRow r;
        r.Source = s;
        rows.append(r);
    }
    return rows;
}

// Collects Dest in row order so a whole case compares as one list; a row left unmatched shows as
// an empty string.
QStringList destsOf(const QList<TFieldMapRow>& rows)
{
    QStringList d;
    for (const TFieldMapRow& r : rows)
        d.append(r.Dest);
    return d;
}

} // namespace

TEST(FieldMapLogic, AutomaticMatching)
{
    // Each case gives the source names, the table's columns, the count handed to AutoMapFields as
    // its third argument, and the Dest expected per row. In the third case "x" takes "first" by
    // position because both counts are 2; in the fourth the table has three columns, so "x" stays
    // empty. In the sixth, two rows with a count of 1 stay empty even though both names exist in
    // the table.
    const struct {
        QStringList sources;
        QStringList columns;
        int sourceCount;
        QStringList expected;
    } cases[] = {
        // by name without regard to case, spelt as the table spells it
        {{"Name", "AMOUNT"}, {"amount", "name", "extra"}, 2, {"name", "amount"}},
        // ".", ":", "\" and "/" read as "_"
        {{"address.city", "a:b", "c\\d", "e/f"},
         {"address_city", "a_b", "c_d", "e_f", "x"},
         4,
         {"address_city", "a_b", "c_d", "e_f"}},
        // by position only when the counts are equal
        {{"x", "name"}, {"first", "name"}, 2, {"first", "name"}},
        {{"x", "name"}, {"first", "name", "third"}, 2, {"", "name"}},
        // nothing when the table has no columns or the source has fewer
        // columns than rows
        {{"name"}, {}, 1, {""}},
        {{"name", "amount"}, {"name", "amount"}, 1, {"", ""}},
    };
    // Every case runs on fresh rows, and the joined source names tag a failing case.
    for (const auto& c : cases) {
        QList<TFieldMapRow> rows = rowsOf(c.sources);
        AutoMapFields(rows, c.columns, c.sourceCount);
        EXPECT_EQ(destsOf(rows), c.expected) << c.sources.join(QLatin1Char(',')).toStdString();
    }

    // Matched by name: NULLIF "NULL"; by position: none; formats suggested.
    QList<TFieldMapRow> rows = rowsOf({"when", "other"});
    // The callback is asked for a format by column name and row index; here it offers "yyyy-mm-dd"
    // for "when" at row 0 only, so only that row can get a format.
    AutoMapFields(rows, {"when", "b"}, 2, [](const QString& column, int row) {
        return column == QLatin1String("when") && row == 0 ? QStringLiteral("yyyy-mm-dd") : QString();
    });
    EXPECT_EQ(rows[0].NullIf, QStringLiteral("NULL"));
    EXPECT_EQ(rows[0].Format, QStringLiteral("yyyy-mm-dd"));
    // "other" has no column of its name, so with two sources and two columns it takes "b" from its
    // position, and a match by position gets no NULLIF.
    EXPECT_EQ(rows[1].Dest, QStringLiteral("b"));
    EXPECT_TRUE(rows[1].NullIf.isEmpty());
}

TEST(FieldMapLogic, MessagesThatRefuseAMap)
{
    // Every row gets the source "s", so only the tick and the target name vary between cases.
    const auto make = [](std::initializer_list<std::pair<bool, const char*>> entries) {
        QList<TFieldMapRow> rows;
        for (const auto& [include, dest] : entries) {
            TFieldMapRow r;
            r.Include = include;
            r.Source = QStringLiteral("s");
            r.Dest = QLatin1String(dest);
            rows.append(r);
        }
        return rows;
    };
    // Row is zero-based and -1 when the fault concerns the whole map or there is none, while the
    // message counts from one: the empty target at index 1 reads "field #2", the repeat at index 2
    // "field #3 ... field #1".
    const struct {
        QList<TFieldMapRow> rows;
        QString message;
        int row;
    } cases[] = {
        {make({{false, "a"}, {false, "b"}}), QStringLiteral("please select table fields."), -1},
        {make({{true, "a"}, {true, ""}}), QStringLiteral("please config field #2"), 1},
        {make({{true, "a"}, {true, "b"}, {true, "a"}}),
         QStringLiteral("field #3 should not same as field #1 please change it."), 2},
        {make({{true, "a"}, {false, "a"}, {true, "b"}}), QString(), -1}, // unticked rows do not count
        {make({{true, "A"}, {true, "a"}}), QString(), -1},               // exact comparison
    };
    for (const auto& c : cases) {
        const TFieldMapFault f = CheckFieldMap(c.rows);
        EXPECT_EQ(f.Message, c.message);
        EXPECT_EQ(f.Row, c.row) << c.message.toStdString();
    }

    // CheckUpdateKey accepts an empty key or one that an included row targets; "code" is the
    // target only of an unticked row, and "ID" differs from "id" in case, so both are refused with
    // the key named in the message.
    const QList<TFieldMapRow> rows = make({{true, "id"}, {false, "code"}});
    EXPECT_EQ(CheckUpdateKey(rows, QStringLiteral("id")), QString());
    EXPECT_EQ(CheckUpdateKey(rows, QString()), QString());
    EXPECT_EQ(CheckUpdateKey(rows, QStringLiteral("code")), QStringLiteral("Please check Update Key: code"));
    EXPECT_EQ(CheckUpdateKey(rows, QStringLiteral("ID")), QStringLiteral("Please check Update Key: ID"));
}

TEST(WizardLogFile, CheckingTheLogKeepsWhatItHolds)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("20261213.log"));
    // The earlier log ends in CRLF; reading it back byte for byte afterwards shows the check
    // neither truncates nor rewrites an existing file.
    testsupport::WriteAll(log, "an earlier run\r\n");
    EXPECT_EQ(CheckLogFile(log), QString());
    EXPECT_EQ(testsupport::ReadAll(log), QByteArray("an earlier run\r\n"));
    // A path inside folders that do not exist yields a non-empty message rather than an empty one.
    EXPECT_FALSE(CheckLogFile(dir.filePath(QStringLiteral("missing/folder/x.log"))).isEmpty());
    // The default log name ends with today's date as yyyyMMdd followed by ".log".
    EXPECT_TRUE(DefaultLogFile().endsWith(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + ".log"));
}
