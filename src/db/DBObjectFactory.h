#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDBConnection;
class TDBDictionary;
class TDBHelper;
class TDBLogonOption;
class TSSHConnection;
class TSqlExecutor;
class TTableCreator;
class TUniSqlExecutor;
class StringList;

// Opens and closes the one destination connection, directly or through the
// SSH tunnel, from settings, an INI section or command-line parameters.
class TDBLogon {
public:
    explicit TDBLogon(const QString& dbKind);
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
    // drop-down: connects without a database (through the tunnel when set),
    // lists the non-template databases and closes again.
    QStringList FetchDatabases();
    void Logoff();
    QString GetConnectionName() const;

    // How CheckConnection shows a reopen failure (a message box in the windows).
    std::function<void(const QString&)> ShowError;

private:
    void OpenThroughTunnel();

    QString m_kind;
    std::unique_ptr<TDBConnection> m_connection;
    std::unique_ptr<TSSHConnection> m_tunnel;
    std::unique_ptr<TDBLogonOption> m_option;
    std::unique_ptr<TDBHelper> m_helper;
};

// Builds every destination-side object for a database kind ("Postgres"); the
// implementation classes are found by name in the class registry.
class TDBObjectFactory {
public:
    explicit TDBObjectFactory(const QString& dbKind);
    ~TDBObjectFactory();

    const QString& GetDBType() const { return m_kind; }
    TDBDictionary& GetDictionary() const { return *m_dictionary; }
    TDBLogon& GetLogon() const { return *m_logon; }
    TUniSqlExecutor& GetSqlExecutor() const { return *m_executor; }
    TDBConnection& GetConnection() const;

    static QString ProviderNameOf(const QString& kind);
    static std::unique_ptr<TDBConnection> CreateConnection(const QString& kind);
    static std::unique_ptr<TDBDictionary> CreateDictionary(TDBConnection* connection);
    static std::unique_ptr<TDBHelper> CreateDBHelper(const QString& kind);
    static std::unique_ptr<TDBLogonOption> CreateLogonOption(const QString& kind);
    static std::unique_ptr<TTableCreator> CreateTableCreator(const QString& kind, TSqlExecutor* executor = nullptr);

private:
    QString m_kind;
    std::unique_ptr<TDBLogon> m_logon;
    std::unique_ptr<TDBDictionary> m_dictionary;
    std::unique_ptr<TUniSqlExecutor> m_executor;
};

// Makes the PostgreSQL classes findable by their qualified names.
void RegisterPostgresDBClasses();
