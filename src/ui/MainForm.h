#pragma once

#include "ui/WindowRules.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QMdiArea;
class QMenu;
class QToolButton;
class TDBObjectFactory;
class TDBObjectView;
class TMongoObjectFactory;
class TMongoObjectView;
class TMongoToDBLogonForm;
class TLogonBatchFileCreator;
class TTaskScheduler;
class TMDIPager;
class TDBConvertFormManager;
class TMongoConvertFormManager;
class TTextViewerForm;
class TConvertSessionObjectFactory;

namespace Ui {
class TMainForm;
}

// The main window: the two object trees on the left, the child windows as
// tabs on the right, menus and toolbar above. Logged off it offers only
// Logon and Exit; the logon window opens when it is first shown.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TMongoObjectFactory& mongo, TDBObjectFactory& target, QWidget* parent = nullptr);
    ~TMainForm() override;

    QMdiArea* ChildArea() const;
    TMongoToDBLogonForm& LogonForm() const { return *m_logonForm; }
    TMongoObjectView& SourceView() const { return *m_sourceView; }
    TDBObjectView& TargetView() const { return *m_targetView; }
    bool LoggedOn() const { return m_loggedOn; }

    // The logon and logoff sequences (the actions run these).
    void Logon();
    void Logoff();

    TMDIPager& Pager() const { return *m_pager; }
    TDBConvertFormManager& SqlWindows() const { return *m_sqlWindows; }
    TMongoConvertFormManager& QueryWindows() const { return *m_queryWindows; }
    // The target tree's Create Table and View Table Struct.
    void CreateTable();
    void ViewTableStruct();
    // A statement or script is running in a child window.
    bool Busy() const;

    // The sessions the wizards make and open (their pages are registered
    // with it here).
    void SetSessionFactory(TConvertSessionObjectFactory* factory);
    // A new session of the kind ("MongoCollectionToTable", …) in its wizard.
    void RunWizard(const QString& convertType);
    // The start page: the four wizards and the recent sessions.
    void ShowStartPage();
    // The run scripts of saved sessions ("Create Batch File").
    TLogonBatchFileCreator& RunScripts() const { return *m_batchFiles; }
    // A saved session in its wizard, at its summary step.
    void OpenSession(const QString& convertType, const QString& fileName);
    // Where the session actions ask for a file; tests answer instead.
    std::function<QString(const QString& filter)> ChooseSessionFile;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolbar();
    void UpdateChildAreaBackground();
    void ConnectActions();
    void ApplyState();
    void FirstShow();
    void ViewTableData();
    void ViewCollectionData();
    void ShowDatabaseInformation();
    void ShowLog();
    void OpenExceptionFile();
    void ShowHelpContent();
    void OpenSessionFile(const QString& convertType, const QString& filter);
    // The rows of a statement in a SQL window of its own, shown modally.
    void ShowSqlModal(const QString& statement);
    void ShowMongoQueryModal(const QString& query);
    void ShowFileModal(const QString& fileName);
    QString ProviderName() const;
    // Runs a command; a failure is logged and shown, and the window goes on.
    void Guarded(const std::function<void()>& work);

    TMongoObjectFactory& m_mongo;
    TConvertSessionObjectFactory* m_sessions = nullptr;
    TDBObjectFactory& m_target;
    std::unique_ptr<Ui::TMainForm> m_ui;
    TWindowFeatures m_features = TWindowFeatures::Built();
    bool m_loggedOn = false;
    bool m_shown = false;
    bool m_startPageShown = false; // the start page opens once a run
    TMongoToDBLogonForm* m_logonForm = nullptr;
    TMongoObjectView* m_sourceView = nullptr;
    TDBObjectView* m_targetView = nullptr;
    QMenu* m_pmMongoTree = nullptr;
    QMenu* m_pmDBTree = nullptr;
    QToolButton* m_btnExport = nullptr;
    QToolButton* m_btnQuery = nullptr;
    QToolButton* m_btnSession = nullptr;
    QToolButton* m_btnTaskList = nullptr;
    TMDIPager* m_pager = nullptr;
    std::unique_ptr<TDBConvertFormManager> m_sqlWindows;
    std::unique_ptr<TMongoConvertFormManager> m_queryWindows;
    std::unique_ptr<TTextViewerForm> m_textViewer;
    // The run scripts of saved sessions, for the current logons.
    std::unique_ptr<TLogonBatchFileCreator> m_batchFiles;
    std::unique_ptr<TTaskScheduler> m_tasks;
};
