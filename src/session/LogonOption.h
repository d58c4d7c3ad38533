#pragma once

#include "base/RttiUtil.h"
#include "base/StringList.h"

#include <QString>
#include <QStringList>

#include <memory>

class SettingsStore;
class IniFile;

// Connection settings kept in three forms: an entry of the recent
// connections in the settings store, a section of an INI file (session and
// batch files) and command-line parameters. Stored passwords are enciphered.
class TLogonOption : public TObject {
public:
    TARNWELL_CLASS_NAME(TLogonOption)

    QString Password; // clear while in memory
    bool SavePassword = false;
    bool PasswordEncrypted = false;
    QString ErrorMessage; // of the last failed Validate

    // A password from outside a session file (a parameter, a password file,
    // the environment) for a logon read from one: when wins it replaces the
    // stored password, else it serves only when none is stored.
    void SetOutsidePassword(const QString& password, bool wins)
    {
        m_outsidePassword = password;
        m_outsideWins = wins;
    }
    // A connection string (or connection options) from a parameter, which
    // wins over the one a session file's logon reads.
    void SetOutsideConnection(const QString& text) { m_outsideConnection = text; }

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

    // Where a remembered connection's saved password goes: the desktop's
    // Secret Service where one answers, else the settings file, enciphered,
    // which is obfuscation only (anyone with the file can read it). Session
    // files always carry the enciphered form: an unattended run reads them.
    enum class TPasswordKeeping { SecretService, Obfuscated };
    static TPasswordKeeping SavedPasswordKeeping();

protected:
    // The entry of a remembered connection, or null when there is none.
    std::unique_ptr<SettingsStore> OpenRegistryEntry(const QString& name) const;
    std::unique_ptr<SettingsStore> CreateRegistryEntry(const QString& name) const;
    // The password values every stored form starts with.
    void ReadPasswordValues(const SettingsStore& entry);
    void WritePasswordValues(SettingsStore& entry) const;
    // One saved password of an entry under key: in the Secret Service when
    // the value key + "Store" says so, else enciphered under key. Writing
    // moves it into the service where one takes it, and forgets it there
    // when it is no longer saved.
    static QString ReadSavedPassword(const SettingsStore& entry, const QString& key, bool encrypted);
    static void WriteSavedPassword(SettingsStore& entry, const QString& key, bool save, const QString& clear);
    void ReadPasswordKeys(const IniFile& ini, const QString& section);
    void WritePasswordKeys(IniFile& ini, const QString& section) const;
    // The connection string (or options) of a section: the outside one when
    // set. Written without the key when empty, so a cleared one goes.
    QString ReadConnectionKey(const IniFile& ini, const QString& section, const QString& key) const;
    static void WriteConnectionKey(IniFile& ini, const QString& section, const QString& key, const QString& value);

private:
    QString m_outsideConnection;
    QString m_outsidePassword;
    bool m_outsideWins = false;
};
