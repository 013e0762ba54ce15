#include "Platform/Log/UnifiedLog.h"

#include "Platform/Sim/SimState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Log {

namespace {

bool envOn(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t run = 0;  // start of the plain bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\n' && c != '\r' && c != '\0') continue;
        out.append(text.data() + run, i - run);
        out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\0";
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

// `spec` holds flags, width and precision (no length, no conversion).
std::string number(const Arg& arg, const std::string& spec, char conversion) {
    char buffer[128];
    if (conversion == 'f' || conversion == 'g' || conversion == 'e') {
        const double v = std::holds_alternative<double>(arg) ? std::get<double>(arg)
                         : std::holds_alternative<std::int64_t>(arg) ? static_cast<double>(std::get<std::int64_t>(arg))
                         : std::holds_alternative<std::uint64_t>(arg) ? static_cast<double>(std::get<std::uint64_t>(arg))
                                                                       : 0.0;
        std::snprintf(buffer, sizeof buffer, ("%" + spec + conversion).c_str(), v);
        return buffer;
    }
    const bool isUnsigned = conversion == 'u' || conversion == 'x' || conversion == 'X' || conversion == 'o';
    std::uint64_t bits = 0;
    if (const auto* s = std::get_if<std::int64_t>(&arg)) bits = static_cast<std::uint64_t>(*s);
    else if (const auto* u = std::get_if<std::uint64_t>(&arg)) bits = *u;
    else if (const auto* d = std::get_if<double>(&arg)) bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(*d));
    else return std::get<std::string>(arg);
    if (isUnsigned) {
        std::snprintf(buffer, sizeof buffer, ("%" + spec + "ll" + conversion).c_str(), static_cast<unsigned long long>(bits));
    } else {
        std::snprintf(buffer, sizeof buffer, ("%" + spec + "lld").c_str(), static_cast<long long>(bits));
    }
    return buffer;
}

std::string text(const Arg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg)) return *s;
    if (std::holds_alternative<double>(arg)) return number(arg, "", 'g');
    return number(arg, "", 'd');
}

// The store is a file of fixed size that every writer maps: a header that
// holds how many bytes of the file have been handed out, then the entries,
// one line each. A writer reserves its line with one atomic add and copies
// it in, so an entry costs no system call, and what a process wrote is kept
// when it dies. Each line's line feed is stored before its text: a line still
// being copied shows as one that holds NUL bytes, which readers skip. The
// first writer to find the store full moves it to unified.1.log under
// unified.lock; the others find the full one moved and follow.
constexpr char storeMagic[] = "quillmoor unified log 1\n";  // the header's first bytes
constexpr std::size_t reservedOffset = 32;                 // where the handed-out count lives
constexpr std::size_t headerSize = 64;
constexpr std::size_t capacity = 4 * 1024 * 1024;  // bytes of entries per store file
constexpr std::size_t fileSize = headerSize + capacity;
static_assert(sizeof storeMagic - 1 <= reservedOffset);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

std::mutex storeMutex;
struct MappedStore {
    std::string key;
    std::filesystem::path path;
    char* base = nullptr;  // fileSize bytes
    dev_t device = 0;
    ino_t inode = 0;
    unsigned writes = 0;

    std::atomic_ref<std::uint64_t> reserved() const {
        return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base + reservedOffset));
    }
    void unmap() {
        if (base) ::munmap(base, fileSize);
        base = nullptr;
    }
};
MappedStore& store = *new MappedStore;  // kept through exit: destructors may log

// Whether the environment that names the store still matches `key`, the
// NUL-joined values of the three variables; compared in place, with the
// store's mutex held, as every entry asks.
constexpr const char* storeVariables[] = {"QUILLMOOR_SIM_DIR", "XDG_STATE_HOME", "HOME"};

bool storeKeyMatches(const std::string& key) {
    std::string_view rest = key;
    for (const char* name : storeVariables) {
        const char* v = std::getenv(name);
        const std::string_view value = v ? v : "";
        if (rest.size() <= value.size() || rest.substr(0, value.size()) != value || rest[value.size()] != '\0') return false;
        rest.remove_prefix(value.size() + 1);
    }
    return rest.empty();
}

std::string currentStoreKey() {
    std::string key;
    for (const char* name : storeVariables) {
        const char* v = std::getenv(name);
        key += v ? v : "";
        key += '\0';
    }
    return key;
}

std::filesystem::path rotatedPath(const std::filesystem::path& path) {
    return path.parent_path() / "unified.1.log";
}

// A new, empty store at `path`. Its blocks are allocated up front: a write
// into a mapped hole of a full disk would kill the writer.
int createStore(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    char header[headerSize] = {};
    std::memcpy(header, storeMagic, sizeof storeMagic - 1);
    if (::posix_fallocate(fd, 0, static_cast<off_t>(fileSize)) != 0 ||
        ::pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isStore(int fd, const struct stat& st) {
    char magic[sizeof storeMagic - 1];
    return S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(fileSize) &&
           ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
           std::memcmp(magic, storeMagic, sizeof magic) == 0;
}

// Maps the store at the store's path, with the lock held: a full store, or a
// file there that is no store (one of an older format, a damaged one), is
// moved to unified.1.log first and a new one made.
bool mapStore(MappedStore& s) {
    const auto lockPath = s.path.parent_path() / "unified.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (lock < 0) return false;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    for (int attempt = 0; attempt < 3 && !s.base; ++attempt) {
        int fd = ::open(s.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) fd = createStore(s.path);
        if (fd < 0) break;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            break;
        }
        void* base = isStore(fd, st) ? ::mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (base != MAP_FAILED) {
            s.base = static_cast<char*>(base);
            if (s.reserved().load(std::memory_order_relaxed) < capacity) {
                s.device = st.st_dev;
                s.inode = st.st_ino;
                break;
            }
            s.unmap();
        }
        if (::rename(s.path.c_str(), rotatedPath(s.path).c_str()) != 0) break;
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return s.base != nullptr;
}

// Copies `line` (ending in a line feed) into the store's bytes reserved at
// `at`: the line feed first, so that a reader never joins a line still being
// copied to the next one.
void copyLine(const MappedStore& s, std::uint64_t at, std::string_view line) {
    char* to = s.base + headerSize + at;
    std::atomic_ref<char>(to[line.size() - 1]).store('\n', std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(to, line.data(), line.size() - 1);
}

void appendToStore(std::string_view line) {
    // An entry longer than a store file can hold keeps its start.
    std::string cut;
    if (line.size() > capacity) {
        cut.assign(line.substr(0, capacity - 1)) += '\n';
        line = cut;
    }
    std::lock_guard<std::mutex> guard(storeMutex);
    if (store.base && !storeKeyMatches(store.key)) store.unmap();
    // Every so often the path is checked: a store removed or replaced under
    // it (a folder made again) is followed.
    if (store.base && ++store.writes % 256 == 0) {
        struct stat atPath {};
        if (::lstat(store.path.c_str(), &atPath) != 0 || atPath.st_dev != store.device || atPath.st_ino != store.inode) {
            store.unmap();
        }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!store.base) {
            store.key = currentStoreKey();
            store.path = storePath();
            store.writes = 0;
            if (!mapStore(store)) return;  // dropped; tried again at the next entry
        }
        const std::uint64_t at = store.reserved().fetch_add(line.size(), std::memory_order_relaxed);
        if (at + line.size() <= capacity) {
            copyLine(store, at, line);
            return;
        }
        store.unmap();  // full: moved aside, or followed to the next one
    }
}

}  // namespace

std::string_view name(Type type) {
    switch (type) {
        case Type::debug: return "debug";
        case Type::info: return "info";
        case Type::defaultType: return "default";
        case Type::error: return "error";
        case Type::fault: return "fault";
    }
    return "default";
}

std::string render(std::string_view format, const std::vector<Arg>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        int privacy = 0;  // 0 unmarked, 1 public, 2 private
        if (j < format.size() && format[j] == '{') {
            const std::size_t close = format.find('}', j);
            if (close == std::string_view::npos) break;
            const std::string_view marker = format.substr(j + 1, close - j - 1);
            privacy = marker.find("private") != std::string_view::npos ? 2
                      : marker.find("public") != std::string_view::npos ? 1
                                                                         : 0;
            j = close + 1;
        }
        std::string spec;
        while (j < format.size() && std::strchr("-+ #0123456789.", format[j]) && format[j] != '\0') spec += format[j++];
        while (j < format.size() && std::strchr("lhqzjt", format[j]) && format[j] != '\0') ++j;
        if (j >= format.size()) break;
        const char conversion = format[j];
        i = j;
        if (next >= args.size()) {
            out += "<missing>";
            continue;
        }
        const Arg& arg = args[next++];
        const bool isString = conversion == 's' || conversion == '@';
        const bool redact = privacy == 2 || (privacy == 0 && isString);
        if (redact) {
            out += "<private>";
        } else if (isString) {
            out += text(arg);
        } else {
            out += number(arg, spec, conversion == 'i' ? 'd' : conversion);
        }
    }
    return out;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(Type type) const {
    return type != Type::debug || envOn("QUILLMOOR_LOG_DEBUG");
}

void Logger::log(Type type, std::string_view message) const {
    if (isEnabled(type)) write(type, message);
}

namespace {

// The pid of every entry, without a system call per entry; a forked child
// learns its own.
pid_t processID() {
    static pid_t pid = [] {
        ::pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
        return ::getpid();
    }();
    return pid;
}

}  // namespace

void Logger::write(Type type, std::string_view message) const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // "<seconds>.<microseconds, six digits> <pid> ", without printf: every entry pays for it.
    char stamp[64];
    char* end = std::to_chars(stamp, stamp + 24, static_cast<long long>(ts.tv_sec)).ptr;
    *end++ = '.';
    long micros = ts.tv_nsec / 1000;
    for (int i = 5; i >= 0; --i, micros /= 10) end[i] = static_cast<char>('0' + micros % 10);
    end += 6;
    *end++ = ' ';
    end = std::to_chars(end, stamp + 62, static_cast<int>(processID())).ptr;
    *end++ = ' ';
    const auto stampLength = static_cast<int>(end - stamp);
    std::string line;
    line.reserve(static_cast<std::size_t>(stampLength) + 16 + subsystem_.size() + category_.size() + message.size());
    line.append(stamp, static_cast<std::size_t>(stampLength));
    line += name(type);
    line += ' ';
    line += subsystem_;
    line += ':';
    line += category_;
    line += ' ';
    appendEscaped(line, message);
    line += '\n';
    appendToStore(line);
    if (envOn("QUILLMOOR_LOG_STDERR")) {
        const std::string shown =
            subsystem_ + ":" + category_ + " [" + std::string(name(type)) + "] " + std::string(message) + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, shown.data(), shown.size());
    }
}

std::filesystem::path storePath() { return Sim::stateDirectory() / "unified.log"; }

namespace {

// The store's entry bytes handed out so far; none from a file that is no store.
std::optional<std::string> storeText(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    char header[headerSize];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (isStore(fd, st) && ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
            std::uint64_t reserved = 0;
            std::memcpy(&reserved, header + reservedOffset, sizeof reserved);
            text.emplace(static_cast<std::size_t>(std::min<std::uint64_t>(reserved, capacity)), '\0');
            const ssize_t n = ::pread(fd, text->data(), text->size(), headerSize);
            text->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::vector<Entry> readEntries(const std::filesystem::path& file) {
    std::vector<Entry> entries;
    const auto contents = storeText(file);
    if (!contents) return entries;
    std::istringstream lines(*contents);
    std::string line;
    while (std::getline(lines, line)) {
        // A line still being copied: NUL bytes before it (its line feed not
        // yet stored) are passed over, NUL bytes within it skip it.
        line.erase(0, std::min(line.find_first_not_of('\0'), line.size()));
        if (line.find('\0') != std::string::npos) continue;
        // time pid type subsystem:category message
        std::istringstream fields(line);
        Entry entry;
        std::string type, scope;
        if (!(fields >> entry.unixTime >> entry.pid >> type >> scope)) continue;
        const auto colon = scope.find(':');
        if (colon == std::string::npos) continue;
        entry.subsystem = scope.substr(0, colon);
        entry.category = scope.substr(colon + 1);
        for (Type t : {Type::debug, Type::info, Type::defaultType, Type::error, Type::fault})
            if (name(t) == type) entry.type = t;
        std::string rest;
        std::getline(fields, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        entry.message = unescape(rest);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace Log
