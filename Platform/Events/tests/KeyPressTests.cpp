// The simulated keyboard's key presses: typed with `quillmoor-sim press`,
// heard by observers, swallowed by its failure point, shown in the status.

#include "Platform/Events/KeyPress.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/tests/SimTestSupport.h"

using SimTest::SimMacTest;

namespace {

TEST_F(SimMacTest, KeyPressesReachObserversAndTheStatusAndCanBeSwallowed) {
    std::vector<Events::Key> heard;
    Events::KeyPressObserver observer(nullptr, [&](Events::Key key) { heard.push_back(key); });

    const std::pair<const char*, std::pair<int, const char*>> cases[] = {
        {"press return", {0, "return pressed"}},
        {"press escape", {0, "escape pressed"}},
        {"press", {2, "press needs one key"}},
        {"press f13", {2, "press does not know 'f13'"}},
        {"status", {0, "2 key press(es), last escape"}},
    };
    for (const auto& [args, expected] : cases) {
        SCOPED_TRACE(args);
        auto [status, output] = SimTest::runSim(args);
        EXPECT_EQ(status, expected.first) << output;
        EXPECT_NE(output.find(expected.second), std::string::npos) << output;
    }
    Sim::deliverPendingEvents();
    EXPECT_EQ(heard, (std::vector<Events::Key>{Events::Key::returnKey, Events::Key::escape}));

    ASSERT_EQ(Sim::Control::injectFailure("events.keyPress", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(Events::postKeyPress(Events::Key::space));
    EXPECT_TRUE(Events::postKeyPress(Events::Key::tab));
    Sim::deliverPendingEvents();
    EXPECT_EQ(heard.back(), Events::Key::tab);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(KeyNames, RoundTrip) {
    for (auto key : {Events::Key::returnKey, Events::Key::escape, Events::Key::tab, Events::Key::space})
        EXPECT_EQ(Events::keyNamed(Events::keyName(key)), key);
    EXPECT_EQ(Events::keyNamed("Return"), std::nullopt);
}

}  // namespace
