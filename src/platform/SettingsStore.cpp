/*
 * Maps registry-style key paths onto per-user QSettings in the native format. The path constructor
 * splits off organisation and application and enters the rest as a group. The sub-key constructor
 * opens a fresh QSettings for the same organisation and application and enters the parent's group
 * plus the encoded sub-key name. Names are percent-encoded on every read, write and test, and
 * decoded when listed, so any name round-trips. On Unix, the first store opened on a settings file
 * makes it and its folder owner-only.
 */
#include "platform/SettingsStore.h"

#include "base/Exception.h"
#include "base/PrivateFile.h"
#include "base/StringList.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

namespace {

QStringList splitPath(const QString& keyPath)
{
    QString p = keyPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Both separators count and empty parts vanish; a leading "Software" in any case is dropped,
    // so "Software\Org\App\Recent" gives Org, App, Recent.
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    return parts;
}

// Escapes "%" too, so decoding is unambiguous: "a/b%" becomes "a%2Fb%25" and decodes back to
// "a/b%".
QString encode(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString decode(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Near the end, mid gives fewer than three characters, which match no code and are copied
        // as they are; %2f and %5c decode in either case.
        const QStringView code = QStringView(name).mid(i, 3);
        if (code == QLatin1String("%25")) {
            out += QLatin1Char('%');
            i += 2;
        } else if (code.compare(QLatin1String("%2F"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('/');
            i += 2;
        } else if (code.compare(QLatin1String("%5C"), Qt::CaseInsensitive) == 0) {
            out += QLatin1Char('\\');
            i += 2;
        } else {
            out += name.at(i);
        }
    }
    return out;
}

QStringList decodeAll(const QStringList& names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString& n : names)
        out.append(decode(n));
    return out;
}

} // namespace

SettingsStore::SettingsStore(const SettingsStore& parent, const QString& subKeyName)
    : m_keyPath(parent.m_keyPath + QLatin1Char('\\') + subKeyName),
      m_group(parent.m_group.isEmpty() ? encode(subKeyName) : parent.m_group + QLatin1Char('/') + encode(subKeyName))
{
    m_settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                    parent.m_settings->organizationName(), parent.m_settings->applicationName());
    m_settings->beginGroup(m_group);
}

namespace {

// The settings file holds the recent connections with their passwords: it
// is created its owner's alone (QSettings keeps the permissions of the file
// it replaces), and an older one readable by others is tightened, with its
// folder. Once per file and process.
void keepSettingsPrivate(const QString& fileName)
{
#ifdef Q_OS_UNIX
    // Process-wide: each settings file is handled once, by whichever store opens it first.
    static QSet<QString> done;
    if (fileName.isEmpty() || done.contains(fileName))
        return;
    done.insert(fileName);
    const QString folder = QFileInfo(fileName).absolutePath();
    MakePrivatePath(folder);
    Folders::KeepPrivate(folder);
    // A new file is made owner-only before QSettings first writes it; an existing one is tightened
    // below instead.
    if (!QFileInfo::exists(fileName)) {
        QFile created;
        try {
            OpenPrivateFile(created, fileName, TPrivateFileMode::CreateNew);
        } catch (const std::exception&) {
            // QSettings says what it cannot write
        }
    }
    Folders::KeepPrivate(fileName);
#else
    (void)fileName;
#endif
}

} // namespace

SettingsStore::SettingsStore(const QString& keyPath) : m_keyPath(keyPath)
{
    QStringList parts = splitPath(keyPath);
    // A path needs an organisation and an application after any "Software"; "Software\Org" alone
    // throws.
    if (parts.size() < 2)
        throw Exception(
            QStringLiteral("Invalid settings key \"%1\": an organisation and an application are needed").arg(keyPath));
    const QString organisation = parts.takeFirst();
    const QString application = parts.takeFirst();
    m_group = parts.join(QLatin1Char('/'));
    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
    keepSettingsPrivate(m_settings->fileName());
    if (!m_group.isEmpty())
        m_settings->beginGroup(m_group);
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::ValueExists(const QString& name) const
{
    return m_settings->childKeys().contains(encode(name));
}

QString SettingsStore::ReadString(const QString& name, const QString& defaultValue) const
{
    const QVariant v = m_settings->value(encode(name));
    // A stored empty string comes back empty; only a missing value gives the default.
    return v.isValid() ? v.toString() : defaultValue;
}

void SettingsStore::WriteString(const QString& name, const QString& value)
{
    m_settings->setValue(encode(name), value);
}

int SettingsStore::ReadInteger(const QString& name, int defaultValue) const
{
    // Goes through the text, so a value written as a number and one written as text both convert.
    return textToInt(ReadString(name), defaultValue);
}

void SettingsStore::WriteInteger(const QString& name, int value)
{
    m_settings->setValue(encode(name), value);
}

bool SettingsStore::ReadBool(const QString& name, bool defaultValue) const
{
    return textToBool(ReadString(name), defaultValue);
}

void SettingsStore::WriteBool(const QString& name, bool value)
{
    // Stored as 1 or 0, which ReadBool reads back as true or false.
    m_settings->setValue(encode(name), value ? 1 : 0);
}

void SettingsStore::DeleteValue(const QString& name)
{
    // QSettings::remove also takes every setting under the key, so a sub-key of the same name goes
    // too.
    m_settings->remove(encode(name));
}

QStringList SettingsStore::ValueNames() const
{
    return decodeAll(m_settings->childKeys());
}

QStringList SettingsStore::SubKeys() const
{
    return decodeAll(m_settings->childGroups());
}

bool SettingsStore::SubKeyExists(const QString& name) const
{
    return m_settings->childGroups().contains(encode(name));
}

void SettingsStore::DeleteSubKey(const QString& name)
{
    m_settings->remove(encode(name));
}

void SettingsStore::Flush()
{
    m_settings->sync();
    // sync writes pending changes; only an access error becomes an exception, and other statuses
    // pass.
    if (m_settings->status() == QSettings::AccessError)
        throw EInOutError(
            QStringLiteral("Cannot write settings \"%1\" to \"%2\"").arg(m_keyPath, m_settings->fileName()));
}
