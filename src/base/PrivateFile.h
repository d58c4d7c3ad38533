#pragma once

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

// Creates the folder and its missing parents readable by their owner only
// (0700); folders that are there already are left as they are. False when a
// folder could not be made.
bool MakePrivatePath(const QString& path);
