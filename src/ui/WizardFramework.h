#pragma once

// The pieces every wizard page is made of: a UI package finds a page's
// controls by name, a view listens to them, a controller moves values between
// the controls and an options object of the session, and the pages
// themselves (TWizardDlg and its two kinds) carry the buttons of their step.

#include "base/Exception.h"
#include "base/RttiUtil.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TConvertSession;
class TDataConvertModel;
class TDBObjectFactory;
class TMongoObjectFactory;
class TConvertSessionObjectFactory;

// What the pages of a running wizard reach: both servers' factories, the
// session object factory and the main window's viewers. Set by the wizard for
// its lifetime.
struct TWizardContext {
    TMongoObjectFactory* Mongo = nullptr;
    TDBObjectFactory* Target = nullptr;
    TConvertSessionObjectFactory* Sessions = nullptr;
    // Shows the rows of a statement in a SQL window (modal, not a tab).
    std::function<void(const QString& statement)> ShowSql;
    // Shows a file in the file viewer.
    std::function<void(const QString& fileName)> ShowFile;
    // Runs a MongoDB query in a query window (modal, not a tab).
    std::function<void(const QString& query)> ShowMongoQuery;
    // Offers the run script of a saved session ("Save && Make Batch File").
    std::function<void(const QString& sessionFile)> MakeRunScript;

    static TWizardContext& Current();
    static void SetCurrent(TWizardContext* context);
};

// --- UI packages ------------------------------------------------------------

class TUIPackage : public TObject {
public:
    TARNWELL_CLASS_NAME(TUIPackage)
    virtual void BindControls(QWidget* owner) { (void)owner; }

    // A control the package needs: "Can not find 'name' in 'owner'" when the
    // page has none of that name and kind.
    template <class T>
    static T* Required(QWidget* owner, const char* name)
    {
        T* control = Optional<T>(owner, name);
        if (!control)
            throw Exception(QStringLiteral("Can not find '%1' in '%2'")
                                .arg(QLatin1String(name), owner ? owner->objectName() : QString()));
        return control;
    }
    template <class T>
    static T* Optional(QWidget* owner, const char* name)
    {
        if (!owner)
            return nullptr;
        if (owner->objectName() == QLatin1String(name))
            return qobject_cast<T*>(owner);
        return owner->findChild<T*>(QLatin1String(name));
    }
};

class TPartUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TPartUIPackage)
};

// A package of the class the caller expects: "Cast Error: <base> to
// <class>, Real type: <actual>" otherwise.
template <class T>
T& PackageAs(TUIPackage* package, const char* baseName, const char* className)
{
    auto* typed = dynamic_cast<T*>(package);
    if (!typed)
        throw Exception(QStringLiteral("Cast Error: %1 to %2, Real type: %3")
                            .arg(QLatin1String(baseName), QLatin1String(className),
                                 package ? package->ClassName() : QStringLiteral("nil")));
    return *typed;
}

// --- views ------------------------------------------------------------------

// Listens to a page's controls. While its events are detached (the
// controller fills the controls from code) the registered controls send no
// signals, so nothing is reported as a user's change.
class TDataConvertView : public QObject {
    Q_OBJECT
public:
    ~TDataConvertView() override;
    void RegisterEvent(QObject* control, const QString& eventName);
    void DetachEvents();
    void AttachEvents();
    bool EventsDetached() const { return m_detached; }
    void NotifyChange();
    virtual bool Validate() { return true; }

    std::function<void()> OnChange;

private:
    struct TEntry {
        QPointer<QObject> Control;
        bool WasBlocked = false;
    };
    QHash<QString, TEntry> m_events; // "control.event"
    bool m_detached = false;
};

// Detaches a view's events for as long as it lives.
class TDetachedEvents {
public:
    explicit TDetachedEvents(TDataConvertView* view) : m_view(view && !view->EventsDetached() ? view : nullptr)
    {
        if (m_view)
            m_view->DetachEvents();
    }
    ~TDetachedEvents()
    {
        if (m_view)
            m_view->AttachEvents();
    }
    TDetachedEvents(const TDetachedEvents&) = delete;
    TDetachedEvents& operator=(const TDetachedEvents&) = delete;

private:
    TDataConvertView* m_view;
};

// --- controllers ------------------------------------------------------------

class TDataConvertController : public TObject {
public:
    TARNWELL_CLASS_NAME(TDataConvertController)
    ~TDataConvertController() override;

    // Controls into the model, and back (with the view's events detached).
    virtual void DoSaveSessionOptions() {}
    virtual void DoLoadSessionOptions() {}
    virtual void CreateView() {}
    virtual void InitUIForSubControllers();
    virtual bool Validate() { return true; }
    virtual void SetModel(TDataConvertModel* model) { m_model = model; }

    void InitUI(TUIPackage* package);
    // The user changed the page: save it into the model and tell the owner.
    void ViewChanged();
    void Changed();
    // Errors become "Can not load session" / "Can not save session" (logged
    // with the class and the cause).
    void LoadSessionOptions();
    void SaveSessionOptions();
    bool ValidateAll();
    void Commit();

    std::function<void()> OnOwnerChange;
    TUIPackage* Package() const { return m_package; }
    TDataConvertModel* Model() const { return m_model; }
    TDataConvertView* View() const { return m_view.get(); }

protected:
    // A sub-controller reports its changes to this controller's ViewChanged
    // unless the caller routes them elsewhere afterwards.
    TDataConvertController* AddSubController(std::unique_ptr<TDataConvertController> controller);
    void SetView(std::unique_ptr<TDataConvertView> view);
    const std::vector<std::unique_ptr<TDataConvertController>>& SubControllers() const { return m_subs; }

private:
    TUIPackage* m_package = nullptr;
    TDataConvertModel* m_model = nullptr;
    std::unique_ptr<TDataConvertView> m_view;
    std::vector<std::unique_ptr<TDataConvertController>> m_subs;
};

// The top-level controllers of a wizard, in order.
class TConvertSessionFormMapper {
public:
    void Add(TDataConvertController* controller) { m_controllers.push_back(controller); }
    void LoadSessionOptions();
    void SaveSessionOptions();
    bool ValidateAll();

private:
    std::vector<TDataConvertController*> m_controllers;
};

// --- pages ------------------------------------------------------------------

// One step of a wizard: its own controls in the work area (pnlWork) and
// "Back", "Next", "Cancel" below them. The wizard sets the callbacks.
class TWizardDlg : public QWidget {
    Q_OBJECT
public:
    explicit TWizardDlg(QWidget* parent = nullptr);

    QWidget* WorkArea() const { return m_work; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* CancelButton() const { return m_cancel; }
    // The default button of the step (Enter presses it).
    virtual QPushButton* DefaultButton() const { return m_next; }

    std::function<void()> OnBack;
    std::function<void()> OnNext;
    std::function<void()> OnClose;

    // The step's fields in reading order (top to bottom, then left to
    // right), as Tab visits them; the step's buttons follow them.
    QList<QWidget*> FieldsInReadingOrder() const;

protected:
    // Each time the step shows: Tab goes through its fields in reading order
    // and then its buttons, and the first field has the focus, so Enter
    // presses the step's default button.
    void showEvent(QShowEvent* event) override;

    // Pages with other buttons (the convert step) build their own bottom row.
    TWizardDlg(QWidget* parent, bool standardButtons);
    QWidget* BottomPanel() const { return m_bottom; }

private:
    void Build(bool standardButtons);

    QWidget* m_work = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The summary step: shows the session's description in memSummary.
class TSummaryDlg : public TWizardDlg {
    Q_OBJECT
public:
    using TWizardDlg::TWizardDlg;
    virtual void ShowSession(const TConvertSession& session);
};

// The convert step: Back, Stop, Close, Save Session and View.
class TConvertDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TConvertDlg(QWidget* parent = nullptr);

    virtual void BeginRun();
    virtual void EndRun();
    bool Running() const { return m_running; }
    QPushButton* DefaultButton() const override { return m_close; }

    QPushButton* StopButton() const { return m_stop; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* ViewButton() const { return m_view; }

    std::function<void()> OnStop;
    std::function<void()> OnSaveSession;
    std::function<bool()> OnCloseQuery;
    std::function<void()> OnView;

private:
    QPushButton* m_stop;
    QPushButton* m_close;
    QPushButton* m_save;
    QPushButton* m_view;
    bool m_running = false;
};
