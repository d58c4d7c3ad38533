/*
 * Two controllers turn a QTreeWidget into an object browser: TMongoObjectView lists a database's
 * collections, and TDBObjectView lists one schema's tables and views. Both build the tree as
 * database root, then folder, then objects, so objects sit at level 2. Each adds its actions to
 * the tree's context menu and key shortcuts. SetFactory builds the root and folders and loads
 * them, Refresh refills the folders from the dictionary, and Clear drops the factory. After each
 * change, UpdateEntries enables the actions through TreeEntryEnabled, based on whether a factory
 * is loaded, what is selected and the window features.
 */
#include "ui/ObjectViews.h"

#include "mongo/MongoConnection.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoObjectFactory.h"
#include "platform/PgConnection.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

namespace {

enum TImage { imgDatabase, imgFolder, imgViewFolder, imgTable, imgView };

// Icons come from the application's current style; both folder images share the directory icon.
QIcon imageIcon(TImage image)
{
    QStyle* style = QApplication::style();
    switch (image) {
    case imgDatabase: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case imgFolder:
    case imgViewFolder: return style->standardIcon(QStyle::SP_DirIcon);
    case imgTable: return style->standardIcon(QStyle::SP_FileIcon);
    case imgView: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    }
    return {};
}

QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, TImage image, bool folder = false)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setIcon(0, imageIcon(image));
    // A folder shows its expand arrow even before it has children.
    if (folder)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// The folder node of that text right below the root (a table may carry the
// same name, but one level further down).
QTreeWidgetItem* findFolder(QTreeWidget* tree, const QString& text)
{
    // Only the first top-level item and its direct children are searched. An empty tree yields
    // nullptr.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        if (root->child(i)->text(0) == text)
            return root->child(i);
    }
    return nullptr;
}

void fillFolder(QTreeWidget* tree, const QString& folderText, const QStringList& names, TImage image)
{
    QTreeWidgetItem* folder = findFolder(tree, folderText);
    if (!folder)
        return;
    // takeChildren detaches the old nodes and qDeleteAll frees them, so a selection on them is
    // lost on every fill.
    qDeleteAll(folder->takeChildren());
    for (const QString& name : names)
        addNode(folder, name, image);
    // The whole tree is expanded again after every fill.
    tree->expandAll();
}

int levelOf(const QTreeWidgetItem* item)
{
    // Counts parents: the root is 0, a folder 1, an object 2.
    int level = 0;
    for (; item && item->parent(); item = item->parent())
        ++level;
    return level;
}

QAction* entry(QObject* parent, const QString& caption, const QString& hint)
{
    auto* action = new QAction(caption, parent);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    // Starts disabled; UpdateEntries enables it once the view knows its state.
    action->setEnabled(false);
    return action;
}

void insertAtTop(QMenu* popup, const QList<QAction*>& actions)
{
    // On an empty menu, value(0) is nullptr: the actions are then appended and no separator is
    // added.
    QAction* first = popup->actions().value(0);
    popup->insertActions(first, actions);
    if (first)
        popup->insertSeparator(first);
}

void attachPopup(QTreeWidget* tree, QMenu* popup)
{
    // CustomContextMenu makes the tree emit the request. The point is in viewport coordinates, so
    // it is mapped from the viewport.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, popup,
                     [tree, popup](const QPoint& at) { popup->popup(tree->viewport()->mapToGlobal(at)); });
}

} // namespace

// --- TMongoObjectView ---------------------------------------------------------------

TMongoObjectView::TMongoObjectView(QTreeWidget* tree, QMenu* popup, std::function<void()> open, QObject* parent)
    : QObject(parent),
      m_tree(tree),
      m_refresh(entry(this, QStringLiteral("Refresh"), QStringLiteral("Refresh Object Tree"))),
      m_drop(entry(this, QStringLiteral("Drop Collection"), QStringLiteral("Drop Collection"))),
      m_view(entry(this, QStringLiteral("View Collection"), QStringLiteral("View Collection")))
{
    // WidgetShortcut makes Refresh and Delete fire only while the tree itself has focus. The
    // actions are added to the tree so those keys reach them.
    m_refresh->setShortcut(QKeySequence::Refresh);
    m_refresh->setShortcutContext(Qt::WidgetShortcut);
    m_drop->setShortcut(QKeySequence::Delete);
    m_drop->setShortcutContext(Qt::WidgetShortcut);
    tree->addActions({m_refresh, m_drop});
    insertAtTop(popup, {m_refresh, m_drop, m_view});
    attachPopup(tree, popup);
    connect(m_refresh, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { Refresh(); }, m_tree); });
    connect(m_drop, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { DropSelected(); }, m_tree); });
    // View Collection itself runs the callback with no further check; its enabled state is the
    // only guard.
    connect(m_view, &QAction::triggered, this, [open] { open(); });
    // A double click opens what View Collection opens, once that window exists.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, open] {
        // A double click checks the factory and the SqlWindows feature rather than the View
        // entry's enabled state.
        if (m_factory && m_features.SqlWindows)
            open();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateEntries(); });
}

void TMongoObjectView::SetFeatures(const TWindowFeatures& features)
{
    m_features = features;
    UpdateEntries();
}

void TMongoObjectView::SetFactory(TMongoObjectFactory* factory)
{
    m_factory = factory;
    m_tree->clear();
    // The factory is used at once, so it must not be null; Clear is how the view is emptied.
    QTreeWidgetItem* root = new QTreeWidgetItem(m_tree, {factory->GetDictionary().GetDatabaseName()});
    root->setIcon(0, imageIcon(imgDatabase));
    addNode(root, QStringLiteral("Collections"), imgFolder, true);
    UpdateEntries();
    // Called directly, so a dictionary failure here reaches SetFactory's caller rather than
    // RunShowingErrors.
    Refresh();
}

void TMongoObjectView::Clear()
{
    m_factory = nullptr;
    m_tree->clear();
    UpdateEntries();
}

void TMongoObjectView::Refresh()
{
    if (!m_factory)
        return;
    const TWaitCursor wait;
    // Fetched before the folder is touched, so a failing call leaves the old list in place.
    const QStringList names = m_factory->GetDictionary().GetCollectionNames();
    fillFolder(m_tree, QStringLiteral("Collections"), names, imgTable);
    m_tree->scrollToTop();
    UpdateEntries();
}

QString TMongoObjectView::GetSelectedCollection() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // Collections is the only folder, so any level-2 item is a collection.
    return item && levelOf(item) == 2 ? item->text(0) : QString();
}

void TMongoObjectView::DropSelected()
{
    const QString name = GetSelectedCollection();
    if (name.isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please select a collection."), m_tree);
        return;
    }
    // Confirm defaults to Cancel, so pressing Enter does not drop.
    if (!TMessageService::Confirm(QStringLiteral("Drop collection ") + name + QStringLiteral("?"), m_tree))
        return;
    {
        const TWaitCursor wait;
        // If the drop throws, the scope restores the cursor and Refresh is skipped.
        m_factory->GetDictionary().DropCollection(name);
    }
    Refresh();
}

void TMongoObjectView::UpdateEntries()
{
    const bool loaded = m_factory != nullptr;
    const TTreeSelection selection =
        GetSelectedCollection().isEmpty() ? TTreeSelection::None : TTreeSelection::Collection;
    m_refresh->setEnabled(TreeEntryEnabled(TTreeEntry::SourceRefresh, loaded, selection, m_features));
    m_drop->setEnabled(TreeEntryEnabled(TTreeEntry::DropCollection, loaded, selection, m_features));
    m_view->setEnabled(TreeEntryEnabled(TTreeEntry::ViewCollection, loaded, selection, m_features));
}

// --- TDBObjectView ------------------------------------------------------------------

TDBObjectView::TDBObjectView(QTreeWidget* tree, QLabel* schemaLabel, QComboBox* schemas, QMenu* popup,
                             std::function<void()> open, QObject* parent)
    : QObject(parent),
      m_tree(tree),
      m_schemaLabel(schemaLabel),
      m_schemas(schemas),
      m_refresh(entry(this, QStringLiteral("Refresh"), QStringLiteral("Refresh Object Tree"))),
      m_createTable(entry(this, QStringLiteral("Create Table"), QStringLiteral("Create New Table"))),
      m_dropTable(entry(this, QStringLiteral("Drop Table"), QStringLiteral("Drop Table"))),
      m_viewStruct(entry(this, QStringLiteral("View Table Struct"), QStringLiteral("View Table Struct"))),
      m_viewData(entry(this, QStringLiteral("View Table Data"), QStringLiteral("View Table Data")))
{
    m_refresh->setShortcut(QKeySequence::Refresh);
    m_refresh->setShortcutContext(Qt::WidgetShortcut);
    m_dropTable->setShortcut(QKeySequence::Delete);
    m_dropTable->setShortcutContext(Qt::WidgetShortcut);
    tree->addActions({m_refresh, m_dropTable});
    insertAtTop(popup, {m_refresh, m_createTable, m_dropTable, m_viewStruct, m_viewData});
    attachPopup(tree, popup);
    // Disabled until FillSchemas has something to offer.
    m_schemas->setEnabled(false);
    connect(m_refresh, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { Refresh(); }, m_tree); });
    connect(m_dropTable, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { DropSelected(); }, m_tree); });
    connect(m_viewData, &QAction::triggered, this, [open] { open(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, open] {
        // Unlike the Mongo view, a double click follows View Table Data's enabled state.
        if (m_viewData->isEnabled())
            open();
    });
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateEntries(); });
    // FillSchemas and Clear block this signal, so filling or emptying the list does not trigger a
    // reload.
    connect(m_schemas, &QComboBox::currentIndexChanged, this,
            [this] { TMessageService::RunShowingErrors([this] { SchemaChanged(); }, m_tree); });
}

void TDBObjectView::SetFeatures(const TWindowFeatures& features)
{
    m_features = features;
    UpdateEntries();
}

void TDBObjectView::SetFactory(TDBObjectFactory* factory)
{
    m_factory = factory;
    // Runs before Refresh, because Refresh reads the schema from this list.
    FillSchemas();
    m_tree->clear();
    // The root starts as the database name; SchemaChanged later replaces it with the schema name.
    QTreeWidgetItem* root = new QTreeWidgetItem(m_tree, {factory->GetConnection().Database});
    root->setIcon(0, imageIcon(imgDatabase));
    addNode(root, QStringLiteral("Tables"), imgFolder, true);
    addNode(root, QStringLiteral("Views"), imgViewFolder, true);
    Refresh();
}

void TDBObjectView::FillSchemas()
{
    TDBDictionary& dictionary = m_factory->GetDictionary();
    const QSignalBlocker block(m_schemas);
    m_schemas->clear();
    // For a file database, the label and list are hidden and the list stays empty, so GetSchema
    // yields an empty text.
    const bool visible = !dictionary.IsFileDatabase();
    m_schemaLabel->setVisible(visible);
    m_schemas->setVisible(visible);
    if (!visible)
        return;
    m_schemas->addItems(dictionary.GetSchemas());
    const int at = m_schemas->findText(dictionary.GetDefaultSchema());
    // Picks the default schema, or the first schema when it is absent. For example, with
    // {"audit","public"} and default "public", the index is 1.
    m_schemas->setCurrentIndex(at >= 0 ? at : 0);
    m_schemas->setEnabled(true);
}

void TDBObjectView::SchemaChanged()
{
    if (!m_factory)
        return;
    Refresh();
    // Only once the schema's objects are shown.
    if (QTreeWidgetItem* root = m_tree->topLevelItem(0))
        root->setText(0, GetSchema());
}

void TDBObjectView::Clear()
{
    m_factory = nullptr;
    m_loadedSchema.clear();
    {
        // Blocked so that emptying the list does not run SchemaChanged against a cleared factory.
        const QSignalBlocker block(m_schemas);
        m_schemas->clear();
        m_schemas->setEnabled(false);
    }
    m_tree->clear();
    UpdateEntries();
}

void TDBObjectView::Refresh()
{
    if (!m_factory)
        return;
    const TWaitCursor wait;
    TDBDictionary& dictionary = m_factory->GetDictionary();
    const QString schema = GetSchema();
    const QStringList tables = dictionary.GetTables(schema);
    const QStringList views = dictionary.GetViews(schema);
    fillFolder(m_tree, QStringLiteral("Tables"), tables, imgTable);
    fillFolder(m_tree, QStringLiteral("Views"), views, imgView);
    // Set only after both lists were fetched and shown, so it always names the schema the tree
    // displays, even if the list changed later.
    m_loadedSchema = schema;
    m_tree->scrollToTop();
    UpdateEntries();
}

TTreeSelection TDBObjectView::Selection() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || levelOf(item) != 2)
        return TTreeSelection::None;
    // A level-2 item under Tables is a table; under any other folder (Views) it is a view.
    return item->parent()->text(0) == QLatin1String("Tables") ? TTreeSelection::Table : TTreeSelection::View;
}

QString TDBObjectView::GetSelectedTable() const
{
    // Selection only returns Table when there is a current item, so the dereference has an item.
    return Selection() == TTreeSelection::Table ? m_tree->currentItem()->text(0) : QString();
}

QString TDBObjectView::GetSelectedObject() const
{
    return Selection() != TTreeSelection::None ? m_tree->currentItem()->text(0) : QString();
}

QString TDBObjectView::GetSchema() const
{
    return m_schemas->currentText();
}

QString TDBObjectView::LoadedSchema() const
{
    return m_loadedSchema;
}

void TDBObjectView::DropSelected()
{
    const QString name = GetSelectedTable();
    if (name.isEmpty()) {
        TMessageService::Inform(QStringLiteral("Please select a table."), m_tree);
        return;
    }
    if (!TMessageService::Confirm(QStringLiteral("Drop table ") + name + QStringLiteral("?"), m_tree))
        return;
    {
        const TWaitCursor wait;
        // One statement, run as it is: a name holding ";" is not a script. The
        // schema is the one the tree shows, even if the list moved on since.
        m_factory->GetConnection().Execute(m_factory->GetDictionary().GetDropCatalogTableSql(m_loadedSchema, name));
    }
    Refresh();
}

void TDBObjectView::UpdateEntries()
{
    const bool loaded = m_factory != nullptr;
    const TTreeSelection selection = Selection();
    // The Postgres view uses TargetRefresh, while the Mongo view uses SourceRefresh.
    m_refresh->setEnabled(TreeEntryEnabled(TTreeEntry::TargetRefresh, loaded, selection, m_features));
    m_createTable->setEnabled(TreeEntryEnabled(TTreeEntry::CreateTable, loaded, selection, m_features));
    m_dropTable->setEnabled(TreeEntryEnabled(TTreeEntry::DropTable, loaded, selection, m_features));
    m_viewStruct->setEnabled(TreeEntryEnabled(TTreeEntry::ViewTableStruct, loaded, selection, m_features));
    m_viewData->setEnabled(TreeEntryEnabled(TTreeEntry::ViewTableData, loaded, selection, m_features));
}
