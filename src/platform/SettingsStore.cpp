#include "platform/SettingsStore.h"

#include "app/Exception.h"

#include <QSettings>

namespace {

QStringList splitPath(const QString& keyPath)
{
    QString p = keyPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return parts;
}

} // namespace

SettingsStore::SettingsStore(const QString& keyPath) : m_keyPath(keyPath)
{
    QStringList parts = splitPath(keyPath);
    if (parts.size() < 2)
        throw Exception(QStringLiteral("Invalid settings key \"%1\": an organisation and an application are needed").arg(keyPath));
    const QString organisation = parts.takeFirst();
    const QString application = parts.takeFirst();
    m_group = parts.join(QLatin1Char('/'));
    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
    if (!m_group.isEmpty())
        m_settings->beginGroup(m_group);
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::ValueExists(const QString& name) const
{
    return m_settings->childKeys().contains(name);
}

QString SettingsStore::ReadString(const QString& name, const QString& defaultValue) const
{
    const QVariant v = m_settings->value(name);
    return v.isValid() ? v.toString() : defaultValue;
}

void SettingsStore::WriteString(const QString& name, const QString& value)
{
    m_settings->setValue(name, value);
}

void SettingsStore::DeleteValue(const QString& name)
{
    m_settings->remove(name);
}

QStringList SettingsStore::ValueNames() const
{
    return m_settings->childKeys();
}

QStringList SettingsStore::SubKeys() const
{
    return m_settings->childGroups();
}

bool SettingsStore::SubKeyExists(const QString& name) const
{
    return m_settings->childGroups().contains(name);
}

void SettingsStore::DeleteSubKey(const QString& name)
{
    m_settings->remove(name);
}

void SettingsStore::Flush()
{
    m_settings->sync();
    if (m_settings->status() == QSettings::AccessError)
        throw EInOutError(QStringLiteral("Cannot write settings \"%1\" to \"%2\"").arg(m_keyPath, m_settings->fileName()));
}
