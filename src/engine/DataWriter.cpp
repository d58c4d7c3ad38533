/*
 * Builds the base writer's description text and supplies the default column changes, which raise
 * an Exception naming the writer's class, so a writer that does not override them refuses to alter
 * its target.
 */
#include "engine/DataWriter.h"

QString TDataWriter::GetDescription() const
{
    return QStringLiteral("DataWriter class ") + ClassName() + QStringLiteral("\r\n Desc: ") + GetDestDesc();
}

QString TDataWriter::WidenColumn(int index, const QString& value, TValueType)
{
    throw Exception(
        QStringLiteral("%1 cannot widen its column %2 for the value %3").arg(ClassName()).arg(index).arg(value));
}

QString TDataWriter::AddColumn(const QString& field, const QString&, TValueType)
{
    throw Exception(QStringLiteral("%1 cannot add a column for the field %2").arg(ClassName(), field));
}
