#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

// The user's regional settings: separators, date and time formats, month
// names and AM/PM words. Every text Tarnwell formats or parses by region goes
// through Locale::Current(), never QLocale::system() directly, so tests can
// set the region they need.
class Locale {
public:
    QString languageName; // display name of the language, e.g. "English"
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("M/d/yyyy"); // Qt date-format letters
    QString longTimeFormat = QStringLiteral("h:mm:ss AP");
    QString timeAMString = QStringLiteral("AM");
    QString timePMString = QStringLiteral("PM");
    QStringList shortMonthNames; // 12 entries, January first
    QStringList longMonthNames;  // 12 entries, January first

    static Locale FromQLocale(const QLocale& locale);

    // The settings in force: the system's until SetCurrent replaces them.
    static const Locale& Current();
    static void SetCurrent(const Locale& locale);
};
