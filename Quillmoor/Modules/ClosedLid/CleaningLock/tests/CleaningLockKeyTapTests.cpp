// The cleaning lock's key tap: what it swallows, what it lets through and
// what it tells the controller, on the simulated Mac's event taps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Events/EventTap.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockKeyTap.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/tests/RecordingInput.h"

namespace {

using namespace Events;

// Builds key events by hand and feeds them to the tap, either straight through its handler or
// through the simulated keyboard, and checks two results: whether the event comes back out and
// which calls reach the recording input. A null return means swallowed, anything else passed on.
// Installing needs the simulated Accessibility access, so tests that want a tap grant it first.
// The log tells which level the tap ended up on, or why there is none.
CGEvent key(CGEventType type, int64_t code, CGEventFlags flags = 0, bool repeat = false) {
    CGEvent e;
    e.type = type;
    e.keyCode = code;
    e.flags = flags;
    e.autorepeat = repeat;
    return e;
}

// The key code sits above the low 16 bits of data1, where the last test reads it back: code 3
// gives 0x30000, and with the fixed low part 0x30A00.
CGEvent aux(int16_t subtype, int64_t keyCode) {
    CGEvent e;
    e.type = NSEventTypeSystemDefined;
    e.subtype = subtype;
    e.data1 = (keyCode << 16) | 0xA00;
    return e;
}

class CleaningLockKeyTapTest : public ::testing::Test {
protected:
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<RecordingInput> input = std::make_shared<RecordingInput>();
    std::vector<std::string> log;
    // Each call makes a new tap that shares the fixture's input and log, so a test that installs
    // several looks at the last log line.
    std::unique_ptr<CleaningLockKeyTap> install() {
        return CleaningLockKeyTap::install(input, [this](const std::string& line) { log.push_back(line); });
    }
};

TEST_F(CleaningLockKeyTapTest, WithoutAccessibilityNoTapIsTriedAndOneLineSaysSo) {
    EXPECT_EQ(install(), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"cleaning lock: no Accessibility access; media keys and Caps Lock are not blocked"});
    EXPECT_TRUE(Sim::Keyboard::taps(Sim::snapshot()->sections["keyboard"]).empty());
}

TEST_F(CleaningLockKeyTapTest, InstallsAtTheHIDLevelAndFallsBackToTheSessionLevel) {
    Sim::Keyboard::setTrusted(true);
    auto tap = install();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(log.back(), "cleaning lock: key tap on (HID level)");
    tap->stop();
    // One failed creation uses up the first try and the second succeeds at the session level.
    // Further down, two failures of the source use up both tries, and install returns null.
    Sim::Control::injectFailure("eventTap.create", std::nullopt, 1);
    tap = install();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(log.back(), "cleaning lock: key tap on (session level)");
    tap->stop();
    Sim::Control::injectFailure("eventTap.source", std::nullopt, 2);
    EXPECT_EQ(install(), nullptr);
    EXPECT_EQ(log.back(), "cleaning lock: key tap creation FAILED; media keys and Caps Lock are not blocked");
}

// Esc with Command and Option is let through, so the system's Force Quit shortcut keeps working,
// while Esc with Command alone counts as a plain Esc. A repeat of another key is swallowed without
// a call, so a key lying pressed does not keep restarting the Esc hold. For system-defined events
// the subtype is checked as well as the code: code 0 is swallowed with subtype 8 and passes with
// 7.
TEST_F(CleaningLockKeyTapTest, EachKindOfEventIsSwallowedOrPassedAsTheTableSays) {
    Sim::Keyboard::setTrusted(true);
    auto tap = install();
    ASSERT_NE(tap, nullptr);
    struct Case {
        const char* what;
        CGEvent event;
        bool passes;
        std::vector<std::string> told;
    };
    const std::vector<Case> cases = {
        {"Command-Option-Esc", key(kCGEventKeyDown, 53, kCGEventFlagMaskCommand | kCGEventFlagMaskAlternate), true, {}},
        {"Command-Esc", key(kCGEventKeyDown, 53, kCGEventFlagMaskCommand), false, {"escDown"}},
        {"Esc", key(kCGEventKeyDown, 53), false, {"escDown"}},
        {"a held (repeat)", key(kCGEventKeyDown, 0, 0, true), false, {}},
        {"a", key(kCGEventKeyDown, 0), false, {"otherKeyDown"}},
        {"Esc up", key(kCGEventKeyUp, 53), false, {"escUp"}},
        {"a up", key(kCGEventKeyUp, 0), false, {}},
        {"Caps Lock", key(kCGEventFlagsChanged, 57), false, {}},
        {"Shift", key(kCGEventFlagsChanged, 56), true, {}},
        {"Command", key(kCGEventFlagsChanged, 55), true, {}},
        {"volume up", aux(8, 0), false, {}},
        {"brightness down", aux(8, 3), false, {}},
        {"eject", aux(8, 14), false, {}},
        {"power", aux(8, 6), true, {}},
        {"other system-defined", aux(7, 0), true, {}},
    };
    // Each row is copied because the handler takes a pointer to an event it may change, and the
    // table is const.
    for (auto k : cases) {
        SCOPED_TRACE(k.what);
        // Calls of the row before would otherwise be counted for this one.
        input->calls.clear();
        CGEventRef out = tap->handle(k.event.type, &k.event);
        EXPECT_EQ(out != nullptr, k.passes);
        EXPECT_EQ(input->calls, k.told);
    }
    // The controller gone: keys are still swallowed, nobody is told.
    input.reset();
    CGEvent esc = key(kCGEventKeyDown, 53);
    EXPECT_EQ(tap->handle(esc.type, &esc), nullptr);
    // Stopped: everything that may still come passes.
    tap->stop();
    // The same event that was swallowed just above now passes, so stopping is what decides, not
    // the missing input.
    EXPECT_NE(tap->handle(esc.type, &esc), nullptr);
}

TEST_F(CleaningLockKeyTapTest, ATapDisabledByATimeOutIsEnabledAgainAndMediaKeysNeverReachTheFrontApp) {
    Sim::Keyboard::setTrusted(true);
    auto tap = install();
    ASSERT_NE(tap, nullptr);
    // Delivering events can queue work on the loop, and that work can lead to more deliveries, so
    // the two alternate for several rounds.
    auto settle = [&] {
        for (int i = 0; i < 6; ++i) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
        }
    };
    Sim::Keyboard::disableTaps(true);
    settle();
    EXPECT_TRUE(CGEventTapIsEnabled(tap->tap));
    Sim::Keyboard::pressAuxiliaryKey(*Sim::Keyboard::auxiliaryKeyNamed("volume-up"));
    Sim::Keyboard::pressAuxiliaryKey(*Sim::Keyboard::auxiliaryKeyNamed("power"));
    Sim::Keyboard::pressKey(*Sim::Keyboard::keyCodeNamed("esc"));
    settle();
    const auto received = Sim::Keyboard::frontAppEvents();
    // Volume up is absent here and from the input's calls: it is swallowed silently. The power key
    // passes without a call, and Esc reaches the input but not the front app.
    ASSERT_EQ(received.size(), 2u);  // the power key's down and up
    EXPECT_EQ((received[0].data1 >> 16) & 0xFFFF, 6);
    EXPECT_EQ(input->calls, (std::vector<std::string>{"escDown", "escUp"}));
}

}  // namespace
