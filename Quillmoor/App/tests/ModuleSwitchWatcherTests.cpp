// The switch watcher the delegate holds per module: only its own key wakes it.

#include "Quillmoor/Arming/Shared/ModuleSwitchWatcher.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"

namespace ArmingTest {
namespace {

using SwitchWatcher = ArmingFixture;

TEST_F(SwitchWatcher, WakesOnlyForAChangeOfItsOwnKey) {
    prefs()->set("bagCheckEnabled", true);
    std::vector<bool> heard;
    auto watcher = std::make_unique<ModuleSwitchWatcher>(prefs(), "bagCheckEnabled", [&](bool on) { heard.push_back(on); });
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
        EXPECT_EQ(watcher->isOn(), prefs()->boolForKey("bagCheckEnabled")) << row.name;
    }
    // Gone, it hears nothing more.
    watcher.reset();
    prefs()->set("bagCheckEnabled", false);
    pump();
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace ArmingTest
