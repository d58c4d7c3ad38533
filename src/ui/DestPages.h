#pragma once

// The target step of the single-table wizards: schema, table, load type,
// SQL-file output, and the field map below them.

#include "ui/FieldMapLogic.h"
#include "ui/WizardFramework.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QPair>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class TDestTableCreator;
class TDestSchemaOptions;
class TDestTableOptions;
class TSourceOptions;
class TTableDestOptions;

class TDestSchemaUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TDestSchemaUIPackage)
    void BindControls(QWidget* owner) override;
    QLabel* lblDestSchema = nullptr;
    QComboBox* cbbDestSchema = nullptr;
    QTableView* grdTableList = nullptr; // optional
};

class TDestTableUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TDestTableUIPackage)
    void BindControls(QWidget* owner) override;
    QComboBox* cbbDestTable = nullptr;
    QToolButton* btnNewTable = nullptr;
    QToolButton* btnRefreshTables = nullptr;
    QComboBox* cbbLoadType = nullptr;
    QLabel* lblUpdateKey = nullptr;
    QComboBox* cbbUpdateKey = nullptr;
    QCheckBox* chkSaveToSql = nullptr;
    QLineEdit* edtSqlFile = nullptr;
    QToolButton* btnSqlFile = nullptr; // the file edit's browse button
    QComboBox* cbbEncoding = nullptr;
    QPushButton* btnShowTableData = nullptr;  // optional
    QPushButton* btnShowTableCount = nullptr; // optional
};

class TTableDestUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TTableDestUIPackage)
    void BindControls(QWidget* owner) override;
    TDestSchemaUIPackage Schema;
    TDestTableUIPackage Table;
};

class TFieldMapUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TFieldMapUIPackage)
    void BindControls(QWidget* owner) override;
    QCheckBox* cbMapColumns = nullptr; // optional
    QTableView* grdFields = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnSelectNone = nullptr;
};

// A drop-down list in a cell, with the choices the model gives.
class TChoiceDelegate : public QStyledItemDelegate {
public:
    TChoiceDelegate(std::function<QStringList()> choices, bool editable, QObject* parent)
        : QStyledItemDelegate(parent),
          m_choices([choices = std::move(choices)](const QModelIndex&) { return choices(); }),
          m_editable(editable)
    {}
    // Choices that depend on the cell, without an empty one.
    TChoiceDelegate(std::function<QStringList(const QModelIndex&)> choices, QObject* parent)
        : QStyledItemDelegate(parent), m_choices(std::move(choices)), m_editable(false), m_blank(false)
    {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* combo = new QComboBox(parent);
        combo->setEditable(m_editable);
        if (m_blank)
            combo->addItem(QString());
        combo->addItems(m_choices(index));
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0)
            combo->setCurrentIndex(i);
        else if (m_editable)
            combo->setEditText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    std::function<QStringList(const QModelIndex&)> m_choices;
    bool m_editable;
    bool m_blank = true;
};

// Selects the entry equal to the text; when none is and the text is not
// empty, the first entry.
void SelectSchemaText(QComboBox* combo, const QString& text);

class TDestSchemaView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TDestSchemaView(TDestSchemaUIPackage& package);
    TDestSchemaUIPackage& Package() const { return m_package; }

private:
    TDestSchemaUIPackage& m_package;
};

class TDestTableView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TDestTableView(TDestTableUIPackage& package);
    ~TDestTableView() override;
    bool Validate() override;

    void SetSchema(const QString& schema);
    const QString& Schema() const { return m_schema; }
    void FillTables();
    void FillUpdateKeys();
    void SelectTable(const QString& name);
    void ShowKeyControls();
    void EnableSqlFile();
    void CreateNewTable();
    void SourceChanged();
    TDestTableUIPackage& Package() const { return m_package; }
    TSourceOptions* Source = nullptr;

private:
    QString SourceTableName() const;
    TDestTableUIPackage& m_package;
    QString m_schema;
    std::unique_ptr<TDestTableCreator> m_creator;
};

class TDestSchemaController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TDestSchemaController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    QString SchemaText() const;
};

class TDestTableController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TDestTableController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    TDestTableView& PageView() const { return static_cast<TDestTableView&>(*View()); }
};

// One table: the schema part tells the table part its schema; the table
// part's changes are this controller's.
class TTableDestController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TTableDestController)
    TTableDestController();
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void DoSaveSessionOptions() override;
    void SetSourceOptions(TSourceOptions* source);
    void SourceChanged();
    TTableDestOptions& Options() const;

private:
    TDestSchemaController* m_schema;
    TDestTableController* m_table;
};

class TDestSetController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TDestSetController)
    virtual void SetSourceSet(TSourceOptions* source) { (void)source; }
    virtual void SourceChanged() {}
    virtual void ViewTarget() {}
};

// The target of the one-table kinds.
class T1ItemDestSetController : public TDestSetController {
public:
    TARNWELL_CLASS_NAME(T1ItemDestSetController)
    explicit T1ItemDestSetController(const QString& destType);
    void SetModel(TDataConvertModel* model) override;
    void InitUIForSubControllers() override;
    void SetSourceSet(TSourceOptions* source) override;
    void SourceChanged() override;
    void ViewTarget() override;

private:
    TTableDestController* m_item;
};

// The grid of the field map.
class TFieldMapModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // ReadAs: how a top-level embedded document or array is read.
    enum Column { Include, Source, Dest, Format, NullIf, ReadAs, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QList<TFieldMapRow>& Rows() const { return m_rows; }
    void SetRows(const QList<TFieldMapRow>& rows);
    void SetAllIncluded(bool included);
    void SetFormat(int row, const QString& format);

    QStringList DestColumns;
    QStringList Formats;

    // The words of ReadAs, and the choices a row offers.
    static QString FormText(TFieldForm form);
    static QStringList FormChoices(bool array);
    // Whether ReadAs can be changed here.
    bool FormsEditable = true;
    // A choice made in ReadAs and not applied yet (the field empty when
    // there is none): it is applied once the editor has closed, or before
    // the map is checked or saved, whichever comes first.
    QPair<QString, TFieldForm> TakePendingForm() { return std::exchange(m_pending, {}); }

signals:
    // The user changed a row; destChanged when it was the column.
    void RowEdited(int row, bool destChanged);
    // The user chose how a field's document or array is read (TakePendingForm).
    void FormEdited();

private:
    QList<TFieldMapRow> m_rows;
    QPair<QString, TFieldForm> m_pending;
};

class TTableFieldMapView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TTableFieldMapView(TFieldMapUIPackage& package);
    bool Validate() override;
    TFieldMapModel& Model() const { return *m_model; }
    std::function<void()> OnFormEdited;
    // Before the map is checked: a choice of ReadAs not applied yet is.
    std::function<void()> OnCheck;
    TFieldMapUIPackage& Package() const { return m_package; }
    void SetFormatColumnVisible(bool visible);
    std::function<void(int row)> OnDestEdited;

private:
    TFieldMapUIPackage& m_package;
    TFieldMapModel* m_model;
};

class TFieldMapController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TFieldMapController)
    virtual QString SuggestFormat(const QString& destField, int row) = 0;
    virtual void FillRows() = 0;
    virtual void FillDestFields() = 0;
    virtual void SetDestOptions(TTableDestOptions* dest) { m_dest = dest; }
    virtual void SourceChanged() = 0;
    virtual void DestChanged() = 0;
    void SetSourceOptions(TSourceOptions* source) { m_source = source; }
    // Fields the source's first documents lack but other items of the
    // session have (similar collections into one table): they get rows too.
    QStringList ExtraSourceFields;
    // Reads the source again for every page after a field's form changed
    // (the wizard's pages, the other items of a set); without it, the
    // field map refreshes the source alone.
    // False when the source could not be read (the error was shown).
    std::function<bool()> OnFormChosen;
    // Whether the map offers a choice of how each embedded document or
    // array is read (not where the source's choices are shared by items
    // that each have a map of their own).
    bool FormChoice = true;

protected:
    TSourceOptions* m_source = nullptr;
    TTableDestOptions* m_dest = nullptr;
};

class TTableFieldMapController : public TFieldMapController {
public:
    TARNWELL_CLASS_NAME(TTableFieldMapController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
    bool Validate() override;
    QString SuggestFormat(const QString& destField, int row) override;
    void FillRows() override;
    void FillDestFields() override;
    void SetDestOptions(TTableDestOptions* dest) override;
    void SourceChanged() override;
    void DestChanged() override;
    TTableFieldMapView& PageView() const { return static_cast<TTableFieldMapView&>(*View()); }

private:
    void AutoMap();
    // The source's index of a row's field (-1 for none): the grid shows the
    // fields of an embedded document under it, not in the source's order.
    int SourceIndexOfRow(int row) const;
    // Applies a choice of ReadAs; notify: tells the owner.
    void ApplyPendingForm(bool notify);
    QString m_filledFor;
    // Fields a choice of ReadAs took away (the columns of a document read as
    // JSON again): no longer fields of the source, though the selection
    // names them until the map is saved.
    QSet<QString> m_dropped;
    // The fields of the rows in the order FillRows found them.
    QStringList m_order;
};

void RegisterDestPageClasses();
