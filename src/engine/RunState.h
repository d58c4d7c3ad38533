#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Which documents a run reads, beyond the item's own selection: in key
// (_id) order after a position, for a run that continues a cut one, and
// above a mark in a field, for a run that copies only what is new. Positions
// and marks are stored texts the source makes and reads back (for MongoDB the
// canonical extended JSON of the value), so every type keeps its order.
struct TReadRange {
    bool InKeyOrder = false;
    QString After; // the last key of the cut run; empty: from the start
    QString UpTo;  // the last key read (inclusive); empty: to the end
    // Every document not up to this key, whatever the kind of its _id (a
    // part of a split read that must leave no document to no part); empty:
    // no such bound.
    QString Beyond;
    QString MarkField; // empty: no mark
    QString MarkAbove; // the last run's mark; empty: every document
    QString MarkStart; // the highest mark the cut run had seen; empty: none
};

// A stored position or mark for people: the value inside {"v": …}.
QString StoredValueText(const QString& stored);

// What the state table keeps of one item of one session.
struct TItemRunState {
    bool Found = false;
    QString Position; // the last key committed; empty when none
    QString Mark;     // the mark of the last finished run
    QString NextMark; // the highest mark committed by the run under way
    bool Finished = false;
    qint64 Rows = 0; // rows committed by the run under way
    QString Run;     // the run that wrote the state
    // The stored row is of a run with resume that was cut after committing
    // part of the item (a run without resume must not copy it again).
    bool CutEarlier = false;
};

// Where run state lives: a table in the target, written in the transaction
// of the rows it describes.
class TRunStateStore {
public:
    virtual ~TRunStateStore() = default;
    // The table, for messages ("public.tarnwell_runs").
    virtual QString Place() const = 0;
    // Every item's state of the session, and under the empty item the
    // session's own (its run and whether that run got through every item);
    // empty when the table is missing.
    virtual QHash<QString, TItemRunState> Load(const QString& session) = 0;
    // Writes an item's state inside the transaction that is open (the
    // table is created on first use).
    virtual void Save(const QString& session, const QString& item, const TItemRunState& state) = 0;
    // A new run of the session begins: the session's row names the run,
    // unfinished; every item unfinished, no position (committed at once).
    virtual void StartRun(const QString& session, const QString& run) = 0;
    // The run got through every item (committed at once).
    virtual void FinishRun(const QString& session) = 0;
};

// The run state of one session run: loaded from the target's store when the
// first item that keeps state starts. A run with resume after one that did
// not get through every item (it was cut, or an item ended early) goes on
// with that run: the items it finished are skipped, the others go on after
// their last committed position. Any other run with resume starts a new run
// in which every item starts anew.
class TRunStateKeeper {
public:
    void Reset(const QString& session, bool resume);
    // The session run ends; complete: every item got to its end.
    void EndRun(bool complete);
    const QString& Run() const { return m_run; }
    // The state an item starts from; skip: the cut run finished it.
    TItemRunState ItemState(const QString& item, const std::function<std::unique_ptr<TRunStateStore>()>& make,
                            bool* skip);
    TRunStateStore* Store() const { return m_store.get(); }
    const QString& Session() const { return m_session; }
    bool ContinuesCutRun() const { return m_cut; }

private:
    QString m_session;
    bool m_resume = false;
    bool m_loaded = false;
    bool m_cut = false;
    QString m_run;
    std::unique_ptr<TRunStateStore> m_store;
    QHash<QString, TItemRunState> m_states;
};

// What the run asks of an item beyond copying it.
enum class TVerifyMode { None, After, Only };

// What comparing an item's source with its target found.
struct TVerifyResult {
    bool Made = false;
    QString Problem; // why no comparison could be made, or what failed
    QString Method;  // "by key _id", "by count and checksum"
    qint64 Compared = 0;
    qint64 Missing = 0;   // in the source, not in the target
    qint64 Extra = -1;    // in the target, not in the source; -1 when not checked
    qint64 Differing = 0; // same key, another value
    qint64 Refused = 0;   // source rows the columns refuse (as the run did)
    QString ExtraNote;    // why extra rows were not checked
    QStringList Examples; // up to 10 lines: key and first differing column
    bool Passed() const { return Made && Missing == 0 && Extra <= 0 && Differing == 0 && Refused == 0; }
    // The lines for the log and the summary.
    QStringList Lines(const QString& item) const;
};

// What the session run asks of the item the loop converts now.
struct TRunPlan {
    bool Resume = false;
    QString Incremental; // the mark field; empty: every document
    TVerifyMode Verify = TVerifyMode::None;
    TRunStateKeeper* Keeper = nullptr;
    QString Item; // the item's key in the state table
    TItemRunState State;
    // The loop compares instead of copying (see TGridDataConverter).
    bool VerifyPass = false;
    // Rows per committed chunk of a resumable or incremental write.
    int ChunkRows = 10000;
    // With resume every ChunkRows rows commit with their position; a mark
    // alone commits the item whole with its new mark.
    bool Chunked() const { return !VerifyPass && (Resume || !Incremental.isEmpty()); }
};
