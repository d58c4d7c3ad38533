#include "postgres/WriteExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"
#include "postgres/SqlCreator.h"
#include "tables/TableStruct.h"

#include <QUuid>

namespace {

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool emptyNumber(const QString& t)
{
    return t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("--")
        || t.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0;
}

// A value list with every $n moved on by offset.
QString renumber(const QString& refs, int offset)
{
    if (offset == 0)
        return refs;
    QString out;
    out.reserve(refs.size() + 8);
    for (qsizetype i = 0; i < refs.size(); ++i) {
        if (refs.at(i) == QLatin1Char('$') && i + 1 < refs.size() && refs.at(i + 1).isDigit()) {
            qsizetype end = i + 1;
            while (end < refs.size() && refs.at(end).isDigit())
                ++end;
            out += QLatin1Char('$') + QString::number(refs.mid(i + 1, end - i - 1).toInt() + offset);
            i = end - 1;
        } else {
            out += refs.at(i);
        }
    }
    return out;
}

QString between(const QString& t)
{
    const auto open = t.indexOf(QLatin1Char('('));
    if (open < 0)
        return t;
    const auto close = t.indexOf(QLatin1Char(')'), open);
    return t.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

} // namespace

// --- base -------------------------------------------------------------------

void TDBWriteExecutor::Bind(TDBConnection* connection, TSqlCreator* creator, const QStringList* columns)
{
    m_connection = connection;
    m_creator = creator;
    m_columns = columns;
}

void TDBWriteExecutor::AddError(int rowNumber, const QString& message, const QString& statement)
{
    if (m_recordedErrors < MaxErrorLines) {
        const QString line = QStringLiteral("At: %1, ").arg(rowNumber) + message + QStringLiteral("\r\n") + statement;
        m_errors.append(line);
        TLog::Global().Error(line);
    } else if (m_recordedErrors == MaxErrorLines) {
        m_errors.append(QStringLiteral("Write Error Count>50"));
    }
    ++m_recordedErrors;
}

QString TDBWriteExecutor::Positional(const QString& statement, const QStringList& paramNames, int firstNumber)
{
    QString out;
    out.reserve(statement.size());
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (c != QLatin1Char(':') || i + 1 >= statement.size() || !isIdentChar(statement.at(i + 1))
            || (i > 0 && (isIdentChar(statement.at(i - 1)) || statement.at(i - 1) == QLatin1Char(':')))) {
            out += c;
            continue;
        }
        qsizetype end = i + 1;
        while (end < statement.size() && isIdentChar(statement.at(end)))
            ++end;
        const int index = int(paramNames.indexOf(statement.mid(i + 1, end - i - 1)));
        if (index < 0) {
            out += c;
            continue;
        }
        out += QLatin1Char('$') + QString::number(firstNumber + index);
        i = end - 1;
    }
    return out;
}

QStringList TDBWriteExecutor::LiteralsOf(const QStringList& texts) const
{
    QStringList literals;
    literals.reserve(texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        try {
            literals.append(m_creator->LiteralRef(i, texts.at(i)));
        } catch (const std::exception&) {
            literals.append(TSqlCreator::QuoteLiteral(texts.at(i)));
        }
    }
    return literals;
}

void TDBWriteExecutor::StartFailedRows()
{
    m_errorCount = 0;
    m_errors.clear();
    m_lastErrorValues.clear();
    m_failedRows.clear();
}

void TDBWriteExecutor::AddFailedRow(int rowNumber, const QString& statement, const QString& error,
                                    const QString& values)
{
    ++m_errorCount;
    m_lastErrorValues += QStringLiteral("\r\n") + values;
    AddError(rowNumber, statement + QStringLiteral("\r\n") + error, statement);
    m_failedRows.append(QString::number(rowNumber));
}

void TDBWriteExecutor::RaiseIfRowsFailed() const
{
    if (!m_failedRows.isEmpty())
        throw Exception(QStringLiteral("Write error at index: ") + QLatin1Char(' ')
                        + m_failedRows.join(QLatin1Char(' ')));
}

bool TDBWriteExecutor::IsNullText(int column, const QString& text) const
{
    return text == QLatin1String("null") || text == QLatin1String("(null)")
        || m_creator->IsNullMarker(m_columns->value(column), text);
}

QString TDBWriteExecutor::ParamText(int column, const QString& text, const QString& where)
{
    try {
        if (IsNullText(column, text))
            return QString();
        const TFieldType kind = m_kinds.value(column, ftUnknown);
        const QString trimmed = text.trimmed();
        if (IsLargeObjectKind(kind))
            return text.isNull() ? QStringLiteral("") : text;
        if (IsIntegerLikeKind(kind) || IsFloatLikeKind(kind)) {
            if (emptyNumber(trimmed))
                return QString();
            const QString number = m_creator->ParseNumber(column, between(trimmed), QStringLiteral("DB"));
            bool ok = false;
            if (IsIntegerLikeKind(kind))
                number.toLongLong(&ok);
            else
                number.toDouble(&ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' is not a valid number").arg(number));
            // The text goes to the server as it is, so no digit is lost.
            return number;
        }
        if (kind == ftBoolean) {
            if (trimmed.isEmpty() || trimmed.compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)
                return QString();
            // The words the number parser knows (yes, y, 是 …) count too, as
            // they do when the row is written as a literal.
            bool value = textToBool(trimmed, false);
            if (!value && m_creator->ParseNumber(column, trimmed, QStringLiteral("DB")) == QLatin1String("1"))
                value = true;
            return value ? QStringLiteral("true") : QStringLiteral("false");
        }
        if (IsDateTimeKind(kind) || m_creator->IsDateColumn(m_columns->value(column))) {
            if (TSqlCreator::IsEmptyDateText(trimmed))
                return QString();
            return m_creator->ConvertDate(m_columns->value(column), trimmed);
        }
        return text.isNull() ? QStringLiteral("") : text;
    } catch (const std::exception& e) {
        throw Exception(where + m_columns->value(column) + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
}

// --- batch ------------------------------------------------------------------

int TBatchOperateExecutor::BatchSizeForWeight(int w)
{
    if (w < 20)
        return 1000;
    if (w < 25)
        return 800;
    if (w < 30)
        return 600;
    if (w < 35)
        return 500;
    if (w < 40)
        return 400;
    if (w < 45)
        return 300;
    if (w < 50)
        return 200;
    return 100;
}

void TBatchOperateExecutor::BeginWrite()
{
    // The builder was prepared when the write began.
    m_columnCount = int(m_columns->size());
    m_kinds.clear();
    int weight = 0;
    for (int i = 0; i < m_columnCount; ++i) {
        m_kinds.append(m_creator->GetFieldKind(i));
        const QString& c = m_columns->at(i);
        weight += m_creator->IsDateColumn(c) ? 2 : m_creator->IsLobColumn(c) ? 5 : 1;
    }
    m_batchSize = BatchSizeForWeight(weight);
    // Split where the builder joins them, not where a column name might say "values".
    m_insertPrefix = m_creator->InsertHead();
    m_insertHead = m_insertPrefix + QLatin1Char(' ');
    m_rowRefs = Positional(TSqlCreator::InsertRowWith(m_creator->ParamRefs()).trimmed(), m_creator->ParamNames());
    m_rows.clear();
    m_pendingCount = 0;
    m_rowIndex = -1;
}

void TBatchOperateExecutor::BeginRow()
{
    // The row after the written ones; a row that was started but never
    // written (a value failed) is set again for the next one.
    if (size_t(m_pendingCount) == m_rows.size()) {
        m_rows.push_back({QStringList(m_columnCount), QStringList(m_columnCount)});
        return;
    }
    TPendingRow& row = m_rows[size_t(m_pendingCount)];
    for (int c = 0; c < m_columnCount; ++c) {
        row.Texts[c] = QString();
        row.Params[c] = QString();
    }
}

void TBatchOperateExecutor::SetValue(int, int column, const QString& text)
{
    TPendingRow& row = m_rows[size_t(m_pendingCount)];
    row.Texts[column] = text;
    row.Params[column] = ParamText(column, text, QStringLiteral("TBatchOperateExecutor.SetValue "));
}

void TBatchOperateExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    ++m_pendingCount;
    // Counted by the rows waiting, not by row numbers: a writer kept for the
    // next item of a run goes on numbering where the last item stopped, after
    // that item's last partial array was written.
    if (m_pendingCount >= m_batchSize)
        Execute();
}

void TBatchOperateExecutor::Flush()
{
    if (m_pendingCount > 0)
        Execute();
}

void TBatchOperateExecutor::Execute()
{
    // One multi-row INSERT per slice that stays under the server's
    // 65,535-parameter limit.
    const int rows = m_pendingCount;
    const int perStatement = std::max(1, std::min(rows, 65535 / std::max(1, m_columnCount)));
    const int firstRow = m_rowIndex + 1 - rows;
    try {
        for (int start = 0; start < rows; start += perStatement) {
            const int count = std::min(perStatement, rows - start);
            QString sql = m_insertHead;
            std::vector<QByteArray> values;
            std::vector<bool> nulls;
            values.reserve(size_t(count * m_columnCount));
            for (int r = 0; r < count; ++r) {
                if (r > 0)
                    sql += QLatin1Char(',');
                sql += renumber(m_rowRefs, r * m_columnCount);
                for (const QString& param : m_rows[size_t(start + r)].Params) {
                    values.push_back(m_connection->Encode(param));
                    nulls.push_back(param.isNull());
                }
            }
            m_connection->ExecuteParams(sql, values, nulls);
        }
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("TBatchOperateExecutor.ExecureBatch \r\n") + ExceptionMessage(e));
        // The array is done with either way; its rows stay in the storage
        // for the row-by-row retry.
        Fallback(firstRow, std::exchange(m_pendingCount, 0));
        return;
    }
    m_pendingCount = 0;
}

void TBatchOperateExecutor::Fallback(int firstRow, int rows)
{
    // Each row alone, with the parameters it had in the array: its values
    // never become statement text.
    StartFailedRows();
    const QString single = m_insertHead + m_rowRefs;
    for (int j = 0; j < rows; ++j) {
        const TPendingRow& row = m_rows[size_t(j)];
        try {
            ExecuteRow(single, row.Params);
        } catch (const std::exception& e) {
            const QStringList literals = LiteralsOf(row.Texts);
            const QString statement = m_insertPrefix + QStringLiteral("\r\n") + TSqlCreator::InsertRowWith(literals);
            AddFailedRow(firstRow + j + 1, statement, ExceptionMessage(e), literals.join(QLatin1Char(',')));
        }
    }
    RaiseIfRowsFailed();
}

void TBatchOperateExecutor::ExecuteRow(const QString& sql, const QStringList& params)
{
    std::vector<QByteArray> values;
    std::vector<bool> nulls;
    values.reserve(size_t(params.size()));
    nulls.reserve(size_t(params.size()));
    for (const QString& param : params) {
        values.push_back(m_connection->Encode(param));
        nulls.push_back(param.isNull());
    }
    m_connection->ExecuteParams(sql, values, nulls);
}

// --- one by one -------------------------------------------------------------

TOneByOneExecutor::~TOneByOneExecutor()
{
    try {
        EndWrite();
    } catch (const std::exception&) {
        // the connection is gone; nothing left to release
    }
}

void TOneByOneExecutor::BeginWrite()
{
    m_dateLog.clear();
    m_batchSize = 1000;
    // The builder was prepared when the write began.
    const QString statement = m_creator->GetLoadSql();
    m_statement = statement;
    const int count = int(m_columns->size());
    m_kinds.clear();
    m_formats.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        m_kinds.append(m_creator->GetFieldKind(i));
        if (IsBinaryKind(m_kinds.back()))
            m_formats[size_t(i)] = 1; // bytes, not text
    }
    m_values.assign(size_t(count), QByteArray());
    m_nulls.assign(size_t(count), true);
    m_statementName = QStringLiteral("tw_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    try {
        m_connection->Prepare(m_statementName, Positional(statement, m_creator->ParamNames()), count);
    } catch (const std::exception& e) {
        m_statementName.clear();
        throw Exception(statement + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
}

void TOneByOneExecutor::EndWrite()
{
    if (!m_statementName.isEmpty() && m_connection && m_connection->Connected()) {
        const QString name = m_statementName;
        m_statementName.clear();
        m_connection->Deallocate(name);
    }
    m_dateLog.clear();
}

void TOneByOneExecutor::SetValue(int, int column, const QString& text)
{
    const size_t slot = size_t(column);
    const TFieldType kind = m_kinds.value(column, ftUnknown);
    if (IsDateTimeKind(kind))
        m_dateLog += m_columns->value(column) + QStringLiteral("=>\"") + text.trimmed() + QStringLiteral("\"    ");
    const QString value = ParamText(column, text, QStringLiteral("TOneByOneExecutor.SetValue "));
    m_nulls[slot] = value.isNull();
    if (value.isNull())
        m_values[slot].clear();
    else if (m_formats[slot] == 1)
        m_values[slot] = value.toLatin1();
    else
        m_values[slot] = m_connection->Encode(value);
}

void TOneByOneExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    try {
        m_connection->ExecutePrepared(m_statementName, m_values, m_nulls, m_formats);
    } catch (const std::exception& e) {
        if (row <= 20 && !m_dateLog.isEmpty()) {
            TLog::Global().Error(QStringLiteral("In TUniDBWriter.Write, All Date: ") + m_dateLog);
            m_dateLog.clear();
        }
        throw Exception(m_statement + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
    m_dateLog.clear();
}

// --- pipelined one by one ---------------------------------------------------

TPipelinedExecutor::~TPipelinedExecutor()
{
    try {
        EndWrite();
    } catch (const std::exception&) {
        // the connection is gone; nothing left to release
    }
}

void TPipelinedExecutor::BeginWrite()
{
    TOneByOneExecutor::BeginWrite();
    m_sentTexts.clear();
    m_sentRows.clear();
    m_connection->EnterPipeline();
}

void TPipelinedExecutor::BeginRow()
{
    m_currentTexts = QStringList(int(m_columns->size()));
}

void TPipelinedExecutor::SetValue(int row, int column, const QString& text)
{
    m_currentTexts[column] = text;
    TOneByOneExecutor::SetValue(row, column, text);
}

void TPipelinedExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    m_connection->SendPrepared(m_statementName, m_values, m_nulls, m_formats);
    m_sentTexts.append(m_currentTexts);
    m_sentRows.append(row);
    m_dateLog.clear();
    if (m_sentRows.size() >= RowsPerCollect)
        Collect();
}

void TPipelinedExecutor::Flush()
{
    Collect();
}

void TPipelinedExecutor::Collect()
{
    if (m_sentRows.isEmpty())
        return;
    StartFailedRows();
    const QList<QStringList> texts = std::exchange(m_sentTexts, {});
    const QList<int> rows = std::exchange(m_sentRows, {});
    for (int j = 0; j < rows.size(); ++j) {
        const QString error = m_connection->ReceiveOne();
        if (!error.isEmpty())
            AddFailedRow(rows.at(j) + 1, m_creator->LoadSqlWith(LiteralsOf(texts.at(j))), error,
                         texts.at(j).join(QLatin1Char(',')));
    }
    RaiseIfRowsFailed();
}

void TPipelinedExecutor::EndWrite()
{
    if (m_connection && m_connection->InPipeline()) {
        // Whatever is still unread is read (and dropped) before leaving the pipeline.
        for (int j = 0; j < m_sentRows.size(); ++j)
            m_connection->ReceiveOne();
        m_sentRows.clear();
        m_sentTexts.clear();
        m_connection->ExitPipeline();
    }
    TOneByOneExecutor::EndWrite();
}
