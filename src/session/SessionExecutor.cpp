/*
 * Runs the items of a conversion session and reports each item and the run totals through an
 * outputer, a batch outputer and the log. Execute prepares the outputers and calls RunItems.
 * RunItems configures each item on the shared session, plans it, runs the shared converter and
 * classifies the result. It records the run state in m_keeper, then compares the queued items once
 * everything is written. When Parallel is above 1 and a copier is set, the session's options are
 * written to a temporary snapshot. Workers build their own copies from that snapshot, either as
 * parts of one item (PlanParallel, NewPart) or as whole items in RunLanes, which passes each
 * item's buffered events and log lines on in item order. Stop sets m_stop, which is checked
 * between items, and the run clears it at its end.
 */
#include "session/SessionExecutor.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/PrivateFile.h"
#include "engine/ConvertStatus.h"
#include "engine/GridDataConverter.h"
#include "engine/Outputer.h"
#include "platform/Folders.h"
#include "session/ConvertItem.h"
#include "session/ConvertSession.h"
#include "session/DataConvertModel.h"
#include "session/DestOptions.h"
#include "session/ItemMapOptions.h"
#include "session/SourceOptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A worker's item: the conversion item of its copy of the session.
class TSessionPart : public TPartItem {
public:
    // The part owns the copy, so the item that Item returns stays valid for as long as the part
    // lives.
    explicit TSessionPart(std::unique_ptr<TSessionCopy> copy) : m_copy(std::move(copy)) {}
    TConvertItemBase& Item() override { return m_copy->Session().ConvertItem(); }

private:
    std::unique_ptr<TSessionCopy> m_copy;
};

// The same path is used to write the snapshot in RunItems and to read it in NewPart and RunLanes.
QString snapshotFile(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("session.ini"));
}

} // namespace

TConvertSessionExecutor::TConvertSessionExecutor() : m_converter(std::make_unique<TGridDataConverter>()) {}

TConvertSessionExecutor::~TConvertSessionExecutor() = default;

void TConvertSessionExecutor::SetSession(TTaskSession* session)
{
    TSessionExecutor::SetSession(session);
    // For a session that is not a conversion session the cast gives null, the converter gets no
    // item, and Execute throws "no session".
    m_convertSession = dynamic_cast<TConvertSession*>(session);
    m_converter->SetConvertItem(m_convertSession ? &m_convertSession->ConvertItem() : nullptr);
}

void TConvertSessionExecutor::WriteLine(const QString& text)
{
    if (m_outputer)
        m_outputer->WriteLine(text);
}

void TConvertSessionExecutor::Report(const QString& text)
{
    WriteLine(text);
    TLog::Global().Debug(text);
}

// Opens the target through OpenPrivateFile in Replace mode before writing the options; if that
// fails, nothing is written. Failures in either step are only logged and never stop the run.
void TConvertSessionExecutor::KeepDiagnosticCopy()
{
    QString path;
    try {
        path = Folders::AppData() + QStringLiteral("/recent.") + m_convertSession->DefaultExt;
        QFile f;
        OpenPrivateFile(f, path, TPrivateFileMode::Replace);
    } catch (const std::exception& e) {
        TLog::Global().Debug(
            QStringLiteral("Cannot create template session file \"%1\": %2").arg(path, ExceptionMessage(e)));
        return;
    }
    try {
        // Where it is, not what it says: the text holds enciphered
        // passwords, and the debug log goes into exception reports.
        m_convertSession->WriteOptions(path);
        TLog::Global().Debug(QStringLiteral("The running session is kept in \"%1\"").arg(path));
    } catch (const std::exception& e) {
        TLog::Global().Debug(QStringLiteral("Cannot dump session file: ") + ExceptionMessage(e));
    }
}

bool TConvertSessionExecutor::Execute()
{
    if (m_windowMode && m_convertSession)
        KeepDiagnosticCopy();
    bool result = false;
    try {
        if (!m_convertSession)
            throw Exception(QStringLiteral("TConvertSessionExecutor.Execute: no session"));
        m_itemCount = m_convertSession->ItemCount();
        if (m_batchOutputer) {
            m_batchOutputer->Reset();
            m_batchOutputer->SetItemTotal(m_itemCount);
        }
        // Only a TConvertOutputer is bound to the converter's status; any other outputer sees only
        // the text lines.
        if (auto* outputer = dynamic_cast<TConvertOutputer*>(m_outputer)) {
            outputer->SetStatus(&m_converter->Status());
            outputer->Attach();
        }
        RunItems();
        result = true;
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        WriteLine(message);
        TLog::Global().Error(QStringLiteral("In TConvertSessionExecutor.Execute, ") + message);
    }
    // Runs whether the items ran or Execute failed.
    TExceptionStat::ReportIfError(QStringLiteral("Convert Has Exception."));
    return result;
}

void TConvertSessionExecutor::ReportItemFailure(const std::exception& e, const QString& place)
{
    ReportItemFailure(ExceptionMessage(e), place);
}

void TConvertSessionExecutor::ReportItemFailure(const QString& message, const QString& place,
                                                const std::function<void()>& tellBatch)
{
    WriteLine(QStringLiteral("Convert Failed"));
    WriteLine(QStringLiteral("ConvertSessionExecutor.Convert ") + place + QStringLiteral(" Exception"));
    WriteLine(message);
    // An extra hint is shown only when the trimmed message is exactly this text.
    if (message.trimmed() == QLatin1String("I/O error 32"))
        WriteLine(QStringLiteral("Please close data file if it is opened in other application."));
    // RunLanes passes tellBatch so the batch outputer gets the item's own source and target,
    // because the shared session was never configured for that item.
    if (tellBatch)
        tellBatch();
    else
        TellBatchOutputer(QStringLiteral("Failed"));
    TLog::Global().Error(QStringLiteral("In ") + place + QStringLiteral(", ") + message);
}

void TConvertSessionExecutor::TellBatchOutputer(const QString& status)
{
    if (m_batchOutputer)
        TellBatchOutputer(status, m_convertSession->ItemSourceName(), m_convertSession->ItemDestName(),
                          m_converter->Status().Converted);
}

void TConvertSessionExecutor::TellBatchOutputer(const QString& status, const QString& source, const QString& target,
                                                int converted)
{
    if (!m_batchOutputer)
        return;
    m_batchOutputer->SetItemSource(source);
    m_batchOutputer->SetItemStatus(status);
    // A failed item leaves the batch outputer's count as it was.
    if (status != QLatin1String("Failed"))
        m_batchOutputer->SetItemCount(converted);
    m_batchOutputer->SetItemTarget(target);
}

QString TConvertSessionExecutor::ItemKey() const
{
    return m_convertSession->SourceOptions().GetSourceName() + QStringLiteral(" -> ")
        + m_convertSession->ItemDestName();
}

void TConvertSessionExecutor::PlanItem(bool verifyPass, const QString& mark)
{
    const TConvertMiscOptions& misc = m_convertSession->MiscOptions();
    TRunPlan& plan = m_convertSession->ConvertItem().Plan();
    // The plan is reset for every item so that nothing from the previous item carries over.
    plan = TRunPlan();
    const bool only = misc.Verify == QLatin1String("Only");
    // An empty Verify gives None, "Only" gives Only, and any other value gives After; resuming is
    // turned off when the run only compares.
    plan.Verify = misc.Verify.isEmpty() ? TVerifyMode::None : (only ? TVerifyMode::Only : TVerifyMode::After);
    plan.Resume = misc.Resume && !only;
    plan.Incremental = misc.Incremental;
    plan.Keeper = &m_keeper;
    plan.Item = ItemKey();
    plan.VerifyPass = verifyPass;
    if (verifyPass)
        plan.State.Mark = mark;
}

void TConvertSessionExecutor::PlanParallel(int index)
{
    // Without a snapshot, or with Parallel below 2, the converter runs single and the empty
    // factory replaces any earlier one.
    if (!m_snapshot || m_convertSession->MiscOptions().Parallel < 2) {
        m_converter->SetParallel(1, {});
        return;
    }
    // The factory captures the index, so every part it makes is configured for the same item as
    // the shared session.
    m_converter->SetParallel(m_convertSession->MiscOptions().Parallel, [this, index] { return NewPart(index); });
}

std::unique_ptr<TPartItem> TConvertSessionExecutor::NewPart(int index)
{
    // Each call builds a fresh copy from the snapshot, so a part sees the options as they were
    // when the run began.
    std::unique_ptr<TSessionCopy> copy = m_copier(*m_convertSession, snapshotFile(*m_snapshot));
    TConvertSession& session = copy->Session();
    // The item's table is there by now: a worker never makes one.
    session.ItemMapOptions().SetCreatesTables(false);
    // BeginRun comes before ConfigOne, in the same order RunItems uses on the shared session.
    session.ConvertItem().BeginRun();
    session.ConfigOne(index);
    return std::make_unique<TSessionPart>(std::move(copy));
}

bool TConvertSessionExecutor::VerifyItem(const QString& itemName)
{
    const TVerifyResult result = m_converter->Verify();
    // The batch outputer gets the same lines that are then reported; each line is logged as Info
    // if the item passed and as Error if not.
    if (m_batchOutputer)
        m_batchOutputer->AddVerifyLines(result.Lines(itemName));
    for (const QString& line : result.Lines(itemName)) {
        Report(line);
        if (result.Passed())
            TLog::Global().Info(line);
        else
            TLog::Global().Error(line);
    }
    return result.Passed();
}

void TConvertSessionExecutor::RunItems()
{
    const QString noun = TConvertTypeOptions::PluralNoun(m_convertSession->ConvertTypeOptions().SourceType);
    // The totals start from zero on every run, so Total and FailedItemCount describe only the last
    // run.
    m_total = 0;
    m_failedItems = 0;
    QStringList failed;
    QStringList succeeded;
    int passed = 0;

    // A cancelled write that kept nothing of a writer shared by several items
    // (a Replace rolled back) undid the rows of the items before too.
    const auto undone = [&](const TCancelledWrite& cancelled, bool shared) {
        if (!cancelled.NothingKept || !shared)
            return;
        m_total = 0;
        failed += succeeded;
        succeeded.clear();
    };
    const TConvertMiscOptions& misc = m_convertSession->MiscOptions();
    const bool verifyOnly = misc.Verify == QLatin1String("Only");
    // Run state is keyed on the session file's absolute path, or on a fixed placeholder for an
    // unsaved session.
    m_keeper.Reset(m_convertSession->FileName.isEmpty() ? QStringLiteral("(unsaved session)")
                                                        : QFileInfo(m_convertSession->FileName).absoluteFilePath(),
                   misc.Resume);
    // The items to compare after the run, with the mark each started from.
    QList<QPair<int, QString>> toVerify;
    // Whether every item got to its end (a run with resume after this one
    // then starts anew).
    bool complete = true;
    // A run that only compares creates no tables.
    m_convertSession->ItemMapOptions().SetCreatesTables(!verifyOnly);
    m_convertSession->ConvertItem().BeginRun();
    m_snapshot.reset();
    if (m_copier && misc.Parallel > 1 && !verifyOnly) {
        // Written without logons: the workers' connections are copies of
        // the run's. The folder is its owner's alone and goes with the run.
        auto dir = std::make_unique<QTemporaryDir>();
        try {
            if (!dir->isValid())
                throw EInOutError(QStringLiteral("Cannot create a temporary folder: ") + dir->errorString());
            // The logons callback is taken out while the snapshot is written; Restore's destructor
            // puts it back even if WriteOptions throws.
            const auto writeLogons = std::exchange(m_convertSession->WriteLogons, nullptr);
            struct Restore {
                TConvertSession* session;
                std::function<void(const QString&)> writeLogons;
                ~Restore() { session->WriteLogons = std::move(writeLogons); }
            } restore{m_convertSession, writeLogons};
            m_convertSession->WriteOptions(snapshotFile(*dir));
            // The folder moves into m_snapshot only after the write succeeds. On failure the local
            // pointer deletes it and m_snapshot stays null, so both parallel modes fall back to
            // one connection.
            m_snapshot = std::move(dir);
        } catch (const std::exception& e) {
            Report(QStringLiteral("Every item runs on one connection: the session could not be copied for the "
                                  "workers: ")
                   + ExceptionMessage(e));
        }
    }
    Report(QStringLiteral("Start Convert"));
    // An empty result means the items run side by side. With no snapshot or a single item, the
    // text "one item" makes the loop below run without any report. Example: a snapshot, 3 items
    // and Verify set gives the comparison refusal, which is reported before the loop runs.
    const QString lanes = m_snapshot && m_itemCount > 1 ? LanesRefusal() : QStringLiteral("one item");
    if (lanes.isEmpty())
        passed = RunLanes(succeeded, failed, complete);
    else if (m_snapshot && m_itemCount > 1)
        Report(QStringLiteral("The items run one after the other: ") + lanes);
    // The !lanes.isEmpty() test skips this loop when RunLanes has already run the items.
    for (int i = 0; i < m_itemCount && !m_stop && !lanes.isEmpty(); ++i) {
        // The count includes items that later fail to configure or convert.
        ++passed;
        // The listed name is taken first so that a ConfigOne failure still has a name; on success
        // the source name replaces it.
        QString itemName = m_convertSession->ItemNameAt(i).trimmed();
        try {
            m_convertSession->ConfigOne(i);
            itemName = m_convertSession->SourceOptions().GetSourceName();
        } catch (const std::exception& e) {
            ReportItemFailure(e, QStringLiteral("ConvertSession.ConfigOne(%1)").arg(i));
            if (itemName.isEmpty())
                itemName = QStringLiteral("Item on index: %1").arg(i);
            failed.append(itemName);
            complete = false;
            continue;
        }

        if (verifyOnly) {
            // A compare-only item converts nothing and is compared from an empty mark.
            PlanItem(true, QString());
            if (VerifyItem(itemName))
                succeeded.append(itemName);
            else
                failed.append(itemName);
            continue;
        }
        PlanItem(false, QString());
        PlanParallel(i);
        if (m_convertSession->CanConvertOne()) {
            try {
                m_converter->Execute();
            } catch (const std::exception& e) {
                // The debug line prefers the converter's current step over the exception text.
                const QString reason =
                    m_converter->CurrentStep().isEmpty() ? ExceptionMessage(e) : m_converter->CurrentStep();
                TLog::Global().Debug(QStringLiteral("MaybeExceptReason: %1 , DataIndex: %2. ")
                                         .arg(reason)
                                         .arg(m_converter->LoopPassCount()));
                ReportItemFailure(e, QStringLiteral("GridDataConverter.Execute"));
                failed.append(itemName);
                complete = false;
                // The item's IsNTo1 decides whether its cancelled writer was shared with earlier
                // items.
                undone(m_converter->TakeCancelled(), m_convertSession->ConvertItem().IsNTo1());
                continue;
            }
        } else {
            // Nothing to convert for this target: an empty, clean item.
            m_converter->Status().Converted = 0;
            m_converter->Status().Errors = 0;
        }

        try {
            // A failure here is only logged and does not change the item's outcome.
            m_convertSession->AfterConvertOne(i);
        } catch (const std::exception& e) {
            TLog::Global().Debug(QStringLiteral("ConvertSession.AfterConvertOne(%1): ").arg(i) + ExceptionMessage(e));
        }

        undone(m_converter->TakeCancelled(), m_convertSession->ConvertItem().IsNTo1());
        m_total += m_converter->Status().Converted;
        QString status;
        // An item that ended early or refused any row is listed as failed, with the batch status
        // "Partly".
        if (m_converter->EndedBeforeTheEnd() || m_converter->Status().Errors > 0) {
            status = QStringLiteral("Partly");
            failed.append(itemName);
        } else {
            status = QStringLiteral("Success");
            succeeded.append(itemName);
        }
        TellBatchOutputer(status);
        complete = complete && !m_converter->EndedBeforeTheEnd();
        // An item the cut run copied is compared whole: the mark it started
        // from is gone.
        if (!misc.Verify.isEmpty() && m_convertSession->CanConvertOne())
            toVerify.append(
                {i, m_converter->SkippedAsDone() ? QString() : m_convertSession->ConvertItem().Plan().State.Mark});
    }
    // The stop is captured, then cleared so the code below can see a new Stop separately.
    const bool stopped = m_stop;
    m_stop = false;
    // A writer shared by several items whose last item never finished it:
    // the run did not get every row to it.
    const TCancelledWrite cancelled = m_converter->CancelStartedWriter();
    if (!cancelled.Note.isEmpty())
        Report(cancelled.Note);
    undone(cancelled, true);
    try {
        // The run counts as complete only if every item was attempted, none failed or ended early,
        // no stop came and no writer was cancelled.
        m_keeper.EndRun(complete && !stopped && passed == m_itemCount && cancelled.Note.isEmpty());
    } catch (const std::exception& e) {
        Report(QStringLiteral("The end of the run could not be recorded: ") + ExceptionMessage(e));
        // The placeholder name counts toward the failed total.
        failed.append(QStringLiteral("(the run state)"));
    }
    // Compared once every item is written (a table several items share is
    // complete only then).
    for (const auto& [index, mark] : std::as_const(toVerify)) {
        if (stopped || m_stop)
            break;
        QString itemName;
        try {
            m_convertSession->ConfigOne(index);
            itemName = m_convertSession->SourceOptions().GetSourceName();
        } catch (const std::exception& e) {
            ReportItemFailure(e, QStringLiteral("ConvertSession.ConfigOne(%1)").arg(index));
            continue;
        }
        PlanItem(true, mark);
        if (VerifyItem(itemName))
            continue;
        // An item that fails comparison moves from succeeded to failed exactly once.
        succeeded.removeAll(itemName);
        if (!failed.contains(itemName))
            failed.append(itemName);
    }
    // Cleared again because a Stop may have come during the comparisons.
    m_stop = false;
    // m_failedItems was set to 0 at the start, so this is this run's count.
    m_failedItems += int(failed.size());

    Report(QStringLiteral("Total Convert Records: %1").arg(m_total));
    Report(QStringLiteral("End Convert"));
    if (m_itemCount > 1) {
        Report(QStringLiteral("Total %1 %2").arg(m_itemCount).arg(noun));
        Report(QStringLiteral("Converted %1 %2").arg(passed).arg(noun));
        // Example: 5 items all attempted with 2 in failed reports "Succeeded 3".
        Report(QStringLiteral("Succeeded %1 %2").arg(passed - failed.size()).arg(noun));
        Report(QStringLiteral("Failed (partly) %1 %2").arg(failed.size()).arg(noun));
        if (!failed.isEmpty()) {
            Report(QStringLiteral("Failed (partly) %1:").arg(noun));
            for (const QString& name : failed)
                Report(name);
        }
    }
    // The worker factory is cleared before the snapshot folder it reads from is deleted.
    m_converter->SetParallel(1, {});
    m_snapshot.reset();
    if (m_batchOutputer)
        m_batchOutputer->AllDone(m_total);
    // Only the names that ended in succeeded are marked.
    m_convertSession->SourceSetOptions().MarkSucceeded(succeeded);
}

void TConvertSessionExecutor::Stop()
{
    // The flag is checked between items and in RunLanes' wait loop; the converter is stopped as
    // well so the running item ends.
    m_stop = true;
    m_converter->Stop();
    WriteLine(QStringLiteral("Stopped"));
}

// --- items side by side -----------------------------------------------------

QString TConvertSessionExecutor::LanesRefusal() const
{
    // Checks run in order and the first reason found is returned. An empty answer needs an N-to-N
    // set, an N-to-N map, and every selected item writing a distinct existing table with a plain
    // name. Example: "orders" and "orders " both trim to "orders", so the run is refused as two
    // items writing one table.
    const TConvertMiscOptions& misc = m_convertSession->MiscOptions();
    if (!misc.Verify.isEmpty())
        return QStringLiteral("the run compares the items with their tables");
    if (misc.Resume || !misc.Incremental.isEmpty())
        return QStringLiteral("the run keeps its place (resume or an incremental field)");
    if (m_convertSession->DestOptions().WritesScript())
        return QStringLiteral("the run writes a SQL file, in item order");
    const auto* set = dynamic_cast<const TNItemSourceSetOptions*>(&m_convertSession->SourceSetOptions());
    auto* map = dynamic_cast<TNToNItemMapOptions*>(&m_convertSession->ItemMapOptions());
    if (!set || set->SetType() != SetTypeNToN || !map)
        return QStringLiteral("the items write one table");
    // Each item's table must be its own, and known before any item runs: a
    // table made for an item is named in view of every other item's, and a
    // name that a made table would change may meet another item's. Plain
    // names (lower case letters, digits and _, at most 63 characters) are
    // tables' names as they stand.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    QSet<QString> tables;
    for (const TItemMapItem& item : std::as_const(map->Items())) {
        if (!item.Selected)
            continue;
        // ToBeCreated is compared case-insensitively, before trimming.
        if (item.DestName.compare(ToBeCreated, Qt::CaseInsensitive) == 0)
            return QStringLiteral("a table is made for an item, and tables are named for all items at once");
        const QString name = item.DestName.trimmed();
        // The message quotes the name as entered, untrimmed.
        if (!plain.match(name).hasMatch())
            return QStringLiteral("the table name %1 is not a plain name (lower case letters, digits and _)")
                .arg(item.DestName);
        if (tables.contains(name))
            return QStringLiteral("two items write the table %1").arg(item.DestName);
        tables.insert(name);
    }
    return QString();
}

namespace {

// What one item of a run side by side did, kept until it is its turn to be
// told.
struct TLaneItem {
    // The worker writes the plain fields; the main thread reads them only after it sees Done set.
    QString Name;
    QString Source;
    QString Target;
    QString Failure; // empty: the item ran
    QString Place;   // where it failed
    QString Step;    // the converter's step when it failed
    int LoopPasses = 0;
    bool EndedBeforeTheEnd = false;
    TConvertStatus Status;
    // The events its outputers would have seen, with the status of each
    // (the item whose turn it is shows them while it runs).
    using TKind = TConvertStatus::TEventKind;
    // Guards Events, WaitingErrors and UntoldErrors, which the worker fills while the main thread
    // takes them.
    std::mutex Lock;
    QList<QPair<TKind, TConvertStatus>> Events; // not shown yet
    // Row errors beyond the first thousand waiting to be shown are counted,
    // not kept: the rejected-rows file holds every refused row.
    static constexpr int MaxWaitingErrors = 1000;
    int WaitingErrors = 0;
    int UntoldErrors = 0;
    // Atomic because the main thread reads it for progress while the worker is still converting.
    std::atomic<int> Converted{0};
    QList<QPair<int, QString>> Lines;
    std::atomic<bool> Done{false};
    void Keep(TKind kind, const TConvertStatus& status)
    {
        const std::lock_guard<std::mutex> guard(Lock);
        // Example: 1500 row errors arrive before a relay, so 1000 are kept and 500 are counted.
        // TakeEvents then resets both counters so up to 1000 more can wait.
        if (kind == TKind::Error && WaitingErrors >= MaxWaitingErrors) {
            ++UntoldErrors;
            return;
        }
        if (kind == TKind::Error)
            ++WaitingErrors;
        Events.append({kind, status});
    }
    // Its events not shown yet, and how many row errors were not kept.
    QList<QPair<TKind, TConvertStatus>> TakeEvents(int& untold)
    {
        const std::lock_guard<std::mutex> guard(Lock);
        WaitingErrors = 0;
        untold = std::exchange(UntoldErrors, 0);
        return std::exchange(Events, {});
    }
};

} // namespace

int TConvertSessionExecutor::RunLanes(QStringList& succeeded, QStringList& failed, bool& complete)
{
    // Example: Parallel 4 with 3 items starts 3 threads.
    const int workers = std::min(m_convertSession->MiscOptions().Parallel, m_itemCount);
    Report(QStringLiteral("The items run side by side, up to %1 at once").arg(workers));
    // Sized once and never resized, so workers can hold references into it safely.
    std::vector<TLaneItem> items(static_cast<size_t>(m_itemCount));
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    const QString snapshot = snapshotFile(*m_snapshot);

    const auto runItem = [&](int index) {
        TLaneItem& item = items[size_t(index)];
        // Holds this worker's log lines; Take hands them to the main thread, which logs them when
        // the item's turn comes.
        TLogHold hold(TLog::Global());
        // Each worker has its own converter; the shared m_converter only mirrors what is shown.
        TGridDataConverter converter;
        using TKind = TLaneItem::TKind;
        const auto keep = [&item](TKind kind) {
            return [&item, kind](TConvertStatus& status) { item.Keep(kind, status); };
        };
        TConvertStatus& status = converter.Status();
        // Each handler buffers its event instead of raising it on the worker thread.
        for (const TKind kind : {TKind::Start, TKind::End, TKind::Error, TKind::Message, TKind::Note})
            status.Handler(kind) = keep(kind);
        status.OnProgress = [&item](TConvertStatus& s) { item.Converted = s.Converted; };
        std::unique_ptr<TSessionCopy> copy;
        // Place is set before each stage so a failure records where it happened; it is cleared
        // once the conversion is over.
        item.Place = QStringLiteral("ConvertSession.ConfigOne(%1)").arg(index);
        try {
            copy = m_copier(*m_convertSession, snapshot);
            TConvertSession& session = copy->Session();
            // Here, unlike in NewPart, the copy may create tables, because LanesRefusal has
            // already checked that every item's table is its own.
            session.ItemMapOptions().SetCreatesTables(true);
            session.ConvertItem().BeginRun();
            session.ConfigOne(index);
            item.Name = session.SourceOptions().GetSourceName();
            item.Source = session.ItemSourceName();
            item.Target = session.ItemDestName();
            item.Place = QStringLiteral("GridDataConverter.Execute");
            if (session.CanConvertOne()) {
                converter.SetConvertItem(&session.ConvertItem());
                // Sharing the stop flag lets a stop end this item's conversion.
                converter.SetRunStop(&stop);
                converter.Execute();
            }
            item.Place.clear();
            try {
                session.AfterConvertOne(index);
            } catch (const std::exception& e) {
                TLog::Global().Debug(QStringLiteral("ConvertSession.AfterConvertOne(%1): ").arg(index)
                                     + ExceptionMessage(e));
            }
        } catch (const std::exception& e) {
            item.Failure = ExceptionMessage(e);
            item.Step = converter.CurrentStep();
            item.LoopPasses = converter.LoopPassCount();
        } catch (...) {
            // Nothing may leave a worker's thread: what it raised fails the item.
            item.Failure = QStringLiteral("the item's worker failed without a message");
        }
        // The name falls back from the source name to the listed name, then to the index.
        if (item.Name.isEmpty()) {
            try {
                item.Name = m_convertSession->ItemNameAt(index).trimmed();
            } catch (const std::exception&) {
                // named by its place below
            }
        }
        if (item.Name.isEmpty())
            item.Name = QStringLiteral("Item on index: %1").arg(index);
        item.EndedBeforeTheEnd = converter.EndedBeforeTheEnd();
        item.Status.CopyData(converter.Status());
        // The copy is released inside the worker, before Done is set.
        copy.reset();
        item.Lines = hold.Take();
        // Done is set last, so everything stored above is in place when the main thread sees it.
        item.Done = true;
    };
    TJoinedThreads threads(stop);
    // An item taken is run (a stop ends it at its first record); after a
    // stop only an item taken in that moment.
    for (int w = 0; w < workers; ++w)
        threads.Start([&] {
            // Indexes are taken atomically, so each item runs once; next can go past m_itemCount,
            // and such indexes end the worker.
            while (!stop) {
                const int index = next++;
                if (index >= m_itemCount)
                    break;
                runItem(index);
            }
        });

    // Each item is told once it and the items before it are done.
    int started = 0;
    // This is m_converter's status, which Execute bound to the outputer. Relayed events are copied
    // into it and raised, so the outputer sees the items as if one converter ran them.
    TConvertStatus& shown = m_converter->Status();
    // Shows the item's events not shown yet; true once it has started.
    const auto relay = [&shown](TLaneItem& item, bool& begun) {
        int untold = 0;
        const auto events = item.TakeEvents(untold);
        for (const auto& [kind, status] : events) {
            shown.CopyData(status);
            // Progress is raised only after the item's Start event has been relayed.
            begun = begun || kind == TLaneItem::TKind::Start;
            TConvertStatus::Raise(shown.Handler(kind), shown);
        }
        // The row errors not kept came after those shown.
        if (untold > 0) {
            shown.Note = QStringLiteral("%1 more rows of %2 were refused while it waited for its turn; the "
                                        "rejected-rows file holds each of them")
                             .arg(untold)
                             .arg(shown.SourceDesc);
            TConvertStatus::Raise(shown.OnNote, shown);
        }
    };
    // Counts each item it tells; RunItems uses the total as its count of attempted items.
    const auto tell = [&](TLaneItem& item, bool& begun) {
        ++started;
        relay(item, begun);
        TLog::Global().LogAll(item.Lines);
        shown.CopyData(item.Status);
        if (!item.Failure.isEmpty()) {
            if (!item.Step.isEmpty())
                TLog::Global().Debug(
                    QStringLiteral("MaybeExceptReason: %1 , DataIndex: %2. ").arg(item.Step).arg(item.LoopPasses));
            // The item's own names: the session was never set up for it.
            ReportItemFailure(item.Failure,
                              item.Place.isEmpty() ? QStringLiteral("GridDataConverter.Execute") : item.Place, [&] {
                                  TellBatchOutputer(QStringLiteral("Failed"),
                                                    item.Source.isEmpty() ? item.Name : item.Source, item.Target, 0);
                              });
            failed.append(item.Name);
            complete = false;
            return;
        }
        m_total += item.Status.Converted;
        QString outcome;
        if (item.EndedBeforeTheEnd || item.Status.Errors > 0) {
            outcome = QStringLiteral("Partly");
            failed.append(item.Name);
        } else {
            outcome = QStringLiteral("Success");
            succeeded.append(item.Name);
        }
        TellBatchOutputer(outcome, item.Source, item.Target, item.Status.Converted);
        complete = complete && !item.EndedBeforeTheEnd;
    };
    int i = 0;
    for (; i < m_itemCount; ++i) {
        TLaneItem& item = items[size_t(i)];
        bool begun = false;
        // Waits until the item is done, or until a stop came and the item was never taken. Every
        // 20 ms it relays events and progress and processes Qt events, so a Stop from the
        // interface can set m_stop.
        while (!item.Done && !(stop && i >= next)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            relay(item, begun);
            if (begun) {
                shown.Converted = item.Converted;
                TConvertStatus::Raise(shown.OnProgress, shown);
            }
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            if (m_stop)
                stop = true;
        }
        // Leaves i at the first item that was never taken.
        if (!item.Done)
            break; // stopped before it was taken
        tell(item, begun);
    }
    // Workers finish their current item and take no more; JoinAll waits for all of them.
    stop = true;
    threads.JoinAll();
    // Items taken in the moment of the stop ran too.
    for (; i < m_itemCount; ++i)
        if (bool begun = false; items[size_t(i)].Done)
            tell(items[size_t(i)], begun);
    // After a stop this is below m_itemCount, so RunItems does not record the run as complete.
    return started;
}
