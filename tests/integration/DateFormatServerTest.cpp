// Every layout's server notation and converted sample, fed to PostgreSQL's
// to_timestamp, must give the instant the sample stands for.
#include "formats/DateFormat.h"
#include "formats/DateLayouts.h"
#include "platform/PgConnection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::ServerEnv;

// Checks every entry of kDateLayoutSamples against a live PostgreSQL server. For each entry the
// parser detects a column format from the lone sample, turns it into server notation and converts
// the sample. to_timestamp with that notation must then render the entry's expected instant.
// Mismatches and server errors are gathered and reported together.
TEST(DateFormatsOnTheServer, EveryLayoutGivesItsInstant)
{
    TDBConnection c;
    c.Server = ServerEnv("TARNWELL_PG_HOST");
    c.Port = ServerEnv("TARNWELL_PG_PORT").toInt();
    c.Username = ServerEnv("TARNWELL_PG_USER");
    c.Password = ServerEnv("TARNWELL_PG_PASSWORD");
    c.Database = ServerEnv("TARNWELL_PG_DATABASE");
    c.SpecificOptions.SetValue(QStringLiteral("UseUnicode"), QStringLiteral("True"));
    c.Open();
    // to_timestamp yields a zoned value and to_char renders it in the session zone, so UTC keeps
    // the text equal to the expected instant whatever the server's default.
    c.Execute(QStringLiteral("set timezone to 'UTC'"));

    TPostgresDateFormatParser parser;
    QStringList failures;
    for (const auto& s : kDateLayoutSamples) {
        // As a session column: detected, kept in server notation, written with it.
        const QString column = parser.DetectColumnFormat({{QString::fromUtf8(s.sample)}}, 0);
        const QString notation = parser.ToServerFormat(column, 0);
        const QString value = parser.ConvertValue(QString::fromUtf8(s.sample), column);
        QString got;
        try {
            got = c.Query(QStringLiteral("select to_char(to_timestamp($1, $2), 'YYYY-MM-DD HH24:MI:SS.MS')"),
                          {value, notation})
                      .Rows.value(0)
                      .value(0)
                      .toString();
        } catch (const std::exception& e) {
            // A rejected notation or value becomes the result text, so it is listed as a failure
            // instead of ending the loop.
            got = QString::fromUtf8(e.what());
        }
        if (got != QString::fromLatin1(s.instant))
            failures.append(
                QStringLiteral("%1: \"%2\" with %3 gave %4").arg(QLatin1String(s.name), value, notation, got));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}
