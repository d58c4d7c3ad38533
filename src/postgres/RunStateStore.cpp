/*
 * Keeps each session's per-item run progress in a table in the target database, and creates that
 * table when it is first needed. Load checks whether the table exists and reads the session's rows
 * into a hash keyed by item. Save upserts one item's row. StartRun resets all of the session's
 * rows and records the run under the empty item, and FinishRun marks that empty-item row finished.
 * Create and Load share m_created, so once creation has succeeded the CREATE statement is not sent
 * again by this store.
 */
#include "postgres/RunStateStore.h"

#include "platform/PgConnection.h"

TPgRunStateStore::TPgRunStateStore(TDBConnection& connection, QString quotedSchema, QString schema)
    : m_connection(connection), m_quotedSchema(std::move(quotedSchema)), m_schema(std::move(schema))
{}

QString TPgRunStateStore::Table() const
{
    // Table() is the name used in SQL text, built with the quoted schema. Place() gives the same
    // name with the plain schema.
    return m_quotedSchema + QStringLiteral(".") + QLatin1String(TableName);
}

QString TPgRunStateStore::Place() const
{
    return m_schema + QStringLiteral(".") + QLatin1String(TableName);
}

void TPgRunStateStore::Create()
{
    if (m_created)
        return;
    // "if not exists" makes the statement succeed when the table is already there, for example one
    // made by an earlier session.
    m_connection.Execute(QStringLiteral("create table if not exists ") + Table()
                         + QStringLiteral(" (session text not null, item text not null, position text, mark text, "
                                          "next_mark text, finished boolean not null default false, rows bigint not "
                                          "null default 0, run text, updated timestamptz not null default now(), "
                                          "primary key (session, item))"));
    // Creation counts only when the statement left the transaction usable. After a failure
    // m_created stays false, so the next Create tries again.
    m_created = !m_connection.InFailedTransaction();
}

QHash<QString, TItemRunState> TPgRunStateStore::Load(const QString& session)
{
    QHash<QString, TItemRunState> states;
    // to_regclass returns null instead of raising an error for a missing table, so this probe does
    // not abort the transaction. The quoted name is passed as a parameter, not spliced into the
    // SQL.
    const TDBResult exists =
        m_connection.Query(QStringLiteral("select to_regclass($1) is not null"), {QVariant(Table())});
    if (!exists.Flag(0, 0)) {
        // Made now, before any row is written: a target where it cannot be
        // made says so before the run copies anything.
        Create();
        return states;
    }
    m_created = true; // no CREATE right is needed to use it
    const TDBResult rows =
        m_connection.Query(QStringLiteral("select item, position, mark, next_mark, finished, rows, run from ") + Table()
                               + QStringLiteral(" where session = $1"),
                           {QVariant(session)});
    // Each row becomes one state marked Found and keyed by item. The session's run row comes back
    // under the empty key.
    for (int i = 0; i < rows.Rows.size(); ++i) {
        const QVariantList& row = rows.Rows.at(i);
        TItemRunState state;
        state.Found = true;
        state.Position = row.value(1).toString();
        state.Mark = row.value(2).toString();
        state.NextMark = row.value(3).toString();
        state.Finished = rows.Flag(i, 4);
        state.Rows = row.value(5).toLongLong();
        state.Run = row.value(6).toString();
        states.insert(row.value(0).toString(), state);
    }
    return states;
}

void TPgRunStateStore::Save(const QString& session, const QString& item, const TItemRunState& state)
{
    Create();
    // An empty string is sent as a null QByteArray, and its flag in the last list is set, so empty
    // positions, marks and runs are stored as SQL NULL rather than ''.
    const auto text = [](const QString& value) { return value.isEmpty() ? QByteArray() : value.toUtf8(); };
    // The upsert on (session, item) keeps one row per item: a second save overwrites the row
    // instead of adding one. The finished flag and the row count go as text and are cast in SQL.
    m_connection.ExecuteParams(
        QStringLiteral("insert into ") + Table()
            + QStringLiteral(" as r (session, item, position, mark, next_mark, finished, rows, run, updated) values "
                             "($1, $2, $3, $4, $5, $6::boolean, $7::bigint, $8, now()) on conflict (session, item) do "
                             "update set position = excluded.position, mark = excluded.mark, next_mark = "
                             "excluded.next_mark, finished = excluded.finished, rows = excluded.rows, run = "
                             "excluded.run, updated = now()"),
        {session.toUtf8(), item.toUtf8(), text(state.Position), text(state.Mark), text(state.NextMark),
         state.Finished ? QByteArray("true") : QByteArray("false"), QByteArray::number(state.Rows), text(state.Run)},
        {false, false, state.Position.isEmpty(), state.Mark.isEmpty(), state.NextMark.isEmpty(), false, false,
         state.Run.isEmpty()});
}

void TPgRunStateStore::StartRun(const QString& session, const QString& run)
{
    Create();
    // Every row of the session is reset before the run row is saved. The finished flags,
    // positions, next marks and row counts start over, while marks and run texts stay.
    m_connection.ExecuteParams(QStringLiteral("update ") + Table()
                                   + QStringLiteral(" set finished = false, position = null, next_mark = null, rows "
                                                    "= 0, updated = now() where session = $1"),
                               {session.toUtf8()}, {false});
    TItemRunState state;
    state.Run = run;
    // The run row uses the empty item. Its default state saves finished as false, rows as 0, and a
    // null position and marks beside the given run.
    Save(session, QString(), state);
}

void TPgRunStateStore::FinishRun(const QString& session)
{
    // StartRun must come first: it creates the table and the empty-item row that this update
    // targets.
    m_connection.ExecuteParams(QStringLiteral("update ") + Table()
                                   + QStringLiteral(" set finished = true, updated = now() where session = $1 and "
                                                    "item = ''"),
                               {session.toUtf8()}, {false});
}
