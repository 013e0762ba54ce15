// The switch watcher a module's runtime holds: only its own key wakes it, and
// a change made between the runtime's read and the watch is not lost.

#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"

namespace ArmingTest {
namespace {

using SwitchWatcher = ArmingFixture;

// The rows run in order on one watcher and heard is never cleared, so each row lists the whole
// history up to that point. A row with the same list as the one before it expects no call.
TEST_F(SwitchWatcher, WakesOnlyForAChangeOfItsOwnKey) {
    prefs()->set("bagCheckEnabled", true);
    std::vector<bool> heard;
    auto watcher = std::make_unique<ModuleSwitchWatcher>(prefs(), "bagCheckEnabled", true, [&](bool on) { heard.push_back(on); });
    EXPECT_TRUE(watcher->isOn());
    struct Row {
        const char* name;
        std::function<void()> change;
        std::vector<bool> heard;
    };
    const std::vector<Row> rows = {
        {"another module's switch", [] { prefs()->set("agentStatusEnabled", true); }, {}},
        {"another key of the same module", [] { prefs()->set("bagCheckLastIncident", Preferences::Data{'x'}); }, {}},
        {"the same value stored again", [] { prefs()->set("bagCheckEnabled", true); }, {}},
        {"its switch turned off", [] { prefs()->set("bagCheckEnabled", false); }, {false}},
        {"its key removed while off", [] { prefs()->removeObject("bagCheckEnabled"); }, {false}},
        {"its switch turned on", [] { prefs()->set("bagCheckEnabled", true); }, {false, true}},
    };
    for (const auto& row : rows) {
        row.change();
        pump();
        EXPECT_EQ(heard, row.heard) << row.name;
        // Holds for the removed key too: a missing Bool reads as false, which equals the off state
        // before it, so the removal is no change.
        EXPECT_EQ(watcher->isOn(), prefs()->boolForKey("bagCheckEnabled")) << row.name;
    }
    // Gone, it hears nothing more.
    watcher.reset();
    // The stored value was true, so this is a real change that a live watcher would have reported
    // as a third entry.
    prefs()->set("bagCheckEnabled", false);
    pump();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(SwitchWatcher, AChangeBetweenTheReadAndTheWatchRunsTheHandlerOnce) {
    struct Row {
        const char* name;
        bool read;                      // what the runtime read and acted on
        std::function<void()> between;  // before the watcher is made
        std::function<void()> after;    // after it is made, before the queue runs
        std::vector<bool> heard;
    };
    const std::function<void()> nothing = [] {};
    const std::vector<Row> rows = {
        {"turned off", true, [] { prefs()->set("bagCheckEnabled", false); }, nothing, {false}},
        {"turned on", false, [] { prefs()->set("bagCheckEnabled", true); }, nothing, {true}},
        {"its key removed while on", true, [] { prefs()->removeObject("bagCheckEnabled"); }, nothing, {false}},
        {"unchanged", true, nothing, nothing, {}},
        {"turned off and on again", true,
         [] {
             // Two changes that cancel out: the stored value again equals the one read, so there
             // is nothing to report.
             prefs()->set("bagCheckEnabled", false);
             prefs()->set("bagCheckEnabled", true);
         },
         nothing, {}},
        {"turned off, then on again once watched", true, [] { prefs()->set("bagCheckEnabled", false); },
         [] { prefs()->set("bagCheckEnabled", true); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stores what the runtime is taken to have read and drains the queue, so that change is
        // over before the one under test is made.
        prefs()->set("bagCheckEnabled", row.read);
        pump();
        row.between();
        std::vector<bool> heard;
        // The third argument is the earlier read, not the current value. The difference between
        // the two is how the watcher can tell that it missed a change.
        auto watcher = std::make_unique<ModuleSwitchWatcher>(prefs(), "bagCheckEnabled", row.read,
                                                             [&](bool on) { heard.push_back(on); });
        EXPECT_TRUE(heard.empty()) << "never inside the constructor";
        // Runs before the queue does. In the last row the switch is back on by then, so the
        // pending catch-up finds no difference and the handler stays quiet.
        row.after();
        pump();
        EXPECT_EQ(heard, row.heard);
        const bool now = prefs()->boolForKey("bagCheckEnabled");
        EXPECT_EQ(watcher->isOn(), now);
        // Caught up, it hears the next change once.
        prefs()->set("bagCheckEnabled", !now);
        pump();
        // Guards back() on the next line, since several rows start from an empty list.
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), !now);
        // One call more, not two. In the "turned off" row the list goes from {false} to {false,
        // true}.
        EXPECT_EQ(heard.size(), row.heard.size() + 1);
    }
}

}  // namespace
}  // namespace ArmingTest
