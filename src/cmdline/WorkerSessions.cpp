/*
 * Builds the TSessionCopier that gives each worker of a parallel run its own session. The returned
 * callable holds the two factories by reference, opens copies of their connections, builds reader
 * and writer factories on those copies and clones the original session while those factories are
 * bound for creation by class name, then loads the options file into the clone. Each
 * TWorkerSession owns everything made for it.
 */
#include "cmdline/WorkerSessions.h"

#include "base/Exception.h"
#include "base/RttiUtil.h"
#include "mongo/MongoClasses.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoObjectFactory.h"
#include "postgres/DBConvertObjectFactory.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/PostgresClasses.h"
#include "session/ConvertSession.h"

namespace {

class TWorkerSession : public TSessionCopy {
public:
    TConvertSession& Session() override { return *Copy; }

    // Declared in the order they are made: the session goes first, the
    // connections its options use last.
    std::unique_ptr<TMongoConnection> SourceConnection;
    std::unique_ptr<TMongoConvertObjectFactory> Readers;
    std::unique_ptr<TDBObjectFactory> Target;
    std::unique_ptr<TDBConvertObjectFactory> Writers;
    // Declared last so it is destroyed first, before the factories and connections its options
    // were made with.
    std::unique_ptr<TConvertSession> Copy;
};

} // namespace

TSessionCopier WorkerSessionCopier(TMongoObjectFactory& source, TDBObjectFactory& target)
{
    return [&source, &target](const TConvertSession& original, const QString& optionsFile) {
        auto worker = std::make_unique<TWorkerSession>();
        // Fresh connections per worker, so workers do not share the run's connections.
        worker->SourceConnection = source.GetConnection().OpenCopy();
        worker->Readers = std::make_unique<TMongoConvertObjectFactory>(worker->SourceConnection.get());
        worker->Target = target.OpenCopy();
        worker->Writers = std::make_unique<TDBConvertObjectFactory>(&worker->Target->GetConnection());
        // The copy's options are made with the worker's factories; every
        // other thread keeps the process's.
        const TRttiUtil::TOverride bound(MongoSourceClasses(worker->Readers.get())
                                         + TableDestClasses(worker->Target.get(), worker->Writers.get()));
        // The clone is made while bound is in scope, so the options it creates by class name come
        // from the worker's factories; the override ends when the callable returns.
        std::unique_ptr<TTaskSession> clone = original.Clone();
        auto* session = dynamic_cast<TConvertSession*>(clone.get());
        if (!session)
            throw Exception(QStringLiteral("A worker's copy of the session is not a conversion session"));
        // Ownership passes to the worker only after the cast succeeds; on a failed cast clone
        // still owns and frees the object.
        clone.release();
        worker->Copy.reset(session);
        // Loaded while the override is still active, so options read from the file use the
        // worker's factories too.
        worker->Copy->LoadOptions(optionsFile);
        return std::unique_ptr<TSessionCopy>(std::move(worker));
    };
}
