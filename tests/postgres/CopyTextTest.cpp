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
