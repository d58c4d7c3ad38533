/*
 * Helpers for name=value lines and for turning text into ints and booleans. A StringList finds an
 * entry by the text before its first '=', compared with the list's case sensitivity. SetValue
 * replaces the line, appends it, or removes it when the value is empty. textToInt and textToBool
 * rest on tryTextToInt.
 */
#include "base/StringList.h"

#include "base/Exception.h"

#include <limits>

QString StringList::NameOf(const QString& line)
{
    const auto eq = line.indexOf(QLatin1Char('='));
    // A line without '=' is all name here, but IndexOfName skips such a line.
    return eq < 0 ? line : line.left(eq);
}

QString StringList::ValueOf(const QString& line)
{
    const auto eq = line.indexOf(QLatin1Char('='));
    // Only the first '=' splits, so "a=b=c" has the value "b=c".
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void StringList::CheckListEntry(const QString& entry, const QString& separators, const QString& what)
{
    for (const QChar c : separators)
        if (entry.contains(c))
            throw Exception(QStringLiteral("The %1 \"%2\" holds \"%3\", which separates the entries of a session "
                                           "file; rename it before saving the session")
                                .arg(what, entry, c));
}

int StringList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines.at(i);
        const auto eq = line.indexOf(QLatin1Char('='));
        // With a name on several lines, the first one is found.
        if (eq >= 0 && QStringView(line).left(eq).compare(name, m_cs) == 0)
            return i;
    }
    return -1;
}

QString StringList::Value(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : ValueOf(m_lines.at(i));
}

void StringList::SetValue(const QString& name, const QString& value)
{
    const int i = IndexOfName(name);
    // An empty value is never stored; setting one deletes the entry.
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
        return;
    }
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        m_lines[i] = line;
    else
        m_lines.append(line);
}

QStringList StringList::Names() const
{
    QStringList names;
    names.reserve(m_lines.size());
    for (const QString& line : m_lines)
        names.append(NameOf(line));
    return names;
}

QString boolToText(bool value, BoolText form)
{
    switch (form) {
    case BoolText::MinusOneZero: return value ? QStringLiteral("-1") : QStringLiteral("0");
    case BoolText::OneZero: return value ? QStringLiteral("1") : QStringLiteral("0");
    case BoolText::TrueFalse: return value ? QStringLiteral("True") : QStringLiteral("False");
    }
    // Reached only for a value outside the three forms.
    return QString();
}

bool tryTextToInt(const QString& text, int& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    qlonglong v = 0;
    const bool negative = t.startsWith(QLatin1Char('-'));
    // The sign is taken off before the prefix check, so "-0x10" gives -16 and "+$1F" gives 31.
    const QStringView body = QStringView(t).mid(negative || t.startsWith(QLatin1Char('+')) ? 1 : 0);
    if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = body.mid(2).toLongLong(&ok, 16);
    else if (body.startsWith(QLatin1Char('$')))
        v = body.mid(1).toLongLong(&ok, 16);
    else if (!body.isEmpty() && body.front().isDigit())
        v = body.toLongLong(&ok, 10);
    // A body with no digit first, such as the empty rest of a lone "-", leaves ok false.
    if (!ok)
        return false;
    if (negative)
        v = -v;
    // The range check is made after negating, so "-2147483648" is accepted while "2147483648" and
    // "$FFFFFFFF" are not.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

int textToInt(const QString& text, int defaultValue)
{
    int v = 0;
    return tryTextToInt(text, v) ? v : defaultValue;
}

bool textToBool(const QString& text, bool defaultValue)
{
    int v = 0;
    // Any integer form counts, nonzero being true, before the words true and false are tried
    // without regard to case.
    if (tryTextToInt(text, v))
        return v != 0;
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

QString Utf8Text(const char* data, qsizetype length)
{
    // A leading UTF-8 byte order mark is kept as the character U+FEFF in front of the decoded
    // rest.
    if (length >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
        return QChar(0xFEFF) + QString::fromUtf8(data + 3, length - 3);
    return QString::fromUtf8(data, length);
}
