#pragma once

#include "ui/Editors.h"
#include "ui/SqlWindowLogic.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QToolBar;
class TDBObjectFactory;
class TResultModel;
class TTextViewerForm;
struct TDBStatementStart;

namespace Ui {
class TSqlForm;
}

// The SQL window: an editor, a result grid or a message panel, and a status
// line. Runs the editor's text (or its selection) on the target connection
// statement by statement; the window keeps repainting and the run can be
// stopped. A statement that returns rows (SELECT, WITH, VALUES, SHOW,
// EXPLAIN, RETURNING …) shows them, read a page at a time as the grid
// scrolls.
class TSqlForm : public QWidget {
    Q_OBJECT
public:
    explicit TSqlForm(QWidget* parent = nullptr);
    ~TSqlForm() override;

    void BindFactory(TDBObjectFactory* factory);
    // Raises a message naming the file and the reason when it cannot be read.
    void LoadSqlFile(const QString& fileName);
    void SetSqlText(const QString& text);
    QString SqlText() const;

    void RunSql();
    void StopSql();
    bool IsRunning() const { return m_running; }
    void ClearSql();
    void OpenFile();
    void SaveFile();
    void CopyGrid();
    void PasteGrid();

    TResultModel& Result() const { return *m_model; }
    TGridSelection Selection() const { return m_selection; }
    bool ShowsGrid() const;
    QString InfoText() const;
    QString StatusText() const;

    // Where the window asks the user; tests answer instead.
    std::function<std::optional<QString>(const QString& name)> AskMacroValue;
    TEditorFileChooser ChooseFile;
    std::function<void(const QString& text)> ShowText;

signals:
    void RunningChanged(bool running);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The files this window opens and saves.
    static const TEditorFileKind& FileKind();
    void BuildToolbar();
    void SetRunning(bool running);
    void AppendInfo(const QString& line, bool error);
    void ReplaceFirstInfoLine(const QString& line);
    void ShowRows(const TDBStatementStart& start, qint64 elapsedMs);
    void SetUpEditing(const TDBStatementStart& start);
    bool WriteCell(int row, int column, const QVariant& value);
    void CellActivated(const QModelIndex& index);
    void ViewCell(const QModelIndex& index);

    std::unique_ptr<Ui::TSqlForm> m_ui;
    TDBObjectFactory* m_factory = nullptr;
    TResultModel* m_model;
    QToolBar* m_toolbar = nullptr;
    QAction* m_actRun = nullptr;
    QAction* m_actStop = nullptr;
    TDefinedValuesParser m_parser;
    TGridSelection m_selection = TGridSelection::None;
    bool m_running = false;
    bool m_stopRequested = false;
    qint64 m_affected = 0;
    qint64 m_elapsedMs = 0;
    // The table an editable result comes from, with its key columns.
    struct EditTarget {
        QString Schema;
        QString Table;
        QList<int> KeyColumns;   // result columns holding the key
        QStringList KeyNames;    // their names in the table
        QStringList ColumnNames; // every result column's name in the table
    };
    std::optional<EditTarget> m_edit;
};
