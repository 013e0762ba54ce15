#pragma once

// The drive watcher's window on the system: mounted volumes and their
// resource values from the file manager, disk facts from DiskArbitration,
// the workspace's mount and unmount notifications, and unmounts and mounts
// through one DiskArbitration session. It keeps no state about volumes.

#include "Platform/DiskArbitration/DiskArbitration.h"
#include "Platform/Workspace/WorkspaceNotifications.h"
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"

#include <atomic>
#include <memory>
#include <vector>

// The context of one DiskArbitration request, released after its answer.
struct DriveCallbackBox {
    std::function<void(DiskArbitration::DAReturn status, bool noDissenter)> done;
};

class LiveDriveSystem final : public DriveSystem {
public:
    ~LiveDriveSystem() override { stopObserving(); }
    std::vector<DriveVolumeFacts> mountedVolumeFacts() override;
    std::optional<DriveVolumeFacts> facts(const std::string& url) override;
    void observe(std::function<void(const std::string&)> mounted, std::function<void(const std::string&)> unmounted) override;
    void stopObserving() override;
    void unmount(const DriveVolume& volume, std::function<void(DriveUnmountResult)> completion) override;
    void mount(const DriveVolume& volume, std::function<void(bool)> completion) override;

    // The answer a dissenter's status gives.
    static DriveUnmountResult unmountResult(const std::optional<DiskArbitration::DAReturn>& dissenterStatus);
    // A disk description that says disk image.
    static bool isDiskImage(const DiskArbitration::DiskDescription& description);

    std::vector<std::unique_ptr<Workspace::VolumeObserver>> observers;

private:
    DiskArbitration::DASessionRef session();
    DiskArbitration::DASessionRef session_;
    bool sessionTried_ = false;
    std::shared_ptr<std::atomic<bool>> observing_;
};
