/*
 * Checks that a SelfArmLink passes a module's condition on to the host's self-arm controller only
 * when it changes, and that it withdraws a held condition when destroyed. The recording host notes
 * every time its controller is asked for, which stands for one report, while the controller's
 * arbiter shows what arrived. Two further tests cover neighbouring helpers: the inline picker
 * menu, and the removal of a retired feature's stored data.
 */
#include "Quillmoor/ModuleFramework/SelfArmController.h"
#include "Quillmoor/ModuleFramework/SelfArmLink.h"
#include "Quillmoor/ModuleFramework/TriggerSettings.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"
#include "Platform/tests/TempHome.h"

#include <fstream>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A host whose self-arm controller records what reaches it.
struct RecordingHost : RecordingModuleHost {
    // Grows by one each time the controller is fetched through the host, so its size is the number
    // of reports.
    std::vector<std::string> reports;

    std::shared_ptr<SelfArmController> selfArm() override {
        reports.push_back("selfArm");
        return controller;
    }

    // Reads the controller directly instead of through selfArm(), so looking at the condition does
    // not add a report.
    std::optional<SelfArmCondition> condition() { return controller->arbiter().condition(SelfArmOwner{"armOnWifi"}); }
};

TEST(SelfArmLink, ReportsOnlyChanges) {
    auto host = std::make_shared<RecordingHost>();
    SelfArmLink link(SelfArmOwner{"armOnWifi"}, host);

    link.update(false);  // never held: nothing
    EXPECT_TRUE(host->reports.empty());

    link.update(true, std::string("Home"));
    link.update(true, std::string("Home"));
    EXPECT_EQ(host->reports.size(), 1u);
    EXPECT_EQ(host->condition()->item, std::optional<std::string>("Home"));

    // A new text alone is a change, and so is a new item alone. The count runs 1 for Home, 2 for
    // the text, 3 for Office and 4 for the first false.
    link.update(true, std::string("Home"), std::string("Armed at home"));
    link.update(true, std::string("Office"), std::string("Armed at home"));
    EXPECT_EQ(host->reports.size(), 3u);
    EXPECT_EQ(host->condition()->item, std::optional<std::string>("Office"));

    link.update(false);
    link.update(false);
    EXPECT_EQ(host->reports.size(), 4u);
    EXPECT_FALSE(host->condition()->holds);
}

TEST(SelfArmLink, WithTheHostGoneStoresTheStateAndCallsNothing) {
    auto host = std::make_shared<RecordingHost>();
    // Kept apart from the host so the arbiter can still be read once the host is gone.
    auto controller = host->controller;
    SelfArmLink link(SelfArmOwner{"armOnWifi"}, host);
    host.reset();
    link.update(true, std::string("Home"));
    EXPECT_TRUE(link.holds());
    EXPECT_EQ(link.item(), std::optional<std::string>("Home"));
    EXPECT_FALSE(controller->arbiter().condition(SelfArmOwner{"armOnWifi"}).has_value());
    link.update(false);
    EXPECT_FALSE(link.holds());
}

TEST(SelfArmLink, DroppedWhileHoldingEndsItsClaim) {
    auto host = std::make_shared<RecordingHost>();
    {
        SelfArmLink link(SelfArmOwner{"armOnWifi"}, host);
        link.update(true, std::string("Home"));
        ASSERT_TRUE(host->condition()->holds);
    }
    // Leaving the scope destroyed the link, which reported the end itself: one report for the
    // start, one for the end.
    EXPECT_FALSE(host->condition()->holds);
    EXPECT_EQ(host->reports.size(), 2u);

    { SelfArmLink idle(SelfArmOwner{"armOnWifi"}, host); }  // never held: nothing to end
    EXPECT_EQ(host->reports.size(), 2u);

    auto controller = host->controller;
    auto orphan = std::make_unique<SelfArmLink>(SelfArmOwner{"armOnWifi"}, host);
    orphan->update(true, std::string("Home"));
    host.reset();
    orphan.reset();  // the host went first: nothing is called
    // The claim stays in the controller, as a link can withdraw it only through a living host.
    EXPECT_TRUE(controller->arbiter().condition(SelfArmOwner{"armOnWifi"})->holds);
}

TEST(InlinePickerMenu, TagsStayAlignedWithTheirActions) {
    ensureQtApplication();
    InlinePickerMenu picker;
    std::vector<std::string> fired;
    picker.addItem("Every day", true, [&] { fired.push_back("every day"); });
    // An item without an action still takes a slot in the list of actions. Without it, Weekdays
    // would carry 2 while its action sat at index 1.
    picker.addItem("Choose days", false);
    picker.addItem("Weekdays", false, [&] { fired.push_back("weekdays"); });
    auto items = picker.menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_EQ(items[2]->data().toInt(), 2);
    items[2]->trigger();
    picker.fire(items[1]);  // the placeholder of an item without an action does nothing
    QAction stray;
    // There are three items, so 7 lies past the last index and must be ignored, as must a null
    // action.
    stray.setData(7);
    picker.fire(&stray);
    picker.fire(nullptr);
    EXPECT_EQ(fired, (std::vector<std::string>{"weekdays"}));
}

TEST(RetireReturnSummary, RemovesThePreferenceAndTheHistoryFile) {
    TempHome home;
    auto defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.test");
    defaults->set("returnSummaryEnabled", true);
    defaults->set("keepAwakeEnabled", true);
    auto history = home.root() / "return-summary-history.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the removal runs.
    std::ofstream(history) << "[]";
    retireReturnSummaryFeature(*defaults, home.root());
    EXPECT_FALSE(defaults->objectForKey("returnSummaryEnabled").has_value());
    // An unrelated preference in the same domain has to survive.
    EXPECT_TRUE(defaults->boolForKey("keepAwakeEnabled"));
    EXPECT_FALSE(std::filesystem::exists(history));
    retireReturnSummaryFeature(*defaults, home.root() / "missing");  // nothing there: no complaint
}

}  // namespace
