#include "ui/SetPages.h"

#include "mongo/MongoDictionary.h"
#include "mongo/MongoObjectFactory.h"
#include "mongo/MongoSourceOptions.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

// --- TCheckListModel --------------------------------------------------------

int TCheckListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

int TCheckListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TCheckListModel::data(const QModelIndex& index, int role) const
{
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

bool TCheckListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != Include || role != Qt::CheckStateRole)
        return false;
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant TCheckListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == Include ? tr("Include") : m_caption;
}

Qt::ItemFlags TCheckListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    return index.column() == Include ? f | Qt::ItemIsUserCheckable : f;
}

void TCheckListModel::SetNames(const QStringList& names, bool ticked)
{
    beginResetModel();
    m_names = names;
    m_ticked = QList<bool>(names.size(), ticked);
    endResetModel();
}

void TCheckListModel::SetTicked(int row, bool ticked)
{
    if (row < 0 || row >= m_ticked.size() || m_ticked.at(row) == ticked)
        return;
    m_ticked[row] = ticked;
    emit dataChanged(index(row, Include), index(row, Include));
}

void TCheckListModel::SetAll(bool ticked)
{
    for (int row = 0; row < m_ticked.size(); ++row)
        SetTicked(row, ticked);
}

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
    Grid = Optional<QTableView>(owner, "grdTableList");
    if (!Grid)
        Grid = Required<QTableView>(owner, "grdCollectionList");
    btnSelectAll = Required<QPushButton>(owner, "btnSelectAll");
    btnSelectNone = Required<QPushButton>(owner, "btnSelectNone");
}

TSourceItemsView::TSourceItemsView(TSourceItemsUIPackage& package)
    : m_package(package), m_model(new TCheckListModel(tr("Collection"), this))
{
    QTableView* grid = package.Grid;
    grid->setModel(m_model);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setSectionResizeMode(TCheckListModel::Include, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(TCheckListModel::Name, QHeaderView::Stretch);
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    CompactRows(grid);
    // Space ticks the current row, as in any list of check boxes.
    connect(package.btnSelectAll, &QPushButton::clicked, this, [this] { m_model->SetAll(true); });
    connect(package.btnSelectNone, &QPushButton::clicked, this, [this] { m_model->SetAll(false); });
}

bool TSourceItemsView::Validate()
{
    if (!m_model->TickedNames().isEmpty())
        return true;
    TMessageService::Inform(QStringLiteral("Please select items."), m_package.Grid);
    m_package.Grid->setFocus();
    return false;
}

TSourceItemsOptions& TSourceItemsController::Options() const
{
    return dynamic_cast<TSourceItemsOptions&>(*Model());
}

void TSourceItemsController::CreateView()
{
    auto view = std::make_unique<TSourceItemsView>(
        PackageAs<TSourceItemsUIPackage>(Package(), "TUIPackage", "TSourceItemsUIPackage"));
    QStringList names;
    TMessageService::RunShowingErrors([&] {
        TWaitCursor wait;
        names = TWizardContext::Current().Mongo->GetDictionary().GetCollectionNames();
    });
    view->Model().SetNames(names, true);
    SetView(std::move(view));
}

void TSourceItemsController::DoSaveSessionOptions()
{
    Options().Assign(PageView().Model().TickedNames());
}

void TSourceItemsController::DoLoadSessionOptions()
{
    TCheckListModel& model = PageView().Model();
    const QStringList& stored = Options().SelectedItems;
    for (int row = 0; row < model.Names().size(); ++row)
        model.SetTicked(row, stored.contains(model.Names().at(row), Qt::CaseSensitive));
}

TMongoCollectionsChoiceController::TMongoCollectionsChoiceController()
{
    m_items = static_cast<TSourceItemsController*>(AddSubController(std::make_unique<TSourceItemsController>()));
}

void TMongoCollectionsChoiceController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    m_items->SetModel(&dynamic_cast<TMongoCollectionsChoiceOptions&>(*model).ItemsOptions());
}

void TMongoCollectionsChoiceController::InitUIForSubControllers()
{
    m_items->InitUI(
        &PackageAs<TMongoCollectionsChoiceUIPackage>(Package(), "TPartUIPackage", "TMongoCollectionsChoiceUIPackage")
             .Items);
}

TNItemSourceSetController::TNItemSourceSetController(const QString& sourceType) : TSourceSetController(sourceType)
{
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
    m_choice->SetModel(&Options().Choice());
}

void TNItemSourceSetController::InitUIForSubControllers()
{
    m_choice->InitUI(Package());
}

void TNItemSourceSetController::CommitChoice()
{
    TSourceSetChoiceOptions& choice = Options().Choice();
    const QStringList before = choice.Items();
    const QString pointedAt = Options().SourceOptions().GetSourceName();
    SaveSessionOptions();
    // The same choice again (Back, then Next) keeps what the later pages
    // hold: nothing to tell them.
    if (choice.Items() == before && !before.isEmpty() && !pointedAt.isEmpty())
        return;
    if (choice.ItemCount() > 0) {
        TWaitCursor wait;
        choice.ConfigItem(Options().SourceOptions(), 0);
    }
    Changed();
}

void RegisterSetPageClasses()
{
    TRttiUtil::RegisterType<TMongoCollectionsChoiceUIPackage>(
        QStringLiteral("UMongoCollectionsChoiceUIPackage.TMongoCollectionsChoiceUIPackage"));
    TRttiUtil::RegisterType<TMongoCollectionsChoiceController>(
        QStringLiteral("UMongoCollectionsChoiceController.TMongoCollectionsChoiceController"));
}
