#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// How an output file that holds data (a log, rejected rows, a SQL script, a
// run script) is opened.
enum class TPrivateFileMode {
    Append,    // add to the file, creating it when missing
    Replace,   // empty an existing file (after the checks below), else create it
    CreateNew, // create it; a file that is already there is refused
};

// Opens a file for writing that is its owner's alone: a new file is created
// readable and writable by its owner only (0600); a symbolic link is never
// followed, and a file that is not a regular file or belongs to another user
// is refused, so nothing planted in a shared folder is written through.
// Raises EInOutError naming the path and the reason. extra: further open
// flags (QIODevice::Unbuffered).
void OpenPrivateFile(QFile& file, const QString& path, TPrivateFileMode mode,
                     QIODevice::OpenMode extra = QIODevice::NotOpen);

// A secret's bytes for a library call, overwritten with zeros when they go.
class TSecretBytes {
public:
    explicit TSecretBytes(const QString& text) : m_bytes(text.toUtf8()) {}
    ~TSecretBytes() { m_bytes.fill('\0'); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    const char* Data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
};

// An unattended run holds passwords in its memory: it makes no core dump and
// cannot be read by a debugger of the same user (not dumpable, core size 0).
void KeepMemoryPrivate();

// Creates the folder and its missing parents readable by their owner only
// (0700); folders that are there already are left as they are. False when a
// folder could not be made.
bool MakePrivatePath(const QString& path);
