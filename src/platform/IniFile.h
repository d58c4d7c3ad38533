#pragma once

#include <QString>
#include <QStringList>

// An INI-format file read and written key by key, the way session files,
// batch settings and config.ini are kept:
// - section and key names match without regard to case or surrounding
//   blanks; the first match wins;
// - on reading, blanks around a value are dropped and one pair of enclosing
//   quotes (double or single) is removed; a value longer than MaxValueLength
//   is refused by name, never cut;
// - files with LF or CR LF line ends and with a UTF-8 byte-order mark are read;
// - each write changes one key in place and keeps every other line as it
//   was; a new file is created by the first key written (UTF-8, CR LF);
// - a file that is missing or cannot be read reads as all defaults.
class IniFile {
public:
    static constexpr int MaxValueLength = 307200;

    explicit IniFile(QString fileName);

    // The bytes of a settings or session file: a missing or unreadable file
    // gives none; one that is no regular file (a folder, a FIFO, a device)
    // or is larger than 64 MB is refused (EInOutError naming it) before or
    // while it is read, never waited on.
    static QByteArray ReadBytes(const QString& fileName);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Decimal text, or hexadecimal after "0x"; other text gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any integer other than 0 is true; text that is no integer gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    // The key names of a section, in file order.
    QStringList ReadSection(const QString& section) const;

    // Writing raises EInOutError when the file cannot be written, and
    // Exception when a name or value would break the line format or a value
    // is longer than the reader keeps. The file is replaced whole (a new file
    // renamed over the old one) and readable by its owner only.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // Written "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

private:
    struct Content;
    Content Load() const;
    void Save(const Content& content) const;

    QString m_fileName;
};
