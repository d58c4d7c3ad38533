#include "base/Locale.h"
#include "base/StringList.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(StringList, NameValueLines)
{
    StringList list({QStringLiteral("Host=db1"), QStringLiteral("port=27017"), QStringLiteral("plain"),
                     QStringLiteral("Query=a=b")});
    EXPECT_EQ(list.IndexOfName(QStringLiteral("PORT")), 1);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("plain")), -1);
    EXPECT_EQ(list.Value(QStringLiteral("query")), QStringLiteral("a=b"));
    list.SetValue(QStringLiteral("HOST"), QStringLiteral("db2"));
    list.SetValue(QStringLiteral("New"), QStringLiteral("v"));
    list.SetValue(QStringLiteral("port"), QString());
    EXPECT_EQ(list.Lines(),
              (QStringList{QStringLiteral("HOST=db2"), QStringLiteral("plain"), QStringLiteral("Query=a=b"),
                           QStringLiteral("New=v")}));

    StringList exact({QStringLiteral("Key=1")}, Qt::CaseSensitive);
    EXPECT_EQ(exact.IndexOfName(QStringLiteral("key")), -1);
}

TEST(StringList, BooleansAndIntegers)
{
    const struct {
        const char* text;
        bool ifDefaultFalse;
        bool ifDefaultTrue;
    } bools[] = {{"0", false, false},  {"-1", true, true},   {"1", true, true},       {"2", true, true},
                 {" 7 ", true, true},  {"True", true, true}, {"FALSE", false, false}, {"", false, true},
                 {"yes", false, true}, {"0x10", true, true}};
    for (const auto& b : bools) {
        EXPECT_EQ(textToBool(QString::fromLatin1(b.text), false), b.ifDefaultFalse) << b.text;
        EXPECT_EQ(textToBool(QString::fromLatin1(b.text), true), b.ifDefaultTrue) << b.text;
    }
    EXPECT_EQ(boolToText(true, BoolText::MinusOneZero), QStringLiteral("-1"));
    EXPECT_EQ(boolToText(true, BoolText::OneZero), QStringLiteral("1"));
    EXPECT_EQ(boolToText(false, BoolText::TrueFalse), QStringLiteral("False"));

    const struct {
        const char* text;
        int value;
    } ints[] = {{"42", 42}, {"-3", -3}, {"0x1F", 31}, {"$ff", 255}, {"12abc", -9}, {"", -9}, {"99999999999", -9}};
    for (const auto& i : ints)
        EXPECT_EQ(textToInt(QString::fromLatin1(i.text), -9), i.value) << i.text;
}

TEST(Folders, CreatedOnDemandUnderTheUsersFolders)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(data + QStringLiteral("/Tarnwell")).removeRecursively();
    QDir(docs + QStringLiteral("/Tarnwell")).removeRecursively();

    EXPECT_EQ(Folders::AppData(), data + QStringLiteral("/Tarnwell"));
    EXPECT_TRUE(QFileInfo(Folders::AppData()).isDir());
    EXPECT_EQ(Folders::Documents(), docs + QStringLiteral("/Tarnwell"));
    EXPECT_TRUE(QFileInfo(Folders::Documents()).isDir());
    EXPECT_EQ(Folders::AppDataSub(QStringLiteral("../escape")), data + QStringLiteral("/.._escape"));
}

TEST(SettingsStore, ValuesAndSubKeysUnderARegistryStylePath)
{
    SettingsStore root(QStringLiteral("Software\\Veltrane\\TarnwellTest"));
    {
        SettingsStore list(QStringLiteral("Software\\Veltrane\\TarnwellTest\\CollectionToTableSessions"));
        list.WriteString(QStringLiteral("1"), QStringLiteral("/home/u/a.uld"));
        list.WriteString(QStringLiteral("2"), QStringLiteral("/home/u/b.uld"));
        list.Flush();
    }
    root.WriteString(QStringLiteral("NotShowLaunch"), QStringLiteral("0"));
    EXPECT_TRUE(root.SubKeyExists(QStringLiteral("CollectionToTableSessions")));
    EXPECT_EQ(root.ValueNames(), QStringList{QStringLiteral("NotShowLaunch")});

    SettingsStore list(QStringLiteral("Software\\Veltrane\\TarnwellTest\\CollectionToTableSessions"));
    EXPECT_EQ(list.ValueNames(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(list.ReadString(QStringLiteral("2")), QStringLiteral("/home/u/b.uld"));
    EXPECT_EQ(list.ReadString(QStringLiteral("3"), QStringLiteral("none")), QStringLiteral("none"));
    list.DeleteValue(QStringLiteral("1"));
    EXPECT_FALSE(list.ValueExists(QStringLiteral("1")));

    root.DeleteSubKey(QStringLiteral("CollectionToTableSessions"));
    EXPECT_FALSE(root.SubKeyExists(QStringLiteral("CollectionToTableSessions")));
}

TEST(Locale, TakesSeparatorsAndNamesFromTheRegion)
{
    const Locale de = Locale::FromQLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.decimalSeparator, QLatin1Char(','));
    EXPECT_EQ(de.thousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.dateSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.timeSeparator, QLatin1Char(':'));
    EXPECT_EQ(de.longMonthNames.size(), 12);
    EXPECT_EQ(de.longMonthNames[2], QStringLiteral("März"));
    const Locale us = Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.dateSeparator, QLatin1Char('/'));
    EXPECT_EQ(us.shortMonthNames[0], QStringLiteral("Jan"));
    EXPECT_EQ(us.languageName, QStringLiteral("English"));
}
