/*
 * Lets the user design a new table in two editable grids, one of columns and one of indexes,
 * preview its SQL, and create it through a TTableCreator. The two models hold the design in their
 * Rows lists, and Design() copies those lists out. The delegates supply drop-down cells.
 * RunForRequest drives the whole sequence: SetCreator must come first because ShowColumns,
 * ShowTable, ViewSql and Ok dereference the creator, then the dialog is filled, run, and asked
 * whether the table was created. The creator holds a pointer to a local table info only while it
 * builds or executes, and every path clears it afterwards.
 */
#include "ui/CreateTableDlg.h"

#include "base/Exception.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBDictionary.h"
#include "postgres/TableCreator.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/Viewers.h"
#include "ui_CreateTableDlg.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <Qsci/qsciscintilla.h>

// --- the grids' models -------------------------------------------------------------

class TColumnsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // One design column per grid row. Reset replaces the list wholesale and InsertAt/RemoveAt
    // change one row, so views stay in step only if Rows changes through these.
    QList<TDesignColumn> Rows;
    // Set by SetReadOnly; when true, flags() drops the editable and checkable flags so no cell
    // accepts input.
    bool ReadOnly = false;

    // Callers that change rows copy Rows, edit the copy and pass it here. The reset makes attached
    // views drop stale indexes and open editors.
    void Reset(QList<TDesignColumn> rows)
    {
        beginResetModel();
        Rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& p = QModelIndex()) const override { return p.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& p = QModelIndex()) const override { return p.isValid() ? 0 : cfCount; }
    // Relies on the column order Name, Type, Default, NotNull, PrimaryKey, AutoIncrement: every
    // column from cfNotNull onward is a check box, and the earlier ones are text.
    static bool IsCheck(int column) { return column >= cfNotNull; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        const TDesignColumn& c = Rows.at(i.row());
        if (IsCheck(i.column())) {
            // Check cells answer only CheckStateRole, so no text is drawn beside the box.
            if (role != Qt::CheckStateRole)
                return {};
            const bool on = i.column() == cfNotNull ? c.NotNull
                : i.column() == cfPrimaryKey        ? c.PrimaryKey
                                                    : c.AutoIncrement;
            return on ? Qt::Checked : Qt::Unchecked;
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        // Any text column other than name or type is the default value.
        return i.column() == cfName ? c.Name : i.column() == cfType ? c.Type : c.Default;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        TDesignColumn& c = Rows[i.row()];
        if (IsCheck(i.column())) {
            if (role != Qt::CheckStateRole)
                return false;
            // The row's whole check range is reported changed, not only the clicked cell, so all
            // three boxes of the row repaint together.
            SetColumnFlag(c, TColumnField(i.column()), v.toInt() == Qt::Checked);
            emit dataChanged(index(i.row(), cfNotNull), index(i.row(), cfAutoIncrement));
            return true;
        }
        if (role != Qt::EditRole)
            return false;
        if (i.column() == cfName) {
            // Only a real change of name clears the proposal. After a rename, choosing Auto Detect
            // in FieldTypeModeChanged sets this column's type to an empty string.
            if (c.Name != v.toString())
                c.DetectedType.clear(); // the proposal was for the old name
            c.Name = v.toString();
        } else if (i.column() == cfType) {
            c.Type = v.toString();
        } else {
            c.Default = v.toString();
        }
        emit dataChanged(i, i);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        // Read-only cells stay selectable so they can still be browsed and copied.
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (ReadOnly)
            return f;
        return IsCheck(i.column()) ? f | Qt::ItemIsUserCheckable : f | Qt::ItemIsEditable;
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Vertical)
            return s + 1;
        // Indexed by section, so s must stay below cfCount; the six titles follow the column order
        // used by data().
        static const char* titles[] = {"Field Name", "Data Type",   "Default ",
                                       "Not Null",   "Primary Key", "Auto Increament"};
        return QString::fromLatin1(titles[s]);
    }
    void InsertAt(int row)
    {
        // Valid rows run from 0 to Rows.size(); the new row is a default-built TDesignColumn.
        beginInsertRows(QModelIndex(), row, row);
        Rows.insert(row, TDesignColumn{});
        endInsertRows();
    }
    void RemoveAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        Rows.removeAt(row);
        endRemoveRows();
    }
};

// The same pattern as TColumnsModel, for indexes. The type column shows Unique as the text UNIQUE
// or NON_UNIQUE.
class TIndexesModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    QList<TDesignIndex> Rows;
    bool ReadOnly = false;

    void Reset(QList<TDesignIndex> rows)
    {
        beginResetModel();
        Rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& p = QModelIndex()) const override { return p.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& p = QModelIndex()) const override { return p.isValid() ? 0 : ifCount; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const TDesignIndex& x = Rows.at(i.row());
        if (i.column() == ifName)
            return x.Name;
        if (i.column() == ifColumns)
            return x.Columns;
        // Every column past name and columns is the index type.
        return x.Unique ? QStringLiteral("UNIQUE") : QStringLiteral("NON_UNIQUE");
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        TDesignIndex& x = Rows[i.row()];
        if (i.column() == ifName)
            x.Name = v.toString();
        else if (i.column() == ifColumns)
            x.Columns = v.toString();
        else
            x.Unique = v.toString() == QLatin1String("UNIQUE");
        emit dataChanged(i, i);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex&) const override
    {
        const Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return ReadOnly ? f : f | Qt::ItemIsEditable;
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Vertical)
            return s + 1;
        static const char* titles[] = {"Index Name", "Columns", "Index Type"};
        return QString::fromLatin1(titles[s]);
    }
    void InsertAt(int row)
    {
        beginInsertRows(QModelIndex(), row, row);
        Rows.insert(row, TDesignIndex{});
        endInsertRows();
    }
    void RemoveAt(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        Rows.removeAt(row);
        endRemoveRows();
    }
};

namespace {

// A drop-down of choices in a cell; editable lets the user type others.
class TChoiceDelegate : public QStyledItemDelegate {
public:
    // The choices are read when each editor is created, so SetChoices affects only editors opened
    // afterwards.
    TChoiceDelegate(QStringList choices, bool editable, QObject* parent)
        : QStyledItemDelegate(parent), m_choices(std::move(choices)), m_editable(editable)
    {}
    void SetChoices(QStringList choices) { m_choices = std::move(choices); }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setEditable(m_editable);
        box->addItems(m_choices);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // On a non-editable box, setCurrentText selects an item only when the text matches one;
        // otherwise the first item added stays current.
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    QStringList m_choices;
    bool m_editable;
};

// Insert: after the selected row, at the top when none is selected.
int insertRow(QAbstractItemView* view, int count)
{
    // Examples: current row 2 of 5 gives 3; no selection gives 0; a stale row 7 with count 5 is
    // clamped to 4 and gives 5; any row with count 0 gives 0.
    int row = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    if (row >= count)
        row = count - 1;
    return row < 0 ? 0 : row + 1;
}

} // namespace

// Both models are parented to the dialog and freed with it. The type column's delegate is attached
// later in SetCreator, because its choices come from the creator.
TCreateTableDlg::TCreateTableDlg(QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TCreateTableDlg>()),
      m_columns(new TColumnsModel(this)),
      m_indexes(new TIndexesModel(this))
{
    m_ui->setupUi(this);
    m_ui->grdColumns->setModel(m_columns);
    m_ui->grdIndexes->setModel(m_indexes);
    m_ui->grdIndexes->setItemDelegateForColumn(
        ifType, new TChoiceDelegate({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")}, false, this));
    // The same setup applies to both grids. Every edit trigger starts editing, so a single click
    // or a keystroke opens the cell.
    for (QTableView* grid : {m_ui->grdColumns, m_ui->grdIndexes}) {
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setSelectionBehavior(QAbstractItemView::SelectItems);
        grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
        CompactRows(grid);
    }
    SetUpCodeEditor(m_ui->synSql, QStringLiteral("sql"));
    m_ui->synSql->setReadOnly(true);
    // The child-tables tab stays hidden until SetCreator or ShowChildTables finds text to show in
    // it.
    m_ui->pcTable->setTabVisible(m_ui->pcTable->indexOf(m_ui->tsChildTables), false);
    m_ui->stkView->setCurrentWidget(m_ui->pnlDesign);

    auto* views = new QMenu(this);
    views->addAction(QStringLiteral("View SQL"), this, [this] { ViewSql(); });
    views->addAction(QStringLiteral("View Form"), this, [this] { ViewForm(); });
    m_ui->btnChangeView->setMenu(views);
    // Clicking the button toggles between the two views; its menu picks one directly.
    connect(m_ui->btnChangeView, &QToolButton::clicked, this, [this] { SqlShown() ? ViewForm() : ViewSql(); });
    connect(m_ui->btnInsertColumn, &QToolButton::clicked, this, [this] { InsertColumn(); });
    connect(m_ui->btnDeleteColumn, &QToolButton::clicked, this, [this] { DeleteColumn(); });
    connect(m_ui->btnInsertIndex, &QToolButton::clicked, this, [this] { InsertIndex(); });
    connect(m_ui->btnDeleteIndex, &QToolButton::clicked, this, [this] { DeleteIndex(); });
    connect(m_ui->btnOK, &QPushButton::clicked, this,
            [this] { TMessageService::RunShowingErrors([this] { Ok(); }, this); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->cbbFieldTypeMode, &QComboBox::currentIndexChanged, this, [this] { FieldTypeModeChanged(); });

    // The size is in font units (60 widths of M by 30 line heights) so the dialog scales with the
    // font.
    const QFontMetrics m(font());
    const int em = m.horizontalAdvance(QLatin1Char('M'));
    resize(em * 60, m.lineSpacing() * 30);
}

TCreateTableDlg::~TCreateTableDlg() = default;

QAbstractItemView* TCreateTableDlg::ColumnsView() const
{
    return m_ui->grdColumns;
}

void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary, const QString& currentSchema)
{
    // File databases have no schemas, so the schema label and combo are hidden and the list is not
    // filled.
    const bool schemas = !dictionary->IsFileDatabase();
    m_ui->lblSchema->setVisible(schemas);
    m_ui->cbbSchema->setVisible(schemas);
    if (!schemas)
        return;
    m_ui->cbbSchema->clear();
    m_ui->cbbSchema->addItems(dictionary->GetSchemas());
    // An empty current schema falls back to the dictionary's default. SelectSchema ignores a name
    // that is not listed, which leaves the first schema selected after the refill.
    SelectSchema(currentSchema.isEmpty() ? dictionary->GetDefaultSchema() : currentSchema);
}

void TCreateTableDlg::SetCreator(TTableCreator* creator)
{
    m_creator = creator;
    // The type delegate is editable, so the user can also type a type that is not offered. A new
    // delegate, owned by the dialog, is made on each call.
    m_ui->grdColumns->setItemDelegateForColumn(cfType, new TChoiceDelegate(creator->TypeChoices, true, this));
    m_ui->grdColumns->setColumnHidden(cfAutoIncrement, !creator->ShowAutoIncrement());
    m_ui->grdColumns->setColumnHidden(cfDefault, !creator->ShowDefaultValue());
    m_ui->grdColumns->setColumnHidden(cfNotNull, !creator->ShowNotNull());
    m_ui->pcTable->setTabVisible(m_ui->pcTable->indexOf(m_ui->tsIndexes), creator->ShowIndexes());
    // Shown only if text is already there, which covers ShowChildTables having run before
    // SetCreator.
    m_ui->pcTable->setTabVisible(m_ui->pcTable->indexOf(m_ui->tsChildTables),
                                 !m_ui->memChildTables->toPlainText().isEmpty());
    // Blocked so that clearing and refilling the combo do not fire FieldTypeModeChanged, which
    // would overwrite every column's type. Index 0 is Auto Detect; the creator's modes follow it.
    const QSignalBlocker block(m_ui->cbbFieldTypeMode);
    m_ui->cbbFieldTypeMode->clear();
    m_ui->cbbFieldTypeMode->addItem(QStringLiteral("Auto Detect"));
    m_ui->cbbFieldTypeMode->addItems(creator->TypeModes);
}

void TCreateTableDlg::SetTableName(const QString& name)
{
    // The creator cleans the name when one is set; without a creator the name is shown as given.
    m_ui->edtTableName->setText(m_creator ? m_creator->CleanTableName(name) : name);
}

void TCreateTableDlg::SelectSchema(const QString& schema)
{
    const int at = m_ui->cbbSchema->findText(schema);
    if (at >= 0)
        m_ui->cbbSchema->setCurrentIndex(at);
}

void TCreateTableDlg::ShowColumns(const StringList& columns)
{
    // Dereferences the creator, so SetCreator must come first. The old indexes are dropped, and
    // the mode is reset to Auto Detect without a signal so the freshly built column types are
    // kept.
    m_columns->Reset(DesignColumns(columns, *m_creator));
    m_indexes->Reset({});
    const QSignalBlocker block(m_ui->cbbFieldTypeMode);
    m_ui->cbbFieldTypeMode->setCurrentIndex(0);
    m_ui->pcTable->setCurrentIndex(0);
    m_ui->grdColumns->resizeColumnsToContents();
}

void TCreateTableDlg::ShowChildTables(const QStringList& tables, int keyRow)
{
    m_ui->memChildTables->setPlainText(tables.join(QLatin1Char('\n')));
    m_ui->pcTable->setTabVisible(m_ui->pcTable->indexOf(m_ui->tsChildTables), !tables.isEmpty());
    if (tables.isEmpty())
        return;
    // The child tables reference the key: it is the primary key.
    QList<TDesignColumn> columns = m_columns->Rows;
    // A key row out of range, such as -1, leaves the columns unchanged even though the tab is
    // shown.
    if (keyRow < 0 || keyRow >= columns.size())
        return;
    columns[keyRow].PrimaryKey = true;
    columns[keyRow].NotNull = true;
    m_columns->Reset(columns);
}

void TCreateTableDlg::ShowTable(const TTableInfo& info)
{
    // Dereferences the creator. Unlike ShowColumns, this loads the table's indexes as well and
    // keeps the current type mode.
    const TTableDesign design = DesignOfTable(info, *m_creator);
    SelectSchema(design.Schema);
    m_ui->edtTableName->setText(design.TableName);
    m_columns->Reset(design.Columns);
    m_indexes->Reset(design.Indexes);
    m_ui->pcTable->setCurrentIndex(0);
    m_ui->grdColumns->resizeColumnsToContents();
}

void TCreateTableDlg::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    // Read-only mode hides the row buttons and Cancel. OK then only accepts, without checking or
    // creating anything.
    for (QWidget* b : {m_ui->btnInsertColumn, m_ui->btnDeleteColumn, m_ui->btnInsertIndex, m_ui->btnDeleteIndex})
        b->setVisible(!readOnly);
    m_columns->ReadOnly = readOnly;
    m_indexes->ReadOnly = readOnly;
    m_ui->edtTableName->setReadOnly(readOnly);
    m_ui->cbbSchema->setEnabled(!readOnly);
    m_ui->cbbFieldTypeMode->setEnabled(!readOnly);
    m_ui->grdColumns->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                               : QAbstractItemView::AllEditTriggers);
    m_ui->grdIndexes->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                               : QAbstractItemView::AllEditTriggers);
    if (readOnly)
        m_ui->btnCancel->hide();
}

QString TCreateTableDlg::GetNewTableName() const
{
    // Trimmed, unlike the name that Design passes to CheckDesign and the creator. This value is
    // what RunForRequest reports back.
    return m_ui->edtTableName->text().trimmed();
}

TTableDesign TCreateTableDlg::Design() const
{
    // A snapshot: the rows are copied, so later grid edits do not change the returned design.
    TTableDesign d;
    d.Schema = m_ui->cbbSchema->currentText();
    d.TableName = m_ui->edtTableName->text();
    d.Columns = m_columns->Rows;
    d.Indexes = m_indexes->Rows;
    return d;
}

void TCreateTableDlg::FieldTypeModeChanged()
{
    // Index 0 (Auto Detect), or -1 for an empty combo, restores each column's DetectedType. Any
    // other index writes that mode's text to every column; for example, choosing a mode "text"
    // sets all rows' Type to text.
    const bool detect = m_ui->cbbFieldTypeMode->currentIndex() <= 0;
    const QString type = m_ui->cbbFieldTypeMode->currentText();
    QList<TDesignColumn> rows = m_columns->Rows;
    for (TDesignColumn& c : rows)
        c.Type = detect ? c.DetectedType : type;
    m_columns->Reset(rows);
}

bool TCreateTableDlg::SqlShown() const
{
    return m_ui->stkView->currentWidget() == m_ui->pnlSql;
}

QString TCreateTableDlg::SqlText() const
{
    return m_ui->synSql->text();
}

void TCreateTableDlg::ViewSql()
{
    // The button's label names the view now shown.
    m_ui->btnChangeView->setText(QStringLiteral("View SQL"));
    m_ui->stkView->setCurrentWidget(m_ui->pnlSql);
    if (!m_creator)
        return;
    // Without a creator, the SQL panel is shown unchanged. A build error appears as a single SQL
    // comment line instead of escaping the slot.
    const TTableInfo info = DesignToTableInfo(Design());
    m_creator->SetTableInfo(&info);
    try {
        m_creator->Build();
        m_ui->synSql->setText(m_creator->GetSqlText());
    } catch (const std::exception& e) {
        m_ui->synSql->setText(QStringLiteral("-- ") + ExceptionMessage(e));
    }
    // The info is a local, so the creator's pointer must be cleared before the local goes out of
    // scope.
    m_creator->SetTableInfo(nullptr);
}

void TCreateTableDlg::ViewForm()
{
    m_ui->btnChangeView->setText(QStringLiteral("View Form"));
    m_ui->stkView->setCurrentWidget(m_ui->pnlDesign);
}

void TCreateTableDlg::InsertColumn()
{
    // The new row becomes current at its name cell, ready for typing.
    const int row = insertRow(m_ui->grdColumns, m_columns->rowCount());
    m_columns->InsertAt(row);
    m_ui->grdColumns->setCurrentIndex(m_columns->index(row, cfName));
}

void TCreateTableDlg::DeleteColumn()
{
    if (m_columns->rowCount() == 0)
        return;
    const QModelIndex current = m_ui->grdColumns->currentIndex();
    if (!current.isValid()) {
        TMessageService::Inform(QStringLiteral("Please select the COLUMN you want to delete."), this);
        return;
    }
    // The row is clamped in case the current index is stale after rows were removed.
    m_columns->RemoveAt(std::min(current.row(), m_columns->rowCount() - 1));
}

void TCreateTableDlg::InsertIndex()
{
    const int row = insertRow(m_ui->grdIndexes, m_indexes->rowCount());
    m_indexes->InsertAt(row);
    m_ui->grdIndexes->setCurrentIndex(m_indexes->index(row, ifName));
}

void TCreateTableDlg::DeleteIndex()
{
    if (m_indexes->rowCount() == 0)
        return;
    const QModelIndex current = m_ui->grdIndexes->currentIndex();
    if (!current.isValid()) {
        TMessageService::Inform(QStringLiteral("Please select the INDEX you want to delete."), this);
        return;
    }
    m_indexes->RemoveAt(std::min(current.row(), m_indexes->rowCount() - 1));
}

// Columns are on tab 0 and indexes on tab 1. A negative Row points only to the grid, with no cell
// selected. None returns without a warning.
void TCreateTableDlg::ShowProblem(const TDesignProblem& p)
{
    switch (p.Where) {
    case TDesignProblem::TableName: m_ui->edtTableName->setFocus(); break;
    case TDesignProblem::Columns:
        m_ui->pcTable->setCurrentIndex(0);
        if (p.Row >= 0)
            m_ui->grdColumns->setCurrentIndex(m_columns->index(p.Row, p.Column));
        break;
    case TDesignProblem::Indexes:
        m_ui->pcTable->setCurrentIndex(1);
        if (p.Row >= 0)
            m_ui->grdIndexes->setCurrentIndex(m_indexes->index(p.Row, p.Column));
        break;
    case TDesignProblem::None: return;
    }
    TMessageService::Warn(p.Message, this);
}

void TCreateTableDlg::Ok()
{
    if (m_readOnly) {
        accept();
        return;
    }
    // Reset so that a failed retry does not report an earlier success.
    m_created = false;
    // An edit still open in a grid counts: moving the focus commits it.
    m_ui->btnOK->setFocus();
    const TTableDesign design = Design();
    const TDesignProblem problem = CheckDesign(design, *m_creator);
    // On a problem, the dialog stays open with the focus on the offending field and shows a
    // warning.
    if (problem.Where != TDesignProblem::None) {
        ShowProblem(problem);
        return;
    }
    const TTableInfo info = DesignToTableInfo(design);
    m_creator->SetTableInfo(&info);
    QString failure;
    try {
        // Failure is either a false result or an exception; the exception's text is appended to
        // the message. The SQL is fetched in both cases, so a failed statement is shown too.
        m_created = m_creator->BuildAndExecute();
    } catch (const std::exception& e) {
        failure = ExceptionMessage(e);
    }
    const QString sql = m_creator->GetSqlText();
    m_creator->SetTableInfo(nullptr);
    const QString message = m_created
        ? QStringLiteral("Table created.")
        : QStringLiteral("Table create failed.") + (failure.isEmpty() ? QString() : QStringLiteral("\n") + failure);
    // When set, ShowResult receives the message and SQL instead of the modal result window.
    if (ShowResult) {
        ShowResult(message, sql);
    } else {
        TSqlMessageForm result(this);
        result.Show(message, sql);
        result.exec();
    }
    // Only success closes the dialog; after a failure, the design stays open for editing.
    if (m_created)
        accept();
}

// Returns true only when a table was created, and then sets CreatedTableName to the trimmed name.
// Cancel or closing the window leaves Created false. SetCreator is called first because the later
// steps use the creator.
bool TCreateTableDlg::RunForRequest(TCreateTableRequest& request, QWidget* parent)
{
    TCreateTableDlg dialog(parent);
    dialog.SetCreator(request.Creator);
    dialog.SetDictionary(request.Dictionary, request.SchemaName);
    dialog.SetTableName(request.TableName);
    dialog.ShowColumns(request.Columns);
    dialog.ShowChildTables(request.ChildTables, request.KeyRow);
    dialog.exec();
    if (!dialog.Created())
        return false;
    request.CreatedTableName = dialog.GetNewTableName();
    return true;
}
