// The SQL window, the MongoDB query window, the tabs and the table designer
// against the test servers, driven through the real widgets offscreen.
#include "ServerConnections.h"
#include "WindowDriver.h"
#include "mongo/MongoConnection.h"
#include "platform/PgConnection.h"
#include "postgres/DBDictionary.h"
#include "support/TestSupport.h"
#include "ui/CreateTableDlg.h"
#include "ui/MDIPager.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/MongoQueryForm.h"
#include "ui/MongoToDBLogonForm.h"
#include "ui/ObjectViews.h"
#include "ui/ResultModel.h"
#include "ui/SqlForm.h"
#include "ui/Viewers.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

using testsupport::ServerEnv;
using windowdriver::WhenModal;

namespace {

// The MongoDB database that seed drops and refills and that the windows log on to.
const QString kMongoDb = QStringLiteral("tarnwell_sqlwin");

// Each call opens a new connection apart from the windows' own, so its reads show only what those
// windows have committed.
std::unique_ptr<TDBConnection> pg()
{
    return windowdriver::PgConnection();
}

// Every test starts from the same state. Schema win_sql holds the empty table "many" and the
// one-row "nokey", which has no primary key. MongoDB holds "alpha" with two documents and "empty",
// created explicitly so that it exists with no documents.
void seed()
{
    auto c = pg();
    c->Execute(QStringLiteral("drop schema if exists win_sql cascade"));
    c->Execute(QStringLiteral("create schema win_sql"));
    c->Execute(QStringLiteral("create table win_sql.many (i int)"));
    c->Execute(QStringLiteral("create table win_sql.nokey (id int, name text)"));
    c->Execute(QStringLiteral("insert into win_sql.nokey values (1, 'x')"));

    auto m = windowdriver::MongoConnection(kMongoDb);
    // Dropping the whole database first removes anything an earlier run left behind.
    m->RunCommand(QStringLiteral("{ dropDatabase: 1 }"));
    m->RunCommand(QStringLiteral("{ insert: \"alpha\", documents: [ { _id: 1, name: \"first\" }, { _id: 2, name: "
                                 "\"second\" } ] }"));
    m->RunCommand(QStringLiteral("{ create: \"empty\" }"));
}

// gtest builds a new fixture for each test, so seeding in the constructor resets the servers
// before every test. The handler records every message and answers Ok where Ok is offered,
// otherwise the default, so no message box blocks a run.
struct SqlWindowsServerTest : ::testing::Test, windowdriver::WindowsFixture {
    QList<TMessage> messages;
    SqlWindowsServerTest()
    {
        seed();
        TMessageService::SetHandler([this](const TMessage& m) {
            messages.append(m);
            return m.Buttons.contains(TMessageButton::Ok) ? TMessageButton::Ok : m.DefaultButton;
        });
    }
    // Clearing the handler keeps later code from appending to this fixture's list after it is
    // destroyed.
    ~SqlWindowsServerTest() override { TMessageService::SetHandler(nullptr); }

    // A main window logged on to both test servers, showing schema win_sql.
    void LogOn(TMainForm& form)
    {
        // An ASSERT inside this void helper returns only from LogOn; the calling test goes on.
        ASSERT_TRUE(windowdriver::LogOnMainForm(form, kMongoDb));
        form.show(); // both connected: no logon window
        ASSERT_TRUE(windowdriver::WaitFor([&] { return form.isVisible(); }));
        // Choosing the target schema makes the tree and the Create Table action work in win_sql.
        form.findChild<QComboBox*>(QStringLiteral("cbbTargetSchema"))->setCurrentText(QStringLiteral("win_sql"));
    }

    // The new window is the last sub-window in creation order. The result is null when no window
    // was created or when its widget is not a TSqlForm.
    TSqlForm* NewSqlWindow(TMainForm& form)
    {
        form.findChild<QAction*>(QStringLiteral("actQueryTarget"))->trigger();
        const QList<QMdiSubWindow*> windows = form.ChildArea()->subWindowList(QMdiArea::CreationOrder);
        return windows.isEmpty() ? nullptr : qobject_cast<TSqlForm*>(windows.last()->widget());
    }

    // Every check after Run reads the results straight away, and the stop check fires a timer
    // during Run. Both depend on RunSql handling events until the statements end.
    static void Run(TSqlForm* sql, const QString& text)
    {
        sql->SetSqlText(text);
        sql->RunSql();
    }
};

// QVariantList::value gives an invalid QVariant past the end of a row, so a missing cell reads as
// an empty string.
QStringList column(const TResultModel& model, int c)
{
    QStringList values;
    for (const QVariantList& r : model.Rows())
        values.append(r.value(c).toString());
    return values;
}

} // namespace

TEST_F(SqlWindowsServerTest, StatementsScriptsAndTheirResults)
{
    TMainForm form(mongo, target);
    LogOn(form);
    TSqlForm* sql = NewSqlWindow(form);
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->windowTitle(), QStringLiteral("Target PostgreSQL: Query"));
    EXPECT_TRUE(form.Pager().TabBar()->isVisible());

    // Neither statement returns rows, so no grid is shown. The info panel reports the 3 rows
    // affected by the insert and the elapsed seconds, and the "Executing..." text is gone.
    Run(sql,
        QStringLiteral("create table win_sql.t (id int primary key, name text);\n"
                       "insert into win_sql.t values (1, 'a'), (2, 'b'), (3, 'c');"));
    EXPECT_FALSE(sql->ShowsGrid());
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("3 Affected"))) << sql->InfoText().toStdString();
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral(" seconds. ")));
    EXPECT_FALSE(sql->InfoText().contains(QStringLiteral("Executing...")));

    // Rows for every statement that returns rows, whatever its first word.
    for (const char* text : {"  SeLeCt * from win_sql.t order by id",
                             "with x as (select * from win_sql.t) select * "
                             "from x order by id",
                             "values (1), (2), (3)", "table win_sql.t"}) {
        Run(sql, QString::fromUtf8(text));
        EXPECT_TRUE(sql->ShowsGrid()) << text;
        EXPECT_EQ(sql->Result().rowCount(), 3) << text;
        EXPECT_TRUE(sql->StatusText().startsWith(QStringLiteral("3 record(s)  "))) << sql->StatusText().toStdString();
    }
    // An update with RETURNING gives rows too, so the grid shows its 3 ids.
    Run(sql, QStringLiteral("update win_sql.t set name = name returning id"));
    EXPECT_TRUE(sql->ShowsGrid());
    EXPECT_EQ(sql->Result().rowCount(), 3);

    // DEFINE, macros (never for PostgreSQL's own && and &), the selection.
    QStringList asked;
    // The stub records each macro name it is asked for and answers "3".
    sql->AskMacroValue = [&](const QString& name) -> std::optional<QString> {
        asked.append(name);
        return QStringLiteral("3");
    };
    // n comes from DEFINE, so nothing is asked, and id = 2 selects only "b".
    Run(sql, QStringLiteral("DEFINE n=2\nselect name from win_sql.t where id = &&n"));
    EXPECT_EQ(column(sql->Result(), 0), QStringList{QStringLiteral("b")});
    Run(sql, QStringLiteral("select array[1,2] && array[2] as o, 5 & 4 as b, '&{x}' as lit, &{x}::int as m"));
    // Only x is asked, and only once. The array && operator, the bitwise & and the quoted '&{x}'
    // are left alone. The row reads back as "t" for the boolean, "4" for 5 & 4, the literal text,
    // and 3 for the answered macro.
    EXPECT_EQ(asked, QStringList{QStringLiteral("x")});
    ASSERT_EQ(sql->Result().Rows().size(), 1);
    EXPECT_EQ(sql->Result().Rows().at(0),
              QVariantList({QStringLiteral("t"), QStringLiteral("4"), QStringLiteral("&{x}"), QStringLiteral("3")}));
    auto* editor = sql->findChild<QsciScintilla*>(QStringLiteral("edtSql"));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("select 1 as first_one;\nselect 2 as second_one;"));
    editor->setSelection(1, 0, 1, 23);
    sql->RunSql();
    EXPECT_EQ(sql->Result().Titles(), QStringList{QStringLiteral("second_one")});

    // An error: in the message panel with its statement and line; the next run works.
    Run(sql, QStringLiteral("select 1;\nselect * from win_sql.nope;\nselect 3;"));
    EXPECT_FALSE(sql->ShowsGrid());
    // The first statement succeeded, but the error hides the grid. The report names the failing
    // statement and its line in the editor.
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("Statement 2 (line 2): ")));
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("win_sql.nope"))) << sql->InfoText().toStdString();
    Run(sql, QStringLiteral("begin; select 1/0;"));
    // After begin, the division by zero ends the transaction, and the panel says it was rolled
    // back.
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("rolled back")));
    Run(sql, QStringLiteral("select 42 as answer"));
    EXPECT_EQ(column(sql->Result(), 0), QStringList{QStringLiteral("42")});

    // Copy of a column: the title and each value.
    Run(sql, QStringLiteral("select id, name from win_sql.t order by id"));
    auto* grid = sql->findChild<QTableView*>(QStringLiteral("SqlGrid"));
    // Clicking header section 1 selects the whole column. CopyGrid then copies the title and every
    // value, each line ended by CR LF.
    emit grid->horizontalHeader()->sectionClicked(1);
    grid->setCurrentIndex(sql->Result().index(0, 1));
    sql->CopyGrid();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("name\r\na\r\nb\r\nc\r\n"));

    // A cell edit on a keyed table updates exactly that row.
    ASSERT_TRUE(sql->Result().Editable());
    // win_sql.t has the key id, so setData writes straight to the server. The separate connection
    // below sees only row 2 changed.
    EXPECT_TRUE(sql->Result().setData(sql->Result().index(1, 1), QStringLiteral("bee"), Qt::EditRole));
    const TDBResult after = pg()->Query(QStringLiteral("select id, name from win_sql.t order by id"));
    ASSERT_EQ(after.Rows.size(), 3);
    EXPECT_EQ(after.Rows.at(0).at(1).toString(), QStringLiteral("a"));
    EXPECT_EQ(after.Rows.at(1).at(1).toString(), QStringLiteral("bee"));
    EXPECT_EQ(after.Rows.at(2).at(1).toString(), QStringLiteral("c"));
    // nokey has no primary key, and "select name" leaves the key out of its columns, so neither
    // result can be edited.
    Run(sql, QStringLiteral("select * from win_sql.nokey"));
    EXPECT_FALSE(sql->Result().Editable());
    Run(sql, QStringLiteral("select name from win_sql.t")); // no key among the columns
    EXPECT_FALSE(sql->Result().Editable());
    // An editor closed on an unchanged NULL cell writes nothing.
    pg()->Execute(QStringLiteral("insert into win_sql.t values (4, null)"));
    Run(sql, QStringLiteral("select id, name from win_sql.t where id = 4"));
    // The editor leaves an empty string on a NULL cell. setData still returns true but writes
    // nothing, so the row keeps its NULL.
    EXPECT_TRUE(sql->Result().setData(sql->Result().index(0, 1), QString(), Qt::EditRole));
    EXPECT_EQ(pg()->Query(QStringLiteral("select count(*) from win_sql.t where id = 4 and name is null"))
                  .Rows.at(0)
                  .at(0)
                  .toInt(),
              1);
    // Removing row 4 brings the table back to three rows, which the count after the unanswered
    // macro relies on.
    pg()->Execute(QStringLiteral("delete from win_sql.t where id = 4"));

    // Line numbers of the editor, also after DEFINE lines and for a selection.
    Run(sql, QStringLiteral("DEFINE n=1\nselect &&n;\nselect * from win_sql.nope;"));
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("Statement 2 (line 3): "))) << sql->InfoText().toStdString();
    editor->setText(QStringLiteral("select 0;\nselect 1;\nselect * from win_sql.nope;"));
    editor->setSelection(1, 0, 2, 28);
    sql->RunSql();
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("Statement 2 (line 3): "))) << sql->InfoText().toStdString();

    // A question left unanswered runs nothing.
    sql->AskMacroValue = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    Run(sql, QStringLiteral("delete from win_sql.t &{filter}"));
    // With no answer, no statement runs at all, so the delete is skipped and three rows remain.
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("Not run"))) << sql->InfoText().toStdString();
    EXPECT_EQ(pg()->Query(QStringLiteral("select count(*) from win_sql.t")).Rows.at(0).at(0).toInt(), 3);

    // COPY to the client is refused with a message, and the window goes on.
    Run(sql, QStringLiteral("copy win_sql.t to stdout"));
    // The panel explains the refusal. The next statement runs normally, so the connection was left
    // usable.
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("COPY to or from the client")))
        << sql->InfoText().toStdString();
    Run(sql, QStringLiteral("select 7 as seven"));
    EXPECT_EQ(column(sql->Result(), 0), QStringList{QStringLiteral("7")});
    // A row set before the last statement is read to its end: its error shows.
    Run(sql, QStringLiteral("select 1/(3 - g) from generate_series(1, 5) g; select 8;"));
    // The error comes at g = 3, while the rows of the first statement are read. It is shown
    // although that statement is not the last.
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("division by zero"))) << sql->InfoText().toStdString();

    // Long results come a page at a time; another statement closes the rest.
    Run(sql, QStringLiteral("select g from generate_series(1, 1000) g"));
    // Only the first page is loaded, and the status shows the count with a "+" while more rows
    // remain.
    EXPECT_EQ(sql->Result().rowCount(), TResultModel::PageRows);
    EXPECT_TRUE(sql->StatusText().startsWith(QStringLiteral("200+ record(s)")));
    sql->Result().fetchMore(QModelIndex());
    EXPECT_EQ(sql->Result().rowCount(), 2 * TResultModel::PageRows);
    // A statement on the window's own connection ends the paged result, so the model stops
    // offering more rows.
    EXPECT_EQ(target.GetConnection().Query(QStringLiteral("select 1")).Rows.size(), 1);
    EXPECT_FALSE(sql->Result().canFetchMore(QModelIndex()));

    // 2,500 statements: every one counted.
    QString script;
    // 2,500 inserts in one script. The affected count must add up all of them, and the row count
    // confirms each one ran.
    for (int i = 0; i < 2500; ++i)
        script += QStringLiteral("insert into win_sql.many values (%1);\n").arg(i);
    Run(sql, script);
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("2500 Affected"))) << sql->InfoText().left(300).toStdString();
    EXPECT_EQ(pg()->Query(QStringLiteral("select count(*) from win_sql.many")).Rows.at(0).at(0).toInt(), 2500);

    // A long statement stops when asked, and the window cannot close meanwhile.
    QTimer::singleShot(300, sql, [&] {
        // The timer fires 300 ms into the 30-second sleep. The close is refused with a message
        // about the running statement, and then StopSql cancels it.
        sql->parentWidget()->close();
        sql->StopSql();
    });
    QElapsedTimer clock;
    clock.start();
    Run(sql, QStringLiteral("select pg_sleep(30)"));
    // Finishing well under 15 s shows that the sleep was cancelled and not waited out.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(sql->InfoText().contains(QStringLiteral("cancel"))) << sql->InfoText().toStdString();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().Text.contains(QStringLiteral("running")));
    // The refused close left the single page open.
    EXPECT_EQ(form.Pager().PageCount(), 1);

    // A transaction begun in the window is ended when it closes: No rolls it back.
    Run(sql, QStringLiteral("begin; update win_sql.t set name = 'zz' where id = 1"));
    // The handler now answers No to the question asked when a window with an open transaction
    // closes. Logoff closes every page, so the update is rolled back.
    TMessageService::SetHandler([this](const TMessage& m) {
        messages.append(m);
        return m.Buttons.contains(TMessageButton::No) ? TMessageButton::No : m.DefaultButton;
    });
    form.Logoff();
    EXPECT_EQ(form.Pager().PageCount(), 0);
    EXPECT_TRUE(messages.last().Text.startsWith(QStringLiteral("The transaction begun in this window")));
    // The separate connection still reads "a" for id 1, so the update to "zz" never took effect.
    EXPECT_EQ(pg()->Query(QStringLiteral("select name from win_sql.t where id = 1")).Rows.at(0).at(0).toString(),
              QStringLiteral("a"));
}

TEST_F(SqlWindowsServerTest, TabsQueryWindowsAndTheTableDesigner)
{
    TMainForm form(mongo, target);
    LogOn(form);
    TMDIPager& pager = form.Pager();
    QMdiArea* area = form.ChildArea();

    // Tabs: closing the first of three makes the last current; the middle one, the first.
    for (int i = 0; i < 3; ++i)
        NewSqlWindow(form)->setWindowTitle(QStringLiteral("w%1").arg(i));
    // The active sub-window's title, or an empty string when no sub-window is active.
    const auto activeTitle = [&] {
        return area->activeSubWindow() ? area->activeSubWindow()->windowTitle() : QString();
    };
    // The windows are w0, w1 and w2. Closing w0 makes w2 active. WaitFor lets activation settle
    // through the event loop.
    pager.ClosePage(0);
    ASSERT_TRUE(windowdriver::WaitFor([&] { return pager.PageCount() == 2 && activeTitle() == QStringLiteral("w2"); }))
        << activeTitle().toStdString();
    NewSqlWindow(form)->setWindowTitle(QStringLiteral("w3")); // w1 w2 w3
    // The windows are now w1, w2 and w3. Closing the middle one, w2, makes w1 active.
    pager.ClosePage(1);
    ASSERT_TRUE(windowdriver::WaitFor([&] { return pager.PageCount() == 2 && activeTitle() == QStringLiteral("w1"); }))
        << activeTitle().toStdString();
    // Rename: blanks change nothing, " x " is taken as typed.
    QString answer = QStringLiteral("   ");
    // The stub stands in for the rename prompt: it writes the answer into the typed name and
    // reports it as confirmed.
    pager.AskNewName = [&](const QString&, QString& typed) {
        typed = answer;
        return true;
    };
    // A name of blanks only is ignored, and the tab keeps "w1".
    pager.RenamePage(0);
    EXPECT_EQ(pager.TabBar()->tabText(0), QStringLiteral("w1"));
    answer = QStringLiteral(" x ");
    // " x " is kept untrimmed, both on the tab and in the window's own title.
    pager.RenamePage(0);
    EXPECT_EQ(pager.TabBar()->tabText(0), QStringLiteral(" x "));
    EXPECT_EQ(area->subWindowList(QMdiArea::CreationOrder).at(0)->widget()->windowTitle(), QStringLiteral(" x "));
    // With no pages left, the tab bar hides.
    pager.CloseAll();
    EXPECT_TRUE(windowdriver::WaitFor([&] { return pager.PageCount() == 0 && !pager.TabBar()->isVisible(); }));

    // View Collection: a query window titled by its query, run at once.
    auto* tvSource = form.findChild<QTreeWidget*>(QStringLiteral("tvSourceDB"));
    // The collections are the first child of the source tree's first top-level item; "alpha" is
    // selected from among them.
    QTreeWidgetItem* collections = tvSource->topLevelItem(0)->child(0);
    for (int i = 0; i < collections->childCount(); ++i) {
        if (collections->child(i)->text(0) == QLatin1String("alpha"))
            tvSource->setCurrentItem(collections->child(i));
    }
    ASSERT_TRUE(form.SourceView().ViewAction()->isEnabled());
    form.SourceView().ViewAction()->trigger();
    auto* query = qobject_cast<TMongoQueryForm*>(area->activeSubWindow()->widget());
    ASSERT_NE(query, nullptr);
    // The title is the generated query, with a leading space and limit 20. The JSON already holds
    // "second", so the query ran when the window opened.
    EXPECT_EQ(query->windowTitle(), QStringLiteral(" db.alpha.find().limit(20)"));
    EXPECT_TRUE(query->JsonText().contains(QStringLiteral("\"second\""))) << query->JsonText().toStdString();
    EXPECT_TRUE(query->StatusText().startsWith(QStringLiteral("First 2 records in ")))
        << query->StatusText().toStdString();
    query->SetQueryText(QStringLiteral("db.empty.find()"));
    query->RunQuery();
    // A collection with no documents shows "Empty" and counts 0 records.
    EXPECT_EQ(query->JsonText(), QStringLiteral("Empty"));
    EXPECT_TRUE(query->StatusText().startsWith(QStringLiteral("First 0 records in ")));

    // Create Table: the designer makes the table and the tree shows it.
    QString shownMessage;
    QString shownSql;
    // The callback works on the dialog that Create Table opens. ShowResult is replaced so the
    // result message and SQL are captured instead of shown.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowResult = [&](const QString& message, const QString& sqlText) {
            shownMessage = message;
            shownSql = sqlText;
        };
        dialog->findChild<QLineEdit*>(QStringLiteral("edtTableName"))->setText(QStringLiteral("designed"));
        auto* grid = dialog->findChild<QTableView*>(QStringLiteral("grdColumns"));
        // Two empty rows are filled through the grid model. Not Null is ticked before the key,
        // because a key without Not Null does not stick.
        dialog->InsertColumn();
        dialog->InsertColumn();
        QAbstractItemModel* m = grid->model();
        m->setData(m->index(0, cfName), QStringLiteral("id"), Qt::EditRole);
        m->setData(m->index(0, cfType), QStringLiteral("integer"), Qt::EditRole);
        m->setData(m->index(0, cfNotNull), Qt::Checked, Qt::CheckStateRole);
        m->setData(m->index(0, cfPrimaryKey), Qt::Checked, Qt::CheckStateRole);
        m->setData(m->index(1, cfName), QStringLiteral("label"), Qt::EditRole);
        m->setData(m->index(1, cfType), QStringLiteral("text"), Qt::EditRole);
        // ViewSql must produce SQL naming the table. ViewForm returns to the grid before OK
        // creates the table.
        dialog->ViewSql();
        EXPECT_TRUE(dialog->SqlText().contains(QStringLiteral("designed"))) << dialog->SqlText().toStdString();
        dialog->ViewForm();
        dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    form.TargetView().CreateTableAction()->trigger();
    EXPECT_EQ(shownMessage, QStringLiteral("Table created."));
    EXPECT_TRUE(shownSql.contains(QStringLiteral("CREATE TABLE"), Qt::CaseInsensitive)) << shownSql.toStdString();
    auto* tvTarget = form.findChild<QTreeWidget*>(QStringLiteral("tvTargetDB"));
    // The tables are the first child of the target tree's first top-level item. The new table must
    // appear there after creation.
    QTreeWidgetItem* tables = tvTarget->topLevelItem(0)->child(0);
    QTreeWidgetItem* designed = nullptr;
    for (int i = 0; i < tables->childCount(); ++i) {
        if (tables->child(i)->text(0) == QLatin1String("designed"))
            designed = tables->child(i);
    }
    ASSERT_NE(designed, nullptr);

    // View Table Struct: the key ticked, nothing editable.
    tvTarget->setCurrentItem(designed);
    // The flags start with the opposite of the expected results, so a callback that never ran
    // fails all three checks.
    bool keyTicked = false;
    bool editable = true;
    bool insertShown = true;
    WhenModal([&](QWidget* modal) {
        auto* grid = modal->findChild<QTableView*>(QStringLiteral("grdColumns"));
        QAbstractItemModel* m = grid->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, cfName).data().toString() == QLatin1String("id"))
                keyTicked = m->index(r, cfPrimaryKey).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        // The struct view counts as editable if row 0's name can be edited or its key can be
        // ticked.
        editable = (m->flags(m->index(0, cfName)) & Qt::ItemIsEditable)
            || (m->flags(m->index(0, cfPrimaryKey)) & Qt::ItemIsUserCheckable);
        insertShown = modal->findChild<QToolButton*>(QStringLiteral("btnInsertColumn"))->isVisible();
        modal->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    form.TargetView().ViewStructAction()->trigger();
    EXPECT_TRUE(keyTicked);
    EXPECT_FALSE(editable);
    EXPECT_FALSE(insertShown);

    // View Table Data: a SQL window with the select, run at once.
    form.TargetView().ViewDataAction()->trigger();
    // View Table Data opens a SQL window titled by its select, with the schema and table quoted,
    // and runs it at once.
    auto* data = qobject_cast<TSqlForm*>(area->activeSubWindow()->widget());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->windowTitle(), QStringLiteral("Target PostgreSQL: select * from \"win_sql\".\"designed\""));
    EXPECT_TRUE(data->ShowsGrid());

    // "View Data": a page of rows at a time, counted as they come.
    {
        // 250 rows: the first page gives "200+ Records", and after fetchMore the exact "250
        // Records".
        TViewDataForm view(&form);
        view.Open(target, QStringLiteral("select g from generate_series(1, 250) g"));
        EXPECT_EQ(view.CountText(), QStringLiteral("200+ Records"));
        view.Result().fetchMore(QModelIndex());
        EXPECT_EQ(view.CountText(), QStringLiteral("250 Records"));
    }
    form.Logoff();
}

TEST_F(SqlWindowsServerTest, EveryKeyHasOneOwnerAndCtrlWClosesTheCurrentTab)
{
    TMainForm form(mongo, target);
    LogOn(form);
    QMdiArea* area = form.ChildArea();
    NewSqlWindow(form);
    auto* tvSource = form.findChild<QTreeWidget*>(QStringLiteral("tvSourceDB"));
    QTreeWidgetItem* collections = tvSource->topLevelItem(0)->child(0);
    for (int i = 0; i < collections->childCount(); ++i)
        if (collections->child(i)->text(0) == QLatin1String("alpha"))
            tvSource->setCurrentItem(collections->child(i));
    form.SourceView().ViewAction()->trigger();
    NewSqlWindow(form);
    // The three pages are a SQL window, the alpha query window and a second SQL window.
    ASSERT_EQ(form.Pager().PageCount(), 3);

    // An empty list means no key sequence is bound more than once in the main window.
    EXPECT_EQ(windowdriver::ShortcutClashes(&form), QStringList());

    // Ctrl+W as a user presses it: the current tab closes, and the toolkit
    // finds no second owner of the key.
    static QStringList warnings;
    // The capture-less lambda can only reach a static. Clearing it drops anything kept from an
    // earlier run in this process.
    warnings.clear();
    // The handler records every Qt log message, including the "Ambiguous" shortcut warning Qt logs
    // when one key has two owners. The previous handler is restored afterwards.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings.append(m); });
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // left is the page count expected after each press: 2, then 1, then 0.
    for (int left = 2; left >= 0; --left) {
        // The key goes where the user's keyboard is: the focus inside the
        // current tab of the active main window (a loaded machine may take
        // a moment to hand either over, so each press waits for both).
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            form.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            QWidget* current = area->activeSubWindow()->widget();
            // The key goes to the focus widget inside the current tab, or to the tab's own widget
            // when nothing there has focus.
            QWidget* focus = current->focusWidget() ? current->focusWidget() : current;
            focus->setFocus(Qt::MouseFocusReason);
            windowdriver::WaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_W,
                            Qt::ControlModifier);
            closed = windowdriver::WaitFor([&] { return form.Pager().PageCount() == left; }, 5000);
        }
        EXPECT_TRUE(closed) << "pages left: " << form.Pager().PageCount();
        // After a press that closed nothing, the remaining presses would only fail the same way,
        // so the loop stops.
        if (!closed)
            break;
    }
    qInstallMessageHandler(previous);
    EXPECT_FALSE(warnings.join(QLatin1Char('\n')).contains(QStringLiteral("Ambiguous")))
        << warnings.join(QLatin1Char('\n')).toStdString();
}
