/*
 * Converts TFieldType ordinals to and from their names through one table indexed by ordinal. It
 * also sorts kinds into families (date/time, number, integer-like, float-like, binary, long text)
 * by membership in small static lists. The families overlap: ftLargeint is a number and float-like
 * but not integer-like, and ftAutoInc is both a number and integer-like. IsLargeObjectKind is the
 * union of the binary and long-text families.
 */
#include "tables/FieldType.h"

#include <algorithm>

namespace {

// Entries must stay in enum order, one per kind. FieldTypeName indexes this table by ordinal, and
// FieldTypeFromName returns the index of the matching entry.
const char* const kNames[FieldTypeCount] = {
    "ftUnknown",    "ftString",          "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",        "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",        "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle",      "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",        "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",         "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",          "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord",   "ftShortint",        "ftByte",          "ftExtended",    "ftConnection",   "ftParams",
    "ftStream",     "ftTimeStampOffset", "ftObject",        "ftSingle",
};

template <size_t N>
bool among(TFieldType kind, const TFieldType (&kinds)[N])
{
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

} // namespace

QString FieldTypeName(TFieldType kind)
{
    // The enum is unsigned, so only an ordinal at or past FieldTypeCount needs the fallback to
    // entry 0.
    return QLatin1String(int(kind) < FieldTypeCount ? kNames[int(kind)] : kNames[0]);
}

TFieldType FieldTypeFromName(const QString& name)
{
    // The search is linear and ignores case, so "FTSTRING" reads as ftString.
    for (int i = 0; i < FieldTypeCount; ++i)
        if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
            return TFieldType(i);
    return ftUnknown;
}

bool IsDateTimeKind(TFieldType k)
{
    static const TFieldType kinds[] = {ftDate, ftTime, ftDateTime, ftTimeStamp, ftTimeStampOffset};
    return among(k, kinds);
}

bool IsNumberKind(TFieldType k)
{
    static const TFieldType kinds[] = {ftSmallint, ftInteger, ftWord,     ftFloat,   ftCurrency,
                                       ftBCD,      ftAutoInc, ftLargeint, ftShortint};
    return among(k, kinds);
}

bool IsIntegerLikeKind(TFieldType k)
{
    static const TFieldType kinds[] = {ftSmallint, ftInteger, ftWord, ftAutoInc};
    return among(k, kinds);
}

bool IsFloatLikeKind(TFieldType k)
{
    // ftLargeint counts here, while the integer-like list holds only ftSmallint, ftInteger, ftWord
    // and ftAutoInc.
    static const TFieldType kinds[] = {ftFloat, ftCurrency, ftBCD, ftLargeint};
    return among(k, kinds);
}

bool IsBinaryKind(TFieldType k)
{
    // ftBytes and ftTypedBinary are in neither this list nor the long-text one, so
    // IsLargeObjectKind is false for them.
    static const TFieldType kinds[] = {ftVarBytes, ftBlob, ftGraphic, ftOraBlob};
    return among(k, kinds);
}

bool IsLongTextKind(TFieldType k)
{
    static const TFieldType kinds[] = {ftMemo, ftFmtMemo, ftOraClob, ftWideMemo};
    return among(k, kinds);
}

bool IsLargeObjectKind(TFieldType k)
{
    return IsBinaryKind(k) || IsLongTextKind(k);
}
