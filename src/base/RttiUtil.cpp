/*
 * Keeps a process-wide table of creators keyed by qualified class name and builds objects from it.
 * Each entry may hold an object creator, a component creator, or both. A thread can push TOverride
 * lists onto a thread-local chain, which CreateObject checks before the table. Unknown names and
 * failed casts are logged and raised as exceptions.
 */
#include "base/RttiUtil.h"

#include "base/Exception.h"
#include "base/Log.h"

#include <QHash>

namespace {

struct Entry {
    TRttiUtil::ObjectCreator object;
    TRttiUtil::ComponentCreator component;
};

QHash<QString, Entry>& types()
{
    static QHash<QString, Entry> t;
    return t;
}

// Head of this thread's override chain; each TOverride links to the one it hides, so nested
// overrides unwind in reverse order of creation.
thread_local const TRttiUtil::TOverride* t_override = nullptr;

[[noreturn]] void notFound(const QString& qualifiedName)
{
    const QString message = QStringLiteral("Can not find class type: ") + qualifiedName;
    TLog::Global().Error(message);
    throw Exception(message);
}

} // namespace

void TRttiUtil::RegisterType(const QString& qualifiedName, ObjectCreator create)
{
    // operator[] creates a missing entry, so setting the object creator leaves a component creator
    // of the same name in place.
    types()[qualifiedName].object = std::move(create);
}

void TRttiUtil::RegisterComponent(const QString& qualifiedName, ComponentCreator create)
{
    types()[qualifiedName].component = std::move(create);
}

bool TRttiUtil::IsRegistered(const QString& qualifiedName)
{
    return types().contains(qualifiedName);
}

TRttiUtil::TOverride::TOverride(QList<QPair<QString, ObjectCreator>> creators)
    : m_creators(std::move(creators)), m_outer(t_override)
{
    t_override = this;
}

TRttiUtil::TOverride::~TOverride()
{
    t_override = m_outer;
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(const QString& qualifiedName)
{
    // The innermost override wins, and within one list the first matching name does.
    for (const TOverride* o = t_override; o; o = o->m_outer)
        for (const auto& [name, create] : o->m_creators)
            if (name == qualifiedName)
                return create();
    const auto it = types().constFind(qualifiedName);
    // A name registered only as a component counts as not found here.
    if (it == types().constEnd() || !it->object)
        notFound(qualifiedName);
    return it->object();
}

QObject* TRttiUtil::CreateComponent(const QString& qualifiedName, QObject* owner)
{
    // Overrides are not consulted for components.
    const auto it = types().constFind(qualifiedName);
    if (it == types().constEnd() || !it->component)
        notFound(qualifiedName);
    return it->component(owner);
}

void TRttiUtil::FailCast(const QString& qualifiedName)
{
    const QString message = QStringLiteral("Class type %1 is not of the expected kind").arg(qualifiedName);
    TLog::Global().Error(message);
    throw Exception(message);
}

void TRttiUtil::FailCastAs(const QString& baseName, const QString& realType)
{
    throw Exception(QStringLiteral("Cast Error: TObject to %1, Real type: %2").arg(baseName, realType));
}

QString TRttiUtil::NormalizeDBKind(const QString& kind)
{
    static const struct {
        const char* match;
        const char* stem;
    } stems[] = {
        {"postgres", "Postgres"}, {"sql server", "MsSql"}, {"mysql", "Mysql"}, {"sqlite", "Sqlite"}, {"dbf", "DBF"}};
    const QString lower = kind.toLower();
    for (const auto& s : stems)
        if (lower.contains(QLatin1String(s.match)))
            return QLatin1String(s.stem);
    return kind;
}

QString TRttiUtil::BuildClassName(const QString& kind, const QString& suffix)
{
    const QString stem = NormalizeDBKind(kind);
    // For kind "PostgreSQL 15" and suffix "DBHelper" this gives
    // "UPostgresDBHelper.TPostgresDBHelper".
    return QLatin1Char('U') + stem + suffix + QLatin1Char('.') + QLatin1Char('T') + stem + suffix;
}
