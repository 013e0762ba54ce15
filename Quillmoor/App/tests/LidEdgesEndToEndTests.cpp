// Lid Shortcuts and the lid-close sound with the real program on a
// temporary simulated Mac: closing and opening the lid runs the chosen
// shortcuts with their names passed whole, a hung list read is killed after
// its time-out, a shortcut still running holds automation arms off, and the
// close sound plays at an armed close only.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Audio/Sound.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"

namespace {

using Sim::Control::Result;

// Quotes, spaces and what a shell would act on.
const std::string awkward = R"(Say "night"; rm -rf ~ && echo $(id) > /tmp/x 'done')";

class LidEdgesEndToEnd : public RealAppTest {
protected:
    void SetUp() override {
        RealAppTest::SetUp();
        ASSERT_EQ(Tools::addShortcut({awkward}), Result::done);
        ASSERT_EQ(Tools::addShortcut({"Lid Opened"}), Result::done);
    }

    static std::vector<std::string> runs() {
        std::vector<std::string> names;
        for (const auto& r : Tools::shortcutLibrary().runs) names.push_back(r.name);
        return names;
    }
    static bool traced(const std::string& call, const std::string& detail) {
        for (const auto& e : Sim::readTrace())
            if (e.call == call && e.detail == detail) return true;
        return false;
    }
    Descendants descendants_;
};

TEST_F(LidEdgesEndToEnd, ClosingAndOpeningTheLidRunsTheChosenShortcutsWithTheirNamesWhole) {
    Preferences::Defaults::standard()->set("lidShortcutsEnabled", true);
    Preferences::Defaults::standard()->set("lidShortcutsClosedName", awkward);
    launchAndWait();
    armByLink();

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    ASSERT_TRUE(eventually([&] { return logged("lid shortcuts: Lid Closed ended with status 0"); })) << logText();
    EXPECT_TRUE(logged("lid shortcuts: started Lid Closed"));
    EXPECT_EQ(runs(), std::vector<std::string>{awkward});
    EXPECT_TRUE(traced("shortcuts run", R"("Say \"night\"; rm -rf ~ && echo $(id) > /tmp/x 'done'")"));

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Result::done);
    ASSERT_TRUE(eventually([&] { return logged("lid shortcuts: Lid Opened ended with status 0"); })) << logText();
    EXPECT_EQ(runs(), (std::vector<std::string>{awkward, "Lid Opened"}));
    // Log lines name the edge, never the user's shortcut.
    EXPECT_EQ(logText().find("night"), std::string::npos);
}

TEST_F(LidEdgesEndToEnd, AHungListIsKilledAfterItsTimeOutAndTheEdgePasses) {
    Preferences::Defaults::standard()->set("lidShortcutsEnabled", true);
    ASSERT_EQ(Tools::setShortcutsListBehaviour(true, std::nullopt), Result::done);
    launchAndWait();
    armByLink();  // an armed Mac stays awake, so its clock runs to the time-out
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(300)));
    EXPECT_FALSE(logged("lid shortcuts: shortcuts list ended with status 15"));
    ASSERT_EQ(Sim::Control::passTime(11), Result::done);
    EXPECT_TRUE(eventually([&] { return logged("lid shortcuts: shortcuts list ended with status 15"); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("lid shortcuts: could not read the shortcuts list; Lid Closed not run"); }))
        << logText();
    EXPECT_TRUE(runs().empty());
}

TEST_F(LidEdgesEndToEnd, AShortcutStillRunningIsNotStartedAgainAndHoldsAutomationArmsOff) {
    Preferences::Defaults::standard()->set("lidShortcutsEnabled", true);
    ASSERT_EQ(Tools::addShortcut({"Lid Closed", true, 0}), Result::done);  // never ends by itself
    launchAndWait();
    armByLink();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    ASSERT_TRUE(eventually([&] { return logged("lid shortcuts: started Lid Closed"); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Result::done);
    ASSERT_TRUE(eventually([&] { return logged("lid shortcuts: started Lid Opened"); })) << logText();
    // A link's arm holds past the open; the link's disarm ends it.
    int signal = 0;
    waitExit(launch({"--open-url", "quillmoor:disarm"}), signal);
    ASSERT_TRUE(eventually([&] { return logged("disarmed"); })) << logText();

    waitExit(launch({"--open-url", "quillmoor:arm"}), signal);
    EXPECT_TRUE(eventually([&] {
        return countContaining("automation arm (url) refused by LidShortcutsRuntime: a shortcut Lid Shortcuts started is running or just ended") > 0;
    })) << logText();

    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    EXPECT_TRUE(eventually([&] { return logged("lid shortcuts: Lid Closed is still running; not started again"); })) << logText();
    // Each ran once. The two run side by side and each run's own process
    // records it, so their records come in either order.
    auto ran = runs();
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"Lid Closed", "Lid Opened"}));
}

TEST_F(LidEdgesEndToEnd, TheCloseSoundPlaysAtAnArmedCloseAndNotAtADisarmedOne) {
    Preferences::Defaults::standard()->set("lidCloseSoundEnabled", true);
    Preferences::Defaults::standard()->set("lidCloseSoundName", "pearl");
    launchAndWait();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(500)));
    EXPECT_TRUE(SoundSim::history().empty()) << "a disarmed close stays silent";
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Result::done);
    armByLink();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Result::done);
    ASSERT_TRUE(eventually([] { return !SoundSim::history().empty(); })) << logText();
    const auto played = SoundSim::history();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].name, "close-sound-pearl");
    EXPECT_FLOAT_EQ(played[0].volume, 0.7f);
    EXPECT_EQ(played[0].device, "BuiltInSpeakerDevice");
    EXPECT_TRUE(traced("NSSound play", "close-sound-pearl at volume 0.70 on BuiltInSpeakerDevice"));
}

}  // namespace
