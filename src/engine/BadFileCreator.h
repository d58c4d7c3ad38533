#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TDataReader;

// Keeps the rows an item rejected in "<source>_bad.csv": UTF-8 with a
// byte-order mark, every value in double quotes (inner quotes doubled, CR
// made a blank, LF dropped), separated by "," and ended by CR LF. The file is
// started on the first rejected row (an older file of that name becomes
// "<name>.bak") and deleted at the end when nothing was rejected. A file that
// cannot be created, written or closed raises EInOutError with its name and
// the system's reason: rejected rows are never dropped without a word.
class TBadFileCreator {
public:
    TBadFileCreator();
    ~TBadFileCreator();

    void InitByDataReader(TDataReader* reader);
    // keepEarlier: the item goes on where an earlier run stopped (or copies
    // only what is new), so the rows that run rejected stay: new ones are
    // appended to its file, which is not deleted when none come.
    void StartCreate(bool keepEarlier = false);
    // The reader's current row; another reader's of the same columns (a
    // worker's of a split item, whose rows all go to one file). Writes may
    // come from several threads.
    void WriteRecord();
    void WriteRecordOf(const TDataReader& reader);
    // Rows a batch writer gave as text, appended as they are.
    void WriteText(const QString& text);
    void EndCreate();

    const QString& FileName() const { return m_fileName; }
    bool Written() const { return m_written; }

    // One line of the file for the given values, with its CR LF.
    static QString FormatLine(const QStringList& values);

private:
    void EnsureOpen();
    void Append(const QString& text);

    QString m_fileName;
    TDataReader* m_reader = nullptr;
    int m_columnCount = 0;
    bool m_headerRow = false;
    bool m_keepEarlier = false;
    std::unique_ptr<QFile> m_file;
    std::mutex m_lock;
    bool m_opened = false;
    bool m_written = false;
};
