/*
 * The main window of the MongoDB-to-database converter: a source tree, a target tree and a tabbed
 * area of SQL and query windows, with the logon, conversion wizard, session file, batch file and
 * scheduled task commands. The constructor builds the tab pager, the form managers, the logon
 * window, the tree views, the batch and task helpers and the toolbar, then wires every action;
 * most handlers go through Guarded, which shows an exception as an error message. ApplyState
 * enables commands from the logged-on flag and the feature set, and Logon and Logoff flip that
 * flag. Conversions go through OpenSession, which refuses while a SQL window runs a statement or
 * holds a transaction open on the shared target connection.
 */
#include "ui/MainForm.h"

#include "app/App.h"
#include "app/AppSettings.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "cmdline/BatchFile.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/PgConnection.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/SqlExecutor.h"
#include "postgres/TableCreator.h"
#include "session/RecentFiles.h"
#include "session/SessionObjectFactory.h"
#include "ui/BatchFileDlg.h"
#include "ui/ConvertWizard.h"
#include "ui/CreateTableDlg.h"
#include "ui/MDIPager.h"
#include "ui/MessageService.h"
#include "ui/MongoQueryForm.h"
#include "ui/MongoToDBLogonForm.h"
#include "ui/ObjectViews.h"
#include "ui/SmallDialogs.h"
#include "ui/SqlForm.h"
#include "ui/StartTaskDlg.h"
#include "ui/TaskDlgs.h"
#include "ui/Viewers.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QToolButton* dropDownButton(QWidget* parent, const char* name, const QString& text, const QIcon& icon, QMenu* menu)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (menu) {
        button->setMenu(menu);
        // A click on the button itself drops the menu down too.
        button->setPopupMode(QToolButton::InstantPopup);
    }
    return button;
}

} // namespace

TMainForm::TMainForm(TMongoObjectFactory& mongo, TDBObjectFactory& target, QWidget* parent)
    : QMainWindow(parent), m_mongo(mongo), m_target(target), m_ui(std::make_unique<Ui::TMainForm>())
{
    m_ui->setupUi(this);
    QMdiArea* area = m_ui->mdiChildren;
    area->setDocumentMode(true);
    // The pager is parented to the area and is freed with it, so a raw pointer is kept here.
    m_pager = new TMDIPager(area);
    m_textViewer = std::make_unique<TTextViewerForm>(this);
    m_sqlWindows = std::make_unique<TDBConvertFormManager>(*m_pager, target);
    // SQL windows show a long value in the one shared text viewer, modally.
    m_sqlWindows->ShowText = [this](const QString& text) {
        m_textViewer->SetText(text);
        m_textViewer->exec();
    };
    m_queryWindows = std::make_unique<TMongoConvertFormManager>(*m_pager, mongo);

    m_logonForm = new TMongoToDBLogonForm(mongo.GetLogon(), target.GetLogon(), ProviderName(), this);

    m_pmMongoTree = new QMenu(this);
    m_pmMongoTree->setObjectName(QStringLiteral("pmMongoTree"));
    m_pmDBTree = new QMenu(this);
    m_pmDBTree->setObjectName(QStringLiteral("pmDBTree"));
    const QList<QAction*> wizards = {m_ui->actCollectionToTable, m_ui->actQueryToTable, m_ui->actCollectionsToTables,
                                     m_ui->actCollectionsToTable};
    m_pmMongoTree->addActions(wizards);
    // The same wizard actions are in both tree menus, so enabling them in ApplyState affects both.
    m_pmDBTree->addActions(wizards);
    m_sourceView = new TMongoObjectView(
        m_ui->tvSourceDB, m_pmMongoTree, [this] { ViewCollectionData(); }, this);
    m_targetView = new TDBObjectView(
        m_ui->tvTargetDB, m_ui->lblTargetSchema, m_ui->cbbTargetSchema, m_pmDBTree, [this] { ViewTableData(); }, this);
    m_sourceView->SetFeatures(m_features);
    m_targetView->SetFeatures(m_features);

    // Run scripts of saved sessions, for the logons of this window.
    m_batchFiles = std::make_unique<TLogonBatchFileCreator>();
    m_batchFiles->Source = &m_mongo.GetLogon().GetLogonOption();
    m_batchFiles->Target = &m_target.GetLogon().GetLogonOption();
    // Returns whether the user accepted the batch file window; the window's scheduling button
    // opens the task list over it.
    m_batchFiles->ShowWindow = [this](TLogonBatchOptions& options) {
        TLogonBatchFileCreateDlg window(options, this);
        window.ShowFile = [this](const QString& file) { ShowFileModal(file); };
        // m_tasks is read only when this runs, after the constructor has created it further down.
        window.ScheduleScript = [this, &window](const QString& script) {
            TTaskListDlg list(*m_tasks, &window);
            list.NewTaskForProgram(script);
            list.exec();
        };
        return window.exec() == QDialog::Accepted;
    };
    // Scheduled tasks: the user's crontab, and the window that makes one.
    m_tasks = std::make_unique<TTaskScheduler>();
    m_tasks->NewTaskWizard = [this](TTaskScheduler::NewTaskRequest& request) {
        // Parented to whatever modal window is open, such as the task list, so the new task window
        // opens over it rather than behind it.
        TNewTaskDlg window(request, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this);
        return window.exec() == QDialog::Accepted;
    };

    BuildToolbar();
    // Must follow BuildToolbar, since the task list button it connects to is created there.
    ConnectActions();

    // The trees take about a quarter of the width, sized by the font, and at
    // least what both tab captions need.
    const int em = QFontMetrics(font()).horizontalAdvance(QLatin1Char('M'));
    m_ui->pgDBs->setUsesScrollButtons(false);
    // The tab texts are set before the tab bar's size hint is read, so the measured width fits the
    // real captions.
    m_ui->pgDBs->setTabText(1, ProviderName() + QStringLiteral(" (Target)"));
    m_ui->pgDBs->setTabText(0, QStringLiteral("Mongo (Source)"));
    // For example, with M 10 pixels wide and a tab bar needing 250, the trees get max(200, 260) =
    // 260 pixels.
    const int left = std::max(em * 20, m_ui->pgDBs->tabBar()->sizeHint().width() + em);
    m_ui->pnlBg->setMinimumWidth(m_ui->pgDBs->tabBar()->sizeHint().width());
    m_ui->splMain->setStretchFactor(0, 0);
    m_ui->splMain->setStretchFactor(1, 1);
    m_ui->splMain->setSizes({left, em * 60});
    UpdateChildAreaBackground();
    resize(em * 80, QFontMetrics(font()).lineSpacing() * 40);

    // Sets the logged-off enabled state for every command before the window is first shown.
    ApplyState();
    setWindowTitle(QStringLiteral("Tarnwell"));
}

TMainForm::~TMainForm() {}

bool TMainForm::Busy() const
{
    for (QMdiSubWindow* w : m_ui->mdiChildren->subWindowList()) {
        // Only SQL windows are checked; a page holding any other form never counts as busy.
        if (auto* sql = qobject_cast<TSqlForm*>(w->widget()); sql && sql->IsRunning())
            return true;
    }
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (Busy()) {
        TMessageService::Inform(QStringLiteral("A statement is running: stop it (Esc) before quitting."), this);
        // Ignoring the event keeps the main window open; the user must stop the statement first.
        event->ignore();
        return;
    }
    // The child windows are closed before the main window closes.
    m_pager->CloseAll();
    QMainWindow::closeEvent(event);
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The base handler runs first so the palette is already updated when the background is
    // recomputed.
    if (event->type() == QEvent::PaletteChange)
        UpdateChildAreaBackground();
}

void TMainForm::UpdateChildAreaBackground()
{
    // From the palette, so a dark theme keeps a dark background.
    m_ui->mdiChildren->setBackground(palette().color(QPalette::Window).darker(112));
}

QMdiArea* TMainForm::ChildArea() const
{
    return m_ui->mdiChildren;
}

QString TMainForm::ProviderName() const
{
    const QString name = m_target.GetConnection().ProviderName;
    // A connection that reports no provider name is shown as PostgreSQL.
    return name.isEmpty() ? QStringLiteral("PostgreSQL") : name;
}

void TMainForm::BuildToolbar()
{
    QStyle* s = style();
    m_ui->actLogon->setIcon(s->standardIcon(QStyle::SP_DriveNetIcon));
    m_ui->actLogoff->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    QToolBar* bar = m_ui->tlbMain;
    bar->addAction(m_ui->actLogon);
    // The toolbar's buttons get object names so they can be found by name, like the drop-down
    // buttons below.
    bar->widgetForAction(m_ui->actLogon)->setObjectName(QStringLiteral("btnLogon"));
    bar->addAction(m_ui->actLogoff);
    bar->widgetForAction(m_ui->actLogoff)->setObjectName(QStringLiteral("btnLogoff"));
    bar->addSeparator();

    auto* pmExport = new QMenu(this);
    pmExport->setObjectName(QStringLiteral("pmExport"));
    pmExport->addActions(
        {m_ui->actCollectionToTable, m_ui->actQueryToTable, m_ui->actCollectionsToTables, m_ui->actCollectionsToTable});
    auto* pmQuery = new QMenu(this);
    pmQuery->setObjectName(QStringLiteral("pmQuery"));
    pmQuery->addAction(m_ui->actQueryTarget);
    auto* pmSession = new QMenu(this);
    pmSession->setObjectName(QStringLiteral("pmSession"));
    pmSession->addActions({m_ui->actCollectionToTableSession, m_ui->actQueryToTableSession,
                           m_ui->actCollectionsToTablesSession, m_ui->actCollectionsToTableSession});

    m_btnExport =
        dropDownButton(bar, "btnExport", QStringLiteral("Import"), s->standardIcon(QStyle::SP_ArrowRight), pmExport);
    m_btnQuery = dropDownButton(bar, "btnQuery", QStringLiteral("Sql Query"),
                                s->standardIcon(QStyle::SP_FileDialogDetailedView), pmQuery);
    m_btnSession = dropDownButton(bar, "btnSession", QStringLiteral("Open Session File"),
                                  s->standardIcon(QStyle::SP_DialogOpenButton), pmSession);
    m_btnTaskList = dropDownButton(bar, "btnTaskList", QStringLiteral("Select Task"),
                                   s->standardIcon(QStyle::SP_FileDialogListView), nullptr);
    for (QToolButton* b : {m_btnExport, m_btnQuery, m_btnSession, m_btnTaskList})
        bar->addWidget(b);
}

void TMainForm::ConnectActions()
{
    // Wrapped in Guarded, so an exception from a handler becomes an error message rather than
    // escaping the slot.
    connect(m_ui->actLogon, &QAction::triggered, this, [this] { Guarded([this] { Logon(); }); });
    connect(m_ui->actLogoff, &QAction::triggered, this, [this] { Guarded([this] { Logoff(); }); });
    // Exit goes through close(), so closeEvent's busy check applies to it too.
    connect(m_ui->actExit, &QAction::triggered, this, &QWidget::close);
    connect(m_ui->actDatabaseInfo, &QAction::triggered, this,
            [this] { Guarded([this] { ShowDatabaseInformation(); }); });
    connect(m_ui->actShowLog, &QAction::triggered, this, [this] { ShowLog(); });
    connect(m_ui->actOpenExceptionFile, &QAction::triggered, this,
            [this] { Guarded([this] { OpenExceptionFile(); }); });
    connect(m_ui->actHelpContent, &QAction::triggered, this, [this] { ShowHelpContent(); });
    connect(m_ui->actViewTableData, &QAction::triggered, this, [this] { Guarded([this] { ViewTableData(); }); });
    connect(m_ui->actViewCollectionData, &QAction::triggered, this,
            [this] { Guarded([this] { ViewCollectionData(); }); });
    connect(m_ui->actQueryTarget, &QAction::triggered, this, [this] {
        // The new SQL window's caption starts with "Target " and the provider name, for example
        // "Target PostgreSQL: Query".
        Guarded([this] { m_sqlWindows->NewSqlWindow(QStringLiteral("Target ") + ProviderName() + QLatin1Char(':')); });
    });
    connect(m_ui->actOpenTargetSql, &QAction::triggered, this, [this] {
        Guarded([this] {
            const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open Target Sql File"), QString(),
                                                              QStringLiteral("Sql File (*.sql);;All files (*)"));
            // A cancelled file dialog returns an empty name, and no window is opened.
            if (!file.isEmpty())
                m_sqlWindows->OpenSqlFile(file, QStringLiteral("Target ") + ProviderName() + QLatin1Char(':'));
        });
    });
    connect(m_ui->actCollectionToTable, &QAction::triggered, this,
            [this] { Guarded([this] { RunWizard(QStringLiteral("MongoCollectionToTable")); }); });
    connect(m_ui->actQueryToTable, &QAction::triggered, this,
            [this] { Guarded([this] { RunWizard(QStringLiteral("MongoQueryToTable")); }); });
    connect(m_ui->actCollectionToTableSession, &QAction::triggered, this, [this] {
        Guarded([this] {
            OpenSessionFile(QStringLiteral("MongoCollectionToTable"),
                            QStringLiteral("Convert Collection To Table Session File (*.uld)"));
        });
    });
    connect(m_ui->actQueryToTableSession, &QAction::triggered, this, [this] {
        Guarded([this] {
            OpenSessionFile(QStringLiteral("MongoQueryToTable"),
                            QStringLiteral("Convert Qeury To Table Session File (*.ulq)"));
        });
    });
    // The task list button has no menu, so a click opens the start page directly.
    connect(m_btnTaskList, &QToolButton::clicked, this, [this] { Guarded([this] { ShowStartPage(); }); });
    connect(m_ui->actScheduledTasks, &QAction::triggered, this, [this] {
        Guarded([this] {
            TTaskListDlg list(*m_tasks, this);
            list.exec();
        });
    });
    connect(m_ui->actCreateBatchFile, &QAction::triggered, this,
            [this] { Guarded([this] { m_batchFiles->Execute(); }); });
    connect(m_ui->actCollectionsToTables, &QAction::triggered, this,
            [this] { Guarded([this] { RunWizard(QStringLiteral("MongoCollectionSetToTableSet")); }); });
    connect(m_ui->actCollectionsToTable, &QAction::triggered, this,
            [this] { Guarded([this] { RunWizard(QStringLiteral("MongoCollectionSetToTable")); }); });
    connect(m_ui->actCollectionsToTablesSession, &QAction::triggered, this, [this] {
        Guarded([this] {
            OpenSessionFile(QStringLiteral("MongoCollectionSetToTableSet"),
                            QStringLiteral("Convert Collectoins To Tables Session File (*.ula)"));
        });
    });
    connect(m_ui->actCollectionsToTableSession, &QAction::triggered, this, [this] {
        Guarded([this] {
            OpenSessionFile(QStringLiteral("MongoCollectionSetToTable"),
                            QStringLiteral("Convert Similar Collection To 1 Table Session File (*.uls)"));
        });
    });
    connect(m_targetView->CreateTableAction(), &QAction::triggered, this,
            [this] { Guarded([this] { CreateTable(); }); });
    connect(m_targetView->ViewStructAction(), &QAction::triggered, this,
            [this] { Guarded([this] { ViewTableStruct(); }); });
    QMdiArea* area = m_ui->mdiChildren;
    // The Window menu actions go straight to the area and are not guarded; they own the close and
    // cycle shortcuts that AddForm clears from the sub-windows.
    connect(m_ui->actWindowClose, &QAction::triggered, area, &QMdiArea::closeActiveSubWindow);
    connect(m_ui->actWindowCloseAll, &QAction::triggered, area, &QMdiArea::closeAllSubWindows);
    connect(m_ui->actWindowNext, &QAction::triggered, area, &QMdiArea::activateNextSubWindow);
    connect(m_ui->actWindowPrevious, &QAction::triggered, area, &QMdiArea::activatePreviousSubWindow);
}

void TMainForm::SetSessionFactory(TConvertSessionObjectFactory* factory)
{
    m_sessions = factory;
    // A null factory is allowed here, but every wizard or session open then throws in OpenSession.
    if (factory)
        RegisterWizardClasses(*factory);
}

void TMainForm::RunWizard(const QString& convertType)
{
    OpenSession(convertType, QString());
}

void TMainForm::OpenSession(const QString& convertType, const QString& fileName)
{
    if (!m_sessions)
        throw Exception(QStringLiteral("TMainForm: no session object factory"));
    // A conversion writes on the connection the SQL windows use: not while
    // one runs a statement or holds a transaction open, which the
    // conversion's own COMMIT or ROLLBACK would end unasked.
    if (Busy())
        throw Exception(QStringLiteral("A statement is running in a SQL window: wait for it or stop it first."));
    // A disconnected target is not asked about transactions.
    if (m_target.GetConnection().Connected() && m_target.GetConnection().InTransaction())
        throw Exception(QStringLiteral("A transaction begun in a SQL window is still open: commit it or roll it "
                                       "back before converting."));
    TWizardContext context;
    context.Mongo = &m_mongo;
    context.Target = &m_target;
    context.Sessions = m_sessions;
    // The wizard calls back into this window to show SQL, files and queries modally and to make
    // run scripts.
    context.ShowSql = [this](const QString& statement) { ShowSqlModal(statement); };
    context.ShowFile = [this](const QString& file) { ShowFileModal(file); };
    context.ShowMongoQuery = [this](const QString& query) { ShowMongoQueryModal(query); };
    context.MakeRunScript = [this](const QString& file) { m_batchFiles->ExecuteForSession(file); };
    {
        // The wizard is scoped so it is destroyed before the tree refresh below.
        TConvertWizard wizard(convertType, context, this);
        if (fileName.isEmpty())
            wizard.Run();
        else
            wizard.LoadSession(fileName);
    }
    // A wizard may have made tables.
    if (m_loggedOn)
        m_targetView->Refresh();
    // Brings the main window back to the front after the wizard's windows close.
    activateWindow();
    raise();
}

void TMainForm::OpenSessionFile(const QString& convertType, const QString& filter)
{
    // An All files entry is always appended, so the user can open a session file with another
    // extension.
    const QString qtFilter = filter + QStringLiteral(";;All files (*)");
    // A ChooseSessionFile hook, when set, replaces the file dialog.
    const QString file = ChooseSessionFile
        ? ChooseSessionFile(qtFilter)
        : QFileDialog::getOpenFileName(this, QStringLiteral("Open Session"), QString(), qtFilter);
    if (!file.isEmpty())
        OpenSession(convertType, file);
}

void TMainForm::ShowSqlModal(const QString& statement)
{
    QDialog window(this);
    window.setWindowTitle(QStringLiteral("Target ") + ProviderName() + QStringLiteral(": Query"));
    auto* layout = new QVBoxLayout(&window);
    // The form is owned by the dialog on the stack, so it is freed when this method returns.
    auto* sql = new TSqlForm(&window);
    layout->addWidget(sql);
    sql->BindFactory(&m_target);
    sql->SetSqlText(statement);
    window.resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 34);
    // The run is queued to start once exec's event loop runs, so the dialog is on screen first;
    // using the form as context drops the call if the form is gone.
    QTimer::singleShot(0, sql, [sql] { sql->RunSql(); });
    window.exec();
}

void TMainForm::ShowMongoQueryModal(const QString& query)
{
    QDialog window(this);
    window.setWindowTitle(QStringLiteral("Source Mongo: Query"));
    auto* layout = new QVBoxLayout(&window);
    auto* form = new TMongoQueryForm(&window);
    layout->addWidget(form);
    form->BindFactory(&m_mongo);
    form->SetQueryText(query);
    window.resize(fontMetrics().averageCharWidth() * 110, fontMetrics().height() * 34);
    // As in ShowSqlModal, the query starts only after the dialog is shown.
    QTimer::singleShot(0, form, [form] { form->RunQuery(); });
    window.exec();
}

void TMainForm::ShowFileModal(const QString& fileName)
{
    TFileViewerForm viewer(this);
    viewer.LoadFile(fileName);
    viewer.exec();
}

void TMainForm::Guarded(const std::function<void()>& work)
{
    // Every exception from the work is shown as a message over this window instead of propagating.
    TMessageService::RunShowingErrors(work, this);
}

void TMainForm::ApplyState()
{
    const auto set = [this](QAction* action, TMainCommand command) {
        // Each action's state comes from CommandEnabled for the logged-on flag and the feature
        // set, so this is the one place that decides what is enabled.
        action->setEnabled(CommandEnabled(command, m_loggedOn, m_features));
    };
    set(m_ui->actLogon, TMainCommand::Logon);
    set(m_ui->actLogoff, TMainCommand::Logoff);
    set(m_ui->actCollectionToTable, TMainCommand::CollectionToTable);
    set(m_ui->actQueryToTable, TMainCommand::QueryToTable);
    set(m_ui->actCollectionsToTables, TMainCommand::CollectionsToTables);
    set(m_ui->actCollectionsToTable, TMainCommand::CollectionsToTable);
    set(m_ui->actCollectionToTableSession, TMainCommand::CollectionToTableSession);
    set(m_ui->actQueryToTableSession, TMainCommand::QueryToTableSession);
    set(m_ui->actCollectionsToTablesSession, TMainCommand::CollectionsToTablesSession);
    set(m_ui->actCollectionsToTableSession, TMainCommand::CollectionsToTableSession);
    set(m_ui->actQueryTarget, TMainCommand::QueryTarget);
    set(m_ui->actOpenTargetSql, TMainCommand::OpenTargetSql);
    set(m_ui->actCreateBatchFile, TMainCommand::CreateBatchFile);
    set(m_ui->actExit, TMainCommand::Exit);
    set(m_ui->actDatabaseInfo, TMainCommand::DatabaseInformation);
    set(m_ui->actScheduledTasks, TMainCommand::ScheduledTasks);
    set(m_ui->actShowLog, TMainCommand::ShowLog);
    set(m_ui->actOpenExceptionFile, TMainCommand::OpenExceptionFile);
    set(m_ui->actHelpContent, TMainCommand::HelpContent);
    set(m_ui->actViewTableData, TMainCommand::QueryTarget);
    set(m_ui->actViewCollectionData, TMainCommand::QueryTarget);
    // The toolbar buttons follow their own commands, separate from the actions in their menus.
    m_btnExport->setEnabled(CommandEnabled(TMainCommand::ExportButton, m_loggedOn, m_features));
    m_btnQuery->setEnabled(CommandEnabled(TMainCommand::QueryButton, m_loggedOn, m_features));
    m_btnSession->setEnabled(CommandEnabled(TMainCommand::SessionButton, m_loggedOn, m_features));
    m_btnTaskList->setEnabled(CommandEnabled(TMainCommand::TaskListButton, m_loggedOn, m_features));
    m_ui->mnuOpenSession->setEnabled(CommandEnabled(TMainCommand::OpenSessionMenu, m_loggedOn, m_features));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Runs once, and only for a show the program asked for; spontaneous show events, such as from
    // the window system on a restore, are skipped.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // After the window is on the screen, so the logon window opens over it.
    QTimer::singleShot(0, this, [this] { Guarded([this] { FirstShow(); }); });
}

void TMainForm::FirstShow()
{
    // The logon window opens when either side is disconnected, going through the action so its
    // enabled state and guarding apply.
    if (!m_mongo.GetLogon().IsConnected() || !m_target.GetConnection().Connected())
        m_ui->actLogon->trigger();
    // Once a run, when both are connected, unless the user turned it off.
    if (m_features.StartPage && m_mongo.GetLogon().IsConnected() && m_target.GetConnection().Connected()
        && TAppSettings::ShowLaunch && !m_startPageShown) {
        // m_startPageShown is set before the page opens, so it appears at most once per run.
        m_startPageShown = true;
        ShowStartPage();
    }
}

void TMainForm::ShowStartPage()
{
    // Each row pairs a wizard action and its session action with the convert type they open, in
    // the order the start page lists them.
    const struct {
        QAction* wizard;
        QAction* session;
        const char* convertType;
    } kinds[] = {
        {m_ui->actCollectionToTable, m_ui->actCollectionToTableSession, "MongoCollectionToTable"},
        {m_ui->actQueryToTable, m_ui->actQueryToTableSession, "MongoQueryToTable"},
        {m_ui->actCollectionsToTables, m_ui->actCollectionsToTablesSession, "MongoCollectionSetToTableSet"},
        {m_ui->actCollectionsToTable, m_ui->actCollectionsToTableSession, "MongoCollectionSetToTable"},
    };
    QList<TStartTaskDlg::TEntry> entries;
    for (const auto& k : kinds) {
        TStartTaskDlg::TEntry entry;
        entry.Wizard = k.wizard;
        entry.Session = k.session;
        const QString convertType = QLatin1String(k.convertType);
        // Recent files are listed only for a session kind whose ConvertType matches; without a
        // session factory the list stays empty.
        if (m_sessions)
            for (const TSessionKind& kind : m_sessions->Kinds())
                if (kind.ConvertType == convertType)
                    entry.Recent = TRecentFiles::Items(kind.RecentListName);
        // The convert type is captured by value, so the entry still knows it after this loop ends.
        entry.OpenRecent = [this, convertType](const QString& file) {
            Guarded([&] { OpenSession(convertType, file); });
        };
        entries.append(entry);
    }
    TStartTaskDlg page(entries, this);
    page.exec();
}

void TMainForm::Logon()
{
    // A cancelled or failed logon window changes nothing here.
    if (!m_logonForm->Execute())
        return;
    m_loggedOn = true;
    ApplyState();
    // The caption first: it tells what is connected even if a tree cannot load.
    const QString provider = ProviderName();
    // The title is set before the trees load, so a tree load that throws still leaves the caption
    // showing both connections.
    setWindowTitle(
        LoggedOnCaption(m_mongo.GetLogon().GetConnectionName(), provider, m_target.GetLogon().GetConnectionName()));
    m_ui->pgDBs->setTabText(0, QStringLiteral("Mongo (Source)"));
    m_ui->pgDBs->setTabText(1, provider + QStringLiteral(" (Target)"));
    // Setting the factories loads both trees from the new connections.
    m_sourceView->SetFactory(&m_mongo);
    m_targetView->SetFactory(&m_target);
}

void TMainForm::Logoff()
{
    if (Busy()) {
        TMessageService::Inform(QStringLiteral("A statement is running: stop it (Esc) before logging off."), this);
        return;
    }
    // The child windows go first: one may refuse (it asks about its work).
    if (!m_pager->CloseAll())
        return;
    m_mongo.GetLogon().Logoff();
    m_target.GetLogon().Logoff();
    // If either side is still connected after the logoff, the window keeps its logged-on state and
    // trees.
    if (m_mongo.GetLogon().IsConnected() || m_target.GetConnection().Connected())
        return;
    m_loggedOn = false;
    ApplyState();
    m_sourceView->Clear();
    m_targetView->Clear();
    setWindowTitle(LoggedOffCaption());
}

void TMainForm::ViewTableData()
{
    const QString object = m_targetView->GetSelectedObject();
    if (object.isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please select a ") + ProviderName() + QStringLiteral(" table or view."),
                                this);
        return;
    }
    // The statement uses the schema the tree last loaded, so it matches the object selected there.
    const QString statement = m_target.GetDictionary().GetSelectAllSql(m_targetView->LoadedSchema(), object);
    m_sqlWindows->RunSqlInWindow(statement, QStringLiteral("Target ") + ProviderName() + QLatin1Char(':'));
}

void TMainForm::ViewCollectionData()
{
    const QString collection = m_sourceView->GetSelectedCollection();
    if (collection.isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please select a collection."), this);
        return;
    }
    // For a collection named orders this runs db.orders.find().limit(20); with an empty prefix the
    // caption is a space and the query.
    m_queryWindows->RunQueryInWindow(QStringLiteral("db.") + collection + QStringLiteral(".find().limit(20)"),
                                     QString());
}

void TMainForm::CreateTable()
{
    TNewTableCreator creator(
        &m_target.GetDictionary(), m_target.GetDBType(), &m_target.GetSqlExecutor(),
        [this](TCreateTableRequest& request) { return TCreateTableDlg::RunForRequest(request, this); });
    // The new table is created in the schema chosen in the tree, and the tree is refreshed
    // afterwards so it shows up.
    creator.Execute(m_targetView->GetSchema());
    m_targetView->Refresh();
}

void TMainForm::ViewTableStruct()
{
    const QString table = m_targetView->GetSelectedTable();
    if (table.isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please select a table."), this);
        return;
    }
    const std::unique_ptr<TTableInfo> info = m_target.GetDictionary().GetTableInfo(m_targetView->LoadedSchema(), table);
    // A creator of the target's type is made only so the read-only dialog can show the table.
    const std::unique_ptr<TTableCreator> creator =
        TDBClassFactory::CreateTableCreator(m_target.GetDBType(), &m_target.GetSqlExecutor());
    TCreateTableDlg dialog(this);
    dialog.SetCreator(creator.get());
    dialog.SetDictionary(&m_target.GetDictionary(), m_targetView->LoadedSchema());
    // Read-only, so the dialog shows the structure without offering to change the table.
    dialog.SetReadOnly(true);
    dialog.ShowTable(*info);
    dialog.exec();
}

void TMainForm::ShowDatabaseInformation()
{
    TMongoToDBInfoDlg dialog(TMongoToDB::EnvironmentInfoFor(&m_mongo, &m_target), this);
    dialog.exec();
}

void TMainForm::ShowLog()
{
    TLogViewerForm dialog(this);
    dialog.exec();
}

void TMainForm::OpenExceptionFile()
{
    const QString file = TApp::ExceptionFile();
    // A missing file is reported as no error logged yet, rather than as a failure to open it.
    if (!QFileInfo::exists(file)) {
        TMessageService::Inform(
            QStringLiteral("No error has been logged yet: \"") + file + QStringLiteral("\" does not exist."), this);
        return;
    }
    // A desktop that cannot open the file gets a warning naming it.
    if (!TDesktop::Open(QUrl::fromLocalFile(file)))
        TMessageService::Warn(QStringLiteral("Cannot open \"") + file + QStringLiteral("\"."), this);
}

void TMainForm::ShowHelpContent()
{
    const QUrl page = TDesktop::HelpPage(QStringLiteral("index.html"));
    // A failed open names the local path of the help page in the warning.
    if (!TDesktop::Open(page))
        TMessageService::Warn(
            QStringLiteral("Cannot open the help page \"") + page.toLocalFile() + QStringLiteral("\"."), this);
}
