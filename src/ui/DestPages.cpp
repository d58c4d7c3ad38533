/*
 * Builds the destination pages: a schema choice, a target table with load type, update key and
 * optional SQL file, and a grid that maps source fields onto table columns. Controls are looked up
 * by object name into UI packages. Each view wires its controls to NotifyChange, and each
 * controller copies between the controls and its options model in DoSaveSessionOptions and
 * DoLoadSessionOptions. TTableDestController joins a schema and a table sub-controller and passes
 * each new schema on to the table view. The field map controller builds rows from the source's
 * columns and structured fields, auto-maps them to the table's columns, and keeps the user's edits
 * when a read-as choice makes the source be read again.
 */
#include "ui/DestPages.h"

#include "mongo/MongoSourceOptions.h"
#include "postgres/CreateTableCommand.h"
#include "postgres/DBDictionary.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/DBTableStruct.h"
#include "postgres/SqlExecutor.h"
#include "postgres/TableDestOptions.h"
#include "session/SessionObjectFactory.h"
#include "session/SourceOptions.h"
#include "tables/DateFormatMatcher.h"
#include "ui/CreateTableDlg.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

namespace {

// Every schema, table and key lookup on these pages goes through the current context's target, so
// a target must be set before any view here is built.
TDBDictionary& dictionary()
{
    return TWizardContext::Current().Target->GetDictionary();
}

// The comparison is exact and case-sensitive, so only these two spellings ask for an update key;
// "update" would count as a load without one.
bool isKeyedLoad(const QString& loadType)
{
    return loadType == QLatin1String("Update") || loadType == QLatin1String("Upsert");
}

} // namespace

// Picks the item equal to text, matching exact case. An unknown non-empty text falls back to the
// first item, while an empty text or an empty combo leaves index -1, so nothing is selected.
// Example: with items public and sales, "Sales" selects public at 0 and "" selects nothing.
void SelectSchemaText(QComboBox* combo, const QString& text)
{
    int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0 && !text.isEmpty() && combo->count() > 0)
        i = 0;
    combo->setCurrentIndex(i);
}

// --- packages ---------------------------------------------------------------

void TDestSchemaUIPackage::BindControls(QWidget* owner)
{
    // The table list is looked up as optional, so a layout without it still binds.
    lblDestSchema = Required<QLabel>(owner, "lblDestSchema");
    cbbDestSchema = Required<QComboBox>(owner, "cbbDestSchema");
    grdTableList = Optional<QTableView>(owner, "grdTableList");
}

// Only the two show-data buttons are optional; every other control must exist under its name.
void TDestTableUIPackage::BindControls(QWidget* owner)
{
    cbbDestTable = Required<QComboBox>(owner, "cbbDestTable");
    btnNewTable = Required<QToolButton>(owner, "btnNewTable");
    btnRefreshTables = Required<QToolButton>(owner, "btnRefreshTables");
    cbbLoadType = Required<QComboBox>(owner, "cbbLoadType");
    lblUpdateKey = Required<QLabel>(owner, "lblUpdateKey");
    cbbUpdateKey = Required<QComboBox>(owner, "cbbUpdateKey");
    chkSaveToSql = Required<QCheckBox>(owner, "chkSaveToSql");
    edtSqlFile = Required<QLineEdit>(owner, "edtSqlFile");
    btnSqlFile = Required<QToolButton>(owner, "btnSqlFile");
    cbbEncoding = Required<QComboBox>(owner, "cbbEncoding");
    btnShowTableData = Optional<QPushButton>(owner, "btnShowTableData");
    btnShowTableCount = Optional<QPushButton>(owner, "btnShowTableCount");
}

// Both halves bind against the same owner, so one form holds the schema and the table controls.
void TTableDestUIPackage::BindControls(QWidget* owner)
{
    Schema.BindControls(owner);
    Table.BindControls(owner);
}

// When cbMapColumns is absent, the grid is always shown and the map always counts as on, in
// Validate and in DoSaveSessionOptions alike.
void TFieldMapUIPackage::BindControls(QWidget* owner)
{
    cbMapColumns = Optional<QCheckBox>(owner, "cbMapColumns");
    grdFields = Required<QTableView>(owner, "grdFields");
    btnSelectAll = Required<QPushButton>(owner, "btnSelectAll");
    btnSelectNone = Required<QPushButton>(owner, "btnSelectNone");
}

// --- schema -----------------------------------------------------------------

TDestSchemaView::TDestSchemaView(TDestSchemaUIPackage& package) : m_package(package)
{
    QComboBox* combo = package.cbbDestSchema;
    // The wait cursor covers whatever NotifyChange sets off for the new schema.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
        TWaitCursor wait;
        NotifyChange();
    });
    RegisterEvent(combo, QStringLiteral("OnChange"));
    // The fill below runs inside a TDetachedEvents scope, as the other programmatic fills on these
    // pages do, so that loading the list is not reported as a user's choice.
    TDetachedEvents detached(this);
    // A failed dictionary read is shown as an error rather than leaving the constructor, and the
    // combo keeps whatever was filled before the failure.
    TMessageService::RunShowingErrors([&] {
        combo->clear();
        combo->addItems(dictionary().GetSchemas());
        SelectSchemaText(combo, dictionary().GetDefaultSchema());
    });
}

void TDestSchemaController::CreateView()
{
    SetView(std::make_unique<TDestSchemaView>(
        PackageAs<TDestSchemaUIPackage>(Package(), "TUIPackage", "TDestSchemaUIPackage")));
}

QString TDestSchemaController::SchemaText() const
{
    // The static_cast relies on CreateView having made a TDestSchemaView. The text is empty while
    // no schema is selected.
    return static_cast<TDestSchemaView&>(*View()).Package().cbbDestSchema->currentText();
}

void TDestSchemaController::DoSaveSessionOptions()
{
    dynamic_cast<TDestSchemaOptions&>(*Model()).DestSchema = SchemaText();
}

void TDestSchemaController::DoLoadSessionOptions()
{
    // A stored schema that the database no longer has falls back to the first schema listed, by
    // SelectSchemaText.
    SelectSchemaText(static_cast<TDestSchemaView&>(*View()).Package().cbbDestSchema,
                     dynamic_cast<TDestSchemaOptions&>(*Model()).DestSchema);
}

// --- table ------------------------------------------------------------------

TDestTableView::TDestTableView(TDestTableUIPackage& p) : m_package(p)
{
    TWizardContext& context = TWizardContext::Current();
    connect(p.btnNewTable, &QToolButton::clicked, this, [this] { CreateNewTable(); });
    connect(p.btnRefreshTables, &QToolButton::clicked, this, [this] {
        // Refresh keeps the shown table if it still exists. If it was dropped, SelectTable finds
        // -1 and leaves nothing selected.
        const QString shown = m_package.cbbDestTable->currentText();
        FillTables();
        SelectTable(shown);
    });
    // Another table has other key candidates, so the keys are refilled before the change is
    // reported.
    connect(p.cbbDestTable, &QComboBox::currentIndexChanged, this, [this] {
        FillUpdateKeys();
        NotifyChange();
    });
    connect(p.cbbLoadType, &QComboBox::currentIndexChanged, this, [this] {
        ShowKeyControls();
        NotifyChange();
    });
    connect(p.cbbUpdateKey, &QComboBox::currentTextChanged, this, [this] { NotifyChange(); });
    connect(p.cbbEncoding, &QComboBox::currentIndexChanged, this, [this] { NotifyChange(); });
    connect(p.chkSaveToSql, &QCheckBox::clicked, this, [this] {
        EnableSqlFile();
        NotifyChange();
    });
    connect(p.edtSqlFile, &QLineEdit::textChanged, this, [this] { NotifyChange(); });
    connect(p.btnSqlFile, &QToolButton::clicked, this, [this] {
        // A cancelled dialog returns an empty name, and the current file stays.
        QString name =
            QFileDialog::getSaveFileName(m_package.edtSqlFile->window(), tr("SQL File"), m_package.edtSqlFile->text(),
                                         QStringLiteral("SQL files (*.sql);;All files (*)"));
        if (name.isEmpty())
            return;
        // A name without a suffix gets ".sql", so "out" becomes "out.sql", while "out.txt" keeps
        // its own suffix.
        if (QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".sql");
        m_package.edtSqlFile->setText(name);
    });
    // These controls are also registered under the "OnChange" event name, in addition to the
    // direct connections above.
    for (QObject* c : std::initializer_list<QObject*>{p.btnNewTable, p.btnRefreshTables, p.cbbDestTable, p.cbbLoadType,
                                                      p.cbbUpdateKey, p.cbbEncoding, p.chkSaveToSql, p.edtSqlFile})
        RegisterEvent(c, QStringLiteral("OnChange"));

    // The creator gets the target's dictionary, database type and executor. Its callback shows the
    // create-table dialog over this page's window and hands the dialog's result back to the
    // creator.
    m_creator = std::make_unique<TDestTableCreator>(
        &context.Target->GetDictionary(), context.Target->GetDBType(), &context.Target->GetSqlExecutor(),
        [this](TCreateTableRequest& request) {
            return TCreateTableDlg::RunForRequest(request, m_package.cbbDestTable->window());
        });
    TDetachedEvents detached(this);
    // The table list starts from the dictionary's default schema. TTableDestController later
    // passes on the schema that the schema page actually shows.
    TMessageService::RunShowingErrors([&] { m_schema = dictionary().GetDefaultSchema(); });
    FillTables();
    // No table is preselected, so the user makes the choice and Validate asks for one until it is
    // made.
    m_package.cbbDestTable->setCurrentIndex(-1);
    ShowKeyControls();
    EnableSqlFile();
}

TDestTableView::~TDestTableView() = default;

void TDestTableView::FillTables()
{
    TDetachedEvents detached(this);
    // Adding items to an empty QComboBox selects the first item, so the index is reset to -1
    // afterwards, and a fill never picks a table silently.
    m_package.cbbDestTable->clear();
    TMessageService::RunShowingErrors([&] { m_package.cbbDestTable->addItems(dictionary().GetTables(m_schema)); });
    m_package.cbbDestTable->setCurrentIndex(-1);
    // With no table chosen, this empties the key list.
    FillUpdateKeys();
}

void TDestTableView::SelectTable(const QString& name)
{
    {
        // The scope covers only the index change. Callers that want the change reported do it
        // themselves, as CreateNewTable and SourceChanged do. A name that is not listed gives -1,
        // so nothing is selected.
        TDetachedEvents detached(this);
        m_package.cbbDestTable->setCurrentIndex(
            m_package.cbbDestTable->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    FillUpdateKeys();
}

// Lists the table's unique keys first, then every other field in its own order, without repeats.
// Example: unique keys {code} and fields {id, code, name} give code, id, name.
void TDestTableView::FillUpdateKeys()
{
    TDetachedEvents detached(this);
    QComboBox* keys = m_package.cbbUpdateKey;
    keys->clear();
    // The combo takes free text, so the edit text is cleared as well as the items.
    keys->setEditText(QString());
    const QString table = m_package.cbbDestTable->currentText();
    if (table.isEmpty())
        return;
    TMessageService::RunShowingErrors([&] {
        QStringList names = dictionary().GetUniqueKeys(m_schema, table);
        for (const QString& f : dictionary().GetFieldNames(m_schema, table))
            if (!names.contains(f))
                names.append(f);
        keys->addItems(names);
    });
    // addItems selected the first key, so both the index and the text are reset. No key is
    // proposed, and on a keyed load Validate asks for one.
    keys->setCurrentIndex(-1);
    keys->setEditText(QString());
}

void TDestTableView::SetSchema(const QString& schema)
{
    // The same schema is a no-op, so a repeated notice does not refill the list and lose the
    // chosen table.
    if (schema == m_schema)
        return;
    m_schema = schema;
    // The shown table is kept if the new schema has one of the same name. Example: orders chosen
    // in public stays chosen when the archive schema also has orders.
    const QString shown = m_package.cbbDestTable->currentText();
    FillTables();
    SelectTable(shown);
    // A schema that has a table named like the source proposes it, as
    // choosing the source does.
    if (m_package.cbbDestTable->currentIndex() < 0 && Source)
        SelectTable(SourceTableName());
}

QString TDestTableView::SourceTableName() const
{
    // A Mongo query source names its collection, and any other source its item name. Source is
    // dereferenced, so callers check it first.
    const auto* query = dynamic_cast<const TMongoQuerySourceOptions*>(Source);
    return query ? query->GetCollectionName() : Source->GetItemName();
}

void TDestTableView::ShowKeyControls()
{
    // The key label and combo are visible only for Update and Upsert.
    const bool keyed = isKeyedLoad(m_package.cbbLoadType->currentText());
    m_package.lblUpdateKey->setVisible(keyed);
    m_package.cbbUpdateKey->setVisible(keyed);
}

void TDestTableView::EnableSqlFile()
{
    // The file name, the browse button and the encoding count only when SQL is saved to a file.
    const bool on = m_package.chkSaveToSql->isChecked();
    m_package.edtSqlFile->setEnabled(on);
    m_package.btnSqlFile->setEnabled(on);
    m_package.cbbEncoding->setEnabled(on);
}

void TDestTableView::CreateNewTable()
{
    // Without a source there is nothing to design a table from.
    if (!Source)
        return;
    bool created = false;
    // Errors from the creator are shown over the page's window and leave created false, so the
    // list is then left untouched.
    TMessageService::RunShowingErrors([&] { created = m_creator->Execute(*Source, m_schema); },
                                      m_package.cbbDestTable->window());
    if (!created)
        return;
    // After a success, the list is read again so it includes the new table, which is then chosen
    // and reported.
    FillTables();
    SelectTable(m_creator->CreatedTableName());
    NotifyChange();
}

void TDestTableView::SourceChanged()
{
    // The source's name is proposed only when a table of that name exists. Otherwise the user's
    // choice stays as it is.
    if (!Source)
        return;
    const QString name = SourceTableName();
    const int index = m_package.cbbDestTable->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    SelectTable(name);
    NotifyChange();
}

// Checks run in order, and the first failure informs the user, focuses its control and returns
// false. A table name of blanks counts as empty. The key is required only for a keyed load, and
// the file name only while saving SQL.
bool TDestTableView::Validate()
{
    const auto refuse = [](const QString& text, QWidget* focus) {
        TMessageService::Inform(text, focus);
        focus->setFocus();
        return false;
    };
    if (m_package.cbbDestTable->currentText().trimmed().isEmpty())
        return refuse(QStringLiteral("select table name"), m_package.cbbDestTable);
    if (m_package.cbbLoadType->currentText().isEmpty())
        return refuse(QStringLiteral("select load type"), m_package.cbbLoadType);
    if (isKeyedLoad(m_package.cbbLoadType->currentText()) && m_package.cbbUpdateKey->currentText().trimmed().isEmpty())
        return refuse(QStringLiteral("select update key"), m_package.cbbUpdateKey);
    if (m_package.chkSaveToSql->isChecked() && m_package.edtSqlFile->text().trimmed().isEmpty())
        return refuse(QStringLiteral("enter SQL file name"), m_package.edtSqlFile);
    return true;
}

void TDestTableController::CreateView()
{
    SetView(std::make_unique<TDestTableView>(
        PackageAs<TDestTableUIPackage>(Package(), "TUIPackage", "TDestTableUIPackage")));
}

void TDestTableController::DoSaveSessionOptions()
{
    // The schema is not stored here; TTableDestController sets it from the schema page. The update
    // key is the combo's text, so a typed key that is not in the list is kept.
    auto& o = dynamic_cast<TDestTableOptions&>(*Model());
    const TDestTableUIPackage& p = PageView().Package();
    o.DestTable = p.cbbDestTable->currentText();
    o.LoadType = p.cbbLoadType->currentText();
    o.UpdateKey = p.cbbUpdateKey->currentText();
    o.SaveToSql = p.chkSaveToSql->isChecked();
    o.SaveToSqlFile = p.edtSqlFile->text();
    o.SqlToSqlEncoding = p.cbbEncoding->currentText();
}

void TDestTableController::DoLoadSessionOptions()
{
    // Order matters here. The schema goes first so that the table list belongs to it, and the
    // table goes before the key because selecting a table refills the key list.
    const auto& o = dynamic_cast<TDestTableOptions&>(*Model());
    TDestTableView& view = PageView();
    const TDestTableUIPackage& p = view.Package();
    view.SetSchema(o.Schema);
    view.SelectTable(o.DestTable);
    // The load type is matched with MatchFixedString, which ignores case; a type that is not
    // listed gives -1.
    p.cbbLoadType->setCurrentIndex(p.cbbLoadType->findText(o.LoadType, Qt::MatchFixedString));
    view.ShowKeyControls();
    const int key = p.cbbUpdateKey->findText(o.UpdateKey, Qt::MatchExactly | Qt::MatchCaseSensitive);
    p.cbbUpdateKey->setCurrentIndex(key);
    // A stored key that the table lacks leaves the key empty rather than keeping stale text.
    if (key < 0)
        p.cbbUpdateKey->setEditText(QString());
    // setChecked emits no clicked signal, so the file controls are enabled explicitly afterwards.
    p.chkSaveToSql->setChecked(o.SaveToSql);
    view.EnableSqlFile();
    p.edtSqlFile->setText(o.SaveToSqlFile);
    const int encoding = p.cbbEncoding->findText(o.SqlToSqlEncoding, Qt::MatchFixedString);
    // An unknown stored encoding keeps the current one.
    if (encoding >= 0)
        p.cbbEncoding->setCurrentIndex(encoding);
}

// --- one table --------------------------------------------------------------

TTableDestController::TTableDestController()
{
    // The controller keeps the pointers returned by AddSubController only for wiring, since the
    // sub-controllers were moved into that call.
    m_schema = static_cast<TDestSchemaController*>(AddSubController(std::make_unique<TDestSchemaController>()));
    m_table = static_cast<TDestTableController*>(AddSubController(std::make_unique<TDestTableController>()));
    // A new schema goes to the table part, which reports the change (its
    // table list and the chosen table's columns are the schema's).
    m_schema->OnOwnerChange = [this] {
        // The schema is stored in the options, then the table view refills its list for it, and
        // then the table controller reports the change.
        Options().SetSchema(m_schema->SchemaText());
        m_table->PageView().SetSchema(m_schema->SchemaText());
        m_table->ViewChanged();
    };
}

TTableDestOptions& TTableDestController::Options() const
{
    return dynamic_cast<TTableDestOptions&>(*Model());
}

void TTableDestController::SetModel(TDataConvertModel* model)
{
    // The base is set first so that Options() reads the new model. The two sub-controllers then
    // get the schema and table parts of that same options object.
    TDataConvertController::SetModel(model);
    m_schema->SetModel(&Options().SchemaOptions());
    m_table->SetModel(&Options().TableOptions());
}

void TTableDestController::InitUIForSubControllers()
{
    auto& package = PackageAs<TTableDestUIPackage>(Package(), "TUIPackage", "TTableDestUIPackage");
    m_schema->InitUI(&package.Schema);
    m_table->InitUI(&package.Table);
    // The table view was built on the dictionary's default schema, so it is given the schema the
    // schema page actually selected.
    m_table->PageView().SetSchema(m_schema->SchemaText());
}

void TTableDestController::DoSaveSessionOptions()
{
    // Copies the schema page's choice into the options' own schema.
    Options().SetSchema(Options().SchemaOptions().DestSchema);
}

void TTableDestController::SetSourceOptions(TSourceOptions* source)
{
    // Only the table part needs the source, to propose a table name and to design a new table.
    m_table->PageView().Source = source;
}

void TTableDestController::SourceChanged()
{
    m_table->PageView().SourceChanged();
}

T1ItemDestSetController::T1ItemDestSetController(const QString& destType)
{
    // The session factory makes the controller for destType. Anything other than a
    // TTableDestController is refused with an exception naming its real class, before it is added.
    auto controller = TWizardContext::Current().Sessions->CreateDestObject<TDataConvertController>(
        destType, QStringLiteral("DestController"));
    auto* table = dynamic_cast<TTableDestController*>(controller.get());
    if (!table)
        throw Exception(QStringLiteral("Cast Error: TDataConvertController to TTableDestController, Real type: ")
                        + controller->ClassName());
    m_item = static_cast<TTableDestController*>(AddSubController(std::move(controller)));
}

void T1ItemDestSetController::SetModel(TDataConvertModel* model)
{
    TDataConvertController::SetModel(model);
    // The reference dynamic_cast throws std::bad_cast if the model is not a TDestSetOptions.
    m_item->SetModel(&dynamic_cast<TDestSetOptions&>(*model).DestOptions());
}

void T1ItemDestSetController::InitUIForSubControllers()
{
    m_item->InitUI(Package());
}

void T1ItemDestSetController::SetSourceSet(TSourceOptions* source)
{
    m_item->SetSourceOptions(source);
}

void T1ItemDestSetController::SourceChanged()
{
    m_item->SourceChanged();
}

void T1ItemDestSetController::ViewTarget()
{
    const TTableDestOptions& dest = m_item->Options();
    const TDestTableOptions& t = dest.TableOptions();
    TWizardContext& context = TWizardContext::Current();
    // Saving to SQL shows the file. Otherwise a select-all on the chosen table is shown. Each step
    // is skipped when the context has no handler for it.
    if (t.SaveToSql) {
        if (context.ShowFile)
            context.ShowFile(t.SaveToSqlFile);
        return;
    }
    if (context.ShowSql)
        context.ShowSql(dictionary().GetSelectAllSql(t.Schema, t.DestTable));
}

// --- the field map grid -----------------------------------------------------

int TFieldMapModel::rowCount(const QModelIndex& parent) const
{
    // The model is a flat table, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TFieldMapModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TFieldMapModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TFieldMapRow& r = m_rows.at(index.row());
    if (index.column() == Include)
        return role == Qt::CheckStateRole && !r.Holder ? QVariant(r.Include ? Qt::Checked : Qt::Unchecked) : QVariant();
    // A row under an embedded document shows its short name, so the tooltip and accessible text
    // give the full source name.
    if ((role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) && index.column() == Source && !r.Parent.isEmpty())
        return r.Source;
    if (role == Qt::ToolTipRole && index.column() == ReadAs && r.Structured)
        return r.Array ? QStringLiteral("How the array is read: as JSON in one column, or as rows of a child table")
                       : QStringLiteral("How the embedded document is read: as JSON in one column, or its fields as "
                                        "columns of their own");
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case Source:
        // A field of an embedded document read as columns stands under it,
        // by the rest of its name (city under address for address_city).
        if (role == Qt::DisplayRole && !r.Parent.isEmpty())
            return QStringLiteral("\u2003") + r.Source.mid(r.Parent.size() + 1);
        return r.Source;
    case Dest:
        // A holder row has no column of its own; it shows "(child table)" only when it is read as
        // a child table.
        if (r.Holder)
            return role == Qt::DisplayRole && r.Form == TFieldForm::Table ? QStringLiteral("(child table)") : QString();
        return r.Dest;
    case Format: return r.Holder ? QString() : r.Format;
    case NullIf: return r.Holder ? QString() : r.NullIf;
    case ReadAs: return r.Structured ? FormText(r.Form) : QString();
    default: return {};
    }
}

QString TFieldMapModel::FormText(TFieldForm form)
{
    switch (form) {
    case TFieldForm::Columns: return QStringLiteral("as columns");
    case TFieldForm::Table: return QStringLiteral("as child table");
    // Every other form, Default included, reads "as JSON".
    default: return QStringLiteral("as JSON");
    }
}

QStringList TFieldMapModel::FormChoices(bool array)
{
    // Offers JSON plus the one other form that fits: child table for arrays, columns for embedded
    // documents.
    return {FormText(TFieldForm::Json), FormText(array ? TFieldForm::Table : TFieldForm::Columns)};
}

bool TFieldMapModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return false;
    TFieldMapRow& r = m_rows[index.row()];
    // The read-as choice is not applied here. A choice that is one of the row's offers is stored
    // as pending and announced, and the controller rebuilds the rows. An offered text returns true
    // even when unchanged or when forms are not editable, so the editor closes quietly.
    if (index.column() == ReadAs && role == Qt::EditRole && r.Structured) {
        const QString text = value.toString();
        for (const TFieldForm form : {TFieldForm::Json, TFieldForm::Columns, TFieldForm::Table})
            if (FormText(form) == text && FormChoices(r.Array).contains(text)) {
                if (form != r.Form && FormsEditable) {
                    m_pending = {r.Source, form};
                    emit FormEdited(); // the rows are filled again
                }
                return true;
            }
        return false;
    }
    // Holder rows take no other edit.
    if (r.Holder)
        return false;
    // Only a value equal to Qt::Checked includes the row, so a partial check counts as unchecked.
    if (index.column() == Include && role == Qt::CheckStateRole)
        r.Include = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    else if (index.column() == Dest)
        r.Dest = value.toString();
    else if (index.column() == Format)
        r.Format = value.toString();
    else if (index.column() == NullIf)
        r.NullIf = value.toString();
    else
        return false;
    emit dataChanged(index, index);
    // The flag tells whether the table field changed, which is the only case in which a date
    // format is proposed.
    emit RowEdited(index.row(), index.column() == Dest);
    return true;
}

QVariant TFieldMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the order of the column enum; a section outside it gets a null value.
    static const char* const titles[] = {"Include", "File Column", "Table Field", "Date/Number Format",
                                         "NULLIF",  "Read As"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

Qt::ItemFlags TFieldMapModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const TFieldMapRow* r = index.isValid() && index.row() < m_rows.size() ? &m_rows.at(index.row()) : nullptr;
    // The read-as cell is checked before the holder test, so a holder row can still have its form
    // edited.
    if (index.column() == ReadAs)
        return FormsEditable && r && r->Structured ? f | Qt::ItemIsEditable : f;
    if (r && r->Holder)
        return f;
    // Holder rows are otherwise read-only, and the source column is never editable.
    if (index.column() == Include)
        return f | Qt::ItemIsUserCheckable;
    if (index.column() == Dest || index.column() == Format || index.column() == NullIf)
        return f | Qt::ItemIsEditable;
    return f;
}

void TFieldMapModel::SetRows(const QList<TFieldMapRow>& rows)
{
    // A full reset makes attached views lose their current index, which ApplyPendingForm restores.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void TFieldMapModel::SetAllIncluded(bool included)
{
    // Holder rows stay excluded even on Select All. One dataChanged covers the whole include
    // column.
    for (TFieldMapRow& r : m_rows)
        r.Include = included && !r.Holder;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, Include), index(int(m_rows.size()) - 1, Include));
}

void TFieldMapModel::SetFormat(int row, const QString& format)
{
    // A row out of range is ignored.
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row].Format = format;
    emit dataChanged(index(row, Format), index(row, Format));
}

// --- the field map page -----------------------------------------------------

TTableFieldMapView::TTableFieldMapView(TFieldMapUIPackage& package) : m_package(package)
{
    // The view is the model's parent, so the model lives as long as the page.
    m_model = new TFieldMapModel(this);
    QTableView* grid = package.grdFields;
    grid->setModel(m_model);
    // The delegates read their lists through lambdas when an editor opens, so a later change to
    // DestColumns or Formats is picked up without new delegates.
    grid->setItemDelegateForColumn(TFieldMapModel::Dest,
                                   new TChoiceDelegate([this] { return m_model->DestColumns; }, false, grid));
    grid->setItemDelegateForColumn(TFieldMapModel::Format,
                                   new TChoiceDelegate([this] { return m_model->Formats; }, true, grid));
    grid->setItemDelegateForColumn(TFieldMapModel::ReadAs,
                                   new TChoiceDelegate(
                                       [this](const QModelIndex& index) {
                                           // value() gives a default row for a row out of range,
                                           // which is read as no array.
                                           return TFieldMapModel::FormChoices(m_model->Rows().value(index.row()).Array);
                                       },
                                       grid));
    grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The two name columns share the width; the others take what their
    // caption and values need, so no caption is cut at any scale.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (const int column : {int(TFieldMapModel::Include), int(TFieldMapModel::Format), int(TFieldMapModel::NullIf),
                             int(TFieldMapModel::ReadAs)})
        grid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(false);
    CompactRows(grid);
    connect(package.btnSelectAll, &QPushButton::clicked, this, [this] {
        m_model->SetAllIncluded(true);
        NotifyChange();
    });
    connect(package.btnSelectNone, &QPushButton::clicked, this, [this] {
        m_model->SetAllIncluded(false);
        NotifyChange();
    });
    // A new choice reads the source again: the rows are filled anew after
    // the signal's call.
    connect(
        m_model, &TFieldMapModel::FormEdited, this,
        [this] {
            if (OnFormEdited)
                OnFormEdited();
        },
        Qt::QueuedConnection);
    connect(m_model, &TFieldMapModel::RowEdited, this, [this](int row, bool destChanged) {
        // Only a changed table field asks for a format proposal, but every edit is reported.
        if (destChanged && OnDestEdited)
            OnDestEdited(row);
        NotifyChange();
    });
    if (package.cbMapColumns) {
        // The grid and its buttons are shown only while mapping is on. The function runs once here
        // to match the box's start state.
        const auto follow = [this] {
            const bool on = m_package.cbMapColumns->isChecked();
            m_package.grdFields->setVisible(on);
            m_package.btnSelectAll->setVisible(on);
            m_package.btnSelectNone->setVisible(on);
        };
        connect(package.cbMapColumns, &QCheckBox::toggled, this, follow);
        follow();
    }
}

void TTableFieldMapView::SetFormatColumnVisible(bool visible)
{
    m_package.grdFields->setColumnHidden(TFieldMapModel::Format, !visible);
}

bool TTableFieldMapView::Validate()
{
    // OnCheck comes first, so a pending read-as choice is applied before the map is checked.
    if (OnCheck)
        OnCheck();
    // With mapping off there is no map to check.
    if (m_package.cbMapColumns && !m_package.cbMapColumns->isChecked())
        return true;
    const TFieldMapFault fault = CheckFieldMap(m_model->Rows());
    if (fault.Ok())
        return true;
    TMessageService::Inform(fault.Message, m_package.grdFields);
    m_package.grdFields->setFocus();
    // A fault that names a row also selects that row.
    if (fault.Row >= 0)
        m_package.grdFields->selectRow(fault.Row);
    return false;
}

void TTableFieldMapController::CreateView()
{
    auto view = std::make_unique<TTableFieldMapView>(
        PackageAs<TFieldMapUIPackage>(Package(), "TUIPackage", "TFieldMapUIPackage"));
    // A changed table field gets a date format guessed from the source's sample rows for that
    // field.
    view->OnDestEdited = [this](int row) {
        TFieldMapModel& model = PageView().Model();
        model.SetFormat(row, SuggestFormat(model.Rows().at(row).Dest, SourceIndexOfRow(row)));
    };
    // A read-as edit is applied and reported; before a check it is applied silently.
    view->OnFormEdited = [this] { ApplyPendingForm(true); };
    view->OnCheck = [this] { ApplyPendingForm(false); };
    SetView(std::move(view));
}

int TTableFieldMapController::SourceIndexOfRow(int row) const
{
    const TFieldMapRow r = PageView().Model().Rows().value(row);
    // Gives the row's position among the source columns. It is -1 when there is no source, for
    // holder rows, and for fields outside the column list, such as those only other items have.
    return m_source && !r.Holder ? int(m_source->SourceColumnNames().indexOf(r.Source)) : -1;
}

void TTableFieldMapController::ApplyPendingForm(bool notify)
{
    TFieldMapModel& model = PageView().Model();
    const auto [field, form] = model.TakePendingForm();
    TFieldMapRow chosen;
    for (const TFieldMapRow& r : model.Rows())
        if (r.Structured && r.Source == field)
            chosen = r;
    // If there is no source, or no structured row carries the field, nothing changes.
    if (!m_source || !chosen.Structured)
        return;
    // The session-wide choice is kept as no choice of the field's own.
    const TFieldForm previous = m_source->FieldForm(field);
    // A choice equal to the kind's default is stored as Default. Example: picking JSON for a
    // document whose default is JSON stores Default, so the field follows that default if it
    // changes.
    m_source->SetFieldForm(field, form == m_source->DefaultForm(chosen.Array) ? TFieldForm::Default : form);
    // What the user set on a row whose field is still there stays.
    QHash<QString, TFieldMapRow> before;
    for (const TFieldMapRow& old : model.Rows())
        if (!old.Holder)
            before.insert(old.Source, old);
    const auto offered = [this] {
        QSet<QString> names(m_source->SourceColumnNames().cbegin(), m_source->SourceColumnNames().cend());
        for (const QString& name : std::as_const(ExtraSourceFields))
            names.insert(name);
        return names;
    };
    const QSet<QString> offeredBefore = offered();
    QTableView* grid = PageView().Package().grdFields;
    // value() gives an empty row when nothing is current, so an empty name then matches no row.
    const QString current = model.Rows().value(grid->currentIndex().row()).Source;
    bool read = false;
    if (OnFormChosen) {
        // A hook, if set, reads the source itself. Otherwise the source is refreshed under a wait
        // cursor, and a thrown error skips the assignment to read.
        read = OnFormChosen();
    } else {
        TMessageService::RunShowingErrors([&] {
            TWaitCursor wait;
            m_source->Refresh();
            read = true;
        });
    }
    if (!read) {
        // The source could not be read so: the choice is undone, and the
        // map stays as it was.
        m_source->SetFieldForm(field, previous);
        return;
    }
    // The fields the choice took away (the columns of a document read as
    // JSON again, here or in another item) are no fields any more, though
    // the selection still names them until the map is saved.
    const QSet<QString> offeredNow = offered();
    // Dropped names gather until the next save or load clears them.
    for (const QString& name : offeredBefore)
        if (!offeredNow.contains(name))
            m_dropped.insert(name);
    // Rebuild, auto-map, then put back the user's settings on fields that survive, overriding the
    // auto-map. Example: reading address as JSON again removes address_city, while name keeps the
    // full_name target the user set.
    FillRows();
    AutoMap();
    QList<TFieldMapRow> rows = model.Rows();
    int currentRow = -1;
    for (int i = 0; i < rows.size(); ++i) {
        TFieldMapRow& now = rows[i];
        if (now.Source == current)
            currentRow = i;
        const auto old = before.constFind(now.Source);
        if (now.Holder || old == before.constEnd())
            continue;
        now.Include = old->Include;
        now.Dest = old->Dest;
        now.Format = old->Format;
        now.NullIf = old->NullIf;
    }
    model.SetRows(rows);
    // The keyboard stays where it was.
    if (currentRow >= 0)
        grid->setCurrentIndex(model.index(currentRow, TFieldMapModel::ReadAs));
    if (notify)
        PageView().NotifyChange();
}

QString TTableFieldMapController::SuggestFormat(const QString& destField, int row)
{
    // No table field, destination or source means no proposal.
    if (!m_dest || !m_source || destField.isEmpty())
        return QString();
    QString format;
    try {
        format = DetectDateFormat(m_dest->DateMatcher(), destField, row, m_source->SampleRows());
    } catch (const std::exception&) {
        format.clear(); // no proposal; the user can still choose one
    }
    return format;
}

void TTableFieldMapController::SetDestOptions(TTableDestOptions* dest)
{
    TFieldMapController::SetDestOptions(dest);
    // Formats are offered only while the date matcher is enabled. With none offered, the format
    // column is hidden.
    const QStringList formats =
        dest && dest->DateMatcher().IsEnabled() ? GetFormatList(dest->DateMatcher()) : QStringList();
    PageView().Model().Formats = formats;
    PageView().SetFormatColumnVisible(!formats.isEmpty());
}

void TTableFieldMapController::FillRows()
{
    // The source's fields, then those only other items have, then fields a
    // session chose that the first documents lack: none goes unseen. The
    // columns an embedded document's fields make stand under it; an
    // embedded document or array that is no column has a row for its
    // choice alone.
    QList<TFieldMapRow> rows;
    m_order.clear();
    if (m_source) {
        const QList<TStructuredField>& structured = m_source->StructuredFields();
        // A document or array that is no column now (read as columns or
        // as a child table) is no field to choose, whatever was chosen
        // before.
        QSet<QString> noColumn;
        // Embedded documents and arrays read as columns or as a child table are collected here.
        for (const TStructuredField& f : structured)
            if (m_source->FormOf(f) != TFieldForm::Json)
                noColumn.insert(f.Name);
        QStringList names = m_source->SourceColumnNames();
        // The other items' fields are read afresh with each choice; the
        // selection may still name fields a choice took away.
        const QStringList& selected = m_source->SelectedNames();
        // Names that only other items have are appended first, then the selected names the source
        // lacks. A selected name is skipped when it has been dropped, and any name is skipped when
        // it is no column now. Example: a selection naming address, now read as columns, gives no
        // address column.
        for (const QStringList* more : {static_cast<const QStringList*>(&ExtraSourceFields), &selected})
            for (const QString& name : *more)
                if (!name.isEmpty() && !names.contains(name) && !noColumn.contains(name)
                    && (more != &selected || !m_dropped.contains(name)))
                    names.append(name);
        m_order = names;
        QHash<QString, QString> under; // column: the embedded document it comes from
        for (const TStructuredField& f : structured)
            for (const QString& column : f.Columns)
                under.insert(column, f.Name);
        const auto structure = [&](TFieldMapRow& r) {
            for (const TStructuredField& f : structured)
                if (f.Name == r.Source) {
                    r.Structured = true;
                    r.Array = f.Array;
                    r.Form = m_source->FormOf(f);
                    return;
                }
        };
        QSet<QString> shown;
        const auto add = [&](const QString& name, const QString& parent) {
            TFieldMapRow r;
            r.Source = name;
            r.Parent = parent;
            // A name that is not among the columns, such as a document read as columns, becomes a
            // holder: not included, with no target and no NULLIF.
            if (!names.contains(name)) {
                r.Holder = true;
                r.Include = false;
                r.NullIf.clear();
            }
            structure(r);
            rows.append(r);
            shown.insert(name);
        };
        // Each column is grouped under its parent. Example: names id, address_city, address_zip,
        // name, with the address_ columns under address, give rows id, address (holder),
        // address_city, address_zip, name.
        for (const QString& name : names) {
            const QString top = under.value(name, name);
            if (shown.contains(top))
                continue;
            add(top, QString());
            for (const QString& column : names)
                if (column != top && under.value(column) == top)
                    add(column, top);
        }
        // Structured fields that have no column, such as an array read as a child table, still get
        // a row of their own for the choice.
        for (const TStructuredField& f : structured)
            if (!shown.contains(f.Name))
                add(f.Name, QString());
    }
    // The choice takes room only where there is something to choose.
    PageView().Model().FormsEditable = FormChoice;
    PageView().Package().grdFields->setColumnHidden(
        TFieldMapModel::ReadAs,
        !FormChoice || std::none_of(rows.cbegin(), rows.cend(), [](const TFieldMapRow& r) { return r.Structured; }));
    PageView().Model().SetRows(rows);
}

void TTableFieldMapController::FillDestFields()
{
    QStringList columns;
    // With no table chosen, the target columns are emptied.
    if (m_dest && !m_dest->TableOptions().DestTable.trimmed().isEmpty()) {
        // The table's columns and kinds, read afresh (the date formats
        // proposed follow the kinds); the stored field list is put back.
        const QStringList fields = m_dest->FieldNames;
        m_dest->FieldNames.clear();
        // The stored field list is put back on both paths, so a failed read leaves the options as
        // they were; the error is rethrown and shown by RunShowingErrors.
        TMessageService::RunShowingErrors([&] {
            try {
                m_dest->PrepareTableStruct();
            } catch (...) {
                m_dest->FieldNames = fields;
                throw;
            }
        });
        m_dest->FieldNames = fields;
        columns = m_dest->TableStruct().FieldNames;
    }
    PageView().Model().DestColumns = columns;
}

void TTableFieldMapController::AutoMap()
{
    // The fields in the source's order, as matching by position needs; the
    // rows that are no column take no part.
    QList<TFieldMapRow> rows = PageView().Model().Rows();
    // Each non-holder row is taken once for each time its name appears in m_order, in that order.
    QList<TFieldMapRow> fields;
    for (const QString& name : std::as_const(m_order))
        for (const TFieldMapRow& r : std::as_const(rows))
            if (!r.Holder && r.Source == name)
                fields.append(r);
    AutoMapFields(fields, PageView().Model().DestColumns, m_source ? int(fields.size()) : 0,
                  [this](const QString& column, int row) { return SuggestFormat(column, row); });
    // Matched rows are copied back by source name; holder rows stay untouched.
    for (TFieldMapRow& r : rows)
        for (const TFieldMapRow& matched : std::as_const(fields))
            if (!r.Holder && matched.Source == r.Source) {
                r = matched;
                break;
            }
    PageView().Model().SetRows(rows);
}

void TTableFieldMapController::SourceChanged()
{
    // A new source rebuilds the rows, but the table's columns are not read again.
    FillRows();
    AutoMap();
}

void TTableFieldMapController::DestChanged()
{
    // Only another table renews the map: a load type, key or file chosen on
    // the same page keeps what the user set in the grid.
    const QString table =
        m_dest ? m_dest->TableOptions().Schema + QLatin1Char('.') + m_dest->TableOptions().DestTable : QString();
    if (table == m_filledFor)
        return;
    m_filledFor = table;
    FillRows();
    FillDestFields();
    AutoMap();
}

bool TTableFieldMapController::Validate()
{
    // A pending read-as choice is applied first so the key check sees the current rows.
    ApplyPendingForm(false);
    if (!m_dest)
        return true;
    const TDestTableOptions& t = m_dest->TableOptions();
    if (!isKeyedLoad(t.LoadType))
        return true;
    // An empty message means the update key passes.
    const QString message = CheckUpdateKey(PageView().Model().Rows(), t.UpdateKey);
    if (message.isEmpty())
        return true;
    TMessageService::Inform(message, PageView().Package().grdFields);
    return false;
}

void TTableFieldMapController::DoSaveSessionOptions()
{
    if (!m_source || !m_dest)
        return;
    // The pending choice is applied first so that the saved selection matches the rows.
    ApplyPendingForm(false);
    const QCheckBox* box = PageView().Package().cbMapColumns;
    m_source->SetMapColumns(box ? box->isChecked() : true);
    // With mapping off, the previous selection and field lists stay as they were.
    if (!m_source->MapColumns())
        return;
    m_source->ClearSelection();
    m_dest->FieldNames.clear();
    m_dest->DateFormats = StringList();
    m_dest->FieldValues = StringList();
    const QList<TFieldMapRow>& rows = PageView().Model().Rows();
    // The selection is rebuilt from the included rows in grid order. Each target gets its format
    // and NULLIF keyed by the target's name.
    for (int i = 0; i < rows.size(); ++i) {
        const TFieldMapRow& r = rows.at(i);
        if (!r.Include || r.Holder)
            continue;
        // A field beyond the first documents' is found by its name.
        m_source->SelectColumn(int(m_source->SourceColumnNames().indexOf(r.Source)), r.Source);
        m_dest->FieldNames.append(r.Dest);
        m_dest->DateFormats.SetValue(r.Dest, r.Format);
        m_dest->FieldValues.SetValue(r.Dest, r.NullIf);
    }
    m_dropped.clear(); // the selection names them no more
}

void TTableFieldMapController::DoLoadSessionOptions()
{
    // Dropped names belong to an unsaved selection, so a load forgets them.
    m_dropped.clear();
    if (!m_source || !m_dest)
        return;
    if (QCheckBox* box = PageView().Package().cbMapColumns)
        box->setChecked(m_source->MapColumns());
    // Without the box, mapping always counts as on, whatever the source stored.
    if (PageView().Package().cbMapColumns && !m_source->MapColumns())
        return;
    FillRows();
    FillDestFields();
    // Recording the table here keeps a following DestChanged for the same table from rebuilding
    // the rows and losing what was loaded.
    m_filledFor = m_dest->TableOptions().Schema + QLatin1Char('.') + m_dest->TableOptions().DestTable;
    QList<TFieldMapRow> rows = PageView().Model().Rows();
    const QStringList& selected = m_source->SelectedNames();
    for (TFieldMapRow& r : rows) {
        r.NullIf.clear();
        if (r.Holder)
            continue;
        // With a stored selection, fields outside it are unchecked and lose their target. With no
        // selection, every field is included.
        if (!selected.isEmpty() && !selected.contains(r.Source)) {
            r.Include = false;
            r.Dest.clear();
            continue;
        }
        r.Include = true;
        // A chosen field gets the column stored with its name, whatever the
        // order the documents list their fields in now; without stored
        // names the columns go in order.
        const int at = selected.isEmpty() ? int(m_order.indexOf(r.Source)) : int(selected.indexOf(r.Source));
        if (at >= 0 && at < m_dest->FieldNames.size()) {
            r.Dest = m_dest->FieldNames.at(at);
            r.Format = m_dest->DateFormats.Value(r.Dest);
            r.NullIf = m_dest->FieldValues.Value(r.Dest);
        }
    }
    PageView().Model().SetRows(rows);
}

void RegisterDestPageClasses()
{
    // Registers the two classes under these names so they can be created by name.
    TRttiUtil::RegisterType<TTableDestUIPackage>(QStringLiteral("UTableDestUIPackage.TTableDestUIPackage"));
    TRttiUtil::RegisterType<TTableDestController>(QStringLiteral("UTableDestController.TTableDestController"));
}
