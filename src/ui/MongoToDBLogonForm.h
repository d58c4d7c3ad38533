#pragma once

#include <QDialog>

#include <memory>

class TDBLogon;
class TMongoLogon;
class TLogonPanel;
class TMongoLogonForm;
class TPostgresLogonForm;
class QShowEvent;

namespace Ui {
class TMongoToDBLogonForm;
}

// The caption with '&' before its first letter that no label or button of
// the owners uses as its Alt+letter, nor the caption alsoTaken (unchanged
// when every letter is taken).
QString WithFreeMnemonic(const QString& caption, const QList<QWidget*>& owners, const QString& alsoTaken = {});

// The one logon window: a MongoDB page and a target database page, each with
// its own panel and connect button. "Ok" closes it only when both sides are
// connected.
class TMongoToDBLogonForm : public QDialog {
    Q_OBJECT
public:
    TMongoToDBLogonForm(TMongoLogon& mongo, TDBLogon& target, const QString& providerName, QWidget* parent = nullptr);
    ~TMongoToDBLogonForm() override;

    // Shows the window modally; true when both connections are connected
    // once it closes.
    bool Execute();

    TMongoLogonForm& MongoPanel() const { return *m_mongoPanel; }
    TPostgresLogonForm& TargetPanel() const { return *m_targetPanel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OkClicked();
    void UpdateDefaultButton();
    TLogonPanel* CurrentPanel() const;
    void ShowHelp();
    bool BothConnected() const;

    TMongoLogon& m_mongo;
    TDBLogon& m_target;
    QString m_provider;
    std::unique_ptr<Ui::TMongoToDBLogonForm> m_ui;
    TMongoLogonForm* m_mongoPanel;
    TPostgresLogonForm* m_targetPanel;
};
