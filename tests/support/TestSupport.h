#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    QString shown = s;
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    *os << '"' << shown.toStdString() << '"';
}

namespace testsupport {

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

// A variable the test servers script exports. Integration tests fail, never
// skip, when it is missing: run them through scripts/test.
inline QString ServerEnv(const char* name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        ADD_FAILURE() << name << " is not set: start the test servers with scripts/servers start "
                      << "and eval \"$(scripts/servers env)\", or run scripts/test";
    return QString::fromUtf8(v);
}

// The message of the Exception the call raises; empty when it raises none.
// The user's crontab as `crontab -l` prints it (empty when there is none),
// and putting a text back as the whole crontab (an empty text removes it):
// tests of scheduled tasks keep the user's entries.
inline QString CrontabText()
{
    QProcess p;
    p.start(QStringLiteral("crontab"), {QStringLiteral("-l")});
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()) : QString();
}

inline void SetCrontab(const QString& text)
{
    QProcess p;
    if (text.isEmpty()) {
        p.start(QStringLiteral("crontab"), {QStringLiteral("-r")});
        p.waitForFinished(30000);
        return;
    }
    p.start(QStringLiteral("crontab"), {QStringLiteral("-")});
    p.waitForStarted(30000);
    p.write(text.toLocal8Bit());
    p.closeWriteChannel();
    p.waitForFinished(30000);
}

inline QString MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace testsupport
