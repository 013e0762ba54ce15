// Before any Qt header: the sentence model has a member named like Qt's `slots` macro.
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleep.h"
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/EjectOnSleepArt.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/Drives/tests/FakeDriveSystem.h"
#include "Quillmoor/Modules/SleepPower/tests/SleepPowerHost.h"

#include <gtest/gtest.h>

namespace {

using R = TimeMachineReading;

// Keeps every completion until the test answers it, oldest first, so a test decides whether Time
// Machine replies before the sleep, during it or after the wake.
struct FakeProbe : TimeMachineProbing {
    std::vector<std::function<void(TimeMachineReading)>> pending;
    void read(std::function<void(TimeMachineReading)> completion) override { pending.push_back(std::move(completion)); }
    void answer(TimeMachineReading reading) {
        ASSERT_FALSE(pending.empty());
        auto completion = pending.front();
        // Taken off the list before it runs, because a completion that asks for another reading
        // appends to `pending` while it is running.
        pending.erase(pending.begin());
        completion(reading);
    }
};

const std::string idA = "0A000000-0000-4000-8000-00000000000A";
const std::string idB = "0B000000-0000-4000-8000-00000000000B";

// One runtime wired to fakes, with two drives mounted, the module on and no session. Time, the
// lid, delayed jobs, notices and log lines are plain members that a test sets or reads directly.
// The environment's callbacks capture `this`, so a Fixture must stay where it was built and not be
// copied or moved.
struct Fixture {
    // Declared first, so it is in place before the defaults are opened and is destroyed after
    // them.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::standard();
    std::shared_ptr<SleepPowerHost> host = std::make_shared<SleepPowerHost>();
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    // Borrowed: the watcher owns the fake system, so this pointer is good only while the watcher
    // lives.
    FakeSystem* system = nullptr;
    std::shared_ptr<DriveWatcher> watcher;
    double uptime = 1000;
    std::optional<bool> lid = true;
    // Delayed jobs with the seconds asked for. Nothing runs them by itself; a test calls
    // `runLater`.
    std::vector<std::pair<double, std::function<void()>>> later;
    std::vector<std::vector<std::string>> notices;
    std::vector<std::string> lines;
    EjectOnSleepRuntime::Environment env;
    std::shared_ptr<EjectOnSleepRuntime> runtime;

    Fixture() {
        auto owned = std::make_unique<FakeSystem>();
        system = owned.get();
        system->mounted = {fakeDrive("Alpha", idA), fakeDrive("Beta", idB)};
        watcher = DriveWatcher::make(std::move(owned), [] { return Time::Date{}; });
        defaults->set(EjectOnSleepRuntime::enabledKey, true);
        host->armed = false;
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        env.timeMachine = probe;
        env.notify = [this](const std::vector<std::string>& names) { notices.push_back(names); };
        env.uptime = [this] { return uptime; };
        env.after = [this](double s, std::function<void()> f) { later.push_back({s, std::move(f)}); };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.drives = watcher;
        env.readLidClosed = [this] { return lid; };
        runtime = EjectOnSleepRuntime::make(host, env);
        // Started with the lid open, so no reading is asked for and each test begins with an empty
        // `pending`.
        runtime->start(false);
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // The lid closes on an idle Mac, Time Machine answers, and the Mac announces its sleep.
    void closeAndSleep(TimeMachineReading tm = R::idle) {
        // The order matters: closing the lid starts the reading that `answer` then completes.
        // `uptime` does not move in between, so `willSleep` finds the reading fresh and, when
        // idle, requests the unmounts before it returns.
        runtime->lidChanged(true, false, false);
        probe->answer(tm);
        runtime->willSleep(true, false, false);
    }
    // Answers the oldest unmount request; an unmounted drive leaves the table.
    void answerUnmount(DriveUnmountResult result) {
        ASSERT_FALSE(system->unmounts.empty());
        auto [volume, completion] = system->unmounts.front();
        // Removed, and the drive table updated, before the completion runs: the runtime may ask
        // for a mount from inside it and should then find the drive gone.
        system->unmounts.erase(system->unmounts.begin());
        if (result == DriveUnmountResult::unmounted)
            std::erase_if(system->mounted, [url = volume.url](const DriveVolumeFacts& f) { return f.url == url; });
        completion(result);
    }
    void answerMount(bool ok) {
        ASSERT_FALSE(system->mounts.empty());
        auto [volume, completion] = system->mounts.front();
        system->mounts.erase(system->mounts.begin());
        if (ok) system->mounted.push_back(fakeDrive(volume.name, volume.id));
        completion(ok);
    }
    void runLater() {
        // Moved out first, so a job that schedules another adds it to the emptied list for the
        // next call instead of changing the list being walked.
        auto jobs = std::move(later);
        later.clear();
        for (auto& [seconds, job] : jobs) job();
    }
};

TEST(EjectOnSleepPolicy, SkipReasonsAreCheckedInOrder) {
    using S = EjectOnSleepPolicy::SkipReason;
    // Each row removes the reason that won in the row before. With everything set, the open lid
    // wins; once the lid is closed, armed wins over session and display, and so on down to no
    // reason at all.
    const struct {
        bool lidClosed, armed, session, display;
        std::optional<S> reason;
    } cases[] = {
        {false, true, true, true, S::lidOpen},
        {true, true, true, true, S::armed},
        {true, false, true, true, S::sessionActive},
        {true, false, false, true, S::externalDisplay},
        {true, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EjectOnSleepPolicy::sleepCheck(c.lidClosed, c.armed, c.session, c.display), c.reason);
    EXPECT_EQ(ejectOnSleepSkipText(S::statusUnknown), "Time Machine status unknown");
}

// Follows Alpha through two unmounts in one sleep. It is refused first and so put on the report,
// then unmounted, which takes it off again and into `ejected`. Only Beta, whose unmount failed, is
// left to name after the wake.
TEST(EjectOnSleepPolicy, ABusyDriveEjectedLaterLeavesTheReport) {
    EjectOnSleepPolicy policy;
    policy.awake = false;
    const DriveVolume a{"A", "Alpha", "/Volumes/Alpha", {}}, b{"B", "Beta", "/Volumes/Beta", {}};
    policy.inFlight = {"A", "B"};
    EXPECT_FALSE(policy.recordUnmount(a, DriveUnmountResult::busy));
    EXPECT_FALSE(policy.recordUnmount(b, DriveUnmountResult::failed));
    EXPECT_EQ(policy.takeLeftMounted(), std::nullopt) << "nothing is reported while asleep";
    policy.inFlight = {"A"};
    EXPECT_FALSE(policy.recordUnmount(a, DriveUnmountResult::unmounted));
    EXPECT_EQ(policy.ejected, std::set<std::string>{"A"});
    policy.awake = true;
    EXPECT_EQ(policy.takeLeftMounted(), std::vector<std::string>{"Beta"});
    EXPECT_EQ(policy.takeLeftMounted(), std::nullopt) << "reported once";
    policy.inFlight = {"A"};
    // True tells the caller to hand the drive back itself, since the wake that would have restored
    // it has already passed.
    EXPECT_TRUE(policy.recordUnmount(a, DriveUnmountResult::unmounted)) << "awake already: hand it back now";
    // The same two drives from both sides: with A protected only b remains, and with B already in
    // flight only a remains, so no drive is asked to unmount twice at once.
    EXPECT_EQ(ejectCandidates({a, b}, {"A"}, {}), std::vector<DriveVolume>{b});
    EXPECT_EQ(ejectCandidates({a, b}, {}, {"B"}), std::vector<DriveVolume>{a});
}

// Walks through the ordinary case: the protected Beta is left alone, Alpha is unmounted in sleep
// and stays away until the lid opens. The full wake that follows must not mount it a second time.
TEST(EjectOnSleepRuntime, EjectsTheDrivesNobodyProtectsAtLidSleepAndBringsThemBack) {
    Fixture f;
    f.watcher->protect({idB}, "armWhenDriveConnects");
    f.closeAndSleep();
    EXPECT_TRUE(f.logged("eject on sleep: will sleep with the lid closed, ejecting 1 drive(s)"));
    ASSERT_EQ(f.system->unmounts.size(), 1u);
    EXPECT_EQ(f.system->unmounts[0].first.id, idA);
    f.answerUnmount(DriveUnmountResult::unmounted);
    EXPECT_TRUE(f.logged("eject on sleep: unmount answered (unmounted)"));
    EXPECT_TRUE(f.system->mounts.empty()) << "asleep: the ejected drive waits for the lid to open";
    EXPECT_FALSE(f.runtime->isAwake());

    // Opening the lid is enough to restore the drives; the module does not wait for the full wake.
    f.runtime->lidChanged(false, false, false);
    EXPECT_TRUE(f.logged("eject on sleep: lid open, mounting 1 drive(s) again"));
    ASSERT_EQ(f.system->mounts.size(), 1u);
    f.answerMount(true);
    f.runtime->didWake(true);
    EXPECT_TRUE(f.system->mounts.empty()) << "the second call finds the module awake";
    EXPECT_TRUE(f.notices.empty());
}

// The announcement count has to reach 1 in every row, even with the module off, because late
// answers are matched against it; a skipped sleep that did not count would let an old answer pass
// as current.
TEST(EjectOnSleepRuntime, WillSleepSkipsWithItsReasonAndTheTokenStillAdvances) {
    const struct {
        const char* name;
        std::function<void(Fixture&)> arrange;
        bool lidClosed, armed, display;
        // The "armed" row sets the argument and the "session" row sets the host, which are
        // separate inputs with separate reasons. A paused session counts as an active one. An
        // empty line means that nothing at all may be logged.
        std::string line;
    } cases[] = {
        {"armed", [](Fixture&) {}, true, true, false, "eject on sleep: will sleep, nothing ejected (armed)"},
        {"session", [](Fixture& f) { f.host->armed = true; }, true, false, false, "eject on sleep: will sleep, nothing ejected (session active)"},
        {"paused", [](Fixture& f) { f.host->paused = ArmSessionMode::oneClose; }, true, false, false,
         "eject on sleep: will sleep, nothing ejected (session active)"},
        {"lid open", [](Fixture&) {}, false, false, false, "eject on sleep: will sleep, nothing ejected (lid open)"},
        {"display", [](Fixture&) {}, true, false, true, "eject on sleep: will sleep, nothing ejected (external display)"},
        {"module off", [](Fixture& f) { f.defaults->set(EjectOnSleepRuntime::enabledKey, false); }, true, false, false, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.arrange(f);
        f.runtime->willSleep(c.lidClosed, c.armed, c.display);
        EXPECT_EQ(f.runtime->sleepAnnouncements(), 1) << c.name;
        EXPECT_TRUE(f.system->unmounts.empty()) << c.name;
        if (c.line.empty()) EXPECT_TRUE(f.lines.empty()) << c.name;
        else EXPECT_TRUE(f.logged(c.line)) << c.name;
    }
}

// Covers both ways in which `willSleep` lacks a usable reading. In each, the eject is put off
// until the answer comes and then covers both drives.
TEST(EjectOnSleepRuntime, ReadsTimeMachineOnlyWhenNoFreshReadingOrNoneInFlight) {
    Fixture stale;
    stale.runtime->lidChanged(true, false, false);
    stale.probe->answer(R::idle);
    // The reading was taken at 1000 and the sleep comes at 1061, so it is 61 s old, just past the
    // 60 s for which a reading counts as fresh.
    stale.uptime += 61;
    stale.runtime->willSleep(true, false, false);
    EXPECT_TRUE(stale.logged("eject on sleep: reading Time Machine before ejecting"));
    EXPECT_TRUE(stale.system->unmounts.empty());
    stale.probe->answer(R::idle);
    EXPECT_EQ(stale.system->unmounts.size(), 2u);

    Fixture inFlight;
    inFlight.runtime->lidChanged(true, false, false);
    inFlight.runtime->lidChanged(true, false, false);
    EXPECT_EQ(inFlight.probe->pending.size(), 1u) << "one reading pending for now is not asked twice";
    inFlight.runtime->willSleep(true, false, false);
    EXPECT_TRUE(inFlight.logged("eject on sleep: waiting for the Time Machine reading in flight"));
    EXPECT_EQ(inFlight.probe->pending.size(), 1u);
    // One answer is enough: the eject joined the reading begun at the lid close instead of
    // starting its own.
    inFlight.probe->answer(R::idle);
    EXPECT_EQ(inFlight.system->unmounts.size(), 2u);
}

// Checks the ways a sleep can end with no unmount requested: a backup running, an unknown status,
// a wake ahead of the reading, and no drives at all.
TEST(EjectOnSleepRuntime, NothingIsEjectedWhenTimeMachineIsBusyUnknownOrTheMacWokeFirst) {
    const struct {
        TimeMachineReading reading;
        std::string line;
    } cases[] = {
        {R::backingUp, "eject on sleep: will sleep, nothing ejected (Time Machine is backing up)"},
        {R::unknown, "eject on sleep: will sleep, nothing ejected (Time Machine status unknown)"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.closeAndSleep(c.reading);
        EXPECT_TRUE(f.logged(c.line));
        EXPECT_TRUE(f.system->unmounts.empty());
    }
    for (bool full : {true, false}) {
        Fixture f;
        // No lid close came before, so there is no reading yet; the eject is still waiting for one
        // when the wake arrives.
        f.runtime->willSleep(true, false, false);
        f.runtime->didWake(full);
        // A dark wake with the lid closed reads again; the waiting eject moves to that reading.
        EXPECT_EQ(f.probe->pending.size(), full ? 1u : 2u);
        while (!f.probe->pending.empty()) f.probe->answer(R::idle);
        EXPECT_TRUE(f.logged("eject on sleep: the Mac woke before the eject started; nothing ejected")) << full;
        EXPECT_TRUE(f.system->unmounts.empty());
    }
    Fixture none;
    none.system->mounted.clear();
    none.closeAndSleep();
    EXPECT_TRUE(none.logged("eject on sleep: will sleep, nothing ejected (no external drives)"));
    // With nothing to eject the module does not count itself asleep, so the next wake has nothing
    // to restore.
    EXPECT_TRUE(none.runtime->isAwake());
}

// The wake comes while both unmounts are unanswered, so it finds nothing to restore. The drive has
// to be dealt with when its own answer arrives, following the user's choice: mounted again, or
// left ejected and dropped from the watcher's record.
TEST(EjectOnSleepRuntime, AnUnmountAnsweredAfterTheWakeIsHandedBackAtOnce) {
    for (bool remounts : {true, false}) {
        Fixture f;
        f.defaults->set(EjectOnSleepRuntime::remountsKey, remounts);
        f.closeAndSleep();
        f.runtime->didWake(true);
        f.answerUnmount(DriveUnmountResult::unmounted);
        if (remounts) {
            EXPECT_TRUE(f.logged("eject on sleep: unmount finished after the wake; mounting it again"));
            EXPECT_EQ(f.system->mounts.size(), 1u);
        } else {
            EXPECT_TRUE(f.logged("eject on sleep: unmount finished after the wake; it stays ejected"));
            EXPECT_TRUE(f.system->mounts.empty());
            EXPECT_TRUE(f.watcher->unmountedByQuillmoor.empty()) << "the watcher forgets it";
        }
    }
}

// Busy and failed both count as left mounted, and the names appear in the order of the answers.
// The notice waits for two things, the wake and the last open unmount, so that it can name every
// drive at once.
TEST(EjectOnSleepRuntime, BusyDrivesAreNamedInOneNoticeAfterTheWake) {
    Fixture f;
    f.closeAndSleep();
    f.answerUnmount(DriveUnmountResult::busy);
    f.answerUnmount(DriveUnmountResult::failed);
    EXPECT_TRUE(f.notices.empty()) << "not while asleep";
    f.runtime->didWake(true);
    ASSERT_EQ(f.notices.size(), 1u);
    EXPECT_EQ(f.notices[0], (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(f.logged("eject on sleep: 2 drive(s) could not be ejected and stayed connected"));

    Fixture late;
    late.closeAndSleep();
    late.answerUnmount(DriveUnmountResult::busy);
    late.runtime->didWake(true);
    EXPECT_TRUE(late.notices.empty()) << "one unmount still in flight";
    // This answer adds no name, as a protected drive was not meant to go, but it was the last one
    // in flight and so lets Alpha's report out.
    late.answerUnmount(DriveUnmountResult::protected_);
    EXPECT_EQ(late.notices, std::vector<std::vector<std::string>>{{"Alpha"}});
}

// Beta's mount fails as if it had been unplugged: one retry after 5 s, then the watcher forgets
// the drive. Alpha, mounted at the first attempt, is not part of the retry.
TEST(EjectOnSleepRuntime, ADriveUnpluggedInSleepIsTriedOnceMoreThenReleased) {
    Fixture f;
    f.closeAndSleep();
    f.answerUnmount(DriveUnmountResult::unmounted);
    f.answerUnmount(DriveUnmountResult::unmounted);
    f.runtime->didWake(true);
    EXPECT_TRUE(f.logged("eject on sleep: full wake, mounting 2 drive(s) again"));
    f.answerMount(true);
    f.answerMount(false);
    EXPECT_TRUE(f.logged("eject on sleep: a drive was not mounted again; trying once more"));
    ASSERT_EQ(f.later.size(), 1u);
    EXPECT_EQ(f.later[0].first, 5.0);
    f.runLater();
    f.answerMount(false);
    EXPECT_TRUE(f.logged("eject on sleep: a drive was not mounted again (no longer connected)"));
    EXPECT_TRUE(f.watcher->unmountedByQuillmoor.empty());

    Fixture again;
    again.closeAndSleep();
    again.answerUnmount(DriveUnmountResult::unmounted);
    again.answerUnmount(DriveUnmountResult::unmounted);
    again.runtime->didWake(true);
    again.answerMount(true);
    again.answerMount(false);
    again.runtime->willSleep(true, false, false);  // asleep again within the 5 s
    // Counted after `willSleep`, which may log lines of its own, so the comparison covers only the
    // retry. The retry finds a newer sleep and gives the drive up without trying a mount.
    const size_t before = again.lines.size();
    again.runLater();
    EXPECT_TRUE(again.system->mounts.empty());
    EXPECT_EQ(again.lines.size(), before) << "released without a line";
    EXPECT_TRUE(again.watcher->unmountedByQuillmoor.empty());
}

// Without remounting, the wake still has work to do: the drives must leave the watcher's record,
// or they would go on counting as unmounted by the app. Switching the module off during the sleep
// must not prevent that.
TEST(EjectOnSleepRuntime, DrivesLeftEjectedStayEjectedAndTheWatcherForgetsThem) {
    Fixture f;
    f.defaults->set(EjectOnSleepRuntime::remountsKey, false);
    f.closeAndSleep();
    f.answerUnmount(DriveUnmountResult::unmounted);
    f.answerUnmount(DriveUnmountResult::unmounted);
    f.defaults->set(EjectOnSleepRuntime::enabledKey, false);  // turned off while asleep: still restored
    f.runtime->didWake(true);
    EXPECT_TRUE(f.logged("eject on sleep: full wake, 2 drive(s) stay ejected"));
    EXPECT_TRUE(f.system->mounts.empty());
    EXPECT_TRUE(f.watcher->unmountedByQuillmoor.empty());
}

// A reading ahead of time is worth its cost only if an ordinary lid sleep may follow. It is asked
// for after a dark wake with the lid closed and at a start with the lid closed, but not when
// armed, with a display, or when the lid cannot be read.
TEST(EjectOnSleepRuntime, ReadsAheadWhenALidSleepBecomesLikely) {
    Fixture f;
    f.runtime->lidChanged(true, true, false);
    f.runtime->lidChanged(true, false, true);
    EXPECT_TRUE(f.probe->pending.empty()) << "armed or with a display, no lid sleep comes";
    f.lid = true;
    f.runtime->didWake(false);
    EXPECT_EQ(f.probe->pending.size(), 1u) << "a dark wake with the lid closed";
    // Answered to empty `pending`, so the next check can only see a reading asked for by the
    // second dark wake.
    f.probe->answer(R::idle);
    f.lid = std::nullopt;
    f.runtime->didWake(false);
    EXPECT_TRUE(f.probe->pending.empty()) << "an unreadable lid";

    Fixture launch;
    // A second runtime on the same fakes. The fixture's own was started with the lid open and
    // asked for nothing, so the one pending reading belongs to this one.
    auto runtime = EjectOnSleepRuntime::make(launch.host, launch.env);
    runtime->start(true);
    runtime->start(true);
    EXPECT_EQ(launch.probe->pending.size(), 1u) << "started with the lid closed, once";
}

TEST(EjectOnSleepSettings, TheSentenceChoosesWhetherDrivesComeBack) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    EXPECT_TRUE(ejectOnSleepRemounts(*defaults));
    // Writes a string under the key's bare name. It is not read as a Boolean, so "no" leaves the
    // drives coming back.
    defaults->set(EjectOnSleepRuntime::remountsKey.name, "no");
    EXPECT_TRUE(ejectOnSleepRemounts(*defaults)) << "not a Bool reads true";
    auto sentence = ejectOnSleepSentence(*defaults);
    auto choice = std::dynamic_pointer_cast<InlineChoice>(sentence->values().at(0));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->options(), (std::vector<std::string>{"come back", "stay ejected"}));
    EXPECT_EQ(choice->index(), 0);
    choice->select(1, true);
    EXPECT_FALSE(ejectOnSleepRemounts(*defaults));
    // The sentence is built anew from the defaults, which shows that the choice was stored and not
    // only kept in the first sentence.
    EXPECT_EQ(std::dynamic_pointer_cast<InlineChoice>(ejectOnSleepSentence(*defaults)->values().at(0))->index(), 1);
}

// The name holds `%@` and a bare percent sign and must come out unchanged, so it may not be
// treated as part of a format string. Two names switch both title and body to the plural.
TEST(EjectOnSleepNotice, OneNameInCurlyQuotesOrAListOfThem) {
    const auto one = ejectOnSleepBusyNotice({"Backup %@ 100%"});
    EXPECT_EQ(one.title, "A drive was not ejected");
    EXPECT_EQ(one.body.rfind("\u201cBackup %@ 100%\u201d could not be ejected", 0), 0u) << one.body;
    const auto two = ejectOnSleepBusyNotice({"Alpha", "Beta"});
    EXPECT_EQ(two.title, "Some drives were not ejected");
    EXPECT_NE(two.body.find("Alpha"), std::string::npos);
    EXPECT_NE(two.body.find("Beta"), std::string::npos);
    EXPECT_NE(two.body.find("they stayed connected"), std::string::npos);
}

TEST(EjectOnSleepArt, TheDriveDimsAsTheMacSleepsAndLightsAsItWakes) {
    const auto light = [](const SolidScene::Canvas& c) { return c.at(92, 46); };
    EXPECT_EQ(light(EjectOnSleepArt::asleepScene(1.0)), 7);
    EXPECT_EQ(light(EjectOnSleepArt::asleepScene(2.5)), 3);
    EXPECT_EQ(light(EjectOnSleepArt::asleepScene(3.0)), 2);
    EXPECT_EQ(light(EjectOnSleepArt::asleepScene(std::nullopt)), 2);
    EXPECT_EQ(light(EjectOnSleepArt::wakeScene(1.0)), 2);
    EXPECT_EQ(light(EjectOnSleepArt::wakeScene(std::nullopt)), 7);
    // -1 is a cell that nothing has painted: the outline box leaves out its corner at (72, 38).
    EXPECT_EQ(EjectOnSleepArt::asleepScene(std::nullopt).at(72, 38), -1) << "rounded corner";
    EXPECT_EQ(EjectOnSleepArt::asleepScene(std::nullopt).at(26, 24), 6) << "the moon at rest";
    EXPECT_EQ(EjectOnSleepArt::wakeScene(3.0).at(26, 24), EjectOnSleepArt::wakeScene(std::nullopt).at(26, 24)) << "awake: no moon";
    EXPECT_EQ(ejectOnSleepIcon().height(), 32);
}

}  // namespace
