// Tables that fit the data: a collections-to-tables run creates its tables
// from what the documents hold, and every row then arrives with its values.
#include "SessionRuns.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds twenty-five film documents in MongoDB extended JSON, stores them as a collection through
// Docs, and runs a session that maps that collection to a table not yet created in the test
// schema, loading with Append. The checks then read each column's type from the server's catalogue
// and query the new table for counts, sums and two sample rows. These results are compared against
// totals gathered while the documents were built, and every failed check prints the run's log.
class CreatedTablesTest : public SessionRunTest {};

// Films as public example collections hold them: box-office integers that
// look like compact dates, ratings with nulls among the first ten, month-name
// release dates, whole doubles before fractions, a long title, booleans,
// dates, nested documents and arrays, UUIDs and mixed fields. (Decimal128
// values are covered by the unit tests: FerretDB, the test server, refuses
// them.)
TEST_F(CreatedTablesTest, EveryRowArrivesInATableMadeFromTheDocuments)
{
    QStringList docs;
    // Running totals are kept in step with the generated values, so the sums expected from the
    // table follow whatever the loop produces.
    qint64 grossSum = 0;
    double budgetSum = 0;
    int ratings = 0;
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int k = 1; k <= 25; ++k) {
        // Only k = 15 exceeds the int32 range, which must push the column to bigint; the rest run
        // from 103083 for k = 1 up to 177075 for k = 25.
        const qint64 gross = k == 15 ? 5000000000LL : 100000 + k * 3083;
        grossSum += gross;
        // k = 1 gives 11 and k = 13 gives 23.5, so the column sees only whole values until the
        // thirteenth document and must still end up double precision.
        const double budget = k <= 12 ? 10.0 + k : 10.5 + k; // whole for the first twelve
        budgetSum += budget;
        QString rating = QStringLiteral("\"rating\": {\"$numberDouble\": \"%1\"}, ").arg(5.0 + k / 10.0);
        // k = 3 holds an explicit null and k = 5 leaves the field out, both within the first ten;
        // the other 23 are counted for count(rating).
        if (k == 3)
            rating = QStringLiteral("\"rating\": null, ");
        else if (k == 5)
            rating.clear();
        else
            ++ratings;
        // k = 7 gets a 300-character title, which length(title) checks later.
        const QString title = k == 7 ? QString(300, QLatin1Char('t')) : QStringLiteral("Film %1").arg(k);
        // A plain integer, a double at k = 2 and a string at k = 20 leave text as the only fitting
        // column type; k = 2 reads back as 2.5.
        const QString mix = k == 1 ? QStringLiteral("1")
            : k == 2               ? QStringLiteral("{\"$numberDouble\": \"2.5\"}")
            : k == 20              ? QStringLiteral("\"abc\"")
                                   : QStringLiteral("%1").arg(k);
        // For k = 2 the release date reads Mar 3 1998 (months[2], day 2 % 28 + 1) and the seconds
        // field is 12, padded to two digits; k = 7 gives Aug 8 1998 and 17. Score is a string of
        // digits, and subtype 04 marks the binary as a UUID.
        docs << QStringLiteral(
                    R"({"k": %1, "title": "%2", "gross": {"$numberLong": "%3"}, %4"released": "%5 %6 1998", )"
                    R"("budget": {"$numberDouble": "%7"}, "score": "%8", "mix": %9, "nums": %10, "ok": %11, )"
                    R"("when": {"$date": "2015-03-04T10:20:%12.000Z"}, "meta": {"a": %1, "tags": ["x", %1]}, )"
                    R"("tags": ["y", "z"], )"
                    R"("uid": {"$binary": {"base64": "ABEiM0RVZneImaq7zN3u/w==", "subType": "04"}}})")
                    .arg(k)
                    .arg(title)
                    .arg(gross)
                    .arg(rating)
                    .arg(QLatin1String(months[k % 12]))
                    .arg(k % 28 + 1)
                    .arg(budget)
                    .arg(k <= 12 ? QStringLiteral("7") : QStringLiteral("7.5"))
                    .arg(mix)
                    .arg(k == 2 ? QStringLiteral("{\"$numberDouble\": \"2.5\"}") : QString::number(k))
                    .arg(k % 2 ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(k + 10, 2, 10, QLatin1Char('0'));
    }
    // Integer gross figures are int64 where they must be, int32 elsewhere.
    for (QString& d : docs)
        if (!d.contains(QLatin1String("5000000000")))
            d.replace(QRegularExpression(QStringLiteral(R"re("gross": \{"\$numberLong": "(\d+)"\})re")),
                      QStringLiteral(R"re("gross": \1)re"));
    // The name Docs returns serves as both the collection name and the table name below.
    const QString films = Docs(QStringLiteral("films"), docs);
    // The To Be Created target in TableMaps means the run has to make the table from the documents
    // themselves.
    const QString session = QStringLiteral("SelectedItems=%1\r\nCollections=%1\r\nDestSchema=${schema}\r\n"
                                           "LoadType=Append\r\nTableMaps=-1;%1;To Be Created\r\n")
                                .arg(films);
    const Outcome o = Run(QStringLiteral("ula"), session);
    EXPECT_EQ(o.exitCode, 0) << o.log.toStdString();

    // Sorting by column_name makes the list independent of column order; score must come out
    // numeric from its digit strings.
    EXPECT_EQ(
        Rows(QStringLiteral("select column_name, data_type from information_schema.columns "
                            "where table_schema = '${schema}' and table_name = '%1' order by column_name")
                 .arg(films)),
        (QStringList{QStringLiteral("budget|double precision"), QStringLiteral("gross|bigint"),
                     QStringLiteral("k|integer"), QStringLiteral("meta|jsonb"), QStringLiteral("mix|text"),
                     QStringLiteral("nums|double precision"), QStringLiteral("ok|boolean"),
                     QStringLiteral("rating|double precision"), QStringLiteral("released|timestamp without time zone"),
                     QStringLiteral("score|numeric"), QStringLiteral("tags|jsonb"), QStringLiteral("title|text"),
                     QStringLiteral("uid|uuid"), QStringLiteral("when|timestamp without time zone")}))
        << o.log.toStdString();
    const QString table = QStringLiteral("${schema}.\"%1\"").arg(films);
    // Score sums to 12 × 7 + 13 × 7.5 = 181.5, and the odd values of k give 13 rows where ok is
    // true.
    EXPECT_EQ(Rows(QStringLiteral("select count(*), sum(gross), sum(budget), count(rating), sum(score), "
                                  "count(*) filter (where ok) from %1")
                       .arg(table)),
              QStringList{QStringLiteral("25|%1|%2|%3|181.5|13").arg(grossSum).arg(budgetSum).arg(ratings)})
        << o.log.toStdString();
    // For k = 2, when is 2015-03-04 10:20:12 UTC, which is epoch 1425464412. meta->>'a' echoes k,
    // and tags->>1 is the second element, z.
    EXPECT_EQ(Rows(QStringLiteral("select released, extract(epoch from \"when\"), meta->>'a', "
                                  "jsonb_array_length(meta->'tags'), tags->>1, mix, nums, uid, length(title) "
                                  "from %1 where k in (2, 7) order by k")
                       .arg(table)),
              (QStringList{QStringLiteral("1998-03-03 00:00:00|1425464412.000000|2|2|z|2.5|2.5|"
                                          "00112233-4455-6677-8899-aabbccddeeff|6"),
                           QStringLiteral("1998-08-08 00:00:00|1425464417.000000|7|2|z|7|7|"
                                          "00112233-4455-6677-8899-aabbccddeeff|300")}))
        << o.log.toStdString();
    // Both the explicit null and the missing field must arrive as SQL nulls.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from %1 where rating is null").arg(table)),
              QStringList{QStringLiteral("2")});
}

} // namespace
