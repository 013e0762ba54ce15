// The simulated keyboard below the applications: the Caps Lock lock state
// through the HID system's connection, the route a key takes through event
// taps to the front application, Accessibility trust and focus, and the
// `quillmoor-sim` commands that drive them.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/Accessibility/AXTrust.h"
#include "Platform/Accessibility/TrustChanges.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Events/EventTap.h"
#include "Platform/HID/HIDSystem.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Sim/Control.h"

#include <functional>
#include <string>
#include <vector>

using SimTest::SimMacTest;
using namespace IOKit;
namespace KB = Sim::Keyboard;

namespace {

// Returns 0 when the service isn't found or the open fails, so callers test for 0 before using the
// result. The service is released on both paths, as the connection doesn't depend on it; a nonzero
// connection is the caller's to close.
io_connect_t openHIDSystem() {
    io_service_t service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching(kIOHIDSystemClass));
    io_connect_t connection = 0;
    if (service && IOServiceOpen(service, mach_task_self(), kIOHIDParamConnectType, &connection) != kIOReturnSuccess) connection = 0;
    if (service) { EXPECT_EQ(IOObjectRelease(service), kIOReturnSuccess); }
    return connection;
}

class KeyboardSim : public SimMacTest {
protected:
    Dispatch::TestLoop loop;
    // Call this after posting keys and before looking at what arrived. A tap's process gets the
    // event as a message and passes its result on, so a key that crosses taps needs several turns
    // of delivery and loop. The count is fixed at eight, so a test with a much longer chain of
    // taps may need more.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            Sim::deliverPendingEvents();
            loop.runUntilIdle();
        }
    }
};

TEST_F(KeyboardSim, TheCapsLockKeyTogglesTheLockStateThatTheConnectionReadsAndWrites) {
    const io_connect_t c = openHIDSystem();
    ASSERT_NE(c, 0u);
    // Starts as the opposite of the expected value, so the check below fails if the call succeeds
    // without writing its result.
    bool on = true;
    ASSERT_EQ(IOHIDGetModifierLockState(c, kIOHIDCapsLockState, &on), kIOReturnSuccess);
    EXPECT_FALSE(on);
    KB::pressCapsLockKey();
    ASSERT_EQ(IOHIDGetModifierLockState(c, kIOHIDCapsLockState, &on), kIOReturnSuccess);
    EXPECT_TRUE(on);
    EXPECT_EQ(IOHIDSetModifierLockState(c, kIOHIDCapsLockState, false), kIOReturnSuccess);
    ASSERT_EQ(IOHIDGetModifierLockState(c, kIOHIDCapsLockState, &on), kIOReturnSuccess);
    EXPECT_FALSE(on);
    EXPECT_EQ(IOServiceClose(c), kIOReturnSuccess);
    EXPECT_NE(IOHIDGetModifierLockState(c, kIOHIDCapsLockState, &on), kIOReturnSuccess);
}

// Each injection point must break its own call and leave the other two working, which is why every
// case checks the get and the set together.
TEST_F(KeyboardSim, InjectedFailuresBreakTheOpenAndTheCalls) {
    struct Case {
        const char* point;
        bool openFails;
        bool getFails;
        bool setFails;
    };
    for (const Case& k : std::vector<Case>{{"hidSystem.open", true, false, false},
                                           {"hidSystem.get", false, true, false},
                                           {"hidSystem.set", false, false, true}}) {
        SCOPED_TRACE(k.point);
        Sim::Control::injectFailure(k.point, std::nullopt, 1);
        const io_connect_t c = openHIDSystem();
        EXPECT_EQ(c == 0, k.openFails);
        // With no connection there is nothing to read, write or close.
        if (c == 0) continue;
        bool on = false;
        EXPECT_EQ(IOHIDGetModifierLockState(c, kIOHIDCapsLockState, &on) != kIOReturnSuccess, k.getFails);
        EXPECT_EQ(IOHIDSetModifierLockState(c, kIOHIDCapsLockState, true) != kIOReturnSuccess, k.setFails);
        EXPECT_EQ(IOServiceClose(c), kIOReturnSuccess);
        Sim::Control::clearFailures();
        // When only the get fails, the set above has turned Caps Lock on; this puts it back off so
        // the next case starts from the same state.
        KB::setCapsLock(false);
    }
}

// A tap that records the types it saw and clears Caps Lock from key events,
// dropping the Caps Lock key's own flags change.
struct RecordingTap {
    std::vector<Events::CGEventType> seen;
    Events::CFMachPortRef port;
    // A static function, since the tap takes a plain function pointer; the object comes back
    // through `info`. The RecordingTap must therefore stay at the same address for as long as its
    // tap can be called.
    static Events::CGEventRef callback(Events::CGEventTapProxy, Events::CGEventType type, Events::CGEventRef event, void* info) {
        auto* self = static_cast<RecordingTap*>(info);
        // Recorded before any return, so `seen` also counts disable notices and events that are
        // dropped below.
        self->seen.push_back(type);
        // The notice comes through the same callback as the keys but isn't a key, so it is handled
        // before any event field is read. Enabling the port again here is what lets the tap see
        // the next key.
        if (type == Events::kCGEventTapDisabledByTimeout) {
            Events::CGEventTapEnable(self->port, true);
            return event;
        }
        // Returning null ends the event's route: neither later taps nor the front application get
        // it. Flags changes of other keys fall through and are passed on.
        if (type == Events::kCGEventFlagsChanged && Events::CGEventGetIntegerValueField(event, Events::kCGKeyboardEventKeycode) == 57)
            return nullptr;
        // Clears only the Caps Lock bit: flags 0x30000 (Caps Lock and Shift) become 0x20000, so
        // Shift still gives a capital.
        Events::CGEventSetFlags(event, Events::CGEventGetFlags(event) & ~Events::kCGEventFlagMaskAlphaShift);
        return event;
    }
    // False at whichever step fails first. The order matters: the source is made from the port,
    // and the tap is enabled only once its source is on the main run loop, where the callback can
    // be served.
    bool install(Events::CGEventTapLocation level) {
        using namespace Events;
        // The default option makes an active tap, whose return value replaces the event. The mask
        // covers key downs, key ups and flags changes; the disable notice arrives without being
        // asked for.
        port = CGEventTapCreate(level, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp) | CGEventMaskBit(kCGEventFlagsChanged),
                                callback, this);
        if (!port) return false;
        auto source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port, 0);
        if (!source) return false;
        CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
        CGEventTapEnable(port, true);
        return CGEventTapIsEnabled(port);
    }
};

TEST_F(KeyboardSim, WithoutTrustNoTapIsMadeAndKeysReachTheFrontAppAsTyped) {
    RecordingTap tap;
    EXPECT_FALSE(tap.install(Events::kCGSessionEventTap));
    KB::pressCapsLockKey();
    KB::pressKey(*KB::keyCodeNamed("a"));
    settle();
    // Caps Lock is on and no tap clears its flag, so the plain key types a capital.
    EXPECT_EQ(KB::frontAppText(), "A");
    EXPECT_EQ(KB::frontAppEvents().size(), 3u);  // the flags change, down, up
}

TEST_F(KeyboardSim, ASessionTapSeesEveryKeyAndWhatItPassesOnIsWhatTheFrontAppGets) {
    KB::setTrusted(true);
    RecordingTap tap;
    ASSERT_TRUE(tap.install(Events::kCGSessionEventTap));
    KB::pressCapsLockKey();
    KB::pressKey(*KB::keyCodeNamed("a"));
    KB::pressKey(*KB::keyCodeNamed("b"), KB::shiftFlag);
    settle();
    EXPECT_EQ(KB::frontAppText(), "aB");  // lower case with Caps Lock on; Shift still gives a capital
    EXPECT_TRUE(KB::capsLock(Sim::snapshot()->sections["keyboard"]));  // toggled below the tap
    // One flags change for Caps Lock, then a down and an up for each of the two letters.
    EXPECT_EQ(tap.seen.size(), 5u);
    // The tap returned null for the Caps Lock key, so its flags change never got this far, though
    // the lock state did change.
    for (const auto& e : KB::frontAppEvents()) EXPECT_NE(e.type, KB::flagsChanged);
}

TEST_F(KeyboardSim, HIDLevelTapsRunBeforeSessionTapsAndADisabledTapIsSkippedUntilReEnabled) {
    KB::setTrusted(true);
    RecordingTap session, hid;
    ASSERT_TRUE(session.install(Events::kCGSessionEventTap));
    ASSERT_TRUE(hid.install(Events::kCGHIDEventTap));
    // Only a down, with no up, so each tap's count rises by exactly one.
    KB::keyDownEvent(*KB::keyCodeNamed("c"));
    settle();
    EXPECT_EQ(hid.seen.size(), 1u);
    EXPECT_EQ(session.seen.size(), 1u);

    // The system disables both; each gets the notice once, and the HID tap
    // (which re-enables itself) sees the next key while the session tap does not.
    Events::CGEventTapEnable(session.port, false);
    EXPECT_EQ(KB::disableTaps(true), Sim::Control::Result::done);
    settle();
    EXPECT_EQ(hid.seen.back(), Events::kCGEventTapDisabledByTimeout);
    EXPECT_TRUE(Events::CGEventTapIsEnabled(hid.port));
    KB::keyDownEvent(*KB::keyCodeNamed("d"));
    settle();
    EXPECT_EQ(hid.seen.back(), Events::kCGEventKeyDown);
    // Still 1, and notices count too: the session tap was already disabled when the system
    // disabled the taps, so it got neither the notice nor the key.
    EXPECT_EQ(session.seen.size(), 1u);
    // A disabled tap is passed over and doesn't hold the key back, so "d" still arrives.
    EXPECT_EQ(KB::frontAppText(), "cd");

    Events::CFMachPortInvalidate(hid.port);
    KB::keyDownEvent(*KB::keyCodeNamed("e"));
    settle();
    EXPECT_EQ(KB::frontAppText(), "cde");
    // Invalidating the port removes the HID tap's record, while disabling keeps one: the record
    // left is the session tap's.
    EXPECT_EQ(KB::taps(Sim::snapshot()->sections["keyboard"]).size(), 1u);
}

TEST_F(KeyboardSim, TapCreationAndItsSourceCanBeMadeToFail) {
    // Trust is given first so that a failed install can come only from the injected failure, not
    // from missing trust.
    KB::setTrusted(true);
    for (const char* point : {"eventTap.create", "eventTap.source"}) {
        SCOPED_TRACE(point);
        Sim::Control::injectFailure(point, std::nullopt, 1);
        RecordingTap tap;
        EXPECT_FALSE(tap.install(Events::kCGSessionEventTap));
    }
}

TEST_F(KeyboardSim, SecureInputAndTheFocusedElementAnswerAsSet) {
    using namespace AX;
    EXPECT_FALSE(AXIsProcessTrusted());
    EXPECT_FALSE(IsSecureEventInputEnabled());
    KB::setSecureInput(true);
    EXPECT_TRUE(IsSecureEventInputEnabled());
    struct Case {
        const char* focus;
        AXError focusRead;
        std::optional<std::string> subrole;
    };
    // "secure" and "text" differ only in the subrole. "none" and "unreadable" both yield no
    // element but answer with different errors, so a program can tell no focus from a failed read.
    for (const Case& k : std::vector<Case>{{"secure", AXError::success, std::string("AXSecureTextField")},
                                           {"text", AXError::success, std::string("AXTextField")},
                                           {"none", AXError::noValue, std::nullopt},
                                           {"unreadable", AXError::failure, std::nullopt}}) {
        SCOPED_TRACE(k.focus);
        KB::setFocus(k.focus);
        AXValue focused;
        EXPECT_EQ(AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute, focused), k.focusRead);
        if (!k.subrole) continue;
        // Stops the test here if no element came back, because std::get below would throw on
        // another alternative.
        ASSERT_TRUE(std::holds_alternative<AXUIElement>(focused));
        AXValue subrole;
        EXPECT_EQ(AXUIElementCopyAttributeValue(std::get<AXUIElement>(focused), kAXSubroleAttribute, subrole), AXError::success);
        EXPECT_EQ(std::get<std::string>(subrole), *k.subrole);
    }
}

// A program learns of a trust change whichever way it was made: every program
// trusted at once, or its own switch in System Settings' Accessibility list.
// A change to what already holds tells nothing.
TEST_F(KeyboardSim, EveryWayOfChangingTheTrustTellsTheWatchingProgram) {
    int told = 0;
    AX::TrustChangeObserver observer([&] { ++told; });
    const std::string app = "com.example.watcher";
    struct Step {
        const char* what;
        std::function<void()> change;
        bool trusted;
        int tells;
    };
    // The order matters, as each step starts from the trust the one before it left: "trusted
    // again" tells nothing only because the first step already gave trust, and the switch goes off
    // only after it went on.
    const std::vector<Step> steps = {
        {"every program trusted", [] { KB::setTrusted(true); }, true, 1},
        {"trusted again", [] { KB::setTrusted(true); }, true, 0},
        {"every program untrusted", [] { KB::setTrusted(false); }, false, 1},
        {"its switch on", [&] { SystemSettings::setAccessibility(app, true); }, true, 1},
        {"its switch off", [&] { SystemSettings::setAccessibility(app, false); }, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // `told` runs on across the steps, so each one is judged by the difference: after "trusted
        // again" it is still 1, and 1 - 1 gives the expected 0.
        const int before = told;
        step.change();
        settle();
        EXPECT_EQ(told - before, step.tells);
        const auto state = Sim::snapshot();
        ASSERT_TRUE(state);
        EXPECT_EQ(AX::trustedIn(*state, app), step.trusted);
    }
}

// The commands act on one machine in turn, and status must show their combined effect. Unknown key
// and focus names exit with 2 and leave no mark: the typed text is just "H", and the media key
// types nothing.
TEST_F(KeyboardSim, TheCommandLineDrivesTheKeyboardAndStatusShowsIt) {
    EXPECT_EQ(SimTest::runSim("accessibility trust").first, 0);
    EXPECT_EQ(SimTest::runSim("key caps-lock").first, 0);
    EXPECT_EQ(SimTest::runSim("key press h --shift").first, 0);
    EXPECT_EQ(SimTest::runSim("key media volume-up").first, 0);
    EXPECT_EQ(SimTest::runSim("key press nonsense").first, 2);
    EXPECT_EQ(SimTest::runSim("focus sideways").first, 2);
    auto [status, text] = SimTest::runSim("status");
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("keyboard: caps lock on (light on)"), std::string::npos) << text;
    EXPECT_NE(text.find("accessibility: programs trusted; secure input off"), std::string::npos) << text;
    EXPECT_NE(text.find("event taps: none"), std::string::npos) << text;
    EXPECT_NE(text.find("typed \"H\""), std::string::npos) << text;
    EXPECT_EQ(SimTest::runSim("caps-lock off").first, 0);
    EXPECT_FALSE(KB::capsLock(Sim::snapshot()->sections["keyboard"]));
    EXPECT_NE(SimTest::runSim("fail list").second.find("hidSystem.open"), std::string::npos);
}

}  // namespace
