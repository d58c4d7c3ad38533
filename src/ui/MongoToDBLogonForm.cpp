/*
 * A logon dialog with two tabs: a MongoDB panel for the source and a Postgres panel for the
 * target. Each panel is bound to a logon object the caller passes by reference. Tab captions get
 * Alt+letters that none of the panels' labels or buttons use. The default button follows the front
 * tab: its panel's connect button until that side is connected, then the dialog's Connect.
 * OkClicked reconnects sides whose fields were edited and accepts only when both are connected.
 * Execute reports the connection state however the dialog was closed.
 */
#include "ui/MongoToDBLogonForm.h"

#include "mongo/MongoLogon.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "ui/LogonPanels.h"
#include "ui/MessageService.h"
#include "ui_MongoToDBLogonForm.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

// Letters are compared in upper case, so "m" and "M" clash. For example, if the panels already use
// M, "Mongo (Source)" becomes "M&ongo (Source)".
QString WithFreeMnemonic(const QString& caption, const QList<QWidget*>& owners, const QString& alsoTaken)
{
    QSet<QChar> used;
    // From alsoTaken, only the letter after its first '&' is reserved.
    if (const qsizetype at = alsoTaken.indexOf(QLatin1Char('&')); at >= 0 && at + 1 < alsoTaken.size())
        used.insert(alsoTaken.at(at + 1).toUpper());
    for (QWidget* owner : owners) {
        QStringList texts;
        // findChildren searches all descendants, so the controls nested inside each panel count
        // too.
        for (const QLabel* label : owner->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QAbstractButton* button : owner->findChildren<QAbstractButton*>())
            texts.append(button->text());
        for (const QString& text : texts) {
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            // Only each text's first '&' is looked at, and "&&" (a literal ampersand) reserves no
            // letter.
            if (at >= 0 && at + 1 < text.size() && text.at(at + 1) != QLatin1Char('&'))
                used.insert(text.at(at + 1).toUpper());
        }
    }
    // Only letters can become the Alt key; spaces, digits and parentheses are skipped.
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption.at(i).isLetter() && !used.contains(caption.at(i).toUpper()))
            return caption.left(i) + QLatin1Char('&') + caption.mid(i);
    return caption;
}

TMongoToDBLogonForm::TMongoToDBLogonForm(TMongoLogon& mongo, TDBLogon& target, const QString& providerName,
                                         QWidget* parent)
    : QDialog(parent),
      m_mongo(mongo),
      m_target(target),
      m_provider(providerName),
      m_ui(std::make_unique<Ui::TMongoToDBLogonForm>())
{
    m_ui->setupUi(this);
    // The panels are children of the tab pages, so Qt deletes them with the dialog; the raw
    // pointers own nothing.
    m_mongoPanel = new TMongoLogonForm(mongo, m_ui->tsSource);
    m_mongoPanel->setObjectName(QStringLiteral("TMongoLogonForm"));
    m_ui->tsSource->layout()->addWidget(m_mongoPanel);
    m_targetPanel = new TPostgresLogonForm(target, m_ui->tsDest);
    m_targetPanel->setObjectName(QStringLiteral("TPostgresLogonForm"));
    m_ui->tsDest->layout()->addWidget(m_targetPanel);
    // Each tab takes an Alt+letter that no control of either page uses.
    const QList<QWidget*> pages{m_mongoPanel, m_targetPanel};
    // The source caption is computed first and passed as alsoTaken, so the target tab cannot pick
    // the same letter.
    const QString source = WithFreeMnemonic(QStringLiteral("Mongo (Source)"), pages);
    m_ui->pgcDB->setTabText(0, source);
    m_ui->pgcDB->setTabText(1, WithFreeMnemonic(m_provider + QStringLiteral(" (Target)"), pages, source));
    setWindowTitle(QStringLiteral("Tarnwell Logon"));
    // Keyboard order: the page's fields first, the window's buttons last.
    QWidget::setTabOrder(m_targetPanel->ConnectButton(), m_ui->btnHelp);
    QWidget::setTabOrder(m_ui->btnHelp, m_ui->btConnect);
    QWidget::setTabOrder(m_ui->btConnect, m_ui->btCancel);
    // The default is recomputed when the tab changes and after either connect click, since either
    // can change which side is connected.
    connect(m_ui->pgcDB, &QTabWidget::currentChanged, this, [this] { UpdateDefaultButton(); });
    for (TLogonPanel* panel : {static_cast<TLogonPanel*>(m_mongoPanel), static_cast<TLogonPanel*>(m_targetPanel)})
        connect(panel->ConnectButton(), &QPushButton::clicked, this, [this] { UpdateDefaultButton(); });
    connect(m_ui->btConnect, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(m_ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
}

TMongoToDBLogonForm::~TMongoToDBLogonForm() = default;

bool TMongoToDBLogonForm::BothConnected() const
{
    // Asks the logon objects themselves, not the panels' status.
    return m_mongo.IsConnected() && m_target.Connection().Connected();
}

bool TMongoToDBLogonForm::Execute()
{
    // The exec result is ignored: Cancel pressed after both sides connected still returns true.
    exec();
    return BothConnected();
}

void TMongoToDBLogonForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring the window. They skip the
    // refresh so typed fields and focus stay as they were.
    if (event->spontaneous())
        return;
    m_mongoPanel->RefreshRecentList();
    m_targetPanel->RefreshRecentList();
    m_mongoPanel->UpdateStatus();
    m_targetPanel->UpdateStatus();
    UpdateDefaultButton();
    // Focus goes to the first field of whichever tab is in front.
    CurrentPanel()->FirstField()->setFocus();
}

TLogonPanel* TMongoToDBLogonForm::CurrentPanel() const
{
    // Tab 0 is the MongoDB page; any other index means the target page.
    return m_ui->pgcDB->currentIndex() == 0 ? static_cast<TLogonPanel*>(m_mongoPanel)
                                            : static_cast<TLogonPanel*>(m_targetPanel);
}

void TMongoToDBLogonForm::UpdateDefaultButton()
{
    // Enter connects the page in front until it is connected, then means Ok.
    TLogonPanel* panel = CurrentPanel();
    const bool connectFirst = panel->Status() != TLogonStatus::Connected;
    // Both connect buttons are cleared first, so only one button is ever the default.
    m_mongoPanel->ConnectButton()->setDefault(false);
    m_targetPanel->ConnectButton()->setDefault(false);
    panel->ConnectButton()->setDefault(connectFirst);
    m_ui->btConnect->setDefault(!connectFirst);
}

void TMongoToDBLogonForm::OkClicked()
{
    // A side whose fields were changed after it connected connects again
    // with what is typed now, so the window never opens another database
    // than the one shown.
    for (TLogonPanel* panel : {static_cast<TLogonPanel*>(m_mongoPanel), static_cast<TLogonPanel*>(m_targetPanel)}) {
        // MongoDB is checked before the target. A reconnect that fails leaves the dialog open and
        // skips the other side.
        if (panel->FieldsChangedSinceConnect()) {
            panel->Connect();
            if (panel->Status() != TLogonStatus::Connected)
                return;
        }
    }
    // Switches to the side that is missing, MongoDB first, before telling the user.
    if (!m_mongo.IsConnected()) {
        m_ui->pgcDB->setCurrentIndex(0);
        TMessageService::Inform(QStringLiteral("Please log on to MongoDB"), this);
        return;
    }
    if (!m_target.Connection().Connected()) {
        m_ui->pgcDB->setCurrentIndex(1);
        TMessageService::Inform(QStringLiteral("Please log on to target ") + m_provider, this);
        return;
    }
    accept();
}

void TMongoToDBLogonForm::ShowHelp()
{
    // The help anchor follows the tab in front.
    const bool source = CurrentPanel() == m_mongoPanel;
    TDesktop::Open(TDesktop::HelpPage(QStringLiteral("logon.html"),
                                      source ? QStringLiteral("mongodb") : QStringLiteral("postgresql")));
}
