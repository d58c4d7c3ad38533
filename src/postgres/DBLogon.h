#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class StringList;
class TDBConnection;
class TDBHelper;
class TDBLogonOption;
class TSSHConnection;

// Opens and closes the one destination connection, directly or through the
// SSH tunnel, from settings, an INI section or command-line parameters.
class TDBLogon {
public:
    explicit TDBLogon(const QString& dbKind);
    // A logon over a connection opened elsewhere (a copy of another logon's,
    // for a worker): it closes it when it goes.
    TDBLogon(const QString& dbKind, std::unique_ptr<TDBConnection> connection);
    ~TDBLogon();

    TDBLogonOption& GetLogonOption() const { return *m_option; }
    TDBConnection& Connection() const { return *m_connection; }
    TSSHConnection& Tunnel() const { return *m_tunnel; }

    // The logon of the window: settings to connection (and tunnel), open,
    // remember the connection. Raises the cause's message on failure.
    void Connect();
    // "Can not via ini login database <db>. [At SSH connect: ]<cause>".
    bool LogonFromIni(const QString& fileName, const QString& section);
    // "Can not via cmd login database <db>. <cause>"; no tunnel on this path.
    bool LogonFromParams(const StringList& params);
    // Probes the connection and reopens it when it stopped answering; a
    // failure goes to ShowError and gives false.
    bool CheckConnection();
    // The databases of the server the settings name, for the window's
    // drop-down: connects without a database (through a tunnel of its own
    // when set) on a connection of its own, lists the non-template databases
    // and closes again; the logon's connection is left as it is.
    QStringList FetchDatabases();
    // The same for other settings (the fields a window shows before they are stored).
    QStringList FetchDatabases(const TDBLogonOption& settings);
    void Logoff();
    QString GetConnectionName() const;

    // How CheckConnection shows a reopen failure (a message box in the windows).
    std::function<void(const QString&)> ShowError;

private:
    // Where a logon that failed for want of a password looked for one (empty
    // when a password was given or the failure is another).
    QString PasswordHint(const QString& failure, bool fromSession) const;
    void OpenThroughTunnel();

    QString m_kind;
    std::unique_ptr<TDBConnection> m_connection;
    std::unique_ptr<TSSHConnection> m_tunnel;
    std::unique_ptr<TDBLogonOption> m_option;
    std::unique_ptr<TDBHelper> m_helper;
};
