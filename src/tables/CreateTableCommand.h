#pragma once

#include "db/DBDictionary.h"
#include "tables/FieldType.h"

#include <QString>

#include <memory>

class TSourceOptions;
class TSqlExecutor;
class TTableCreator;

// Creates a missing destination table for one item of a many-table session,
// without asking: the columns and their types come from the item's source
// sample, the names are cleaned for the server.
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

private:
    TSqlExecutor* m_executor;
    std::unique_ptr<TTableCreator> m_creator;
    TTableCreateHelper m_helper;
    TTableInfo m_info;
};
