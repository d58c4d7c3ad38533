/*
 * Implements the SQL window: an editor, a vertical toolbar, and a result area that switches
 * between an info text panel and a row grid backed by a TResultModel. RunSql takes the selection
 * or the whole text, applies the parser and macro values, splits the text into statements and runs
 * them on the factory's connection. Meanwhile a pump keeps the window responsive and turns Stop
 * into a cancel request; only the last statement's rows reach the grid. When every result column
 * maps to one table whose primary key is shown, a writer turns cell edits into a guarded UPDATE.
 * Closing is refused while a run is under way, and an open transaction must be committed or rolled
 * back first.
 */
#include "ui/SqlForm.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "platform/PgConnection.h"
#include "postgres/DBObjectFactory.h"
#include "postgres/SqlExecutor.h"
#include "session/RecentFiles.h"
#include "ui/Editors.h"
#include "ui/MessageService.h"
#include "ui/ResultModel.h"
#include "ui/WaitCursor.h"
#include "ui_SqlForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>

#include <Qsci/qsciscintilla.h>

namespace {

// Types whose values are long texts or bytes: shown whole in the text viewer.
bool isLongTextType(unsigned oid)
{
    switch (oid) {
    case 17:   // bytea
    case 25:   // text
    case 114:  // json
    case 142:  // xml
    case 1043: // varchar
    case 3802: // jsonb
        return true;
    default: return false;
    }
}

// Wraps the name in double quotes and doubles each embedded quote, so my"col becomes "my""col".
// This lets catalog names be spliced into the UPDATE text.
QString quoted(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

TSqlForm::TSqlForm(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::TSqlForm>()), m_model(new TResultModel(this))
{
    m_ui->setupUi(this);
    SetUpCodeEditor(m_ui->edtSql, QStringLiteral("sql"));
    m_ui->SqlGrid->setModel(m_model);
    m_ui->SqlGrid->horizontalHeader()->setSectionsClickable(true);
    m_ui->SqlGrid->setWordWrap(false);
    CompactRows(m_ui->SqlGrid);
    m_ui->stkResult->setCurrentWidget(m_ui->pnlInfo);
    const int line = QFontMetrics(m_ui->edtSql->font()).lineSpacing();
    // The editor starts ten lines tall and the results twenty, measured with the editor font: a
    // line spacing of 15 px gives 150 and 300.
    m_ui->splSql->setSizes({line * 10, line * 20});
    BuildToolbar();

    // What a copy takes follows what was clicked last.
    QTableView* grid = m_ui->SqlGrid;
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int) { m_selection = TGridSelection::Column; });
    connect(grid->verticalHeader(), &QHeaderView::sectionClicked, this,
            [this](int) { m_selection = TGridSelection::Row; });
    connect(grid, &QTableView::clicked, this, [this](const QModelIndex&) { m_selection = TGridSelection::Cell; });
    // The table's first button child is taken as its top-left corner button. If there is none, a
    // whole-grid selection can never be chosen by clicking.
    if (auto* corner = grid->findChild<QAbstractButton*>())
        connect(corner, &QAbstractButton::clicked, this, [this] { m_selection = TGridSelection::All; });
    connect(grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { CellActivated(index); });
    // The status follows the rows read as the grid scrolls.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        // During a run the status is left alone, and ShowRows writes it once the rows are opened.
        if (!m_running)
            m_ui->SqlStatusBar->showMessage(RecordStatusText(m_model->rowCount(), m_model->Complete(), m_elapsedMs));
    });
    // Errors from rows read later, for example while scrolling, appear as a dialog because there
    // is no caller to throw to.
    m_model->OnFetchError = [this](const QString& message) { TMessageService::ShowError(message, this); };

    auto* gridMenu = new QMenu(this);
    gridMenu->addAction(QStringLiteral("Font"), this, [this] {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, m_ui->SqlGrid->font(), this);
        if (ok)
            m_ui->SqlGrid->setFont(font);
    });
    QAction* copy = gridMenu->addAction(QStringLiteral("Copy"), this, [this] { CopyGrid(); });
    copy->setObjectName(QStringLiteral("actCopyGrid"));
    copy->setToolTip(QStringLiteral("Copy From Grid"));
    QAction* paste = gridMenu->addAction(QStringLiteral("Paste"), this, [this] { PasteGrid(); });
    paste->setObjectName(QStringLiteral("actPasteGrid"));
    paste->setToolTip(QStringLiteral("Paste To Grid"));
    gridMenu->addAction(QStringLiteral("View Value"), this, [this] { ViewCell(m_ui->SqlGrid->currentIndex()); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, gridMenu,
            [grid, gridMenu](const QPoint& at) { gridMenu->popup(grid->viewport()->mapToGlobal(at)); });
    // Copy is bound to the standard copy key only while the grid has focus, so the same key in the
    // editor still copies editor text.
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    grid->addAction(copy);
}

TSqlForm::~TSqlForm() = default;

void TSqlForm::BuildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tlbSql"));
    m_toolbar->setOrientation(Qt::Vertical);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The toolbar goes first in the SQL layout, to the left of whatever the form file placed
    // there.
    m_ui->laySql->insertWidget(0, m_toolbar);
    QStyle* s = style();
    // Gives each action an icon from the current style, an object name, and the same text as both
    // tooltip and status tip.
    const auto add = [&](const char* name, const QString& text, const QString& hint, QStyle::StandardPixmap icon) {
        QAction* a = m_toolbar->addAction(s->standardIcon(icon), text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    QAction* load = add("tbLoad", QStringLiteral("Open"), QStringLiteral("Open Sql File"), QStyle::SP_DialogOpenButton);
    load->setShortcut(QKeySequence::Open);
    connect(load, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { OpenFile(); }, this); });
    QAction* save = add("tbSave", QStringLiteral("Save"), QStringLiteral("Save Sql"), QStyle::SP_DialogSaveButton);
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this,
            [this] { TMessageService::RunShowingErrors([this] { SaveFile(); }, this); });
    QAction* clear =
        add("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text"), QStyle::SP_DialogResetButton);
    connect(clear, &QAction::triggered, this, [this] { ClearSql(); });
    m_actRun = add("actRunSql", QStringLiteral("Run"), QStringLiteral("Execute"), QStyle::SP_MediaPlay);
    // Run answers to F8, F5, Ctrl+Return and the keypad's Ctrl+Enter.
    m_actRun->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                            QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(m_actRun, &QAction::triggered, this, [this] { RunSql(); });
    m_actStop =
        add("actStopSql", QStringLiteral("Stop"), QStringLiteral("Stop the running statement"), QStyle::SP_MediaStop);
    m_actStop->setShortcut(QKeySequence(Qt::Key_Escape));
    // Stop stays disabled until SetRunning(true), and Esc does nothing while it is disabled.
    m_actStop->setEnabled(false);
    connect(m_actStop, &QAction::triggered, this, [this] { StopSql(); });
    QAction* wrap = add("btnWrap", QStringLiteral("Wrap"), QStringLiteral("Word Wrap"), QStyle::SP_ArrowDown);
    wrap->setCheckable(true);
    connect(wrap, &QAction::toggled, this,
            [this](bool on) { m_ui->edtSql->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone); });
    for (QAction* a : m_toolbar->actions())
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The keys work wherever the focus is in the window (the editor, the grid).
    addActions(m_toolbar->actions());
}

void TSqlForm::BindFactory(TDBObjectFactory* factory)
{
    // The factory may stay null. RunSql then does nothing, and closeEvent skips every connection
    // step.
    m_factory = factory;
}

void TSqlForm::LoadSqlFile(const QString& fileName)
{
    m_ui->edtSql->setText(ReadTextFile(fileName));
}

void TSqlForm::SetSqlText(const QString& text)
{
    m_ui->edtSql->setText(text);
}

QString TSqlForm::SqlText() const
{
    return m_ui->edtSql->text();
}

void TSqlForm::ClearSql()
{
    m_ui->edtSql->clear();
}

const TEditorFileKind& TSqlForm::FileKind()
{
    static const TEditorFileKind kind{QStringLiteral("Open Sql File"), QStringLiteral("Save Sql"),
                                      QStringLiteral("Sql file (*.sql);;All files (*)"), QStringLiteral("sql"),
                                      QStringLiteral("Sql File")};
    return kind;
}

void TSqlForm::OpenFile()
{
    const QString file = AskFileToOpen(this, FileKind(), ChooseFile);
    // An empty file name ends the call without loading or adding anything to the recent list.
    if (file.isEmpty())
        return;
    LoadSqlFile(file);
    TRecentFiles::Add(QStringLiteral("SqlFileList"), file);
}

void TSqlForm::SaveFile()
{
    // An empty editor saves nothing and opens no dialog.
    if (SqlText().isEmpty())
        return;
    const QString file = SaveEditorText(this, FileKind(), ChooseFile, SqlText());
    // The recent list changes only when a file name comes back from the save.
    if (!file.isEmpty())
        TRecentFiles::Add(QStringLiteral("SqlFileList"), file);
}

bool TSqlForm::ShowsGrid() const
{
    return m_ui->stkResult->currentWidget() == m_ui->pnlGrid;
}

QString TSqlForm::InfoText() const
{
    return m_ui->memInfo->toPlainText();
}

QString TSqlForm::StatusText() const
{
    return m_ui->SqlStatusBar->currentMessage();
}

void TSqlForm::AppendInfo(const QString& line, bool error)
{
    QTextCursor cursor(m_ui->memInfo->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    // For an error line, a base colour darker than mid lightness (under 128) picks light red,
    // otherwise dark red. A base lightness of 30, for example, gives light red.
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    format.setForeground(error ? (dark ? QColor(0xff, 0x7a, 0x7a) : QColor(0xc0, 0x1c, 0x1c))
                               : palette().color(QPalette::Text));
    // Only lines after the first open a new block, so the panel never starts with an empty line.
    if (!m_ui->memInfo->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
}

void TSqlForm::ReplaceFirstInfoLine(const QString& line)
{
    // Overwrites the first block, which RunSql fills with "Executing...", to show a running count.
    // The text colour is the normal one.
    QTextCursor cursor(m_ui->memInfo->document()->firstBlock());
    cursor.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat format;
    format.setForeground(palette().color(QPalette::Text));
    cursor.insertText(line, format);
}

void TSqlForm::SetRunning(bool running)
{
    m_running = running;
    m_actRun->setEnabled(!running);
    m_actStop->setEnabled(running);
    // Run and Stop are always enabled opposite to each other, and listeners learn of every change.
    emit RunningChanged(running);
}

void TSqlForm::StopSql()
{
    // Stop only raises a flag. The pump in RunSql turns it into a cancel request, and the
    // statement loop checks it before each statement.
    if (m_running)
        m_stopRequested = true;
}

void TSqlForm::RunSql()
{
    // The pump runs the event loop during a run, so Run could be triggered again. This guard
    // prevents a nested run on the same connection.
    if (m_running || !m_factory)
        return;
    TDBConnection& connection = m_factory->GetConnection();
    QString text = m_ui->edtSql->hasSelectedText() ? m_ui->edtSql->selectedText() : m_ui->edtSql->text();
    // Messages give the editor's line numbers, also for a selection.
    int firstLine = 0;
    if (m_ui->edtSql->hasSelectedText()) {
        int index = 0, lineTo = 0, indexTo = 0;
        // firstLine gets the selection's starting editor line. It is added to each statement's
        // Line, so error messages point into the editor and not into the selection.
        m_ui->edtSql->getSelection(&firstLine, &index, &lineTo, &indexTo);
    }
    // The log records the text as typed, before the parser and macro values change it.
    TLog::Global().Info(QStringLiteral("Run SQL: ") + text);
    text = m_parser.Apply(text);
    QHash<QString, QString> macros;
    for (const QString& name : FindMacros(text)) {
        std::optional<QString> value;
        // A caller-supplied AskMacroValue replaces the dialog. A cancelled dialog leaves value
        // empty, while OK with an empty field gives an empty string.
        if (AskMacroValue) {
            value = AskMacroValue(name);
        } else {
            bool ok = false;
            const QString typed = QInputDialog::getText(
                this, QStringLiteral("Set Value"), QStringLiteral("Enter value for \"") + name + QStringLiteral("\""),
                QLineEdit::Normal, QString(), &ok);
            if (ok)
                value = typed;
        }
        if (!value) {
            // A question left unanswered runs nothing: an empty value could
            // change what the statement does (a filter that vanishes).
            m_ui->memInfo->clear();
            AppendInfo(QStringLiteral("Not run: no value was given for &{%1}.").arg(name), true);
            m_ui->stkResult->setCurrentWidget(m_ui->pnlInfo);
            return;
        }
        macros.insert(name, *value);
    }
    text = ApplyMacros(text, macros);
    // The split is made after macro substitution, so a value containing a separator can change how
    // many statements run.
    const QList<TScriptStatement> statements = ScriptStatements(text, SplitSqlScript(text));

    m_affected = 0;
    m_elapsedMs = 0;
    m_stopRequested = false;
    // Earlier edit targets and rows are dropped, so no writer from the previous result survives
    // into this run.
    m_edit.reset();
    m_model->Clear();
    m_ui->SqlStatusBar->clearMessage();
    m_ui->memInfo->clear();
    AppendInfo(QStringLiteral("Executing..."), false);
    m_ui->stkResult->setCurrentWidget(m_ui->pnlInfo);
    SetRunning(true);
    QElapsedTimer clock;
    clock.start();
    // Each call handles events for at most 20 ms and passes a pending stop to the connection. The
    // pump is handed to StartStatement and FetchRows, and it captures the connection by reference,
    // so it is valid only inside this call.
    const auto pump = [this, &connection] {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_stopRequested)
            connection.RequestCancel();
    };

    // This holds the start of the last statement, and only when that statement returns rows.
    std::optional<TDBStatementStart> rows;
    bool failed = false;
    {
        // The wait cursor is scoped to this block, so it is back to normal before the results are
        // shown.
        const TWaitCursor wait;
        for (qsizetype i = 0; i < statements.size() && !failed; ++i) {
            if (m_stopRequested) {
                // Statements are numbered from 1 in the message: a stop seen at i = 2 reports
                // statement 3.
                AppendInfo(QStringLiteral("Stopped before statement %1.").arg(i + 1), true);
                failed = true;
                break;
            }
            const TScriptStatement& s = statements.at(i);
            try {
                TDBStatementStart start = connection.StartStatement(s.Text, pump);
                if (start.ReturnsRows) {
                    // The rows of the last statement are shown; earlier row sets are
                    // closed so the next statement can run.
                    // Earlier row sets are read to their end, so an error in
                    // them is reported and the transaction stays as it was.
                    if (i + 1 == statements.size())
                        rows = start;
                    else
                        while (connection.StreamOpen())
                            connection.FetchRows(1000, pump);
                } else {
                    m_affected += start.RowsAffected;
                    // Progress is shown only when the running total lands exactly on a multiple of
                    // 1000. Three statements of 500 rows show it after the second (1000) but not
                    // after the third (1500).
                    if (m_affected > 0 && m_affected % 1000 == 0)
                        ReplaceFirstInfoLine(QStringLiteral("Executing... ") + QString::number(m_affected)
                                             + QStringLiteral(" Affected"));
                }
            } catch (const std::exception& e) {
                failed = true;
                // A script of one statement gets no position prefix. Otherwise the number is
                // 1-based and the line is shifted by firstLine.
                const QString where = statements.size() > 1
                    ? QStringLiteral("Statement %1 (line %2): ").arg(i + 1).arg(s.Line + firstLine)
                    : QString();
                AppendInfo(where + ExceptionMessage(e), true);
                // A blank line separates the error from what follows.
                AppendInfo(QString(), true);
                // A failed statement inside an explicit transaction leaves it
                // unusable; end it so the next run works.
                try {
                    // The rollback runs only when the connection reports a failed transaction. Its
                    // own errors are swallowed so that the statement's error stays the one
                    // reported.
                    if (connection.Connected() && connection.InFailedTransaction()) {
                        connection.Execute(QStringLiteral("ROLLBACK"));
                        AppendInfo(QStringLiteral("The open transaction was rolled back."), true);
                    }
                } catch (const std::exception&) {}
            }
        }
    }
    // The time covers the statements and the draining of earlier row sets, not the macro
    // questions.
    m_elapsedMs = clock.elapsed();
    SetRunning(false);
    // The "Executing..." line goes.
    QTextCursor first(m_ui->memInfo->document()->firstBlock());
    first.select(QTextCursor::BlockUnderCursor);
    first.removeSelectedText();
    // Removing the text leaves an empty first block. Deleting the next character removes its
    // separator, so the following line moves up; with a single block nothing more goes.
    first.deleteChar();
    // The grid is shown only when nothing failed. A stop or an error falls through to the affected
    // count and the seconds line.
    if (rows && !failed) {
        ShowRows(*rows, m_elapsedMs);
        return;
    }
    AppendInfo(QString::number(m_affected) + QStringLiteral(" Affected"), false);
    AppendInfo(SecondsText(m_elapsedMs) + QStringLiteral(" seconds. "), false);
    m_ui->stkResult->setCurrentWidget(m_ui->pnlInfo);
}

void TSqlForm::ShowRows(const TDBStatementStart& start, qint64 elapsedMs)
{
    // The model reads the started statement's rows from the factory's connection; rows not yet
    // read arrive as the grid asks for more.
    m_model->Open(&m_factory->GetConnection(), start);
    m_ui->stkResult->setCurrentWidget(m_ui->pnlGrid);
    m_ui->SqlGrid->resizeColumnsToContents();
    // Columns are capped at 20 widths of 'M' in the grid font: at 10 px per 'M', a 350 px column
    // is cut to 200 px.
    const int cap = QFontMetrics(m_ui->SqlGrid->font()).horizontalAdvance(QLatin1Char('M')) * 20;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_ui->SqlGrid->columnWidth(c) > cap)
            m_ui->SqlGrid->setColumnWidth(c, cap);
    }
    m_ui->SqlStatusBar->showMessage(RecordStatusText(m_model->rowCount(), m_model->Complete(), elapsedMs));
    SetUpEditing(start);
}

void TSqlForm::SetUpEditing(const TDBStatementStart& start)
{
    // Editable only when every column comes from one table.
    if (start.ColumnTables.isEmpty())
        return;
    const unsigned table = start.ColumnTables.first();
    for (int c = 0; c < start.ColumnTables.size(); ++c) {
        if (table == 0 || start.ColumnTables.at(c) != table || start.ColumnTableColumns.at(c) <= 0)
            return;
    }
    const QList<int> tableColumns = start.ColumnTableColumns;
    // The same column twice (a self-join, a repeated column) cannot say
    // which row an edit belongs to.
    if (QSet<int>(tableColumns.cbegin(), tableColumns.cend()).size() != tableColumns.size())
        return;
    // Looking the table up uses the connection: for a result still being
    // read that waits until the first edit.
    const auto resolve = [this, table, tableColumns]() -> bool {
        if (m_edit)
            return true;
        TDBConnection& connection = m_factory->GetConnection();
        const TDBResult name = connection.Query(
            QStringLiteral("select n.nspname, c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                           "where c.oid = $1"),
            {table});
        const TDBResult key = connection.Query(
            QStringLiteral("select a.attnum::int, a.attname from pg_index i join pg_attribute a on a.attrelid = "
                           "i.indrelid and a.attnum = any(i.indkey) where i.indrelid = $1 and i.indisprimary"),
            {table});
        const TDBResult columns =
            connection.Query(QStringLiteral("select attnum::int, attname from pg_attribute where attrelid = $1 and "
                                            "attnum > 0 and not attisdropped"),
                             {table});
        if (name.Rows.isEmpty() || key.Rows.isEmpty())
            return false;
        EditTarget target;
        target.Schema = name.Rows.at(0).at(0).toString();
        target.Table = name.Rows.at(0).at(1).toString();
        QHash<int, QString> names;
        for (const QVariantList& r : columns.Rows)
            names.insert(r.at(0).toInt(), r.at(1).toString());
        for (int c : tableColumns)
            target.ColumnNames.append(names.value(c));
        for (const QVariantList& r : key.Rows) {
            const int at = tableColumns.indexOf(r.at(0).toInt());
            if (at < 0)
                return false; // a key column is not in the result
            target.KeyColumns.append(at);
            target.KeyNames.append(r.at(1).toString());
        }
        m_edit = target;
        return true;
    };
    // A complete result is resolved now. On failure no writer is installed, so the grid never
    // offers edits.
    if (m_model->Complete()) {
        try {
            if (!resolve())
                return;
        } catch (const std::exception&) {
            return;
        }
    }
    // The writer's return value tells the model whether the edit took. Any exception becomes an
    // error dialog and false.
    m_model->SetWriter([this, resolve](int row, int column, const QVariant& value) {
        try {
            // The table is looked up on the connection the rows come from:
            // the rest of the rows are read first, so none is lost.
            if (!m_edit) {
                const TWaitCursor wait;
                m_model->FetchAll();
            }
            if (!resolve()) {
                TMessageService::Warn(QStringLiteral("These rows cannot be edited: they do not come from one table "
                                                     "with its primary key among the columns shown."),
                                      this);
                return false;
            }
            return WriteCell(row, column, value);
        } catch (const std::exception& e) {
            TMessageService::ShowError(ExceptionMessage(e), this);
            return false;
        }
    });
}

bool TSqlForm::WriteCell(int row, int column, const QVariant& value)
{
    // Callers reach this only after resolve() has set m_edit.
    const EditTarget& t = *m_edit;
    // For table public.t with key id, editing name in the row where id = 7 and name was 'a' builds
    // UPDATE "public"."t" SET "name" = $1 WHERE "id" = $2 AND "name"::text IS NOT DISTINCT FROM
    // $3, with params new value, 7, 'a'.
    QString sql = QStringLiteral("UPDATE ") + quoted(t.Schema) + QLatin1Char('.') + quoted(t.Table)
        + QStringLiteral(" SET ") + quoted(t.ColumnNames.value(column)) + QStringLiteral(" = $1 WHERE ");
    // The new value is always sent as text, so the server converts it to the column's type.
    QVariantList params{value.toString()};
    for (int k = 0; k < t.KeyColumns.size(); ++k) {
        if (k > 0)
            sql += QStringLiteral(" AND ");
        sql += quoted(t.KeyNames.at(k)) + QStringLiteral(" = $") + QString::number(k + 2);
        params.append(m_model->Rows().at(row).at(t.KeyColumns.at(k)));
    }
    // Only the row as it was read: the cell still holds the value shown.
    sql += QStringLiteral(" AND ") + quoted(t.ColumnNames.value(column))
        + QStringLiteral("::text IS NOT DISTINCT FROM $") + QString::number(params.size() + 1);
    params.append(m_model->Rows().at(row).at(column));
    const qint64 changed = m_factory->GetConnection().Execute(sql, params);
    // Any count other than exactly one is treated as failure and the edit is refused.
    if (changed != 1) {
        TMessageService::Warn(QStringLiteral("No row was updated: it was changed or deleted since it was read."), this);
        return false;
    }
    return true;
}

void TSqlForm::CellActivated(const QModelIndex& index)
{
    // When the model is editable, the double-click is left to the grid.
    if (!m_model->Editable())
        ViewCell(index);
}

void TSqlForm::ViewCell(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QVariant v = m_model->Rows().at(index.row()).at(index.column());
    const unsigned type = m_model->TypeOids().value(index.column());
    // Only long-text types or values over 200 characters open the viewer. A 5-character integer
    // returns here, while varchar values of any length are shown.
    if (!isLongTextType(type) && v.toString().size() <= 200)
        return;
    // Type 17 (bytea) goes through BytesAsHex before display.
    const QString text = type == 17 ? BytesAsHex(v.toString()) : v.toString();
    // With no ShowText handler set, nothing is shown.
    if (ShowText)
        ShowText(text);
}

void TSqlForm::CopyGrid()
{
    // Nothing is copied until a header, a cell or the corner has been clicked, or while the result
    // has no columns.
    if (m_selection == TGridSelection::None || m_model->columnCount() == 0)
        return;
    const TWaitCursor wait;
    // Column and whole-grid copies read every remaining row first, so they are not limited to the
    // rows fetched so far.
    if (m_selection == TGridSelection::Column || m_selection == TGridSelection::All)
        m_model->FetchAll();
    const QModelIndex current = m_ui->SqlGrid->currentIndex();
    const QString text = GridCopyText(m_selection, m_model->Titles(), m_model->Rows(), current.row(), current.column());
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TSqlForm::PasteGrid()
{
    const QModelIndex current = m_ui->SqlGrid->currentIndex();
    if (current.isValid() && m_model->Editable())
        m_model->setData(current, QGuiApplication::clipboard()->text(), Qt::EditRole);
}

void TSqlForm::closeEvent(QCloseEvent* event)
{
    // RunSql is still on the stack under processEvents, so the window must stay open until the run
    // ends.
    if (m_running) {
        TMessageService::Inform(QStringLiteral("A statement is running: stop it (Esc) before closing the window."),
                                this);
        event->ignore();
        return;
    }
    if (m_factory && m_model->canFetchMore(QModelIndex()))
        m_factory->GetConnection().EndStream();
    // A transaction begun here is not left open on the shared connection,
    // where a later conversion would commit or discard it unasked.
    if (m_factory && m_factory->GetConnection().Connected() && m_factory->GetConnection().InTransaction()) {
        TMessage question;
        question.Kind = TMessageKind::Question;
        question.Text = QStringLiteral("The transaction begun in this window is still open. Commit it?\r\n"
                                       "Yes commits it, No rolls it back, Cancel keeps the window open.");
        question.Buttons = {TMessageButton::Yes, TMessageButton::No, TMessageButton::Cancel};
        question.DefaultButton = TMessageButton::Cancel;
        const TMessageButton answer = TMessageService::Show(question, this);
        // Cancel, the default button, keeps the window open and the transaction untouched.
        if (answer == TMessageButton::Cancel) {
            event->ignore();
            return;
        }
        try {
            // A failed transaction is rolled back even when Yes is chosen, since it cannot be
            // committed.
            const bool failed = m_factory->GetConnection().InFailedTransaction();
            m_factory->GetConnection().Execute(answer == TMessageButton::Yes && !failed ? QStringLiteral("COMMIT")
                                                                                        : QStringLiteral("ROLLBACK"));
        } catch (const std::exception& e) {
            // The error is shown, but the window still closes.
            TMessageService::ShowError(ExceptionMessage(e), this);
        }
    }
    QWidget::closeEvent(event);
}

void TSqlForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the form is shown, focus goes to the editor.
    m_ui->edtSql->setFocus();
}
