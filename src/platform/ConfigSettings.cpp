#include "platform/ConfigSettings.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"

#include <QFileInfo>

bool TConfigSettings::NotCreateEmptyExportFile = false;
int TConfigSettings::ReadBuffer = TConfigSettings::DefaultReadBuffer;
QString TConfigSettings::DefaultFieldType;

void TConfigSettings::Reset()
{
    NotCreateEmptyExportFile = false;
    ReadBuffer = DefaultReadBuffer;
    DefaultFieldType.clear();
}

void TConfigSettings::LoadFrom(const QString& fileName)
{
    Reset();
    if (!QFileInfo::exists(fileName))
        return;
    const IniFile ini(fileName);
    NotCreateEmptyExportFile =
        ini.ReadBool(QStringLiteral("DBExport"), QStringLiteral("NotCreateEmptyExportFile"), false);
    int buffer = ini.ReadInteger(QStringLiteral("DBRead"), QStringLiteral("ReadBuffer"), DefaultReadBuffer);
    if (buffer == DefaultReadBuffer)
        buffer = ini.ReadInteger(QStringLiteral("Unload"), QStringLiteral("ReadBuffer"), DefaultReadBuffer);
    ReadBuffer = buffer <= 0 || buffer > 65535 ? DefaultReadBuffer : buffer;
    DefaultFieldType = ini.ReadString(QStringLiteral("DBImport"), QStringLiteral("DefaultFieldType"));
}

void TConfigSettings::Load()
{
    LoadFrom(Folders::AppData() + QStringLiteral("/config.ini"));
}
