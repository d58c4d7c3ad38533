#pragma once

// The table designer's content and its rules, without widgets: the rows
// of the column and index grids, their checks, and the table description
// they become.

#include "base/StringList.h"

#include <QList>
#include <QString>
#include <QStringList>

class TTableCreator;
class TTableInfo;

struct TDesignColumn {
    QString Name;
    QString Type;
    QString Default;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    QString DetectedType; // the type proposed for this name ("Auto Detect")
};

struct TDesignIndex {
    QString Name;
    QString Columns;
    bool Unique = true;
};

struct TTableDesign {
    QString Schema;
    QString TableName;
    QList<TDesignColumn> Columns;
    QList<TDesignIndex> Indexes;
};

// Where a check failed: the message, and the grid cell to select.
struct TDesignProblem {
    enum Place { None, TableName, Columns, Indexes };
    Place Where = None;
    QString Message;
    int Row = -1;    // 0-based
    int Column = -1; // grid column
};

// The grid columns of the column grid and the index grid.
enum TColumnField { cfName, cfType, cfDefault, cfNotNull, cfPrimaryKey, cfAutoIncrement, cfCount };
enum TIndexField { ifName, ifColumns, ifType, ifCount };

// Rows for name=type entries: names cleaned for the server and made unique
// ("a", "a_001", …), an empty type given the creator's default.
QList<TDesignColumn> DesignColumns(const StringList& columns, const TTableCreator& creator);
// The design of an existing table (its schema, columns, keys and indexes).
TTableDesign DesignOfTable(const TTableInfo& info, const TTableCreator& creator);
// The first problem, or Where == None.
TDesignProblem CheckDesign(const TTableDesign& design, const TTableCreator& creator);
// The description the creator builds statements from (values trimmed).
TTableInfo DesignToTableInfo(const TTableDesign& design);
// A new value of a check box; unticking Not Null unticks the key and the
// auto increment too.
void SetColumnFlag(TDesignColumn& column, TColumnField field, bool on);
