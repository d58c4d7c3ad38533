/*
 * Tests the platform helpers one by one. They cover StringList name=value lines and the
 * text-to-bool and text-to-int conversions, Folders locations created on demand, and
 * OpenPrivateFile and MakePrivatePath refusing links, FIFOs, other users' files and loose
 * permissions. They also cover KeepMemoryPrivate checked in a forked child, SettingsStore with
 * registry-style paths and owner-only files, and Locale taken from a QLocale. Tests work on real
 * paths: temporary folders, the user's standard locations, and modes read back with lstat.
 */
#include "base/Exception.h"
#include "base/Locale.h"
#include "base/PrivateFile.h"
#include "base/StringList.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. It returns only
// the permission bits, or -1 if nothing is there.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The message of what OpenPrivateFile raised, or "opened".
QString openPrivate(const QString& path, TPrivateFileMode mode, const QByteArray& write = QByteArray())
{
    // Only EInOutError is turned into a message; any other exception escapes and fails the test.
    try {
        QFile f;
        OpenPrivateFile(f, path, mode);
        // Writing after the open lets the tests check how Append and Replace change the contents.
        f.write(write);
        return QStringLiteral("opened");
    } catch (const EInOutError& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

TEST(StringList, NameValueLines)
{
    StringList list({QStringLiteral("Host=db1"), QStringLiteral("port=27017"), QStringLiteral("plain"),
                     QStringLiteral("Query=a=b")});
    // Names match case-blind by default. "plain" has no "=", so it has no name to match.
    EXPECT_EQ(list.IndexOfName(QStringLiteral("PORT")), 1);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("plain")), -1);
    // The value is everything after the first "=", so "a=b" is kept whole.
    EXPECT_EQ(list.Value(QStringLiteral("query")), QStringLiteral("a=b"));
    // An existing line is rewritten with the caller's spelling of the name. An unknown name is
    // appended, and an empty value removes the line, as the expected list shows.
    list.SetValue(QStringLiteral("HOST"), QStringLiteral("db2"));
    list.SetValue(QStringLiteral("New"), QStringLiteral("v"));
    list.SetValue(QStringLiteral("port"), QString());
    EXPECT_EQ(list.Lines(),
              (QStringList{QStringLiteral("HOST=db2"), QStringLiteral("plain"), QStringLiteral("Query=a=b"),
                           QStringLiteral("New=v")}));

    // With Qt::CaseSensitive, "key" no longer finds "Key".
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
    // boolToText writes true as "-1" or "1" and false as "False", depending on the chosen style.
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
    // Removing both folders first shows that Folders creates them on demand.
    QDir(data + QStringLiteral("/Tarnwell")).removeRecursively();
    QDir(docs + QStringLiteral("/Tarnwell")).removeRecursively();

    EXPECT_EQ(Folders::AppData(), data + QStringLiteral("/Tarnwell"));
    EXPECT_TRUE(QFileInfo(Folders::AppData()).isDir());
    EXPECT_EQ(Folders::Documents(), docs + QStringLiteral("/Tarnwell"));
    EXPECT_TRUE(QFileInfo(Folders::Documents()).isDir());
    // A "/" in the sub-folder name becomes "_", so "../escape" stays inside the application data
    // folder.
    EXPECT_EQ(Folders::AppDataSub(QStringLiteral("../escape")), data + QStringLiteral("/.._escape"));
}

TEST(PrivateFile, OnlyTheOwnersRegularFilesAreWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.log"));
    ::umask(022);
    EXPECT_EQ(openPrivate(file, TPrivateFileMode::Append, "one\n"), QStringLiteral("opened"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(openPrivate(file, TPrivateFileMode::Append, "two\n"), QStringLiteral("opened"));
    EXPECT_EQ(testsupport::ReadAll(file), QByteArray("one\ntwo\n"));
    EXPECT_EQ(openPrivate(file, TPrivateFileMode::Replace, "new\n"), QStringLiteral("opened"));
    EXPECT_EQ(testsupport::ReadAll(file), QByteArray("new\n"));
    const QString prefix = QStringLiteral("Cannot write \"%1\": ");
    // CreateNew refuses a file that is there already and leaves its contents alone.
    EXPECT_EQ(openPrivate(file, TPrivateFileMode::CreateNew),
              prefix.arg(file) + QStringLiteral("a file of that name is there already"));
    EXPECT_EQ(testsupport::ReadAll(file), QByteArray("new\n"));

    // A link is never written through, whatever it points at; a FIFO is
    // refused at once, with or without a reader.
    const QString link = dir.filePath(QStringLiteral("link.log"));
    // Three kinds of path are tried: a link to a real file, a dangling link, and a FIFO. For the
    // FIFO only the message prefix is checked, since the reason may vary.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    const QString dangling = dir.filePath(QStringLiteral("dangling.log"));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dangling).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const TPrivateFileMode mode : {TPrivateFileMode::Append, TPrivateFileMode::Replace}) {
        EXPECT_EQ(openPrivate(link, mode, "x"),
                  prefix.arg(link) + QStringLiteral("it is a symbolic link, which Tarnwell does not write through"));
        EXPECT_EQ(openPrivate(dangling, mode, "x"),
                  prefix.arg(dangling)
                      + QStringLiteral("it is a symbolic link, which Tarnwell does not write through"));
        EXPECT_TRUE(openPrivate(fifo, mode).startsWith(prefix.arg(fifo)));
    }
    EXPECT_EQ(testsupport::ReadAll(file), QByteArray("new\n"));
    // The dangling link's target is never created.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
    // A folder is refused as well.
    EXPECT_EQ(openPrivate(dir.path(), TPrivateFileMode::Append).left(prefix.arg(dir.path()).size()),
              prefix.arg(dir.path()));

    // Only root can chown the file to another uid, so other users skip this part.
    if (::geteuid() == 0) { // only root can give a file to another user
        const QString foreign = dir.filePath(QStringLiteral("foreign.log"));
        testsupport::WriteAll(foreign, "theirs\n");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_EQ(openPrivate(foreign, TPrivateFileMode::Replace, "x"),
                  prefix.arg(foreign) + QStringLiteral("it belongs to another user"));
        EXPECT_EQ(testsupport::ReadAll(foreign), QByteArray("theirs\n"));
    }

    // Missing folders are made their owner's alone; one that is there stays.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ASSERT_TRUE(MakePrivatePath(dir.filePath(QStringLiteral("a/b/c"))));
    for (const char* folder : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(modeOf(dir.filePath(QString::fromLatin1(folder))), 0700) << folder;
    EXPECT_EQ(modeOf(dir.path()), 0755);
    // A path that runs under a regular file cannot be made, and false is returned.
    EXPECT_FALSE(MakePrivatePath(file + QStringLiteral("/under/a/file")));
}

// An unattended run leaves no core dump and no memory for another process of
// the same user to read.
TEST(PrivateFile, MemoryIsKeptPrivate)
{
    // KeepMemoryPrivate changes the whole process, so it runs in a forked child and the test
    // runner is untouched.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KeepMemoryPrivate();
        struct rlimit core {};
        // The child checks that it is no longer dumpable and that both its soft and hard core
        // limits are 0. It reports through its exit code and uses _exit to skip the runner's exit
        // handlers.
        const bool kept = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && ::getrlimit(RLIMIT_CORE, &core) == 0
            && core.rlim_cur == 0 && core.rlim_max == 0;
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The settings hold the recent logons: the file is its owner's alone, and
// an older one readable by others is tightened with its folder.
TEST(SettingsStore, FilesAreTheOwnersAlone)
{
    // The backslash path maps to a .conf file under the generic config location, whose name the
    // test rebuilds below.
    const QString path = QStringLiteral("Software\\Veltrane\\TarnwellPrivacyTest");
    {
        SettingsStore probe(path);
        probe.WriteString(QStringLiteral("x"), QStringLiteral("1"));
        // Flush puts the value on disk before its mode is checked.
        probe.Flush();
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString fileName = config + QStringLiteral("/Veltrane/TarnwellPrivacyTest.conf");
    ASSERT_TRUE(QFile::exists(fileName));
    EXPECT_EQ(modeOf(fileName), 0600);
    EXPECT_EQ(modeOf(QFileInfo(fileName).absolutePath()), 0700);

    const QString older = config + QStringLiteral("/Veltrane/TarnwellOlderTest.conf");
    // The older file is created readable by others, in a 0755 folder.
    testsupport::WriteAll(older, "[General]\nx=1\n");
    ::chmod(QFile::encodeName(older).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(older).absolutePath()).constData(), 0755);
    SettingsStore store(QStringLiteral("Software\\Veltrane\\TarnwellOlderTest"));
    store.WriteString(QStringLiteral("y"), QStringLiteral("2"));
    store.Flush();
    // After the write and flush, the old value "x" is still there, and both the file and its
    // folder are tightened.
    EXPECT_EQ(store.ReadString(QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(modeOf(older), 0600);
    EXPECT_EQ(modeOf(QFileInfo(older).absolutePath()), 0700);
}

TEST(SettingsStore, ValuesAndSubKeysUnderARegistryStylePath)
{
    SettingsStore root(QStringLiteral("Software\\Veltrane\\TarnwellTest"));
    {
        // The child store lives in an inner scope and is flushed before root asks about it.
        SettingsStore list(QStringLiteral("Software\\Veltrane\\TarnwellTest\\CollectionToTableSessions"));
        list.WriteString(QStringLiteral("1"), QStringLiteral("/home/u/a.uld"));
        list.WriteString(QStringLiteral("2"), QStringLiteral("/home/u/b.uld"));
        list.Flush();
    }
    root.WriteString(QStringLiteral("NotShowLaunch"), QStringLiteral("0"));
    EXPECT_TRUE(root.SubKeyExists(QStringLiteral("CollectionToTableSessions")));
    // Only the values directly under root are listed; the sub-key is not counted as a value.
    EXPECT_EQ(root.ValueNames(), QStringList{QStringLiteral("NotShowLaunch")});

    SettingsStore list(QStringLiteral("Software\\Veltrane\\TarnwellTest\\CollectionToTableSessions"));
    EXPECT_EQ(list.ValueNames(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(list.ReadString(QStringLiteral("2")), QStringLiteral("/home/u/b.uld"));
    // A missing value returns the default passed in.
    EXPECT_EQ(list.ReadString(QStringLiteral("3"), QStringLiteral("none")), QStringLiteral("none"));
    list.DeleteValue(QStringLiteral("1"));
    EXPECT_FALSE(list.ValueExists(QStringLiteral("1")));

    // Deleting the sub-key through the parent removes it, so the existence check afterwards is
    // false.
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
    // Month names are zero-based, so index 2 is the third month.
    EXPECT_EQ(de.longMonthNames[2], QStringLiteral("März"));
    const Locale us = Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.dateSeparator, QLatin1Char('/'));
    EXPECT_EQ(us.shortMonthNames[0], QStringLiteral("Jan"));
    EXPECT_EQ(us.languageName, QStringLiteral("English"));
}
