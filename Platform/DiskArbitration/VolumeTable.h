#pragma once

// The simulated Mac's disks and mounted volumes: what the file manager lists
// and reads as resource values, and what DiskArbitration addresses.
//
// A disk is plugged in (it appears, and mounts at /Volumes/<name>), can be
// unmounted and mounted again while plugged, ejected (unmounted and gone)
// or unplugged (gone at once; a mounted volume just disappears, as when a
// cable is pulled). Every mount and unmount posts the workspace's
// NSWorkspaceDidMountNotification or NSWorkspaceDidUnmountNotification with
// the mount point as the volume URL. The start-up volume "/" is always there.

#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"

#include <optional>
#include <string>
#include <vector>

namespace Volumes {

struct Disk {
    std::string bsdName;                 // "disk4s1"
    std::optional<std::string> uuid;     // none: a volume without a UUID
    std::string name;                    // the volume's name (may be empty)
    std::optional<std::string> mountPoint;  // none while not mounted
    std::optional<bool> local = true;
    std::optional<bool> internal = false;
    std::optional<bool> ejectable = true;
    std::optional<bool> removable = true;
    std::optional<bool> rootFileSystem = false;
    std::string protocol = "USB";        // "Virtual Interface" for a disk image
    std::optional<std::string> model = "External SSD";
    bool busy = false;                   // an unmount is refused as busy
    bool operator==(const Disk&) const = default;
};

// Every disk the Mac knows now, the start-up disk first.
std::vector<Disk> disks();
// The disk addressed by BSD name, volume name, mount point or UUID (any case).
std::optional<Disk> find(const std::string& target);

// Plugs a disk in and mounts it; its BSD name is chosen when empty. The BSD
// name, or nothing when the machine cannot be used or the name is taken.
std::optional<std::string> plug(Disk disk);
Sim::Control::Result unplug(const std::string& target);
Sim::Control::Result mount(const std::string& target);
// `eject` also takes the disk away after unmounting it.
Sim::Control::Result unmount(const std::string& target, bool eject);
Sim::Control::Result setBusy(const std::string& target, bool busy);
// How long DiskArbitration takes to answer an unmount request, in seconds of
// awake time (0: on the next turn of the session's queue). An answer still
// owed when the Mac falls asleep arrives after the wake.
Sim::Control::Result setUnmountAnswerDelay(double seconds);
double unmountAnswerDelay(Sim::Transaction& t);

// Changes inside a transaction, for DiskArbitration's requests: the status
// (0 done) the request answers.
int32_t unmountIn(Sim::Transaction& t, const std::string& bsdName);
int32_t mountIn(Sim::Transaction& t, const std::string& bsdName);

// The file manager's side.
// Mounted volume paths in mount order; hidden volumes left out when asked.
std::vector<std::string> mountedVolumeURLs(bool skipHiddenVolumes);

struct ResourceValues {
    std::optional<std::string> uuid;
    std::optional<std::string> localizedName;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isEjectable;
    std::optional<bool> isRemovable;
    std::optional<bool> isRootFileSystem;
};
// The volume's resource values; nothing when the read fails (the URL is no
// mounted volume, or the "volumes.resourceValues" failure point).
std::optional<ResourceValues> resourceValues(const std::string& url);

// Makes the table part of `quillmoor-sim status`.
void registerWithSimulatedMac();

inline constexpr const char* didMountNotification = "NSWorkspaceDidMountNotification";
inline constexpr const char* didUnmountNotification = "NSWorkspaceDidUnmountNotification";

}  // namespace Volumes
