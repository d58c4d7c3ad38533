#pragma once

#include "postgres/DBDictionary.h"
#include "postgres/FieldTypeMap.h"

#include <QString>

#include <QList>
#include <QPair>

#include <functional>
#include <memory>

class TSourceOptions;
class TSqlExecutor;
class TTableCreator;

// What the create-table window is given, and what it answers: the window
// lets the user edit the columns, runs the creator and sets CreatedTableName
// when the table was made.
struct TCreateTableRequest {
    TDBDictionary* Dictionary = nullptr;
    TTableCreator* Creator = nullptr;
    QString SchemaName;
    QString TableName;  // proposed, cleaned
    StringList Columns; // column = type
    // The child tables a run will make for the source's arrays
    // ("<table>_lines (_id, ord, sku)"), and the row of Columns they key on
    // (made the primary key, so that they can reference it), or -1.
    QStringList ChildTables;
    int KeyRow = -1;
    QString CreatedTableName;
};
using TCreateTableWindow = std::function<bool(TCreateTableRequest&)>;

// Opens the create-table window prefilled from a helper's columns.
class TCreateTableCommand {
public:
    // The window is the one the application shows; without one nothing is
    // created.
    TCreateTableCommand(TDBDictionary* dictionary, TTableCreator* creator, TCreateTableWindow window);

    // Column list: the helper's ColumnTypes, else its ColumnNames with the
    // default type (an empty name becomes Field_<position>, a repeated one
    // gets _2, _3, …). Answers whether a table was created.
    bool Execute(const TTableCreateHelper& helper);
    // What the next Execute shows of child tables: each table's name after
    // the target's and its columns after the key, and the key column.
    void SetChildTables(const QList<QPair<QString, QStringList>>& tables, const QString& keyColumn)
    {
        m_childTables = tables;
        m_keyColumn = keyColumn;
    }
    const StringList& Columns() const { return m_request.Columns; }
    QString CreatedTableName() const { return m_request.CreatedTableName; }

private:
    TCreateTableRequest m_request;
    TCreateTableWindow m_window;
    QList<QPair<QString, QStringList>> m_childTables;
    QString m_keyColumn;
};

// The table page's "create table" for one item: columns and kinds from the
// source's sample, the source's name as the proposed table name.
class TDestTableCreator {
public:
    TDestTableCreator(TDBDictionary* dictionary, const QString& destKind, TSqlExecutor* executor,
                      TCreateTableWindow window);
    ~TDestTableCreator();
    bool Execute(TSourceOptions& source, const QString& schema);
    QString CreatedTableName() const { return m_command->CreatedTableName(); }
    const TCreateTableCommand& Command() const { return *m_command; }

private:
    QString m_kind;
    std::unique_ptr<TTableCreator> m_creator;
    std::unique_ptr<TCreateTableCommand> m_command;
};

// The database tree's "Create Table": an empty window.
class TNewTableCreator {
public:
    TNewTableCreator(TDBDictionary* dictionary, const QString& destKind, TSqlExecutor* executor,
                     TCreateTableWindow window);
    ~TNewTableCreator();
    bool Execute(const QString& schema);
    QString CreatedTableName() const { return m_command->CreatedTableName(); }

private:
    std::unique_ptr<TTableCreator> m_creator;
    std::unique_ptr<TCreateTableCommand> m_command;
};

// Creates a missing destination table for one item of a many-table session,
// without asking: the columns and their types come from the item's source
// sample (every field the sample meets, where the source chose all of them),
// the names are cleaned for the server.
class TCreateDestTableCommand {
public:
    TCreateDestTableCommand(TSqlExecutor* executor, std::unique_ptr<TTableCreator> creator);
    ~TCreateDestTableCommand();

    // Prepares the source, builds the table in schema and runs the
    // statements; answers the name of the table actually created. A refused
    // statement raises the server's message.
    QString CreateTable(TSourceOptions& source, const QString& schema, const QString& tableName,
                        const QString& destKind);
    // Runs the index statements of the last created table again.
    void ExecuteIndexes();

    TTableCreator& Creator() const { return *m_creator; }
    const TTableInfo& LastTable() const { return m_info; }
    // The source field of each column of the last created table, in order.
    const QStringList& SourceFields() const { return m_sourceFields; }

private:
    QStringList m_sourceFields;
    TSqlExecutor* m_executor;
    std::unique_ptr<TTableCreator> m_creator;
    TTableCreateHelper m_helper;
    TTableInfo m_info;
};
