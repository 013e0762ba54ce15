// Quiet Close with the real program on a temporary simulated Mac: a Mac
// muted at an armed close whose application is killed gets its sound back
// at the next launch.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"

namespace {

class QuietCloseEndToEnd : public RealAppTest {
protected:
    static bool muted() {
        auto d = AudioSim::device("BuiltInSpeakerDevice");
        return d && d->mute == 1u;
    }
    Descendants descendants_;
};

TEST_F(QuietCloseEndToEnd, AKillWhileMutedIsRestoredAtTheNextLaunch) {
    Preferences::Defaults::standard()->set("quietCloseEnabled", true);
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    int signal = 0;
    ASSERT_TRUE(armByLink());
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    ASSERT_TRUE(eventually([] { return muted(); })) << logText();
    ASSERT_EQ(kill(app, SIGKILL), 0);
    waitExit(app, signal);
    EXPECT_TRUE(muted()) << "nobody unmutes a dead application's mute";

    // Whatever relaunched it (the watchdog) or the user: the next launch hands it back.
    if (!eventually([] { return !muted(); }, std::chrono::seconds(3))) launch();
    EXPECT_TRUE(eventually([] { return !muted(); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("quiet close: restored output (launch recovery)"); })) << logText();
}

}  // namespace
