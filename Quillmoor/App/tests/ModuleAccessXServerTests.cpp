// A module card says what the simulated Mac says about the permission the
// module needs, however the permission changed: at launch, when it is taken
// away or given while the module is on, and when it changes while the module
// is off. And the catalog keeps its place when a card's look changes.

#include "Quillmoor/App/tests/XServerTest.h"

#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Platform/Preferences/Preferences.h"

#include <set>

namespace {

enum class Permission { accessibility, bluetooth, location };

// One way of changing a permission on the Mac: the quillmoor-sim words that
// grant it and those that take it away.
struct Way {
    std::string grant, revoke;
};

std::vector<Way> waysOf(Permission p) {
    const std::string app = QUILLMOOR_BUNDLE_ID;
    switch (p) {
    // Every program at once, or this application's switch in System Settings.
    case Permission::accessibility:
        return {{"accessibility trust", "accessibility untrust"},
                {"settings accessibility " + app + " on", "settings accessibility " + app + " off"}};
    case Permission::bluetooth: return {{"bluetooth access 3", "bluetooth access 2"}};
    case Permission::location: return {{"location 3", "location 2"}};
    }
    return {};
}

const char* nameOf(Permission p) {
    switch (p) {
    case Permission::accessibility: return "accessibility";
    case Permission::bluetooth: return "bluetooth";
    case Permission::location: return "location";
    }
    return "";
}

struct AccessCase {
    std::string moduleID, name, enabledKey;
    Permission permission;
};

// The catalog's modules whose card asks for a permission the simulated Mac
// keeps, each found by what its access hook answers with only that
// permission missing.
std::vector<AccessCase> modulesWithAnAccessNeed() {
    auto& env = builtInModuleEnvironment();
    const BuiltInModuleEnvironment saved = env;
    std::vector<AccessCase> found;
    for (Permission p : {Permission::accessibility, Permission::bluetooth, Permission::location}) {
        env = BuiltInModuleEnvironment{};
        env.isAccessibilityTrusted = [p] { return p != Permission::accessibility; };
        env.bluetoothAllowedAlways = [p] { return p != Permission::bluetooth; };
        env.locationAuthorizedAlways = [p] { return p != Permission::location; };
        for (const auto& d : builtInModuleDescriptors()) {
            if (d.entry.access && d.entry.access()) found.push_back({d.entry.id, d.entry.localizedName(), d.entry.enabledKey, p});
        }
    }
    env = saved;
    return found;
}

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.moduleID << " (" << nameOf(c.permission) << ")"; }

class ModuleAccessXServer : public XServerTest, public ::testing::WithParamInterface<AccessCase> {
protected:
    void SetUp() override {
        XServerTest::SetUp();
        auto defaults = Preferences::Defaults::standard();
        // Past the Modules intro and the module's walkthrough: each would
        // stand over the catalog.
        defaults->set("modulesIntroSeen", true);
        defaults->set("moduleWalkthroughSeen." + GetParam().moduleID, true);
    }

    const std::string card = "module-card-" + GetParam().moduleID;

    // The card's Allow button and switch, as the probe names them inside the card.
    struct CardShown {
        QRect card;
        std::optional<ProbeState::Control> allow, toggle;
    };
    std::optional<CardShown> shown() const {
        const ProbeState s = probe();
        if (!s.valid || !s.idle) return std::nullopt;
        auto it = s.views.find(card);
        if (it == s.views.end() || it->second.isEmpty()) return std::nullopt;
        CardShown c{it->second, {}, {}};
        for (const auto& control : s.controls) {
            if (!c.card.contains(control.rect.center())) continue;
            if (control.role == "button" && control.label == "Allow") c.allow = control;
            if (control.role == "checkBox") c.toggle = control;
        }
        return c;
    }
    // Whether the card comes to show its need line's Allow (or to show none).
    bool showsAllow(bool wanted) {
        return eventually([&] {
            const auto c = shown();
            return c && c->allow.has_value() == wanted;
        });
    }
    static std::string simStatus() { return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim status").second; }
    void sim(const std::string& words) { ASSERT_EQ(runSim(words), 0) << words; }
    void clickSwitch() {
        std::optional<CardShown> c;
        ASSERT_TRUE(eventually([&] { return (c = shown()) && c->toggle; })) << probeText();
        click(c->toggle->rect.center().x(), c->toggle->rect.center().y());
    }
};

TEST_P(ModuleAccessXServer, TheCardFollowsThePermissionHoweverItChanges) {
    const AccessCase& m = GetParam();
    const auto ways = waysOf(m.permission);
    // A clean home with the switch already on; the Mac has not given the permission.
    Preferences::Defaults::standard()->set(m.enabledKey, true);
    sim(ways.front().revoke);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    ASSERT_EQ(searchModules(m.name), "");
    EXPECT_TRUE(showsAllow(true)) << "at launch\n" << probeText() << simStatus() << logText();

    // Given and taken away again while on, each way the Mac has.
    for (const Way& way : ways) {
        sim(way.grant);
        EXPECT_TRUE(showsAllow(false)) << way.grant << "\n" << probeText();
        sim(way.revoke);
        EXPECT_TRUE(showsAllow(true)) << way.revoke << "\n" << probeText();
    }

    // Off: no line, whatever the permission. Given while off, the module
    // turned on shows plainly on; taken away while off, it asks again.
    ASSERT_NO_FATAL_FAILURE(clickSwitch());
    EXPECT_TRUE(showsAllow(false)) << "turned off\n" << probeText();
    sim(ways.back().grant);
    ASSERT_NO_FATAL_FAILURE(clickSwitch());
    EXPECT_TRUE(eventually([&] { return defaults()->boolForKey(m.enabledKey); })) << logText();
    EXPECT_TRUE(showsAllow(false)) << "granted while off, turned on\n" << probeText();
    ASSERT_NO_FATAL_FAILURE(clickSwitch());
    EXPECT_TRUE(eventually([&] { return !defaults()->boolForKey(m.enabledKey); })) << logText();
    sim(ways.back().revoke);
    ASSERT_NO_FATAL_FAILURE(clickSwitch());
    EXPECT_TRUE(showsAllow(true)) << "taken away while off, turned on\n" << probeText();
}

// Turning a module on or off whose card goes to or from "needs access"
// keeps the catalog where the user scrolled it: the card stays under the
// pointer and the switch that has the focus stays in sight.
class CatalogPlaceXServer : public XServerTest {};

TEST_F(CatalogPlaceXServer, TheCatalogKeepsItsScrollOverANeedsAccessSwitch) {
    // The first module of the catalog that asks for a permission.
    auto cases = modulesWithAnAccessNeed();
    ASSERT_FALSE(cases.empty());
    cases.resize(1);
    auto defaults = Preferences::Defaults::standard();
    defaults->set("modulesIntroSeen", true);
    for (const auto& m : cases) defaults->set("moduleWalkthroughSeen." + m.moduleID, true);
    ASSERT_NO_FATAL_FAILURE(launchAndWait());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromMenu());
    // The catalog's column: right of the sidebar, the window's height.
    const QRect grid = target("moduleGridRow");
    ASSERT_FALSE(grid.isEmpty());
    const ProbeState shown = probe();
    const auto* window = shown.window(settingsWindow);
    ASSERT_TRUE(window);
    const QRect pane(grid.left(), window->frame.top(), grid.width(), window->frame.height());
    for (const auto& m : cases) {
        SCOPED_TRACE(m.moduleID);
        const std::string card = "module-card-" + m.moduleID;
        // The card's switch, whole, in the lower half of the pane.
        const auto switchShown = [&]() -> std::optional<ProbeState::Control> {
            const ProbeState s = probe();
            auto it = s.views.find(card);
            if (it == s.views.end()) return std::nullopt;
            for (const auto& c : s.controlsIn(settingsWindow))
                if (c.role == "checkBox" && it->second.contains(c.rect.center()) && c.rect.height() >= 21) return c;
            return std::nullopt;
        };
        // Where the catalog's grid starts on screen: it moves only with the scroll.
        const auto gridTop = [&] {
            const ProbeState s = probe();
            auto it = s.views.find("moduleGridRow");
            return it == s.views.end() ? -1 : it->second.top();
        };
        std::optional<ProbeState::Control> toggle;
        for (int step = 0; step < 60; ++step) {
            toggle = switchShown();
            if (toggle && toggle->rect.top() > pane.top() + pane.height() / 2 && toggle->rect.bottom() < pane.bottom() - 24) break;
            const bool below = !toggle || toggle->rect.top() > pane.top() + pane.height() / 2;
            xdotool("mousemove --sync " + std::to_string(pane.center().x()) + " " + std::to_string(pane.center().y()) + " click " +
                    (below ? "5" : "4"));
            std::this_thread::sleep_for(paced(std::chrono::milliseconds(250)));
            toggle.reset();
        }
        ASSERT_TRUE(toggle) << "the card's switch never came into the lower half of the pane\n" << probeText();
        for (bool on : {true, false}) {
            const int top = gridTop();
            click(toggle->rect.center().x(), toggle->rect.center().y());
            ASSERT_TRUE(eventually([&] { return defaults->boolForKey(m.enabledKey) == on; })) << logText();
            // Past the card's light animation and the pane's save.
            std::this_thread::sleep_for(paced(std::chrono::milliseconds(1200)));
            const auto now = switchShown();
            ASSERT_TRUE(now) << (on ? "turned on" : "turned off") << ": the switch went out of sight\n" << probeText();
            EXPECT_EQ(gridTop(), top) << (on ? "turned on" : "turned off") << "\n" << logText();
            EXPECT_TRUE(pane.contains(now->rect)) << now->rect.y();
            // The focus, when Settings keeps it (a permission guide may take it).
            const ProbeState focused = probe();
            const auto& focus = focused.focus;
            const auto* settings = focused.window(settingsWindow);
            if (settings && focus.window == settings->id) {
                EXPECT_TRUE(pane.contains(focus.rect)) << focus.name << " at " << focus.rect.y();
            }
            // The permission guide that turning on may open lies over the
            // catalog: closed with its cross, as a user would.
            const ProbeState state = probe();
            if (const auto* guide = state.window("PermissionGuidePanel")) {
                const std::string id = guide->id;
                for (const auto& c : state.controls)
                    if (c.window == id && c.label == "Close") click(c.rect.center().x(), c.rect.center().y());
                EXPECT_TRUE(eventually([&] { return probe().window("PermissionGuidePanel") == nullptr; })) << probeText();
                const auto after = switchShown();
                ASSERT_TRUE(after) << probeText();
                EXPECT_EQ(gridTop(), top) << "the guide closed";
            }
            toggle = now;
        }
    }
}

// Every module with an access hook is in the table above, but for those that
// wait on the helper's approval in Login Items: the Mac tells no program when
// that changes, and the pane reads it again whenever it appears.
TEST(ModuleAccessNeeds, EveryModuleThatAsksIsFollowedOrWaitsOnTheHelper) {
    std::set<std::string> followed;
    for (const auto& c : modulesWithAnAccessNeed()) followed.insert(c.moduleID);
    EXPECT_TRUE(followed.count("capsLock") && followed.count("bluetoothOffWhileClosed"));
    auto& env = builtInModuleEnvironment();
    const BuiltInModuleEnvironment saved = env;
    env = BuiltInModuleEnvironment{};
    env.helperRegistrationStatus = [] { return HelperRegistrationStatus::requiresApproval; };
    for (const auto& d : builtInModuleDescriptors()) {
        if (!d.entry.access || followed.count(d.entry.id)) continue;
        EXPECT_TRUE(d.entry.access()) << d.entry.id << " asks for something the table does not change";
    }
    env = saved;
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleAccessXServer, ::testing::ValuesIn(modulesWithAnAccessNeed()),
                         [](const ::testing::TestParamInfo<AccessCase>& info) {
                             return info.param.moduleID + "_" + nameOf(info.param.permission);
                         });

}  // namespace
