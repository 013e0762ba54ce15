#include "Quillmoor/Modules/UserModules/FolderWatcher.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t changeKinds = FileEvents::created | FileEvents::deleted | FileEvents::movedFrom | FileEvents::movedTo |
                                 FileEvents::written | FileEvents::attributes | FileEvents::folderDeleted;

}  // namespace

bool FolderWatcher::isOwnOutput(const std::string& path) {
    // Atomic writes go through ".<name>.tmp…" files beside the status file.
    return path.find(".status.json") != std::string::npos || path.find("/.preview") != std::string::npos;
}

std::shared_ptr<FolderWatcher> FolderWatcher::start(const fs::path& folder, std::function<void()> onChange) {
    return start(folder, std::move(onChange), {});
}

std::shared_ptr<FolderWatcher> FolderWatcher::start(const fs::path& folder, std::function<void()> onChange,
                                                    std::function<void()> beforeRead) {
    auto source = FileEvents::Source::open();
    // Never through a link: a linked modules folder is not watched.
    if (!source || source->watch(folder, changeKinds, false) < 0) return nullptr;
    std::shared_ptr<FolderWatcher> watcher(new FolderWatcher(folder, std::move(onChange)));
    watcher->beforeRead_ = std::move(beforeRead);
    watcher->source_ = std::move(source);
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        source_->stop();
        thread_.join();
    }
}

void FolderWatcher::run() {
    std::map<int, fs::path> folders;  // watch -> watched folder
    auto watchFolder = [&](const fs::path& path) {
        const int watch = source_->watch(path, changeKinds, false);
        if (watch >= 0) folders[watch] = path;
    };
    auto watchTree = [&] {
        watchFolder(folder_);
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
            if (it->symlink_status(ec).type() == fs::file_type::directory) watchFolder(it->path());
    };
    auto topWatched = [&] {
        return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.second == folder_; });
    };
    watchTree();

    std::weak_ptr<FolderWatcher> weak = weak_from_this();
    for (;;) {
        // A modules folder that was removed is looked for once a second, so
        // one made again is watched again.
        const bool watching = topWatched();
        if (beforeRead_) beforeRead_();
        const auto wake = source_->wait(watching ? std::nullopt : std::optional<double>(1.0));
        if (wake.stopped) return;
        bool changed = false;
        bool overflowed = false;
        if (!watching) {
            watchTree();
            changed = topWatched();
        }
        for (const auto& event : wake.events) {
            if (event.kinds & FileEvents::overflowed) {
                // The system dropped events: a module folder made meanwhile
                // is not watched yet and any edit may be among the lost.
                // Watch the tree afresh and rescan everything.
                overflowed = true;
                continue;
            }
            auto where = folders.find(event.watch);
            if (where == folders.end()) continue;
            const fs::path path = event.name.empty() ? where->second : where->second / event.name;
            const bool atTop = where->second == folder_;
            if (event.kinds & FileEvents::unwatched) folders.erase(where);
            // A new module folder is watched too (only one level down).
            if ((event.kinds & FileEvents::isFolder) && (event.kinds & (FileEvents::created | FileEvents::movedTo)) && atTop)
                watchFolder(path);
            if (!isOwnOutput(path.string())) changed = true;
        }
        if (overflowed) {
            folders.clear();  // a watch added again keeps its number
            watchTree();
            changed = true;
        }
        if (changed)
            Dispatch::Queue::main().async([weak] {
                if (auto self = weak.lock()) self->scheduleChange();
            });
    }
}

void FolderWatcher::scheduleChange() {
    std::weak_ptr<FolderWatcher> weak = weak_from_this();
    pending_ = Dispatch::Timer::once(Dispatch::Queue::main(), changeDelay, [weak] {
        if (auto self = weak.lock(); self && self->onChange_) self->onChange_();
    });
}
