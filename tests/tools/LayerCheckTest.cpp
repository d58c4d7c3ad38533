// The include-layer check: it must refuse a wrong-way include, an include
// between the two sides, a cycle and a folder the table does not know, both
// on small trees and on a copy of Tarnwell's own sources.
#include "LayerCheck.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A layer table in markdown. ParseTable reads the folder and may include columns from it, and
// "nothing" gives an empty list, which reports show as "only nothing else".
const char* const kTable = R"(
| layer | folder | may include |
|---|---|---|
| 1 base | `src/base` | nothing (Qt Core only) |
| 2 engine | `src/engine` | base |
| 3 mongo | `src/mongo` | base, engine |
| 3 postgres | `src/postgres` | base, engine |
)";

// The parent folders are created first, because WriteAll only opens the file and would fail in a
// folder that does not exist.
void writeFile(const QString& root, const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(root + QLatin1Char('/') + path).path());
    testsupport::WriteAll(root + QLatin1Char('/') + path, text);
}

// The includes, the file list and the rules all come from the same root and table, so a case sees
// only its own tree.
TLayerReport checkTree(const QString& root, const QString& table)
{
    return TLayerCheck::Check(TLayerCheck::ReadIncludes(root), TLayerCheck::SourceFiles(root),
                              TLayerCheck::ParseTable(table));
}

} // namespace

TEST(LayerCheck, RefusesWhatGoesAgainstTheTable)
{
    // Each file includes only its own layer or a lower one, and the two layer-3 folders never
    // include each other, so this tree has to check clean.
    const QByteArray clean[][2] = {
        {"base/Log.h", "#pragma once\n#include <QString>\n"},
        {"base/Log.cpp", "#include \"base/Log.h\"\n"},
        {"engine/Loop.h", "#pragma once\n#include \"base/Log.h\"\n"},
        {"engine/Loop.cpp", "#include \"engine/Loop.h\"\n#include \"Other.h\"\n"}, // not in the tree: left out
        {"engine/Status.h", "#pragma once\n"},
        {"mongo/Reader.h", "#pragma once\n#include \"engine/Loop.h\"\n"},
        {"mongo/Reader.cpp", "#include \"mongo/Reader.h\"\n#include \"base/Log.h\"\n"},
        {"postgres/Writer.h", "#pragma once\n"},
        {"postgres/Writer.cpp", "#include \"postgres/Writer.h\"\n#include \"engine/Loop.h\"\n"},
        {"main.cpp", "#include \"mongo/Reader.h\"\n#include \"postgres/Writer.h\"\n"},
    };
    // A planted file with the same path as a clean one replaces it; the others add new files.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> planted; // files written over the clean tree
        const char* expected; // a reported violation or table problem, or a member of a reported cycle
    } cases[] = {
        {"clean tree", {}, nullptr},
        {"lower layer includes a higher one",
         {{"base/Log.cpp", "#include \"base/Log.h\"\n\n#include \"engine/Loop.h\"\n"}},
         "base/Log.cpp:3: includes \"engine/Loop.h\": base may include only nothing else"},
        {"one side includes the other",
         {{"mongo/Reader.cpp", "#include \"postgres/Writer.h\"\n"}},
         "mongo/Reader.cpp:1: includes \"postgres/Writer.h\": mongo may include only base, engine"},
        {"folder missing from the table",
         {{"ui/Form.cpp", "#include \"engine/Loop.h\"\n"}},
         "folder ui has no row in the layer table"},
        {"two components include each other",
         {{"engine/Status.cpp", "#include \"engine/Loop.h\"\n"},
          {"engine/Loop.cpp", "#include \"engine/Loop.h\"\n#include \"engine/Status.h\"\n"}},
         "engine/Loop"},
    };
    // A fresh temporary dir for each case, so files planted by one case never reach the next.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        for (const auto& f : clean)
            writeFile(dir.path(), QString::fromLatin1(f[0]), f[1]);
        for (const auto& [file, text] : c.planted)
            writeFile(dir.path(), QString::fromLatin1(file), text);
        const TLayerReport report = checkTree(dir.path(), QString::fromLatin1(kTable));
        // No expected entry means the tree must report nothing at all.
        if (!c.expected) {
            EXPECT_TRUE(report.Clean()) << c.name << "\n" << report.Text().toStdString();
            continue;
        }
        EXPECT_FALSE(report.Clean()) << c.name;
        QStringList found = report.Violations + report.TableProblems;
        for (const QStringList& cycle : report.ComponentCycles)
            found += cycle;
        EXPECT_TRUE(found.contains(QString::fromLatin1(c.expected))) << c.name << "\n" << report.Text().toStdString();
    }
}

TEST(LayerCheck, ALowerLayerIncludingAHigherOneFailsOnTarnwellsOwnSources)
{
    QFile doc(QStringLiteral(TARNWELL_SOURCE_DIR "/docs/architecture.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(doc.readAll());
    const QList<TLayerRule> rules = TLayerCheck::ParseTable(table);
    // The architecture document's table must have exactly 11 rows.
    ASSERT_EQ(rules.size(), 11);
    QHash<QString, QStringList> allowed;
    for (const TLayerRule& r : rules)
        allowed.insert(r.Folder, r.MayInclude);
    EXPECT_TRUE(allowed.value(QStringLiteral("base")).isEmpty());
    EXPECT_FALSE(allowed.value(QStringLiteral("mongo")).contains(QStringLiteral("postgres")));
    EXPECT_FALSE(allowed.value(QStringLiteral("postgres")).contains(QStringLiteral("mongo")));
    EXPECT_TRUE(allowed.value(QStringLiteral("ui")).contains(QStringLiteral("app")));

    // A copy of src/ with one planted wrong-way include and one include between the sides.
    QTemporaryDir dir;
    const QString src = QStringLiteral(TARNWELL_SOURCE_DIR "/src");
    // Only the files SourceFiles lists are copied, so the planted includes change a throwaway copy
    // and not the real tree.
    for (const QString& file : TLayerCheck::SourceFiles(src)) {
        QFile f(src + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        writeFile(dir.path(), file, f.readAll());
    }
    // The untouched copy must check clean first, so the two violations below can only come from
    // the plants.
    EXPECT_TRUE(checkTree(dir.path(), table).Clean()) << checkTree(dir.path(), table).Text().toStdString();

    QFile log(dir.filePath(QStringLiteral("base/Log.cpp")));
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("#include \"app/App.h\"\n");
    log.close();
    QFile reader(dir.filePath(QStringLiteral("mongo/MongoReader.cpp")));
    ASSERT_TRUE(reader.open(QIODevice::Append));
    reader.write("#include \"postgres/DBHelper.h\"\n");
    reader.close();

    const TLayerReport report = checkTree(dir.path(), table);
    EXPECT_FALSE(report.Clean());
    // Exactly two violations, with base/Log.cpp's first and MongoReader's second.
    ASSERT_EQ(report.Violations.size(), 2) << report.Text().toStdString();
    EXPECT_TRUE(report.Violations[0].startsWith(QStringLiteral("base/Log.cpp:"))) << report.Violations[0].toStdString();
    EXPECT_TRUE(
        report.Violations[0].contains(QStringLiteral("includes \"app/App.h\": base may include only nothing else")));
    EXPECT_TRUE(report.Violations[1].startsWith(QStringLiteral("mongo/MongoReader.cpp:")));
    EXPECT_TRUE(report.Violations[1].contains(QStringLiteral("includes \"postgres/DBHelper.h\"")));
    // The planted include gives base a path to app, so a folder cycle is expected as well.
    EXPECT_FALSE(report.FolderCycles.isEmpty()) << "base now reaches app, which reaches base";
}
