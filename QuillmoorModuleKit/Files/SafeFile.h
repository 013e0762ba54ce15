#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// File access of the module kit that holds up against links, special files
// and files that change while they are read.
namespace SafeFile {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int f = fd_; fd_ = -1; return f; }

private:
    int fd_ = -1;
};

struct Read {
    enum class Status { ok, unreadable, notRegular, tooLarge };
    Status status = Status::unreadable;
    std::string bytes;
    int64_t size = 0;  // for tooLarge: the size found
};

// Reads a regular file of at most `limit` bytes. A symbolic link, a folder,
// a pipe or a device is `notRegular` and is never read; a file that grows
// past the limit while it is read is `tooLarge`. Pipes never block.
Read readBounded(const std::string& path, int64_t limit);
Read readBoundedAt(int dirfd, const std::string& name, int64_t limit);

// Opens a folder without following a symbolic link in its last component.
Fd openDirectory(const std::string& path);
Fd openDirectoryAt(int dirfd, const std::string& name);

// Writes a file whole: to a temporary file beside it, then renamed over the
// name, so a reader sees the old or the new file and a link at the name is
// replaced, never followed.
bool writeAtomicAt(int dirfd, const std::string& name, std::string_view bytes, mode_t mode, std::string* error);
bool writeAtomic(const std::string& path, std::string_view bytes, mode_t mode, std::string* error);

std::string errorText(int err);

}  // namespace SafeFile
