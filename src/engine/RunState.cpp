#include "engine/RunState.h"

#include "base/Exception.h"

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
        m_cut = false;
        if (m_resume) {
            for (const TItemRunState& state : std::as_const(m_states))
                m_cut = m_cut || !state.Finished;
            if (!m_cut && !m_states.isEmpty()) {
                m_store->StartRun(m_session);
                for (TItemRunState& state : m_states) {
                    state.Finished = false;
                    state.Position.clear();
                    state.NextMark.clear();
                    state.Rows = 0;
                }
            }
        }
        m_loaded = true;
    }
    TItemRunState state = m_states.value(item);
    if (m_resume && m_cut && state.Found && state.Finished) {
        *skip = true;
    } else if (!m_resume) {
        state.Position.clear();
        state.NextMark.clear();
        state.Rows = 0;
    }
    return state;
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
