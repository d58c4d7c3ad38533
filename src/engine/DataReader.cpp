/*
 * Gives the shared text helpers of row sources: null-aware byte values, row and source
 * descriptions, the rejected-rows path and note routing.
 */
#include "engine/DataReader.h"

#include "base/Log.h"
#include "platform/Folders.h"

QString TDataReader::BytesValue(int index) const
{
    const QString text = FilteredValue(index);
    return IsNullValueText(text) ? QString() : text;
}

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
    // A source named "orders" gives "orders_bad.csv", passed through SafeFileName, inside
    // Folders::Documents().
    return Folders::Documents() + QLatin1Char('/') + Folders::SafeFileName(sourceName + QStringLiteral("_bad.csv"));
}

void TDataReader::Note(const QString& text) const
{
    if (m_noteSink)
        m_noteSink(text);
    else
        TLog::Global().Info(text);
}
