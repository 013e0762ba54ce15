/*
 * Checks the drive watcher against a fake system, a clock the test moves and a list that collects
 * its log lines, so no real disk or waiting is involved. Plain tests feed volume facts to
 * externalVolume; fixture tests put facts in system->mounted, subscribe, call the watcher and then
 * invoke the stored system callback by hand. This leaves the order of the system's answer and its
 * notification to the test, which matters for whether an edge counts as the watcher's own. Several
 * checks read the watcher's internal records directly, so reshaping those records means changing
 * these tests.
 */
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"
#include "Quillmoor/Arming/Shared/Drives/tests/FakeDriveSystem.h"

#include "Platform/Dispatch/Dispatch.h"

#include <gtest/gtest.h>

namespace {

class DriveWatcherTest : public ::testing::Test {
protected:
    // Also called by hand inside loops to start a case with a new system and watcher. It does not
    // reset edges, lines or the clock, so such loops clear edges themselves.
    void SetUp() override {
        auto owned = std::make_unique<FakeSystem>();
        // Taken before the move, which leaves `owned` empty. The pointer is good as long as the
        // watcher's system lives.
        system = owned.get();
        // The clock is read through `this` at each call, so `clock += 61` moves the watcher's time
        // at once.
        watcher = DriveWatcher::make(std::move(owned), [this] { return clock; },
                                     [this](const std::string& line) { lines.push_back(line); });
    }

    // Subscribes and records every edge.
    void listen() {
        subscription = watcher->subscribe([this](const DriveWatcher::Edge& e) { edges.push_back(e); });
    }
    // The system mounts or unmounts the volume and tells the watcher.
    void plug(const DriveVolumeFacts& f) { plugFake(*system, f); }
    void pull(const std::string& url) { pullFake(*system, url); }

    // Declared first and so destroyed last: a subscription released with the fixture still finds a
    // main queue for its deferred work.
    Dispatch::TestLoop loop;
    FakeSystem* system = nullptr;
    std::shared_ptr<DriveWatcher> watcher;
    std::shared_ptr<DriveWatcherSubscription> subscription;
    std::vector<DriveWatcher::Edge> edges;
    std::vector<std::string> lines;
    Time::Date clock{1000};
    // The spaces and lower case are deliberate: the watcher knows this drive as "1A2B-C3", and
    // tests pass the id in either case.
    const DriveVolumeFacts backup = fakeDrive("Backup", " 1a2b-c3 ");
};

TEST(DriveVolumeTest, OnlyLocalExternalVolumesUnderVolumesWithAUUIDAreExternal) {
    struct Case {
        const char* what;
        std::function<void(DriveVolumeFacts&)> change;
        bool external;
    };
    // Each row changes a plain external drive in one respect. A missing isLocal or isInternal
    // rules the volume out, while a missing isRootFileSystem does not. The path is judged after
    // resolving "..", so "/tmp/../Volumes/Backup" counts as "/Volumes/Backup".
    const std::vector<Case> cases = {
        {"a plain external drive", [](DriveVolumeFacts&) {}, true},
        {"no UUID", [](DriveVolumeFacts& f) { f.uuid.reset(); }, false},
        {"a UUID of white space", [](DriveVolumeFacts& f) { f.uuid = " \t "; }, false},
        {"local missing", [](DriveVolumeFacts& f) { f.isLocal.reset(); }, false},
        {"not local", [](DriveVolumeFacts& f) { f.isLocal = false; }, false},
        {"internal missing", [](DriveVolumeFacts& f) { f.isInternal.reset(); }, false},
        {"internal", [](DriveVolumeFacts& f) { f.isInternal = true; }, false},
        {"root file system missing", [](DriveVolumeFacts& f) { f.isRootFileSystem.reset(); }, true},
        {"the root file system", [](DriveVolumeFacts& f) { f.isRootFileSystem = true; }, false},
        {"a disk image", [](DriveVolumeFacts& f) { f.isDiskImage = true; }, false},
        {"outside /Volumes", [](DriveVolumeFacts& f) { f.url = "/mnt/Backup"; }, false},
        {"/Volumes reached through ..", [](DriveVolumeFacts& f) { f.url = "/tmp/../Volumes/Backup"; }, true},
        {"neither ejectable nor removable", [](DriveVolumeFacts& f) { f.isEjectable = f.isRemovable = false; }, true},
    };
    for (const auto& c : cases) {
        // New facts for each row, so that one row's change does not leak into the next.
        auto f = fakeDrive("Backup", "ab-12");
        c.change(f);
        EXPECT_EQ(DriveWatcher::externalVolume(f).has_value(), c.external) << c.what;
    }
}

TEST(DriveVolumeTest, TheIdIsTheTrimmedUpperCaseUUIDAndABlankNameFallsBackToTheMountPoint) {
    auto f = fakeDrive("Backup", "  ab-12\n");
    // With no name, the last part of the mount point is used without its trailing slash:
    // "/Volumes/Photos 1/" gives "Photos 1", while the url itself keeps the slash.
    f.name = "";
    f.url = "/Volumes/Photos 1/";
    auto v = DriveWatcher::externalVolume(f);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->id, "AB-12");
    EXPECT_EQ(v->name, "Photos 1");
    EXPECT_EQ(v->url, "/Volumes/Photos 1/");
    EXPECT_EQ(v->bsdName, "disk4s1");
    // A name that is not blank keeps its outer spaces; unlike the UUID, it is not trimmed.
    f.name = " Spaced ";
    EXPECT_EQ(DriveWatcher::externalVolume(f)->name, " Spaced ");
}

TEST_F(DriveWatcherTest, VolumesAreOrderedByNameIgnoringCaseThenById) {
    // "Alpha" and "alpha" tie when case is ignored, so the ids decide and A comes before Z; "beta"
    // follows. Ordering by id alone would give A, B, Z instead.
    system->mounted = {fakeDrive("beta", "B"), fakeDrive("Alpha", "Z"), fakeDrive("alpha", "A")};
    system->mounted[2].url = "/Volumes/alpha 1";
    std::vector<std::string> ids;
    for (const auto& v : watcher->externalVolumes()) ids.push_back(v.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "Z", "B"}));
    // Look-up by id ignores case too: "z" finds the volume with id "Z".
    EXPECT_EQ(watcher->volume("z")->name, "Alpha");
    EXPECT_FALSE(watcher->volume("C"));
}

TEST_F(DriveWatcherTest, WithoutSubscribersEveryListingAsksTheSystemAndWithThemItAnswersFromWhatItKnows) {
    system->mounted = {backup};
    watcher->externalVolumes();
    watcher->externalVolumes();
    EXPECT_EQ(system->listCalls, 2);
    listen();
    EXPECT_TRUE(system->observing);
    // Counted after subscribing, because subscribing may itself list the volumes; what is pinned
    // is that a later listing adds no call.
    const int before = system->listCalls;
    EXPECT_EQ(watcher->externalVolumes().size(), 1u);
    EXPECT_EQ(system->listCalls, before);
}

TEST_F(DriveWatcherTest, EdgesReachEverySubscriberAndNeverExternalVolumesAreNotReported) {
    listen();
    std::vector<DriveWatcher::Edge> second;
    auto other = watcher->subscribe([&](const DriveWatcher::Edge& e) { second.push_back(e); });
    plug(backup);
    // A disk image has a UUID but is not external, so its coming and going gives neither an edge
    // nor a log line.
    auto image = fakeDrive("Installer", "II");
    image.isDiskImage = true;
    plug(image);
    pull(image.url);
    EXPECT_TRUE(lines.empty());
    auto nameless = fakeDrive("NoUUID", "  ");
    plug(nameless);
    pull(nameless.url);
    // One line for the plug and the pull together: the drive without a UUID is logged once, not at
    // both notifications.
    EXPECT_EQ(lines, std::vector<std::string>{"drive watcher: a drive without a volume UUID is not followed"});
    pull(backup.url);
    // Six notifications went out, but only the two for the backup drive become edges.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0], DriveWatcher::Edge::mounted(*DriveWatcher::externalVolume(backup), false));
    EXPECT_EQ(edges[1].kind, DriveWatcher::Edge::Kind::unmounted);
    EXPECT_FALSE(edges[1].own);
    EXPECT_EQ(second, edges);
}

TEST_F(DriveWatcherTest, AProtectedIdIsRefusedEvenWhenNotMounted) {
    // Nothing is mounted here, so the id is both protected and absent. The answer `protected_`
    // shows that protection is checked before the mount state.
    watcher->protect({"1A2B-C3"}, "armWhenDriveConnects");
    std::optional<DriveUnmountResult> result;
    watcher->unmount("1a2b-c3", [&](DriveUnmountResult r) { result = r; });
    EXPECT_EQ(result, DriveUnmountResult::protected_);
    EXPECT_TRUE(system->unmounts.empty());
    watcher->unmount("ffff", [&](DriveUnmountResult r) { result = r; });
    EXPECT_EQ(result, DriveUnmountResult::notMounted);
    // A second call for the same owner replaces its earlier ids, and an empty set removes the
    // owner's entry altogether rather than leaving an empty one.
    watcher->protect({}, "armWhenDriveConnects");
    EXPECT_TRUE(watcher->protectedIDs().empty());
    EXPECT_TRUE(watcher->protectedByOwner.empty());
}

TEST_F(DriveWatcherTest, AnUnmountIsTheWatchersOwnWhileInFlightOrUpTo60SecondsAfterItsAnswer) {
    struct Case {
        const char* what;
        bool notificationFirst;
        double secondsAfterAnswer;
        bool own;
    };
    const std::vector<Case> cases = {
        {"the notification before the answer", true, 0, true},
        {"60 s after the answer", false, 60, true},
        {"61 s after the answer", false, 61, false},
    };
    for (const auto& c : cases) {
        // A new watcher per row, so records left by the previous row cannot make this row's edge
        // its own.
        SetUp();
        edges.clear();
        system->mounted = {backup};
        listen();
        std::optional<DriveUnmountResult> result;
        watcher->unmount("1A2B-C3", [&](DriveUnmountResult r) { result = r; });
        ASSERT_EQ(system->unmounts.size(), 1u) << c.what;
        // Here the notification comes while the request is still in flight, before any answer time
        // exists to measure from.
        if (c.notificationFirst) pull(backup.url);
        system->unmounts[0].second(DriveUnmountResult::unmounted);
        EXPECT_EQ(result, DriveUnmountResult::unmounted) << c.what;
        // The time moves after the answer, so the 60 seconds are counted from there: an edge at 60
        // is still own, one at 61 is not.
        clock += c.secondsAfterAnswer;
        if (!c.notificationFirst) pull(backup.url);
        ASSERT_EQ(edges.size(), 1u) << c.what;
        EXPECT_EQ(edges[0].own, c.own) << c.what;
        // The edge uses up or outdates the short-lived records, even in the 61-second row where it
        // was not counted as own.
        EXPECT_TRUE(watcher->recentUnmounts.empty()) << c.what;
        EXPECT_TRUE(watcher->unmountsInFlight.empty()) << c.what;
        // The remount record does not depend on the edge's `own`: the answer `unmounted` is
        // enough, so the volume can be remounted after a late notification too.
        EXPECT_EQ(watcher->unmountedByQuillmoor.count("1A2B-C3"), 1u) << c.what;
    }
}

TEST_F(DriveWatcherTest, RefusedUnmountsRecordNothing) {
    system->mounted = {backup};
    listen();
    for (auto answer : {DriveUnmountResult::busy, DriveUnmountResult::notMounted, DriveUnmountResult::failed}) {
        std::optional<DriveUnmountResult> result;
        watcher->unmount("1A2B-C3", [&](DriveUnmountResult r) { result = r; });
        // The fake keeps answered requests, so back() is the one just made. `mounted` is
        // untouched, so the next round again finds the drive there.
        system->unmounts.back().second(answer);
        EXPECT_EQ(result, answer);
    }
    EXPECT_TRUE(watcher->unmountedByQuillmoor.empty());
    EXPECT_TRUE(watcher->recentUnmounts.empty());
    EXPECT_TRUE(watcher->unmountsInFlight.empty());
}

TEST_F(DriveWatcherTest, AUserUnmountIsNotOwnAndCannotBeRemounted) {
    system->mounted = {backup};
    listen();
    pull(backup.url);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_FALSE(edges[0].own);
    std::optional<bool> ok;
    // With no record of an unmount by the watcher, the answer is false at once and the system is
    // never asked to mount.
    watcher->remount("1A2B-C3", [&](bool r) { ok = r; });
    EXPECT_EQ(ok, false);
    EXPECT_TRUE(system->mounts.empty());
}

TEST_F(DriveWatcherTest, ARemountIsOwnWithin60SecondsOfItsRequest) {
    for (double delay : {60.0, 61.0}) {
        // Runs once for each side of the limit, with a new watcher and system each time.
        SetUp();
        edges.clear();
        system->mounted = {backup};
        listen();
        // A null completion is accepted for unmounts and remounts alike.
        watcher->unmount("1A2B-C3", nullptr);
        pull(backup.url);
        system->unmounts[0].second(DriveUnmountResult::unmounted);
        watcher->remount("1a2b-c3", nullptr);
        ASSERT_EQ(system->mounts.size(), 1u);
        EXPECT_EQ(system->mounts[0].first.id, "1A2B-C3");
        // The limit runs from the remount request, as the system has not answered yet: 60 seconds
        // later the mount is own, 61 seconds later it is not.
        clock += delay;
        plug(backup);
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_EQ(edges[1].own, delay <= 60) << delay;
        EXPECT_TRUE(watcher->remountsInFlight.empty()) << delay;
        // The volume being back ends its remount record, whether or not the edge was own.
        EXPECT_TRUE(watcher->unmountedByQuillmoor.empty()) << delay;
        // The system's answer may come after the notification has cleared the records; it must
        // then change nothing.
        system->mounts[0].second(true);
        EXPECT_TRUE(watcher->remountsInFlight.empty());
    }
}

TEST_F(DriveWatcherTest, RemountAnswersClearTheRecordsWithoutSubscribersAndAFailureKeepsTheVolume) {
    system->mounted = {backup};
    watcher->unmount("1A2B-C3", nullptr);
    system->unmounts[0].second(DriveUnmountResult::unmounted);
    // Emptied directly instead of through pull(), since without a subscriber there is no
    // notification to send. The records can then change through the answers alone.
    system->mounted.clear();
    EXPECT_EQ(watcher->unmountedByQuillmoor.count("1A2B-C3"), 1u);

    std::optional<bool> ok;
    watcher->remount("1A2B-C3", [&](bool r) { ok = r; });
    system->mounts[0].second(false);
    EXPECT_EQ(ok, false);
    EXPECT_TRUE(watcher->remountsInFlight.empty());
    // A failed mount must leave this record in place, or the second attempt below would be
    // refused.
    EXPECT_EQ(watcher->unmountedByQuillmoor.count("1A2B-C3"), 1u);

    watcher->remount("1A2B-C3", [&](bool r) { ok = r; });
    // Index 1, as the failed request stays in the fake's list at index 0.
    system->mounts[1].second(true);
    EXPECT_EQ(ok, true);
    EXPECT_TRUE(watcher->remountsInFlight.empty());
    EXPECT_TRUE(watcher->unmountedByQuillmoor.empty());

    watcher->unmountedByQuillmoor["X"] = {};
    // Forgetting takes an id in any case: "x" removes the entry "X".
    watcher->forgetUnmount("x");
    EXPECT_TRUE(watcher->unmountedByQuillmoor.empty());
}

TEST_F(DriveWatcherTest, TheLastSubscriptionGoingStopsWatchingButKeepsWhatItMayRemount) {
    system->mounted = {backup};
    listen();
    watcher->unmount("1A2B-C3", nullptr);
    system->unmounts[0].second(DriveUnmountResult::unmounted);
    // Answered but not yet notified, so the unmount still waits for its edge.
    EXPECT_EQ(watcher->recentUnmounts.size(), 1u);
    watcher->remountsInFlight["OTHER"] = clock;
    subscription->cancel();
    EXPECT_FALSE(system->observing);
    // What was known and what waited for an edge go with the last subscriber, as no notifications
    // come in to keep them right. The remount records stay, so a drive the watcher unmounted can
    // still be brought back.
    EXPECT_TRUE(watcher->known.empty());
    EXPECT_TRUE(watcher->recentUnmounts.empty());
    EXPECT_EQ(watcher->unmountedByQuillmoor.size(), 1u);
    EXPECT_EQ(watcher->remountsInFlight.size(), 1u);
    // Cancelled twice or released afterwards: nothing more happens.
    subscription->cancel();
    subscription.reset();
    loop.runUntilIdle();
}

TEST_F(DriveWatcherTest, ReleasingASubscriptionUnsubscribesOnTheNextTurnOfTheMainQueue) {
    listen();
    subscription.reset();
    // The handler is still registered right after the release; it goes when the main queue runs.
    // Calling cancel() instead takes effect at once.
    EXPECT_EQ(watcher->handlers.size(), 1u);
    loop.runUntilIdle();
    EXPECT_TRUE(watcher->handlers.empty());
    EXPECT_FALSE(system->observing);
}

TEST_F(DriveWatcherTest, AHandlerThatSubscribesDuringDeliveryDoesNotGetThatEdge) {
    int late = 0;
    std::shared_ptr<DriveWatcherSubscription> added;
    subscription = watcher->subscribe([&](const DriveWatcher::Edge&) {
        // The guard adds the inner subscription once. The mount edge that creates it is not
        // delivered to it, and the unmount edge that follows brings `late` to 1.
        if (!added) added = watcher->subscribe([&](const DriveWatcher::Edge&) { ++late; });
    });
    plug(backup);
    EXPECT_EQ(late, 0);
    pull(backup.url);
    EXPECT_EQ(late, 1);
}

TEST_F(DriveWatcherTest, AnswersAfterTheWatcherIsGoneAreDropped) {
    system->mounted = {backup};
    bool called = false;
    watcher->unmount("1A2B-C3", [&](DriveUnmountResult) { called = true; });
    auto answer = system->unmounts[0].second;
    // Moving the system out keeps it alive past the watcher, as when an answer is still on its
    // way. The callback must notice that the watcher is gone and not call the completion.
    auto outlives = std::move(watcher->system);
    watcher.reset();
    answer(DriveUnmountResult::unmounted);
    EXPECT_FALSE(called);
}

}  // namespace
