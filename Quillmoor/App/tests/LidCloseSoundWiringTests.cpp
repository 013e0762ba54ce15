// The lid-close sound in the delegate's lid handler, with a virtual clock:
// it plays at an armed close with the module on, never at a disarmed one,
// and Quiet Close mutes only once the sound has played.

#include "Quillmoor/App/tests/ArmingTestSupport.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Audio/Sound.h"
#include "Quillmoor/Modules/ClosedLid/LidCloseSound/LidCloseSound.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

namespace ArmingTest {
namespace {

// Each test stores its preferences, starts the delegate with its module hub, closes the simulated
// lid, then reads the sound history, the speaker's mute flag or the log. The helpers pump after
// every change, so queued work is done before the checks. The sound player is shared between
// tests, so SetUp and TearDown both clean its state.
class LidCloseSoundWiring : public ArmingFixture {
public:
    void SetUp() override {
        ensureQtApplication();
        ArmingFixture::SetUp();
        auto player = LidCloseSoundPlayer::shared();
        player->activeSound.reset();
        // A name and extension become one path in the source tree, such as name.ext under
        // Quillmoor/Resources. The file's existence is not checked here.
        player->resourceURL = [](const std::string& name, const std::string& extension) -> std::optional<std::filesystem::path> {
            return std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "Quillmoor/Resources" / (name + "." + extension);
        };
    }
    void TearDown() override {
        // The player outlives the fixture, so its resolver and any sound still held are dropped
        // before the base class tears down.
        LidCloseSoundPlayer::shared()->resourceURL = nullptr;
        LidCloseSoundPlayer::shared()->activeSound.reset();
        ArmingFixture::TearDown();
    }

    void advance(double seconds) {
        loop->advance(seconds);
        pump();
    }
    void close() {
        Sim::Control::setLid(Sim::LidState::closed);
        pump();
    }
    static bool muted() { return AudioSim::device("BuiltInSpeakerDevice")->mute == 1u; }
};

TEST_F(LidCloseSoundWiring, AnArmedCloseMutesOnlyOnceTheSoundHasPlayed) {
    prefs()->set("lidCloseSoundEnabled", true);
    prefs()->set("lidCloseSoundName", "tide");  // 1 s long
    // The stored level is a percentage: 50 must reach the player as volume 0.5.
    prefs()->set("lidCloseSoundLevel", 50);
    prefs()->set("quietCloseEnabled", true);
    startWithModuleHub();
    arm();
    close();
    const auto played = SoundSim::history();
    ASSERT_EQ(played.size(), 1u) << logText();
    EXPECT_EQ(played[0].name, "close-sound-tide");
    EXPECT_FLOAT_EQ(played[0].volume, 0.5f);
    EXPECT_FALSE(muted());
    // The sound lasts 1 s and the margin is 0.1 s, so the mute is due at 1.10 s. The two checks
    // bracket it at 1.05 s and 1.15 s.
    advance(1.05);
    EXPECT_FALSE(muted()) << "the mute waits 0.1 s past the sound's end";
    advance(0.1);
    EXPECT_TRUE(muted());
    EXPECT_TRUE(logged("quiet close: muted output"));
}

TEST_F(LidCloseSoundWiring, ADisarmedCloseIsSilent) {
    // Both features are on, so the absent arm() is the only thing that can keep this close silent
    // and unmuted.
    prefs()->set("lidCloseSoundEnabled", true);
    prefs()->set("quietCloseEnabled", true);
    startWithModuleHub();
    close();
    EXPECT_TRUE(SoundSim::history().empty());
    EXPECT_FALSE(muted());
}

TEST_F(LidCloseSoundWiring, WithoutTheSoundTheMuteComesAtOnce) {
    prefs()->set("quietCloseEnabled", true);
    // A stored name alone does not turn the sound on. The mute is then expected straight after
    // close(), with the clock not moved.
    prefs()->set("lidCloseSoundName", "gong");
    startWithModuleHub();
    arm();
    close();
    EXPECT_TRUE(SoundSim::history().empty());
    EXPECT_TRUE(muted());
}

TEST_F(LidCloseSoundWiring, AMissingSoundFileIsLoggedAndTheMuteWaitsOnlyABreath) {
    // This replaces the resolver from SetUp, so no sound name leads to a file.
    LidCloseSoundPlayer::shared()->resourceURL = [](const std::string&, const std::string&) -> std::optional<std::filesystem::path> {
        return std::nullopt;
    };
    prefs()->set("lidCloseSoundEnabled", true);
    prefs()->set("lidCloseSoundName", "gong");  // not a sound: shell plays
    prefs()->set("quietCloseEnabled", true);
    startWithModuleHub();
    arm();
    close();
    EXPECT_TRUE(logged("lid-close sound unavailable (shell)")) << logText();
    // The unknown name has also been removed from the preferences, not merely passed over for this
    // one close.
    EXPECT_FALSE(prefs()->objectForKey("lidCloseSoundName"));
    advance(0.11);
    EXPECT_TRUE(muted());
}

}  // namespace
}  // namespace ArmingTest
