/*
 * Answers the drive watcher from the system's volume table, DiskArbitration and the workspace
 * notifications. Facts combine a volume's resource values with what its disk reports, and requests
 * go through one lazily created session whose answers arrive on the main queue. Mount and unmount
 * messages pass through a coalescer to that queue as well, guarded by a flag shared with each
 * waiting delivery, so that ending observation silences them.
 */
#include "Quillmoor/Arming/Shared/Drives/LiveDriveSystem.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"

#include <algorithm>
#include <atomic>
#include <cctype>

using namespace DiskArbitration;

namespace {

// Gives none both for a missing key and for a value of another type.
std::optional<std::string> stringIn(const DiskDescription& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

}  // namespace

DASessionRef LiveDriveSystem::session() {
    // A session that could not be created is not tried again.
    if (!sessionTried_) {
        // Set before the attempt, so a failure is remembered too and later calls return the empty
        // session.
        sessionTried_ = true;
        session_ = DASessionCreate();
        if (session_) DASessionSetDispatchQueue(session_, Dispatch::Queue::main());
    }
    return session_;
}

bool LiveDriveSystem::isDiskImage(const DiskDescription& description) {
    const auto model = stringIn(description, kDADiskDescriptionDeviceModelKey);
    const auto protocol = stringIn(description, kDADiskDescriptionDeviceProtocolKey);
    // Either sign is enough. An absent protocol compares unequal, so the model then decides, and a
    // disk that reports neither is not taken for an image.
    if (protocol == "Virtual Interface") return true;
    if (model) return *model == "Disk Image";
    return false;
}

std::vector<DriveVolumeFacts> LiveDriveSystem::mountedVolumeFacts() {
    std::vector<DriveVolumeFacts> out;
    for (const auto& url : Volumes::mountedVolumeURLs(true))
        if (auto f = facts(url)) out.push_back(*f);
    return out;
}

std::optional<DriveVolumeFacts> LiveDriveSystem::facts(const std::string& url) {
    auto values = Volumes::resourceValues(url);
    // No resource values means no facts, and `mountedVolumeFacts` leaves that volume out.
    if (!values) return std::nullopt;
    DriveVolumeFacts f;
    f.url = url;
    f.uuid = values->uuid;
    f.name = values->localizedName;
    f.isLocal = values->isLocal;
    f.isInternal = values->isInternal;
    f.isEjectable = values->isEjectable;
    f.isRemovable = values->isRemovable;
    f.isRootFileSystem = values->isRootFileSystem;
    f.isDiskImage = false;
    // Without a session or a disk the facts are still returned, with no BSD name and `isDiskImage`
    // false. Such a volume can be listed, but `mount` will refuse it later for want of the name.
    if (auto s = session()) {
        if (auto disk = DADiskCreateFromVolumePath(s, url)) {
            f.bsdName = DADiskGetBSDName(disk);
            f.isDiskImage = isDiskImage(DADiskCopyDescription(disk).value_or(DiskDescription{}));
        }
    }
    return f;
}

void LiveDriveSystem::observe(std::function<void(const std::string&)> mounted, std::function<void(const std::string&)> unmounted) {
    // Ends an earlier observation first, so a second call replaces the handlers instead of
    // doubling each message.
    stopObserving();
    // The messages are taken on the event thread, in the Mac's order, and
    // handed to the main queue as one sequence per volume: a volume mounted
    // and unmounted again while its first mount still waits is handled once.
    auto coalescer = NotificationCoalescer::make(Dispatch::onQueue(Dispatch::Queue::main()));
    // A new flag for each observation: deliveries left over from an earlier one hold the old flag,
    // which stays false, and cannot reach the new handlers.
    auto live = std::make_shared<std::atomic<bool>>(true);
    observing_ = live;
    const auto relay = [coalescer, live](const char* kind, std::function<void(const std::string&)> handler) {
        // A notification without a volume URL is ignored.
        return [coalescer, live, kind, handler = std::move(handler)](const std::optional<std::string>& url) {
            if (!url) return;
            // The path is part of the key, so different volumes form separate sequences.
            coalescer->deliverInSequence("volume " + *url, kind, [live, handler, url = *url] {
                if (live->load()) handler(url);
            });
        };
    };
    observers.push_back(std::make_unique<Workspace::VolumeObserver>(Volumes::didMountNotification, Dispatch::Executor(),
                                                                    relay("mount", std::move(mounted))));
    observers.push_back(std::make_unique<Workspace::VolumeObserver>(Volumes::didUnmountNotification, Dispatch::Executor(),
                                                                    relay("unmount", std::move(unmounted))));
}

void LiveDriveSystem::stopObserving() {
    // The observers go first, so no new message is taken, and then the flag turns away those
    // already queued.
    observers.clear();
    // What still waits on the main queue is not delivered either.
    if (observing_) observing_->store(false);
    // Gives up only this object's share; the waiting closures keep the flag alive and still read
    // false from it.
    observing_.reset();
}

// No status means nobody objected, which is success. Busy and exclusive access both become `busy`,
// and a status not listed here becomes `failed`.
DriveUnmountResult LiveDriveSystem::unmountResult(const std::optional<DAReturn>& status) {
    if (!status) return DriveUnmountResult::unmounted;
    if (*status == kDAReturnBusy || *status == kDAReturnExclusiveAccess) return DriveUnmountResult::busy;
    if (*status == kDAReturnNotFound || *status == kDAReturnNotMounted) return DriveUnmountResult::notMounted;
    return DriveUnmountResult::failed;
}

void LiveDriveSystem::unmount(const DriveVolume& volume, std::function<void(DriveUnmountResult)> completion) {
    auto s = session();
    auto disk = s ? DADiskCreateFromVolumePath(s, volume.url) : nullptr;
    // This answer is given before the call returns, so callers must have their own state ready
    // beforehand.
    if (!disk) {
        if (completion) completion(DriveUnmountResult::notMounted);
        return;
    }
    auto box = std::make_shared<DriveCallbackBox>();
    box->done = [completion = std::move(completion)](DAReturn status, bool noDissenter) {
        if (completion) completion(unmountResult(noDissenter ? std::nullopt : std::optional<DAReturn>(status)));
    };
    DADiskUnmount(disk, [box](const DADiskRef&, const std::optional<Dissenter>& dissenter) mutable {
        if (!box) return;
        // The completion is taken out and the box dropped before it runs, so a repeated call of
        // this callback does nothing and whatever the completion captured is released after its
        // one use.
        auto done = std::move(box->done);
        box.reset();
        if (done) done(dissenter ? dissenter->status : kDAReturnSuccess, !dissenter);
    });
}

void LiveDriveSystem::mount(const DriveVolume& volume, std::function<void(bool)> completion) {
    // Holds `completion` by reference, so it may be used only before the move into the box below.
    // Each early refusal answers at once with false.
    auto fail = [&] {
        if (completion) completion(false);
    };
    auto s = session();
    if (!s || !volume.bsdName) return fail();
    // Looked up by BSD name because an unmounted volume has no mount point to find it by.
    auto disk = DADiskCreateFromBSDName(s, *volume.bsdName);
    if (!disk) return fail();
    const auto description = DADiskCopyDescription(disk).value_or(DiskDescription{});
    // The disk must still carry this volume, and must not be mounted already.
    auto uuid = description.find(kDADiskDescriptionVolumeUUIDKey);
    if (uuid == description.end()) return fail();
    auto value = std::get_if<DAUUID>(&uuid->second);
    // A BSD name can pass to another disk after a reconnection; comparing UUIDs keeps that disk
    // from being mounted instead. The description's text is upper-cased to match the form of
    // `volume.id`.
    if (!value || upper(value->text) != volume.id) return fail();
    if (description.count(kDADiskDescriptionVolumePathKey)) return fail();
    auto box = std::make_shared<DriveCallbackBox>();
    // The status is left aside: any dissenter, whatever its reason, makes the answer false.
    box->done = [completion = std::move(completion)](DAReturn, bool noDissenter) {
        if (completion) completion(noDissenter);
    };
    DADiskMount(disk, std::nullopt, [box](const DADiskRef&, const std::optional<Dissenter>& dissenter) mutable {
        if (!box) return;
        auto done = std::move(box->done);
        box.reset();
        if (done) done(dissenter ? dissenter->status : kDAReturnSuccess, !dissenter);
    });
}
