#pragma once

#include "app/RttiUtil.h"
#include "platform/StringList.h"

#include <QString>
#include <QStringList>

#include <memory>

class TDBConnection;
class TSSHConnection;
class SettingsStore;
class IniFile;

// Connection settings kept in three forms: an entry of the recent
// connections in the settings store, a section of an INI file (session and
// batch files) and command-line parameters. Stored passwords are enciphered.
class TLogonOption : public TObject {
public:
    TARNWELL_CLASS_NAME(TLogonOption)

    QString Password;        // clear while in memory
    bool SavePassword = false;
    bool PasswordEncrypted = false;
    QString ErrorMessage;    // of the last failed Validate

    virtual QString GetRegistryKey() const = 0;
    virtual bool Validate() = 0;
    virtual void LoadFromRegistry(const QString& name) = 0;
    virtual void SaveToRegistry(const QString& name) = 0;
    virtual void LoadFromIniFile(const QString& fileName, const QString& section) = 0;
    virtual void SaveToIniFile(const QString& fileName, const QString& section) = 0;
    virtual QString GetTypeName() const = 0;
    virtual void LoadFromParams(const StringList& params) = 0;
    virtual QString GetCmdLineParams() const = 0;
    virtual QString GetDescription() const { return QString(); }

    // The remembered connections: sub-keys of the registry key, "LastTime" left out.
    QStringList GetRecentNames() const;
    QString GetLastName(const QString& role = QString()) const;
    void SetLastName(const QString& name, const QString& role = QString());

    // A sub-key name for a connection name: "\" becomes "//".
    static QString EscapeRegistryName(const QString& name);
    // Back again; the older escape "_$slash$_" is read too.
    static QString UnescapeRegistryName(const QString& name);
    // A stored password: deciphered when its flag says so and it is not empty.
    static QString ReadStoredPassword(const QString& stored, bool encrypted);
    static QString StoredPassword(const QString& clear);

protected:
    // The entry of a remembered connection, or null when there is none.
    std::unique_ptr<SettingsStore> OpenRegistryEntry(const QString& name) const;
    std::unique_ptr<SettingsStore> CreateRegistryEntry(const QString& name) const;
    // The password values every stored form starts with.
    void ReadPasswordValues(const SettingsStore& entry);
    void WritePasswordValues(SettingsStore& entry) const;
    void ReadPasswordKeys(const IniFile& ini, const QString& section);
    void WritePasswordKeys(IniFile& ini, const QString& section) const;
};

// The SSH tunnel's settings.
class TSSHConnectionOption {
public:
    QString SSHHost;
    qint32 SSHPort = 22;
    QString SSHUserName;
    bool SSHSavePassword = false;
    QString SSHPassword;     // clear while in memory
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
