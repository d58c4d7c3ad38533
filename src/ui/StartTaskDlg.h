#pragma once

// The start page: the four wizards, the saved sessions of each kind with
// their recent files, and whether the page opens with the main window.

#include <QDialog>

#include <functional>
#include <memory>

class QAction;

namespace Ui {
class TStartTaskDlg;
}

class TStartTaskDlg : public QDialog {
    Q_OBJECT
public:
    // One entry of the page: the action a link runs, and for a saved
    // session the recent files of its kind and how one of them opens.
    struct TEntry {
        QAction* Wizard = nullptr;
        QAction* Session = nullptr;
        QStringList Recent;
        std::function<void(const QString& fileName)> OpenRecent;
    };
    // Entries in the page's order: collection, query, all collections,
    // similar collections.
    TStartTaskDlg(const QList<TEntry>& entries, QWidget* parent = nullptr);
    ~TStartTaskDlg() override;

private:
    // Runs what was chosen (its window is modal over the page), then closes.
    void Run(const std::function<void()>& work);

    std::unique_ptr<Ui::TStartTaskDlg> m_ui;
};
