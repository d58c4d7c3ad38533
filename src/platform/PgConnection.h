#pragma once

#include "base/Exception.h"
#include "base/StringList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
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
    // A boolean cell as the server writes it ("t"); false when absent or NULL.
    // (QVariant::toBool would read the text "f" as true.)
    bool Flag(int row, int column) const
    {
        return row < Rows.size() && Rows.at(row).value(column).toString() == QLatin1String("t");
    }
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

// What the first answer to a statement run by StartStatement says.
struct TDBStatementStart {
    bool ReturnsRows = false; // a row set, even an empty one (SELECT, WITH, VALUES, SHOW, RETURNING …)
    QStringList Columns;
    QList<unsigned> ColumnTypeOids;
    QList<unsigned> ColumnTables;  // the table each column comes from (0: none)
    QList<int> ColumnTableColumns; // its column number in that table (0: none)
    qint64 RowsAffected = 0;       // for a statement without rows
    QString CommandTag;            // "INSERT 0 3", "SELECT 3" …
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
    // Further libpq connection keywords ("sslmode=require service=dw", or a
    // postgresql:// URI); what it names wins over the fields above.
    QString ConnInfo;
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
    // A second connection, opened with this one's settings and logon and
    // set to its client encoding: a server session of its own, for work
    // beside this connection's.
    std::unique_ptr<TDBConnection> OpenCopy() const;

    TDBResult Query(const QString& sql, const QVariantList& params = {});
    // Statements with parameters given as bytes: text format unless
    // formats[i] is 1 (binary); a null entry is SQL NULL. Answer the rows changed.
    qint64 ExecuteParams(const QString& sql, const std::vector<QByteArray>& values, const std::vector<bool>& nulls,
                         const std::vector<int>& formats = {});
    // COPY … FROM STDIN with the rows given in COPY's text format; answers
    // the rows copied. A refused row fails the whole COPY (nothing of it stays).
    qint64 CopyIn(const QString& sql, const QByteArray& rows);
    // Statements without parameters, sent together in one round trip and run
    // in order; the first that fails raises its error and the others do not
    // run. For statements the caller built from literals of its own making:
    // never for text from outside.
    void ExecuteStatements(const QStringList& statements);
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
    // What libpq finds wrong with connection keywords, empty when nothing.
    static QString ConnInfoProblem(const QString& connInfo);
    // The keywords without a password, which goes to *password, and without
    // an SSL key passphrase (never stored); written as key='value' pairs.
    // Unreadable text that may hold a secret becomes empty.
    static QString ConnInfoWithoutPassword(const QString& connInfo, QString* password = nullptr);
    // True when the keywords name the server (host, hostaddr or port).
    static bool ConnInfoNamesServer(const QString& connInfo);
    // True when texts go to the server as Latin-1 rather than UTF-8.
    bool EncodesLatin1() const { return m_latin1; }
    qint64 Execute(const QString& sql, const QVariantList& params = {});
    // A server setting reported at connect or after SET (client_encoding …).
    QString ParameterStatus(const QString& name) const;
    QString ServerVersion() const;

    pg_conn* Handle() const { return m_conn; }

    // One statement for a window: sent without blocking, and while the
    // server works `pump` is called every few milliseconds (the window keeps
    // repainting; RequestCancel stops the statement). A statement that gives
    // rows leaves them on the connection, to be read a page at a time with
    // FetchRows; any other use of the connection first ends that (EndStream),
    // so a half-read result never holds the connection or its locks.
    // A refused statement raises EDBError with the server's message.
    TDBStatementStart StartStatement(const QString& sql, const std::function<void()>& pump = {});
    // Up to count further rows of the open result; fewer at its end.
    QList<QVariantList> FetchRows(int count, const std::function<void()>& pump = {});
    bool StreamOpen() const { return m_streaming; }
    // Tells the results of StartStatement apart: a new number for each.
    quint64 StreamId() const { return m_streamId; }
    // Cancels the rest of an open result and reads it away.
    void EndStream();
    // Asks the server to cancel the statement running now (from a pump).
    void RequestCancel();
    // A transaction is open and a statement in it failed.
    bool InFailedTransaction() const;
    // A transaction is open (begun and not ended), failed or not.
    bool InTransaction() const;

private:
    // The next result of the statement sent, waiting with pump calls.
    struct pg_result* NextResult(const std::function<void()>& pump);
    // Raises "The connection is busy …" while NextResult waits.
    void RefuseWhileRunning() const;
    void DrainResults();

    // Every text of the server is read in the client encoding: values,
    // column names and messages alike.
    QString Decode(const char* bytes, int length) const;
    // One row of a result.
    QVariantList RowOf(const struct pg_result* res, int row = 0) const;
    // The result's column names and types.
    void ReadColumns(const struct pg_result* res, QStringList& names, QList<unsigned>& typeOids) const;
    // A failed result's message, else the connection's last one.
    QString MessageOf(const struct pg_result* res) const;
    QString ConnectionMessage() const;
    [[noreturn]] void ThrowResultError(const struct pg_result* res) const;
    // Frees the result of a statement that returns no rows to read; raises its
    // error, else answers the rows it touched.
    qint64 FinishStatement(struct pg_result* res) const;

    void NoteEncoding();

    pg_conn* m_conn = nullptr;
    bool m_latin1 = false; // the client encoding is LATIN1 or SQL_ASCII
    bool m_streaming = false;
    bool m_cancelUnread = true;
    bool m_waiting = false; // a statement's results are awaited with pump calls
    quint64 m_streamId = 0;
    QList<QVariantList> m_bufferedRows; // read while looking at the first answer
};
