/*
 * Opens output files that only their owner can use, turns off core dumps, and creates owner-only
 * folders. On Unix, OpenPrivateFile opens the path itself, checks the open descriptor, and
 * truncates only after the checks pass. It then gives the descriptor to the QFile. On other
 * systems it relies on QFile's own open.
 */
#include "base/PrivateFile.h"

#include "base/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

void OpenPrivateFile(QFile& file, const QString& path, TPrivateFileMode mode, QIODevice::OpenMode extra)
{
    // Replace gets no Truncate flag here: on Unix the file is emptied by ftruncate only after the
    // type and owner checks pass, so a file that fails them is never cut.
    const QIODevice::OpenMode openMode =
        QIODevice::WriteOnly | extra | (mode == TPrivateFileMode::Append ? QIODevice::Append : QIODevice::NotOpen);
#ifdef Q_OS_UNIX
    const auto fail = [&path](const QString& reason) {
        return EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };
    // O_NONBLOCK keeps the open from waiting on a FIFO found at the path; the flag is cleared once
    // the file is known to be regular.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (mode == TPrivateFileMode::Append)
        flags |= O_APPEND;
    if (mode == TPrivateFileMode::CreateNew)
        flags |= O_EXCL;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
        if (error == ELOOP)
            throw fail(QStringLiteral("it is a symbolic link, which Tarnwell does not write through"));
        if (error == EEXIST)
            throw fail(QStringLiteral("a file of that name is there already"));
        throw fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    // The checks look at the open descriptor and not the path, so the file checked is the file
    // written.
    struct stat st {};
    QString refused;
    if (::fstat(fd, &st) != 0)
        refused = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        refused = QStringLiteral("it is not a regular file");
    else if (st.st_uid != ::geteuid())
        refused = QStringLiteral("it belongs to another user");
    else if (mode == TPrivateFileMode::Replace && ::ftruncate(fd, 0) != 0)
        refused = QString::fromLocal8Bit(std::strerror(errno));
    // Writes block as usual once the file is known to be a regular one.
    if (refused.isEmpty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = QString::fromLocal8Bit(std::strerror(errno));
    if (!refused.isEmpty()) {
        ::close(fd);
        throw fail(refused);
    }
    // On success the QFile owns fd through AutoCloseHandle; if the open fails, fd is closed here.
    if (!file.open(fd, openMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw fail(file.errorString());
    }
#else
    file.setFileName(path);
    if (mode == TPrivateFileMode::CreateNew && file.exists())
        throw EInOutError(QStringLiteral("Cannot write \"%1\": a file of that name is there already")
                              .arg(QDir::toNativeSeparators(path)));
    // Replace and CreateNew both truncate here; only Append keeps the existing content.
    if (!file.open(openMode | (mode == TPrivateFileMode::Append ? QIODevice::NotOpen : QIODevice::Truncate)))
        throw EInOutError(
            QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
#endif
}

void KeepMemoryPrivate()
{
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#ifdef Q_OS_UNIX
    // Soft and hard core-size limits of zero, so no core file is written.
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#endif
}

bool MakePrivatePath(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir())
        return true;
#ifdef Q_OS_UNIX
    // Each missing folder from the top down, created 0700.
    QStringList missing;
    QString at = absolute;
    // Walks up until an existing path is found, collecting the missing folders top-first; at the
    // root the parent equals the path and the loop stops.
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    // EEXIST is accepted, so a folder made in the meantime does not fail the call; folders already
    // there keep their modes.
    for (const QString& folder : missing)
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    return QFileInfo(absolute).isDir();
#else
    return QDir().mkpath(absolute);
#endif
}
