#include "engine/DataWriter.h"

QString TDataWriter::GetDescription() const
{
    return QStringLiteral("DataWriter class ") + ClassName() + QStringLiteral("\r\n Desc: ") + GetDestDesc();
}
