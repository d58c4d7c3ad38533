#pragma once

#include <QList>
#include <QStringList>

// What a source value was before it became text, as far as the source knows
// (a document source knows each value's BSON type; a text source nothing).
enum class TValueType : quint8 {
    Unknown, // the source gives texts only
    Null,    // null or absent
    String,
    Int32,
    Int64,
    Double,
    Decimal,
    Boolean,
    DateTime,
    ObjectId,
    Document,
    Array,
    Uuid,
    Binary,
    Other,
};

// Rows of text values read from a source to learn its columns and formats,
// with the type of each value where the source knows it (Types[row][column];
// empty for a source of texts).
class TSampleRows : public QList<QStringList> {
public:
    using QList<QStringList>::QList;
    TSampleRows() = default;
    TSampleRows(const QList<QStringList>& rows) : QList<QStringList>(rows) {}

    QList<QList<TValueType>> Types;

    TValueType TypeAt(qsizetype row, qsizetype column) const
    {
        return Types.value(row).value(column, TValueType::Unknown);
    }
    void clear()
    {
        QList<QStringList>::clear();
        Types.clear();
    }
};
