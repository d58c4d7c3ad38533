/*
 * Registers classes with the RTTI registry under qualified string names, so that they can be
 * created by name. RegisterPostgresDBClasses adds the PostgreSQL logon option, helper, dictionary,
 * writer, date parser and table creator. RegisterTableDestClasses adds the table destination
 * option classes, whose creators capture the given factory pointers. TableDestClasses builds that
 * name/creator list, so the registration and a worker's override use the same set.
 */
#include "postgres/PostgresClasses.h"

#include "base/RttiUtil.h"
#include "formats/DateFormat.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBHelper.h"
#include "postgres/DBLogonOption.h"
#include "postgres/DBWriter.h"
#include "postgres/TableCreator.h"
#include "postgres/TableDestOptions.h"
#include "postgres/TableItemMapOptions.h"

void RegisterPostgresDBClasses()
{
    // A lookup by name must match this string, not the C++ type name.
    TRttiUtil::RegisterType<TPostgresDBLogonOption>(QStringLiteral("UPostgresDBLogonOption.TPostgresDBLogonOption"));
    TRttiUtil::RegisterType<TPostgresDBHelper>(QStringLiteral("UPostgresDBHelper.TPostgresDBHelper"));
    TRttiUtil::RegisterType<TPostgresDBDictionary>(QStringLiteral("UPostgresDBDictionary.TPostgresDBDictionary"));
    TRttiUtil::RegisterType<TPostgresWriter>(QStringLiteral("UPostgresWriter.TPostgresWriter"));
    TRttiUtil::RegisterType<TPostgresDateFormatParser>(
        QStringLiteral("UPostgresDateFormatParser.TPostgresDateFormatParser"));
    TRttiUtil::RegisterType<TPostgresTableCreator>(QStringLiteral("UPostgresTableCreator.TPostgresTableCreator"));
}

QList<QPair<QString, TRttiUtil::ObjectCreator>> TableDestClasses(TDBObjectFactory* factory,
                                                                 TDBConvertObjectFactory* writers)
{
    // Each creator captures the factory pointers by value. Every object it creates gets the
    // pointers passed to this call, null included, until the names are registered again.
    return {
        {QStringLiteral("UTableDestOptions.TTableDestOptions"),
         [factory, writers] {
             return std::unique_ptr<TObject>(std::make_unique<TTableDestOptions>(factory, writers));
         }},
        {QStringLiteral("USchemaContainOptions.TSchemaContainOptions"),
         [factory] { return std::unique_ptr<TObject>(std::make_unique<TSchemaContainOptions>(factory)); }},
        {QStringLiteral("UTableItemMapDestColumnOptions.TTableItemMapDestColumnOptions"),
         [factory] { return std::unique_ptr<TObject>(std::make_unique<TTableItemMapDestColumnOptions>(factory)); }},
    };
}

void RegisterTableDestClasses(TDBObjectFactory* factory, TDBConvertObjectFactory* writers)
{
    // The creators are moved out of the temporary list into the registry, one registration per
    // name.
    for (auto& [name, create] : TableDestClasses(factory, writers))
        TRttiUtil::RegisterType(name, std::move(create));
}
