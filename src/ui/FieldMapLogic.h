#pragma once

// The field map of a single-table wizard without any widget: which source
// field goes to which column, how the columns are matched automatically and
// what makes a map unusable.

#include "engine/DataReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct TFieldMapRow {
    bool Include = true;
    QString Source;
    QString Dest;
    QString Format;
    QString NullIf = QStringLiteral("NULL");
    // A top-level embedded document or array (Structured): whether it is an
    // array and how it is read. Holder: such a field that is no column
    // (read as columns, or as a child table), shown for its choice only.
    // Parent: the embedded document a column made from one of its fields
    // comes from, shown under it.
    bool Structured = false;
    bool Array = false;
    TFieldForm Form = TFieldForm::Default;
    bool Holder = false;
    QString Parent;

    bool operator==(const TFieldMapRow&) const = default;
};

// Matches every row to a column of the table: by name without regard to
// case, then with ".", ":", "\" and "/" read as "_", then (when the table has
// exactly as many columns as there are rows) by position. Runs only when the
// table has columns, there are rows and the source has at least as many
// columns as there are rows. suggest(column, row) gives a matched row its
// format.
void AutoMapFields(QList<TFieldMapRow>& rows, const QStringList& tableColumns, int sourceColumnCount,
                   const std::function<QString(const QString& column, int row)>& suggest = {});

// The first fault of a map, with the row to select (-1 for none); an empty
// message for a usable map.
struct TFieldMapFault {
    QString Message;
    int Row = -1;
    bool Ok() const { return Message.isEmpty(); }
};
TFieldMapFault CheckFieldMap(const QList<TFieldMapRow>& rows);
// "Please check Update Key: <key>" when the key names no ticked row's column.
QString CheckUpdateKey(const QList<TFieldMapRow>& rows, const QString& updateKey);
