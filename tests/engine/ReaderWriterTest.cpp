/*
 * Checks the reader and writer base classes and the wrappers that sit over a reader. A filter
 * forwards each call, a column adapter remaps columns or blanks them, and a row window renumbers a
 * slice of the rows. An in-memory reader sits under each wrapper so the tests can see where it was
 * positioned, how often it was opened and how many names or values it was asked for. Values always
 * come from the inner reader's current record, so each wrapper test opens or positions the reader
 * before it reads.
 */
#include "engine/DataWriter.h"
#include "engine/FilterDataReader.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A reader over rows held in memory; counts what it is asked.
class TTableReader : public TDataReader {
public:
    // A reportedCount of -2 means RecordCount reports the real number of rows. Any other value,
    // including -1, is returned as given, which lets a test fake a source whose count is unknown
    // or differs from the rows it holds.
    TARNWELL_CLASS_NAME(TTableReader)
    TTableReader(QStringList columns, QList<QStringList> rows, int reportedCount = -2)
        : m_columns(std::move(columns)), m_rows(std::move(rows)), m_reportedCount(reportedCount)
    {}

    // Record numbers are 1-based, and Close sets 0 for no record.
    void Open() override
    {
        ++opens;
        SetRecNo(1);
    }
    void Close() override { SetRecNo(0); }
    void GotoIndex(int index) override { SetRecNo(index); }
    // A record exists only while RecNo lies in 1..row count, so with no rows HasRecord is false
    // even right after Open.
    bool HasRecord() const override { return RecNo() >= 1 && RecNo() <= m_rows.size(); }
    // Next steps before it checks, so past the last row RecNo ends at row count + 1 and Next
    // returns false.
    bool Next() override
    {
        SetRecNo(RecNo() + 1);
        return HasRecord();
    }
    QString ColumnName(int index) const override
    {
        // Names and values count alike; the column-adapter test compares this counter before and
        // after its -1 reads.
        ++asks;
        return m_columns.at(index);
    }
    QString ColumnValue(int index) const override
    {
        ++asks;
        // RecNo - 1 turns the 1-based record into a list index, so HasRecord must be true before a
        // value is read.
        return m_rows.at(RecNo() - 1).at(index);
    }
    int RecordCount() const override { return m_reportedCount == -2 ? int(m_rows.size()) : m_reportedCount; }
    int ColumnCount() const override { return int(m_columns.size()); }
    QString GetSourceDesc() const override { return QStringLiteral("From Collection: people"); }
    QString GetBadFileName() const override { return BadFileNameFor(QStringLiteral("people")); }

    // Mutable because the const lookups above increment it.
    mutable int asks = 0;
    int opens = 0;

private:
    QStringList m_columns;
    QList<QStringList> m_rows;
    int m_reportedCount;
};

// Builds n rows of {i, "name"i} for i from 1, so record k's first column reads back as the text of
// k; n = 3 gives {1,name1}, {2,name2}, {3,name3}.
QList<QStringList> numberedRows(int n)
{
    QList<QStringList> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({QString::number(i), QStringLiteral("name%1").arg(i)});
    return rows;
}

// Overrides only the field names, so every other answer checked in DefaultTexts comes from the
// TDataWriter base.
class TNullWriter : public TDataWriter {
public:
    TARNWELL_CLASS_NAME(TNullWriter)
    QStringList GetFieldNames() const override { return {}; }
};

} // namespace

TEST(DataReader, DefaultTexts)
{
    TTableReader reader({QStringLiteral("id")}, numberedRows(9));
    reader.Open();
    // GotoIndex(7) makes record 7 current, so both the row text and FilteredValue(0) show 7.
    reader.GotoIndex(7);
    EXPECT_EQ(reader.GetRowText(), QStringLiteral(" Row 7"));
    EXPECT_EQ(QStringLiteral("Read Data Error, at: ") + reader.GetRowText(),
              QStringLiteral("Read Data Error, at:  Row 7"));
    EXPECT_EQ(reader.GetDescription(),
              QStringLiteral("DataReader class TTableReader\r\n Desc: From Collection: people"));
    EXPECT_FALSE(reader.HasHeaderRow());
    EXPECT_FALSE(reader.CountUnknown());
    EXPECT_EQ(reader.FilteredValue(0), QStringLiteral("7"));

    TNullWriter writer;
    EXPECT_EQ(writer.GetDescription(), QStringLiteral("DataWriter class TNullWriter\r\n Desc: "));
    EXPECT_FALSE(writer.IsBatchWrite());
    EXPECT_TRUE(writer.NeedInitBySourceTableStruct());
    EXPECT_FALSE(writer.NeedReadSourceSample());
    EXPECT_EQ(writer.GetBatchRecordCount(), 0);
}

TEST(DataReader, BadFileStaysInTheDocumentsFolder)
{
    // canonicalPath resolves links and dot segments, so the comparison holds however the documents
    // folder is reached.
    const QString folder = QDir(Folders::Documents()).canonicalPath();
    const struct {
        const char* source;
        const char* file;
    } cases[] = {{"people", "people_bad.csv"},
                 {"shop.orders", "shop.orders_bad.csv"},
                 {"../../etc/passwd", ".._.._etc_passwd_bad.csv"},
                 {"a\\b:c", "a_b_c_bad.csv"}};
    // The expected names show '/', '\\' and ':' turned into '_' while dots stay; comparing
    // canonical parent folders catches any name that would climb out of the documents folder.
    for (const auto& c : cases) {
        const QFileInfo info(TDataReader::BadFileNameFor(QString::fromLatin1(c.source)));
        EXPECT_EQ(info.fileName(), QString::fromLatin1(c.file)) << c.source;
        EXPECT_EQ(QDir(info.absolutePath()).canonicalPath(), folder) << c.source;
    }
}

TEST(FilterDataReader, ForwardsToTheInnerReader)
{
    TTableReader inner({QStringLiteral("id"), QStringLiteral("name")}, numberedRows(3));
    TFilterDataReader filter(&inner);
    // OpenFirst(1) opens the inner reader once and leaves record 1 current; the following Next
    // moves to record 2, whose name column is name2.
    filter.OpenFirst(1);
    EXPECT_EQ(inner.opens, 1);
    EXPECT_EQ(filter.RecNo(), 1);
    EXPECT_TRUE(filter.Next());
    EXPECT_EQ(filter.ColumnValue(1), QStringLiteral("name2"));
    EXPECT_EQ(filter.RecordCount(), 3);
    EXPECT_EQ(filter.GetBadFileName(), inner.GetBadFileName());
    // The filter's own class line comes first, followed by the inner reader's full description.
    EXPECT_EQ(filter.GetDescription(),
              QStringLiteral("FilterDataReader class TFilterDataReader\r\n DataReader class "
                             "TTableReader\r\n Desc: From Collection: people"));
}

TEST(PartColumnDataReader, MapsSelectedColumnsAndReadsMissingOnesAsNull)
{
    TTableReader inner({QStringLiteral("id"), QStringLiteral("name")}, numberedRows(2));
    TPartColumnDataReaderAdapter adapter;
    // Each list entry is an inner column index written as text, and "-1" names no inner column;
    // the adapter hands back the reader built by the latest GetReader call.
    TPartColumnDataReader* first = adapter.GetReader(&inner, {QStringLiteral("0")});
    EXPECT_EQ(adapter.Reader(), first);
    TPartColumnDataReader* reader =
        adapter.GetReader(&inner, {QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("0")});
    EXPECT_EQ(adapter.Reader(), reader);

    // Open then Next leaves record 2, so mapped column 0 (inner 1) reads name2 and mapped column 2
    // (inner 0) reads 2.
    reader->Open();
    reader->Next();
    EXPECT_EQ(reader->ColumnCount(), 3);
    EXPECT_EQ(reader->ColumnName(0), QStringLiteral("name"));
    EXPECT_EQ(reader->ColumnValue(0), QStringLiteral("name2"));
    EXPECT_EQ(reader->FilteredValue(2), QStringLiteral("2"));

    const int asked = inner.asks;
    EXPECT_EQ(reader->ColumnName(1), QString());
    EXPECT_EQ(reader->ColumnValue(1), QStringLiteral("null")) << "as an absent field reads";
    EXPECT_EQ(reader->FilteredValue(1), QStringLiteral("null"));
    EXPECT_EQ(inner.asks, asked) << "a -1 column never reaches the inner reader";
}

// Each case gives the inner count, a 1-based start, a limit and the expected count. The result is
// what is left from start, capped at limit: 12 rows from 11 leave 2, 100 rows from 11 cap at 5,
// start 10 over 5 rows gives 0, and an unknown count of -1 stays -1.
TEST(PartRowDataReader, WindowCounts)
{
    const struct {
        int innerCount;
        int start;
        int limit;
        int expected;
    } cases[] = {
        {12, 11, 5, 2}, {100, 11, 5, 5}, {-1, 1, 10, -1}, {-1, 11, 5, -1}, {5, 10, 3, 0}, {10, 1, 10, 10}, {0, 1, 5, 0},
    };
    for (const auto& c : cases) {
        // No rows are given, since RecordCount uses only the reported count.
        TTableReader inner({QStringLiteral("id")}, {}, c.innerCount);
        TPartRowDataReader window(&inner, c.start, c.limit);
        EXPECT_EQ(window.RecordCount(), c.expected) << c.innerCount << " start " << c.start << " limit " << c.limit;
    }
}

TEST(PartRowDataReader, NumbersRecordsFromTheWindowStart)
{
    TTableReader inner({QStringLiteral("id"), QStringLiteral("name")}, numberedRows(12));
    // A window from inner record 11, at most 5 records long, over 12 rows holds only records 11
    // and 12.
    TPartRowDataReader window(&inner, 11, 5);
    window.Open();
    EXPECT_EQ(inner.RecNo(), 11) << "opening positions the window";
    // Window record 1 maps to inner record start + 0 = 11.
    window.GotoIndex(1);
    EXPECT_EQ(inner.RecNo(), 11);
    EXPECT_EQ(window.RecNo(), 1);
    EXPECT_EQ(window.ColumnValue(0), QStringLiteral("11"));
    EXPECT_TRUE(window.Next());
    EXPECT_EQ(window.RecNo(), 2);
    EXPECT_EQ(window.ColumnValue(0), QStringLiteral("12"));
    // Stepping past inner row 12 leaves the window's RecNo at 3, beyond its count of 2.
    EXPECT_FALSE(window.Next());
    EXPECT_FALSE(window.HasRecord());
    EXPECT_EQ(window.RecNo(), 3);
    EXPECT_GT(window.RecNo(), window.RecordCount());
}
