/*
 * Base pieces of the conversion wizards. A controller owns an optional view and a tree of
 * sub-controllers, and loading, saving and validating all walk that tree. A change in any view
 * saves its controller and then climbs through OnOwnerChange to the top. While session values are
 * written into a view, the Qt signals of its registered controls can be blocked. TWizardDlg lays a
 * page out as a work area above a button row; on each programmatic show it rebuilds the tab order
 * in reading order and focuses the first usable field. TConvertDlg replaces those buttons with run
 * controls that lock during a run, and one process-wide pointer holds the current wizard context.
 */
#include "ui/WizardFramework.h"

#include "base/Log.h"
#include "session/ConvertSession.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// There is one context for the whole process. SetCurrent replaces it, and SetCurrent(nullptr)
// makes Current throw again.
TWizardContext* g_context = nullptr;
} // namespace

TWizardContext& TWizardContext::Current()
{
    if (!g_context)
        throw Exception(QStringLiteral("No wizard is open"));
    return *g_context;
}

void TWizardContext::SetCurrent(TWizardContext* context)
{
    g_context = context;
}

// --- TDataConvertView -------------------------------------------------------

TDataConvertView::~TDataConvertView() = default;

void TDataConvertView::RegisterEvent(QObject* control, const QString& eventName)
{
    // The key is "objectName.eventName", for example "edtHost.OnChange". A null control is
    // skipped.
    if (control)
        m_events.insert(control->objectName() + QLatin1Char('.') + eventName, TEntry{control, false});
}

void TDataConvertView::DetachEvents()
{
    for (TEntry& e : m_events)
        if (e.Control)
            e.WasBlocked = e.Control->blockSignals(true);
    m_detached = true;
}

void TDataConvertView::AttachEvents()
{
    for (TEntry& e : m_events)
        if (e.Control)
            e.Control->blockSignals(e.WasBlocked);
    m_detached = false;
}

void TDataConvertView::NotifyChange()
{
    if (OnChange)
        OnChange();
}

// --- TDataConvertController -------------------------------------------------

TDataConvertController::~TDataConvertController() = default;

void TDataConvertController::InitUIForSubControllers()
{
    // The base version accepts only a controller with no sub-controllers. A controller that adds
    // them has to override this, otherwise InitUI throws with the class name.
    if (!m_subs.empty())
        throw Exception(QStringLiteral("Should inherited InitUIForSubControllers for ") + ClassName());
}

void TDataConvertController::InitUI(TUIPackage* package)
{
    m_package = package;
    // The view is created before OnChange is hooked; the sub-controllers are set up last.
    CreateView();
    if (m_view)
        m_view->OnChange = [this] { ViewChanged(); };
    InitUIForSubControllers();
}

void TDataConvertController::ViewChanged()
{
    // The view's values are saved before the owner is told. For a sub-controller, OnOwnerChange is
    // its owner's ViewChanged, so one edit saves each controller up the chain and finally reaches
    // the top controller's OnOwnerChange.
    DoSaveSessionOptions();
    Changed();
}

void TDataConvertController::Changed()
{
    if (OnOwnerChange)
        OnOwnerChange();
}

void TDataConvertController::LoadSessionOptions()
{
    try {
        {
            // Signals are blocked only while this controller's own values are loaded, so filling
            // the controls fires no ViewChanged and saves no half-loaded state. The block ends
            // before the sub-controllers load, and each of them blocks its own view.
            TDetachedEvents detached(m_view.get());
            DoLoadSessionOptions();
        }
        for (const auto& sub : m_subs)
            sub->LoadSessionOptions();
    } catch (const std::exception& e) {
        // Any std::exception, whether from this controller or from a sub-controller, is logged
        // with the class name and replaced by a generic message.
        TLog::Global().Error(QStringLiteral("Class: ") + ClassName() + QStringLiteral(".LoadSessionOptions, ")
                             + QString::fromUtf8(e.what()));
        throw Exception(QStringLiteral("Can not load session"));
    }
}

void TDataConvertController::SaveSessionOptions()
{
    try {
        // Sub-controllers save before this one, which is the reverse of the loading order.
        for (const auto& sub : m_subs)
            sub->SaveSessionOptions();
        DoSaveSessionOptions();
    } catch (const std::exception& e) {
        TLog::Global().Error(QStringLiteral("Class: ") + ClassName() + QStringLiteral(".SaveSessionOptions, ")
                             + QString::fromUtf8(e.what()));
        throw Exception(QStringLiteral("Can not save session"));
    }
}

bool TDataConvertController::ValidateAll()
{
    // The view's checks run first, then the controller's own, then each sub-controller
    // depth-first. The first failure stops the walk.
    if (m_view && !m_view->Validate())
        return false;
    if (!Validate())
        return false;
    for (const auto& sub : m_subs)
        if (!sub->ValidateAll())
            return false;
    return true;
}

void TDataConvertController::Commit()
{
    SaveSessionOptions();
    Changed();
}

TDataConvertController* TDataConvertController::AddSubController(std::unique_ptr<TDataConvertController> controller)
{
    // A change in the sub-controller runs this controller's ViewChanged, so it saves here and
    // passes upward.
    controller->OnOwnerChange = [this] { ViewChanged(); };
    m_subs.push_back(std::move(controller));
    // The returned pointer stays valid while this controller lives: the vector holds unique_ptrs,
    // so growing it moves only the pointers.
    return m_subs.back().get();
}

void TDataConvertController::SetView(std::unique_ptr<TDataConvertView> view)
{
    m_view = std::move(view);
}

// --- TConvertSessionFormMapper ----------------------------------------------

void TConvertSessionFormMapper::LoadSessionOptions()
{
    // Controllers are visited in the order held; ValidateAll stops at the first one that fails.
    for (TDataConvertController* c : m_controllers)
        c->LoadSessionOptions();
}

void TConvertSessionFormMapper::SaveSessionOptions()
{
    for (TDataConvertController* c : m_controllers)
        c->SaveSessionOptions();
}

bool TConvertSessionFormMapper::ValidateAll()
{
    for (TDataConvertController* c : m_controllers)
        if (!c->ValidateAll())
            return false;
    return true;
}

// --- pages ------------------------------------------------------------------

TWizardDlg::TWizardDlg(QWidget* parent) : QWidget(parent)
{
    Build(true);
}

TWizardDlg::TWizardDlg(QWidget* parent, bool standardButtons) : QWidget(parent)
{
    Build(standardButtons);
}

void TWizardDlg::Build(bool standardButtons)
{
    // The page is pnlRight, holding pnlWork, which takes all spare height, above pnlBottom. Tab
    // order and first focus are worked out from the fields in pnlWork.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_work = new QWidget(right);
    m_work->setObjectName(QStringLiteral("pnlWork"));
    rightLayout->addWidget(m_work);
    layout->addWidget(right, 1);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(m_bottom);
    // Without standard buttons, the bottom panel keeps an empty QHBoxLayout, which TConvertDlg
    // fills with its own buttons.
    if (!standardButtons)
        return;
    m_back = new QPushButton(tr("Back"), m_bottom);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_next = new QPushButton(tr("Next"), m_bottom);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_cancel = new QPushButton(tr("Cancel"), m_bottom);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addStretch(1);
    bottom->addWidget(m_back);
    bottom->addWidget(m_next);
    bottom->addSpacing(12);
    bottom->addWidget(m_cancel);
    // Each button calls its callback only when one is set, so a button with no callback does
    // nothing.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (OnBack)
            OnBack();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        if (OnNext)
            OnNext();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (OnClose)
            OnClose();
    });
}

namespace {

// Whether the widget is the inner part of a control that takes the focus
// itself (a spin box's edit, a combo box's edit, a grid's viewport).
bool partOfAControl(const QWidget* w, const QWidget* area)
{
    // Walks up from the widget's parent to the search area. A spin box's inner edit is excluded
    // because its parent takes tab focus, while a field inside a group box stays in, since
    // containers are skipped.
    for (const QWidget* p = w->parentWidget(); p && p != area; p = p->parentWidget()) {
        const bool container = qobject_cast<const QGroupBox*>(p) || qobject_cast<const QTabWidget*>(p)
            || qobject_cast<const QStackedWidget*>(p) || qobject_cast<const QScrollArea*>(p);
        if (!container && (p->focusPolicy() & Qt::TabFocus))
            return true;
    }
    return false;
}

QList<QWidget*> tabStops(const QWidget* area)
{
    QList<QWidget*> found;
    // findChildren searches all descendants, hidden ones included; visibility is checked only when
    // focus is chosen.
    for (QWidget* w : area->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !partOfAControl(w, area))
            found.append(w);
    return found;
}

// Rows first: a widget whose middle lies within the first widget of the row
// belongs to that row; within a row, left to right.
QList<QWidget*> inReadingOrder(QList<QWidget*> widgets, const QWidget* area)
{
    const auto rect = [area](const QWidget* w) { return QRect(w->mapTo(area, QPoint(0, 0)), w->size()); };
    // Stable sorts keep widgets with the same top in their child order.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [&](const QWidget* a, const QWidget* b) { return rect(a).top() < rect(b).top(); });
    QList<QWidget*> ordered;
    for (qsizetype i = 0; i < widgets.size();) {
        const QRect first = rect(widgets[i]);
        qsizetype end = i + 1;
        // Example: a first widget at top 10 with height 20 has bottom 29. A label at top 12 with
        // height 16 has its middle at y 19 and joins that row, while a widget at top 35 starts the
        // next row.
        while (end < widgets.size() && rect(widgets[end]).center().y() <= first.bottom())
            ++end;
        QList<QWidget*> row = widgets.mid(i, end - i);
        std::stable_sort(row.begin(), row.end(),
                         [&](const QWidget* a, const QWidget* b) { return rect(a).left() < rect(b).left(); });
        ordered.append(row);
        i = end;
    }
    return ordered;
}

} // namespace

QList<QWidget*> TWizardDlg::FieldsInReadingOrder() const
{
    return inReadingOrder(tabStops(m_work), m_work);
}

void TWizardDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar keeps the focus where it was.
    if (event->spontaneous())
        return;
    // The chain is rebuilt on every programmatic show: page fields in reading order, then the
    // bottom buttons. Fields added since the last show therefore join it.
    QList<QWidget*> chain = FieldsInReadingOrder();
    const QList<QWidget*> fields = chain;
    chain.append(inReadingOrder(tabStops(m_bottom), m_bottom));
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    for (QWidget* w : fields)
        if (w->isVisibleTo(this) && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    // When DefaultButton returns null, no button is made the default here.
    if (QPushButton* button = DefaultButton())
        button->setDefault(true);
}

void TSummaryDlg::ShowSession(const TConvertSession& session)
{
    // The memo is looked up by object name; a page without a memSummary child shows nothing.
    if (auto* memo = findChild<QPlainTextEdit*>(QStringLiteral("memSummary")))
        memo->setPlainText(session.GetDescription());
}

TConvertDlg::TConvertDlg(QWidget* parent) : TWizardDlg(parent, false)
{
    // The cast relies on Build having given the bottom panel a QHBoxLayout.
    auto* bottom = static_cast<QHBoxLayout*>(BottomPanel()->layout());
    // Back is not kept in a member; BeginRun and EndRun find it by its name "btnBack".
    auto* back = new QPushButton(tr("Back"), BottomPanel());
    back->setObjectName(QStringLiteral("btnBack"));
    m_stop = new QPushButton(tr("Stop"), BottomPanel());
    m_stop->setObjectName(QStringLiteral("btnStop"));
    // Stop is usable only during a run and View only after one, so both start disabled.
    m_stop->setEnabled(false);
    m_close = new QPushButton(tr("Close"), BottomPanel());
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setToolTip(tr("Close wizard and see import results"));
    m_save = new QPushButton(tr("Save Session"), BottomPanel());
    m_save->setObjectName(QStringLiteral("btnSaveConfig"));
    m_view = new QPushButton(tr("View"), BottomPanel());
    m_view->setObjectName(QStringLiteral("btnView"));
    m_view->setEnabled(false);
    bottom->addWidget(back);
    bottom->addStretch(1);
    bottom->addWidget(m_stop);
    bottom->addWidget(m_view);
    bottom->addWidget(m_save);
    bottom->addSpacing(12);
    bottom->addWidget(m_close);

    connect(back, &QPushButton::clicked, this, [this] {
        if (OnBack)
            OnBack();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (OnStop)
            OnStop();
        if (auto* memo = findChild<QPlainTextEdit*>(QStringLiteral("memOutput")))
            memo->appendPlainText(QStringLiteral("Stopped"));
        // Close comes back when the run has ended (EndRun), not before: the
        // run is still on the stack until then.
    });
    connect(m_close, &QPushButton::clicked, this, [this] {
        // A click during a run is ignored. Otherwise OnCloseQuery, when set, may veto the close.
        if (m_running)
            return;
        if (!OnCloseQuery || OnCloseQuery()) {
            if (OnClose)
                OnClose();
        }
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (OnSaveSession)
            OnSaveSession();
    });
    connect(m_view, &QPushButton::clicked, this, [this] {
        if (OnView)
            OnView();
    });
}

void TConvertDlg::BeginRun()
{
    // Besides the disabled button, m_running also makes the Close handler ignore clicks.
    m_running = true;
    if (auto* back = findChild<QPushButton*>(QStringLiteral("btnBack")))
        back->setEnabled(false);
    m_close->setEnabled(false);
    m_save->setEnabled(false);
    m_view->setEnabled(false);
    m_stop->setEnabled(true);
}

void TConvertDlg::EndRun()
{
    m_running = false;
    if (auto* back = findChild<QPushButton*>(QStringLiteral("btnBack")))
        back->setEnabled(true);
    m_close->setEnabled(true);
    m_save->setEnabled(true);
    // View becomes usable once the first run ends, and Stop is turned off again.
    m_view->setEnabled(true);
    m_stop->setEnabled(false);
}
