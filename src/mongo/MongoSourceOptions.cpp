/*
 * Loads, saves and compares the settings of MongoDB sources in session files, and hands them to a
 * TMongoReader. Collection and query sources share TMongoSourceOptions, which keeps the Nested and
 * Arrays switches and the per-field forms. Each subclass's ConfigReader sets the reader's
 * SourceKind and QueryText, then calls ConfigNested to copy those shared choices. Lists of
 * collection names are stored as comma lists written by WriteCommaList and parsed by
 * ReadCommaList. When SelectedItems is absent, loading falls back to older keys in a fixed order.
 */
#include "mongo/MongoSourceOptions.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/StringList.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoReader.h"
#include "mongo/MongoUtil.h"
#include "platform/IniFile.h"

#include "tables/TableStruct.h"
#include <algorithm>

namespace {

bool isSeparator(QChar c)
{
    // Separators are code points 1 to 0x20 (control characters and space). NUL is not one, so it
    // stays inside an unquoted name.
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

bool needsQuotes(const QString& name)
{
    // A quote, comma or separator in a name would make ReadCommaList split or trim it, so such a
    // name must be written quoted.
    for (const QChar c : name)
        if (c == QLatin1Char('"') || c == QLatin1Char(',') || isSeparator(c))
            return true;
    return false;
}

} // namespace

std::unique_ptr<TDataReader> TMongoSourceOptions::CreateReader()
{
    // The reader comes from the factory, so options built without one cannot make readers.
    if (!m_readers)
        throw Exception(QStringLiteral("%1.CreateReader: no MongoDB convert-object factory to create the reader of %2 "
                                       "(the options were made without a MongoDB logon)")
                            .arg(ClassName(), GetSourceName()));
    return m_readers->CreateReader();
}

void TMongoSourceOptions::BeforeRefresh()
{
    // Without a connection there is nothing to ask, and the check is skipped.
    TMongoConnection* connection = m_readers ? m_readers->Connection() : nullptr;
    if (!connection)
        return;
    TMongoDictionary dictionary(connection);
    const QString collection = SourceCollectionName();
    try {
        if (dictionary.CollectionExists(collection))
            return;
    } catch (const std::exception& e) {
        // A server or user that cannot list collections: the run goes on
        // without the check, as it did before there was one.
        TLog::Global().Debug(QStringLiteral("listCollections: ") + ExceptionMessage(e));
        return;
    }
    // Only reached when listing worked and the collection is absent; it tells a missing database
    // apart from a missing collection in the error.
    if (!dictionary.DatabaseExists())
        throw Exception(QStringLiteral("Source Database: \"%1\" not exists.").arg(connection->Database));
    throw Exception(QStringLiteral("Source Collection: \"%1\" not exists.").arg(collection));
}

void TMongoSourceOptions::RefreshStructure()
{
    // Order matters: every column is selected first, then the destination fields are named after
    // the selection, then their types are guessed from sample rows.
    SelectAllColumns();
    TableStruct()->SetDestFields(SelectedNames());
    TableStruct()->ReadSourceSampleForFieldTypes(SampleRows());
}

// Joins names with commas, quoting those that need it and doubling their quotes: "a b" and c"d
// give "a b","c""d". An empty name among others writes nothing between commas; ReadCommaList reads
// it back as an empty name.
QString WriteCommaList(const QStringList& names)
{
    if (names.isEmpty())
        return QString();
    // One empty name would otherwise write empty text, which reads back as no names at all.
    if (names.size() == 1 && names.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& n : names) {
        if (needsQuotes(n)) {
            QString quoted = n;
            parts.append(QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'));
        } else {
            parts.append(n);
        }
    }
    return parts.join(QLatin1Char(','));
}

// Parses what WriteCommaList writes. Separators around names are skipped, a quoted name ends at a
// lone quote, and a doubled quote gives one quote.
QStringList ReadCommaList(const QString& text)
{
    QStringList names;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skip = [&] {
        while (i < n && isSeparator(text.at(i)))
            ++i;
    };
    skip();
    while (i < n) {
        QString name;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // A doubled quote inside quotes is a literal quote, not the end of the name.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        name += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // A quote left unclosed takes the rest of the text as the name.
                name += text.at(i++);
            }
        } else {
            // An unquoted name ends at a comma or a separator. Since a new name starts without
            // needing a comma, a b reads as two names, a and b.
            while (i < n && text.at(i) != QLatin1Char(',') && !isSeparator(text.at(i)))
                name += text.at(i++);
        }
        names.append(name);
        skip();
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            skip();
            // A comma at the very end gives a last, empty name: "a," reads as a and an empty name.
            if (i >= n)
                names.append(QString());
        }
    }
    return names;
}

namespace {

// A choice of how values are read: "json" (the default, also when empty) or
// the one other word (any case); ok false for anything else.
bool readChoice(const QString& text, QLatin1StringView word, bool* ok)
{
    // ok is true for an empty text, json or the word; the result is true only for the word. "
    // Tables " with word tables gives true with ok true, while xml gives false with ok false.
    const QString value = text.trimmed().toLower();
    *ok = value.isEmpty() || value == QLatin1String("json") || value == word;
    return value == word;
}

// The keys of those choices: each written only when set, so every other
// session file stays as it was.
struct TReadingKey {
    const char* Key;
    QLatin1StringView Word;
    // A pointer to the bool it sets, so SaveToFile and LoadReading handle both switches in one
    // loop.
    bool TMongoSourceOptions::*Member;
};
const TReadingKey readingKeys[] = {{"Nested", QLatin1StringView("columns"), &TMongoSourceOptions::NestedColumns},
                                   {"Arrays", QLatin1StringView("tables"), &TMongoSourceOptions::ArraysTables}};

// The words of the per-field forms in a session file.
const struct {
    TFieldForm Form;
    QLatin1StringView Word;
} formWords[] = {{TFieldForm::Json, QLatin1StringView("json")},
                 {TFieldForm::Columns, QLatin1StringView("columns")},
                 {TFieldForm::Table, QLatin1StringView("tables")}};

// Holds the per-field forms as name:word entries joined by "|".
const QString fieldFormsKey = QStringLiteral("FieldForms");

} // namespace

bool TMongoSourceOptions::ReadNested(const QString& text, bool* ok)
{
    return readChoice(text, QLatin1StringView("columns"), ok);
}

bool TMongoSourceOptions::ReadArrays(const QString& text, bool* ok)
{
    return readChoice(text, QLatin1StringView("tables"), ok);
}

void TMongoSourceOptions::SaveToFile(const QString& fileName, const QString& section)
{
    TSourceOptions::SaveToFile(fileName, section);
    IniFile ini(fileName);
    // A set switch writes its word; a clear one deletes the key. The missing key reads back as
    // empty, meaning json, so it reloads as false.
    for (const TReadingKey& k : readingKeys) {
        if (this->*k.Member)
            ini.WriteString(section, QLatin1String(k.Key), k.Word);
        else
            ini.DeleteKey(section, QLatin1String(k.Key));
    }
    // "name:form" entries; a name may hold ":" (the form is after the last).
    QStringList entries;
    // Only forms with a word are written; Default has none in formWords and is left out. For
    // example address as Columns and tags as Table give entries address:columns and tags:tables.
    for (auto it = FieldForms.constBegin(); it != FieldForms.constEnd(); ++it)
        for (const auto& w : formWords)
            if (w.Form == it.value()) {
                // Entries are joined by "|", so the name is checked against it before it is
                // written.
                StringList::CheckListEntry(it.key(), QStringLiteral("|"), QStringLiteral("field name"));
                // An empty name would be written as ":columns", which LoadReading refuses because
                // the colon is first, so it is refused here instead.
                if (it.key().isEmpty())
                    throw Exception(QStringLiteral("A field with an empty name cannot keep a way of its own to be read "
                                                   "in a session file; leave it to the session-wide choice"));
                entries.append(it.key() + QLatin1Char(':') + w.Word);
            }
    if (entries.isEmpty())
        ini.DeleteKey(section, fieldFormsKey);
    else
        ini.WriteString(section, fieldFormsKey, entries.join(QLatin1Char('|')));
}

void TMongoSourceOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    TSourceOptions::LoadFromFile(fileName, section);
    LoadReading(fileName, section);
}

void TMongoSourceOptions::LoadReading(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    // A missing key reads as empty and gives false. Any word other than json or the switch's word
    // throws.
    for (const TReadingKey& k : readingKeys) {
        const QString value = ini.ReadString(section, QLatin1String(k.Key));
        bool ok = false;
        this->*k.Member = readChoice(value, k.Word, &ok);
        if (!ok)
            throw Exception(QStringLiteral("TMongoSourceOptions.LoadFromFile, %1=%2 is neither json nor %3")
                                .arg(QLatin1String(k.Key), value, k.Word));
    }
    // Forms are cleared first so none from an earlier load survive; no FieldForms key leaves none
    // at all.
    FieldForms.clear();
    const QString forms = ini.ReadString(section, fieldFormsKey);
    if (forms.isEmpty())
        return;
    for (const QString& entry : forms.split(QLatin1Char('|'))) {
        // The last colon splits name from form, so a:b:columns names the field a:b.
        const auto colon = entry.lastIndexOf(QLatin1Char(':'));
        const QString word = colon < 0 ? QString() : entry.mid(colon + 1).trimmed().toLower();
        const auto* found =
            std::find_if(std::begin(formWords), std::end(formWords), [&](const auto& w) { return w.Word == word; });
        // colon <= 0 catches both an entry with no colon and an entry with an empty name. A word
        // outside json, columns and tables is refused too.
        if (colon <= 0 || found == std::end(formWords))
            throw Exception(QStringLiteral("TMongoSourceOptions.LoadFromFile, FieldForms entry \"%1\" is no "
                                           "field:json, field:columns or field:tables")
                                .arg(entry));
        const QString name = entry.left(colon);
        // The same name twice is refused rather than letting the later entry win.
        if (FieldForms.contains(name))
            throw Exception(
                QStringLiteral("TMongoSourceOptions.LoadFromFile, FieldForms names field \"%1\" twice").arg(name));
        FieldForms.insert(name, found->Form);
    }
}

void TMongoSourceOptions::SetFieldForm(const QString& field, TFieldForm form)
{
    // Default removes the entry, so the map holds only a field's own choices.
    if (form == TFieldForm::Default)
        FieldForms.remove(field);
    else
        FieldForms.insert(field, form);
}

TFieldForm TMongoSourceOptions::DefaultForm(bool array) const
{
    // The form a field gets from the session-wide switches alone. An array goes to a table when
    // ArraysTables is set, and is JSON otherwise.
    if (array)
        return ArraysTables ? TFieldForm::Table : TFieldForm::Json;
    return NestedColumns ? TFieldForm::Columns : TFieldForm::Json;
}

bool TMongoSourceOptions::Equals(const TDataConvertModel& other) const
{
    // The reference dynamic_cast throws std::bad_cast if other is not a Mongo source.
    const auto& o = dynamic_cast<const TMongoSourceOptions&>(other);
    // A field left to the session-wide choice is no choice of its own.
    const auto own = [](QMap<QString, TFieldForm> forms) {
        // Default entries are dropped before comparing, so a map holding one equals a map without
        // it.
        forms.removeIf([](const auto& f) { return f.value() == TFieldForm::Default; });
        return forms;
    };
    return NestedColumns == o.NestedColumns && ArraysTables == o.ArraysTables && own(FieldForms) == own(o.FieldForms)
        && TSourceOptions::Equals(other);
}

void TMongoSourceOptions::ConfigNested()
{
    // Reader() is taken to be a TMongoReader; these assignments must precede any Open of it.
    static_cast<TMongoReader*>(Reader())->NestedColumns = NestedColumns;
    static_cast<TMongoReader*>(Reader())->ArraysTables = ArraysTables;
    QHash<QByteArray, TFieldForm> forms;
    // Names go to the reader as UTF-8 bytes because formOf looks them up by the raw BSON key
    // bytes.
    for (auto it = FieldForms.constBegin(); it != FieldForms.constEnd(); ++it)
        forms.insert(it.key().toUtf8(), it.value());
    static_cast<TMongoReader*>(Reader())->SetFieldForms(forms);
}

// --- collection source ------------------------------------------------------

void TMongoCollectionSourceOptions::SaveToFile(const QString& fileName, const QString& section)
{
    // Base settings are written first, then the collection and the _id switch.
    TMongoSourceOptions::SaveToFile(fileName, section);
    IniFile ini(fileName);
    ini.WriteString(section, QStringLiteral("SourceCollection"), SourceCollection);
    ini.WriteBool(section, QStringLiteral("IncludeMongoID"), IncludeMongoID);
}

void TMongoCollectionSourceOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    TMongoSourceOptions::LoadFromFile(fileName, section);
    const IniFile ini(fileName);
    SetCollection(ini.ReadString(section, QStringLiteral("SourceCollection")));
    // A session file without the key leaves _id out.
    IncludeMongoID = ini.ReadBool(section, QStringLiteral("IncludeMongoID"), false);
}

bool TMongoCollectionSourceOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TMongoCollectionSourceOptions&>(other);
    return SourceCollection == o.SourceCollection && IncludeMongoID == o.IncludeMongoID
        && TMongoSourceOptions::Equals(other);
}

void TMongoCollectionSourceOptions::ConfigReader()
{
    auto* reader = static_cast<TMongoReader*>(Reader());
    reader->SourceKind = QStringLiteral("Table");
    // A collection source always reads the whole collection through an unfiltered find().
    reader->QueryText = SourceCollection + QStringLiteral(".find()");
    reader->IncludeMongoID = IncludeMongoID;
    ConfigNested();
}

QString TMongoCollectionSourceOptions::SourceCollectionName() const
{
    // The name the reader's find() uses.
    return QueryCollectionPart(SourceCollection + QStringLiteral(".find()")).trimmed();
}

void TMongoCollectionSourceOptions::SetSourceName(const QString& name)
{
    SourceCollection = name;
    // Renaming reconfigures the reader at once, so its QueryText follows the new name.
    ConfigReader();
}

// --- query source -----------------------------------------------------------

QString TMongoQuerySourceOptions::GetCollectionName() const
{
    // A query with no collection part is named data.
    const QString name = QueryCollectionPart(Query);
    return name.isEmpty() ? QStringLiteral("data") : name;
}

QString TMongoQuerySourceOptions::SourceCollectionName() const
{
    return QueryCollectionPart(Query).trimmed();
}

void TMongoQuerySourceOptions::SaveToFile(const QString& fileName, const QString& section)
{
    TMongoSourceOptions::SaveToFile(fileName, section);
    // Only CRLF pairs are stored as "{<br>}" so the query fits one ini value; LoadFromFile turns
    // them back.
    QString stored = Query;
    IniFile(fileName).WriteString(section, QStringLiteral("Query"),
                                  stored.replace(QLatin1String("\r\n"), QLatin1String("{<br>}")));
}

void TMongoQuerySourceOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    TMongoSourceOptions::LoadFromFile(fileName, section);
    // The stored text is set first, then replaced by its copy with "{<br>}" turned back into CRLF.
    SetQuery(IniFile(fileName).ReadString(section, QStringLiteral("Query")));
    QString text = Query;
    SetQuery(text.replace(QLatin1String("{<br>}"), QLatin1String("\r\n")));
}

bool TMongoQuerySourceOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = dynamic_cast<const TMongoQuerySourceOptions&>(other);
    // Queries differing only in leading or trailing whitespace compare equal.
    return Query.trimmed() == o.Query.trimmed() && TMongoSourceOptions::Equals(other);
}

void TMongoQuerySourceOptions::ConfigReader()
{
    auto* reader = static_cast<TMongoReader*>(Reader());
    reader->SourceKind = QStringLiteral("Query");
    reader->QueryText = Query;
    ConfigNested();
}

QString TMongoQuerySourceOptions::GetSourceName() const
{
    // Up to 84 characters show whole; a longer query shows its first 80 plus " ...", so 100
    // characters give 84.
    return Query.size() < 85 ? Query : Query.left(80) + QStringLiteral(" ...");
}

QString TMongoQuerySourceOptions::GetItemName() const
{
    // Throws rather than returning a name, since a query source has no items.
    throw Exception(QStringLiteral("A query source has no items."));
}

void TMongoQuerySourceOptions::SetSourceName(const QString&)
{
    throw Exception(QStringLiteral("A query source has no items."));
}

// --- item lists -------------------------------------------------------------

void TSourceItemsOptions::SaveToFile(const QString& fileName, const QString& section)
{
    // The selection is written only under SelectedItems; loading also knows the older keys.
    IniFile(fileName).WriteString(section, QStringLiteral("SelectedItems"), WriteCommaList(SelectedItems));
}

void TSourceItemsOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    // Tried in order: SelectedItems, Tables, Collections, and last TableMaps; the first key giving
    // any names wins.
    SelectedItems = ReadCommaList(ini.ReadString(section, QStringLiteral("SelectedItems")));
    if (SelectedItems.isEmpty())
        SelectedItems = ReadCommaList(ini.ReadString(section, QStringLiteral("Tables")));
    if (SelectedItems.isEmpty())
        SelectedItems = ReadCommaList(ini.ReadString(section, QStringLiteral("Collections")));
    if (!SelectedItems.isEmpty())
        return;
    QString maps = ini.ReadString(section, QStringLiteral("TableMaps"));
    if (maps.isEmpty())
        return;
    // Without any ";", "#" is taken as the field separator instead.
    if (!maps.contains(QLatin1Char(';')))
        maps.replace(QLatin1Char('#'), QLatin1Char(';'));
    // Entries are split by "|", each as flag;name;…. "1;orders|0;users" selects orders only.
    for (const QString& entry : maps.trimmed().split(QLatin1Char('|'))) {
        const QStringList fields = entry.trimmed().split(QLatin1Char(';'));
        const QString flag = fields.value(0).trimmed();
        bool ok = false;
        // A number counts as selected when nonzero; a non-number must be true or false in any
        // case, or loading throws.
        bool selected = flag.toInt(&ok) != 0;
        if (!ok) {
            if (flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                selected = true;
            else if (flag.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                selected = false;
            else
                throw Exception(QStringLiteral("'%1' is not a valid boolean value").arg(flag));
        }
        // The flag is checked before this, so an entry with a bad flag throws about the flag even
        // when it also lacks a name.
        if (fields.size() < 2)
            throw Exception(QStringLiteral("List index out of bounds (1)"));
        if (selected)
            SelectedItems.append(fields.at(1));
    }
}

bool TSourceItemsOptions::Equals(const TDataConvertModel& other) const
{
    return SelectedItems == dynamic_cast<const TSourceItemsOptions&>(other).SelectedItems;
}

TMongoCollectionsChoiceOptions::TMongoCollectionsChoiceOptions(TMongoConvertObjectFactory* readers)
    : m_readers(readers), m_items(std::make_unique<TSourceItemsOptions>())
{}

bool TMongoCollectionsChoiceOptions::Equals(const TDataConvertModel& other) const
{
    // Only the selected item lists are compared.
    return m_items->Equals(dynamic_cast<const TMongoCollectionsChoiceOptions&>(other).ItemsOptions());
}

QString TMongoCollectionsChoiceOptions::FirstItemName() const
{
    // An empty selection has no first item and throws.
    if (m_items->SelectedItems.isEmpty())
        throw Exception(QStringLiteral("List index out of bounds (0)"));
    return m_items->SelectedItems.front();
}

void TMongoCollectionsChoiceOptions::ConfigItem(TSourceOptions& sourceOptions, int index)
{
    // Only collection source options can take an item; any other kind throws.
    auto* collection = dynamic_cast<TMongoCollectionSourceOptions*>(&sourceOptions);
    if (!collection)
        throw Exception(QStringLiteral("Invalid class typecast"));
    if (index < 0 || index >= m_items->SelectedItems.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    collection->SetCollection(m_items->SelectedItems.at(index));
}

int TMongoCollectionsChoiceOptions::IndexOfItem(const QString& name) const
{
    // Case-insensitive linear search returning the first match, or -1 when none matches.
    for (int i = 0; i < m_items->SelectedItems.size(); ++i)
        if (m_items->SelectedItems.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TMongoCollectionsChoiceOptions::GetName() const
{
    // Empty when there is no factory or connection.
    return m_readers && m_readers->Connection() ? m_readers->Connection()->Database : QString();
}

void TMongoCollectionItemMapSourceColumnOptions::SaveToFile(const QString& fileName, const QString& section)
{
    QStringList names;
    // Each item's source name is written under the Collections key.
    for (const TItemMapItem& item : Items())
        names.append(item.SourceName);
    IniFile(fileName).WriteString(section, QStringLiteral("Collections"), WriteCommaList(names));
}

void TMongoCollectionItemMapSourceColumnOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    // Clears the items first; each name read becomes an item built from true, the name and an
    // empty text.
    Items().clear();
    for (const QString& name : ReadCommaList(IniFile(fileName).ReadString(section, QStringLiteral("Collections"))))
        Items().append({true, name, QString()});
}
