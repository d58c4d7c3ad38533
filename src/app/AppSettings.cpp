/*
 * Loads and saves ShowLaunch through the settings store at KeyPath. Load first writes an empty
 * NotShowLaunch when none exists, and Save flushes after writing.
 */
#include "app/AppSettings.h"

#include "base/StringList.h"
#include "platform/SettingsStore.h"

bool TAppSettings::ShowLaunch = true;

void TAppSettings::Load()
{
    SettingsStore store(QString::fromLatin1(KeyPath));
    const QString name = QStringLiteral("NotShowLaunch");
    if (!store.ValueExists(name))
        store.WriteString(name, QString());
    ShowLaunch = !textToBool(store.ReadString(name), false);
}

void TAppSettings::Save()
{
    SettingsStore store(QString::fromLatin1(KeyPath));
    store.WriteString(QStringLiteral("NotShowLaunch"), boolToText(!ShowLaunch, BoolText::MinusOneZero));
    store.Flush();
}
