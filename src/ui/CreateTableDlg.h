#pragma once

#include "ui/TableDesign.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAbstractItemView;
class TColumnsModel;
class TDBDictionary;
class TIndexesModel;
class TSqlMessageForm;
class TTableCreator;
struct TCreateTableRequest;

namespace Ui {
class TCreateTableDlg;
}

// The table designer: schema, table name, the column grid (name, type,
// default, not null, primary key, auto increment) and the index grid, and the
// SQL it makes. OK checks the design, runs the statements and shows them
// with "Table created." or "Table create failed."; read-only for a table's
// structure.
class TCreateTableDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCreateTableDlg(QWidget* parent = nullptr);
    ~TCreateTableDlg() override;

    void SetDictionary(TDBDictionary* dictionary, const QString& currentSchema = QString());
    void SetCreator(TTableCreator* creator);
    void SetTableName(const QString& name);
    void SelectSchema(const QString& schema);
    void ShowColumns(const StringList& columns);
    // The child tables a run will make (a tab of their own, hidden when
    // there are none); the column of row keyRow, the key they reference,
    // becomes the primary key.
    void ShowChildTables(const QStringList& tables, int keyRow);
    void ShowTable(const TTableInfo& info);
    void SetReadOnly(bool readOnly);

    bool Created() const { return m_created; }
    QString GetNewTableName() const;
    TTableDesign Design() const;
    void ViewSql();
    void ViewForm();
    bool SqlShown() const;
    QString SqlText() const;
    void InsertColumn();
    void DeleteColumn();
    void InsertIndex();
    void DeleteIndex();
    void Ok();

    // How the result of OK is shown (tests read it instead).
    std::function<void(const QString& message, const QString& sql)> ShowResult;

    // Runs the dialog for the create-table command (installed as its window).
    static bool RunForRequest(TCreateTableRequest& request, QWidget* parent);

private:
    void FieldTypeModeChanged();
    void ShowProblem(const TDesignProblem& problem);
    QAbstractItemView* ColumnsView() const;

    std::unique_ptr<Ui::TCreateTableDlg> m_ui;
    TColumnsModel* m_columns;
    TIndexesModel* m_indexes;
    TTableCreator* m_creator = nullptr;
    bool m_readOnly = false;
    bool m_created = false;
};
