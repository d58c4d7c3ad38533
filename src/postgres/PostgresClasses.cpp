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
    TRttiUtil::RegisterType<TPostgresDBLogonOption>(QStringLiteral("UPostgresDBLogonOption.TPostgresDBLogonOption"));
    TRttiUtil::RegisterType<TPostgresDBHelper>(QStringLiteral("UPostgresDBHelper.TPostgresDBHelper"));
    TRttiUtil::RegisterType<TPostgresDBDictionary>(QStringLiteral("UPostgresDBDictionary.TPostgresDBDictionary"));
    TRttiUtil::RegisterType<TPostgresWriter>(QStringLiteral("UPostgresWriter.TPostgresWriter"));
    TRttiUtil::RegisterType<TPostgresDateFormatParser>(
        QStringLiteral("UPostgresDateFormatParser.TPostgresDateFormatParser"));
    TRttiUtil::RegisterType<TPostgresTableCreator>(QStringLiteral("UPostgresTableCreator.TPostgresTableCreator"));
}

void RegisterTableDestClasses(TDBObjectFactory* factory, TDBConvertObjectFactory* writers)
{
    TRttiUtil::RegisterType(QStringLiteral("UTableDestOptions.TTableDestOptions"), [factory, writers] {
        return std::unique_ptr<TObject>(std::make_unique<TTableDestOptions>(factory, writers));
    });
    TRttiUtil::RegisterType(QStringLiteral("USchemaContainOptions.TSchemaContainOptions"), [factory] {
        return std::unique_ptr<TObject>(std::make_unique<TSchemaContainOptions>(factory));
    });
    TRttiUtil::RegisterType(QStringLiteral("UTableItemMapDestColumnOptions.TTableItemMapDestColumnOptions"), [factory] {
        return std::unique_ptr<TObject>(std::make_unique<TTableItemMapDestColumnOptions>(factory));
    });
}
