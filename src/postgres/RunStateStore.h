#pragma once

#include "engine/RunState.h"

class TDBConnection;

// Run state in the target: one table "tarnwell_runs" in the target's schema,
// one row per session (its file) and item (source -> table), and one per
// session with an empty item for the session's run, created on first use. A chunk's state is written in the chunk's own transaction, so the
// table says exactly which rows were committed.
class TPgRunStateStore : public TRunStateStore {
public:
    static constexpr const char* TableName = "tarnwell_runs";
    // quotedSchema: the schema as it goes into a statement.
    TPgRunStateStore(TDBConnection& connection, QString quotedSchema, QString schema);

    QString Place() const override;
    QHash<QString, TItemRunState> Load(const QString& session) override;
    void Save(const QString& session, const QString& item, const TItemRunState& state) override;
    void StartRun(const QString& session, const QString& run) override;
    void FinishRun(const QString& session) override;

private:
    void Create();
    QString Table() const;

    TDBConnection& m_connection;
    QString m_quotedSchema;
    QString m_schema;
    bool m_created = false;
};
