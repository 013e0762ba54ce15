// The Sleep Timer on a virtual clock with a sound device, a sleep request and
// a restore journal of the test's own.

#include "Quillmoor/Modules/SleepPower/SleepTimer/SleepTimerRuntime.h"

#include "Platform/Audio/CoreAudio.h"
#include "Platform/Audio/tests/AudioDevices.h"
#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/Sim/Machine.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerHost.h"

#include <QAction>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using Levels = std::vector<OutputVolumeLevel>;

// Keeps the sound devices in a map that tests edit directly, which plays the part of the user
// moving a slider or unplugging a device. Reads and writes of a device not in the map fail.
class FakeVolume final : public OutputVolumeControl {
public:
    std::optional<std::string> defaultOutputDeviceUID() override { return defaultUID; }
    std::optional<Levels> levels(const std::string& uid) override {
        auto it = devices.find(uid);
        if (it == devices.end()) return std::nullopt;
        return it->second;
    }
    bool setLevels(const Levels& levels, const std::string& uid) override {
        auto it = devices.find(uid);
        if (it == devices.end() || failWrites) return false;
        it->second = levels;
        // Notes the first element's level for each successful write; -1 marks an empty list, since
        // no real scalar is negative.
        written.push_back(levels.empty() ? -1 : levels[0].scalar);
        return true;
    }
    // Keeps the callback and hands back a null watch, so nothing fires by itself: a test edits the
    // map and then calls watcher().
    std::shared_ptr<CoreAudioDeviceWatch> watchDevices(std::function<void()> onChange) override {
        watcher = onChange;
        ++watches;
        return std::shared_ptr<CoreAudioDeviceWatch>(nullptr);
    }
    std::optional<std::string> defaultUID = "Speakers";
    std::map<std::string, Levels> devices{{"Speakers", {{0, 0.8f}}}};
    bool failWrites = false;
    std::vector<float> written;
    std::function<void()> watcher;
    int watches = 0;
};

// Counts requests and answers with a preset result. It puts nothing to sleep, so a test that wants
// a sleep calls willSleep and didWake on the runtime itself.
struct FakeSleep final : SleepRequesting {
    bool requestSleep() override {
        ++requests;
        return accepted;
    }
    bool accepted = true;
    int requests = 0;
};

// One scheduled action, due at an absolute time on the fixture's clock t. The cancelled flag is
// shared with the Ticker handed to the runtime.
struct Pending {
    double due;
    std::function<void()> action;
    std::shared_ptr<bool> cancelled;
};

// Cancelling only sets the shared flag and leaves the pending list alone, so it may be done from
// inside an action that advance() is running. The dead entry is dropped later.
class Ticker final : public SleepTimerTicker {
public:
    explicit Ticker(std::shared_ptr<bool> flag) : flag_(std::move(flag)) {}
    void cancel() override { *flag_ = true; }

private:
    std::shared_ptr<bool> flag_;
};

class SleepTimer : public ::testing::Test {
public:
    // Also called a second time within a test to get a new host, volume, sleep and runtime. The
    // clocks, pending actions, log lines and notices are not reset by it. The environment copies
    // the shared pointers, so it has to be built after they are set, and replacing a fake later
    // does not reach an existing runtime.
    void SetUp() override {
        ensureQtApplication();  // the menu row is a QAction
        defaults = Preferences::Defaults::standard();
        defaults->set(SleepTimerRuntime::enabledKey, true);
        journal = RestoreJournal::make(defaults);
        host = std::make_shared<SleepPowerHost>();
        host->armed = false;
        volume = std::make_shared<FakeVolume>();
        sleep = std::make_shared<FakeSleep>();
        runtime = SleepTimerRuntime::make(host, environment());
        runtime->start(false);
    }

    SleepTimerRuntime::Environment environment() {
        SleepTimerRuntime::Environment env;
        env.now = [this] { return t; };
        // The middle reading stands still while advance() runs with asleep set; the other two keep
        // moving. That gap is how the runtime can tell that the Mac slept.
        env.clocks = [this] { return SleepAfterDisarmWatch::Clocks{t, awake, t}; };
        env.schedule = [this](double delay, std::function<void()> action) -> std::shared_ptr<SleepTimerTicker> {
            auto flag = std::make_shared<bool>(false);
            // The floor of 0.05 s makes time move on with every rescheduling. With a delay of 0,
            // an action that schedules itself again would stay due at the same moment and
            // advance() would never finish.
            pending.push_back({t + std::max(delay, 0.05), std::move(action), flag});
            return std::make_shared<Ticker>(flag);
        };
        env.later = [this](std::function<void()> work) { laterQueue.push_back(std::move(work)); };
        env.volume = volume;
        env.sleep = sleep;
        env.journal = journal;
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        env.sleepDisabled = [] { return false; };
        env.postStillAwake = [this](const std::string& message) { notices.push_back(message); };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        // Read through the fixture when called, so a test may fill in blockers after the runtime
        // has been made.
        env.sleepBlockers = [this] { return blockers; };
        env.localeIdentifier = [] { return std::string("en_US"); };
        env.externalDisplay = [] { return false; };
        return env;
    }

    // Runs put-off work until none is left, including work queued by the work itself. Each item is
    // taken off the queue before it runs, because running it may grow the vector.
    void drainLater() {
        while (!laterQueue.empty()) {
            auto work = std::move(laterQueue.front());
            laterQueue.erase(laterQueue.begin());
            work();
        }
    }

    // Moves both clocks (awake too unless `asleep`) and fires what is due.
    void advance(double seconds, bool asleep = false) {
        const double end = t + seconds;
        for (;;) {
            drainLater();
            // Sorts live entries before cancelled ones and then by due time. If the smallest entry
            // is cancelled, no live one is left and the loop can stop.
            auto next = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
                return *a.cancelled != *b.cancelled ? !*a.cancelled : a.due < b.due;
            });
            // The small allowance lets an action due exactly at the end still fire when adding up
            // delays has left it a rounding error late.
            if (next == pending.end() || *next->cancelled || next->due > end + 1e-9) break;
            const double step = next->due - t;
            // The clocks move to the due time before the action runs, so it reads the moment it
            // was scheduled for and anything it schedules counts from there.
            t = next->due;
            if (!asleep) awake += step;
            // Moved out and erased before the call: the action may add to pending, which could
            // invalidate the iterator.
            auto action = std::move(next->action);
            pending.erase(next);
            action();
        }
        // Covers the stretch after the last action. With actions at 60 and 120 in a 150 s advance,
        // the last 30 s are added here.
        if (!asleep) awake += end - t;
        t = end;
        drainLater();
        std::erase_if(pending, [](const Pending& p) { return *p.cancelled; });
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Needs the device to be in the map: operator[] would otherwise insert an empty list, and its
    // element 0 does not exist.
    float speakers() { return volume->devices["Speakers"][0].scalar; }

    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<SleepPowerHost> host;
    std::shared_ptr<FakeVolume> volume;
    std::shared_ptr<FakeSleep> sleep;
    std::shared_ptr<SleepTimerRuntime> runtime;
    std::vector<Pending> pending;
    std::vector<std::function<void()>> laterQueue;
    std::vector<std::string> lines, notices;
    std::vector<BagCheckAssertion> blockers;
    double t = 1000, awake = 500;
};

TEST(SleepTimerMath, TickDelaysFadeFactorsAndMinutes) {
    struct Tick {
        double remaining, delay;
    };
    // Above 60 s the delay runs to the next whole minute left: 1799.5 waits 59.5 to reach 1740,
    // and 90 waits 30 to reach 60. From 60 s down it is one second, or what remains if that is
    // less.
    for (auto [remaining, delay] : std::vector<Tick>{{1800, 60}, {1799.5, 59.5}, {90, 30}, {61, 1}, {60, 1}, {0.4, 0.4}, {0, 0}})
        EXPECT_DOUBLE_EQ(sleepTimerTickDelay(remaining), delay) << remaining;
    struct Fade {
        double remaining, factor;
    };
    // A step begins exactly on its boundary: 45.5 s left is still full volume, 45 is already 0.75.
    // The last quarter holds until the time is up, and a late tick with a negative remainder gives
    // silence.
    for (auto [remaining, factor] : std::vector<Fade>{{60, 1}, {45.5, 1}, {45, 0.75}, {30, 0.5}, {15, 0.25}, {0.1, 0.25}, {0, 0}, {-3, 0}})
        EXPECT_DOUBLE_EQ(sleepTimerFadeFactor(remaining), factor) << remaining;
    TempHome home;
    auto d = Preferences::Defaults::standard();
    // An unset value gives 30 minutes; stored values are held within 5 to 240, so 2 becomes 5 and
    // 500 becomes 240.
    EXPECT_EQ(sleepTimerMinutes(*d), 30);
    d->set(SleepTimerRuntime::minutesKey, std::int64_t{2});
    EXPECT_EQ(sleepTimerMinutes(*d), 5);
    d->set(SleepTimerRuntime::minutesKey, std::int64_t{500});
    EXPECT_EQ(sleepTimerMinutes(*d), 240);
    // A difference of 0.001 counts as the same level and 0.0025 does not. Equal levels on
    // different elements do not match either.
    EXPECT_TRUE(sleepTimerLevelsMatch({{0, 0.5f}}, {{0, 0.501f}}));
    EXPECT_FALSE(sleepTimerLevelsMatch({{0, 0.5f}}, {{0, 0.5025f}}));
    EXPECT_FALSE(sleepTimerLevelsMatch({{1, 0.5f}}, {{2, 0.5f}}));
}

TEST_F(SleepTimer, CountsDownFadesInFourStepsAndAsksForSleep) {
    auto item = runtime->statusMenuItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text().toStdString(), "Sleep in 30 Minutes");
    item->trigger();
    EXPECT_TRUE(logged("sleep timer: started (30 min)"));
    // Fetched again after the click, then kept: the checks below read the same action, so the
    // runtime has to update its text in place.
    auto counting = runtime->statusMenuItem();
    EXPECT_EQ(counting->text().toStdString(), "Sleeping in 30 min");
    EXPECT_TRUE(counting->isChecked());
    advance(60);
    EXPECT_EQ(counting->text().toStdString(), "Sleeping in 29 min");
    advance(28 * 60);
    EXPECT_EQ(counting->text().toStdString(), "Sleeping in 1 min");
    EXPECT_TRUE(journal->contains("sleepTimer")) << "recorded at 60 s left, before any change";
    EXPECT_FLOAT_EQ(speakers(), 0.8f);
    // The extra half second puts the checks just past each step: 44.5, 29.5 and 14.5 s left, then
    // 0.5 s past the end. From 0.8 the factors 0.75, 0.5, 0.25 and 0 give 0.6, 0.4, 0.2 and 0.
    advance(15.5);
    EXPECT_FLOAT_EQ(speakers(), 0.6f);
    advance(15);
    EXPECT_FLOAT_EQ(speakers(), 0.4f);
    advance(15);
    EXPECT_FLOAT_EQ(speakers(), 0.2f);
    advance(15);
    EXPECT_FLOAT_EQ(speakers(), 0.0f);
    EXPECT_EQ(sleep->requests, 1);
    EXPECT_TRUE(logged("sleep timer: sleep requested (accepted)"));
    EXPECT_TRUE(logged("sleep timer: fading the output over 60 s"));
    // The journal follows the fade down to the last level written. The wake compares the device
    // with that level to tell whether someone has changed it since.
    EXPECT_EQ(journal->storedValue<SleepTimerOwedVolume>("sleepTimer")->faded, (Levels{{0, 0.0f}}));

    // The Mac sleeps and wakes: the volume comes back.
    runtime->willSleep(false, false, false);
    EXPECT_TRUE(logged("sleep timer: the Mac slept"));
    runtime->didWake(true);
    EXPECT_FLOAT_EQ(speakers(), 0.8f);
    EXPECT_TRUE(logged("sleep timer: volume restored (wake)"));
    EXPECT_FALSE(journal->contains("sleepTimer"));
}

// With the host armed, the end of the countdown also ends the session, once and under the timer's
// own reason, and sleep is still requested a single time.
TEST_F(SleepTimer, AnArmedSessionEndsWithTheTimerReason) {
    host->armed = true;
    runtime->startCountdown();
    advance(30 * 60);
    EXPECT_EQ(host->endings, (std::vector<std::string>{"sleepTimer"}));
    EXPECT_TRUE(logged("sleep timer: session ending ended"));
    EXPECT_EQ(sleep->requests, 1);
}

TEST_F(SleepTimer, WhatTheWakeFindsDecidesTheHandBack) {
    struct Case {
        const char* name;
        std::function<void(SleepTimer&)> whileAsleep;
        bool full;
        float after;
        const char* line;
        bool stillOwed;
    };
    // Every case starts from a finished fade, with 0.8 owed and the device at 0. An after of -1
    // means there is no device to read, and a null line means no log line is checked.
    const std::vector<Case> cases = {
        {"a full wake restores", [](SleepTimer&) {}, true, 0.8f, "sleep timer: volume restored (wake)", false},
        {"a dark wake leaves it faded", [](SleepTimer&) {}, false, 0.0f, nullptr, true},
        {"a volume the user set stays", [](SleepTimer& s) { s.volume->devices["Speakers"] = {{0, 0.3f}}; }, true, 0.3f,
         "sleep timer: volume changed since the fade (wake); left as set", false},
        {"a device that is gone stays owed", [](SleepTimer& s) { s.volume->devices.erase("Speakers"); }, true, -1,
         "sleep timer: volume NOT restored (wake); the device is gone, still owed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dark wake case leaves its entry owed, and SetUp does not remove it, so it is cleared
        // before the next case starts.
        journal->remove("sleepTimer");
        SetUp();
        runtime->startCountdown();
        advance(30 * 60);
        runtime->willSleep(false, false, false);
        c.whileAsleep(*this);
        runtime->didWake(c.full);
        if (c.after >= 0) {
            EXPECT_FLOAT_EQ(speakers(), c.after);
        }
        if (c.line) {
            // The log builds up over the cases, so this check relies on each case expecting a
            // different line.
            EXPECT_TRUE(logged(c.line)) << lines.back();
        }
        EXPECT_EQ(journal->contains("sleepTimer"), c.stillOwed);
    }
    // The gone device comes back: the watch puts the volume back.
    ASSERT_TRUE(volume->watcher);
    // Relies on the case with the gone device being the last one, as its entry is still owed. The
    // device returns at 0, the faded level, so it counts as untouched and gets 0.8 back.
    volume->devices["Speakers"] = {{0, 0.0f}};
    volume->watcher();
    EXPECT_FLOAT_EQ(speakers(), 0.8f);
    EXPECT_TRUE(logged("sleep timer: volume restored (output device back)"));
}

TEST_F(SleepTimer, TheUserOrTheDeviceStopsAFade) {
    runtime->startCountdown();
    advance(29 * 60 + 20);
    EXPECT_FLOAT_EQ(speakers(), 0.6f);
    volume->devices["Speakers"] = {{0, 0.6f + 0.001f}};
    advance(15);
    EXPECT_FLOAT_EQ(speakers(), 0.4f) << "a change within 0.002 is not the user's";
    // With 25 s left the fade had written 0.4. The next step, at 15 s left, finds 0.55 instead,
    // stops and drops the entry, because the user's level now stands.
    volume->devices["Speakers"] = {{0, 0.55f}};
    advance(15);
    EXPECT_TRUE(logged("sleep timer: volume changed during the fade; fade stopped, level left as set"));
    EXPECT_FLOAT_EQ(speakers(), 0.55f);
    EXPECT_FALSE(journal->contains("sleepTimer"));

    runtime->cancel("turned off");
    // Without this the checks below could be met by lines from the first fade.
    lines.clear();
    runtime->startCountdown();
    advance(29 * 60 + 20);
    // This fade started from 0.55, so that is what the speakers get back, even though they are no
    // longer the default output.
    volume->defaultUID = "Phones";
    advance(15);
    EXPECT_TRUE(logged("sleep timer: default output changed during the fade; fade stopped"));
    EXPECT_TRUE(logged("sleep timer: volume restored (output changed)"));
    EXPECT_FLOAT_EQ(speakers(), 0.55f) << "the level saved before this fade";
}

TEST_F(SleepTimer, CancellingPutsTheVolumeBack) {
    runtime->startCountdown();
    advance(29 * 60 + 20);
    // While a countdown runs, choosing the row cancels it. At 40 s left the level is 0.6, so there
    // is a change to undo.
    runtime->chooseFromMenu();
    EXPECT_TRUE(logged("sleep timer: volume restored (turned off)"));
    EXPECT_TRUE(logged("sleep timer: cancelled (turned off)"));
    EXPECT_FLOAT_EQ(speakers(), 0.8f);

    runtime->startCountdown();
    defaults->set(SleepTimerRuntime::enabledKey, false);
    runtime->cancel("module off");
    EXPECT_TRUE(logged("sleep timer: cancelled (module off)"));
    EXPECT_FALSE(runtime->statusMenuItem()) << "no row while the module is off";
}

TEST_F(SleepTimer, AMissedWillSleepEndsTheCountdown) {
    runtime->startCountdown();
    advance(60);
    // Time passes but the awake clock does not, and willSleep is never called. The next tick has
    // to find the sleep from the difference between the clocks.
    advance(120, /*asleep=*/true);
    EXPECT_TRUE(logged("sleep timer: the Mac slept before the timer ended (missed will-sleep)"));
    advance(60 * 60);
    EXPECT_EQ(sleep->requests, 0) << "no countdown left to end";
}

TEST_F(SleepTimer, AMacThatStaysAwakeIsReported) {
    blockers = {{42, "Render", "PreventSystemSleep"}};
    sleep->accepted = false;
    runtime->startCountdown();
    advance(30 * 60);
    EXPECT_TRUE(logged("sleep timer: sleep requested (refused)"));
    advance(30);
    EXPECT_TRUE(logged("sleep timer: the Mac did not sleep (Render)"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Render"), std::string::npos);
    EXPECT_TRUE(logged("sleep timer: volume stays faded while the Mac is awake"));

    // The same refused sleep again, but with a restoration pending on the host: the reason is
    // logged and the notice count stays at 1.
    host->restorePending = true;
    runtime->startCountdown();
    advance(30 * 60 + 30);
    EXPECT_TRUE(logged("sleep timer: kernel restoration pending; no notice"));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(SleepTimer, AnEntryLeftByACrashIsReplayedAtLaunch) {
    struct Case {
        const char* name;
        Levels onDevice;
        float after;
        bool settled;
    };
    // The entry says 0.8 was faded to 0.2. Finding 0.2 means nobody touched it, so 0.8 is written;
    // finding 0.5 means the user did, so it stays. Both settle the debt.
    const std::vector<Case> cases = {
        {"the faded level is still there", {{0, 0.2f}}, 0.8f, true},
        {"the user changed it", {{0, 0.5f}}, 0.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volume->devices["Speakers"] = c.onDevice;
        const SleepTimerOwedVolume entry{{"Speakers", {{0, 0.8f}}}, {{0, 0.2f}}};
        EXPECT_EQ(runtime->restoreFromJournal(entry), c.settled);
        EXPECT_FLOAT_EQ(speakers(), c.after);
    }
    volume->devices.erase("Speakers");
    EXPECT_FALSE(runtime->restoreFromJournal({{"Speakers", {{0, 0.8f}}}, {{0, 0.2f}}}));
    // One watch in total: the two settled entries above did not start any, and the missing device
    // did.
    EXPECT_EQ(volume->watches, 1);
    // Still owed: the level comes back with the device.
    volume->devices["Speakers"] = {{0, 0.2f}};
    volume->watcher();
    EXPECT_FLOAT_EQ(speakers(), 0.8f);
    EXPECT_TRUE(logged("sleep timer: volume restored (output device back)"));
}

TEST_F(SleepTimer, AWatchTheSoundSystemRefusesIsLoggedAndTriedAgain) {
    // The simulated Mac's own sound devices, where the owed device is unplugged.
    auto env = environment();
    // Replaces the fake with the CoreAudio-backed control, and needs a new runtime because the one
    // from SetUp holds the fake.
    env.volume = std::make_shared<CoreAudioOutputVolume>();
    runtime = SleepTimerRuntime::make(host, env);
    runtime->start(false);
    ASSERT_EQ(Sim::Control::injectFailure("audio.listen", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(runtime->restoreFromJournal({{"Phones", {{0, 0.8f}}}, {{0, 0.2f}}}));
    EXPECT_TRUE(logged("sleep timer: cannot follow the output devices (2003329396); still owed"));

    // The next restore that misses the device follows the devices, and hears it come back.
    runtime->didWake(true);
    // The failed watch did not lose the debt: this wake looks for the device again and starts
    // following the devices, without which plugging in the phones would go unheard.
    EXPECT_TRUE(logged("sleep timer: volume NOT restored (wake); the device is gone, still owed"));
    ASSERT_NO_FATAL_FAILURE(plugInPhones(loop));
    EXPECT_TRUE(logged("sleep timer: volume restored (output device back)"));
    EXPECT_FLOAT_EQ(AudioSim::device("Phones")->volumes[0].scalar, 0.8f);
    // Nothing here calls advance(), so work the runtime has put off is run by hand.
    drainLater();
}

}  // namespace

TEST(SystemSleepRequest, ARequestThatFailsSaysWhy) {
    TempHome home;
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool accepted;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"accepted", [] {}, true, {}},
        {"no connection", [] { Sim::Control::injectFailure("sleepRequest.connect", std::nullopt, 1); }, false,
         {"sleep request: no power management connection"}},
        {"refused", [] { SleepRequestSim::set({SleepRequestSim::Mode::refuse, IOKit::kIOReturnNotPermitted}); }, false,
         {"sleep request: refused (" + std::to_string(static_cast<std::int32_t>(IOKit::kIOReturnNotPermitted)) + ")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accepted case leaves the simulated Mac asleep, and the last check needs each case to
        // start awake. The request mode is likewise reset before the case sets its own failure.
        Sim::Control::wake(true);
        SleepRequestSim::set({});
        c.setUp();
        std::vector<std::string> lines;
        SystemSleepRequest request;
        request.log = [&](const std::string& line) { lines.push_back(line); };
        EXPECT_EQ(request.requestSleep(), c.accepted);
        EXPECT_EQ(lines, c.lines);
        // Sleep must follow exactly when the request was accepted, so a failure that still put the
        // Mac to sleep would be caught too.
        EXPECT_EQ(Sim::snapshot()->phase == Sim::PowerPhase::asleep, c.accepted);
    }
}
