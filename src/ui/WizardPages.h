#pragma once

// The steps of the single-table wizards and the window that holds them.

#include "ui/WizardFramework.h"

#include <QDialog>

#include <memory>

class QListWidget;
class QStackedWidget;

namespace Ui {
class TOpenMongoCollectionDlg;
class TOpenMongoQueryDlg;
class TSetTableDlg;
class TPreviewSummaryDlg;
class TOutputDlg;
class TSessionSaveDlg;
class TSourceMongoCollectionListDlg;
class TOutputAllDlg;
class TSelectDestDBSchemaDlg;
class TItemMapDlg;
class TSimpleSummaryDlg;
class TMapFieldsDlg;
} // namespace Ui

class TOpenMongoCollectionDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TOpenMongoCollectionDlg(QWidget* parent = nullptr);
    ~TOpenMongoCollectionDlg() override;

private:
    std::unique_ptr<Ui::TOpenMongoCollectionDlg> m_ui;
};

class TOpenMongoQueryDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TOpenMongoQueryDlg(QWidget* parent = nullptr);
    ~TOpenMongoQueryDlg() override;

private:
    std::unique_ptr<Ui::TOpenMongoQueryDlg> m_ui;
};

class TSetTableDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TSetTableDlg(QWidget* parent = nullptr);
    ~TSetTableDlg() override;

private:
    std::unique_ptr<Ui::TSetTableDlg> m_ui;
};

class TPreviewSummaryDlg : public TSummaryDlg {
    Q_OBJECT
public:
    explicit TPreviewSummaryDlg(QWidget* parent = nullptr);
    ~TPreviewSummaryDlg() override;

private:
    std::unique_ptr<Ui::TPreviewSummaryDlg> m_ui;
};

class TOutputDlg : public TConvertDlg {
    Q_OBJECT
public:
    explicit TOutputDlg(QWidget* parent = nullptr);
    ~TOutputDlg() override;

private:
    std::unique_ptr<Ui::TOutputDlg> m_ui;
};

// The collections of a set session, each with its tick.
class TSourceMongoCollectionListDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TSourceMongoCollectionListDlg(QWidget* parent = nullptr);
    ~TSourceMongoCollectionListDlg() override;

private:
    std::unique_ptr<Ui::TSourceMongoCollectionListDlg> m_ui;
};

// The convert step of a set session: a bar for the current item and one for
// the whole run.
class TOutputAllDlg : public TConvertDlg {
    Q_OBJECT
public:
    explicit TOutputAllDlg(QWidget* parent = nullptr);
    ~TOutputAllDlg() override;

private:
    std::unique_ptr<Ui::TOutputAllDlg> m_ui;
};

// The target of a collections-to-tables session: a schema, its tables and
// the load type of them all.
class TSelectDestDBSchemaDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TSelectDestDBSchemaDlg(QWidget* parent = nullptr);
    ~TSelectDestDBSchemaDlg() override;

private:
    std::unique_ptr<Ui::TSelectDestDBSchemaDlg> m_ui;
};

// Each collection with its table and its field map.
class TItemMapDlg : public TWizardDlg {
    Q_OBJECT
public:
    explicit TItemMapDlg(QWidget* parent = nullptr);
    ~TItemMapDlg() override;

private:
    std::unique_ptr<Ui::TItemMapDlg> m_ui;
};

// The summary of a collections-to-tables session: no preview.
class TSimpleSummaryDlg : public TSummaryDlg {
    Q_OBJECT
public:
    explicit TSimpleSummaryDlg(QWidget* parent = nullptr);
    ~TSimpleSummaryDlg() override;

private:
    std::unique_ptr<Ui::TSimpleSummaryDlg> m_ui;
};

// "Map Fields": the field map of one collection and its table.
class TMapFieldsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMapFieldsDlg(QWidget* parent = nullptr);
    ~TMapFieldsDlg() override;
    void SetCaption(const QString& text);

private:
    std::unique_ptr<Ui::TMapFieldsDlg> m_ui;
};

// "Save Session": the file name is checked before the window closes.
class TSessionSaveDlg : public QDialog {
    Q_OBJECT
public:
    TSessionSaveDlg(const QString& description, const QString& fileName, const QString& filter,
                    const QString& defaultExt, QWidget* parent = nullptr);
    ~TSessionSaveDlg() override;

    QString FileName() const;
    bool MakeBatchFile() const { return m_batch; }
    // The name as the user typed it (FileName is where it went).
    const QString& EnteredName() const { return m_entered; }
    // Where the browse button asks; tests answer instead.
    std::function<QString(const QString& current)> ChooseFile;

private:
    void Accept(bool batch);

    std::unique_ptr<Ui::TSessionSaveDlg> m_ui;
    QString m_filter;
    QString m_defaultExt;
    bool m_batch = false;
    QString m_entered;
};

// The window of one wizard: the step list on the left (wimg1) and the steps,
// one shown at a time. Closing it while the conversion runs asks to stop
// the run first.
class TConvertWizardForm : public QDialog {
    Q_OBJECT
public:
    explicit TConvertWizardForm(QWidget* parent = nullptr);

    void AddPage(TWizardDlg* page);
    // Shows the page, highlights its step and takes its name as caption.
    void ShowPage(TWizardDlg* page);
    TWizardDlg* CurrentPage() const;
    void SetSteps(const QStringList& names, const QStringList& captions);

    // Asked when the window is to close (its close box, Escape); false keeps it open.
    std::function<bool()> OnCloseRequest;
    // Closes without asking (the wizard decided).
    void CloseNow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QListWidget* m_steps;
    QStackedWidget* m_pages;
    QStringList m_names;
    QList<TWizardDlg*> m_order;
    bool m_closing = false;
};
