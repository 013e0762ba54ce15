// Quiet Close against a sound system of the test's own: what is muted at a
// close, what is handed back and when, and what is never touched.

#include "Quillmoor/Modules/SleepPower/QuietClose/QuietClose.h"
#include "Quillmoor/Modules/SleepPower/QuietClose/QuietCloseRuntime.h"

#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A sound system held in maps, so a test can change the output, make a device unreadable or make
// its writes fail between two calls. A device that is not in `muted` does not exist: its mute
// reads as nothing and writing it fails.
class FakeAudio final : public QuietCloseAudio {
public:
    std::optional<std::string> defaultOutputUID() override { return defaultOutput; }
    std::optional<std::string> builtInSpeakersUID() override { return speakers; }
    std::optional<bool> isMuted(const std::string& uid) override {
        if (unreadable.count(uid)) return std::nullopt;
        auto it = muted.find(uid);
        if (it == muted.end()) return std::nullopt;
        return it->second;
    }
    bool setMuted(bool m, const std::string& uid) override {
        // Noted before the failure check, so `writes` lists attempts, including those that change
        // nothing.
        writes.push_back(uid + (m ? " mute" : " unmute"));
        if (failingWrites.count(uid) || !muted.count(uid)) return false;
        muted[uid] = m;
        return true;
    }
    std::optional<std::string> defaultOutput = "Speakers";
    std::optional<std::string> speakers = "Speakers";
    std::map<std::string, bool> muted{{"Speakers", false}, {"Phones", false}};
    std::set<std::string> unreadable, failingWrites;
    std::vector<std::string> writes;
};

// Each test drives one controller with the fake sound system, preferences in a temporary home and
// a loop whose time moves only by advance(). The log lines are collected because they show whether
// a mute or a hand-back really took place.
class QuietClose : public ::testing::Test {
public:
    // Also called by hand to get a fresh sound system and controller within one test. It does not
    // clear `lines` or the other preferences.
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        defaults->set(QuietCloseController::enabledKey, true);
        audio = std::make_shared<FakeAudio>();
        controller = std::make_unique<QuietCloseController>(audio, defaults, record());
    }
    std::function<void(const std::string&)> record() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Reads the stored entry by name, so an absent record comes back as nothing and not as the
    // key's default.
    std::optional<std::string> owed() { return defaults->stringForKey(QuietCloseController::mutedDeviceKey.name); }

    // Home and loop come first because members are destroyed in reverse order: the controller,
    // with its timer and preferences, goes before them.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<FakeAudio> audio;
    std::unique_ptr<QuietCloseController> controller;
    std::vector<std::string> lines;
};

TEST_F(QuietClose, MutesAtAnArmedCloseAndUnmutesAtOpen) {
    controller->lidClosed(true, 0);
    EXPECT_TRUE(audio->muted["Speakers"]);
    // The record names the device, so the unmute finds it even if the default output has changed
    // since.
    EXPECT_EQ(owed(), "Speakers");
    controller->restore("lid opened");
    EXPECT_FALSE(audio->muted["Speakers"]);
    EXPECT_FALSE(owed());
    EXPECT_EQ(lines, (std::vector<std::string>{"quiet close: muted output", "quiet close: restored output (lid opened)"}));
}

TEST_F(QuietClose, WaitsForTheLidCloseSoundAndAnOpeningCancelsTheMute) {
    controller->lidClosed(true, 1.3);
    // 1.2 seconds is short of the 1.3 asked for; the next 0.2 brings the clock to 1.4, past it.
    loop.advance(1.2);
    EXPECT_FALSE(audio->muted["Speakers"]);
    loop.advance(0.2);
    EXPECT_TRUE(audio->muted["Speakers"]);

    controller->restore("lid opened");
    controller->lidClosed(true, 1.3);
    // Opened at 0.5 of 1.3 seconds, the mute is still waiting. The 2 seconds after it run well
    // past the deadline, so a timer left alive would show as a second "muted output" line.
    loop.advance(0.5);
    controller->restore("lid opened");
    loop.advance(2);
    EXPECT_FALSE(audio->muted["Speakers"]);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "quiet close: muted output"), 1);
}

// Each case puts one obstacle in the way of the mute. Nothing may then be owed, logged or changed,
// and the opening that follows must leave the mute as it was, even where it was already on.
TEST_F(QuietClose, LeavesAloneWhatItDidNotMute) {
    struct Case {
        const char* name;
        std::function<void(QuietClose&)> arrange;
        bool armed;
    };
    const std::vector<Case> cases = {
        {"not armed", [](QuietClose&) {}, false},
        {"module off", [](QuietClose& t) { t.defaults->set(QuietCloseController::enabledKey, false); }, true},
        {"already muted", [](QuietClose& t) { t.audio->muted["Speakers"] = true; }, true},
        {"mute unreadable", [](QuietClose& t) { t.audio->unreadable.insert("Speakers"); }, true},
        {"no output", [](QuietClose& t) { t.audio->defaultOutput.reset(); }, true},
        {"speakers only with headphones in", [](QuietClose& t) {
             t.defaults->set(QuietCloseController::speakersOnlyKey, true);
             // No built-in speakers to be found stands for headphones in the jack, although there
             // still is a default output.
             t.audio->speakers.reset();
         }, true},
        {"the mute write fails", [](QuietClose& t) { t.audio->failingWrites.insert("Speakers"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Arranges first and reads afterwards, so "already muted" expects true at the end and the
        // other cases false.
        const bool wasMuted = [&] {
            c.arrange(*this);
            return audio->muted["Speakers"];
        }();
        controller->lidClosed(c.armed, 0);
        EXPECT_FALSE(owed());
        controller->restore("lid opened");
        EXPECT_EQ(audio->muted["Speakers"], wasMuted);
        // The message is evaluated only when the check fails, that is when `lines` has a first
        // element.
        EXPECT_TRUE(lines.empty()) << lines.front();
        // SetUp switches the module on again but leaves this preference, which would otherwise
        // reach the next case.
        defaults->removeObject(QuietCloseController::speakersOnlyKey.name);
    }
}

TEST_F(QuietClose, HandsBackOnceWhateverHappenedMeanwhile) {
    // The user unmuted while closed: nothing is written at the opening.
    controller->lidClosed(true, 0);
    audio->muted["Speakers"] = false;
    // Drops the mute written at the close, so that only writes made by the opening count.
    audio->writes.clear();
    controller->restore("lid opened");
    EXPECT_TRUE(audio->writes.empty());
    EXPECT_FALSE(owed());

    // A second close finds the record and leaves it.
    controller->lidClosed(true, 0);
    audio->defaultOutput = "Phones";
    controller->lidClosed(true, 0);
    // Replacing the record with "Phones" would lose the unmute still owed to "Speakers".
    EXPECT_EQ(owed(), "Speakers");
    EXPECT_FALSE(audio->muted["Phones"]);

    // Turning the module off does not cancel what is owed.
    defaults->set(QuietCloseController::enabledKey, false);
    // restore goes by the record and not by the switch; otherwise the Mac would stay silent after
    // the module is turned off.
    controller->restore("disarmed");
    EXPECT_FALSE(audio->muted["Speakers"]);
}

TEST_F(QuietClose, AFailedUnmuteIsLoggedAsAFailureNotAsRestored) {
    controller->lidClosed(true, 0);
    // Set only after the close, so the mute succeeds and just the unmute fails.
    audio->failingWrites.insert("Speakers");
    controller->restore("lid opened");
    EXPECT_TRUE(audio->muted["Speakers"]);
    EXPECT_EQ(lines.back(), "quiet close: unmute FAILED (lid opened); the output stays muted");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "quiet close: restored output (lid opened)"), 0);
}

TEST_F(QuietClose, AnUnmuteOwedByACrashedRunIsSettledAtLaunch) {
    controller->lidClosed(true, 0);
    // Destroying the controller must leave both the mute and its record in place, or the next one
    // would have nothing to restore.
    controller.reset();  // the run dies with the unmute owed
    QuietCloseController next(audio, defaults, record());
    next.restore("launch recovery");
    EXPECT_FALSE(audio->muted["Speakers"]);
    EXPECT_EQ(lines.back(), "quiet close: restored output (launch recovery)");
}

// The runtime in a hub behind one that starts the close's sound: the mute
// waits for the sound plus a breath, comes at once without one, and each of
// the core's hand-backs unmutes with its reason.
TEST_F(QuietClose, AsARuntimeItWaitsForTheSoundOfTheRuntimeBeforeItAndHandsBackAtTheCoresSteps) {
    class SoundStarter final : public ModuleRuntime {
    public:
        void lidEdgeStep(LidEdgeStep& step) override {
            // The length goes into the step itself, which the hub passes on to the runtime behind
            // this one.
            if (step.armed) step.soundPlaysFor = playsFor;
        }
        std::optional<double> playsFor;
    };
    auto sound = std::make_shared<SoundStarter>();
    auto quiet = std::make_shared<QuietCloseRuntime>(audio, defaults, record());
    // The order of the list is the point: with `quiet` first, it would read the step before the
    // length is in it.
    ModuleRuntimeHub hub({sound, quiet}, [] { return false; }, {});
    const auto close = [&](bool armed) {
        LidEdgeStep closing{.phase = LidEdgeStep::Phase::closing, .armed = armed};
        hub.step(closing);
    };

    struct Row {
        const char* name;
        std::optional<double> playsFor;
        // The sound's length plus the 0.1 breath: 1.2 gives 1.3, and a length of 0.0 still gives
        // 0.1. Only a missing length gives 0 and so a mute within the step.
        double mutedAfter;  // seconds
        const char* reason;
    };
    const Row rows[] = {
        {"a sound still playing", 1.2, 1.3, "lid opened"},
        {"a sound that did not play", 0.0, 0.1, "disarmed"},
        {"no sound for this close", std::nullopt, 0.0, "quit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row then compares its whole log, one mute and one hand-back, without lines from the
        // row before.
        lines.clear();
        sound->playsFor = row.playsFor;
        close(true);
        if (row.mutedAfter > 0) {
            EXPECT_TRUE(quiet->hasPendingMute());
            // Looks 0.05 before the due time and again 0.05 after it, which leaves room for
            // rounding in the sums.
            loop.advance(row.mutedAfter - 0.05);
            EXPECT_FALSE(audio->muted["Speakers"]);
            loop.advance(0.1);
        }
        EXPECT_TRUE(audio->muted["Speakers"]);
        HandBackStep handBack{.reason = row.reason};
        hub.step(handBack);
        EXPECT_FALSE(audio->muted["Speakers"]);
        EXPECT_EQ(lines, (std::vector<std::string>{"quiet close: muted output",
                                                   std::string("quiet close: restored output (") + row.reason + ")"}));
    }

    // A disarmed close does nothing, however long a sound would play.
    sound->playsFor = 1.0;
    close(false);
    // Checked along with the mute, since a timer wrongly started here would not have muted
    // anything yet.
    EXPECT_FALSE(quiet->hasPendingMute());
    EXPECT_FALSE(audio->muted["Speakers"]);
}

// The live sound access on the simulated Mac.
TEST(QuietCloseLiveAudio, FindsTheBuiltInSpeakersAndMutesThem) {
    TempHome home;
    CoreAudioOutput audio;
    EXPECT_EQ(audio.defaultOutputUID(), "BuiltInSpeakerDevice");
    EXPECT_EQ(audio.builtInSpeakersUID(), "BuiltInSpeakerDevice");
    // Compared with false, so a mute that cannot be read fails here as well.
    EXPECT_EQ(audio.isMuted("BuiltInSpeakerDevice"), false);
    EXPECT_TRUE(audio.setMuted(true, "BuiltInSpeakerDevice"));
    EXPECT_EQ(AudioSim::device("BuiltInSpeakerDevice")->mute, 1u);
    // Here the optional itself is tested: an unknown device gives nothing, not "not muted".
    EXPECT_FALSE(audio.isMuted("Nothing"));

    // Headphones in the jack: the built-in output is skipped.
    AudioSim::setDataSource("BuiltInSpeakerDevice", "hdpn");
    EXPECT_FALSE(audio.builtInSpeakersUID());
    // An unknown source makes it the fallback.
    AudioSim::setDataSource("BuiltInSpeakerDevice", std::nullopt);
    EXPECT_EQ(audio.builtInSpeakersUID(), "BuiltInSpeakerDevice");
    // The device is still muted from above, so the refused unmute has something to change and must
    // report false.
    AudioSim::setFailing("BuiltInSpeakerDevice", true, "mute", true);
    EXPECT_FALSE(audio.setMuted(false, "BuiltInSpeakerDevice"));
}

}  // namespace
