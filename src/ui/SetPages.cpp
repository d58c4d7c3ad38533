/*
 * Implements the wizard pages that convert many Mongo collections into tables. A check-list model
 * picks collections, and the source set controller stores that choice and the reading options.
 * When the choice changes, it gathers the fields that appear only in later collections. The schema
 * container lists the target schema's tables and the load type. The item map controller keeps one
 * row per chosen collection: it rebuilds rows when the source or target changes, remembers in
 * m_mapFor which schema.table each stored field map was made for, and checks rows before a run. A
 * run writes its results back into that grid.
 */
#include "ui/SetPages.h"

#include "base/Exception.h"
#include "base/StringList.h"
#include "engine/Outputer.h"
#include "mongo/MongoDictionary.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "postgres/DBClassFactory.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/TableCreator.h"
#include "postgres/TableDestOptions.h"
#include "postgres/TableItemMapOptions.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"
#include "ui/WizardPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>

// --- TCheckListModel --------------------------------------------------------

int TCheckListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows. Any valid parent gets none, so views
    // never look for child rows.
    return parent.isValid() ? 0 : int(m_names.size());
}

int TCheckListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Only two kinds of request get an answer: the check state and accessible text of Include, and the
// display and tooltip text of Name. Every other column and role pair gets an empty QVariant, so
// the view draws nothing there.
QVariant TCheckListModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index that outlived a reset with fewer names.
    if (!index.isValid() || index.row() >= m_names.size())
        return QVariant();
    if (index.column() == Include && role == Qt::CheckStateRole)
        return m_ticked.at(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (index.column() == Include && role == Qt::AccessibleTextRole)
        return m_ticked.at(index.row()) ? tr("Included") : tr("Not included");
    if (index.column() == Name && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return m_names.at(index.row());
    return QVariant();
}

// Only check-state edits of the Include column are accepted. They go through SetTicked, which
// quietly ignores an out-of-range row or an unchanged value. So true is returned even when nothing
// changed or no signal was sent.
bool TCheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Include || role != Qt::CheckStateRole)
        return false;
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// Horizontal display text only. The Include section is titled "Include", and every other section
// shows the caption given when the model was made, such as "Collection".
QVariant TCheckListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == Include ? tr("Include") : m_caption;
}

// Only Include becomes user-checkable. Name keeps the base flags, so names cannot be edited.
Qt::ItemFlags TCheckListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    return index.column() == Include ? f | Qt::ItemIsUserCheckable : f;
}

// Replaces names and ticks together inside one reset. m_ticked is rebuilt to the same length as
// m_names, and every other method relies on these two parallel lists staying equal in size.
void TCheckListModel::SetNames(const QStringList& names, bool ticked)
{
    beginResetModel();
    m_names = names;
    m_ticked = QList<bool>(names.size(), ticked);
    endResetModel();
}

// Out-of-range rows and unchanged values return early, so no dataChanged is sent for them. A
// changed row sends one dataChanged, for its Include cell only.
void TCheckListModel::SetTicked(int row, bool ticked)
{
    if (row < 0 || row >= m_ticked.size() || m_ticked.at(row) == ticked)
        return;
    m_ticked[row] = ticked;
    emit dataChanged(index(row, Include), index(row, Include));
}

// Ticks row by row, so a row that already has the wanted state sends no signal.
void TCheckListModel::SetAll(bool ticked)
{
    for (int row = 0; row < m_ticked.size(); ++row)
        SetTicked(row, ticked);
}

// Keeps list order. For names [a, b, c] with only b and c ticked, the result is [b, c].
QStringList TCheckListModel::TickedNames() const
{
    QStringList names;
    for (int row = 0; row < m_names.size(); ++row)
        if (m_ticked.at(row))
            names.append(m_names.at(row));
    return names;
}

// --- the collection list ----------------------------------------------------

void TSourceItemsUIPackage::BindControls(QWidget* owner)
{
    // The same package serves two forms: it binds "grdTableList" when the form has one and
    // otherwise asks for "grdCollectionList".
    Grid = Optional<QTableView>(owner, "grdTableList");
    if (!Grid)
        Grid = Required<QTableView>(owner, "grdCollectionList");
    btnSelectAll = Required<QPushButton>(owner, "btnSelectAll");
    btnSelectNone = Required<QPushButton>(owner, "btnSelectNone");
}

// The model is parented to this view, so Qt deletes it together with the view.
TSourceItemsView::TSourceItemsView(TSourceItemsUIPackage& package)
    : m_package(package), m_model(new TCheckListModel(tr("Collection"), this))
{
    QTableView* grid = package.Grid;
    grid->setModel(m_model);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setSectionResizeMode(TCheckListModel::Include, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(TCheckListModel::Name, QHeaderView::Stretch);
    // Any edit trigger may toggle the check box, so one click on the box is enough.
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    CompactRows(grid);
    // Space ticks the current row, as in any list of check boxes.
    connect(package.btnSelectAll, &QPushButton::clicked, this, [this] { m_model->SetAll(true); });
    // Both buttons go through SetAll, so only rows whose tick changes are repainted.
    connect(package.btnSelectNone, &QPushButton::clicked, this, [this] { m_model->SetAll(false); });
}

// Passes when at least one name is ticked. Otherwise the user is told and focus goes to the grid.
bool TSourceItemsView::Validate()
{
    if (!m_model->TickedNames().isEmpty())
        return true;
    TMessageService::Inform(QStringLiteral("Please select items."), m_package.Grid);
    m_package.Grid->setFocus();
    return false;
}

// dynamic_cast to a reference throws std::bad_cast if the model is of another type, so a mismatch
// fails loudly instead of handing back a null pointer.
TSourceItemsOptions& TSourceItemsController::Options() const
{
    return dynamic_cast<TSourceItemsOptions&>(*Model());
}

// The collection names come from the wizard's current Mongo connection, read under a wait cursor.
// If the read throws, names is never assigned, so the list is built from an empty list.
void TSourceItemsController::CreateView()
{
    auto view = std::make_unique<TSourceItemsView>(
        PackageAs<TSourceItemsUIPackage>(Package(), "TUIPackage", "TSourceItemsUIPackage"));
    QStringList names;
    TMessageService::RunShowingErrors([&] {
        TWaitCursor wait;
        names = TWizardContext::Current().Mongo->GetDictionary().GetCollectionNames();
    });
    // Every collection starts ticked. DoLoadSessionOptions later narrows the ticks to what the
    // session stored.
    view->Model().SetNames(names, true);
    SetView(std::move(view));
}

// Only ticked names are stored, in list order.
void TSourceItemsController::DoSaveSessionOptions()
{
    Options().Assign(PageView().Model().TickedNames());
}

// Each row ends up ticked exactly when its name is among the stored names, compared
// case-sensitively. Stored names missing from the list are ignored, and listed names that were not
// stored are unticked.
void TSourceItemsController::DoLoadSessionOptions()
{
    TCheckListModel& model = PageView().Model();
    const QStringList& stored = Options().SelectedItems;
    for (int row = 0; row < model.Names().size(); ++row)
        model.SetTicked(row, stored.contains(model.Names().at(row), Qt::CaseSensitive));
}

// The item list and the two reading check boxes are bound on the same owner widget.
void TMongoCollectionsChoiceUIPackage::BindControls(QWidget* owner)
{
    Items.BindControls(owner);
    chkNestedColumns = Required<QCheckBox>(owner, "chkNestedColumns");
    chkArraysTables = Required<QCheckBox>(owner, "chkArraysTables");
}

TMongoCollectionsChoiceController::TMongoCollectionsChoiceController()
{
    // AddSubController hands back the base type. The static_cast is sound because the object
    // passed in was made as a TSourceItemsController.
    m_items = static_cast<TSourceItemsController*>(AddSubController(std::make_unique<TSourceItemsController>()));
}

void TMongoCollectionsChoiceController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    // The list controller is given the items part of this page's own options, so it edits the same
    // object the choice holds.
    m_items->SetModel(&dynamic_cast<TMongoCollectionsChoiceOptions&>(*model).ItemsOptions());
}

void TMongoCollectionsChoiceController::InitUIForSubControllers()
{
    // The sub-controller gets only the Items part of this page's package, not the whole package.
    m_items->InitUI(
        &PackageAs<TMongoCollectionsChoiceUIPackage>(Package(), "TPartUIPackage", "TMongoCollectionsChoiceUIPackage")
             .Items);
}

TNItemSourceSetController::TNItemSourceSetController(const QString& sourceType) : TSourceSetController(sourceType)
{
    // The choice controller comes from the session factory, looked up by the item type derived
    // from the source type and under the name "SourceSetChoiceController".
    m_choice = AddSubController(TWizardContext::Current().Sessions->CreateSourceObject<TDataConvertController>(
        TConvertSessionObjectFactory::ItemType(sourceType), QStringLiteral("SourceSetChoiceController")));
}

TNItemSourceSetOptions& TNItemSourceSetController::Options() const
{
    return dynamic_cast<TNItemSourceSetOptions&>(*Model());
}

void TNItemSourceSetController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    // The choice controller works on the Choice part of this set's options.
    m_choice->SetModel(&Options().Choice());
}

void TNItemSourceSetController::InitUIForSubControllers()
{
    m_choice->InitUI(Package());
}

namespace {

// The page's choices of how embedded documents and arrays are read, where
// it has them.
TMongoCollectionsChoiceUIPackage* readingChoices(TUIPackage* package)
{
    return dynamic_cast<TMongoCollectionsChoiceUIPackage*>(package);
}

} // namespace

void TNItemSourceSetController::DoSaveSessionOptions()
{
    // Writes only when the page has the reading check boxes and the source options are Mongo
    // options. Any other pairing leaves the options untouched.
    auto* source = dynamic_cast<TMongoSourceOptions*>(&Options().SourceOptions());
    if (const auto* p = readingChoices(Package()); p && source) {
        source->NestedColumns = p->chkNestedColumns->isChecked();
        source->ArraysTables = p->chkArraysTables->isChecked();
    }
}

void TNItemSourceSetController::DoLoadSessionOptions()
{
    // Mirror of the save: the check boxes are set from the stored options only when both sides are
    // present.
    const auto* source = dynamic_cast<const TMongoSourceOptions*>(&Options().SourceOptions());
    if (const auto* p = readingChoices(Package()); p && source) {
        p->chkNestedColumns->setChecked(source->NestedColumns);
        p->chkArraysTables->setChecked(source->ArraysTables);
    }
}

// Decides whether later pages must be told of a new choice. It takes a snapshot, saves the page,
// and compares. Example: Back then Next with the same two collections and unchanged check boxes
// returns early. A different list, an empty list, a source not yet pointed at anything, or a
// changed check box all lead to ReadOtherItems and Changed.
void TNItemSourceSetController::CommitChoice()
{
    TSourceSetChoiceOptions& choice = Options().Choice();
    const QStringList before = choice.Items();
    const QString pointedAt = Options().SourceOptions().GetSourceName();
    const auto* mongo = dynamic_cast<const TMongoSourceOptions*>(&Options().SourceOptions());
    // The flags are copied now because SaveSessionOptions writes the same fields of the same
    // object that the later comparison reads.
    const bool nestedBefore = mongo && mongo->NestedColumns;
    const bool arraysBefore = mongo && mongo->ArraysTables;
    SaveSessionOptions();
    // The same choice again (Back, then Next) keeps what the later pages
    // hold: nothing to tell them.
    if (choice.Items() == before && !before.isEmpty() && !pointedAt.isEmpty()
        && (mongo && mongo->NestedColumns) == nestedBefore && (mongo && mongo->ArraysTables) == arraysBefore)
        return;
    // ReadOtherItems runs before Changed, so listeners already see the gathered fields.
    ReadOtherItems();
    Changed();
}

// m_otherFields collects each field that some later item has and the first item lacks. Duplicates
// are dropped and the order of first sight is kept. Example: item 0 has {a, b}, item 1 has {b, c},
// item 2 has {c, d}; the result is [c, d]. Fields are gathered only for an N-to-1 set with more
// than one item. Whenever the method returns normally, the source is left configured for item 0.
void TNItemSourceSetController::ReadOtherItems()
{
    TSourceSetChoiceOptions& choice = Options().Choice();
    m_otherFields.clear();
    if (choice.ItemCount() > 0) {
        TWaitCursor wait;
        TSourceOptions& source = Options().SourceOptions();
        // Into one table, every item's fields are offered: a field only a
        // later collection has must not be left out unseen.
        if (Options().SetType() == SetTypeNTo1 && choice.ItemCount() > 1) {
            try {
                // The first item's columns are the baseline that the other items are compared
                // against.
                choice.ConfigItem(source, 0);
                source.Refresh();
                const QStringList first = source.SourceColumnNames();
                for (int i = 1; i < choice.ItemCount(); ++i) {
                    choice.ConfigItem(source, i);
                    source.Refresh();
                    for (const QString& name : source.SourceColumnNames())
                        if (!first.contains(name) && !m_otherFields.contains(name))
                            m_otherFields.append(name);
                }
            } catch (...) {
                choice.ConfigItem(source, 0); // never left on another item
                throw;
            }
        }
        // Leaves the source pointing at the first item for the pages that follow, in both the
        // single-table and the other cases.
        choice.ConfigItem(source, 0);
    }
}

// --- the schema of a many-table target --------------------------------------

namespace {

// Enter on a grid cell that acts (opens something) is taken by the grid, not
// passed on to the step's default button.
class TEnterActs : public QObject {
public:
    // The filter is parented to the grid, so it lives exactly as long as the grid it watches.
    TEnterActs(QAbstractItemView* grid, std::function<bool(const QModelIndex&)> act)
        : QObject(grid), m_grid(grid), m_act(std::move(act))
    {
        grid->installEventFilter(this);
    }
    // An event is consumed only when it is Enter or Return on the watched grid, the current cell
    // is valid and the action reports that it acted. Every other key or event goes on as usual,
    // including on to the default button.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_grid || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        const QModelIndex index = m_grid->currentIndex();
        return index.isValid() && m_act(index);
    }

private:
    QAbstractItemView* m_grid;
    std::function<bool(const QModelIndex&)> m_act;
};

// The dictionary of the wizard's current target connection.
TDBDictionary& targetDictionary()
{
    return TWizardContext::Current().Target->GetDictionary();
}

// Drops every '&' mnemonic marker, so "&Replace" compares equal to a stored "Replace".
QString plainText(const QString& caption)
{
    QString text = caption;
    return text.remove(QLatin1Char('&'));
}

} // namespace

void TDestBatchDBUIPackage::BindControls(QWidget* owner)
{
    // Choices takes every radio button under rgConvertType. Binding throws when there are none, so
    // saving and loading always have buttons to read.
    rgConvertType = Required<QWidget>(owner, "rgConvertType");
    Choices = rgConvertType->findChildren<QRadioButton*>();
    if (Choices.isEmpty())
        throw Exception(QStringLiteral("Can not find 'rgConvertType' items in '%1'").arg(owner->objectName()));
}

void TSchemaContainUIPackage::BindControls(QWidget* owner)
{
    // Both parts bind on the same owner widget.
    Schema.BindControls(owner);
    Batch.BindControls(owner);
}

int TTableListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_tables.size());
}

int TTableListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The Data column shows "..." as a clickable cell. Its tooltip and accessible text name the table
// it would show.
QVariant TTableListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_tables.size())
        return QVariant();
    if (index.column() == Table && role == Qt::DisplayRole)
        return m_tables.at(index.row());
    if (index.column() == Data && role == Qt::DisplayRole)
        return QStringLiteral("...");
    if (index.column() == Data && (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole))
        return tr("Show the data of %1").arg(m_tables.at(index.row()));
    return QVariant();
}

// Horizontal display titles: "Table" for the Table section and "Data" for any other.
QVariant TTableListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == Table ? tr("Table") : tr("Data");
}

// Replaces the whole list inside one reset.
void TTableListModel::SetTables(const QStringList& tables)
{
    beginResetModel();
    m_tables = tables;
    endResetModel();
}

// Stores the checked button's caption without '&'. If no button is checked, LoadType keeps its
// previous value.
void TDestBatchDBController::DoSaveSessionOptions()
{
    auto& p = PackageAs<TDestBatchDBUIPackage>(Package(), "TUIPackage", "TDestBatchDBUIPackage");
    for (const QRadioButton* choice : p.Choices)
        if (choice->isChecked())
            dynamic_cast<TDestBatchDBOptions&>(*Model()).LoadType = plainText(choice->text());
}

// Matching ignores case and the '&' marker. When no caption matches, the buttons stay as the form
// set them.
void TDestBatchDBController::DoLoadSessionOptions()
{
    auto& p = PackageAs<TDestBatchDBUIPackage>(Package(), "TUIPackage", "TDestBatchDBUIPackage");
    const QString& stored = dynamic_cast<TDestBatchDBOptions&>(*Model()).LoadType;
    for (QRadioButton* choice : p.Choices)
        if (plainText(choice->text()).compare(stored, Qt::CaseInsensitive) == 0)
            choice->setChecked(true);
}

TSchemaContainController::TSchemaContainController()
{
    m_schema = static_cast<TDestSchemaController*>(AddSubController(std::make_unique<TDestSchemaController>()));
    m_batch = static_cast<TDestBatchDBController*>(AddSubController(std::make_unique<TDestBatchDBController>()));
    // Another schema: its tables first, then the item map hears of it.
    m_schema->OnOwnerChange = [this] {
        // The schema is saved before FillTables so the table list is read for the new schema.
        // Changed runs outside the error wrapper, so listeners are told even when refreshing
        // failed.
        TMessageService::RunShowingErrors([this] {
            m_schema->SaveSessionOptions();
            FillTables();
        });
        Changed();
    };
}

TSchemaContainOptions& TSchemaContainController::Options() const
{
    return dynamic_cast<TSchemaContainOptions&>(*Model());
}

void TSchemaContainController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    // Each sub-controller works on its own part of the container's options.
    m_schema->SetModel(&Options().SchemaOptions());
    m_batch->SetModel(&Options().BatchOptions());
}

void TSchemaContainController::InitUIForSubControllers()
{
    auto& p = PackageAs<TSchemaContainUIPackage>(Package(), "TUIPackage", "TSchemaContainUIPackage");
    m_schema->InitUI(&p.Schema);
    m_batch->InitUI(&p.Batch);
    // Without a table grid, m_tables stays null and FillTables only refreshes the options.
    QTableView* grid = p.Schema.grdTableList;
    if (!grid)
        return;
    m_tables = new TTableListModel(grid);
    grid->setModel(m_tables);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setSectionResizeMode(TTableListModel::Table, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(TTableListModel::Data, QHeaderView::ResizeToContents);
    CompactRows(grid);
    // value() gives an empty name for an out-of-range row, and then nothing is shown. Nothing is
    // shown either when the wizard has no ShowSql callback.
    const auto show = [this](const QModelIndex& index) {
        const QString table = m_tables->Tables().value(index.row());
        TWizardContext& context = TWizardContext::Current();
        if (!table.isEmpty() && context.ShowSql)
            TMessageService::RunShowingErrors(
                [&] { context.ShowSql(targetDictionary().GetSelectAllSql(m_schema->SchemaText(), table)); });
    };
    // Enter on any cell of this grid shows that table's data and is always consumed, so it never
    // reaches the step's default button.
    new TEnterActs(grid, [show](const QModelIndex& index) {
        show(index);
        return true;
    });
    // A double click on any cell shows the data. A single click does so only on the Data column.
    QObject::connect(grid, &QTableView::doubleClicked, grid, show);
    QObject::connect(grid, &QTableView::clicked, grid, [show](const QModelIndex& index) {
        if (index.column() == TTableListModel::Data)
            show(index);
    });
    // The schema shown at first is the session's.
    m_schema->SaveSessionOptions();
    // Errors while listing tables are shown to the user, and the page still finishes setting up.
    TMessageService::RunShowingErrors([this] { FillTables(); });
}

void TSchemaContainController::DoLoadSessionOptions() {}

// Refreshes the options' table list first, then copies it into the grid when there is one.
void TSchemaContainController::FillTables()
{
    TWaitCursor wait;
    Options().RefreshTables();
    if (m_tables)
        m_tables->SetTables(Options().Tables());
}

TNItemDestSetController::TNItemDestSetController(const QString& destType)
{
    (void)destType;
    // The schema container is the only sub-controller of this set.
    m_container =
        static_cast<TSchemaContainController*>(AddSubController(std::make_unique<TSchemaContainController>()));
}

void TNItemDestSetController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    m_container->SetModel(&dynamic_cast<TNItemDestSetOptions&>(*model).Container());
}

void TNItemDestSetController::InitUIForSubControllers()
{
    m_container->InitUI(Package());
}

// Needs table-style destination options with a destination table chosen. Otherwise the user is
// told and nothing is shown.
void TNItemDestSetController::ViewTarget()
{
    auto& set = dynamic_cast<TNItemDestSetOptions&>(*Model());
    const auto* table = dynamic_cast<const TTableDestOptions*>(&set.DestOptions());
    TWizardContext& context = TWizardContext::Current();
    if (!table || table->TableOptions().DestTable.isEmpty()) {
        TMessageService::Inform(QStringLiteral("No table has been filled yet."));
        return;
    }
    if (context.ShowSql)
        context.ShowSql(
            targetDictionary().GetSelectAllSql(table->TableOptions().Schema, table->TableOptions().DestTable));
}

// --- the item map -----------------------------------------------------------

void TItemMapUIPackage::BindControls(QWidget* owner)
{
    // Each of the three controls is required on the form.
    grdTables = Required<QTableView>(owner, "grdTables");
    btnSelectAll = Required<QPushButton>(owner, "btnSelectAll");
    btnSelectNone = Required<QPushButton>(owner, "btnSelectNone");
}

namespace {

// Result colours that read on the window's own background.
QColor resultColour(const QString& result)
{
    // The window counts as dark when the base colour's lightness is below 128 on Qt's 0 to 255
    // scale, and lighter tints are then used. Results are matched by their first word. Any other
    // text, such as a status given before the count, gets the fourth pair of colours.
    const bool dark = QApplication::palette().color(QPalette::Base).lightness() < 128;
    if (result.startsWith(QLatin1String("Failed")))
        return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x00, 0x20);
    if (result.startsWith(QLatin1String("Partly")))
        return dark ? QColor(0xe0, 0xa0, 0xff) : QColor(0x80, 0x00, 0x80);
    if (result.startsWith(QLatin1String("Success")))
        return dark ? QColor(0x80, 0xe0, 0x90) : QColor(0x00, 0x70, 0x20);
    return dark ? QColor(0xd0, 0xd0, 0x80) : QColor(0x60, 0x60, 0x00);
}

} // namespace

int TItemMapModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TItemMapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Dest answers EditRole too, so the choice editor opens on the current table name.
QVariant TItemMapModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row& r = m_rows.at(index.row());
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole)
            return r.Include ? Qt::Checked : Qt::Unchecked;
        break;
    case Source:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r.Source;
        break;
    case Dest:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return r.Dest;
        break;
    case Fields:
        if (role == Qt::DisplayRole)
            return r.Fields;
        if (role == Qt::ToolTipRole)
            return tr("Enter or a click maps the fields of %1").arg(r.Source);
        break;
    case Result:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return r.Result;
        // An empty result gets no colour, so a cleared cell falls back to the palette.
        if (role == Qt::ForegroundRole && !r.Result.isEmpty())
            return resultColour(r.Result);
        break;
    default: break;
    }
    return QVariant();
}

// Include takes a check-state edit. For Dest, an edit to the same text succeeds without any
// signal. A real change is applied first and then announced with the old value, so the controller
// can put it back.
bool TItemMapModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    if (index.column() == Include && role == Qt::CheckStateRole) {
        m_rows[index.row()].Include = value.toInt() == Qt::Checked;
        emit dataChanged(index, index);
        return true;
    }
    if (index.column() == Dest && role == Qt::EditRole) {
        const QString before = m_rows.at(index.row()).Dest;
        if (before == value.toString())
            return true;
        SetDest(index.row(), value.toString());
        emit DestEdited(index.row(), before);
        return true;
    }
    return false;
}

QVariant TItemMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles must stay in the order of the column constants, since the section number indexes
    // them directly.
    static const char* const titles[] = {"Include", "Source Item", "Destination Item", "Fields", "Result"};
    return section >= 0 && section < ColumnCount ? tr(titles[section]) : QVariant();
}

// Include is checkable and Dest is editable. The other columns can only be selected.
Qt::ItemFlags TItemMapModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == Include)
        return f | Qt::ItemIsUserCheckable;
    if (index.column() == Dest)
        return f | Qt::ItemIsEditable;
    return f;
}

void TItemMapModel::SetRows(const QList<Row>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Unlike SetFields, this sends dataChanged even when the value is unchanged. It never sends
// DestEdited, so a controller that reverts a cell through it does not start another edit round.
void TItemMapModel::SetDest(int row, const QString& dest)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].Dest = dest;
    emit dataChanged(index(row, Dest), index(row, Dest));
}

// Unchanged text sends nothing, so a full refresh repaints only the cells that really changed.
void TItemMapModel::SetFields(int row, const QString& text)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).Fields == text)
        return;
    m_rows[row].Fields = text;
    emit dataChanged(index(row, Fields), index(row, Fields));
}

void TItemMapModel::SetResult(int row, const QString& text)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].Result = text;
    emit dataChanged(index(row, Result), index(row, Result));
}

// An exact match wins first, then the first case-insensitive match. Example: with rows "Users" and
// "users", "users" finds row 1 and "USERS" finds row 0. Returns -1 when nothing matches.
int TItemMapModel::RowOf(const QString& source) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).Source == source)
            return i;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).Source.compare(source, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// What each item of the run came to, in the item map's Result column.
class TItemMapResultOutputer : public TBatchOutputer {
public:
    // Holds a reference to the model, so the model must outlive this outputer. m_row stays -1
    // until an item is named, and SetResult ignores -1, so results for items not in the grid are
    // dropped.
    explicit TItemMapResultOutputer(TItemMapModel& model) : m_model(model) {}
    void SetItemSource(const QString& name) override { m_row = m_model.RowOf(name); }
    // The status is kept so that a later count can be joined to it.
    void SetItemStatus(const QString& status) override
    {
        m_status = status;
        m_model.SetResult(m_row, status);
    }
    // Example: status "Success" followed by a count of 120 gives "Success, 120 rows", which still
    // starts with "Success" for colouring.
    void SetItemCount(int records) override
    {
        m_model.SetResult(m_row, QStringLiteral("%1, %2 rows").arg(m_status).arg(records));
    }
    void SetItemTarget(const QString&) override {}
    // Clears every row's result before a run, and forgets the current row.
    void Reset() override
    {
        for (int row = 0; row < m_model.Rows().size(); ++row)
            m_model.SetResult(row, QString());
        m_row = -1;
    }
    void SetItemTotal(int) override {}
    void AllDone(int) override {}
    void ShowMessage(const QString&) override {}

private:
    TItemMapModel& m_model;
    int m_row = -1;
    QString m_status;
};

TNToNItemMapController::TNToNItemMapController() = default;
TNToNItemMapController::~TNToNItemMapController() = default;

TNToNItemMapOptions& TNToNItemMapController::Options() const
{
    return dynamic_cast<TNToNItemMapOptions&>(*Model());
}

// Null until CreateView has made the model.
TBatchOutputer* TNToNItemMapController::ResultOutputer() const
{
    return m_results.get();
}

// The two sets are not owned here. While either is null, SourceChanged, DestChanged and RunEnded
// return at once.
void TNToNItemMapController::SetSets(TNItemSourceSetOptions* sourceSet, TNItemDestSetController* destSet)
{
    m_sourceSet = sourceSet;
    m_destSet = destSet;
}

void TNToNItemMapController::CreateView()
{
    // The view owns the model, and m_results refers to that model. The delegate reads Choices each
    // time an editor opens, so later changes to the table list show up without replacing the
    // delegate.
    m_package = &PackageAs<TItemMapUIPackage>(Package(), "TPartUIPackage", "TItemMapUIPackage");
    auto view = std::make_unique<TDataConvertView>();
    QTableView* grid = m_package->grdTables;
    m_model = new TItemMapModel(view.get());
    m_results = std::make_unique<TItemMapResultOutputer>(*m_model);
    grid->setModel(m_model);
    grid->setItemDelegateForColumn(TItemMapModel::Dest,
                                   new TChoiceDelegate([this] { return m_model->Choices; }, false, grid));
    // Enter is left out of the edit triggers so that TEnterActs or the step's Next button can take
    // it.
    grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::DoubleClicked);
    grid->verticalHeader()->setVisible(false);
    QHeaderView* header = grid->horizontalHeader();
    // Every column fits its content, except Source and Dest, which share the spare width.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TItemMapModel::Source, QHeaderView::Stretch);
    header->setSectionResizeMode(TItemMapModel::Dest, QHeaderView::Stretch);
    CompactRows(grid);
    // Every collection of the list is converted: no ticks to take away.
    grid->setColumnHidden(TItemMapModel::Include, true);
    m_package->btnSelectAll->setVisible(false);
    m_package->btnSelectNone->setVisible(false);
    // Enter (or a click) on Fields maps the row's fields; a double click on
    // a collection shows its documents. Enter elsewhere is the step's Next.
    const auto act = [this](const QModelIndex& index) {
        if (index.column() == TItemMapModel::Fields) {
            EditFields(index.row());
            return true;
        }
        if (index.column() == TItemMapModel::Source && TWizardContext::Current().ShowMongoQuery) {
            TWizardContext::Current().ShowMongoQuery(m_model->Rows().at(index.row()).Source
                                                     + QStringLiteral(".find()"));
            return true;
        }
        return false;
    };
    // The filter consumes Enter only on the Fields column. Enter on a Source cell passes on even
    // though act could show the query there.
    new TEnterActs(grid,
                   [act](const QModelIndex& index) { return index.column() == TItemMapModel::Fields && act(index); });
    QObject::connect(grid, &QTableView::clicked, view.get(), [act](const QModelIndex& index) {
        if (index.column() == TItemMapModel::Fields)
            act(index);
    });
    QObject::connect(grid, &QTableView::doubleClicked, view.get(), [act](const QModelIndex& index) {
        if (index.column() == TItemMapModel::Source)
            act(index);
    });
    QObject::connect(m_model, &TItemMapModel::DestEdited, view.get(),
                     [this](int row, const QString& before) { DestEdited(row, before); });
    SetView(std::move(view));
}

QString TNToNItemMapController::AutomaticDest(const QString& source) const
{
    // The name after any folder part, without its extension (the text from
    // its last "."), then the table's cleaned form of it.
    QString name =
        source.mid(std::max(source.lastIndexOf(QLatin1Char('\\')), source.lastIndexOf(QLatin1Char(':'))) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    const auto find = [this](const QString& wanted) {
        for (const QString& table : m_model->Choices)
            if (table != ToBeCreated && table.compare(wanted, Qt::CaseInsensitive) == 0)
                return table;
        return QString();
    };
    QString found = find(name);
    if (found.isEmpty()) {
        const auto creator = TDBClassFactory::CreateTableCreator(TWizardContext::Current().Target->GetDBType());
        found = find(creator->CleanTableName(name));
    }
    return found.isEmpty() ? ToBeCreated : found;
}

// The Fields text of each row comes from its state. A row marked to be created reads "as found",
// and a row without a stored map reads "by name". A stored map is a '|'-separated list of
// ';'-separated entries whose first part says whether the field is chosen. With three entries and
// two chosen, the text is "2 of 3 fields".
void TNToNItemMapController::RefreshFieldsTexts()
{
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    for (int row = 0; row < m_model->Rows().size(); ++row) {
        const TItemMapModel::Row& r = m_model->Rows().at(row);
        QString text;
        if (r.Dest == ToBeCreated)
            text = QObject::tr("as found");
        else if (columns.FieldsMaps.HasName(r.Source)) {
            const QStringList entries = columns.FieldsMaps.Value(r.Source).split(QLatin1Char('|'));
            const auto chosen = std::count_if(entries.begin(), entries.end(), [](const QString& e) {
                return textToBool(e.section(QLatin1Char(';'), 0, 0), false);
            });
            text = QObject::tr("%1 of %2 fields").arg(chosen).arg(entries.size());
        } else
            text = QObject::tr("by name");
        m_model->SetFields(row, text);
    }
}

// Empty when there is no target set.
QString TNToNItemMapController::SchemaName() const
{
    return m_destSet ? m_destSet->Container().Options().SchemaOptions().DestSchema : QString();
}

// Fails for a table that is only to be created or is not offered. It collects the target column,
// the third part, of every chosen entry and needs the table to have all of them. A map with no
// chosen entry fits any offered table, since all_of over nothing is true.
bool TNToNItemMapController::MapFits(const QString& source, const QString& table) const
{
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    if (table == ToBeCreated || !m_model->Choices.contains(table))
        return false;
    QStringList wanted;
    for (const QString& entry : columns.FieldsMaps.Value(source).split(QLatin1Char('|')))
        if (textToBool(entry.section(QLatin1Char(';'), 0, 0), false))
            wanted.append(entry.section(QLatin1Char(';'), 2, 2));
    QStringList have;
    // If reading the columns fails, have stays empty and any map with a chosen entry does not fit.
    TMessageService::RunShowingErrors([&] { have = targetDictionary().GetFieldNames(SchemaName(), table); });
    return std::all_of(wanted.begin(), wanted.end(), [&have](const QString& c) { return have.contains(c); });
}

// A row without a stored map may always change table. madeFor falls back to the row's current Dest
// when no target was recorded. If the user declines the question, false is returned and the caller
// keeps the old table. If the user agrees, the map and its record are removed, so the row is
// mapped by name.
bool TNToNItemMapController::MayReplaceMap(int row, const QString& newDest)
{
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    const TItemMapModel::Row& r = m_model->Rows().at(row);
    if (!columns.FieldsMaps.HasName(r.Source))
        return true;
    const QString madeFor = m_mapFor.value(r.Source, r.Dest);
    // The same table, or one (in this schema) that has every column the map
    // writes: the map still holds.
    if (SchemaName() + QLatin1Char('.') + newDest == madeFor || MapFits(r.Source, newDest)) {
        // Records the new table as the map's target, so a later check compares against it.
        m_mapFor.insert(r.Source, SchemaName() + QLatin1Char('.') + newDest);
        return true;
    }
    const QString instead = newDest == ToBeCreated ? QStringLiteral("a table made from the collection")
                                                   : QStringLiteral("table ") + newDest;
    if (!TMessageService::Ask(QStringLiteral("The fields of %1 are mapped to the columns of table %2. Map them by "
                                             "name to %3 instead?")
                                  .arg(r.Source, madeFor, instead),
                              m_package->grdTables))
        return false;
    const int at = columns.FieldsMaps.IndexOfName(r.Source);
    if (at >= 0)
        columns.FieldsMaps.Lines().removeAt(at);
    m_mapFor.remove(r.Source);
    return true;
}

// The row already shows the new table. When the map may not be replaced, the old name is put back
// through SetDest, which sends no new DestEdited.
void TNToNItemMapController::DestEdited(int row, const QString& before)
{
    const QString now = m_model->Rows().at(row).Dest;
    if (!MayReplaceMap(row, now))
        m_model->SetDest(row, before);
    RefreshFieldsTexts();
    ViewChanged();
}

// Rebuilds the rows in the order of the source choice. A collection that was already listed keeps
// its whole row: tick, table, fields text and result. A new one gets the table its stored map was
// made for when that map's schema is the current one and the table is offered, and otherwise its
// automatic table. Choices is filled here only when empty.
void TNToNItemMapController::SourceChanged()
{
    if (!m_sourceSet || !m_model)
        return;
    QHash<QString, TItemMapModel::Row> before;
    for (const TItemMapModel::Row& r : m_model->Rows())
        before.insert(r.Source, r);
    if (m_model->Choices.isEmpty())
        m_model->Choices = m_destSet->Container().Options().Tables() + QStringList{ToBeCreated};
    QList<TItemMapModel::Row> rows;
    for (const QString& source : m_sourceSet->Choice().Items()) {
        TItemMapModel::Row r = before.value(source);
        if (r.Source.isEmpty()) {
            r.Source = source;
            // A collection back in the choice goes to the table its map was
            // made for, when this schema still has it.
            const QString mapped = m_mapFor.value(source);
            // A record such as "public.orders" splits into schema "public" and table "orders".
            // Everything after the first dot counts as the table.
            const QString mappedTable = mapped.section(QLatin1Char('.'), 1);
            r.Dest = mapped.section(QLatin1Char('.'), 0, 0) == SchemaName() && m_model->Choices.contains(mappedTable)
                ? mappedTable
                : AutomaticDest(source);
        }
        rows.append(r);
    }
    m_model->SetRows(rows);
    // A returning collection whose table is another now: its map only with
    // the user's word.
    for (int row = 0; row < rows.size(); ++row)
        if (!before.contains(rows.at(row).Source) && !MayReplaceMap(row, rows.at(row).Dest))
            m_model->SetDest(row, m_mapFor.value(rows.at(row).Source).section(QLatin1Char('.'), 1));
    RefreshFieldsTexts();
    // Saves at once, so the options list the same items as the grid.
    DoSaveSessionOptions();
}

// Called after the target schema or its tables change. Each row keeps a table of the same name in
// the new list, matched case-insensitively; with several matches, the last one's spelling is used.
// Otherwise the row gets its automatic table. If the user will not drop a stored map, the row
// keeps its old table name even when the new schema lacks it.
void TNToNItemMapController::DestChanged()
{
    if (!m_destSet || !m_model)
        return;
    m_model->Choices = m_destSet->Container().Options().Tables() + QStringList{ToBeCreated};
    for (int row = 0; row < m_model->Rows().size(); ++row) {
        const TItemMapModel::Row& r = m_model->Rows().at(row);
        // A table of the same name in the new schema stays the row's table.
        QString dest;
        if (r.Dest != ToBeCreated)
            for (const QString& table : m_model->Choices)
                if (table != ToBeCreated && table.compare(r.Dest, Qt::CaseInsensitive) == 0)
                    dest = table;
        if (dest.isEmpty())
            dest = AutomaticDest(r.Source);
        // A table of the same name in another schema is another table: a
        // stored map is checked against it too.
        if (MayReplaceMap(row, dest))
            m_model->SetDest(row, dest);
    }
    RefreshFieldsTexts();
    DoSaveSessionOptions();
}

// Called after a run, which may have created tables. The list is read again. Any row still marked
// to be created, or showing a table the list lacks, takes the name the run stored for it. Example:
// a row marked to be created for "users" becomes "users" once the run made that table.
void TNToNItemMapController::RunEnded()
{
    if (!m_destSet || !m_model)
        return;
    TMessageService::RunShowingErrors([this] { m_destSet->Container().FillTables(); });
    m_model->Choices = m_destSet->Container().Options().Tables() + QStringList{ToBeCreated};
    for (const TItemMapItem& item : Options().Items()) {
        const int row = m_model->RowOf(item.SourceName);
        if (row < 0 || item.DestName.isEmpty() || item.DestName == ToBeCreated)
            continue;
        const QString shown = m_model->Rows().at(row).Dest;
        if (shown == ToBeCreated || !m_model->Choices.contains(shown))
            m_model->SetDest(row, item.DestName);
    }
    RefreshFieldsTexts();
}

// The options' items are rebuilt from the rows in grid order. IncludeAllSourceItems is true only
// when every row is ticked, and also when there are no rows.
void TNToNItemMapController::DoSaveSessionOptions()
{
    if (!m_model)
        return;
    QList<TItemMapItem>& items = Options().Items();
    items.clear();
    bool all = true;
    for (const TItemMapModel::Row& r : m_model->Rows()) {
        items.append(TItemMapItem{r.Include, r.Source, r.Dest});
        all = all && r.Include;
    }
    Options().SourceColumns().IncludeAllSourceItems = all;
}

// Reads the target's tables first, outside any error wrapper, and offers them as the choices.
// m_mapFor is then rebuilt from scratch: each stored map is taken to be made for its row's table
// in the current schema.
void TNToNItemMapController::DoLoadSessionOptions()
{
    if (!m_model || !m_destSet)
        return;
    m_destSet->Container().FillTables();
    const QStringList tables = m_destSet->Container().Options().Tables();
    m_model->Choices = tables + QStringList{ToBeCreated};
    const auto table = [&tables](const QString& name) {
        for (const QString& t : tables)
            if (t.compare(name, Qt::CaseInsensitive) == 0)
                return t;
        return QString();
    };
    QList<TItemMapModel::Row> rows;
    for (const TItemMapItem& item : Options().Items()) {
        TItemMapModel::Row r;
        r.Include = item.Selected;
        r.Source = item.SourceName;
        // A table made by an earlier run under the collection's name is
        // now the row's table; any other name stays as saved (a table that
        // is gone is made again under it when the session runs).
        if (item.DestName.compare(ToBeCreated, Qt::CaseInsensitive) == 0)
            r.Dest = table(item.SourceName).isEmpty() ? ToBeCreated : table(item.SourceName);
        else
            r.Dest = table(item.DestName).isEmpty() ? item.DestName : table(item.DestName);
        rows.append(r);
    }
    m_model->SetRows(rows);
    m_mapFor.clear();
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    for (const TItemMapModel::Row& r : rows)
        if (columns.FieldsMaps.HasName(r.Source))
            m_mapFor.insert(r.Source, SchemaName() + QLatin1Char('.') + r.Dest);
    RefreshFieldsTexts();
}

// The checks run in order, and the first failure selects its row. At least one row must be ticked.
// Each ticked row needs a table. Under Replace, two ticked rows must not share a table, compared
// case-insensitively, with rows to be created exempt. A stored map must fit its table, and each
// chosen entry needs both its source and target parts. Example: A into Orders and B into orders
// under Replace is refused at B, naming both.
bool TNToNItemMapController::Validate()
{
    QTableView* grid = m_package->grdTables;
    const QList<TItemMapModel::Row>& rows = m_model->Rows();
    const auto refuse = [grid](const QString& message, int row) {
        TMessageService::Inform(message, grid);
        grid->setFocus();
        if (row >= 0)
            grid->selectRow(row);
        return false;
    };
    if (std::none_of(rows.begin(), rows.end(), [](const TItemMapModel::Row& r) { return r.Include; }))
        return refuse(QStringLiteral("please select tables"), -1);
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    // The load type as the target step shows it now.
    TMessageService::RunShowingErrors([this] { m_destSet->SaveSessionOptions(); });
    const bool replace =
        m_destSet->Container().Options().BatchOptions().LoadType.compare(QLatin1String("Replace"), Qt::CaseInsensitive)
        == 0;
    // Maps a lower-cased table name to the first ticked row writing into it.
    QHash<QString, int> firstInto;
    for (int i = 0; i < rows.size(); ++i) {
        const TItemMapModel::Row& r = rows.at(i);
        if (!r.Include)
            continue;
        if (r.Dest.trimmed().isEmpty())
            return refuse(QStringLiteral("please config dest table #%1").arg(i + 1), i);
        // Replace empties a table before each item writes it: a second
        // collection into the same table would leave only its own rows.
        if (r.Dest != ToBeCreated) {
            const QString key = r.Dest.toLower();
            if (replace && firstInto.contains(key))
                return refuse(QStringLiteral("%1 and %2 both go to table %3, which Replace empties before each of "
                                             "them: choose Append, or another table for one of them")
                                  .arg(rows.at(firstInto.value(key)).Source, r.Source, r.Dest),
                              i);
            firstInto.insert(key, i);
        }
        if (r.Dest == ToBeCreated || !columns.FieldsMaps.HasName(r.Source))
            continue;
        // A table missing from the offered list fails here too, before its columns are read.
        if (!m_model->Choices.contains(r.Dest) || !MapFits(r.Source, r.Dest))
            return refuse(QStringLiteral("The fields of %1 are mapped to columns that table %2 of schema %3 does "
                                         "not have: choose another table, or map the fields again")
                              .arg(r.Source, r.Dest, SchemaName()),
                          i);
        const QStringList entries = columns.FieldsMaps.Value(r.Source).split(QLatin1Char('|'));
        for (int j = 0; j < entries.size(); ++j) {
            const QStringList parts = entries.at(j).split(QLatin1Char(';'));
            // value() gives an empty text for a missing part, so a short entry is refused instead
            // of read out of range.
            if (textToBool(parts.value(0), false) && (parts.value(1).isEmpty() || parts.value(2).isEmpty()))
                return refuse(QStringLiteral("please config table #%1 %2 field #%3 %4")
                                  .arg(i + 1)
                                  .arg(r.Source)
                                  .arg(j + 1)
                                  .arg(parts.value(1)),
                              i);
        }
    }
    return true;
}

// Only a row with a real table can be mapped. The source set is pointed at this row's collection
// and the target at its table, and the map is edited in a dialog. An existing map is applied
// first; otherwise the dialog starts from DestChanged. Returns true only when a map was saved.
bool TNToNItemMapController::EditFields(int row)
{
    if (row < 0 || row >= m_model->Rows().size() || !m_sourceSet || !m_destSet)
        return false;
    const TItemMapModel::Row r = m_model->Rows().at(row);
    QWidget* parent = m_package->grdTables->window();
    if (r.Dest == ToBeCreated || r.Dest.isEmpty()) {
        TMessageService::Inform(QStringLiteral("You need choice a destination item before config fields."), parent);
        return false;
    }
    auto& columns = dynamic_cast<TTableItemMapDestColumnOptions&>(Options().DestColumns());
    auto& destSet = dynamic_cast<TNItemDestSetOptions&>(*m_destSet->Model());
    TSourceOptions& source = m_sourceSet->SourceOptions();
    bool saved = false;
    TMessageService::RunShowingErrors(
        [&] {
            auto* table = dynamic_cast<TTableDestOptions*>(&destSet.DestOptions());
            // A negative index means the collection is not in the session's choice.
            const int index = m_sourceSet->IndexOfItem(r.Source);
            if (!table || index < 0)
                throw Exception(QStringLiteral("%1 is not among the collections of the session").arg(r.Source));
            {
                TWaitCursor wait;
                m_sourceSet->ConfigItem(index);
                destSet.SelectItem(r.Dest);
            }
            TMapFieldsDlg dialog(parent);
            dialog.SetCaption(QStringLiteral("&Fields of %1 into %2.%3")
                                  .arg(r.Source, table->TableOptions().Schema, table->TableOptions().DestTable));
            TFieldMapUIPackage package;
            package.BindControls(&dialog);
            TTableFieldMapController fields;
            // The collections share how the source is read; each map here
            // is one collection's.
            fields.FormChoice = false;
            // InitUI runs before the options are set, and both are set before anything is loaded
            // into the dialog.
            fields.InitUI(&package);
            fields.SetSourceOptions(&source);
            fields.SetDestOptions(table);
            TFieldsMapStringTranslator translator;
            if (columns.FieldsMaps.HasName(r.Source)) {
                translator.ApplyFieldMap(source, *table, columns.FieldsMaps.Value(r.Source));
                fields.LoadSessionOptions();
            } else
                fields.DestChanged();
            // OK keeps the window open until the map can be written.
            for (;;) {
                // Cancel leaves the loop without saving. OK with an invalid map opens the dialog
                // again with the user's edits kept.
                if (dialog.exec() != QDialog::Accepted)
                    break;
                if (!fields.ValidateAll())
                    continue;
                fields.SaveSessionOptions();
                // The map is stored under the collection's name, and its target is recorded as the
                // current schema and this row's table.
                columns.FieldsMaps.SetValue(r.Source, translator.BuildFieldMap(source, *table));
                m_mapFor.insert(r.Source, SchemaName() + QLatin1Char('.') + r.Dest);
                saved = true;
                break;
            }
        },
        parent);
    // The template goes back to taking every field of each collection; the
    // map of each pair is applied by name when it runs.
    source.SetMapColumns(false);
    // These run even when the wrapper caught an error, so the shared source never stays set for
    // one collection.
    source.ClearSelection();
    RefreshFieldsTexts();
    // Only a saved map marks the page as changed.
    if (saved)
        ViewChanged();
    return saved;
}

// Registers four classes under the names by which they can be created from text.
void RegisterSetPageClasses()
{
    TRttiUtil::RegisterType<TMongoCollectionsChoiceUIPackage>(
        QStringLiteral("UMongoCollectionsChoiceUIPackage.TMongoCollectionsChoiceUIPackage"));
    TRttiUtil::RegisterType<TMongoCollectionsChoiceController>(
        QStringLiteral("UMongoCollectionsChoiceController.TMongoCollectionsChoiceController"));
    TRttiUtil::RegisterType<TSchemaContainUIPackage>(QStringLiteral("USchemaContainUIPackage.TSchemaContainUIPackage"));
    TRttiUtil::RegisterType<TSchemaContainController>(
        QStringLiteral("USchemaContainController.TSchemaContainController"));
}
