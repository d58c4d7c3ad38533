/*
 * Tests TGridDataConverter end to end over in-memory tables. Each Item registers a table, sets up
 * a conversion item from it to a memory writer, and records the status callbacks as strings. The
 * tests make the memory reader and writer fail on chosen rows, records or calls. They then check
 * what the converter counts, writes and reports, and what it leaves in the bad file of rejected
 * rows. Covered are the error allowance, batches, unknown and overestimated totals, row windows,
 * column matching, empty sources, a failing commit and the log outputer's summary line.
 */
#include "base/Log.h"
#include "engine/GridDataConverter.h"
#include "engine/Outputer.h"
#include "platform/ConfigSettings.h"
#include "session/ConvertItem.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One conversion item over a memory table, as a session would set it up.
struct Item {
    TConvertTypeOptions type{QStringLiteral("MongoCollectionToTable")};
    TMemorySourceOptions source;
    TMemoryDestOptions dest;
    TConvertRowsSelectOptions rows;
    TConvertMiscOptions misc;
    TConvertItem item;
    TGridDataConverter converter;
    // Each status callback appends one entry as it fires, so tests can check both which events
    // came and in what order.
    QStringList events;

    explicit Item(const QString& table, const MemoryTable& data)
    {
        // The table is registered under its name, and the source refers to it only by that name. A
        // later Item with the same name, as "over" and "unknown" below, replaces the entry.
        MemoryTables()[table] = data;
        source.collection = table;
        dest.table = QStringLiteral("target");
        item.Setup(false, type, source, dest, rows, misc);
        converter.SetConvertItem(&item);
        TConvertStatus& s = converter.Status();
        // The lambdas capture this, so a copy of an Item would still report into the original's
        // events.
        s.OnStart = [this](TConvertStatus&) { events.append(QStringLiteral("start")); };
        s.OnEnd = [this](TConvertStatus&) { events.append(QStringLiteral("end")); };
        s.OnError = [this](TConvertStatus& st) { events.append(QStringLiteral("error: ") + st.LastError); };
        s.OnMessage = [this](TConvertStatus& st) { events.append(QStringLiteral("message: ") + st.StopMessage); };
    }
    // The casts take the memory options' reader and writer as memory objects. Faults set on them
    // before Execute take effect in the run, and the tests rely on that.
    TMemoryWriter& Writer() { return *static_cast<TMemoryWriter*>(dest.DataWriter()); }
    TMemoryReader& Reader() { return *static_cast<TMemoryReader*>(source.Reader()); }
    const TConvertStatus& Status() const { return converter.Status(); }
    // The bad file name is derived from the source collection name alone, so each test's table
    // name gives it its own file.
    QString BadFile() const { return TDataReader::BadFileNameFor(source.collection); }
    // Takes the first value of each written row, which NumberedTable makes the row number, as row
    // 3 being {"3", "name3"} shows.
    QStringList WrittenIds()
    {
        QStringList ids;
        for (const QStringList& row : Writer().written)
            ids.append(row.value(0));
        return ids;
    }
};

// An inclusive range as strings: ids(1, 3) is {"1","2","3"}, and from greater than to gives an
// empty list.
QStringList ids(int from, int to)
{
    QStringList r;
    for (int i = from; i <= to; ++i)
        r.append(QString::number(i));
    return r;
}

} // namespace

TEST(Converter, CleanRunWritesEveryRowAndNoBadFile)
{
    Item t(QStringLiteral("clean"), NumberedTable(5));
    // Leaves a bad file as an earlier run would have, to check that a run with no rejects removes
    // it.
    testsupport::WriteAll(t.BadFile(), "\xEF\xBB\xBF\"old\"\r\n"); // from an earlier run
    EXPECT_TRUE(t.converter.Execute());

    EXPECT_EQ(t.WrittenIds(), ids(1, 5));
    EXPECT_EQ(t.Writer().written[2], (QStringList{QStringLiteral("3"), QStringLiteral("name3")}));
    EXPECT_EQ(t.Status().Converted, 5);
    EXPECT_EQ(t.Status().TotalRows, 5);
    EXPECT_EQ(t.Status().Errors, 0);
    EXPECT_EQ(t.Status().SourceDesc, QStringLiteral("From Collection: clean"));
    EXPECT_EQ(t.Status().DestDesc, QStringLiteral("To Table: target"));
    EXPECT_EQ(t.events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
    // The writer's before and after work each run once for the whole item, not per row.
    EXPECT_EQ(t.Writer().beforeWork, 1);
    EXPECT_EQ(t.Writer().afterWork, 1);
    EXPECT_EQ(t.Reader().closes, 2) << "closed after the sample and after the run";
    EXPECT_FALSE(QFile::exists(t.BadFile())) << "an old bad file goes when nothing was rejected";
}

TEST(Converter, StopsWhenErrorsExceedTheAllowance)
{
    Item t(QStringLiteral("allow3"), NumberedTable(10));
    // With an allowance of 3, rows 2, 4, 5 and 7 fail and rows 1, 3 and 6 are written, which is
    // why Converted is 3.
    t.misc.ErrorsToAllow = 3;
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5"),
                                          QStringLiteral("7"), QStringLiteral("8")};
    TDebugHelper::Clear();
    t.converter.Execute();

    // The fourth error (row 7) exceeds 3: the loop stops before row 8.
    EXPECT_EQ(t.Status().Errors, 4);
    EXPECT_EQ(t.WrittenIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("6")}));
    EXPECT_EQ(t.Status().StopMessage, QStringLiteral("Maxinum error count (3) exceeded. "));
    EXPECT_TRUE(t.events.contains(QStringLiteral("message: Maxinum error count (3) exceeded. ")));
    EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("[info]\tMaxinum error count (3) exceeded. \r\n")));
    EXPECT_EQ(t.Status().Converted, 3);
    EXPECT_EQ(t.Status().TotalRows, 10) << "a run with errors keeps the count read at start";
    EXPECT_TRUE(
        t.events.contains(QStringLiteral("error: Write Data Error, at:  Row 2\r\nCol: 0  Value: 2  Length: 1\r\n"
                                         "Col: 1  Value: name2  Length: 5\r\n\r\n"
                                         "duplicate key value violates unique constraint \"pk\"")));
    // The bad file holds one quoted, comma-separated line per rejected row, in the order rejected,
    // each ending in CR LF after the leading bytes. Row 8 is absent because it was never tried.
    EXPECT_EQ(testsupport::ReadAll(t.BadFile()),
              QByteArray("\xEF\xBB\xBF\"2\",\"name2\"\r\n\"4\",\"name4\"\r\n\"5\",\"name5\"\r\n\"7\",\"name7\"\r\n"));
    // After the stop, LastError carries the record index and points to the bad file by its full
    // name.
    EXPECT_EQ(t.Status().LastError, QStringLiteral("On record index 8, Please see the Bad File: ") + t.BadFile() + '.');
}

TEST(Converter, ZeroAllowanceNeverStopsAndOnlyFiveErrorsReachTheErrorLevel)
{
    Item t(QStringLiteral("allow0"), NumberedTable(9));
    // An allowance of 0 sets no limit: all seven failures are counted, rows 7 and 8 are still
    // written, and no stop message is set.
    t.misc.ErrorsToAllow = 0;
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("9")};
    TDebugHelper::Clear();
    t.converter.Execute();
    EXPECT_EQ(t.Status().Errors, 7);
    EXPECT_EQ(t.WrittenIds(), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    EXPECT_TRUE(t.Status().StopMessage.isEmpty());
    // Only the first five errors are logged at error level, though all seven are counted.
    EXPECT_EQ(t.converter.LoggedErrorCount(), 5);
    EXPECT_EQ(TDebugHelper::GetText().count(QStringLiteral("[error]\tduplicate key value")), 5);
}

TEST(Converter, ReadAndSetValueErrorsAreCountedAndTheLoopGoesOn)
{
    MemoryTable data = NumberedTable(5);
    // Row 4's second value is one the writer's SetValue refuses, and record 2 fails in the reader.
    // Both rows are rejected, and rows 1, 3 and 5 are written.
    data.rows[3][1] = QStringLiteral("not-a-number");
    Item t(QStringLiteral("kinds"), data);
    t.Writer().failSetValue = {QStringLiteral("not-a-number")};
    t.Reader().failValueOnRecord = {2};
    t.converter.Execute();

    EXPECT_EQ(t.WrittenIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_EQ(t.Status().Errors, 2);
    // Read and set-value errors are per row and do not end the item early.
    EXPECT_FALSE(t.converter.EndedBeforeTheEnd());
    EXPECT_TRUE(t.events.contains(QStringLiteral("error: Read Data Error, at:  Row 2\r\nbad BSON in record 2")));
    EXPECT_TRUE(
        t.events.contains(QStringLiteral("error: Set Value Error, at  Row 4, Col: 1 [name], Value: not-a-number\r\n"
                                         "invalid input syntax for type integer: \"not-a-number\"")));
    // Both rows are kept; values the reader could not give are empty.
    EXPECT_EQ(testsupport::ReadAll(t.BadFile()), QByteArray("\xEF\xBB\xBF\"\",\"\"\r\n\"4\",\"not-a-number\"\r\n"));
}

// A reader that cannot go on (its cursor is gone) ends the item: no record is
// converted twice, what was converted stays counted, and one line says why.
TEST(Converter, ASourceThatCannotGoOnEndsTheItem)
{
    Item t(QStringLiteral("lost"), NumberedTable(10));
    // The reader cannot move on from record 4, so records 1 to 4 are written and counted and the
    // rest are never read. This is not an error, and Execute still returns true.
    t.Reader().failNextFromRecord = {4};
    EXPECT_TRUE(t.converter.Execute());
    EXPECT_EQ(t.WrittenIds(), ids(1, 4));
    EXPECT_EQ(t.Status().Converted, 4);
    EXPECT_EQ(t.Status().Errors, 0);
    EXPECT_TRUE(t.converter.EndedEarly());
    EXPECT_TRUE(
        t.events.contains(QStringLiteral("message: source read failed after row 4: cursor lost after record 4")))
        << t.events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.Writer().afterWork, 0) << "the write is cancelled, not finished";
    EXPECT_EQ(t.Writer().cancelWork, 1);
}

TEST(Converter, BadFileKeepsValuesIntact)
{
    MemoryTable data;
    data.columns = {QStringLiteral("id"), QStringLiteral("note")};
    data.rows = {{QStringLiteral("1"), QStringLiteral("plain")},
                 {QStringLiteral("2"), QStringLiteral("a, \"quoted\" Zürich ✓")},
                 {QStringLiteral("3"), QStringLiteral("line\r\nbreak\nhere")}};
    Item t(QStringLiteral("values"), data);
    // Target fields named like the source columns make the writer take the columns by name.
    t.dest.FieldNames = data.columns;
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("2"), QStringLiteral("3")};
    // An existing bad file is kept as a .bak copy before the new one replaces it.
    testsupport::WriteAll(t.BadFile(), "previous run");
    t.converter.Execute();
    // Quotes inside a value are doubled, and commas and non-ASCII text stay. Line breaks are
    // dropped: CR LF becomes a space and a lone LF vanishes, which gives "line breakhere".
    EXPECT_EQ(testsupport::ReadAll(t.BadFile()),
              QByteArray("\xEF\xBB\xBF\"2\",\"a, \"\"quoted\"\" Zürich ✓\"\r\n\"3\",\"line breakhere\"\r\n"));
    EXPECT_EQ(testsupport::ReadAll(t.BadFile() + QStringLiteral(".bak")), QByteArray("previous run"));
}

// A run that goes on where an earlier one stopped keeps that run's rejected
// rows: new ones are appended, and no new one deletes nothing.
TEST(Converter, AnItemThatGoesOnKeepsTheEarlierRejectedRows)
{
    MemoryTable data;
    data.columns = {QStringLiteral("id")};
    data.rows = {{QStringLiteral("1")}};
    Item t(QStringLiteral("goes_on"), data);
    const QByteArray earlier("\xEF\xBB\xBF\"7\"\r\n");
    // Prepare is called directly so the item has a data reader for the bad file creator; the
    // converter itself never runs here.
    t.item.Prepare();
    TBadFileCreator bad;
    bad.InitByDataReader(t.item.DataReader());
    // Each pass rewrites the earlier file first, so both cases start from the same content.
    for (const bool more : {false, true}) {
        testsupport::WriteAll(t.BadFile(), earlier);
        // StartCreate(true) continues an existing bad file. With nothing new, the earlier content
        // stays as it was. A new row is appended after it without a second leading marker.
        bad.StartCreate(true);
        if (more)
            bad.WriteText(QStringLiteral("\"8\""));
        bad.EndCreate();
        EXPECT_EQ(testsupport::ReadAll(t.BadFile()), more ? earlier + "\"8\"\r\n" : earlier);
    }
}

TEST(Converter, FailedBatchAddsItsRejectedRowsAtOnce)
{
    Item t(QStringLiteral("batch"), NumberedTable(9));
    t.misc.ErrorsToAllow = 2;
    // With batches of 3, rows 4 to 6 travel in one batch. Its failure adds three errors at once,
    // passing the allowance of 2 in one step, and no later batch is tried.
    t.Writer().batchSize = 3;
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    t.converter.Execute();

    // The second batch fails as a whole: 3 errors at once exceed 2.
    EXPECT_EQ(t.Status().Errors, 3);
    EXPECT_EQ(t.WrittenIds(), ids(1, 3));
    EXPECT_EQ(t.Status().StopMessage, QStringLiteral("Maxinum error count (2) exceeded. "));
    // The batch error lists each rejected row, then a blank line, then the writer's message for
    // the batch.
    EXPECT_TRUE(t.events.contains(QStringLiteral("error: row 4 rejected\r\nrow 5 rejected\r\nrow 6 rejected\r\n\r\n"
                                                 "batch of 3 rows failed")));
    EXPECT_EQ(testsupport::ReadAll(t.BadFile()),
              QByteArray("\xEF\xBB\xBF\"4\",\"name4\"\r\n\"5\",\"name5\"\r\n\"6\",\"name6\"\r\n"));
}

TEST(Converter, LastBatchIsFlushedAndCounted)
{
    Item t(QStringLiteral("flush"), NumberedTable(7));
    t.Writer().batchSize = 3;
    // Seven rows in batches of 3 leave a final batch of one, row 7, that still reaches the writer
    // at the end. Its failure is counted, and Converted stays at the 6 rows the writer took.
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("7")};
    t.converter.Execute();
    EXPECT_EQ(t.WrittenIds(), ids(1, 6));
    EXPECT_EQ(t.Status().Errors, 1);
    EXPECT_EQ(t.Status().Converted, 6) << "what the loop counts as converted is what the writer got";
}

TEST(Converter, UnknownAndOverEstimatedCounts)
{
    MemoryTable unknown = NumberedTable(6);
    // The count is -1 with countUnknown set, and the total becomes the number of rows actually
    // read, 6.
    unknown.reportedCount = -1;
    unknown.countUnknown = true;
    Item u(QStringLiteral("unknown"), unknown);
    u.converter.Execute();
    EXPECT_EQ(u.WrittenIds(), ids(1, 6));
    EXPECT_EQ(u.Status().TotalRows, 6);

    MemoryTable over = NumberedTable(7);
    // The source claims 10 rows but holds 7. A run with no errors replaces the claim with 7, while
    // a run with one rejected row keeps 10.
    over.reportedCount = 10;
    Item clean(QStringLiteral("over"), over);
    clean.converter.Execute();
    EXPECT_EQ(clean.Status().Converted, 7);
    EXPECT_EQ(clean.Status().TotalRows, 7) << "a clean run settles the total";

    Item dirty(QStringLiteral("over"), over);
    dirty.Writer().failWriteWhenFirstValue = {QStringLiteral("3")};
    dirty.converter.Execute();
    EXPECT_EQ(dirty.Status().TotalRows, 10);
}

TEST(Converter, EmptySourceIsSkippedWhenConfigured)
{
    // The setting is a global, so it is reset right after the run to leave later tests unaffected.
    // With it set, an empty source causes no writer work and no events.
    TConfigSettings::NotCreateEmptyExportFile = true;
    Item t(QStringLiteral("empty"), NumberedTable(0));
    t.converter.Execute();
    TConfigSettings::NotCreateEmptyExportFile = false;
    EXPECT_EQ(t.Writer().beforeWork, 0);
    EXPECT_EQ(t.Writer().afterWork, 0);
    EXPECT_TRUE(t.events.isEmpty());

    // Without the setting, an empty source still runs the writer's before work and raises start
    // and end.
    Item u(QStringLiteral("empty"), NumberedTable(0));
    u.converter.Execute();
    EXPECT_EQ(u.Writer().beforeWork, 1);
    EXPECT_EQ(u.events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
}

TEST(Converter, RowWindowAndSkipBeyondTheEnd)
{
    Item t(QStringLiteral("window"), NumberedTable(8));
    // Both "Part" and "PART" select a window, since the second one below is checked against its
    // skip.
    t.rows.LoadRowsType = QStringLiteral("Part");
    // Skipping 2 and loading 3 writes rows 3 to 5.
    t.rows.SkipRows = 2;
    t.rows.LoadRows = 3;
    t.converter.Execute();
    EXPECT_EQ(t.WrittenIds(), ids(3, 5));
    EXPECT_EQ(t.Status().Converted, 3);

    Item s(QStringLiteral("skip"), NumberedTable(5));
    s.rows.LoadRowsType = QStringLiteral("PART");
    // Skipping all 5 of 5 rows of a known count throws, and the message gives both numbers.
    s.rows.SkipRows = 5;
    s.rows.LoadRows = 1;
    try {
        s.converter.Execute();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error: Skip rows (5) >= Total rows (5)"));
    }

    // The sample read while preparing counts 10 records; the skip is checked
    // against the whole source.
    Item large(QStringLiteral("large"), NumberedTable(30));
    large.rows.LoadRowsType = QStringLiteral("Part");
    large.rows.SkipRows = 12;
    large.rows.LoadRows = 5;
    // The skip of 12 is above the sample's 10 records but below the 30 in the source, so the run
    // succeeds and writes rows 13 to 17.
    EXPECT_TRUE(large.converter.Execute());
    EXPECT_EQ(large.WrittenIds(), ids(13, 17));

    // A source that does not know its count: the window still skips and
    // stops; a skip beyond the end is not an error, the window is empty.
    MemoryTable unknown = NumberedTable(10);
    unknown.reportedCount = -1;
    unknown.countUnknown = true;
    const struct {
        int skip;
        int load;
        QStringList written;
    } windows[] = {{2, 3, ids(3, 5)}, {7, 5, ids(8, 10)}, {12, 2, {}}};
    for (const auto& w : windows) {
        Item u(QStringLiteral("unknown"), unknown);
        u.rows.LoadRowsType = QStringLiteral("Part");
        u.rows.SkipRows = w.skip;
        u.rows.LoadRows = w.load;
        EXPECT_TRUE(u.converter.Execute());
        EXPECT_EQ(u.WrittenIds(), w.written) << "skip " << w.skip;
    }
}

TEST(Converter, TooFewTargetColumnsEndTheItem)
{
    // Target fields named like source columns take their namesakes, in any
    // order; the others are named in a note.
    Item named(QStringLiteral("named"), NumberedTable(2));
    // Only "name" is a target field, so the source column of that name fills it and "id" is
    // reported once through OnNote.
    named.dest.FieldNames = {QStringLiteral("name")};
    QStringList notes;
    named.converter.Status().OnNote = [&](TConvertStatus& s) { notes << s.Note; };
    named.converter.Execute();
    EXPECT_EQ(named.Writer().written, (QList<QStringList>{{QStringLiteral("name1")}, {QStringLiteral("name2")}}));
    EXPECT_EQ(notes, QStringList{QStringLiteral("field id of named is not among the target fields; not copied")});

    // Otherwise positions decide, and a source wider than the target fails.
    Item t(QStringLiteral("narrow"), NumberedTable(3));
    // "key" matches no source column, so positions decide, and 2 source columns against 1 target
    // field throw before any row is written.
    t.dest.FieldNames = {QStringLiteral("key")};
    try {
        t.converter.Execute();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("ReadColumnCount: 2 > WriteColumnCount: 1, SourceOptions.SelectedColumnCount: "
                                 "2, SourceOptions.OriginColumnCount: 2. "));
    }
    EXPECT_TRUE(t.Writer().written.isEmpty());
    // Even when Execute throws, every open of the reader is matched by a close.
    EXPECT_EQ(t.Reader().opens, t.Reader().closes) << "Finish closes the reader after a failure";
}

TEST(Converter, FailedAfterWorkFailsTheItem)
{
    Item t(QStringLiteral("commit"), NumberedTable(2));
    // A failing after-work step makes Execute throw, puts the commit failure into LastError, and
    // OnEnd never fires.
    t.Writer().failAfterWork = true;
    EXPECT_THROW(t.converter.Execute(), Exception);
    EXPECT_TRUE(t.Status().LastError.startsWith(QStringLiteral("On record index 3, COMMIT failed")));
    EXPECT_FALSE(t.events.contains(QStringLiteral("end")));
}

TEST(Converter, LogOutputerSummaryLine)
{
    // FormatElapsed takes milliseconds and drops the fraction (3723004.9 gives .004). Hours are
    // not wrapped at 24, so 26 hours shows as 26.
    EXPECT_EQ(TLogConvertOutputer::FormatElapsed(0), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(TLogConvertOutputer::FormatElapsed(3723004.9), QStringLiteral("01:02:03.004"));
    EXPECT_EQ(TLogConvertOutputer::FormatElapsed(26.0 * 3600000), QStringLiteral("26:00:00.000"));

    QTemporaryDir dir;
    Item t(QStringLiteral("summary"), NumberedTable(4));
    t.Writer().failWriteWhenFirstValue = {QStringLiteral("2")};
    // The log outputer is attached to the converter's own status before Execute, so it receives
    // every event of the run.
    TLogConvertOutputer outputer(dir.filePath(QStringLiteral("run.log")));
    outputer.SetStatus(&t.converter.Status());
    outputer.Attach();
    t.converter.Execute();

    QStringList lines = QString::fromUtf8(testsupport::ReadAll(outputer.LogFileName())).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    for (QString& l : lines)
        l = l.mid(l.indexOf(QStringLiteral("] ")) + 2);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Write Data Error, at:  Row 2")));
    EXPECT_TRUE(lines.contains(QStringLiteral("From Collection: summary")));
    EXPECT_TRUE(lines.contains(QStringLiteral("To Table: target")));
    // The last line gives the 3 of 4 rows written and, at its end, the one rejected row.
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("3 records    Elapsed: 00:00:")));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral(".  1 rows can not convert."))) << lines.back().toStdString();
}
