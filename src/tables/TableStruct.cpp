#include "tables/TableStruct.h"

#include "base/Exception.h"
#include "base/Locale.h"
#include "formats/DateFormat.h"

namespace {

bool takesPart(const QString& v)
{
    return !v.isEmpty() && v.toUpper() != QLatin1String("N/A");
}

template <class Test>
bool allValues(const TSampleRows& sample, int column, Test test)
{
    if (sample.isEmpty() || column < 0 || column >= sample.front().size())
        return false;
    bool any = false;
    for (const QStringList& row : sample) {
        const QString v = row.value(column);
        if (!takesPart(v))
            continue;
        if (!test(v))
            return false;
        any = true;
    }
    return any;
}

} // namespace

TTableStruct::TTableStruct() : m_dateParser(std::make_unique<TDateFormatParser>()) {}

TTableStruct::~TTableStruct() = default;

void TTableStruct::Reset()
{
    SchemaName.clear();
    TableName.clear();
    UpdateKey.clear();
    LoadType = QStringLiteral("Replace");
    DateFormats = StringList();
    NullValues = StringList();
    NumberColumns.clear();
    FieldNames.clear();
    DBFieldTypes = StringList();
    FieldKinds.clear();
    m_destFields.clear();
}

void TTableStruct::SetDBType(const QString& kind)
{
    if (kind == DBType)
        return;
    DBType = kind;
    if (kind.isEmpty())
        m_dateParser = std::make_unique<TDateFormatParser>();
    else
        m_dateParser =
            TRttiUtil::Create<TDateFormatParser>(TRttiUtil::BuildClassName(kind, QStringLiteral("DateFormatParser")));
}

QStringList TTableStruct::GetFieldKindList() const
{
    QStringList lines;
    for (const QString& f : m_destFields)
        lines.append(f + QLatin1Char('=') + FieldTypeName(FieldKinds.value(f, ftUnknown)));
    return lines;
}

bool TTableStruct::IsDateColumn(const QString& column) const
{
    return IsDateTimeKind(FieldKinds.value(column, ftUnknown));
}

bool TTableStruct::NeedsSample() const
{
    for (const QString& line : DateFormats.Lines())
        if (StringList::ValueOf(line).compare(QLatin1String("auto detect"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TTableStruct::AllIntegers(const TSampleRows& sample, int column)
{
    return allValues(sample, column, [](const QString& v) {
        bool ok = false;
        v.toInt(&ok);
        return ok;
    });
}

bool TTableStruct::AllFloats(const TSampleRows& sample, int column)
{
    const QChar sep = Locale::Current().decimalSeparator;
    return allValues(sample, column, [sep](const QString& v) {
        QString t = v.trimmed();
        if (sep != QLatin1Char('.')) {
            if (t.contains(QLatin1Char('.')))
                return false;
            t.replace(sep, QLatin1Char('.'));
        }
        bool ok = false;
        t.toDouble(&ok);
        if (!ok)
            v.trimmed().toLongLong(&ok);
        return ok;
    });
}

bool TTableStruct::AllNumbers(const TSampleRows& sample, int column)
{
    return allValues(sample, column, [](const QString& v) {
        bool ok = false;
        v.toDouble(&ok);
        return ok;
    });
}

bool TTableStruct::AnyLongText(const TSampleRows& sample, int column)
{
    if (sample.isEmpty() || column < 0 || column >= sample.front().size())
        return false;
    for (const QStringList& row : sample)
        if (row.value(column).size() >= 256)
            return true;
    return false;
}

bool TTableStruct::IsUsableDateFormat(const QString& format)
{
    const QString upper = format.toUpper();
    return upper != QLatin1String("CANNOT DETECT") && !upper.contains(QLatin1String("EXCEL"))
        && format != QLatin1String("yyyymm") && format != QLatin1String("yymmdd");
}

QString TTableStruct::DetectSampleFormat(const TSampleRows& sample, int column) const
{
    return m_dateParser->DetectColumnRawFormat(sample, column);
}

void TTableStruct::CheckColumn(const TSampleRows& sample, int position, const QString& operation) const
{
    const int count = sample.isEmpty() ? 0 : int(sample.front().size());
    if (position >= count)
        throw Exception(QStringLiteral("TTableStruct.%1, FieldName: %2 FieldIndex: %3 >  Source Column Count: %4 - 1")
                            .arg(operation, m_destFields.value(position))
                            .arg(position)
                            .arg(count));
}

void TTableStruct::ReadSourceSampleForFieldTypes(const TSampleRows& sample)
{
    FieldKinds.clear();
    for (const QString& f : m_destFields)
        FieldKinds.insert(f, ftString);
    if (sample.isEmpty())
        return;
    for (int i = 0; i < m_destFields.size(); ++i) {
        CheckColumn(sample, i, QStringLiteral("ReadSourceSampleForFieldTypes"));
        const QString& name = m_destFields.at(i);
        const QString format = DetectSampleFormat(sample, i).trimmed();
        if (AnyLongText(sample, i))
            FieldKinds[name] = ftMemo;
        else if (IsUsableDateFormat(format))
            FieldKinds[name] = format.contains(QLatin1String("ff")) ? ftTimeStamp : ftDateTime;
        else if (AllIntegers(sample, i))
            FieldKinds[name] = ftInteger;
        else if (AllFloats(sample, i))
            FieldKinds[name] = ftFloat;
    }
}

void TTableStruct::ReadSourceSample(const TSampleRows& sample)
{
    for (QString& line : DateFormats.Lines()) {
        if (StringList::ValueOf(line).compare(QLatin1String("auto detect"), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = StringList::NameOf(line);
        const int position = int(m_destFields.indexOf(name));
        CheckColumn(sample, position < 0 ? int(m_destFields.size()) : position, QStringLiteral("ReadSourceSample"));
        line = name + QLatin1Char('=') + m_dateParser->DetectColumnFormat(sample, position);
    }
}

void TTableStruct::ReadSourceSampleForToFile(const TSampleRows& sample)
{
    DateFormats = StringList();
    NumberColumns.clear();
    for (int i = 0; i < m_destFields.size(); ++i) {
        CheckColumn(sample, i, QStringLiteral("ReadSourceSampleForToFile"));
        const QString format = DetectSampleFormat(sample, i).trimmed();
        if (IsUsableDateFormat(format))
            DateFormats.Lines().append(m_destFields.at(i) + QLatin1Char('=') + format);
        else if (AllNumbers(sample, i))
            NumberColumns.append(m_destFields.at(i));
    }
}

bool TTableStruct::HoldsInstants(const QString& column) const
{
    const QString type = DBFieldTypes.Value(column).toLower();
    return type.contains(QLatin1String("with time zone")) || type.startsWith(QLatin1String("timestamptz"));
}
