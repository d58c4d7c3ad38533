// The SQL window's text rules and the table designer's checks, without widgets.
#include "ui/SqlWindowLogic.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/TableCreator.h"
#include "support/TestSupport.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/TableDesign.h"
#include "ui/Viewers.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

TEST(SqlWindowLogic, DefineSubstitutesOnlyDefinedReferences)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each case pairs a script with the exact text Apply must return. A DEFINE line turns into an
    // empty line, so later statements keep their line numbers; a DEFINE inside a "--" comment
    // still defines its name but stays in the text.
    const Case cases[] = {
        // DEFINE lines become empty lines: later lines keep their numbers.
        {"DEFINE n=5\nselect &&n", "\nselect 5"},
        {"DEFINE n = 5\nselect &&n, &&n", "\nselect 5, 5"},
        {"DEFINE a=1 b=\"two words\"\nselect &&a, '&&b'", "\nselect 1, 'two words'"},
        // Undefined references and PostgreSQL's own && operator stay.
        {"DEFINE n=5\nselect &&m, array[1] && array[1]", "\nselect &&m, array[1] && array[1]"},
        {"select array[1,2] && array[2]", "select array[1,2] && array[2]"},
        // A definition in a comment works and the comment stays for the server.
        {"-- DEFINE t=people\nselect * from &&t", "-- DEFINE t=people\nselect * from people"},
    };
    for (const Case& c : cases) {
        // A new parser for each case, so a name defined in one case never resolves in the next. In
        // the fourth case n is defined but m is referenced, so "&&m" must come back unchanged.
        TDefinedValuesParser parser;
        // Streaming c.text names the failing case in the gtest output, because the loop itself
        // gives no case number.
        EXPECT_EQ(parser.Apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(SqlWindowLogic, MacrosOnlyOutsideQuotesAndComments)
{
    // Of the eight macro names, b to g sit inside single quotes, double quotes, a $$ body, a $t$
    // body, a "--" comment and a block comment. "& 1" and "x && y" have no brace, so they are
    // operators and not macros.
    const QString text = QStringLiteral("select &{a}, '&{b}', \"&{c}\", $$&{d}$$, $t$ &{e} $t$ -- &{f}\n"
                                        "/* &{g} */ &{a} & 1, x && y, &{h}");
    // The expected list has only the unquoted, uncommented names. a occurs twice but is listed
    // once, in the order first seen, so the result is a then h.
    EXPECT_EQ(FindMacros(text), QStringList({QStringLiteral("a"), QStringLiteral("h")}));
    // Both unquoted &{a} become 7. The quoted '&{a}' keeps its text, because the quote rule holds
    // for substitution as well as for finding.
    EXPECT_EQ(ApplyMacros(QStringLiteral("select &{a} + &{a}, '&{a}'"), {{QStringLiteral("a"), QStringLiteral("7")}}),
              QStringLiteral("select 7 + 7, '&{a}'"));
    // Neither bitwise & nor array && counts as a macro: no "&{" occurs outside the quoted '{1}'.
    EXPECT_TRUE(FindMacros(QStringLiteral("select 5 & 3, '{1}'::int[] && '{1}'")).isEmpty());
    // The prompts read quotes and comments as the script splitter does: an
    // escaped quote in E'…', a nested comment, a string with a doubled quote.
    EXPECT_EQ(FindMacros(QStringLiteral("select E'it\\'s &{x}', /* a /* b */ &{y} */ 'o''&{z}', &{w}")),
              QStringList{QStringLiteral("w")});
}

TEST(SqlWindowLogic, StatementsKnowTheirLines)
{
    const QString script = QStringLiteral("select 1;\n\n  select 2;\nselect\n3");
    // The statement list is given as the script splitter would give it. ScriptStatements finds
    // each statement in the script and records the line where it starts, counting from 1.
    const QList<TScriptStatement> s =
        ScriptStatements(script, {QStringLiteral("select 1"), QStringLiteral("select 2"), QStringLiteral("select\n3")});
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].Line, 1);
    EXPECT_EQ(s[1].Line, 3);
    EXPECT_EQ(s[2].Line, 4);
}

TEST(SqlWindowLogic, GridCopies)
{
    const QStringList titles{QStringLiteral("id"), QStringLiteral("name")};
    const QList<QVariantList> rows{{1, QStringLiteral("a")}, {2, QVariant()}, {3, QStringLiteral("c")}};
    // Column copy of column 1: the title, then each row's value, with CR LF after every line. Row
    // 2 holds a null QVariant, so it copies as an empty line: "name", "a", "", "c".
    EXPECT_EQ(GridCopyText(TGridSelection::Column, titles, rows, 0, 1), QStringLiteral("name\r\na\r\n\r\nc\r\n"));
    // Row copy of row 2 joins its cells with a tab. It has no title line and no trailing line end.
    EXPECT_EQ(GridCopyText(TGridSelection::Row, titles, rows, 2, 0), QStringLiteral("3\tc"));
    EXPECT_EQ(GridCopyText(TGridSelection::Cell, titles, rows, 0, 1), QStringLiteral("a"));
    // Copying all gives the title line first, then every row, each line tab-separated and ended by
    // CR LF. The null in row 2 leaves "2\t" with nothing after the tab.
    EXPECT_EQ(GridCopyText(TGridSelection::All, titles, rows, 0, 0),
              QStringLiteral("id\tname\r\n1\ta\r\n2\t\r\n3\tc\r\n"));
    EXPECT_EQ(GridCopyText(TGridSelection::None, titles, rows, 0, 0), QString());
    // With no rows, even a cell copy at 0,0 gives an empty string.
    EXPECT_EQ(GridCopyText(TGridSelection::Cell, titles, {}, 0, 0), QString());
    // The leading "\x" of bytea text is dropped and the hex digits are kept as they are.
    EXPECT_EQ(BytesAsHex(QStringLiteral("\\x00ff10")), QStringLiteral("00ff10"));
    // 12 ms shows as "0.012" and 1500 ms as "1.500", with three decimals. When the second argument
    // is false, the count carries a "+", as in "200+".
    EXPECT_EQ(RecordStatusText(3, true, 12), QStringLiteral("3 record(s)  0.012 second(s)"));
    EXPECT_EQ(RecordStatusText(200, false, 1500), QStringLiteral("200+ record(s)  1.500 second(s)"));
}

TEST(SqlWindowLogic, FileViewerHighlightsByExtension)
{
    // The extension is matched without regard to case ("B.JSON" gives json). .uld shares the ini
    // language and .bat shares sh. An unknown extension, or none at all, gives an empty language.
    const std::pair<const char*, const char*> cases[] = {
        {"a.sql", "sql"}, {"B.JSON", "json"}, {"c.xml", "xml"},  {"d.ini", "ini"}, {"e.uld", "ini"},
        {"run.sh", "sh"}, {"run.bat", "sh"},  {"notes.txt", ""}, {"noext", ""},
    };
    for (const auto& [file, language] : cases)
        EXPECT_EQ(TFileViewerForm::LanguageOf(QString::fromUtf8(file)), QString::fromUtf8(language)) << file;
}

TEST(TableDesign, ChecksInOrderWithTheirPlace)
{
    // The creator supplies the type rules that the checks consult, such as NoKeyTypes.
    const std::unique_ptr<TTableCreator> creator = TDBClassFactory::CreateTableCreator(QStringLiteral("Postgres"));
    // A key column gets NotNull together with PrimaryKey, because a key without Not Null does not
    // stick (see SetColumnFlag below).
    const auto column = [](const char* name, const char* type, bool key = false) {
        TDesignColumn c;
        c.Name = QString::fromUtf8(name);
        c.Type = QString::fromUtf8(type);
        c.NotNull = key;
        c.PrimaryKey = key;
        return c;
    };
    struct Case {
        TTableDesign design;
        const char* message;
        TDesignProblem::Place where;
        int row;
    };
    // The baseline passes every check; the last case expects an empty message,
    // TDesignProblem::None and row -1.
    TTableDesign ok;
    ok.TableName = QStringLiteral("people");
    ok.Columns = {column("id", "integer", true), column("name", "text")};
    ok.Indexes = {{QStringLiteral("people_name"), QStringLiteral("name"), false}};

    // Each case copies the valid design and changes one thing, so the problem reported can only
    // come from that change.
    const auto with = [&](auto change) {
        TTableDesign d = ok;
        change(d);
        return d;
    };
    // Row in the problem counts from 0, while the message counts from 1. An "id" appended at index
    // 2 therefore reads "row 1 and row 3" and reports Row 2, the later duplicate. A table name of
    // blanks counts as missing.
    const Case cases[] = {
        {with([](TTableDesign& d) { d.TableName = QStringLiteral("  "); }), "Please input Table Name",
         TDesignProblem::TableName, -1},
        {with([](TTableDesign& d) { d.Columns.clear(); }), "No Field, Please add", TDesignProblem::Columns, -1},
        {with([](TTableDesign& d) { d.Columns[1].Name = QStringLiteral(" "); }), "Please input Field Name, Row: 2",
         TDesignProblem::Columns, 1},
        {with([](TTableDesign& d) { d.Columns[1].Type.clear(); }), "Please select Data Type, Row: 2",
         TDesignProblem::Columns, 1},
        {with([&](TTableDesign& d) { d.Columns.append(column("id", "text")); }),
         "Duplicate column name \"id\" at row 1 and row 3", TDesignProblem::Columns, 2},
        {with([](TTableDesign& d) { d.Indexes[0].Name.clear(); }), "Please input Index Name, Row: 1",
         TDesignProblem::Indexes, 0},
        {with([](TTableDesign& d) { d.Indexes[0].Columns = QStringLiteral(" "); }), "Please input Columns, Row: 1",
         TDesignProblem::Indexes, 0},
        {with([](TTableDesign& d) { d.Indexes.append(d.Indexes[0]); }),
         "Duplicate index name \"people_name\" at row 1 and row 2", TDesignProblem::Indexes, 1},
        {ok, "", TDesignProblem::None, -1},
    };
    for (const Case& c : cases) {
        const TDesignProblem p = CheckDesign(c.design, *creator);
        EXPECT_EQ(p.Message, QString::fromUtf8(c.message));
        EXPECT_EQ(p.Where, c.where) << c.message;
        EXPECT_EQ(p.Row, c.row) << c.message;
    }
    // If the Postgres creator lists no type that cannot be a key, this check is skipped. Otherwise
    // the first such type on a key column must be refused, and the problem must point at the
    // primary-key column of the grid.
    if (!creator->NoKeyTypes.isEmpty()) {
        const QString type = creator->NoKeyTypes.first();
        const TDesignProblem p = CheckDesign(with([&](TTableDesign& d) {
                                                 d.Columns[1].Type = type;
                                                 d.Columns[1].PrimaryKey = true;
                                             }),
                                             *creator);
        EXPECT_EQ(p.Message, QStringLiteral("can not set primary key to data type ") + type);
        EXPECT_EQ(p.Column, int(cfPrimaryKey));
    }
}

TEST(TableDesign, RowsFlagsAndDescription)
{
    const std::unique_ptr<TTableCreator> creator = TDBClassFactory::CreateTableCreator(QStringLiteral("Postgres"));
    StringList columns;
    // Lines use the form name=type. The second "a" collides with the first and is renamed "a_001".
    // "b=" has no type and gets the creator's DefaultType.
    columns.Lines() << QStringLiteral("a=integer") << QStringLiteral("a=text") << QStringLiteral("b=");
    const QList<TDesignColumn> rows = DesignColumns(columns, *creator);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Name, QStringLiteral("a"));
    EXPECT_EQ(rows[1].Name, QStringLiteral("a_001"));
    EXPECT_EQ(rows[2].Type, creator->DefaultType);

    // Unticking Not Null unticks the key and the auto increment.
    TDesignColumn c;
    // Not Null is ticked first, because key and auto increment are only kept on a column that is
    // already Not Null.
    SetColumnFlag(c, cfNotNull, true);
    SetColumnFlag(c, cfPrimaryKey, true);
    SetColumnFlag(c, cfAutoIncrement, true);
    EXPECT_TRUE(c.PrimaryKey && c.AutoIncrement);
    SetColumnFlag(c, cfNotNull, false);
    EXPECT_FALSE(c.NotNull || c.PrimaryKey || c.AutoIncrement);
    // A key without Not Null does not stick.
    SetColumnFlag(c, cfPrimaryKey, true);
    // The failed tick leaves PrimaryKey false, because NotNull was cleared just above.
    EXPECT_FALSE(c.PrimaryKey);

    // Names, types and index columns are padded with blanks here to show that DesignToTableInfo
    // trims each of them.
    TTableDesign d;
    d.Schema = QStringLiteral("s");
    d.TableName = QStringLiteral(" t ");
    TDesignColumn id;
    id.Name = QStringLiteral(" id ");
    id.Type = QStringLiteral(" integer ");
    id.NotNull = id.PrimaryKey = true;
    d.Columns = {id};
    d.Indexes = {{QStringLiteral("t_id"), QStringLiteral(" id "), true}};
    const TTableInfo info = DesignToTableInfo(d);
    EXPECT_EQ(info.TableName, QStringLiteral("t"));
    EXPECT_EQ(info.FieldNames, QStringList{QStringLiteral("id")});
    EXPECT_EQ(info.FieldTypes.Value(QStringLiteral("id")), QStringLiteral("integer"));
    // Flags are kept as strings in the table info: "-1" for the key that is set and "0" for the
    // auto increment that is not.
    EXPECT_EQ(info.PrimaryKeys.Value(QStringLiteral("id")), QStringLiteral("-1"));
    EXPECT_EQ(info.AutoIncrements.Value(QStringLiteral("id")), QStringLiteral("0"));
    EXPECT_EQ(info.IndexColumns.Value(QStringLiteral("t_id")), QStringLiteral("id"));
    EXPECT_EQ(info.IndexKinds.Value(QStringLiteral("t_id")), QStringLiteral("UNIQUE"));
    // And back: the designer shows what the catalog says.
    const TTableDesign back = DesignOfTable(info, *creator);
    ASSERT_EQ(back.Columns.size(), 1);
    EXPECT_TRUE(back.Columns[0].PrimaryKey);
    EXPECT_TRUE(back.Columns[0].NotNull);
    ASSERT_EQ(back.Indexes.size(), 1);
    EXPECT_TRUE(back.Indexes[0].Unique);
}

// Types as the catalog describes them, for the designer's read-only view.
TEST(TableDesign, CatalogTypeTexts)
{
    struct Case {
        const char *type, *length, *precision, *scale, *expected;
    };
    // Precision and scale are added only when both are given, as for numeric(12,2). A length gives
    // character varying(40). The precision 32 and scale 0 reported for integer do not appear in
    // its text.
    const Case cases[] = {
        {"numeric", "", "12", "2", "numeric(12,2)"},
        {"numeric", "", "", "", "numeric"},
        {"character varying", "40", "", "", "character varying(40)"},
        {"character varying", "", "", "", "character varying"},
        {"integer", "", "32", "0", "integer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPostgresDBDictionary::TypeText(QString::fromUtf8(c.type), QString::fromUtf8(c.length),
                                                  QString::fromUtf8(c.precision), QString::fromUtf8(c.scale), false),
                  QString::fromUtf8(c.expected))
            << c.type;
}

// The SQL and query windows open and save their text through one pair.
TEST(EditorFiles, SaveAddsTheExtensionSaysSoAndReadsBack)
{
    QTemporaryDir dir;
    QStringList messages;
    // The handler records every message's text and answers with its default button, so no message
    // box waits for a user.
    TMessageService::SetHandler([&](const TMessage& m) {
        messages.append(m.Text);
        return m.DefaultButton;
    });
    // A scope guard: the deleter clears the handler when the test leaves, even through a failed
    // ASSERT. It points at messages only to be non-null, because unique_ptr skips its deleter for
    // a null pointer.
    const std::unique_ptr<void, void (*)(void*)> restore(&messages,
                                                         [](void*) { TMessageService::SetHandler(nullptr); });
    const TEditorFileKind kind{QStringLiteral("Open"), QStringLiteral("Save"), QStringLiteral("Sql file (*.sql)"),
                               QStringLiteral("sql"), QStringLiteral("Sql File")};
    // The text has non-ASCII characters, so reading it back checks that the characters survive the
    // save and the read.
    const QString text = QStringLiteral("select 'Zürich ✓';\n");
    // choose makes a file picker that returns the given path when asked for a save and an empty
    // string when asked for an open.
    const auto choose = [](const QString& file) { return [file](bool save) { return save ? file : QString(); }; };

    // "q" has no extension, so the kind's "sql" is appended and the file is written as q.sql.
    const QString saved = SaveEditorText(nullptr, kind, choose(dir.filePath(QStringLiteral("q"))), text);
    EXPECT_EQ(saved, dir.filePath(QStringLiteral("q.sql")));
    EXPECT_EQ(ReadTextFile(saved), text);
    EXPECT_EQ(SaveEditorText(nullptr, kind, choose(dir.filePath(QStringLiteral("q.txt"))), text),
              dir.filePath(QStringLiteral("q.txt")))
        << "a name with an extension keeps it";
    // An empty choice counts as a cancel: nothing is written, the result is empty and no message
    // is added.
    EXPECT_TRUE(SaveEditorText(nullptr, kind, choose(QString()), text).isEmpty()) << "cancelled";
    // Only the two successful saves add messages, and each names the kind and the final path.
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("Sql File \"%1\" Saved").arg(saved),
                           QStringLiteral("Sql File \"%1\" Saved").arg(dir.filePath(QStringLiteral("q.txt")))}));

    const QString missing = dir.filePath(QStringLiteral("none.sql"));
    EXPECT_TRUE(testsupport::MessageOf([&] {
                    ReadTextFile(missing);
                }).startsWith(QStringLiteral("Cannot read \"%1\": ").arg(missing)));
    // A directory named like a .sql file, so the chosen path keeps its name and opening it for
    // writing fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.sql")));
    const QString folder = dir.filePath(QStringLiteral("folder.sql"));
    EXPECT_TRUE(testsupport::MessageOf([&] {
                    SaveEditorText(nullptr, kind, choose(folder), text);
                }).startsWith(QStringLiteral("Cannot write \"%1\": ").arg(folder)));
    // Still two entries: neither failure added a "Saved" line to messages.
    EXPECT_EQ(messages.size(), 2) << "no message for a file not written";
}
