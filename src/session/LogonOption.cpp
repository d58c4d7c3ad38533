/*
 * Stores and restores connection logons in the settings store and in INI sections, with password
 * handling shared by every logon type. Remembered connections are sub-keys of the type's registry
 * key, named by an escaped connection name. Their saved password goes to the Secret Service when
 * it accepts it, else it is enciphered into the entry, and a "<key>Store" marker tells the reader
 * where to look. INI sections hold the enciphered password only when SavePassword is set, and
 * outside values set before reading override or fill in what the file holds.
 */
#include "session/LogonOption.h"

#include "platform/IniFile.h"
#include "platform/PasswordCipher.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"

// --- TLogonOption -----------------------------------------------------------

QString TLogonOption::EscapeRegistryName(const QString& name)
{
    QString escaped = name;
    // Example: "host\inst" becomes "host//inst".
    return escaped.replace(QLatin1Char('\\'), QLatin1String("//"));
}

QString TLogonOption::UnescapeRegistryName(const QString& name)
{
    QString plain = name;
    plain.replace(QLatin1String("//"), QLatin1String("\\"));
    // Both spellings read back as "\": "a//b" and "a_$slash$_b" both give "a\b".
    return plain.replace(QLatin1String("_$slash$_"), QLatin1String("\\"));
}

QString TLogonOption::ReadStoredPassword(const QString& stored, bool encrypted)
{
    // An empty stored value stays empty, so an unsaved password never reaches Decrypt.
    return encrypted && !stored.isEmpty() ? PasswordCipher::Decrypt(stored) : stored;
}

QString TLogonOption::StoredPassword(const QString& clear)
{
    // Empty stays empty, so a stored value is non-empty only when there was a password to
    // encipher.
    return clear.isEmpty() ? QString() : PasswordCipher::Encrypt(clear);
}

std::unique_ptr<SettingsStore> TLogonOption::OpenRegistryEntry(const QString& name) const
{
    const SettingsStore root(GetRegistryKey());
    const QString key = EscapeRegistryName(name);
    // The entry is opened only when its sub-key exists; a name never saved gives null.
    return root.SubKeyExists(key) ? std::make_unique<SettingsStore>(root, key) : nullptr;
}

std::unique_ptr<SettingsStore> TLogonOption::CreateRegistryEntry(const QString& name) const
{
    return std::make_unique<SettingsStore>(SettingsStore(GetRegistryKey()), EscapeRegistryName(name));
}

void TLogonOption::ReadPasswordValues(const SettingsStore& entry)
{
    SavePassword = entry.ReadBool(QStringLiteral("Save Password"), false);
    PasswordEncrypted = entry.ReadBool(QStringLiteral("PasswordEncrypted"), false);
    Password = ReadSavedPassword(entry, QStringLiteral("Password"), PasswordEncrypted);
}

void TLogonOption::WritePasswordValues(SettingsStore& entry) const
{
    entry.WriteBool(QStringLiteral("Save Password"), SavePassword);
    // Written true every time because WriteSavedPassword puts under the key either enciphered text
    // or nothing.
    entry.WriteBool(QStringLiteral("PasswordEncrypted"), true);
    WriteSavedPassword(entry, QStringLiteral("Password"), SavePassword, Password);
}

namespace {

const QLatin1StringView InSecretService("SecretService");

QString secretName(const SettingsStore& entry, const QString& key)
{
    // The secret is named by the entry's key path, a "\" and the value key, so each entry and key
    // gets its own secret.
    return entry.KeyPath() + QLatin1Char('\\') + key;
}

} // namespace

QString TLogonOption::ReadSavedPassword(const SettingsStore& entry, const QString& key, bool encrypted)
{
    // The marker, not the encrypted flag, decides: a marked entry reads the service, and a secret
    // the service lacks reads as empty.
    if (entry.ReadString(key + QStringLiteral("Store")) == InSecretService)
        return SecretStore::Lookup(secretName(entry, key)).value_or(QString());
    return ReadStoredPassword(entry.ReadString(key), encrypted);
}

void TLogonOption::WriteSavedPassword(SettingsStore& entry, const QString& key, bool save, const QString& clear)
{
    const QString name = secretName(entry, key);
    const bool wasInService = entry.ReadString(key + QStringLiteral("Store")) == InSecretService;
    // The service is tried only for a saved, non-empty password; when Store fails, the enciphered
    // value below is used instead.
    const bool inService = save && !clear.isEmpty() && SecretStore::Store(name, clear);
    if (wasInService && !inService)
        SecretStore::Remove(name);
    if (inService)
        entry.WriteString(key + QStringLiteral("Store"), QString(InSecretService));
    else
        entry.DeleteValue(key + QStringLiteral("Store"));
    // Cleared while the service holds the password or when nothing is saved, so the password is
    // kept in one place at most.
    entry.WriteString(key, save && !inService ? StoredPassword(clear) : QString());
}

TLogonOption::TPasswordKeeping TLogonOption::SavedPasswordKeeping()
{
    // Tells only where a save goes when the service takes it; WriteSavedPassword still falls back
    // to the enciphered value when the service refuses.
    return SecretStore::Available() ? TPasswordKeeping::SecretService : TPasswordKeeping::Obfuscated;
}

void TLogonOption::ReadPasswordKeys(const IniFile& ini, const QString& section)
{
    SavePassword = ini.ReadBool(section, QStringLiteral("SavePassword"), false);
    PasswordEncrypted = ini.ReadBool(section, QStringLiteral("PasswordEncrypted"), false);
    Password = ReadStoredPassword(ini.ReadString(section, QStringLiteral("Password")), PasswordEncrypted);
    // Example: with "abc" stored and wins false, "abc" stays; with nothing stored, the outside
    // password fills in; with wins true, it always replaces the stored one.
    if (!m_outsidePassword.isEmpty() && (m_outsideWins || Password.isEmpty()))
        Password = m_outsidePassword;
}

QString TLogonOption::ReadConnectionKey(const IniFile& ini, const QString& section, const QString& key) const
{
    // A set outside connection replaces the file's value in every section read through this
    // method.
    return m_outsideConnection.isEmpty() ? ini.ReadString(section, key) : m_outsideConnection;
}

void TLogonOption::WriteConnectionKey(IniFile& ini, const QString& section, const QString& key, const QString& value)
{
    if (value.isEmpty())
        ini.DeleteKey(section, key);
    else
        ini.WriteString(section, key, value);
}

void TLogonOption::WritePasswordKeys(IniFile& ini, const QString& section) const
{
    // The user's choice holds in every file a logon is written to: without
    // Save Password no password is stored (a run gets it from a parameter,
    // a password file, the environment or ~/.pgpass).
    ini.WriteBool(section, QStringLiteral("SavePassword"), SavePassword);
    ini.WriteBool(section, QStringLiteral("PasswordEncrypted"), true);
    // The flag above is true in every case because only StoredPassword's enciphered form is
    // written here.
    if (SavePassword)
        ini.WriteString(section, QStringLiteral("Password"), StoredPassword(Password));
    else
        ini.DeleteKey(section, QStringLiteral("Password"));
}

QStringList TLogonOption::GetRecentNames() const
{
    QStringList names;
    for (const QString& key : SettingsStore(GetRegistryKey()).SubKeys())
        if (key != QLatin1String("LastTime"))
            names.append(UnescapeRegistryName(key));
    return names;
}

QString TLogonOption::GetLastName(const QString& role) const
{
    // A role of "Source" reads "LastSourceServer"; the default empty role reads "LastServer".
    return SettingsStore(GetRegistryKey()).ReadString(QStringLiteral("Last") + role + QStringLiteral("Server"));
}

void TLogonOption::SetLastName(const QString& name, const QString& role)
{
    SettingsStore store(GetRegistryKey());
    store.WriteString(QStringLiteral("Last") + role + QStringLiteral("Server"), name);
    store.Flush();
}
