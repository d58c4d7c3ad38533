#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Log levels; the value selects the prefix of every logged line.
enum TLogLevel : std::uint8_t { llDebug = 0, llInfo = 1, llWarn = 2, llError = 3, llFatal = 4 };

// "[debug]\t" … "[fatal]\t"; a value outside 1–4 gets the debug prefix.
QString LogLevelPrefix(int level);

// "yyyy-mm-dd hh:mm:ss:zzz" in local time, with the regional time separator
// in place of each ':'.
QString LogTimeStamp();

// A text as a log file or a terminal shows it, so that no value inside it
// can forge a line: each line break becomes lineBreak followed by two blanks
// (a continuation never starts like a line of its own), and every other
// control character (but the tab) is written \xNN.
QString LogSafeText(const QString& text, QLatin1StringView lineBreak = QLatin1StringView("\r\n"));

class TLogger;

// Receives the lines of the loggers it is added to, when their level reaches
// its threshold. A destroyed appender leaves every logger it was added to;
// each kind leaves them first thing in its own destructor, so that no thread
// writes to an appender whose members are gone.
class TLogAppender {
public:
    TLogAppender() = default;
    virtual ~TLogAppender();
    TLogAppender(const TLogAppender&) = delete;
    TLogAppender& operator=(const TLogAppender&) = delete;

    virtual void Append(const QString& line) = 0;

    std::uint8_t Threshold() const { return m_threshold; }
    void SetThresholdDebug() { m_threshold = llDebug; }
    void SetThresholdInfo() { m_threshold = llInfo; }
    void SetThresholdError() { m_threshold = llError; }

private:
    std::uint8_t m_threshold = llDebug;
};

// Appends time-stamped lines to a text file, opening and closing it for every
// line under the process-wide log-file lock. A file that cannot be opened or
// written raises EInOutError to the caller.
class TFileLogAppender : public TLogAppender {
public:
    explicit TFileLogAppender(QString fileName) : m_fileName(std::move(fileName)) {}
    ~TFileLogAppender() override;

    const QString& FileName() const { return m_fileName; }
    void Append(const QString& line) override;

    // One "[<time stamp>] <line>" CR LF under the process-wide lock; an empty
    // file name writes nothing. The log outputer of a session run uses it too.
    static void AppendLine(const QString& fileName, const QString& line);

private:
    QString m_fileName;
};

// Keeps recent lines in memory. With a capacity (characters, 0 = no limit) it
// checks its size once every 1,001 lines, or at once past twice the
// capacity, and then keeps "......" and the last capacity − 6 characters.
class TMemoryLogAppender : public TLogAppender {
public:
    explicit TMemoryLogAppender(std::uint32_t capacity = 0) : m_capacity(capacity) {}
    ~TMemoryLogAppender() override;

    void Append(const QString& line) override;
    // All lines, each followed by CR LF.
    QString GetText() const;
    void Clear();

    std::uint32_t Capacity() const { return m_capacity; }
    QStringList Lines() const;

private:
    void Trim();

    // Lines arrive from any thread.
    mutable std::mutex m_lock;
    QStringList m_lines;
    qsizetype m_textSize = 0; // length of GetText
    std::uint32_t m_capacity;
    std::uint32_t m_addCount = 0;
};

// Fans lines out to its appenders, in the order they were added. It does not
// own them. Lines may come from any thread: one line reaches all appenders
// before the next starts.
class TLogger {
public:
    void AddAppender(TLogAppender* appender);
    void RemoveAppender(TLogAppender* appender);

    void Log(int level, const QString& text);
    void Debug(const QString& text) { Log(llDebug, text); }
    void Info(const QString& text) { Log(llInfo, text); }
    void Warn(const QString& text) { Log(llWarn, text); }
    void Error(const QString& text) { Log(llError, text); }

    // True when a line of this level would reach an appender; lets callers on
    // hot paths skip building text nobody keeps.
    bool Enabled(int level) const;

    // Lines given at once, none of another thread's between them (what a
    // hold kept).
    void LogAll(const QList<QPair<int, QString>>& lines);

private:
    friend class TLogHold;
    // Recursive: an appender may log.
    mutable std::recursive_mutex m_lock;
    std::vector<TLogAppender*> m_appenders;
};

// Within its lifetime, the lines of info level and above that its thread
// gives the logger are kept back instead of written (debug lines go through
// at once). A worker of a parallel run logs through one, so that its lines
// reach the log in one piece, in the order of the work and not of the clock.
class TLogHold {
public:
    explicit TLogHold(TLogger& logger);
    ~TLogHold();
    TLogHold(const TLogHold&) = delete;
    TLogHold& operator=(const TLogHold&) = delete;
    // The lines kept so far (level and text), handed out once.
    QList<QPair<int, QString>> Take() { return std::exchange(m_lines, {}); }

private:
    friend class TLogger;
    TLogger* m_logger;
    TLogHold* m_outer;
    QList<QPair<int, QString>> m_lines;
};

// The process-wide list of named loggers; names match without regard to case.
class TLog {
public:
    static TLogger& GetLogger(const QString& name);
    static TLogger& Global();
    static TLogger& CmdLine() { return GetLogger(QStringLiteral("cmdline")); }

    // Takes the appender out of every logger (called when it is destroyed).
    static void Detach(TLogAppender* appender);
};

// The process-wide debug memory log: threshold debug, 524,288 characters,
// attached to "Global" at start-up in both modes.
class TDebugHelper {
public:
    static constexpr std::uint32_t Capacity = 524288;

    static void Init();
    static QString GetText();
    static void Clear();
    static TMemoryLogAppender* Appender();
};

// The window-mode error memory log, used as an error detector during a run.
class TExceptionStat {
public:
    static constexpr std::uint32_t Capacity = 1024;
    // Shows the exception report with a text (the windows' report dialog).
    using Report = std::function<void(const QString& text)>;

    // Starts the error log; ReportIfError shows its reports through report.
    static void Start(Report report);
    static void Stop();
    static bool HasError();
    static void ClearErrors();
    // When an error was logged: show the exception report with the text, then
    // clear the errors.
    static void ReportIfError(const QString& text);
    static TMemoryLogAppender* Appender();
};
