#pragma once

// The pages of the two collection-set wizards: the list of collections to
// convert, the schema of the many-table target, the item map that pairs each
// collection with its table, and the field map of one pair.

#include "ui/SourcePages.h"
#include "ui/WizardFramework.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class TDestSchemaController;
class TMongoCollectionsChoiceOptions;
class TNItemSourceSetOptions;
class TNToNItemMapOptions;
class TSchemaContainOptions;
class TSourceItemsOptions;
class TTableDestController;
class TTableFieldMapController;
class TFieldMapUIPackage;

// --- a list of names with a tick each ---------------------------------------

class TCheckListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Include, Name, ColumnCount };
    TCheckListModel(const QString& nameCaption, QObject* parent) : QAbstractTableModel(parent), m_caption(nameCaption)
    {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetNames(const QStringList& names, bool ticked);
    const QStringList& Names() const { return m_names; }
    void SetTicked(int row, bool ticked);
    bool Ticked(int row) const { return m_ticked.value(row); }
    void SetAll(bool ticked);
    QStringList TickedNames() const;

private:
    QString m_caption;
    QStringList m_names;
    QList<bool> m_ticked;
};

// --- the collection list ----------------------------------------------------

class TSourceItemsUIPackage : public TPartUIPackage {
public:
    TARNWELL_CLASS_NAME(TSourceItemsUIPackage)
    void BindControls(QWidget* owner) override;
    QTableView* Grid = nullptr; // grdTableList, else grdCollectionList
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnSelectNone = nullptr;
};

class TMongoCollectionsChoiceUIPackage : public TPartUIPackage {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionsChoiceUIPackage)
    void BindControls(QWidget* owner) override { Items.BindControls(owner); }
    TSourceItemsUIPackage Items;
};

class TSourceItemsView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TSourceItemsView(TSourceItemsUIPackage& package);
    bool Validate() override;
    TCheckListModel& Model() const { return *m_model; }

private:
    TSourceItemsUIPackage& m_package;
    TCheckListModel* m_model;
};

// The collections of the database, every one ticked at first; the ticked
// ones become the items of the session when the step is committed.
class TSourceItemsController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TSourceItemsController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    TSourceItemsView& PageView() const { return static_cast<TSourceItemsView&>(*View()); }

private:
    TSourceItemsOptions& Options() const;
};

class TMongoCollectionsChoiceController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TMongoCollectionsChoiceController)
    TMongoCollectionsChoiceController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;

private:
    TSourceItemsController* m_items;
};

// The source of a set session: its choice of items.
class TNItemSourceSetController : public TSourceSetController {
public:
    TARNWELL_CLASS_NAME(TNItemSourceSetController)
    explicit TNItemSourceSetController(const QString& sourceType);
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // Takes the ticked items into the session and points the source at the
    // first of them (what the field map and the preview show).
    void CommitChoice();
    TNItemSourceSetOptions& Options() const;

private:
    TDataConvertController* m_choice;
};

void RegisterSetPageClasses();
