/*
 * Tests IniFile reading and writing against real files in a fresh temporary folder per test. Each
 * test writes raw bytes with the testsupport helpers, opens an IniFile on the path, and checks two
 * things: the values read through the class and the exact bytes left on disk. The reading rules
 * covered are case-blind lookup, trimming, unquoting, the first section of a name winning, and
 * line-end and byte-order-mark variants. The writing rules covered are in-place edits that keep
 * other lines, values guarded so they read back, owner-only permissions, length and size limits,
 * and refused writes. Failures are compared by their whole message through testsupport::MessageOf.
 */
#include "platform/IniFile.h"
#include "base/Exception.h"
#include "base/Log.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets its own QTemporaryDir, removed with the fixture, so files written by one test
// never reach another.
class IniFileTest : public ::testing::Test {
protected:
    // Tests that need only one file share the default name; tests that need several files pass
    // their own names into the same folder.
    QString Path(const char* name = "session.uld") const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// Packs one edge case per line: a leading comment, blanks around a key and a quoted value, single
// quotes, an unbalanced opening quote, an empty value, and hex and -1 values. It ends with a
// second section whose name differs only by case, whose ConvertType must never be the one read.
const QByteArray kSession = "; written by hand\r\n"
                            "[Convert]\r\n"
                            "ConvertType=MongoCollectionToTable\r\n"
                            "  DestTable  =  \"orders 2024\"  \r\n"
                            "Quoted='single'\r\n"
                            "Half=\"open\r\n"
                            "Empty=\r\n"
                            "Obsolete=kept\r\n"
                            "\r\n"
                            "[SourceDB]\r\n"
                            "Host=db1\r\n"
                            "Port=0x6989\r\n"
                            "SavePassword=-1\r\n"
                            "UseSSH=yes\r\n"
                            "[convert]\r\n"
                            "ConvertType=shadowed\r\n";

} // namespace

TEST_F(IniFileTest, ReadingRules)
{
    // The same content is read three ways: as it is, with LF-only line ends, and with a UTF-8 byte
    // order mark in front. Every expectation below must hold for all three.
    for (const QByteArray& variant :
         {kSession, QByteArray(kSession).replace("\r\n", "\n"), QByteArray("\xEF\xBB\xBF") + kSession}) {
        testsupport::WriteAll(Path(), variant);
        const IniFile ini(Path());
        // Every row is read with default "dflt". A missing key or a missing section yields the
        // default, but "Empty=" yields "", not the default. "Half" keeps its lone quote because
        // only a matching pair of quotes is stripped.
        const struct {
            const char* section;
            const char* key;
            const char* expected;
        } cases[] = {
            {"Convert", "ConvertType", "MongoCollectionToTable"}, // first section of a name wins
            {"CONVERT", "desttable", "orders 2024"},              // case, blanks, quotes
            {"Convert", "Quoted", "single"},
            {"Convert", "Half", "\"open"},
            {"Convert", "Empty", ""},
            {"Convert", "Missing", "dflt"},
            {"Nowhere", "Host", "dflt"},
            {"sourcedb", "HOST", "db1"},
        };
        // Streaming section and key into the failure message shows which row failed.
        for (const auto& c : cases)
            EXPECT_EQ(
                ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("dflt")),
                QString::fromLatin1(c.expected))
                << c.section << "/" << c.key;
        // The text "0x6989" is read as hexadecimal. The non-numeric Host value falls back to the
        // default passed in.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SourceDB"), QStringLiteral("Port"), 1), 0x6989);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("SourceDB"), QStringLiteral("Host"), 27017), 27017);
        // "-1" reads as true. "yes" is not recognised, so the next two checks get back whichever
        // default they pass.
        EXPECT_TRUE(ini.ReadBool(QStringLiteral("SourceDB"), QStringLiteral("SavePassword"), false));
        EXPECT_TRUE(ini.ReadBool(QStringLiteral("SourceDB"), QStringLiteral("UseSSH"), true));
        EXPECT_FALSE(ini.ReadBool(QStringLiteral("SourceDB"), QStringLiteral("UseSSH"), false));
        // Each section name is listed once, in file order and spelled as first written; the later
        // "[convert]" adds no entry.
        EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Convert"), QStringLiteral("SourceDB")}));
        // The lookup is case-blind and returns the keys of the first matching section in file
        // order.
        EXPECT_EQ(ini.ReadSection(QStringLiteral("sourcedb")),
                  (QStringList{QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("SavePassword"),
                               QStringLiteral("UseSSH")}));
        // A key with an empty value still exists, and a comment line is never taken for a key.
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("Convert"), QStringLiteral("Empty")));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Convert"), QStringLiteral("; written by hand")));
    }
}

// What reading would trim or unquote is guarded when written, so every value
// reads back as it was written.
TEST_F(IniFileTest, EveryValueReadsBackAsWritten)
{
    // The file does not exist yet; the first WriteString creates it.
    IniFile ini(Path());
    // A naive writer would lose data on reading back each of these: outer double quotes, single
    // quotes, leading and trailing blanks, a lone quote, an empty quoted pair, and a value that
    // starts and ends with a quote without being one quoted string.
    const QStringList values = {QStringLiteral("\"a=-1;d;d;MON DD, YYYY;0\""),
                                QStringLiteral("'single'"),
                                QStringLiteral(" my coll "),
                                QStringLiteral("\""),
                                QStringLiteral("\"\""),
                                QStringLiteral("\"a\",\"b\""),
                                QStringLiteral("plain \"inner\" quotes")};
    for (int i = 0; i < values.size(); ++i)
        ini.WriteString(QStringLiteral("Convert"), QStringLiteral("K%1").arg(i), values.at(i));
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("K%1").arg(i)), values.at(i));
    // Names are written trimmed and looked up trimmed.
    ini.WriteString(QStringLiteral(" Convert "), QStringLiteral("  Spaced  "), QStringLiteral("x"));
    EXPECT_EQ(ini.ReadString(QStringLiteral(" Convert "), QStringLiteral("  Spaced  ")), QStringLiteral("x"));
    // The lookup trims both names and ignores case, so it finds the key written with padding.
    EXPECT_EQ(ini.ReadString(QStringLiteral("convert"), QStringLiteral("spaced")), QStringLiteral("x"));
    // This value neither starts nor ends with a quote or blank, so it needs no guarding and is
    // stored verbatim with a CRLF end.
    EXPECT_TRUE(testsupport::ReadAll(Path()).contains("K6=plain \"inner\" quotes\r\n")) << "written as it is";
}

TEST_F(IniFileTest, MissingOrUnreadableFilesReadAsDefaults)
{
    {
        // A missing file is no error when reading: every read returns its default, and no sections
        // are listed.
        const IniFile ini(Path("absent.ini"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Query"), QStringLiteral("d")),
                  QStringLiteral("d"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Convert"), QStringLiteral("ErrorsToAllow"), 50), 50);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
    }
    // What is no regular file (a folder, a FIFO, a device that never ends)
    // is refused before it is read, never waited on.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.uld")).constData(), 0600), 0);
    // The three paths are the temporary folder itself, a FIFO with no writer (opening it to read
    // would block), and /dev/zero (reading it never ends). Each read must throw the same message
    // naming its path.
    for (const QString& path : {dir.path(), Path("fifo.uld"), QStringLiteral("/dev/zero")})
        EXPECT_EQ(testsupport::MessageOf(
                      [&] { IniFile(path).ReadString(QStringLiteral("Convert"), QStringLiteral("Query")); }),
                  QStringLiteral("\"%1\" is not a regular file").arg(path));
    // A file far larger than any settings or session file is refused by name.
    {
        // The inner scope closes the file, so all its data is on disk before the size is checked.
        QFile big(Path("big.uld"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Each line is just over 1 MiB, so 65 of them put the file past 64 MB and the read is
        // refused before the contents are parsed.
        const QByteArray line = "Query=" + QByteArray(1024 * 1024, 'x') + "\r\n";
        big.write("[Convert]\r\n");
        for (int i = 0; i < 65; ++i)
            big.write(line);
    }
    EXPECT_EQ(
        testsupport::MessageOf(
            [&] { IniFile(Path("big.uld")).ReadString(QStringLiteral("Convert"), QStringLiteral("Query")); }),
        QStringLiteral("\"%1\" is larger than 64 MB, more than a settings or session file holds").arg(Path("big.uld")));
}

TEST_F(IniFileTest, WriteChangesOneKeyAndKeepsEveryOtherLine)
{
    testsupport::WriteAll(Path(), kSession);
    IniFile ini(Path());
    // Section and key are found case-blind. The padded "DestTable" line is replaced by a bare line
    // spelled as the caller spelled the key, as the expected text shows.
    ini.WriteString(QStringLiteral("convert"), QStringLiteral("DESTTABLE"), QStringLiteral("orders"));
    // A new key in an existing section goes after the section's last key line and before the blank
    // line that ends it.
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("ErrorsToAllow"), QStringLiteral("50"));
    // WriteBool writes false as "0".
    ini.WriteBool(QStringLiteral("SourceDB"), QStringLiteral("SavePassword"), false);
    // A section not yet in the file is appended at the end, together with its key.
    ini.WriteInteger(QStringLiteral("TargetDB"), QStringLiteral("Port"), 5432);

    // Every other line is kept byte for byte, with CRLF ends: the comment, the blank line, the hex
    // port and the shadowed "[convert]" section.
    const QByteArray expected = "; written by hand\r\n"
                                "[Convert]\r\n"
                                "ConvertType=MongoCollectionToTable\r\n"
                                "DESTTABLE=orders\r\n"
                                "Quoted='single'\r\n"
                                "Half=\"open\r\n"
                                "Empty=\r\n"
                                "Obsolete=kept\r\n"
                                "ErrorsToAllow=50\r\n"
                                "\r\n"
                                "[SourceDB]\r\n"
                                "Host=db1\r\n"
                                "Port=0x6989\r\n"
                                "SavePassword=0\r\n"
                                "UseSSH=yes\r\n"
                                "[convert]\r\n"
                                "ConvertType=shadowed\r\n"
                                "[TargetDB]\r\n"
                                "Port=5432\r\n";
    // Comparing the whole file catches any stray reformatting of the lines left unchanged.
    EXPECT_EQ(testsupport::ReadAll(Path()), expected);
}

// A session file holds enciphered passwords: written, it is its owner's
// alone, and an older file others could read is made so with a warning.
TEST_F(IniFileTest, WrittenFilesAreTheOwnersAlone)
{
    // The mode lambda masks out the current-user bits, so the check rests only on the owner, group
    // and other bits.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const auto mode = [](const QString& path) {
        return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    // A file created by a write gets owner read and write only.
    IniFile(Path("new.uld")).WriteString(QStringLiteral("Convert"), QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(mode(Path("new.uld")), owner);

    testsupport::WriteAll(Path(), kSession);
    // The file is made readable by group and others before the write. The debug log is cleared
    // first, so only this write's warning is searched for.
    QFile::setPermissions(Path(), owner | QFile::ReadGroup | QFile::ReadOther);
    TDebugHelper::Clear();
    IniFile(Path()).WriteString(QStringLiteral("Convert"), QStringLiteral("A"), QStringLiteral("1"));
    EXPECT_EQ(mode(Path()), owner);
    EXPECT_TRUE(TDebugHelper::GetText().contains(
        QStringLiteral("\"%1\" could be read by others; it is now its owner's alone").arg(Path())))
        << TDebugHelper::GetText().toStdString();
}

TEST_F(IniFileTest, WriteKeepsTheFilesLineEndsAndMark)
{
    // The file starts with a byte order mark and uses LF ends; the rewrite must keep both and add
    // no CRLF.
    testsupport::WriteAll(Path(), "\xEF\xBB\xBF[Convert]\nQuery=db.a.find()\n");
    IniFile ini(Path());
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Query"), QStringLiteral("db.b.find({})"));
    EXPECT_EQ(testsupport::ReadAll(Path()), QByteArray("\xEF\xBB\xBF[Convert]\nQuery=db.b.find({})\n"));
}

TEST_F(IniFileTest, FirstWriteCreatesTheFile)
{
    IniFile ini(Path("new.uld"));
    // Constructing an IniFile does not create the file; only the first write does, with CRLF ends.
    EXPECT_FALSE(QFile::exists(ini.FileName()));
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("DestTable"), QStringLiteral("Straße №5"));
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("LoadType"), QStringLiteral("0"));
    EXPECT_EQ(testsupport::ReadAll(ini.FileName()), QByteArray("[Convert]\r\nDestTable=Straße №5\r\nLoadType=0\r\n"));
    // The non-ASCII value reads back exactly as written.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("DestTable")), QStringLiteral("Straße №5"));
    // Only its owner may read it: session files hold enciphered passwords.
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // No group or other bit may be set on the new file.
    EXPECT_EQ(QFile::permissions(ini.FileName()) & others, QFileDevice::Permissions());
    // The mode is loosened by hand, and the next write clears it again, so tightening happens on
    // every save, not only at creation.
    QFile::setPermissions(ini.FileName(), QFile::permissions(ini.FileName()) | QFileDevice::ReadOther);
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("LoadType"), QStringLiteral("1"));
    EXPECT_EQ(QFile::permissions(ini.FileName()) & others, QFileDevice::Permissions()) << "every save";
}

TEST_F(IniFileTest, LongValuesAreReadUpTo307200CharactersAndLongerOnesAreRefused)
{
    IniFile ini(Path());
    // The value is exactly MaxValueLength characters long, which the messages below give as
    // 307200, and it must write and read back whole.
    const QString exact = QStringLiteral("q").repeated(IniFile::MaxValueLength);
    ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Exact"), exact);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Exact")), exact);
    // What the reader would cut is not written at all.
    EXPECT_EQ(testsupport::MessageOf([&] {
                  // Four more characters make 307204, which is refused before anything is written.
                  ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Longer"), exact + QStringLiteral("tail"));
              }),
              QStringLiteral("The value of key \"Longer\" in section \"Convert\" of file \"%1\" is 307204 "
                             "characters long; the file keeps at most 307200 characters of a value")
                  .arg(Path()));
    // Checking that no partial key was left behind confirms the refusal happens before the write.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Convert"), QStringLiteral("Longer")));
    // A longer value written by another program is refused, never cut (a
    // query that lost its end would select something else).
    testsupport::WriteAll(Path(),
                          (QStringLiteral("[Convert]\r\nLonger=") + exact + QStringLiteral("tail\r\n")).toUtf8());
    // The file is replaced behind the open IniFile, and the read still sees the new content, so
    // reads go back to disk. The too-long value throws rather than coming back cut short.
    EXPECT_EQ(testsupport::MessageOf([&] { ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Longer")); }),
              QStringLiteral("The value of key \"Longer\" in section \"Convert\" of \"%1\" is longer than 307200 "
                             "characters, the most a value holds")
                  .arg(Path()));
}

TEST_F(IniFileTest, RefusesWritesThatWouldBreakTheFile)
{
    testsupport::WriteAll(Path(), "[Convert]\r\nA=1\r\n");
    IniFile ini(Path());
    // A value holding line breaks would add a new section to the file.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Query"), QStringLiteral("a\r\n[X]\r\nB=2")),
                 Exception);
    // An "=" in a key would split the line somewhere else on reading.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Convert"), QStringLiteral("A=B"), QStringLiteral("1")), Exception);
    // A "]" would end the section header early.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Con]vert"), QStringLiteral("A"), QStringLiteral("1")), Exception);
    // Key lines that would read as a comment or a section header.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Convert"), QStringLiteral(" ;A"), QStringLiteral("1")), Exception);
    // After trimming, a key starting with ";" would read as a comment and one starting with "[" as
    // a section header. None of the refused writes changes the file.
    EXPECT_THROW(ini.WriteString(QStringLiteral("Convert"), QStringLiteral("[X"), QStringLiteral("1")), Exception);
    EXPECT_EQ(testsupport::ReadAll(Path()), QByteArray("[Convert]\r\nA=1\r\n"));

    // The folder in this path does not exist, so the write fails with EInOutError.
    IniFile nowhere(dir.filePath(QStringLiteral("missing/folder/x.ini")));
    EXPECT_THROW(nowhere.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")), EInOutError);
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    testsupport::WriteAll(Path(), kSession);
    IniFile ini(Path());
    // The key is matched case-blind.
    ini.DeleteKey(QStringLiteral("Convert"), QStringLiteral("obsolete"));
    ini.EraseSection(QStringLiteral("SourceDB"));
    // Deleting a key in a section that does not exist is not an error.
    ini.DeleteKey(QStringLiteral("Nowhere"), QStringLiteral("x"));
    // A fresh IniFile reads the file again from disk, proving the changes were saved.
    const IniFile reread(Path());
    EXPECT_FALSE(reread.ValueExists(QStringLiteral("Convert"), QStringLiteral("Obsolete")));
    EXPECT_FALSE(reread.SectionExists(QStringLiteral("SourceDB")));
    // Other keys survive the deletions: "Empty" still exists and reads "", not the default.
    EXPECT_EQ(reread.ReadString(QStringLiteral("Convert"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
    EXPECT_TRUE(reread.SectionExists(QStringLiteral("convert")));
}
