// Which state an item of a session run starts from: a run with resume after a
// cut one skips what it finished and goes on with the rest; any other run
// with resume starts anew; a run without resume keeps only the marks.
#include "engine/RunState.h"

#include <gtest/gtest.h>

namespace {

// Keeps rows in a hash and records StartRun and FinishRun calls in order, so a test can see which
// of them the keeper made. Load ignores its key and returns every stored row, including rows for
// items that are never asked about.
class TMemoryStore : public TRunStateStore {
public:
    QHash<QString, TItemRunState> Rows;
    QStringList Calls;
    QString Place() const override { return QStringLiteral("memory"); }
    QHash<QString, TItemRunState> Load(const QString&) override { return Rows; }
    void Save(const QString&, const QString& item, const TItemRunState& state) override { Rows[item] = state; }
    void StartRun(const QString&, const QString&) override { Calls.append(QStringLiteral("start")); }
    void FinishRun(const QString&) override { Calls.append(QStringLiteral("finish")); }
};

// Builds a stored row marked as found; Mark stays empty unless one is given.
TItemRunState state(bool finished, const QString& position, const QString& run, const QString& mark = QString())
{
    TItemRunState s;
    s.Found = true;
    s.Finished = finished;
    s.Position = position;
    s.Run = run;
    s.Mark = mark;
    return s;
}

} // namespace

TEST(RunStateKeeper, ItemsStartWhereTheLastRunLeftThem)
{
    struct Case {
        const char* name;
        bool resume;
        QHash<QString, TItemRunState> stored;
        // per item a, b, c: "skip", or the position it starts after ("" from the start)
        QStringList expected;
        QStringList calls;
        // per item: whether a run with resume was cut after committing part of it
        QList<bool> cutEarlier = {false, false, false};
    };
    // The row under the empty key stands for the run as a whole. In the third case that row is
    // unfinished, so the cut run resumes without a new start call: a, finished in r1, is skipped;
    // b starts after p7 and is marked cut; c starts from the beginning because its row belongs to
    // r0, not r1. Row x is never read because only a, b and c are run.
    const std::vector<Case> cases = {
        {"nothing stored", true, {}, {"", "", ""}, {"start"}},
        {"the last run got through",
         true,
         {{"", state(true, "", "r1")}, {"a", state(true, "", "r1")}, {"b", state(true, "", "r1")}},
         {"", "", ""},
         {"start"}},
        {"the last run was cut in b; c's row is of an older run, x's of an item gone",
         true,
         {{"", state(false, "", "r1")},
          {"a", state(true, "", "r1")},
          {"b", state(false, "p7", "r1")},
          {"c", state(true, "p3", "r0")},
          {"x", state(false, "p9", "r1")}},
         {"skip", "p7", ""},
         {},
         {false, true, false}},
        {"without resume positions mean nothing",
         false,
         {{"", state(false, "", "r1")}, {"a", state(true, "", "r1")}, {"b", state(false, "p7", "r1")}},
         {"", "", ""},
         {},
         {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRunStateKeeper keeper;
        keeper.Reset(QStringLiteral("/s.uld"), c.resume);
        // store is set only when the keeper calls make, so the ASSERT_NE below proves the keeper
        // built its store while the items were being run.
        TMemoryStore* store = nullptr;
        const auto make = [&] {
            auto made = std::make_unique<TMemoryStore>();
            made->Rows = c.stored;
            store = made.get();
            return std::unique_ptr<TRunStateStore>(std::move(made));
        };
        QStringList got;
        QList<bool> cut;
        for (const QString& item : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            // Reset to false for each item so that a true left by the previous item cannot carry
            // over.
            bool skip = false;
            const TItemRunState s = keeper.ItemState(item, make, &skip);
            got.append(skip ? QStringLiteral("skip") : s.Position);
            cut.append(s.CutEarlier);
            EXPECT_EQ(s.Run, keeper.Run()) << "an item's state is saved under the run under way";
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(cut, c.cutEarlier);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->Calls, c.calls);
        // Only a run with resume that got through every item is recorded as done.
        keeper.EndRun(true);
        // finish is therefore the last call after EndRun(true) in exactly the cases with resume.
        EXPECT_EQ(store->Calls.endsWith(QStringLiteral("finish")), c.resume);
    }
}

TEST(RunStateKeeper, MarksOutliveRunsAndATargetWithoutStoreIsNamed)
{
    TRunStateKeeper keeper;
    // Without resume the stored positions are ignored, but the Mark saved for a still comes back
    // and a is not skipped.
    keeper.Reset(QStringLiteral("/s.uld"), false);
    bool skip = false;
    const auto make = [] {
        auto store = std::make_unique<TMemoryStore>();
        store->Rows[QStringLiteral("a")] = state(true, QString(), QStringLiteral("r1"), QStringLiteral("{\"v\":5}"));
        return std::unique_ptr<TRunStateStore>(std::move(store));
    };
    EXPECT_EQ(keeper.ItemState(QStringLiteral("a"), make, &skip).Mark, QStringLiteral("{\"v\":5}"));
    EXPECT_FALSE(skip);

    // A maker that returns an empty pointer means the target has no store, so ItemState must throw
    // instead of returning a state.
    TRunStateKeeper none;
    none.Reset(QStringLiteral("/s.uld"), true);
    try {
        none.ItemState(
            QStringLiteral("a"), [] { return std::unique_ptr<TRunStateStore>(); }, &skip);
        FAIL() << "no store, no state";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("keeps no run state"), std::string::npos);
    }
}

TEST(RunStateKeeper, StoredValuesAreShownWithoutTheirWrapping)
{
    // StoredValueText unwraps a one-field {"v": ...} document to its value, keeps a nested
    // document as written, and returns any other text unchanged.
    EXPECT_EQ(StoredValueText(QStringLiteral("{ \"v\" : { \"$oid\" : \"65a1\" } }")),
              QStringLiteral("{ \"$oid\" : \"65a1\" }"));
    EXPECT_EQ(StoredValueText(QStringLiteral("{ \"v\" : 5 }")), QStringLiteral("5"));
    EXPECT_EQ(StoredValueText(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(VerifyResult, LinesSayWhatDifferedAndNeverPassSilently)
{
    TVerifyResult clean;
    clean.Made = true;
    clean.Method = QStringLiteral("by key _id");
    clean.Compared = 20;
    clean.Extra = 0;
    EXPECT_TRUE(clean.Passed());
    EXPECT_EQ(clean.Lines(QStringLiteral("orders")),
              QStringList{"Verify of orders (by key _id): 20 rows compared, 0 missing in the target, 0 extra in the "
                          "target, 0 differing: passed"});

    // With Extra set to -1, extra target rows count as unchecked; the result still passes, but the
    // line says they were not checked.
    TVerifyResult partial = clean;
    partial.Extra = -1;
    partial.ExtraNote = QStringLiteral("the item copies part of the source");
    EXPECT_TRUE(partial.Passed());
    EXPECT_TRUE(
        partial.Lines(QStringLiteral("q")).first().contains(QStringLiteral("extra rows in the target not checked")));

    TVerifyResult refused = clean;
    refused.Refused = 1;
    EXPECT_FALSE(refused.Passed());

    // A default result is not Made, so it never passes, and with a Problem set it gives a single
    // could-not-be-made line.
    TVerifyResult notMade;
    notMade.Problem = QStringLiteral("no key");
    EXPECT_FALSE(notMade.Passed());
    EXPECT_EQ(notMade.Lines(QStringLiteral("t")), QStringList{"Verify of t could not be made: no key"});
}
