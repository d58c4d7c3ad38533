#pragma once

#include <QString>

#include <functional>

class TConvertSession;

// The rules behind saving sessions from the windows: asking to save a
// changed session and checking the name entered in the save dialog.
class TSessionManager {
public:
    // Asks a Yes/No question; true for Yes.
    using Confirm = std::function<bool(const QString& question)>;

    // For a non-empty, changed session: asks "Save changed session now?"
    // + CR LF + the file name (or description); true when the answer is Yes.
    static bool AskSaveChanged(const TConvertSession& session, const Confirm& confirm);

    // The label of the save dialog: "Save Session (" + name or description,
    // CR LF replaced by two blanks, + ")".
    static QString SaveDialogCaption(const TConvertSession& session);

    // Checks a name entered in the save dialog and returns the file to save:
    // a name without folder gets "_" for blanks and goes to Documents/Tarnwell,
    // a name without extension gets the default one, and a file that does not
    // exist yet is created. Raises the dialog's message when the name cannot
    // be used: "Please choose/enter Sessoin file." or "Can not create Session
    // file \"<name>\": <error>, please select another file.".
    static QString CheckSessionFileName(const QString& entered, const QString& defaultExt);
};
