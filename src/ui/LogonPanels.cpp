/*
 * Logon panels that edit one connection's settings in a generated form and connect it, for a
 * MongoDB source and a PostgreSQL target. The base class finds the shared controls by object name,
 * copies values between those widgets and a logon option through TLogonFields, runs the Connect
 * button and fills the database drop-down, and shows a coloured status label. Subclasses supply
 * the connection, the option, how settings are shown and stored, how database names are fetched
 * and the help page. Each constructor keeps the same order: setupUi, BindControls, default fields,
 * SetFormUseMode to wire the signals, then LoadRecentConnections, which may replace the defaults
 * with the last used entry.
 */
#include "ui/LogonPanels.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "platform/PgConnection.h"
#include "platform/SSHConnection.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "ui/DropDownComboBox.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"
#include "ui_MongoLogonForm.h"
#include "ui_PostgresLogonForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

// Status colours that read on light and dark palettes alike.
QColor toneColor(TStatusTone tone, const QPalette& palette)
{
    // Lightness runs 0 to 255 in Qt, so a window colour below the midpoint counts as a dark theme,
    // and a lighter green or red is chosen to stay readable on it.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (tone) {
    case TStatusTone::Good: return dark ? QColor(0x6f, 0xd0, 0x6f) : QColor(0x1b, 0x7a, 0x1b);
    case TStatusTone::Bad: return dark ? QColor(0xff, 0x7a, 0x7a) : QColor(0xc0, 0x1c, 0x1c);
    case TStatusTone::Plain: break;
    }
    // Plain, and any tone the switch does not return for, uses the palette's normal text colour.
    return palette.color(QPalette::WindowText);
}

// Says on a Save Password box where a ticked one keeps the password.
void explainSaving(QCheckBox* box)
{
    // The tooltip depends on where the option layer reports that saved passwords are kept, so it
    // is computed each time a box is explained rather than being fixed in the form.
    const QString where = TLogonOption::SavedPasswordKeeping() == TLogonOption::TPasswordKeeping::SecretService
        ? QObject::tr("Kept in the desktop's keyring (Secret Service). A session file saved with it carries the "
                      "password enciphered, which is obfuscation only: anyone who has the file can read it.")
        : QObject::tr("Kept in Tarnwell's settings file, enciphered, which is obfuscation only: anyone who has "
                      "the file can read the password. No desktop keyring (Secret Service) answers.");
    box->setToolTip(where);
    // The same text is set as the accessible description, so screen readers give the explanation
    // that the tooltip shows.
    box->setAccessibleDescription(where);
}

} // namespace

// --- TLogonPanel ---------------------------------------------------------------

TLogonPanel::TLogonPanel(QWidget* parent) : QWidget(parent) {}

TLogonPanel::~TLogonPanel() = default;

template <typename T>
T* TLogonPanel::Control(const char* name) const
{
    // Searches the whole child tree by object name, so the control may sit at any depth in the
    // generated form.
    T* control = findChild<T*>(QString::fromLatin1(name));
    // A missing control is a mismatch between the form and the code, so it fails at construction
    // with the control's name and the panel's objectName instead of leaving a null pointer to
    // crash later.
    if (!control)
        throw Exception(QStringLiteral("Can not find '") + QString::fromLatin1(name) + QStringLiteral("' in '")
                        + objectName() + QStringLiteral("'"));
    return control;
}

void TLogonPanel::BindControls()
{
    // Must run after setupUi: before that the named children do not exist, and Control throws on
    // the first one.
    m_lblConnect = Control<QLabel>("lblConnect");
    m_btnConnect = Control<QPushButton>("btnConnect");
    m_btnHelp = Control<QPushButton>("btnHelp");
    m_cbbRecent = Control<QComboBox>("cbbRecentDatabases");
    m_edServer = Control<QLineEdit>("edServer");
    m_edtPort = Control<QSpinBox>("edtPort");
    m_edUsername = Control<QLineEdit>("edUsername");
    m_edPassword = Control<QLineEdit>("edPassword");
    m_chkSavePassword = Control<QCheckBox>("chkSavePassword");
    // The base Save Password box gets the keyring-or-settings explanation here, and the PostgreSQL
    // panel does the same for its SSH box.
    explainSaving(m_chkSavePassword);
    m_cbbDatabase = Control<TDropDownComboBox>("cbbDatabase");
    m_edConnection = Control<QLineEdit>("edConnection");
    // Turns off thousands separators so a port such as 27017 is not shown with a grouping mark.
    m_edtPort->setGroupSeparatorShown(false);
    // Lists as wide as the fields around them: a long connection name or
    // database name stays readable.
    for (QComboBox* list : {m_cbbRecent, static_cast<QComboBox*>(m_cbbDatabase)}) {
        list->setSizePolicy(QSizePolicy::Expanding, list->sizePolicy().verticalPolicy());
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // With the Expanding policy the lists take the row's spare width, while at least 16
        // characters stay visible even when the list is empty.
        list->setMinimumContentsLength(16);
    }
}

void TLogonPanel::SetFormUseMode(TFormUseMode mode)
{
    m_useMode = mode;
    // m_bound makes the signal wiring happen once; a later call only changes the mode, so repeated
    // calls never connect Connect or FillDatabaseList twice.
    if (m_bound)
        return;
    m_bound = true;
    connect(m_btnConnect, &QPushButton::clicked, this, [this] { Connect(); });
    connect(m_btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
    // The database list is filled just before its popup opens, so the server is only asked when
    // the user actually drops the list down.
    connect(m_cbbDatabase, &TDropDownComboBox::aboutToShowPopup, this, [this] { FillDatabaseList(); });
    connect(m_cbbRecent, &QComboBox::currentIndexChanged, this, [this](int index) { RecentChosen(index); });
}

void TLogonPanel::LoadRecentConnections()
{
    const QStringList names = Option().GetRecentNames();
    {
        // Signals are blocked so that clearing and refilling does not fire RecentChosen for each
        // index change; the chosen entry is loaded once, explicitly, below.
        const QSignalBlocker block(m_cbbRecent);
        m_cbbRecent->clear();
        m_cbbRecent->addItems(names);
    }
    // With no saved connections the fields keep the defaults shown by the constructor, except that
    // the server becomes localhost.
    if (names.isEmpty()) {
        m_edServer->setText(QStringLiteral("localhost"));
        return;
    }
    const QString last = Option().GetLastName(Role());
    // The last name is remembered per Role, so the Mongo panel ("Source") and a panel with an
    // empty role can each restore their own last entry; an unknown name falls back to the first
    // entry.
    const int at = names.indexOf(last);
    {
        const QSignalBlocker block(m_cbbRecent);
        m_cbbRecent->setCurrentIndex(at >= 0 ? at : 0);
    }
    // The blocked setCurrentIndex did not trigger RecentChosen, so the option is loaded and shown
    // here by hand.
    Option().LoadFromRegistry(m_cbbRecent->currentText());
    ShowSettings();
}

void TLogonPanel::RecentChosen(int index)
{
    // A clear or an empty list reports index -1; there is then no entry to load.
    if (index < 0)
        return;
    Option().LoadFromRegistry(m_cbbRecent->itemText(index));
    ShowSettings();
}

void TLogonPanel::SetStatus(TLogonStatus status)
{
    m_status = status;
    m_lblConnect->setText(LogonStatusText(status));
    QPalette palette = m_lblConnect->palette();
    // Dark or light is judged from the panel's own palette, but only the label's WindowText is
    // changed, so the label keeps the rest of its palette.
    palette.setColor(QPalette::WindowText, toneColor(LogonStatusTone(status), this->palette()));
    m_lblConnect->setPalette(palette);
}

void TLogonPanel::UpdateStatus()
{
    SetStatus(IsConnected() ? TLogonStatus::Connected : TLogonStatus::NotConnected);
}

bool TLogonPanel::ValidateInput()
{
    // A connection string or connection options may name the server.
    if (!m_edServer->text().trimmed().isEmpty() || !m_edConnection->text().trimmed().isEmpty())
        return true;
    // Only when both the server field and the connection field are blank after trimming;
    // whitespace alone counts as blank.
    TMessageService::Warn(QStringLiteral("Please input Server."), this);
    m_edServer->setFocus();
    return false;
}

void TLogonPanel::Connect()
{
    if (!ValidateInput())
        return;
    SetStatus(TLogonStatus::Connecting);
    // Connecting blocks the event loop, so the label is painted now; otherwise the Connecting text
    // would never appear before the result replaces it.
    m_lblConnect->repaint();
    QString failure;
    {
        // The wait cursor is scoped to this block, so the normal cursor is back before any error
        // box below.
        const TWaitCursor wait;
        try {
            // The hooks run in order: BeforeConnect, then OpenConnection, which stores the fields
            // into the option and connects.
            BeforeConnect();
            OpenConnection();
            // OpenConnection can return without throwing and still leave the connection closed, so
            // that case is turned into a failure too.
            if (!IsConnected())
                throw Exception(QStringLiteral("The server closed the connection."));
        } catch (const std::exception& e) {
            // The subclass suffix is appended to the exception text; only when both are empty does
            // the generic Cannot Connect. text remain.
            failure = ExceptionMessage(e) + GetErrorSuffix();
            if (failure.isEmpty())
                failure = QStringLiteral("Cannot Connect.");
        }
    }
    if (failure.isEmpty()) {
        // The fields are snapshotted only on success, so FieldsChangedSinceConnect compares
        // against what actually connected.
        m_connectedFields = Fields();
        SetStatus(TLogonStatus::Connected);
        return;
    }
    SetStatus(TLogonStatus::CannotConnect);
    // The failure is logged first and then shown, so it is kept even if the message box is
    // dismissed without being read.
    TLog::Global().Error(failure);
    TMessageService::ShowError(failure, this);
}

void TLogonPanel::FillDatabaseList()
{
    // A second drop-down with unchanged text reuses the list. For example, after a fill that left
    // "sales" selected, opening it again asks nothing, but typing "sales2" fetches again.
    if (m_listFilled && m_cbbDatabase->currentText() == m_filledText)
        return;
    if (!ValidateInput())
        return;
    const QString text = m_cbbDatabase->currentText();
    // The fields are read as typed rather than from the stored option, so the list matches what
    // the user would connect with, even before Connect.
    const TLogonFields typed = Fields();
    QStringList names;
    QString failure;
    {
        const TWaitCursor wait;
        try {
            names = FetchDatabaseNames(typed);
        } catch (const std::exception& e) {
            failure = ExceptionMessage(e);
        }
    }
    // On a failed fetch the old list and text stay, and m_listFilled is not set, so the next
    // drop-down tries again.
    if (!failure.isEmpty()) {
        TLog::Global().Error(failure);
        TMessageService::ShowError(failure, this);
        return;
    }
    {
        // Signals are blocked while the items are replaced, so nothing listening to the database
        // list reacts to the clear and refill.
        const QSignalBlocker block(m_cbbDatabase);
        m_cbbDatabase->clear();
        m_cbbDatabase->addItems(names);
        if (!names.isEmpty()) {
            const int at = names.indexOf(text);
            // The typed text is kept selected if the server knows it; otherwise the first database
            // is chosen.
            m_cbbDatabase->setCurrentIndex(at >= 0 ? at : 0);
        } else {
            // With no databases returned the user's text is put back, since clear() emptied the
            // edit text.
            m_cbbDatabase->setEditText(text);
        }
    }
    // The current text after the fill is recorded, so this result is reused until the user types
    // something else.
    m_filledText = m_cbbDatabase->currentText();
    m_listFilled = true;
}

bool TLogonPanel::FieldsChangedSinceConnect() const
{
    // Every field of Fields() is compared, including the password and, on the PostgreSQL panel,
    // the SSH fields; while disconnected this is always false.
    return IsConnected() && Fields() != m_connectedFields;
}

void TLogonPanel::RefreshRecentList()
{
    const QStringList names = Option().GetRecentNames();
    // Signals stay blocked for the whole refill, so RecentChosen never fires and the fields on
    // screen are not reloaded.
    const QSignalBlocker block(m_cbbRecent);
    const QString shown = m_cbbRecent->currentText();
    m_cbbRecent->clear();
    m_cbbRecent->addItems(names);
    const QString last = Option().GetLastName(Role());
    // The entry shown before the refill is preferred, and the remembered last name is used only
    // when nothing was shown.
    const int at = names.indexOf(shown.isEmpty() ? last : shown);
    // If neither name is in the new list, indexOf gives -1 and the list is left with no current
    // item.
    m_cbbRecent->setCurrentIndex(at >= 0 ? at : names.indexOf(last));
}

QWidget* TLogonPanel::FirstField() const
{
    return m_edServer;
}

TLogonFields TLogonPanel::CommonFields() const
{
    TLogonFields f;
    f.Server = m_edServer->text();
    f.Port = m_edtPort->value();
    f.Username = m_edUsername->text();
    f.Password = m_edPassword->text();
    f.SavePassword = m_chkSavePassword->isChecked();
    f.Database = m_cbbDatabase->currentText();
    f.Connection = m_edConnection->text();
    return f;
}

void TLogonPanel::ShowCommonFields(const TLogonFields& f)
{
    m_edServer->setText(f.Server);
    m_edtPort->setValue(f.Port);
    m_edUsername->setText(f.Username);
    m_edPassword->setText(f.Password);
    m_chkSavePassword->setChecked(f.SavePassword);
    m_edConnection->setText(f.Connection);
    // Signals are blocked so setting the database text does not reach listeners on the list while
    // the settings are shown.
    const QSignalBlocker block(m_cbbDatabase);
    m_cbbDatabase->setEditText(f.Database);
}

// --- TMongoLogonForm -------------------------------------------------------------

TMongoLogonForm::TMongoLogonForm(TMongoLogon& logon, QWidget* parent)
    : TLogonPanel(parent), m_logon(logon), m_ui(std::make_unique<Ui::TMongoLogonForm>())
{
    m_ui->setupUi(this);
    BindControls();
    // The defaults are shown before the recent connections load, so they remain only when there is
    // no saved entry.
    ShowCommonFields(TLogonFields::MongoDefaults());
    // Wires the buttons and lists; it must come after BindControls, whose pointers the connections
    // use.
    SetFormUseMode(TFormUseMode::fumMultiLogon);
    LoadRecentConnections();
}

TMongoLogonForm::~TMongoLogonForm() = default;

bool TMongoLogonForm::IsConnected() const
{
    return m_logon.IsConnected();
}

TLogonOption& TMongoLogonForm::Option() const
{
    return m_logon.GetLogonOption();
}

void TMongoLogonForm::ShowSettings()
{
    ShowCommonFields(LogonFieldsOf(m_logon.GetLogonOption()));
}

void TMongoLogonForm::StoreSettings()
{
    StoreLogonFields(CommonFields(), m_logon.GetLogonOption());
}

void TMongoLogonForm::OpenConnection()
{
    // The typed fields go into the live option first, since AssignToConnection reads from that
    // option.
    StoreSettings();
    TMongoLogonOption& option = m_logon.GetLogonOption();
    TMongoConnection& connection = m_logon.Connection();
    option.AssignToConnection(connection);
    try {
        connection.Connect();
    } catch (const std::exception& e) {
        // Only an exception whose trimmed text is exactly that message is swallowed; the
        // IsConnected check below then decides whether the connect worked, and any other error is
        // rethrown.
        if (ExceptionMessage(e).trimmed() != QLatin1String("The operation completed successfully"))
            throw;
    }
    // A connection that did not open is neither saved nor made the last used entry; Connect then
    // reports it as closed by the server.
    if (!connection.IsConnected())
        return;
    const QString name = m_logon.GetConnectionName();
    option.SaveToRegistry(name);
    // The entry is saved under the connection's name and remembered as the last one for the
    // "Source" role, which LoadRecentConnections restores next time.
    option.SetLastName(name, Role());
}

QStringList TMongoLogonForm::FetchDatabaseNames(const TLogonFields& fields)
{
    // A connection and settings of their own: the panel's may be the live ones.
    TMongoLogonOption settings;
    // The option and connection are local and separate from the live ones, so listing databases
    // never changes or disconnects the panel's own connection.
    StoreLogonFields(fields, settings);
    TMongoConnection probe;
    settings.AssignToConnection(probe);
    // The probe always opens the admin database, which lists databases whatever database the user
    // typed.
    probe.Database = QStringLiteral("admin");
    probe.Connect();
    // The probe is a local, so its connection goes away when this returns, right after the names
    // are read.
    return TMongoDictionary(&probe).GetDatabaseNames();
}

void TMongoLogonForm::ShowHelp()
{
    TDesktop::Open(TDesktop::HelpPage(QStringLiteral("logon.html"), QStringLiteral("mongodb")));
}

// --- TDBLogonForm / TPostgresLogonForm -------------------------------------------

TDBLogonForm::TDBLogonForm(TDBLogon& logon, QWidget* parent) : TLogonPanel(parent), m_logon(logon)
{
    // An unknown SSH host key is the user's to accept (with the normal
    // cursor while the question is up).
    m_logon.Tunnel().ConfirmHostKey = [this](const QString& question) {
        // The question may come during a connect that shows a wait cursor, so the normal cursor is
        // put back while the user answers.
        const TNormalCursor normal;
        return TMessageService::Ask(question, this);
    };
}

TDBLogonForm::~TDBLogonForm()
{
    // The callback captures this panel, so it is cleared here to stop the tunnel from calling into
    // a destroyed panel.
    m_logon.Tunnel().ConfirmHostKey = nullptr;
}

bool TDBLogonForm::IsConnected() const
{
    // Reads the connection's state, not the status label, so it is right even after a connect made
    // elsewhere.
    return m_logon.Connection().Connected();
}

TLogonOption& TDBLogonForm::Option() const
{
    return m_logon.GetLogonOption();
}

void TDBLogonForm::OpenConnection()
{
    // The fields are stored into the logon option before connecting, because the logon connects
    // from that option.
    StoreSettings();
    m_logon.Connect();
}

TPostgresLogonForm::TPostgresLogonForm(TDBLogon& logon, QWidget* parent)
    : TDBLogonForm(logon, parent), m_ui(std::make_unique<Ui::TPostgresLogonForm>())
{
    m_ui->setupUi(this);
    BindControls();
    // The SSH port, like the database port, shows no thousands separators.
    m_ui->edtSSHPort->setGroupSeparatorShown(false);
    // The SSH Save Password box gets the same tooltip as the main one, since both keep a password
    // the same way.
    explainSaving(m_ui->chkSSHSavePassword);
    // Ticking or clearing Use SSH enables or disables the SSH fields at once.
    connect(m_ui->chkUseSSH, &QCheckBox::toggled, this, [this] { UpdateSSHFields(); });
    const TLogonFields defaults = TLogonFields::PostgresDefaults();
    ShowCommonFields(defaults);
    m_ui->chkUseUnicode->setChecked(defaults.UseUnicode);
    // Brings the SSH fields' enabled state into line with the default Use SSH box, since
    // setChecked may not have changed the box and so may not have emitted toggled.
    UpdateSSHFields();
    SetFormUseMode(TFormUseMode::fumMultiLogon);
    LoadRecentConnections();
}

TPostgresLogonForm::~TPostgresLogonForm() = default;

void TPostgresLogonForm::UpdateSSHFields()
{
    const bool on = m_ui->chkUseSSH->isChecked();
    // The SSH fields keep their values while disabled and are still stored, so turning SSH back on
    // restores them.
    for (QWidget* w : {static_cast<QWidget*>(m_ui->edtSSHHost), static_cast<QWidget*>(m_ui->edtSSHPort),
                       static_cast<QWidget*>(m_ui->edtSSHUserName), static_cast<QWidget*>(m_ui->edtSSHPassword),
                       static_cast<QWidget*>(m_ui->chkSSHSavePassword)})
        w->setEnabled(on);
}

void TPostgresLogonForm::ShowSettings()
{
    // The option must really be a TPostgresDBLogonOption, since a static_cast does no check; this
    // panel's logon is expected to hold one.
    const auto& option = static_cast<const TPostgresDBLogonOption&>(m_logon.GetLogonOption());
    const TLogonFields f = LogonFieldsOf(option);
    ShowCommonFields(f);
    m_ui->chkUseUnicode->setChecked(f.UseUnicode);
    m_ui->chkUseSSH->setChecked(f.UseSSH);
    m_ui->edtSSHHost->setText(f.SSHHost);
    m_ui->edtSSHPort->setValue(f.SSHPort);
    m_ui->edtSSHUserName->setText(f.SSHUserName);
    m_ui->edtSSHPassword->setText(f.SSHPassword);
    m_ui->chkSSHSavePassword->setChecked(f.SSHSavePassword);
    // Called again because setChecked on Use SSH emits toggled only when the value changes.
    UpdateSSHFields();
}

void TPostgresLogonForm::StoreSettings()
{
    // Uses Fields() rather than CommonFields(), so Use Unicode and the SSH settings are stored
    // with the rest.
    StoreLogonFields(Fields(), static_cast<TPostgresDBLogonOption&>(m_logon.GetLogonOption()));
}

QStringList TPostgresLogonForm::FetchDatabaseNames(const TLogonFields& fields)
{
    TPostgresDBLogonOption settings;
    // A fresh option filled from the typed fields is passed to the logon, so the list reflects the
    // fields as typed rather than the stored settings.
    StoreLogonFields(fields, settings);
    return m_logon.FetchDatabases(settings);
}

TLogonFields TPostgresLogonForm::Fields() const
{
    TLogonFields f = CommonFields();
    // The common fields come first and the panel's own fields are added on top, so
    // FieldsChangedSinceConnect and StoreSettings see them all.
    f.UseUnicode = m_ui->chkUseUnicode->isChecked();
    f.UseSSH = m_ui->chkUseSSH->isChecked();
    f.SSHHost = m_ui->edtSSHHost->text();
    f.SSHPort = m_ui->edtSSHPort->value();
    f.SSHUserName = m_ui->edtSSHUserName->text();
    f.SSHPassword = m_ui->edtSSHPassword->text();
    f.SSHSavePassword = m_ui->chkSSHSavePassword->isChecked();
    return f;
}

void TPostgresLogonForm::ShowHelp()
{
    TDesktop::Open(TDesktop::HelpPage(QStringLiteral("logon.html"), QStringLiteral("postgresql")));
}
