#pragma once

// The pages of the two collection-set wizards: the list of collections to
// convert, the schema of the many-table target, the item map that pairs each
// collection with its table, and the field map of one pair.

#include "ui/DestPages.h"
#include "ui/SourcePages.h"
#include "ui/WizardFramework.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <memory>

class QButtonGroup;
class QDialog;
class QComboBox;
class QLabel;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QTableView;
class TBatchOutputer;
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
    void BindControls(QWidget* owner) override;
    TSourceItemsUIPackage Items;
    QCheckBox* chkNestedColumns = nullptr;
    QCheckBox* chkArraysTables = nullptr;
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
    // How the items read embedded documents (a choice of the page that
    // every item of the set shares).
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    // Into one table: the fields of the later items that the first item's
    // documents lack, in the order they were met.
    const QStringList& OtherItemsFields() const { return m_otherFields; }
    // Reads the fields only items after the first have (into one table),
    // and points the source at the first item again.
    void ReadOtherItems();

private:
    TDataConvertController* m_choice;
    QStringList m_otherFields;
};

// --- the schema of a many-table target --------------------------------------

class TDestBatchDBUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TDestBatchDBUIPackage)
    void BindControls(QWidget* owner) override;
    QWidget* rgConvertType = nullptr;
    QList<QRadioButton*> Choices; // "Replace", "Append", "Struct Only"
};

class TSchemaContainUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TSchemaContainUIPackage)
    void BindControls(QWidget* owner) override;
    TDestSchemaUIPackage Schema;
    TDestBatchDBUIPackage Batch;
};

// The tables of a schema; Enter or the "..." cell shows a table's data.
class TTableListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Table, Data, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetTables(const QStringList& tables);
    const QStringList& Tables() const { return m_tables; }

private:
    QStringList m_tables;
};

// The load type of every table: the radio button whose text it is.
class TDestBatchDBController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TDestBatchDBController)
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
};

// The schema and its tables, and the load type of them all. A change of
// schema refills the table list and goes up as this part's change.
class TSchemaContainController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TSchemaContainController)
    TSchemaContainController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void DoLoadSessionOptions() override;
    TSchemaContainOptions& Options() const;
    void FillTables();

private:
    TDestSchemaController* m_schema;
    TDestBatchDBController* m_batch;
    TTableListModel* m_tables = nullptr;
};

class TNItemDestSetController : public TDestSetController {
public:
    TARNWELL_CLASS_NAME(TNItemDestSetController)
    explicit TNItemDestSetController(const QString& destType);
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    // The table the run filled last (the step's "View Last").
    void ViewTarget() override;
    TSchemaContainController& Container() const { return *m_container; }

private:
    TSchemaContainController* m_container;
};

// --- the item map -----------------------------------------------------------

class TItemMapUIPackage : public TPartUIPackage {
public:
    TARNWELL_CLASS_NAME(TItemMapUIPackage)
    void BindControls(QWidget* owner) override;
    QTableView* grdTables = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnSelectNone = nullptr;
};

// One row per collection: its table (or "To Be Created"), how its fields
// go, and what the last run did with it.
class TItemMapModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Include, Source, Dest, Fields, Result, ColumnCount };
    struct Row {
        bool Include = true;
        QString Source;
        QString Dest;
        QString Fields; // what the Fields cell says
        QString Result;
    };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QList<Row>& Rows() const { return m_rows; }
    void SetRows(const QList<Row>& rows);
    void SetDest(int row, const QString& dest);
    void SetFields(int row, const QString& text);
    void SetResult(int row, const QString& text);
    int RowOf(const QString& source) const; // exact, else without regard to case
    QStringList Choices;

signals:
    void DestEdited(int row, const QString& before);

private:
    QList<Row> m_rows;
};

// The result cells of the item map, filled while the run goes.
class TItemMapResultOutputer;

class TNToNItemMapController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TNToNItemMapController)
    TNToNItemMapController();
    ~TNToNItemMapController() override;
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    bool Validate() override;
    void SetSets(TNItemSourceSetOptions* sourceSet, TNItemDestSetController* destSet);

    void SourceChanged();
    void DestChanged();
    void RunEnded();
    // Edits the field map of a row in "Map Fields"; false when cancelled or refused.
    bool EditFields(int row);
    TItemMapModel& ItemModel() const { return *m_model; }
    TBatchOutputer* ResultOutputer() const;

private:
    TNToNItemMapOptions& Options() const;
    QString AutomaticDest(const QString& source) const;
    void RefreshFieldsTexts();
    void DestEdited(int row, const QString& before);
    // Whether a stored map of the row may go: not edited by hand, or the
    // user agrees.
    bool MayReplaceMap(int row, const QString& newDest);
    // Whether the table (of the schema now chosen) has every column the
    // source's stored map writes.
    bool MapFits(const QString& source, const QString& table) const;
    QString SchemaName() const;

    TItemMapModel* m_model = nullptr;
    TItemMapUIPackage* m_package = nullptr;
    TNItemSourceSetOptions* m_sourceSet = nullptr;
    TNItemDestSetController* m_destSet = nullptr;
    QHash<QString, QString> m_mapFor; // source → schema.table its stored map was made for
    std::unique_ptr<TItemMapResultOutputer> m_results;
};

void RegisterSetPageClasses();
