/*
 * Follows external drives for its subscribers and decides for each mount or unmount whether the
 * watcher caused it. The first subscription takes a snapshot of the mounted volumes and starts
 * observation, and the last one to go ends both. Requests and system notifications arrive
 * independently, so in-flight marks and time stamps join them whichever comes first. Volumes are
 * found by standardized path when a notification arrives and by upper-case UUID when a caller
 * asks. What the watcher unmounted itself is remembered even without subscribers, so that it can
 * be mounted again.
 */
#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"

#include "Platform/Dispatch/Dispatch.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "Quillmoor/Arming/Shared/Drives/LiveDriveSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// How long a finished unmount, or a remount request, can still claim a notification as the
// watcher's own.
constexpr double ownWindowSeconds = 60;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string lower(std::string s) {
    // The unsigned parameter keeps bytes above 127, as in UTF-8 names, inside the range tolower
    // accepts.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t\n\r\f\v");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::string driveUnmountResultText(DriveUnmountResult result) {
    switch (result) {
    case DriveUnmountResult::unmounted: return "unmounted";
    case DriveUnmountResult::busy: return "busy";
    case DriveUnmountResult::protected_: return "protected";
    case DriveUnmountResult::notMounted: return "notMounted";
    case DriveUnmountResult::failed: return "failed";
    }
    return "failed";
}

DriveWatcherSubscription::~DriveWatcherSubscription() {
    // Also true after `cancel`, which resets the pointer, so a cancelled handle queues nothing.
    if (watcher.expired()) return;
    // The closure carries its own copies because the handle is gone when it runs. Until then the
    // handler can still receive edges.
    Dispatch::Queue::main().async([w = watcher, id = id] {
        if (auto s = w.lock()) s->unsubscribe(id);
    });
}

void DriveWatcherSubscription::cancel() {
    if (auto s = watcher.lock()) s->unsubscribe(id);
    watcher.reset();
}

std::shared_ptr<DriveWatcher> DriveWatcher::shared() {
    static const std::shared_ptr<DriveWatcher> watcher = make(
        std::make_unique<LiveDriveSystem>(), [] { return Time::now(); },
        [](const std::string& line) { DiagnosticLog::log(line); });
    return watcher;
}

std::shared_ptr<DriveWatcher> DriveWatcher::make(std::unique_ptr<DriveSystem> system, std::function<Time::Date()> now,
                                                 std::function<void(const std::string&)> log) {
    std::shared_ptr<DriveWatcher> w(new DriveWatcher());
    w->system = std::move(system);
    w->now = std::move(now);
    w->log = std::move(log);
    return w;
}

std::string DriveWatcher::standardizedPath(const std::string& url) {
    std::string path = url;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    path = std::filesystem::path(path).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<DriveVolume> DriveWatcher::externalVolume(const DriveVolumeFacts& facts) {
    // Unknown facts count differently from test to test. A volume must be positively local and
    // positively not internal, so a missing answer rejects it here and on the next test, while a
    // missing root answer lets it pass.
    if (facts.isLocal != true) return std::nullopt;
    if (facts.isInternal != false) return std::nullopt;
    if (facts.isRootFileSystem == true) return std::nullopt;
    if (facts.isDiskImage) return std::nullopt;
    const std::string path = standardizedPath(facts.url);
    if (path.rfind("/Volumes/", 0) != 0) return std::nullopt;
    if (!facts.uuid) return std::nullopt;
    const std::string uuid = trimmed(*facts.uuid);
    if (uuid.empty()) return std::nullopt;
    DriveVolume v;
    // Lookups, protection and the own-edge marks all compare this upper-case form.
    v.id = upper(uuid);
    v.name = facts.name && !facts.name->empty() ? *facts.name : std::filesystem::path(path).filename().string();
    v.url = facts.url;
    v.bsdName = facts.bsdName;
    return v;
}

void DriveWatcher::sortVolumes(std::vector<DriveVolume>& volumes) {
    std::sort(volumes.begin(), volumes.end(), [](const DriveVolume& a, const DriveVolume& b) {
        const std::string la = lower(a.name), lb = lower(b.name);
        // Names that differ only in case, such as "Data" and "data", tie here and are ordered by
        // id, so the list does not depend on the order of the input.
        if (la != lb) return la < lb;
        return a.id < b.id;
    });
}

std::shared_ptr<DriveWatcherSubscription> DriveWatcher::subscribe(Handler handler) {
    const bool wasIdle = handlers.empty();
    const std::uint64_t id = nextID_++;
    handlers[id] = std::move(handler);
    // Runs after the handler is stored, because notifications are dropped while `handlers` is
    // empty. Later subscribers share the running observation and its snapshot.
    if (wasIdle) startWatching();
    return std::make_shared<DriveWatcherSubscription>(weak_from_this(), id);
}

void DriveWatcher::unsubscribe(std::uint64_t id) {
    // An id already removed ends here, so a repeated removal cannot tear anything down.
    if (!handlers.erase(id)) return;
    if (!handlers.empty()) return;
    system->stopObserving();
    // Only what depends on observation is cleared. Protection, requests in flight and the volumes
    // open to a remount outlast the last subscriber.
    known.clear();
    recentUnmounts.clear();
}

void DriveWatcher::startWatching() {
    // The snapshot lets a later unmount be matched to a volume that was mounted before anyone
    // subscribed.
    known.clear();
    for (const auto& facts : system->mountedVolumeFacts())
        if (auto v = externalVolume(facts)) known[standardizedPath(v->url)] = *v;
    std::weak_ptr<DriveWatcher> weak = weak_from_this();
    system->observe(
        [weak](const std::string& url) {
            if (auto s = weak.lock()) s->volumeMounted(url);
        },
        [weak](const std::string& url) {
            if (auto s = weak.lock()) s->volumeUnmounted(url);
        });
}

std::vector<DriveVolume> DriveWatcher::externalVolumes() {
    std::vector<DriveVolume> out;
    // While subscribed, the answer comes from the followed state without asking the system;
    // otherwise the system is read afresh on each call.
    if (!handlers.empty()) {
        for (const auto& [path, v] : known) out.push_back(v);
    } else {
        for (const auto& facts : system->mountedVolumeFacts())
            if (auto v = externalVolume(facts)) out.push_back(*v);
    }
    sortVolumes(out);
    return out;
}

std::optional<DriveVolume> DriveWatcher::volume(const std::string& id) {
    const std::string key = upper(id);
    for (const auto& v : externalVolumes())
        if (v.id == key) return v;
    return std::nullopt;
}

std::set<std::string> DriveWatcher::protectedIDs() const {
    std::set<std::string> out;
    // A union over owners: a drive two owners protect stays protected until both have let go.
    for (const auto& [owner, ids] : protectedByOwner) out.insert(ids.begin(), ids.end());
    return out;
}

void DriveWatcher::protect(const std::set<std::string>& ids, const std::string& owner) {
    if (ids.empty()) protectedByOwner.erase(owner);
    else protectedByOwner[owner] = ids;
}

void DriveWatcher::volumeMounted(const std::string& url) {
    const Time::Date t = now();
    // Drops remount requests that were never matched. A mount 61 seconds after the request counts
    // as someone else's, one at exactly 60 still as the watcher's own.
    std::erase_if(remountsInFlight, [&](const auto& entry) { return t - entry.second > ownWindowSeconds; });
    if (handlers.empty()) return;
    auto facts = system->facts(url);
    if (!facts) return;
    auto v = externalVolume(*facts);
    if (!v) {
        // Without a UUID nothing could ever find the drive again; say so, without its name.
        auto withUUID = *facts;
        // The placeholder passes the UUID test, so the line is logged only when the UUID was all
        // that was lacking; internal or network volumes stay silent.
        withUUID.uuid = "-";
        if (log && externalVolume(withUUID)) log("drive watcher: a drive without a volume UUID is not followed");
        return;
    }
    known[standardizedPath(url)] = *v;
    // Erasing uses the mark up, so one request claims one mount.
    const bool ownRemount = remountsInFlight.erase(v->id) > 0;
    // Whoever mounted it, the volume is back and there is nothing left to remount.
    unmountedByQuillmoor.erase(v->id);
    deliver(Edge::mounted(*v, ownRemount));
}

void DriveWatcher::volumeUnmounted(const std::string& url) {
    if (handlers.empty()) return;
    auto it = known.find(standardizedPath(url));
    // Paths never taken into `known`, such as those of disk images, produce no edge.
    if (it == known.end()) return;
    const DriveVolume v = it->second;
    known.erase(it);
    // The notification can come before the request's answer, when the id is still in flight, or
    // after it, when only the time stamp is left. Either one marks the unmount as the watcher's
    // own.
    const bool inFlight = unmountsInFlight.count(v.id) > 0;
    bool recent = false;
    if (auto r = recentUnmounts.find(v.id); r != recentUnmounts.end()) {
        recent = now() - r->second <= ownWindowSeconds;
        recentUnmounts.erase(r);
    }
    const bool ownUnmount = inFlight || recent;
    // Stored before delivery, so a handler can ask for a remount while it handles this edge.
    if (ownUnmount) unmountedByQuillmoor[v.id] = v;
    deliver(Edge::unmounted(v, ownUnmount));
}

// Works on copies, so a handler may subscribe or cancel during delivery without disturbing the
// loop. One cancelled by an earlier handler still gets this edge.
void DriveWatcher::deliver(const Edge& edge) {
    // The handlers present when delivery starts, each once.
    std::vector<Handler> present;
    for (const auto& [id, h] : handlers) present.push_back(h);
    for (const auto& h : present)
        if (h) h(edge);
}

void DriveWatcher::unmount(const std::string& id, std::function<void(DriveUnmountResult)> completion) {
    const std::string key = upper(id);
    // Tested before the lookup, so a protected id gives `protected_` even when its drive is not
    // mounted.
    if (protectedIDs().count(key)) {
        if (completion) completion(DriveUnmountResult::protected_);
        return;
    }
    auto v = volume(key);
    if (!v) {
        if (completion) completion(DriveUnmountResult::notMounted);
        return;
    }
    // Marked before the request, because the system may answer before the call returns; a mark set
    // afterwards would then never be removed.
    unmountsInFlight.insert(key);
    std::weak_ptr<DriveWatcher> weak = weak_from_this();
    system->unmount(*v, [weak, key, v = *v, completion = std::move(completion)](DriveUnmountResult result) {
        auto s = weak.lock();
        if (!s) return;
        s->unmountsInFlight.erase(key);
        if (result == DriveUnmountResult::unmounted) {
            s->unmountedByQuillmoor[key] = v;
            if (!s->handlers.empty()) {
                // A volume still in `known` has its notification yet to come and needs the stamp.
                // If the notification was already handled, a stamp would wrongly claim a later
                // unmount by the user.
                const bool stillKnown = std::any_of(s->known.begin(), s->known.end(),
                                                    [&](const auto& entry) { return entry.second.id == key; });
                if (stillKnown) s->recentUnmounts[key] = s->now();
            }
        }
        if (completion) completion(result);
    });
}

void DriveWatcher::remount(const std::string& id, std::function<void(bool)> completion) {
    const std::string key = upper(id);
    auto it = unmountedByQuillmoor.find(key);
    if (it == unmountedByQuillmoor.end()) {
        if (completion) completion(false);
        return;
    }
    // Set before the request for the same reason as in `unmount`; the mount notification may also
    // precede the answer.
    remountsInFlight[key] = now();
    std::weak_ptr<DriveWatcher> weak = weak_from_this();
    system->mount(it->second, [weak, key, completion = std::move(completion)](bool ok) {
        auto s = weak.lock();
        if (!s) return;
        // With subscribers, `volumeMounted` clears both entries when the notification arrives.
        // Without them it returns early, so they are cleared here.
        if (ok && s->handlers.empty()) {
            s->remountsInFlight.erase(key);
            s->unmountedByQuillmoor.erase(key);
        }
        // Kept on failure, so the volume can be remounted later.
        if (!ok) s->remountsInFlight.erase(key);
        if (completion) completion(ok);
    });
}

void DriveWatcher::forgetUnmount(const std::string& id) { unmountedByQuillmoor.erase(upper(id)); }
