#pragma once

// DiskArbitration of the simulated Mac: sessions, disks made from a volume
// path or a BSD name, their descriptions, and unmount and mount requests
// whose answers (a dissenter or none) arrive later on the session's queue.
//
// Failure points: "diskArbitration.session" (a session cannot be created),
// "diskArbitration.unmount" and "diskArbitration.mount" (the request is
// refused with the injected status as dissenter).

#include "Platform/Dispatch/Dispatch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace DiskArbitration {

using DAReturn = int32_t;
inline constexpr DAReturn kDAReturnSuccess = 0;
inline constexpr DAReturn kDAReturnError = static_cast<DAReturn>(0xF8DA0001u);
inline constexpr DAReturn kDAReturnBusy = static_cast<DAReturn>(0xF8DA0002u);
inline constexpr DAReturn kDAReturnBadArgument = static_cast<DAReturn>(0xF8DA0003u);
inline constexpr DAReturn kDAReturnExclusiveAccess = static_cast<DAReturn>(0xF8DA0004u);
inline constexpr DAReturn kDAReturnNoResources = static_cast<DAReturn>(0xF8DA0005u);
inline constexpr DAReturn kDAReturnNotFound = static_cast<DAReturn>(0xF8DA0006u);
inline constexpr DAReturn kDAReturnNotMounted = static_cast<DAReturn>(0xF8DA0007u);
inline constexpr DAReturn kDAReturnNotPermitted = static_cast<DAReturn>(0xF8DA0008u);
inline constexpr DAReturn kDAReturnNotPrivileged = static_cast<DAReturn>(0xF8DA0009u);
inline constexpr DAReturn kDAReturnNotReady = static_cast<DAReturn>(0xF8DA000Au);
inline constexpr DAReturn kDAReturnUnsupported = static_cast<DAReturn>(0xF8DA000Cu);

// "kDAReturnBusy" for a known status, else the number in hex.
std::string daReturnName(DAReturn status);
std::optional<DAReturn> daReturnNamed(const std::string& name);

// Description keys.
inline constexpr const char* kDADiskDescriptionMediaBSDNameKey = "DAMediaBSDName";
inline constexpr const char* kDADiskDescriptionDeviceModelKey = "DADeviceModel";
inline constexpr const char* kDADiskDescriptionDeviceProtocolKey = "DADeviceProtocol";
inline constexpr const char* kDADiskDescriptionVolumeUUIDKey = "DAVolumeUUID";
inline constexpr const char* kDADiskDescriptionVolumePathKey = "DAVolumePath";
inline constexpr const char* kDADiskDescriptionVolumeNameKey = "DAVolumeName";

// A UUID value, as distinct from a string.
struct DAUUID {
    std::string text;  // canonical upper-case form
    bool operator==(const DAUUID&) const = default;
};
using DescriptionValue = std::variant<std::string, DAUUID, bool>;
using DiskDescription = std::map<std::string, DescriptionValue>;

struct Session {
    Dispatch::Queue queue;  // where answers arrive; none: not scheduled
};
using DASessionRef = std::shared_ptr<Session>;

struct Disk {
    std::string bsdName;
    DASessionRef session;
};
using DADiskRef = std::shared_ptr<Disk>;

struct Dissenter {
    DAReturn status = kDAReturnError;
};

// Nothing when the session cannot be created.
DASessionRef DASessionCreate();
void DASessionSetDispatchQueue(const DASessionRef& session, Dispatch::Queue queue);

// The disk of a mounted volume; nothing when the path is no mounted volume.
DADiskRef DADiskCreateFromVolumePath(const DASessionRef& session, const std::string& path);
// The disk with that BSD name, mounted or not; nothing when unknown.
DADiskRef DADiskCreateFromBSDName(const DASessionRef& session, const std::string& bsdName);
std::optional<std::string> DADiskGetBSDName(const DADiskRef& disk);
// Nothing when the disk has gone.
std::optional<DiskDescription> DADiskCopyDescription(const DADiskRef& disk);

using DADiskCallback = std::function<void(const DADiskRef& disk, const std::optional<Dissenter>& dissenter)>;
// The answer runs on the session's queue (the main queue when unscheduled).
void DADiskUnmount(const DADiskRef& disk, DADiskCallback callback);
// `path` none: the default mount point.
void DADiskMount(const DADiskRef& disk, const std::optional<std::string>& path, DADiskCallback callback);

}  // namespace DiskArbitration
