#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One of Tarnwell's scheduled tasks: a crontab entry under a marker comment
// that carries its name.
struct TScheduledTask {
    QString Name;
    QString Schedule; // five cron fields, or @hourly, @daily, @weekly, @monthly, @yearly
    QString Command;
    QDateTime NextRun; // invalid when the schedule never fires
};

// The user's scheduled tasks, kept in the user's crontab. Only entries that
// carry Tarnwell's marker are listed, run or deleted; every other line of the
// crontab is written back as it was.
class TTaskScheduler {
public:
    static constexpr const char* Marker = "# tarnwell-task: ";

    explicit TTaskScheduler(QString crontabProgram = QStringLiteral("crontab"));

    QList<TScheduledTask> Tasks() const;
    // Adds a task that runs the program (a run script) on the schedule.
    // Raises an error naming the bad name or schedule; nothing is written then.
    void CreateTask(const QString& name, const QString& schedule, const QString& programPath) const;
    void DeleteTask(const QString& name) const;
    // Starts the task's command now, detached; false when there is no such task.
    bool RunTask(const QString& name) const;

    // The next time after from at which the schedule fires (local time).
    static QDateTime NextRun(const QString& schedule, const QDateTime& from);
    // Empty when the schedule is usable, else why not.
    static QString CheckSchedule(const QString& schedule);
    // The crontab command that runs a script: /bin/sh "<path>", with what the
    // shell or cron would read specially escaped.
    static QString CommandFor(const QString& programPath);

    // What the new-task wizard asks for; the scheduler's owner in the window
    // layer gives the wizard.
    struct NewTaskRequest {
        QString ProgramPath;
        QString Name;
        QString Schedule;
    };
    using Wizard = std::function<bool(NewTaskRequest&)>;
    Wizard NewTaskWizard;
    // Opens the wizard preset with the program; creates the task on OK
    // (nothing without a wizard).
    bool NewTaskForProgram(const QString& programPath) const;

private:
    QStringList readLines() const;
    void writeLines(const QStringList& lines) const;
    QString m_program;
};
