// Tarnwell's scheduled tasks in the real crontab of the user running the
// tests: the user's own entries are put back exactly as they were.
#include "base/Exception.h"
#include "platform/TaskScheduler.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// Works on the real crontab of the user running the tests and checks that the scheduler creates,
// lists, runs and deletes only its own entries, refuses bad input without writing anything, and
// leaves every other line exactly as it was.
TEST(Scheduler, OwnTasksOnlyInTheRealCrontab)
{
    // The snapshot is taken before anything is added, so Restore can write back the user's own
    // crontab whatever happens later.
    const QString original = testsupport::CrontabText();
    // Restore's destructor runs on every way out of the test body, including a failed ASSERT_*,
    // which returns from the function early.
    struct Restore {
        QString text;
        ~Restore() { testsupport::SetCrontab(text); }
    } restore{original};

    // A comment, a job and an environment setting, none carrying the scheduler's marker: Tasks
    // must skip them and DeleteTask must keep them.
    const QString foreign = QStringLiteral("# backups, not Tarnwell's\n30 2 * * * /usr/local/bin/backup --all\n"
                                           "MAILTO=ops@example.com\n");
    testsupport::SetCrontab(original + foreign);

    // QTemporaryDir removes the folder, with the script and the marker, when the test ends.
    QTemporaryDir dir;
    // Two blanks in the name: the command keeps them (one blank would name
    // another file).
    const QString script = dir.filePath(QStringLiteral("nightly  100% run.sh"));
    // Only the script writes this file, so its presence later proves that RunTask really ran the
    // task's command.
    const QString marker = dir.filePath(QStringLiteral("ran.txt"));
    testsupport::WriteAll(script, QStringLiteral("#!/bin/sh\necho ran > \"%1\"\n").arg(marker).toUtf8());

    TTaskScheduler scheduler;
    // Tasks is empty unless the user's crontab already held entries with Marker; before counts
    // those, so the new tasks are found from index before onward.
    EXPECT_TRUE(scheduler.Tasks().isEmpty() || original.contains(QLatin1String(TTaskScheduler::Marker)));
    const int before = int(scheduler.Tasks().size());
    // The % in the script's name must be escaped in the crontab, as checked below.
    scheduler.CreateTask(QStringLiteral("Nightly orders"), QStringLiteral("15 3 * * 1-5"), script);
    scheduler.CreateTask(QStringLiteral("Hourly"), QStringLiteral("@hourly"), script);

    // Refused: nothing written.
    const QString beforeBad = testsupport::CrontabText();
    // Each pair must throw: minute 61 is out of range, "* * *" has three fields, then a plus sign,
    // a semicolon, a command substitution, a line break in the name, and the name "Hourly", which
    // already exists.
    for (const auto& [name, schedule] :
         QList<QPair<QString, QString>>{{QStringLiteral("Bad"), QStringLiteral("61 * * * *")},
                                        {QStringLiteral("Bad"), QStringLiteral("* * *")},
                                        {QStringLiteral("Bad"), QStringLiteral("+5 * * * *")},
                                        {QStringLiteral("Bad"), QStringLiteral("5 * * * 1;")},
                                        {QStringLiteral("Bad"), QStringLiteral("5 * * * $(id)")},
                                        {QStringLiteral("Two\nlines"), QStringLiteral("@daily")},
                                        {QStringLiteral("Hourly"), QStringLiteral("@daily")}})
        EXPECT_THROW(scheduler.CreateTask(name, schedule, script), Exception)
            << qPrintable(name + QLatin1Char(' ') + schedule);
    // A refused task must leave the crontab unchanged byte for byte.
    EXPECT_EQ(testsupport::CrontabText(), beforeBad);

    const QList<TScheduledTask> tasks = scheduler.Tasks();
    ASSERT_EQ(tasks.size(), before + 2);
    // New tasks come after those already present, so index before is the first task created.
    const TScheduledTask& nightly = tasks[before];
    EXPECT_EQ(nightly.Name, QStringLiteral("Nightly orders"));
    EXPECT_EQ(nightly.Schedule, QStringLiteral("15 3 * * 1-5"));
    EXPECT_EQ(nightly.Command, TTaskScheduler::CommandFor(script));
    EXPECT_TRUE(nightly.NextRun.isValid());
    // "15 3 * * 1-5" runs at 03:15 on Monday to Friday; Qt numbers Monday 1 to Sunday 7, hence the
    // limit of 5.
    EXPECT_EQ(nightly.NextRun.time(), QTime(3, 15));
    EXPECT_LE(nightly.NextRun.date().dayOfWeek(), 5);
    // Cron ends a command at an unescaped %, so the crontab must hold \% instead.
    EXPECT_TRUE(testsupport::CrontabText().contains(QStringLiteral("\\%"))) << "cron would cut the command at a bare %";

    // RunTask does not wait for the script: the loop polls at most 100 times 50 ms, five seconds
    // in all, for the marker.
    ASSERT_TRUE(scheduler.RunTask(QStringLiteral("Nightly orders")));
    for (int i = 0; i < 100 && !QFile::exists(marker); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(marker)) << "the task's script ran";
    // An unknown name gives false here, while DeleteTask on a missing name throws.
    EXPECT_FALSE(scheduler.RunTask(QStringLiteral("No such task")));

    scheduler.DeleteTask(QStringLiteral("Nightly orders"));
    scheduler.DeleteTask(QStringLiteral("Hourly"));
    EXPECT_THROW(scheduler.DeleteTask(QStringLiteral("Hourly")), Exception);
    // After both deletes the crontab must equal the original plus the foreign text, with nothing
    // left over.
    EXPECT_EQ(testsupport::CrontabText(), original + foreign) << "every foreign line is back as it was";

    // The wizard hook: preset with the program, creates on OK only.
    EXPECT_FALSE(scheduler.NewTaskForProgram(script)) << "no wizard, no task";
    // The wizard gets a request preset with ProgramPath, fills in the name and schedule, and
    // returns whether to create the task; here it agrees only for .sh paths, so x.bat creates
    // nothing.
    scheduler.NewTaskWizard = [](TTaskScheduler::NewTaskRequest& r) {
        r.Name = QStringLiteral("From wizard");
        r.Schedule = QStringLiteral("0 6 * * *");
        return r.ProgramPath.endsWith(QLatin1String(".sh"));
    };
    EXPECT_FALSE(scheduler.NewTaskForProgram(dir.filePath(QStringLiteral("x.bat"))));
    EXPECT_TRUE(scheduler.NewTaskForProgram(script));
    // Only the wizard's task was added, so the count is before + 1.
    ASSERT_EQ(scheduler.Tasks().size(), before + 1);
    EXPECT_EQ(scheduler.Tasks().last().Name, QStringLiteral("From wizard"));
}

// NextRun is computed from a fixed moment, so the expected times do not depend on the clock.
TEST(Scheduler, NextRunOfSchedules)
{
    const QDateTime from(QDate(2026, 12, 12), QTime(23, 14, 30)); // a Saturday
    const struct {
        const char* schedule;
        QDateTime next;
    } cases[] = {
        {"*/15 * * * *", QDateTime(QDate(2026, 12, 12), QTime(23, 15))},
        {"0 6 * * 1-5", QDateTime(QDate(2026, 12, 14), QTime(6, 0))},
        {"@monthly", QDateTime(QDate(2027, 1, 1), QTime(0, 0))},
        {"0 0 29 2 *", QDateTime(QDate(2028, 2, 29), QTime(0, 0))},
        {"30 12 1 * 0", QDateTime(QDate(2026, 12, 13), QTime(12, 30))}, // Sunday or the 1st
        {"0 0 31 4 *", QDateTime()},                                    // never
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTaskScheduler::NextRun(QString::fromLatin1(c.schedule), from), c.next) << c.schedule;
    // The text CheckSchedule returns for a schedule with a day name must still hold the schedule
    // as written.
    EXPECT_TRUE(TTaskScheduler::CheckSchedule(QStringLiteral("5 4 * * sun")).contains(QStringLiteral("5 4 * * sun")));
}
