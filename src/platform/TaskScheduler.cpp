/*
 * Manages named jobs in the user's crontab by running the crontab program. It reads the table with
 * "-l" and writes all of it back through standard input with "-". A task is a marker comment
 * carrying its name, followed by its entry line. Tasks pairs them, CreateTask appends a checked
 * pair, and DeleteTask drops one pair while every other line is written back as it was. A small
 * cron parser, shared by CheckSchedule and NextRun, turns each of the five fields into a table of
 * allowed values.
 */
#include "platform/TaskScheduler.h"

#include "base/Exception.h"
#include "platform/ShellQuote.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

const QString kMarker = QString::fromLatin1(TTaskScheduler::Marker);

// Shortcuts match after trimming and in any case, so "@Daily" gives "0 0 * * *"; anything else,
// @reboot included, only has its blanks collapsed and then fails the five-field count.
QString expandShortcut(const QString& schedule)
{
    static const QList<QPair<QString, QString>> shortcuts = {
        {QStringLiteral("@hourly"), QStringLiteral("0 * * * *")},
        {QStringLiteral("@daily"), QStringLiteral("0 0 * * *")},
        {QStringLiteral("@midnight"), QStringLiteral("0 0 * * *")},
        {QStringLiteral("@weekly"), QStringLiteral("0 0 * * 0")},
        {QStringLiteral("@monthly"), QStringLiteral("0 0 1 * *")},
        {QStringLiteral("@yearly"), QStringLiteral("0 0 1 1 *")},
        {QStringLiteral("@annually"), QStringLiteral("0 0 1 1 *")}};
    for (const auto& [name, fields] : shortcuts)
        if (schedule.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return fields;
    return schedule.simplified();
}

// The values one field allows, or an empty list when it is malformed: a
// field is digits, ranges, steps and lists only (nothing a shell or cron
// would read otherwise).
QList<bool> fieldValues(const QString& field, int low, int high)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?(,(\\*|[0-9]+(-[0-9]+)?)(/[0-9]+)?)*$"));
    if (!form.match(field).hasMatch())
        return {};
    // Indexed by the value itself, so a day field leaves slot 0 unused and a weekday field has
    // slots 0 to 7.
    QList<bool> allowed(high + 1, false);
    bool any = false;
    for (const QString& part : field.split(QLatin1Char(','))) {
        QString range = part;
        int step = 1;
        const int slash = part.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            bool ok = false;
            step = part.mid(slash + 1).toInt(&ok);
            if (!ok || step <= 0)
                return {};
            range = part.left(slash);
        }
        int from = low, to = high;
        if (range != QLatin1String("*")) {
            const QStringList ends = range.split(QLatin1Char('-'));
            bool ok1 = false, ok2 = true;
            from = ends.value(0).toInt(&ok1);
            // A lone number with a step runs to the field's top, so "5/20" in minutes allows 5, 25
            // and 45; without a step it allows only itself.
            to = ends.size() == 2 ? ends.value(1).toInt(&ok2) : (slash >= 0 ? high : from);
            // A reversed range or a value outside low..high makes the whole field malformed.
            if (!ok1 || !ok2 || ends.size() > 2 || from < low || to > high || from > to)
                return {};
        }
        for (int v = from; v <= to; v += step) {
            allowed[v] = true;
            any = true;
        }
    }
    return any ? allowed : QList<bool>{};
}

struct CronFields {
    QList<bool> minute, hour, day, month, weekday;
    bool dayStar = false, weekdayStar = false;
    bool valid = false;
};

CronFields parseSchedule(const QString& schedule)
{
    CronFields f;
    const QStringList fields = expandShortcut(schedule).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 5)
        return f;
    f.minute = fieldValues(fields[0], 0, 59);
    f.hour = fieldValues(fields[1], 0, 23);
    f.day = fieldValues(fields[2], 1, 31);
    f.month = fieldValues(fields[3], 1, 12);
    f.weekday = fieldValues(fields[4], 0, 7);
    if (!f.weekday.isEmpty() && f.weekday[7])
        f.weekday[0] = true; // 7 is Sunday too
    f.dayStar = fields[2] == QLatin1String("*");
    f.weekdayStar = fields[4] == QLatin1String("*");
    f.valid =
        !f.minute.isEmpty() && !f.hour.isEmpty() && !f.day.isEmpty() && !f.month.isEmpty() && !f.weekday.isEmpty();
    return f;
}

} // namespace

TTaskScheduler::TTaskScheduler(QString crontabProgram) : m_program(std::move(crontabProgram)) {}

QString TTaskScheduler::CheckSchedule(const QString& schedule)
{
    if (!parseSchedule(schedule).valid)
        return QStringLiteral("The schedule \"%1\" is not a cron schedule (five fields: minute hour day month weekday,"
                              " or @hourly, @daily, @weekly, @monthly, @yearly).")
            .arg(schedule);
    return QString();
}

QDateTime TTaskScheduler::NextRun(const QString& schedule, const QDateTime& from)
{
    const CronFields f = parseSchedule(schedule);
    if (!f.valid)
        return QDateTime();
    // Starts at the next whole minute strictly after from: 10:15:30 and 10:15:00 both give 10:16,
    // and setTime then drops seconds and milliseconds.
    QDateTime t = from.addSecs(60 - from.time().second());
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    // Day by day, then minute by minute within a matching day: at most four
    // years of days (29 February).
    for (int days = 0; days < 366 * 4 + 1; ++days) {
        const QDate d = t.date();
        const bool dayOk = f.day[d.day()];
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday); modulo 7 maps Sunday to cron's 0.
        const bool weekdayOk = f.weekday[d.dayOfWeek() % 7];
        // cron: when both day fields are restricted, either one matching is enough.
        const bool dateOk =
            f.month[d.month()] && ((f.dayStar || f.weekdayStar) ? (dayOk && weekdayOk) : (dayOk || weekdayOk));
        if (dateOk) {
            // Only the first day starts at the current hour and minute; each later day starts at
            // midnight.
            for (int h = t.time().hour(); h < 24; ++h) {
                if (!f.hour[h])
                    continue;
                const int firstMinute = h == t.time().hour() ? t.time().minute() : 0;
                for (int m = firstMinute; m < 60; ++m)
                    if (f.minute[m])
                        return QDateTime(d, QTime(h, m));
            }
        }
        t = QDateTime(d.addDays(1), QTime(0, 0));
    }
    // No match within four years, as with "0 0 31 2 *", gives an invalid time.
    return QDateTime();
}

// A path such as /tmp/a b%.sh becomes /bin/sh "/tmp/a b\%.sh", and RunTask undoes the \% before
// running it.
QString TTaskScheduler::CommandFor(const QString& programPath)
{
    // A bare "%" would end the command for cron.
    return QStringLiteral("/bin/sh ") + ShellDoubleQuoted(programPath, QStringLiteral("%"));
}

QStringList TTaskScheduler::readLines() const
{
    QProcess p;
    p.start(m_program, {QStringLiteral("-l")});
    if (!p.waitForFinished(30000))
        throw Exception(QStringLiteral("The scheduler did not answer: ") + m_program + QStringLiteral(" -l"));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.error() == QProcess::FailedToStart)
        throw Exception(QStringLiteral("Can not run ") + m_program + QStringLiteral(": ") + p.errorString());
    if (p.exitCode() != 0) {
        // A user with no crontab gets a non-zero exit with "no crontab" on standard error, which
        // reads as an empty table.
        if (err.contains(QLatin1String("no crontab")))
            return {};
        throw Exception(QStringLiteral("Can not read the scheduled tasks: ") + err.trimmed());
    }
    QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TTaskScheduler::writeLines(const QStringList& lines) const
{
    QProcess p;
    p.start(m_program, {QStringLiteral("-")});
    if (!p.waitForStarted(30000))
        throw Exception(QStringLiteral("Can not run ") + m_program + QStringLiteral(": ") + p.errorString());
    // The table ends with a newline, since cron ignores a last line without one.
    p.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit());
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        throw Exception(QStringLiteral("Can not write the scheduled tasks: ")
                        + QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
}

QList<TScheduledTask> TTaskScheduler::Tasks() const
{
    QList<TScheduledTask> tasks;
    const QStringList lines = readLines();
    const QDateTime now = QDateTime::currentDateTime();
    // A marker on the last line has no entry and is skipped; after a pair, ++i below steps past
    // the entry so it is never read as a marker.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(kMarker))
            continue;
        const QString entry = lines[i + 1].trimmed();
        TScheduledTask task;
        task.Name = lines[i].mid(kMarker.size());
        // The schedule's fields, then the command exactly as the line holds
        // it (blanks inside a quoted path are part of the path).
        const int fieldCount = entry.startsWith(QLatin1Char('@')) ? 1 : 5;
        QStringList fields;
        qsizetype at = 0;
        // Splits off the schedule at runs of blanks and keeps the rest verbatim, so 0 3 * * *
        // /bin/sh "/a b/r.sh" gives schedule 0 3 * * * and command /bin/sh "/a b/r.sh".
        for (int f = 0; f < fieldCount && at < entry.size(); ++f) {
            const qsizetype start = at;
            while (at < entry.size() && !entry.at(at).isSpace())
                ++at;
            fields << entry.mid(start, at - start);
            while (at < entry.size() && entry.at(at).isSpace())
                ++at;
        }
        task.Schedule = fields.join(QLatin1Char(' '));
        task.Command = entry.mid(at);
        task.NextRun = NextRun(task.Schedule, now);
        tasks << task;
        ++i;
    }
    return tasks;
}

void TTaskScheduler::CreateTask(const QString& name, const QString& schedule, const QString& programPath) const
{
    const QString trimmed = name.trimmed();
    // The name lives in the marker comment line, so a line break would split the pair apart.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r')))
        throw Exception(QStringLiteral("The task name \"%1\" is empty or spans lines.").arg(name));
    const QString problem = CheckSchedule(schedule);
    if (!problem.isEmpty())
        throw Exception(problem);
    if (programPath.contains(QLatin1Char('\n')) || programPath.contains(QLatin1Char('\r')))
        throw Exception(QStringLiteral("The program path \"%1\" spans lines.").arg(programPath));
    // Tasks reads the crontab a second time, only to find a task of the same name.
    QStringList lines = readLines();
    for (const TScheduledTask& task : Tasks())
        if (task.Name == trimmed)
            throw Exception(QStringLiteral("A scheduled task named \"%1\" exists already.").arg(trimmed));
    // The schedule is written simplified and the name trimmed, so DeleteTask must later be given
    // the trimmed name.
    lines << kMarker + trimmed << schedule.simplified() + QLatin1Char(' ') + CommandFor(programPath);
    writeLines(lines);
}

void TTaskScheduler::DeleteTask(const QString& name) const
{
    QStringList lines = readLines();
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // Only the first marker with exactly this name is removed, together with the line after
        // it.
        if (lines[i] == kMarker + name) {
            lines.remove(i, 2);
            writeLines(lines);
            return;
        }
    }
    throw Exception(QStringLiteral("There is no scheduled task named \"%1\".").arg(name));
}

bool TTaskScheduler::RunTask(const QString& name) const
{
    for (const TScheduledTask& task : Tasks())
        if (task.Name == name)
            return QProcess::startDetached(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QString(task.Command).replace(QStringLiteral("\\%"), QStringLiteral("%"))});
    return false;
}

bool TTaskScheduler::NewTaskForProgram(const QString& programPath) const
{
    if (!NewTaskWizard)
        return false;
    NewTaskRequest request;
    request.ProgramPath = programPath;
    // A false from the wizard, such as a cancel, creates nothing, but CreateTask can still throw
    // on what the wizard returned.
    if (!NewTaskWizard(request))
        return false;
    CreateTask(request.Name, request.Schedule, request.ProgramPath);
    return true;
}
