/*
 * Creates and finds per-user folders under the platform's writable data and Documents locations,
 * and raises when one cannot be created. It narrows the permissions of the application folders to
 * their owner, logging a warning when it does. SafeFileName turns any text into one path
 * component, and WriteAll keeps writing after short writes.
 */
#include "platform/Folders.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Folders {

QString Ensure(const QString& path)
{
    // The path is returned only when MakePrivatePath reports success; otherwise the exception
    // names it with native separators.
    if (!MakePrivatePath(path))
        throw Exception(QStringLiteral("Cannot create \"%1\"").arg(QDir::toNativeSeparators(path)));
    return path;
}

QString AppDataSub(const QString& name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The name passes through SafeFileName, so separators in it cannot place the folder outside
    // the base location.
    return Ensure(base + QLatin1Char('/') + SafeFileName(name));
}

QString AppData()
{
    // Tarnwell's own folders hold logons, logs and data: their owner's alone.
    const QString path = AppDataSub(QStringLiteral("Tarnwell"));
    KeepPrivate(path);
    return path;
}

void KeepPrivate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = info.permissions();
    // When no group or other bit is set, nothing changes and no warning is logged.
    if (!(now & others))
        return;
    // Only the owner and user bits survive, so group and other access are dropped together.
    const QFileDevice::Permissions owner = now
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
           | QFileDevice::WriteUser | QFileDevice::ExeUser);
    if (QFile::setPermissions(path, owner))
        TLog::Global().Warn(QStringLiteral("\"%1\" could be read by others; it is now its owner's alone")
                                .arg(QDir::toNativeSeparators(path)));
    else
        TLog::Global().Warn(QStringLiteral("\"%1\" can be read by others and cannot be made private")
                                .arg(QDir::toNativeSeparators(path)));
}

QString Documents()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = Ensure(base + QStringLiteral("/Tarnwell"));
    KeepPrivate(path);
    return path;
}

QString SafeFileName(const QString& name)
{
    QString safe = name;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == '/' || u == '\\' || u == ':' || u == '*' || u == '?' || u == '"' || u == '<' || u == '>'
            || u == '|')
            c = QLatin1Char('_');
    }
    // For these names every dot becomes "_" and one more "_" is appended: "" becomes "_", "."
    // becomes "__", ".." becomes "___".
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.replace(QLatin1Char('.'), QLatin1Char('_')).append(QLatin1Char('_'));
    return safe;
}

bool WriteAll(QIODevice& device, const QByteArray& data)
{
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 n = device.write(data.constData() + written, data.size() - written);
        // A result of 0 or less ends the loop rather than retrying forever; a partial count moves
        // the offset on and the rest is written again.
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace Folders
