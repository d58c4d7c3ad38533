#include "session/DataConvertModel.h"

#include "platform/IniFile.h"

namespace {

template <class T>
const T& same(const TDataConvertModel& other)
{
    return dynamic_cast<const T&>(other);
}

} // namespace

void TConvertTypeOptions::SetConvertType(const QString& convertType)
{
    ConvertType = convertType;
    const auto at = convertType.indexOf(QLatin1String("To"));
    SourceType = at < 0 ? convertType : convertType.left(at);
    DestType = at < 0 ? QString() : convertType.mid(at + 2);
}

TConvertShape TConvertTypeOptions::Shape() const
{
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
}

void TConvertMiscOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    ErrorsToAllow = ini.ReadInteger(section, QStringLiteral("ErrorsToAllow"), DefaultErrorsToAllow);
    LogFile = ini.ReadString(section, QStringLiteral("LogFile"));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const
{
    const auto& o = same<TConvertMiscOptions>(other);
    return ErrorsToAllow == o.ErrorsToAllow && LogFile == o.LogFile;
}
