#include "QuillmoorCore/DiagnosticLog.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Log/UnifiedLog.h"
#include "Platform/Time/Clock.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/TextRepair.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DiagnosticLog {

namespace {

// Both live for the whole process, exit included: destructors of other
// objects may still log.
const Log::Logger& systemLogger() {
    static const auto* logger = new Log::Logger("com.orvane.quillmoor", "diagnostics");
    return *logger;
}

const Dispatch::Queue& diagnosticsQueue() {
    static const auto* queue = new Dispatch::Queue(Dispatch::Queue::serial("com.orvane.quillmoor.diagnostics"));
    return *queue;
}

// Neither file is opened through a symbolic link (the log must not append
// to a file outside its folder), and only a regular file is used: a FIFO in
// its place would block the writer.
int openRegular(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

// A log or lock refused for what stands at its path is said once, on
// standard error and in the unified log, instead of its lines vanishing;
// once a line is written again, a later refusal is said again.
bool refusalSaid = false;

void noteOpenFailure(const std::filesystem::path& path, const char* consequence) {
    const int failure = errno;
    if (refusalSaid || (failure != ELOOP && failure != ENODEV)) return;
    refusalSaid = true;
    const std::string what = failure == ELOOP ? "is a symbolic link" : "is not a regular file";
    const std::string message = "diagnostics log: " + path.string() + " " + what + "; refused for safety, so " + consequence +
                                " until it is a plain file again";
    std::fprintf(stderr, "%s\n", message.c_str());
    systemLogger().log(Log::Type::error, message);
}

// The lock and the log stay open between lines, so a line costs a lock, a
// status check and one write. Touched only on the diagnostics queue.
struct OpenFiles {
    // The support folder the files belong to. The folder's path object lives
    // for the process, so its address tells whether it was resolved anew.
    const std::filesystem::path* folder = nullptr;
    int lock = -1;
    int log = -1;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned linesSinceCheck = 0;
    bool inherited = false;

    void closeLog() {
        if (log >= 0) ::close(log);
        log = -1;
    }
    // Closed without unlocking: a descriptor inherited over fork shares the
    // parent's lock.
    void closeAll() {
        closeLog();
        if (lock >= 0) ::close(lock);
        lock = -1;
    }
};

OpenFiles& openFiles() {
    static auto* files = [] {
        auto* created = new OpenFiles;  // kept through exit, as the queue
        // A forked child shares the parent's open lock, and with it the
        // parent's hold on it: the child opens its own.
        ::pthread_atfork(nullptr, nullptr, [] { openFiles().inherited = true; });
        return created;
    }();
    return *files;
}

// "[YYYY-MM-DDThh:mm:ss.sssZ] " appended to `out`. The text up to the
// seconds is formatted once per second and thread; the rest by hand.
void appendStamp(std::string& out, Time::Date date) {
    thread_local long long cachedSecond = LLONG_MIN;
    thread_local char cachedPrefix[20];  // "YYYY-MM-DDThh:mm:ss."
    // The same split and milliseconds rounded down as the formatter's, so
    // that both agree on every date.
    const auto [second, rest] = Time::wholeSecondsAndMicros(date);
    if (second != cachedSecond) {
        const std::string text = Time::internetDateTime(date, true);
        if (text.size() != 24) {  // outside four-digit years: not cached
            out += '[';
            out += text;
            out += "] ";
            return;
        }
        std::memcpy(cachedPrefix, text.data(), sizeof cachedPrefix);
        cachedSecond = second;
    }
    char stamp[] = "[YYYY-MM-DDThh:mm:ss.sssZ] ";
    std::memcpy(stamp + 1, cachedPrefix, sizeof cachedPrefix);
    int millis = static_cast<int>(rest / 1000);
    for (int i = 23; i >= 21; --i, millis /= 10) stamp[i] = static_cast<char>('0' + millis % 10);
    out.append(stamp, sizeof stamp - 1);
}

// The line's bytes after the stamp: the message up to its first NUL, then
// a line feed.
void appendMessage(std::string& out, std::string_view message) {
    if (const auto nul = message.find('\0'); nul != std::string_view::npos) message = message.substr(0, nul);
    out += message;
    out += '\n';
}

// Whether the item at `path` (a link not followed) is the given file. Asks
// for its identity only: a stat that reads the log's times makes its next
// write stamp it with a fine-grained time, which costs that line dearly.
bool isAtPath(const std::filesystem::path& path, dev_t device, ino_t inode) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &st) == 0) {
        return makedev(st.stx_dev_major, st.stx_dev_minor) == device && st.stx_ino == inode;
    }
    if (errno != ENOSYS) return false;
    struct stat plain {};
    return ::lstat(path.c_str(), &plain) == 0 && plain.st_dev == device && plain.st_ino == inode;
}

bool openLog(OpenFiles& files) {
    files.log = openRegular(logFile(), O_WRONLY | O_APPEND | O_CREAT);
    if (files.log < 0) {
        noteOpenFailure(logFile(), "lines go to the unified log only");
        return false;
    }
    struct stat st {};
    ::fstat(files.log, &st);
    files.device = st.st_dev;
    files.inode = st.st_ino;
    return true;
}

void rotate() {
    ::unlink(rotatedFile().c_str());
    ::rename(logFile().c_str(), rotatedFile().c_str());
}

// With the lock held: the open log is the file at the log's path and at most
// the limit, rotating it first when it is over. Another process's rotation
// leaves the open file renamed (and over the limit) or removed; either is
// followed to the new file rather than rotated again.
bool prepareLog(OpenFiles& files) {
    if (files.log >= 0) {
        // Size and link count only: asking for the file's times (as fstat
        // does) makes the next write stamp it with a fine-grained time and
        // dirty its inode, which more than doubles the cost of a line.
        constexpr unsigned wanted = STATX_NLINK | STATX_SIZE;
        struct statx st {};
        bool known = ::statx(files.log, "", AT_EMPTY_PATH, wanted, &st) == 0 && (st.stx_mask & wanted) == wanted;
        if (!known) {
            struct stat plain {};
            known = ::fstat(files.log, &plain) == 0;
            st.stx_nlink = static_cast<std::uint32_t>(plain.st_nlink);
            st.stx_size = static_cast<std::uint64_t>(plain.st_size);
        }
        const auto size = st.stx_size;
        if (!known || st.stx_nlink == 0) {
            files.closeLog();
        } else if (size > rotationLimit) {
            if (isAtPath(logFile(), files.device, files.inode)) rotate();
            files.closeLog();
        }
    }
    if (files.log < 0) {
        if (!openLog(files)) return false;
        struct stat st {};
        if (::fstat(files.log, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > rotationLimit) {
            rotate();
            files.closeLog();
            if (!openLog(files)) return false;
        }
    }
    return true;
}

void writeBytes(int fd, const std::string& bytes) {
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
}

void writeLine(const std::string& bytes) {
    auto& files = openFiles();
    const auto& folder = AppSupport::directory();
    // Every so often the paths are checked again, so that a lock file or log
    // replaced under them (a folder removed and made again) is followed.
    bool recheck = ++files.linesSinceCheck >= 64;
    if (recheck) files.linesSinceCheck = 0;
    if (files.folder != &folder || files.inherited) {
        files.inherited = false;
        files.closeAll();
        files.folder = &folder;
        recheck = false;
    }
    if (recheck && files.lock >= 0) {
        struct stat held {};
        if (::fstat(files.lock, &held) != 0 || !isAtPath(lockFile(), held.st_dev, held.st_ino)) {
            files.closeAll();
        }
    }
    if (files.lock < 0) {
        files.lock = openRegular(lockFile(), O_WRONLY | O_CREAT);
        if (files.lock < 0) noteOpenFailure(lockFile(), "lines are written without the lock and the log is not rotated");
    }
    if (files.lock < 0) {
        // No lock: append alone, without rotation.
        files.closeLog();
        const int fd = openRegular(logFile(), O_WRONLY | O_APPEND | O_CREAT);
        if (fd < 0) {
            noteOpenFailure(logFile(), "lines go to the unified log only");
            return;  // dropped; the unified log has the entry
        }
        writeBytes(fd, bytes);
        ::close(fd);
        return;
    }
    while (::flock(files.lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (recheck && files.log >= 0) {
        if (!isAtPath(logFile(), files.device, files.inode)) files.closeLog();
    }
    if (prepareLog(files)) {
        writeBytes(files.log, bytes);
        refusalSaid = false;
    }
    ::flock(files.lock, LOCK_UN);
}

// Up to the last `count` bytes of a log file, read without following a link;
// `any` becomes true when the file holds bytes.
std::optional<std::string> readTail(const std::filesystem::path& path, std::size_t count, bool& any) {
    const int fd = openRegular(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > 0) any = true;
    off_t offset = static_cast<off_t>(size > count ? size - count : 0);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    ::close(fd);
    // A file that grew meanwhile: still only its last bytes.
    if (bytes.size() > count) bytes.erase(0, bytes.size() - count);
    return bytes;
}

}  // namespace

std::filesystem::path logFile() { return AppSupport::directory() / "diagnostics.log"; }
std::filesystem::path rotatedFile() { return AppSupport::directory() / "diagnostics.1.log"; }
std::filesystem::path lockFile() { return AppSupport::directory() / "diagnostics.lock"; }

// A message is cut at its first NUL, but its line still ends with a line
// feed, so the next entry starts a line of its own.
std::string line(std::string_view timestamp, std::string_view message) {
    std::string text;
    text.reserve(timestamp.size() + message.size() + 4);
    text += '[';
    text += timestamp;
    text += "] ";
    appendMessage(text, message);
    return text;
}

std::string line(Time::Date date, std::string_view message) {
    std::string text;
    text.reserve(message.size() + 32);
    appendStamp(text, date);
    appendMessage(text, message);
    return text;
}

void log(std::string_view message) {
    const auto& logger = systemLogger();
    if (logger.isEnabled(Log::Type::defaultType)) logger.log(Log::Type::defaultType, message);
    const std::string bytes = line(Time::now(), message);
    diagnosticsQueue().sync([&] { writeLine(bytes); });
}

std::string recentTail(std::ptrdiff_t maxBytes) {
    if (maxBytes < 0) maxBytes = 0;
    const auto limit = static_cast<std::size_t>(maxBytes);
    // Only the last `limit` bytes of the two files are wanted: the log's,
    // then as many of the rotated file's as are still missing.
    std::string bytes;
    bool any = false;
    diagnosticsQueue().sync([&] {
        std::string current = readTail(logFile(), limit, any).value_or("");
        if (current.size() < limit) bytes = readTail(rotatedFile(), limit - current.size(), any).value_or("");
        else readTail(rotatedFile(), 0, any);
        bytes += current;
    });
    if (!any) return "(no log file)";
    std::string_view kept = bytes;
    if (kept.size() > limit) kept = kept.substr(kept.size() - limit);
    if (kept.size() == limit) {
        if (const auto lf = kept.find('\n'); lf != std::string_view::npos) kept = kept.substr(lf + 1);
    }
    return TextRepair::decodingUTF8(kept);
}

}  // namespace DiagnosticLog
