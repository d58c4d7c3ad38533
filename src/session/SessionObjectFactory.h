#pragma once

#include "base/Exception.h"
#include "base/RttiUtil.h"
#include "session/ConvertSession.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class TConvertTypeOptions;
class TSourceSetOptions;
class TDestSetOptions;
class TItemMapOptions;
class TConvertSessionExecutor;
class TLogConvertOutputer;

// One kind of session: its file extension, type name and file settings.
struct TSessionKind {
    QString Extension;   // with the dot, e.g. ".uld"
    QString ConvertType; // e.g. "MongoCollectionToTable"
    QString RecentListName;
    QString FileFilter;
    QString DefaultExt; // without the dot
};

// Builds sessions and the options objects they are made of. Options classes
// are registered per (type, role) by class stem and created through the
// class registry under "U<stem>.T<stem>".
class TConvertSessionObjectFactory : public TConvertSessionBuilder {
public:
    ~TConvertSessionObjectFactory() override;

    void RegisterKind(const TSessionKind& kind);
    void RegisterClass(const QString& type, const QString& role, const QString& classStem);
    const QList<TSessionKind>& Kinds() const { return m_kinds; }
    const TSessionKind* KindForExtension(const QString& extension) const;
    const TSessionKind* KindForType(const QString& convertType) const;
    // The type name registered for an extension (with or without the dot).
    QString TypeNameForExtension(const QString& extension) const override;

    // True when the file's extension is one of the registered ones, exactly.
    bool IsSessionFile(const QString& fileName) const;
    std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& convertType) override;
    // Finds the section ("[load]" … "[convert]"), the type names (or those of
    // the extension), builds the session and loads it.
    std::unique_ptr<TConvertSession> LoadSession(const QString& fileName);
    // An executor for this process's run mode (see SetWindowMode).
    std::unique_ptr<TConvertSessionExecutor> NewExecutor() const;
    // In window mode the executors keep a diagnostic copy of the session they
    // run and show logged errors at the end of a run.
    void SetWindowMode(bool windowMode) { m_windowMode = windowMode; }
    std::unique_ptr<TLogConvertOutputer> NewLogOutputer(const QString& sessionFile, const QString& logFile) const;

    std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& convertType);
    std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& convertType);
    std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& convertType);

    template <class T>
    std::unique_ptr<T> CreateSourceObject(const QString& type, const QString& role)
    {
        return Cast<T>(Create(type, role, QStringLiteral("GetSourceTypeClass"), QStringLiteral("SourceType")), type,
                       role);
    }
    template <class T>
    std::unique_ptr<T> CreateDestObject(const QString& type, const QString& role)
    {
        return Cast<T>(Create(type, role, QStringLiteral("GetDestTypeClass"), QStringLiteral("DestType")), type, role);
    }

    // "MongoCollectionSet" → "MongoCollection".
    static QString ItemType(const QString& setType);

    // The qualified class name registered for (type, role), for classes that
    // are not created as plain objects (the wizard's pages); raises the
    // factory's messages when there is none.
    QString SourceClassName(const QString& type, const QString& role) const
    {
        return ClassName(type, role, QStringLiteral("GetSourceTypeClass"), QStringLiteral("SourceType"));
    }
    QString DestClassName(const QString& type, const QString& role) const
    {
        return ClassName(type, role, QStringLiteral("GetDestTypeClass"), QStringLiteral("DestType"));
    }

private:
    QString ClassName(const QString& type, const QString& role, const QString& operation, const QString& side) const;
    std::unique_ptr<TObject> Create(const QString& type, const QString& role, const QString& operation,
                                    const QString& side) const;
    template <class T>
    static std::unique_ptr<T> Cast(std::unique_ptr<TObject> obj, const QString& type, const QString& role)
    {
        auto* typed = dynamic_cast<T*>(obj.get());
        if (!typed)
            throw Exception(
                QStringLiteral("TConvertSessionObjectFactory: the class for %1/%2 is not of the expected kind")
                    .arg(type, role));
        obj.release();
        return std::unique_ptr<T>(typed);
    }

    QList<TSessionKind> m_kinds;
    QHash<QString, QString> m_classes; // "type/role" → class stem
    bool m_windowMode = false;
};

// The four session kinds of Tarnwell and the classes of MongoDB sources and
// table targets.
class TMongoToDBSessionObjectFactory : public TConvertSessionObjectFactory {
public:
    TMongoToDBSessionObjectFactory();
};
