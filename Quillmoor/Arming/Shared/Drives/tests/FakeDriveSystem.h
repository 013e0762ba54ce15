/*
 * Stands in for the system's drives: it lists what a test put in `mounted` and stores unmount and
 * mount requests without carrying them out. A test answers a request by calling its stored
 * callback, and changes the volumes with plugFake and pullFake, which update the list before
 * notifying. Answering and notifying are thus separate steps, in whichever order a test needs.
 */
#pragma once
// A drive system whose volumes, notifications and answers a test hands out.

#include "Quillmoor/Arming/Shared/Drives/DriveWatcher.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A system whose volumes, notifications and answers the test hands out.
struct FakeSystem : DriveSystem {
    std::vector<DriveVolumeFacts> mounted;
    std::function<void(const std::string&)> onMount, onUnmount;
    bool observing = false;
    // Requests are appended and never removed, so the index is the order of asking, answered or
    // not.
    std::vector<std::pair<DriveVolume, std::function<void(DriveUnmountResult)>>> unmounts;
    std::vector<std::pair<DriveVolume, std::function<void(bool)>>> mounts;
    int listCalls = 0;

    std::vector<DriveVolumeFacts> mountedVolumeFacts() override {
        ++listCalls;
        return mounted;
    }
    // Matches the url exactly; a trailing slash would make it another volume.
    std::optional<DriveVolumeFacts> facts(const std::string& url) override {
        for (const auto& f : mounted)
            if (f.url == url) return f;
        return std::nullopt;
    }
    void observe(std::function<void(const std::string&)> m, std::function<void(const std::string&)> u) override {
        onMount = std::move(m);
        onUnmount = std::move(u);
        observing = true;
    }
    void stopObserving() override {
        onMount = nullptr;
        onUnmount = nullptr;
        observing = false;
    }
    void unmount(const DriveVolume& v, std::function<void(DriveUnmountResult)> c) override { unmounts.push_back({v, std::move(c)}); }
    void mount(const DriveVolume& v, std::function<void(bool)> c) override { mounts.push_back({v, std::move(c)}); }
};

inline DriveVolumeFacts fakeDrive(const std::string& name, const std::string& uuid) {
    DriveVolumeFacts f;
    f.url = "/Volumes/" + name;
    f.uuid = uuid;
    f.name = name;
    f.isLocal = true;
    f.isInternal = false;
    f.isEjectable = true;
    f.isRemovable = true;
    f.isRootFileSystem = false;
    // The same for each fake drive, so tests tell drives apart by url and UUID.
    f.bsdName = "disk4s1";
    return f;
}

// The system mounts or unmounts a volume and tells whoever observes.
inline void plugFake(FakeSystem& system, const DriveVolumeFacts& f) {
    // Listed before the notification, so that an observer asking for facts(url) finds the volume.
    system.mounted.push_back(f);
    if (system.onMount) system.onMount(f.url);
}
inline void pullFake(FakeSystem& system, const std::string& url) {
    // Gone before the notification, so an observer cannot look the volume up any more and must
    // rely on what it remembered.
    std::erase_if(system.mounted, [&](const DriveVolumeFacts& f) { return f.url == url; });
    if (system.onUnmount) system.onUnmount(url);
}
