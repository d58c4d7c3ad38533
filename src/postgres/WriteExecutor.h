#pragma once

#include "tables/FieldType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class TDBConnection;
class TSqlCreator;

// How the rows of one write reach the server. The batch strategy sends many
// rows per statement and, when such a statement fails, writes each of its rows
// alone so only the bad ones are rejected; the one-by-one strategy runs one
// prepared statement per row.
class TDBWriteExecutor {
public:
    static constexpr int MaxErrorLines = 50;
    virtual ~TDBWriteExecutor() = default;

    // The strategy's name, for logs and tests.
    virtual QString StrategyName() const = 0;
    // True when a failure concerns a group of rows (an array, or rows sent
    // in a pipeline and collected together), so the writer reports it as a
    // failed batch.
    virtual bool WritesInBatches() const = 0;

    virtual void Flush() {}
    virtual void BeginWrite() = 0;
    virtual void EndWrite() = 0;
    virtual void WriteRow(int row) = 0;
    virtual void SetValue(int row, int column, const QString& text) = 0;
    virtual void BeginRow() {}

    void Bind(TDBConnection* connection, TSqlCreator* creator, const QStringList* columns);
    // The number the row about to be written has in the reader (the number
    // the error lines use), and the values a rejected row keeps.
    void SetRowNumber(int number) { m_rowNumber = number; }
    void SetSourceColumnCount(int count) { m_sourceColumnCount = count; }
    // The write runs inside a transaction the writer opened (a Replace): a
    // group of rows that fails is undone to a savepoint before its rows are
    // retried one by one, each under a savepoint of its own.
    void SetInTransaction(bool inTransaction) { m_inTransaction = inTransaction; }
    QString GetErrorText() const { return m_errors.join(QLatin1String("\r\n")); }
    const QString& LastErrorValues() const { return m_lastErrorValues; }
    int ErrorCount() const { return m_errorCount; }
    int BatchSize() const { return m_batchSize; }

    // "At: <n>, <message>" CR LF <statement>, at most 50 lines per write.
    void AddError(int rowNumber, const QString& message, const QString& statement);

    // A statement with ":name" parameters rewritten to $1 … for libpq.
    static QString Positional(const QString& statement, const QStringList& paramNames, int firstNumber = 1);

protected:
    // The parameter text of a value by the column's kind; a null QString is NULL.
    QString ParamText(int column, const QString& text, const QString& where);
    // The row's texts as the literals of its columns, for the error lines of
    // a refused row; a text the column cannot take is shown quoted.
    QStringList LiteralsOf(const QStringList& texts) const;
    // After a failure: when the connection is gone, or the server gave up
    // waiting (a lock or statement timeout), raises ETargetLost so the write
    // stops here; notWritten rows of the write did not reach the table (in a
    // transaction, every row of the write).
    void CheckStop(const QString& message, const QString& sqlState, int notWritten) const;
    void CheckStop(const std::exception& e, int notWritten) const;
    int RowsOfTheWrite() const { return m_rowIndex + 1; }
    // A statement of the strategy's own (savepoints): a failure stops the
    // write when CheckStop says so (notWritten rows lost), else raises.
    void Run(const QString& sql, int notWritten) const;
    // The same for cleaning up after a failure: a second failure is only logged.
    void TryRun(const QString& sql) const;

    // The refused rows of one array or group: StartFailedRows, AddFailedRow
    // for each (an error line with the statement, the values for the
    // rejected-rows file), then RaiseIfRowsFailed raises "Write error at
    // index: " with the row numbers.
    void StartFailedRows();
    // texts: the values the row was given, kept in the rejected-rows file.
    void AddFailedRow(int rowNumber, const QString& statement, const QString& error, const QStringList& texts);
    void RaiseIfRowsFailed() const;

    TDBConnection* m_connection = nullptr;
    TSqlCreator* m_creator = nullptr;
    bool m_inTransaction = false;
    const QStringList* m_columns = nullptr;
    QList<TFieldType> m_kinds;
    int m_rowIndex = -1;
    int m_rowNumber = 0;
    int m_sourceColumnCount = 0;
    int m_batchSize = 1;
    QStringList m_errors;
    int m_errorCount = 0;
    int m_recordedErrors = 0;
    QString m_lastErrorValues;

private:
    QStringList m_failedRows;
};

class TBatchOperateExecutor : public TDBWriteExecutor {
public:
    // Rows per array by the columns' weight (date 2, large object 5, other 1).
    static int BatchSizeForWeight(int weight);

    // "batch_copy" when the arrays go by COPY, else "batch_operate".
    QString StrategyName() const override
    {
        return m_copy ? QStringLiteral("batch_copy") : QStringLiteral("batch_operate");
    }
    // Whether the arrays go by COPY (known after BeginWrite).
    bool UsesCopy() const { return m_copy; }
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    ~TBatchOperateExecutor() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text) override;
    void WriteRow(int row) override;
    void Flush() override;

private:
    // A row of the array being gathered: the texts the reader gave (the
    // error lines of a refused row show them as literals) and the parameter
    // texts sent to the server (a null string is NULL).
    struct TPendingRow {
        QStringList Texts;
        QStringList Params;
        int Number = 0; // the reader's number of the row
    };

    void Execute();
    void Fallback(int rows);
    void ExecuteRow(const QString& sql, const QStringList& params);

    // Appends a row's parameter texts to the COPY data: tab between values,
    // "\N" for NULL, backslash, tab, newline and carriage return escaped.
    void AppendCopyRow(const QStringList& params);

    QString m_insertPrefix; // "insert into T (cols) \r\n  values"
    // COPY carries the rows: straight into the table when every value goes
    // in as it is, else into a temporary table (m_stage) from which one
    // INSERT … SELECT applies the functions (a date format's).
    bool m_copy = false;
    QString m_copySql;
    QString m_stage;
    QString m_stageInsertSql;
    QByteArray m_copyData; // storage kept from one array to the next
    QString m_rowRefs;     // one row's value list with $-parameters of row 0
    QString m_insertHead;  // m_insertPrefix + " "
    // The rows of the current array, then the row being set; the storage is
    // kept from one array to the next.
    std::vector<TPendingRow> m_rows;
    int m_pendingCount = 0; // rows of m_rows that were written
    int m_columnCount = 0;
};

class TOneByOneExecutor : public TDBWriteExecutor {
public:
    ~TOneByOneExecutor() override;
    QString StrategyName() const override { return QStringLiteral("one_by_one"); }
    bool WritesInBatches() const override { return false; }
    void BeginWrite() override;
    void EndWrite() override;
    void SetValue(int row, int column, const QString& text) override;
    void WriteRow(int row) override;

protected:
    QString m_statement;
    QString m_statementName;
    QString m_dateLog;
    std::vector<QByteArray> m_values;
    std::vector<bool> m_nulls;
    std::vector<int> m_formats;
};

// Row-by-row statements without a round trip per row: rows are sent in
// pipeline mode in groups of 100 that commit together at their sync point.
// A group with a refused row is undone by the server and its rows are sent
// again one by one, so only the refused ones stay out; they are reported
// together like a failed array ("Write error at index: …").
class TPipelinedExecutor : public TOneByOneExecutor {
public:
    static constexpr int RowsPerCollect = 100;
    ~TPipelinedExecutor() override;
    QString StrategyName() const override { return QStringLiteral("one_by_one_pipelined"); }
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text) override;
    void WriteRow(int row) override;
    void Flush() override;

private:
    // A row sent and not collected yet: its number, its texts and what was sent.
    struct TSentRow {
        int Row;
        int Number; // the reader's number of the row
        QStringList Texts;
        std::vector<QByteArray> Values;
        std::vector<bool> Nulls;
    };

    void Collect();
    // Sends the rows of an undone group again, one by one.
    void RetryRows(const std::vector<TSentRow>& rows);

    QStringList m_currentTexts;
    std::vector<TSentRow> m_sent;
};
