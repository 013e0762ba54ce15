/*
 * Wraps one inotify descriptor and one eventfd. `watch` translates kinds into the system's mask,
 * `wait` polls both descriptors together with the caller's own and translates what it reads back
 * into kinds, and `stop` makes the eventfd readable for good.
 */
#include "Platform/FileEvents/FileEvents.h"

#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace FileEvents {

namespace {

uint32_t systemMask(uint32_t kinds, bool followsLink) {
    // With IN_ONLYDIR the system refuses a path that is not a folder, so `watch` returns -1 for a
    // plain file.
    uint32_t mask = IN_ONLYDIR;
    if (!followsLink) mask |= IN_DONT_FOLLOW;
    if (kinds & created) mask |= IN_CREATE;
    if (kinds & deleted) mask |= IN_DELETE;
    if (kinds & movedFrom) mask |= IN_MOVED_FROM;
    if (kinds & movedTo) mask |= IN_MOVED_TO;
    if (kinds & written) mask |= IN_CLOSE_WRITE;
    if (kinds & modified) mask |= IN_MODIFY;
    if (kinds & attributes) mask |= IN_ATTRIB;
    if (kinds & folderDeleted) mask |= IN_DELETE_SELF;
    return mask;
}

uint32_t kindsOf(uint32_t mask) {
    uint32_t kinds = 0;
    if (mask & IN_CREATE) kinds |= created;
    if (mask & IN_DELETE) kinds |= deleted;
    if (mask & IN_MOVED_FROM) kinds |= movedFrom;
    if (mask & IN_MOVED_TO) kinds |= movedTo;
    if (mask & IN_CLOSE_WRITE) kinds |= written;
    if (mask & IN_MODIFY) kinds |= modified;
    if (mask & IN_ATTRIB) kinds |= attributes;
    if (mask & IN_DELETE_SELF) kinds |= folderDeleted;
    // The system reports these last three without being asked, so `systemMask` has no counterpart
    // for them.
    if (mask & IN_IGNORED) kinds |= unwatched;
    if (mask & IN_ISDIR) kinds |= isFolder;
    if (mask & IN_Q_OVERFLOW) kinds |= overflowed;
    return kinds;
}

}  // namespace

std::unique_ptr<Source> Source::open() {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return nullptr;
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Source>(new Source(fd, wakeFd));
}

Source::~Source() {
    ::close(fd_);
    ::close(wakeFd_);
}

int Source::watch(const std::filesystem::path& folder, uint32_t kinds, bool followsLink) {
    // Watching the same folder again returns the same number and replaces its kinds; they are not
    // added to the earlier ones.
    return ::inotify_add_watch(fd_, folder.c_str(), systemMask(kinds, followsLink));
}

void Source::unwatch(int watch) { ::inotify_rm_watch(fd_, watch); }

void Source::stop() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool Source::stopped() const {
    // A timeout of 0 makes this a mere look; the counter is not read, so asking does not use up
    // the stop.
    pollfd fd{wakeFd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

Wake Source::wait(std::optional<double> timeout, const std::vector<int>& others) {
    Wake wake;
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    for (int other : others) fds.push_back({other, POLLIN, 0});
    // Rounded up so that a short wait does not become a busy poll: 0.0004 s gives 1 ms, not 0.
    // Negative timeouts count as 0, and -1 makes `poll` wait without limit.
    const int ms = timeout ? static_cast<int>(std::ceil(std::max(0.0, *timeout) * 1000.0)) : -1;
    int ready = 0;
    // A signal restarts the wait with the full timeout.
    while ((ready = ::poll(fds.data(), fds.size(), ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return wake;
    // The wake counter is never read, so a stop stays seen.
    if (fds[0].revents) {
        // A stop wins over everything else that is ready; pending file events are left unread.
        wake.stopped = true;
        return wake;
    }
    // The first two slots are the source's own, so slot 2 is index 0 of `others`.
    for (std::size_t i = 2; i < fds.size(); ++i)
        if (fds[i].revents) wake.readyOthers.push_back(i - 2);
    if (!fds[1].revents) return wake;
    alignas(inotify_event) char buffer[8192];
    // Reads until the queue is empty; the descriptor is non-blocking, so the last read fails
    // instead of hanging.
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: `len` counts the name with its zero padding, so the next
            // record starts after both. The name itself ends at the first zero.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            wake.events.push_back({event->wd, event->len > 0 ? std::string(event->name) : std::string(), kindsOf(event->mask)});
        }
    }
    return wake;
}

}  // namespace FileEvents
