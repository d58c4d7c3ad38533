/*
 * Holds a conversion session's six options objects and moves them to and from a session file.
 * Every load, save and comparison walks m_options in its fixed order. The item map is wired to the
 * source and target sets. Converting one item takes three steps: ConfigOne sets the item map to
 * that index, then sets the shared TConvertItem up from the current source and target options, and
 * AfterConvertOne hands the index back to the item map. IsChanged compares against a fresh session
 * of the same type that has loaded the file.
 */
#include "session/ConvertSession.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/Folders.h"
#include "session/ConvertItem.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/RecentFiles.h"
#include "session/SourceOptions.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <typeinfo>

TConvertSession::TConvertSession(TConvertSessionBuilder& factory, std::unique_ptr<TConvertTypeOptions> convertType,
                                 std::unique_ptr<TSourceSetOptions> sourceSet, std::unique_ptr<TDestSetOptions> destSet,
                                 std::unique_ptr<TItemMapOptions> itemMap)
    : m_factory(factory),
      m_convertType(std::move(convertType)),
      m_sourceSet(std::move(sourceSet)),
      m_destSet(std::move(destSet)),
      m_itemMap(std::move(itemMap)),
      m_rowsSelect(std::make_unique<TConvertRowsSelectOptions>()),
      m_misc(std::make_unique<TConvertMiscOptions>()),
      m_convertItem(std::make_unique<TConvertItem>())
{
    // The item map is given both sets before any item is configured, since ConfigItem acts on
    // them.
    m_itemMap->SetSourceSet(m_sourceSet.get());
    m_itemMap->SetDestSet(m_destSet.get());
    // Save, load and Equals all go by this order, so two sessions compare option by option at the
    // same index.
    m_options = {m_convertType.get(), m_sourceSet.get(),  m_destSet.get(),
                 m_itemMap.get(),     m_rowsSelect.get(), m_misc.get()};
}

TConvertSession::~TConvertSession() = default;

TSourceOptions& TConvertSession::SourceOptions() const
{
    return m_sourceSet->SourceOptions();
}

TDestOptions& TConvertSession::DestOptions() const
{
    return m_destSet->DestOptions();
}

void TConvertSession::SaveToFile(const QString& fileName)
{
    FileName = fileName;
    if (QFile::exists(fileName)) {
        const QString bak = fileName + QStringLiteral(".bak");
        // Each save replaces the previous backup with a copy of the file as it was just before
        // this save.
        QFile::remove(bak);
        QFile::copy(fileName, bak); // a failed backup does not stop the save
    }
    TRecentFiles::Add(RecentListName, fileName);
    if (Section.isEmpty())
        Section = QStringLiteral("Convert");
    WriteOptions(fileName);
}

void TConvertSession::WriteOptions(const QString& fileName)
{
    // Whole or not at all: the options go into a copy of the file, which
    // replaces it once every part is written. A part that refuses (a name
    // its list cannot hold) leaves the file as it was.
    const QString section = Section.isEmpty() ? QStringLiteral("Convert") : Section;
    const QString copy = fileName + QStringLiteral(".tw-saving");
    // The permissions are set on the real file first, so that a copy made from it starts out with
    // them too.
    Folders::KeepPrivate(fileName); // the copy takes its permissions
    QFile::remove(copy);
    // When no file exists yet, no copy is made here, and the copy appears only if some options
    // object writes to it.
    if (QFile::exists(fileName) && !QFile::copy(fileName, copy))
        throw EInOutError(QStringLiteral("Cannot write file \"%1\"").arg(copy));
    try {
        for (TDataConvertModel* options : m_options)
            options->SaveToFile(copy, section);
        if (WriteLogons)
            WriteLogons(copy);
    } catch (...) {
        QFile::remove(copy);
        throw;
    }
    if (!QFile::exists(copy)) // nothing was written at all
        return;
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(fileName).constData()) != 0) {
        // errno is saved at once, because QFile::remove below may overwrite it before the message
        // is built.
        const int error = errno;
        QFile::remove(copy);
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, QString::fromLocal8Bit(std::strerror(error))));
    }
}

void TConvertSession::LoadFromFile(const QString& fileName)
{
    FileName = fileName;
    TRecentFiles::Add(RecentListName, fileName);
    LoadOptions(fileName);
}

void TConvertSession::LoadOptions(const QString& fileName)
{
    if (Section.isEmpty())
        Section = QStringLiteral("Convert");
    // The options were made for one kind of session; a file of another kind
    // would fill them with what they cannot hold, and save as neither kind.
    // An empty type key reads as the kind the session is.
    const QString kind[] = {m_convertType->ConvertType, m_convertType->SourceType, m_convertType->DestType};
    TConvertTypeOptions file;
    file.LoadFromFile(fileName, Section);
    const QString read[] = {file.ConvertType, file.SourceType, file.DestType};
    static const char* const keys[] = {"ConvertType", "SourceType", "DestType"};
    for (int i = 0; i < 3; ++i) {
        // A key that is empty on either side is not checked. For example, a session of type
        // "TextToTable" reading a file with ConvertType=TableToText throws, while the same file
        // with no ConvertType key passes.
        if (!read[i].isEmpty() && !kind[i].isEmpty() && read[i] != kind[i])
            throw Exception(QStringLiteral("The session file \"%1\" says %2=%3, but it was read as a %4 session")
                                .arg(fileName, QLatin1String(keys[i]), read[i], kind[0]));
    }
    for (TDataConvertModel* options : m_options) {
        options->LoadFromFile(fileName, Section);
        options->Refresh();
    }
    QString* const loaded[] = {&m_convertType->ConvertType, &m_convertType->SourceType, &m_convertType->DestType};
    // Keys the file did not set get the session's own kind back, so the session keeps its type
    // after loading.
    for (int i = 0; i < 3; ++i)
        if (loaded[i]->isEmpty())
            *loaded[i] = kind[i];
    if (m_convertType->ConvertType.isEmpty())
        m_convertType->ConvertType = m_factory.TypeNameForExtension(QFileInfo(fileName).suffix());
}

bool TConvertSession::Equals(const TTaskSession& other) const
{
    const auto* o = dynamic_cast<const TConvertSession*>(&other);
    if (!o || o->m_options.size() != m_options.size())
        return false;
    for (size_t i = 0; i < m_options.size(); ++i) {
        const TDataConvertModel& mine = *m_options[i];
        const TDataConvertModel& theirs = *o->m_options[i];
        // The typeid test comes first because each Equals casts its argument by reference, and a
        // mismatched type would throw instead of returning false.
        if (typeid(mine) != typeid(theirs) || !mine.Equals(theirs))
            return false;
    }
    return true;
}

bool TConvertSession::IsEmpty() const
{
    // A session that has a file is never empty, and one without a file is empty when it has no
    // target set name or no items.
    return FileName.isEmpty() && (m_destSet->GetName().isEmpty() || ItemCount() == 0);
}

std::unique_ptr<TTaskSession> TConvertSession::Clone() const
{
    // The clone is a fresh session from the factory for the same convert type. Only the file
    // fields are copied, not the option values, which IsChanged then reads from the file.
    std::unique_ptr<TConvertSession> clone = m_factory.NewSession(*m_convertType);
    clone->RecentListName = RecentListName;
    clone->FileFilter = FileFilter;
    clone->DefaultExt = DefaultExt;
    clone->Section = Section;
    clone->FileName = FileName;
    return clone;
}

QString TConvertSession::GetDescription() const
{
    return QStringLiteral("From : ") + m_sourceSet->GetName() + QStringLiteral("\r\nTo : ") + m_destSet->GetName();
}

int TConvertSession::ItemCount() const
{
    return m_itemMap->ItemCount();
}

void TConvertSession::ConfigOne(int index)
{
    m_itemMap->ConfigItem(index);
    for (TDataConvertModel* options : m_options)
        TLog::Global().Debug(options->GetDescription());
    // ConfigItem has to run first so that SourceOptions() and DestOptions() refer to this item's
    // options. A session of two or more items marks the conversion item as one of several.
    m_convertItem->Setup(ItemCount() > 1, *m_convertType, SourceOptions(), DestOptions(), *m_rowsSelect, *m_misc);
}

QString TConvertSession::ItemNameAt(int index) const
{
    return m_itemMap->ItemName(index);
}

bool TConvertSession::CanConvertOne() const
{
    return m_convertItem->CanConvert();
}

void TConvertSession::AfterConvertOne(int index)
{
    m_itemMap->AfterItem(index);
}

QString TConvertSession::ItemSourceName() const
{
    return SourceOptions().GetItemName();
}

QString TConvertSession::ItemDestName() const
{
    return DestOptions().GetDestName();
}

bool TConvertSession::IsChanged() const
{
    if (FileName.isEmpty())
        return true;
    const std::unique_ptr<TTaskSession> clone = Clone();
    auto& loaded = dynamic_cast<TConvertSession&>(*clone);
    // LoadOptions is used instead of LoadFromFile, so comparing does not add the file to the
    // recent list.
    loaded.LoadOptions(FileName);
    return !loaded.Equals(*this);
}
