// Session files of the four kinds, with every list they hold (columns,
// collections, field and table maps, date formats, null markers). Input: one
// byte that picks the kind, then the file. A file loads or is refused with a
// message; a loaded session that saves reads back equal.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    if (size < 1)
        return 0;
    static TMongoToDBSessionObjectFactory factory;
    const QList<TSessionKind>& kinds = factory.Kinds();
    const TSessionKind& kind = kinds.at(data[0] % kinds.size());
    const QString path = fuzz::WorkFile(QStringLiteral("fuzz") + kind.Extension);
    const QString again = fuzz::WorkFile(QStringLiteral("again") + kind.Extension);
    QFile::remove(path);
    QFile::remove(again);
    if (!fuzz::WriteFile(path, data + 1, size - 1))
        fuzz::Fail("cannot write the work file", path);
    std::unique_ptr<TConvertSession> loaded;
    try {
        loaded = factory.LoadSession(path);
    } catch (const Exception&) {
        return 0;
    }
    if (!loaded)
        return 0;
    try {
        loaded->SaveToFile(again);
    } catch (const Exception&) {
        return 0; // a name the file cannot hold, refused by name
    }
    std::unique_ptr<TConvertSession> reloaded;
    try {
        reloaded = factory.LoadSession(again);
    } catch (const Exception& e) {
        fuzz::Fail("a saved session does not load again", e.Message());
    }
    if (!reloaded || !reloaded->Equals(*loaded)) {
        QFile saved(again);
        saved.open(QIODevice::ReadOnly);
        fuzz::Fail("a saved session loads back different", QString::fromUtf8(saved.readAll()));
    }
    return 0;
}
