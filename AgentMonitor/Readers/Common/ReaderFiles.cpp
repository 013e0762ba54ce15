/*
 * Wraps the POSIX file calls so that failures come back as empty optionals, false or -1 instead of
 * exceptions. Path queries go through one stat helper, while content is read through a move-only
 * handle that owns its descriptor and closes it on destruction. Reads share the descriptor's file
 * position, so each one continues where the last read or seek left it. The path helpers at the end
 * work on text alone and never touch the disk.
 */
#include "AgentMonitor/Readers/Common/ReaderFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReaderFiles {

namespace {

FileStatus fromStat(const struct stat& st) {
    FileStatus s;
    // Device numbers are unsigned on Linux; the cast is one-to-one either way.
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    // A negative st_size becomes 0 rather than wrapping to a huge unsigned value.
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    s.isRegular = S_ISREG(st.st_mode);
    s.isDirectory = S_ISDIR(st.st_mode);
    return s;
}

} // namespace

double FileStatus::modifiedAt() const {
    // For example, 978307201 seconds and 500000000 nanoseconds give 1.5.
    return dateFromUnix(static_cast<double>(modifiedSeconds) +
                        static_cast<double>(modifiedNanoseconds) / 1e9);
}

std::optional<FileStatus> statPath(const std::string& path) {
    // c_str() would end at an embedded NUL, so stat would look at a different, shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return fromStat(st);
}

std::optional<double> modificationDate(const std::string& path) {
    auto s = statPath(path);
    if (!s) return std::nullopt;
    return s->modifiedAt();
}

bool isDirectory(const std::string& path) {
    auto s = statPath(path);
    return s && s->isDirectory;
}

bool fileExists(const std::string& path) { return statPath(path).has_value(); }

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    int fd;
    do {
        // O_NONBLOCK keeps open() itself from waiting on a FIFO without a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The type is checked on the open descriptor, not the path, so a file swapped in between
    // cannot slip past the test.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Regular files never block; clear the flag so reads behave normally.
    int flags = ::fcntl(fd, F_GETFL);
    // If the flags cannot be read, the handle is still returned, with O_NONBLOCK left set.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return ReadOnlyFile(fd);
}

// The source gives up its descriptor; -1 tells its destructor that there is nothing to close.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<FileStatus> ReadOnlyFile::status() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    return fromStat(st);
}

bool ReadOnlyFile::seek(std::uint64_t offset) {
    // A larger offset would turn negative in the cast to the signed off_t.
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> ReadOnlyFile::sizeBySeeking() {
    // This leaves the position at the end of the file, so seek before reading content again.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

long ReadOnlyFile::readSome(std::string& out, std::size_t count) {
    if (count == 0) return 0;
    const std::size_t old = out.size();
    // The string is grown first so that read can write straight into it, then cut to what arrived.
    // With 10 bytes present and a count of 100, a read of 30 leaves 40; an error or end of file
    // leaves the original 10.
    out.resize(old + count);
    ssize_t n;
    do {
        n = ::read(fd_, out.data() + old, count);
    } while (n < 0 && errno == EINTR);
    out.resize(old + (n > 0 ? static_cast<std::size_t>(n) : 0));
    return static_cast<long>(n);
}

bool ReadOnlyFile::readUpTo(std::string& out, std::size_t count) {
    std::size_t remaining = count;
    // One read may return less than asked, so the loop goes on until the count is met or a read
    // returns 0. Reaching the end early still counts as success, so callers must check the size of
    // the output.
    while (remaining > 0) {
        long n = readSome(out, remaining);
        if (n < 0) return false;
        if (n == 0) break;
        remaining -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadOnlyFile::readAt(std::uint64_t offset, std::size_t count, std::string& out) {
    seek(offset); // a failed seek leaves the position where it was
    return readUpTo(out, count);
}

std::optional<std::string> readWholeFile(const std::string& path, std::uint64_t limit) {
    auto file = ReadOnlyFile::open(path);
    if (!file) return std::nullopt;
    auto st = file->status();
    // Refuses an oversized file before any memory is reserved for it.
    if (!st || st->size > limit) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(st->size));
    // Read one byte past the size so a file still growing is not cut silently.
    if (!file->readUpTo(out, static_cast<std::size_t>(limit) + 1)) return std::nullopt;
    // Catches growth after the status call: with a limit of 10 and a file now 12 bytes long, 11
    // are read and the result is refused.
    if (out.size() > limit) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
        // The view points into the entry that readdir may overwrite on its next call, so the name
        // is copied into the vector.
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> resolvedPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // Given a null buffer, realpath allocates the result with malloc, hence the free after
    // copying.
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return std::nullopt;
    std::string out(r);
    std::free(r);
    return out;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A path made only of slashes has been cut to "/" by now and is returned as such; an empty
    // path gives an empty string.
    if (path == "/") return "/";
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    // The root slash is kept, so "/a" gives "/" and not an empty string; "/" gives itself.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool isSinglePathComponent(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    return text.find('/') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

bool isAbsolutePath(std::string_view path) {
    // Only the text is tested: the path need not exist, and ".." components are accepted.
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

} // namespace ReaderFiles
