#pragma once

// A conversion wizard: its steps in one window, the controllers of its
// pages, the change routes between them, saving and loading its session,
// and the run.

#include "ui/WizardFramework.h"

#include <QStringList>

#include <memory>
#include <vector>

class QWidget;
class TConvertSession;
class TConvertTypeOptions;
class TConvertWizardForm;
class TConvertDlg;
class TSummaryDlg;
class TSourceSetController;
class TDestSetController;
class TTableFieldMapController;
class TGridPreviewController;
class TConvertRowsSelectController;
class TConvertMiscController;
class TConvertSessionExecuteController;
class TNToNItemMapController;

// The packages of one session kind, in the order they are made.
class TConvertUIPackage {
public:
    TConvertUIPackage(TConvertSessionObjectFactory& factory, const TConvertTypeOptions& convertType);
    ~TConvertUIPackage();
    std::unique_ptr<TUIPackage> SourceArea;
    std::unique_ptr<TUIPackage> DestArea;
    std::unique_ptr<TUIPackage> ItemMap;
    std::unique_ptr<TUIPackage> FieldMap;
    std::unique_ptr<TUIPackage> Preview;
    std::unique_ptr<TUIPackage> RowsSelect;
    std::unique_ptr<TUIPackage> Execute;
    std::unique_ptr<TUIPackage> Misc;
};

// The top-level controllers of a session and the routes of their changes.
class TConvertSessionViewConfiguration {
public:
    TConvertSessionViewConfiguration(TConvertSession& session, TConvertUIPackage& packages);
    ~TConvertSessionViewConfiguration();

    TConvertSessionFormMapper& Mapper() { return m_mapper; }
    TSourceSetController& SourceSet() const { return *m_sourceSet; }
    TDestSetController& DestSet() const { return *m_destSet; }
    // One table's field map and preview (a set of tables has neither).
    TTableFieldMapController& FieldMap() const { return *m_fieldMap; }
    TGridPreviewController& Preview() const { return *m_preview; }
    // The item map of a set of tables; null for one table.
    TNToNItemMapController* ItemMap() const;
    // The target step's checks (the field map's too where there is one).
    bool ValidateTarget();
    TConvertSessionExecuteController& Execute() const { return *m_execute; }

private:
    void SourceChanged();
    void DestChanged();

    TConvertSession& m_session;
    TConvertSessionFormMapper m_mapper;
    std::unique_ptr<TSourceSetController> m_sourceSet;
    std::unique_ptr<TDestSetController> m_destSet;
    std::unique_ptr<TDataConvertController> m_itemMap;
    std::unique_ptr<TTableFieldMapController> m_fieldMap;
    std::unique_ptr<TGridPreviewController> m_preview;
    std::unique_ptr<TConvertRowsSelectController> m_rows;
    std::unique_ptr<TConvertSessionExecuteController> m_execute;
    std::unique_ptr<TConvertMiscController> m_misc;
};

// Saving and loading the session of a wizard.
class TConvertSessionSaveLoadAgent {
public:
    TConvertSessionSaveLoadAgent(TConvertSession& session, TConvertSessionFormMapper& mapper)
        : m_session(session), m_mapper(mapper)
    {}
    // Before the wizard closes: a changed session offers Save, Discard and
    // Cancel. False keeps the wizard open (Cancel, a page in error, or the
    // save window cancelled).
    bool CloseQuery(QWidget* parent);
    // Validates the pages and shows the save window; true when saved.
    bool SaveSession(QWidget* parent);
    void LoadSession(const QString& fileName);

    // Where the save window is shown; tests answer instead (the file name,
    // or empty for Cancel).
    static std::function<QString(TConvertSession& session, QWidget* parent)> AskFileName;

private:
    bool SaveAs(QWidget* parent);

    TConvertSession& m_session;
    TConvertSessionFormMapper& m_mapper;
};

// The wizard of one conversion.
class TConvertWizard {
public:
    TConvertWizard(const QString& convertType, TWizardContext context, QWidget* parent = nullptr);
    ~TConvertWizard();

    // A new session from its first step; returns when the wizard closes.
    void Run();
    // A saved session, opened at its summary step.
    void LoadSession(const QString& fileName);

    TConvertWizardForm& Form() const { return *m_form; }
    TConvertSession& Session() const { return *m_session; }
    TConvertSessionViewConfiguration& Configuration() const { return *m_config; }
    const std::vector<TWizardDlg*>& Dialogs() const { return m_dialogs; }
    TSummaryDlg& SummaryDialog() const { return *m_summary; }
    TConvertDlg& ConvertDialog() const { return *m_convert; }
    // Shows a step (what Next and Back do).
    void ShowDialog(TWizardDlg* dialog);
    // The summary's Next: saves every page, then runs.
    void RunConversion();
    bool Running() const;

private:
    void Build(QWidget* parent);
    void Release();
    TWizardDlg* CreateDialog(const QString& className);
    void SourceNext();
    void TargetNext();
    void ItemMapNext();
    void Back(TWizardDlg* from);
    void CloseAll();
    bool CloseRequest();

    TWizardContext m_context;
    TWizardContext* m_previousContext;
    std::unique_ptr<TConvertTypeOptions> m_convertType;
    TConvertWizardForm* m_form = nullptr;
    std::vector<TWizardDlg*> m_dialogs;
    TWizardDlg* m_source = nullptr;
    TWizardDlg* m_target = nullptr;
    TWizardDlg* m_itemMapDialog = nullptr;
    TSummaryDlg* m_summary = nullptr;
    TConvertDlg* m_convert = nullptr;
    std::unique_ptr<TConvertUIPackage> m_packages;
    std::unique_ptr<TConvertSession> m_session;
    std::unique_ptr<TConvertSessionViewConfiguration> m_config;
    std::unique_ptr<TConvertSessionSaveLoadAgent> m_agent;
    bool m_closing = false;
};

// Registers the wizard's pages, packages and controllers with the class
// registry and the session object factory.
void RegisterWizardClasses(TConvertSessionObjectFactory& factory);
