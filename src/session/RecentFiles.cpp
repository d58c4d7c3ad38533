/*
 * Keeps a most-recently-used list of paths in a settings store, one value per slot named "1" up to
 * Capacity. Items reads the slots in order and skips empty ones. Add reads the list, puts the new
 * absolute path first, trims the list and rewrites every slot.
 */
#include "session/RecentFiles.h"

#include "platform/SettingsStore.h"

#include <QDir>

namespace {

QString keyOf(const QString& listName)
{
    return QStringLiteral("Software\\Veltrane\\Tarnwell\\") + listName;
}

} // namespace

QStringList TRecentFiles::Items(const QString& listName)
{
    if (listName.isEmpty())
        return {};
    SettingsStore store(keyOf(listName));
    QStringList items;
    for (int i = 1; i <= Capacity; ++i) {
        const QString path = store.ReadString(QString::number(i));
        if (!path.isEmpty())
            items.append(path);
    }
    return items;
}

void TRecentFiles::Add(const QString& listName, const QString& path)
{
    if (listName.isEmpty() || path.isEmpty())
        return;
    const QString full = QDir::cleanPath(QDir().absoluteFilePath(path));
    QStringList items = Items(listName);
    // Duplicates are matched case-insensitively on cleaned paths, so a path already listed moves
    // to the front instead of appearing twice.
    items.removeIf([&](const QString& p) { return QDir::cleanPath(p).compare(full, Qt::CaseInsensitive) == 0; });
    items.prepend(full);
    while (items.size() > Capacity)
        items.removeLast();
    SettingsStore store(keyOf(listName));
    for (int i = 1; i <= Capacity; ++i) {
        // Slots past the new length are deleted, so a shorter list leaves no stale entries behind.
        if (i <= items.size())
            store.WriteString(QString::number(i), items.at(i - 1));
        else
            store.DeleteValue(QString::number(i));
    }
    store.Flush();
}
