/*
 * Detects which of 88 named date layouts a text follows, and rewrites values so the server can
 * read them with the chosen format. Each layout is a regex assembled from named blocks, and the
 * detector tries them in table order on a trimmed, upper-cased, unquoted text. The parser maps
 * layout names to server notations through TranslateFormat and picks one layout for a column of
 * samples. ConvertValue then fits each value to that format. Formats seen with local AM/PM or
 * month words are remembered until ResetLearned.
 */
#include "formats/DateFormat.h"

#include "base/Exception.h"
#include "base/Locale.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// Named regex pieces substituted into the layouts. Each is one capturing group, and ParseDateTime
// later recognises a group by comparing its text with these, so a block's text decides which date
// field its capture fills.
const char* const kBlocks[][2] = {
    {"YEAR_4_REG", "(\\d{4})"},
    {"YEAR_2_REG", "(\\d{2})"},
    {"MONTH_D_REG", "(1[0-2]|0?[0-9])"},
    {"MONTH_D_2_REG", "(1[0-2]|0[0-9])"},
    {"MONTH_W_REG", "([^\\d\\s\\-\\\\]*)"},
    {"DAY_REG", "([1|2][0-9]|3[0-1]|0?[0-9])"},
    {"DAY_2_REG", "([1|2][0-9]|3[0-1]|0[0-9])"},
    {"HOUR_REG", "(2[0-4]|1[0-9]|0?[0-9])"},
    {"MINUTE_REG", "([0-5]?[0-9])"},
    {"SECOND_REG", "(0?[0-9]|[1-5][0-9])"},
    {"F3_REG", "(\\d{3})"},
    {"F6_REG", "(\\d{6})"},
    {"F7_REG", "(\\d{7})"},
    {"F9_REG", "(\\d{9})"},
};

// Blocks expanded into layouts but absent from TokenBlocks, so AMPM and CENTURY captures fill no
// field. The two groups of TZ have the same text as HOUR_REG and MINUTE_REG, so ParseDateTime sees
// them as an hour and a minute.
const char* const kExtraBlocks[][2] = {
    {"AMPM", "([^\\d\\s]*)"},
    {"TZ", "[+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?"},
    {"CENTURY", "(19|20)"},
};

// The 88 layouts in trial order: format name, pattern with {BLOCK} names.
// clang-format off
const char* const kLayouts[][2] = {
    {"dd/mon/yyyy:hh24:mi:ss TZR", "^{DAY_REG}/{MONTH_W_REG}/{YEAR_4_REG}:{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{TZ}$"},
    {"mon dd yyyy hh:miAM", "^{MONTH_W_REG}\\s+{DAY_REG}\\s+{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}{AMPM}$"},
    {"mm/dd/yyyy", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_4_REG}$"},
    {"yyyy.mm.dd", "^{YEAR_4_REG}\\.{MONTH_D_REG}\\.{DAY_REG}$"},
    {"dd/mm/yyyy", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_4_REG}$"},
    {"dd.mm.yyyy", "^{DAY_REG}\\.{MONTH_D_REG}\\.{YEAR_4_REG}$"},
    {"dd-mm-yyyy", "^{DAY_REG}-{MONTH_D_REG}-{YEAR_4_REG}$"},
    {"dd mon yyyy", "^{DAY_REG}\\s+{MONTH_W_REG}\\s+{YEAR_4_REG}$"},
    {"mon dd, yyyy", "^{MONTH_W_REG}\\s+{DAY_REG},\\s+{YEAR_4_REG}$"},
    {"hh24:mi:ss", "^{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"mon dd yyyy hh:mi:ss:fffAM", "^{MONTH_W_REG}\\s+{DAY_REG}\\s+{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}:{F3_REG}{AMPM}$"},
    {"mm-dd-yyyy", "^{MONTH_D_REG}-{DAY_REG}-{YEAR_4_REG}$"},
    {"yyyy/mm/dd", "^{YEAR_4_REG}/{MONTH_D_REG}/{DAY_REG}$"},
    {"yyyymmdd", "^{CENTURY}{YEAR_2_REG}{MONTH_D_2_REG}{DAY_2_REG}$"},
    {"yyyymmddhh24miss", "^{YEAR_4_REG}{MONTH_D_2_REG}{DAY_2_REG}{HOUR_REG}{MINUTE_REG}{SECOND_REG}$"},
    {"dd mon yyyy hh24:mi:ss:fff", "^{DAY_REG}\\s+{MONTH_W_REG}\\s+{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}:{F3_REG}$"},
    {"hh24:mi:ss:fff", "^{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}:{F3_REG}$"},
    {"hh24:mi:ss AM", "^{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{AMPM}$"},
    {"yyyy-mm-dd hh24:mi:ss", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy-mm-dd hh24:mi", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}$"},
    {"yyyymmdd hh24:mi:ss", "^{YEAR_4_REG}{MONTH_D_2_REG}{DAY_2_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy-mm-dd hh24:mi:ss.f", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.(\\d)$"},
    {"yyyy-mm-dd hh24:mi:ss.ff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.(\\d{2})$"},
    {"yyyy-mm-dd hh24:mi:ss.fff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F3_REG}$"},
    {"yyyy-mm-ddThh24:mi:ss.fff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F3_REG}$"},
    {"yyyy.mm.dd hh24:mi:ss.fff", "^{YEAR_4_REG}.{MONTH_D_REG}.{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F3_REG}$"},
    {"yyyy mm dd hh24:mi:ss", "^{YEAR_4_REG}\\s+{MONTH_D_REG}\\s+{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"mm/dd/yy", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_2_REG}$"},
    {"yy.mm.dd", "^{YEAR_2_REG}\\.{MONTH_D_REG}\\.{DAY_REG}$"},
    {"dd/mm/yy", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_2_REG}$"},
    {"dd.mm.yy", "^{DAY_REG}\\.{MONTH_D_REG}\\.{YEAR_2_REG}$"},
    {"dd-mm-yy", "^{DAY_REG}-{MONTH_D_REG}-{YEAR_2_REG}$"},
    {"dd mon yy", "^{DAY_REG}\\s+{MONTH_W_REG}\\s+{YEAR_2_REG}$"},
    {"mon dd, yy", "^{MONTH_W_REG}\\s+{DAY_REG},\\s+{YEAR_2_REG}$"},
    {"mm-dd-yy", "^{MONTH_D_REG}-{DAY_REG}-{YEAR_2_REG}$"},
    {"yy/mm/dd", "^{YEAR_2_REG}/{MONTH_D_REG}/{DAY_REG}$"},
    {"yymmdd", "^{YEAR_2_REG}{MONTH_D_2_REG}{DAY_2_REG}$"},
    {"yyyymm", "^{YEAR_4_REG}{MONTH_D_2_REG}$"},
    {"yyyy-mm", "^{YEAR_4_REG}-{MONTH_D_2_REG}$"},
    {"mm/dd/yy hh:mi:ss AM", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_2_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{AMPM}$"},
    {"yyyy-mm-dd", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}$"},
    {"dd/mm/yyyy hh24:mi:ss", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"mm.dd.yyyy hh24.mi.ss", "^{MONTH_D_REG}\\.{DAY_REG}\\.{YEAR_4_REG}\\s+{HOUR_REG}\\.{MINUTE_REG}\\.{SECOND_REG}$"},
    {"yyyy/mm/dd hh24:mi", "^{YEAR_4_REG}/{MONTH_D_REG}/{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}$"},
    {"dd/mm/yyyy hh24:mi", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}$"},
    {"dd-mon-yy", "^{DAY_REG}-{MONTH_W_REG}-{YEAR_2_REG}$"},
    {"yyyy/mm/dd AM hh:mi:ss", "^{YEAR_4_REG}/{MONTH_D_REG}/{DAY_REG}\\s+{AMPM}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy-mm-dd AM hh:mi:ss", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{AMPM}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}-{HOUR_REG}\\.{MINUTE_REG}\\.{SECOND_REG}\\.{F6_REG}$"},
    {"yyyy-mm-dd hh24:mi:ss.ffffff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F6_REG}$"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F7_REG}$"},
    {"yyyy-mm-dd hh24:mi:ss.fffffffff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F9_REG}$"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F7_REG}\\s+{TZ}$"},
    {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F6_REG}{TZ}$"},
    {"dy, dd mon yyyy", "^\\w{3},\\s+{DAY_REG}\\s+{MONTH_W_REG}\\s+{YEAR_4_REG}$"},
    {"dy, dd mon yyyy hh24:mi:ss TZR", "^\\w{3},\\s+{DAY_REG}\\s+{MONTH_W_REG}\\s+{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{TZ}$"},
    {"dy mon dd yyyy hh24:mi:ss GMTTZR", "^\\w{3}\\s+{MONTH_W_REG}\\s+{DAY_REG}\\s+{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+(GMT){TZ}$"},
    {"dy mon dd hh24:mi:ss TZR yyyy", "^\\w{3}\\s+{MONTH_W_REG}\\s+{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{TZ}\\s+{YEAR_4_REG}$"},
    {"ISODate", "^ISODATE"},
    {"yyyy-mm-dd hh24:mi:ssTZR", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}{TZ}$"},
    {"yyyy-mm-dd hh24:mi:ssZ", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}Z$"},
    {"yyyy-mm-ddThh24:mi:ssZ", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}Z$"},
    {"yyyy-mm-ddThh24:mi:ss.fffZ", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F3_REG}Z$"},
    {"yyyy-mm-ddThh24:mi:ss.ffffffZ", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F6_REG}Z$"},
    {"yyyy-mm-ddThh24:mi:ss.ffffff", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F6_REG}$"},
    {"yyyy-mm-ddThh24:mi:ss", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy-mm-ddThh24:mi:ssTZR", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}{TZ}$"},
    {"yyyy-mm-ddThh24:mi:ss.fffTZR", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}T{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\.{F3_REG}{TZ}$"},
    {"dd.mm.yyyy.", "^{DAY_REG}\\.{MONTH_D_REG}\\.{YEAR_4_REG}\\.$"},
    {"dd.mm.yyyy. hh24:mi:ss", "^{DAY_REG}\\.{MONTH_D_REG}\\.{YEAR_4_REG}\\.\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"dd.mm.yyyy hh24:mi:ss", "^{DAY_REG}\\.{MONTH_D_REG}\\.{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy/mm/dd hh24:mi:ss", "^{YEAR_4_REG}/{MONTH_D_REG}/{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"mm/dd/yy hh24:mi:ss", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_2_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"dd-mm-yy hh24:mi", "^{YEAR_2_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}$"},
    {"mm/dd/yyyy hh:mi:ss AM", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{AMPM}$"},
    {"dd/mm/yyyy hh:mi:ss AM", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_4_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+{AMPM}$"},
    {"mm/dd/yy hh:mi AM", "^{MONTH_D_REG}/{DAY_REG}/{YEAR_2_REG}\\s+{HOUR_REG}:{MINUTE_REG}\\s+{AMPM}$"},
    {"dd/mm/yyyy hh24.mi", "^{DAY_REG}/{MONTH_D_REG}/{YEAR_4_REG}\\s+{HOUR_REG}\\.{MINUTE_REG}$"},
    {"yyyy_mm_dd_hh24:mi:ss", "^{YEAR_4_REG}_{MONTH_D_REG}_{DAY_REG}_{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy_mm_dd hh24:mi:ss", "^{YEAR_4_REG}_{MONTH_D_REG}_{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy_mm_dd hh24_mi_ss", "^{YEAR_4_REG}_{MONTH_D_REG}_{DAY_REG}\\s+{HOUR_REG}_{MINUTE_REG}_{SECOND_REG}$"},
    {"yyyy:mm:dd", "^{YEAR_4_REG}:{MONTH_D_REG}:{DAY_REG}$"},
    {"yyyy:mm:dd hh24:mi:ss", "^{YEAR_4_REG}:{MONTH_D_REG}:{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}$"},
    {"yyyy:mm:dd hh24:mi:ssTZR", "^{YEAR_4_REG}:{MONTH_D_REG}:{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}{TZ}$"},
    {"yyyy-mm-dd hh24:mi:ss UTC", "^{YEAR_4_REG}-{MONTH_D_REG}-{DAY_REG}\\s+{HOUR_REG}:{MINUTE_REG}:{SECOND_REG}\\s+(UTC)$"},
    // Only the twelve abbreviations the server's MON reads: "Season 1 2020" is no date.
    {"mon dd yyyy", "^([Jj][Aa][Nn]|[Ff][Ee][Bb]|[Mm][Aa][Rr]|[Aa][Pp][Rr]|[Mm][Aa][Yy]|[Jj][Uu][Nn]|[Jj][Uu][Ll]|[Aa][Uu][Gg]|[Ss][Ee][Pp]|[Oo][Cc][Tt]|[Nn][Oo][Vv]|[Dd][Ee][Cc])\\s+{DAY_REG}\\s+{YEAR_4_REG}$"},
    {"Excel Time", "^0\\.(\\d*)$"},
    {"Excel Date", "^(\\d{1,5})$"},
    {"Excel DateTime", "^(\\d{1,5})\\.(\\d*)$"},
};
// clang-format on

QString expand(const char* pattern)
{
    // Replaces each {NAME} by its block text, e.g. {YEAR_4_REG} becomes (\d{4}). The main blocks
    // go first, then the extra ones, and a name in neither table stays as written.
    QString p = QString::fromLatin1(pattern);
    for (const auto& b : kBlocks)
        p.replace(QLatin1Char('{') + QLatin1String(b[0]) + QLatin1Char('}'), QLatin1String(b[1]));
    for (const auto& b : kExtraBlocks)
        p.replace(QLatin1Char('{') + QLatin1String(b[0]) + QLatin1Char('}'), QLatin1String(b[1]));
    return p;
}

QString unquote(const QString& text, QChar quote)
{
    // Only a text both opened and closed by the quote loses it, and doubled quotes inside become
    // single: 'a''b' in single quotes gives a'b. A lone quote stays.
    if (text.size() >= 2 && text.front() == quote && text.back() == quote) {
        QString inner = text.mid(1, text.size() - 2);
        return inner.replace(QString(2, quote), QString(quote));
    }
    return text;
}

QString trimControls(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Cuts every code unit at or below 0x20, blanks and control characters alike, from both ends;
    // an all-blank text gives an empty one.
    while (start < end && text.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(start, end - start);
}

int intOr(const QString& text, int fallback)
{
    bool ok = false;
    // Empty or non-numeric text gives the fallback, so an absent field takes its default: an empty
    // text with 1900 gives 1900.
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

// --- detector ---------------------------------------------------------------

TDateFormatDetector::TDateFormatDetector()
{
    // Patterns are expanded and compiled once. The expanded text is kept as well, because
    // ParseDateTime walks its groups to learn which field each capture holds.
    m_layouts.reserve(std::size(kLayouts));
    for (const auto& l : kLayouts) {
        const QString pattern = expand(l[1]);
        m_layouts.push_back({QString::fromLatin1(l[0]), pattern, TRegex(pattern)});
    }
}

// Lists the main blocks only, as name and pattern text; ParseDateTime ignores a capture whose
// group matches none of them.
QList<QPair<QString, QString>> TDateFormatDetector::TokenBlocks()
{
    QList<QPair<QString, QString>> blocks;
    for (const auto& b : kBlocks)
        blocks.append({QLatin1String(b[0]), QLatin1String(b[1])});
    return blocks;
}

QString TDateFormatDetector::Normalize(const QString& text)
{
    // Only ASCII a to z are upper-cased, so layout letters such as T, Z, GMT and ISODATE match
    // either case. The trim runs first so that blanks around quotes do not stop unquoting, and
    // double quotes go before single ones.
    QString t = trimControls(text);
    for (QChar& c : t)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 32));
    t = unquote(t, QLatin1Char('"'));
    return unquote(t, QLatin1Char('\''));
}

QStringList TDateFormatDetector::Matches(const QString& text) const
{
    const QString t = Normalize(text);
    QStringList names;
    for (const Layout& l : m_layouts)
        if (l.Regex.Match(t))
            names.append(l.Name);
    return names;
}

QString TDateFormatDetector::Detect(const QString& text) const
{
    const QString t = Normalize(text);
    // The first layout in table order wins, which settles ambiguous texts: 01/02/2020 matches
    // mm/dd/yyyy before dd/mm/yyyy. Callers compare the Cannot Detect result case-insensitively.
    for (const Layout& l : m_layouts)
        if (l.Regex.Match(t))
            return l.Name;
    return QStringLiteral("Cannot Detect");
}

// --- locale translator ------------------------------------------------------

TDateLocaleTranslator::TDateLocaleTranslator()
{
    // Takes the current locale's AM/PM markers and short month names, which the translation
    // methods look for in values.
    const Locale& l = Locale::Current();
    AmText = l.timeAMString;
    PmText = l.timePMString;
    LocalMonths = l.shortMonthNames;
    // Missing months are filled with the English abbreviations, so LocalMonths holds at least 12
    // names and TranslateMonths can index 0 to 11.
    while (LocalMonths.size() < 12)
        LocalMonths.append(EnglishMonths().at(LocalMonths.size()));
}

const QStringList& TDateLocaleTranslator::EnglishMonths()
{
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return months;
}

bool TDateLocaleTranslator::HasAmPm(const QString& t) const
{
    return (!AmText.isEmpty() && t.contains(AmText)) || (!PmText.isEmpty() && t.contains(PmText));
}

QString TDateLocaleTranslator::TranslateAmPm(const QString& t) const
{
    QString r = t;
    // Only the first occurrence of each marker is replaced, and case-sensitively; an empty marker
    // is skipped.
    if (!AmText.isEmpty())
        if (const auto at = r.indexOf(AmText); at >= 0)
            r.replace(at, AmText.size(), QStringLiteral("AM"));
    if (!PmText.isEmpty())
        if (const auto at = r.indexOf(PmText); at >= 0)
            r.replace(at, PmText.size(), QStringLiteral("PM"));
    return r;
}

bool TDateLocaleTranslator::HasMonthName(const QString& t) const
{
    for (const QString& m : LocalMonths)
        if (!m.isEmpty() && t.contains(m))
            return true;
    return false;
}

QString TDateLocaleTranslator::TranslateMonths(const QString& t) const
{
    QString r = t;
    // Each month's local name is replaced by its English lower-case abbreviation, first occurrence
    // only, in month order; empty names are skipped.
    for (int i = 0; i < 12; ++i) {
        const QString& m = LocalMonths.at(i);
        if (m.isEmpty())
            continue;
        if (const auto at = r.indexOf(m); at >= 0)
            r.replace(at, m.size(), EnglishMonths().at(i));
    }
    return r;
}

QString TDateLocaleTranslator::MonthNameToNumber(const QString& t) const
{
    QString r = TranslateMonths(t);
    // Lower-cases the text, then turns the first English abbreviation found into its number: Mar
    // becomes mar and then 3, so 12 Mar 2020 gives 12 3 2020.
    for (int i = 0; i < 12; ++i) {
        r = r.toLower();
        if (const auto at = r.indexOf(EnglishMonths().at(i)); at >= 0)
            r.replace(at, 3, QString::number(i + 1));
    }
    return r;
}

// --- parser -----------------------------------------------------------------

TDateFormatParser::TDateFormatParser()
{
    Build();
}
TDateFormatParser::~TDateFormatParser() = default;

void TDateFormatParser::Build()
{
    // The detector's layouts must exist before the loop below, which translates each layout name
    // into the notation of this parser's TranslateFormat.
    Init();
    m_detector = std::make_unique<TDateFormatDetector>();
    m_translator = std::make_unique<TDateLocaleTranslator>();
    m_serverFormats.clear();
    for (const auto& l : m_detector->Layouts()) {
        const QString notation = TranslateFormat(l.Name);
        bool found = false;
        // Notations are compared case-insensitively. When two layouts translate alike, the later
        // one's name replaces the earlier, so FormatNameOf returns the last such layout in table
        // order: if .f, .ff and .fff share one notation, .fff is kept.
        for (auto& entry : m_serverFormats) {
            if (entry.first.compare(notation, Qt::CaseInsensitive) == 0) {
                entry.second = l.Name;
                found = true;
                break;
            }
        }
        if (!found)
            m_serverFormats.append({notation, l.Name});
    }
    m_formatChoices = {QStringLiteral("Auto Detect")};
    for (const auto& entry : m_serverFormats)
        m_formatChoices.append(entry.first);
}

QString TDateFormatParser::FormatNameOf(const QString& format) const
{
    // Case-insensitive lookup of a notation; a text that is no known notation, such as a layout
    // name itself, comes back unchanged.
    for (const auto& entry : m_serverFormats)
        if (entry.first.compare(format, Qt::CaseInsensitive) == 0)
            return entry.second;
    return format;
}

void TDateFormatParser::ResetLearned()
{
    // Forgets which formats were seen with local AM/PM or month words, so a new detection or
    // column does not inherit them.
    m_monthNameFormats.clear();
    m_amPmFormats.clear();
}

namespace {

// "Z" after the time is the zone +00:00; the layouts read it in that form.
QString zoneForDetection(const QString& text)
{
    // Only a Z or z right after a digit counts: 10:20:30Z becomes 10:20:30+00:00, the form the TZ
    // block reads.
    if (text.size() > 1 && (text.back() == QLatin1Char('Z') || text.back() == QLatin1Char('z'))
        && text.at(text.size() - 2).isDigit())
        return text.left(text.size() - 1) + QStringLiteral("+00:00");
    return text;
}

} // namespace

bool TDateFormatParser::HasOffset(const QString& text)
{
    // A digit, blanks (or GMT, UTC), a sign, 1 or 2 digits, then :mm or mm at
    // the end, not all zeros ("10:20:30+05:30", "10:20:30 GMT-3"); or a
    // word after the time other than Z, UTC and GMT ("10:20:30 CET"). Read
    // from the end without a copy: every date value of a load passes here.
    qsizetype i = text.size();
    qsizetype letters = 0;
    while (letters < i && text.at(i - 1 - letters).isLetter() && text.at(i - 1 - letters).unicode() < 128)
        ++letters;
    if (letters > 0) {
        const QStringView word = QStringView(text).mid(i - letters, letters);
        const bool zero = word.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0;
        qsizetype j = i - letters;
        while (j > 0 && text.at(j - 1).isSpace())
            --j;
        // A trailing word of up to five letters counts as a zone when it follows optional blanks
        // and a digit, with some colon before it. So 10:20:30 CET gives true, 10:20:30 UTC false,
        // and 2020-01-02 Mon false for want of a colon.
        return !zero && letters <= 5 && j > 0 && text.at(j - 1).isDigit()
            && text.lastIndexOf(QLatin1Char(':'), j - 1) >= 0;
    }
    // Walks back over digits and allows one colon only when exactly two digits follow it, so both
    // 05:30 and 0530 are read and a time's earlier colon stops the walk.
    int digits = 0;
    bool nonZero = false;
    bool colon = false;
    while (i > 0) {
        const QChar c = text.at(i - 1);
        if (c.isDigit() && c.unicode() <= '9') {
            nonZero = nonZero || c != QLatin1Char('0');
            ++digits;
        } else if (c == QLatin1Char(':') && !colon && digits == 2) {
            colon = true;
        } else {
            break;
        }
        --i;
    }
    // The hour digits are those before the two minute digits: +05:30 and +0530 both give 2, +5:30
    // and -3 give 1. More than four digits, or no hour digit, is no offset.
    const int hourDigits = colon ? digits - 2 : digits > 2 ? digits - 2 : digits;
    if (digits == 0 || digits > 4 || hourDigits < 1 || hourDigits > 2 || (colon && digits < 3) || i == 0)
        return false;
    // In 10:20:30 the walk takes 2030 and stops at the first colon, which is no sign, so a plain
    // time gives false.
    const QChar sign = text.at(i - 1);
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
        return false;
    --i;
    // A GMT or UTC word right before the sign is stepped over, as in 10:20:30 GMT-3.
    for (const char* word : {"GMT", "UTC"})
        if (i >= 3 && QStringView(text).mid(i - 3, 3).compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            i -= 3;
    // nonZero rejects +00:00 and -0000, which move no instant. The digit and an earlier colon
    // require the offset to follow a time, so 2020-01-04 gives false.
    while (i > 0 && text.at(i - 1).isSpace())
        --i;
    // After a time: a bare date's "-04" is no offset.
    return nonZero && i > 0 && text.at(i - 1).isDigit() && text.lastIndexOf(QLatin1Char(':'), i - 1) >= 0;
}

QString TDateFormatParser::DetectRaw(const QString& text)
{
    ResetLearned();
    return DetectWithZone(text);
}

QString TDateFormatParser::DetectWithZone(const QString& text) const
{
    // A "Z" that no layout reads as a letter is the zone +00:00.
    const QString found = m_detector->Detect(text);
    if (found.compare(QLatin1String("Cannot Detect"), Qt::CaseInsensitive) != 0)
        return found;
    // A second detection runs only if rewriting a trailing Z changed the text; otherwise the
    // Cannot Detect result stands.
    const QString zoned = zoneForDetection(text);
    return zoned == text ? found : m_detector->Detect(zoned);
}

namespace {

// A layout without its fraction of a second, or empty for one with a zone
// (the server reads no zone after a fraction the text lacks).
QString fractionFamily(QString layout)
{
    // A layout with TZR or a final Z has no family; others lose their dot-fraction, so yyyy-mm-dd
    // hh24:mi:ss.fff gives yyyy-mm-dd hh24:mi:ss. A layout without a dot-fraction, hh24:mi:ss:fff
    // included, stays itself.
    static const QRegularExpression fraction(QStringLiteral("\\.f+"));
    return layout.contains(QLatin1String("TZR")) || layout.endsWith(QLatin1Char('Z')) ? QString()
                                                                                      : layout.remove(fraction);
}

} // namespace

bool TDateFormatParser::Reads(const QString& layout, const QString& text) const
{
    QStringList matches = m_detector->Matches(text);
    if (matches.isEmpty() && zoneForDetection(text) != text)
        matches = m_detector->Matches(zoneForDetection(text));
    if (matches.contains(layout))
        return true;
    // Failing an exact match, a layout of the same family with no more fraction digits than the
    // asked one will do. 2020-01-02 10:20:30.5 matches the .f layout, so the .fff layout reads it,
    // 1 being at most 3.
    const QString family = fractionFamily(layout);
    if (family.isEmpty())
        return false;
    const qsizetype digits = layout.count(QLatin1Char('f'));
    return std::any_of(matches.begin(), matches.end(), [&](const QString& m) {
        return fractionFamily(m) == family && m.count(QLatin1Char('f')) <= digits;
    });
}

QString TDateFormatParser::FittingLayout(const QStringList& texts, QString* alternative) const
{
    if (alternative)
        alternative->clear();
    const QString none = QStringLiteral("Cannot Detect");
    // No samples leave the column undetected, and so does a sample that no layout reads even with
    // its Z rewritten.
    if (texts.isEmpty())
        return none;
    QList<QStringList> matches;
    for (const QString& text : texts) {
        QStringList m = m_detector->Matches(text);
        // A "Z" that no layout reads as a letter is the zone +00:00.
        if (m.isEmpty() && zoneForDetection(text) != text)
            m = m_detector->Matches(zoneForDetection(text));
        if (m.isEmpty())
            return none;
        matches.append(m);
    }
    const auto readsAll = [&matches](const QString& layout) {
        return std::all_of(matches.begin(), matches.end(),
                           [&layout](const QStringList& m) { return m.contains(layout); });
    };
    // These are the layouts every text matches, in the first text's table order. The first is
    // chosen, and the second, if any, is offered as the alternative.
    QStringList common;
    for (const QString& layout : matches.front())
        if (readsAll(layout))
            common.append(layout);
    if (!common.isEmpty()) {
        if (alternative && common.size() > 1)
            *alternative = common.at(1);
        return common.front();
    }
    // Layouts that differ only in the digits of a fraction of a second: the
    // one with the most digits any text has reads them all (the server stops
    // reading where the text ends). Not so with a zone after the fraction.
    for (const QString& first : matches.front()) {
        // Tries each family of the first text's layouts. Every text must match some layout of that
        // family, and the layout with the most f's seen is chosen: samples ending .5 and .123456
        // give the .ffffff layout.
        const QString key = fractionFamily(first);
        if (key.isEmpty())
            continue;
        QString longest;
        bool everyText = true;
        for (const QStringList& m : matches) {
            bool found = false;
            for (const QString& layout : m) {
                if (fractionFamily(layout) != key)
                    continue;
                found = true;
                if (layout.count(QLatin1Char('f')) > longest.count(QLatin1Char('f')))
                    longest = layout;
            }
            everyText = everyText && found;
        }
        if (everyText && !longest.isEmpty())
            return longest;
    }
    return none;
}

QString TDateFormatParser::ColumnLayout(const TSampleRows& rows, int column, bool skipNotAvailable)
{
    m_alternative.clear();
    QStringList texts;
    for (const QStringList& row : rows) {
        // A row shorter than the column yields an empty value, which is not usable. With
        // skipNotAvailable the test trims values and also skips N/A; without it only empty, null
        // in any case and (null) are dropped.
        const QString v = row.value(column);
        const bool usable = skipNotAvailable ? IsDateSample(v)
                                             : !v.isEmpty()
                && v.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0 && v != QLatin1String("(null)");
        if (usable)
            texts.append(v);
    }
    ResetLearned();
    const QString fitting = FittingLayout(texts, &m_alternative);
    // A layout that reads every sample is returned as is. With no usable sample the upper-case
    // CANNOT DETECT comes back, which callers compare case-insensitively.
    if (fitting.compare(QLatin1String("Cannot Detect"), Qt::CaseInsensitive) != 0 || texts.isEmpty())
        return texts.isEmpty() ? QStringLiteral("CANNOT DETECT") : fitting;
    // No layout reads every sample: the last usable sample decides, but a
    // layout that reads a zone wins over one that does not: under it a
    // zone-less value is UTC, while under the other an offset would be
    // misread. The samples it does not read are refused by the server.
    QString result = QStringLiteral("CANNOT DETECT");
    QString zoned;
    // Each sample is detected alone, so result ends as the last sample's layout and zoned as the
    // last TZR layout any sample had. The zoned layout wins when there is one.
    for (const QString& v : texts) {
        result = DetectWithZone(v);
        if (result.contains(QLatin1String("TZR")))
            zoned = result;
    }
    return zoned.isEmpty() ? result : zoned;
}

QString TDateFormatParser::DetectFormat(const QString& text)
{
    const QString f = TranslateFormat(DetectRaw(text));
    // An undetected text falls back to GetDefaultFormat. The test compares the upper-cased
    // notation, since TranslateFormat may change the case of Cannot Detect.
    return f.toUpper() == QLatin1String("CANNOT DETECT") ? GetDefaultFormat() : f;
}

bool TDateFormatParser::IsDateSample(const QString& value)
{
    // Values are trimmed before the test, so blank text counts as empty; N/A, null in any case and
    // (null) are not samples.
    const QString v = value.trimmed();
    return !v.isEmpty() && v.compare(QLatin1String("N/A"), Qt::CaseInsensitive) != 0
        && v.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0 && v != QLatin1String("(null)");
}

QString TDateFormatParser::DetectColumnFormat(const TSampleRows& rows, int column)
{
    m_alternative.clear();
    // Without a usable sample: the reader's own date text, which also reads
    // "yyyy-mm-dd hh24:mi:ss" and a bare date.
    const QString fallback = TranslateFormat(QStringLiteral("yyyy-mm-ddThh24:mi:ss.fff"));
    // Only the first row's width is checked; shorter rows later give empty values, which
    // ColumnLayout drops.
    if (rows.isEmpty() || column < 0 || column >= rows.front().size())
        return fallback;
    QString result = ColumnLayout(rows, column, true);
    // An undetected column takes the fallback, which is already a notation; any detected layout
    // name is translated below, so the result is a notation either way.
    if (result.compare(QLatin1String("Cannot Detect"), Qt::CaseInsensitive) == 0)
        result = fallback;
    if (result != fallback)
        result = TranslateFormat(result);
    return result;
}

QString TDateFormatParser::DetectColumnRawFormat(const TSampleRows& rows, int column)
{
    if (rows.isEmpty() || column < 0 || column >= rows.front().size())
        return QStringLiteral("CANNOT DETECT");
    // Keeps layout names untranslated and, unlike DetectColumnFormat, counts N/A and untrimmed
    // values as samples.
    return ColumnLayout(rows, column, false);
}

void TDateFormatParser::ExcelConversion()
{
    const Locale& l = Locale::Current();
    QString number = m_value.trimmed();
    // The locale's decimal separator becomes a dot, so 43831,5 parses under a comma locale.
    if (l.decimalSeparator != QLatin1Char('.'))
        number.replace(l.decimalSeparator, QLatin1Char('.'));
    bool ok = false;
    double x = number.toDouble(&ok);
    if (!ok)
        x = 0;
    const QChar sep = l.timeSeparator;
    const QString timeFormat = QStringLiteral("hh%1mm%1ss").arg(sep);
    // Serials below 1 are a time of day only: 0.75 is 64800000 ms, which gives 18:00:00 when the
    // locale's time separator is a colon.
    if (x < 1) {
        // The modulo turns a value that rounds up to a full day into 00:00:00 rather than an
        // invalid time.
        const int msecs = int(std::llround(x * 86400000.0)) % 86400000;
        m_value = QTime(0, 0).addMSecs(msecs).toString(timeFormat);
        return;
    }
    if (x > 2958465.99999) // 9999-12-31
        throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(x, 0, 'g'));
    // Day 0 is 1899-12-30, the spreadsheet convention under which serial 43831 is 2020-01-01.
    const QDate epoch(1899, 12, 30);
    const qint64 days = qint64(std::floor(x));
    const QDate date = epoch.addDays(days);
    // The text as given decides whether a time follows, not the converted number: 43831.5 gives
    // 2020-01-01 12:00:00, while 43831 gives only 2020-01-01.
    if (m_value.contains(QLatin1Char('.'))) {
        const int msecs = int(std::llround((x - double(days)) * 86400000.0)) % 86400000;
        m_value = date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + QTime(0, 0).addMSecs(msecs).toString(timeFormat);
    } else {
        m_value = date.toString(QStringLiteral("yyyy-MM-dd"));
    }
}

QString TDateFormatParser::WithoutZone(QString notation)
{
    notation.remove(QLatin1String(" TZH:TZM"));
    notation.remove(QLatin1String("TZH:TZM"));
    return notation;
}

QString TDateFormatParser::ConvertValue(const QString& text, const QString& formatOption, bool keepZone)
{
    m_keepZone = keepZone;
    m_value = text;
    // Empty text comes back at once, after m_value and m_keepZone are set but before
    // m_formatOption and m_effectiveFormat change.
    if (text.isEmpty())
        return text;
    m_formatOption = formatOption;
    if (formatOption.compare(QLatin1String("detect per record"), Qt::CaseInsensitive) == 0) {
        m_effectiveFormat = m_detector->Detect(text);
    } else {
        // The layout name and its time-ending flag are cached per option, and the null check
        // forces the computation on the first call.
        if (formatOption != m_lastOption || m_lastOptionName.isNull()) {
            m_lastOption = formatOption;
            m_lastOptionName = FormatNameOf(formatOption);
            // Tests whether the layout name ends in a time field: yyyy-mm-dd hh24:mi:ss, its .fff
            // form and its Z form do, while a TZR layout or mm/dd/yyyy does not.
            static const QRegularExpression timeAtEnd(QStringLiteral("(ss(\\.f+)?|mi|hh(24|12)?)z?$"),
                                                      QRegularExpression::CaseInsensitiveOption);
            m_lastOptionEndsWithTime = timeAtEnd.match(m_lastOptionName).hasMatch();
        }
        m_effectiveFormat = m_lastOptionName;
        // A format that ends with the time reads no offset: the server would
        // take "+05:30" for hundredths of a second. Such a value is refused
        // rather than stored at another instant.
        if (m_lastOptionEndsWithTime && !m_effectiveFormat.contains(QLatin1String("TZR")) && HasOffset(text))
            throw Exception(
                QStringLiteral("'%1' has a time zone after the time, which the date format %2 does not read")
                    .arg(text, formatOption));
    }
    // Excel serials are rewritten into plain date and time text before NormalizeValue sees the
    // value.
    if (m_effectiveFormat == QLatin1String("Excel DateTime") || m_effectiveFormat == QLatin1String("Excel Date")
        || m_effectiveFormat == QLatin1String("Excel Time"))
        ExcelConversion();
    NormalizeValue();
    return m_value;
}

QDateTime TDateFormatParser::ParseDateTime(const QString& text, const QString& format)
{
    const QString name = FormatNameOf(format);
    const TDateFormatDetector::Layout* layout = nullptr;
    // The lookup is case-insensitive and keeps the last matching layout, because the loop does not
    // stop at a match.
    for (const auto& l : m_detector->Layouts())
        if (l.Name.compare(name, Qt::CaseInsensitive) == 0)
            layout = &l;
    if (!layout)
        throw Exception(QStringLiteral("Invalid regular expression \"\": no layout is named \"%1\"").arg(format));
    const QDateTime fallback(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    QStringList captured;
    if (!layout->Regex.Match(text, &captured))
        return fallback;

    // The pattern's parenthesised groups in order, each paired with its capture.
    static const TRegex groupPattern(QStringLiteral("\\([^\\(]*\\)"));
    // Group texts are collected left to right, and each search restarts after the previous group,
    // so groups[k] pairs with capture k + 1 (capture 0 is the whole match).
    QStringList groups;
    {
        QString rest = layout->Pattern;
        for (;;) {
            const QString g = groupPattern.FirstMatch(rest);
            if (g.isNull())
                break;
            groups.append(g);
            rest = rest.mid(rest.indexOf(g) + g.size());
        }
    }
    const auto blocks = TDateFormatDetector::TokenBlocks();
    QString year, month, day, hour, minute, second, fraction;
    // Because TZ's groups read as HOUR_REG and MINUTE_REG, only the first hour and minute seen are
    // kept, so the zone in 10:20:30 +05:30 does not overwrite 10:20.
    bool hourSet = false, minuteSet = false;
    for (int k = 0; k < groups.size() && k + 1 < captured.size(); ++k) {
        QString token;
        for (const auto& b : blocks)
            if (b.second.compare(groups.at(k), Qt::CaseInsensitive) == 0)
                token = b.first;
        const QString w = captured.at(k + 1).trimmed();
        // A two-digit year is put in the 2000s, so 99 gives 2099. A month word goes through the
        // locale translator to its number.
        if (token == QLatin1String("YEAR_4_REG"))
            year = w;
        else if (token == QLatin1String("YEAR_2_REG"))
            year = QStringLiteral("20") + w;
        else if (token == QLatin1String("MONTH_D_REG") || token == QLatin1String("MONTH_D_2_REG"))
            month = w;
        else if (token == QLatin1String("MONTH_W_REG"))
            month = m_translator->MonthNameToNumber(w);
        else if (token == QLatin1String("DAY_REG") || token == QLatin1String("DAY_2_REG"))
            day = w;
        else if (token == QLatin1String("HOUR_REG") && !hourSet) {
            hour = w;
            hourSet = true;
        } else if (token == QLatin1String("MINUTE_REG") && !minuteSet) {
            minute = w;
            minuteSet = true;
        } else if (token == QLatin1String("SECOND_REG"))
            second = w;
        else if (token.contains(QLatin1Char('F')))
            fraction = w;
    }
    int h = intOr(hour, 0);
    // Any PM in the upper-cased text adds 12 to the hour: 03:15 PM gives 15:15.
    if (text.toUpper().contains(QLatin1String("PM")))
        h += 12;
    // Missing fields take defaults: year 1900, month and day 1, time 0. The fraction's digits are
    // taken as milliseconds, so .250 gives 250 ms.
    const QDate date(intOr(year, 1900), intOr(month, 1), intOr(day, 1));
    const QTime time(h, intOr(minute, 0), intOr(second, 0), intOr(fraction, 0));
    if (!date.isValid() || !time.isValid())
        throw Exception(QStringLiteral("Invalid argument to date encode: \"%1\"").arg(text));
    return QDateTime(date, time, Qt::UTC);
}

// --- pictures ----------------------------------------------------------------

bool IsDatePicture(const QString& format)
{
    if (format.contains(QLatin1String("ParamName"), Qt::CaseInsensitive))
        return false;
    bool quoted = false;
    // Every character, quoted or not, must be an ASCII letter, a digit or one of the listed
    // separators; a double quote only toggles the quoted state.
    for (const QChar c : format) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        const char16_t u = c.unicode();
        const bool field = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        const bool separator =
            u == ' ' || u == '-' || u == '/' || u == '.' || u == ':' || u == ',' || u == ';' || u == '_' || u == '+';
        if (!field && !separator)
            return false;
    }
    // An odd number of double quotes fails.
    return !quoted;
}

void CheckDatePicture(const QString& format, const QString& where)
{
    if (!IsDatePicture(format))
        throw Exception(QStringLiteral("The date format \"%1\" of %2 is no date picture: a format holds date and "
                                       "time fields, blanks, the separators - / . : , ; _ + and double-quoted text "
                                       "of those")
                            .arg(format, where));
}

// --- PostgreSQL -------------------------------------------------------------

QString TPostgresDateFormatParser::TranslateFormat(const QString& formatName) const
{
    QString f = formatName;
    // Runs of f are replaced from the longest down, so a seven-f run becomes US whole instead of
    // being split by shorter runs. One to three f give MS and four or more give US, so ss.fff
    // gives ss.MS.
    for (int n = 12; n >= 1; --n) {
        const QString run(n, QLatin1Char('f'));
        if (f.contains(run))
            f.replace(run, n < 4 ? QStringLiteral("MS") : QStringLiteral("US"));
    }
    // TZ and Time are lower-cased first so that their capital T is not quoted below; the final
    // upper-casing restores them.
    f.replace(QLatin1String("TZ"), QLatin1String("tz"));
    f.replace(QLatin1String("Time"), QLatin1String("time"));
    // Every other capital T is a literal that is quoted for the server, so yyyy-mm-ddThh24:mi:ss
    // gives YYYY-MM-DD"T"HH24:MI:SS. A Cannot Detect name keeps its T.
    if (!formatName.toUpper().contains(QLatin1String("DETECT")))
        f.replace(QLatin1Char('T'), QLatin1String("\"T\""));
    return f.toUpper();
}

QString TPostgresDateFormatParser::ToServerFormat(const QString& format, int) const
{
    QString g = format;
    // "GMT+0100": the word goes, the offset is read.
    g.replace(QLatin1String("GMTTZR"), QLatin1String("TZR"), Qt::CaseInsensitive);
    g.replace(QLatin1String("GM\"T\"TZR"), QLatin1String("TZR"), Qt::CaseInsensitive);
    if (!g.toUpper().contains(QLatin1String("EXCEL"))) {
        // ISODate values are served as an ISO text with milliseconds and zone. Excel formats skip
        // translation, since ExcelConversion has already rewritten their values.
        if (g.toUpper().contains(QLatin1String("ISODATE")))
            g = QStringLiteral("yyyy-mm-ddThh24:mi:ss.fffTZR");
        g = TranslateFormat(g);
    }
    // EXCEL DATETIME must be replaced before EXCEL DATE, which is its prefix; the results match
    // the texts ExcelConversion writes.
    g.replace(QLatin1String("EXCEL DATETIME"), QLatin1String("YYYY-MM-DD HH24:MI:SS"));
    g.replace(QLatin1String("EXCEL DATE"), QLatin1String("YYYY-MM-DD"));
    g.replace(QLatin1String("EXCEL TIME"), QLatin1String("HH24:MI:SS"));
    // The offset travels with the value, so the instant is the same whatever
    // the server's time zone.
    g.replace(QLatin1String("TZR"), QLatin1String("TZH:TZM"));
    return g;
}

const TPostgresDateFormatParser::TFormatTraits& TPostgresDateFormatParser::TraitsOf(const QString& format)
{
    // Traits are cached for the last format only. A null format is stored as an empty string, so
    // the isNull test does not recompute it on every call.
    if (m_traits.Format.isNull() || m_traits.Format != format) {
        m_traits.Format = format.isNull() ? QStringLiteral("") : format;
        m_traits.AmPm = format.contains(QLatin1String("AM"));
        m_traits.MonthName = format.contains(QLatin1String("MON"), Qt::CaseInsensitive);
        m_traits.IsoDate = format.contains(QLatin1String("ISODate"));
        // ISODate counts as zoned; LongFraction means seven or more f's.
        m_traits.Zone = format.contains(QLatin1String("TZR")) || m_traits.IsoDate;
        m_traits.LongFraction = format.contains(QLatin1String("fffffff"));
    }
    return m_traits;
}

void TPostgresDateFormatParser::NormalizeValue()
{
    const QString& e = m_effectiveFormat;
    const TFormatTraits& traits = TraitsOf(e);
    const TDateLocaleTranslator& tr = Translator();
    // Once a value of format e has shown a local AM/PM marker, e is remembered, and later values
    // of e are translated without the check until ResetLearned; month words below are learned the
    // same way.
    if (traits.AmPm && (m_amPmFormats.contains(e) || tr.HasAmPm(m_value))) {
        if (!m_amPmFormats.contains(e))
            m_amPmFormats.append(e);
        m_value = tr.TranslateAmPm(m_value);
    }
    if (traits.MonthName && (m_monthNameFormats.contains(e) || tr.HasMonthName(m_value))) {
        if (!m_monthNameFormats.contains(e))
            m_monthNameFormats.append(e);
        m_value = tr.TranslateMonths(m_value);
    }
    if (traits.IsoDate) {
        // ISODate("2020-01-02T10:20:30Z") gives 2020-01-02T10:20:30Z. The 9 is the length of the
        // opening ISODate(", and without the closing pair the rest of the text is kept.
        const auto at = m_value.indexOf(QLatin1String("ISODate(\""));
        if (at >= 0) {
            const auto start = at + 9;
            const auto end = m_value.indexOf(QLatin1String("\")"), start);
            m_value = m_value.mid(start, end < 0 ? -1 : end - start);
        }
    }
    if (traits.Zone) {
        // The zone is kept, written as the server reads it (TZH:TZM): a
        // signed offset after the time part wherever it stands (some layouts
        // put the year after it) becomes +hh:mm; "Z", "GMT" and "UTC" mean
        // +00:00, and so does a value without a zone.
        const auto firstColon = m_value.indexOf(QLatin1Char(':'));
        if (firstColon >= 0) {
            // The first GMT and the first UTC after the time are removed, so 10:20:30 GMT-3
            // becomes 10:20:30 -3.
            for (const char* word : {"GMT", "UTC"}) {
                const auto at = m_value.indexOf(QLatin1String(word), firstColon);
                if (at >= 0)
                    m_value.remove(at, 3);
            }
            static const QRegularExpression signedZone(
                QStringLiteral("(\\s?)([+-])(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?"));
            const QRegularExpressionMatch m = signedZone.match(m_value, firstColon);
            if (m.hasMatch()) {
                // With m_keepZone the offset is rewritten as +hh:mm and keeps its blank, so
                // 10:20:30 -3 gives 10:20:30 -03:00. Without it the offset and its blank are
                // removed.
                const QString zone = !m_keepZone ? QString()
                                                 : m.captured(1) + m.captured(2)
                        + QStringLiteral("%1:%2")
                              .arg(m.captured(3).toInt(), 2, 10, QLatin1Char('0'))
                              .arg(m.captured(4).toInt(), 2, 10, QLatin1Char('0'));
                m_value.replace(m.capturedStart(0), m.capturedLength(0), zone);
            } else {
                // With no signed offset, a trailing Z goes. For a layout ending in TZR, or
                // ISODate, +00:00 is then added, after a blank when the layout has one before TZR:
                // 2020-01-02T10:20:30Z gives 2020-01-02T10:20:30+00:00.
                QString trimmed = m_value.trimmed();
                if (trimmed.endsWith(QLatin1Char('Z')) || trimmed.endsWith(QLatin1Char('z')))
                    trimmed.chop(1);
                m_value = trimmed.trimmed();
                if (m_keepZone && (e.endsWith(QLatin1String("TZR")) || traits.IsoDate))
                    m_value += e.endsWith(QLatin1String(" TZR")) ? QStringLiteral(" +00:00") : QStringLiteral("+00:00");
            }
        }
    }
    // The server keeps microseconds: longer fractions are cut to six digits.
    if (traits.LongFraction) {
        // Fractions of seven or more digits are cut to six: 10:20:30.1234567 gives
        // 10:20:30.123456.
        static const TRegex fraction(QStringLiteral("\\.(\\d{7,})"));
        QStringList groups;
        if (fraction.Match(m_value, &groups)) {
            const auto at = m_value.indexOf(groups.at(0));
            m_value.replace(at, groups.at(0).size(), QLatin1Char('.') + groups.at(1).left(6));
        }
    }
}
