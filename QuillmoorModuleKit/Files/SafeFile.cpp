/*
 * Reads regular files up to a byte limit and replaces files in one step, working on open
 * descriptors so that the checks and the data concern the same file. Reads pass through
 * readWith(), which takes ownership of the descriptor, and readOpened(), which checks and loads
 * it. Writes fill a temporary file in the target directory and rename it over the name.
 */
#include "QuillmoorModuleKit/Files/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this test, a self-move would close the descriptor and then keep its number.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

std::string errorText(int err) { return std::strerror(err); }

static Read readOpened(int fd, int64_t limit) {
    Read result;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return result;
    if (!S_ISREG(st.st_mode)) {
        result.status = Read::Status::notRegular;
        return result;
    }
    if (st.st_size > limit) {
        result.status = Read::Status::tooLarge;
        result.size = st.st_size;
        return result;
    }
    // Read at most one byte past the limit, so a file that grows meanwhile
    // is caught without reading it all.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(limit) + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            return result;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    // With a limit of 8192 the buffer holds 8193 bytes, and filling the last one proves the file
    // too large.
    if (static_cast<int64_t>(have) > limit) {
        struct stat now {};
        result.status = Read::Status::tooLarge;
        // The fresh size is used only if it is above the limit; otherwise the count of bytes read
        // stands in, so the reported size exceeds the limit either way.
        result.size = (::fstat(fd, &now) == 0 && now.st_size > limit) ? now.st_size : static_cast<int64_t>(have);
        return result;
    }
    bytes.resize(have);
    result.status = Read::Status::ok;
    result.bytes = std::move(bytes);
    result.size = static_cast<int64_t>(have);
    return result;
}

static Read readWith(int fd, int openErrno, int64_t limit) {
    if (fd < 0) {
        Read r;
        // O_NOFOLLOW makes opening a link fail with ELOOP, which is reported like other
        // non-regular files.
        r.status = openErrno == ELOOP ? Read::Status::notRegular : Read::Status::unreadable;
        return r;
    }
    Fd owned(fd);
    return readOpened(fd, limit);
}

Read readBounded(const std::string& path, int64_t limit) {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the file type can
    // be tested only once it is open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    return readWith(fd, errno, limit);
}

Read readBoundedAt(int dirfd, const std::string& name, int64_t limit) {
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    return readWith(fd, errno, limit);
}

Fd openDirectory(const std::string& path) {
    return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Fd openDirectoryAt(int dirfd, const std::string& name) {
    return Fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool writeAtomicAt(int dirfd, const std::string& name, std::string_view bytes, mode_t mode, std::string* error) {
    auto fail = [&](int err) {
        if (error) *error = errorText(err);
        return false;
    };
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string temp;
    int fd = -1;
    // Only a name already taken leads to another try, up to 16 in all; other errors end the write
    // at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = "." + name + ".tmp" + std::to_string(random() % 1000000000);
        // O_EXCL ensures that the file is new. It stays private to its owner until the content is
        // complete.
        fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    Fd owned(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because unlinkat may overwrite errno.
            int err = errno;
            ::unlinkat(dirfd, temp.c_str(), 0);
            return fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    // The mode is set before the rename, so the file never appears under its final name with the
    // temporary one. If either step fails, whatever had that name stays as it was.
    if (::fchmod(fd, mode) != 0 || ::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(dirfd, temp.c_str(), 0);
        return fail(err);
    }
    return true;
}

bool writeAtomic(const std::string& path, std::string_view bytes, mode_t mode, std::string* error) {
    auto slash = path.rfind('/');
    // "a.txt" splits into "." and "a.txt", "/a.txt" into "/" and "a.txt".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d) {
        if (error) *error = errorText(errno);
        return false;
    }
    return writeAtomicAt(d.get(), name, bytes, mode, error);
}

}  // namespace SafeFile
