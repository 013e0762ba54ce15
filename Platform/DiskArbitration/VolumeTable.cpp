/*
 * Keeps the simulated disks as JSON objects in the machine state's "volumes" section and turns
 * them into Disk values for reading. Changes run in a transaction: they look a disk up in the
 * stored list, edit its JSON in place, trace the change and post a workspace notification for a
 * mount or unmount. The start-up disk is not in that list; it is put in front whenever the disks
 * are read. The functions ending in "In" work inside a transaction the caller already holds and
 * answer with DiskArbitration statuses, while the others open their own and answer with a Result.
 */
#include "Platform/DiskArbitration/VolumeTable.h"

#include "Platform/DiskArbitration/DiskArbitration.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace Volumes {

namespace {

using Json = Sim::Json;
using Sim::Control::Result;
constexpr const char* sectionName = "volumes";

// Built once and not stored, so changes that search the stored list, such as unplug or unmount,
// cannot reach this disk. `local` is not set here and keeps the struct's default of true.
const Disk& startupDisk() {
    static const Disk disk = [] {
        Disk d;
        d.bsdName = "disk3s1s1";
        d.uuid = "6E4F2B9A-1C3D-4E5F-8A7B-9C0D1E2F3A4B";
        d.name = "Macintosh HD";
        d.mountPoint = "/";
        d.internal = true;
        d.ejectable = false;
        d.removable = false;
        d.rootFileSystem = true;
        d.protocol = "Apple Fabric";
        d.model = "APPLE SSD";
        return d;
    }();
    return disk;
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which the
    // bytes of a non-ASCII name can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Writes none as an explicit null, which getOptional reads back as none.
template <class T>
void putOptional(Json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
    else j[key] = nullptr;
}

// A missing key, a null and a value of the wrong type all read as none, so a malformed entry does
// not throw from here.
template <class T>
std::optional<T> getOptional(const Json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::nullopt;
    try {
        return j[key].get<T>();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Json toJson(const Disk& d) {
    Json j = Json::object();
    j["bsdName"] = d.bsdName;
    putOptional(j, "uuid", d.uuid);
    j["name"] = d.name;
    putOptional(j, "mountPoint", d.mountPoint);
    putOptional(j, "local", d.local);
    putOptional(j, "internal", d.internal);
    putOptional(j, "ejectable", d.ejectable);
    putOptional(j, "removable", d.removable);
    putOptional(j, "rootFileSystem", d.rootFileSystem);
    j["protocol"] = d.protocol;
    putOptional(j, "model", d.model);
    j["busy"] = d.busy;
    return j;
}

// A key read through getOptional becomes none when it is missing. The struct's own defaults, such
// as `local` being true, therefore do not fill gaps in a stored disk.
Disk fromJson(const Json& j) {
    Disk d;
    d.bsdName = j.value("bsdName", "");
    d.uuid = getOptional<std::string>(j, "uuid");
    d.name = j.value("name", "");
    d.mountPoint = getOptional<std::string>(j, "mountPoint");
    d.local = getOptional<bool>(j, "local");
    d.internal = getOptional<bool>(j, "internal");
    d.ejectable = getOptional<bool>(j, "ejectable");
    d.removable = getOptional<bool>(j, "removable");
    d.rootFileSystem = getOptional<bool>(j, "rootFileSystem");
    d.protocol = j.value("protocol", "");
    d.model = getOptional<std::string>(j, "model");
    d.busy = j.value("busy", false);
    return d;
}

Json& diskList(Sim::MachineState& state) {
    return Sim::arrayAt(state.objectSection(sectionName), "disks");
}

// A section that is missing or has another shape still yields the start-up disk, so the result has
// at least one element.
std::vector<Disk> disksIn(const Json& section) {
    std::vector<Disk> out{startupDisk()};
    if (!section.is_object() || !section.contains("disks") || !section["disks"].is_array()) return out;
    for (const auto& j : section["disks"]) out.push_back(fromJson(j));
    return out;
}

std::vector<Disk> disksIn(const Sim::MachineState& state) {
    const Json* section = state.findSection(sectionName);
    return disksIn(section ? *section : Json());
}

bool matches(const Disk& d, const std::string& target) {
    const std::string t = lower(target);
    return lower(d.bsdName) == t || lower(d.name) == t || (d.mountPoint && lower(*d.mountPoint) == t) ||
           (d.uuid && lower(*d.uuid) == t);
}

// The plugged disk matching `target` (never the start-up disk).
Json* findIn(Json& list, const std::string& target) {
    // The pointer leads into the list itself, so writing through it changes the stored disk. It
    // must not be used after the list has grown or lost an element. When several disks match, the
    // one plugged first wins.
    for (auto& j : list)
        if (matches(fromJson(j), target)) return &j;
    return nullptr;
}

// Compares the exact name, unlike matches(), which ignores case and also accepts names, paths and
// UUIDs.
Json* findBSD(Json& list, const std::string& bsdName) {
    for (auto& j : list)
        if (j.value("bsdName", "") == bsdName) return &j;
    return nullptr;
}

// /Volumes/<name>, or with " 1", " 2"... when another volume is there.
std::string freeMountPoint(const Json& list, const Disk& d) {
    // A slash would split the name into two path components, so "A/B" mounts at /Volumes/A:B.
    std::string base = d.name.empty() ? "Untitled" : d.name;
    std::replace(base.begin(), base.end(), '/', ':');
    // With "Backup" already mounted at /Volumes/Backup, n = 0 gives a taken path and n = 1 gives
    // "/Volumes/Backup 1". Unmounted disks have a null mount point and reserve nothing.
    for (int n = 0;; ++n) {
        const std::string candidate = "/Volumes/" + base + (n ? " " + std::to_string(n) : "");
        bool taken = false;
        for (const auto& j : list)
            if (j.value("mountPoint", Json()).is_string() && j["mountPoint"] == candidate) taken = true;
        if (!taken) return candidate;
    }
}

void postVolume(Sim::Transaction& t, const char* name, const std::string& path) {
    t.post("workspace", {{"name", name}, {"volumeURL", path}});
}

// Expects a disk that is not mounted: a mounted one would find its own path taken and move to a
// numbered one. `j` must be an element of `list`.
void mountJson(Sim::Transaction& t, Json& list, Json& j) {
    Disk d = fromJson(j);
    const std::string point = freeMountPoint(list, d);
    j["mountPoint"] = point;
    t.traceMachine("volume mounted", d.bsdName + " at " + point);
    postVolume(t, didMountNotification, point);
}

// Does nothing for a disk that is not mounted, so unplug and eject can call it without checking.
// It works from a copy because the old path is still needed for the trace and the notification
// after the field is cleared.
void unmountJson(Sim::Transaction& t, Json& j) {
    const Disk d = fromJson(j);
    if (!d.mountPoint) return;
    j["mountPoint"] = nullptr;
    t.traceMachine("volume unmounted", d.bsdName + " from " + *d.mountPoint);
    postVolume(t, didUnmountNotification, *d.mountPoint);
}

// Changes that open their own transaction go through here, so the section is registered before it
// is first written.
Result run(const std::function<Result(Sim::Transaction&)>& change) {
    registerWithSimulatedMac();
    return Sim::Control::run(change);
}

std::string yesNo(const std::optional<bool>& v) { return v ? (*v ? "yes" : "no") : "missing"; }

std::vector<std::string> describe(const Json& section) {
    std::vector<std::string> lines;
    for (const auto& d : disksIn(section)) {
        // Comparing an optional with true is false for none, so a disk whose flag is missing is
        // still listed.
        if (d.rootFileSystem == true) continue;
        std::string line = "drive " + d.bsdName + " \"" + d.name + "\" uuid " + d.uuid.value_or("(none)") + ": " +
                           (d.mountPoint ? "mounted at " + *d.mountPoint : std::string("not mounted"));
        if (d.protocol == "Virtual Interface" || d.model == "Disk Image") line += ", disk image";
        // Only departures from the usual external drive are printed. None also differs from false,
        // so a missing flag shows as "internal missing".
        if (d.internal != false) line += ", internal " + yesNo(d.internal);
        if (d.local != true) line += ", local " + yesNo(d.local);
        if (d.busy) line += ", busy";
        lines.push_back(line);
    }
    if (lines.empty()) lines.push_back("drives: none plugged in");
    if (section.is_object() && section.value("unmountAnswerDelay", 0.0) > 0)
        lines.push_back("drives: unmount answers arrive after " + Sim::Json(section.value("unmountAnswerDelay", 0.0)).dump() + " s awake");
    return lines;
}

}  // namespace

void registerWithSimulatedMac() {
    // Plugged drives survive a restart (they stay plugged in).
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describe});
}

std::vector<Disk> disks() {
    registerWithSimulatedMac();
    auto state = Sim::snapshot();
    // Without a snapshot the list is empty, and even the start-up disk is left out.
    if (!state) return {};
    return disksIn(*state);
}

std::optional<Disk> find(const std::string& target) {
    for (const auto& d : disks())
        if (matches(d, target)) return d;
    return std::nullopt;
}

// `out` is set in the last step of the change, so a refused name or a transaction that does not
// run leaves it as nothing.
std::optional<std::string> plug(Disk disk) {
    std::optional<std::string> out;
    run([&](Sim::Transaction& t) {
        Json& list = diskList(t.state);
        if (disk.bsdName.empty()) {
            // The counter starts at 4 and moves past names already in use. If disk4s1 was plugged
            // by name, the next unnamed disk becomes disk5s1 and 6 is stored, so a number handed
            // out here does not come back after an eject.
            int next = t.state.section(sectionName).value("nextDisk", 4);
            while (findBSD(list, "disk" + std::to_string(next) + "s1")) ++next;
            disk.bsdName = "disk" + std::to_string(next) + "s1";
            t.state.section(sectionName)["nextDisk"] = next + 1;
        } else if (findBSD(list, disk.bsdName) || disk.bsdName == startupDisk().bsdName) {
            return Result::invalid;
        }
        // A mount point passed in by the caller is ignored. The disk joins the list unmounted and
        // mountJson then picks a free path.
        disk.mountPoint.reset();
        list.push_back(toJson(disk));
        t.traceSim("drive plug", disk.bsdName + " \"" + disk.name + "\"");
        mountJson(t, list, list.back());
        out = disk.bsdName;
        return Result::done;
    });
    return out;
}

Result unplug(const std::string& target) {
    return run([&](Sim::Transaction& t) {
        Json& list = diskList(t.state);
        Json* j = findIn(list, target);
        if (!j) return Result::notFound;
        // Copied because the disk's JSON is erased below. A busy disk is not refused here, unlike
        // in unmount().
        const std::string bsd = j->value("bsdName", "");
        t.traceSim("drive unplug", bsd);
        // A pulled cable: the volume is gone without an orderly unmount.
        unmountJson(t, *j);
        // erase needs an iterator, so the element is searched for again by value. Whole objects
        // are compared, and plug() keeps BSD names distinct, so the match is this disk.
        list.erase(std::find(list.begin(), list.end(), *findBSD(list, bsd)));
        return Result::done;
    });
}

Result mount(const std::string& target) {
    return run([&](Sim::Transaction& t) {
        Json& list = diskList(t.state);
        Json* j = findIn(list, target);
        if (!j) return Result::notFound;
        if (j->value("mountPoint", Json()).is_string()) return Result::unchanged;
        t.traceSim("drive mount", j->value("bsdName", ""));
        mountJson(t, list, *j);
        return Result::done;
    });
}

Result unmount(const std::string& target, bool eject) {
    return run([&](Sim::Transaction& t) {
        Json& list = diskList(t.state);
        Json* j = findIn(list, target);
        if (!j) return Result::notFound;
        const std::string bsd = j->value("bsdName", "");
        const bool mounted = j->value("mountPoint", Json()).is_string();
        // Ejecting a disk that is already unmounted goes on and removes it; a plain unmount of it
        // changes nothing.
        if (!mounted && !eject) return Result::unchanged;
        // Busy counts only while the volume is mounted, so it does not hold back the eject of an
        // unmounted disk.
        if (mounted && j->value("busy", false)) return Result::invalid;
        t.traceSim(eject ? "drive eject" : "drive unmount", bsd);
        unmountJson(t, *j);
        if (eject) list.erase(std::find(list.begin(), list.end(), *findBSD(list, bsd)));
        return Result::done;
    });
}

Result setBusy(const std::string& target, bool busy) {
    return run([&](Sim::Transaction& t) {
        Json* j = findIn(diskList(t.state), target);
        if (!j) return Result::notFound;
        if (j->value("busy", false) == busy) return Result::unchanged;
        (*j)["busy"] = busy;
        t.traceSim(busy ? "drive busy" : "drive idle", j->value("bsdName", ""));
        return Result::done;
    });
}

Result setUnmountAnswerDelay(double seconds) {
    // Written as a negated comparison so that NaN is refused along with negative values. 0 and
    // 3600 are both accepted.
    if (!(seconds >= 0) || seconds > 3600) return Result::invalid;
    return run([&](Sim::Transaction& t) {
        diskList(t.state);
        Json& s = t.state.section(sectionName);
        if (s.value("unmountAnswerDelay", 0.0) == seconds) return Result::unchanged;
        s["unmountAnswerDelay"] = seconds;
        t.traceSim("drive unmount-delay", Sim::Json(seconds).dump() + " s");
        return Result::done;
    });
}

double unmountAnswerDelay(Sim::Transaction& t) {
    const Json& s = t.state.section(sectionName);
    // value() throws on JSON that is not an object, hence the check; the fallback of 0 means no
    // delay.
    return s.is_object() ? s.value("unmountAnswerDelay", 0.0) : 0.0;
}

// The order of the checks decides the answer: a disk that is both unmounted and marked busy
// reports kDAReturnNotMounted. The start-up disk is not in the list and reports kDAReturnNotFound.
int32_t unmountIn(Sim::Transaction& t, const std::string& bsdName) {
    using namespace DiskArbitration;
    Json* j = findBSD(diskList(t.state), bsdName);
    if (!j) return kDAReturnNotFound;
    if (!j->value("mountPoint", Json()).is_string()) return kDAReturnNotMounted;
    if (j->value("busy", false)) return kDAReturnBusy;
    unmountJson(t, *j);
    return kDAReturnSuccess;
}

// A disk that is already mounted answers kDAReturnBusy here, where mount() reports unchanged.
int32_t mountIn(Sim::Transaction& t, const std::string& bsdName) {
    using namespace DiskArbitration;
    Json& list = diskList(t.state);
    Json* j = findBSD(list, bsdName);
    if (!j) return kDAReturnNotFound;
    if (j->value("mountPoint", Json()).is_string()) return kDAReturnBusy;
    mountJson(t, list, *j);
    return kDAReturnSuccess;
}

std::vector<std::string> mountedVolumeURLs(bool /*skipHiddenVolumes*/) {
    std::vector<std::string> out;
    for (const auto& d : disks())
        if (d.mountPoint) out.push_back(*d.mountPoint);
    return out;
}

std::optional<ResourceValues> resourceValues(const std::string& url) {
    registerWithSimulatedMac();
    std::optional<ResourceValues> out;
    // A read: without the lock (an armed failure point makes it a transaction).
    Sim::readTransact([&](Sim::Transaction& t) {
        if (t.takeFailure("volumes.resourceValues")) return;
        // Normalizing removes "." and ".." parts and doubled slashes but keeps a trailing slash:
        // "/Volumes/./Backup/" becomes "/Volumes/Backup/".
        const std::string path = std::filesystem::path(url).lexically_normal().string();
        for (const auto& d : disksIn(t.state)) {
            if (!d.mountPoint) continue;
            std::string point = std::filesystem::path(*d.mountPoint).lexically_normal().string();
            // Accepts the mount point with or without a trailing slash. A path inside the volume
            // does not match, and case counts, unlike in find().
            if (point != path && point + "/" != path) continue;
            ResourceValues v;
            v.uuid = d.uuid;
            v.localizedName = d.name;
            v.isLocal = d.local;
            v.isInternal = d.internal;
            v.isEjectable = d.ejectable;
            v.isRemovable = d.removable;
            v.isRootFileSystem = d.rootFileSystem;
            out = v;
            return;
        }
    });
    return out;
}

}  // namespace Volumes
