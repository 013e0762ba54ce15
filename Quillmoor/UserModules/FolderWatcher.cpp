#include "Quillmoor/UserModules/FolderWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t changeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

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
    std::shared_ptr<FolderWatcher> watcher(new FolderWatcher(folder, std::move(onChange)));
    watcher->beforeRead_ = std::move(beforeRead);
    watcher->fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher->fd_ < 0 || ::inotify_add_watch(watcher->fd_, folder.c_str(), changeMask) < 0 ||
        ::pipe2(watcher->stopPipe_, O_CLOEXEC) != 0)
        return nullptr;  // the destructor closes what was opened
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {fd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0) ::close(fd);
}

void FolderWatcher::run() {
    std::map<int, fs::path> folders;  // watch descriptor -> watched folder
    auto watchFolder = [&](const fs::path& path) {
        // IN_DONT_FOLLOW: a linked folder is never watched through its link.
        const int wd = ::inotify_add_watch(fd_, path.c_str(), changeMask);
        if (wd >= 0) folders[wd] = path;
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
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, watching ? -1 : 1000);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (beforeRead_) beforeRead_();
        alignas(inotify_event) char buffer[8192];
        bool changed = false;
        bool overflowed = false;
        if (!watching) {
            watchTree();
            changed = topWatched();
        }
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // The kernel dropped events: a module folder made meanwhile
                    // is not watched yet and any edit may be among the lost.
                    // Watch the tree afresh and rescan everything.
                    overflowed = true;
                    continue;
                }
                auto where = folders.find(event->wd);
                if (where == folders.end()) continue;
                const fs::path path = event->len > 0 ? where->second / event->name : where->second;
                const bool atTop = where->second == folder_;
                if (event->mask & IN_IGNORED) folders.erase(where);
                // A new module folder is watched too (only one level down).
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && atTop) watchFolder(path);
                if (!isOwnOutput(path.string())) changed = true;
            }
        }
        if (overflowed) {
            folders.clear();  // a watch added again keeps its descriptor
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
