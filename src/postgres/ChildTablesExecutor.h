#pragma once

#include "engine/DataReader.h"
#include "postgres/WriteExecutor.h"
#include "tables/FieldType.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDBHelper;
class TDBObjectFactory;
class TDBTableStruct;
class TSqlCreator;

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
};

// Writes each document as a whole: its row of the target and the rows of
// its arrays in the child tables, inside one transaction for a batch of
// documents. A batch the server refuses is undone and written again
// document by document, each under a savepoint of its own, so that a
// refused child row refuses only its document, which is kept in the
// rejected-rows file with an error line naming the child row. Update and
// Upsert delete a document's child rows before writing its new ones; Update
// writes none for a document whose row is not in the target. A child table
// that does not exist is created from the first rows it gets (typed as a
// created target's columns are, with its positions as the primary key and a
// reference to its parent's key where the parent holds it unique), and a
// table created in this run gets a column for an element field met later;
// an existing one refuses a document whose element field it has no column
// for. Values are written as literals built by the target's value rules
// (TSqlCreator::LiteralRef), so a child value arrives as a column of the
// target would take it.
class TChildTablesExecutor : public TDBWriteExecutor {
public:
    static constexpr int DocumentsPerBatch = 100;
    explicit TChildTablesExecutor(TChildTablesPlan plan);
    ~TChildTablesExecutor() override;

    QString StrategyName() const override { return QStringLiteral("documents_with_child_tables"); }
    bool WritesInBatches() const override { return true; }
    void BeginWrite() override;
    void EndWrite() override;
    void BeginRow() override;
    void SetValue(int row, int column, const QString& text, TValueType type) override;
    void WriteRow(int row) override;
    void Flush() override;
    void SetChildRows(std::vector<TChildRow>& rows) { std::swap(m_children, rows); }
    // Writes a script instead: every statement (a child table's definition
    // among them) goes to script, ending with ";", and the connection is
    // only asked about the tables (which exist, which reference the target).
    // A batch is then written document by document, each document's
    // statements together; an Update cannot be scripted so (which documents
    // have a row is known only when the script runs).
    void SetScript(std::function<void(const QString&)> script) { m_script = std::move(script); }
    // Lines for the item's summary: the child tables made and the columns
    // added, since the last call.
    QStringList TakeSummary() { return std::exchange(m_summary, {}); }

    // The tables of a target's family that an earlier run made (each
    // references the target, or another of them, and is named after the
    // target), children before their parents.
    static QStringList FamilyOf(TDBConnection& connection, const TDBHelper& dialect, const QString& qualifiedParent,
                                const QString& parent);

public:
    struct TChild;

private:
    struct TDocument {
        int Number = 0;
        QStringList Texts;
        QStringList Refs; // the target row's literals
        QString KeyLiteral;
        std::vector<TChildRow> Children;
        // Each child row's table and literals (the key first), and its place.
        struct TRefs {
            TChild* Table;
            QStringList Refs;
            QString Where;
        };
        std::vector<TRefs> ChildRefs;
    };
    // The child table for a row's table name, found or created.
    TChild& ChildFor(const QString& suffix, const std::vector<const TChildRow*>& rows);
    void CreateChild(TChild& child, const std::vector<const TChildRow*>& rows);
    // The type (and kind) a column made for these values gets; a date's
    // layout becomes the column's date format.
    QString TypeFor(TChild& child, const QString& column, const TSampleRows& sample, TFieldType* kind) const;
    // A column made in a script is known from its definition.
    void Define(TChild& child, const QString& column, const QString& type, TFieldType kind) const;
    // The column of the child for a row's column (value at), added to a
    // table made in this run; raises when the table has none.
    QString ColumnOf(TChild& child, const QString& name, const TChildRow& row, int at);
    // The literals of a child row over the child's columns in use (null
    // strings for columns the row does not give); raises naming the row.
    QStringList ChildRefs(TChild& child, const TChildRow& row);
    void Execute();
    // Writes a batch's documents in one go; false when the server refused.
    bool WriteTogether(const std::vector<int>& docs);
    void WriteAlone(const TDocument& doc);
    // The statements of documents (old child rows deleted, their rows, then
    // their child rows; together: one statement per table), each with the
    // child row it writes (empty for others).
    void StatementsOf(const std::vector<int>& docs, bool together, QStringList* statements, QStringList* places);
    QStringList ExistingKeys(const std::vector<int>& docs);
    // A statement that defines a table, under a savepoint of its own inside
    // the writer's transaction; raises when refused.
    void RunDefinition(const QString& sql);
    void Begin(const QString& savepoint);
    void Commit(const QString& savepoint);
    void Undo(const QString& savepoint);
    QString Qualified(const QString& table) const;
    void Note(const QString& line);

    TChildTablesPlan m_plan;
    std::vector<TDocument> m_docs;
    TDocument m_current;
    std::vector<TChildRow> m_children;
    std::vector<std::unique_ptr<TChild>> m_childTables;
    QHash<QString, TChild*> m_bySuffix;
    QStringList m_summary;
    QStringList m_existing; // the tables of the schema when the write began
    std::function<void(const QString&)> m_script;
};
