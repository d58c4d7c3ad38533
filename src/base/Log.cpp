/*
 * Routes log lines from named loggers to appenders that either write them to a file or keep them
 * in memory. TLog keeps one TLogger per lower-cased name. TLogger::Log checks each appender's
 * threshold, builds the prefixed line once and hands it to Append, unless a TLogHold on the same
 * thread collects it for a later LogAll. TFileLogAppender stamps, escapes and appends each line to
 * its file under one process-wide lock, while TMemoryLogAppender stamps its lines and trims itself
 * to its capacity. TDebugHelper and TExceptionStat keep two standing memory appenders on the
 * global logger.
 */
#include "base/Log.h"

#include "base/PrivateFile.h"

#include <algorithm>

#include "base/Exception.h"
#include "base/Locale.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace {

// Shared by all file appenders, so lines written from different threads or appenders do not
// interleave within a file.
std::mutex& logFileLock()
{
    static std::mutex m;
    return m;
}

// Splits text into lines the way a string list takes a text: CR, LF and
// CR LF end a line; a final line end adds no empty line.
QStringList splitLines(const QString& text)
{
    // Example: "a\r\nb\n" gives ["a", "b"], and "a\n\nb" gives ["a", "", "b"].
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Writes v as two digits and advances p; v must lie between 0 and 99.
void put2(QChar*& p, int v)
{
    *p++ = QLatin1Char(char('0' + v / 10));
    *p++ = QLatin1Char(char('0' + v % 10));
}

// Owns every logger by lower-cased name. The alive flag tells Detach whether the registry still
// exists during static destruction.
struct Registry {
    std::mutex lock;
    std::map<QString, std::unique_ptr<TLogger>> loggers;
    static inline bool alive = false;
    Registry() { alive = true; }
    ~Registry() { alive = false; }
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::unique_ptr<TMemoryLogAppender>& debugLog()
{
    static std::unique_ptr<TMemoryLogAppender> a;
    return a;
}

std::unique_ptr<TMemoryLogAppender>& errorLog()
{
    static std::unique_ptr<TMemoryLogAppender> a;
    return a;
}

TExceptionStat::Report& errorReport()
{
    static TExceptionStat::Report r;
    return r;
}

} // namespace

QString LogLevelPrefix(int level)
{
    switch (level) {
    case llInfo: return QStringLiteral("[info]\t");
    case llWarn: return QStringLiteral("[warn]\t");
    case llError: return QStringLiteral("[error]\t");
    case llFatal: return QStringLiteral("[fatal]\t");
    default: return QStringLiteral("[debug]\t");
    }
}

QString LogTimeStamp()
{
    // Turning the clock into local time costs microseconds, and the debug log
    // stamps every line; the text up to the seconds is kept per thread and
    // rebuilt only when the second or the time separator changes.
    struct Cache {
        // Starts at the lowest value so that the first call always builds the text.
        qint64 second = std::numeric_limits<qint64>::min();
        QChar separator;
        QString text; // "yyyy-mm-dd hh:mm:ss" + separator
    };
    thread_local Cache cache;

    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    // Floor division: msecs −1 gives second −1 and ms 999, not second 0 and ms −1.
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    const QChar sep = Locale::Current().timeSeparator;
    if (second != cache.second || sep != cache.separator) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second);
        const QDate d = local.date();
        const QTime t = local.time();
        // 20 characters: 19 for the date and time plus the trailing separator before the
        // milliseconds.
        QString s(20, Qt::Uninitialized);
        QChar* p = s.data();
        const int y = d.year();
        // The year is written as two two-digit halves; for example, 2024 becomes "20" then "24".
        put2(p, (y / 100) % 100);
        put2(p, y % 100);
        *p++ = QLatin1Char('-');
        put2(p, d.month());
        *p++ = QLatin1Char('-');
        put2(p, d.day());
        *p++ = QLatin1Char(' ');
        put2(p, t.hour());
        *p++ = sep;
        put2(p, t.minute());
        *p++ = sep;
        put2(p, t.second());
        *p++ = sep;
        cache = Cache{second, sep, s};
    }
    // Example: msecs 1234 gives second 1 and ms 234, appended as "234".
    const int ms = int(msecs - second * 1000);
    QString stamp = cache.text;
    stamp.reserve(23);
    stamp.append(QLatin1Char(char('0' + ms / 100)));
    stamp.append(QLatin1Char(char('0' + (ms / 10) % 10)));
    stamp.append(QLatin1Char(char('0' + ms % 10)));
    return stamp;
}

// --- appenders --------------------------------------------------------------

TLogAppender::~TLogAppender()
{
    // Each appender leaves every registered logger as it is destroyed, so no logger keeps a
    // pointer to it.
    TLog::Detach(this);
}

TFileLogAppender::~TFileLogAppender()
{
    TLog::Detach(this);
}

TMemoryLogAppender::~TMemoryLogAppender()
{
    TLog::Detach(this);
}

QString LogSafeText(const QString& text, QLatin1StringView lineBreak)
{
    // Most lines hold no control character: they leave without a copy.
    if (std::none_of(text.begin(), text.end(), [](QChar c) {
            // Counted as control characters: C0 except tab, DEL, and the C1 range 0x80–0x9F.
            const char16_t u = c.unicode();
            return (u < 0x20 && u != '\t') || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // A line break (CR LF counts once) becomes lineBreak plus a two-space indent, so a
        // multi-line message stays one visibly indented entry.
        if (u == '\r' || u == '\n') {
            if (u == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += lineBreak;
            out += QLatin1String("  ");
        } else if ((u < 0x20 && u != '\t') || u == 0x7F || (u >= 0x80 && u <= 0x9F)) {
            // Example: U+0001 becomes the four characters \x01, and U+009B becomes \x9B.
            out += QLatin1String("\\x") + QStringLiteral("%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += text.at(i);
        }
    }
    return out;
}

void TFileLogAppender::AppendLine(const QString& fileName, const QString& line)
{
    // An empty file name makes the appender silently write nothing.
    if (fileName.isEmpty())
        return;
    // The text is built and encoded before the lock is taken, so the lock covers only the file
    // work.
    const QByteArray bytes =
        (QLatin1Char('[') + LogTimeStamp() + QLatin1String("] ") + LogSafeText(line) + QLatin1String("\r\n")).toUtf8();
    std::lock_guard<std::mutex> guard(logFileLock());
    QFile f;
    try {
        // The file is opened and closed for each line, so nothing stays open between lines. An
        // open failure is raised again as EInOutError carrying the file name.
        OpenPrivateFile(f, fileName, TPrivateFileMode::Append);
    } catch (const std::exception& e) {
        throw EInOutError(QStringLiteral("Cannot open log file \"%1\": %2").arg(fileName, ExceptionMessage(e)));
    }
    if (f.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Cannot write log file \"%1\": %2").arg(fileName, f.errorString()));
    f.close();
}

void TFileLogAppender::Append(const QString& line)
{
    AppendLine(m_fileName, line);
}

void TMemoryLogAppender::Append(const QString& line)
{
    QString stamped = LogTimeStamp() + QLatin1Char('\t') + line;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.append(std::move(stamped));
    // The +2 counts the CR LF that GetText adds after each line, so m_textSize equals GetText's
    // length.
    m_textSize += m_lines.back().size() + 2;
    // Capacity 0 means no limit: the lines are never trimmed.
    if (m_capacity == 0)
        return;
    // Checked once every 1,000 lines, and at once when the lines hold twice
    // the capacity: a few huge lines must not pile up either.
    if (m_addCount > 999 || m_textSize > 2 * qsizetype(m_capacity)) {
        m_addCount = 0;
        // Trims only when over capacity, so a check may leave the log unchanged.
        if (m_textSize > qsizetype(m_capacity))
            Trim();
    } else {
        ++m_addCount;
    }
}

// Keeps "......" followed by the last capacity − 6 characters of GetText,
// taken as lines again. Only the line the cut falls into is rebuilt.
void TMemoryLogAppender::Trim()
{
    // Example: capacity 20 with a line of ten "a" and a line of ten "b" (size 24). The cut is 10,
    // which ends the first line's text exactly, so head becomes "......" plus CR LF. The first
    // line is dropped and the log becomes ["......", the b line], 20 characters in all.
    const qsizetype keep = qsizetype(m_capacity) - 6;
    qsizetype cut = m_textSize - keep; // offset in GetText where the kept text starts
    qsizetype first = 0;
    // Whole lines, with their CR LF, that lie entirely before the cut are dropped.
    while (first < m_lines.size() && cut >= m_lines.at(first).size() + 2) {
        cut -= m_lines.at(first).size() + 2;
        ++first;
    }
    QString head = QStringLiteral("......");
    if (first < m_lines.size()) {
        const QString& line = m_lines.at(first);
        if (cut < line.size())
            head += line.mid(cut);
        else if (cut == line.size() + 1) // the cut falls between CR and LF
            head += QLatin1Char('\n');
        else
            head += QLatin1String("\r\n");
        ++first;
    }
    m_lines.erase(m_lines.begin(), m_lines.begin() + first);
    // Split again because head may end in a line end or hold part of a line; a line end here only
    // closes the "......" line.
    const QStringList headLines = splitLines(head);
    m_lines = headLines + m_lines;
    // Recomputed from the lines because the rebuilt head line may differ from what the cut
    // assumed.
    m_textSize = 0;
    for (const QString& l : m_lines)
        m_textSize += l.size() + 2;
}

QString TMemoryLogAppender::GetText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    qsizetype size = 0;
    for (const QString& l : m_lines)
        size += l.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& l : m_lines) {
        text.append(l);
        text.append(QLatin1String("\r\n"));
    }
    return text;
}

QStringList TMemoryLogAppender::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

void TMemoryLogAppender::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
    m_textSize = 0;
}

// --- loggers ----------------------------------------------------------------

void TLogger::AddAppender(TLogAppender* appender)
{
    // A null appender is ignored. Adding the same appender twice makes it receive each line twice.
    if (!appender)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_appenders.push_back(appender);
}

void TLogger::RemoveAppender(TLogAppender* appender)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Removes every copy of the appender.
    m_appenders.erase(std::remove(m_appenders.begin(), m_appenders.end(), appender), m_appenders.end());
}

bool TLogger::Enabled(int level) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // True when at least one appender would accept the level; false when there are no appenders.
    return std::any_of(m_appenders.begin(), m_appenders.end(),
                       [level](const TLogAppender* a) { return level >= a->Threshold(); });
}

namespace {

// The innermost hold of this thread. Each TLogHold links to the one it replaced, so holds nest.
thread_local TLogHold* t_hold = nullptr;

} // namespace

TLogHold::TLogHold(TLogger& logger) : m_logger(&logger), m_outer(t_hold)
{
    t_hold = this;
}

TLogHold::~TLogHold()
{
    // Holds must end in the reverse order of their creation on their thread.
    t_hold = m_outer;
}

void TLogger::LogAll(const QList<QPair<int, QString>>& lines)
{
    // Runs under the logger's recursive lock, so the held lines are written as one batch while Log
    // locks again inside; other threads wait.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& [level, text] : lines)
        Log(level, text);
}

void TLogger::Log(int level, const QString& text)
{
    // The innermost hold for this logger takes lines of level llInfo and above; debug lines are
    // written at once.
    for (TLogHold* hold = t_hold; hold; hold = hold->m_outer)
        if (hold->m_logger == this && level >= llInfo) {
            hold->m_lines.append({level, text});
            return;
        }
    QString line;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Appenders may be added while a line is being written (an appender that
    // logs); iterate by index over a stable count.
    const size_t n = m_appenders.size();
    // Lines reach only the appenders present when Log began; an appender removed meanwhile
    // shortens the loop.
    for (size_t i = 0; i < n && i < m_appenders.size(); ++i) {
        TLogAppender* a = m_appenders[i];
        if (level < a->Threshold())
            continue;
        // The prefixed line is built once, and only when some appender accepts the level.
        if (line.isNull())
            line = LogLevelPrefix(level) + text;
        a->Append(line);
    }
}

TLogger& TLog::GetLogger(const QString& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Names are case-insensitive: "Global" and "global" share one logger, which is made on first
    // request and kept for the life of the process.
    auto& slot = r.loggers[name.toLower()];
    if (!slot)
        slot = std::make_unique<TLogger>();
    return *slot;
}

TLogger& TLog::Global()
{
    // Looked up once; the reference stays valid because the registry never removes a logger.
    static TLogger& global = GetLogger(QStringLiteral("Global"));
    return global;
}

void TLog::Detach(TLogAppender* appender)
{
    // Once the registry's destructor has run, there is nothing left to detach from.
    if (!Registry::alive)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& [name, logger] : r.loggers)
        logger->RemoveAppender(appender);
}

// --- standing memory logs ------------------------------------------------------

void TDebugHelper::Init()
{
    // Repeated calls keep the first appender.
    if (debugLog())
        return;
    TLog::Global(); // the registry outlives the appender
    debugLog() = std::make_unique<TMemoryLogAppender>(Capacity);
    // Debug threshold: this memory log keeps lines of every level, trimmed to Capacity.
    debugLog()->SetThresholdDebug();
    TLog::Global().AddAppender(debugLog().get());
}

QString TDebugHelper::GetText()
{
    return debugLog() ? debugLog()->GetText() : QString();
}

void TDebugHelper::Clear()
{
    if (debugLog())
        debugLog()->Clear();
}

TMemoryLogAppender* TDebugHelper::Appender()
{
    return debugLog().get();
}

void TExceptionStat::Start(Report report)
{
    TLog::Global();
    // A second Start replaces the report and the error memory log; the old appender detaches as it
    // is destroyed.
    errorReport() = std::move(report);
    errorLog() = std::make_unique<TMemoryLogAppender>(Capacity);
    errorLog()->SetThresholdError();
    TLog::Global().AddAppender(errorLog().get());
}

void TExceptionStat::Stop()
{
    errorLog().reset();
    errorReport() = nullptr;
}

bool TExceptionStat::HasError()
{
    // An error counts as present while the error memory log holds any text.
    return errorLog() && !errorLog()->GetText().isEmpty();
}

void TExceptionStat::ClearErrors()
{
    if (errorLog())
        errorLog()->Clear();
}

void TExceptionStat::ReportIfError(const QString& text)
{
    if (!HasError())
        return;
    // The given text is shown, not the logged lines, and the log is cleared even when no report
    // function is set.
    if (errorReport())
        errorReport()(text);
    ClearErrors();
}

TMemoryLogAppender* TExceptionStat::Appender()
{
    return errorLog().get();
}
