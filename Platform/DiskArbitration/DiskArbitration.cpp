/*
 * Offers the disk calls over the simulated volume table. A session comes first, since disks are
 * found through it and their answers arrive on its queue. A disk holds only a BSD name and its
 * session, so descriptions, mounts and unmounts look the name up afresh and see the table as it is
 * then. Mount and unmount do their work inside a transaction, then hand the result to the callback
 * through the queue, with a dissenter when it failed.
 */
#include "Platform/DiskArbitration/DiskArbitration.h"

#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Sim/Machine.h"

#include <cstdio>
#include <filesystem>

namespace DiskArbitration {

namespace {

struct Named {
    DAReturn status;
    const char* name;
};
// Searched in both directions, by daReturnName and daReturnNamed; a status added here becomes
// known to both.
constexpr Named names[] = {
    {kDAReturnSuccess, "kDAReturnSuccess"},         {kDAReturnError, "kDAReturnError"},
    {kDAReturnBusy, "kDAReturnBusy"},               {kDAReturnBadArgument, "kDAReturnBadArgument"},
    {kDAReturnExclusiveAccess, "kDAReturnExclusiveAccess"}, {kDAReturnNoResources, "kDAReturnNoResources"},
    {kDAReturnNotFound, "kDAReturnNotFound"},       {kDAReturnNotMounted, "kDAReturnNotMounted"},
    {kDAReturnNotPermitted, "kDAReturnNotPermitted"}, {kDAReturnNotPrivileged, "kDAReturnNotPrivileged"},
    {kDAReturnNotReady, "kDAReturnNotReady"},       {kDAReturnUnsupported, "kDAReturnUnsupported"},
};

// Read when an answer is sent, so a queue set after the disk was created still applies. Without
// one, answers go to the main queue.
Dispatch::Queue queueOf(const DASessionRef& session) {
    return session && session->queue ? session->queue : Dispatch::Queue::main();
}

// Makes spellings of one path compare equal: "/Volumes/a/../USB//" becomes "/Volumes/USB", while
// "/" keeps its slash. The work is on the text alone, so symbolic links are not followed.
std::string normalized(const std::string& path) {
    std::string p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The callback is queued, not called directly, and the closure holds the disk, and with it the
// session, until it has run. Success is told by an empty dissenter; an empty callback is accepted.
void answer(const DADiskRef& disk, DAReturn status, DADiskCallback callback, double delay = 0) {
    std::optional<Dissenter> dissenter;
    if (status != kDAReturnSuccess) dissenter = Dissenter{status};
    auto deliver = [disk, dissenter, callback = std::move(callback)] {
        if (callback) callback(disk, dissenter);
    };
    if (delay > 0) queueOf(disk->session).after(delay, std::move(deliver));
    else queueOf(disk->session).async(std::move(deliver));
}

}  // namespace

std::string daReturnName(DAReturn status) {
    for (const auto& n : names)
        if (n.status == status) return n.name;
    // A status outside the table reads as eight hex digits, so 26 would give 0x0000001A. That
    // takes 11 bytes with the terminator, within the 16 here. daReturnNamed does not turn this
    // form back.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

std::optional<DAReturn> daReturnNamed(const std::string& name) {
    for (const auto& n : names)
        if (name == n.name) return n.status;
    return std::nullopt;
}

DASessionRef DASessionCreate() {
    Volumes::registerWithSimulatedMac();
    bool refused = false;
    Sim::transact([&](Sim::Transaction& t) {
        // The failure's code is dropped, because the caller can only learn of a refusal through
        // the null session.
        refused = t.takeFailure("diskArbitration.session").has_value();
        t.traceCall("DASessionCreate", "", refused ? "NULL" : "session");
    });
    if (refused) return nullptr;
    return std::make_shared<Session>();
}

void DASessionSetDispatchQueue(const DASessionRef& session, Dispatch::Queue queue) {
    if (session) session->queue = std::move(queue);
}

DADiskRef DADiskCreateFromVolumePath(const DASessionRef& session, const std::string& path) {
    if (!session) return nullptr;
    const std::string wanted = normalized(path);
    for (const auto& d : Volumes::disks())
        if (d.mountPoint && normalized(*d.mountPoint) == wanted) return std::make_shared<Disk>(Disk{d.bsdName, session});
    return nullptr;
}

DADiskRef DADiskCreateFromBSDName(const DASessionRef& session, const std::string& bsdName) {
    if (!session) return nullptr;
    for (const auto& d : Volumes::disks())
        if (d.bsdName == bsdName) return std::make_shared<Disk>(Disk{d.bsdName, session});
    return nullptr;
}

std::optional<std::string> DADiskGetBSDName(const DADiskRef& disk) {
    if (!disk || disk->bsdName.empty()) return std::nullopt;
    return disk->bsdName;
}

std::optional<DiskDescription> DADiskCopyDescription(const DADiskRef& disk) {
    if (!disk) return std::nullopt;
    for (const auto& d : Volumes::disks()) {
        // A disk whose volume has left the table since it was created matches nothing and gets no
        // description.
        if (d.bsdName != disk->bsdName) continue;
        DiskDescription out;
        out[kDADiskDescriptionMediaBSDNameKey] = d.bsdName;
        out[kDADiskDescriptionDeviceProtocolKey] = d.protocol;
        // Model, UUID and mount point are left out when unknown, so a missing path key means the
        // volume is not mounted.
        if (d.model) out[kDADiskDescriptionDeviceModelKey] = *d.model;
        if (d.uuid) out[kDADiskDescriptionVolumeUUIDKey] = DAUUID{*d.uuid};
        out[kDADiskDescriptionVolumeNameKey] = d.name;
        if (d.mountPoint) out[kDADiskDescriptionVolumePathKey] = *d.mountPoint;
        return out;
    }
    return std::nullopt;
}

void DADiskUnmount(const DADiskRef& disk, DADiskCallback callback) {
    if (!disk) return;
    // Starting from an error means the caller still hears a dissent if the transaction does not
    // get as far as setting a result.
    DAReturn status = kDAReturnError;
    double delay = 0;
    Sim::transact([&](Sim::Transaction& t) {
        // A planned failure takes the place of the real unmount, so the volume stays mounted and
        // the callback gets the planned code.
        if (auto code = t.takeFailure("diskArbitration.unmount")) status = *code;
        else status = Volumes::unmountIn(t, disk->bsdName);
        // Read inside the transaction because it needs the state, but used only after it, so the
        // wait does not hold the transaction open.
        delay = Volumes::unmountAnswerDelay(t);
        t.traceCall("DADiskUnmount", disk->bsdName, status == kDAReturnSuccess ? "unmounted" : "dissented " + daReturnName(status));
    });
    answer(disk, status, std::move(callback), delay);
}

void DADiskMount(const DADiskRef& disk, const std::optional<std::string>& path, DADiskCallback callback) {
    if (!disk) return;
    DAReturn status = kDAReturnError;
    Sim::transact([&](Sim::Transaction& t) {
        if (auto code = t.takeFailure("diskArbitration.mount")) status = *code;
        else if (path) status = kDAReturnUnsupported;  // only the default mount point here
        else status = Volumes::mountIn(t, disk->bsdName);
        t.traceCall("DADiskMount", disk->bsdName, status == kDAReturnSuccess ? "mounted" : "dissented " + daReturnName(status));
    });
    // Unlike an unmount, the answer is queued without a delay.
    answer(disk, status, std::move(callback));
}

}  // namespace DiskArbitration
