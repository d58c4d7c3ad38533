#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// The per-user settings store, addressed by registry-style key paths such as
// "Software\\Veltrane\\Tarnwell\\CollectionToTableSessions". The first part
// after "Software" is the organisation, the next the application; the rest
// is a group inside it. Backed by QSettings in its native format (the
// registry itself on Windows).
class SettingsStore {
public:
    explicit SettingsStore(const QString& keyPath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const QString& KeyPath() const { return m_keyPath; }

    bool ValueExists(const QString& name) const;
    QString ReadString(const QString& name, const QString& defaultValue = QString()) const;
    void WriteString(const QString& name, const QString& value);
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
