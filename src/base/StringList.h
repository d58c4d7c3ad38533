#pragma once

#include <QString>
#include <QStringList>

// Name=value lines over a QStringList, the list form every subsystem shares.
// Names are compared without case unless the list says otherwise.
class StringList {
public:
    explicit StringList(Qt::CaseSensitivity cs = Qt::CaseInsensitive) : m_cs(cs) {}
    explicit StringList(QStringList lines, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
        : m_lines(std::move(lines)), m_cs(cs)
    {}

    static QString NameOf(const QString& line);
    static QString ValueOf(const QString& line);
    // Refuses (Exception naming it) an entry of a session file's list that
    // holds one of the list's separators: written, it would split into two
    // entries and move every later one.
    static void CheckListEntry(const QString& entry, const QString& separators, const QString& what);

    int IndexOfName(const QString& name) const;
    bool HasName(const QString& name) const { return IndexOfName(name) >= 0; }
    // The value of the first line with that name; empty when there is none.
    QString Value(const QString& name) const;
    // Sets the value of the first line with that name, appending a line when
    // there is none. An empty value removes the line.
    void SetValue(const QString& name, const QString& value);
    QStringList Names() const;

    const QStringList& Lines() const { return m_lines; }
    QStringList& Lines() { return m_lines; }
    int Count() const { return int(m_lines.size()); }

private:
    QStringList m_lines;
    Qt::CaseSensitivity m_cs;
};

// How a boolean is written in a given file or store.
enum class BoolText { MinusOneZero, OneZero, TrueFalse };

QString boolToText(bool value, BoolText form);

// Reads a boolean: "0" and "-1" anywhere, any other integer is true, and
// "True"/"False" in any case. Anything else gives the default.
bool textToBool(const QString& text, bool defaultValue);

// Reads an integer: decimal, or hexadecimal after "0x" or "$". Blanks around
// the number are allowed. Anything else gives the default.
int textToInt(const QString& text, int defaultValue);
// UTF-8 bytes as text, a leading byte-order mark kept (QString::fromUtf8
// drops it, and it is part of a value).
QString Utf8Text(const char* data, qsizetype length);
bool tryTextToInt(const QString& text, int& value);
