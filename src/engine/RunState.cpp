/*
 * Keeps one session run's resume state. Reset clears it. The first ItemState call builds the store
 * through the factory and loads every row, and the session's own row under the empty item decides
 * whether this run continues a cut one or starts a new run named by the current UTC time. Each
 * call then gives one item its starting state, and EndRun marks a complete resume run finished.
 * Lines renders a verify result as a summary line plus indented examples.
 */
#include "engine/RunState.h"

#include "base/Exception.h"

#include <QDateTime>

// Returns the trimmed text between the first colon and the last closing brace when the text starts
// with a brace, so {"v": 42} gives 42; other text comes back unchanged.
QString StoredValueText(const QString& stored)
{
    const qsizetype colon = stored.indexOf(QLatin1Char(':'));
    const qsizetype end = stored.lastIndexOf(QLatin1Char('}'));
    if (!stored.trimmed().startsWith(QLatin1Char('{')) || colon < 0 || end <= colon)
        return stored;
    return stored.mid(colon + 1, end - colon - 1).trimmed();
}

void TRunStateKeeper::Reset(const QString& session, bool resume)
{
    m_session = session;
    m_resume = resume;
    m_loaded = false;
    m_cut = false;
    m_run.clear();
    m_store.reset();
    m_states.clear();
}

TItemRunState TRunStateKeeper::ItemState(const QString& item,
                                         const std::function<std::unique_ptr<TRunStateStore>()>& make, bool* skip)
{
    *skip = false;
    if (!m_loaded) {
        m_store = make();
        if (!m_store)
            throw Exception(QStringLiteral("the target keeps no run state"));
        m_states = m_store->Load(m_session);
        const TItemRunState session = m_states.take(QString());
        // Continuing needs resume and a found, unfinished session row that names a run; a run
        // without resume always takes a fresh name and never calls StartRun, so the stored rows
        // stay as they were.
        m_cut = m_resume && session.Found && !session.Finished && !session.Run.isEmpty();
        if (m_cut) {
            m_run = session.Run;
        } else {
            m_run = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            if (m_resume)
                m_store->StartRun(m_session, m_run);
        }
        m_loaded = true;
    }
    TItemRunState state = m_states.value(item);
    // Computed from the stored row before the reset below, so it still reports a cut when this run
    // starts the item anew.
    state.CutEarlier = state.Found && !state.Finished && !state.Position.isEmpty();
    // Only what the run under way committed counts: a row of another run
    // (an older one, or an item since renamed) starts from the beginning.
    if (m_cut && state.Found && state.Run == m_run) {
        *skip = state.Finished;
    } else {
        state.Position.clear();
        state.NextMark.clear();
        state.Rows = 0;
        state.Finished = false;
    }
    state.Run = m_run;
    return state;
}

void TRunStateKeeper::EndRun(bool complete)
{
    if (!m_loaded || !m_resume || !complete || !m_store)
        return;
    m_store->FinishRun(m_session);
}
QStringList TVerifyResult::Lines(const QString& item) const
{
    if (!Made)
        return {QStringLiteral("Verify of %1 could not be made: %2").arg(item, Problem)};
    QString line = QStringLiteral("Verify of %1 (%2): %3 rows compared, %4 missing in the target, ")
                       .arg(item, Method)
                       .arg(Compared)
                       .arg(Missing);
    if (Extra < 0)
        line += QStringLiteral("extra rows in the target not checked (%1), ").arg(ExtraNote);
    else
        line += QStringLiteral("%1 extra in the target, ").arg(Extra);
    line += QStringLiteral("%1 differing").arg(Differing);
    if (Refused > 0)
        line += QStringLiteral(", %1 refused by their columns (see the run's rejected rows)").arg(Refused);
    line += Passed() ? QStringLiteral(": passed") : QStringLiteral(": FAILED");
    QStringList lines{line};
    for (const QString& example : Examples)
        lines.append(QStringLiteral("  ") + example);
    return lines;
}
