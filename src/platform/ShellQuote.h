#pragma once

#include <QString>

// A value between double quotes for the POSIX shell, with the characters the
// shell reads specially there ($ ` \ ") escaped, so a path stays a path.
// Characters in alsoEscape get a backslash too (crontab needs "%").
inline QString ShellDoubleQuoted(const QString& value, const QString& alsoEscape = QString())
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('\\')
            || alsoEscape.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
