#include "postgres/WriteExecutor.h"

#include <gtest/gtest.h>

// COPY's text format as Tarnwell writes it, byte for byte: what the server
// reads back must be the value itself.
TEST(CopyText, EncodesAndEscapesEveryKindOfCharacter)
{
    const QString pair = QString::fromUtf16(u"\U0001F600");
    const struct {
        QString text;
        QByteArray utf8;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("a\\b\tc\nd\re"), "a\\\\b\\tc\\nd\\re"},
        {QStringLiteral("\\N and \\."), "\\\\N and \\\\."},
        {QStringLiteral("quote ' and \" stay"), "quote ' and \" stay"},
        {QString::fromUtf16(u"é ß"), "\xC3\xA9 \xC3\x9F"},
        {QString::fromUtf16(u"€ 中"), "\xE2\x82\xAC \xE4\xB8\xAD"},
        {pair + QStringLiteral("\t") + pair, "\xF0\x9F\x98\x80\\t\xF0\x9F\x98\x80"},
        {QString(QChar(0xFFFF)), "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        QByteArray out("x");
        AppendCopyText(out, c.text, false);
        EXPECT_EQ(out, "x" + c.utf8) << c.text.toStdString();
    }
    // A lone surrogate is encoded as Qt encodes it, so no text depends on
    // which path it took.
    for (const QString& lone : {QString(QChar(0xD83D)) + QStringLiteral("a\t"), QStringLiteral("b") + QChar(0xDE00)}) {
        QByteArray out;
        AppendCopyText(out, lone, false);
        EXPECT_EQ(out, lone.toUtf8().replace('\t', "\\t"));
    }
    // Latin-1 connections get Latin-1 bytes with the same escapes.
    QByteArray latin;
    AppendCopyText(latin, QString::fromUtf16(u"é\\\t"), true);
    EXPECT_EQ(latin, QByteArray("\xE9\\\\\\t"));
    // Many values into one buffer keep every byte (the buffer grows as it goes).
    QByteArray many;
    QByteArray expected;
    for (int i = 0; i < 2000; ++i) {
        const QString v = QString::fromUtf16(u"€") + QString::number(i) + pair;
        AppendCopyText(many, v, false);
        expected += v.toUtf8();
    }
    EXPECT_EQ(many, expected);
}

// The rows waiting for one array carry their COPY bytes, built as the values
// come: a row that failed half-way leaves nothing behind, and rows whose
// values came out of order are rendered afresh by the writer instead.
TEST(CopyText, PendingRowsBuildTheArrayAsValuesCome)
{
    TPendingRows rows;
    rows.SetCopy(true, false);
    const auto row = [&rows](const QStringList& params, bool written) {
        rows.BeginRow(3);
        for (int c = 0; c < params.size(); ++c)
            rows.Set(c, params.at(c), params.at(c));
        if (written)
            rows.Written(rows.Count() + 1);
    };
    row({QStringLiteral("1"), QStringLiteral("a\tb"), QString()}, true);
    row({QStringLiteral("2"), QStringLiteral("half")}, false); // a value failed
    row({QStringLiteral("3"), QString::fromUtf16(u"ü"), QStringLiteral("x\\y")}, true);
    ASSERT_NE(rows.CopyData(2), nullptr);
    EXPECT_EQ(*rows.CopyData(2), QByteArray("1\ta\\tb\t\\N\n3\t\xC3\xBC\tx\\\\y\n"));
    EXPECT_EQ(rows.CopyData(1), nullptr); // not the whole array
    // A half-built row last, as when an item ends on a value that failed.
    rows.BeginRow(3);
    rows.Set(0, QStringLiteral("5"), QStringLiteral("5"));
    ASSERT_NE(rows.CopyData(2), nullptr);
    EXPECT_EQ(*rows.CopyData(2), QByteArray("1\ta\\tb\t\\N\n3\t\xC3\xBC\tx\\\\y\n"));
    // The next array starts empty.
    EXPECT_EQ(rows.Take(), 2);
    row({QStringLiteral("4"), QStringLiteral("d"), QStringLiteral("e")}, true);
    EXPECT_EQ(*rows.CopyData(1), QByteArray("4\td\te\n"));
    // Values out of order: no bytes for this array.
    rows.Take();
    rows.BeginRow(3);
    rows.Set(1, QStringLiteral("b"), QStringLiteral("b"));
    rows.Set(0, QStringLiteral("a"), QStringLiteral("a"));
    rows.Set(2, QStringLiteral("c"), QStringLiteral("c"));
    rows.Written(9);
    EXPECT_EQ(rows.CopyData(1), nullptr);
    EXPECT_EQ(rows.At(0).Params, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Without COPY no bytes are kept.
    TPendingRows plain;
    plain.BeginRow(1);
    plain.Set(0, QStringLiteral("v"), QStringLiteral("v"));
    plain.Written(1);
    EXPECT_EQ(plain.CopyData(1), nullptr);
}
