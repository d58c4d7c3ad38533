#pragma once

#include "session/LogonOption.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBConnection;
class TSSHConnection;

// The SSH tunnel's settings.
class TSSHConnectionOption {
public:
    QString SSHHost;
    qint32 SSHPort = 22;
    QString SSHUserName;
    bool SSHSavePassword = false;
    QString SSHPassword; // clear while in memory
    bool SSHPasswordEncrypted = false;
};

// Settings of a database connection, with the optional SSH tunnel.
class TDBLogonOption : public TLogonOption {
public:
    TARNWELL_CLASS_NAME(TDBLogonOption)
    TDBLogonOption();
    ~TDBLogonOption() override;

    QString UseUnicode = QStringLiteral("False"); // "True"/"False", given to the connection as is
    bool UseSSH = false;
    TSSHConnectionOption& SSHOption() const { return *m_sshOption; }

    QString GetTypeName() const override { return GetDBType(); }
    // "DBType: %s, UseSSH: %s, UseUnicode: %s".
    QString GetDescription() const override;

    virtual void ReadFromConnection(const TDBConnection& connection) = 0;
    virtual void ApplyToConnection(TDBConnection& connection) const = 0;
    virtual QString GetDBType() const = 0;
    void ReadSSHFrom(const TSSHConnection& tunnel, const TDBConnection& connection);
    void ApplyToConnections(TDBConnection& connection, TSSHConnection& tunnel) const;
    virtual void InitConnection(TDBConnection&) {}
    virtual void AfterConnect(TDBConnection&) {}
    virtual QString GetConnectionName() const = 0;

    // Settings store key "Software\\Veltrane\\<type>List" ("PostgreSQL" as "Postgres").
    QString GetRegistryKey() const override;

private:
    std::unique_ptr<TSSHConnectionOption> m_sshOption;
};

// PostgreSQL connection settings.
class TPostgresDBLogonOption : public TDBLogonOption {
public:
    TARNWELL_CLASS_NAME(TPostgresDBLogonOption)

    QString Username;
    QString Server;
    QString Database;
    QString Port = QStringLiteral("5432");
    // Further libpq keywords ("ConnInfo"; parameter postgres_conninfo), which
    // win over the fields. Stored without a password, which is kept
    // enciphered as the Password.
    QString ConnInfo;
    // The keywords without a password, which becomes the Password.
    QString TakeConnInfoPassword();

    // "Please enter Username." … "Please enter Port." for the first missing item.
    bool Validate() override;
    void LoadFromRegistry(const QString& name) override;
    void SaveToRegistry(const QString& name) override;
    void LoadFromIniFile(const QString& fileName, const QString& section) override;
    void SaveToIniFile(const QString& fileName, const QString& section) override;
    // "postgres_…" names first, the plain names when those are empty.
    void LoadFromParams(const StringList& params) override;
    // ` postgres_username="…" postgres_password="…" …` (the password in clear).
    QString GetCmdLineParams() const override;
    void ReadFromConnection(const TDBConnection& connection) override;
    void ApplyToConnection(TDBConnection& connection) const override;
    QString GetDBType() const override { return QStringLiteral("PostgreSQL"); }
    // Server encoding UTF8 and another client encoding: the client is set to
    // UTF8. Never fails the logon; only the debug log tells.
    void AfterConnect(TDBConnection& connection) override;
    // "user@server:port:database", each part only when set.
    QString GetConnectionName() const override;
};
