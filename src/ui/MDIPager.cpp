/*
 * Shows the main window's MDI children as tabs and opens SQL and MongoDB query windows in them.
 * TMDIPager switches the QMdiArea to tabbed view, takes its internal QTabBar, and hides it while
 * no page is open. It watches the tab bar for middle clicks and every added window for close
 * events, and after a close it picks the next current tab once the close has really happened.
 * Pages are addressed by their index in creation order. The two form managers build a form, bind
 * it to their object factory and hand it to AddForm, and optionally load or run text in it.
 */
#include "ui/MDIPager.h"

#include "base/Exception.h"
#include "ui/MessageService.h"
#include "ui/MongoQueryForm.h"
#include "ui/SqlForm.h"
#include "ui/Viewers.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

// The pager is a child of the area, so it is destroyed with the area, and the menu is parented to
// the area too.
TMDIPager::TMDIPager(QMdiArea* area) : QObject(area), m_area(area), m_menu(new QMenu(area))
{
    m_area->setViewMode(QMdiArea::TabbedView);
    m_area->setTabsClosable(true);
    m_area->setTabsMovable(true);
    // The QTabBar exists only once the area is in tabbed view, so it is looked up after
    // setViewMode; if none is found the pager works without tab features.
    m_tabBar = m_area->findChild<QTabBar*>();
    if (m_tabBar) {
        m_tabBar->setObjectName(QStringLiteral("pgcChild"));
        m_tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
        m_tabBar->installEventFilter(this);
        // Hidden until the first page is added in AddForm.
        m_tabBar->setVisible(false);
        connect(m_tabBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // The index of the tab under the cursor is kept, so Close and Rename act on the tab
            // that was right-clicked; a click beside any tab gives -1 and no menu.
            m_menuIndex = m_tabBar->tabAt(at);
            if (m_menuIndex < 0)
                return;
            ActivatePage(m_menuIndex);
            m_menu->popup(m_tabBar->mapToGlobal(at));
        });
    }
    QAction* close = m_menu->addAction(QStringLiteral("Close"), this, [this] { ClosePage(m_menuIndex); });
    close->setObjectName(QStringLiteral("actTabClose"));
    QAction* rename = m_menu->addAction(QStringLiteral("Rename"), this, [this] { RenamePage(m_menuIndex); });
    rename->setObjectName(QStringLiteral("actTabRename"));
}

QMdiSubWindow* TMDIPager::PageWindow(int index) const
{
    // QList::value returns a null pointer for an index out of range, so callers given -1 or a
    // stale index do nothing.
    return m_area->subWindowList(QMdiArea::CreationOrder).value(index);
}

QMdiSubWindow* TMDIPager::AddForm(QWidget* form, const QString& caption)
{
    form->setWindowTitle(caption);
    QMdiSubWindow* window = m_area->addSubWindow(form);
    // Closing a page deletes the window and the form inside it; CloseAll and ClosePage rely on
    // this to free them.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The main window's Window menu owns the keys that close and cycle the
    // tabs; the sub-window's own menu keeps its entries without keys, so no
    // key is claimed twice.
    if (QMenu* menu = window->systemMenu())
        for (QAction* action : menu->actions())
            action->setShortcuts({});
    window->setWindowTitle(caption);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] {
        // The count is checked on the next event loop pass, because during destroyed the area may
        // still list the window; only then does an empty area hide the tab bar.
        QTimer::singleShot(0, this, [this] {
            if (m_tabBar && PageCount() == 0)
                m_tabBar->setVisible(false);
        });
    });
    // The window's own title (a rename) shows on its tab.
    connect(form, &QWidget::windowTitleChanged, window, &QWidget::setWindowTitle);
    // Shown maximized so the form fills the tabbed area, then made current so the new tab is the
    // one shown.
    window->showMaximized();
    m_area->setActiveSubWindow(window);
    if (m_tabBar)
        m_tabBar->setVisible(true);
    return window;
}

void TMDIPager::ActivatePage(int index)
{
    if (QMdiSubWindow* w = PageWindow(index))
        m_area->setActiveSubWindow(w);
}

int TMDIPager::PageCount() const
{
    return int(m_area->subWindowList().size());
}

bool TMDIPager::CloseAll()
{
    const QList<QMdiSubWindow*> windows = m_area->subWindowList(QMdiArea::CreationOrder);
    // Closing from last to first stops at the first window that refuses; the windows before it
    // stay open and the result is false.
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        if (!windows.at(i)->close())
            return false;
    }
    return true;
}

void TMDIPager::ClosePage(int index)
{
    if (QMdiSubWindow* w = PageWindow(index))
        w->close();
}

void TMDIPager::RenamePage(int index)
{
    QMdiSubWindow* w = PageWindow(index);
    if (!w)
        return;
    QString typed;
    bool accepted = false;
    // When AskNewName is set it replaces the dialog and gives the answer and the typed text.
    if (AskNewName) {
        accepted = AskNewName(w->windowTitle(), typed);
    } else {
        TTabRenameDlg dialog(m_area->window());
        dialog.SetCurrentName(w->windowTitle());
        accepted = dialog.exec() == QDialog::Accepted;
        typed = dialog.NewName();
    }
    // A cancelled dialog or a name of only blanks leaves the title unchanged.
    if (!accepted || typed.trimmed().isEmpty())
        return;
    // Setting the form's title also reaches the window through the windowTitleChanged connection
    // made in AddForm; the window title is set directly too, for a window whose widget is null.
    if (w->widget())
        w->widget()->setWindowTitle(typed);
    w->setWindowTitle(typed);
}

bool TMDIPager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabBar && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) {
            // A middle click outside any tab gives -1, which PageWindow turns into a null pointer,
            // so nothing closes; the event is still consumed.
            ClosePage(m_tabBar->tabAt(mouse->position().toPoint()));
            return true;
        }
    }
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QMdiSubWindow*>(watched);
        if (window) {
            // The index is taken now, while the window is still in the list; after it closes its
            // position can no longer be found.
            const int index = int(m_area->subWindowList(QMdiArea::CreationOrder).indexOf(window));
            // Once the window is really gone (its widget may refuse to close).
            QPointer<QMdiSubWindow> guard(window);
            // The check runs after the close event is handled: a deleted window leaves the guard
            // null, a closed one is hidden, and a window whose form refused the close stays
            // visible and nothing happens.
            QTimer::singleShot(0, this, [this, guard, index] {
                if (!guard || !guard->isVisible())
                    AfterClose(guard.data(), index);
            });
        }
    }
    // The close event is not consumed, so the window still closes or refuses as usual.
    return QObject::eventFilter(watched, event);
}

void TMDIPager::AfterClose(QMdiSubWindow* closed, int closedIndex)
{
    // The closed window may still be on its way out.
    QList<QMdiSubWindow*> windows = m_area->subWindowList(QMdiArea::CreationOrder);
    windows.removeAll(closed);
    if (windows.isEmpty()) {
        if (m_tabBar)
            m_tabBar->setVisible(false);
        return;
    }
    // The tab just before the closed one becomes current. For example, closing C in A, B, C, D
    // leaves A, B, D and activates B; closing the first tab activates the last one.
    QMdiSubWindow* next = closedIndex > 0 ? windows.value(closedIndex - 1, windows.last()) : windows.last();
    m_area->setActiveSubWindow(next);
}

// --- the window managers ------------------------------------------------------------

TSqlForm* TDBConvertFormManager::Create(const QString& caption)
{
    auto* form = new TSqlForm;
    // Until AddForm succeeds nothing owns the form, so on an exception it is deleted here before
    // the error goes on.
    try {
        form->BindFactory(&m_factory);
        form->ShowText = ShowText;
        m_pager.AddForm(form, caption);
    } catch (const std::exception& e) {
        delete form;
        throw;
    }
    return form;
}

TSqlForm* TDBConvertFormManager::NewSqlWindow(const QString& titlePrefix)
{
    return Create(titlePrefix + QStringLiteral(" Query"));
}

TSqlForm* TDBConvertFormManager::OpenSqlFile(const QString& fileName, const QString& titlePrefix)
{
    // The caption is the prefix, a space and the file name without its folder, for example "Target
    // PostgreSQL: load.sql".
    TSqlForm* form = Create(titlePrefix + QLatin1Char(' ') + QFileInfo(fileName).fileName());
    form->LoadSqlFile(fileName);
    return form;
}

TSqlForm* TDBConvertFormManager::RunSqlInWindow(const QString& statement, const QString& titlePrefix)
{
    // The whole statement becomes part of the tab caption after the prefix.
    TSqlForm* form = Create(titlePrefix + QLatin1Char(' ') + statement);
    form->SetSqlText(statement);
    // The form is added as a tab before it runs, so the run happens in a visible page.
    form->RunSql();
    return form;
}

TMongoQueryForm* TMongoConvertFormManager::NewQueryWindow(const QString& titlePrefix)
{
    auto* form = new TMongoQueryForm;
    form->BindFactory(&m_factory);
    m_pager.AddForm(form, titlePrefix + QStringLiteral(" Query"));
    return form;
}

TMongoQueryForm* TMongoConvertFormManager::RunQueryInWindow(const QString& query, const QString& titlePrefix)
{
    auto* form = new TMongoQueryForm;
    form->BindFactory(&m_factory);
    m_pager.AddForm(form, titlePrefix + QLatin1Char(' ') + query);
    // The query is set and run only after the page is added, so the run shows in its tab.
    form->SetQueryText(query);
    form->RunQuery();
    return form;
}
