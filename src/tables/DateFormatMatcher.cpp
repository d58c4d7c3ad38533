/*
 * Ties date-format detection to a kind of destination. The base MatchFormat asks the matcher's
 * parser for a column's format. The table matcher takes its parser from the table structure and
 * treats columns of a date/time kind as dates. The file matcher filters raw detections before
 * translating them. DetectDateFormat and GetFormatList return nothing for a disabled matcher or
 * one without a parser.
 */
#include "tables/DateFormatMatcher.h"

#include "formats/DateFormat.h"
#include "tables/TableStruct.h"

QString TDateFormatMatcher::MatchFormat(int column, const TSampleRows& sample) const
{
    TDateFormatParser* parser = GetParser();
    return parser ? parser->DetectColumnFormat(sample, column) : QString();
}

TDateFormatParser* TTableDateFormatMatcher::GetParser() const
{
    return m_table ? &m_table->DateParser() : nullptr;
}

bool TTableDateFormatMatcher::IsDateColumn(const QString& column) const
{
    return m_table && m_table->IsDateColumn(column);
}

QString TFileDateFormatMatcher::MatchFormat(int column, const TSampleRows& sample) const
{
    const QString name = m_parser->DetectColumnRawFormat(sample, column);
    // A raw name that says it cannot detect, mentions Excel in any case, or is exactly "yyyymm"
    // yields an empty format instead of a translation.
    if (name.compare(QLatin1String("CANNOT DETECT"), Qt::CaseInsensitive) == 0
        || name.contains(QLatin1String("EXCEL"), Qt::CaseInsensitive) || name == QLatin1String("yyyymm"))
        return QString();
    return m_parser->TranslateFormat(name);
}

QString DetectDateFormat(const TDateFormatMatcher& matcher, const QString& columnName, int column,
                         const TSampleRows& sample)
{
    if (!matcher.IsEnabled() || !matcher.IsDateColumn(columnName) || !matcher.GetParser())
        return QString();
    return matcher.MatchFormat(column, sample);
}

QStringList GetFormatList(const TDateFormatMatcher& matcher)
{
    TDateFormatParser* parser = matcher.GetParser();
    return parser ? parser->FormatChoices() : QStringList();
}
