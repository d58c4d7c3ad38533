/*
 * Maps the qualified names of the MongoDB source option classes to creators that build each object
 * with a given reader factory. It then registers them with TRttiUtil, or hands the same list to a
 * caller on its own.
 */
#include "mongo/MongoClasses.h"

#include "base/RttiUtil.h"
#include "mongo/MongoSourceOptions.h"

namespace {

// The creator captures the factory pointer by value, so every object it makes later gets the
// factory given at registration.
template <class T>
QPair<QString, TRttiUtil::ObjectCreator> with(const char* qualifiedName, TMongoConvertObjectFactory* readers)
{
    return {QLatin1String(qualifiedName), [readers] { return std::unique_ptr<TObject>(std::make_unique<T>(readers)); }};
}

} // namespace

QList<QPair<QString, TRttiUtil::ObjectCreator>> MongoSourceClasses(TMongoConvertObjectFactory* readers)
{
    return {
        with<TMongoCollectionSourceOptions>("UMongoCollectionSourceOptions.TMongoCollectionSourceOptions", readers),
        with<TMongoQuerySourceOptions>("UMongoQuerySourceOptions.TMongoQuerySourceOptions", readers),
        with<TMongoCollectionsChoiceOptions>("UMongoCollectionsChoiceOptions.TMongoCollectionsChoiceOptions", readers),
    };
}

void RegisterMongoSourceClasses(TMongoConvertObjectFactory* readers)
{
    for (auto& [name, create] : MongoSourceClasses(readers))
        TRttiUtil::RegisterType(name, std::move(create));
    // Registered by type alone, without the factory, so re-registering with another factory leaves
    // it as it is.
    TRttiUtil::RegisterType<TMongoCollectionItemMapSourceColumnOptions>(
        QStringLiteral("UMongoCollectionItemMapSourceColumnOptions.TMongoCollectionItemMapSourceColumnOptions"));
}
