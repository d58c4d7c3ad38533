#pragma once

// Every message box, confirmation and question of the windows goes through
// here (title "Tarnwell"), and so does opening a file or page with the
// desktop. Tests install a handler that reads the text and answers; without
// a toolkit application (command-line mode) nothing is ever shown: the text
// is logged and the default button answers.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

enum class TMessageKind { Information, Warning, Error, Question };
enum class TMessageButton { Ok, Cancel, Yes, No };

struct TMessage {
    TMessageKind Kind = TMessageKind::Information;
    QString Title;
    QString Text;
    QList<TMessageButton> Buttons;
    TMessageButton DefaultButton = TMessageButton::Ok;
};

class TMessageService {
public:
    using Handler = std::function<TMessageButton(const TMessage& message)>;

    static void Inform(const QString& text, QWidget* parent = nullptr);
    static void Warn(const QString& text, QWidget* parent = nullptr);
    static void ShowError(const QString& text, QWidget* parent = nullptr, const QString& title = QString());
    // OK and Cancel, Cancel the default; true for OK.
    static bool Confirm(const QString& text, QWidget* parent = nullptr);
    // Yes and No, No the default; true for Yes.
    static bool Ask(const QString& text, QWidget* parent = nullptr);

    static TMessageButton Show(const TMessage& message, QWidget* parent = nullptr);
    // Runs a command; a failure is logged and its message shown, and the
    // window goes on (a server that went away, a refused statement).
    static void RunShowingErrors(const std::function<void()>& work, QWidget* parent = nullptr);
    // Replaces the dialogs (tests); an empty handler puts them back.
    static void SetHandler(Handler handler);
};

// Opening a file or web page with the desktop's own program.
class TDesktop {
public:
    using Opener = std::function<bool(const QUrl& url)>;
    // False when the desktop could not open it (the caller says so).
    static bool Open(const QUrl& url);
    // Replaces the desktop (tests); an empty opener puts it back.
    static void SetOpener(Opener opener);
    // A page of the HTML help shipped with the program ("help" beside the
    // executable, or share/tarnwell/help of its installation).
    static QUrl HelpPage(const QString& page, const QString& anchor = QString());
};
