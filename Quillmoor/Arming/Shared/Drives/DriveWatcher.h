#pragma once

// The application's one observer of external drives. It lists the external
// volumes mounted now, follows mounts and unmounts while someone subscribes,
// unmounts a volume on request unless an owner protects it, mounts again a
// volume it unmounted itself, and tells subscribers for every edge whether
// it caused it. Eject on Sleep, Arm When a Drive Connects and the Finish
// Jobs drive hold share it. It reaches the system only through its
// DriveSystem and reads the time only through `now`. Main thread only.

#include "Platform/Time/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct DriveVolume {
    std::string id;    // volume UUID, trimmed and upper-cased
    std::string name;  // localized name, or the mount point's last component
    std::string url;   // mount point as the system reported it
    std::optional<std::string> bsdName;
    bool operator==(const DriveVolume&) const = default;
};

// What the system reports for one mounted volume.
struct DriveVolumeFacts {
    std::string url;
    std::optional<std::string> uuid;
    std::optional<std::string> name;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isEjectable;  // carried, decides nothing
    std::optional<bool> isRemovable;  // carried, decides nothing
    std::optional<bool> isRootFileSystem;
    bool isDiskImage = false;
    std::optional<std::string> bsdName;
    bool operator==(const DriveVolumeFacts&) const = default;
};

// `protected_`: the word itself is taken by the language.
enum class DriveUnmountResult { unmounted, busy, protected_, notMounted, failed };
std::string driveUnmountResultText(DriveUnmountResult result);

// The watcher's window on the operating system; every call on the main thread.
class DriveSystem {
public:
    virtual ~DriveSystem() = default;
    virtual std::vector<DriveVolumeFacts> mountedVolumeFacts() = 0;
    virtual std::optional<DriveVolumeFacts> facts(const std::string& url) = 0;
    virtual void observe(std::function<void(const std::string&)> mounted, std::function<void(const std::string&)> unmounted) = 0;
    virtual void stopObserving() = 0;
    virtual void unmount(const DriveVolume& volume, std::function<void(DriveUnmountResult)> completion) = 0;
    virtual void mount(const DriveVolume& volume, std::function<void(bool)> completion) = 0;
};

class DriveWatcher;

// Keeps a handler registered. Cancelling removes it at once; releasing the
// handle removes it on the next turn of the main queue.
class DriveWatcherSubscription {
public:
    DriveWatcherSubscription(std::weak_ptr<DriveWatcher> watcher, std::uint64_t id) : watcher(std::move(watcher)), id(id) {}
    ~DriveWatcherSubscription();
    DriveWatcherSubscription(const DriveWatcherSubscription&) = delete;
    DriveWatcherSubscription& operator=(const DriveWatcherSubscription&) = delete;
    void cancel();

    std::weak_ptr<DriveWatcher> watcher;
    const std::uint64_t id;
};

class DriveWatcher : public std::enable_shared_from_this<DriveWatcher> {
public:
    struct Edge {
        enum class Kind { mounted, unmounted };
        Kind kind = Kind::mounted;
        DriveVolume volume;
        // mounted: the watcher's own remount; unmounted: the watcher's own unmount.
        bool own = false;

        static Edge mounted(DriveVolume v, bool ownRemount) { return {Kind::mounted, std::move(v), ownRemount}; }
        static Edge unmounted(DriveVolume v, bool ownUnmount) { return {Kind::unmounted, std::move(v), ownUnmount}; }
        bool operator==(const Edge&) const = default;
    };
    using Handler = std::function<void(const Edge&)>;

    // Over the live system and the wall clock, created on first use.
    static std::shared_ptr<DriveWatcher> shared();
    static std::shared_ptr<DriveWatcher> make(std::unique_ptr<DriveSystem> system, std::function<Time::Date()> now,
                                              std::function<void(const std::string&)> log = {});

    // The external test: the volume the facts describe, or none.
    static std::optional<DriveVolume> externalVolume(const DriveVolumeFacts& facts);
    // Ascending by lower-cased name, then by id.
    static void sortVolumes(std::vector<DriveVolume>& volumes);
    static std::string standardizedPath(const std::string& url);

    [[nodiscard]] std::shared_ptr<DriveWatcherSubscription> subscribe(Handler handler);
    void unsubscribe(std::uint64_t id);

    std::vector<DriveVolume> externalVolumes();
    std::optional<DriveVolume> volume(const std::string& id);
    std::set<std::string> protectedIDs() const;
    // `ids` in the upper-case form of DriveVolume::id; an empty set removes the owner.
    void protect(const std::set<std::string>& ids, const std::string& owner);
    void unmount(const std::string& id, std::function<void(DriveUnmountResult)> completion);
    void remount(const std::string& id, std::function<void(bool)> completion);
    void forgetUnmount(const std::string& id);

    // State, in the order the watcher keeps it (read by tests).
    std::unique_ptr<DriveSystem> system;
    std::function<Time::Date()> now;
    std::map<std::uint64_t, Handler> handlers;
    std::map<std::string, DriveVolume> known;
    std::set<std::string> unmountsInFlight;
    std::map<std::string, Time::Date> recentUnmounts;
    std::map<std::string, Time::Date> remountsInFlight;
    std::map<std::string, std::set<std::string>> protectedByOwner;
    std::map<std::string, DriveVolume> unmountedByQuillmoor;
    std::function<void(const std::string&)> log;

private:
    DriveWatcher() = default;
    void startWatching();
    void volumeMounted(const std::string& url);
    void volumeUnmounted(const std::string& url);
    void deliver(const Edge& edge);
    std::uint64_t nextID_ = 1;
};
