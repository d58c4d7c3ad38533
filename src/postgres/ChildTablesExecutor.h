#pragma once

#include "engine/DataReader.h"
#include "postgres/WriteExecutor.h"
#include "tables/FieldType.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDBHelper;
class TDBObjectFactory;
class TDBTableStruct;
class TSqlCreator;

// What one write knows of its child tables (which it found, which it made,
// which it emptied), kept across the strategies of the write: a table the
// run alters starts a new strategy over the same child tables.
struct TChildTablesState;

// Where the documents' arrays go: tables named after the target
// ("orders" + "lines": orders_lines), each row keyed by its document's key
// (the target's key column, by the same name) and its positions.
struct TChildTablesPlan {
    TDBObjectFactory* Factory = nullptr;
    QString DBType;
    QString Schema;
    QString Parent;          // the target table's name
    int KeyColumn = -1;      // the target column the _id goes into
    QString KeyName;         // its name
    QString KeyType;         // and its type
    QString LoadType;        // lower case: append, replace, update, upsert
    bool ParentMade = false; // the target was created in this run
    std::shared_ptr<TChildTablesState> State;
};

// Writes each document as a whole: its row of the target and the rows of
// its arrays in the child tables, inside one transaction for a batch of
// documents. A batch the server refuses is undone and written again
// document by document, each under a savepoint of its own, so that a
// refused child row refuses only its document, which is kept in the
// rejected-rows file (with its arrays as JSON after its values) and an error
// line naming the child row. Update and Upsert delete a document's child rows
// (in the child tables Tarnwell made for the target, and those this write
// uses) before writing its new ones; Update writes child rows only where the
// document's row is in the target. A child table that does not exist is
// created from the batch's rows (typed as a created target's columns are,
// its positions as the primary key, referencing its parent's key where the
// parent holds it unique, and marked by its comment as Tarnwell's), and a
// table created in this run gets a column for an element field met later;
// an existing one refuses a document whose element field it has no column
// for, and two fields that would share a column refuse the later document.
// Values are written as literals built by the value rules of the column
// (TSqlCreator::LiteralRef), so a child value arrives as a column of the
// target would take it.
// What a writer was told of child rows (TDataWriter::SetChildTables): whether
// its records give them, and the column the _id feeds (-1 until the
// reader's columns are told).
struct TChildTablesChoice {
    bool On = false;
    int Key = -1;
    // A refusal when no column of table takes the _id.
    QString Set(bool on, const QStringList& sourceColumns, const QStringList& fields, const QString& table);
};

class TChildTablesExecutor : public TDBWriteExecutor {
public:
    static constexpr int DocumentsPerBatch = 100;
    explicit TChildTablesExecutor(TChildTablesPlan plan);
    ~TChildTablesExecutor() override;
    // The state of a write (one per BeforeWork).
    static std::shared_ptr<TChildTablesState> NewState();
    // The plan of a write into table, whose column keyColumn takes the _id.
    static TChildTablesPlan PlanFor(const TDBTableStruct& table, int keyColumn);
    // The position among fields (the writer's columns, fed by the reader's
    // sourceColumns by position) of the one the _id feeds; -1, and why in
    // *refusal, when none does.
    static int KeyColumnOf(const QStringList& sourceColumns, const QStringList& fields, const QString& table,
                           QString* refusal);

    QString StrategyName() const override { return QStringLiteral("documents_with_child_tables"); }
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text, TValueType type) override;
    void WriteRow(int row) override;
    void Flush() override;
    // The current document's child rows, and its arrays as JSON (kept in the
    // rejected-rows file when the document is refused).
    void SetChildRows(std::vector<TChildRow>& rows, const TListsText& arrays)
    {
        std::swap(m_children, rows);
        m_arrays = arrays;
    }
    // Writes a script instead: every statement (a child table's definition
    // among them) goes to script, without its ";", and the connection is
    // only asked about the tables (which exist, which Tarnwell made). A
    // batch is then written document by document.
    void SetScript(std::function<void(const QString&)> script) { m_script = std::move(script); }
    // Lines for the item's summary: the child tables made, the columns added
    // and the child values a marker rule wrote as NULL, since the last call.
    QStringList TakeSummary();

    // The child tables Tarnwell made for a target (marked so by their
    // comment), as statements name them, children before their parents.
    // schema: the target's (empty: the connection's current one).
    static QStringList FamilyOf(TDBConnection& connection, const TDBHelper& dialect, const QString& schema,
                                const QString& qualifiedParent);
    // The same with each table's level (1: a child of the target).
    static QList<QPair<int, QString>> FamilyLevels(TDBConnection& connection, const TDBHelper& dialect,
                                                   const QString& schema, const QString& qualifiedParent);

    struct TChild;

private:
    struct TDocument {
        int Number = 0;
        QStringList Texts;
        QStringList Refs;   // the target row's literals
        QString KeyLiteral; // as the target's key column takes it
        QString KeyText;
        TValueType KeyType = TValueType::Unknown;
        TListsText Arrays; // the document's arrays, for the rejected-rows file
        std::vector<TChildRow> Children;
        // Each child row's table and literals (the key first), and its place.
        struct TRefs {
            TChild* Table;
            QStringList Refs;
            QString Where;
        };
        std::vector<TRefs> ChildRefs;
        bool Done = false;    // written or refused
        bool Written = false; // committed, or in the writer's transaction
    };
    // The child table for a row's table name, found or created from rows.
    TChild& ChildFor(const QString& suffix, const std::vector<const TChildRow*>& rows);
    void CreateChild(TChild& child, const std::vector<const TChildRow*>& rows);
    // The type (and kind) a column made for these values gets; a date's
    // layout becomes the column's date format.
    QString TypeFor(TChild& child, const QString& column, const TSampleRows& sample, TFieldType* kind) const;
    // A column made in a script is known from its definition.
    void Define(TChild& child, const QString& column, const QString& type, TFieldType kind) const;
    // The column of the child for a row's column (value at), added to a
    // table made in this run; raises when the table has none, or when
    // another field went to that column.
    QString ColumnOf(TChild& child, const QString& name, const TChildRow& row, int at);
    // The literals of a child row over the child's columns in use ("null"
    // for columns the row does not give); raises naming the row.
    QStringList ChildRefs(TChild& child, const TChildRow& row, const TDocument& doc);
    void Execute();
    // Writes a batch's documents in one go; false when the server refused.
    bool WriteTogether(const std::vector<int>& docs);
    void WriteAlone(TDocument& doc);
    // The statements of documents (old child rows deleted, their rows, then
    // their child rows; together: one statement per table where it can),
    // each with the child row it writes (empty for others).
    void StatementsOf(const std::vector<int>& docs, bool together, QStringList* statements, QStringList* places);
    // The document refused: its values and arrays to the rejected-rows file.
    void Refuse(TDocument& doc, const QString& statement, const QString& error);
    // The documents of the batch neither written nor refused.
    int Open() const;
    // A statement that defines or empties a table, under a savepoint of its
    // own inside the writer's transaction; raises when refused.
    void RunDefinition(const QString& sql);
    void Begin(const QString& savepoint);
    void Commit(const QString& savepoint);
    void Undo(const QString& savepoint);
    QString Qualified(const QString& table) const;
    void Note(const QString& line);

    TChildTablesPlan m_plan;
    TChildTablesState& m_state;
    std::vector<TDocument> m_docs;
    TDocument m_current;
    std::vector<TChildRow> m_children;
    TListsText m_arrays;
    std::function<void(const QString&)> m_script;
};
