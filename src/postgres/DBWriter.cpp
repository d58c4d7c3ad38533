#include "postgres/DBWriter.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "formats/DateFormat.h"
#include "platform/PgConnection.h"
#include "postgres/ColumnWidening.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"
#include "postgres/DBTableStruct.h"
#include "postgres/FieldTypeMap.h"
#include "postgres/TableCreator.h"
#include "postgres/WriteExecutor.h"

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

void TUniDBWriter::BeforeWork()
{
    m_rowCount = 0;
    m_lost = false;
    if (GetFieldNames().isEmpty())
        throw Exception(QStringLiteral("FieldNames is not init."));
    if (!m_connection)
        throw Exception(QStringLiteral("The database writer has no connection."));
    m_inTransaction = false;
    UseUtc();
    try {
        if (m_table->LoadType.toLower() == QLatin1String("replace")) {
            m_connection->Execute(QStringLiteral("BEGIN"));
            m_inTransaction = true;
            try {
                m_connection->Execute(QStringLiteral("SAVEPOINT tw_truncate"));
                m_connection->Execute(m_creator.GetTruncateSql());
                m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_truncate"));
            } catch (const std::exception&) {
                const QString del = m_creator.GetDeleteSql();
                try {
                    m_connection->Execute(QStringLiteral("ROLLBACK TO SAVEPOINT tw_truncate"));
                    m_connection->Execute(del);
                } catch (const std::exception& e) {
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

void TUniDBWriter::UseUtc()
{
    m_zone.clear();
    const QString zone = m_connection->ParameterStatus(QStringLiteral("TimeZone"));
    if (zone == QLatin1String("UTC"))
        return;
    m_connection->ExecuteParams(QStringLiteral("select set_config('TimeZone', 'UTC', false)"), {}, {});
    m_zone = zone.isEmpty() ? QStringLiteral("DEFAULT") : zone;
}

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
    if (!m_executor)
        return;
    struct Restore {
        TUniDBWriter* w;
        ~Restore() { w->RestoreZone(); }
    } restore{this};
    {
        struct Free {
            std::unique_ptr<TDBWriteExecutor>& e;
            ~Free() { e.reset(); }
        } free{m_executor};
        try {
            m_executor->EndWrite();
        } catch (...) {
            Rollback();
            throw;
        }
    }
    if (!m_inTransaction)
        return;
    // COMMIT of a failed transaction answers without an error and rolls back:
    // that is never reported as a load that worked.
    if (m_connection->Connected() && m_connection->InFailedTransaction()) {
        Rollback();
        throw Exception(QStringLiteral("The load's transaction failed before COMMIT: nothing of it was kept"));
    }
    m_inTransaction = false;
    try {
        m_connection->Execute(QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        if (!m_connection->Connected())
            throw ETargetLost(QStringLiteral("connection to the target lost"), ExceptionMessage(e), m_rowCount);
        throw Exception(QStringLiteral("COMMIT\r\n") + ExceptionMessage(e));
    }
}

TCancelledWrite TUniDBWriter::CancelWork()
{
    TCancelledWrite cancelled;
    if (m_executor) {
        try {
            m_executor->EndWrite();
        } catch (const std::exception& e) {
            TLog::Global().Debug(QStringLiteral("TUniDBWriter.CancelWork: ") + ExceptionMessage(e));
        }
        m_executor.reset();
    }
    if (m_inTransaction) {
        Rollback();
        cancelled.NothingKept = true;
        cancelled.Note = QStringLiteral("The load of %1 was not finished: nothing of it was committed, the table keeps "
                                        "the rows it had before this run.")
                             .arg(m_creator.GetTableName());
    }
    RestoreZone();
    return cancelled;
}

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

bool TUniDBWriter::ReadsAsColumnDate(int index, const QString& value) const
{
    const QString& layout = m_shapes.value(index).DateLayout;
    return !layout.isEmpty() && m_table->DateParser().Reads(layout, value.trimmed());
}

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
    QString failure;
    try {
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
    m_table->FillStruct();
    StartStrategy(true);
    if (!failure.isEmpty())
        throw Exception(failure);
}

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
    const TTableStruct::TColumnKind kind = m_table->InferColumn(sample, 0);
    TTableCreateHelper helper;
    helper.MapFieldKinds({QStringLiteral("c=") + FieldTypeName(kind.Kind)}, m_table->DBType);
    const QString columnType = StringList::ValueOf(helper.ColumnTypes.Lines().value(0));
    const auto creator = TDBClassFactory::CreateTableCreator(m_table->DBType);
    QString name = creator->CleanFieldName(field);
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

void TUniDBWriter::StartRecord()
{
    m_creator.BeginRowMarkers();
    m_executor->BeginRow();
}

void TUniDBWriter::SetValue(int index, const QString& value, TValueType type)
{
    m_executor->SetValue(m_rowCount, index, value, type);
}

QStringList TUniDBWriter::TakeSummary()
{
    return m_creator.TakeMarkerSummary();
}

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

std::unique_ptr<TDBWriteExecutor> TUniDBWriter::ChooseStrategy()
{
    return std::make_unique<TOneByOneExecutor>();
}

QString TUniDBWriter::GetBatchText() const
{
    // The failed rows as lines of the rejected-rows file (the file adds the
    // last line break itself).
    if (!m_executor)
        return QString();
    const QString& lines = m_executor->LastErrorValues();
    return lines.endsWith(QLatin1String("\r\n")) ? lines.left(lines.size() - 2) : lines;
}

QString TUniDBWriter::GetErrorText() const
{
    return m_executor ? m_executor->GetErrorText() : QString();
}

int TUniDBWriter::GetBatchRecordCount() const
{
    return m_executor ? m_executor->ErrorCount() : 0;
}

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

std::unique_ptr<TDBWriteExecutor> TPostgresWriter::ChooseStrategy()
{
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
