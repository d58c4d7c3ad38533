// The relaxed JSON reader of filters, projections and commands, and the
// display forms of what it reads: any text ends in a document or an
// Exception with a message, never in a crash.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "mongo/MongoJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const QString text = fuzz::Text(data, size);
    try {
        const BsonPtr document = ParseRelaxedJson(text);
        if (!document)
            fuzz::Fail("ParseRelaxedJson returned no document and raised nothing", text);
        FormatJsonText(CompactJson(document.get()));
    } catch (const Exception& e) {
        if (e.Message().isEmpty())
            fuzz::Fail("a refusal without a message", text);
    }
    try {
        FormatJsonText(text);
    } catch (const Exception&) {}
    return 0;
}
