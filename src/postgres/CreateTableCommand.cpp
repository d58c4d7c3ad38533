/*
 * Prepares and runs table creation. TCreateTableCommand fills a request with column lines,
 * previews of the child tables and the key row, then hands it to the window callback, which
 * decides whether anything is created. TDestTableCreator learns column kinds from a sample of up
 * to 1000 source documents and passes the sample's child tables, keyed on _id, to that command;
 * TNewTableCreator opens it with no columns. TCreateDestTableCommand creates a table without any
 * window: it cleans each name and makes it unique, records the source field behind each column,
 * builds the table and logs it.
 */
#include "postgres/CreateTableCommand.h"

#include "base/Log.h"
#include "postgres/DBClassFactory.h"
#include "postgres/TableCreator.h"
#include "session/SourceOptions.h"
#include "tables/TableStruct.h"

namespace {

// Documents a new table's column kinds are learnt from: many more than the
// ten of a preview, so a column whose first values happen to be whole, null
// or short still gets the kind its other values need.
constexpr int KindSampleSize = 1000;

// Sample kinds in the order of the selected columns.
void readSampleKinds(TSourceOptions& source)
{
    // Kinds come back in the order of the selected columns, which is the order MapFieldKinds
    // expects.
    source.TableStruct()->ReadSourceSampleForFieldTypes(
        source.ReadSample(KindSampleSize, source.SelectedColumnNames()));
}

} // namespace

TCreateTableCommand::TCreateTableCommand(TDBDictionary* dictionary, TTableCreator* creator, TCreateTableWindow window)
    : m_window(std::move(window))
{
    // The window receives the dictionary and the creator through the request.
    m_request.Dictionary = dictionary;
    m_request.Creator = creator;
}

bool TCreateTableCommand::Execute(const TTableCreateHelper& helper)
{
    TTableCreator& creator = *m_request.Creator;
    m_request.SchemaName = helper.SchemaName;
    m_request.TableName = creator.CleanTableName(helper.TableName);
    // Cleared so that a name from an earlier call cannot make this call report success.
    m_request.CreatedTableName.clear();
    m_request.Columns = StringList();
    if (helper.ColumnTypes.Count() > 0) {
        m_request.Columns = helper.ColumnTypes;
    } else {
        QStringList taken;
        for (int i = 0; i < helper.ColumnNames.size(); ++i) {
            QString name = helper.ColumnNames.at(i);
            if (name.isEmpty())
                name = QStringLiteral("Field_") + QString::number(i);
            if (taken.contains(name)) {
                int n = 2;
                while (taken.contains(name + QLatin1Char('_') + QString::number(n)))
                    ++n;
                name += QLatin1Char('_') + QString::number(n);
            }
            taken << name;
            m_request.Columns.Lines() << name + QLatin1Char('=') + creator.DefaultType;
        }
    }
    m_request.ChildTables.clear();
    m_request.KeyRow = -1;
    // The key row is looked up only when child tables are set, and it is compared with the key
    // name before cleaning; the last matching row wins.
    for (int i = 0; i < m_request.Columns.Count() && !m_childTables.isEmpty(); ++i)
        if (StringList::NameOf(m_request.Columns.Lines().at(i)) == m_keyColumn)
            m_request.KeyRow = i;
    const QString key = creator.CleanFieldName(m_keyColumn);
    for (const auto& [suffix, columns] : std::as_const(m_childTables)) {
        // Each child table lists the cleaned key first, then its columns, skipping any name
        // already listed. For example, "orders" with "lines" (ord, sku) previews as "orders_lines
        // (_id, ord, sku)" when the names clean to themselves.
        QStringList names{key};
        for (const QString& column : columns) {
            const QString name = creator.CleanFieldName(column);
            if (!names.contains(name))
                names.append(name == key ? name + QStringLiteral("_2") : name);
        }
        m_request.ChildTables.append(QStringLiteral("%1 (%2)").arg(
            creator.CleanTableName(m_request.TableName + QLatin1Char('_') + suffix), names.join(QStringLiteral(", "))));
    }
    // Without a window, nothing is created.
    if (!m_window)
        return false;
    // Success needs both the window's consent and a created table name set in the request.
    return m_window(m_request) && !m_request.CreatedTableName.isEmpty();
}

TDestTableCreator::TDestTableCreator(TDBDictionary* dictionary, const QString& destKind, TSqlExecutor* executor,
                                     TCreateTableWindow window)
    : m_kind(destKind),
      m_creator(TDBClassFactory::CreateTableCreator(destKind, executor)),
      m_command(std::make_unique<TCreateTableCommand>(dictionary, m_creator.get(), std::move(window)))
{}

TDestTableCreator::~TDestTableCreator() = default;

bool TDestTableCreator::Execute(TSourceOptions& source, const QString& schema)
{
    TTableCreateHelper helper;
    helper.SchemaName = schema;
    helper.TableName = source.GetSourceName();
    source.PrepareConvert();
    readSampleKinds(source);
    // The sample's kinds become column types for destKind.
    helper.MapFieldKinds(source.TableStruct()->GetFieldKindList(), m_kind);
    // Arrays that go to child tables: the designer shows the tables the run
    // will make, and keys the table on the _id they reference.
    m_command->SetChildTables(source.ChildTablesOfSample(KindSampleSize), QStringLiteral("_id"));
    return m_command->Execute(helper);
}

TNewTableCreator::TNewTableCreator(TDBDictionary* dictionary, const QString& destKind, TSqlExecutor* executor,
                                   TCreateTableWindow window)
    : m_creator(TDBClassFactory::CreateTableCreator(destKind, executor)),
      m_command(std::make_unique<TCreateTableCommand>(dictionary, m_creator.get(), std::move(window)))
{}

TNewTableCreator::~TNewTableCreator() = default;

bool TNewTableCreator::Execute(const QString& schema)
{
    TTableCreateHelper helper;
    helper.SchemaName = schema;
    // The helper is empty, so the window opens with no table name and no columns.
    return m_command->Execute(helper);
}

TCreateDestTableCommand::TCreateDestTableCommand(TSqlExecutor* executor, std::unique_ptr<TTableCreator> creator)
    : m_executor(executor), m_creator(std::move(creator))
{
    // The creator is handed this command's executor.
    m_creator->SetExecutor(m_executor);
}

TCreateDestTableCommand::~TCreateDestTableCommand() = default;

QString TCreateDestTableCommand::CreateTable(TSourceOptions& source, const QString& schema, const QString& tableName,
                                             const QString& destKind)
{
    source.PrepareConvert();
    // A table made for all of a source's fields gets a column for every
    // field its sample meets, the late ones too.
    QStringList fields = source.SelectedColumnNames();
    const TSampleRows sample =
        source.ReadSample(KindSampleSize, fields, source.SelectedAllByDefault() ? &fields : nullptr);
    TTableStruct& kinds = *source.TableStruct();
    // The destination fields are set before the kinds are read, so the kinds follow this field
    // list.
    kinds.SetDestFields(fields);
    kinds.ReadSourceSampleForFieldTypes(sample);
    m_sourceFields = fields;
    // m_helper is reused across calls, so the previous table's columns are cleared first.
    m_helper.ColumnTypes.Lines().clear();
    m_helper.MapFieldKinds(kinds.GetFieldKindList(), destKind);

    // Reset per call, so LastTable never mixes two tables.
    m_info = TTableInfo();
    m_info.SchemaName = schema;
    m_info.TableName = m_creator->CleanTableName(tableName);
    // A name made only of removed characters ("()", "$$") still gets a table.
    if (m_info.TableName.isEmpty())
        m_info.TableName = m_creator->NormalizeName(QStringLiteral("Table_1"));
    const int max = m_creator->MaxFieldNameLength();
    const QStringList lines = m_helper.ColumnTypes.Lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int eq = line.indexOf(QLatin1Char('='));
        // A line reads "name=type"; a line without '=' is all name with an empty type.
        QString name = m_creator->CleanFieldName(eq >= 0 ? line.left(eq) : line);
        const QString type = eq >= 0 ? line.mid(eq + 1) : QString();
        if (name.isEmpty())
            name = m_creator->NormalizeName(QStringLiteral("Field_") + QString::number(i));
        // Two fields that clean to one name (a.id, b.id) each keep their own
        // type: the later one is renamed here, before its type is recorded.
        name = m_creator->UniqueName(name, m_info.FieldNames, max);
        m_info.FieldNames << name;
        m_info.FieldTypes.Lines() << name + QLatin1Char('=') + type;
        // Every column is created optional, with no key, auto-increment or index.
        m_info.FieldRequired.Lines() << name + QStringLiteral("=false");
        m_info.PrimaryKeys.Lines() << name + QStringLiteral("=false");
        m_info.AutoIncrements.Lines() << name + QStringLiteral("=false");
        m_info.IndexKinds.Lines() << name + QStringLiteral("=no");
    }
    m_creator->SetTableInfo(&m_info);
    // Per the header, a refused statement raises here, so the log line and the return value are
    // reached only after a successful build.
    m_creator->BuildAndExecute();
    TLog::Global().Info(QStringLiteral("Table created: ") + m_creator->GetTableName());
    // The returned name is the cleaned one, which may differ from tableName.
    return m_info.TableName;
}

void TCreateDestTableCommand::ExecuteIndexes()
{
    // Runs nothing until a table info has been set, which happens in CreateTable.
    if (m_creator->TableInfo())
        m_creator->ExecuteIndexes();
}
