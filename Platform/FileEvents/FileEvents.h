#pragma once

// The one source of file-system change events: folders watched through one
// kernel notification descriptor, read by one thread that blocks in
// `wait`. The preferences watcher, the simulated Mac's message stream and
// the user-module folder watcher all read their changes from here.
//
//   auto source = FileEvents::Source::open();
//   source->watch(folder, FileEvents::written | FileEvents::movedTo);
//   for (;;) {
//       auto wake = source->wait(std::nullopt);
//       if (wake.stopped) break;
//       for (auto& event : wake.events) ...
//   }
//
// `stop` may be called from any thread; it wakes a `wait` in progress and
// every later one returns at once.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace FileEvents {

// What happened to an entry of a watched folder (or the folder itself).
enum Kind : uint32_t {
    created = 1u << 0,
    deleted = 1u << 1,
    movedFrom = 1u << 2,
    movedTo = 1u << 3,
    written = 1u << 4,        // closed after writing
    modified = 1u << 5,       // any write
    attributes = 1u << 6,
    folderDeleted = 1u << 7,  // the watched folder itself
    unwatched = 1u << 8,      // the watch is gone (its folder deleted or moved away)
    isFolder = 1u << 9,       // the entry is a folder
    overflowed = 1u << 10,    // the system dropped events (no watch, no name): rescan
};

struct Event {
    int watch = -1;    // what `watch` returned for the folder
    std::string name;  // the entry's name; empty for the folder itself
    uint32_t kinds = 0;
};

struct Wake {
    std::vector<Event> events;
    // Indices into `others` of the descriptors that became readable (or hung up).
    std::vector<std::size_t> readyOthers;
    bool stopped = false;
};

class Source {
public:
    // None when the system gives no notification descriptor.
    static std::unique_ptr<Source> open();
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Watches a folder for `kinds`; the watch's number, or -1 when the
    // folder cannot be watched. Without `followsLink`, a folder given by a
    // link is not watched through it.
    int watch(const std::filesystem::path& folder, uint32_t kinds, bool followsLink = true);
    void unwatch(int watch);

    // Blocks until events come, one of `others` is readable, `timeout`
    // seconds passed (none: no limit) or `stop` is called.
    Wake wait(std::optional<double> timeout, const std::vector<int>& others = {});

    void stop();
    bool stopped() const;

private:
    Source(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
    int fd_ = -1;
    int wakeFd_ = -1;
};

}  // namespace FileEvents
