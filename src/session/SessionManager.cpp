/*
 * Backs the save flow of a session with three static helpers. The first asks whether to save a
 * changed session, the second builds the save dialog's caption, and the third turns a typed name
 * into a file path, creating that file when it does not exist yet.
 */
#include "session/SessionManager.h"

#include "base/Exception.h"
#include "base/PrivateFile.h"
#include "platform/Folders.h"
#include "session/ConvertSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool TSessionManager::AskSaveChanged(const TConvertSession& session, const Confirm& confirm)
{
    // An empty or unchanged session returns false without calling confirm.
    if (session.IsEmpty() || !session.IsChanged())
        return false;
    const QString name = session.FileName.isEmpty() ? session.GetDescription() : session.FileName;
    return confirm(QStringLiteral("Save changed session now?\r\n") + name);
}

QString TSessionManager::SaveDialogCaption(const TConvertSession& session)
{
    QString name = session.FileName.isEmpty() ? session.GetDescription() : session.FileName;
    // The caption is a single line, and a description may hold CR LF.
    name.replace(QLatin1String("\r\n"), QLatin1String("  "));
    return QStringLiteral("Save Session (") + name + QLatin1Char(')');
}

QString TSessionManager::CheckSessionFileName(const QString& entered, const QString& defaultExt)
{
    QString name = entered.trimmed();
    if (name.isEmpty())
        throw Exception(QStringLiteral("Please choose/enter Sessoin file."));
    // A name with either separator is taken as a path and kept as typed. A bare name such as "my
    // run" becomes Documents + "/my_run".
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))) {
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        name = Folders::Documents() + QLatin1Char('/') + name;
    }
    // "run" with defaultExt "uld" becomes "run.uld", while "run.v2" keeps its suffix.
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + defaultExt;
    // An existing file is left untouched. A new one is created now, so a location that cannot be
    // written fails here with the dialog's message.
    if (!QFileInfo::exists(name)) {
        QFile f;
        try {
            OpenPrivateFile(f, name, TPrivateFileMode::CreateNew);
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Can not create Session file \"%1\": %2, please select another file.")
                                .arg(name, ExceptionMessage(e)));
        }
    }
    return name;
}
