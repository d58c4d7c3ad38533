#pragma once

#include <QDialog>

#include <memory>

class TDBObjectFactory;
class TResultModel;

namespace Ui {
class TTextViewerForm;
class TFileViewerForm;
class TViewDataForm;
class TSqlMessageForm;
class TTabRenameDlg;
} // namespace Ui

// "Text": a long value, read-only.
class TTextViewerForm : public QDialog {
    Q_OBJECT
public:
    explicit TTextViewerForm(QWidget* parent = nullptr);
    ~TTextViewerForm() override;
    void SetText(const QString& text);
    QString Text() const;

private:
    std::unique_ptr<Ui::TTextViewerForm> m_ui;
};

// A written file (a log, a script, a session) with the highlighting its
// extension calls for; raises a message naming the file when it cannot be read.
class TFileViewerForm : public QDialog {
    Q_OBJECT
public:
    explicit TFileViewerForm(QWidget* parent = nullptr);
    ~TFileViewerForm() override;
    void LoadFile(const QString& fileName);
    QString Text() const;
    // "sql", "json", "xml", "ini", "sh" or empty, from the file's extension.
    static QString LanguageOf(const QString& fileName);

private:
    std::unique_ptr<Ui::TFileViewerForm> m_ui;
};

// "View Data": the rows of one statement, read a page at a time as the grid
// scrolls, with the number of rows read so far.
class TViewDataForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewDataForm(QWidget* parent = nullptr);
    ~TViewDataForm() override;
    // Runs the statement on the factory's connection; raises the server's message.
    void Open(TDBObjectFactory& factory, const QString& statement);
    QString CountText() const;
    TResultModel& Result() const { return *m_model; }

protected:
    void done(int result) override;

private:
    void UpdateCount();
    std::unique_ptr<Ui::TViewDataForm> m_ui;
    TResultModel* m_model;
    TDBObjectFactory* m_factory = nullptr;
};

// "Sql Message": a message above the SQL it is about.
class TSqlMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TSqlMessageForm(QWidget* parent = nullptr);
    ~TSqlMessageForm() override;
    void Show(const QString& message, const QString& sql);
    QString Message() const;
    QString Sql() const;

private:
    std::unique_ptr<Ui::TSqlMessageForm> m_ui;
};

// "Rename Tab Name".
class TTabRenameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTabRenameDlg(QWidget* parent = nullptr);
    ~TTabRenameDlg() override;
    void SetCurrentName(const QString& name);
    QString NewName() const;

private:
    std::unique_ptr<Ui::TTabRenameDlg> m_ui;
};
