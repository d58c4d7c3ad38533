#pragma once

#include "base/Exception.h"
#include "base/StringList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

struct pg_conn;

// The rows of a statement: column names and values, text or null.
struct TDBResult {
    QStringList Columns;
    QList<unsigned> ColumnTypeOids; // PostgreSQL type of each column
    QList<QVariantList> Rows;
    qint64 RowsAffected = 0;

    // Position of a column, compared without case; -1 when absent.
    int IndexOf(const QString& column) const;
    // The value in a row under a column name; null when absent.
    QVariant Value(int row, const QString& column) const;
    QString Text(int row, const QString& column) const { return Value(row, column).toString(); }
};

// A statement the server refused, with its SQLSTATE code ("23505" …; empty
// when the connection itself failed).
class EDBError : public Exception {
public:
    EDBError(const QString& message, QString sqlState) : Exception(message), m_sqlState(std::move(sqlState)) {}
    const QString& SqlState() const { return m_sqlState; }
    // A lock or statement timeout, or a cancel: the server gave up waiting.
    bool IsTimeout() const;

private:
    QString m_sqlState;
};

// The outcome of one statement sent in pipeline mode.
struct TPipelineOutcome {
    bool Ok = false;
    bool Aborted = false; // not run: an earlier statement of its group failed
    QString Message;
    QString SqlState;
};

// The connection to the PostgreSQL server over libpq. Settings are plain
// fields applied at Open; statements take their parameters as bound text
// values ($1, $2 …), never pasted into the text. Failures raise Exception
// with the server's or libpq's own message.
class TDBConnection {
public:
    TDBConnection() = default;
    ~TDBConnection();
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    QString ProviderName = QStringLiteral("PostgreSQL");
    QString Username;
    QString Password;
    QString Server;
    QString Database;
    int Port = 5432;
    // Provider options by name: "UseUnicode" ("True"/"False") asks for the
    // UTF8 client encoding.
    StringList SpecificOptions;
    bool LoginPrompt = false;
    int ConnectTimeoutSeconds = 15;
    // How long a statement waits for a lock, and runs at all, before the
    // server cancels it (0: no limit). Idle and unanswered connections are
    // found by TCP keepalives and a TCP user timeout.
    int LockTimeoutSeconds = 60;
    int StatementTimeoutSeconds = 0;

    void Open();
    void Close();
    bool Connected() const;

    TDBResult Query(const QString& sql, const QVariantList& params = {});
    // Statements with parameters given as bytes: text format unless
    // formats[i] is 1 (binary); a null entry is SQL NULL. Answer the rows changed.
    qint64 ExecuteParams(const QString& sql, const std::vector<QByteArray>& values, const std::vector<bool>& nulls,
                         const std::vector<int>& formats = {});
    void Prepare(const QString& name, const QString& sql, int paramCount);
    qint64 ExecutePrepared(const QString& name, const std::vector<QByteArray>& values, const std::vector<bool>& nulls,
                           const std::vector<int>& formats = {});
    void Deallocate(const QString& name);

    // Pipeline mode: statements are sent without waiting for their results
    // and their outcomes are read in order. The statements up to a sync point
    // form one transaction unless a transaction is open: the first failure
    // aborts the rest of them.
    void EnterPipeline();
    void ExitPipeline();
    bool InPipeline() const;
    void SendPrepared(const QString& name, const std::vector<QByteArray>& values, const std::vector<bool>& nulls,
                      const std::vector<int>& formats = {});
    // A statement without parameters.
    void SendStatement(const QString& sql);
    void SendSync();
    // The outcome of the oldest statement sent; a lost connection is a
    // failure whose message says so.
    TPipelineOutcome ReceiveStatement();
    // Reads the oldest sync point; false when it did not come (the connection is gone).
    bool ReceiveSync();
    // Text in the connection's client encoding.
    QByteArray Encode(const QString& text) const;
    qint64 Execute(const QString& sql, const QVariantList& params = {});
    // A server setting reported at connect or after SET (client_encoding …).
    QString ParameterStatus(const QString& name) const;
    QString ServerVersion() const;

    pg_conn* Handle() const { return m_conn; }

private:
    QString Decode(const char* bytes, int length) const;

    void NoteEncoding();

    pg_conn* m_conn = nullptr;
    bool m_latin1 = false; // the client encoding is LATIN1 or SQL_ASCII
};
