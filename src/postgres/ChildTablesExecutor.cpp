#include "postgres/ChildTablesExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/StringList.h"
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

#include <algorithm>
#include <utility>

struct TChildTablesExecutor::TChild {
    QString Suffix;
    QString Name;      // as the server names it
    QString Qualified; // as statements write it
    bool Made = false; // created in this run
    int Depth = 1;     // 1 for a child of the target, 2 for its child …
    std::unique_ptr<TDBTableStruct> Struct;
    std::unique_ptr<TSqlCreator> Creator;
    QHash<QString, QString> Columns; // a row's column name → the table's column
    QStringList InUse;               // the columns the batch's rows give, in table order
    void Refresh()
    {
        Struct->FillStruct();
        Creator->SetTableStruct(Struct.get());
    }
};

TChildTablesExecutor::TChildTablesExecutor(TChildTablesPlan plan) : m_plan(std::move(plan)) {}

TChildTablesExecutor::~TChildTablesExecutor() = default;

QString TChildTablesExecutor::Qualified(const QString& table) const
{
    return TDBClassFactory::CreateDBHelper(m_plan.DBType)->GetQualifiedName(m_plan.Schema, table);
}

void TChildTablesExecutor::Note(const QString& line)
{
    TLog::Global().Info(line);
    m_summary.append(line);
}

QStringList TChildTablesExecutor::FamilyOf(TDBConnection& connection, const TDBHelper& dialect,
                                           const QString& qualifiedParent, const QString& parent)
{
    QString pattern = parent;
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    pattern += QStringLiteral("\\_%");
    const TDBResult result = connection.Query(
        QStringLiteral("with recursive family(oid, depth) as ("
                       " select $1::regclass::oid, 0"
                       " union"
                       " select k.conrelid, f.depth + 1 from pg_constraint k join family f on k.confrelid = f.oid"
                       " where k.contype = 'f' and k.conrelid <> f.oid and f.depth < 50)"
                       " select n.nspname, c.relname, max(f.depth) from family f"
                       " join pg_class c on c.oid = f.oid join pg_namespace n on n.oid = c.relnamespace"
                       " where f.depth > 0 and c.relname like $2 escape '\\'"
                       " group by 1, 2 order by 3 desc, 2"),
        {qualifiedParent, pattern});
    QStringList tables;
    for (int r = 0; r < result.Rows.size(); ++r)
        tables.append(
            dialect.GetQualifiedName(result.Rows.at(r).value(0).toString(), result.Rows.at(r).value(1).toString()));
    return tables;
}

void TChildTablesExecutor::BeginWrite()
{
    m_docs.clear();
    m_childTables.clear();
    m_bySuffix.clear();
    m_existing = m_plan.Factory->GetDictionary().GetTables(m_plan.Schema);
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
}

void TChildTablesExecutor::SetValue(int row, int column, const QString& text, TValueType type)
{
    (void)row;
    m_current.Texts[column] = text;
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
    if (TChild* known = m_bySuffix.value(suffix))
        return *known;
    const auto creator = TDBClassFactory::CreateTableCreator(m_plan.DBType);
    const QString wanted = m_plan.Parent + QLatin1Char('_') + suffix;
    auto child = std::make_unique<TChild>();
    child->Suffix = suffix;
    // Its positions come first: the enclosing elements' ("lines_ord"), then "ord".
    child->Depth = rows.empty() ? 1 : int(rows.front()->Columns.indexOf(QStringLiteral("ord"))) + 1;
    if (m_existing.contains(wanted))
        child->Name = wanted;
    else if (m_existing.contains(creator->CleanTableName(wanted)))
        child->Name = creator->CleanTableName(wanted);
    child->Struct = std::make_unique<TDBTableStruct>();
    child->Struct->SetFactory(m_plan.Factory);
    child->Struct->DBType = m_plan.DBType;
    child->Struct->SchemaName = m_plan.Schema;
    child->Struct->LoadType = QStringLiteral("Append");
    child->Creator = std::make_unique<TSqlCreator>();
    if (child->Name.isEmpty())
        child->Name = creator->CleanTableName(wanted);
    child->Qualified = Qualified(child->Name);
    child->Struct->TableName = child->Name;
    if (!m_existing.contains(child->Name)) {
        CreateChild(*child, rows);
        m_existing.append(child->Name);
    } else if (m_plan.LoadType == QLatin1String("replace")) {
        // A table of the family was emptied with the target; one named so
        // without a reference to it is emptied when it is first written.
        const QStringList family = FamilyOf(*m_connection, *TDBClassFactory::CreateDBHelper(m_plan.DBType),
                                            m_creator->GetTableName(), m_plan.Parent);
        if (!family.contains(child->Qualified)) {
            if (m_script)
                m_script(QStringLiteral("delete from ") + child->Qualified);
            else
                Run(QStringLiteral("delete from ") + child->Qualified, RowsOfTheWrite());
        }
    }
    if (m_script && child->Made)
        child->Creator->SetTableStruct(child->Struct.get());
    else
        child->Refresh();
    TChild& made = *child;
    m_bySuffix.insert(suffix, child.get());
    m_childTables.push_back(std::move(child));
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
    // Every column the first rows give, in the order met, typed as a created
    // target's columns are by their values.
    QStringList names;
    for (const TChildRow* row : rows)
        for (const QString& column : row->Columns)
            if (!names.contains(column))
                names.append(column);
    const QString key = creator->CleanFieldName(m_plan.KeyName);
    QStringList taken{key};
    QStringList definitions{dialect->QuoteName(key) + QLatin1Char(' ') + m_plan.KeyType + QStringLiteral(" not null")};
    Define(child, key, m_plan.KeyType, m_creator->TableStruct()->FieldKinds.value(m_plan.KeyName, ftString));
    QStringList positions{dialect->QuoteName(key)};
    QStringList parentPositions;
    for (const QString& name : names) {
        TSampleRows sample;
        for (const TChildRow* row : rows) {
            const int at = int(row->Columns.indexOf(name));
            if (at < 0)
                continue;
            sample.append(QStringList{row->Values.at(at)});
            sample.Types.append(QList<TValueType>{row->Types.at(at)});
        }
        const bool position =
            rows.front()->Columns.indexOf(name) >= 0 && rows.front()->Columns.indexOf(name) < child.Depth;
        QString column = creator->CleanFieldName(name);
        if (column.isEmpty())
            column = creator->NormalizeName(QStringLiteral("Field_") + QString::number(taken.size()));
        if (column == key)
            throw Exception(QStringLiteral("the field %1 of array %2 would take the column %3, which holds the key of "
                                           "its document")
                                .arg(name, child.Suffix, key));
        column = creator->UniqueName(column, taken, creator->MaxFieldNameLength());
        taken.append(column);
        child.Columns.insert(name, column);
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
    // holds its key unique; a child made in this run by its key and position.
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
        // ("lines_ord": orders_lines), which references it by its key, its
        // own positions before it, and "ord".
        const QString upSuffix =
            parentPositions.size() <= names.size() ? names.at(int(parentPositions.size()) - 1).chopped(4) : QString();
        const TChild* up = m_bySuffix.value(upSuffix);
        if (up && up->Made) {
            QStringList upPositions = parentPositions.mid(0, parentPositions.size() - 1);
            upPositions.append(dialect->QuoteName(QStringLiteral("ord")));
            reference = QStringLiteral("foreign key (") + dialect->QuoteName(key) + QStringLiteral(", ")
                + parentPositions.join(QStringLiteral(", ")) + QStringLiteral(") references ") + up->Qualified
                + QStringLiteral(" (") + dialect->QuoteName(key) + QStringLiteral(", ")
                + upPositions.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    }
    if (!reference.isEmpty())
        definitions.append(reference);
    const QString qualified = Qualified(child.Name);
    RunDefinition(QStringLiteral("create table ") + qualified + QStringLiteral(" (\r\n  ")
                  + definitions.join(QStringLiteral(",\r\n  ")) + QStringLiteral(")"));
    child.Made = true;
    Note(QStringLiteral("child table %1 was made for array %2%3").arg(qualified, child.Suffix, parentNote));
}

void TChildTablesExecutor::RunDefinition(const QString& sql)
{
    if (m_script) {
        m_script(sql);
        return;
    }
    if (!m_inTransaction) {
        m_connection->Execute(sql);
        return;
    }
    m_connection->Execute(QStringLiteral("SAVEPOINT tw_define"));
    try {
        m_connection->Execute(sql);
        m_connection->Execute(QStringLiteral("RELEASE SAVEPOINT tw_define"));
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
    QString found;
    if (columns.contains(name))
        found = name;
    else if (columns.contains(creator->CleanFieldName(name)))
        found = creator->CleanFieldName(name);
    const QString key = columns.contains(m_plan.KeyName) ? m_plan.KeyName : creator->CleanFieldName(m_plan.KeyName);
    if (found == key && !found.isEmpty())
        throw Exception(QStringLiteral("%1: field %2 would take the column %3 of table %4, which holds the key of "
                                       "its document")
                            .arg(row.Where, name, key, child.Qualified));
    if (found.isEmpty() && child.Made) {
        // A table made in this run takes an element field met later.
        TSampleRows sample;
        sample.append(QStringList{row.Values.at(at)});
        sample.Types.append(QList<TValueType>{row.Types.at(at)});
        QString column = creator->CleanFieldName(name);
        if (column.isEmpty())
            column = creator->NormalizeName(QStringLiteral("Field_") + QString::number(columns.size()));
        column = creator->UniqueName(column, columns, creator->MaxFieldNameLength());
        TFieldType kind = ftString;
        const QString type = TypeFor(child, column, sample, &kind);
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
        TSampleRows sample;
        sample.append(QStringList{row.Values.at(at)});
        sample.Types.append(QList<TValueType>{TValueType::DateTime});
        const TTableStruct::TColumnKind kind = child.Struct->InferColumn(sample, 0);
        if (!kind.DateFormat.isEmpty())
            child.Struct->DateFormats.SetValue(found, child.Struct->DateParser().TranslateFormat(kind.DateFormat));
    }
    child.Columns.insert(name, found);
    return found;
}

QStringList TChildTablesExecutor::ChildRefs(TChild& child, const TChildRow& row)
{
    QStringList refs(child.InUse.size(), QStringLiteral("null"));
    refs[0] = QString(); // the key, set by the caller
    for (int i = 0; i < row.Columns.size(); ++i) {
        const int at = int(child.InUse.indexOf(child.Columns.value(row.Columns.at(i))));
        if (at < 0)
            continue;
        try {
            refs[at] = child.Creator->LiteralRef(at, row.Values.at(i), row.Types.at(i), false);
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("%1, column %2 of table %3: %4")
                                .arg(row.Where, child.InUse.at(at), child.Qualified, ExceptionMessage(e)));
        }
    }
    return refs;
}

// --- writing ----------------------------------------------------------------

void TChildTablesExecutor::Execute()
{
    StartFailedRows();
    // Each child table the batch writes, found or made, with the columns its
    // rows give; a document whose rows no table can take is refused here.
    std::vector<char> refused(m_docs.size(), 0);
    QHash<TChild*, QSet<QString>> used;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        TDocument& doc = m_docs[d];
        try {
            QHash<QString, std::vector<const TChildRow*>> byTable;
            for (const TChildRow& row : doc.Children)
                byTable[row.Table].push_back(&row);
            for (const TChildRow& row : doc.Children) {
                // The first rows a table is made from: this document's and
                // the batch's later ones.
                std::vector<const TChildRow*> first;
                if (!m_bySuffix.contains(row.Table))
                    for (size_t later = d; later < m_docs.size(); ++later)
                        for (const TChildRow& other : m_docs[later].Children)
                            if (other.Table == row.Table)
                                first.push_back(&other);
                TChild& child = ChildFor(row.Table, first);
                for (int i = 0; i < row.Columns.size(); ++i)
                    used[&child].insert(ColumnOf(child, row.Columns.at(i), row, i));
            }
        } catch (const std::exception& e) {
            CheckStop(e, m_inTransaction ? RowsOfTheWrite() : int(m_docs.size() - d));
            refused[d] = 1;
            AddFailedRow(doc.Number, QString(), ExceptionMessage(e), doc.Texts);
        }
    }
    for (const auto& child : m_childTables) {
        const QSet<QString>& columns = used.value(child.get());
        const QString key = child->Struct->FieldNames.contains(m_plan.KeyName)
            ? m_plan.KeyName
            : TDBClassFactory::CreateTableCreator(m_plan.DBType)->CleanFieldName(m_plan.KeyName);
        QStringList inUse{key};
        for (const QString& column : std::as_const(child->Struct->FieldNames))
            if (column != key && columns.contains(column))
                inUse.append(column);
        if (inUse != child->InUse || child->Creator->ParamNames().isEmpty()) {
            child->InUse = inUse;
            child->Struct->SetDestFields(inUse);
            child->Creator->SetTableStruct(child->Struct.get());
            child->Creator->Prepare();
        }
    }
    // The rows' literals; a value its column cannot take refuses its document.
    std::vector<int> docs;
    for (size_t d = 0; d < m_docs.size(); ++d) {
        if (refused[d])
            continue;
        TDocument& doc = m_docs[d];
        try {
            doc.ChildRefs.clear();
            for (const TChildRow& row : doc.Children) {
                TChild* child = m_bySuffix.value(row.Table);
                QStringList refs = ChildRefs(*child, row);
                refs[0] = doc.KeyLiteral;
                doc.ChildRefs.push_back(TDocument::TRefs{child, refs, row.Where});
            }
            docs.push_back(int(d));
        } catch (const std::exception& e) {
            AddFailedRow(doc.Number, QString(), ExceptionMessage(e), doc.Texts);
        }
    }
    if (m_script) {
        for (const int d : docs) {
            QStringList statements;
            QStringList places;
            StatementsOf({d}, false, &statements, &places);
            for (const QString& sql : std::as_const(statements))
                m_script(sql);
        }
    } else if (!docs.empty() && !WriteTogether(docs))
        for (const int d : docs)
            WriteAlone(m_docs[size_t(d)]);
    m_docs.clear();
    RaiseIfRowsFailed();
}

QStringList TChildTablesExecutor::ExistingKeys(const std::vector<int>& docs)
{
    QStringList keys;
    for (const int d : docs)
        keys.append(m_docs[size_t(d)].KeyLiteral);
    const TDBResult result =
        m_connection->Query(QStringLiteral("select %1::text from %2 where %1 in (%3)")
                                .arg(TDBClassFactory::CreateDBHelper(m_plan.DBType)->QuoteName(m_plan.KeyName),
                                     m_creator->GetTableName(), keys.join(QStringLiteral(", "))));
    QStringList found;
    for (int r = 0; r < result.Rows.size(); ++r)
        found.append(result.Rows.at(r).value(0).toString());
    return found;
}

void TChildTablesExecutor::StatementsOf(const std::vector<int>& docs, bool together, QStringList* statements,
                                        QStringList* places)
{
    const auto add = [&](const QString& sql, const QString& place) {
        statements->append(sql);
        places->append(place);
    };
    const bool replaces = m_plan.LoadType == QLatin1String("update") || m_plan.LoadType == QLatin1String("upsert");
    const auto dialect = TDBClassFactory::CreateDBHelper(m_plan.DBType);
    if (replaces) {
        // The documents' old child rows go first, the deepest tables first.
        QStringList keys;
        for (const int d : docs)
            keys.append(m_docs[size_t(d)].KeyLiteral);
        std::vector<std::pair<int, QString>> tables;
        for (const auto& child : m_childTables)
            tables.push_back({child->Depth, child->Qualified});
        int depth = 1000;
        for (const QString& table : FamilyOf(*m_connection, *TDBClassFactory::CreateDBHelper(m_plan.DBType),
                                             m_creator->GetTableName(), m_plan.Parent))
            tables.push_back({--depth, table});
        std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QSet<QString> done;
        for (const auto& [d, table] : tables) {
            if (done.contains(table))
                continue;
            done.insert(table);
            const TChild* child = nullptr;
            for (const auto& c : m_childTables)
                if (c->Qualified == table)
                    child = c.get();
            const QString key = child ? child->InUse.value(0) : m_plan.KeyName;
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
    // Update writes no child rows for a document whose row is not there.
    QStringList existing;
    const bool onlyExisting = m_plan.LoadType == QLatin1String("update");
    if (onlyExisting)
        existing = ExistingKeys(docs);
    // The child rows, table by table in the order met (parents first).
    for (const auto& child : m_childTables) {
        QStringList rows;
        for (const int d : docs) {
            const TDocument& doc = m_docs[size_t(d)];
            for (const TDocument::TRefs& r : doc.ChildRefs) {
                const QStringList& refs = r.Refs;
                const QString& where = r.Where;
                if (r.Table != child.get())
                    continue;
                if (onlyExisting) {
                    // The key as the server gives it back in text.
                    QString bare = doc.Texts.value(m_plan.KeyColumn);
                    if (!existing.contains(bare))
                        continue;
                }
                if (together)
                    rows.append(TSqlCreator::InsertRowWith(refs));
                else
                    add(child->Creator->InsertSqlWith(refs),
                        QStringLiteral("child row %1 (table %2)").arg(where, child->Qualified));
            }
        }
        if (together && !rows.isEmpty())
            add(child->Creator->InsertHead() + rows.join(QStringLiteral(",\r\n")), QString());
    }
}

void TChildTablesExecutor::Begin(const QString& savepoint)
{
    Run(m_inTransaction ? QStringLiteral("SAVEPOINT ") + savepoint : QStringLiteral("BEGIN"), RowsOfTheWrite());
}

void TChildTablesExecutor::Commit(const QString& savepoint)
{
    Run(m_inTransaction ? QStringLiteral("RELEASE SAVEPOINT ") + savepoint : QStringLiteral("COMMIT"),
        RowsOfTheWrite());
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
    try {
        StatementsOf(docs, true, &statements, &places);
        Begin(QStringLiteral("tw_documents"));
    } catch (const std::exception& e) {
        CheckStop(e, m_inTransaction ? RowsOfTheWrite() : int(docs.size()));
        throw;
    }
    try {
        for (const QString& sql : std::as_const(statements))
            m_connection->Execute(sql);
        Commit(QStringLiteral("tw_documents"));
        return true;
    } catch (const std::exception& e) {
        Undo(QStringLiteral("tw_documents"));
        CheckStop(e, m_inTransaction ? RowsOfTheWrite() : int(docs.size()));
        return false;
    }
}

void TChildTablesExecutor::WriteAlone(const TDocument& doc)
{
    const int d = int(&doc - m_docs.data());
    QStringList statements;
    QStringList places;
    StatementsOf({d}, false, &statements, &places);
    Begin(QStringLiteral("tw_document"));
    int at = 0;
    try {
        for (; at < statements.size(); ++at)
            m_connection->Execute(statements.at(at));
        Commit(QStringLiteral("tw_document"));
    } catch (const std::exception& e) {
        Undo(QStringLiteral("tw_document"));
        CheckStop(e, m_inTransaction ? RowsOfTheWrite() : 1);
        const QString place = places.value(at);
        AddFailedRow(doc.Number, statements.value(at),
                     place.isEmpty() ? ExceptionMessage(e) : place + QStringLiteral(": ") + ExceptionMessage(e),
                     doc.Texts);
    }
}
