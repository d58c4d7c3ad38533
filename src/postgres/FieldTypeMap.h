#pragma once

#include "base/StringList.h"
#include "tables/FieldType.h"

#include <QString>
#include <QStringList>

// The field kind of a PostgreSQL column type (by type OID): smallint →
// ftSmallint, integer → ftInteger, bigint → ftLargeint, numeric → ftBCD,
// real and double precision → ftFloat, money → ftCurrency, timestamp (with or
// without zone) → ftDateTime, date → ftDate, time → ftTime, bytea → ftBlob,
// text / json / jsonb / xml → ftMemo, varchar / name → ftString, char →
// ftFixedChar, boolean → ftBoolean, uuid → ftGuid, oid → ftLongWord; any other
// type → ftString.
TFieldType FieldTypeOfPostgresOid(unsigned oid);

// From field kinds to the destination's column type texts.
class TFieldKindTypeMap {
public:
    // Chooses the table of a database kind ("Postgres" …).
    void SelectDBKind(const QString& kind);
    const QString& DBKind() const { return m_kind; }
    // "string" maps to config.ini's DBImport/DefaultFieldType when that is set;
    // keys without an entry map to the "unknown" entry.
    QString GetTypeText(const QString& kindName) const;

private:
    QString m_kind;
    StringList m_table;
};

// Column types for a table to be created from a structure's field kinds.
class TTableCreateHelper {
public:
    QString SchemaName;
    QString TableName;
    StringList ColumnTypes; // column = type text
    QStringList ColumnNames;

    // Lines column=kind name → ColumnTypes, for the destination kind.
    void MapFieldKinds(const QStringList& kindList, const QString& destKind);

private:
    TFieldKindTypeMap m_map;
};
