#include "postgres/ChildTablesExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/StringList.h"
#include "engine/DataWriter.h"
#include "formats/DateFormat.h"
#include "platform/PgConnection.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBTableStruct.h"
#include "postgres/FieldTypeMap.h"
#include "postgres/SqlCreator.h"
#include "postgres/TableCreator.h"

#include <QSet>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// The comment that marks a child table Tarnwell made: the only tables a
// Replace empties and an Update deletes from without writing to them.
QString familyMark(const QString& qualifiedParent)
{
    return QStringLiteral("Tarnwell: child table of %1, level ").arg(qualifiedParent);
}

// One value of a row as a sample of its own.
TSampleRows valueOf(const TChildRow& row, int at)
{
    TSampleRows sample;
    sample.append(QStringList{row.Values.at(at)});
    sample.Types.append(QList<TValueType>{row.Types.at(at)});
    return sample;
}

} // namespace

struct TChildTablesExecutor::TChild {
    QString Suffix;
    QString Name;      // as the server names it
    QString Qualified; // as statements write it
    QString Key;       // the column that holds the document's key
    bool Made = false; // created in this run
    int Depth = 1;     // 1 for a child of the target, 2 for its child …
    std::unique_ptr<TDBTableStruct> Struct;
    std::unique_ptr<TSqlCreator> Creator;
    QHash<QString, QString> Columns; // a row's column name → the table's column
    QStringList InUse;               // the columns the write's rows gave, in the order met
    QHash<QString, int> InUseAt;     // and their positions
    void Refresh()
    {
        Struct->FillStruct();
        Creator->SetTableStruct(Struct.get());
        if (!InUse.isEmpty())
            Struct->SetDestFields(InUse);
    }
};

struct TChildTablesState {
    std::vector<std::unique_ptr<TChildTablesExecutor::TChild>> Tables;
    QHash<QString, TChildTablesExecutor::TChild*> BySuffix;
    QStringList Existing; // the tables of the schema when the write began, and those made
    // The child tables Tarnwell made for the target before the write (with
    // their levels, deepest first); those made during it are in Tables.
    QList<QPair<int, QString>> Family;
    QStringList Summary;
    bool Started = false;
};

std::shared_ptr<TChildTablesState> TChildTablesExecutor::NewState()
{
    return std::make_shared<TChildTablesState>();
}

TChildTablesPlan TChildTablesExecutor::PlanFor(const TDBTableStruct& table, int keyColumn)
{
    TChildTablesPlan plan;
    plan.Factory = table.Factory();
    plan.DBType = table.DBType;
    plan.Schema = table.SchemaName;
    plan.Parent = table.TableName;
    plan.KeyColumn = keyColumn;
    plan.KeyName = table.DestFields().value(keyColumn);
    plan.KeyType = table.DBFieldTypes.Value(plan.KeyName).trimmed().toLower();
    plan.LoadType = table.LoadType.toLower();
    return plan;
}

QString TChildTablesChoice::Set(bool on, const QStringList& sourceColumns, const QStringList& fields,
                                const QString& table)
{
    On = on;
    Key = -1;
    QString refusal;
    if (on && !sourceColumns.isEmpty()) // else the columns are told once the source is open
        Key = TChildTablesExecutor::KeyColumnOf(sourceColumns, fields, table, &refusal);
    return refusal;
}

int TChildTablesExecutor::KeyColumnOf(const QStringList& sourceColumns, const QStringList& fields, const QString& table,
                                      QString* refusal)
{
    int key = -1;
    for (int i = 0; i < sourceColumns.size() && i < fields.size(); ++i)
        if (sourceColumns.at(i) == QLatin1String("_id"))
            key = i;
    if (key < 0)
        *refusal = QStringLiteral("no column of %1 takes the documents' _id, which keys the rows of its child tables")
                       .arg(table);
    return key;
}

TChildTablesExecutor::TChildTablesExecutor(TChildTablesPlan plan)
    : m_plan(std::move(plan)), m_state(*(m_plan.State ? m_plan.State : (m_plan.State = NewState())))
{}

TChildTablesExecutor::~TChildTablesExecutor() = default;

QString TChildTablesExecutor::Qualified(const QString& table) const
{
    return TDBClassFactory::CreateDBHelper(m_plan.DBType)->GetQualifiedName(m_plan.Schema, table);
}

void TChildTablesExecutor::Note(const QString& line)
{
    TLog::Global().Info(line);
    m_state.Summary.append(line);
}

QStringList TChildTablesExecutor::TakeSummary()
{
    QStringList lines = std::exchange(m_state.Summary, {});
    for (const auto& child : m_state.Tables)
        for (const QString& line : child->Creator->TakeMarkerSummary())
            lines.append(QStringLiteral("table %1, %2").arg(child->Qualified, line));
    return lines;
}

QList<QPair<int, QString>> TChildTablesExecutor::FamilyLevels(TDBConnection& connection, const TDBHelper& dialect,
                                                              const QString& schema, const QString& qualifiedParent)
{
    // Tables of the target's schema only: a copy of the schema under another
    // name keeps the comments, and is none of this target's.
    const QString mark = familyMark(qualifiedParent);
    const TDBResult result =
        connection.Query(QStringLiteral("select n.nspname, c.relname, d.description from pg_description d"
                                        " join pg_class c on c.oid = d.objoid"
                                        " join pg_namespace n on n.oid = c.relnamespace"
                                        " where d.classoid = 'pg_class'::regclass and d.objsubid = 0"
                                        " and c.relkind in ('r', 'p') and starts_with(d.description, $1)"
                                        " and n.nspname = coalesce(nullif($2, ''), current_schema())"),
                         {mark, schema});
    QList<QPair<int, QString>> tables;
    for (const QVariantList& row : result.Rows) {
        bool ok = false;
        const int level = row.value(2).toString().mid(mark.size()).toInt(&ok);
        if (ok)
            tables.append({level, dialect.GetQualifiedName(row.value(0).toString(), row.value(1).toString())});
    }
    std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return tables;
}

QStringList TChildTablesExecutor::FamilyOf(TDBConnection& connection, const TDBHelper& dialect, const QString& schema,
                                           const QString& qualifiedParent)
{
    QStringList names;
    for (const auto& [level, name] : FamilyLevels(connection, dialect, schema, qualifiedParent))
        names.append(name);
    return names;
}

void TChildTablesExecutor::BeginWrite()
{
    m_docs.clear();
    if (!m_state.Started) {
        m_state.Existing = m_plan.Factory->GetDictionary().GetTables(m_plan.Schema);
        m_state.Family = FamilyLevels(*m_connection, *TDBClassFactory::CreateDBHelper(m_plan.DBType), m_plan.Schema,
                                      m_creator->GetTableName());
        m_state.Started = true;
    }
}

void TChildTablesExecutor::EndWrite()
{
    Flush();
}

void TChildTablesExecutor::BeginRow()
{
    const int columns = int(m_columns->size());
    m_current = TDocument();
    m_current.Texts = QStringList(columns, QString());
    m_current.Refs = QStringList(columns, QStringLiteral("null"));
    m_children.clear();
    m_arrays = {};
}

void TChildTablesExecutor::SetValue(int row, int column, const QString& text, TValueType type)
{
    (void)row;
    m_current.Texts[column] = text;
    if (column == m_plan.KeyColumn) {
        m_current.KeyText = text;
        m_current.KeyType = type;
    }
    try {
        m_current.Refs[column] = m_creator->LiteralRef(column, text, type, true);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("TChildTablesExecutor.SetValue ") + m_columns->value(column)
                        + QStringLiteral("\r\n") + ExceptionMessage(e));
    }
}

void TChildTablesExecutor::WriteRow(int row)
{
    m_rowIndex = row;
    m_current.Number = m_rowNumber;
    m_current.KeyLiteral = m_current.Refs.value(m_plan.KeyColumn);
    m_current.Children = std::move(m_children);
    m_current.Arrays = m_arrays;
    m_children.clear();
    m_docs.push_back(std::move(m_current));
    if (int(m_docs.size()) >= DocumentsPerBatch)
        Execute();
}

void TChildTablesExecutor::Flush()
{
    if (!m_docs.empty())
        Execute();
}

// --- child tables -----------------------------------------------------------

TChildTablesExecutor::TChild& TChildTablesExecutor::ChildFor(const QString& suffix,
                                                             const std::vector<const TChildRow*>& rows)
{
    if (TChild* known = m_state.BySuffix.value(suffix))
        return *known;
    const auto creator = TDBClassFactory::CreateTableCreator(m_plan.DBType);
    const QString wanted = m_plan.Parent + QLatin1Char('_') + suffix;
    auto child = std::make_unique<TChild>();
    child->Suffix = suffix;
    // Its positions come first: the enclosing elements' ("lines_ord"), then "ord".
    child->Depth = rows.empty() ? 1 : int(rows.front()->Columns.indexOf(QStringLiteral("ord"))) + 1;
    child->Name = m_state.Existing.contains(wanted) ? wanted : creator->CleanTableName(wanted);
    child->Qualified = Qualified(child->Name);
    // Two spellings of one array (Lines and lines) that name one table share
    // it: it is found, made or emptied once.
    for (const auto& known : m_state.Tables)
        if (known->Qualified == child->Qualified) {
            m_state.BySuffix.insert(suffix, known.get());
            return *known;
        }
    child->Struct = std::make_unique<TDBTableStruct>();
    child->Struct->SetFactory(m_plan.Factory);
    child->Struct->DBType = m_plan.DBType;
    child->Struct->SchemaName = m_plan.Schema;
    child->Struct->TableName = child->Name;
    child->Struct->LoadType = QStringLiteral("Append");
    child->Creator = std::make_unique<TSqlCreator>();
    // The key column keeps the target's name, else the name a table made by
    // Tarnwell gives it when it needs cleaning.
    const QString cleanKey = creator->CleanFieldName(m_plan.KeyName);
    if (!m_state.Existing.contains(child->Name)) {
        child->Key = cleanKey;
        CreateChild(*child, rows);
        m_state.Existing.append(child->Name);
        child->Creator->SetTableStruct(child->Struct.get());
        if (!m_script)
            child->Refresh();
    } else {
        child->Refresh();
        child->Key = child->Struct->FieldNames.contains(m_plan.KeyName) ? m_plan.KeyName : cleanKey;
        // A table of that name is a child table when it has the key and the
        // positions of the rows; any other is left as it is.
        QStringList lacks;
        if (!child->Struct->FieldNames.contains(child->Key))
            lacks.append(child->Key);
        if (!rows.empty())
            for (int i = 0; i < child->Depth && i < rows.front()->Columns.size(); ++i)
                if (!child->Struct->FieldNames.contains(rows.front()->Columns.at(i))
                    && !child->Struct->FieldNames.contains(creator->CleanFieldName(rows.front()->Columns.at(i))))
                    lacks.append(rows.front()->Columns.at(i));
        if (!lacks.isEmpty())
            throw Exception(QStringLiteral("%1: table %2 is no child table of %3: it has no column %4")
                                .arg(rows.empty() ? suffix : rows.front()->Where, child->Qualified,
                                     m_creator->GetTableName(), lacks.join(QStringLiteral(", "))));
        // A Replace emptied the child tables Tarnwell made with the target;
        // another table it writes is emptied when it is first written.
        const auto inFamily = [&](const QPair<int, QString>& t) { return t.second == child->Qualified; };
        if (m_plan.LoadType == QLatin1String("replace")
            && std::none_of(m_state.Family.begin(), m_state.Family.end(), inFamily))
            RunDefinition(QStringLiteral("delete from ") + child->Qualified);
    }
    TChild& made = *child;
    m_state.BySuffix.insert(suffix, child.get());
    m_state.Tables.push_back(std::move(child));
    return made;
}

QString TChildTablesExecutor::TypeFor(TChild& child, const QString& column, const TSampleRows& sample,
                                      TFieldType* kind) const
{
    // The type a created target's column gets from these values.
    const TTableStruct::TColumnKind inferred = child.Struct->InferColumn(sample, 0);
    TTableCreateHelper helper;
    helper.MapFieldKinds({QStringLiteral("c=") + FieldTypeName(inferred.Kind)}, m_plan.DBType);
    if (!inferred.DateFormat.isEmpty())
        child.Struct->DateFormats.SetValue(column, child.Struct->DateParser().TranslateFormat(inferred.DateFormat));
    *kind = inferred.Kind;
    return StringList::ValueOf(helper.ColumnTypes.Lines().value(0));
}

void TChildTablesExecutor::Define(TChild& child, const QString& column, const QString& type, TFieldType kind) const
{
    // A script defines its tables only when it runs: the table is known
    // from its definition.
    if (!m_script)
        return;
    child.Struct->FieldNames.append(column);
    child.Struct->DBFieldTypes.SetValue(column, type);
    child.Struct->FieldKinds.insert(column, kind);
    child.Struct->SetDestFields(child.Struct->FieldNames);
}

void TChildTablesExecutor::CreateChild(TChild& child, const std::vector<const TChildRow*>& rows)
{
    const auto creator = TDBClassFactory::CreateTableCreator(m_plan.DBType);
    const auto dialect = TDBClassFactory::CreateDBHelper(m_plan.DBType);
    // Every column the rows give, in the order met, typed as a created
    // target's columns are by their values.
    QStringList names;
    for (const TChildRow* row : rows)
        for (const QString& column : row->Columns)
            if (!names.contains(column))
                names.append(column);
    const QString& key = child.Key;
    QStringList definitions{dialect->QuoteName(key) + QLatin1Char(' ') + m_plan.KeyType + QStringLiteral(" not null")};
    Define(child, key, m_plan.KeyType, m_creator->TableStruct()->FieldKinds.value(m_plan.KeyName, ftString));
    QStringList positions{dialect->QuoteName(key)};
    QStringList parentPositions;
    // Fields whose names clean to one name (SKU and sku) share the column
    // of that name, as they would find it in a table that exists; an
    // element field named like the key (an element's own _id) gets a column
    // of its own beside it: _id_2.
    QStringList columnsMade;
    QHash<QString, QStringList> fieldsOf;
    for (const QString& name : names) {
        QString column = creator->CleanFieldName(name);
        if (column.isEmpty())
            column = creator->NormalizeName(QStringLiteral("Field_") + QString::number(columnsMade.size() + 1));
        if (column == key)
            column = creator->UniqueName(column, {key}, creator->MaxFieldNameLength());
        if (!fieldsOf.contains(column))
            columnsMade.append(column);
        fieldsOf[column].append(name);
    }
    for (const QString& column : std::as_const(columnsMade)) {
        TSampleRows sample;
        for (const QString& name : fieldsOf.value(column))
            for (const TChildRow* row : rows) {
                const int at = int(row->Columns.indexOf(name));
                if (at < 0)
                    continue;
                sample.append(QStringList{row->Values.at(at)});
                sample.Types.append(QList<TValueType>{row->Types.at(at)});
            }
        const QString name = fieldsOf.value(column).front();
        const qsizetype place = rows.front()->Columns.indexOf(name);
        const bool position = place >= 0 && place < child.Depth;
        QString type = QStringLiteral("integer");
        TFieldType kind = ftInteger;
        if (!position) {
            type = TypeFor(child, column, sample, &kind);
        } else {
            positions.append(dialect->QuoteName(column));
            if (name != QLatin1String("ord"))
                parentPositions.append(dialect->QuoteName(column));
        }
        definitions.append(dialect->QuoteName(column) + QLatin1Char(' ') + type
                           + (position ? QStringLiteral(" not null") : QString()));
        Define(child, column, type, kind);
    }
    definitions.append(QStringLiteral("primary key (") + positions.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // The reference to the parent: the target by its key, where the target
    // holds its key unique; a child table by its key and positions.
    QString reference;
    QString parentNote;
    if (child.Depth <= 1) {
        const QString parent = m_creator->GetTableName();
        const auto unique = [&] {
            return m_connection
                ->Query(QStringLiteral("select exists (select 1 from pg_index i join pg_attribute a on a.attrelid = "
                                       "i.indrelid and a.attnum = i.indkey[0] where i.indrelid = $1::regclass and "
                                       "i.indisunique and i.indnkeyatts = 1 and a.attname = $2)"),
                        {parent, m_plan.KeyName})
                .Flag(0, 0);
        };
        bool keyed = unique();
        if (!keyed && m_plan.ParentMade) {
            const QString sql = QStringLiteral("alter table ") + parent + QStringLiteral(" add primary key (")
                + dialect->QuoteName(m_plan.KeyName) + QLatin1Char(')');
            try {
                RunDefinition(sql);
                keyed = true;
                Note(QStringLiteral("table %1 got the primary key %2, which its child tables reference")
                         .arg(parent, m_plan.KeyName));
            } catch (const std::exception& e) {
                Note(QStringLiteral("table %1 got no primary key on %2 (%3)")
                         .arg(parent, m_plan.KeyName, ExceptionMessage(e)));
            }
        }
        if (keyed)
            reference = QStringLiteral("foreign key (") + dialect->QuoteName(key) + QStringLiteral(") references ")
                + parent + QStringLiteral(" (") + dialect->QuoteName(m_plan.KeyName) + QLatin1Char(')');
        else
            parentNote =
                QStringLiteral("; it references no parent, as %1 holds %2 not unique").arg(parent, m_plan.KeyName);
    } else if (!parentPositions.isEmpty()) {
        // The last position before its own names the parent child table
        // ("lines_ord": orders_lines), whose key is its key, the positions
        // before that one and "ord".
        const QString upSuffix = names.at(int(parentPositions.size()) - 1).chopped(4);
        if (const TChild* up = m_state.BySuffix.value(upSuffix)) {
            QStringList upPositions = parentPositions.mid(0, parentPositions.size() - 1);
            upPositions.append(dialect->QuoteName(QStringLiteral("ord")));
            const bool keyed = m_script
                ? up->Made
                : m_connection
                      ->Query(QStringLiteral("select exists (select 1 from pg_index i where i.indrelid = "
                                             "$1::regclass and i.indisunique and i.indnkeyatts = $2)"),
                              {up->Qualified, int(upPositions.size()) + 1})
                      .Flag(0, 0);
            if (keyed)
                reference = QStringLiteral("foreign key (") + dialect->QuoteName(key) + QStringLiteral(", ")
                    + parentPositions.join(QStringLiteral(", ")) + QStringLiteral(") references ") + up->Qualified
                    + QStringLiteral(" (") + dialect->QuoteName(key) + QStringLiteral(", ")
                    + upPositions.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    if (!reference.isEmpty())
        definitions.append(reference);
    RunDefinition(QStringLiteral("create table ") + child.Qualified + QStringLiteral(" (\r\n  ")
                  + definitions.join(QStringLiteral(",\r\n  ")) + QStringLiteral(")"));
    RunDefinition(QStringLiteral("comment on table ") + child.Qualified + QStringLiteral(" is ")
                  + TSqlCreator::QuoteLiteral(familyMark(m_creator->GetTableName()) + QString::number(child.Depth)));
    child.Made = true;
    Note(QStringLiteral("child table %1 was made for array %2%3").arg(child.Qualified, child.Suffix, parentNote));
}

void TChildTablesExecutor::RunDefinition(const QString& sql)
{
    if (m_script) {
        m_script(sql);
        return;
    }
    if (!m_inTransaction) {
        Run(sql, Open());
        return;
    }
    Run(QStringLiteral("SAVEPOINT tw_define"), RowsOfTheWrite());
    try {
        m_connection->Execute(sql);
        Run(QStringLiteral("RELEASE SAVEPOINT tw_define"), RowsOfTheWrite());
    } catch (const std::exception& e) {
        TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT tw_define"));
        TryRun(QStringLiteral("RELEASE SAVEPOINT tw_define"));
        CheckStop(e, RowsOfTheWrite());
        throw;
    }
}

QString TChildTablesExecutor::ColumnOf(TChild& child, const QString& name, const TChildRow& row, int at)
{
    if (const auto known = child.Columns.constFind(name); known != child.Columns.constEnd())
        return *known;
    const auto creator = TDBClassFactory::CreateTableCreator(m_plan.DBType);
    const QStringList& columns = child.Struct->FieldNames;
    const QString& key = child.Key;
    // The column of the same name, else of the name as Tarnwell cleans it;
    // a field named like the key column goes to the column beside it
    // (_id_2), as a table made by Tarnwell names it.
    QString wanted = creator->CleanFieldName(name);
    if (wanted.isEmpty())
        wanted = creator->NormalizeName(QStringLiteral("Field_") + QString::number(columns.size()));
    if (wanted == key || name == key)
        wanted = creator->UniqueName(wanted, {key}, creator->MaxFieldNameLength());
    QString found;
    if (name != key && columns.contains(name))
        found = name;
    else if (columns.contains(wanted))
        found = wanted;
    if (found.isEmpty() && child.Made) {
        // A table made in this run takes an element field met later.
        const QString column = creator->UniqueName(wanted, columns, creator->MaxFieldNameLength());
        TFieldType kind = ftString;
        const QString type = TypeFor(child, column, valueOf(row, at), &kind);
        RunDefinition(QStringLiteral("alter table ") + child.Qualified + QStringLiteral(" add column ")
                      + TDBClassFactory::CreateDBHelper(m_plan.DBType)->QuoteName(column) + QLatin1Char(' ') + type);
        if (m_script)
            Define(child, column, type, kind);
        else
            child.Refresh();
        Note(QStringLiteral("field %1, first met in %2 of row %3, got the column %4 (%5) in %6")
                 .arg(name, row.Where)
                 .arg(m_rowNumber)
                 .arg(column, type, child.Qualified));
        found = column;
    }
    if (found.isEmpty())
        throw Exception(
            QStringLiteral("%1: table %2 has no column for field %3").arg(row.Where, child.Qualified, name));
    // A date of the source reads by the layout its text has.
    if (row.Types.at(at) == TValueType::DateTime && child.Struct->DateFormats.Value(found).isEmpty()) {
        TFieldType kind = ftUnknown;
        TypeFor(child, found, valueOf(row, at), &kind);
    }
    child.Columns.insert(name, found);
    return found;
}

QStringList TChildTablesExecutor::ChildRefs(TChild& child, const TChildRow& row, const TDocument& doc)
{
    QStringList refs(child.InUse.size(), QStringLiteral("null"));
    // Which field set each column: two never share one (one value would
    // hide the other).
    QStringList setBy(child.InUse.size());
    child.Creator->BeginRowMarkers();
    // The key by the child's column, whose type may be another than the target's.
    try {
        refs[0] = child.Creator->LiteralRef(0, doc.KeyText, doc.KeyType, false);
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("%1, column %2 of table %3: %4")
                            .arg(row.Where, child.InUse.at(0), child.Qualified, ExceptionMessage(e)));
    }
    setBy[0] = m_plan.KeyName;
    for (int i = 0; i < row.Columns.size(); ++i) {
        const int at = child.InUseAt.value(child.Columns.value(row.Columns.at(i)), -1);
        if (at < 0)
            throw Exception(QStringLiteral("%1: field %2 has no column in table %3")
                                .arg(row.Where, row.Columns.at(i), child.Qualified));
        if (!setBy.at(at).isNull())
            throw Exception(QStringLiteral("%1: fields %2 and %3 would both go to column %4 of table %5")
                                .arg(row.Where, setBy.at(at), row.Columns.at(i), child.InUse.at(at), child.Qualified));
        setBy[at] = row.Columns.at(i);
        try {
            refs[at] = child.Creator->LiteralRef(at, row.Values.at(i), row.Types.at(i), true);
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("%1, column %2 of table %3: %4")
                                .arg(row.Where, child.InUse.at(at), child.Qualified, ExceptionMessage(e)));
        }
    }
    child.Creator->CommitRowMarkers();
    return refs;
}

// --- writing ----------------------------------------------------------------

int TChildTablesExecutor::Open() const
{
    if (m_inTransaction)
        return RowsOfTheWrite();
    return int(std::count_if(m_docs.begin(), m_docs.end(), [](const TDocument& d) { return !d.Written; }));
}

void TChildTablesExecutor::Refuse(TDocument& doc, const QString& statement, const QString& error)
{
    doc.Done = true;
    QStringList texts = m_sourceColumnCount > 0 ? doc.Texts.mid(0, m_sourceColumnCount) : doc.Texts;
    if (const QString arrays = doc.Arrays.Text(); !arrays.isEmpty())
        texts.append(arrays);
    const int columns = std::exchange(m_sourceColumnCount, 0);
    AddFailedRow(doc.Number, statement, error, texts);
    m_sourceColumnCount = columns;
}

void TChildTablesExecutor::Execute()
{
    StartFailedRows();
    try {
        // Each child table the batch writes, found or made, with the columns
        // its rows give; a document whose rows no table can take is refused.
        QHash<TChild*, QSet<QString>> used;
        for (size_t d = 0; d < m_docs.size(); ++d) {
            TDocument& doc = m_docs[d];
            try {
                for (const TChildRow& row : doc.Children) {
                    // A table is made from the batch's rows, this document's
                    // and the later ones'.
                    std::vector<const TChildRow*> first;
                    if (!m_state.BySuffix.contains(row.Table))
                        for (size_t later = d; later < m_docs.size(); ++later)
                            for (const TChildRow& other : m_docs[later].Children)
                                if (other.Table == row.Table)
                                    first.push_back(&other);
                    TChild& child = ChildFor(row.Table, first);
                    for (int i = 0; i < row.Columns.size(); ++i)
                        if (const QString column = ColumnOf(child, row.Columns.at(i), row, i);
                            !child.InUseAt.contains(column))
                            used[&child].insert(column);
                }
            } catch (const ETargetLost&) {
                throw;
            } catch (const std::exception& e) {
                CheckStop(e, Open());
                Refuse(doc, QString(), ExceptionMessage(e));
            }
        }
        // The columns in use only grow during a write, so that what the
        // columns learnt of their values (by position) stays theirs.
        for (const auto& child : m_state.Tables) {
            const QSet<QString>& columns = used.value(child.get());
            QStringList inUse = child->InUse.isEmpty() ? QStringList{child->Key} : child->InUse;
            for (const QString& column : std::as_const(child->Struct->FieldNames))
                if (columns.contains(column) && !inUse.contains(column))
                    inUse.append(column);
            if (inUse != child->InUse) {
                child->InUse = inUse;
                child->InUseAt.clear();
                for (int i = 0; i < inUse.size(); ++i)
                    child->InUseAt.insert(inUse.at(i), i);
                child->Struct->SetDestFields(inUse);
                child->Creator->SetTableStruct(child->Struct.get());
                child->Creator->Prepare(true);
            }
        }
        // The rows' literals; a value its column cannot take refuses its
        // document.
        std::vector<int> docs;
        for (size_t d = 0; d < m_docs.size(); ++d) {
            TDocument& doc = m_docs[d];
            if (doc.Done)
                continue;
            try {
                doc.ChildRefs.clear();
                for (const TChildRow& row : doc.Children) {
                    TChild* child = m_state.BySuffix.value(row.Table);
                    const QStringList refs = ChildRefs(*child, row, doc);
                    doc.ChildRefs.push_back(TDocument::TRefs{child, refs, row.Where});
                }
                docs.push_back(int(d));
            } catch (const std::exception& e) {
                Refuse(doc, QString(), ExceptionMessage(e));
            }
        }
        if (m_script) {
            for (const int d : docs) {
                QStringList statements;
                QStringList places;
                StatementsOf({d}, false, &statements, &places);
                // A document's statements hold or fail together when the
                // script runs (a Replace script is one transaction already).
                if (!m_inTransaction)
                    m_script(QStringLiteral("BEGIN"));
                for (const QString& sql : std::as_const(statements))
                    m_script(sql);
                if (!m_inTransaction)
                    m_script(QStringLiteral("COMMIT"));
                m_docs[size_t(d)].Done = m_docs[size_t(d)].Written = true;
            }
        } else if (!docs.empty() && !WriteTogether(docs)) {
            for (const int d : docs)
                WriteAlone(m_docs[size_t(d)]);
        }
    } catch (const ETargetLost&) {
        m_docs.clear();
        throw;
    } catch (const std::exception& e) {
        // Whatever went wrong refuses the documents not written, once each.
        for (TDocument& doc : m_docs)
            if (!doc.Done)
                Refuse(doc, QString(), ExceptionMessage(e));
    }
    m_docs.clear();
    RaiseIfRowsFailed();
}

void TChildTablesExecutor::StatementsOf(const std::vector<int>& docs, bool together, QStringList* statements,
                                        QStringList* places)
{
    const auto add = [&](const QString& sql, const QString& place) {
        statements->append(sql);
        places->append(place);
    };
    const bool update = m_plan.LoadType == QLatin1String("update");
    const bool replaces = update || m_plan.LoadType == QLatin1String("upsert");
    const auto dialect = TDBClassFactory::CreateDBHelper(m_plan.DBType);
    if (replaces) {
        // The documents' old child rows go first, from the deepest tables:
        // those this write uses, and those Tarnwell made for the target.
        QStringList keys;
        for (const int d : docs)
            keys.append(m_docs[size_t(d)].KeyLiteral);
        std::vector<std::tuple<int, QString, QString>> tables; // depth, table, its key column
        for (const auto& child : m_state.Tables)
            tables.emplace_back(child->Depth, child->Qualified, child->Key);
        const QString madeKey = TDBClassFactory::CreateTableCreator(m_plan.DBType)->CleanFieldName(m_plan.KeyName);
        for (const auto& [level, table] : std::as_const(m_state.Family))
            tables.emplace_back(level, table, madeKey);
        std::stable_sort(tables.begin(), tables.end(),
                         [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
        QSet<QString> done;
        for (const auto& [depth, table, key] : tables) {
            if (done.contains(table))
                continue;
            done.insert(table);
            add(QStringLiteral("delete from ") + table + QStringLiteral(" where ") + dialect->QuoteName(key)
                    + QStringLiteral(" in (") + keys.join(QStringLiteral(", ")) + QLatin1Char(')'),
                QString());
        }
    }
    // The target's rows.
    if (replaces || !together) {
        for (const int d : docs)
            add(m_creator->LoadSqlWith(m_docs[size_t(d)].Refs), QString());
    } else {
        QStringList rows;
        for (const int d : docs)
            rows.append(TSqlCreator::InsertRowWith(m_docs[size_t(d)].Refs));
        add(m_creator->InsertHead() + rows.join(QStringLiteral(",\r\n")), QString());
    }
    // The child rows, table by table in the order met (parents first). An
    // Update writes them where the document's row is in the target, as the
    // server compares its key.
    const QString keyColumn = dialect->QuoteName(m_plan.KeyName);
    for (const auto& child : m_state.Tables) {
        QStringList rows;
        for (const int d : docs) {
            const TDocument& doc = m_docs[size_t(d)];
            for (const TDocument::TRefs& r : doc.ChildRefs) {
                if (r.Table != child.get())
                    continue;
                const QString place = QStringLiteral("child row %1 (table %2)").arg(r.Where, child->Qualified);
                if (update)
                    add(QStringLiteral("insert into ") + child->Qualified + QStringLiteral(" (")
                            + dialect->QuoteNameList(child->InUse) + QStringLiteral(") select ")
                            + r.Refs.join(QLatin1Char(',')) + QStringLiteral(" where exists (select 1 from ")
                            + m_creator->GetTableName() + QStringLiteral(" where ") + keyColumn + QStringLiteral(" = ")
                            + doc.KeyLiteral + QLatin1Char(')'),
                        together ? QString() : place);
                else if (together)
                    rows.append(TSqlCreator::InsertRowWith(r.Refs));
                else
                    add(child->Creator->InsertSqlWith(r.Refs), place);
            }
        }
        if (!rows.isEmpty())
            add(child->Creator->InsertHead() + rows.join(QStringLiteral(",\r\n")), QString());
    }
}

void TChildTablesExecutor::Begin(const QString& savepoint)
{
    Run(m_inTransaction ? QStringLiteral("SAVEPOINT ") + savepoint : QStringLiteral("BEGIN"), Open());
}

void TChildTablesExecutor::Commit(const QString& savepoint)
{
    Run(m_inTransaction ? QStringLiteral("RELEASE SAVEPOINT ") + savepoint : QStringLiteral("COMMIT"), Open());
}

void TChildTablesExecutor::Undo(const QString& savepoint)
{
    if (m_inTransaction) {
        TryRun(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
        TryRun(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
    } else {
        TryRun(QStringLiteral("ROLLBACK"));
    }
}

bool TChildTablesExecutor::WriteTogether(const std::vector<int>& docs)
{
    QStringList statements;
    QStringList places;
    StatementsOf(docs, true, &statements, &places);
    Begin(QStringLiteral("tw_documents"));
    try {
        m_connection->ExecuteStatements(statements);
        Commit(QStringLiteral("tw_documents"));
    } catch (const std::exception& e) {
        Undo(QStringLiteral("tw_documents"));
        CheckStop(e, Open());
        return false;
    }
    for (const int d : docs)
        m_docs[size_t(d)].Done = m_docs[size_t(d)].Written = true;
    return true;
}

void TChildTablesExecutor::WriteAlone(TDocument& doc)
{
    QStringList statements;
    QStringList places;
    StatementsOf({int(&doc - m_docs.data())}, false, &statements, &places);
    Begin(QStringLiteral("tw_document"));
    int at = 0;
    try {
        for (; at < statements.size(); ++at)
            m_connection->Execute(statements.at(at));
        Commit(QStringLiteral("tw_document"));
        doc.Done = doc.Written = true;
    } catch (const std::exception& e) {
        Undo(QStringLiteral("tw_document"));
        CheckStop(e, Open());
        const QString place = places.value(at);
        Refuse(doc, statements.value(at),
               place.isEmpty() ? ExceptionMessage(e) : place + QStringLiteral(": ") + ExceptionMessage(e));
    }
}
