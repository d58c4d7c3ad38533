#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The per-user settings store, addressed by registry-style key paths such as
// "Software\\Veltrane\\Tarnwell\\CollectionToTableSessions". The first part
// after "Software" is the organisation, the next the application; the rest
// is a group inside it. Backed by QSettings in its native format (the
// registry itself on Windows). Value and sub-key names may hold any
// character: "/", "\\" and "%" are stored percent-encoded, since the settings
// backend reads them as separators.
class SettingsStore {
public:
    explicit SettingsStore(const QString& keyPath);
    // A sub-key of another store; its name may hold any character.
    SettingsStore(const SettingsStore& parent, const QString& subKeyName);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const QString& KeyPath() const { return m_keyPath; }

    bool ValueExists(const QString& name) const;
    QString ReadString(const QString& name, const QString& defaultValue = QString()) const;
    void WriteString(const QString& name, const QString& value);
    int ReadInteger(const QString& name, int defaultValue) const;
    void WriteInteger(const QString& name, int value);
    // Any integer other than 0 (or the text "true") is true.
    bool ReadBool(const QString& name, bool defaultValue) const;
    void WriteBool(const QString& name, bool value);
    void DeleteValue(const QString& name);
    // Value names directly under this key, without those of sub-keys.
    QStringList ValueNames() const;
    QStringList SubKeys() const;
    bool SubKeyExists(const QString& name) const;
    void DeleteSubKey(const QString& name);
    // Writes pending changes to permanent storage.
    void Flush();

private:
    QString m_keyPath;
    QString m_group;
    std::unique_ptr<QSettings> m_settings;
};
