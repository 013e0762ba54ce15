#include "Platform/CodeSigning/CodeSigning.h"

#include "Platform/CodeSigning/SignedImage.h"
#include "QuillmoorSigningKey.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/sysmacros.h>
#include <map>
#include <set>
#include <sys/auxv.h>
#include <elf.h>
#include <mutex>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace CodeSigning {

namespace {

// Files already verified, by what would change if their bytes did. Only a
// file whose status changed at least two seconds before its check is
// remembered: a write after the check then shows in its change time even on
// a file system whose clock ticks coarsely.
struct VerifiedFile {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified, changed;
    auto operator<=>(const VerifiedFile&) const = default;
};
std::mutex verifiedMutex;
std::map<VerifiedFile, SigningRecord> verified;

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

VerifiedFile identity(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

const Image::PublicKey& buildPublicKey() {
    static const Image::PublicKey key = [] {
        Image::PublicKey k{};
        std::copy(std::begin(Build::signingPublicKey), std::end(Build::signingPublicKey), k.begin());
        return k;
    }();
    return key;
}

// The sealed record of an open executable, when its digest matches the
// file's bytes and the build's key signed it.
std::optional<SigningRecord> verifiedRecord(int fd, const struct stat& st) {
    const auto key = identity(st);
    {
        std::lock_guard lock(verifiedMutex);
        if (auto it = verified.find(key); it != verified.end()) return it->second;
    }
    const auto section = Image::findSection(fd);
    if (!section) return std::nullopt;
    const auto contents = Image::readSection(fd, *section);
    const auto sealed = contents ? Image::parseSealed(*contents) : std::nullopt;
    if (!sealed) return std::nullopt;
    const auto digest = Image::digestOutside(fd, *section);
    if (!digest || sodium_memcmp(digest->data(), sealed->digest.data(), digest->size()) != 0) return std::nullopt;
    const std::string message = Image::signedText(sealed->identifier, sealed->teamID, sealed->digest);
    if (crypto_sign_verify_detached(sealed->signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), buildPublicKey().data()) != 0)
        return std::nullopt;
    SigningRecord record{sealed->identifier, sealed->teamID};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds(now) - key.changed >= 2'000'000'000) {
        std::lock_guard lock(verifiedMutex);
        if (verified.size() >= 64) verified.clear();
        verified.emplace(key, record);
    }
    return record;
}

bool writableByOthers(mode_t mode, bool isFolder) {
    if ((mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    // In a sticky folder others may add entries but not replace ours.
    return !(isFolder && (mode & S_ISVTX));
}

// The file and every folder above it must be safe from other users.
bool protectedFromOthers(const std::filesystem::path& canonical, const struct stat& file) {
    if (writableByOthers(file.st_mode, false)) return false;
    for (auto folder = canonical.parent_path();; folder = folder.parent_path()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return false;
        if (writableByOthers(st.st_mode, true)) return false;
        if (folder == folder.root_path() || folder.empty()) break;
    }
    return true;
}

std::optional<SigningRecord> recordFromOpenFile(int fd, const std::filesystem::path& canonical) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!protectedFromOthers(canonical, st)) return std::nullopt;
    return verifiedRecord(fd, st);
}

}  // namespace

std::optional<SigningRecord> recordOfOpenFile(int fd, const std::filesystem::path& canonical) {
    return recordFromOpenFile(fd, canonical);
}

std::optional<SigningRecord> recordOfExecutable(const std::filesystem::path& executable) {
    char resolved[PATH_MAX];
    if (!::realpath(executable.c_str(), resolved)) return std::nullopt;
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto record = recordFromOpenFile(fd, resolved);
    ::close(fd);
    return record;
}

namespace {

// The whole of an open /proc file, read from its start; empty when it reads
// nothing.
std::string readAll(int fd) {
    std::string text;
    char chunk[16384];
    for (ssize_t n; (n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

std::string readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    auto text = readAll(fd);
    ::close(fd);
    return text;
}

std::string procPath(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// The start time of a process (field 22 of its stat line), or nothing.
std::optional<std::uint64_t> startTimeOf(pid_t pid) {
    const auto line = readFile(procPath(pid, "stat"));
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::size_t at = close + 2;
    for (int field = 3; field < 22 && at < line.size(); ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos) return std::nullopt;
        ++at;
    }
    if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at]))) return std::nullopt;
    return std::strtoull(line.c_str() + at, nullptr, 10);
}

// One line of a memory map.
struct Mapping {
    unsigned long long from = 0, to = 0;
    bool executable = false;
    dev_t device = 0;
    unsigned long long inode = 0;
    std::string_view path;
};

// The blanks sscanf would skip before a field.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

void skipBlanks(std::string_view line, std::size_t& at) {
    while (at < line.size() && blank(line[at])) ++at;
}

// A number of `base` at `at`, after any blanks.
bool readNumber(std::string_view line, std::size_t& at, unsigned long long& value, int base) {
    skipBlanks(line, at);
    const char* end = line.data() + line.size();
    const auto [next, error] = std::from_chars(line.data() + at, end, value, base);
    if (error != std::errc()) return false;
    at = static_cast<std::size_t>(next - line.data());
    return true;
}

bool readLiteral(std::string_view line, std::size_t& at, char c) {
    if (at >= line.size() || line[at] != c) return false;
    ++at;
    return true;
}

// Calls `each` for every complete line of `maps` until it returns false;
// false when a line is malformed. A line reads "from-to perms offset
// major:minor inode path"; parsed by hand, as the check runs before
// anything else at every start and a map has hundreds of lines.
template <typename F>
bool forEachMapping(std::string_view maps, F&& each) {
    for (std::size_t at = 0; at < maps.size();) {
        const auto end = maps.find('\n', at);
        if (end == std::string_view::npos) break;  // a line cut short
        const std::string_view line = maps.substr(at, end - at);
        at = end + 1;
        Mapping m;
        std::size_t i = 0;
        unsigned long long offset = 0, major = 0, minor = 0;
        if (!readNumber(line, i, m.from, 16) || !readLiteral(line, i, '-') || !readNumber(line, i, m.to, 16)) return false;
        skipBlanks(line, i);
        const std::size_t permsAt = i;
        while (i < line.size() && i - permsAt < 4 && !blank(line[i])) ++i;
        if (i == permsAt) return false;
        const std::string_view perms = line.substr(permsAt, i - permsAt);
        if (!readNumber(line, i, offset, 16) || !readNumber(line, i, major, 16) || !readLiteral(line, i, ':') ||
            !readNumber(line, i, minor, 16) || !readNumber(line, i, m.inode, 10))
            return false;
        skipBlanks(line, i);
        m.executable = perms.size() > 2 && perms[2] == 'x';
        m.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
        if (i < line.size()) m.path = line.substr(i);
        if (!each(m)) break;
    }
    return true;
}

// This process's user namespace map (inside, outside, count), read once.
struct IdRange {
    unsigned long long inside, outside, count;
};
const std::vector<IdRange>& ownUidMap() {
    static const std::vector<IdRange> map = [] {
        std::vector<IdRange> ranges;
        const auto text = readFile("/proc/self/uid_map");
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            IdRange r{};
            if (std::sscanf(text.c_str() + at, "%llu %llu %llu", &r.inside, &r.outside, &r.count) == 3) ranges.push_back(r);
            at = end + 1;
        }
        return ranges;
    }();
    return map;
}

unsigned long long overflowUid() {
    static const unsigned long long id = [] {
        const auto text = readFile("/proc/sys/kernel/overflowuid");
        return text.empty() ? 65534ULL : std::strtoull(text.c_str(), nullptr, 10);
    }();
    return id;
}

// Whether a file owner seen from here is root: the id that this user
// namespace maps to root (in the first namespace, root itself), or, in
// another namespace, an owner outside it (shown as the overflow id), whom no
// process in it can act as.
bool ownedByRoot(uid_t owner) {
    bool mapped = false;
    for (const auto& r : ownUidMap()) {
        if (owner < r.inside || owner - r.inside >= r.count) continue;
        mapped = true;
        if (r.outside + (owner - r.inside) == 0) return true;
    }
    return !mapped && owner == overflowUid();
}

bool onlyRootCanChange(const struct stat& st) { return ownedByRoot(st.st_uid) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Library files already found to be root's, by what the map shows of them.
struct LibraryKey {
    dev_t device;
    unsigned long long inode;
    std::string path;
    auto operator<=>(const LibraryKey&) const = default;
};
std::mutex librariesMutex;
std::set<LibraryKey> rootLibraries;

// `rootFolders` holds the folders one check has already found root's (and,
// with each, every folder above it): most libraries share a few folders, and
// each folder's status is read once per check, not once per library in it.
bool isRootLibrary(const Mapping& m, std::set<std::string>& rootFolders) {
    LibraryKey key{m.device, m.inode, std::string(m.path)};
    {
        std::lock_guard lock(librariesMutex);
        if (rootLibraries.contains(key)) return true;
    }
    if (key.path.empty() || key.path[0] != '/' || key.path.ends_with(" (deleted)")) return false;
    struct stat st {};
    if (::stat(key.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != m.device || st.st_ino != m.inode ||
        !onlyRootCanChange(st))
        return false;
    std::vector<std::string> found;
    for (std::filesystem::path folder = std::filesystem::path(key.path).parent_path();; folder = folder.parent_path()) {
        if (rootFolders.contains(folder.native())) break;
        struct stat f {};
        if (::stat(folder.c_str(), &f) != 0 || !S_ISDIR(f.st_mode) || !onlyRootCanChange(f)) return false;
        found.push_back(folder.native());
        if (folder == folder.root_path() || folder.empty()) break;
    }
    rootFolders.insert(found.begin(), found.end());
    std::lock_guard lock(librariesMutex);
    if (rootLibraries.size() >= 4096) rootLibraries.clear();
    rootLibraries.insert(std::move(key));
    return true;
}

// A mapped library that carries a record of `team` that counts, read from
// the file the mapping is (not another one since put at its path).
bool isTeamLibrary(const Mapping& m, const std::string& team) {
    const std::string path(m.path);
    if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return false;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::optional<SigningRecord> record;
    if (::fstat(fd, &st) == 0 && st.st_dev == m.device && st.st_ino == m.inode) record = recordFromOpenFile(fd, resolved);
    ::close(fd);
    return record && record->teamID == team;
}

// The address of the program headers the kernel put in an auxiliary vector
// at exec.
std::optional<unsigned long long> programHeaders(std::string_view auxv) {
    for (std::size_t at = 0; at + 16 <= auxv.size(); at += 16) {
        std::uint64_t type = 0, value = 0;
        std::memcpy(&type, auxv.data() + at, 8);
        std::memcpy(&value, auxv.data() + at + 8, 8);
        if (type == AT_NULL) break;
        if (type == AT_PHDR) return value;
    }
    return std::nullopt;
}

// The running program of a process: the file, opened, and its status.
struct Executable {
    int fd = -1;
    std::string path;
    struct stat st {};
};

// Opens `path` when it is still the file `device`/`inode`.
std::optional<Executable> openIfStill(const std::string& path, dev_t device, unsigned long long inode) {
    if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return std::nullopt;
    Executable e{::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, {}};
    if (e.fd < 0) return std::nullopt;
    if (::fstat(e.fd, &e.st) != 0 || e.st.st_dev != device || e.st.st_ino != inode) {
        ::close(e.fd);
        return std::nullopt;
    }
    return e;
}

// The executable of `pid`: from its executable link where that can be read;
// otherwise the file its map shows at the program headers' address of its
// auxiliary vector.
std::optional<Executable> executableOf(pid_t pid, const std::string& maps, int auxv) {
    const std::string link = procPath(pid, "exe");
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0) {
        struct stat running {};
        if (::stat(link.c_str(), &running) != 0) return std::nullopt;
        // The image the process really runs, still the file at that path.
        return openIfStill(std::string(target, static_cast<std::size_t>(length)), running.st_dev, running.st_ino);
    }
    if (errno != EACCES || auxv < 0) return std::nullopt;
    const auto headers = programHeaders(readAll(auxv));
    if (!headers) return std::nullopt;
    std::optional<Executable> found;
    forEachMapping(maps, [&](const Mapping& m) {
        if (*headers < m.from || *headers >= m.to) return true;
        if (m.inode != 0) found = openIfStill(std::string(m.path), m.device, m.inode);
        return false;
    });
    return found;
}

// Verified records of running programs, by process and executable.
struct RunningKey {
    pid_t pid;
    std::uint64_t startTime;
    VerifiedFile executable;
    auto operator<=>(const RunningKey&) const = default;
};
std::mutex runningMutex;
std::map<RunningKey, SigningRecord> runningRecords;

std::optional<SigningRecord> recordOfRunning(pid_t pid, std::uint64_t startTime, const Executable& executable) {
    const RunningKey key{pid, startTime, identity(executable.st)};
    {
        std::lock_guard lock(runningMutex);
        if (auto it = runningRecords.find(key); it != runningRecords.end()) return it->second;
    }
    char resolved[PATH_MAX];
    if (!::realpath(executable.path.c_str(), resolved)) return std::nullopt;
    auto record = recordFromOpenFile(executable.fd, resolved);
    if (record) {
        std::lock_guard lock(runningMutex);
        if (runningRecords.size() >= 256) runningRecords.clear();
        runningRecords.emplace(key, *record);
    }
    return record;
}

bool isInjectionEntry(std::string_view entry) {
    for (const char* name : injectionVariables) {
        const std::string_view n(name);
        if (entry.size() > n.size() && entry.starts_with(n) && entry[n.size()] == '=') return true;
    }
    return false;
}

bool holdsInjectionVariable(std::string_view environment) {
    for (std::size_t at = 0; at < environment.size();) {
        const auto end = std::min(environment.find('\0', at), environment.size());
        if (isInjectionEntry(environment.substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

// The value of a "Name:" line of a status text.
std::optional<std::string_view> statusField(std::string_view status, std::string_view name) {
    for (std::size_t at = 0; at < status.size();) {
        auto end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        const auto line = status.substr(at, end - at);
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':') {
            auto value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t';
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

// Whether `pid` shares this process's user and pid namespaces. A process in
// a pid namespace of its own making may name any pid of it as its own
// sender, and in a user namespace of its own it holds the capability to.
// The namespace links are compared where they can be read; a process that
// is not dumpable hides them from others of its user, who compare instead
// how deep its pid is nested (the entries of its "NSpid:" line, as this
// process's /proc shows them) and its user namespace's map as seen from here
// (a namespace an ordinary user makes maps only that user's own id).
bool sharesNamespaces(pid_t pid, std::string_view status) {
    for (const char* ns : {"ns/pid", "ns/user"}) {
        char theirs[64], ours[64];
        const ssize_t t = ::readlink(procPath(pid, ns).c_str(), theirs, sizeof theirs);
        if (t <= 0) continue;
        const ssize_t o = ::readlink((std::string("/proc/self/") + ns).c_str(), ours, sizeof ours);
        if (o != t || std::memcmp(theirs, ours, static_cast<std::size_t>(t)) != 0) return false;
    }
    static const std::size_t ownDepth = [] {
        const auto own = readFile("/proc/self/status");
        const auto field = statusField(own, "NSpid");
        return field ? wordCount(*field) : 0;
    }();
    const auto nspid = statusField(status, "NSpid");
    if (!nspid || wordCount(*nspid) != ownDepth) return false;
    static const std::string ownMap = readFile("/proc/self/uid_map");
    return readFile(procPath(pid, "uid_map")) == ownMap;
}

}  // namespace

std::optional<std::string> procFileOf(int fd, pid_t pid) {
    if (fd < 0 || pid <= 0) return std::nullopt;
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::string_view path(target, static_cast<std::size_t>(length));
    const std::string folder = "/proc/" + std::to_string(pid) + "/";
    if (!path.starts_with(folder)) return std::nullopt;
    const auto name = path.substr(folder.size());
    if (name != "maps" && name != "environ" && name != "auxv") return std::nullopt;
    return std::string(name);
}

std::optional<std::string> foreignCode(std::string_view maps, dev_t device, ino_t inode,
                                       const std::optional<std::string>& team) {
    std::optional<std::string> foreign;
    std::set<std::string> rootFolders;
    const bool wellFormed = forEachMapping(maps, [&](const Mapping& m) {
        if (!m.executable || m.inode == 0) return true;
        if (m.device == device && m.inode == inode) return true;
        if (isRootLibrary(m, rootFolders)) return true;
        if (team && isTeamLibrary(m, *team)) return true;
        foreign = m.path.empty() ? std::string("an unnamed file") : std::string(m.path);
        return false;
    });
    if (!wellFormed && !foreign) foreign = "a map that cannot be read";
    return foreign;
}

std::optional<SigningRecord> recordOfProcess(pid_t pid, const Attestation& attestation) {
    if (pid <= 0) return std::nullopt;
    const auto start = startTimeOf(pid);
    if (!start) return std::nullopt;
    std::string maps;
    if (procFileOf(attestation.maps, pid) == "maps") maps = readAll(attestation.maps);
    const int auxv = procFileOf(attestation.auxv, pid) == "auxv" ? attestation.auxv : -1;
    auto executable = executableOf(pid, maps, auxv);
    if (!executable) return std::nullopt;
    auto record = recordOfRunning(pid, *start, *executable);
    ::close(executable->fd);
    return record;
}

namespace {
// Opened before the process stops being dumpable: from then on its /proc
// files belong to root, and its environment and auxiliary vector are closed
// even to itself.
int ownEnvironment = -1;
int ownAuxv = -1;

int duplicateOrOpen(int kept, const char* path) {
    return kept >= 0 ? ::fcntl(kept, F_DUPFD_CLOEXEC, 0) : ::open(path, O_RDONLY | O_CLOEXEC);
}
}  // namespace

Attestation openOwnAttestation() {
    return {::open("/proc/self/maps", O_RDONLY | O_CLOEXEC), duplicateOrOpen(ownEnvironment, "/proc/self/environ"),
            duplicateOrOpen(ownAuxv, "/proc/self/auxv")};
}

// Through /proc/self: a process in a pid namespace whose /proc is not its
// own has another pid there than getpid() says.
std::optional<SigningRecord> ownRecord() {
    char target[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    struct stat running {};
    if (length <= 0 || ::stat("/proc/self/exe", &running) != 0) return std::nullopt;
    auto executable = openIfStill(std::string(target, static_cast<std::size_t>(length)), running.st_dev, running.st_ino);
    if (!executable) return std::nullopt;
    char resolved[PATH_MAX];
    std::optional<SigningRecord> record;
    if (::realpath(executable->path.c_str(), resolved)) record = recordFromOpenFile(executable->fd, resolved);
    ::close(executable->fd);
    return record;
}

// ---- injection -----------------------------------------------------------

namespace {

// Set across the one restart, so that a variable that comes back (a loaded
// library putting it back) is refused rather than restarted forever.
constexpr const char* restartMarker = "QUILLMOOR_RUNTIME_RESTARTED";

}  // namespace

void enforceHardenedRuntime(char** argv) {
    std::vector<char*> clean;
    bool injected = false;
    for (char** e = environ; e && *e; ++e) {
        if (isInjectionEntry(*e)) injected = true;
        else clean.push_back(*e);
    }
    const char* name = argv && argv[0] ? argv[0] : "program";
    if (injected) {
        if (std::getenv(restartMarker)) {
            std::fprintf(stderr, "%s: refusing to run with the dynamic loader's injection variables set\n", name);
            std::_Exit(78);
        }
        static std::string marker = std::string(restartMarker) + "=1";
        clean.push_back(marker.data());
        clean.push_back(nullptr);
        ::execve("/proc/self/exe", argv, clean.data());
        std::fprintf(stderr, "%s: could not start again without the dynamic loader's injection variables: %s\n", name,
                     std::strerror(errno));
        std::_Exit(78);
    }
    ::unsetenv(restartMarker);
    // Code a library put in before main, whatever its environment says now.
    struct stat self {};
    const auto foreign = ::stat("/proc/self/exe", &self) == 0 ? foreignCode(readFile("/proc/self/maps"), self.st_dev, self.st_ino)
                                                               : std::optional<std::string>("an executable it cannot find");
    if (foreign) {
        std::fprintf(stderr, "%s: refusing to run with code that is neither its own nor root's mapped in: %s\n", name,
                     foreign->c_str());
        std::_Exit(78);
    }
    if (ownEnvironment < 0) ownEnvironment = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (ownAuxv < 0) ownAuxv = ::open("/proc/self/auxv", O_RDONLY | O_CLOEXEC);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// ---- peers ---------------------------------------------------------------

const char* describe(Refusal refusal) {
    switch (refusal) {
    case Refusal::gone: return "it is gone or no longer the process that connected";
    case Refusal::notSigned: return "it does not satisfy the requirement";
    case Refusal::otherNamespace: return "it runs in another user or pid namespace";
    case Refusal::traced: return "it is being traced";
    case Refusal::injectionVariable: return "it holds a loader injection variable";
    case Refusal::foreignCode: return "it has code mapped that is neither its own nor root's";
    }
    return "refused";
}

CheckedProcess::CheckedProcess(pid_t pid, std::uint64_t startTime, Attestation passed) : pid_(pid), startTime_(startTime) {
    // Each descriptor kept only in the slot it really is.
    Attestation sorted;
    for (int fd : {passed.maps, passed.environment, passed.auxv}) {
        if (fd < 0) continue;
        const auto name = procFileOf(fd, pid);
        int* slot = !name ? nullptr : *name == "maps" ? &sorted.maps : *name == "environ" ? &sorted.environment : &sorted.auxv;
        if (slot && *slot < 0) *slot = fd;
        else ::close(fd);
    }
    passed_ = sorted;
}

CheckedProcess::~CheckedProcess() {
    for (int fd : {passed_.maps, passed_.environment, passed_.auxv, ownMaps_})
        if (fd >= 0) ::close(fd);
}

bool CheckedProcess::unchanged() const {
    const int maps = ownMaps_ >= 0 ? ownMaps_ : passed_.maps;
    char first;
    return maps >= 0 && ::pread(maps, &first, 1, 0) == 1;
}

std::optional<Refusal> CheckedProcess::check(const Requirement& requirement, std::string* detail) {
    if (pid_ <= 0) return Refusal::gone;
    const auto status = readFile(procPath(pid_, "status"));
    if (status.empty() || startTimeOf(pid_) != startTime_) return Refusal::gone;
    if (!sharesNamespaces(pid_, status)) return Refusal::otherNamespace;
    const auto tracer = statusField(status, "TracerPid");
    if (!tracer || std::strtol(std::string(*tracer).c_str(), nullptr, 10) != 0) return Refusal::traced;

    // The map: read by this process where it may, else the one passed.
    if (ownMaps_ < 0) {
        ownMaps_ = ::open(procPath(pid_, "maps").c_str(), O_RDONLY | O_CLOEXEC);
        if (ownMaps_ >= 0 && startTimeOf(pid_) != startTime_) return Refusal::gone;
    }
    const int mapsFd = ownMaps_ >= 0 ? ownMaps_ : passed_.maps;
    if (mapsFd < 0) return Refusal::notSigned;
    const auto maps = readAll(mapsFd);
    if (maps.empty()) return Refusal::gone;

    auto executable = executableOf(pid_, maps, passed_.auxv);
    if (!executable) return Refusal::notSigned;
    const auto record = recordOfRunning(pid_, startTime_, *executable);
    ::close(executable->fd);
    if (!record || !requirement.isSatisfiedBy(*record)) return Refusal::notSigned;

    // A signed program is not dumpable: another process of its user reads
    // its environment only from what it passed on. Where neither can be
    // read, its own refusal of these variables at start stands.
    auto environment = readFile(procPath(pid_, "environ"));
    if (environment.empty() && passed_.environment >= 0) environment = readAll(passed_.environment);
    if (holdsInjectionVariable(environment)) return Refusal::injectionVariable;

    if (auto foreign = foreignCode(maps, executable->st.st_dev, executable->st.st_ino, record->teamID)) {
        if (detail) *detail = *foreign;
        return Refusal::foreignCode;
    }
    return std::nullopt;
}

// ---- requirements --------------------------------------------------------

namespace {

struct Token {
    enum Kind { word, string, symbol } kind;
    std::string text;
};

std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (c == '"') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed) return std::nullopt;
            tokens.push_back({Token::string, value});
        } else if (c == '[' || c == ']' || c == '=' || c == '(' || c == ')' || c == '!' || c == '<' || c == '>') {
            tokens.push_back({Token::symbol, std::string(1, c)});
            ++i;
        } else {
            std::string value;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '"' &&
                   text[i] != '[' && text[i] != ']' && text[i] != '=' && text[i] != '(' && text[i] != ')' &&
                   text[i] != '!' && text[i] != '<' && text[i] != '>' &&
                   !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*'))
                value += text[i++];
            tokens.push_back({Token::word, value});
        }
    }
    return tokens;
}

}  // namespace

std::optional<Requirement> Requirement::parse(std::string_view text) {
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    Requirement requirement;
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> const Token* { return k < tokens->size() ? &(*tokens)[k] : nullptr; };
    auto isWord = [&](std::size_t k, std::string_view w) { return at(k) && at(k)->kind == Token::word && at(k)->text == w; };
    auto isSymbol = [&](std::size_t k, char s) {
        return at(k) && at(k)->kind == Token::symbol && at(k)->text.size() == 1 && at(k)->text[0] == s;
    };
    auto value = [&](std::size_t k) -> std::optional<std::string> {
        if (at(k) && (at(k)->kind == Token::string || at(k)->kind == Token::word)) return at(k)->text;
        return std::nullopt;
    };
    for (;;) {
        if (isWord(i, "identifier")) {
            ++i;
            if (isSymbol(i, '=')) ++i;
            auto id = value(i);
            if (!id || requirement.identifier) return std::nullopt;
            requirement.identifier = *id;
            ++i;
        } else if (isWord(i, "anchor") && isWord(i + 1, "apple")) {
            i += 2;
            if (isWord(i, "generic")) ++i;
        } else if (isWord(i, "certificate") && at(i + 1) && at(i + 1)->kind == Token::word && isSymbol(i + 2, '[')) {
            const std::string which = at(i + 1)->text;
            const auto field = value(i + 3);
            if (!field || !isSymbol(i + 4, ']')) return std::nullopt;
            i += 5;
            if (*field == "subject.OU") {
                if (which != "leaf" || !isSymbol(i, '=')) return std::nullopt;
                auto team = value(i + 1);
                if (!team || requirement.teamID) return std::nullopt;
                requirement.teamID = *team;
                i += 2;
            } else if (field->starts_with("field.")) {
                if (isWord(i, "exists")) ++i;  // the marker only has to be there
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (i == tokens->size()) break;
        if (!isWord(i, "and")) return std::nullopt;
        ++i;
    }
    if (!requirement.identifier && !requirement.teamID) return std::nullopt;
    return requirement;
}

bool Requirement::isSatisfiedBy(const SigningRecord& record) const {
    if (!identifier && !teamID) return false;
    if (record.teamID.empty()) return false;  // ad hoc: no team anchors it
    if (identifier && *identifier != record.identifier) return false;
    if (teamID && *teamID != record.teamID) return false;
    return true;
}

bool satisfies(const SigningRecord& record, std::string_view requirementText) {
    const auto requirement = Requirement::parse(requirementText);
    return requirement && requirement->isSatisfiedBy(record);
}

}  // namespace CodeSigning
