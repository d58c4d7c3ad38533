#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The per-user folders Tarnwell keeps its files in. Each is created when
// missing; a folder that cannot be created raises
// Exception("Cannot create \"<path>\"").
namespace Folders {

// The application-data folder "Tarnwell": config.ini, the diagnostic copy of
// the last session run, accepted SSH host keys.
QString AppData();
// A file that holds secrets is its owner's alone: one that group or others
// may read or write is made private (its owner's permissions kept), with a
// warning in the log. A missing file is left alone.
void KeepPrivate(const QString& path);

// A sub-folder of the user's application-data folder, e.g. the one named
// after the executable that holds "exception.log".
QString AppDataSub(const QString& name);

// The folder "Tarnwell" in the user's Documents folder: rejected-row files
// and the default place of session files.
QString Documents();

// Creates the folder (and its parents) when missing.
QString Ensure(const QString& path);

// A file name safe to place in a folder: path separators and characters
// that file systems refuse become "_".
QString SafeFileName(const QString& name);

// Writes all of data, going on after a short write so that a failure (a full
// disk, the file size limit) leaves the system's reason in the device's
// errorString. False when not everything was written.
bool WriteAll(QIODevice& device, const QByteArray& data);

} // namespace Folders
