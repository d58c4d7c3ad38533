/*
 * Collects the rows an item rejects into one quoted, comma-separated UTF-8 file that is opened
 * only on the first write. InitByDataReader takes the file name, header flag and column count from
 * the reader, and StartCreate resets the per-run flags. Each Write method formats a line, then
 * under m_lock opens the file when needed and appends the line. EndCreate flushes and closes the
 * file and deletes it when no row was written. Opening falls back to the same file name in the
 * documents folder, and any failure to create, write or close raises EInOutError.
 */
#include "engine/BadFileCreator.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"
#include "engine/DataReader.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>

TBadFileCreator::TBadFileCreator() = default;

TBadFileCreator::~TBadFileCreator()
{
    if (m_file)
        m_file->close();
}

// Each value is quoted on its own: {a"b, x CR LF y} gives "a""b","x y" followed by CR LF, and an
// empty list gives only CR LF.
QString TBadFileCreator::FormatLine(const QStringList& values)
{
    QString line;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        QString v = values.at(i);
        v.replace(QLatin1Char('"'), QLatin1String("\"\""));
        v.replace(QLatin1Char('\r'), QLatin1Char(' '));
        v.remove(QLatin1Char('\n'));
        line += QLatin1Char('"') + v + QLatin1Char('"');
    }
    return line + QLatin1String("\r\n");
}

// Must come before any write, because WriteRecord and the header line read from this reader and
// the column count is fixed here.
void TBadFileCreator::InitByDataReader(TDataReader* reader)
{
    m_reader = reader;
    m_fileName = reader->GetBadFileName();
    m_headerRow = reader->HasHeaderRow();
    m_columnCount = reader->ColumnCount();
}

// Only resets flags and opens nothing, so an item without rejected rows never creates a file.
void TBadFileCreator::StartCreate(bool keepEarlier)
{
    m_written = false;
    m_keepEarlier = keepEarlier;
}

// Runs under m_lock from the Write methods, and m_opened limits it to one open per
// StartCreate/EndCreate round.
void TBadFileCreator::EnsureOpen()
{
    if (m_opened)
        return;
    m_written = false;
    QString reason;
    bool appended = false;
    auto open = [&reason, &appended, this](const QString& path) -> std::unique_ptr<QFile> {
        const QFileInfo info(path);
        if (!MakePrivatePath(info.absolutePath())) {
            reason = QStringLiteral("cannot create the folder \"%1\"").arg(info.absolutePath());
            return nullptr;
        }
        // Kept: appended to. Otherwise an older file becomes ".bak" and the
        // new one is its owner's alone (it holds the data), so nothing planted
        // under its name is written through.
        const bool append = m_keepEarlier && info.isFile();
        if (!append && info.isFile()) {
            const QString bak = path + QStringLiteral(".bak");
            QFile::remove(bak);
            QFile::rename(path, bak);
        }
        auto f = std::make_unique<QFile>();
        try {
            OpenPrivateFile(*f, path, append ? TPrivateFileMode::Append : TPrivateFileMode::CreateNew,
                            QIODevice::Unbuffered);
        } catch (const std::exception& e) {
            reason = ExceptionMessage(e);
            return nullptr;
        }
        // Only an append to a file that already holds bytes skips the mark and header below, so a
        // kept but empty file still gets them.
        appended = append && f->size() > 0;
        return f;
    };
    m_file = open(m_fileName);
    // The error names the fallback path with the reason from the last attempt, and when the
    // fallback equals the first path no second attempt is made.
    if (!m_file) {
        // Not creatable where the reader asked: the same name in Documents/Tarnwell.
        const QString fallback = Folders::Documents() + QLatin1Char('/') + QFileInfo(m_fileName).fileName();
        if (fallback != m_fileName)
            m_file = open(fallback);
        if (!m_file)
            throw EInOutError(QStringLiteral("Cannot create the rejected-rows file \"%1\": %2").arg(fallback, reason));
        // From here FileName and the delete in EndCreate refer to the file that was actually
        // opened.
        m_fileName = fallback;
    }
    m_opened = true;
    if (appended)
        return;
    // Append encodes this as UTF-8, so the file starts with the bytes EF BB BF, followed by the
    // column names when the reader has a header row.
    QString start = QStringLiteral("\xFEFF");
    if (m_headerRow) {
        QStringList names;
        for (int i = 0; i < m_columnCount; ++i)
            names.append(m_reader->ColumnName(i));
        start += FormatLine(names);
    }
    Append(start);
}

void TBadFileCreator::Append(const QString& text)
{
    if (!Folders::WriteAll(*m_file, text.toUtf8()))
        throw EInOutError(
            QStringLiteral("Cannot write the rejected-rows file \"%1\": %2").arg(m_fileName, m_file->errorString()));
}

void TBadFileCreator::WriteRecord()
{
    WriteRecordOf(*m_reader);
}

// Values are gathered and formatted before the lock is taken, so only the open and the write are
// serialized and lines from different threads never mix.
void TBadFileCreator::WriteRecordOf(const TDataReader& reader)
{
    QStringList values;
    values.reserve(m_columnCount);
    for (int i = 0; i < m_columnCount; ++i) {
        try {
            values.append(reader.ColumnValue(i));
        } catch (const std::exception&) {
            values.append(QString()); // a value the reader cannot give is kept empty
        }
    }
    // Lists that go to child tables follow the values.
    if (reader.GivesChildRows()) {
        try {
            if (const QString lists = reader.Lists().Text(); !lists.isEmpty())
                values.append(lists);
        } catch (const std::exception&) {
            // lists the reader cannot give are left out
        }
    }
    const QString line = FormatLine(values);
    std::lock_guard<std::mutex> guard(m_lock);
    EnsureOpen();
    Append(line);
    m_written = true;
}

void TBadFileCreator::WriteText(const QString& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    EnsureOpen();
    Append(text + QLatin1String("\r\n"));
    m_written = true;
}

void TBadFileCreator::EndCreate()
{
    // Clearing m_opened and moving the file out first leaves the creator closed even when this
    // throws, so a later write opens the file again.
    m_opened = false;
    if (m_file) {
        const std::unique_ptr<QFile> file = std::move(m_file);
        const bool flushed = file->flush();
        // The error text is read before close so that a failed flush reports its own reason.
        const QString reason = file->errorString();
        file->close();
        if (!flushed || file->error() != QFileDevice::NoError)
            throw EInOutError(QStringLiteral("Cannot write the rejected-rows file \"%1\": %2")
                                  .arg(m_fileName, flushed ? file->errorString() : reason));
    }
    // With no row written and no earlier run to keep, the file is removed; if nothing was opened,
    // this removes a file of that name left from before.
    if (!m_written && !m_keepEarlier && !m_fileName.isEmpty())
        QFile::remove(m_fileName);
}
