/*
 * Shows messages and opens URLs. Each of these goes to a hook when one is set, and otherwise to a
 * Qt dialog or the desktop. The handler and opener live in function-local statics that SetHandler
 * and SetOpener replace. A set hook takes every Show or Open call, so tests can answer in place of
 * dialogs. The wrappers build a TMessage with fixed buttons and a fixed default, then pass it
 * through Show.
 */
#include "ui/MessageService.h"

#include "base/Exception.h"
#include "base/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Built on first use. While it is empty, messages go to a QMessageBox.
TMessageService::Handler& handler()
{
    static TMessageService::Handler h;
    return h;
}

TDesktop::Opener& opener()
{
    static TDesktop::Opener o;
    return o;
}

QMessageBox::StandardButton standardButton(TMessageButton b)
{
    switch (b) {
    case TMessageButton::Ok: return QMessageBox::Ok;
    case TMessageButton::Cancel: return QMessageBox::Cancel;
    case TMessageButton::Yes: return QMessageBox::Yes;
    case TMessageButton::No: return QMessageBox::No;
    }
    // Reached only for a value outside the enum. It falls back to Ok.
    return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(TMessageKind kind)
{
    switch (kind) {
    case TMessageKind::Information: return QMessageBox::Information;
    case TMessageKind::Warning: return QMessageBox::Warning;
    case TMessageKind::Error: return QMessageBox::Critical;
    case TMessageKind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A message passed in always carries the "Tarnwell" title. ShowError may replace it afterwards.
TMessage message(TMessageKind kind, const QString& text, QList<TMessageButton> buttons, TMessageButton byDefault)
{
    TMessage m;
    m.Kind = kind;
    m.Title = QStringLiteral("Tarnwell");
    m.Text = text;
    m.Buttons = std::move(buttons);
    m.DefaultButton = byDefault;
    return m;
}

} // namespace

TMessageButton TMessageService::Show(const TMessage& m, QWidget* parent)
{
    // A set handler takes precedence even when a QApplication exists.
    if (handler())
        return handler()(m);
    // A plain QCoreApplication cannot show widgets, so the text is logged and the default is
    // returned as if chosen.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        TLog::Global().Info(QStringLiteral("Message not shown (no windows): ") + m.Text);
        return m.DefaultButton;
    }
    QMessageBox box(iconOf(m.Kind), m.Title.isEmpty() ? QStringLiteral("Tarnwell") : m.Title, m.Text,
                    QMessageBox::NoButton, parent);
    for (TMessageButton b : m.Buttons)
        box.addButton(standardButton(b));
    box.setDefaultButton(standardButton(m.DefaultButton));
    // Escape prefers Cancel, then No, then the default. For Ask (Yes/No, default No), Esc gives No
    // and Ask returns false.
    box.setEscapeButton(standardButton(m.Buttons.contains(TMessageButton::Cancel)   ? TMessageButton::Cancel
                                           : m.Buttons.contains(TMessageButton::No) ? TMessageButton::No
                                                                                    : m.DefaultButton));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int answer = box.exec();
    // Maps Qt's answer back to the TMessageButton that produced it.
    for (TMessageButton b : m.Buttons) {
        if (answer == standardButton(b))
            return b;
    }
    // Used when the answer matches no offered button.
    return m.Buttons.contains(TMessageButton::Cancel) ? TMessageButton::Cancel : m.DefaultButton;
}

void TMessageService::Inform(const QString& text, QWidget* parent)
{
    Show(message(TMessageKind::Information, text, {TMessageButton::Ok}, TMessageButton::Ok), parent);
}

void TMessageService::Warn(const QString& text, QWidget* parent)
{
    Show(message(TMessageKind::Warning, text, {TMessageButton::Ok}, TMessageButton::Ok), parent);
}

void TMessageService::ShowError(const QString& text, QWidget* parent, const QString& title)
{
    TMessage m = message(TMessageKind::Error, text, {TMessageButton::Ok}, TMessageButton::Ok);
    if (!title.isEmpty())
        m.Title = title;
    Show(m, parent);
}

bool TMessageService::Confirm(const QString& text, QWidget* parent)
{
    return Show(message(TMessageKind::Question, text, {TMessageButton::Ok, TMessageButton::Cancel},
                        TMessageButton::Cancel),
                parent)
        == TMessageButton::Ok;
}

bool TMessageService::Ask(const QString& text, QWidget* parent)
{
    return Show(message(TMessageKind::Question, text, {TMessageButton::Yes, TMessageButton::No}, TMessageButton::No),
                parent)
        == TMessageButton::Yes;
}

// EAbort ends the work silently. Other std::exception types are logged and shown, and the caller
// goes on. Exceptions not derived from std::exception are not caught here.
void TMessageService::RunShowingErrors(const std::function<void()>& work, QWidget* parent)
{
    try {
        work();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        const QString text = ExceptionMessage(e);
        TLog::Global().Error(text);
        ShowError(text, parent);
    }
}

void TMessageService::SetHandler(Handler h)
{
    handler() = std::move(h);
}

bool TDesktop::Open(const QUrl& url)
{
    TLog::Global().Debug(QStringLiteral("Open ") + url.toString());
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

// Looks in help/ next to the executable first, then in ../share/tarnwell/help/. If neither exists,
// the first path is kept. For example, page "index.html" with anchor "logon" gives
// ".../help/index.html#logon".
QUrl TDesktop::HelpPage(const QString& page, const QString& anchor)
{
    const QString dir = QCoreApplication::applicationDirPath();
    QString file = dir + QStringLiteral("/help/") + page;
    if (!QFileInfo::exists(file)) {
        const QString installed = dir + QStringLiteral("/../share/tarnwell/help/") + page;
        if (QFileInfo::exists(installed))
            file = QFileInfo(installed).canonicalFilePath();
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

void TDesktop::SetOpener(Opener o)
{
    opener() = std::move(o);
}
