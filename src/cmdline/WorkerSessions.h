#pragma once

#include "session/SessionExecutor.h"

class TMongoObjectFactory;
class TDBObjectFactory;

// Copies of a session for the workers of a parallel run: each copy's
// options read through a copy of the run's MongoDB connection and write
// through a copy of its target connection, both opened here and closed with
// the copy. The factories must outlive the run.
TSessionCopier WorkerSessionCopier(TMongoObjectFactory& source, TDBObjectFactory& target);
