#include "postgres/WriteExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/StringList.h"
#include "engine/BadFileCreator.h"
#include "engine/DataWriter.h"
#include "platform/PgConnection.h"
#include "postgres/SqlCreator.h"
#include "tables/TableStruct.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <charconv>

namespace {

// UTF-8 and the escapes in one pass. False, with nothing appended, when the
// text holds a lone surrogate: Qt's own encoding decides what it becomes.
bool appendUtf8Escaped(QByteArray& out, const QString& text)
{
    const qsizetype start = out.size();
    // At most three bytes per UTF-16 unit (a pair of units makes four).
    const qsizetype most = start + text.size() * 3;
    if (out.capacity() < most)
        out.reserve(std::max(most, out.capacity() * 2));
    out.resize(most);
    char* const first = out.data() + start;
    char* o = first;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case '\\': *o++ = '\\', *o++ = '\\'; break;
            case '\t': *o++ = '\\', *o++ = 't'; break;
            case '\n': *o++ = '\\', *o++ = 'n'; break;
            case '\r': *o++ = '\\', *o++ = 'r'; break;
            default: *o++ = char(u);
            }
        } else if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            out.resize(start);
            return false;
        }
    }
    out.resize(start + (o - first));
    return true;
}

// Appends a row's parameter texts to COPY data: tab between values, "\\N"
// for NULL, backslash, tab, line feed and carriage return escaped.
void appendCopyRow(QByteArray& out, const QStringList& params, const TDBConnection& connection)
{
    for (int c = 0; c < params.size(); ++c) {
        if (c > 0)
            out.append('\t');
        const QString& value = params.at(c);
        if (value.isNull()) {
            out.append("\\N", 2);
            continue;
        }
        AppendCopyText(out, value, connection.EncodesLatin1());
    }
    out.append('\n');
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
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

} // namespace

namespace {

// Appends bytes to COPY data with backslash, tab, line feed and carriage
// return escaped.
void appendCopyBytes(QByteArray& out, const char* p, const char* end)
{
    while (p < end) {
        // The run of bytes that need no escape goes in at once.
        const char* run = p;
        while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        out.append(run, qsizetype(p - run));
        if (p == end)
            break;
        switch (*p) {
        case '\\': out.append("\\\\", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\n': out.append("\\n", 2); break;
        default: out.append("\\r", 2); break;
        }
        ++p;
    }
}

// A COPY field back as its text: null for \\N, else unescaped UTF-8.
QString copyFieldText(const char* p, const char* end)
{
    if (end - p == 2 && p[0] == '\\' && p[1] == 'N')
        return QString();
    QByteArray bytes;
    bytes.reserve(end - p);
    for (; p < end; ++p) {
        if (*p != '\\' || p + 1 == end) {
            bytes.append(*p);
            continue;
        }
        ++p;
        switch (*p) {
        case 't': bytes.append('\t'); break;
        case 'n': bytes.append('\n'); break;
        case 'r': bytes.append('\r'); break;
        default: bytes.append(*p); break;
        }
    }
    return Utf8Text(bytes.constData(), bytes.size()); // a leading BOM stays a character
}

} // namespace

void AppendCopyText(QByteArray& out, const QString& text, bool latin1)
{
    if (!latin1 && appendUtf8Escaped(out, text))
        return;
    const QByteArray bytes = latin1 ? text.toLatin1() : text.toUtf8();
    appendCopyBytes(out, bytes.constData(), bytes.constData() + bytes.size());
}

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
        // A quoted identifier or a literal is copied as it is (doubled
        // quotes stay inside it): a column named like a parameter is a name.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = i + 1;
            while (end < statement.size()) {
                if (statement.at(end) == c) {
                    if (end + 1 < statement.size() && statement.at(end + 1) == c)
                        end += 2;
                    else
                        break;
                } else {
                    ++end;
                }
            }
            out += QStringView(statement).mid(i, end + 1 - i);
            i = end;
            continue;
        }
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

void TDBWriteExecutor::CheckStop(const QString& message, const QString& sqlState, int notWritten) const
{
    const int lost = m_inTransaction ? RowsOfTheWrite() : notWritten;
    if (!m_connection->Connected())
        throw ETargetLost(QStringLiteral("connection to the target lost"), message, lost);
    if (EDBError(message, sqlState).IsTimeout())
        throw ETargetLost(QStringLiteral("writing to the target stopped"), message, lost);
}

void TDBWriteExecutor::CheckStop(const std::exception& e, int notWritten) const
{
    const auto* db = dynamic_cast<const EDBError*>(&e);
    CheckStop(ExceptionMessage(e), db ? db->SqlState() : QString(), notWritten);
}

void TDBWriteExecutor::Run(const QString& sql, int notWritten) const
{
    try {
        m_connection->Execute(sql);
    } catch (const std::exception& e) {
        CheckStop(e, notWritten);
        throw;
    }
}

void TDBWriteExecutor::TryRun(const QString& sql) const
{
    try {
        m_connection->Execute(sql);
    } catch (const std::exception& e) {
        TLog::Global().Debug(sql + QStringLiteral(": ") + ExceptionMessage(e));
    }
}

void TDBWriteExecutor::CopyRows(const QString& sql, const TPendingRows& pending, int rows, QByteArray& buffer) const
{
    const QByteArray* data = pending.CopyData(rows);
    if (!data) {
        buffer.resize(0);
        for (int r = 0; r < rows; ++r)
            appendCopyRow(buffer, pending.At(r).Params, *m_connection);
        data = &buffer;
    }
    if (m_connection->CopyIn(sql, *data) != rows)
        throw Exception(QStringLiteral("COPY took fewer rows than it was sent"));
}

bool TDBWriteExecutor::WriteAlone(const std::function<void()>& write, int notWritten, int number,
                                  const std::function<QString()>& statement, const QStringList& texts)
{
    try {
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("SAVEPOINT tw_row"));
        write();
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_row"));
        return true;
    } catch (const std::exception& e) {
        if (m_inTransaction)
            TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT tw_row"));
        CheckStop(e, notWritten);
        AddFailedRow(number, statement(), ExceptionMessage(e), texts);
        return false;
    }
}

void TDBWriteExecutor::StartFailedRows()
{
    m_errorCount = 0;
    m_errors.clear();
    m_lastErrorValues.clear();
    m_failedRows.clear();
}

void TDBWriteExecutor::AddFailedRow(int rowNumber, const QString& statement, const QString& error,
                                    const QStringList& texts)
{
    ++m_errorCount;
    // One line of the rejected-rows file, with the values the reader gave.
    const int columns = m_sourceColumnCount > 0 ? std::min(m_sourceColumnCount, int(texts.size())) : int(texts.size());
    QStringList line = texts.mid(0, columns);
    // A bytea column was given the value's bytes, which a text line cannot
    // hold: the line keeps them in PostgreSQL's hexadecimal form.
    for (int i = 0; i < line.size(); ++i)
        if (!line.at(i).isNull() && IsBinaryKind(m_creator->GetFieldKind(i)))
            line[i] = QStringLiteral("\\x") + QString::fromLatin1(line.at(i).toLatin1().toHex());
    m_lastErrorValues += TBadFileCreator::FormatLine(line);
    AddError(rowNumber, statement + QStringLiteral("\r\n") + error, statement);
    m_failedRows.append(QString::number(rowNumber));
}

void TDBWriteExecutor::RaiseIfRowsFailed() const
{
    if (!m_failedRows.isEmpty())
        throw Exception(QStringLiteral("Write error at index: ") + QLatin1Char(' ')
                        + m_failedRows.join(QLatin1Char(' ')));
}

QString TDBWriteExecutor::ParamText(int column, const QString& text, TValueType type, const QString& where)
{
    QString value;
    try {
        value = m_creator->ValueText(column, text, type, true);
    } catch (const std::exception& e) {
        throw Exception(where + m_columns->value(column) + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
    if (m_connection->EncodesLatin1() && !value.isNull() && !IsBinaryKind(m_creator->GetFieldKind(column))) {
        for (qsizetype at = 0; at < value.size(); ++at) {
            if (value.at(at).unicode() <= 0xFF)
                continue;
            const char32_t cp = value.at(at).isHighSurrogate() && at + 1 < value.size()
                ? QChar::surrogateToUcs4(value.at(at), value.at(at + 1))
                : value.at(at).unicode();
            throw Exception(where + m_columns->value(column) + QStringLiteral("\r\n")
                            + QStringLiteral("The value of column %1 holds the character %2 (U+%3) at position %4, "
                                             "which the connection's encoding %5 cannot hold")
                                  .arg(m_columns->value(column), QString::fromUcs4(&cp, 1),
                                       QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                  .arg(at + 1)
                                  .arg(m_connection->ParameterStatus(QStringLiteral("client_encoding"))));
        }
    }
    return value;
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
    m_stage.clear();
    m_stageInsertSql.clear();
    // COPY only where it does what INSERT does (no rules, row security or
    // always-generated identity; not a view); elsewhere the multi-row INSERT.
    m_copy = CopyFits();
    if (m_copy && m_creator->PlainParams()) {
        m_copySql = m_creator->CopyHead();
    } else if (m_copy) {
        m_stage = CreateStage();
        m_copy = !m_stage.isEmpty();
        m_copySql = m_creator->StageCopySql(m_stage);
        m_stageInsertSql = m_creator->StageInsertSql(m_stage);
    }
    m_pending.Clear();
    m_pending.SetCopy(m_copy, m_connection->EncodesLatin1());
    m_rowIndex = -1;
}

void TPendingRows::BeginRow(int columns)
{
    if (m_copy) {
        // A new array starts empty; a row started but never written leaves
        // no bytes behind.
        if (m_count == 0) {
            m_copyEnd = 0;
            m_copyBroken = false;
        }
        m_copyData.resize(m_copyEnd);
        m_copyColumns = 0;
    }
    if (size_t(m_count) == m_rows.size()) {
        TRow fresh;
        fresh.Texts = QStringList(columns);
        fresh.Params = QStringList(columns);
        m_rows.push_back(std::move(fresh));
    }
    TRow& row = m_rows[size_t(m_count)];
    row.CopyStart = m_copyEnd;
    if (row.HasRaw) {
        std::fill(row.Raw.begin(), row.Raw.end(), rawNone);
        row.HasRaw = false;
    }
    if (!row.Texted)
        return;
    for (int c = 0; c < columns; ++c) {
        row.Texts[c] = QString();
        row.Params[c] = QString();
    }
    row.Texted = false;
}

void TPendingRows::SetRaw(int column, const char* data, qsizetype size)
{
    TRow& row = m_rows[size_t(m_count)];
    if (row.Raw.size() != size_t(row.Params.size()))
        row.Raw.assign(size_t(row.Params.size()), rawNone);
    row.Raw[size_t(column)] = data ? rawText : rawNull;
    row.HasRaw = true;
    if (column > 0)
        m_copyData.append('\t');
    if (data)
        appendCopyBytes(m_copyData, data, data + size);
    else
        m_copyData.append("\\N", 2);
    ++m_copyColumns;
}

void TPendingRows::ReadBack(TRow& row) const
{
    const char* p = m_copyData.constData() + row.CopyStart;
    const char* end = m_copyData.constData() + m_copyData.size();
    for (size_t c = 0; c < row.Raw.size() && p <= end; ++c) {
        const char* field = p;
        while (p < end && *p != '\t' && *p != '\n')
            ++p;
        if (row.Raw[c] == rawText) {
            row.Params[qsizetype(c)] = copyFieldText(field, p);
            row.Texts[qsizetype(c)] = row.Params.at(qsizetype(c));
        } else if (row.Raw[c] == rawNull) {
            row.Params[qsizetype(c)] = QString();
            row.Texts[qsizetype(c)] = QStringLiteral("null");
        }
        if (p == end || *p == '\n')
            break;
        ++p;
    }
    std::fill(row.Raw.begin(), row.Raw.end(), rawNone);
    row.HasRaw = false;
    row.Texted = true;
}

void TPendingRows::SetRawValue(int column, const TRawValue& value)
{
    switch (value.Kind) {
    case TRawValue::Null: SetRaw(column, nullptr, 0); return;
    case TRawValue::Utf8: SetRaw(column, value.Data, value.Size); return;
    case TRawValue::Boolean:
        if (value.Number)
            SetRaw(column, "true", 4);
        else
            SetRaw(column, "false", 5);
        return;
    case TRawValue::Integer: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.Number).ptr;
        SetRaw(column, digits, qsizetype(end - digits));
        return;
    }
    }
}

const TPendingRows::TRow& TPendingRows::At(int index) const
{
    TRow& row = m_rows[size_t(index)];
    if (row.HasRaw)
        ReadBack(row);
    return row;
}

QString TPendingRows::Param(int index, int column) const
{
    const TRow& row = m_rows[size_t(index)];
    if (row.HasRaw && row.Raw[size_t(column)] != rawNone)
        return At(index).Params.at(column);
    return row.Params.at(column);
}

void TPendingRows::Set(int column, const QString& text, const QString& param)
{
    TRow& row = m_rows[size_t(m_count)];
    row.Texts[column] = text;
    row.Params[column] = param;
    row.Texted = true;
    if (!m_copy || m_copyBroken)
        return;
    if (column != m_copyColumns) {
        // The row's raw values keep their texts before the bytes go.
        if (row.HasRaw)
            ReadBack(row);
        m_copyBroken = true;
        return;
    }
    if (column > 0)
        m_copyData.append('\t');
    if (param.isNull())
        m_copyData.append("\\N", 2);
    else
        AppendCopyText(m_copyData, param, m_latin1);
    ++m_copyColumns;
}

int TPendingRows::Written(int number)
{
    TRow& row = m_rows[size_t(m_count)];
    row.Number = number;
    if (m_copy && !m_copyBroken) {
        if (m_copyColumns != int(row.Params.size())) {
            if (row.HasRaw)
                ReadBack(row);
            m_copyBroken = true;
        } else {
            m_copyData.append('\n');
            m_copyEnd = m_copyData.size();
        }
    }
    return ++m_count;
}

void TBatchOperateExecutor::BeginRow()
{
    m_pending.BeginRow(m_columnCount);
}

void TBatchOperateExecutor::SetValue(int, int column, const QString& text, TValueType type)
{
    m_pending.Set(column, text, ParamText(column, text, type, QStringLiteral("TBatchOperateExecutor.SetValue ")));
}

bool TDBWriteExecutor::PutRaw(TPendingRows& pending, int column, const TRawValue& value) const
{
    if (!pending.TakesRaw(column) || !m_creator->TakesAsItIs(column, value))
        return false;
    pending.SetRawValue(column, value);
    return true;
}

bool TBatchOperateExecutor::SetRawValue(int column, const TRawValue& value)
{
    return PutRaw(m_pending, column, value);
}

void TBatchOperateExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    // Counted by the rows waiting, not by row numbers: a writer kept for the
    // next item of a run goes on numbering where the last item stopped, after
    // that item's last partial array was written.
    if (m_pending.Written(m_rowNumber) >= m_batchSize)
        Execute();
}

void TBatchOperateExecutor::Flush()
{
    if (m_pending.Count() > 0)
        Execute();
}

void TBatchOperateExecutor::Execute()
{
    // One multi-row INSERT per slice that stays under the server's
    // 65,535-parameter limit.
    // The slices of one array are written together or not at all: inside
    // the writer's transaction under a savepoint, else in a transaction of
    // their own when there are several.
    const int rows = m_pending.Count();
    const int perStatement = m_copy ? rows : std::max(1, std::min(rows, 65535 / std::max(1, m_columnCount)));
    // Through the temporary table the array is three statements, which
    // stand or fall together.
    const bool slices = rows > perStatement || !m_stage.isEmpty();
    try {
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("SAVEPOINT tw_array"));
        else if (slices)
            m_connection->Execute(QStringLiteral("BEGIN"));
        if (m_copy) {
            // One COPY for the array: all of it or, when a row is refused,
            // none of it (the rows are then retried one by one below).
            CopyRows(m_copySql, m_pending, rows, m_copyData);
            if (!m_stage.isEmpty()) {
                m_connection->Execute(m_stageInsertSql);
                m_connection->Execute(QStringLiteral("truncate ") + m_stage);
            }
        }
        for (int start = 0; !m_copy && start < rows; start += perStatement) {
            const int count = std::min(perStatement, rows - start);
            QString sql = m_insertHead;
            std::vector<QByteArray> values;
            std::vector<bool> nulls;
            values.reserve(size_t(count * m_columnCount));
            for (int r = 0; r < count; ++r) {
                if (r > 0)
                    sql += QLatin1Char(',');
                sql += renumber(m_rowRefs, r * m_columnCount);
                for (const QString& param : m_pending.At(start + r).Params) {
                    values.push_back(m_connection->Encode(param));
                    nulls.push_back(param.isNull());
                }
            }
            m_connection->ExecuteParams(sql, values, nulls);
        }
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_array"));
        else if (slices)
            m_connection->Execute(QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        TLog::Global().Debug(QStringLiteral("TBatchOperateExecutor.ExecureBatch \r\n") + message);
        // The array is done with either way; its rows stay in the storage
        // for the row-by-row retry.
        const int pending = m_pending.Take();
        // Undo what the array began before anything else, so the connection
        // stays usable whatever happens next.
        if (m_inTransaction)
            TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT tw_array"));
        else if (slices)
            TryRun(QStringLiteral("ROLLBACK"));
        CheckStop(e, pending);
        Fallback(pending);
        return;
    }
    m_pending.Take();
}

TBatchOperateExecutor::~TBatchOperateExecutor()
{
    try {
        EndWrite();
    } catch (const std::exception&) {
        // the connection is gone, and the temporary table with it
    }
}

void TBatchOperateExecutor::EndWrite()
{
    DropStage(m_stage);
}

bool TDBWriteExecutor::CopyFits() const
{
    try {
        const TDBResult fit = m_connection->Query(TSqlCreator::CopyFitSql(), {m_creator->GetTableName()});
        return fit.Flag(0, 0);
    } catch (const std::exception& e) {
        CheckStop(e, 0);
        TLog::Global().Debug(QStringLiteral("CopyFits: ") + ExceptionMessage(e));
        return false;
    }
}

QString TDBWriteExecutor::CreateStage() const
{
    // Inside the writer's transaction the table goes with it (and a refusal,
    // such as no TEMP right, is undone to a savepoint); outside, EndWrite
    // drops it. An empty answer: no temporary table could be made.
    const QString stage = QStringLiteral("tw_stage_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    try {
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("SAVEPOINT tw_stage"));
        m_connection->Execute(m_creator->StageCreateSql(stage, m_inTransaction));
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_stage"));
        return stage;
    } catch (const std::exception& e) {
        if (m_inTransaction)
            TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT tw_stage"));
        CheckStop(e, 0);
        TLog::Global().Info(QStringLiteral("No temporary table for the arrays (") + ExceptionMessage(e)
                            + QStringLiteral("); the rows go by statements"));
        return QString();
    }
}

void TDBWriteExecutor::DropStage(QString& stage) const
{
    if (stage.isEmpty() || !m_connection || !m_connection->Connected())
        return;
    const QString name = std::exchange(stage, QString());
    // In the writer's transaction the table goes at its end (on commit drop).
    if (!m_inTransaction)
        TryRun(QStringLiteral("drop table if exists ") + name);
}

void TBatchOperateExecutor::Fallback(int rows)
{
    // Each row alone, with the parameters it had in the array: its values
    // never become statement text.
    StartFailedRows();
    const QString single = m_insertHead + m_rowRefs;
    int written = 0;
    for (int j = 0; j < rows; ++j) {
        const TPendingRows::TRow& row = m_pending.At(j);
        const auto statement = [&] {
            return m_insertPrefix + QStringLiteral("\r\n") + TSqlCreator::InsertRowWith(LiteralsOf(row.Texts));
        };
        if (WriteAlone([&] { ExecuteRow(single, row.Params); }, rows - written, row.Number, statement, row.Texts))
            ++written;
    }
    if (m_inTransaction)
        Run(QStringLiteral("RELEASE SAVEPOINT tw_array"), RowsOfTheWrite());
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

void TOneByOneExecutor::SetValue(int, int column, const QString& text, TValueType type)
{
    const size_t slot = size_t(column);
    const TFieldType kind = m_kinds.value(column, ftUnknown);
    if (IsDateTimeKind(kind))
        m_dateLog += m_columns->value(column) + QStringLiteral("=>\"") + text.trimmed() + QStringLiteral("\"    ");
    const QString value = ParamText(column, text, type, QStringLiteral("TOneByOneExecutor.SetValue "));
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
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("SAVEPOINT tw_row"));
        m_connection->ExecutePrepared(m_statementName, m_values, m_nulls, m_formats);
        if (m_inTransaction)
            m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_row"));
    } catch (const std::exception& e) {
        if (m_inTransaction)
            TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT tw_row"));
        CheckStop(e, 1);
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
    m_sent.clear();
    m_connection->EnterPipeline();
}

void TPipelinedExecutor::BeginRow()
{
    m_currentTexts = QStringList(int(m_columns->size()));
}

void TPipelinedExecutor::SetValue(int row, int column, const QString& text, TValueType type)
{
    m_currentTexts[column] = text;
    TOneByOneExecutor::SetValue(row, column, text, type);
}

void TPipelinedExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    try {
        if (m_inTransaction && m_sent.empty())
            m_connection->SendStatement(QStringLiteral("SAVEPOINT tw_group"));
        m_connection->SendPrepared(m_statementName, m_values, m_nulls, m_formats);
    } catch (const std::exception& e) {
        // What was sent of the group will not be collected.
        const int sent = int(std::exchange(m_sent, {}).size());
        CheckStop(e, sent + 1);
        throw;
    }
    m_sent.push_back({row, m_rowNumber, m_currentTexts, m_values, m_nulls});
    m_dateLog.clear();
    if (int(m_sent.size()) >= RowsPerCollect)
        Collect();
}

void TPipelinedExecutor::Flush()
{
    Collect();
}

void TPipelinedExecutor::Collect()
{
    // The group's rows go in together or not at all: up to its sync point
    // they are one transaction (in the writer's transaction, a savepoint of
    // their own), and the first refused row aborts the others.
    if (m_sent.empty())
        return;
    const std::vector<TSentRow> sent = std::exchange(m_sent, {});
    const int rows = int(sent.size());
    StartFailedRows();
    TPipelineOutcome failure;
    failure.Ok = true;
    try {
        if (m_inTransaction)
            m_connection->SendStatement(QStringLiteral("RELEASE SAVEPOINT tw_group"));
        m_connection->SendSync();
        // Every answer of the group is read, the first failure kept (the
        // statements after it only say they were not run).
        const int statements = rows + (m_inTransaction ? 2 : 0);
        for (int j = 0; j < statements; ++j) {
            TPipelineOutcome outcome = m_connection->ReceiveStatement();
            if (!outcome.Ok && failure.Ok)
                failure = std::move(outcome);
        }
        if (!m_connection->ReceiveSync() && failure.Ok)
            failure = {false, false, QStringLiteral("The server's answer was lost"), QString()};
    } catch (const std::exception& e) {
        failure = {false, false, ExceptionMessage(e), QString()};
    }
    if (failure.Ok)
        return;
    CheckStop(failure.Message, failure.SqlState, rows);
    RetryRows(sent);
    RaiseIfRowsFailed();
}

void TPipelinedExecutor::RetryRows(const std::vector<TSentRow>& rows)
{
    // Each row of the undone group alone, so only the refused ones stay out.
    m_connection->ExitPipeline();
    struct BackToPipeline {
        TDBConnection* connection;
        ~BackToPipeline()
        {
            try {
                connection->EnterPipeline();
            } catch (const std::exception&) {
                // a lost connection stays out of pipeline mode
            }
        }
    } back{m_connection};
    if (m_inTransaction)
        Run(QStringLiteral("ROLLBACK TO SAVEPOINT tw_group"), RowsOfTheWrite());
    int written = 0;
    for (const TSentRow& row : rows) {
        if (WriteAlone([&] { m_connection->ExecutePrepared(m_statementName, row.Values, row.Nulls, m_formats); },
                       int(rows.size()) - written, row.Number,
                       [&] { return m_creator->LoadSqlWith(LiteralsOf(row.Texts)); }, row.Texts))
            ++written;
    }
    if (m_inTransaction)
        Run(QStringLiteral("RELEASE SAVEPOINT tw_group"), RowsOfTheWrite());
}

void TPipelinedExecutor::EndWrite()
{
    if (m_connection && m_connection->InPipeline()) {
        // Rows sent and not collected yet (a write that ends early) are
        // finished like any group, so the connection leaves pipeline mode clean.
        struct Leave {
            TDBConnection* connection;
            ~Leave() { connection->ExitPipeline(); }
        } leave{m_connection};
        if (!m_sent.empty() && m_connection->Connected())
            Collect();
        m_sent.clear();
    }
    TOneByOneExecutor::EndWrite();
}

// --- Update and Upsert by arrays ----------------------------------------------

TStagedKeyExecutor::~TStagedKeyExecutor()
{
    try {
        EndWrite();
    } catch (const std::exception&) {
        // the connection is gone, and the temporary table with it
    }
}

void TStagedKeyExecutor::BeginWrite()
{
    // The prepared statement serves the arrays written row by row.
    TOneByOneExecutor::BeginWrite();
    m_batchSize = RowsPerArray;
    m_keyColumn = m_creator->KeyColumn();
    if (m_keyColumn < 0)
        throw Exception(
            QStringLiteral("The update key \"%1\" is not among the columns written").arg(m_creator->UpdateKey()));
    m_upsert = m_creator->IsUpsert();
    // Without a temporary table every array goes row by row.
    m_stage = CreateStage();
    m_copySql = m_creator->StageCopySql(m_stage);
    m_updateSql = m_creator->StageUpdateSql(m_stage);
    m_insertSql = m_upsert ? m_creator->StageMissingInsertSql(m_stage) : QString();
    m_repeatSql = m_creator->StageRepeatedKeySql(m_stage);
    m_pending.Clear();
    m_pending.SetCopy(!m_stage.isEmpty(), m_connection->EncodesLatin1());
    m_rowIndex = -1;
}

void TStagedKeyExecutor::EndWrite()
{
    DropStage(m_stage);
    TOneByOneExecutor::EndWrite();
}

void TStagedKeyExecutor::BeginRow()
{
    m_pending.BeginRow(int(m_columns->size()));
}

void TStagedKeyExecutor::SetValue(int, int column, const QString& text, TValueType type)
{
    m_pending.Set(column, text, ParamText(column, text, type, QStringLiteral("TStagedKeyExecutor.SetValue ")));
}

bool TStagedKeyExecutor::SetRawValue(int column, const TRawValue& value)
{
    return column != m_keyColumn && PutRaw(m_pending, column, value);
}

void TStagedKeyExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    if (m_pending.Written(m_rowNumber) >= RowsPerArray)
        Execute();
}

void TStagedKeyExecutor::Flush()
{
    if (m_pending.Count() > 0)
        Execute();
}

bool TStagedKeyExecutor::KeysDistinct(int rows) const
{
    // A key twice in one array would make one UPDATE … FROM pick either
    // row; row by row the later one wins. NULL keys match nothing either way,
    // but go row by row too, to keep one rule.
    QSet<QString> keys;
    keys.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        const QString key = m_pending.Param(r, m_keyColumn);
        if (key.isNull() || keys.contains(key))
            return false;
        keys.insert(key);
    }
    return true;
}

void TStagedKeyExecutor::Execute()
{
    const int rows = m_pending.Count();
    if (m_stage.isEmpty() || !KeysDistinct(rows)) {
        m_pending.Take();
        RowByRow(rows);
        return;
    }
    bool repeated = false;
    try {
        m_connection->Execute(m_inTransaction ? QStringLiteral("SAVEPOINT tw_array") : QStringLiteral("BEGIN"));
        CopyRows(m_copySql, m_pending, rows, m_copyData);
        // Keys that differ as texts may be one key to the server (1.0 and 1).
        repeated = !m_connection->Query(m_repeatSql).Rows.isEmpty();
        if (repeated)
            throw Exception(QStringLiteral("a key repeats in the array"));
        m_connection->Execute(m_updateSql);
        if (m_upsert)
            m_connection->Execute(m_insertSql);
        m_connection->Execute(QStringLiteral("truncate ") + m_stage);
        m_connection->Execute(m_inTransaction ? QStringLiteral("RELEASE SAVEPOINT tw_array")
                                              : QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("TStagedKeyExecutor.Execute \r\n") + ExceptionMessage(e));
        const int pending = m_pending.Take();
        TryRun(m_inTransaction ? QStringLiteral("ROLLBACK TO SAVEPOINT tw_array") : QStringLiteral("ROLLBACK"));
        if (!repeated)
            CheckStop(e, pending);
        RowByRow(pending);
        return;
    }
    m_pending.Take();
}

void TStagedKeyExecutor::RowByRow(int rows)
{
    // Each row alone with the prepared statement, in order: the outcome a
    // row-by-row write has, and only the refused rows stay out.
    StartFailedRows();
    int written = 0;
    for (int j = 0; j < rows; ++j) {
        const TPendingRows::TRow& row = m_pending.At(j);
        std::vector<QByteArray> values;
        std::vector<bool> nulls;
        values.reserve(size_t(row.Params.size()));
        for (const QString& param : row.Params) {
            values.push_back(param.isNull() ? QByteArray() : m_connection->Encode(param));
            nulls.push_back(param.isNull());
        }
        if (WriteAlone([&] { m_connection->ExecutePrepared(m_statementName, values, nulls, m_formats); },
                       rows - written, row.Number, [&] { return m_creator->LoadSqlWith(LiteralsOf(row.Texts)); },
                       row.Texts))
            ++written;
    }
    RaiseIfRowsFailed();
}
