/*
 * Google Test cases that drive convert sessions through the session object factory against the
 * in-memory tables of the test support, with no database or server. Before each test the fixture
 * registers the memory options classes and refills the shared table registry, then builds sessions
 * from a convert type name. The free helpers Source and Dest downcast a session's option objects
 * to their memory classes so tests can set fields directly. The cases cover how type names split
 * and classify, the per-kind file settings, factory error texts, save and load round trips,
 * backups and preserved keys, loading rules, column selection readers and the session manager's
 * save prompts.
 */
#include "base/Exception.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "session/ConvertSession.h"
#include "session/RecentFiles.h"
#include "session/SessionManager.h"
#include "session/SessionObjectFactory.h"
#include "support/MemoryData.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Fixture for the TEST_F cases: each test gets a fresh factory and temporary folder, but the
// memory tables live in one process-wide registry, so SetUp overwrites them every time.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done first so the factory can build the memory options classes for every source and
        // destination type; without them NewSession fails as FactoryFailureTexts shows for a bare
        // factory.
        RegisterMemoryOptions();
        // Three, two and four numbered rows give each collection a distinct size; since the
        // registry is static, resetting them here undoes any change an earlier test made.
        MemoryTables()[QStringLiteral("people")] = NumberedTable(3);
        MemoryTables()[QStringLiteral("orders")] = NumberedTable(2);
        MemoryTables()[QStringLiteral("shops")] = NumberedTable(4);
        MemoryTables()[QString()] = MemoryTable{}; // what a source that names nothing reads
    }
    // Builds an empty session of the given kind, for example "MongoCollectionToTable", which
    // TConvertTypeOptions splits into its source and destination types.
    std::unique_ptr<TConvertSession> New(const char* type)
    {
        return factory.NewSession(TConvertTypeOptions(QString::fromLatin1(type)));
    }
    // Places a file inside the temporary folder, which QTemporaryDir removes with the fixture, so
    // saved sessions do not outlive the test.
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Unlike the bare TConvertSessionObjectFactory in FactoryFailureTexts, this factory knows
    // which options class each Mongo source and table destination type needs.
    TMongoToDBSessionObjectFactory factory;
    QTemporaryDir dir;
};

// The downcast is unchecked and relies on RegisterMemoryOptions having mapped every source type
// used here to TMemorySourceOptions.
TMemorySourceOptions& Source(TConvertSession& s)
{
    return static_cast<TMemorySourceOptions&>(s.SourceOptions());
}
// Unchecked like Source: every destination type used here is mapped to TMemoryDestOptions by
// RegisterMemoryOptions.
TMemoryDestOptions& Dest(TConvertSession& s)
{
    return static_cast<TMemoryDestOptions&>(s.DestOptions());
}

} // namespace

// The type name splits at "To" into source and destination type; by these cases a single
// collection or query to one table is OneToOne, a collection set to one table ManyToOne, set to
// set ManyToMany, and a single collection to a table set has no shape.
TEST(ConvertType, SplitsAtToAndClassifiesTheShape)
{
    const struct {
        const char* type;
        const char* source;
        const char* dest;
        TConvertShape shape;
    } cases[] = {
        {"MongoCollectionToTable", "MongoCollection", "Table", TConvertShape::OneToOne},
        {"MongoQueryToTable", "MongoQuery", "Table", TConvertShape::OneToOne},
        {"MongoCollectionSetToTable", "MongoCollectionSet", "Table", TConvertShape::ManyToOne},
        {"MongoCollectionSetToTableSet", "MongoCollectionSet", "TableSet", TConvertShape::ManyToMany},
        {"MongoCollectionToTableSet", "MongoCollection", "TableSet", TConvertShape::None},
    };
    for (const auto& c : cases) {
        const TConvertTypeOptions t{QString::fromLatin1(c.type)};
        // Streaming the type name into each expectation labels a failure with the case that broke.
        EXPECT_EQ(t.SourceType, QString::fromLatin1(c.source)) << c.type;
        EXPECT_EQ(t.DestType, QString::fromLatin1(c.dest)) << c.type;
        EXPECT_EQ(t.Shape(), c.shape) << c.type;
    }
    // PluralNoun gives the noun used for a type's items: collections for the collection set,
    // tables for the table set and files for a single collection.
    EXPECT_EQ(TConvertTypeOptions::PluralNoun(QStringLiteral("MongoCollectionSet")), QStringLiteral("collections"));
    EXPECT_EQ(TConvertTypeOptions::PluralNoun(QStringLiteral("TableSet")), QStringLiteral("tables"));
    EXPECT_EQ(TConvertTypeOptions::PluralNoun(QStringLiteral("MongoCollection")), QStringLiteral("files"));
}

// Each kind has its own extension, recent-files list name and dialog filter of the form
// "Description(*.ext)|*.ext", and every kind is built with the same number of option groups.
TEST_F(SessionTest, KindsAndTheirFileSettings)
{
    const struct {
        const char* file;
        const char* type;
        const char* list;
        const char* filter;
    } kinds[] = {
        {"a.uld", "MongoCollectionToTable", "CollectionToTableSessions", "Collection To Table Session(*.uld)|*.uld"},
        {"a.ulq", "MongoQueryToTable", "QueryToTableSessions", "Query To Table Session(*.ulq)|*.ulq"},
        {"a.ula", "MongoCollectionSetToTableSet", "CollectionsToTablesSessions",
         "Collections To Tables Session(*.ula)|*.ula"},
        {"a.uls", "MongoCollectionSetToTable", "SimilarCollectionsToTableSessions",
         "Similar Collections To 1 Table Convert Session(*.uls)|*.uls"},
    };
    for (const auto& k : kinds) {
        EXPECT_TRUE(factory.IsSessionFile(QString::fromLatin1(k.file)));
        auto s = New(k.type);
        EXPECT_EQ(s->RecentListName, QString::fromLatin1(k.list));
        EXPECT_EQ(s->FileFilter, QString::fromLatin1(k.filter));
        // mid(2) drops "a.", so "a.uld" expects DefaultExt "uld" without the dot.
        EXPECT_EQ(s->DefaultExt, QString::fromLatin1(k.file).mid(2));
        // Options() holds six entries for every kind, whatever its shape.
        EXPECT_EQ(s->Options().size(), 6u);
    }
    // Extensions match case-sensitively and only after a dot: "a.ULD" and a bare "uld" are not
    // session files, nor is an unrelated ".ini".
    EXPECT_FALSE(factory.IsSessionFile(QStringLiteral("a.ULD")));
    EXPECT_FALSE(factory.IsSessionFile(QStringLiteral("a.ini")));
    EXPECT_FALSE(factory.IsSessionFile(QStringLiteral("uld")));
}

// The texts checked here name the failing factory method and the type pair it was looking up.
TEST_F(SessionTest, FactoryFailureTexts)
{
    // A bare factory has no mapping from any type to an options class, so even the simplest kind
    // fails at the first source lookup.
    TConvertSessionObjectFactory bare;
    EXPECT_EQ(
        testsupport::MessageOf([&] { bare.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable"))); }),
        QStringLiteral("TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error "
                       "SourceType/ClassType: MongoCollection/SourceOptions"));
    // With the source mapped the lookup reaches the destination, whose class name is mapped but
    // never registered, which gives Result Empty instead of TryGetValue False.
    bare.RegisterClass(QStringLiteral("MongoCollection"), QStringLiteral("SourceOptions"),
                       QStringLiteral("MongoCollectionSourceOptions"));
    bare.RegisterClass(QStringLiteral("Table"), QStringLiteral("DestOptions"), QStringLiteral("NoSuchDestOptions"));
    EXPECT_EQ(
        testsupport::MessageOf([&] { bare.NewSession(TConvertTypeOptions(QStringLiteral("MongoCollectionToTable"))); }),
        QStringLiteral("TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error "
                       "DestType/ClassType: Table/DestOptions"));
    // A single collection to a table set has shape None; the factory refuses it while making
    // source set options, and SourceStoreType in the message is empty.
    EXPECT_EQ(testsupport::MessageOf([&] { New("MongoCollectionToTableSet"); }),
              QStringLiteral("TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ConvertType: "
                             "MongoCollectionToTableSet, SourceType: MongoCollection, DestType: TableSet, "
                             "SourceStoreType: "));
}

// Each kind is saved with its option groups moved off their defaults, reloaded through the factory
// and compared with Equals, then a few fields are checked one by one.
TEST_F(SessionTest, EachKindSurvivesASaveLoadRoundTrip)
{
    // One-to-one kinds.
    for (const char* type : {"MongoCollectionToTable", "MongoQueryToTable"}) {
        auto s = New(type);
        Source(*s).collection = QStringLiteral("people");
        Source(*s).SetMapColumns(true);
        // Selects source position 1, the name column of people, under the name "name"; the loaded
        // copy must report the same position.
        Source(*s).SelectColumn(1, QStringLiteral("name"));
        Dest(*s).table = QStringLiteral("public.people");
        Dest(*s).FieldNames = {QStringLiteral("full_name")};
        s->RowsSelectOptions().LoadRowsType = QStringLiteral("Part");
        s->RowsSelectOptions().LoadRows = 100;
        s->RowsSelectOptions().SkipRows = 7;
        s->MiscOptions().ErrorsToAllow = 12;
        // A log path holding a space checks that values are written and read back whole.
        s->MiscOptions().LogFile = QStringLiteral("/tmp/run log.txt");
        s->MiscOptions().Resume = true;
        s->MiscOptions().Incremental = QStringLiteral("updated");
        s->MiscOptions().Verify = QStringLiteral("Only");
        const QString file = Path(QStringLiteral("one.") + s->DefaultExt);
        s->SaveToFile(file);
        // Saving marks the session unchanged.
        EXPECT_FALSE(s->IsChanged());

        // LoadSession decides the kind from the file and its extension, not from the session
        // object that wrote it.
        auto loaded = factory.LoadSession(file);
        EXPECT_TRUE(loaded->Equals(*s)) << type;
        // Sessions without a Load section are read from and reported as the Convert section.
        EXPECT_EQ(loaded->Section, QStringLiteral("Convert"));
        EXPECT_EQ(loaded->ConvertTypeOptions().ConvertType, QString::fromLatin1(type));
        EXPECT_EQ(Source(*loaded).SelectedPositions(), QList<int>{1});
        EXPECT_EQ(loaded->MiscOptions().LogFile, QStringLiteral("/tmp/run log.txt"));
        EXPECT_EQ(loaded->RowsSelectOptions().SkipRows, 7);
        // The raw INI value shows Verify stored as the text Only.
        EXPECT_EQ(IniFile(file).ReadString(QStringLiteral("Convert"), QStringLiteral("Verify")),
                  QStringLiteral("Only"));
        // Off again, the keys leave the file: older programs read it as before.
        s->MiscOptions().Resume = false;
        s->MiscOptions().Incremental.clear();
        s->MiscOptions().Verify.clear();
        s->SaveToFile(file);
        for (const char* key : {"Resume", "Incremental", "Verify"})
            EXPECT_FALSE(IniFile(file).ValueExists(QStringLiteral("Convert"), QLatin1String(key))) << key;
        // Checked on the copy loaded before the second save; its column names come from the people
        // table, id and name.
        EXPECT_EQ(Source(*loaded).SourceColumnNames(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}))
            << "loading refreshes the source";
    }

    // Many-to-one and many-to-many.
    for (const char* type : {"MongoCollectionSetToTable", "MongoCollectionSetToTableSet"}) {
        auto s = New(type);
        // dynamic_cast to a reference throws std::bad_cast if the set options are of another
        // class, which fails the test.
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(s->SourceSetOptions());
        // Two chosen collections, with the single source pointed at people, the first of them.
        static_cast<TMemoryChoiceOptions&>(set.Choice()).items = {QStringLiteral("people"), QStringLiteral("orders")};
        Source(*s).collection = QStringLiteral("people");
        Source(*s).SetMapColumns(true);
        // Only the set-to-set kind has an N-to-N item map; the else branch serves the set-to-table
        // kind, which has one destination table.
        if (auto* nton = dynamic_cast<TNToNItemMapOptions*>(&s->ItemMapOptions())) {
            // Each entry is selected flag, source name and destination name; orders is left
            // unselected with ToBeCreated as its destination.
            nton->Items() = {{true, QStringLiteral("people"), QStringLiteral("t_people")},
                             {false, QStringLiteral("orders"), ToBeCreated}};
            static_cast<TMemoryContainOptions&>(dynamic_cast<TNItemDestSetOptions&>(s->DestSetOptions()).Container())
                .schema = QStringLiteral("sales");
        } else {
            Dest(*s).table = QStringLiteral("all_rows");
        }
        s->MiscOptions().ErrorsToAllow = 3;
        const QString file = Path(QStringLiteral("many.") + s->DefaultExt);
        s->SaveToFile(file);

        auto loaded = factory.LoadSession(file);
        EXPECT_TRUE(loaded->Equals(*s)) << type;
        // The set-to-set kind expects 1, as only one of its two map entries is selected; the
        // set-to-table kind expects 2, its two chosen collections.
        EXPECT_EQ(loaded->ItemCount(), QString::fromLatin1(type).endsWith(QLatin1String("Set")) ? 1 : 2) << type;
        EXPECT_EQ(Source(*loaded).collection, QStringLiteral("people")) << "pointed at the first item";
    }
}

TEST_F(SessionTest, SavingOverAFileKeepsABackupAndUnknownKeys)
{
    const QString file = Path(QStringLiteral("keep.uld"));
    // CRLF line ends and LegacyKey, a key no options class reads, make up a file not written by
    // this session.
    testsupport::WriteAll(file,
                          "[Convert]\r\nConvertType=MongoCollectionToTable\r\nSourceType=MongoCollection\r\n"
                          "DestType=Table\r\nSourceCollection=people\r\nLegacyKey=still here\r\n");
    const QByteArray before = testsupport::ReadAll(file);
    auto s = factory.LoadSession(file);
    Source(*s).collection = QStringLiteral("orders");
    EXPECT_TRUE(s->IsChanged());
    s->SaveToFile(file);

    // The .bak copy holds exactly the bytes from before the save.
    EXPECT_EQ(testsupport::ReadAll(file + QStringLiteral(".bak")), before);
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("LegacyKey")), QStringLiteral("still here"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("SourceCollection")), QStringLiteral("orders"));
    EXPECT_FALSE(s->IsChanged());
    // The recent list holds the cleaned path, and value(0) is the most recent entry.
    EXPECT_EQ(TRecentFiles::Items(QStringLiteral("CollectionToTableSessions")).value(0), QDir::cleanPath(file));

    // A name the session's lists cannot hold is refused by name, and the
    // file stays exactly as it was: no part of the session is written.
    const QByteArray saved = testsupport::ReadAll(file);
    Source(*s).collection = QStringLiteral("changed");
    Source(*s).SelectColumn(1, QStringLiteral("a|b"));
    EXPECT_EQ(testsupport::MessageOf([&] { s->SaveToFile(file); }),
              QStringLiteral("The field name \"a|b\" holds \"|\", which separates the entries of a session file; "
                             "rename it before saving the session"));
    EXPECT_EQ(testsupport::ReadAll(file), saved);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".tw-saving")));
}

// Walks LoadSession over defaults, line ends, a byte-order mark, Verify values, a missing file,
// section choice and type checks, matching each refusal by its full message.
TEST_F(SessionTest, LoadingRules)
{
    // Missing keys read as defaults; a new session allows no errors limit (0),
    // a file without the key allows 50. Line ends and a byte-order mark do not matter.
    for (const QByteArray& eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        // EF BB BF is the UTF-8 byte-order mark.
        for (const QByteArray& bom : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
            const QString file = Path(QStringLiteral("rules.uld"));
            // Columns holds 1-based positions that load as 0-based, so "1|3" becomes {0, 2};
            // SelectedColumnNames names a column the table lacks, yet the positions still come
            // from Columns.
            QByteArray text = bom + "[Convert]" + eol + "SourceCollection=people" + eol + "Columns=1|3" + eol
                + "SelectedColumnNames=id|gone" + eol;
            testsupport::WriteAll(file, text);
            auto s = factory.LoadSession(file);
            EXPECT_EQ(s->MiscOptions().ErrorsToAllow, 50);
            // With no ConvertType key the .uld extension sets the kind.
            EXPECT_EQ(s->ConvertTypeOptions().ConvertType, QStringLiteral("MongoCollectionToTable"));
            EXPECT_EQ(Source(*s).SelectedPositions(), (QList<int>{0, 2}));
            EXPECT_EQ(Source(*s).collection, QStringLiteral("people"));
        }
    }
    EXPECT_EQ(New("MongoCollectionToTable")->MiscOptions().ErrorsToAllow, 0);

    // Verify takes 0, 1 or Only (any case); anything else is named.
    for (const auto& [text, read] : std::vector<std::pair<QByteArray, QString>>{
             {"0", QString()}, {"1", QStringLiteral("1")}, {"only", QStringLiteral("Only")}, {"yes", QString()}}) {
        const QString file = Path(QStringLiteral("verify.uld"));
        testsupport::WriteAll(file, "[Convert]\r\nSourceCollection=people\r\nVerify=" + text + "\r\n");
        if (text == "yes") {
            EXPECT_EQ(testsupport::MessageOf([&] { factory.LoadSession(file); }),
                      QStringLiteral("TConvertMiscOptions.LoadFromFile, Verify=yes is not 0, 1 or Only"));
            continue;
        }
        EXPECT_EQ(factory.LoadSession(file)->MiscOptions().Verify, read) << text.constData();
    }

    // A missing file loads as all defaults.
    auto missing = factory.LoadSession(Path(QStringLiteral("nowhere.ulq")));
    EXPECT_EQ(missing->ConvertTypeOptions().ConvertType, QStringLiteral("MongoQueryToTable"));

    // [load] is looked for before [convert].
    const QString both = Path(QStringLiteral("both.uld"));
    // Both sections are present; the Load section is read and recorded in Section.
    testsupport::WriteAll(both, "[Convert]\nSourceCollection=people\n[Load]\nSourceCollection=orders\n");
    auto fromLoad = factory.LoadSession(both);
    EXPECT_EQ(fromLoad->Section, QStringLiteral("Load"));
    EXPECT_EQ(Source(*fromLoad).collection, QStringLiteral("orders"));

    // A malformed position names itself and the file.
    const QString bad = Path(QStringLiteral("bad.uld"));
    // x is not a number; the message quotes it along with the key, the section and the file path.
    testsupport::WriteAll(bad, "[Convert]\nSourceCollection=people\nColumns=1|x\n");
    EXPECT_EQ(
        testsupport::MessageOf([&] { factory.LoadSession(bad); }),
        QStringLiteral("Invalid column position \"x\" in key \"Columns\" of section \"Convert\" in \"%1\"").arg(bad));

    // Types that are not the two parts of the type name are refused by name
    // (such a session saved, and could not be read back).
    const QString mixed = Path(QStringLiteral("mixed.ula"));
    // ConvertType names the set-to-set kind while the two types name a single collection and a
    // table.
    testsupport::WriteAll(mixed,
                          "[Convert]\nConvertType=MongoCollectionSetToTableSet\nSourceType=MongoCollection\n"
                          "DestType=Table\n");
    EXPECT_EQ(testsupport::MessageOf([&] { factory.LoadSession(mixed); }),
              QStringLiteral("The session file \"%1\" says ConvertType=MongoCollectionSetToTableSet but "
                             "SourceType=MongoCollection and DestType=Table, which are not its two parts")
                  .arg(mixed));

    // Without a type name the two types say the kind, whatever the extension
    // (the fuzzer found the extension's kind written on save beside them).
    const QString untyped = Path(QStringLiteral("untyped.ula"));
    testsupport::WriteAll(untyped, "[Convert]\nSourceType=MongoCollection\nDestType=Table\n");
    const auto session = factory.LoadSession(untyped);
    const QString again = Path(QStringLiteral("untyped-again.ula"));
    session->SaveToFile(again);
    EXPECT_EQ(IniFile(again).ReadString(QStringLiteral("Convert"), QStringLiteral("ConvertType")),
              QStringLiteral("MongoCollectionToTable"));
    const auto reloaded = factory.LoadSession(again);
    // Reloading the resaved file gives an equal session, so the written type name agrees with the
    // two types read first.
    EXPECT_TRUE(reloaded->Equals(*session));

    // A type that is not the kind the session was made as is refused by name.
    const QString half = Path(QStringLiteral("half.ula"));
    // A single collection source does not fit the set-to-set kind the .ula extension gives, so
    // loading is refused.
    testsupport::WriteAll(half, "[Convert]\nSourceType=MongoCollection\n");
    EXPECT_EQ(testsupport::MessageOf([&] { factory.LoadSession(half); }),
              QStringLiteral("The session file \"%1\" says SourceType=MongoCollection, but it was read as a "
                             "MongoCollectionSetToTableSet session")
                  .arg(half));
    // Type names are matched exactly, as the kinds are looked up.
    testsupport::WriteAll(half,
                          "[Convert]\nConvertType=MongoCollectionSetToTableSet\nSourceType=MongoCollectionSeT\n"
                          "DestType=TableSet\n");
    // SeT differs from Set only in case, and the match is exact, so this fails like mixed.ula.
    EXPECT_EQ(testsupport::MessageOf([&] { factory.LoadSession(half); }),
              QStringLiteral("The session file \"%1\" says ConvertType=MongoCollectionSetToTableSet but "
                             "SourceType=MongoCollectionSeT and DestType=TableSet, which are not its two parts")
                  .arg(half));
}

// DataReader hands back the source's own reader when no column is selected, and a separate reader
// over just the selected columns otherwise.
TEST_F(SessionTest, ColumnSelectionReaders)
{
    auto s = New("MongoCollectionToTable");
    Source(*s).collection = QStringLiteral("people");
    Source(*s).PrepareConvert();
    EXPECT_EQ(Source(*s).DataReader(), Source(*s).Reader()) << "nothing selected means every column";

    Source(*s).ClearSelection();
    Source(*s).SelectColumn(1, QStringLiteral("name"));
    // Position 5 lies past the two columns of people, so the name vanished has no source column.
    Source(*s).SelectColumn(5, QStringLiteral("vanished"));
    TDataReader* reader = Source(*s).DataReader();
    ASSERT_NE(reader, Source(*s).Reader());
    // Opening starts at the first record, so the name column reads name1 from row 1.
    reader->Open();
    EXPECT_EQ(reader->ColumnCount(), 2);
    EXPECT_EQ(reader->ColumnValue(0), QStringLiteral("name1"));
    EXPECT_EQ(reader->ColumnValue(1), QStringLiteral("null")) << "a selected name the source lacks reads as null";
    // -1 stands for the selected name with no source column.
    EXPECT_EQ(Source(*s).SelectedPositions(), (QList<int>{1, -1}));
}

// Checks TSessionManager's file name rules, its prompt to save a changed session and the save
// dialog caption.
TEST_F(SessionTest, SaveRulesAndChangedSessions)
{
    const QString docs = Folders::Documents();
    // A bare name is trimmed, inner spaces become underscores, it goes into Documents with the
    // given extension and the file is created: "  my orders  " becomes Documents/my_orders.uld.
    EXPECT_EQ(TSessionManager::CheckSessionFileName(QStringLiteral("  my orders  "), QStringLiteral("uld")),
              docs + QStringLiteral("/my_orders.uld"));
    EXPECT_TRUE(QFile::exists(docs + QStringLiteral("/my_orders.uld")));
    // A full path keeps its own extension and spaces; uld is not added to "x y.ulq".
    EXPECT_EQ(TSessionManager::CheckSessionFileName(Path(QStringLiteral("x y.ulq")), QStringLiteral("uld")),
              Path(QStringLiteral("x y.ulq")));
    EXPECT_EQ(testsupport::MessageOf(
                  [] { TSessionManager::CheckSessionFileName(QStringLiteral("   "), QStringLiteral("uld")); }),
              QStringLiteral("Please choose/enter Sessoin file."));
    // The folders on this path do not exist, so the file cannot be created; only the start of the
    // message, path plus .uld, is checked, not the reason after it.
    const QString blocked = Path(QStringLiteral("no/such/folder/s"));
    EXPECT_TRUE(testsupport::MessageOf([&] {
                    TSessionManager::CheckSessionFileName(blocked, QStringLiteral("uld"));
                }).startsWith(QStringLiteral("Can not create Session file \"%1.uld\": ").arg(blocked)));

    auto s = New("MongoCollectionToTable");
    QStringList asked;
    // Records each question and answers yes, so the exact prompt can be checked.
    auto yes = [&](const QString& q) {
        asked.append(q);
        return true;
    };
    // asked.value(0) below being the prompt of the next call shows this call asked nothing.
    EXPECT_FALSE(TSessionManager::AskSaveChanged(*s, yes)) << "an empty session is not worth asking about";
    Source(*s).collection = QStringLiteral("people");
    Dest(*s).table = QStringLiteral("people_copy");
    EXPECT_TRUE(TSessionManager::AskSaveChanged(*s, yes));
    // The prompt puts the source and destination names on their own lines, joined with CRLF.
    EXPECT_EQ(asked.value(0), QStringLiteral("Save changed session now?\r\nFrom : people\r\nTo : people_copy"));
    EXPECT_EQ(TSessionManager::SaveDialogCaption(*s), QStringLiteral("Save Session (From : people  To : people_copy)"));
    s->SaveToFile(Path(QStringLiteral("asked.uld")));
    // Saving leaves the session unchanged, so it no longer asks.
    EXPECT_FALSE(TSessionManager::AskSaveChanged(*s, yes));
}
