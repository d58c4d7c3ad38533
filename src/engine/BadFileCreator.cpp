#include "engine/BadFileCreator.h"

#include "base/Exception.h"
#include "base/Log.h"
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

void TBadFileCreator::InitByDataReader(TDataReader* reader)
{
    m_reader = reader;
    m_fileName = reader->GetBadFileName();
    m_headerRow = reader->HasHeaderRow();
    m_columnCount = reader->ColumnCount();
}

void TBadFileCreator::StartCreate()
{
    m_written = false;
}

bool TBadFileCreator::EnsureOpen()
{
    if (m_opened)
        return true;
    m_written = false;
    try {
        auto open = [](const QString& path) -> std::unique_ptr<QFile> {
            const QFileInfo info(path);
            if (!QDir().mkpath(info.absolutePath()))
                return nullptr;
            if (info.exists()) {
                const QString bak = path + QStringLiteral(".bak");
                QFile::remove(bak);
                QFile::rename(path, bak);
            }
            auto f = std::make_unique<QFile>(path);
            if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return nullptr;
            return f;
        };
        m_file = open(m_fileName);
        if (!m_file) {
            // Not creatable where the reader asked: the same name in Documents/Tarnwell.
            const QString fallback = Folders::Documents() + QLatin1Char('/') + QFileInfo(m_fileName).fileName();
            m_file = open(fallback);
            if (!m_file)
                throw EInOutError(QStringLiteral("Cannot create file \"%1\"").arg(fallback));
            m_fileName = fallback;
        }
        m_opened = true;
        QString start = QStringLiteral("\xFEFF");
        if (m_headerRow) {
            QStringList names;
            for (int i = 0; i < m_columnCount; ++i)
                names.append(m_reader->ColumnName(i));
            start += FormatLine(names);
        }
        Append(start);
        return true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("Create bad file error: ") + ExceptionMessage(e));
        m_file.reset();
        return false;
    }
}

void TBadFileCreator::Append(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_file->write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, m_file->errorString()));
}

void TBadFileCreator::WriteRecord()
{
    try {
        if (!EnsureOpen())
            return;
        QStringList values;
        values.reserve(m_columnCount);
        for (int i = 0; i < m_columnCount; ++i)
            values.append(m_reader->ColumnValue(i));
        Append(FormatLine(values));
        m_written = true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("Write bad file error: ") + ExceptionMessage(e));
    }
}

void TBadFileCreator::WriteText(const QString& text)
{
    try {
        if (!EnsureOpen())
            return;
        Append(text + QLatin1String("\r\n"));
        m_written = true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("Write bad file error: ") + ExceptionMessage(e));
    }
}

void TBadFileCreator::EndCreate()
{
    if (m_file) {
        if (!m_file->flush())
            TLog::Global().Debug(QStringLiteral("Close bad file error: ") + m_file->errorString());
        m_file->close();
        m_file.reset();
    }
    m_opened = false;
    if (!m_written && !m_fileName.isEmpty())
        QFile::remove(m_fileName);
}
