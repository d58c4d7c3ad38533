/*
 * Writes a load as a SQL script file. BeforeWork creates a new file and writes the byte order mark
 * and the session settings; for Replace it also opens a transaction and writes the deletes. Each
 * row then goes through StartRecord, SetValue and Write, either as one literal statement or, with
 * child tables, through a TChildTablesExecutor whose statements reach the file through Put.
 * AfterWork writes COMMIT for Replace and closes the file, while CancelWork closes it without
 * COMMIT. Put encodes each text, writes it and keeps m_whole, so a failed write can be cut back to
 * the last whole statement.
 */
#include "postgres/SqlWriter.h"
#include "platform/PgConnection.h"
#include "postgres/ChildTablesExecutor.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBHelper.h"
#include "postgres/DBObjectFactory.h"

#include "base/Exception.h"
#include "base/PrivateFile.h"
#include "platform/Folders.h"
#include "postgres/DBTableStruct.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

TSqlWriter::TSqlWriter() = default;

TSqlWriter::~TSqlWriter()
{
    // This close happens only when neither AfterWork nor CancelWork took the file.
    if (m_file)
        m_file->close(); // a write that failed already said so
}

// Returns the name unchanged when it has no '#'. Tokens match in any case: #mm# is the two-digit
// month, #mi# the minutes and #hh# the 24-hour hour.
QString TSqlWriter::FillDatePlaceholders(const QString& name, const QDateTime& now)
{
    if (!name.contains(QLatin1Char('#')))
        return name;
    QString r = name;
    const struct {
        const char* token;
        QString value;
    } parts[] = {{"#yyyy#", now.toString(QStringLiteral("yyyy"))}, {"#mm#", now.toString(QStringLiteral("MM"))},
                 {"#dd#", now.toString(QStringLiteral("dd"))},     {"#hh#", now.toString(QStringLiteral("HH"))},
                 {"#mi#", now.toString(QStringLiteral("mm"))},     {"#ss#", now.toString(QStringLiteral("ss"))}};
    for (const auto& p : parts)
        r.replace(QLatin1String(p.token), p.value, Qt::CaseInsensitive);
    return r;
}

void TSqlWriter::SetFileName(const QString& name)
{
    // The name as given is kept, and the date tokens are filled once here, so every write in the
    // run goes to the same file.
    m_configuredName = name;
    m_fileName = FillDatePlaceholders(name, QDateTime::currentDateTime());
}

void TSqlWriter::SetTableStruct(TDBTableStruct* table)
{
    m_table = table;
    m_creator.SetTableStruct(table);
}

QStringList TSqlWriter::GetFieldNames() const
{
    return m_table ? m_table->DestFields() : QStringList();
}

void TSqlWriter::InitBySourceTableStruct(TTableStruct* source)
{
    if (!source || !m_table)
        return;
    m_sourceTableName = source->TableName;
    // Destination fields already chosen are kept; only an empty list is filled from the source.
    if (m_table->DestFields().isEmpty())
        m_table->SetDestFields(source->DestFields());
    QMap<QString, TFieldType> kinds;
    for (auto it = source->FieldKinds.cbegin(); it != source->FieldKinds.cend(); ++it)
        kinds.insert(it.key(), it.value());
    m_creator.SetSourceNumberColumns(kinds);
}

void TSqlWriter::ReadSourceSample(const TSampleRows& sample)
{
    // Formats the user chose stay; detection fills in the others.
    const StringList chosen = m_table->DateFormats;
    // Detection overwrites DateFormats, so the copy taken before is used to restore each chosen
    // format. Empty entries and "auto detect" entries keep the detected format.
    m_table->ReadSourceSampleForToFile(sample);
    for (const QString& line : chosen.Lines()) {
        const QString format = StringList::ValueOf(line);
        if (!format.isEmpty() && format.compare(QLatin1String("auto detect"), Qt::CaseInsensitive) != 0)
            m_table->DateFormats.SetValue(StringList::NameOf(line), format);
    }
}

QStringList TSqlWriter::TakeNotes()
{
    return m_table ? m_table->TakeNotes() : QStringList();
}

QList<TValueForm> TSqlWriter::ValueForms() const
{
    return m_table ? m_table->ValueForms() : QList<TValueForm>();
}

void TSqlWriter::Put(const QString& text)
{
    const QString e = m_encoding;
    QByteArray bytes;
    // "ANSI" and any name containing "UTF-8" give UTF-8. "Unicode Big Endian" gives UTF-16
    // big-endian, and every other name gives UTF-16 little-endian.
    if (e == QLatin1String("ANSI") || e.contains(QLatin1String("UTF-8"))) {
        bytes = text.toUtf8();
    } else {
        QStringEncoder encoder(e == QLatin1String("Unicode Big Endian") ? QStringEncoder::Utf16BE
                                                                        : QStringEncoder::Utf16LE);
        bytes = encoder(text);
    }
    if (!Folders::WriteAll(*m_file, bytes)) {
        const QString reason = m_file->errorString();
        // Part of a statement may have reached the disk: cut it off, so the
        // script ends with a whole statement.
        m_file->resize(m_whole);
        throw ETargetLost(QStringLiteral("writing the SQL file failed"),
                          QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, reason), 1);
    }
    // The size is counted only after a full write, so m_whole ends on a whole text passed to Put.
    m_whole += bytes.size();
}

bool TSqlWriter::IsReplace() const
{
    return m_table && m_table->LoadType.toLower() == QLatin1String("replace");
}

void TSqlWriter::BeforeWork()
{
    // The field list must exist before the file is touched.
    if (!m_table || m_table->DestFields().isEmpty())
        throw Exception(QStringLiteral("FieldNames is not init."));
    const QFileInfo info(m_fileName);
    if (!MakePrivatePath(info.absolutePath()))
        throw EInOutError(QStringLiteral("Cannot create \"%1\"").arg(info.absolutePath()));
    // An existing file, or a symlink of that name, is renamed to name.bak, replacing any older
    // .bak, so the new file can be created fresh.
    if (info.exists() || info.isSymLink()) {
        const QString bak = m_fileName + QStringLiteral(".bak");
        QFile::remove(bak);
        QFile::rename(m_fileName, bak);
    }
    // A new file, its owner's alone (it holds the data); unbuffered, so a
    // write that fails says so at once, with the system's reason.
    m_file = std::make_unique<QFile>();
    OpenPrivateFile(*m_file, m_fileName, TPrivateFileMode::CreateNew, QIODevice::Unbuffered);
    // The mark matches the encoding Put will use: none for UTF-8 without BOM and ANSI, FF FE for
    // "Unicode" (little-endian) and FE FF for big-endian.
    QByteArray bom;
    if (m_encoding == QLatin1String("UTF-8 + BOM"))
        bom = "\xEF\xBB\xBF";
    else if (m_encoding == QLatin1String("Unicode"))
        bom = "\xFF\xFE";
    else if (m_encoding == QLatin1String("Unicode Big Endian"))
        bom = "\xFE\xFF";
    if (!Folders::WriteAll(*m_file, bom))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, m_file->errorString()));
    // The mark counts as whole, so a later failed write never cuts into it.
    m_whole = bom.size();
    // Backslashes and date texts mean the same on every server: a date
    // without an offset is UTC, as a MongoDB date is.
    Put(QStringLiteral("SET standard_conforming_strings = on;\r\nSET TimeZone = 'UTC';\r\n"));
    m_documents.reset();
    m_rowCount = 0;
    // A connection is looked up only when child tables are on. It is used to find the child tables
    // of an earlier run and to plan the documents.
    TDBConnection* connection = m_child.On && m_table->Factory() ? &m_table->Factory()->GetConnection() : nullptr;
    if (IsReplace()) {
        Put(QStringLiteral("BEGIN;\r\n"));
        // The child tables an earlier run made are emptied first.
        if (connection)
            for (const QString& child :
                 TChildTablesExecutor::FamilyOf(*connection, *TDBClassFactory::CreateDBHelper(m_table->DBType),
                                                m_table->SchemaName, m_creator.GetTableName()))
                Put(QStringLiteral("delete from ") + child + QStringLiteral(";\r\n"));
        // The child tables are emptied before the main table, inside the same transaction.
        Put(m_creator.GetDeleteSql() + QStringLiteral(";\r\n"));
    }
    m_creator.Prepare();
    if (m_child.On) {
        // Child tables cannot be written without a connection, so the run stops before any row is
        // written.
        if (!connection)
            throw Exception(QStringLiteral("The SQL file's child tables need a connection to the target database"));
        TChildTablesPlan plan = TChildTablesExecutor::PlanFor(*m_table, m_child.Key);
        plan.State = TChildTablesExecutor::NewState();
        m_documents = std::make_unique<TChildTablesExecutor>(plan);
        m_documents->Bind(connection, &m_creator, &m_table->DestFields());
        // With Replace, the child statements join the script's open transaction.
        m_documents->SetInTransaction(IsReplace());
        // The executor writes through Put, so its statements get the same encoding and the same
        // cut-back on failure.
        m_documents->SetScript([this](const QString& sql) { Put(sql + QStringLiteral(";\r\n")); });
        m_documents->BeginWrite();
    }
    // The statement is checked once before the first row (an update key that
    // names no written column is refused here).
    m_creator.GetLoadSql();
}

QString TSqlWriter::SetChildTables(bool on, const QStringList& sourceColumns)
{
    return m_child.Set(on, sourceColumns, GetFieldNames(), m_creator.GetTableName());
}

void TSqlWriter::SetChildRows(std::vector<TChildRow>& rows, const TListsText& arrays)
{
    if (m_documents)
        m_documents->SetChildRows(rows, arrays);
}

void TSqlWriter::FlushBatch()
{
    if (m_documents)
        m_documents->Flush();
}

QString TSqlWriter::GetBatchText() const
{
    return m_documents ? m_documents->BatchText() : QString();
}

QString TSqlWriter::GetErrorText() const
{
    return m_documents ? m_documents->GetErrorText() : QString();
}

int TSqlWriter::GetBatchRecordCount() const
{
    return m_documents ? m_documents->ErrorCount() : 0;
}

QStringList TSqlWriter::TakeSummary()
{
    QStringList lines = m_creator.TakeMarkerSummary();
    if (m_documents)
        lines += m_documents->TakeSummary();
    return lines;
}

void TSqlWriter::StartRecord()
{
    if (m_documents) {
        m_creator.BeginRowMarkers();
        m_documents->BeginRow();
        return;
    }
    m_creator.BeginRowMarkers();
    // Each row starts with every column as null, so a column that is given no value is written as
    // null.
    m_literals = QStringList(int(m_table->DestFields().size()), QStringLiteral("null"));
}

void TSqlWriter::SetValue(int index, const QString& value, TValueType type)
{
    if (m_documents) {
        // With child tables, the value goes to the executor under the current row count.
        m_documents->SetValue(m_rowCount, index, value, type);
        return;
    }
    // An index outside the field list is ignored.
    if (index >= 0 && index < m_literals.size())
        m_literals[index] = m_creator.LiteralRef(index, value, type, true);
}

void TSqlWriter::Write()
{
    if (m_documents) {
        // With child tables, the row's markers are committed first and then the row is handed over
        // under the next row index.
        m_creator.CommitRowMarkers();
        m_documents->SetRowNumber(RowNumber());
        m_documents->SetSourceColumnCount(SourceColumnCount());
        m_documents->WriteRow(m_rowCount++);
        return;
    }
    Put(m_creator.LoadSqlWith(m_literals) + QStringLiteral(";\r\n"));
    // Markers are committed only after Put returns, so a row whose write failed is not counted.
    m_creator.CommitRowMarkers();
}

void TSqlWriter::AfterWork()
{
    // Returns when BeforeWork never opened a file, or when AfterWork or CancelWork already took
    // it.
    if (!m_file)
        return;
    if (IsReplace())
        Put(QStringLiteral("COMMIT;\r\n"));
    // Taking the file out leaves m_file empty, so a second call and the destructor do nothing.
    const std::unique_ptr<QFile> file = std::move(m_file);
    const bool flushed = file->flush();
    // The error text is read before close, so a failed flush reports its own reason.
    const QString reason = file->errorString();
    file->close();
    if (!flushed || file->error() != QFileDevice::NoError)
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\": %2").arg(m_fileName, flushed ? file->errorString() : reason));
}

TCancelledWrite TSqlWriter::CancelWork()
{
    // The script keeps the statements written so far; a Replace script gets
    // no COMMIT, so running it leaves the table as it was.
    TCancelledWrite cancelled;
    if (!m_file)
        return cancelled;
    const std::unique_ptr<QFile> file = std::move(m_file);
    file->close();
    // Only a Replace script gets a note, since only it waits on a COMMIT.
    if (IsReplace())
        cancelled.Note = QStringLiteral("The SQL file \"%1\" was not finished: it ends without COMMIT, so running it "
                                        "leaves %2 as it was.")
                             .arg(m_fileName, m_creator.GetTableName());
    return cancelled;
}
