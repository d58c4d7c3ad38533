#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TMongoToDBInfoDlg;
class TLogViewerForm;
} // namespace Ui

// "Database Information": the environment text, with Close and Copy.
class TMongoToDBInfoDlg : public QDialog {
    Q_OBJECT
public:
    TMongoToDBInfoDlg(const QString& information, QWidget* parent = nullptr);
    ~TMongoToDBInfoDlg() override;
    QString Text() const;

private:
    std::unique_ptr<Ui::TMongoToDBInfoDlg> m_ui;
};

// "Log": the text the in-memory debug log holds, read once.
class TLogViewerForm : public QDialog {
    Q_OBJECT
public:
    explicit TLogViewerForm(QWidget* parent = nullptr);
    ~TLogViewerForm() override;
    QString Text() const;

private:
    std::unique_ptr<Ui::TLogViewerForm> m_ui;
};
