#pragma once

#include <QString>
#include <QStringList>

// A most-recently-used list of file paths kept in the settings store under
// "Software\\Veltrane\\Tarnwell\\<list name>", newest first.
class TRecentFiles {
public:
    static constexpr int Capacity = 10;

    static void Add(const QString& listName, const QString& path);
    static QStringList Items(const QString& listName);
};
