#include "Platform/Log/UnifiedLog.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/Sim/SimState.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Log {

namespace {

constexpr off_t rotateAt = 4 * 1024 * 1024;

bool envOn(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t run = 0;  // start of the plain bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\n' && c != '\r') continue;
        out.append(text.data() + run, i - run);
        out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\r";
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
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

// The store stays open between entries; it is opened again when the
// simulated Mac's folder changes (tests move it) or after a rotation.
std::mutex storeMutex;
struct OpenStore {
    std::string key;
    std::filesystem::path path;
    int fd = -1;
    unsigned writes = 0;
};
OpenStore& store = *new OpenStore;  // kept through exit: destructors may log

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

void appendToStore(const std::string& line) {
    std::lock_guard<std::mutex> guard(storeMutex);
    if (store.fd < 0 || !storeKeyMatches(store.key)) {
        if (store.fd >= 0) ::close(store.fd);
        store.key = currentStoreKey();
        store.path = storePath();
        store.fd = ::open(store.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        store.writes = 0;
        if (store.fd < 0) {
            store.key.clear();  // try again next time
            return;
        }
    }
    [[maybe_unused]] const ssize_t n = ::write(store.fd, line.data(), line.size());
    if (++store.writes % 256 == 0) {
        struct stat st {};
        if (::fstat(store.fd, &st) == 0 && st.st_size > rotateAt) {
            std::filesystem::path rotated = store.path;
            rotated.replace_filename("unified.1.log");
            ::rename(store.path.c_str(), rotated.c_str());
            ::close(store.fd);
            store.fd = -1;
        }
        // Another process may have rotated the file away: follow the path.
        struct stat atPath {};
        if (store.fd >= 0 && (::stat(store.path.c_str(), &atPath) != 0 || atPath.st_ino != st.st_ino)) {
            ::close(store.fd);
            store.fd = -1;
        }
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

std::vector<Entry> readEntries() {
    std::vector<Entry> entries;
    const auto contents = FileManager::readFile(storePath());
    if (!contents) return entries;
    std::istringstream lines(*contents);
    std::string line;
    while (std::getline(lines, line)) {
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
