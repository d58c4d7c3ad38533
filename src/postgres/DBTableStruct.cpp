/*
 * Fills a table's description from the database through its factory, and decides per destination
 * field how values are passed. FillStruct needs SetFactory first. ValueForms reads the
 * DBFieldTypes and FieldKinds that FillStruct sets.
 */
#include "postgres/DBTableStruct.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/FieldTypeMap.h"

void TDBTableStruct::SetFactory(TDBObjectFactory* factory)
{
    m_factory = factory;
    if (factory)
        SetDBType(factory->GetDBType());
}

// Json is checked first, so a json or jsonb column is Json even when its kind is binary. An empty
// list is returned when every form is Text.
QList<TValueForm> TDBTableStruct::ValueForms() const
{
    QList<TValueForm> forms;
    bool any = false;
    for (const QString& name : DestFields()) {
        const QString type = DBFieldTypes.Value(name).trimmed().toLower();
        TValueForm form = TValueForm::Text;
        if (type == QLatin1String("json") || type == QLatin1String("jsonb"))
            form = TValueForm::Json;
        else if (type == QLatin1String("bytea") || IsBinaryKind(FieldKinds.value(name, ftUnknown)))
            form = TValueForm::Bytes;
        forms.append(form);
        any = any || form != TValueForm::Text;
    }
    return any ? forms : QList<TValueForm>();
}

void TDBTableStruct::FillStruct()
{
    if (!m_factory)
        throw Exception(QStringLiteral("TDBTableStruct.FillStruct: no database factory"));
    TLogger& log = TLog::Global();
    log.Info(QStringLiteral("TDBTableStruct.FillStruct, DBType: ") + DBType);
    TDBDictionary& dictionary = m_factory->GetDictionary();
    DBFieldTypes = StringList(dictionary.GetDBFieldTypes(SchemaName, TableName));
    log.Info(QStringLiteral("TDBTableStruct.FillStruct, GetFieldDBTypes: ") + SchemaName + QLatin1Char('.')
             + TableName);
    // With "where 1=0" the query returns no rows, only the result's column names and type OIDs.
    // These give FieldNames, FieldKinds and the destination fields, in the table's column order.
    const QString sql = dictionary.GetSelectAllSql(SchemaName, TableName) + QStringLiteral(" where 1=0");
    const TDBResult result = m_factory->GetConnection().Query(sql);
    FieldNames.clear();
    FieldKinds.clear();
    QStringList dest;
    for (int i = 0; i < result.Columns.size(); ++i) {
        const QString& name = result.Columns.at(i);
        FieldNames.append(name);
        dest.append(name);
        FieldKinds.insert(name, FieldTypeOfPostgresOid(result.ColumnTypeOids.value(i)));
    }
    SetDestFields(dest);
    log.Info(QStringLiteral("TDBTableStruct.FillStruct, FetchFieldNamesAndTypes: ") + sql);
}
