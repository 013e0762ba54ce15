// The drive watcher over the live system on a temporary simulated Mac:
// disk facts, DiskArbitration answers with and without dissenters, and the
// workspace's mount and unmount notifications.

#include "Quillmoor/Arming/Shared/Drives/LiveDriveSystem.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Events.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

namespace {

using namespace DiskArbitration;

class LiveDriveSystemTest : public ::testing::Test {
protected:
    // `change` runs after the name and UUID are set, so it can override both. Returns the BSD
    // name, or an empty string when the disk could not be plugged in.
    std::string plug(const std::string& name, const std::string& uuid, std::function<void(Volumes::Disk&)> change = {}) {
        Volumes::Disk d;
        d.name = name;
        d.uuid = uuid;
        if (change) change(d);
        return Volumes::plug(d).value_or("");
    }
    std::optional<DriveVolume> external(const std::string& url) {
        auto f = live.facts(url);
        return f ? DriveWatcher::externalVolume(*f) : std::nullopt;
    }

    // Declared first, so the temporary home exists before the loop and the live system are built
    // and outlasts them both.
    TempHome home;
    Dispatch::TestLoop loop;
    LiveDriveSystem live;
};

TEST_F(LiveDriveSystemTest, FactsComeFromResourceValuesAndTheDiskDescription) {
    const std::string bsd = plug("Backup", "c0ffee-01");
    auto f = live.facts("/Volumes/Backup");
    ASSERT_TRUE(f);
    // The facts carry the UUID as the disk gives it; trimming and upper case come later, in
    // externalVolume, as the id below shows.
    EXPECT_EQ(f->uuid, "c0ffee-01");
    EXPECT_EQ(f->name, "Backup");
    EXPECT_EQ(f->bsdName, bsd);
    EXPECT_FALSE(f->isDiskImage);
    EXPECT_EQ(external("/Volumes/Backup")->id, "C0FFEE-01");
    // The start-up volume is listed but never external.
    auto all = live.mountedVolumeFacts();
    // The start-up volume and the backup drive, in that order.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].isRootFileSystem, true);
    EXPECT_FALSE(DriveWatcher::externalVolume(all[0]));
    EXPECT_FALSE(live.facts("/Volumes/Nothing"));
}

TEST_F(LiveDriveSystemTest, DiskImagesAreToldByProtocolOrModel) {
    struct Case {
        std::string protocol;
        std::optional<std::string> model;
        bool image;
    };
    // Either sign is enough: the protocol "Virtual Interface" with whatever model, or the model
    // "Disk Image" on an ordinary protocol such as USB.
    const std::vector<Case> cases = {
        {"Virtual Interface", std::nullopt, true},
        {"Virtual Interface", "External SSD", true},
        {"USB", "Disk Image", true},
        {"USB", std::nullopt, false},
        {"Thunderbolt", "External SSD", false},
    };
    for (const auto& c : cases) {
        DiskDescription d{{kDADiskDescriptionDeviceProtocolKey, c.protocol}};
        if (c.model) d[kDADiskDescriptionDeviceModelKey] = *c.model;
        EXPECT_EQ(LiveDriveSystem::isDiskImage(d), c.image) << c.protocol << " " << c.model.value_or("(no model)");
    }
    // The same rule through a plugged disk. Without a model, the protocol is the only thing left
    // to tell it by.
    plug("Installer", "D1", [](Volumes::Disk& d) {
        d.protocol = "Virtual Interface";
        d.model.reset();
    });
    EXPECT_TRUE(live.facts("/Volumes/Installer")->isDiskImage);
}

TEST_F(LiveDriveSystemTest, UnreadableResourceValuesDropTheVolume) {
    plug("Backup", "AA");
    // The failure is set for one read: the first facts() call drops the volume, and the second
    // finds it again, so a failed read is not remembered.
    ASSERT_EQ(Sim::Control::injectFailure("volumes.resourceValues", std::nullopt, 1), Sim::Control::Result::done);
    EXPECT_FALSE(live.facts("/Volumes/Backup"));
    EXPECT_TRUE(live.facts("/Volumes/Backup"));
}

TEST_F(LiveDriveSystemTest, DissentersMapToUnmountResults) {
    struct Case {
        std::optional<DAReturn> status;
        DriveUnmountResult result;
    };
    // No status means that nobody objected, which is success. Exclusive access counts as busy, a
    // missing disk as not mounted, and the remaining codes here as a plain failure.
    const std::vector<Case> cases = {
        {std::nullopt, DriveUnmountResult::unmounted},
        {kDAReturnBusy, DriveUnmountResult::busy},
        {kDAReturnExclusiveAccess, DriveUnmountResult::busy},
        {kDAReturnNotFound, DriveUnmountResult::notMounted},
        {kDAReturnNotMounted, DriveUnmountResult::notMounted},
        {kDAReturnNotPermitted, DriveUnmountResult::failed},
        {kDAReturnBadArgument, DriveUnmountResult::failed},
        {kDAReturnNoResources, DriveUnmountResult::failed},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveDriveSystem::unmountResult(c.status), c.result) << daReturnName(c.status.value_or(0));
}

TEST_F(LiveDriveSystemTest, UnmountAnswersArriveLaterOnTheMainQueue) {
    plug("Backup", "AA");
    // Taken while mounted and used for all requests below, including the last, when the volume is
    // no longer there.
    auto v = *external("/Volumes/Backup");
    std::vector<DriveUnmountResult> results;
    auto record = [&](DriveUnmountResult r) { results.push_back(r); };

    Volumes::setBusy("Backup", true);
    live.unmount(v, record);
    // Even a refusal must not arrive inside the call; it comes once the main queue runs.
    EXPECT_TRUE(results.empty());
    loop.runUntilIdle();
    Volumes::setBusy("Backup", false);
    // Set for one request, so the second unmount fails and the third goes through.
    ASSERT_EQ(Sim::Control::injectFailure("diskArbitration.unmount", kDAReturnNotPermitted, 1), Sim::Control::Result::done);
    live.unmount(v, record);
    loop.runUntilIdle();
    live.unmount(v, record);
    loop.runUntilIdle();
    EXPECT_EQ(results, (std::vector{DriveUnmountResult::busy, DriveUnmountResult::failed, DriveUnmountResult::unmounted}));
    EXPECT_FALSE(Volumes::find("Backup")->mountPoint);
    // Not mounted any more: no disk to address.
    live.unmount(v, record);
    EXPECT_EQ(results.back(), DriveUnmountResult::notMounted);
}

TEST_F(LiveDriveSystemTest, AMountNeedsTheSameUUIDAndAnUnmountedVolume) {
    const std::string bsd = plug("Backup", "aa-bb");
    auto v = *external("/Volumes/Backup");
    std::vector<bool> answers;
    auto record = [&](bool ok) { answers.push_back(ok); };

    live.mount(v, record);  // already mounted
    // Unmounted in the volume table itself, past the live system, so that the next two refusals
    // cannot be due to the volume being mounted.
    ASSERT_EQ(Volumes::unmount(bsd, false), Sim::Control::Result::done);
    auto other = v;
    // Same BSD name, other UUID: a BSD name can be given to another disk, so it alone must not
    // decide what gets mounted.
    other.id = "CC-DD";
    live.mount(other, record);  // the disk carries another volume now
    auto nameless = v;
    nameless.bsdName.reset();
    live.mount(nameless, record);
    // All three refusals have arrived although the loop has not run: they are decided before
    // DiskArbitration is asked.
    EXPECT_EQ(answers, (std::vector{false, false, false}));
    EXPECT_FALSE(Volumes::find(bsd)->mountPoint);

    // One failure: the first real mount answers false and the second true. The count stays at four
    // until the loop runs again, so the success also arrives later.
    ASSERT_EQ(Sim::Control::injectFailure("diskArbitration.mount", std::nullopt, 1), Sim::Control::Result::done);
    live.mount(v, record);
    loop.runUntilIdle();
    live.mount(v, record);
    EXPECT_EQ(answers.size(), 4u);
    loop.runUntilIdle();
    EXPECT_EQ(answers, (std::vector{false, false, false, false, true}));
    EXPECT_EQ(Volumes::find(bsd)->mountPoint, "/Volumes/Backup");
}

TEST_F(LiveDriveSystemTest, WithoutASessionUnmountsAnswerNotMountedAndMountsFalseForGood) {
    plug("Backup", "AA");
    // The failure is set for one attempt, yet the calls below all go without a session: the live
    // system does not try again after failing to get one.
    ASSERT_EQ(Sim::Control::injectFailure("diskArbitration.session", std::nullopt, 1), Sim::Control::Result::done);
    auto f = live.facts("/Volumes/Backup");
    ASSERT_TRUE(f);
    // The resource values still give a volume; what is lost is the BSD name, which comes from the
    // disk description.
    EXPECT_FALSE(f->bsdName);
    auto v = *DriveWatcher::externalVolume(*f);
    std::optional<DriveUnmountResult> result;
    live.unmount(v, [&](DriveUnmountResult r) { result = r; });
    EXPECT_EQ(result, DriveUnmountResult::notMounted);
    // Filled in from the volume table, so that a missing BSD name is not what makes the mount
    // fail.
    v.bsdName = Volumes::find("Backup")->bsdName;
    std::optional<bool> ok;
    live.mount(v, [&](bool r) { ok = r; });
    EXPECT_EQ(ok, false);
}

TEST_F(LiveDriveSystemTest, TheWatcherFollowsPlugEjectAndItsOwnUnmountAndRemount) {
    // The watcher gets a live system of its own, apart from the fixture's `live`, and runs on real
    // time.
    auto watcher = DriveWatcher::make(std::make_unique<LiveDriveSystem>(), [] { return Time::now(); });
    std::vector<DriveWatcher::Edge> edges;
    auto subscription = watcher->subscribe([&](const DriveWatcher::Edge& e) { edges.push_back(e); });
    // Hands over the simulated system's pending events, then runs the main queue until it is idle.
    // Edges and answers are checked only after both.
    const auto settle = [&] {
        Sim::deliverPendingEvents();
        loop.runUntilIdle();
    };
    plug("Backup", "aa");
    settle();
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].kind, DriveWatcher::Edge::Kind::mounted);
    EXPECT_EQ(edges[0].volume.id, "AA");
    EXPECT_EQ(watcher->externalVolumes().size(), 1u);

    std::optional<DriveUnmountResult> result;
    watcher->unmount("aa", [&](DriveUnmountResult r) { result = r; });
    settle();
    EXPECT_EQ(result, DriveUnmountResult::unmounted);
    ASSERT_EQ(edges.size(), 2u);
    // Equal to the mounted edge's volume, although the drive is gone: the watcher reports what it
    // knew of it.
    EXPECT_EQ(edges[1], DriveWatcher::Edge::unmounted(edges[0].volume, true));

    std::optional<bool> ok;
    watcher->remount("AA", [&](bool r) { ok = r; });
    settle();
    EXPECT_EQ(ok, true);
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[2], DriveWatcher::Edge::mounted(edges[0].volume, true));

    // Unmounted outside the watcher, as a user would. The earlier own unmount was used up by its
    // edge, so this one is not taken for the watcher's.
    ASSERT_EQ(Volumes::unmount("Backup", true), Sim::Control::Result::done);
    settle();
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_FALSE(edges[3].own);
    EXPECT_TRUE(watcher->externalVolumes().empty());
}

}  // namespace

#include "Quillmoor/Modules/AgentAware/FinishJobs/FinishJobsRuntime.h"

namespace {

TEST_F(LiveDriveSystemTest, TheFinishJobsDriveHoldSeesExternalDrivesThroughTheSharedWatcher) {
    auto env = FinishJobsDriveAwake::liveEnvironment();
    int edges = 0;
    auto token = env.watchDrives([&] { ++edges; });
    // Asked before plugging in: the start-up volume is mounted but does not count.
    EXPECT_FALSE(env.externalDriveMounted());
    plug("Backup", "AA");
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(edges, 1);
    EXPECT_TRUE(env.externalDriveMounted());
    token.reset();
    // Releasing the token unsubscribes at once, without a turn of the main queue, and leaves no
    // handler behind on the shared watcher.
    EXPECT_TRUE(DriveWatcher::shared()->handlers.empty());
    ASSERT_EQ(Volumes::unmount("Backup", true), Sim::Control::Result::done);
    Sim::deliverPendingEvents();
    loop.runUntilIdle();
    EXPECT_EQ(edges, 1);
    // Still right without a subscription, since the watcher then asks the system instead of
    // answering from memory.
    EXPECT_FALSE(env.externalDriveMounted());
}

}  // namespace
