#pragma once

#include "formats/SampleRows.h"

#include <QString>

#include <functional>

// How a table Tarnwell created in this run takes a value its column, made
// from the first documents, cannot hold: the column is widened (integer →
// bigint → numeric, double precision → numeric, anything → text), so every
// document arrives with its value. A table Tarnwell did not create is never
// altered; these rules serve only the created ones.

// The type the column must get to hold the value exactly, or empty when its
// type holds it. columnType is the column's type as the catalog names it, in
// lower case ("integer", "double precision", "numeric(10,2)", "timestamp
// without time zone" …); type is what the value was in the source (Unknown for a text);
// readsAsColumnDate tells whether a date text reads with the column's date
// format.
QString WiderColumnType(const QString& columnType, TValueType type, const QString& value,
                        const std::function<bool(const QString&)>& readsAsColumnDate);

// The expression that turns a column's values into the wider type, exactly
// (a double through its shortest text, never rounded to 15 digits).
QString WidenedValues(const QString& quotedColumn, const QString& fromType, const QString& toType);
