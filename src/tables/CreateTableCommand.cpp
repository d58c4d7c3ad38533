/*
 * Builds a destination table for one source item and runs its statements. The source is prepared
 * first, and its sample is reordered to the selected columns. The table structure infers a kind
 * for each column, and the helper maps those kinds to destination types. A table info is then
 * filled with cleaned, unique names and handed to the creator. The creator runs its statements
 * through the executor given to it in the constructor. ExecuteIndexes acts only once the creator
 * holds a table info, which CreateTable sets.
 */
#include "tables/CreateTableCommand.h"

#include "app/Log.h"
#include "session/SourceOptions.h"
#include "tables/TableCreator.h"
#include "tables/TableStruct.h"

TCreateDestTableCommand::TCreateDestTableCommand(TSqlExecutor* executor, std::unique_ptr<TTableCreator> creator)
    : m_executor(executor), m_creator(std::move(creator))
{
    m_creator->SetExecutor(m_executor);
}

TCreateDestTableCommand::~TCreateDestTableCommand() = default;

QString TCreateDestTableCommand::CreateTable(TSourceOptions& source, const QString& schema,
                                             const QString& tableName, const QString& destKind)
{
    // PrepareConvert must come first, because the selection, sample and table structure read below
    // come from it.
    source.PrepareConvert();
    // Column kinds from the sample, taken in the order of the selected columns.
    const QStringList selected = source.SelectedColumnNames();
    TSampleRows sample;
    // Each row is rebuilt by name, not by position. For example, selected [b, a] over source
    // columns [a, b, c] turns the row [1, 2, 3] into [2, 1]. A name the source lacks gives index
    // -1, and value(-1) yields an empty string.
    for (const QStringList& row : source.SampleRows()) {
        QStringList cells;
        for (const QString& name : selected)
            cells << row.value(source.IndexOfColumn(name));
        sample.append(cells);
    }
    source.TableStruct()->ReadSourceSampleForFieldTypes(sample);
    // m_helper lives across calls, so its type lines are emptied before MapFieldKinds fills them
    // for this table.
    m_helper.ColumnTypes.Lines().clear();
    m_helper.MapFieldKinds(source.TableStruct()->GetFieldKindList(), destKind);

    // m_info is reset because UniqueName checks against FieldNames, and names left from the
    // previous table would rename columns needlessly.
    m_info = TTableInfo();
    m_info.SchemaName = schema;
    m_info.TableName = m_creator->CleanTableName(tableName);
    const int max = m_creator->MaxFieldNameLength();
    const QStringList lines = m_helper.ColumnTypes.Lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Each line is "name=type". A line without '=' is taken as a name with an empty type.
        const int eq = line.indexOf(QLatin1Char('='));
        QString name = m_creator->CleanFieldName(eq >= 0 ? line.left(eq) : line);
        const QString type = eq >= 0 ? line.mid(eq + 1) : QString();
        // A name that cleans to nothing becomes Field_<i> with a 0-based i, so the fourth line
        // gives Field_3.
        if (name.isEmpty())
            name = m_creator->NormalizeName(QStringLiteral("Field_") + QString::number(i));
        // Two fields that clean to one name (a.id, b.id) each keep their own
        // type: the later one is renamed here, before its type is recorded.
        name = m_creator->UniqueName(name, m_info.FieldNames, max);
        m_info.FieldNames << name;
        // The five lists stay in step, one line per field under its final unique name. Each field
        // is not required, not a key, not auto-increment and has no index.
        m_info.FieldTypes.Lines() << name + QLatin1Char('=') + type;
        m_info.FieldRequired.Lines() << name + QStringLiteral("=false");
        m_info.PrimaryKeys.Lines() << name + QStringLiteral("=false");
        m_info.AutoIncrements.Lines() << name + QStringLiteral("=false");
        m_info.IndexKinds.Lines() << name + QStringLiteral("=no");
    }
    m_creator->SetTableInfo(&m_info);
    m_creator->BuildAndExecute();
    TLog::Global().Info(QStringLiteral("Table created: ") + m_creator->GetTableName());
    // Returns the cleaned name, which may differ from the tableName passed in.
    return m_info.TableName;
}

void TCreateDestTableCommand::ExecuteIndexes()
{
    if (m_creator->TableInfo())
        m_creator->ExecuteIndexes();
}
