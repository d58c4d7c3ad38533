#pragma once

// Tarnwell's scheduled tasks: the list (run, delete, refresh, new) and the
// window that makes a new task for a run script.

#include "platform/TaskScheduler.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TTaskListDlg;
class TNewTaskDlg;
} // namespace Ui

class TTaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Schedule, NextRun, Command, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetTasks(const QList<TScheduledTask>& tasks);
    const QList<TScheduledTask>& Tasks() const { return m_tasks; }

private:
    QList<TScheduledTask> m_tasks;
};

// "Task Scheduler": the tasks Tarnwell made in the user's crontab.
class TTaskListDlg : public QDialog {
    Q_OBJECT
public:
    TTaskListDlg(const TTaskScheduler& scheduler, QWidget* parent = nullptr);
    ~TTaskListDlg() override;
    void Refresh();
    // The new-task window preset with the run script; the list shows the
    // task when it was made.
    bool NewTaskForProgram(const QString& programPath);
    const TTaskListModel& Model() const { return *m_model; }

private:
    QString SelectedName() const;

    const TTaskScheduler& m_scheduler;
    std::unique_ptr<Ui::TTaskListDlg> m_ui;
    TTaskListModel* m_model;
};

// A new task: its name, its run script and when it runs (a preset or five
// cron fields, checked as the crontab layer checks them).
class TNewTaskDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewTaskDlg(TTaskScheduler::NewTaskRequest& request, QWidget* parent = nullptr);
    ~TNewTaskDlg() override;
    std::function<QString(const QString& current)> ChooseFile;

private:
    QString Schedule() const;
    void ShowNextRun();
    bool Check();

    TTaskScheduler::NewTaskRequest& m_request;
    std::unique_ptr<Ui::TNewTaskDlg> m_ui;
};
