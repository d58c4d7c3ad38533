/*
 * Keeps process-wide settings in static members. Reset restores every default, LoadFrom resets and
 * then reads each key from an INI file, and Load points LoadFrom at config.ini in the
 * application-data folder.
 */
#include "platform/ConfigSettings.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"

#include <QFileInfo>

bool TConfigSettings::NotCreateEmptyExportFile = false;
int TConfigSettings::ReadBuffer = TConfigSettings::DefaultReadBuffer;
QString TConfigSettings::DefaultFieldType;
int TConfigSettings::LockTimeout = TConfigSettings::DefaultLockTimeout;
int TConfigSettings::StatementTimeout = 0;
bool TConfigSettings::SplitOnFerretDB = false;

void TConfigSettings::Reset()
{
    NotCreateEmptyExportFile = false;
    ReadBuffer = DefaultReadBuffer;
    DefaultFieldType.clear();
    LockTimeout = DefaultLockTimeout;
    StatementTimeout = 0;
    SplitOnFerretDB = false;
}

void TConfigSettings::LoadFrom(const QString& fileName)
{
    // Resetting first means a missing file, or a key absent on a later load, leaves the default
    // rather than a value from an earlier load.
    Reset();
    if (!QFileInfo::exists(fileName))
        return;
    const IniFile ini(fileName);
    NotCreateEmptyExportFile =
        ini.ReadBool(QStringLiteral("DBExport"), QStringLiteral("NotCreateEmptyExportFile"), false);
    int buffer = ini.ReadInteger(QStringLiteral("DBRead"), QStringLiteral("ReadBuffer"), DefaultReadBuffer);
    // Only a DBRead value equal to the default lets the Unload key decide, whether that value was
    // absent, not an integer or written as 50; e.g. DBRead absent and Unload 200 gives 200.
    if (buffer == DefaultReadBuffer)
        buffer = ini.ReadInteger(QStringLiteral("Unload"), QStringLiteral("ReadBuffer"), DefaultReadBuffer);
    // Out-of-range values fall back: 0 or 70000 gives 50.
    ReadBuffer = buffer <= 0 || buffer > 65535 ? DefaultReadBuffer : buffer;
    DefaultFieldType = ini.ReadString(QStringLiteral("DBImport"), QStringLiteral("DefaultFieldType"));
    // qMax turns a negative value into 0.
    LockTimeout =
        qMax(0, ini.ReadInteger(QStringLiteral("PostgreSQL"), QStringLiteral("LockTimeout"), DefaultLockTimeout));
    StatementTimeout = qMax(0, ini.ReadInteger(QStringLiteral("PostgreSQL"), QStringLiteral("StatementTimeout"), 0));
    SplitOnFerretDB = ini.ReadBool(QStringLiteral("MongoDB"), QStringLiteral("SplitOnFerretDB"), false);
}

void TConfigSettings::Load()
{
    LoadFrom(Folders::AppData() + QStringLiteral("/config.ini"));
}
