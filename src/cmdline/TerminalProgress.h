#pragma once

#include "engine/Outputer.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <vector>

// The log outputer of a command-line run started on a terminal: besides the
// log file's lines, one line per item on standard error, rewritten in place
// (item, rows done of the total or of "?", rows per second, rejected rows,
// elapsed and remaining time), and at the end a summary on standard output:
// one row per item and the totals.
class TTerminalOutputer : public TLogConvertOutputer, public TBatchOutputer {
public:
    TTerminalOutputer(const QString& logFile, std::FILE* progress, std::FILE* summary);

    void DoStart() override;
    void DoProgress() override;
    void DoEnd() override;

    void SetItemSource(const QString& name) override;
    void SetItemStatus(const QString& status) override;
    void SetItemCount(int records) override;
    void SetItemTarget(const QString&) override {}
    void Reset() override;
    void SetItemTotal(int items) override { m_itemTotal = items; }
    void AllDone(int totalRecords) override;
    void ShowMessage(const QString&) override {}
    void AddVerifyLines(const QStringList& lines) override { m_verifyLines += lines; }

    // The progress line for a state of an item; its parts are fixed so
    // tests can read it. total < 0: not known.
    static QString ProgressLine(const QString& item, qint64 done, qint64 total, qint64 rejected, double elapsedMs);
    // "1:02:03" or "02:03".
    static QString Clock(double seconds);

private:
    QStringList m_verifyLines;
    struct TItemRow {
        QString Name;
        qint64 Read = 0;
        qint64 Written = 0;
        qint64 Rejected = 0;
        double Seconds = 0;
        QString Result;
    };
    void ShowLine(const QString& line);
    void EndLine();
    QString CurrentName() const;
    // The item told without a count (it failed) goes into the summary.
    void KeepTold();

    std::FILE* m_progress;
    std::FILE* m_summary;
    std::vector<TItemRow> m_rows;
    TItemRow m_current;
    bool m_ended = false;
    bool m_lineShown = false;
    int m_itemTotal = 0;
    double m_lastShown = -1e18;
    int m_lastWidth = 0;
};
