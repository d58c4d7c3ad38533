/*
 * Implements the memory table registry, the reader and writer over it and the registration of the
 * memory options classes. Readers look their table up by name in the one process-wide registry on
 * each call, so a test may change a table after a reader is made. Failures set on a reader fire
 * only from its second Open. A writer with a batch size queues rows and, for a batch with failing
 * rows, still writes the rows that pass before it throws.
 */
#include "support/MemoryData.h"

#include "base/Exception.h"
#include "engine/BadFileCreator.h"
#include "platform/IniFile.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SourceOptions.h"

namespace testsupport {

// A function-local static gives one registry for the whole test run, made on first use; tables
// stay until something replaces them.
QHash<QString, MemoryTable>& MemoryTables()
{
    static QHash<QString, MemoryTable> tables;
    return tables;
}

// For n = 2: columns id and name with rows {"1","name1"} and {"2","name2"}; n of 0 or less gives
// no rows.
MemoryTable NumberedTable(int n)
{
    MemoryTable t;
    t.columns = {QStringLiteral("id"), QStringLiteral("name")};
    for (int i = 1; i <= n; ++i)
        t.rows.append({QString::number(i), QStringLiteral("name%1").arg(i)});
    return t;
}

// --- reader -----------------------------------------------------------------

const MemoryTable& TMemoryReader::Data() const
{
    // Looked up on every call, so each method sees the current table and every read of a missing
    // name throws with that name.
    const auto it = MemoryTables().constFind(table);
    if (it == MemoryTables().constEnd())
        throw Exception(QStringLiteral("no collection \"%1\"").arg(table));
    return *it;
}

void TMemoryReader::Open()
{
    // Called for its throw: opening a missing table fails here, not at the first read.
    Data();
    // The open count lets run failures wait for the second Open; any sample limit from an earlier
    // OpenFirst is dropped and the cursor goes to record 1.
    ++opens;
    sampleLimit = -1;
    SetRecNo(1);
}

bool TMemoryReader::HasRecord() const
{
    // Record numbers are 1-based: with three rows, records 1 to 3 exist and 0 or 4 report none.
    return RecNo() >= 1 && RecNo() <= Data().rows.size();
}

bool TMemoryReader::Next()
{
    // Like a cursor whose next batch cannot be fetched, a failing reader
    // stays on the record it was leaving.
    const int leaving = RecNo();
    // With failNextFromRecord {2} on a reader opened twice, Next from record 2 throws and record 3
    // is never reached.
    if (opens >= 2 && failNextFromRecord.contains(leaving))
        throw Exception(QStringLiteral("cursor lost after record %1").arg(leaving));
    SetRecNo(leaving + 1);
    return HasRecord();
}

QString TMemoryReader::ColumnName(int index) const
{
    return Data().columns.value(index);
}

QString TMemoryReader::ColumnValue(int index) const
{
    // RecNo is 1-based, hence the -1; an index past the row's values reads as an empty string
    // through value().
    if (opens >= 2 && failValueOnRecord.contains(RecNo()))
        throw Exception(QStringLiteral("bad BSON in record %1").arg(RecNo()));
    return Data().rows.at(RecNo() - 1).value(index);
}

int TMemoryReader::RecordCount() const
{
    const MemoryTable& t = Data();
    // At the -2 default the real row count is used; with a sample limit of 2 on a four-row table,
    // 2 is reported.
    const int count = t.reportedCount == -2 ? int(t.rows.size()) : t.reportedCount;
    return sampleLimit >= 0 && count > sampleLimit ? sampleLimit : count;
}

// --- writer -----------------------------------------------------------------

void TMemoryWriter::AfterWork()
{
    // Counted before the throw, so a test sees AfterWork was called even when the commit fails.
    ++afterWork;
    if (failAfterWork)
        throw Exception(QStringLiteral("COMMIT failed: connection lost"));
}

// The index and value type are ignored; values are appended, so the row holds them in the order
// they were set.
void TMemoryWriter::SetValue(int, const QString& value, TValueType)
{
    if (failSetValue.contains(value))
        throw Exception(QStringLiteral("invalid input syntax for type integer: \"%1\"").arg(value));
    m_row.append(value);
}

void TMemoryWriter::Write()
{
    // Queued rows skip the single-row check; WriteBatch applies it when the queue reaches
    // batchSize, so with batchSize 3 the third Write sends all three.
    if (batchSize > 0) {
        m_queue.append(m_row);
        if (m_queue.size() >= batchSize)
            WriteBatch();
        return;
    }
    if (failWriteWhenFirstValue.contains(m_row.value(0)))
        throw Exception(QStringLiteral("duplicate key value violates unique constraint \"pk\""));
    written.append(m_row);
}

void TMemoryWriter::WriteBatch()
{
    // Taking the queue out first leaves it empty even when the batch throws, so no row is sent
    // twice; the last batch's text, error text and count are reset.
    QList<QStringList> queue;
    queue.swap(m_queue);
    m_batchText.clear();
    m_errorText.clear();
    m_batchErrors = 0;
    QStringList lines;
    for (const QStringList& row : queue) {
        if (failWriteWhenFirstValue.contains(row.value(0))) {
            ++m_batchErrors;
            // chopped(2) removes the last two characters of the formatted line before the lines
            // are joined with CRLF.
            lines.append(TBadFileCreator::FormatLine(row).chopped(2));
            m_errorText += QStringLiteral("row %1 rejected\r\n").arg(row.value(0));
        } else {
            written.append(row); // rows that pass on their own still arrive
        }
    }
    if (m_batchErrors > 0) {
        m_batchText = lines.join(QLatin1String("\r\n"));
        // Thrown after the loop, so the batch's good rows are already in written; the count in the
        // message is every queued row, failing or not.
        throw Exception(QStringLiteral("batch of %1 rows failed").arg(queue.size()));
    }
}

void TMemoryWriter::FlushBatch()
{
    // Sends a partial last batch; an empty queue sends nothing.
    if (!m_queue.isEmpty())
        WriteBatch();
}

// --- options ----------------------------------------------------------------

void RegisterMemoryTargetOptions()
{
    // Registers only the destination-side classes; RegisterMemoryOptions registers these three
    // names again along with the source side.
    TRttiUtil::RegisterType<TMemoryDestOptions>(QStringLiteral("UTableDestOptions.TTableDestOptions"));
    TRttiUtil::RegisterType<TMemoryContainOptions>(QStringLiteral("USchemaContainOptions.TSchemaContainOptions"));
    TRttiUtil::RegisterType<TMemoryItemMapDestColumns>(
        QStringLiteral("UTableItemMapDestColumnOptions.TTableItemMapDestColumnOptions"));
}

void RegisterMemoryOptions()
{
    // Both the collection and the query source names map to the one memory source class, so either
    // one-to-one kind reads from the memory tables.
    TRttiUtil::RegisterType<TMemorySourceOptions>(
        QStringLiteral("UMongoCollectionSourceOptions.TMongoCollectionSourceOptions"));
    TRttiUtil::RegisterType<TMemorySourceOptions>(QStringLiteral("UMongoQuerySourceOptions.TMongoQuerySourceOptions"));
    TRttiUtil::RegisterType<TMemoryChoiceOptions>(
        QStringLiteral("UMongoCollectionsChoiceOptions.TMongoCollectionsChoiceOptions"));
    TRttiUtil::RegisterType<TMemoryDestOptions>(QStringLiteral("UTableDestOptions.TTableDestOptions"));
    TRttiUtil::RegisterType<TMemoryContainOptions>(QStringLiteral("USchemaContainOptions.TSchemaContainOptions"));
    TRttiUtil::RegisterType<TMemoryItemMapSourceColumns>(
        QStringLiteral("UMongoCollectionItemMapSourceColumnOptions.TMongoCollectionItemMapSourceColumnOptions"));
    TRttiUtil::RegisterType<TMemoryItemMapDestColumns>(
        QStringLiteral("UTableItemMapDestColumnOptions.TTableItemMapDestColumnOptions"));
}

} // namespace testsupport
