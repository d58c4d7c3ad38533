#include "base/Locale.h"

namespace {

// The first character between the given format letters, e.g. ':' in "h:mm".
QChar separatorIn(const QString& format, QChar letter, QChar fallback)
{
    const auto at = format.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at < 0)
        return fallback;
    for (auto i = at; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c.toLower() != letter.toLower())
            return c.isLetterOrNumber() || c.isSpace() ? fallback : c;
    }
    return fallback;
}

// Made once, on first use from whichever thread comes first (a log line of
// a helper thread may be the first); SetCurrent changes it in place.
Locale& current()
{
    static Locale instance = Locale::FromQLocale(QLocale::system());
    return instance;
}

} // namespace

Locale Locale::FromQLocale(const QLocale& l)
{
    Locale r;
    r.languageName = QLocale::languageToString(l.language());
    r.decimalSeparator = l.decimalPoint().isEmpty() ? QLatin1Char('.') : l.decimalPoint().front();
    r.thousandSeparator = l.groupSeparator().isEmpty() ? QLatin1Char(',') : l.groupSeparator().front();
    r.shortDateFormat = l.dateFormat(QLocale::ShortFormat);
    r.longTimeFormat = l.timeFormat(QLocale::LongFormat);
    r.dateSeparator = separatorIn(r.shortDateFormat, QLatin1Char('d'), QLatin1Char('/'));
    r.timeSeparator = separatorIn(l.timeFormat(QLocale::ShortFormat), QLatin1Char('h'), QLatin1Char(':'));
    r.timeAMString = l.amText();
    r.timePMString = l.pmText();
    for (int m = 1; m <= 12; ++m) {
        r.shortMonthNames.append(l.monthName(m, QLocale::ShortFormat));
        r.longMonthNames.append(l.monthName(m, QLocale::LongFormat));
    }
    return r;
}

const Locale& Locale::Current()
{
    return current();
}

void Locale::SetCurrent(const Locale& locale)
{
    current() = locale; // references handed out by Current() stay valid
}
