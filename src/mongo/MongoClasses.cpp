#include "mongo/MongoClasses.h"

#include "base/RttiUtil.h"
#include "mongo/MongoSourceOptions.h"

namespace {

template <class T>
void registerWith(const char* qualifiedName, TMongoConvertObjectFactory* readers)
{
    TRttiUtil::RegisterType(QLatin1String(qualifiedName),
                            [readers] { return std::unique_ptr<TObject>(std::make_unique<T>(readers)); });
}

} // namespace

void RegisterMongoSourceClasses(TMongoConvertObjectFactory* readers)
{
    registerWith<TMongoCollectionSourceOptions>("UMongoCollectionSourceOptions.TMongoCollectionSourceOptions", readers);
    registerWith<TMongoQuerySourceOptions>("UMongoQuerySourceOptions.TMongoQuerySourceOptions", readers);
    registerWith<TMongoCollectionsChoiceOptions>("UMongoCollectionsChoiceOptions.TMongoCollectionsChoiceOptions",
                                                 readers);
    TRttiUtil::RegisterType<TMongoCollectionItemMapSourceColumnOptions>(
        QStringLiteral("UMongoCollectionItemMapSourceColumnOptions.TMongoCollectionItemMapSourceColumnOptions"));
}
