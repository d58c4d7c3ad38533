/*
 * Keeps the options of a database destination: the schema, the table with its load type, update
 * key and SQL-file switch, the per-column list of a single-table destination, and the shared
 * schema and load type of a many-table destination. Each options class saves to and loads from one
 * section of an INI file and compares itself with another object of the same class.
 * TTableDestOptions owns the schema and table options and a TDBTableStruct. Its Refresh fills that
 * structure from the catalog and the column list, then PrepareWriter chooses the SQL-file writer
 * or the database writer that DataWriter returns. TSchemaContainOptions points one
 * TTableDestOptions at each table of a schema in turn.
 */
#include "postgres/TableDestOptions.h"

#include "base/Exception.h"
#include "formats/DateFormat.h"
#include "platform/IniFile.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBConvertObjectFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBLogon.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBTableStruct.h"
#include "postgres/DBWriter.h"
#include "postgres/SqlWriter.h"
#include "postgres/TableCreator.h"
#include "tables/DateFormatMatcher.h"

namespace {

// The position in this list is the integer stored as "LoadType": Append 0, Replace 1, Update 2,
// Upsert 3, so its order cannot change without changing how saved files read.
const QStringList kLoadTypes = {QStringLiteral("Append"), QStringLiteral("Replace"), QStringLiteral("Update"),
                                QStringLiteral("Upsert")};

} // namespace

// --- schema -----------------------------------------------------------------

TDestSchemaOptions::TDestSchemaOptions(TDBObjectFactory* factory)
{
    // Without a factory DestSchema stays empty.
    if (factory)
        DestSchema = factory->GetDictionary().GetDefaultSchema();
}

void TDestSchemaOptions::SaveToFile(const QString& f, const QString& s)
{
    IniFile(f).WriteString(s, QStringLiteral("DestSchema"), DestSchema);
}

void TDestSchemaOptions::LoadFromFile(const QString& f, const QString& s)
{
    const IniFile ini(f);
    DestSchema = ini.ReadString(s, QStringLiteral("DestSchema"));
    // Files that lack "DestSchema" fall back to the older "Schema" key.
    if (DestSchema.isEmpty())
        DestSchema = ini.ReadString(s, QStringLiteral("Schema"));
}

bool TDestSchemaOptions::Equals(const TDataConvertModel& other) const
{
    // The reference dynamic_cast throws std::bad_cast when other is of another class.
    return DestSchema == dynamic_cast<const TDestSchemaOptions&>(other).DestSchema;
}

// --- table ------------------------------------------------------------------

void TDestTableOptions::SaveToFile(const QString& f, const QString& s)
{
    IniFile ini(f);
    ini.WriteString(s, QStringLiteral("DestTable"), DestTable);
    // The member itself becomes "Replace", not only the saved value.
    if (LoadType.isEmpty())
        LoadType = QStringLiteral("Replace");
    // A load type outside kLoadTypes writes no "LoadType" key.
    const auto code = kLoadTypes.indexOf(LoadType);
    if (code >= 0)
        ini.WriteInteger(s, QStringLiteral("LoadType"), int(code));
    // The update key is written only for Update and Upsert; for other load types the key already
    // in the file is left as it is.
    if (code == 2 || code == 3)
        ini.WriteString(s, QStringLiteral("UpdateKey"), UpdateKey);
    ini.WriteBool(s, QStringLiteral("SaveToSql"), SaveToSql);
    ini.WriteString(s, QStringLiteral("SaveToSqlFile"), SaveToSqlFile);
    ini.WriteString(s, QStringLiteral("SqlToSqlEncoding"), SqlToSqlEncoding);
}

void TDestTableOptions::LoadFromFile(const QString& f, const QString& s)
{
    const IniFile ini(f);
    DestTable = ini.ReadString(s, QStringLiteral("DestTable"));
    if (DestTable.isEmpty())
        DestTable = ini.ReadString(s, QStringLiteral("Table"));
    // A missing key reads as 0, which is Append. A code out of range keeps the current LoadType.
    const int code = ini.ReadInteger(s, QStringLiteral("LoadType"), 0);
    if (code >= 0 && code < kLoadTypes.size())
        LoadType = kLoadTypes.at(code);
    UpdateKey = ini.ReadString(s, QStringLiteral("UpdateKey"));
    SaveToSql = ini.ReadBool(s, QStringLiteral("SaveToSql"), false);
    SaveToSqlFile = ini.ReadString(s, QStringLiteral("SaveToSqlFile"));
    SqlToSqlEncoding = ini.ReadString(s, QStringLiteral("SqlToSqlEncoding"));
}

bool TDestTableOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TDestTableOptions&>(other);
    // Schema is compared as well, though it is not saved here.
    return Schema == o.Schema && DestTable == o.DestTable && LoadType == o.LoadType && UpdateKey == o.UpdateKey
        && SaveToSql == o.SaveToSql && SaveToSqlFile == o.SaveToSqlFile && SqlToSqlEncoding == o.SqlToSqlEncoding;
}

// --- table destination ------------------------------------------------------

namespace {

QString equalsInNameMessage(const QString& name)
{
    return QStringLiteral("the column name \"%1\" holds \"=\", so it cannot keep a date format or null marker; "
                          "rename the column or clear them")
        .arg(name);
}

} // namespace

TTableDestOptions::TTableDestOptions(TDBObjectFactory* factory, TDBConvertObjectFactory* writers)
    : m_factory(factory),
      m_writers(writers),
      m_schema(std::make_unique<TDestSchemaOptions>(m_factory)),
      m_table(std::make_unique<TDestTableOptions>()),
      m_struct(std::make_unique<TDBTableStruct>())
{
    // SetSchema later keeps these two copies of the schema in step.
    m_table->Schema = m_schema->DestSchema;
    if (m_factory)
        m_struct->SetFactory(m_factory);
    // The matcher holds a pointer to m_struct. m_struct is declared before m_matcher, so it is
    // destroyed after the matcher.
    m_matcher = std::make_unique<TTableDateFormatMatcher>(m_struct.get());
}

TTableDestOptions::~TTableDestOptions() = default;

void TTableDestOptions::SetSchema(const QString& schema)
{
    m_schema->DestSchema = schema;
    m_table->Schema = schema;
}

void TTableDestOptions::SaveToFile(const QString& f, const QString& s)
{
    const QString separators = QStringLiteral("|;");
    // Every column is checked before anything is written, so a rejected entry leaves the file
    // untouched by this call.
    for (const QString& name : FieldNames) {
        StringList::CheckListEntry(name, separators, QStringLiteral("column name"));
        StringList::CheckListEntry(m_struct->DBFieldTypes.Value(name), separators, QStringLiteral("column type"));
        StringList::CheckListEntry(DateFormats.Value(name), separators, QStringLiteral("date format"));
        StringList::CheckListEntry(FieldValues.Value(name), separators, QStringLiteral("column value"));
        // The date formats and null markers are name=value lines: a name that
        // holds "=" cannot be found in them again, so what was set for it
        // would be lost without a word.
        if (name.contains(QLatin1Char('='))) {
            const QString prefix = name + QLatin1Char('=');
            // For example, a column "a=b" with the date-format line "a=b=YYYY" is rejected here.
            for (const StringList* list : {&DateFormats, &FieldValues})
                for (const QString& line : list->Lines())
                    if (line.startsWith(prefix, Qt::CaseInsensitive))
                        throw Exception(equalsInNameMessage(name));
        }
    }
    m_schema->SaveToFile(f, s);
    m_table->SaveToFile(f, s);
    QStringList entries;
    // Each entry is name;type;format;marker, for example "born;date;YYYY-MM-DD;" when there is no
    // null marker. Entries are joined by "|".
    for (const QString& name : FieldNames)
        entries.append(name + QLatin1Char(';') + m_struct->DBFieldTypes.Value(name) + QLatin1Char(';')
                       + DateFormats.Value(name) + QLatin1Char(';') + FieldValues.Value(name));
    IniFile(f).WriteString(s, QStringLiteral("DestFields"), entries.join(QLatin1Char('|')));
}

void TTableDestOptions::LoadFromFile(const QString& f, const QString& s)
{
    m_schema->LoadFromFile(f, s);
    m_table->LoadFromFile(f, s);
    // The table's Schema always follows the schema options, whatever it held before.
    m_table->Schema = m_schema->DestSchema;
    const IniFile ini(f);
    QString text = ini.ReadString(s, QStringLiteral("DestFields"));
    if (text.isEmpty())
        text = ini.ReadString(s, QStringLiteral("Fields"));
    FieldNames.clear();
    DateFormats = StringList();
    FieldValues = StringList();
    if (text.isEmpty())
        return;
    // ";" is used when present. Otherwise the first of ",", "#" and "*" found in the text is used,
    // so "id,int,," splits on ",".
    QChar separator = QLatin1Char(';');
    if (!text.contains(separator))
        for (const char c : {',', '#', '*'})
            if (text.contains(QLatin1Char(c))) {
                separator = QLatin1Char(c);
                break;
            }
    for (const QString& entry : text.split(QLatin1Char('|'))) {
        const QStringList parts = entry.split(separator);
        // With three parts the third is the null marker. With four or more the third is the date
        // format and the fourth the marker. The column type in the second part is not read back.
        if (parts.size() < 3)
            throw Exception(QStringLiteral("TTableDestOptions.LoadFromFile, Parse Fields Error."));
        const QString& name = parts.at(0);
        // The comparison is case-sensitive, so "Id" and "id" both pass.
        if (FieldNames.contains(name))
            throw Exception(QStringLiteral("TTableDestOptions.LoadFromFile, column \"%1\" is listed twice in "
                                           "DestFields of \"%2\"")
                                .arg(name, f));
        FieldNames.append(name);
        const QString format = parts.size() >= 4 ? parts.at(2) : QString();
        const QString marker = parts.size() >= 4 ? parts.at(3) : parts.at(2);
        // This mirrors the check in SaveToFile: a name with "=" may appear only with no format and
        // no marker.
        if (name.contains(QLatin1Char('=')) && !(format.isEmpty() && marker.isEmpty()))
            throw Exception(QStringLiteral("TTableDestOptions.LoadFromFile, DestFields of \"%1\": ").arg(f)
                            + equalsInNameMessage(name));
        CheckDatePicture(format, QStringLiteral("field %1 in \"%2\"").arg(name, f));
        if (!format.isEmpty())
            DateFormats.Lines().append(name + QLatin1Char('=') + format);
        if (!marker.isEmpty())
            FieldValues.Lines().append(name + QLatin1Char('=') + marker);
    }
}

bool TTableDestOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TTableDestOptions&>(other);
    // The base class's fields are compared too.
    return m_schema->Equals(*o.m_schema) && m_table->Equals(*o.m_table) && TDestOptions::Equals(other);
}

QString TTableDestOptions::GetDescription() const
{
    return TDestOptions::GetDescription() + QStringLiteral("\r\nDest All Field Kind:\r\n")
        + m_struct->GetFieldKindList().join(QLatin1String("\r\n")) + QStringLiteral("\r\nDest All Field DB Type:\r\n")
        + m_struct->DBFieldTypes.Lines().join(QLatin1String("\r\n"));
}

QString TTableDestOptions::ColumnNameFor(const QString& sourceField) const
{
    if (!m_factory)
        return sourceField;
    // A fresh creator is made on each call, chosen by the factory's database type, so the column
    // name matches what that creator would produce.
    return TDBClassFactory::CreateTableCreator(m_factory->GetDBType())->CleanFieldName(sourceField);
}

QString TTableDestOptions::GetName() const
{
    const QString connection = m_factory ? m_factory->GetLogon().GetConnectionName() : QString();
    const QString schema = m_table->Schema.trimmed();
    // For example "DB: main, Table: public.orders". The schema and its dot are left out when the
    // schema is blank.
    return QStringLiteral("DB: ") + connection + QStringLiteral(", Table: ")
        + (schema.isEmpty() ? QString() : schema + QLatin1Char('.')) + m_table->DestTable.trimmed();
}

std::unique_ptr<TDataWriter> TTableDestOptions::CreateWriter()
{
    // Options built without a convert-object factory stop here instead of running.
    if (!m_writers)
        throw Exception(QStringLiteral("TTableDestOptions.CreateWriter: no database convert-object factory to create "
                                       "the writer of table %1 (the options were made without a database logon)")
                            .arg(GetDestName()));
    return m_writers->CreateWriter();
}

void TTableDestOptions::PrepareTableStruct()
{
    TDBTableStruct& s = *m_struct;
    // The structure is reset first, so a blank table name leaves it empty.
    s.Reset();
    if (m_table->DestTable.trimmed().isEmpty())
        return;
    s.SchemaName = m_table->Schema;
    s.TableName = m_table->DestTable;
    s.LoadType = m_table->LoadType;
    s.UpdateKey = m_table->UpdateKey;
    s.FillStruct();
    // With no column list the structure keeps the columns FillStruct gave it. Otherwise the list,
    // formats and markers replace them.
    if (!FieldNames.isEmpty()) {
        s.SetDestFields(FieldNames);
        s.DateFormats = DateFormats;
        s.NullValues = FieldValues;
    }
}

void TTableDestOptions::SelectWriter()
{
    // This is the same test as WritesScript: the switch must be on and a file name given.
    m_useSqlWriter = m_table->SaveToSql && !m_table->SaveToSqlFile.isEmpty();
    if (m_useSqlWriter) {
        // The SQL writer is kept across items; only its file, encoding and structure are set
        // again.
        if (!m_sqlWriter)
            m_sqlWriter = std::make_unique<TSqlWriter>();
        m_sqlWriter->SetFileName(m_table->SaveToSqlFile);
        m_sqlWriter->SetEncoding(m_table->SqlToSqlEncoding);
        m_sqlWriter->SetTableStruct(m_struct.get());
        return;
    }
    // Otherwise the base writer, the one CreateWriter makes, must be a TUniDBWriter.
    auto* writer = dynamic_cast<TUniDBWriter*>(TDestOptions::DataWriter());
    if (!writer)
        throw Exception(QStringLiteral("TTableDestOptions.SelectWriter: the writer is no database writer"));
    writer->SetTableStruct(m_struct.get());
    // Only a table created in this run may be altered by the writer.
    writer->SetMayAlterTable(CreatedInThisRun);
}

TDataWriter* TTableDestOptions::DataWriter()
{
    // The result depends on the last SelectWriter call.
    if (m_useSqlWriter && m_sqlWriter)
        return m_sqlWriter.get();
    return TDestOptions::DataWriter();
}

void TTableDestOptions::FreeWriter()
{
    TDestOptions::FreeWriter();
    // The next SelectWriter call creates a new SQL writer.
    m_sqlWriter.reset();
}

void TTableDestOptions::FillDefaultFields()
{
    // Any earlier formats and markers are discarded. Only catalog date columns get "auto detect".
    FieldNames = m_struct->FieldNames;
    DateFormats = StringList();
    FieldValues = StringList();
    for (const QString& name : FieldNames)
        if (m_matcher->IsDateColumn(name))
            DateFormats.Lines().append(name + QStringLiteral("=auto detect"));
}

// --- many tables ------------------------------------------------------------

void TDestBatchDBOptions::SaveToFile(const QString& f, const QString& s)
{
    // Unlike TDestTableOptions, the load type is stored here as text.
    IniFile(f).WriteString(s, QStringLiteral("LoadType"), LoadType);
}

void TDestBatchDBOptions::LoadFromFile(const QString& f, const QString& s)
{
    // A missing key yields the current LoadType. The old codes run opposite to kLoadTypes: "0"
    // means Replace and "1" means Append.
    const QString value = IniFile(f).ReadString(s, QStringLiteral("LoadType"), LoadType);
    if (value == QLatin1String("0"))
        LoadType = QStringLiteral("Replace");
    else if (value == QLatin1String("1"))
        LoadType = QStringLiteral("Append");
    else if (!value.isEmpty())
        LoadType = value;
}

bool TDestBatchDBOptions::Equals(const TDataConvertModel& other) const
{
    return LoadType == dynamic_cast<const TDestBatchDBOptions&>(other).LoadType;
}

// The schema starts as the factory's default schema, or empty without one.
TSchemaContainOptions::TSchemaContainOptions(TDBObjectFactory* factory)
    : m_factory(factory),
      m_schema(std::make_unique<TDestSchemaOptions>(m_factory)),
      m_batch(std::make_unique<TDestBatchDBOptions>())
{}

TSchemaContainOptions::~TSchemaContainOptions() = default;

void TSchemaContainOptions::SaveToFile(const QString& f, const QString& s)
{
    m_schema->SaveToFile(f, s);
    m_batch->SaveToFile(f, s);
}

void TSchemaContainOptions::LoadFromFile(const QString& f, const QString& s)
{
    m_schema->LoadFromFile(f, s);
    m_batch->LoadFromFile(f, s);
}

bool TSchemaContainOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TSchemaContainOptions&>(other);
    return m_schema->Equals(*o.m_schema) && m_batch->Equals(*o.m_batch);
}

void TSchemaContainOptions::ConfigDestOptions(TDestOptions& destOptions, const QString& itemName)
{
    // Only table options can be configured. Any other destination raises an error.
    auto* table = dynamic_cast<TTableDestOptions*>(&destOptions);
    if (!table)
        throw Exception(QStringLiteral("Invalid class typecast"));
    table->SetSchema(m_schema->DestSchema);
    table->TableOptions().DestTable = itemName;
    table->TableOptions().LoadType = m_batch->LoadType;
    // With the lists cleared, PrepareTableStruct keeps every catalog column of the new table.
    table->FieldNames.clear();
    table->DateFormats = StringList();
    table->FieldValues = StringList();
    table->PrepareTableStruct();
}

void TSchemaContainOptions::RefreshTables()
{
    // Without a factory the list is emptied.
    m_tables = m_factory ? m_factory->GetDictionary().GetTables(m_schema->DestSchema) : QStringList();
}
