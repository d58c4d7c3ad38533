#include "engine/DataReader.h"

#include "platform/Folders.h"

QString TDataReader::GetRowText() const
{
    return QStringLiteral(" Row ") + QString::number(RecNo());
}

QString TDataReader::GetDescription() const
{
    return QStringLiteral("DataReader class ") + ClassName() + QStringLiteral("\r\n Desc: ") + GetSourceDesc();
}

QString TDataReader::BadFileNameFor(const QString& sourceName)
{
    return Folders::Documents() + QLatin1Char('/') + Folders::SafeFileName(sourceName + QStringLiteral("_bad.csv"));
}
