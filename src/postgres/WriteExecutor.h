#pragma once

#include "formats/SampleRows.h"
#include "tables/FieldType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class TDBConnection;
class TSqlCreator;
struct TRawValue;

// The rows of an array being gathered: the texts the reader gave (the error
// lines of a refused row show them as literals), the parameter texts sent to
// the server (a null string is NULL) and the reader's number of each row.
// The storage is kept from one array to the next.
// Appends text to COPY's text-format data, encoded as the connection sends
// texts (UTF-8, or Latin-1), with backslash, tab, line feed and carriage
// return escaped.
void AppendCopyText(QByteArray& out, const QString& text, bool latin1);

class TPendingRows {
public:
    struct TRow {
        QStringList Texts;
        QStringList Params;
        int Number = 0;
        // Where the row's COPY bytes begin, and the columns set from raw
        // values (rawText: the text is the parameter; rawNull: NULL, whose
        // text is "null"), whose texts are read back from those bytes when
        // the row is looked at.
        qsizetype CopyStart = 0;
        std::vector<char> Raw;
        bool HasRaw = false;
        bool Texted = false; // a text or parameter was set since BeginRow
    };
    enum : char { rawNone, rawText, rawNull };
    void Clear()
    {
        m_rows.clear();
        m_count = 0;
        m_copyData.resize(0);
        m_copyEnd = 0;
        m_copyBroken = false;
    }
    // With COPY on, each row's COPY bytes are added as its values are set,
    // while they are still in the cache, ready to send as one array.
    void SetCopy(bool on, bool latin1)
    {
        m_copy = on;
        m_latin1 = latin1;
    }
    // The COPY bytes of the first rows rows, or null when they were not
    // built as the values came (then the caller renders them).
    const QByteArray* CopyData(int rows) const
    {
        if (!m_copy || m_copyBroken || rows != m_count)
            return nullptr;
        // A last row that failed half-way (the array is written at the end
        // of an item before another row begins) leaves no bytes either.
        m_copyData.resize(m_copyEnd);
        return &m_copyData;
    }
    // The row after the written ones; a row that was started but never
    // written (a value failed) is emptied for the next one.
    void BeginRow(int columns);
    void Set(int column, const QString& text, const QString& param);
    // Whether the next value of the row can go in as COPY bytes alone
    // (SetRaw): COPY is on, in UTF-8, and the row's bytes are in order.
    bool TakesRaw(int column) const { return m_copy && !m_latin1 && !m_copyBroken && column == m_copyColumns; }
    // Whether any value may go in so (COPY in UTF-8).
    bool TakesRawValues() const { return m_copy && !m_latin1; }
    // A raw value's text (TRawValue) as the row's next COPY bytes; only
    // where TakesRaw.
    void SetRawValue(int column, const TRawValue& value);
    // The row is complete: answers the rows waiting.
    int Written(int number);
    int Count() const { return m_count; }
    // The rows waiting, which stay readable until the next BeginRow.
    int Take() { return std::exchange(m_count, 0); }
    // A row waiting, with every text (those of raw values read back).
    const TRow& At(int index) const;
    // One parameter of a row waiting, without reading back the others.
    QString Param(int index, int column) const;

private:
    // The value's bytes (UTF-8, not escaped yet), or NULL when data is null.
    void SetRaw(int column, const char* data, qsizetype size);
    // Reads the texts of a row's raw values back from its COPY bytes.
    void ReadBack(TRow& row) const;

    mutable std::vector<TRow> m_rows;
    int m_count = 0;
    bool m_copy = false;
    bool m_latin1 = false;
    mutable QByteArray m_copyData;
    qsizetype m_copyEnd = 0;   // the end of the last written row's bytes
    int m_copyColumns = 0;     // the columns of the current row's bytes
    bool m_copyBroken = false; // a row's values came out of order
};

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
    // type: what the value was in the source (numbers go as they are).
    virtual void SetValue(int row, int column, const QString& text, TValueType type) = 0;
    // A value as the source holds it, taken only where its parameter text
    // would be its own text (TSqlCreator::TakesAsItIs) and the strategy can
    // send it without the text; false sends the caller to SetValue.
    virtual bool SetRawValue(int column, const TRawValue& value)
    {
        (void)column;
        (void)value;
        return false;
    }
    // Whether SetRawValue may take any value (its rows go by COPY in UTF-8).
    virtual bool TakesRawValues() const { return false; }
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
    // The failed rows as lines of the rejected-rows file, without the last
    // line break (the file adds it).
    QString BatchText() const
    {
        return m_lastErrorValues.endsWith(QLatin1String("\r\n")) ? m_lastErrorValues.chopped(2) : m_lastErrorValues;
    }
    int ErrorCount() const { return m_errorCount; }
    int BatchSize() const { return m_batchSize; }

    // "At: <n>, <message>" CR LF <statement>, at most 50 lines per write.
    void AddError(int rowNumber, const QString& message, const QString& statement);

    // A statement with ":name" parameters rewritten to $1 … for libpq.
    static QString Positional(const QString& statement, const QStringList& paramNames, int firstNumber = 1);

protected:
    // The parameter text of a value by the column's kind; a null QString is
    // NULL. A character the connection's encoding cannot carry (beyond
    // U+00FF for LATIN1 and SQL_ASCII) refuses the value, naming it.
    QString ParamText(int column, const QString& text, TValueType type, const QString& where);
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
    // The first `rows` pending rows by COPY; raises when the server took fewer.
    void CopyRows(const QString& sql, const TPendingRows& pending, int rows, QByteArray& buffer) const;
    // A row of a refused group written alone (under a savepoint of its own in
    // the writer's transaction). A refusal is kept as a failed row with the
    // statement shown for it; a lost target or a timeout ends the write with
    // notWritten rows lost. Answers whether the row was written.
    bool WriteAlone(const std::function<void()>& write, int notWritten, int number,
                    const std::function<QString()>& statement, const QStringList& texts);
    // Whether COPY into the table does what INSERT does there.
    bool CopyFits() const;
    // A temporary table for the rows of an array (see TSqlCreator), or empty
    // when none can be made; and its end.
    QString CreateStage() const;
    void DropStage(QString& stage) const;

    // The refused rows of one array or group: StartFailedRows, AddFailedRow
    // for each (an error line with the statement, the values for the
    // rejected-rows file), then RaiseIfRowsFailed raises "Write error at
    // index: " with the row numbers.
    // A raw value into pending's COPY bytes where both the rows (TakesRaw)
    // and the column (TSqlCreator::TakesAsItIs) take it as it is.
    bool PutRaw(TPendingRows& pending, int column, const TRawValue& value) const;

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
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    ~TBatchOperateExecutor() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text, TValueType type) override;
    bool SetRawValue(int column, const TRawValue& value) override;
    bool TakesRawValues() const override { return m_pending.TakesRawValues(); }
    void WriteRow(int row) override;
    void Flush() override;

private:
    void Execute();
    void Fallback(int rows);
    void ExecuteRow(const QString& sql, const QStringList& params);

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
    TPendingRows m_pending;
    int m_columnCount = 0;
};

class TOneByOneExecutor : public TDBWriteExecutor {
public:
    ~TOneByOneExecutor() override;
    QString StrategyName() const override { return QStringLiteral("one_by_one"); }
    bool WritesInBatches() const override { return false; }
    void BeginWrite() override;
    void EndWrite() override;
    void SetValue(int row, int column, const QString& text, TValueType type) override;
    void WriteRow(int row) override;

protected:
    QString m_statement;
    QString m_statementName;
    QString m_dateLog;
    std::vector<QByteArray> m_values;
    std::vector<bool> m_nulls;
    std::vector<int> m_formats;
};

// Update and Upsert by arrays of 100 rows: the rows are copied into a
// temporary table, then one UPDATE … FROM (and for Upsert one INSERT …
// SELECT of the rows whose key is missing) applies them. An array whose keys
// repeat or are NULL, and an array the server refuses, is written row by row
// with the prepared statement instead, so the outcome is the row-by-row one
// and only the refused rows stay out ("Write error at index: …").
class TStagedKeyExecutor : public TOneByOneExecutor {
public:
    static constexpr int RowsPerArray = 100;
    ~TStagedKeyExecutor() override;
    QString StrategyName() const override { return QStringLiteral("batch_staged"); }
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text, TValueType type) override;
    // Every column but the key (whose texts each array compares).
    bool SetRawValue(int column, const TRawValue& value) override;
    bool TakesRawValues() const override { return m_pending.TakesRawValues(); }
    void WriteRow(int row) override;
    void Flush() override;

private:
    void Execute();
    bool KeysDistinct(int rows) const;
    void RowByRow(int rows);

    TPendingRows m_pending;
    int m_keyColumn = -1;
    bool m_upsert = false;
    QString m_stage;
    QString m_copySql;
    QString m_updateSql;
    QString m_insertSql;
    QString m_repeatSql;
    QByteArray m_copyData;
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
    void SetValue(int row, int column, const QString& text, TValueType type) override;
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
