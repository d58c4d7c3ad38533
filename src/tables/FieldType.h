#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The kinds of columns, with the data access layer's names and ordinals.
enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle,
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
