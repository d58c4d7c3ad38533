/*
 * Builds conversion sessions from two registries filled before use. Kinds map a file extension to
 * a convert type name and its file settings, and classes map "type/role" to a class stem that the
 * class registry creates. NewSession picks the source, destination and item map options by the
 * type's shape, creating each through CreateSourceObject or CreateDestObject. LoadSession reads a
 * session file to find its section and type names, builds the session through NewSession and then
 * loads it. The Mongo subclass registers four kinds and one table of classes in its constructor.
 */
#include "session/SessionObjectFactory.h"

#include "engine/Outputer.h"
#include "platform/IniFile.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SessionExecutor.h"
#include "session/SourceOptions.h"

#include <QFile>
#include <QFileInfo>

namespace {

// For example, ("Table", "DestOptions") gives "Table/DestOptions".
QString key(const QString& type, const QString& role)
{
    return type + QLatin1Char('/') + role;
}

} // namespace

TConvertSessionObjectFactory::~TConvertSessionObjectFactory() = default;

void TConvertSessionObjectFactory::RegisterKind(const TSessionKind& kind)
{
    // Duplicates are appended as well, and lookups return the first match.
    m_kinds.append(kind);
}

void TConvertSessionObjectFactory::RegisterClass(const QString& type, const QString& role, const QString& classStem)
{
    // Registering the same type and role again replaces the earlier stem.
    m_classes.insert(key(type, role), classStem);
}

const TSessionKind* TConvertSessionObjectFactory::KindForExtension(const QString& extension) const
{
    // Both "uld" and ".uld" are accepted. The comparison is exact and case-sensitive, so "ULD"
    // finds nothing.
    const QString ext = extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
    // The pointer returned points into m_kinds and is valid only while no kind is registered after
    // it.
    for (const TSessionKind& k : m_kinds)
        if (k.Extension == ext)
            return &k;
    return nullptr;
}

const TSessionKind* TConvertSessionObjectFactory::KindForType(const QString& convertType) const
{
    for (const TSessionKind& k : m_kinds)
        if (k.ConvertType == convertType)
            return &k;
    return nullptr;
}

QString TConvertSessionObjectFactory::TypeNameForExtension(const QString& extension) const
{
    const TSessionKind* k = KindForExtension(extension);
    return k ? k->ConvertType : QString();
}

bool TConvertSessionObjectFactory::IsSessionFile(const QString& fileName) const
{
    const QString suffix = QFileInfo(fileName).suffix();
    // The empty-suffix test keeps a name like "notes" from being looked up as ".". A file named
    // "a.ULD" is not a session file, because the match is case-sensitive.
    return !suffix.isEmpty() && KindForExtension(suffix) != nullptr;
}

QString TConvertSessionObjectFactory::ItemType(const QString& setType)
{
    // Only an exact trailing "Set" is cut: "MongoCollectionSet" gives "MongoCollection", and
    // "Table" is returned unchanged.
    return setType.endsWith(QLatin1String("Set")) ? setType.chopped(3) : setType;
}

QString TConvertSessionObjectFactory::ClassName(const QString& type, const QString& role, const QString& operation,
                                                const QString& side) const
{
    const auto it = m_classes.constFind(key(type, role));
    const QString where = QStringLiteral("TConvertSessionObjectFactory.%1 %2 Error %3/ClassType: %4/%5");
    // A missing key raises "TryGetValue False". An empty stem, or a qualified name the class
    // registry does not know, raises "Result Empty".
    if (it == m_classes.constEnd())
        throw Exception(where.arg(operation, QStringLiteral("TryGetValue False"), side, type, role));
    // A stem of "TableDestOptions" gives "UTableDestOptions.TTableDestOptions".
    const QString qualified = QLatin1Char('U') + *it + QStringLiteral(".T") + *it;
    if (it->isEmpty() || !TRttiUtil::IsRegistered(qualified))
        throw Exception(where.arg(operation, QStringLiteral("Result Empty"), side, type, role));
    return qualified;
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::Create(const QString& type, const QString& role,
                                                              const QString& operation, const QString& side) const
{
    // The caller owns the new object, and the templates then check its dynamic type through Cast.
    return TRttiUtil::CreateObject(ClassName(type, role, operation, side));
}

std::unique_ptr<TSourceSetOptions> TConvertSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions& t)
{
    // A many-item source is built from two objects created for the item type: per-item source
    // options and the set choice options.
    const auto set = [this](const QString& itemType, const QString& setType) {
        auto source = CreateSourceObject<TSourceOptions>(itemType, QStringLiteral("SourceOptions"));
        auto choice = CreateSourceObject<TSourceSetChoiceOptions>(itemType, QStringLiteral("SourceSetChoiceOptions"));
        return std::make_unique<TNItemSourceSetOptions>(std::move(source), std::move(choice), itemType, setType);
    };
    // One-to-one uses SourceType whole. The set shapes strip "Set" first, so "MongoCollectionSet"
    // looks up classes registered under "MongoCollection".
    switch (t.Shape()) {
    case TConvertShape::OneToOne:
        return std::make_unique<T1ItemSourceSetOptions>(
            CreateSourceObject<TSourceOptions>(t.SourceType, QStringLiteral("SourceOptions")), t.SourceType);
    case TConvertShape::ManyToOne: return set(ItemType(t.SourceType), SetTypeNTo1);
    case TConvertShape::ManyToMany: return set(ItemType(t.SourceType), SetTypeNToN);
    // A shape of None falls through to the exception, which carries the type's description.
    case TConvertShape::None: break;
    }
    throw Exception(QStringLiteral("TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ")
                    + t.TypeDescription());
}

std::unique_ptr<TDestSetOptions> TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& t)
{
    switch (t.Shape()) {
    // Both shapes with a single destination use DestType whole, with no "Set" stripped.
    case TConvertShape::OneToOne:
    case TConvertShape::ManyToOne:
        return std::make_unique<T1ItemDestSetOptions>(
            CreateDestObject<TDestOptions>(t.DestType, QStringLiteral("DestOptions")), t.DestType);
    case TConvertShape::ManyToMany: {
        const QString itemType = ItemType(t.DestType);
        auto dest = CreateDestObject<TDestOptions>(itemType, QStringLiteral("DestOptions"));
        auto container = CreateDestObject<TDestSetContainOptions>(itemType, QStringLiteral("DestSetContainOptions"));
        return std::make_unique<TNItemDestSetOptions>(std::move(dest), std::move(container), itemType);
    }
    case TConvertShape::None: break;
    }
    throw Exception(QStringLiteral("TConvertSessionObjectFactory.NewDestSetOptions Error ConvertTypeOptions: ")
                    + t.TypeDescription());
}

std::unique_ptr<TItemMapOptions> TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& t)
{
    switch (t.Shape()) {
    // The two simpler maps need no registered class. Only many-to-many creates column options from
    // the registry, for the item types of both sides.
    case TConvertShape::OneToOne: return std::make_unique<T1To1ItemMapOptions>();
    case TConvertShape::ManyToOne: return std::make_unique<TNTo1ItemMapOptions>();
    case TConvertShape::ManyToMany: {
        auto sourceColumns = CreateSourceObject<TItemMapSourceColumnOptions>(
            ItemType(t.SourceType), QStringLiteral("ItemMapSourceColumnOptions"));
        auto destColumns = CreateDestObject<TItemMapDestColumnOptions>(ItemType(t.DestType),
                                                                       QStringLiteral("ItemMapDestColumnOptions"));
        return std::make_unique<TNToNItemMapOptions>(std::move(sourceColumns), std::move(destColumns));
    }
    case TConvertShape::None: break;
    }
    throw Exception(QStringLiteral("TConvertSessionObjectFactory.NewItemMapOptions Error ConvertTypeOptions: ")
                    + t.TypeDescription());
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::NewSession(const TConvertTypeOptions& convertType)
{
    // The parts are built in the order source, destination, item map. A missing class throws
    // before any session exists.
    auto typeOptions = std::make_unique<TConvertTypeOptions>(convertType);
    auto sourceSet = NewSourceSetOptions(convertType);
    auto destSet = NewDestSetOptions(convertType);
    auto itemMap = NewItemMapOptions(convertType);
    auto session = std::make_unique<TConvertSession>(*this, std::move(typeOptions), std::move(sourceSet),
                                                     std::move(destSet), std::move(itemMap));
    // An unregistered convert type leaves these three settings as the session was constructed.
    if (const TSessionKind* kind = KindForType(convertType.ConvertType)) {
        session->RecentListName = kind->RecentListName;
        session->FileFilter = kind->FileFilter;
        session->DefaultExt = kind->DefaultExt;
    }
    return session;
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::LoadSession(const QString& fileName)
{
    // The whole text is lowercased so the markers match in any case. The first marker in this
    // table's order wins, not the first in the file, so a file with both "[import]" and "[load]"
    // loads as "Load".
    const QString text = QString::fromUtf8(IniFile::ReadBytes(fileName)).toLower();
    static const struct {
        const char* marker;
        const char* section;
    } sections[] = {{"[load]", "Load"},
                    {"[unload]", "Unload"},
                    {"[import]", "Import"},
                    {"[export]", "Export"},
                    {"[convert]", "Convert"}};
    QString section;
    for (const auto& s : sections) {
        if (text.contains(QLatin1String(s.marker))) {
            section = QLatin1String(s.section);
            break;
        }
    }

    TConvertTypeOptions types;
    // Without a known section, all four names stay empty.
    if (!section.isEmpty()) {
        const IniFile ini(fileName);
        types.ConvertType = ini.ReadString(section, QStringLiteral("ConvertType"));
        types.SourceType = ini.ReadString(section, QStringLiteral("SourceType"));
        types.DestType = ini.ReadString(section, QStringLiteral("DestType"));
        types.SourceStoreType = ini.ReadString(section, QStringLiteral("SourceStoreType"));
    }
    // If either side is missing, the options are rebuilt from the type name alone, or from the
    // extension's kind when there is none. For example, "x.ulq" gives "MongoQueryToTable". When
    // both sides are present, a missing name is joined from them: "MongoCollection" + "To" +
    // "Table".
    if (types.SourceType.isEmpty() || types.DestType.isEmpty())
        types = TConvertTypeOptions(types.ConvertType.isEmpty() ? TypeNameForExtension(QFileInfo(fileName).suffix())
                                                                : types.ConvertType);
    else if (types.ConvertType.isEmpty())
        types.ConvertType = types.SourceType + QStringLiteral("To") + types.DestType;
    // A type name whose two parts are other types than the file names would
    // build a session of one kind from the options of another.
    if (!types.ConvertType.isEmpty()) {
        // The type name is parsed into its two parts and compared with the names read.
        const TConvertTypeOptions parts(types.ConvertType);
        if (parts.SourceType != types.SourceType || parts.DestType != types.DestType)
            throw Exception(QStringLiteral("The session file \"%1\" says ConvertType=%2 but SourceType=%3 and "
                                           "DestType=%4, which are not its two parts")
                                .arg(fileName, types.ConvertType, types.SourceType, types.DestType));
    }

    // Section is set before LoadFromFile so that the load reads that section. It is empty when no
    // marker matched.
    std::unique_ptr<TConvertSession> session = NewSession(types);
    session->Section = section;
    session->LoadFromFile(fileName);
    return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::NewExecutor() const
{
    auto executor = std::make_unique<TConvertSessionExecutor>();
    // The mode is copied at creation, so a later SetWindowMode does not change executors already
    // made.
    executor->SetWindowMode(m_windowMode);
    return executor;
}

std::unique_ptr<TLogConvertOutputer> TConvertSessionObjectFactory::NewLogOutputer(const QString& sessionFile,
                                                                                  const QString& logFile) const
{
    (void)sessionFile;
    // Only the log file is used here.
    return std::make_unique<TLogConvertOutputer>(logFile);
}

TMongoToDBSessionObjectFactory::TMongoToDBSessionObjectFactory()
{
    // Each kind gives, in order, the extension with its dot, the convert type, the recent list
    // name, the dialog filter and the default extension without its dot.
    RegisterKind({QStringLiteral(".uld"), QStringLiteral("MongoCollectionToTable"),
                  QStringLiteral("CollectionToTableSessions"),
                  QStringLiteral("Collection To Table Session(*.uld)|*.uld"), QStringLiteral("uld")});
    RegisterKind({QStringLiteral(".ulq"), QStringLiteral("MongoQueryToTable"), QStringLiteral("QueryToTableSessions"),
                  QStringLiteral("Query To Table Session(*.ulq)|*.ulq"), QStringLiteral("ulq")});
    RegisterKind({QStringLiteral(".ula"), QStringLiteral("MongoCollectionSetToTableSet"),
                  QStringLiteral("CollectionsToTablesSessions"),
                  QStringLiteral("Collections To Tables Session(*.ula)|*.ula"), QStringLiteral("ula")});
    RegisterKind({QStringLiteral(".uls"), QStringLiteral("MongoCollectionSetToTable"),
                  QStringLiteral("SimilarCollectionsToTableSessions"),
                  QStringLiteral("Similar Collections To 1 Table Convert Session(*.uls)|*.uls"),
                  QStringLiteral("uls")});

    // Each row holds a type, a role and a class stem, and is registered under "type/role".
    static const char* const classes[][3] = {
        {"MongoCollection", "SourceUIPackage", "MongoCollectionSourceUIPackage"},
        {"MongoCollection", "SourceOptions", "MongoCollectionSourceOptions"},
        {"MongoCollection", "SourceController", "MongoCollectionSourceController"},
        {"MongoQuery", "SourceUIPackage", "MongoQuerySourceUIPackage"},
        {"MongoQuery", "SourceOptions", "MongoQuerySourceOptions"},
        {"MongoQuery", "SourceController", "MongoQuerySourceController"},
        {"MongoCollection", "SourceSetChoiceUIPackage", "MongoCollectionsChoiceUIPackage"},
        {"MongoCollection", "SourceSetChoiceOptions", "MongoCollectionsChoiceOptions"},
        {"MongoCollection", "SourceSetChoiceController", "MongoCollectionsChoiceController"},
        {"Table", "DestUIPackage", "TableDestUIPackage"},
        {"Table", "DestOptions", "TableDestOptions"},
        {"Table", "DestController", "TableDestController"},
        {"Table", "DestSetContainUIPackage", "SchemaContainUIPackage"},
        {"Table", "DestSetContainOptions", "SchemaContainOptions"},
        {"Table", "DestSetContainController", "SchemaContainController"},
        // The column options of the many-to-many item map.
        {"MongoCollection", "ItemMapSourceColumnOptions", "MongoCollectionItemMapSourceColumnOptions"},
        {"Table", "ItemMapDestColumnOptions", "TableItemMapDestColumnOptions"},
    };
    for (const auto& c : classes)
        RegisterClass(QLatin1String(c[0]), QLatin1String(c[1]), QLatin1String(c[2]));
}
