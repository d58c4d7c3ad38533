#pragma once

#include <QString>
#include <QStringList>

class TDBConnection;

// Splits a SQL script into statements at the ";" that end them, leaving
// alone those inside quotes ('…', E'…', "…"), dollar quotes ($tag$…$tag$)
// and comments (-- …, nested /* … */). Statements come back trimmed, without
// their ";"; empty ones and ones holding only comments are dropped.
QStringList SplitSqlScript(const QString& script);

// The position after the quote, dollar quote or comment that starts at i
// (the kinds SplitSqlScript leaves alone), or i when none starts there. The
// script splitter and the SQL window's &{name} prompts share it.
qsizetype SkipSqlQuoteOrComment(const QString& script, qsizetype i);

// Runs scripts of statements.
class TSqlExecutor {
public:
    virtual ~TSqlExecutor() = default;
    virtual bool ExecuteScript(const QString& statements) = 0;
};

// Runs a script statement by statement on the connection and stops at the
// first failing statement, raising the server's message.
class TUniSqlExecutor : public TSqlExecutor {
public:
    explicit TUniSqlExecutor(TDBConnection* connection = nullptr) : m_connection(connection) {}
    void SetConnection(TDBConnection* connection) { m_connection = connection; }
    bool ExecuteScript(const QString& statements) override;
    bool Succeeded() const { return m_success; }

private:
    TDBConnection* m_connection;
    bool m_success = false;
};
