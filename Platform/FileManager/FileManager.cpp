/*
 * Locates the user's folders and the simulated system's paths from environment variables with
 * fixed fallbacks, and reads or replaces whole files through raw descriptors. The folder functions
 * only build paths; they neither create nor check them. The two file operations report failure
 * through errno, so their cleanup calls are kept from overwriting it. Writing leans on reading:
 * the creation mask for a new file comes from the process's status file through readFile.
 */
#include "Platform/FileManager/FileManager.h"

#include "Platform/Sim/SimState.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileManager {

namespace {

// A relative or empty value counts as unset: "data" gives nothing, "/data" is returned.
std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Read without changing it: umask() itself would race with other threads.
mode_t currentUmask() {
    if (auto status = readFile("/proc/self/status")) {
        const auto at = status->find("Umask:");
        // Skips the six characters of the label; strtoul passes over the blank after it and reads
        // octal, so "0022" becomes 022.
        if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status->c_str() + at + 6, nullptr, 8));
    }
    return 022;
}

// The full-disk failure point, for tests where a small file system cannot
// be mounted: while the file QUILLMOOR_FULL_DISK names exists, the folder
// that holds it has no room left.
bool onFullDisk(const std::filesystem::path& path) {
    const auto flag = absoluteEnv("QUILLMOOR_FULL_DISK");
    std::error_code ec;
    if (!flag || !std::filesystem::exists(*flag, ec)) return false;
    // Compared by name only, without following links. With the flag /t/full, the path /t/a/b
    // becomes "a/b" and counts as full, /u/a becomes "../u/a" and does not, and a relative path
    // gives an empty result and does not either.
    const auto relative = path.lexically_normal().lexically_relative(flag->parent_path().lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The returned path copies pw_dir, which lies in storage that a later getpwuid call may
    // overwrite.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::filesystem::path userApplicationSupportDirectory() {
    return absoluteEnv("XDG_DATA_HOME").value_or(homeDirectory() / ".local" / "share");
}

std::filesystem::path userConfigDirectory() {
    return absoluteEnv("XDG_CONFIG_HOME").value_or(homeDirectory() / ".config");
}

std::filesystem::path userCachesDirectory() {
    return absoluteEnv("XDG_CACHE_HOME").value_or(homeDirectory() / ".cache");
}

std::filesystem::path temporaryDirectory() {
    return absoluteEnv("TMPDIR").value_or("/tmp");
}

std::filesystem::path systemPath(std::string_view logicalPath) {
    if (logicalPath.empty() || logicalPath.front() != '/') return std::filesystem::path(logicalPath);
    while (!logicalPath.empty() && logicalPath.front() == '/') logicalPath.remove_prefix(1);
    // The slashes had to go first: joining an absolute right-hand path would discard everything to
    // its left. "/usr/bin/pmset" ends up as root/usr/bin/pmset in the state directory.
    return Sim::stateDirectory() / "root" / std::filesystem::path(logicalPath);
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Non-blocking open: a FIFO put in the file's place must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checks the open descriptor, not the path, so the file examined is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return std::nullopt;
    }
    // Refuses a large file before reading it. Files under /proc report size 0 and pass here, so
    // the loop checks the limit again.
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        errno = EFBIG;
        return std::nullopt;
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return std::nullopt;
        }
        if (n == 0) break;
        // A file still growing is refused at the limit, not cut there.
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

bool writeAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (onFullDisk(path)) {
        errno = ENOSPC;
        return false;
    }
    // The temporary file must share the target's folder, since rename cannot cross file systems.
    // For "/a/b" the template is "/a/.b.XXXXXX", and mkstemp writes the real name into this string
    // for the later rename and unlink.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp makes 0600; give the file the mode it would have had.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        ::fchmod(fd, mode & ~currentUmask() & 07777);
    }
    const char* data = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the new name on a file whose data never
    // reached the disk.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        const int failure = errno;
        ::unlink(temp.c_str());
        errno = failure;  // for the caller's message
    }
    return ok;
}

}  // namespace FileManager
