/*
 * Writes rows to a PostgreSQL table through a write strategy (TDBWriteExecutor) chosen per write,
 * and manages the transaction, the session time zone and optional chunked commits around it. A
 * write runs BeforeWork, then StartRecord, SetValue and Write for each row, then AfterWork or
 * CancelWork. BeforeWork sets the session to UTC, and the ending calls restore it. WidenColumn and
 * AddColumn end the strategy, alter the table, refill the struct and start a new strategy.
 * StartVerify and EndVerify send the same rows to a temporary table and compare it with the
 * target, by key or by count and checksum.
 */
#include "postgres/DBWriter.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "platform/PgConnection.h"
#include "postgres/ChildTablesExecutor.h"
#include "postgres/ColumnWidening.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"
#include "postgres/DBTableStruct.h"
#include "postgres/FieldTypeMap.h"
#include "postgres/RunStateStore.h"
#include "postgres/TableCreator.h"
#include "postgres/WriteExecutor.h"

// The creator is given the same table struct, so the two always describe the same table.
void TDBWriter::SetTableStruct(TDBTableStruct* table)
{
    m_table = table;
    m_creator.SetTableStruct(table);
}

QStringList TDBWriter::TakeNotes()
{
    return m_table ? m_table->TakeNotes() : QStringList();
}

QList<TValueForm> TDBWriter::ValueForms() const
{
    return m_table ? m_table->ValueForms() : QList<TValueForm>();
}

TUniDBWriter::TUniDBWriter() = default;
TUniDBWriter::~TUniDBWriter() = default;

QStringList TUniDBWriter::GetFieldNames() const
{
    return m_table ? m_table->DestFields() : QStringList();
}

// Returns empty when rows may be written through several connections at once, else the reason.
// Append always may. Update and Upsert may only when the update key is the destination field at
// the same position as the source column "_id" and keysOneKind is true. Replace and every other
// load type never may. For example, fields [id, name], source columns [_id, n] and UpdateKey "ID"
// match at index 0.
QString TUniDBWriter::SharedWriteRefusal(const QStringList& sourceColumns, bool keysOneKind) const
{
    if (!m_table || !m_connection)
        return QStringLiteral("the writer is not set up");
    if (m_child.On)
        return QStringLiteral("its arrays go to child tables with each document");
    const QString load = m_table->LoadType.toLower();
    if (load == QLatin1String("append"))
        return QString();
    if (load == QLatin1String("update") || load == QLatin1String("upsert")) {
        const QStringList fields = GetFieldNames();
        for (int i = 0; i < fields.size(); ++i)
            if (fields.at(i).compare(m_table->UpdateKey, Qt::CaseInsensitive) == 0
                && sourceColumns.value(i) == QLatin1String("_id"))
                return keysOneKind ? QString()
                                   : QStringLiteral("%1 by _id, whose values are not all ObjectIds or all strings: two "
                                                    "of them could read as one key")
                                         .arg(m_table->LoadType);
        return QStringLiteral("%1 by %2, which the _id does not feed: documents of different parts with one key "
                              "could reach the table in either order")
            .arg(m_table->LoadType, m_table->UpdateKey);
    }
    if (load == QLatin1String("replace"))
        return QStringLiteral("Replace loads the table in one transaction, which one connection holds");
    return QStringLiteral("the load type %1 is written through one connection").arg(m_table->LoadType);
}

// Counters reset first. The field and connection checks throw before the session is touched. After
// UseUtc, any failure drops the strategy, rolls back and restores the zone before rethrowing.
void TUniDBWriter::BeforeWork()
{
    m_rowCount = 0;
    m_childState = m_child.On ? TChildTablesExecutor::NewState() : nullptr;
    m_lost = false;
    if (GetFieldNames().isEmpty())
        throw Exception(QStringLiteral("FieldNames is not init."));
    if (!m_connection)
        throw Exception(QStringLiteral("The database writer has no connection."));
    m_inTransaction = false;
    UseUtc();
    try {
        // Records whether the table held any row before this write. EndVerify later allows a
        // comparison without a key for tables in m_emptyBefore.
        if (m_verifyPlanned) {
            const TDBResult held = m_connection->Query(QStringLiteral("select exists (select 1 from ")
                                                       + m_creator.GetTableName() + QStringLiteral(")"));
            if (held.Flag(0, 0))
                m_emptyBefore.remove(m_creator.GetTableName());
            else
                m_emptyBefore.insert(m_creator.GetTableName());
        }
        m_chunksCommitted = 0;
        // A chunked write opens its transaction at once and commits it chunk by chunk in
        // SaveChunk. A Replace opens one so that emptying the table and the new rows commit
        // together.
        if (m_chunked) {
            m_connection->Execute(QStringLiteral("BEGIN"));
            m_inTransaction = true;
        } else if (m_table->LoadType.toLower() == QLatin1String("replace")) {
            m_connection->Execute(QStringLiteral("BEGIN"));
            m_inTransaction = true;
            // The child tables an earlier run made are emptied with it.
            const QStringList family = m_child.On
                ? TChildTablesExecutor::FamilyOf(*m_connection, *TDBClassFactory::CreateDBHelper(m_table->DBType),
                                                 m_table->SchemaName, m_creator.GetTableName())
                : QStringList();
            try {
                // The savepoint lets a failed TRUNCATE be undone without failing the whole
                // transaction. The rows are then removed with DELETE, on each child table first
                // and then on the parent.
                m_connection->Execute(QStringLiteral("SAVEPOINT tw_truncate"));
                m_connection->Execute(family.isEmpty() ? m_creator.GetTruncateSql()
                                                       : QStringLiteral("truncate table ") + m_creator.GetTableName()
                                              + QStringLiteral(", ") + family.join(QStringLiteral(", ")));
                m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_truncate"));
            } catch (const std::exception&) {
                const QString del = m_creator.GetDeleteSql();
                try {
                    m_connection->Execute(QStringLiteral("ROLLBACK TO SAVEPOINT tw_truncate"));
                    for (const QString& child : family)
                        m_connection->Execute(QStringLiteral("delete from ") + child);
                    m_connection->Execute(del);
                } catch (const std::exception& e) {
                    // The error carries the DELETE statement, then the server's message.
                    throw Exception(del + QStringLiteral("\r\n") + ExceptionMessage(e));
                }
            }
        }
        StartStrategy();
    } catch (...) {
        m_executor.reset();
        Rollback();
        RestoreZone();
        throw;
    }
}

// keepLearned is passed to Prepare; the restarts after a chunk, a rollback or an ALTER pass true.
// Bind gets a pointer to the table's DestFields, so a FillStruct that changes the fields needs a
// new strategy, which AlterTable starts.
void TUniDBWriter::StartStrategy(bool keepLearned)
{
    // The builder is prepared once per write; the strategy and its statement use it as it is.
    m_creator.Prepare(keepLearned);
    ReadShapes();
    m_executor = ChooseStrategy();
    m_batchWrite = m_executor->WritesInBatches();
    m_executor->Bind(m_connection, &m_creator, &m_table->DestFields());
    m_executor->SetInTransaction(m_inTransaction);
    m_executor->BeginWrite();
    m_strategyName = m_executor->StrategyName();
}

// m_zone is set only when the zone was actually changed. An empty reported zone is saved as
// "DEFAULT", so RestoreZone resets it rather than setting "". set_config with false keeps the
// setting for the session, not only the transaction.
void TUniDBWriter::UseUtc()
{
    m_zone.clear();
    const QString zone = m_connection->ParameterStatus(QStringLiteral("TimeZone"));
    if (zone == QLatin1String("UTC"))
        return;
    m_connection->ExecuteParams(QStringLiteral("select set_config('TimeZone', 'UTC', false)"), {}, {});
    m_zone = zone.isEmpty() ? QStringLiteral("DEFAULT") : zone;
}

// std::exchange clears m_zone first, so a second call does nothing even when this one failed.
void TUniDBWriter::RestoreZone()
{
    if (m_zone.isEmpty())
        return;
    const QString zone = std::exchange(m_zone, QString());
    try {
        if (zone == QLatin1String("DEFAULT"))
            m_connection->Execute(QStringLiteral("RESET TimeZone"));
        else
            m_connection->ExecuteParams(QStringLiteral("select set_config('TimeZone', $1, false)"), {zone.toUtf8()},
                                        {false});
    } catch (const std::exception& e) {
        // A lost connection took the setting with it.
        TLog::Global().Debug(QStringLiteral("Restoring the time zone: ") + ExceptionMessage(e));
    }
}

void TUniDBWriter::AfterWork()
{
    // A chunked write may have ended its strategy already (its last state
    // was saved); its transaction still commits here.
    if (!m_executor && !m_inTransaction)
        return;
    // The guard restores the zone on every way out of AfterWork from here on, throws included.
    struct Restore {
        TUniDBWriter* w;
        ~Restore() { w->RestoreZone(); }
    } restore{this};
    try {
        EndStrategy();
    } catch (...) {
        Rollback();
        throw;
    }
    if (!m_inTransaction)
        return;
    // COMMIT of a failed transaction answers without an error and rolls back:
    // that is never reported as a load that worked.
    if (m_connection->Connected() && m_connection->InFailedTransaction()) {
        Rollback();
        throw Exception(QStringLiteral("The load's transaction failed before COMMIT: nothing of it was kept"));
    }
    // Cleared before COMMIT, so a failed COMMIT is not followed by a ROLLBACK from Rollback.
    m_inTransaction = false;
    try {
        m_connection->Execute(QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        // A lost connection becomes ETargetLost with the rows counted so far; otherwise the
        // server's error is thrown, prefixed with COMMIT.
        if (!m_connection->Connected())
            throw ETargetLost(QStringLiteral("connection to the target lost"), ExceptionMessage(e), m_rowCount);
        throw Exception(QStringLiteral("COMMIT\r\n") + ExceptionMessage(e));
    }
}

// While verifying, nothing is kept: the strategy is dropped, the struct points back at the target
// and the temporary table goes. Otherwise the strategy ends and its errors are only logged. A
// chunked write with committed chunks rolls back only the open chunk; any other open transaction
// loses everything. Without a transaction, as for a non-chunked Append, no rollback happens and no
// note is set.
TCancelledWrite TUniDBWriter::CancelWork()
{
    TCancelledWrite cancelled;
    if (m_verifying) {
        m_executor.reset();
        EndVerifyTable();
        RestoreZone();
        return cancelled;
    }
    try {
        EndStrategy();
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("TUniDBWriter.CancelWork: ") + ExceptionMessage(e));
    }
    if (m_inTransaction && m_chunked && m_chunksCommitted > 0) {
        Rollback();
        cancelled.Note = QStringLiteral("The rows written to %1 since its last committed chunk were rolled back; "
                                        "the chunks committed before stay, and a run with resume goes on after "
                                        "them.")
                             .arg(m_creator.GetTableName());
    } else if (m_inTransaction) {
        Rollback();
        cancelled.NothingKept = true;
        cancelled.Note = QStringLiteral("The load of %1 was not finished: nothing of it was committed, the table keeps "
                                        "the rows it had before this run.")
                             .arg(m_creator.GetTableName());
    }
    RestoreZone();
    return cancelled;
}

// The flag is cleared before ROLLBACK is sent, so repeated calls, and a call after a failed
// ROLLBACK, send nothing.
void TUniDBWriter::Rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    try {
        m_connection->Execute(QStringLiteral("ROLLBACK"));
    } catch (const std::exception& e) {
        // A lost connection has rolled back already.
        TLog::Global().Debug(QStringLiteral("ROLLBACK: ") + ExceptionMessage(e));
    }
}

// True only when ReadShapes found a fixed date layout for the column and the trimmed value parses
// with it; "auto detect" or no format gives false.
bool TUniDBWriter::ReadsAsColumnDate(int index, const QString& value) const
{
    const QString& layout = m_shapes.value(index).DateLayout;
    return !layout.isEmpty() && m_table->DateParser().Reads(layout, value.trimmed());
}

// Builds one shape per destination field in DestFields order, so an index here is the same column
// index SetValue and WidenColumn use.
void TUniDBWriter::ReadShapes()
{
    m_shapes.clear();
    for (const QString& column : m_table->DestFields()) {
        TColumnShape shape;
        shape.Type = m_table->DBFieldTypes.Value(column).trimmed().toLower();
        const QString format = m_table->DateFormats.Value(column);
        if (!format.isEmpty() && format.compare(QLatin1String("auto detect"), Qt::CaseInsensitive) != 0)
            shape.DateLayout = m_table->DateParser().FormatNameOf(format);
        m_shapes.append(shape);
    }
}

// Returns nothing unless m_mayAlter is set. A column is listed when WiderColumnType gives a
// non-empty type, meaning its current type cannot hold the value. Only indexes below both
// m_shapes.size() and values.size() are checked.
QList<int> TUniDBWriter::ColumnsToWiden(const QStringList& values, const QList<TValueType>& types) const
{
    QList<int> columns;
    if (!m_mayAlter)
        return columns;
    for (int i = 0; i < m_shapes.size() && i < values.size(); ++i) {
        const TValueType type = types.value(i, TValueType::Unknown);
        // A value a marker rule writes as NULL fits any column.
        if (m_creator.IsMarkerNull(i, values.at(i), type))
            continue;
        if (!WiderColumnType(m_shapes.at(i).Type, type, values.at(i), [this, i](const QString& v) {
                 return ReadsAsColumnDate(i, v);
             }).isEmpty())
            columns.append(i);
    }
    return columns;
}

void TUniDBWriter::AlterTable(const QString& sql)
{
    // The rows waiting were written; the strategy ends (a pipeline is left,
    // a temporary table shaped like the old one goes) before the table
    // changes, and a new one starts over the table as it is then, whether
    // the statement worked or not.
    m_executor->EndWrite();
    // The ALTER's error is held back until the struct is refilled and a strategy restarted, so the
    // writer has a live strategy even when this throws.
    QString failure;
    try {
        // Inside the load's transaction, the savepoint keeps a failed ALTER from failing
        // everything written so far.
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("SAVEPOINT tw_alter"));
        m_connection->Execute(sql);
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_alter"));
    } catch (const std::exception& e) {
        failure = sql + QStringLiteral("\r\n") + ExceptionMessage(e);
        if (m_inTransaction) {
            try {
                m_connection->Execute(QStringLiteral("ROLLBACK TO SAVEPOINT tw_alter"));
                m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_alter"));
            } catch (const std::exception&) {
                // the connection is gone; the next write says so
            }
        }
    }
    // The struct is read again from the catalog, and the new strategy binds to the table's new
    // columns and types.
    m_table->FillStruct();
    StartStrategy(true);
    if (!failure.isEmpty())
        throw Exception(failure);
}

// Returns empty when no wider type is needed. Otherwise it alters the column with a USING
// expression from WidenedValues for the pair of types, and returns a note naming the column, the
// types, the row and the value.
QString TUniDBWriter::WidenColumn(int index, const QString& value, TValueType type)
{
    const QString column = m_table->DestFields().value(index);
    const QString from = m_table->DBFieldTypes.Value(column);
    const QString to = WiderColumnType(from.trimmed().toLower(), type, value,
                                       [this, index](const QString& v) { return ReadsAsColumnDate(index, v); });
    if (to.isEmpty())
        return QString();
    const auto helper = TDBClassFactory::CreateDBHelper(m_table->DBType);
    const QString quoted = helper->QuoteName(column);
    AlterTable(QStringLiteral("alter table ") + m_creator.GetTableName() + QStringLiteral(" alter column ") + quoted
               + QStringLiteral(" type ") + to + QStringLiteral(" using ") + WidenedValues(quoted, from, to));
    // A column widened to text loses its DateFormats line, so no date layout applies to it from
    // now on.
    if (to == QLatin1String("text"))
        m_table->DateFormats.Lines().removeIf(
            [&column](const QString& line) { return StringList::NameOf(line) == column; });
    return QStringLiteral("column %1 of %2 widened from %3 to %4 for row %5, whose value %6 it could not hold")
        .arg(column, m_creator.GetTableName(), from, to)
        .arg(RowNumber())
        .arg(value);
}

QString TUniDBWriter::AddColumn(const QString& field, const QString& value, TValueType type)
{
    // The kind a table made from this one value would give the field.
    TSampleRows sample;
    sample.append(QStringList{value});
    sample.Types.append(QList<TValueType>{type});
    // The column kind comes from inferring a one-row, one-column sample holding just this value.
    // MapFieldKinds then maps it to a database type under the placeholder name "c".
    const TTableStruct::TColumnKind kind = m_table->InferColumn(sample, 0);
    TTableCreateHelper helper;
    helper.MapFieldKinds({QStringLiteral("c=") + FieldTypeName(kind.Kind)}, m_table->DBType);
    const QString columnType = StringList::ValueOf(helper.ColumnTypes.Lines().value(0));
    const auto creator = TDBClassFactory::CreateTableCreator(m_table->DBType);
    QString name = creator->CleanFieldName(field);
    // A field name that cleans to nothing becomes Field_N, N being the current field count: seven
    // fields give "Field_7". UniqueName then keeps the name distinct from the existing fields
    // within the length limit.
    if (name.isEmpty())
        name = creator->NormalizeName(QStringLiteral("Field_") + QString::number(m_table->DestFields().size()));
    name = creator->UniqueName(name, m_table->DestFields(), creator->MaxFieldNameLength());
    if (!kind.DateFormat.isEmpty())
        m_table->DateFormats.SetValue(name, m_table->DateParser().TranslateFormat(kind.DateFormat));
    const auto dialect = TDBClassFactory::CreateDBHelper(m_table->DBType);
    AlterTable(QStringLiteral("alter table ") + m_creator.GetTableName() + QStringLiteral(" add column ")
               + dialect->QuoteName(name) + QLatin1Char(' ') + columnType);
    return QStringLiteral("field %1, first met in row %2, got the column %3 (%4) in %5")
        .arg(field)
        .arg(RowNumber())
        .arg(name, columnType, m_creator.GetTableName());
}

// The guard resets m_executor even when EndWrite throws, so after this call there is never a live
// strategy.
void TUniDBWriter::EndStrategy()
{
    if (!m_executor)
        return;
    struct Free {
        std::unique_ptr<TDBWriteExecutor>& e;
        ~Free() { e.reset(); }
    } free{m_executor};
    m_executor->EndWrite();
}

// With no strategy, ETargetLost is thrown with a count of 1 and a message naming the table.
TDBWriteExecutor& TUniDBWriter::LiveExecutor() const
{
    if (!m_executor)
        throw ETargetLost(QStringLiteral("the write stopped earlier"),
                          QStringLiteral("the write of %1 takes no more rows").arg(m_creator.GetTableName()), 1);
    return *m_executor;
}

void TUniDBWriter::StartRecord()
{
    TDBWriteExecutor& executor = LiveExecutor();
    m_creator.BeginRowMarkers();
    executor.BeginRow();
}

void TUniDBWriter::SetValue(int index, const QString& value, TValueType type)
{
    LiveExecutor().SetValue(m_rowCount, index, value, type);
}

// Returns false, instead of throwing, when the write is lost or has no strategy, or when the
// strategy refuses the raw value.
bool TUniDBWriter::SetRawValue(int index, const TRawValue& value)
{
    return !m_lost && m_executor && m_executor->SetRawValue(index, value);
}

bool TUniDBWriter::TakesRawValues() const
{
    return !m_lost && m_executor && m_executor->TakesRawValues();
}

QStringList TUniDBWriter::TakeSummary()
{
    // The child-table summary is added only when the current strategy is a TChildTablesExecutor.
    if (auto* documents = dynamic_cast<TChildTablesExecutor*>(m_executor.get()))
        return m_creator.TakeMarkerSummary() + documents->TakeSummary();
    return m_creator.TakeMarkerSummary();
}

// Once any step throws ETargetLost the writer is marked lost, and every later guarded step throws
// at once without touching the connection. Other exceptions pass through and leave it usable.
template <class Step>
void TUniDBWriter::Guarded(Step step)
{
    if (m_lost)
        throw ETargetLost(QStringLiteral("connection to the target lost"),
                          QStringLiteral("the write stopped earlier and takes no more rows"), 1);
    try {
        step();
    } catch (const ETargetLost&) {
        m_lost = true;
        throw;
    }
}

// Markers are committed before the guard. The row index is taken and the count advanced before
// WriteRow, so a row whose write throws is still counted.
void TUniDBWriter::Write()
{
    m_creator.CommitRowMarkers();
    Guarded([this] {
        const int row = m_rowCount++;
        m_executor->SetRowNumber(RowNumber());
        m_executor->SetSourceColumnCount(SourceColumnCount());
        m_executor->WriteRow(row);
    });
}

bool TUniDBWriter::IsBatchWrite() const
{
    return m_batchWrite;
}

// Returns a refusal or empty. The mode cannot change while a strategy runs. Replace, "struct only"
// and child tables refuse chunks, and turning chunks off is accepted whenever no strategy runs.
QString TUniDBWriter::SetChunked(bool on)
{
    if (m_executor && on != m_chunked)
        return QStringLiteral("the table's write began %1 chunks")
            .arg(m_chunked ? QStringLiteral("in") : QStringLiteral("without"));
    if (on && m_table && m_table->LoadType.toLower() == QLatin1String("replace"))
        return QStringLiteral("a Replace loads its table as a whole (a cut Replace keeps the old rows and starts "
                              "over)");
    if (on && m_table && m_table->LoadType.toLower() == QLatin1String("struct only"))
        return QStringLiteral("the item loads no rows");
    if (on && m_child.On)
        return QStringLiteral("its arrays go to child tables, which are written in no chunks yet");
    m_chunked = on;
    return QString();
}

// Outside a chunked transaction the state is just saved. Otherwise, with commit false, the state
// is saved inside the open transaction and commits with a later chunk. With commit true, rows and
// state commit together, and the next chunk opens with a new strategy and a row count of 0.
void TUniDBWriter::SaveChunk(const std::function<void()>& saveState, bool commit)
{
    if (!m_chunked || !m_inTransaction) {
        saveState();
        return;
    }
    Guarded([&] {
        // The strategy ends first: a pipeline is left and its temporary
        // tables go, so the state is written on a plain connection.
        EndStrategy();
        try {
            // A failed transaction would make COMMIT answer without an error yet keep nothing, so
            // the state is not saved into it.
            if (m_connection->Connected() && m_connection->InFailedTransaction())
                throw Exception(QStringLiteral("the chunk's transaction failed before its state was saved"));
            saveState();
            if (commit) {
                m_inTransaction = false;
                m_connection->Execute(QStringLiteral("COMMIT"));
                m_rowCount = 0;
                ++m_chunksCommitted;
                m_connection->Execute(QStringLiteral("BEGIN"));
                m_inTransaction = true;
                StartStrategy(true);
            }
        } catch (const std::exception& e) {
            // What this chunk wrote is undone and a new chunk is open, so a
            // write several items share goes on with the next item.
            RollbackChunk();
            // If the rollback left no connection or no strategy, the failure is reported as a lost
            // target.
            if (!m_connection->Connected() || !m_executor)
                throw ETargetLost(QStringLiteral("connection to the target lost"), ExceptionMessage(e), m_rowCount);
            throw;
        }
    });
}

// Only chunked writes take part. A failed ROLLBACK, BEGIN or strategy start leaves m_executor
// empty, so LiveExecutor refuses the next row.
void TUniDBWriter::RollbackChunk()
{
    if (!m_chunked)
        return;
    try {
        EndStrategy();
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("TUniDBWriter.RollbackChunk: ") + ExceptionMessage(e));
    }
    try {
        m_connection->Execute(QStringLiteral("ROLLBACK"));
        m_inTransaction = false;
        m_rowCount = 0;
        m_connection->Execute(QStringLiteral("BEGIN"));
        m_inTransaction = true;
        StartStrategy(true);
    } catch (const std::exception& e) {
        // Without a strategy the write takes no more rows; the next step says why.
        m_executor.reset();
        TLog::Global().Debug(QStringLiteral("TUniDBWriter.RollbackChunk: ") + ExceptionMessage(e));
    }
}

// The store's schema is the table's schema, else the server's current_schema(), else "public" when
// that gives no value.
std::unique_ptr<TRunStateStore> TUniDBWriter::NewRunStateStore()
{
    if (!m_connection || !m_table)
        return nullptr;
    QString schema = m_table->SchemaName.trimmed();
    if (schema.isEmpty()) {
        const TDBResult current = m_connection->Query(QStringLiteral("select current_schema()"));
        schema = current.Rows.isEmpty() ? QString() : current.Rows.at(0).value(0).toString();
    }
    if (schema.isEmpty())
        schema = QStringLiteral("public");
    const auto dialect = TDBClassFactory::CreateDBHelper(m_table->DBType);
    return std::make_unique<TPgRunStateStore>(*m_connection, dialect->QuoteName(schema), schema);
}

namespace {

// The comparison table is always addressed as pg_temp plus this name, so it is looked for only
// among the session's temporary tables.
constexpr const char* VerifyTable = "tarnwell_verify";

// Quotes each name through the dialect, wraps it in prefix and suffix, and joins with ", ". For
// example, names [a, b] with prefix "v." and suffix "::text" give v.<a>::text, v.<b>::text.
QString quotedList(const TDBHelper& dialect, const QStringList& names, const QString& prefix, const QString& suffix)
{
    QStringList out;
    for (const QString& name : names)
        out.append(prefix + dialect.QuoteName(name) + suffix);
    return out.join(QStringLiteral(", "));
}

} // namespace

// Returns a reason when there is no table or no field, when a write is unfinished, or when child
// tables are on. Otherwise the real schema, name and load type go into m_verifyTarget, and the
// struct points at the temporary table with Append. A normal strategy then starts, so the rows
// take a load's conversions. EndVerifyTable undoes this.
QString TUniDBWriter::StartVerify()
{
    if (!m_connection || !m_table)
        return QStringLiteral("the item has no target table");
    if (GetFieldNames().isEmpty())
        return QStringLiteral("the item writes no column");
    if (m_executor || m_inTransaction)
        return QStringLiteral("the write of %1 was not finished").arg(m_creator.GetTableName());
    if (m_child.On)
        return QStringLiteral("its arrays went to child tables, which are not compared yet");
    m_targetName = m_creator.GetTableName();
    m_verifyTarget = {m_table->SchemaName, m_table->TableName, m_table->LoadType};
    m_rowCount = 0;
    m_lost = false;
    m_inTransaction = false;
    UseUtc();
    try {
        // The rows go into a temporary table of the target's column types,
        // through the same conversions as a load: what arrives there is
        // what the run would have written.
        const auto dialect = TDBClassFactory::CreateDBHelper(m_table->DBType);
        m_connection->Execute(QStringLiteral("drop table if exists pg_temp.") + QLatin1String(VerifyTable));
        // CREATE TABLE … AS SELECT … WITH NO DATA copies only the target's destination column
        // names and types, with no rows.
        m_connection->Execute(QStringLiteral("create temp table ") + QLatin1String(VerifyTable)
                              + QStringLiteral(" as select ") + quotedList(*dialect, GetFieldNames(), {}, {})
                              + QStringLiteral(" from ") + m_targetName + QStringLiteral(" with no data"));
        m_table->SchemaName = QStringLiteral("pg_temp");
        m_table->TableName = QLatin1String(VerifyTable);
        m_table->LoadType = QStringLiteral("Append");
        m_verifying = true;
        StartStrategy();
    } catch (const std::exception& e) {
        m_executor.reset();
        EndVerifyTable();
        RestoreZone();
        throw;
    }
    return QString();
}

// The struct is restored before the drop, and a failed drop is only logged, so the real target is
// back whatever happens.
void TUniDBWriter::EndVerifyTable()
{
    if (!m_verifying)
        return;
    m_verifying = false;
    m_table->SchemaName = m_verifyTarget.Schema;
    m_table->TableName = m_verifyTarget.Table;
    m_table->LoadType = m_verifyTarget.LoadType;
    try {
        m_connection->Execute(QStringLiteral("drop table if exists pg_temp.") + QLatin1String(VerifyTable));
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("Dropping the comparison table: ") + ExceptionMessage(e));
    }
}

// Update and Upsert compare by the table's UpdateKey, other loads by keyColumn, matched
// case-insensitively to a destination field. Without a key, a shared table gets only a Problem.
// Otherwise a comparison without a key runs when the target was loaded by Replace, was empty
// before, or m_mayAlter is set. Any other case also gets a Problem.
TVerifyResult TUniDBWriter::EndVerify(const QString& keyColumn, bool wholeSource, bool shared, qint64 refused)
{
    TVerifyResult result;
    try {
        EndStrategy();
        const QString load = m_verifyTarget.LoadType.toLower();
        const QString wanted =
            load == QLatin1String("update") || load == QLatin1String("upsert") ? m_table->UpdateKey : keyColumn;
        QString key;
        for (const QString& field : GetFieldNames())
            if (!wanted.isEmpty() && field.compare(wanted.trimmed(), Qt::CaseInsensitive) == 0)
                key = field;
        if (!key.isEmpty()) {
            result = Compare(key, wholeSource);
        } else if (shared) {
            result.Problem = QStringLiteral("no column of %1 holds the source's _id, and other items load the same "
                                            "table, so counts and checksums of this item's rows would prove nothing")
                                 .arg(m_targetName);
        } else if (load == QLatin1String("replace") || m_mayAlter || m_emptyBefore.contains(m_targetName)) {
            result = CompareWithoutKey();
        } else {
            result.Problem = QStringLiteral("no column of %1 holds the source's _id (map _id to a column, or load "
                                            "by Update or Upsert with a key), and the table may hold rows of other "
                                            "runs, so counts and checksums would prove nothing")
                                 .arg(m_targetName);
        }
    } catch (const std::exception& e) {
        // Any error drops the partial counts and becomes the Problem; Refused is still set.
        result = {};
        result.Problem = ExceptionMessage(e);
    }
    result.Refused = refused;
    EndVerifyTable();
    RestoreZone();
    return result;
}

// Compares the temporary table v with the target t. Each query keeps at most 10 example rows, and
// count(*) over () carries the total from before the limit into every row.
TVerifyResult TUniDBWriter::Compare(const QString& key, bool wholeSource) const
{
    const auto dialect = TDBClassFactory::CreateDBHelper(m_table->DBType);
    const QString v = QStringLiteral("pg_temp.") + QLatin1String(VerifyTable);
    const QString& t = m_targetName;
    const QString k = dialect->QuoteName(key);
    TVerifyResult result;
    result.Made = true;
    result.Method = QStringLiteral("by key %1").arg(key);
    const auto query = [this](const QString& sql) { return m_connection->Query(sql); };
    result.Compared = query(QStringLiteral("select count(*) from ") + v).Rows.value(0).value(0).toLongLong();
    // The count is read from the first row's second column, so no rows gives 0; each row adds one
    // example.
    const auto keyed = [&](const QString& what, const QString& sql, qint64& count) {
        const TDBResult rows = query(sql);
        count = rows.Rows.isEmpty() ? 0 : rows.Rows.at(0).value(1).toLongLong();
        for (const QVariantList& row : rows.Rows)
            result.Examples.append(QStringLiteral("%1: %2 %3").arg(what, key, row.value(0).toString()));
    };
    keyed(QStringLiteral("missing in the target"),
          QStringLiteral("select v.%1::text, count(*) over () from %2 v where not exists (select 1 from %3 t where "
                         "t.%1 = v.%1) order by 1 limit 10")
              .arg(k, v, t),
          result.Missing);
    if (wholeSource) {
        keyed(QStringLiteral("extra in the target"),
              QStringLiteral("select t.%1::text, count(*) over () from %3 t where not exists (select 1 from %2 v "
                             "where v.%1 = t.%1) order by 1 limit 10")
                  .arg(k, v, t),
              result.Extra);
    } else {
        // With only part of the source copied, target rows missing from v are not counted as
        // extra.
        result.ExtraNote = QStringLiteral("the item copies part of the source");
        result.Extra = 0;
    }
    // A source row that arrived twice is one too many, whatever the item copies.
    const TDBResult twice =
        query(QStringLiteral("select t.%1::text, count(*) - 1, sum(count(*) - 1) over () from %2 t where t.%1 in "
                             "(select v.%1 from %3 v) group by t.%1 having count(*) > 1 order by 1 limit 10")
                  .arg(k, t, v));
    // The third column holds the sum over all duplicated keys, so Extra grows by every surplus
    // copy. For example, a key found 3 times adds 2.
    if (!twice.Rows.isEmpty())
        result.Extra += twice.Rows.at(0).value(2).toLongLong();
    for (const QVariantList& row : twice.Rows)
        result.Examples.append(QStringLiteral("extra in the target: %1 %2 is there %3 more time(s)")
                                   .arg(key, row.value(0).toString(), row.value(1).toString()));
    // With a partial source and no duplicates seen, Extra becomes -1 instead of 0.
    if (!wholeSource && result.Extra == 0)
        result.Extra = -1;
    QStringList firstColumn;
    QStringList sourceValue;
    QStringList targetValue;
    const QStringList fields = GetFieldNames();
    // Each field adds a CASE branch that fires when the text forms of v and t differ; the first
    // branch to fire names that column and its two values, with NULL shown as "NULL". Field names
    // become SQL literals with quotes doubled, so o'k becomes 'o''k'.
    for (const QString& field : fields) {
        const QString q = dialect->QuoteName(field);
        const QString differs = QStringLiteral("when v.%1::text is distinct from t.%1::text then ").arg(q);
        QString literal = field;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        firstColumn.append(differs + QLatin1Char('\'') + literal + QLatin1Char('\''));
        sourceValue.append(differs + QStringLiteral("coalesce(v.%1::text, 'NULL')").arg(q));
        targetValue.append(differs + QStringLiteral("coalesce(t.%1::text, 'NULL')").arg(q));
    }
    // Rows are joined on the key and compared as tuples of text values with IS DISTINCT FROM, so a
    // NULL on both sides counts as equal.
    const TDBResult differing = query(
        QStringLiteral("select v.%1::text, case %2 end, case %3 end, case %4 end, count(*) over () from %5 v join %6 t "
                       "on t.%1 = v.%1 where (%7) is distinct from (%8) order by 1 limit 10")
            .arg(k, firstColumn.join(QLatin1Char(' ')), sourceValue.join(QLatin1Char(' ')),
                 targetValue.join(QLatin1Char(' ')), v, t,
                 quotedList(*dialect, fields, QStringLiteral("v."), QStringLiteral("::text")),
                 quotedList(*dialect, fields, QStringLiteral("t."), QStringLiteral("::text"))));
    result.Differing = differing.Rows.isEmpty() ? 0 : differing.Rows.at(0).value(4).toLongLong();
    for (const QVariantList& row : differing.Rows)
        result.Examples.append(QStringLiteral("differing: %1 %2, first in column %3 (source %4, target %5)")
                                   .arg(key, row.value(0).toString(), row.value(1).toString(),
                                        row.value(2).toString().left(80), row.value(3).toString().left(80)));
    // Examples from all the queries are capped at 10 in total, keeping the earliest ones, which
    // are the missing rows first.
    while (result.Examples.size() > 10)
        result.Examples.removeLast();
    return result;
}

// Casts each row to text, hashes it with md5, turns the first 16 hex digits into a signed 64-bit
// number, and sums these as numeric, so row order does not matter. Missing and Extra are the count
// difference only: 100 source rows and 98 target rows give Missing 2 and Extra 0.
TVerifyResult TUniDBWriter::CompareWithoutKey() const
{
    const auto dialect = TDBClassFactory::CreateDBHelper(m_table->DBType);
    const QString row =
        QStringLiteral("row(%1)::text").arg(quotedList(*dialect, GetFieldNames(), {}, QStringLiteral("::text")));
    const auto sums = [&](const QString& table) {
        const TDBResult r = m_connection->Query(
            QStringLiteral("select count(*), coalesce(sum(('x' || left(md5(%1), 16))::bit(64)::bigint::numeric), "
                           "0)::text from %2")
                .arg(row, table));
        return std::make_pair(r.Rows.value(0).value(0).toLongLong(), r.Rows.value(0).value(1).toString());
    };
    const auto source = sums(QStringLiteral("pg_temp.") + QLatin1String(VerifyTable));
    const auto target = sums(m_targetName);
    TVerifyResult result;
    result.Made = true;
    result.Method = QStringLiteral("by count and checksum, no key column");
    result.Compared = source.first;
    result.Missing = std::max<qint64>(0, source.first - target.first);
    result.Extra = std::max<qint64>(0, target.first - source.first);
    // The checksums are compared only when the counts match, and then at most "one differing" can
    // be reported.
    if (source.first == target.first && source.second != target.second) {
        result.Differing = 1;
        result.Examples.append(
            QStringLiteral("the rows' checksums differ: at least one row differs (without a key it cannot be named)"));
    }
    return result;
}

// m_child.Set is always called first. A connection that encodes Latin-1 then refuses child tables,
// and that refusal takes the place of Set's answer.
QString TUniDBWriter::SetChildTables(bool on, const QStringList& sourceColumns)
{
    const QString refusal = m_child.Set(on, sourceColumns, GetFieldNames(), m_creator.GetTableName());
    if (on && m_connection && m_connection->EncodesLatin1())
        return QStringLiteral("the connection to the target does not speak UTF-8");
    return refusal;
}

// Ignored unless the current strategy is a TChildTablesExecutor.
void TUniDBWriter::SetChildRows(std::vector<TChildRow>& rows, const TListsText& arrays)
{
    if (auto* documents = dynamic_cast<TChildTablesExecutor*>(m_executor.get()))
        documents->SetChildRows(rows, arrays);
}

// The plan gets m_mayAlter as ParentMade and the state made in BeforeWork, so a strategy started
// again keeps the same child state.
std::unique_ptr<TDBWriteExecutor> TUniDBWriter::ChildTablesStrategy() const
{
    if (!m_child.On)
        return nullptr;
    TChildTablesPlan plan = TChildTablesExecutor::PlanFor(*m_table, m_child.Key);
    plan.ParentMade = m_mayAlter;
    plan.State = m_childState;
    return std::make_unique<TChildTablesExecutor>(plan);
}

std::unique_ptr<TDBWriteExecutor> TUniDBWriter::ChooseStrategy()
{
    // The base writer uses child tables when they are on, and otherwise writes one row at a time.
    if (auto documents = ChildTablesStrategy())
        return documents;
    return std::make_unique<TOneByOneExecutor>();
}

QString TUniDBWriter::GetBatchText() const
{
    // The failed rows as lines of the rejected-rows file (the file adds the
    // last line break itself).
    return m_executor ? m_executor->BatchText() : QString();
}

QString TUniDBWriter::GetErrorText() const
{
    return m_executor ? m_executor->GetErrorText() : QString();
}

// The number of failed rows the strategy holds, not of rows written.
int TUniDBWriter::GetBatchRecordCount() const
{
    return m_executor ? m_executor->ErrorCount() : 0;
}

// Does nothing once the write is lost or has no strategy.
void TUniDBWriter::FlushBatch()
{
    if (m_executor && !m_lost)
        Guarded([this] { m_executor->Flush(); });
}

QString TUniDBWriter::GetDestDesc() const
{
    return m_table ? QStringLiteral("To Table: ") + m_creator.GetTableName() : QString();
}

bool TUniDBWriter::NeedReadSourceSample() const
{
    return m_table && m_table->NeedsSample();
}

void TUniDBWriter::ReadSourceSample(const TSampleRows& sample)
{
    m_table->ReadSourceSample(sample);
}

// Child tables come first, then any binary column makes the write pipelined, then Update and
// Upsert are staged through a temporary table. Other loads that are neither Append nor Replace are
// pipelined, and Append and Replace are batched. For example, an Append table with a binary column
// is pipelined, not batched.
std::unique_ptr<TDBWriteExecutor> TPostgresWriter::ChooseStrategy()
{
    if (auto documents = ChildTablesStrategy())
        return documents;
    const QString load = m_table->LoadType.toLower();
    // Row by row, in pipeline mode: the rows' outcomes are read in groups, so
    // the writer reports failed rows like a failed batch.
    if (m_creator.HasBinaryColumns())
        return std::make_unique<TPipelinedExecutor>();
    // Update and Upsert by arrays through a temporary table.
    if (load == QLatin1String("update") || load == QLatin1String("upsert"))
        return std::make_unique<TStagedKeyExecutor>();
    if (load != QLatin1String("append") && load != QLatin1String("replace"))
        return std::make_unique<TPipelinedExecutor>();
    return std::make_unique<TBatchOperateExecutor>();
}
