// The find() text of a query session: taken apart into collection, filter,
// projection and chained calls; its limit; its collection. Any text is taken
// apart or refused with a message, never a crash or a sanitizer report.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "mongo/MongoUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString text = fuzz::Text(data, size);
    try {
        ParseFindQuery(text);
    } catch (const Exception&) {}
    try {
        QueryLimit(text);
    } catch (const Exception&) {}
    QueryCollectionPart(text);
    return 0;
}
