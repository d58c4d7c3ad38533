#include "ui/MongoToDBLogonForm.h"

#include "mongo/MongoLogon.h"
#include "platform/PgConnection.h"
#include "postgres/DBLogon.h"
#include "ui/LogonPanels.h"
#include "ui/MessageService.h"
#include "ui_MongoToDBLogonForm.h"

#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

TMongoToDBLogonForm::TMongoToDBLogonForm(TMongoLogon& mongo, TDBLogon& target, const QString& providerName,
                                         QWidget* parent)
    : QDialog(parent),
      m_mongo(mongo),
      m_target(target),
      m_provider(providerName),
      m_ui(std::make_unique<Ui::TMongoToDBLogonForm>())
{
    m_ui->setupUi(this);
    m_mongoPanel = new TMongoLogonForm(mongo, m_ui->tsSource);
    m_mongoPanel->setObjectName(QStringLiteral("TMongoLogonForm"));
    m_ui->tsSource->layout()->addWidget(m_mongoPanel);
    m_targetPanel = new TPostgresLogonForm(target, m_ui->tsDest);
    m_targetPanel->setObjectName(QStringLiteral("TPostgresLogonForm"));
    m_ui->tsDest->layout()->addWidget(m_targetPanel);
    m_ui->pgcDB->setTabText(0, QStringLiteral("Mongo (Source)"));
    m_ui->pgcDB->setTabText(1, m_provider + QStringLiteral(" (Target)"));
    setWindowTitle(QStringLiteral("Tarnwell Logon"));
    connect(m_ui->btConnect, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(m_ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
}

TMongoToDBLogonForm::~TMongoToDBLogonForm() = default;

bool TMongoToDBLogonForm::BothConnected() const
{
    return m_mongo.IsConnected() && m_target.Connection().Connected();
}

bool TMongoToDBLogonForm::Execute()
{
    exec();
    return BothConnected();
}

void TMongoToDBLogonForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    m_mongoPanel->UpdateStatus();
    m_targetPanel->UpdateStatus();
}

void TMongoToDBLogonForm::OkClicked()
{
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
    const bool source = m_ui->pgcDB->currentIndex() == 0;
    TDesktop::Open(TDesktop::HelpPage(QStringLiteral("logon.html"),
                                      source ? QStringLiteral("mongodb") : QStringLiteral("postgresql")));
}
