/*
 * Builds and drives the conversion wizard. Pages are created by registered class name, bound to UI
 * packages and wired to controllers that read and write the session's option objects.
 * TConvertWizard creates the pages, then the session, the view configuration (the controllers) and
 * the save/load agent; Release tears these down in the opposite order and restores the previous
 * wizard context. Each page's Next validates and commits its controller before moving on, and the
 * summary revalidates every page before running. The agent copies controller state into the
 * session before any save or close question.
 */
#include "ui/ConvertWizard.h"

#include "base/Log.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "mongo/MongoObjectFactory.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableDestOptions.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SessionManager.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "ui/DestPages.h"
#include "ui/MessageService.h"
#include "ui/RunPages.h"
#include "ui/SetPages.h"
#include "ui/SourcePages.h"
#include "ui/WaitCursor.h"
#include "ui/WizardPages.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>

namespace {

// Registers T under "U<stem>.T<stem>", so "ItemMapDlg" becomes "UItemMapDlg.TItemMapDlg", the form
// CreateDialog asks for. An owner that is not a QWidget gives the page a null parent.
template <class T>
void registerComponent(const char* stem)
{
    const QString name = QStringLiteral("U%1.T%1").arg(QLatin1String(stem));
    TRttiUtil::RegisterComponent(name, [](QObject* owner) -> QObject* { return new T(qobject_cast<QWidget*>(owner)); });
}

// The exception text from what() is read as UTF-8.
void showError(const std::exception& e, QWidget* parent)
{
    TMessageService::ShowError(QString::fromUtf8(e.what()), parent);
}

} // namespace

// --- packages ---------------------------------------------------------------

TConvertUIPackage::TConvertUIPackage(TConvertSessionObjectFactory& factory, const TConvertTypeOptions& t)
{
    // A set's source page is its choice of items.
    SourceArea = t.Shape() == TConvertShape::OneToOne
        ? factory.CreateSourceObject<TUIPackage>(t.SourceType, QStringLiteral("SourceUIPackage"))
        : factory.CreateSourceObject<TUIPackage>(TConvertSessionObjectFactory::ItemType(t.SourceType),
                                                 QStringLiteral("SourceSetChoiceUIPackage"));
    // A set of tables is a schema holding them.
    DestArea = t.Shape() == TConvertShape::ManyToMany
        ? factory.CreateDestObject<TUIPackage>(TConvertSessionObjectFactory::ItemType(t.DestType),
                                               QStringLiteral("DestSetContainUIPackage"))
        : factory.CreateDestObject<TUIPackage>(t.DestType, QStringLiteral("DestUIPackage"));
    // Only many-to-many gets an item-map package; the other shapes get a part package. The field
    // map, preview, rows, execute and misc packages are made for every shape.
    if (t.Shape() == TConvertShape::ManyToMany)
        ItemMap = std::make_unique<TItemMapUIPackage>();
    else
        ItemMap = std::make_unique<TPartUIPackage>();
    FieldMap = std::make_unique<TFieldMapUIPackage>();
    Preview = std::make_unique<TGridPreviewUIPackage>();
    RowsSelect = std::make_unique<TConvertRowsSelectUIPackage>();
    Execute = std::make_unique<TConvertExecuteUIPackage>();
    Misc = std::make_unique<TConvertMiscUIPackage>();
}

TConvertUIPackage::~TConvertUIPackage() = default;

// --- TConvertSessionViewConfiguration ---------------------------------------

TConvertSessionViewConfiguration::TConvertSessionViewConfiguration(TConvertSession& session, TConvertUIPackage& p)
    : m_session(session)
{
    // The source controller is chosen by shape: one item for OneToOne, a set of items otherwise.
    const TConvertTypeOptions& t = session.ConvertTypeOptions();
    if (t.Shape() == TConvertShape::OneToOne)
        m_sourceSet = std::make_unique<T1ItemSourceSetController>(t.SourceType);
    else
        m_sourceSet = std::make_unique<TNItemSourceSetController>(t.SourceType);
    const bool manyTables = t.Shape() == TConvertShape::ManyToMany;
    if (manyTables) {
        m_destSet = std::make_unique<TNItemDestSetController>(t.DestType);
        m_itemMap = std::make_unique<TNToNItemMapController>();
    } else {
        // One table: its field map and its preview are on the pages.
        m_destSet = std::make_unique<T1ItemDestSetController>(t.DestType);
        m_itemMap = std::make_unique<TDataConvertController>();
        m_fieldMap = std::make_unique<TTableFieldMapController>();
        m_preview = std::make_unique<TGridPreviewController>();
    }
    m_rows = std::make_unique<TConvertRowsSelectController>();
    m_execute = std::make_unique<TConvertSessionExecuteController>();
    m_misc = std::make_unique<TConvertMiscController>();
    // Only controllers that exist join the mapper. In many-to-many the field map and preview are
    // null and skipped, so the mapper's validate, save and load cover exactly the pages present.
    for (TDataConvertController* c : std::initializer_list<TDataConvertController*>{
             m_sourceSet.get(), m_destSet.get(), m_itemMap.get(), m_fieldMap.get(), m_preview.get(), m_rows.get(),
             m_execute.get(), m_misc.get()})
        if (c)
            m_mapper.Add(c);

    // Null when the destination options are not table options; it is only handed to the field map.
    auto* dest = dynamic_cast<TTableDestOptions*>(&session.DestOptions());
    m_sourceSet->SetModel(&session.SourceSetOptions());
    m_destSet->SetModel(&session.DestSetOptions());
    m_itemMap->SetModel(&session.ItemMapOptions());
    m_rows->SetModel(&session.RowsSelectOptions());
    m_misc->SetModel(&session.MiscOptions());
    if (m_preview)
        m_preview->SetSourceAndDest(&session.SourceOptions(), &session.DestOptions());

    // The dest set learns the source only after its UI is set up.
    m_sourceSet->InitUI(p.SourceArea.get());
    m_destSet->InitUI(p.DestArea.get());
    m_destSet->SetSourceSet(&session.SourceOptions());
    // Only the N-to-N item map needs both sets. The reference casts throw std::bad_cast if the set
    // options or dest controller are not the N-item kinds.
    if (auto* items = dynamic_cast<TNToNItemMapController*>(m_itemMap.get()))
        items->SetSets(&dynamic_cast<TNItemSourceSetOptions&>(session.SourceSetOptions()),
                       &dynamic_cast<TNItemDestSetController&>(*m_destSet));
    m_itemMap->InitUI(p.ItemMap.get());
    if (m_fieldMap) {
        m_fieldMap->InitUI(p.FieldMap.get());
        m_fieldMap->SetSourceOptions(&session.SourceOptions());
        m_fieldMap->SetDestOptions(dest);
    }
    if (m_preview)
        m_preview->InitUI(p.Preview.get());
    m_rows->InitUI(p.RowsSelect.get());
    m_execute->InitUI(p.Execute.get());
    m_execute->SetSession(&session);
    m_misc->InitUI(p.Misc.get());
    // Batch output of a run also goes to the item map's result outputer.
    if (auto* items = dynamic_cast<TNToNItemMapController*>(m_itemMap.get()))
        m_execute->AddBatchOutputer(items->ResultOutputer());

    // A source change refreshes the source once and then updates every dependent page; a
    // destination change reaches only the field map and item map.
    m_sourceSet->OnOwnerChange = [this] { SourceChanged(); };
    m_destSet->OnOwnerChange = [this] { DestChanged(); };
    if (m_fieldMap) {
        // m_preview exists whenever m_fieldMap does, because both are made only for the
        // non-many-tables shapes.
        m_fieldMap->OnOwnerChange = [this] { m_preview->FieldMapChanged(); };
        // A field read otherwise changes what every item of the source
        // offers, and the preview; the target stays as the user set it.
        m_fieldMap->OnFormChosen = [this] {
            auto* set = dynamic_cast<TNItemSourceSetController*>(m_sourceSet.get());
            bool read = false;
            TMessageService::RunShowingErrors([&] {
                TWaitCursor wait;
                if (set)
                    set->ReadOtherItems();
                m_session.SourceOptions().Refresh();
                read = true;
            });
            if (!read)
                return false;
            if (set)
                m_fieldMap->ExtraSourceFields = set->OtherItemsFields();
            if (m_preview)
                m_preview->SourceChanged();
            return true;
        };
    }
}

TNToNItemMapController* TConvertSessionViewConfiguration::ItemMap() const
{
    return dynamic_cast<TNToNItemMapController*>(m_itemMap.get());
}

// && stops at the first failure, so the field map is validated only when the dest set passes and
// only if it exists.
bool TConvertSessionViewConfiguration::ValidateTarget()
{
    return m_destSet->ValidateAll() && (!m_fieldMap || m_fieldMap->ValidateAll());
}

TConvertSessionViewConfiguration::~TConvertSessionViewConfiguration() = default;

// The refresh runs before any page updates so they see the new columns. A refresh error is shown,
// but the pages below are still told of the change.
void TConvertSessionViewConfiguration::SourceChanged()
{
    // The source's columns and first rows, read once for every page that
    // shows them.
    TMessageService::RunShowingErrors([this] {
        TWaitCursor wait;
        m_session.SourceOptions().Refresh();
    });
    m_destSet->SourceChanged();
    if (m_fieldMap) {
        if (auto* set = dynamic_cast<TNItemSourceSetController*>(m_sourceSet.get()))
            m_fieldMap->ExtraSourceFields = set->OtherItemsFields();
        m_fieldMap->SourceChanged();
    }
    if (m_preview)
        m_preview->SourceChanged();
    if (TNToNItemMapController* items = ItemMap())
        items->SourceChanged();
}

void TConvertSessionViewConfiguration::DestChanged()
{
    if (m_fieldMap)
        m_fieldMap->DestChanged();
    if (TNToNItemMapController* items = ItemMap())
        items->DestChanged();
}

// --- TConvertSessionSaveLoadAgent -------------------------------------------

std::function<QString(TConvertSession& session, QWidget* parent)> TConvertSessionSaveLoadAgent::AskFileName;

// AskFileName, when set, replaces the save dialog; that path never asks for a run script. Returns
// false on cancel, an empty name, or a file that does not exist after SaveToFile.
bool TConvertSessionSaveLoadAgent::SaveAs(QWidget* parent)
{
    QString fileName;
    QString entered;
    bool runScript = false;
    if (AskFileName) {
        entered = AskFileName(m_session, parent);
        if (entered.isEmpty())
            return false;
        fileName = TSessionManager::CheckSessionFileName(entered, m_session.DefaultExt);
    } else {
        TSessionSaveDlg dialog(TSessionManager::SaveDialogCaption(m_session), m_session.FileName, m_session.FileFilter,
                               m_session.DefaultExt, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        entered = dialog.EnteredName();
        fileName = dialog.FileName();
        runScript = dialog.MakeBatchFile();
    }
    m_session.SaveToFile(fileName);
    // Success is judged by the file existing after SaveToFile, not by any result the save returns.
    if (!QFile::exists(fileName))
        return false;
    const QString where = QFileInfo(fileName).absoluteFilePath();
    TLog::Global().Info(QStringLiteral("Session saved as ") + where);
    // A name without a folder went to the documents folder: the user is told
    // where.
    if (!entered.contains(QLatin1Char('/')) && !entered.contains(QLatin1Char('\\')))
        TMessageService::Inform(QStringLiteral("The session was saved as %1").arg(where), parent);
    // The run script is offered only when the save dialog's option was ticked and the current
    // context supplies MakeRunScript.
    if (runScript && TWizardContext::Current().MakeRunScript)
        TWizardContext::Current().MakeRunScript(where);
    return true;
}

// Every page must validate first. Then the controllers write into the session and the file is
// saved; any exception on the way is shown and returns false.
bool TConvertSessionSaveLoadAgent::SaveSession(QWidget* parent)
{
    if (!m_mapper.ValidateAll())
        return false;
    try {
        m_mapper.SaveSessionOptions();
        return SaveAs(parent);
    } catch (const std::exception& e) {
        showError(e, parent);
        return false;
    }
}

// Returns true when the wizard may close. Options are copied into the session first, so IsChanged
// also covers edits not yet committed; an empty or unchanged session closes without a question.
bool TConvertSessionSaveLoadAgent::CloseQuery(QWidget* parent)
{
    bool ask = false;
    try {
        m_mapper.SaveSessionOptions();
        ask = !m_session.IsEmpty() && m_session.IsChanged();
    } catch (const std::exception& e) {
        // Whether it changed cannot be told (a server gone away): asking
        // loses nothing.
        TLog::Global().Error(QStringLiteral("TConvertSessionSaveLoadAgent.CloseQuery, ") + QString::fromUtf8(e.what()));
        ask = true;
    }
    if (!ask)
        return true;
    TMessage question;
    question.Kind = TMessageKind::Question;
    // An unsaved session has no file name, so its description names it instead.
    question.Text = QStringLiteral("Save changed session now?\r\n")
        + (m_session.FileName.isEmpty() ? m_session.GetDescription() : m_session.FileName);
    question.Buttons = {TMessageButton::Yes, TMessageButton::No, TMessageButton::Cancel};
    question.DefaultButton = TMessageButton::Yes;
    // No closes without saving; Yes goes on to save; Cancel, or any other answer, keeps the wizard
    // open.
    switch (TMessageService::Show(question, parent)) {
    case TMessageButton::No: return true;
    case TMessageButton::Yes: break;
    default: return false;
    }
    if (!m_mapper.ValidateAll())
        return false;
    // A save window that is cancelled keeps the wizard open: nothing is lost.
    try {
        return SaveAs(parent);
    } catch (const std::exception& e) {
        showError(e, parent);
        return false;
    }
}

// The session is loaded before the mapper pushes its options into the controllers, which read them
// from the session.
void TConvertSessionSaveLoadAgent::LoadSession(const QString& fileName)
{
    m_session.LoadFromFile(fileName);
    m_mapper.LoadSessionOptions();
}

// --- TConvertWizard ---------------------------------------------------------

TConvertWizard::TConvertWizard(const QString& convertType, TWizardContext context, QWidget* parent)
    : m_context(std::move(context)), m_previousContext(nullptr)
{
    // An unknown convert type throws before the wizard context is touched, so nothing needs
    // restoring.
    m_convertType = std::make_unique<TConvertTypeOptions>(convertType);
    if (m_convertType->Shape() == TConvertShape::None)
        throw Exception(QStringLiteral("No wizard converts \"%1\"").arg(convertType));
    // Current() throws Exception when no context is set; null is then what Release restores.
    try {
        m_previousContext = &TWizardContext::Current();
    } catch (const Exception&) {
        m_previousContext = nullptr;
    }
    // Set before Build so anything consulting TWizardContext::Current, such as SaveAs's run-script
    // step, sees this wizard's context.
    TWizardContext::SetCurrent(&m_context);
    // The destructor does not run when a constructor throws, so Release frees what Build made and
    // restores the previous context before rethrowing.
    try {
        Build(parent);
    } catch (...) {
        Release();
        throw;
    }
}

void TConvertWizard::Build(QWidget* parent)
{
    TConvertSessionObjectFactory& factory = *m_context.Sessions;
    const TConvertTypeOptions& t = *m_convertType;
    const QString convertType = t.ConvertType;

    // The form is deleted only by Release. Deleting it on close would free the pages while
    // controllers and packages still point at them.
    m_form = new TConvertWizardForm(parent);
    m_form->setAttribute(Qt::WA_DeleteOnClose, false);
    const bool manyTables = t.Shape() == TConvertShape::ManyToMany;
    // Creation order is the order in m_dialogs, which Back follows: source, target, item map
    // (many-to-many only), summary, convert.
    m_source = CreateDialog(factory.SourceClassName(t.SourceType, QStringLiteral("Source")));
    m_target = CreateDialog(
        factory.DestClassName(t.DestType, manyTables ? QStringLiteral("DestSet") : QStringLiteral("Dest")));
    if (manyTables)
        m_itemMapDialog = CreateDialog(QStringLiteral("UItemMapDlg.TItemMapDlg"));
    // qobject_cast gives null for a page of the wrong kind. It is already in the form, so the
    // throw leads to Release deleting it with the form.
    m_summary = qobject_cast<TSummaryDlg*>(CreateDialog(factory.DestClassName(t.DestType, QStringLiteral("Summary"))));
    m_convert =
        qobject_cast<TConvertDlg*>(CreateDialog(factory.SourceClassName(t.SourceType, QStringLiteral("Convert"))));
    if (!m_summary || !m_convert)
        throw Exception(QStringLiteral("The summary or convert step of \"%1\" is of the wrong kind").arg(convertType));

    m_source->OnNext = [this] { SourceNext(); };
    m_target->OnNext = [this] { TargetNext(); };
    if (m_itemMapDialog)
        m_itemMapDialog->OnNext = [this] { ItemMapNext(); };
    m_summary->OnNext = [this] {
        // A reopened session comes straight here: every page is checked
        // before anything runs, and the page in error is shown.
        if (!m_config->SourceSet().ValidateAll()) {
            ShowDialog(m_source);
            return;
        }
        if (!m_config->ValidateTarget()) {
            ShowDialog(m_target);
            return;
        }
        if (m_config->ItemMap() && !m_config->ItemMap()->ValidateAll()) {
            ShowDialog(m_itemMapDialog);
            return;
        }
        ShowDialog(m_convert);
        RunConversion();
    };
    // Back and Close are wired on every page. The source page's Back is hidden because it has no
    // predecessor.
    for (TWizardDlg* d : m_dialogs) {
        d->OnBack = [this, d] { Back(d); };
        d->OnClose = [this] { CloseAll(); };
    }
    m_source->BackButton()->setVisible(false);

    // In many-to-many the field map and preview packages stay unbound, matching the controllers
    // that are not made.
    m_packages = std::make_unique<TConvertUIPackage>(factory, t);
    m_packages->SourceArea->BindControls(m_source);
    m_packages->DestArea->BindControls(m_target);
    if (manyTables) {
        m_packages->ItemMap->BindControls(m_itemMapDialog);
    } else {
        m_packages->FieldMap->BindControls(m_target);
        m_packages->Preview->BindControls(m_summary);
    }
    m_packages->RowsSelect->BindControls(m_summary);
    m_packages->Misc->BindControls(m_summary);
    m_packages->Execute->BindControls(m_convert);

    // The configuration refers to the session and packages, and the agent to the session and the
    // configuration's mapper, so they are made in this order.
    m_session = factory.NewSession(t);
    // A saved session carries the logons it was made with: it runs on its
    // own (passwords only where Save Password keeps them).
    m_session->WriteLogons = [this](const QString& fileName) {
        if (m_context.Mongo)
            m_context.Mongo->GetLogon().GetLogonOption().SaveToIniFile(fileName, QStringLiteral("SourceDB"));
        if (m_context.Target)
            m_context.Target->GetLogon().GetLogonOption().SaveToIniFile(fileName, QStringLiteral("TargetDB"));
    };
    m_config = std::make_unique<TConvertSessionViewConfiguration>(*m_session, *m_packages);
    m_agent = std::make_unique<TConvertSessionSaveLoadAgent>(*m_session, m_config->Mapper());

    // Stop, save, close and view on the convert page go to the execute controller, the agent and
    // the dest set.
    m_convert->OnStop = [this] { m_config->Execute().StopExecution(); };
    m_convert->OnSaveSession = [this] { m_agent->SaveSession(m_form); };
    m_convert->OnCloseQuery = [this] { return m_agent->CloseQuery(m_form); };
    m_convert->OnView = [this] {
        TMessageService::RunShowingErrors([this] { m_config->DestSet().ViewTarget(); }, m_form);
    };
    m_form->OnCloseRequest = [this] { return CloseRequest(); };

    // Any shape other than OneToOne reads a set of items, and its first step title says so.
    const bool set = t.Shape() != TConvertShape::OneToOne;
    if (manyTables) {
        // The run's last table is what View shows.
        m_convert->ViewButton()->setText(QStringLiteral("View Last"));
        m_form->SetSteps({QStringLiteral("Source"), QStringLiteral("Target"), QStringLiteral("Map"),
                          QStringLiteral("Summary"), QStringLiteral("Convert")},
                         {QStringLiteral("Open Source Set"), QStringLiteral("Set Target Set"),
                          QStringLiteral("Map Items"), QStringLiteral("Summary"), QStringLiteral("Convert Data")});
    } else
        m_form->SetSteps(
            {QStringLiteral("Source"), QStringLiteral("Target"), QStringLiteral("Summary"), QStringLiteral("Convert")},
            {set ? QStringLiteral("Open Source Set") : QStringLiteral("Open Source"), QStringLiteral("Set Target"),
             QStringLiteral("Summary"), QStringLiteral("Convert Data")});
}

TConvertWizard::~TConvertWizard()
{
    Release();
}

// Safe to repeat: resetting empty pointers and deleting null do nothing, and the previous context
// is restored again.
void TConvertWizard::Release()
{
    // The controllers go before the pages they are bound to.
    m_agent.reset();
    m_config.reset();
    m_session.reset();
    m_packages.reset();
    delete m_form;
    m_form = nullptr;
    TWizardContext::SetCurrent(m_previousContext);
}

// The page is created with the form as owner. Anything that is not a TWizardDlg is deleted and
// reported; on success the page is recorded in m_dialogs and added to the form.
TWizardDlg* TConvertWizard::CreateDialog(const QString& className)
{
    QObject* created = TRttiUtil::CreateComponent(className, m_form);
    auto* dialog = qobject_cast<TWizardDlg*>(created);
    if (!dialog) {
        delete created;
        throw Exception(QStringLiteral("Cast Error: TObject to TWizardDlg, Real type: ") + className);
    }
    m_dialogs.push_back(dialog);
    m_form->AddPage(dialog);
    return dialog;
}

void TConvertWizard::ShowDialog(TWizardDlg* dialog)
{
    m_form->ShowPage(dialog);
}

// Starts at the source page and blocks until the form closes.
void TConvertWizard::Run()
{
    ShowDialog(m_source);
    m_form->exec();
}

// A load failure is shown on the form's parent and the wizard is not opened. A loaded session
// opens on the summary.
void TConvertWizard::LoadSession(const QString& fileName)
{
    TLog::Global().Debug(QStringLiteral("Load session file: ") + fileName);
    try {
        TWaitCursor wait;
        m_agent->LoadSession(fileName);
    } catch (const std::exception& e) {
        showError(e, m_form->parentWidget());
        return;
    }
    m_summary->ShowSession(*m_session);
    ShowDialog(m_summary);
    m_form->exec();
}

void TConvertWizard::SourceNext()
{
    if (!m_config->SourceSet().ValidateAll())
        return;
    // A set's choice is taken now, once it is known to be usable.
    if (auto* set = dynamic_cast<TNItemSourceSetController*>(&m_config->SourceSet())) {
        try {
            set->CommitChoice();
        } catch (const std::exception& e) {
            showError(e, m_form);
            return;
        }
    }
    ShowDialog(m_target);
}

// Many-to-many moves to the item map without a field-map commit. One table commits its field map
// (present for that shape) and goes to the summary.
void TConvertWizard::TargetNext()
{
    if (!m_config->ValidateTarget())
        return;
    if (m_itemMapDialog) {
        ShowDialog(m_itemMapDialog);
        return;
    }
    try {
        m_config->FieldMap().Commit();
    } catch (const std::exception& e) {
        showError(e, m_form);
        return;
    }
    m_summary->ShowSession(*m_session);
    ShowDialog(m_summary);
}

// The item map has no commit of its own: saving every controller's options writes the mapping into
// the session before the summary shows it.
void TConvertWizard::ItemMapNext()
{
    if (!m_config->ItemMap()->ValidateAll())
        return;
    try {
        m_config->Mapper().SaveSessionOptions();
    } catch (const std::exception& e) {
        showError(e, m_form);
        return;
    }
    m_summary->ShowSession(*m_session);
    ShowDialog(m_summary);
}

// Goes to the page created before this one, so from the summary of a one-table wizard Back reaches
// the target. The first page, or an unknown one, stays put.
void TConvertWizard::Back(TWizardDlg* from)
{
    const auto it = std::find(m_dialogs.begin(), m_dialogs.end(), from);
    if (it != m_dialogs.end() && it != m_dialogs.begin())
        ShowDialog(*(it - 1));
}

bool TConvertWizard::Running() const
{
    return m_convert->Running();
}

// Options are saved before BeginRun, so a save error leaves the page idle. EndRun and RunEnded run
// on both outcomes, and on failure before the error is shown.
void TConvertWizard::RunConversion()
{
    try {
        m_config->Mapper().SaveSessionOptions();
    } catch (const std::exception& e) {
        showError(e, m_form);
        return;
    }
    m_convert->BeginRun();
    try {
        m_config->Execute().ExecuteSession();
    } catch (const std::exception& e) {
        m_convert->EndRun();
        if (m_config->ItemMap())
            m_config->ItemMap()->RunEnded();
        showError(e, m_form);
        return;
    }
    m_convert->EndRun();
    // Tables the run made are the rows' tables from now on.
    if (m_config->ItemMap())
        m_config->ItemMap()->RunEnded();
}

// m_closing stops a page's OnClose, fired while CloseNow closes the pages, from starting another
// close.
void TConvertWizard::CloseAll()
{
    if (m_closing)
        return;
    m_closing = true;
    m_form->CloseNow();
    m_closing = false;
}

// Returns false to keep the window open. Only the convert page asks about saving; other pages
// close without asking.
bool TConvertWizard::CloseRequest()
{
    if (Running()) {
        // Nothing is freed under the running loop: the run is asked to
        // stop, and the window stays until it has.
        if (TMessageService::Ask(QStringLiteral("The conversion is still running. Stop it?"), m_form))
            m_convert->StopButton()->click();
        return false;
    }
    if (m_form->CurrentPage() == m_convert)
        return m_agent->CloseQuery(m_form);
    return true;
}

// Page classes become creatable by name first. Then each item type and step name, such as Table
// and Dest, is mapped to a page stem, and Build asks for its pages by the same step names.
void RegisterWizardClasses(TConvertSessionObjectFactory& factory)
{
    RegisterSourcePageClasses();
    RegisterDestPageClasses();
    registerComponent<TOpenMongoCollectionDlg>("OpenMongoCollectionDlg");
    registerComponent<TOpenMongoQueryDlg>("OpenMongoQueryDlg");
    registerComponent<TSetTableDlg>("SetTableDlg");
    registerComponent<TPreviewSummaryDlg>("PreviewSummaryDlg");
    registerComponent<TOutputDlg>("OutputDlg");
    registerComponent<TSourceMongoCollectionListDlg>("SourceMongoCollectionListDlg");
    registerComponent<TOutputAllDlg>("OutputAllDlg");
    registerComponent<TSelectDestDBSchemaDlg>("SelectDestDBSchemaDlg");
    registerComponent<TItemMapDlg>("ItemMapDlg");
    registerComponent<TSimpleSummaryDlg>("SimpleSummaryDlg");
    RegisterSetPageClasses();
    factory.RegisterClass(QStringLiteral("MongoCollection"), QStringLiteral("Source"),
                          QStringLiteral("OpenMongoCollectionDlg"));
    factory.RegisterClass(QStringLiteral("MongoQuery"), QStringLiteral("Source"), QStringLiteral("OpenMongoQueryDlg"));
    factory.RegisterClass(QStringLiteral("Table"), QStringLiteral("Dest"), QStringLiteral("SetTableDlg"));
    factory.RegisterClass(QStringLiteral("Table"), QStringLiteral("Summary"), QStringLiteral("PreviewSummaryDlg"));
    factory.RegisterClass(QStringLiteral("MongoCollection"), QStringLiteral("Convert"), QStringLiteral("OutputDlg"));
    factory.RegisterClass(QStringLiteral("MongoQuery"), QStringLiteral("Convert"), QStringLiteral("OutputDlg"));
    factory.RegisterClass(QStringLiteral("MongoCollectionSet"), QStringLiteral("Source"),
                          QStringLiteral("SourceMongoCollectionListDlg"));
    factory.RegisterClass(QStringLiteral("MongoCollectionSet"), QStringLiteral("Convert"),
                          QStringLiteral("OutputAllDlg"));
    factory.RegisterClass(QStringLiteral("TableSet"), QStringLiteral("DestSet"),
                          QStringLiteral("SelectDestDBSchemaDlg"));
    factory.RegisterClass(QStringLiteral("TableSet"), QStringLiteral("Summary"), QStringLiteral("SimpleSummaryDlg"));
}
