/*
 * Finds the shared state directory, reads files whole within a size limit, and serialises holders
 * through a lock file. The lock resolves the directory anew each time it is taken, so processes
 * exclude each other only when their environments lead to the same place.
 */
#include "Platform/Sim/SimState.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

namespace Sim {

std::filesystem::path stateDirectory() {
    std::filesystem::path dir;
    // A variable that is set but empty counts as unset.
    if (const char* explicitDir = std::getenv("QUILLMOOR_SIM_DIR"); explicitDir && *explicitDir) {
        dir = explicitDir;
    } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        dir = std::filesystem::path(xdg) / "quillmoor" / "sim";
    } else {
        const char* home = std::getenv("HOME");
        dir = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state" / "quillmoor" / "sim";
    }
    std::error_code ec;
    // An error is dropped and the path returned all the same, so a failure shows up when a file in
    // it is opened.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::optional<std::string> readStateFile(const std::filesystem::path& path, bool* unusable, std::size_t limit) {
    if (unusable) *unusable = false;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file test
    // then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (unusable) *unusable = errno != ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit;
    if (ok) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The file may grow after fstat, so the limit is checked again before appending: with a
        // limit of 10, 8 bytes held and 3 read are refused.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > limit) ok = false;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!ok) {
        if (unusable) *unusable = true;
        return std::nullopt;
    }
    return text;
}

StateFileLock::StateFileLock(const std::string& name) {
    const auto path = stateDirectory() / name;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // A signal can interrupt the wait, so it is resumed.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

StateFileLock::~StateFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace Sim
