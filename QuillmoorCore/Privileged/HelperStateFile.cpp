/*
 * Reads, replaces and removes small files inside a private folder. Each operation first opens the
 * folder through openFolder, then reaches the file by name relative to that descriptor, so the
 * folder that was checked is the one acted on even if its path changes meanwhile. A write goes to
 * a temporary file that is flushed and then renamed over the old one. A read checks the opened
 * file before taking its bytes.
 */
#include "QuillmoorCore/Privileged/HelperStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace HelperStateFile {
namespace {

constexpr size_t maximumFileSize = 1 << 20;

// Sole owner of one file descriptor, closed on destruction; -1 means none. Copying is deleted
// because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
private:
    int fd_;
};

// mkdir -p with 0700 for every folder it creates.
bool createFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        // For /a/b the path grows as /, /a, /a/b; the root always exists and is skipped.
        if (partial == partial.root_path()) continue;
        // EEXIST also covers a name that is not a folder; openFolder turns that down afterwards.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Opens the state folder when it is a real folder of our own, tightening a
// loose mode first; nothing for a link or a folder of another owner.
Descriptor openFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return Descriptor();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return Descriptor();
    if (info.st_uid != ::geteuid()) return Descriptor();
    // Any group or other bit counts as loose: 0755 & 077 leaves 055, while 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        if (::fchmod(fd.get(), 0700) != 0) return Descriptor();
    }
    return fd;
}

// One write may take only part of the bytes, so the loop continues from done, and a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return "." + name + "." + std::to_string(random() % 1000000000ULL) + ".tmp";
}

}  // namespace

bool writeBytes(const std::vector<uint8_t>& bytes, const std::filesystem::path& url) {
    const auto folder = url.parent_path();
    const std::string name = url.filename().string();
    if (name.empty() || folder.empty()) return false;
    if (!createFolders(folder)) return false;
    Descriptor dir = openFolder(folder);
    if (!dir.valid()) return false;

    std::string tmp;
    Descriptor file;
    // O_EXCL makes a taken name fail with EEXIST, and only then is another random name tried, up
    // to eight times in all.
    for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
        tmp = temporaryName(name);
        file = Descriptor(::openat(dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno != EEXIST) return false;
    }
    if (!file.valid()) return false;
    // The flush comes before the rename, so the final name does not come to point at contents that
    // have not reached the disk. The umask can narrow the creation mode; fchmod sets exactly 0600.
    bool ok = writeAll(file.get(), bytes) && ::fchmod(file.get(), 0600) == 0 && ::fsync(file.get()) == 0;
    // Renaming within one folder replaces the old file in one step, so a reader sees either the
    // old contents or the new.
    if (ok) ok = ::renameat(dir.get(), tmp.c_str(), dir.get(), name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(dir.get(), tmp.c_str(), 0);
        return false;
    }
    ::fsync(dir.get());
    return true;
}

std::optional<std::vector<uint8_t>> readBytes(const std::filesystem::path& url) {
    Descriptor dir = openFolder(url.parent_path());
    if (!dir.valid()) return std::nullopt;
    const std::string name = url.filename().string();
    // Without O_NONBLOCK, opening a FIFO under this name would wait for a writer before the
    // regular-file check below could reject it.
    Descriptor file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Only a file the daemon wrote itself: its own, and not linked in from elsewhere.
    if (info.st_uid != ::geteuid() || info.st_nlink != 1) return std::nullopt;
    if (static_cast<size_t>(info.st_size) > maximumFileSize) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked again because the file can grow after its size was taken.
        if (bytes.size() > maximumFileSize) return std::nullopt;
    }
    return bytes;
}

bool remove(const std::filesystem::path& url) {
    const auto folder = url.parent_path();
    const std::string name = url.filename().string();
    struct stat info {};
    // No folder means no file, which already meets the request.
    if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return true;
    Descriptor dir = openFolder(folder);
    if (!dir.valid()) {
        // Not a folder we act in; report only whether something is there.
        return ::lstat(url.c_str(), &info) != 0 && errno == ENOENT;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT) return true;
    return ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace HelperStateFile
