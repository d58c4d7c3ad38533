/*
 * Implements three of the options models, each saving its keys to and loading them from a section
 * of an INI file and comparing with another of the same type. The convert type splits a name like
 * "TableToText" into source and target types and classifies the shape of the conversion. The rows
 * selection keeps the skip and load counts. The miscellaneous options check Verify and Parallel as
 * they are read, throwing on values they cannot hold.
 */
#include "session/DataConvertModel.h"

#include "base/Exception.h"
#include "platform/IniFile.h"

namespace {

template <class T>
const T& same(const TDataConvertModel& other)
{
    // This is a reference cast, which throws std::bad_cast when other is a different model, so
    // callers check the type first.
    return dynamic_cast<const T&>(other);
}

} // namespace

void TConvertTypeOptions::SetConvertType(const QString& convertType)
{
    ConvertType = convertType;
    // The split is made at the first "To": "TextToTable" gives source "Text" and target "Table",
    // while a name without "To" is all source with an empty target.
    const auto at = convertType.indexOf(QLatin1String("To"));
    SourceType = at < 0 ? convertType : convertType.left(at);
    DestType = at < 0 ? QString() : convertType.mid(at + 2);
}

TConvertShape TConvertTypeOptions::Shape() const
{
    // "Set" in a type marks a collection. "TableSetToTable" is many-to-one, and a target set
    // without a source set falls through to None.
    const bool sourceSet = SourceType.contains(QLatin1String("Set"));
    const bool destSet = DestType.contains(QLatin1String("Set"));
    if (!sourceSet && !destSet)
        return TConvertShape::OneToOne;
    if (sourceSet && !destSet)
        return TConvertShape::ManyToOne;
    if (sourceSet && destSet)
        return TConvertShape::ManyToMany;
    return TConvertShape::None;
}

QString TConvertTypeOptions::TypeDescription() const
{
    return QStringLiteral("ConvertType: %1, SourceType: %2, DestType: %3, SourceStoreType: %4")
        .arg(ConvertType, SourceType, DestType, SourceStoreType);
}

QString TConvertTypeOptions::PluralNoun(const QString& sourceType)
{
    if (sourceType == QLatin1String("TableSet"))
        return QStringLiteral("tables");
    if (sourceType == QLatin1String("MongoCollectionSet"))
        return QStringLiteral("collections");
    // Any type other than the two named set types counts as files.
    return QStringLiteral("files");
}

void TConvertTypeOptions::SaveToFile(const QString& fileName, const QString& section)
{
    IniFile ini(fileName);
    ini.WriteString(section, QStringLiteral("ConvertType"), ConvertType);
    ini.WriteString(section, QStringLiteral("SourceType"), SourceType);
    ini.WriteString(section, QStringLiteral("DestType"), DestType);
    ini.WriteString(section, QStringLiteral("SourceStoreType"), SourceStoreType);
}

void TConvertTypeOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    ConvertType = ini.ReadString(section, QStringLiteral("ConvertType"));
    SourceType = ini.ReadString(section, QStringLiteral("SourceType"));
    DestType = ini.ReadString(section, QStringLiteral("DestType"));
    // A missing key reads as an empty string here, which LoadOptions treats as "not stated".
    SourceStoreType = ini.ReadString(section, QStringLiteral("SourceStoreType"));
}

bool TConvertTypeOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = same<TConvertTypeOptions>(other);
    return ConvertType == o.ConvertType && SourceType == o.SourceType && DestType == o.DestType
        && SourceStoreType == o.SourceStoreType;
}

void TConvertRowsSelectOptions::SaveToFile(const QString& fileName, const QString& section)
{
    IniFile ini(fileName);
    ini.WriteString(section, QStringLiteral("LoadRowsType"), LoadRowsType);
    ini.WriteInteger(section, QStringLiteral("LoadRows"), LoadRows);
    ini.WriteInteger(section, QStringLiteral("SkipRows"), SkipRows);
}

void TConvertRowsSelectOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    LoadRowsType = ini.ReadString(section, QStringLiteral("LoadRowsType"));
    LoadRows = ini.ReadInteger(section, QStringLiteral("LoadRows"), 0);
    // Missing counts read as 0.
    SkipRows = ini.ReadInteger(section, QStringLiteral("SkipRows"), 0);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = same<TConvertRowsSelectOptions>(other);
    return LoadRowsType == o.LoadRowsType && LoadRows == o.LoadRows && SkipRows == o.SkipRows;
}

void TConvertMiscOptions::SaveToFile(const QString& fileName, const QString& section)
{
    IniFile ini(fileName);
    ini.WriteInteger(section, QStringLiteral("ErrorsToAllow"), ErrorsToAllow);
    ini.WriteString(section, QStringLiteral("LogFile"), LogFile);
    // An empty value deletes its key instead of writing it, so defaults leave no trace in the
    // file: Resume false and Parallel 1 both remove their keys.
    const auto optional = [&](const QString& key, const QString& value) {
        if (value.isEmpty())
            ini.DeleteKey(section, key);
        else
            ini.WriteString(section, key, value);
    };
    optional(QStringLiteral("Resume"), Resume ? QStringLiteral("1") : QString());
    optional(QStringLiteral("Incremental"), Incremental);
    optional(QStringLiteral("Verify"), Verify);
    optional(QStringLiteral("Parallel"), Parallel > 1 ? QString::number(Parallel) : QString());
}

qint32 TConvertMiscOptions::ReadParallel(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Returns 0 for anything that is not a whole number from 1 to MaxParallel, so 0 serves as
    // "invalid": "4" gives 4, while "0" and "x" give 0.
    return ok && n >= 1 && n <= MaxParallel ? n : 0;
}

QString TConvertMiscOptions::NormalizeVerify(const QString& text, bool* ok)
{
    // Case and surrounding spaces are ignored, so " ONLY " becomes "Only", "0" and "" become
    // empty, and "yes" sets ok to false.
    const QString t = text.trimmed().toLower();
    *ok = true;
    if (t.isEmpty() || t == QLatin1String("0"))
        return QString();
    if (t == QLatin1String("1"))
        return QStringLiteral("1");
    if (t == QLatin1String("only"))
        return QStringLiteral("Only");
    *ok = false;
    return QString();
}

void TConvertMiscOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    ErrorsToAllow = ini.ReadInteger(section, QStringLiteral("ErrorsToAllow"), DefaultErrorsToAllow);
    LogFile = ini.ReadString(section, QStringLiteral("LogFile"));
    Resume = ini.ReadBool(section, QStringLiteral("Resume"), false);
    Incremental = ini.ReadString(section, QStringLiteral("Incremental")).trimmed();
    bool ok = false;
    const QString verify = ini.ReadString(section, QStringLiteral("Verify"));
    Verify = NormalizeVerify(verify, &ok);
    if (!ok)
        throw Exception(QStringLiteral("TConvertMiscOptions.LoadFromFile, Verify=%1 is not 0, 1 or Only").arg(verify));
    const QString parallel = ini.ReadString(section, QStringLiteral("Parallel"));
    // A missing or blank key means one worker, matching SaveToFile, which removes the key for 1.
    Parallel = parallel.trimmed().isEmpty() ? 1 : ReadParallel(parallel);
    if (Parallel == 0)
        throw Exception(QStringLiteral("TConvertMiscOptions.LoadFromFile, Parallel=%1 is not a number of workers from "
                                       "1 to %2")
                            .arg(parallel)
                            .arg(MaxParallel));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = same<TConvertMiscOptions>(other);
    return ErrorsToAllow == o.ErrorsToAllow && LogFile == o.LogFile && Resume == o.Resume
        && Incremental == o.Incremental && Verify == o.Verify && Parallel == o.Parallel;
}
