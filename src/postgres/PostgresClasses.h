#pragma once

#include "base/RttiUtil.h"

#include <QList>
#include <QPair>

class TDBConvertObjectFactory;
class TDBObjectFactory;

// Makes the PostgreSQL classes findable by their qualified names: logon
// settings, dialect, catalog, writer, date parser and table creator.
void RegisterPostgresDBClasses();

// Makes the table destination classes findable by their qualified names,
// each made with the given factories. Without them (null) the options can be
// saved, loaded and compared, but not run; the application registers them
// again with its own factories once those exist, and with null before it
// frees them.
void RegisterTableDestClasses(TDBObjectFactory* factory, TDBConvertObjectFactory* writers);

// The same classes by name with their creators, for a worker's copy of a
// session (see TRttiUtil::TOverride).
QList<QPair<QString, TRttiUtil::ObjectCreator>> TableDestClasses(TDBObjectFactory* factory,
                                                                 TDBConvertObjectFactory* writers);
