#include "platform/IniFile.h"

#include "base/Exception.h"
#include "base/StringList.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct IniFile::Content {
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
    bool bom = false;
};

namespace {

// The section name of a header line, or a null string for other lines.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    const auto close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';'));
}

// The key of a key line, or a null string for other lines.
QString keyOf(const QString& line)
{
    if (isComment(line))
        return QString();
    const auto eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return QString();
    return line.left(eq).trimmed();
}

// Names are written trimmed, so they are looked up trimmed too.
bool sameName(const QString& a, const QString& b)
{
    return QStringView(a).trimmed().compare(QStringView(b).trimmed(), Qt::CaseInsensitive) == 0;
}

// [first, end) line range of a section's body, first = -1 when absent.
struct Range {
    int header = -1;
    int end = -1;
};

Range findSection(const QStringList& lines, const QString& section)
{
    Range r;
    for (int i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines.at(i));
        if (s.isNull())
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(s, section))
            r.header = i;
    }
    if (r.header >= 0)
        r.end = int(lines.size());
    return r;
}

int findKey(const QStringList& lines, const Range& r, const QString& key)
{
    for (int i = r.header + 1; i < r.end; ++i) {
        const QString k = keyOf(lines.at(i));
        if (!k.isNull() && sameName(k, key))
            return i;
    }
    return -1;
}

QString cleanValue(const QString& raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

void checkName(const QString& fileName, const QString& what, const QString& name, bool isSection)
{
    // A key line that starts like a comment or a section header would read
    // as one.
    const QString t = name.trimmed();
    const bool bad = t.isEmpty() || hasLineBreak(name)
        || (isSection
                ? name.contains(QLatin1Char(']'))
                : name.contains(QLatin1Char('=')) || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')));
    if (bad)
        throw Exception(QStringLiteral("Invalid INI %1 name \"%2\" for file \"%3\"").arg(what, name, fileName));
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

QByteArray IniFile::ReadBytes(const QString& fileName)
{
    // Settings and session files are a few kilobytes of a regular file; a
    // huge one, a FIFO or a device (which would block or never end) is not
    // one of them. The cap holds while reading, whatever the size said.
    constexpr qint64 maxBytes = 64 * 1024 * 1024;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EInOutError(QStringLiteral("\"%1\" is not a regular file").arg(fileName));
    // Read in pieces: asking for the cap at once would allocate 64 MB for
    // every read of a small file.
    QByteArray data;
    data.reserve(qsizetype(std::min<qint64>(st.st_size, maxBytes)) + 1);
    char piece[65536];
    for (;;) {
        const qint64 n = f.read(piece, sizeof piece);
        if (n <= 0)
            break;
        data.append(piece, qsizetype(n));
        if (data.size() > maxBytes)
            throw EInOutError(QStringLiteral("\"%1\" is larger than 64 MB, more than a settings or session file holds")
                                  .arg(fileName));
    }
    return data;
}

IniFile::Content IniFile::Load() const
{
    Content c;
    QByteArray data = ReadBytes(m_fileName);
    if (data.startsWith("\xEF\xBB\xBF")) {
        c.bom = true;
        data.remove(0, 3);
    }
    const QString text = QString::fromUtf8(data);
    if (text.contains(QLatin1Char('\n')) && !text.contains(QLatin1String("\r\n")))
        c.eol = QStringLiteral("\n");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // The text after the last line end is not a line of its own.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    c.lines = std::move(lines);
    return c;
}

void IniFile::Save(const Content& c) const
{
    QByteArray data;
    if (c.bom)
        data.append("\xEF\xBB\xBF");
    const QByteArray eol = c.eol.toUtf8();
    for (const QString& line : c.lines) {
        data.append(line.toUtf8());
        data.append(eol);
    }
    // A new file next to the old one, renamed over it once complete, readable
    // by its owner only (session files may hold enciphered passwords).
    Folders::KeepPrivate(m_fileName); // says so when an older file was not
    QSaveFile f(m_fileName);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(data) != data.size() || !f.commit())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, f.errorString()));
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Content c = Load();
    const Range r = findSection(c.lines, section);
    if (r.header < 0)
        return defaultValue;
    const int i = findKey(c.lines, r, key);
    if (i < 0)
        return defaultValue;
    const QString& line = c.lines.at(i);
    const QString value = cleanValue(line.mid(line.indexOf(QLatin1Char('=')) + 1));
    // Never cut: a query that lost its end would select something else.
    if (value.size() > MaxValueLength)
        throw EInOutError(QStringLiteral("The value of key \"%1\" in section \"%2\" of \"%3\" is longer than %4 "
                                         "characters, the most a value holds")
                              .arg(key, section, m_fileName)
                              .arg(MaxValueLength));
    return value;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    int v = 0;
    const QString text = ReadString(section, key);
    // Only decimal and "0x" hexadecimal count here.
    if (text.trimmed().startsWith(QLatin1Char('$')))
        return defaultValue;
    return tryTextToInt(text, v) ? v : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    int v = 0;
    const QString text = ReadString(section, key);
    if (text.trimmed().startsWith(QLatin1Char('$')))
        return defaultValue;
    return tryTextToInt(text, v) ? v != 0 : defaultValue;
}

bool IniFile::SectionExists(const QString& section) const
{
    return findSection(Load().lines, section).header >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    const Content c = Load();
    const Range r = findSection(c.lines, section);
    return r.header >= 0 && findKey(c.lines, r, key) >= 0;
}

QStringList IniFile::ReadSections() const
{
    QStringList sections;
    for (const QString& line : Load().lines) {
        const QString s = sectionOf(line);
        if (!s.isNull() && !sections.contains(s, Qt::CaseInsensitive))
            sections.append(s);
    }
    return sections;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    const Content c = Load();
    const Range r = findSection(c.lines, section);
    QStringList keys;
    for (int i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        const QString k = keyOf(c.lines.at(i));
        if (!k.isEmpty())
            keys.append(k);
    }
    return keys;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    checkName(m_fileName, QStringLiteral("section"), section, true);
    checkName(m_fileName, QStringLiteral("key"), key, false);
    if (hasLineBreak(value))
        throw Exception(QStringLiteral("The value of key \"%1\" in section \"%2\" of file \"%3\" contains a line break")
                            .arg(key, section, m_fileName));
    if (value.size() > MaxValueLength)
        throw Exception(QStringLiteral("The value of key \"%1\" in section \"%2\" of file \"%3\" is %4 characters "
                                       "long; the file keeps at most %5 characters of a value")
                            .arg(key, section, m_fileName)
                            .arg(value.size())
                            .arg(MaxValueLength));
    if (QFileInfo::exists(m_fileName) && !QFileInfo(m_fileName).isReadable())
        throw EInOutError(QStringLiteral("Cannot read file \"%1\"").arg(m_fileName));

    Content c = Load();
    // Reading trims a value and takes off one pair of quotes around it; a
    // value that would lose something that way is written inside one more
    // pair, so it reads back exactly.
    const bool guarded = value != value.trimmed()
        || (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front());
    const QString line =
        key.trimmed() + QLatin1Char('=') + (guarded ? QLatin1Char('"') + value + QLatin1Char('"') : value);
    const Range r = findSection(c.lines, section);
    if (r.header < 0) {
        c.lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        c.lines.append(line);
    } else if (const int i = findKey(c.lines, r, key); i >= 0) {
        c.lines[i] = line;
    } else {
        // After the section's last non-blank line, so a blank line that
        // separates it from the next section stays where it is.
        int at = r.end;
        while (at > r.header + 1 && c.lines.at(at - 1).trimmed().isEmpty())
            --at;
        c.lines.insert(at, line);
    }
    Save(c);
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, boolToText(value, BoolText::OneZero));
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    Content c = Load();
    const Range r = findSection(c.lines, section);
    if (r.header < 0)
        return;
    const int i = findKey(c.lines, r, key);
    if (i < 0)
        return;
    c.lines.removeAt(i);
    Save(c);
}

void IniFile::EraseSection(const QString& section)
{
    Content c = Load();
    const Range r = findSection(c.lines, section);
    if (r.header < 0)
        return;
    c.lines.erase(c.lines.begin() + r.header, c.lines.begin() + r.end);
    Save(c);
}
