// Renders Tarnwell's windows into PNG files for the README and for review:
// the logon window (both pages), the logged-on main window (both trees), the
// SQL and query windows, the table designer and every step of the collection
// and query wizards and of the collections-to-tables wizard (the convert
// steps in the middle of a run),
// logged on to the test servers named by the TARNWELL_* variables that
// scripts/servers exports. Run under a display (scripts/screenshots uses
// Xvfb); QT_SCALE_FACTOR gives the 200% pictures.
//
//   tarnwell_screenshots <folder> <light|dark> <suffix>
#include "WindowDriver.h"
#include "app/App.h"
#include "app/AppSettings.h"
#include "base/Locale.h"
#include "base/StringList.h"
#include "cmdline/BatchFile.h"
#include "mongo/MongoClasses.h"
#include "mongo/MongoConnection.h"
#include "mongo/MongoConvertObjectFactory.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/PgConnection.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBConvertObjectFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/PostgresClasses.h"
#include "postgres/TableCreator.h"
#include "session/SessionObjectFactory.h"
#include "ui/CreateTableDlg.h"
#include "ui/DestPages.h"
#include "ui/LogonPanels.h"
#include "ui/MDIPager.h"
#include "ui/MainForm.h"
#include "ui/MessageService.h"
#include "ui/MongoToDBLogonForm.h"
#include "ui/SqlForm.h"
#include "ui/WizardPages.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Reads a variable that scripts/servers exports. An unset or empty one stops the process with
// status 2, so callers can use the result without checking it. seed() reads these before any
// window opens, so a missing server setting fails early.
QString env(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        std::fprintf(stderr, "tarnwell_screenshots: %s is not set (run through scripts/screenshots)\n", name);
        std::exit(2);
    }
    return value;
}

// Starts from the default palette and overrides only the roles the program's windows draw with;
// roles not set here keep their default colours.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(0x35, 0x74, 0xc6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    // setColor without a group sets every colour group, so these disabled-group overrides must
    // come after the all-group Text, WindowText and ButtonText lines or those would paint over
    // them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

// A small shop in both servers, so the trees show something real.
void seed()
{
    // Connects to the shop database on the test server; no user or password is set for this side.
    TMongoConnection mongo;
    mongo.Host = env("TARNWELL_MONGO_HOST");
    mongo.Port = env("TARNWELL_MONGO_PORT").toInt();
    mongo.Database = QStringLiteral("shop");
    mongo.Connect();
    // Dropping the database first makes every run start from the same data. Otherwise a second run
    // would insert the fixed _id values again and collide with the first run's documents.
    mongo.RunCommand(QStringLiteral("{ dropDatabase: 1 }"));
    // These four start empty; customers, deliveries and events come into being through their
    // inserts below.
    for (const char* name : {"orders", "products", "reviews", "suppliers"})
        mongo.RunCommand(QStringLiteral("{ create: \"%1\" }").arg(QLatin1String(name)));
    mongo.RunCommand(
        QStringLiteral("{ insert: \"customers\", documents: ["
                       "{ _id: 1, name: \"Ada Lovelace\", city: \"London\", since: \"2021-03-04\", vip: true },"
                       "{ _id: 2, name: \"Grace Hopper\", city: \"Arlington\", since: \"2019-11-20\", vip: false },"
                       "{ _id: 3, name: \"Linus Torvalds\", city: \"Portland\", since: \"2022-07-01\" } ] }"));
    // Deliveries with an embedded address and two arrays: the field map's
    // choice of how each is read.
    mongo.RunCommand(QStringLiteral(
        "{ insert: \"deliveries\", documents: ["
        "{ _id: 1, ref: \"D-1\", address: { city: \"Oslo\", zip: \"0150\" }, items: [ { sku: \"x\", qty: 2 } ],"
        " tags: [\"fragile\"] },"
        "{ _id: 2, ref: \"D-2\", address: { city: \"Bergen\", zip: \"5003\" }, items: [], tags: [] } ] }"));
    // Enough events for the convert step to be caught in the middle of a run.
    for (int chunk = 0; chunk < 20; ++chunk) {
        // Twenty chunks of 1000 give events numbered 0 to 19999, enough that runCaught's
        // 6000-record threshold is passed well before the end.
        QStringList docs;
        // Each number gives its fields by remainder. For i = 31: 31 % 3 = 1 gives "view", day 31 %
        // 28 + 1 = 4 padded to "04", minute 31 % 60 = 31. For i = 0: "click", "01", "00". So every
        // third event is a click, and the two-digit day and minute are zero-filled.
        for (int i = chunk * 1000; i < (chunk + 1) * 1000; ++i)
            docs.append(QStringLiteral("{ n: %1, kind: \"%2\", at: ISODate(\"2024-05-%3T08:%4:00Z\") }")
                            .arg(i)
                            .arg(i % 3 ? QStringLiteral("view") : QStringLiteral("click"))
                            .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                            .arg(i % 60, 2, 10, QLatin1Char('0')));
        // One insert command per chunk keeps each command's text to 1000 documents rather than all
        // 20000.
        mongo.RunCommand(QStringLiteral("{ insert: \"events\", documents: [ %1 ] }").arg(docs.join(QLatin1Char(','))));
    }

    TDBConnection pg;
    pg.Server = env("TARNWELL_PG_HOST");
    pg.Port = env("TARNWELL_PG_PORT").toInt();
    pg.Username = env("TARNWELL_PG_USER");
    pg.Password = env("TARNWELL_PG_PASSWORD");
    pg.Database = env("TARNWELL_PG_DATABASE");
    pg.Open();
    // The cascade also removes the view and index of an earlier run, so the create statements
    // below never meet existing objects.
    pg.Execute(QStringLiteral("drop schema if exists shop cascade"));
    pg.Execute(QStringLiteral("create schema shop"));
    pg.Execute(QStringLiteral(
        "create table shop.customers (id serial primary key, name text, city text, since date, vip boolean)"));
    pg.Execute(QStringLiteral("create table shop.events (n int, kind text, at timestamp)"));
    // The columns follow the field-map picture made later: address as two address_ columns, tags
    // as JSON, and no column for items, which that picture maps to a child table.
    pg.Execute(QStringLiteral("create table shop.deliveries (_id int primary key, ref text, address_city text, "
                              "address_zip text, tags jsonb)"));
    pg.Execute(QStringLiteral("create table shop.orders (id int primary key, customer_id int, total numeric)"));
    pg.Execute(QStringLiteral("create table shop.products (id int primary key, title text)"));
    // Nothing is ever inserted into shop.orders, so this view and the orders table stay empty;
    // they exist for the target tree's object kinds.
    pg.Execute(QStringLiteral("create view shop.big_orders as select * from shop.orders where total > 1000"));
    pg.Execute(QStringLiteral("create index orders_customer on shop.orders (customer_id)"));
    // Only id and name are filled, so the other customer columns stay null. The table holds four
    // rows against the three customer documents in MongoDB.
    pg.Execute(QStringLiteral("insert into shop.customers (id, name) values (1, 'Ada Lovelace'), (2, 'Grace Hopper'), "
                              "(3, 'Linus Torvalds'), (4, 'Margaret Hamilton')"));
}

// Searches the parent's descendants by object name. A missing or renamed control ends the run with
// status 3 instead of leaving a null pointer for the caller.
template <typename T>
T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w) {
        std::fprintf(stderr, "tarnwell_screenshots: no control %s\n", name);
        std::exit(3);
    }
    return w;
}

// Any status text other than exactly "Connected." is printed and ends the run with status 1,
// because every later picture needs both connections.
void fillAndConnect(QWidget* panel, const QString& server, int port, const QString& user, const QString& password,
                    const QString& database)
{
    const QString status = windowdriver::ConnectLogonPanel(panel, server, port, user, password, database);
    if (status != QLatin1String("Connected.")) {
        std::fprintf(stderr, "tarnwell_screenshots: %s\n", qPrintable(status));
        std::exit(1);
    }
}

// Runs several passes so events posted while earlier ones are handled, such as layout and repaint
// requests, are also processed before a picture is grabbed.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Renders the window into a pixmap and writes it in the format the file name's extension selects.
// A failed write is reported and returns false but does not stop the run. Each written path is
// printed on stdout.
bool save(QWidget* window, const QString& file)
{
    settle();
    if (!window->grab().save(file)) {
        std::fprintf(stderr, "tarnwell_screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly three arguments are needed: the output folder, the theme and the file-name suffix.
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarnwell_screenshots <folder> <light|dark> <suffix>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Any theme word other than "dark" gives the light pictures.
    const bool dark = QString::fromLocal8Bit(argv[2]) == QLatin1String("dark");
    const QString suffix = QString::fromLocal8Bit(argv[3]);
    // Creates the folder and any missing parents. A folder that cannot be made shows up later as
    // failed saves.
    QDir().mkpath(folder);

    // A fixed locale set before anything starts, so the text in the pictures does not depend on
    // the machine the script runs on.
    Locale::SetCurrent(Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    InitializeTarnwell();
    QApplication app(argc, argv);
    TAppSettings::ShowLaunch = false; // the start page is pictured on its own below
    QApplication::setApplicationName(QStringLiteral("Tarnwell"));
    // Fusion draws the same way on every platform and follows the application palette, which the
    // dark theme relies on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (dark)
        QApplication::setPalette(darkPalette());
    // No message box may stop the run: print it instead.
    TMessageService::SetHandler([](const TMessage& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.Text));
        // Answers No wherever it is offered, such as the save-session question after a wizard
        // closes; otherwise it takes the message's default button.
        return m.Buttons.contains(TMessageButton::No) ? TMessageButton::No : m.DefaultButton;
    });
    // Seeding runs before any window is built, so the first tree load already sees the shop data.
    seed();

    TMongoObjectFactory mongo;
    TDBObjectFactory target(QStringLiteral("Postgres"));
    TMainForm form(mongo, target);
    TMongoToDBLogonForm& logon = form.LogonForm();
    // Page 0 of pgcDB is the source side and page 1 the destination side, as the setCurrentIndex
    // calls below assume.
    auto* pages = child<QTabWidget>(&logon, "pgcDB");
    logon.show();
    fillAndConnect(child<QWidget>(&logon, "tsSource"), env("TARNWELL_MONGO_HOST"), env("TARNWELL_MONGO_PORT").toInt(),
                   QString(), QString(), QStringLiteral("shop"));
    pages->setCurrentIndex(0);
    // Each save is evaluated before "&& ok", so every picture is still attempted after a failed
    // one and the failure is kept for the exit status.
    bool ok = save(&logon, folder + QStringLiteral("/logon-mongodb-%1.png").arg(suffix));
    fillAndConnect(child<QWidget>(&logon, "tsDest"), env("TARNWELL_PG_HOST"), env("TARNWELL_PG_PORT").toInt(),
                   env("TARNWELL_PG_USER"), env("TARNWELL_PG_PASSWORD"), env("TARNWELL_PG_DATABASE"));
    pages->setCurrentIndex(1);
    ok = save(&logon, folder + QStringLiteral("/logon-postgresql-%1.png").arg(suffix)) && ok;
    logon.hide();

    // Both sides connected: the logon window only needs its Ok.
    QTimer::singleShot(0, &logon, [&] { child<QPushButton>(&logon, "btConnect")->click(); });
    form.show();
    form.Logon();
    // Stops with status 1 when the queued click did not lead to a logon, since every later picture
    // needs the logged-on form.
    if (!form.LoggedOn()) {
        std::fprintf(stderr, "tarnwell_screenshots: the logon did not complete\n");
        return 1;
    }
    auto* tree = child<QTreeWidget>(&form, "tvSourceDB");
    // Selects the second item under the first item of the first top-level entry, and only when all
    // three levels exist, so an emptier tree is pictured unselected rather than crashing.
    if (tree->topLevelItem(0) && tree->topLevelItem(0)->child(0) && tree->topLevelItem(0)->child(0)->child(1))
        tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(1));
    ok = save(&form, folder + QStringLiteral("/main-source-%1.png").arg(suffix)) && ok;
    // Switches to the target tree and its shop schema for the second main-window picture.
    child<QTabWidget>(&form, "pgDBs")->setCurrentIndex(1);
    child<QComboBox>(&form, "cbbTargetSchema")->setCurrentText(QStringLiteral("shop"));
    ok = save(&form, folder + QStringLiteral("/main-target-%1.png").arg(suffix)) && ok;

    // The child windows.
    const QString prefix = QStringLiteral("Target PostgreSQL:");
    // The first window runs a query that succeeds, so the result grid is pictured.
    TSqlForm* sql = form.SqlWindows().NewSqlWindow(prefix);
    sql->SetSqlText(QStringLiteral("select id, name\n  from shop.customers\n order by name;"));
    sql->RunSql();
    ok = save(&form, folder + QStringLiteral("/sql-grid-%1.png").arg(suffix)) && ok;
    // The second window's script ends by selecting from a table that does not exist, so the window
    // is pictured in its error state.
    TSqlForm* failing = form.SqlWindows().NewSqlWindow(prefix);
    failing->SetSqlText(QStringLiteral("insert into shop.products values (1, 'Lamp');\nselect * from shop.missing;"));
    failing->RunSql();
    ok = save(&form, folder + QStringLiteral("/sql-error-%1.png").arg(suffix)) && ok;
    form.QueryWindows().RunQueryInWindow(QStringLiteral("db.customers.find().limit(20)"), QString());
    ok = save(&form, folder + QStringLiteral("/query-%1.png").arg(suffix)) && ok;
    // Closes the SQL and query windows before the designer pictures are made.
    form.Pager().CloseAll();

    // The table designer, on a table's structure and on the SQL it makes.
    const std::unique_ptr<TTableInfo> orders =
        target.GetDictionary().GetTableInfo(QStringLiteral("shop"), QStringLiteral("orders"));
    // The creator is declared before both designers, so it is destroyed after them and the raw
    // pointer handed to SetCreator stays valid for as long as they live.
    const std::unique_ptr<TTableCreator> creator = TDBClassFactory::CreateTableCreator(target.GetDBType());
    TCreateTableDlg designer(&form);
    designer.SetCreator(creator.get());
    designer.SetDictionary(&target.GetDictionary(), QStringLiteral("shop"));
    // Shows the existing orders table's structure under a different table name.
    designer.ShowTable(*orders);
    designer.SetTableName(QStringLiteral("orders_copy"));
    designer.show();
    ok = save(&designer, folder + QStringLiteral("/designer-form-%1.png").arg(suffix)) && ok;
    // Switches the designer to the SQL it generates for the second designer picture.
    designer.ViewSql();
    ok = save(&designer, folder + QStringLiteral("/designer-sql-%1.png").arg(suffix)) && ok;
    designer.hide();
    // A new table whose source's arrays go to child tables: the tables the
    // run will make, on a tab of their own.
    TCreateTableDlg withChildren(&form);
    withChildren.SetCreator(creator.get());
    withChildren.SetDictionary(&target.GetDictionary(), QStringLiteral("shop"));
    withChildren.SetTableName(QStringLiteral("orders"));
    // Each line is "field=type", one per column shown in the new table.
    StringList fields;
    fields.Lines() = {QStringLiteral("_id=text"), QStringLiteral("customer=integer"),
                      QStringLiteral("placed=timestamp")};
    withChildren.ShowColumns(fields);
    withChildren.ShowChildTables({QStringLiteral("orders_lines (_id, ord, sku, qty, price)"),
                                  QStringLiteral("orders_lines_notes (_id, lines_ord, ord, value)")},
                                 0);
    withChildren.show();
    ok = save(&withChildren, folder + QStringLiteral("/designer-new-table-%1.png").arg(suffix)) && ok;
    auto* tabs = withChildren.findChild<QTabWidget*>(QStringLiteral("pcTable"));
    tabs->setCurrentWidget(withChildren.findChild<QWidget*>(QStringLiteral("tsChildTables")));
    ok = save(&withChildren, folder + QStringLiteral("/designer-child-tables-%1.png").arg(suffix)) && ok;
    withChildren.hide();

    // The wizards: every step, the convert step caught while it runs.
    TMongoToDBSessionObjectFactory sessions;
    TMongoConvertObjectFactory readers(&mongo.GetConnection());
    TDBConvertObjectFactory writers(&target.GetConnection());
    RegisterMongoSourceClasses(&readers);
    RegisterTableDestClasses(&target, &writers);
    form.SetSessionFactory(&sessions);
    const auto page = [](QWidget* wizard, const char* name) { return child<QWidget>(wizard, name); };
    // Files are named wizard-<name>-<suffix>.png.
    const auto shot = [&](QWidget* wizard, const char* name) {
        ok = save(wizard, folder + QStringLiteral("/wizard-%1-%2.png").arg(QLatin1String(name), suffix)) && ok;
    };
    // Next on the summary runs the conversion; the convert step is pictured
    // once its bar passes 6000 records, and again when the run is done.
    const auto runCaught = [&](QWidget* w, const char* convertPage, QWidget* summary, const QString& kind) {
        auto* bar = child<QProgressBar>(page(w, convertPage), "pbConvert");
        bool taken = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!taken && bar->value() >= 6000) {
                taken = true;
                shot(w, qPrintable(kind + QStringLiteral("-convert-running")));
            }
        });
        poll.start();
        child<QPushButton>(summary, "btnNext")->click();
        // The timer is stopped only after click() returns, when the run is over, so it cannot fire
        // during the done picture.
        poll.stop();
        if (!taken)
            std::fprintf(stderr, "tarnwell_screenshots: the %s run ended before it could be shown running\n",
                         qPrintable(kind));
        shot(w, qPrintable(kind + QStringLiteral("-convert-done")));
    };
    // The callback is handed over before RunWizard, so it is in place when the wizard's window
    // appears; RunWizard returns after the callback closes it.
    windowdriver::WhenModal([&](QWidget* w) {
        // Grows the window to at least its size hint without shrinking either side. For a 600x400
        // window with a 720x380 hint, the result is 720x400.
        w->resize(w->sizeHint().expandedTo(w->size()));
        // Picks the 20000-document events collection so the convert step runs long enough to be
        // caught in progress.
        child<QComboBox>(page(w, "TOpenMongoCollectionDlg"), "cbbSourceCollection")
            ->setCurrentText(QStringLiteral("events"));
        shot(w, "collection-source");
        child<QPushButton>(page(w, "TOpenMongoCollectionDlg"), "btnNext")->click();
        child<QComboBox>(page(w, "TSetTableDlg"), "cbbDestSchema")->setCurrentText(QStringLiteral("shop"));
        shot(w, "collection-target");
        child<QPushButton>(page(w, "TSetTableDlg"), "btnNext")->click();
        shot(w, "collection-summary");
        runCaught(w, "TOutputDlg", page(w, "TPreviewSummaryDlg"), "collection");
        w->close(); // "Save changed session now?" is answered No
    });
    form.RunWizard(QStringLiteral("MongoCollectionToTable"));
    // The field map of a collection with an embedded document and arrays:
    // the address read as columns (its fields under it), the items as a
    // child table, the tags as JSON.
    windowdriver::WhenModal([&](QWidget* w) {
        w->resize(w->sizeHint().expandedTo(w->size()));
        child<QComboBox>(page(w, "TOpenMongoCollectionDlg"), "cbbSourceCollection")
            ->setCurrentText(QStringLiteral("deliveries"));
        // Including _id matches the _id primary-key column of shop.deliveries.
        child<QCheckBox>(page(w, "TOpenMongoCollectionDlg"), "chkIncludeMongoID")->setChecked(true);
        child<QPushButton>(page(w, "TOpenMongoCollectionDlg"), "btnNext")->click();
        child<QComboBox>(page(w, "TSetTableDlg"), "cbbDestSchema")->setCurrentText(QStringLiteral("shop"));
        QAbstractItemModel* grid = child<QTableView>(page(w, "TSetTableDlg"), "grdFields")->model();
        // Inside this loop the name form refers to the read-as text, shadowing the main window.
        // The tags field is not touched here.
        for (const auto& [field, form] : {std::pair{"address", "as columns"}, std::pair{"items", "as child table"}})
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->index(r, TFieldMapModel::Source).data(Qt::EditRole).toString() == QLatin1String(field)) {
                    // Only the first row whose Source matches is changed; the break then moves on
                    // to the next field.
                    grid->setData(grid->index(r, TFieldMapModel::ReadAs), QLatin1String(form));
                    // Lets the grid take in the change, since reading address as columns may add
                    // rows under it, before rowCount is read again for the next field.
                    settle();
                    break;
                }
        shot(w, "collection-field-forms");
        w->close();
    });
    form.RunWizard(QStringLiteral("MongoCollectionToTable"));
    windowdriver::WhenModal([&](QWidget* w) {
        w->resize(w->sizeHint().expandedTo(w->size()));
        child<QsciScintilla>(page(w, "TOpenMongoQueryDlg"), "edtQuery")
            ->setText(QStringLiteral("db.customers.find({ city: { $ne: \"Portland\" } })"));
        // Shows the query's data on the source page before it is pictured.
        child<QPushButton>(page(w, "TOpenMongoQueryDlg"), "btnShowData")->click();
        shot(w, "query-source");
        child<QPushButton>(page(w, "TOpenMongoQueryDlg"), "btnNext")->click();
        child<QComboBox>(page(w, "TSetTableDlg"), "cbbDestSchema")->setCurrentText(QStringLiteral("shop"));
        // Upsert with name as the update key is the setting pictured on the target page.
        child<QComboBox>(page(w, "TSetTableDlg"), "cbbLoadType")->setCurrentText(QStringLiteral("Upsert"));
        child<QComboBox>(page(w, "TSetTableDlg"), "cbbUpdateKey")->setCurrentText(QStringLiteral("name"));
        shot(w, "query-target");
        child<QPushButton>(page(w, "TSetTableDlg"), "btnNext")->click();
        child<QComboBox>(page(w, "TPreviewSummaryDlg"), "cbbConvertRows")->setCurrentText(QStringLiteral("Part"));
        shot(w, "query-summary");
        // The query wizard is cancelled on its summary, so no rows are loaded for it.
        child<QPushButton>(page(w, "TPreviewSummaryDlg"), "btnCancel")->click();
    });
    form.RunWizard(QStringLiteral("MongoQueryToTable"));
    // Collections to tables: the list, the schema, the item map with Map
    // Fields over it, the summary, and the run with its two bars.
    windowdriver::WhenModal([&](QWidget* w) {
        w->resize(w->sizeHint().expandedTo(w->size()));
        // The shop's customers table numbers its rows itself (its id has
        // no field in the documents): that collection is left out here.
        auto* list = child<QTableView>(page(w, "TSourceMongoCollectionListDlg"), "grdCollectionList")->model();
        // Column 1 holds the collection name and column 0 its check box; unchecking customers
        // takes it out of the run.
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 1).data().toString() == QLatin1String("customers"))
                list->setData(list->index(r, 0), Qt::Unchecked, Qt::CheckStateRole);
        shot(w, "set-source");
        child<QPushButton>(page(w, "TSourceMongoCollectionListDlg"), "btnNext")->click();
        child<QComboBox>(page(w, "TSelectDestDBSchemaDlg"), "cbbDestSchema")->setCurrentText(QStringLiteral("shop"));
        child<QRadioButton>(page(w, "TSelectDestDBSchemaDlg"), "rbAppend")->setChecked(true);
        shot(w, "set-target");
        child<QPushButton>(page(w, "TSelectDestDBSchemaDlg"), "btnNext")->click();
        shot(w, "set-map");
        // Makes column 3 of the orders row current, so the Return key below acts on that cell.
        auto* grid = child<QTableView>(page(w, "TItemMapDlg"), "grdTables");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 1).data().toString() == QLatin1String("orders"))
                grid->setCurrentIndex(grid->model()->index(r, 3));
        // The nested callback is given the wizard as parent and set before the key is sent, so it
        // is in place for the Map Fields window the key opens.
        windowdriver::WhenModal(
            [&](QWidget* dialog) {
                dialog->resize(dialog->sizeHint().expandedTo(dialog->size()));
                ok = save(dialog, folder + QStringLiteral("/wizard-set-mapfields-%1.png").arg(suffix)) && ok;
                dialog->close();
            },
            w);
        // sendEvent delivers the key at once, so the Map Fields window is pictured and closed
        // before Next is pressed.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid, &enter);
        child<QPushButton>(page(w, "TItemMapDlg"), "btnNext")->click();
        shot(w, "set-summary");
        // Same capture as the collection wizard, using this wizard's output page and summary page.
        runCaught(w, "TOutputAllDlg", page(w, "TSimpleSummaryDlg"), "set");
        w->close();
    });
    form.RunWizard(QStringLiteral("MongoCollectionSetToTableSet"));
    // The start page, with the recent sessions the wizards above saved.
    windowdriver::WhenModal([&](QWidget* w) {
        w->resize(w->sizeHint().expandedTo(w->size()));
        ok = save(w, folder + QStringLiteral("/start-page-%1.png").arg(suffix)) && ok;
        w->close();
    });
    // Set only after the other wizards have run and just before the start page is opened, so their
    // windows are pictured without it.
    TAppSettings::ShowLaunch = true; // as a first start shows it (not saved)
    form.ShowStartPage();
    // Create Batch File for a session of the shop.
    windowdriver::WhenModal([&](QWidget* w) {
        w->resize(w->sizeHint().expandedTo(w->size()));
        ok = save(w, folder + QStringLiteral("/batch-file-%1.png").arg(suffix)) && ok;
        w->close();
    });
    // Runs the batch-file window for the session file at this path under the home folder.
    form.RunScripts().ExecuteForSession(QDir::homePath() + QStringLiteral("/loads/nightly orders.uld"));
    // Tools → Scheduled Tasks, and its New Task window (cancelled: nothing
    // is written to the crontab).
    windowdriver::WhenModal([&](QWidget* list) {
        list->resize(list->sizeHint().expandedTo(list->size()));
        ok = save(list, folder + QStringLiteral("/tasks-%1.png").arg(suffix)) && ok;
        // Registered with the task list as parent before btnNew is clicked, so the New Task window
        // is pictured and closed inside that click.
        windowdriver::WhenModal(
            [&](QWidget* task) {
                task->resize(task->sizeHint().expandedTo(task->size()));
                ok = save(task, folder + QStringLiteral("/new-task-%1.png").arg(suffix)) && ok;
                task->close();
            },
            list);
        child<QPushButton>(list, "btnNew")->click();
        // Closing the list ends this callback and lets the Scheduled Tasks action return.
        list->close();
    });
    form.findChild<QAction*>(QStringLiteral("actScheduledTasks"))->trigger();
    // Null pointers undo the registrations made before the wizards, while the factories are still
    // in scope.
    RegisterMongoSourceClasses(nullptr);
    RegisterTableDestClasses(nullptr, nullptr);
    form.Logoff();
    // Status 1 when any picture could not be written; the failing file names were printed on
    // stderr.
    return ok ? 0 : 1;
}
