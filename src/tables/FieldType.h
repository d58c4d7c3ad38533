#pragma once

#include "platform/StringList.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The kinds of columns, with the data access layer's names and ordinals.
enum TFieldType : std::uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
    ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
    ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
    ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
    ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams,
    ftStream, ftTimeStampOffset, ftObject, ftSingle,
};

constexpr int FieldTypeCount = int(ftSingle) + 1;

// "ftString" …; an unknown ordinal gives "ftUnknown".
QString FieldTypeName(TFieldType kind);
// The kind of a name ("ftString"), ftUnknown when none has it.
TFieldType FieldTypeFromName(const QString& name);

bool IsDateTimeKind(TFieldType kind);
bool IsNumberKind(TFieldType kind);
bool IsIntegerLikeKind(TFieldType kind);
bool IsFloatLikeKind(TFieldType kind);
bool IsBinaryKind(TFieldType kind);
bool IsLongTextKind(TFieldType kind);
bool IsLargeObjectKind(TFieldType kind);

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
