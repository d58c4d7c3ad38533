#include "postgres/TableItemMapOptions.h"

#include "formats/DateFormat.h"
#include "platform/IniFile.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlExecutor.h"
#include "postgres/TableCreator.h"
#include "postgres/TableDestOptions.h"
#include "session/DestOptions.h"
#include "session/SourceOptions.h"

#include <QRegularExpression>

namespace {

const QString kTrue = QStringLiteral("-1");
const QString kFalse = QStringLiteral("0");

// Older files separate with "#" where newer ones use ";".
QString withSemicolons(QString text)
{
    if (!text.contains(QLatin1Char(';')))
        text.replace(QLatin1Char('#'), QLatin1Char(';'));
    return text;
}

QString quoteIfNeeded(const QString& line)
{
    if (!line.contains(QLatin1Char(' ')) && !line.contains(QLatin1Char(',')) && !line.contains(QLatin1Char('"')))
        return line;
    QString quoted = line;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The lines of "FieldsMaps": separated by ",", a line in double quotes may
// hold commas and doubled double quotes ("MON DD, YYYY" stays one format).
// A lone quote inside a quoted line is kept as it stands.
QStringList readQuotedLines(const QString& text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    QString line;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c != QLatin1Char('"')) {
                line += c;
            } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                line += c;
                ++i;
            } else if (i + 1 == text.size() || text.at(i + 1) == QLatin1Char(',')) {
                quoted = false;
            } else {
                line += c;
            }
        } else if (c == QLatin1Char('"') && line.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char('"') && (i + 1 == text.size() || text.at(i + 1) == QLatin1Char(','))) {
            // The close of a quoted first line whose opening quote reading
            // took off with the quote at the value's end.
        } else if (c == QLatin1Char(',')) {
            lines << line;
            line.clear();
        } else {
            line += c;
        }
    }
    lines << line;
    // Every line is "<item>=<field map>". A file whose only line was quoted
    // reaches here without its quotes (reading takes one pair off a value):
    // a piece that starts no line belongs to the line before it.
    static const QRegularExpression lineStart(QStringLiteral("^[^;|]*="));
    QStringList joined;
    for (const QString& piece : lines) {
        if (!joined.isEmpty() && !lineStart.match(piece).hasMatch())
            joined.back() += QLatin1Char(',') + piece;
        else
            joined << piece;
    }
    return joined;
}

TTableDestOptions* tableOptions(TDestOptions& dest)
{
    return dynamic_cast<TTableDestOptions*>(&dest);
}

} // namespace

// --- TFieldsMapStringTranslator ----------------------------------------------

QString TFieldsMapStringTranslator::BuildFieldMap(TSourceOptions& source, TDestOptions& dest) const
{
    // The selected fields with the columns they go to (the i-th selected
    // field to the i-th field name), then the source's other fields.
    QStringList entries;
    const auto add = [&entries](bool selected, const QString& field, const QString& destName, const QString& dateFormat,
                                bool flagged) {
        StringList::CheckListEntry(field, QStringLiteral("|;"), QStringLiteral("field name"));
        StringList::CheckListEntry(destName, QStringLiteral("|;"), QStringLiteral("column name"));
        StringList::CheckListEntry(dateFormat, QStringLiteral("|;"), QStringLiteral("date format"));
        entries << QStringList({selected ? kTrue : kFalse, field, destName, dateFormat, flagged ? kTrue : kFalse})
                       .join(QLatin1Char(';'));
    };
    const QStringList selected = source.SelectedNames();
    for (int i = 0; i < selected.size(); ++i) {
        const QString destName = dest.FieldNames.value(i);
        add(true, selected.at(i), destName, dest.DateFormats.Value(destName), dest.FlaggedFields.contains(destName));
    }
    for (const QString& field : source.SourceColumnNames())
        if (!selected.contains(field))
            add(false, field, QString(), QString(), false);
    return entries.join(QLatin1Char('|'));
}

void TFieldsMapStringTranslator::ApplyFieldMap(TSourceOptions& source, TDestOptions& dest, const QString& text) const
{
    source.ClearSelection();
    dest.FieldNames.clear();
    dest.DateFormats = StringList();
    dest.FlaggedFields.clear();
    TTableDestOptions* table = tableOptions(dest);
    const QStringList entries = text.split(QLatin1Char('|'));
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries.at(i).split(QLatin1Char(';'));
        if (!textToBool(parts.value(0), false))
            continue;
        const QString destName = parts.value(2);
        source.SelectColumn(i, parts.value(1));
        dest.FieldNames << destName;
        const QString format = parts.size() >= 4 ? parts.value(3) : QString();
        CheckDatePicture(format, QStringLiteral("field ") + parts.value(1));
        if (!format.isEmpty() && (!table || table->TableStruct().IsDateColumn(destName)))
            dest.DateFormats.Lines() << destName + QLatin1Char('=') + format;
        if (textToBool(parts.value(4), false))
            dest.FlaggedFields << destName;
    }
}

// --- TTableItemMapDestColumnOptions ------------------------------------------

TTableItemMapDestColumnOptions::TTableItemMapDestColumnOptions(TDBObjectFactory* factory) : m_factory(factory) {}

TTableItemMapDestColumnOptions::~TTableItemMapDestColumnOptions() = default;

void TTableItemMapDestColumnOptions::SaveToFile(const QString& fileName, const QString& section)
{
    for (const TItemMapItem& item : Items()) {
        StringList::CheckListEntry(item.SourceName, QStringLiteral("|;"), QStringLiteral("collection name"));
        StringList::CheckListEntry(item.DestName, QStringLiteral("|;"), QStringLiteral("table name"));
    }
    IniFile ini(fileName);
    QStringList entries;
    for (const TItemMapItem& item : Items())
        entries << (item.Selected ? kTrue : kFalse) + QLatin1Char(';') + item.SourceName + QLatin1Char(';')
                + item.DestName;
    ini.WriteString(section, QStringLiteral("TableMaps"), entries.join(QLatin1Char('|')));
    QStringList lines;
    for (const QString& line : FieldsMaps.Lines())
        lines << quoteIfNeeded(line);
    ini.WriteString(section, QStringLiteral("FieldsMaps"), lines.join(QLatin1Char(',')));
}

void TTableItemMapDestColumnOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    Items().clear();
    const QString maps = withSemicolons(ini.ReadString(section, QStringLiteral("TableMaps")));
    if (!maps.isEmpty()) {
        for (const QString& entry : maps.split(QLatin1Char('|'))) {
            const QStringList parts = entry.split(QLatin1Char(';'));
            if (textToBool(parts.value(0), false))
                Items().append({true, parts.value(1), parts.value(2)});
        }
    }
    FieldsMaps.Lines() = readQuotedLines(withSemicolons(ini.ReadString(section, QStringLiteral("FieldsMaps"))));
}

bool TTableItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TTableItemMapDestColumnOptions&>(other);
    return FieldsMaps.Lines() == o.FieldsMaps.Lines();
}

TSchemaContainOptions* TTableItemMapDestColumnOptions::Container() const
{
    auto* set = dynamic_cast<TNItemDestSetOptions*>(DestSet());
    return set ? dynamic_cast<TSchemaContainOptions*>(&set->Container()) : nullptr;
}

TTableCreator& TTableItemMapDestColumnOptions::Creator()
{
    if (!m_command)
        m_command = std::make_unique<TCreateDestTableCommand>(
            &m_factory->GetSqlExecutor(), TDBObjectFactory::CreateTableCreator(m_factory->GetDBType()));
    return m_command->Creator();
}

void TTableItemMapDestColumnOptions::BeginItems()
{
    // Which table each item writes, decided for all items at once so that it
    // does not depend on which tables an earlier run created: a name that is
    // an existing table or needs no cleaning is the item's as it stands; a
    // name cleaned to one already taken gets name_2, name_3 … in item order.
    m_assigned.clear();
    TSchemaContainOptions* container = Container();
    if (!container || !m_factory || !SourceSet())
        return;
    container->RefreshTables();
    const QStringList& tables = container->Tables();
    QStringList intended;
    for (const TItemMapItem& item : Items()) {
        if (!item.Selected)
            continue;
        QString name = item.DestName;
        if (name.compare(ToBeCreated, Qt::CaseInsensitive) == 0)
            name = SourceSet()->DestNameForItem(SourceSet()->IndexOfItem(item.SourceName));
        intended << name;
    }
    TTableCreator& creator = Creator();
    QSet<QString> taken;
    for (const QString& name : intended)
        if (tables.contains(name) || creator.CleanTableName(name) == name) {
            m_assigned.insert(name, name);
            taken.insert(name);
        }
    for (const QString& name : intended) {
        if (m_assigned.contains(name))
            continue;
        const QString cleaned = creator.CleanTableName(name);
        QString unique = cleaned;
        for (int n = 2; taken.contains(unique); ++n) {
            // The suffix survives the creator's cut to the longest name.
            const QString suffix = QStringLiteral("_%1").arg(n);
            QString base = cleaned;
            do {
                unique = creator.CleanTableName(base + suffix);
                base.chop(1);
            } while (!unique.endsWith(suffix) && !base.isEmpty());
        }
        m_assigned.insert(name, unique);
        taken.insert(unique);
    }
}

QString TTableItemMapDestColumnOptions::PrepareDestTable(const QString& destName)
{
    TableCreated = false;
    TSchemaContainOptions* container = Container();
    if (!container || !m_factory || !SourceSet())
        return destName;
    container->RefreshTables();
    const QStringList& tables = container->Tables();
    // Without BeginItems (one item prepared alone): the name as it stands
    // when it is a table, else its cleaned form.
    QString name = m_assigned.value(destName);
    if (name.isEmpty())
        name = tables.contains(destName) ? destName : Creator().CleanTableName(destName);
    // A table made by an earlier run under this name is used again.
    if (tables.contains(name))
        return name;
    if (!CreateMissing)
        throw Exception(QStringLiteral("There is no table %1 for %2 (a check makes no table)")
                            .arg(name, SourceSet()->SourceOptions().GetSourceName()));
    // Columns come from the documents' fields: a collection with none (no
    // documents, or only their _id) gets no table, and says why.
    const TSourceOptions& source = SourceSet()->SourceOptions();
    if (source.SourceColumnNames().isEmpty())
        throw Exception(QStringLiteral("No table %1 is made for %2: its documents have no fields to make columns "
                                       "from (it is empty, or they hold only _id)")
                            .arg(name, source.GetSourceName()));
    TableCreated = true;
    return m_command->CreateTable(SourceSet()->SourceOptions(), container->GetName(), name, m_factory->GetDBType());
}

void TTableItemMapDestColumnOptions::ApplyFieldMap(const QString& itemName)
{
    if (!SourceSet() || !DestSet())
        return;
    TSourceOptions& source = SourceSet()->SourceOptions();
    TDestOptions& dest = DestSet()->DestOptions();
    if (TTableDestOptions* table = tableOptions(dest))
        table->CreatedInThisRun = TableCreated;
    if (TableCreated) {
        source.PrepareConvert();
        if (TTableDestOptions* table = tableOptions(dest))
            table->FillDefaultFields();
        // Each column takes the field it was made for, by name: the table
        // may hold fields the source's first documents lack.
        if (m_command && m_command->SourceFields().size() == dest.FieldNames.size())
            source.SelectByName(m_command->SourceFields());
        FieldsMaps.SetValue(itemName, m_translator.BuildFieldMap(source, dest));
        return;
    }
    // An item never mapped keeps the columns its options chose.
    if (FieldsMaps.HasName(itemName))
        m_translator.ApplyFieldMap(source, dest, FieldsMaps.Value(itemName));
}

void TTableItemMapDestColumnOptions::FinishDestTable()
{
    if (TableCreated && m_command)
        m_command->ExecuteIndexes();
}
