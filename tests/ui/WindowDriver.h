#pragma once

// Driving modal windows from a test: the test arms a callback, then starts
// what opens the window; the callback runs inside the window's own loop as
// soon as the window is up. Waits have deadlines; nothing sleeps.

#include "app/AppSettings.h"
#include "mongo/MongoObjectFactory.h"
#include "postgres/DBObjectFactory.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace windowdriver {

// Calls act(window) once a modal window other than `except` is active, then
// closes that window if act left it open (a failed check returned early), so
// a test fails instead of hanging in the window's loop. Gives up after the
// deadline (the test then fails on what act would have seen).
inline void WhenModal(std::function<void(QWidget*)> act, QWidget* except = nullptr, int deadlineMs = 20000)
{
    auto deadline = std::make_shared<QDeadlineTimer>(deadlineMs);
    auto timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act = std::move(act), except] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != except && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            const QPointer<QWidget> window(modal);
            act(modal);
            if (window && window->isVisible())
                window->close();
        } else if (deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Spins the event loop until the condition holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& condition, int deadlineMs = 20000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every key sequence that two actions or shortcuts of the window claim where
// both can fire at once: the same sequence, and one's reach (its window for a
// window-wide key, else its widget) inside the other's. Answers one line per
// clash ("Ctrl+W: actWindowClose and Close"); empty when each key has one owner.
inline QStringList ShortcutClashes(QWidget* top)
{
    struct Claim {
        QObject* Owner;
        QString Name;
        QKeySequence Key;
        QWidget* Reach;
    };
    std::vector<Claim> claims;
    // Where a key bound to the widget can fire: a menu's keys fire where the
    // menu itself is reachable (a menu bar, a tool button, a parent menu),
    // never through a context menu that is not shown.
    std::function<void(QWidget*, Qt::ShortcutContext, QList<QWidget*>&)> reaches;
    reaches = [&reaches](QWidget* w, Qt::ShortcutContext context, QList<QWidget*>& into) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QObject* o : menu->menuAction()->associatedObjects())
                if (auto* holder = qobject_cast<QWidget*>(o))
                    reaches(holder, context, into);
            return;
        }
        into.append(context == Qt::WindowShortcut || context == Qt::ApplicationShortcut ? w->window() : w);
    };
    QList<QAction*> actions = top->findChildren<QAction*>();
    actions.append(top->actions());
    for (QAction* a : actions) {
        const QString name = a->objectName().isEmpty() ? a->text().remove(QLatin1Char('&')) : a->objectName();
        for (const QKeySequence& key : a->shortcuts())
            for (QObject* o : a->associatedObjects())
                if (auto* w = qobject_cast<QWidget*>(o)) {
                    QList<QWidget*> into;
                    reaches(w, a->shortcutContext(), into);
                    for (QWidget* r : into)
                        claims.push_back({a, name, key, r});
                }
    }
    for (QShortcut* s : top->findChildren<QShortcut*>())
        if (auto* w = qobject_cast<QWidget*>(s->parent()))
            for (const QKeySequence& key : s->keys()) {
                QList<QWidget*> into;
                reaches(w, s->context(), into);
                for (QWidget* r : into)
                    claims.push_back({s, s->objectName(), key, r});
            }
    QStringList clashes;
    for (size_t i = 0; i < claims.size(); ++i)
        for (size_t j = i + 1; j < claims.size(); ++j) {
            const Claim& a = claims[i];
            const Claim& b = claims[j];
            if (a.Owner == b.Owner || a.Key != b.Key)
                continue;
            if (a.Reach == b.Reach || a.Reach->isAncestorOf(b.Reach) || b.Reach->isAncestorOf(a.Reach)) {
                const QString line =
                    a.Key.toString() + QStringLiteral(": ") + a.Name + QStringLiteral(" and ") + b.Name;
                if (!clashes.contains(line))
                    clashes.append(line);
            }
        }
    return clashes;
}

// The toolkit application and the two logon factories the windows need.
// The start page stays closed unless a test asks for it.
struct WindowsFixture {
    WindowsFixture() { TAppSettings::ShowLaunch = false; }
    int argc = 1;
    char name[9] = "tarnwell";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    TMongoObjectFactory mongo;
    TDBObjectFactory target{QStringLiteral("Postgres")};
};

// Types the fields of a logon panel and presses its Connect button; answers
// the status line (or which control is missing).
inline QString ConnectLogonPanel(QWidget* panel, const QString& server, int port, const QString& user,
                                 const QString& password, const QString& database)
{
    auto* edServer = panel->findChild<QLineEdit*>(QStringLiteral("edServer"));
    auto* edtPort = panel->findChild<QSpinBox*>(QStringLiteral("edtPort"));
    auto* edUsername = panel->findChild<QLineEdit*>(QStringLiteral("edUsername"));
    auto* edPassword = panel->findChild<QLineEdit*>(QStringLiteral("edPassword"));
    auto* cbbDatabase = panel->findChild<QComboBox*>(QStringLiteral("cbbDatabase"));
    auto* btnConnect = panel->findChild<QPushButton*>(QStringLiteral("btnConnect"));
    auto* lblConnect = panel->findChild<QLabel*>(QStringLiteral("lblConnect"));
    if (!edServer || !edtPort || !edUsername || !edPassword || !cbbDatabase || !btnConnect || !lblConnect)
        return QStringLiteral("a logon control is missing");
    edServer->setText(server);
    edtPort->setValue(port);
    edUsername->setText(user);
    edPassword->setText(password);
    cbbDatabase->setEditText(database);
    btnConnect->click();
    return lblConnect->text();
}

} // namespace windowdriver
