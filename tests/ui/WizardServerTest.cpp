// The collection and query wizards against the test servers, driven through
// their real widgets: choosing a source, the proposed table and field map,
// the refusals, the run with its progress, Stop, saving, reopening at the
// summary, and the saved session run from the command line.
#include "ServerConnections.h"
#include "WindowDriver.h"
#include "app/AppSettings.h"
#include "cmdline/BatchFile.h"
#include "mongo/MongoClasses.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoLogon.h"
#include "mongo/MongoLogonOption.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "postgres/DBConvertObjectFactory.h"
#include "postgres/DBLogon.h"
#include "postgres/DBLogonOption.h"
#include "postgres/PostgresClasses.h"
#include "session/ItemMapOptions.h"
#include "session/SessionObjectFactory.h"
#include "support/TestSupport.h"
#include "ui/ConvertWizard.h"
#include "ui/CreateTableDlg.h"
#include "ui/DestPages.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/MongoToDBLogonForm.h"
#include "ui/WizardPages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::ServerEnv;
using windowdriver::WhenModal;

namespace {

// The Mongo database every test logs on to; seed drops it and fills it again before the suite's
// first test.
const QString kMongoDb = QStringLiteral("tarnwell_wizard");

// Runs the SQL on the Postgres connection and renders each row as its values joined by "|"; a NULL
// converts to an empty string, so a row with two NULLs after "b" reads "b||".
QStringList rowsOf(const QString& sql)
{
    QStringList rows;
    for (const QVariantList& r : windowdriver::PgConnection()->Query(sql).Rows) {
        QStringList values;
        for (const QVariant& v : r)
            values.append(v.toString());
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

// Counts the rows of a table in schema win_wiz; the name is appended to the SQL as it stands, so
// it must be a plain identifier.
int countOf(const QString& table)
{
    return windowdriver::PgConnection()
        ->Query(QStringLiteral("select count(*) from win_wiz.") + table)
        .Rows.at(0)
        .at(0)
        .toInt();
}

// Builds both sides from nothing: drops and recreates the schemas win_wiz and win_wiz2 and the
// Mongo database, then creates the target tables and the source collections. It runs once for the
// suite, so tests share this data; each fixture constructor resets only the tables that runs fill.
void seed()
{
    auto pg = windowdriver::PgConnection();
    pg->Execute(QStringLiteral("drop schema if exists win_wiz cascade"));
    pg->Execute(QStringLiteral("create schema win_wiz"));
    // "when" is quoted because WHEN is an SQL keyword; the field of the same name in the orders
    // documents maps onto it.
    pg->Execute(QStringLiteral("create table win_wiz.orders (name text, amount double precision, \"when\" timestamp)"));
    pg->Execute(QStringLiteral("create table win_wiz.big (n integer)"));
    pg->Execute(QStringLiteral("create table win_wiz.sales (name text, amount double precision, remark text)"));
    pg->Execute(QStringLiteral("drop schema if exists win_wiz2 cascade"));
    pg->Execute(QStringLiteral("create schema win_wiz2"));
    // A second sales table with only the name column, for the schema switch where the edited map's
    // columns are missing.
    pg->Execute(QStringLiteral("create table win_wiz2.sales (name text)"));
    pg->Execute(QStringLiteral("create table win_wiz.orders_all (name text, amount double precision, "
                               "\"when\" timestamp, coupon text)"));

    auto m = windowdriver::MongoConnection(kMongoDb);
    m->RunCommand(QStringLiteral("{ dropDatabase: 1 }"));
    QStringList orders;
    // Twenty-five orders: _id i, name "n<i>", amount i × 1.5 and day i padded to two digits, so i
    // = 3 gives amount 4.5 on "2024-03-03". Amount exceeds 30 only for i = 21 … 25, which the
    // query wizard test counts.
    for (int i = 1; i <= 25; ++i)
        orders.append(QStringLiteral("{ _id: %1, name: \"n%1\", amount: %2, when: "
                                     "ISODate(\"2024-03-%3T10:30:00Z\") }")
                          .arg(i)
                          .arg(i * 1.5)
                          .arg(i, 2, 10, QLatin1Char('0')));
    const QString reply =
        m->RunCommand(QStringLiteral("{ insert: \"orders\", documents: [ %1 ] }").arg(orders.join(QLatin1Char(','))));
    // The insert reply must report all 25 documents as "n":25; otherwise the suite records a
    // failure and goes on with what was written.
    if (!reply.contains(QLatin1String("\"n\":25")))
        ADD_FAILURE() << "seeding orders: " << reply.toStdString();
    // Two years of orders, alike but not the same (2024 has a field more).
    for (const int year : {2023, 2024}) {
        QStringList docs;
        for (int i = 1; i <= 12; ++i)
            docs.append(QStringLiteral("{ _id: %1, name: \"y%2-%1\", amount: %3, when: "
                                       "ISODate(\"%2-%4-01T08:00:00Z\")%5 }")
                            .arg(i)
                            .arg(year)
                            .arg(i + 0.25)
                            .arg(i, 2, 10, QLatin1Char('0'))
                            .arg(year == 2024 ? QStringLiteral(", coupon: \"C%1\"").arg(i) : QString()));
        m->RunCommand(QStringLiteral("{ insert: \"orders_%1\", documents: [ %2 ] }").arg(year).arg(docs.join(',')));
    }
    // A collection whose name holds a dot; its third document has no note, so the remark mapped
    // from note stays NULL for "c".
    m->RunCommand(QStringLiteral("{ insert: \"sales.2024\", documents: [ { _id: 1, name: \"a\", amount: 1.5, note: "
                                 "\"first\" }, { _id: 2, name: \"b\", amount: 2.5, note: \"second\" }, { _id: 3, "
                                 "name: \"c\", amount: 3.5 } ] }"));
    // The people table's columns spell the nested paths with "_" in place of the dots,
    // address.geo.lat becoming address_geo_lat, which is how automatic matching reads them.
    pg->Execute(QStringLiteral("create table win_wiz.people (name text, address_city text, address_geo_lat "
                               "double precision)"));
    // Document 1 nests geo inside address; document 2 has no address at all, so its flattened
    // columns stay empty.
    m->RunCommand(QStringLiteral("{ insert: \"people\", documents: [ { _id: 1, name: \"a\", address: { city: "
                                 "\"Bern\", geo: { lat: 46.95 } } }, { _id: 2, name: \"b\" } ] }"));
    // baskets is keyed on _id; document 1 holds an array of two items, the second with qty, and
    // document 2 has no items, so the child table gets rows for "a" only.
    pg->Execute(QStringLiteral("create table win_wiz.baskets (_id integer primary key, name text)"));
    m->RunCommand(QStringLiteral("{ insert: \"baskets\", documents: [ { _id: 1, name: \"a\", items: [ { sku: \"x\" "
                                 "}, { sku: \"y\", qty: 2 } ] }, { _id: 2, name: \"b\" } ] }"));
    // Twenty inserts of 1000 documents each, n running from 0 to 19999, give the Stop test 20000
    // documents, enough for a run still under way when it is interrupted.
    for (int chunk = 0; chunk < 20; ++chunk) {
        QStringList docs;
        for (int i = 0; i < 1000; ++i)
            docs.append(QStringLiteral("{ n: %1 }").arg(chunk * 1000 + i));
        m->RunCommand(QStringLiteral("{ insert: \"big\", documents: [ %1 ] }").arg(docs.join(QLatin1Char(','))));
    }
}

// Finds the wizard's page by its object name and then the named child of type T inside it; returns
// null when either is missing, which the callers use directly.
template <class T>
T* on(QWidget* wizard, const char* page, const char* name)
{
    QWidget* p = wizard->findChild<QWidget*>(QLatin1String(page));
    return p ? p->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Each test gets a fresh fixture; the mongo and target logons it passes to the forms come from
// windowdriver::WindowsFixture.
struct WizardServerTest : ::testing::Test, windowdriver::WindowsFixture {
    // The text of every message shown through TMessageService, in the order shown; tests look at
    // the first, the last or the whole list.
    QStringList messages;
    // A per-test choice of reply; when unset the handler presses Ok if the message offers it and
    // otherwise its default button.
    std::function<TMessageButton(const TMessage&)> answer;
    TMongoToDBSessionObjectFactory sessions;
    // The reader and writer factories are built over the fixture's connections and registered in
    // the constructor; the destructor unregisters them before the unique_ptrs free them.
    std::unique_ptr<TMongoConvertObjectFactory> readers;
    std::unique_ptr<TDBConvertObjectFactory> writers;
    // Holds the session files, logs and scripts a test writes; the directory goes away with the
    // fixture.
    QTemporaryDir dir;

    static void SetUpTestSuite() { seed(); }

    // The message handler is installed first, then the factories are made and registered, then the
    // tables runs fill are emptied; orders_2023 is dropped because the collections-to-tables test
    // has its run create it.
    WizardServerTest()
    {
        TMessageService::SetHandler([this](const TMessage& m) {
            messages.append(m.Text);
            if (answer)
                return answer(m);
            // Without an answer, Ok is pressed where offered, else the message's own default, so
            // questions with only Yes and No get their default.
            return m.Buttons.contains(TMessageButton::Ok) ? TMessageButton::Ok : m.DefaultButton;
        });
        readers = std::make_unique<TMongoConvertObjectFactory>(&mongo.GetConnection());
        writers = std::make_unique<TDBConvertObjectFactory>(&target.GetConnection());
        RegisterMongoSourceClasses(readers.get());
        RegisterTableDestClasses(&target, writers.get());
        windowdriver::PgConnection()->Execute(
            QStringLiteral("truncate win_wiz.orders, win_wiz.big, win_wiz.orders_all, win_wiz.sales"));
        windowdriver::PgConnection()->Execute(QStringLiteral("drop table if exists win_wiz.orders_2023"));
    }
    // Clears every global hook a test sets; the AskFileName lambdas capture locals of a test by
    // reference, so leaving one installed would hand the next test a dangling capture.
    ~WizardServerTest() override
    {
        TConvertSessionSaveLoadAgent::AskFileName = nullptr;
        RegisterMongoSourceClasses(nullptr);
        RegisterTableDestClasses(nullptr, nullptr);
        TMessageService::SetHandler(nullptr);
    }

    // The session factory must be set before logon; the logon itself is driven by
    // windowdriver::LogOnMainForm against kMongoDb.
    void LogOn(TMainForm& form)
    {
        form.SetSessionFactory(&sessions);
        ASSERT_TRUE(windowdriver::LogOnMainForm(form, kMongoDb));
    }

    // Source page → target page in schema win_wiz.
    static void ToTarget(QWidget* w, const char* sourcePage)
    {
        on<QPushButton>(w, sourcePage, "btnNext")->click();
        on<QComboBox>(w, "TSetTableDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
    }

    // The saved session as the README runs it: the logons the window wrote
    // into the file (no password there, Save Password being off), the
    // passwords from the environment.
    static void runOnItsOwn(const QString& sessionFile, const QString& logFile)
    {
        const IniFile ini(sessionFile);
        EXPECT_TRUE(ini.SectionExists(QStringLiteral("SourceDB")) && ini.SectionExists(QStringLiteral("TargetDB")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("SourceDB"), QStringLiteral("Password")), QString());
        EXPECT_EQ(ini.ReadString(QStringLiteral("TargetDB"), QStringLiteral("Password")), QString());
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The Mongo password is passed on from this process's own environment, the Postgres one
        // comes from ServerEnv.
        env.insert(QStringLiteral("TARNWELL_MONGO_PASSWORD"), qEnvironmentVariable("TARNWELL_MONGO_PASSWORD"));
        env.insert(QStringLiteral("TARNWELL_POSTGRES_PASSWORD"), ServerEnv("TARNWELL_PG_PASSWORD"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(TARNWELL_EXECUTABLE),
                  {QStringLiteral("session=") + sessionFile, QStringLiteral("logfile=") + logFile});
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitCode(), 0) << testsupport::ReadAll(logFile).toStdString();
    }

    static QStringList mappedColumns(QWidget* w)
    {
        QStringList columns;
        QAbstractItemModel* m = on<QTableView>(w, "TSetTableDlg", "grdFields")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            columns.append(m->index(r, 1).data().toString() + QLatin1String("->") + m->index(r, 2).data().toString());
        return columns;
    }
};

} // namespace

// "Embedded documents as columns" on the source page: the field map offers
// the fields of embedded documents by their path, the run fills them, and
// the saved session keeps the choice.
TEST_F(WizardServerTest, EmbeddedDocumentsAsColumnsFromTheSourcePage)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("people.uld"));
    // Save asks this lambda for a file name instead of opening a chooser, so the session lands in
    // the test's folder.
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    // The fixture's constructor does not empty people, so each test that fills it does.
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.people"));
    QStringList whole, mapped;
    // The callback runs when the wizard opens as a modal window; the trigger below opens it and
    // returns once the callback has closed it, so the captured values are checked after the
    // trigger.
    WhenModal([&](QWidget* w) {
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("people"));
        ToTarget(w, "TOpenMongoCollectionDlg");
        // First the map with embedded documents left as they are; then Back, the checkbox ticked
        // and forward again, so both maps come from one wizard.
        whole = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnBack")->click();
        on<QCheckBox>(w, "TOpenMongoCollectionDlg", "chkNestedColumns")->setChecked(true);
        ToTarget(w, "TOpenMongoCollectionDlg");
        EXPECT_EQ(on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText(), QStringLiteral("people"));
        mapped = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        // The click returns only after the run has finished, so the title checked next is the
        // output page's.
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs to the end
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        // Save before Close: with the session saved, Close has nothing to ask.
        on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
    whole.sort();
    // Without the checkbox the embedded document is a row with no target and its fields are not
    // offered.
    EXPECT_EQ(whole, (QStringList{"address->", "name->name"}));
    // The embedded document's fields stand under it, which is no column.
    EXPECT_EQ(mapped,
              (QStringList{"address->", QStringLiteral("\u2003city->address_city"),
                           QStringLiteral("\u2003geo_lat->address_geo_lat"), "name->name"}));
    // Document "b" has no address, so both flattened columns stay empty.
    EXPECT_EQ(rowsOf(QStringLiteral("select name, address_city, address_geo_lat from win_wiz.people order by name")),
              (QStringList{QStringLiteral("a|Bern|46.95"), QStringLiteral("b||")}));
    EXPECT_EQ(IniFile(sessionFile).ReadString(QStringLiteral("Convert"), QStringLiteral("Nested")),
              QStringLiteral("columns"));
}

// The field map chooses per embedded document or array: the address's
// fields become columns, shown under it, while the session reads the rest
// as JSON; what the user set on another row stays, and the saved session
// keeps the choice of that field alone.
TEST_F(WizardServerTest, EachEmbeddedDocumentIsChosenInTheFieldMap)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("people-forms.uld"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.people"));
    QStringList choices, mapped, whole;
    QString keptKey;
    bool readAsShown = false;
    QString nullIf;
    WhenModal([&](QWidget* w) {
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("people"));
        ToTarget(w, "TOpenMongoCollectionDlg");
        QTableView* grid = on<QTableView>(w, "TSetTableDlg", "grdFields");
        QAbstractItemModel* m = grid->model();
        // The ReadAs column is visible on this map, which holds an embedded document.
        readAsShown = !grid->isColumnHidden(TFieldMapModel::ReadAs);
        // Matches the Source cell's edit value rather than its shown text, which for rows under an
        // embedded document begins with an indent; returns -1 when no row has that source.
        const auto rowOf = [&](const QString& source) {
            for (int r = 0; r < m->rowCount(); ++r)
                if (m->index(r, TFieldMapModel::Source).data(Qt::EditRole).toString() == source)
                    return r;
            return -1;
        };
        // The choices are read before anything changes: the embedded document starts "as JSON",
        // and a plain field shows an empty choice.
        for (int r = 0; r < m->rowCount(); ++r)
            choices.append(m->index(r, TFieldMapModel::Source).data().toString() + QLatin1Char('=')
                           + m->index(r, TFieldMapModel::ReadAs).data().toString());
        // A NULLIF set on another row, read back after the address changes, shows that changing
        // one row's reading keeps the rest of the map.
        m->setData(m->index(rowOf(QStringLiteral("name")), TFieldMapModel::NullIf), QStringLiteral("n/a"));
        // The target's choices stay as the user set them.
        auto* loadType = on<QComboBox>(w, "TSetTableDlg", "cbbLoadType");
        auto* key = on<QComboBox>(w, "TSetTableDlg", "cbbUpdateKey");
        // Upsert with key "name" is set before the change so the test can see whether the key
        // survives the map being rebuilt.
        loadType->setCurrentText(QStringLiteral("Upsert"));
        key->setEditText(QStringLiteral("name"));
        const auto choose = [&](const QString& form) {
            m->setData(m->index(rowOf(QStringLiteral("address")), TFieldMapModel::ReadAs), form);
        };
        choose(QStringLiteral("as columns"));
        // Lets any queued reaction to the change run before the map is read.
        QCoreApplication::processEvents();
        mapped = mappedColumns(w);
        nullIf = m->index(rowOf(QStringLiteral("name")), TFieldMapModel::NullIf).data().toString();
        // Back to JSON: the address's columns are gone, not left as fields.
        choose(QStringLiteral("as JSON"));
        QCoreApplication::processEvents();
        whole = mappedColumns(w);
        keptKey = key->currentText();
        // Back to Append and the address unticked before the last choice, so the run fills the
        // flattened columns without an address row of its own.
        loadType->setCurrentText(QStringLiteral("Append"));
        m->setData(m->index(rowOf(QStringLiteral("address")), TFieldMapModel::Include), Qt::Unchecked,
                   Qt::CheckStateRole);
        // A choice still in its editor counts when Next is pressed.
        choose(QStringLiteral("as columns"));
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs to the end
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Convert")) << messages.join("\n").toStdString();
        on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
    EXPECT_TRUE(readAsShown);
    choices.sort();
    // Sorted, "address=as JSON" comes before "name=", the plain field with no choice.
    EXPECT_EQ(choices, (QStringList{"address=as JSON", "name="}));
    EXPECT_EQ(mapped,
              (QStringList{"address->", QStringLiteral("\u2003city->address_city"),
                           QStringLiteral("\u2003geo_lat->address_geo_lat"), "name->name"}));
    EXPECT_EQ(nullIf, QStringLiteral("n/a"));
    EXPECT_EQ(whole, (QStringList{"address->", "name->name"}));
    EXPECT_EQ(keptKey, QStringLiteral("name"));
    EXPECT_EQ(rowsOf(QStringLiteral("select name, address_city, address_geo_lat from win_wiz.people order by name")),
              (QStringList{QStringLiteral("a|Bern|46.95"), QStringLiteral("b||")}));
    const IniFile saved(sessionFile);
    // The session records the form per field as "address:columns" and has no whole-collection
    // Nested value.
    EXPECT_EQ(saved.ReadString(QStringLiteral("Convert"), QStringLiteral("FieldForms")),
              QStringLiteral("address:columns"));
    EXPECT_FALSE(saved.ValueExists(QStringLiteral("Convert"), QStringLiteral("Nested")));
}

// "Arrays as child tables" on the source page: the field map offers the
// _id and no array, the run fills the child table it makes, and the saved
// session keeps the choice.
TEST_F(WizardServerTest, ArraysAsChildTablesFromTheSourcePage)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("baskets.uld"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    QStringList mapped;
    QString childTables;
    QStringList keys;
    WhenModal([&](QWidget* w) {
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("baskets"));
        // Ticked before going to the target, so the target page's map already treats arrays as
        // child tables.
        on<QCheckBox>(w, "TOpenMongoCollectionDlg", "chkArraysTables")->setChecked(true);
        ToTarget(w, "TOpenMongoCollectionDlg");
        // The designer of a new table shows the child table the run will
        // make, and keys the table on the _id it references.
        WhenModal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
                ASSERT_NE(dialog, nullptr);
                auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("pcTable"));
                EXPECT_TRUE(
                    tabs->isTabVisible(tabs->indexOf(dialog->findChild<QWidget*>(QStringLiteral("tsChildTables")))));
                childTables = dialog->findChild<QPlainTextEdit*>(QStringLiteral("memChildTables"))->toPlainText();
                QAbstractItemModel* columns = dialog->findChild<QTableView*>(QStringLiteral("grdColumns"))->model();
                // Column 4 of the designer's column grid holds the key tick; column 0 the column
                // name.
                for (int r = 0; r < columns->rowCount(); ++r)
                    if (columns->index(r, 4).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                        keys.append(columns->index(r, 0).data().toString());
                // Cancel leaves the designer without creating anything; the run makes the child
                // table itself.
                dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            },
            w);
        on<QToolButton>(w, "TSetTableDlg", "btnNewTable")->click();
        EXPECT_EQ(on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText(), QStringLiteral("baskets"));
        mapped = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs to the end
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
    // The child table is named after the collection and the array field, with _id, an ord column
    // and then the items' fields.
    EXPECT_EQ(childTables, QStringLiteral("baskets_items (_id, ord, sku, qty)"));
    EXPECT_EQ(keys, QStringList{QStringLiteral("_id")});
    mapped.sort();
    EXPECT_EQ(mapped, (QStringList{"_id->_id", "items->(child table)", "name->name"}));
    // ord counts from 0 in array order, and the first item has no qty, so "a|0|x|" ends empty.
    EXPECT_EQ(rowsOf(QStringLiteral("select b.name, i.ord, i.sku, i.qty from win_wiz.baskets b join "
                                    "win_wiz.baskets_items i using (_id) order by 1, 2")),
              (QStringList{QStringLiteral("a|0|x|"), QStringLiteral("a|1|y|2")}));
    EXPECT_EQ(IniFile(sessionFile).ReadString(QStringLiteral("Convert"), QStringLiteral("Arrays")),
              QStringLiteral("tables"));
}

// The same choice on the collections page of a set: every item reads its
// embedded documents as columns, and the saved session keeps it.
TEST_F(WizardServerTest, SetPageReadsEmbeddedDocumentsAsColumns)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("people.ula"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.people"));
    QString fields;
    WhenModal([&](QWidget* w) {
        QAbstractItemModel* list = on<QTableView>(w, "TSourceMongoCollectionListDlg", "grdCollectionList")->model();
        // Select None then ticking people alone leaves one item, which is row 0 of the item map
        // read below.
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnSelectNone")->click();
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 1).data().toString() == QLatin1String("people"))
                list->setData(list->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        on<QCheckBox>(w, "TSourceMongoCollectionListDlg", "chkNestedColumns")->setChecked(true);
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnNext")->click();
        // Append keeps the rows the run writes beside whatever people holds; the test emptied it
        // first.
        on<QComboBox>(w, "TSelectDestDBSchemaDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        on<QRadioButton>(w, "TSelectDestDBSchemaDlg", "rbAppend")->setChecked(true);
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();
        // An ASSERT inside the callback leaves only the callback.
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Map"));
        // Column 3 of the item map describes the item's fields; with no map edited it reads "by
        // name".
        fields = on<QTableView>(w, "TItemMapDlg", "grdTables")->model()->index(0, 3).data().toString();
        on<QPushButton>(w, "TItemMapDlg", "btnNext")->click();
        on<QPushButton>(w, "TSimpleSummaryDlg", "btnNext")->click(); // runs
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        on<QPushButton>(w, "TOutputAllDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputAllDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTables"))->trigger();
    EXPECT_EQ(fields, QStringLiteral("by name"));
    EXPECT_EQ(rowsOf(QStringLiteral("select name, address_city, address_geo_lat from win_wiz.people order by name")),
              (QStringList{QStringLiteral("a|Bern|46.95"), QStringLiteral("b||")}));
    EXPECT_EQ(IniFile(sessionFile).ReadString(QStringLiteral("Convert"), QStringLiteral("Nested")),
              QStringLiteral("columns"));
}

TEST_F(WizardServerTest, CollectionToTableRunSaveReopenAndCommandLine)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("orders.uld"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };

    QStringList mapped;
    QString status, firstLine, percent;
    bool upsertShowsKey = false;
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Source"));
        // Next with no collection chosen is refused with a message, and that message is the first
        // this test sees.
        on<QPushButton>(w, "TOpenMongoCollectionDlg", "btnNext")->click();
        EXPECT_EQ(messages.value(0), QStringLiteral("choice or input collection name"));

        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("orders"));
        // Choosing a collection fills the preview with its first documents, "n1" among them.
        EXPECT_EQ(on<QLabel>(w, "TOpenMongoCollectionDlg", "lblRows")->text(), QStringLiteral("First 10 Records"));
        EXPECT_TRUE(on<QPlainTextEdit>(w, "TOpenMongoCollectionDlg", "memJson")->toPlainText().contains("\"n1\""));

        ToTarget(w, "TOpenMongoCollectionDlg");
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Target"));
        // The collection's table is proposed and the field map fills.
        EXPECT_EQ(on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText(), QStringLiteral("orders"));
        mapped = mappedColumns(w);

        // What the user set in the grid stays while other choices on the page change.
        QAbstractItemModel* grid = on<QTableView>(w, "TSetTableDlg", "grdFields")->model();
        // The first row is unticked before the load type and key change, and must still be
        // unticked afterwards.
        grid->setData(grid->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
        auto* loadType = on<QComboBox>(w, "TSetTableDlg", "cbbLoadType");
        loadType->setCurrentText(QStringLiteral("Upsert"));
        upsertShowsKey = on<QComboBox>(w, "TSetTableDlg", "cbbUpdateKey")->isVisible();
        // A key typed and then cleared leaves Upsert with no key for the Next below.
        on<QComboBox>(w, "TSetTableDlg", "cbbUpdateKey")->setEditText(QStringLiteral("n"));
        on<QComboBox>(w, "TSetTableDlg", "cbbUpdateKey")->setEditText(QString());
        EXPECT_EQ(grid->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        grid->setData(grid->index(0, 0), Qt::Checked, Qt::CheckStateRole);
        // Upsert without a key is refused with "select update key", and the wizard stays on
        // Target.
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        EXPECT_EQ(messages.last(), QStringLiteral("select update key"));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Target"));
        // Append hides the key box again, and Next goes through.
        loadType->setCurrentText(QStringLiteral("Append"));
        EXPECT_FALSE(on<QComboBox>(w, "TSetTableDlg", "cbbUpdateKey")->isVisible());

        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Summary"));
        EXPECT_TRUE(on<QPlainTextEdit>(w, "TPreviewSummaryDlg", "memSummary")->toPlainText().startsWith("From : "));
        // Two parallel workers, saved into the session as Parallel = 2.
        on<QSpinBox>(w, "TPreviewSummaryDlg", "edtParallel")->setValue(2);
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs to the end
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        status = on<QLabel>(w, "TOutputDlg", "lblMessage")->text();
        percent = on<QLabel>(w, "TOutputDlg", "lblPercent")->text();
        // The output's first line, the text before the first newline.
        firstLine = on<QPlainTextEdit>(w, "TOutputDlg", "memOutput")->toPlainText().section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(on<QPushButton>(w, "TOutputDlg", "btnView")->isEnabled());

        on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
        EXPECT_TRUE(QFile::exists(sessionFile));
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click(); // saved: nothing to ask
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();

    EXPECT_TRUE(upsertShowsKey);
    // In the order the documents hold the fields.
    mapped.sort();
    EXPECT_EQ(mapped, (QStringList{"amount->amount", "name->name", "when->when"}));
    EXPECT_EQ(firstLine, QStringLiteral("Converting..."));
    // The status counts all 25 documents, padded with spaces before "Elapsed:".
    EXPECT_TRUE(status.startsWith(QStringLiteral("25 records,    Elapsed: "))) << status.toStdString();
    EXPECT_EQ(percent, QStringLiteral("100 %"));
    EXPECT_FALSE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("Save changed session now?")));
    const QString rowsSql = QStringLiteral("select name, amount, \"when\" from win_wiz.orders order by amount");
    const QStringList wizardRows = rowsOf(rowsSql);
    ASSERT_EQ(wizardRows.size(), 25);
    // Ordered by amount, n1 with 1.5 comes first, its ISODate shown as the timestamp 2024-03-01
    // 10:30:00.
    EXPECT_EQ(wizardRows.first(), QStringLiteral("n1|1.5|2024-03-01 10:30:00"));

    // The file lists the chosen fields in another order than the documents
    // do (as a file from another run may): each field keeps its column.
    {
        IniFile ini(sessionFile);
        const QString s = QStringLiteral("Convert");
        for (const char* key : {"Columns", "SelectedColumnNames", "DestFields"}) {
            QStringList parts = ini.ReadString(s, QLatin1String(key)).split(QLatin1Char('|'));
            std::reverse(parts.begin(), parts.end());
            ini.WriteString(s, QLatin1String(key), parts.join(QLatin1Char('|')));
        }
    }
    // Parallel is read back from the rewritten file to show the worker count was saved.
    EXPECT_EQ(IniFile(sessionFile).ReadString(QStringLiteral("Convert"), QStringLiteral("Parallel")),
              QStringLiteral("2"));
    // Reopened: the summary first, every page filled from the file.
    int workers = 0;
    QString title, schema, table;
    QStringList reopened;
    QString collection;
    // The form asks this lambda for the session to open in place of a file dialog.
    form.ChooseSessionFile = [&](const QString&) { return sessionFile; };
    WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        workers = on<QSpinBox>(w, "TPreviewSummaryDlg", "edtParallel")->value();
        // Back from the summary to the target page and on to the source page, reading each as it
        // was filled from the file.
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnBack")->click();
        schema = on<QComboBox>(w, "TSetTableDlg", "cbbDestSchema")->currentText();
        table = on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText();
        reopened = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnBack")->click();
        collection = on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->currentText();
        on<QPushButton>(w, "TOpenMongoCollectionDlg", "btnCancel")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTableSession"))->trigger();
    EXPECT_EQ(title, QStringLiteral("Summary"));
    EXPECT_EQ(workers, 2);
    EXPECT_EQ(schema, QStringLiteral("win_wiz"));
    EXPECT_EQ(table, QStringLiteral("orders"));
    reopened.sort();
    // Despite the reversed lists every field keeps its column, so the reopened map matches the one
    // the wizard built.
    EXPECT_EQ(reopened, mapped);
    EXPECT_EQ(collection, QStringLiteral("orders"));

    // The same session unattended puts in the same rows.
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.orders"));
    mongo.GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    mongo.GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("SourceDB"));
    target.GetLogon().GetLogonOption().SavePassword = true; // the run takes its password from the file
    target.GetLogon().GetLogonOption().SaveToIniFile(sessionFile, QStringLiteral("TargetDB"));
    // Started without setting an environment, so the run depends on the passwords just written
    // into the session.
    QProcess run;
    run.start(QStringLiteral(TARNWELL_EXECUTABLE),
              {QStringLiteral("session=") + sessionFile, QStringLiteral("logfile=") + dir.filePath("cli.log")});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << testsupport::ReadAll(dir.filePath("cli.log")).toStdString();
    // The rows match those the wizard put in, compared in amount order.
    EXPECT_EQ(rowsOf(rowsSql), wizardRows);
}

TEST_F(WizardServerTest, QueryWizardNeedsItsRunAndCreatesItsTable)
{
    TMainForm form(mongo, target);
    LogOn(form);
    QStringList mapped;
    QString createdTable;
    // No to saving the session, so Close ends without writing a file; every other message gets Ok.
    answer = [](const TMessage& m) {
        return m.Text.startsWith(QLatin1String("Save changed session now?")) ? TMessageButton::No : TMessageButton::Ok;
    };
    WhenModal([&](QWidget* w) {
        auto* query = on<QsciScintilla>(w, "TOpenMongoQueryDlg", "edtQuery");
        query->setText(QStringLiteral("db.orders.find({ amount: { $gt: 30 } })"));
        // Next before the query has run is refused with "Please Run Query." as the first message.
        on<QPushButton>(w, "TOpenMongoQueryDlg", "btnNext")->click();
        EXPECT_EQ(messages.value(0), QStringLiteral("Please Run Query."));
        // Running the query shows 5 documents, those with amount over 30.
        on<QPushButton>(w, "TOpenMongoQueryDlg", "btnShowData")->click();
        EXPECT_EQ(on<QLabel>(w, "TOpenMongoQueryDlg", "lblRows")->text(), QStringLiteral("5 Records"));
        // Editing the text throws the result away: the map never comes from an older query.
        query->setText(QStringLiteral("db.orders.find({ amount: { $gt: 30 } }) "));
        on<QPushButton>(w, "TOpenMongoQueryDlg", "btnNext")->click();
        // The trailing space changed the text, so Next is refused again; this is the second
        // message.
        EXPECT_EQ(messages.value(1), QStringLiteral("Please Run Query."));
        on<QPushButton>(w, "TOpenMongoQueryDlg", "btnShowData")->click();

        ToTarget(w, "TOpenMongoQueryDlg");
        EXPECT_EQ(on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText(), QStringLiteral("orders"));
        // A new table from the target page, made from the query's fields.
        WhenModal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<TCreateTableDlg*>(modal);
                ASSERT_NE(dialog, nullptr);
                dialog->ShowResult = [](const QString&, const QString&) {};
                dialog->findChild<QLineEdit*>(QStringLiteral("edtTableName"))->setText(QStringLiteral("big_orders"));
                dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            },
            w);
        on<QToolButton>(w, "TSetTableDlg", "btnNewTable")->click();
        // The new table becomes the target table, and the map is built against it.
        createdTable = on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText();
        mapped = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click(); // asks; No closes
    });
    form.findChild<QAction*>(QStringLiteral("actQueryToTable"))->trigger();
    EXPECT_EQ(createdTable, QStringLiteral("big_orders"));
    mapped.sort();
    EXPECT_EQ(mapped, (QStringList{"amount->amount", "name->name", "when->when"}));
    // Close asked to save the changed session, and the answer above refused.
    EXPECT_TRUE(messages.join(QLatin1Char('\n')).contains(QStringLiteral("Save changed session now?")));
    // amount = 1.5 × i > 30 for i = 21 … 25
    EXPECT_EQ(countOf(QStringLiteral("big_orders")), 5);
}

TEST_F(WizardServerTest, StopLeavesStoppedLinesAndAConsistentTable)
{
    TMainForm form(mongo, target);
    LogOn(form);
    QString memo, status;
    // No to saving, Yes to any question offering Yes (the stop question among them), Ok to the
    // rest.
    answer = [](const TMessage& m) {
        if (m.Text.startsWith(QLatin1String("Save changed session now?")))
            return TMessageButton::No;
        return m.Buttons.contains(TMessageButton::Yes) ? TMessageButton::Yes : TMessageButton::Ok;
    };
    bool openAfterClose = false;
    WhenModal([&](QWidget* w) {
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("big"));
        ToTarget(w, "TOpenMongoCollectionDlg");
        EXPECT_EQ(on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->currentText(), QStringLiteral("big"));
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        // Once the run is under way (the loop lets the window work), closing
        // the window asks to stop the run first, stops it and keeps the window.
        auto* bar = on<QProgressBar>(w, "TOutputDlg", "pbConvert");
        auto* stop = on<QPushButton>(w, "TOutputDlg", "btnStop");
        // Polls every 2 ms while the run works; once the bar has reached 2000 and Stop is enabled
        // it stops polling, closes the window and records whether the window is still shown.
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (bar->value() >= 2000 && stop->isEnabled()) {
                poll.stop();
                w->close();
                openAfterClose = w->isVisible();
            }
        });
        poll.start();
        // This click returns only when the run has ended, here by being stopped; the timer fires
        // while it waits.
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click();
        memo = on<QPlainTextEdit>(w, "TOutputDlg", "memOutput")->toPlainText();
        status = on<QLabel>(w, "TOutputDlg", "lblMessage")->text();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
    EXPECT_TRUE(openAfterClose);
    EXPECT_TRUE(messages.contains(QStringLiteral("The conversion is still running. Stop it?")));
    // The run's own line and the window's.
    EXPECT_TRUE(memo.contains(QStringLiteral("\nStopped\nStopped\n"))) << memo.toStdString();
    // The status's first word is the record count; it must lie strictly between 0 and 20000,
    // showing the run was stopped part way.
    const int reported = status.section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_GT(reported, 0) << status.toStdString();
    EXPECT_LT(reported, 20000) << status.toStdString();
    // The table holds exactly the reported count, so the stop left no rows beyond those reported.
    EXPECT_EQ(countOf(QStringLiteral("big")), reported);
}

// What a keyboard user meets on each step: the focus in the step's first
// field, Tab through the fields top to bottom and then the buttons, and
// Enter pressing Next.
TEST_F(WizardServerTest, KeyboardPathThroughTheSteps)
{
    TMainForm form(mongo, target);
    LogOn(form);
    // Waits for the page to show, keeps its fields in reading order that are shown and enabled,
    // and checks that the first has the focus and the page's default button is the default.
    const auto checkStep = [](QWidget* w, const char* pageName) {
        auto* page = w->findChild<TWizardDlg*>(QLatin1String(pageName));
        ASSERT_NE(page, nullptr) << pageName;
        ASSERT_TRUE(windowdriver::WaitFor([&] { return page->isVisible(); })) << pageName;
        const QList<QWidget*> fields = page->FieldsInReadingOrder();
        QList<QWidget*> shown;
        for (QWidget* f : fields)
            if (f->isVisibleTo(page) && f->isEnabled())
                shown.append(f);
        ASSERT_FALSE(shown.isEmpty()) << pageName;
        EXPECT_EQ(w->focusWidget(), shown.first()) << pageName;
        EXPECT_TRUE(page->DefaultButton()->isDefault()) << pageName;
        // Tab from the first field: every field, never back up the page, then the buttons.
        QList<QWidget*> visited;
        // A widget's top edge in the page's coordinates, used to compare positions down the page.
        const auto topOf = [page](QWidget* f) { return f->mapTo(page, QPoint(0, 0)).y(); };
        // Walks the focus chain from the first field, at most shown.size() + 3 visits, skipping
        // widgets that are hidden, disabled, not reached by Tab, or neither a field nor a push
        // button.
        for (QWidget* f = shown.first(); f && visited.size() < shown.size() + 3; f = f->nextInFocusChain()) {
            if (!f->isVisibleTo(page) || !f->isEnabled() || !(f->focusPolicy() & Qt::TabFocus)
                || !(fields.contains(f) || qobject_cast<QPushButton*>(f)))
                continue;
            // Between two fields, the later one's bottom must not lie above the earlier one's top,
            // so Tab never climbs the page.
            if (!visited.isEmpty() && fields.contains(f) && fields.contains(visited.last())) {
                EXPECT_GE(topOf(f) + f->height(), topOf(visited.last()))
                    << pageName << ": " << f->objectName().toStdString() << " above "
                    << visited.last()->objectName().toStdString();
            }
            visited.append(f);
        }
        ASSERT_GE(visited.size(), shown.size()) << pageName;
        // The first visits are the shown fields in reading order, and the next is a push button.
        EXPECT_EQ(visited.mid(0, shown.size()), shown) << pageName;
        EXPECT_TRUE(qobject_cast<QPushButton*>(visited.value(shown.size()))) << pageName;
    };
    QStringList titles;
    WhenModal([&](QWidget* w) {
        checkStep(w, "TOpenMongoCollectionDlg");
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("orders"));
        // Return on the focused field presses Next, so the title becomes Target.
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        titles.append(w->windowTitle());
        checkStep(w, "TSetTableDlg");
        on<QComboBox>(w, "TSetTableDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        // Every caption of the field map is whole.
        QHeaderView* header = on<QTableView>(w, "TSetTableDlg", "grdFields")->horizontalHeader();
        // Each shown header section must be at least as wide as its caption's text.
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QString caption = header->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption))
                << caption.toStdString();
        }
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        titles.append(w->windowTitle());
        checkStep(w, "TPreviewSummaryDlg");
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnCancel")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Target"), QStringLiteral("Summary")}));

    // The steps of the collections-to-tables wizard, from its menu entry.
    titles.clear();
    WhenModal([&](QWidget* w) {
        // The collections-to-tables wizard starts on its collection list; Return moves on from the
        // first two steps, and the item map step is left with a click on Next.
        checkStep(w, "TSourceMongoCollectionListDlg");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        titles.append(w->windowTitle());
        checkStep(w, "TSelectDestDBSchemaDlg");
        on<QComboBox>(w, "TSelectDestDBSchemaDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        titles.append(w->windowTitle());
        checkStep(w, "TItemMapDlg");
        on<QPushButton>(w, "TItemMapDlg", "btnNext")->click();
        titles.append(w->windowTitle());
        checkStep(w, "TSimpleSummaryDlg");
        on<QPushButton>(w, "TSimpleSummaryDlg", "btnCancel")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTables"))->trigger();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Target"), QStringLiteral("Map"), QStringLiteral("Summary")}))
        << messages.join(QLatin1Char('\n')).toStdString();
}

// Similar collections into one table, one of whose documents hold more of
// the embedded document than the other's: read as columns, the field map
// offers the fields of both; read as JSON again, none of them is left as a
// field; the run fills each column from the collection that has it.
TEST_F(WizardServerTest, SimilarCollectionsChooseHowAFieldIsRead)
{
    auto m = windowdriver::MongoConnection(kMongoDb);
    // Two collections made here: homes_b's address has zip as well as city; both are dropped after
    // the wizard closes.
    m->RunCommand(QStringLiteral("{ insert: \"homes_a\", documents: [ { _id: 1, name: \"a\", address: { city: "
                                 "\"Oslo\" } } ] }"));
    m->RunCommand(QStringLiteral("{ insert: \"homes_b\", documents: [ { _id: 1, name: \"b\", address: { city: "
                                 "\"Bergen\", zip: \"5003\" } } ] }"));
    // homes is made for this test; the next suite's seed drops it with the schema.
    windowdriver::PgConnection()->Execute(
        QStringLiteral("create table win_wiz.homes (name text, address_city text, address_zip text)"));
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("homes.uls"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    QStringList asColumns, asJson;
    WhenModal([&](QWidget* w) {
        QAbstractItemModel* list = on<QTableView>(w, "TSourceMongoCollectionListDlg", "grdCollectionList")->model();
        // Ticks exactly the collections whose names start with "homes_" and unticks the rest.
        for (int r = 0; r < list->rowCount(); ++r)
            list->setData(list->index(r, 0),
                          list->index(r, 1).data().toString().startsWith(QLatin1String("homes_")) ? Qt::Checked
                                                                                                  : Qt::Unchecked,
                          Qt::CheckStateRole);
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Target")) << messages.join("\n").toStdString();
        on<QComboBox>(w, "TSetTableDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->setCurrentText(QStringLiteral("homes"));
        QAbstractItemModel* grid = on<QTableView>(w, "TSetTableDlg", "grdFields")->model();
        // Sets the reading on every row whose source is address, then lets queued reactions run
        // before the map is read.
        const auto choose = [&](const QString& form) {
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->index(r, TFieldMapModel::Source).data(Qt::EditRole).toString() == QLatin1String("address"))
                    grid->setData(grid->index(r, TFieldMapModel::ReadAs), form);
            QCoreApplication::processEvents();
        };
        choose(QStringLiteral("as columns"));
        asColumns = mappedColumns(w);
        choose(QStringLiteral("as JSON"));
        asJson = mappedColumns(w);
        choose(QStringLiteral("as columns"));
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Summary")) << messages.join("\n").toStdString();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs both items
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Convert")) << messages.join("\n").toStdString();
        on<QPushButton>(w, "TOutputAllDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputAllDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTable"))->trigger();
    m->RunCommand(QStringLiteral("{ drop: \"homes_a\" }"));
    m->RunCommand(QStringLiteral("{ drop: \"homes_b\" }"));
    asColumns.sort();
    // As columns, city stands indented under address while zip, which only homes_b has, is its own
    // row address_zip.
    EXPECT_EQ(asColumns,
              (QStringList{"address->", "address_zip->address_zip", "name->name",
                           QStringLiteral("\u2003city->address_city")}));
    asJson.sort();
    EXPECT_EQ(asJson, (QStringList{"address->", "name->name"}));
    // Oslo's document has no zip, so its address_zip stays empty.
    EXPECT_EQ(rowsOf(QStringLiteral("select name, address_city, address_zip from win_wiz.homes order by name")),
              (QStringList{QStringLiteral("a|Oslo|"), QStringLiteral("b|Bergen|5003")}));
}

// Two years of orders into one table: the collection list, the one table,
// a bar per item and one for the run, the saved session reopened and run
// unattended with the same rows.
TEST_F(WizardServerTest, SimilarCollectionsIntoOneTable)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("years.uls"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    QStringList listed, mapped;
    QString batchStatus, caption;
    int batchPosition = -1, batchMaximum = -1;
    WhenModal([&](QWidget* w) {
        auto* grid = on<QTableView>(w, "TSourceMongoCollectionListDlg", "grdCollectionList");
        ASSERT_NE(grid, nullptr);
        QAbstractItemModel* list = grid->model();
        for (int r = 0; r < list->rowCount(); ++r) {
            // Every collection is listed and ticked when the page opens.
            listed.append(list->index(r, 1).data().toString());
            EXPECT_EQ(list->index(r, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked)) << r;
        }
        // With nothing ticked, Next is refused with "Please select items." and the page stays.
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnSelectNone")->click();
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnNext")->click();
        EXPECT_EQ(messages.value(0), QStringLiteral("Please select items."));
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Source"));
        // Ticks the two orders_ collections, leaving the rest unticked.
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 1).data().toString().startsWith(QLatin1String("orders_")))
                list->setData(list->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Target"));
        on<QComboBox>(w, "TSetTableDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        on<QComboBox>(w, "TSetTableDlg", "cbbDestTable")->setCurrentText(QStringLiteral("orders_all"));
        on<QComboBox>(w, "TSetTableDlg", "cbbLoadType")->setCurrentText(QStringLiteral("Append"));
        mapped = mappedColumns(w);
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Summary"));
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click(); // runs both items
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        auto* batch = on<QProgressBar>(w, "TOutputAllDlg", "pbBatch");
        batchPosition = batch->value();
        batchMaximum = batch->maximum();
        batchStatus = on<QLabel>(w, "TOutputAllDlg", "lblBatchMessage")->text();
        caption = on<QPushButton>(w, "TOutputAllDlg", "btnView")->text();
        on<QPushButton>(w, "TOutputAllDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputAllDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTable"))->trigger();

    EXPECT_TRUE(listed.contains(QStringLiteral("orders_2023")) && listed.contains(QStringLiteral("orders_2024")))
        << listed.join(',').toStdString();
    // coupon is only in the 2024 documents: offered and mapped all the same.
    mapped.sort();
    EXPECT_EQ(mapped, (QStringList{"amount->amount", "coupon->coupon", "name->name", "when->when"}));
    // The batch bar has one step per collection, 2 here, and stands at 2 after the run.
    EXPECT_EQ(batchMaximum, 2);
    EXPECT_EQ(batchPosition, 2);
    EXPECT_TRUE(batchStatus.startsWith(QStringLiteral("2 collections / 2 collections"))) << batchStatus.toStdString();
    // 24 records: 12 from each year.
    EXPECT_TRUE(batchStatus.endsWith(QStringLiteral("Total Records: 24"))) << batchStatus.toStdString();
    EXPECT_EQ(caption, QStringLiteral("View"));
    const QString rowsSql =
        QStringLiteral("select name, amount, \"when\", coalesce(coupon, '-') from win_wiz.orders_all order by name");
    const QStringList wizardRows = rowsOf(rowsSql);
    ASSERT_EQ(wizardRows.size(), 24);
    // Ordered by name as text, "y2023-1" comes first and "y2024-9" last, since "y2024-10" …
    // "y2024-12" sort before "y2024-2".
    EXPECT_EQ(wizardRows.first(), QStringLiteral("y2023-1|1.25|2023-01-01 08:00:00|-"));
    EXPECT_EQ(wizardRows.last(), QStringLiteral("y2024-9|9.25|2024-09-01 08:00:00|C9"));

    // Reopened at its summary: the list ticks the two years only.
    QStringList ticked;
    QString title;
    // The reopened wizard opens at its summary; Back twice reaches the collection list.
    WhenModal([&](QWidget* w) {
        title = w->windowTitle();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnBack")->click();
        on<QPushButton>(w, "TSetTableDlg", "btnBack")->click();
        QAbstractItemModel* list = on<QTableView>(w, "TSourceMongoCollectionListDlg", "grdCollectionList")->model();
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked)
                ticked.append(list->index(r, 1).data().toString());
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnCancel")->click();
    });
    // Set before the trigger; the callback registered above runs only when the trigger opens the
    // wizard.
    form.ChooseSessionFile = [&](const QString&) { return sessionFile; };
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTableSession"))->trigger();
    EXPECT_EQ(title, QStringLiteral("Summary"));
    EXPECT_EQ(ticked, (QStringList{"orders_2023", "orders_2024"}));

    // Unattended, the same rows.
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.orders_all"));
    runOnItsOwn(sessionFile, dir.filePath("years.log"));
    EXPECT_EQ(rowsOf(rowsSql), wizardRows);
}

// Collections to their own tables: one matched by name ("sales.2024" to
// sales) with a field map edited by hand, one made by the run; the edited
// map survives schema changes that leave its table alone, is asked about
// before one that would not, and survives saving, reopening and an
// unattended run.
TEST_F(WizardServerTest, CollectionsToTablesMapsCreatesAndKeepsEditedMaps)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("all.ula"));
    TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return sessionFile; };
    QStringList asked;
    // Records and refuses each question whether to map the fields by name to another table; the
    // rest gets Ok or the default.
    answer = [&](const TMessage& m) {
        if (m.Text.contains(QLatin1String("Map them by name to"))) {
            asked.append(m.Text);
            return TMessageButton::No;
        }
        return m.Buttons.contains(TMessageButton::Ok) ? TMessageButton::Ok : m.DefaultButton;
    };
    // Reads one cell of the item map as its shown text.
    const auto cell = [](QWidget* w, int row, int column) {
        return on<QTableView>(w, "TItemMapDlg", "grdTables")->model()->index(row, column).data().toString();
    };
    QStringList tablesListed, pairs, fieldsTexts, afterRun, results;
    QString viewCaption, batchStatus, schemaTitle;
    WhenModal([&](QWidget* w) {
        QAbstractItemModel* list = on<QTableView>(w, "TSourceMongoCollectionListDlg", "grdCollectionList")->model();
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnSelectNone")->click();
        // Ticks orders_2023, which has no table, and sales.2024, which is matched to sales by
        // name.
        for (int r = 0; r < list->rowCount(); ++r) {
            const QString name = list->index(r, 1).data().toString();
            if (name == QLatin1String("orders_2023") || name == QLatin1String("sales.2024"))
                list->setData(list->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        }
        on<QPushButton>(w, "TSourceMongoCollectionListDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Target"));
        on<QComboBox>(w, "TSelectDestDBSchemaDlg", "cbbDestSchema")->setCurrentText(QStringLiteral("win_wiz"));
        QAbstractItemModel* tables = on<QTableView>(w, "TSelectDestDBSchemaDlg", "grdTableList")->model();
        for (int r = 0; r < tables->rowCount(); ++r)
            tablesListed.append(tables->index(r, 0).data().toString());
        on<QRadioButton>(w, "TSelectDestDBSchemaDlg", "rbAppend")->setChecked(true);
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Map"));

        auto* grid = on<QTableView>(w, "TItemMapDlg", "grdTables");
        QAbstractItemModel* map = grid->model();
        ASSERT_EQ(map->rowCount(), 2);
        for (int r = 0; r < map->rowCount(); ++r)
            pairs.append(cell(w, r, 1) + QLatin1String("->") + cell(w, r, 2));
        // The row order is not fixed, so the row of orders_2023, whose table is still to be made,
        // is found first and sales is the other.
        const int made = cell(w, 0, 1) == QLatin1String("orders_2023") ? 0 : 1;
        const int sales = 1 - made;
        // The Fields of a table still to be made: only the message.
        grid->setCurrentIndex(map->index(made, 3));
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(messages.last(), QStringLiteral("You need choice a destination item before config fields."));
        // Map Fields for sales: note goes to remark.
        WhenModal(
            [&](QWidget* dialog) {
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Map Fields"));
                QAbstractItemModel* fields = dialog->findChild<QTableView*>(QStringLiteral("grdFields"))->model();
                for (int r = 0; r < fields->rowCount(); ++r)
                    if (fields->index(r, 1).data().toString() == QLatin1String("note"))
                        fields->setData(fields->index(r, 2), QStringLiteral("remark"), Qt::EditRole);
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
            },
            w);
        grid->setCurrentIndex(map->index(sales, 3));
        QTest::keyClick(grid, Qt::Key_Return);
        fieldsTexts.append(cell(w, sales, 3));

        // Another schema whose sales lacks the mapped columns, then one
        // without sales: asked each time, and No keeps the map and the table
        // (which the step then refuses to go on with); back in the first
        // schema the map fits again and nothing is asked.
        on<QPushButton>(w, "TItemMapDlg", "btnBack")->click();
        auto* schema = on<QComboBox>(w, "TSelectDestDBSchemaDlg", "cbbDestSchema");
        // win_wiz2's sales lacks the mapped columns: the question is asked, No keeps the map, and
        // the Fields text stays "3 of 3 fields".
        schema->setCurrentText(QStringLiteral("win_wiz2"));
        fieldsTexts.append(cell(w, sales, 3));
        // public has no sales: asked again, and No keeps both the map and the table name.
        schema->setCurrentText(QStringLiteral("public"));
        fieldsTexts.append(cell(w, sales, 3) + QLatin1Char(' ') + cell(w, sales, 2));
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();
        // Next from the item map is refused, naming the collection, the table and the schema.
        on<QPushButton>(w, "TItemMapDlg", "btnNext")->click();
        EXPECT_TRUE(messages.last().startsWith(QStringLiteral("The fields of sales.2024 are mapped to columns that "
                                                              "table sales of schema public does not have")))
            << messages.last().toStdString();
        on<QPushButton>(w, "TItemMapDlg", "btnBack")->click();
        // Back in win_wiz the map fits, so nothing more is asked and asked ends with two entries.
        schema->setCurrentText(QStringLiteral("win_wiz"));
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();
        fieldsTexts.append(cell(w, sales, 3) + QLatin1Char(' ') + cell(w, sales, 2));

        // Two collections into one table under Replace: refused by name.
        map->setData(map->index(made, 2), QStringLiteral("sales"), Qt::EditRole);
        on<QPushButton>(w, "TItemMapDlg", "btnBack")->click();
        on<QRadioButton>(w, "TSelectDestDBSchemaDlg", "rbReplace")->setChecked(true);
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();
        on<QPushButton>(w, "TItemMapDlg", "btnNext")->click();
        EXPECT_TRUE(messages.last().contains(QStringLiteral("both go to table sales, which Replace empties")))
            << messages.last().toStdString();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Map"));
        // Setting the row back to ToBeCreated and Append again lets Next go through.
        map->setData(map->index(made, 2), ToBeCreated, Qt::EditRole);
        on<QPushButton>(w, "TItemMapDlg", "btnBack")->click();
        on<QRadioButton>(w, "TSelectDestDBSchemaDlg", "rbAppend")->setChecked(true);
        on<QPushButton>(w, "TSelectDestDBSchemaDlg", "btnNext")->click();

        on<QPushButton>(w, "TItemMapDlg", "btnNext")->click();
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Summary"));
        // The summary of this wizard has no table widget.
        EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("TSimpleSummaryDlg"))->findChild<QTableWidget*>(), nullptr);
        on<QPushButton>(w, "TSimpleSummaryDlg", "btnNext")->click(); // runs both
        ASSERT_EQ(w->windowTitle(), QStringLiteral("Convert"));
        viewCaption = on<QPushButton>(w, "TOutputAllDlg", "btnView")->text();
        batchStatus = on<QLabel>(w, "TOutputAllDlg", "lblBatchMessage")->text();
        on<QPushButton>(w, "TOutputAllDlg", "btnSaveConfig")->click();
        // The table the run made is now the row's table.
        on<QPushButton>(w, "TOutputAllDlg", "btnBack")->click();
        on<QPushButton>(w, "TSimpleSummaryDlg", "btnBack")->click();
        for (int r = 0; r < map->rowCount(); ++r) {
            afterRun.append(cell(w, r, 1) + QLatin1String("->") + cell(w, r, 2));
            results.append(cell(w, r, 4));
        }
        on<QPushButton>(w, "TItemMapDlg", "btnCancel")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTables"))->trigger();

    EXPECT_TRUE(tablesListed.contains(QStringLiteral("sales"))) << tablesListed.join(',').toStdString();
    pairs.sort();
    EXPECT_EQ(pairs, (QStringList{"orders_2023->To Be Created", "sales.2024->sales"}));
    EXPECT_EQ(fieldsTexts,
              (QStringList{"3 of 3 fields", "3 of 3 fields", "3 of 3 fields sales", "3 of 3 fields sales"}));
    EXPECT_EQ(asked.size(), 2) << asked.join('\n').toStdString();
    EXPECT_EQ(viewCaption, QStringLiteral("View Last"));
    EXPECT_TRUE(batchStatus.startsWith(QStringLiteral("2 collections / 2 collections"))) << batchStatus.toStdString();
    // 15 records: 12 from orders_2023 and 3 from sales.2024.
    EXPECT_TRUE(batchStatus.endsWith(QStringLiteral("Total Records: 15"))) << batchStatus.toStdString();
    afterRun.sort();
    EXPECT_EQ(afterRun, (QStringList{"orders_2023->orders_2023", "sales.2024->sales"}));
    results.sort();
    EXPECT_EQ(results, (QStringList{"Success, 12 rows", "Success, 3 rows"}));
    EXPECT_EQ(countOf(QStringLiteral("orders_2023")), 12);
    const QString salesSql =
        QStringLiteral("select name, amount, coalesce(remark, '-') from win_wiz.sales order by name");
    const QStringList salesRows = rowsOf(salesSql);
    EXPECT_EQ(salesRows, (QStringList{"a|1.5|first", "b|2.5|second", "c|3.5|-"}));
    // The saved field maps hold the edited pair note;remark.
    EXPECT_TRUE(IniFile(sessionFile)
                    .ReadString(QStringLiteral("Convert"), QStringLiteral("FieldsMaps"))
                    .contains(QStringLiteral("note;remark")));

    // Reopened: the pairs as saved (the made table now by its name), the
    // edited map still there.
    QStringList reopened;
    WhenModal([&](QWidget* w) {
        on<QPushButton>(w, "TSimpleSummaryDlg", "btnBack")->click();
        QAbstractItemModel* map = on<QTableView>(w, "TItemMapDlg", "grdTables")->model();
        for (int r = 0; r < map->rowCount(); ++r)
            reopened.append(cell(w, r, 1) + QLatin1String("->") + cell(w, r, 2) + QLatin1Char(' ') + cell(w, r, 3));
        on<QPushButton>(w, "TItemMapDlg", "btnCancel")->click();
    });
    QString filter;
    // Records the file filter the form offers and returns the saved session.
    form.ChooseSessionFile = [&](const QString& offered) {
        filter = offered;
        return sessionFile;
    };
    form.findChild<QAction*>(QStringLiteral("actCollectionsToTablesSession"))->trigger();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Convert Collectoins To Tables Session File (*.ula)")))
        << filter.toStdString();
    reopened.sort();
    // The made table keeps the map it was made with.
    EXPECT_EQ(reopened, (QStringList{"orders_2023->orders_2023 3 of 3 fields", "sales.2024->sales 3 of 3 fields"}));

    // Unattended, the same rows.
    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.sales, win_wiz.orders_2023"));
    runOnItsOwn(sessionFile, dir.filePath("all.log"));
    EXPECT_EQ(rowsOf(salesSql), salesRows);
    EXPECT_EQ(countOf(QStringLiteral("orders_2023")), 12);
}

// The start page: once when the main window first shows, a recent session
// opening its wizard at the summary (then the page closes), and "Do not
// show on start" kept for the next start.
TEST_F(WizardServerTest, StartPageOpensRecentSessionsAndStaysClosedWhenAsked)
{
    // The file name holds "&", which a menu caption would otherwise take as an accelerator marker.
    const QString sessionFile = dir.filePath(QStringLiteral("recent & orders.uld"));
    {
        TMainForm form(mongo, target);
        LogOn(form);
        // The first save gets a bare name with a space, the second the full path, by changing what
        // the lambda returns between the clicks.
        QString answer = QStringLiteral("bare name");
        TConvertSessionSaveLoadAgent::AskFileName = [&](TConvertSession&, QWidget*) { return answer; };
        WhenModal([&](QWidget* w) {
            on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")
                ->setCurrentText(QStringLiteral("orders"));
            ToTarget(w, "TOpenMongoCollectionDlg");
            on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
            on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click();
            // A bare name goes to the documents folder, and the user is told where.
            on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
            answer = sessionFile;
            on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
            on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
        });
        form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();
        ASSERT_TRUE(QFile::exists(sessionFile));
        // The bare name is saved in the documents folder with the space turned into "_", and a
        // message names the full path; the save to a full path gives no such message.
        const QString bare = Folders::Documents() + QStringLiteral("/bare_name.uld");
        EXPECT_TRUE(QFile::exists(bare)) << bare.toStdString();
        EXPECT_TRUE(messages.contains(QStringLiteral("The session was saved as ") + bare))
            << messages.join('\n').toStdString();
        EXPECT_FALSE(messages.contains(QStringLiteral("The session was saved as ") + sessionFile));
    }

    // Set so the form shown next opens the start page.
    TAppSettings::ShowLaunch = true;
    QString pageTitle, wizardTitle, recentCaption;
    bool pageOpenAfterwards = true;
    {
        TMainForm form(mongo, target);
        LogOn(form);
        // Catches the start page, ticks "Do not show", and triggers the newest recent session; the
        // wizard it opens is caught with the page as parent and cancelled at its summary.
        WhenModal([&](QWidget* page) {
            pageTitle = page->windowTitle();
            page->findChild<QCheckBox*>(QStringLiteral("chkNotShow"))->setChecked(true);
            QMenu* recent = page->findChild<QToolButton*>(QStringLiteral("btnCollectionToTableRecent"))->menu();
            ASSERT_NE(recent, nullptr);
            ASSERT_FALSE(recent->actions().isEmpty());
            QAction* newest = recent->actions().first();
            recentCaption = newest->text();
            WhenModal(
                [&](QWidget* w) {
                    wizardTitle = w->windowTitle();
                    on<QPushButton>(w, "TPreviewSummaryDlg", "btnCancel")->click();
                },
                page);
            newest->trigger();
            // After the recent session's wizard closes, the page must have closed too.
            pageOpenAfterwards = page->isVisible();
        });
        // Showing the form opens the start page; the wait ends once the page has been read and has
        // closed.
        form.show();
        ASSERT_TRUE(windowdriver::WaitFor([&] { return !pageTitle.isEmpty() && !pageOpenAfterwards; }));
    }
    EXPECT_EQ(pageTitle, QStringLiteral("Start a task - Tarnwell"));
    // Each "&" in the path is doubled, so the caption shows the path as it is.
    EXPECT_EQ(recentCaption, QString(sessionFile).replace(QLatin1Char('&'), QStringLiteral("&&")))
        << "no accelerator taken from the file name";
    EXPECT_EQ(wizardTitle, QStringLiteral("Summary"));

    // The next start reads the stored choice: no page.
    TAppSettings::ShowLaunch = true;
    TAppSettings::Load();
    EXPECT_FALSE(TAppSettings::ShowLaunch);
    bool opened = false;
    {
        TMainForm form(mongo, target);
        LogOn(form);
        // Waits up to 1500 ms for any modal window; none may open.
        WhenModal([&](QWidget*) { opened = true; }, nullptr, 1500);
        form.show();
        windowdriver::WaitFor([&] { return opened; }, 1500);
    }
    EXPECT_FALSE(opened);
}

// "Save && Make Batch File": the save window, then the run script window
// with the log and script named after the session; the script holds no
// password, runs with /bin/sh and the rows arrive.
TEST_F(WizardServerTest, SaveAndMakeBatchFileWritesARunScriptThatRuns)
{
    TMainForm form(mongo, target);
    LogOn(form);
    const QString sessionFile = dir.filePath(QStringLiteral("nightly.uld"));
    form.RunScripts().ExecutablePath = QStringLiteral(TARNWELL_EXECUTABLE); // not this test program
    QString sourceType, targetType, targetOptions, proposedLog, proposedScript, viewerTitle;
    WhenModal([&](QWidget* w) {
        on<QComboBox>(w, "TOpenMongoCollectionDlg", "cbbSourceCollection")->setCurrentText(QStringLiteral("orders"));
        ToTarget(w, "TOpenMongoCollectionDlg");
        on<QPushButton>(w, "TSetTableDlg", "btnNext")->click();
        on<QPushButton>(w, "TPreviewSummaryDlg", "btnNext")->click();
        // Three windows nest: the save window, from it the run script window, and from that a
        // viewer; each callback is registered with its parent before the click that opens the
        // child.
        WhenModal(
            [&](QWidget* save) {
                save->findChild<QLineEdit*>(QStringLiteral("edtSessionFile"))->setText(sessionFile);
                WhenModal(
                    [&](QWidget* batch) {
                        sourceType = batch->findChild<QLabel*>(QStringLiteral("lblSourceType"))->text();
                        targetType = batch->findChild<QLabel*>(QStringLiteral("lblTargetType"))->text();
                        targetOptions = batch->findChild<QLabel*>(QStringLiteral("lblTargetOptions"))->text();
                        proposedLog = batch->findChild<QLineEdit*>(QStringLiteral("edtLogFile"))->text();
                        proposedScript = batch->findChild<QLineEdit*>(QStringLiteral("edtBatchFile"))->text();
                        WhenModal([&](QWidget* viewer) { viewerTitle = viewer->windowTitle(); }, batch);
                        batch->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
                    },
                    save);
                // Save and Batch saves the session and opens the run script window caught above.
                save->findChild<QPushButton*>(QStringLiteral("btnSaveAndBatch"))->click();
            },
            w);
        on<QPushButton>(w, "TOutputDlg", "btnSaveConfig")->click();
        on<QPushButton>(w, "TOutputDlg", "btnClose")->click();
    });
    form.findChild<QAction*>(QStringLiteral("actCollectionToTable"))->trigger();

    EXPECT_EQ(sourceType, QStringLiteral("Mongo (Source DB)"));
    EXPECT_EQ(targetType, QStringLiteral("PostgreSQL (Target DB)"));
    EXPECT_TRUE(targetOptions.contains(QStringLiteral("postgres_server="))) << targetOptions.toStdString();
    EXPECT_FALSE(targetOptions.contains(ServerEnv("TARNWELL_PG_PASSWORD")));
    // The log and the script are proposed beside the session with its base name.
    EXPECT_EQ(proposedLog, dir.filePath(QStringLiteral("nightly.log")));
    EXPECT_EQ(proposedScript, dir.filePath(QStringLiteral("nightly.sh")));
    EXPECT_TRUE(messages.contains(QStringLiteral("File ") + proposedScript + QStringLiteral(" Created.")))
        << messages.join('\n').toStdString();
    EXPECT_FALSE(viewerTitle.isEmpty()) << "the script is shown";
    const QString script = testsupport::ReadAll(proposedScript);
    EXPECT_TRUE(script.startsWith(QStringLiteral("#!/bin/sh\n"))) << script.toStdString();
    EXPECT_FALSE(script.contains(ServerEnv("TARNWELL_PG_PASSWORD")));
    // The script is not readable by group or others.
    EXPECT_EQ(QFileInfo(proposedScript).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    windowdriver::PgConnection()->Execute(QStringLiteral("truncate win_wiz.orders"));
    QProcess run;
    // The Postgres password goes to the script's run through the environment only.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWELL_POSTGRES_PASSWORD"), ServerEnv("TARNWELL_PG_PASSWORD"));
    run.setProcessEnvironment(env);
    run.start(QStringLiteral("/bin/sh"), {proposedScript});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), 0) << testsupport::ReadAll(proposedLog).toStdString();
    // The script's run writes all 25 orders.
    EXPECT_EQ(countOf(QStringLiteral("orders")), 25);
}

// "Create && Schedule Task" in the run script window: the new-task window
// preset with the script, the list showing the task; Tools → Scheduled
// Tasks deletes it and nothing else of the user's crontab (restored after).
TEST_F(WizardServerTest, CreateAndScheduleAddsATaskTheListShowsAndDeleteRemovesOnlyIt)
{
    // Puts the crontab back as it was when the test began, whenever the test leaves this scope.
    struct Restore {
        QString text;
        ~Restore() { testsupport::SetCrontab(text); }
    } restore{testsupport::CrontabText()};
    // A line that is not this program's, to check that adding and deleting tasks leave it in
    // place.
    const QString foreign = QStringLiteral("# backups, not Tarnwell's\n30 2 * * * /usr/local/bin/backup --all\n");
    testsupport::SetCrontab(restore.text + foreign);

    TMainForm form(mongo, target);
    LogOn(form);
    form.RunScripts().ExecutablePath = QStringLiteral(TARNWELL_EXECUTABLE);
    const QString sessionFile = dir.filePath(QStringLiteral("sched.uld"));
    // A session file holding only its [Convert] section, enough for the run script window to be
    // opened for it.
    testsupport::WriteAll(sessionFile, "[Convert]\r\n");
    const QString name = QStringLiteral("tarnwell-window-test");
    QString preset, nextRun;
    QStringList listed;
    // Catches the run script window that ExecuteForSession opens; inside, the new-task window is
    // caught, and inside that the task list that opens from the run script window once OK is
    // pressed.
    WhenModal([&](QWidget* batch) {
        WhenModal(
            [&](QWidget* task) {
                preset = task->findChild<QLineEdit*>(QStringLiteral("edtProgram"))->text();
                task->findChild<QLineEdit*>(QStringLiteral("edtName"))->setText(name);
                task->findChild<QComboBox*>(QStringLiteral("cbbSchedule"))->setCurrentIndex(2); // weekly
                // Read after the schedule changes, the label must begin "Next run: ".
                nextRun = task->findChild<QLabel*>(QStringLiteral("lblNextRun"))->text();
                WhenModal(
                    [&](QWidget* list) {
                        QAbstractItemModel* m = list->findChild<QTableView*>(QStringLiteral("grdTasks"))->model();
                        for (int r = 0; r < m->rowCount(); ++r)
                            listed.append(m->index(r, 0).data().toString() + QLatin1Char('|')
                                          + m->index(r, 1).data().toString());
                    },
                    batch);
                task->findChild<QDialogButtonBox*>(QStringLiteral("btnBox"))->button(QDialogButtonBox::Ok)->click();
            },
            batch);
        batch->findChild<QPushButton*>(QStringLiteral("btnCreateAndSchedule"))->click();
    });
    form.RunScripts().ExecuteForSession(sessionFile);
    EXPECT_EQ(preset, dir.filePath(QStringLiteral("sched.sh")));
    EXPECT_TRUE(nextRun.startsWith(QStringLiteral("Next run: "))) << nextRun.toStdString();
    // The list shows the task with the crontab schedule 0 2 * * 1: minute 0, hour 2, day of week
    // 1.
    EXPECT_TRUE(listed.contains(name + QStringLiteral("|0 2 * * 1"))) << listed.join(',').toStdString();
    EXPECT_TRUE(testsupport::CrontabText().contains(foreign));

    // Tools → Scheduled Tasks: Delete removes that task only.
    answer = [](const TMessage& m) {
        // Yes to the delete question, Ok to the rest.
        return m.Text.startsWith(QLatin1String("Delete the scheduled task")) ? TMessageButton::Yes : TMessageButton::Ok;
    };
    QStringList afterDelete;
    // Selects the row of the test's task by name, presses Delete and reads the names left in the
    // list.
    WhenModal([&](QWidget* list) {
        auto* grid = list->findChild<QTableView*>(QStringLiteral("grdTasks"));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == name)
                grid->setCurrentIndex(grid->model()->index(r, 0));
        list->findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            afterDelete.append(grid->model()->index(r, 0).data().toString());
    });
    form.findChild<QAction*>(QStringLiteral("actScheduledTasks"))->trigger();
    EXPECT_FALSE(afterDelete.contains(name));
    const QString left = testsupport::CrontabText();
    EXPECT_FALSE(left.contains(name));
    // After the delete, the crontab no longer has the task but still has the line that is not this
    // program's.
    EXPECT_TRUE(left.contains(foreign)) << left.toStdString();
}
