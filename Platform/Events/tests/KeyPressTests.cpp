// The simulated keyboard's key presses: typed with `quillmoor-sim press`,
// heard by observers, swallowed by its failure point, shown in the status.

#include "Platform/Events/KeyPress.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

using SimTest::SimMacTest;

namespace {

// Runs the whole route in one session, so the later counts build on the earlier presses.
TEST_F(SimMacTest, KeyPressesReachObserversAndTheStatusAndCanBeSwallowed) {
    std::vector<Events::Key> heard;
    Events::KeyPressObserver observer(nullptr, [&](const Events::Key& key) { heard.push_back(key); });

    // Each row gives the arguments, the expected exit status and a part of the output. The four
    // bad commands must not count as presses, which is why the last row expects 3.
    const std::pair<const char*, std::pair<int, const char*>> cases[] = {
        {"press return", {0, "return pressed"}},
        {"press escape", {0, "escape pressed"}},
        {"press command-f", {0, "command-f pressed"}},
        {"press", {2, "press needs one key"}},
        {"press f13", {2, "press does not know 'f13'"}},
        {"press command-", {2, "press does not know 'command-'"}},
        {"press command-command-q", {2, "press does not know"}},
        {"status", {0, "3 key press(es), last command-f"}},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args);
        auto [status, output] = SimTest::runSim(args);
        EXPECT_EQ(status, expected.first) << output;
        EXPECT_NE(output.find(expected.second), std::string::npos) << output;
    }
    // The observer's events are pending until this call, so `heard` is checked only after it.
    Sim::deliverPendingEvents();
    EXPECT_EQ(heard, (std::vector<Events::Key>{Events::Key::returnKey, Events::Key::escape, Events::Key::letterKey('f', true)}));

    // The failure is injected for one use: the space press takes it and is swallowed, and the tab
    // press after it goes through.
    ASSERT_EQ(Sim::Control::injectFailure("events.keyPress", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(Events::postKeyPress(Events::Key::space));
    EXPECT_TRUE(Events::postKeyPress(Events::Key::tab));
    Sim::deliverPendingEvents();
    EXPECT_EQ(heard.back(), Events::Key::tab);
    // Three presses from the table plus tab; space must be missing.
    EXPECT_EQ(heard.size(), 4u);
}

TEST(KeyNames, RoundTrip) {
    using Events::Key;
    // Covers the named keys, both ends of the letter range, and Command with a letter and with the
    // comma.
    for (const Key& key : {Key::returnKey, Key::escape, Key::tab, Key::space, Key{Key::Code::comma}, Key{Key::Code::comma, 0, true},
                           Key::letterKey('a'), Key::letterKey('z', true)})
        EXPECT_EQ(Events::keyNamed(Events::keyName(key)), key) << Events::keyName(key);
    // Names are case-sensitive, a letter must stand alone, and "command" without its hyphen is not
    // a prefix.
    for (const char* unknown : {"Return", "A", "command-F", "ab", "command", "option-f", "1"})
        EXPECT_EQ(Events::keyNamed(unknown), std::nullopt) << unknown;
}

}  // namespace
