/*
 * Drives the simulated System Settings application and checks each effect through other views of
 * the same simulated machine: the window list, the running applications, the accessibility trust
 * and an event tap. Tests on the fixture start from a new temporary home, so drop numbers and
 * listed applications begin empty. Within a test the calls build on one another: a pane is opened
 * first, then moved, closed, quit or given drops. The URL table runs without the fixture, as it
 * only parses strings.
 */
#include "Platform/SystemSettings/SystemSettings.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/Events/EventTap.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Sim/Control.h"
#include "Platform/WindowServer/WindowList.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/tests/BundleFixture.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

using Sim::Control::Result;
using Sim::Json;
using namespace WindowServer;

const std::string accessibilityURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

class SystemSettingsTest : public ::testing::Test {
protected:
    // A refused read holds no value, so value() throws and ends the test instead of passing for an
    // empty screen.
    Json onScreen() { return CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, 0).value(); }

    TempHome home;
};

// The scheme matches in any letter case, and the rest splits at the question mark into pane and
// anchor. Without a question mark the anchor is empty. The bare scheme still gives a location,
// with both parts empty, while a missing or foreign scheme gives nullopt.
TEST(SystemSettingsURL, ParsesPaneAndAnchorOfItsOwnSchemeOnly) {
    struct Case {
        std::string url;
        std::optional<SystemSettings::Location> expected;
    };
    const std::vector<Case> cases = {
        {accessibilityURL, SystemSettings::Location{"com.apple.preference.security", "Privacy_Accessibility"}},
        {"X-Apple.SystemPreferences:com.apple.LoginItems-Settings.extension",
         SystemSettings::Location{"com.apple.LoginItems-Settings.extension", ""}},
        {"x-apple.systempreferences:", SystemSettings::Location{"", ""}},
        {"https://example.com/?Privacy_Accessibility", std::nullopt},
        {"com.apple.preference.security", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemSettings::parseURL(c.url), c.expected) << c.url;
}

TEST_F(SystemSettingsTest, OpeningAPaneStartsSystemSettingsInFrontWithOneWindowInTheList) {
    EXPECT_FALSE(SystemSettings::shown());
    // Opened through LaunchServices, so this also covers the routing of the URL to System Settings
    // and the pid handed back to the opener.
    const auto outcome = LaunchServices::openURL(accessibilityURL);
    ASSERT_EQ(outcome.result, LaunchServices::OpenOutcome::Result::opened);
    const auto shown = SystemSettings::shown();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->anchor, "Privacy_Accessibility");
    EXPECT_TRUE(shown->frontmost);
    EXPECT_EQ(outcome.pid, shown->pid);
    EXPECT_EQ(shown->bounds, SystemSettings::defaultBounds);

    const Json list = onScreen();
    // An assertion, because the lines below index the first entry.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0][kCGWindowOwnerPID], shown->pid);
    EXPECT_EQ(list[0][kCGWindowLayer], 0);
    EXPECT_EQ(list[0][kCGWindowAlpha], 1.0);
    EXPECT_EQ(list[0][kCGWindowNumber], shown->window);
    EXPECT_EQ(boundsOf(list[0]), SystemSettings::defaultBounds);
    const auto running = Workspace::runningApplications(SystemSettings::bundleIdentifier);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].processIdentifier, shown->pid);

    // Another pane reuses the window and takes the front back.
    Workspace::launch({"com.example.editor", "Editor", std::nullopt, std::nullopt, true});
    // The editor has to hold the front here, or the later frontmost check would pass without the
    // pane taking anything back.
    EXPECT_FALSE(SystemSettings::shown()->frontmost);
    ASSERT_EQ(SystemSettings::openLoginItems(), SystemSettings::OpenResult::opened);
    const auto again = SystemSettings::shown();
    EXPECT_EQ(again->window, shown->window);
    EXPECT_EQ(again->pane, SystemSettings::loginItemsPane);
    EXPECT_TRUE(again->frontmost);
    // Still one entry although the editor is running: launching an application does not by itself
    // put a window in the list.
    EXPECT_EQ(onScreen().size(), 1u);
}

TEST_F(SystemSettingsTest, MovingAndClosingTheWindowShowInTheWindowList) {
    ASSERT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::opened);
    // Kept now, because the single-window read below looks the window up by its number.
    const uint32_t window = SystemSettings::shown()->window;
    EXPECT_EQ(SystemSettings::move(10, 20), Result::done);
    // Moving with two arguments changes the origin and keeps the default width and height.
    EXPECT_EQ(boundsOf(onScreen()[0]), (Bounds{10, 20, SystemSettings::defaultBounds.width, SystemSettings::defaultBounds.height}));
    // A zero size is refused as invalid while the window exists; with no window open, move answers
    // notFound instead.
    EXPECT_EQ(SystemSettings::move(10, 20, 0, 300), Result::invalid);

    // The single-window read finds it by number, and nothing else.
    const auto one = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, window);
    ASSERT_TRUE(one && one->size() == 1);
    // An unknown number gives a list with no entries, not a missing value as a refused read does.
    EXPECT_EQ(CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, window + 1)->size(), 0u);

    // Closing the window also ends the application, so it leaves both the window list and the
    // running applications. A second close then has nothing to act on.
    EXPECT_EQ(SystemSettings::close(), Result::done);
    EXPECT_FALSE(SystemSettings::shown());
    EXPECT_TRUE(Workspace::runningApplications(SystemSettings::bundleIdentifier).empty());
    EXPECT_EQ(onScreen().size(), 0u);
    EXPECT_EQ(SystemSettings::close(), Result::notFound);
    EXPECT_EQ(SystemSettings::move(1, 1), Result::notFound);
}

// Here the process ends through Workspace and close is not called, so the window must disappear
// along with its owner.
TEST_F(SystemSettingsTest, AWindowOfAnApplicationThatQuitIsNotListed) {
    ASSERT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::opened);
    ASSERT_EQ(Workspace::quit(SystemSettings::bundleIdentifier), Result::done);
    EXPECT_EQ(onScreen().size(), 0u);
    EXPECT_FALSE(SystemSettings::shown());
}

TEST_F(SystemSettingsTest, FailurePointsRefuseOnceEach) {
    // The last argument is how many calls to refuse. With 1, the first open fails and the same
    // open straight after it succeeds.
    ASSERT_EQ(Sim::Control::injectFailure("systemSettings.open", std::nullopt, 1), Result::done);
    EXPECT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::failed);
    EXPECT_FALSE(SystemSettings::shown());
    EXPECT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::opened);

    ASSERT_EQ(Sim::Control::injectFailure("windowServer.list", std::nullopt, 1), Result::done);
    // The refusal hits this read alone; the next one finds the window that the second open above
    // left on screen.
    EXPECT_FALSE(CGWindowListCopyWindowInfo(kCGWindowListOptionOnScreenOnly, 0));
    EXPECT_EQ(onScreen().size(), 1u);

    // The Accessibility pane opened above must still be showing, since the second drop can only
    // succeed on it.
    const auto app = SimTest::makeBundle(home.root(), "Helperless", "com.example.helperless", {});
    ASSERT_EQ(Sim::Control::injectFailure("systemSettings.drop", std::nullopt, 1), Result::done);
    EXPECT_EQ(SystemSettings::drop(app.string()), Result::invalid);
    EXPECT_EQ(SystemSettings::drop(app.string()), Result::done);
}

// Every drop is recorded as the list took it, numbered, for the drag's
// source to learn what became of its drop.
TEST_F(SystemSettingsTest, EveryDropIsRecordedWithWhetherTheListTookIt) {
    using Drop = SystemSettings::DropRecord;
    const auto ours = SimTest::makeBundle(home.root(), "Quillmoor", QUILLMOOR_BUNDLE_ID, {});
    EXPECT_FALSE(SystemSettings::lastDrop());
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::invalid);  // System Settings not open
    // A refused drop uses up a number too, so the next record is 2 whatever happened to this one.
    EXPECT_EQ(SystemSettings::lastDrop(), (Drop{1, ours.string(), false}));
    ASSERT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::opened);
    EXPECT_EQ(SystemSettings::drop(ours.string() + "/"), Result::done);
    // The trailing slash given to drop is gone from the record, which holds the plain bundle path.
    EXPECT_EQ(SystemSettings::lastDrop(), (Drop{2, ours.string(), true}));
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::unchanged);
    // An application already in the list answers unchanged, yet the record says true: the list did
    // take the drop.
    EXPECT_EQ(SystemSettings::lastDrop(), (Drop{3, ours.string(), true}));
    ASSERT_EQ(Sim::Control::injectFailure("systemSettings.drop", std::nullopt, 1), Result::done);
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::invalid);
    // The application is still listed from drop 2, but the flag is false. It tells the outcome of
    // this drop, not whether the application is in the list.
    EXPECT_EQ(SystemSettings::lastDrop(), (Drop{4, ours.string(), false}));
    EXPECT_EQ(SystemSettings::drop((home.root() / "not-an-app").string()), Result::invalid);
    // The path is recorded as given even though no bundle exists there.
    EXPECT_EQ(SystemSettings::lastDrop(), (Drop{5, (home.root() / "not-an-app").string(), false}));
}

TEST_F(SystemSettingsTest, ADropOntoTheAccessibilityListTrustsThatApplicationOnly) {
    const auto ours = SimTest::makeBundle(home.root(), "Quillmoor", QUILLMOOR_BUNDLE_ID, {});
    const auto other = SimTest::makeBundle(home.root(), "Other", "com.example.other", {});
    EXPECT_FALSE(AX::AXIsProcessTrusted());

    // Only the Accessibility pane takes drops.
    ASSERT_EQ(SystemSettings::openLoginItems(), SystemSettings::OpenResult::opened);
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::invalid);
    ASSERT_EQ(SystemSettings::openURL(accessibilityURL), SystemSettings::OpenResult::opened);
    EXPECT_EQ(SystemSettings::drop((home.root() / "not-an-app").string()), Result::invalid);

    // Being taken into the list trusts the dropped bundle alone. This program stays untrusted
    // until the bundle with its own identifier is dropped.
    EXPECT_EQ(SystemSettings::drop(other.string() + "/"), Result::done);
    EXPECT_FALSE(AX::AXIsProcessTrusted());
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::done);
    EXPECT_TRUE(AX::AXIsProcessTrusted());
    EXPECT_EQ(SystemSettings::drop(ours.string()), Result::unchanged);
    const auto list = SystemSettings::accessibilityList();
    ASSERT_EQ(list.size(), 2u);
    // Entries stand in the order of their drops, with the path stored without its trailing slash
    // and the switch already on.
    EXPECT_EQ(list[0], (SystemSettings::ListedApplication{"com.example.other", "Other", other.string(), true}));

    // An event tap follows the same trust.
    auto tap = Events::CGEventTapCreate(Events::kCGSessionEventTap, Events::kCGHeadInsertEventTap, Events::kCGEventTapOptionDefault, 0,
                                        nullptr, nullptr);
    EXPECT_NE(tap, nullptr);
    // A failed EXPECT_NE lets the test go on, so a null tap must be kept from the invalidate call.
    if (tap) Events::CFMachPortInvalidate(tap);

    // An entry can be addressed by its display name, as here, or by its bundle identifier, as in
    // the next call. Switching it off ends the trust but keeps the entry, which is why it can be
    // switched on again.
    EXPECT_EQ(SystemSettings::setAccessibility("Quillmoor", false), Result::done);
    EXPECT_FALSE(AX::AXIsProcessTrusted());
    EXPECT_EQ(SystemSettings::setAccessibility(QUILLMOOR_BUNDLE_ID, true), Result::done);
    EXPECT_TRUE(AX::AXIsProcessTrusted());
    // Removing the entry ends the trust even though its switch was on.
    EXPECT_EQ(SystemSettings::removeFromAccessibility(QUILLMOOR_BUNDLE_ID), Result::done);
    EXPECT_FALSE(AX::AXIsProcessTrusted());
    EXPECT_EQ(SystemSettings::setAccessibility("com.example.absent", false), Result::notFound);

    // Trusting every program still works as before.
    ASSERT_EQ(Sim::Keyboard::setTrusted(true), Result::done);
    EXPECT_TRUE(AX::AXIsProcessTrusted());
}

TEST_F(SystemSettingsTest, LocationTakesTheWhenInUseValueButNothingBeyond) {
    EXPECT_TRUE(CoreLocation::setAuthorizationStatus(4));
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::authorizedWhenInUse);
    // A refused value leaves the earlier status in place: 4 was stored, 5 is turned down, and the
    // status still reads as authorizedWhenInUse.
    EXPECT_FALSE(CoreLocation::setAuthorizationStatus(5));
    EXPECT_EQ(CoreLocation::authorizationStatus(), CoreLocation::CLAuthorizationStatus::authorizedWhenInUse);
}

}  // namespace
