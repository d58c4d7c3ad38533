#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// Root of Tarnwell's classes that are created by name or describe themselves
// by class name in logs.
class TObject {
public:
    virtual ~TObject() = default;
    virtual QString ClassName() const { return QStringLiteral("TObject"); }
};

// Gives a class its name for logs and descriptions.
// clang-format off
#define TARNWELL_CLASS_NAME(name) \
    QString ClassName() const override { return QStringLiteral(#name); }
// clang-format on

// The class registry: generic code builds a qualified class name
// ("UPostgresDBHelper.TPostgresDBHelper") from a database kind and a role and
// asks for an instance, so it never names an implementation class. Classes
// are registered by explicit calls at start-up.
class TRttiUtil {
public:
    using ObjectCreator = std::function<std::unique_ptr<TObject>()>;
    using ComponentCreator = std::function<QObject*(QObject* owner)>;

    // Makes a class findable by its qualified name; registering the same name
    // again replaces the entry.
    static void RegisterType(const QString& qualifiedName, ObjectCreator create);
    template <class T>
    static void RegisterType(const QString& qualifiedName)
    {
        RegisterType(qualifiedName, [] { return std::unique_ptr<TObject>(std::make_unique<T>()); });
    }
    // A component is created with an owner (which may be null), which takes
    // over its lifetime when given.
    static void RegisterComponent(const QString& qualifiedName, ComponentCreator create);

    static bool IsRegistered(const QString& qualifiedName);

    // Unknown names log "Can not find class type: " + name at error level and
    // raise an exception with the same text.
    static std::unique_ptr<TObject> CreateObject(const QString& qualifiedName);
    static QObject* CreateComponent(const QString& qualifiedName, QObject* owner);

    // CreateObject, cast to the base the caller expects.
    template <class Base>
    static std::unique_ptr<Base> Create(const QString& qualifiedName)
    {
        std::unique_ptr<TObject> obj = CreateObject(qualifiedName);
        auto* base = dynamic_cast<Base*>(obj.get());
        if (!base)
            FailCast(qualifiedName);
        obj.release();
        return std::unique_ptr<Base>(base);
    }

    // CreateObject, cast to the base the caller expects; a class of another
    // kind raises "Cast Error: TObject to <baseName>, Real type: <class>".
    template <class Base>
    static std::unique_ptr<Base> CreateAs(const QString& qualifiedName, const QString& baseName)
    {
        std::unique_ptr<TObject> obj = CreateObject(qualifiedName);
        auto* base = dynamic_cast<Base*>(obj.get());
        if (!base)
            FailCastAs(baseName, obj->ClassName());
        obj.release();
        return std::unique_ptr<Base>(base);
    }

    // "postgres" → "Postgres", "sql server" → "MsSql", "mysql" → "Mysql",
    // "sqlite" → "Sqlite", "dbf" → "DBF", matched as substrings of the
    // lower-cased kind in this order; anything else is returned unchanged.
    static QString NormalizeDBKind(const QString& kind);
    // "U" + stem + suffix + "." + "T" + stem + suffix.
    static QString BuildClassName(const QString& kind, const QString& suffix);

    // Within its lifetime, and only on the thread that made it, these
    // creators stand in for the registered ones of the same names: a
    // worker's copy of a session gets options bound to its own connections
    // while every other thread keeps the process's.
    class TOverride {
    public:
        explicit TOverride(QList<QPair<QString, ObjectCreator>> creators);
        ~TOverride();
        TOverride(const TOverride&) = delete;
        TOverride& operator=(const TOverride&) = delete;

    private:
        QList<QPair<QString, ObjectCreator>> m_creators;
        const TOverride* m_outer;
        friend class TRttiUtil;
    };

private:
    [[noreturn]] static void FailCast(const QString& qualifiedName);
    [[noreturn]] static void FailCastAs(const QString& baseName, const QString& realType);
};
