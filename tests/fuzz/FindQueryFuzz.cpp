// The find() text of a query session: taken apart into collection, filter,
// projection and chained calls; its limit; its collection.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "mongo/MongoUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString text = fuzz::Text(data, size);
    try {
        const TFindQuery query = ParseFindQuery(text);
        if (!query.Filter || !query.Options)
            fuzz::Fail("a find() text taken apart without its filter or options", text);
        if (!text.contains(query.Collection))
            fuzz::Fail("a collection name that is not in the text", query.Collection + QStringLiteral("\n") + text);
    } catch (const Exception&) {}
    try {
        QueryLimit(text);
    } catch (const Exception&) {}
    QueryCollectionPart(text);
    return 0;
}
