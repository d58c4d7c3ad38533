#pragma once

#include "engine/DataWriter.h"
#include "postgres/ChildTablesExecutor.h"
#include "postgres/SqlCreator.h"

#include <QSet>

#include <memory>

class TDBConnection;
class TDBTableStruct;
class TDBWriteExecutor;
struct TChildTablesState;

// Writes rows into a destination table through a write strategy.
class TDBWriter : public TDataWriter {
public:
    TARNWELL_CLASS_NAME(TDBWriter)
    void SetTableStruct(TDBTableStruct* table);
    TDBTableStruct* TableStruct() const { return m_table; }
    QList<TValueForm> ValueForms() const override;
    QStringList TakeNotes() override;
    TSqlCreator& Creator() { return m_creator; }

protected:
    TDBTableStruct* m_table = nullptr;
    TSqlCreator m_creator;
};

class TUniDBWriter : public TDBWriter {
public:
    TARNWELL_CLASS_NAME(TUniDBWriter)
    TUniDBWriter();
    ~TUniDBWriter() override;

    void SetConnection(TDBConnection* connection) { m_connection = connection; }

    QStringList GetFieldNames() const override;
    // Starts the strategy. Replace runs as one transaction: the table is
    // emptied (TRUNCATE, else DELETE) and loaded inside it, and AfterWork
    // commits it, so a load that ends early leaves the old rows.
    void BeforeWork() override;
    void AfterWork() override;
    // Ends the strategy; a Replace's transaction is rolled back and the
    // table keeps its old rows (the note says so).
    TCancelledWrite CancelWork() override;
    void StartRecord() override;
    void SetValue(int index, const QString& value, TValueType type) override;
    bool SetRawValue(int index, const TRawValue& value) override;
    bool TakesRawValues() const override;
    QStringList TakeSummary() override;
    void Write() override;
    bool IsBatchWrite() const override;
    QString GetBatchText() const override;
    QString GetErrorText() const override;
    int GetBatchRecordCount() const override;
    void FlushBatch() override;
    QString GetDestDesc() const override;
    bool NeedInitBySourceTableStruct() const override { return false; }
    bool NeedReadSourceSample() const override;
    void ReadSourceSample(const TSampleRows& sample) override;

    // The table was created in this run: it may get columns and wider
    // types to take every document (see TDataWriter::CanAlterTarget).
    void SetMayAlterTable(bool value) { m_mayAlter = value; }
    bool CanAlterTarget() const override { return m_mayAlter; }
    QList<int> ColumnsToWiden(const QStringList& values, const QList<TValueType>& types) const override;
    QString WidenColumn(int index, const QString& value, TValueType type) override;
    QString AddColumn(const QString& field, const QString& value, TValueType type) override;

    QString SetChunked(bool on) override;
    bool Chunked() const override { return m_chunked; }
    void SaveChunk(const std::function<void()>& saveState, bool commit) override;
    void RollbackChunk() override;
    std::unique_ptr<TRunStateStore> NewRunStateStore() override;
    QString StartVerify() override;
    TVerifyResult EndVerify(const QString& keyColumn, bool wholeSource, bool shared, qint64 refused) override;
    // Append shares; Update and Upsert share only by a key the _id feeds,
    // with every _id of one kind (one document per key text, so no two
    // writers touch one row); Replace never.
    QString SharedWriteRefusal(const QStringList& sourceColumns, bool keysOneKind) const override;
    // Child tables (see TChildTablesExecutor): refused on a connection
    // that does not speak UTF-8, and where no column takes the _id.
    QString SetChildTables(bool on, const QStringList& sourceColumns) override;
    void SetChildRows(std::vector<TChildRow>& rows, const TListsText& arrays) override;
    void SetVerifyPlanned(bool on) override
    {
        m_verifyPlanned = on;
        if (!on)
            m_emptyBefore.clear();
    }

    // The write strategy for the prepared statement builder: one prepared
    // statement per row unless a kind of database knows better.
    virtual std::unique_ptr<TDBWriteExecutor> ChooseStrategy();
    // The strategy of the last write (kept after it ends).
    const QString& StrategyName() const { return m_strategyName; }

protected:
    // The write of the documents' child tables; null when the arrays go no
    // such way.
    std::unique_ptr<TDBWriteExecutor> ChildTablesStrategy() const;

private:
    void Rollback();
    // The strategy a row goes to; a write whose strategy ended (a chunk that
    // could not be saved or undone) takes no more rows.
    TDBWriteExecutor& LiveExecutor() const;
    // Ends the strategy (its waiting rows written, a pipeline left, its
    // temporary tables dropped); it is gone afterwards even when ending fails.
    void EndStrategy();
    // Prepares the statement builder and starts a strategy over the table's
    // columns (keepLearned: in the middle of a write, see TSqlCreator::Prepare).
    void StartStrategy(bool keepLearned = false);
    // Runs a statement that alters the table (under a savepoint inside the
    // load's transaction), then reads the table again and starts a new
    // strategy over its columns.
    void AlterTable(const QString& sql);
    // Whether a date text reads with a column's date format.
    bool ReadsAsColumnDate(int index, const QString& value) const;
    // Each column's type (lower case) and date layout, for the widening
    // checks of every record.
    struct TColumnShape {
        QString Type;
        QString DateLayout;
    };
    void ReadShapes();
    QList<TColumnShape> m_shapes;
    // The load runs with the session's time zone at UTC: a date text without
    // an offset (a MongoDB date is UTC) is then the same instant in every
    // time zone the server may have. The zone the session had comes back
    // after the load.
    void UseUtc();
    void RestoreZone();
    // Runs a step of the strategy; once the target is lost, the write takes
    // no more rows.
    template <class Step>
    void Guarded(Step step);

    // The comparison: the target's name and load type while the rows go
    // into the temporary table; and its end.
    struct TVerifyTarget {
        QString Schema;
        QString Table;
        QString LoadType;
    };
    void EndVerifyTable();
    TVerifyResult Compare(const QString& key, bool wholeSource) const;
    TVerifyResult CompareWithoutKey() const;
    bool m_verifyPlanned = false;
    // The tables that held no rows when a write began (a writer serves
    // several items, and the comparisons come after every item's write).
    QSet<QString> m_emptyBefore;
    int m_chunksCommitted = 0;
    bool m_verifying = false;
    TVerifyTarget m_verifyTarget;
    QString m_targetName; // the target's quoted name while verifying

    bool m_chunked = false;
    QString m_strategyName;
    bool m_batchWrite = true; // of the last write's strategy
    bool m_inTransaction = false;
    QString m_zone;      // the session's time zone before the load; empty when unchanged
    bool m_lost = false; // the strategy raised ETargetLost: the write takes no more rows
    bool m_mayAlter = false;
    TChildTablesChoice m_child;
    std::shared_ptr<TChildTablesState> m_childState; // of the write under way
    TDBConnection* m_connection = nullptr;
    std::unique_ptr<TDBWriteExecutor> m_executor;
    int m_rowCount = 0;
};

// PostgreSQL: rows in batches unless the table has a binary column or the
// load type updates rows.
class TPostgresWriter : public TUniDBWriter {
public:
    TARNWELL_CLASS_NAME(TPostgresWriter)
    std::unique_ptr<TDBWriteExecutor> ChooseStrategy() override;
};
