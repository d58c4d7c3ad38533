#pragma once

#include "ui/WindowRules.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TDBLogon;
class TDropDownComboBox;
class TLogonOption;
class TMongoLogon;

namespace Ui {
class TMongoLogonForm;
class TPostgresLogonForm;
} // namespace Ui

// How a logon panel is used; the combined logon window uses fumMultiLogon.
enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

// A logon panel: edits one connection's settings and connects that one
// connection. The panel's form must own the controls it finds by name
// (lblConnect, btnConnect, btnHelp, cbbRecentDatabases and the fields);
// a missing one raises "Can not find '<name>' in '<form>'".
class TLogonPanel : public QWidget {
    Q_OBJECT
public:
    ~TLogonPanel() override;

    void SetFormUseMode(TFormUseMode mode);
    TFormUseMode FormUseMode() const { return m_useMode; }

    // Fills the recent list and shows the last used entry (or the first).
    void LoadRecentConnections();
    // The status label from the connection's state.
    void UpdateStatus();
    TLogonStatus Status() const { return m_status; }
    virtual bool IsConnected() const = 0;

    // The Connect button: settings from the fields, connect, remember the
    // connection in the recent list. A failure says "Cannot Connect." and
    // shows the server's message.
    void Connect();
    // The database list dropping down: asks the server on a connection of its
    // own from the fields as typed (the panel's connection and its settings
    // stay as they are), unless the database text is the one of the last fill.
    void FillDatabaseList();
    // Connected, but with other fields than the ones typed now.
    bool FieldsChangedSinceConnect() const;
    // The recent list again (it may have grown since the panel was made),
    // keeping the fields as they are.
    void RefreshRecentList();
    // The field a user starts typing in.
    QWidget* FirstField() const;
    QPushButton* ConnectButton() const { return m_btnConnect; }

protected:
    explicit TLogonPanel(QWidget* parent);
    // Finds the shared controls; call once the form is set up.
    void BindControls();

    virtual TLogonOption& Option() const = 0;
    // The role the last used connection is remembered under.
    virtual QString Role() const { return QString(); }
    // "Please input Server." and focus on the server field when it is empty.
    virtual bool ValidateInput();
    virtual void BeforeConnect() {}
    virtual QString GetErrorSuffix() const { return QString(); }
    virtual void ShowSettings() = 0;
    virtual void StoreSettings() = 0;
    // Every field of the panel as typed.
    virtual TLogonFields Fields() const { return CommonFields(); }
    // Connects the panel's connection from the stored settings and remembers
    // it as a recent entry; raises the server's message on failure.
    virtual void OpenConnection() = 0;
    virtual QStringList FetchDatabaseNames(const TLogonFields& fields) = 0;
    virtual void ShowHelp() = 0;

    // The fields every panel has, as typed.
    TLogonFields CommonFields() const;
    void ShowCommonFields(const TLogonFields& fields);

    template <typename T>
    T* Control(const char* name) const;

private:
    void SetStatus(TLogonStatus status);
    void RecentChosen(int index);

    TFormUseMode m_useMode = TFormUseMode::fumMultiLogon;
    TLogonStatus m_status = TLogonStatus::NotConnected;
    bool m_bound = false;
    bool m_listFilled = false;
    QString m_filledText;
    TLogonFields m_connectedFields;

protected:
    QLabel* m_lblConnect = nullptr;
    QPushButton* m_btnConnect = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QComboBox* m_cbbRecent = nullptr;
    QLineEdit* m_edServer = nullptr;
    QSpinBox* m_edtPort = nullptr;
    QLineEdit* m_edUsername = nullptr;
    QLineEdit* m_edPassword = nullptr;
    QCheckBox* m_chkSavePassword = nullptr;
    TDropDownComboBox* m_cbbDatabase = nullptr;
    QLineEdit* m_edConnection = nullptr;
};

// The MongoDB panel.
class TMongoLogonForm : public TLogonPanel {
    Q_OBJECT
public:
    TMongoLogonForm(TMongoLogon& logon, QWidget* parent = nullptr);
    ~TMongoLogonForm() override;
    bool IsConnected() const override;

protected:
    TLogonOption& Option() const override;
    QString Role() const override { return QStringLiteral("Source"); }
    void ShowSettings() override;
    void StoreSettings() override;
    void OpenConnection() override;
    QStringList FetchDatabaseNames(const TLogonFields& fields) override;
    void ShowHelp() override;

private:
    TMongoLogon& m_logon;
    std::unique_ptr<Ui::TMongoLogonForm> m_ui;
};

// The base of the target database panels.
class TDBLogonForm : public TLogonPanel {
    Q_OBJECT
public:
    ~TDBLogonForm() override;
    TDBLogon& Connection() const { return m_logon; }
    bool IsConnected() const override;

protected:
    TDBLogonForm(TDBLogon& logon, QWidget* parent);
    TLogonOption& Option() const override;
    void OpenConnection() override;

    TDBLogon& m_logon;
};

// The PostgreSQL panel, with "Use Unicode" and the SSH tunnel group.
class TPostgresLogonForm : public TDBLogonForm {
    Q_OBJECT
public:
    TPostgresLogonForm(TDBLogon& logon, QWidget* parent = nullptr);
    ~TPostgresLogonForm() override;

protected:
    void ShowSettings() override;
    void StoreSettings() override;
    TLogonFields Fields() const override;
    QStringList FetchDatabaseNames(const TLogonFields& fields) override;
    void ShowHelp() override;

private:
    void UpdateSSHFields();
    std::unique_ptr<Ui::TPostgresLogonForm> m_ui;
};
