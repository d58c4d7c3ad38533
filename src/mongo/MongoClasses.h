#pragma once

#include "base/RttiUtil.h"

#include <QList>
#include <QPair>

class TMongoConvertObjectFactory;

// Makes the MongoDB source classes findable by their qualified names, each
// made with the given factory of readers. Without one (null) the options can
// be saved, loaded and compared, but not read; the application registers them
// again with its own factory once that exists, and with null before it frees
// it.
void RegisterMongoSourceClasses(TMongoConvertObjectFactory* readers);

// The same classes by name with their creators, for a worker's copy of a
// session (see TRttiUtil::TOverride).
QList<QPair<QString, TRttiUtil::ObjectCreator>> MongoSourceClasses(TMongoConvertObjectFactory* readers);
