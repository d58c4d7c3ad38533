#pragma once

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
