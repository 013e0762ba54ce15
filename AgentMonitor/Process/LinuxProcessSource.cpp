// The live process table from Linux's /proc.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <mutex>
#include <set>

#include "AgentMonitor/Process/ProcessInspector.h"
#include "AgentMonitor/Support/Text.h"

namespace {

// Reads a small /proc file whole (proc files report no size).
std::optional<std::string> readProcFile(const std::string& path, std::size_t limit = 1 << 22) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readLinkAt(int dir, const char* path) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(dir, path, buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> readLink(const std::string& path) { return readLinkAt(AT_FDCWD, path.c_str()); }

// "<pid>/<file>", relative to /proc, made without a format parse or an
// allocation: it is made for every process a scan reads.
struct ProcPath {
    char text[48];
    ProcPath(long long pid, std::string_view file) {
        auto [end, ec] = std::to_chars(text, text + 24, pid);
        if (ec != std::errc()) end = text;
        *end++ = '/';
        const std::size_t n = std::min(file.size(), sizeof text - 1 - static_cast<std::size_t>(end - text));
        std::memcpy(end, file.data(), n);
        end[n] = '\0';
    }
    const char* c_str() const { return text; }
};

std::string withoutDeletedMark(std::string path) {
    constexpr std::string_view mark = " (deleted)";
    if (path.ends_with(mark)) path.resize(path.size() - mark.size());
    return path;
}

long long bootTime() {
    static const long long btime = [] {
        auto stat = readProcFile("/proc/stat");
        if (!stat) return 0LL;
        const auto at = stat->find("\nbtime ");
        if (at == std::string::npos) return 0LL;
        return std::atoll(stat->c_str() + at + 7);
    }();
    return btime;
}

long long number(std::string_view text) {
    long long v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

long long clockTicks() {
    static const long long ticks = [] {
        const long t = ::sysconf(_SC_CLK_TCK);
        return t > 0 ? static_cast<long long>(t) : 100LL;
    }();
    return ticks;
}

// The fields of a stat file after the name that a record needs: the state
// (field 0), the parent (1), the flags (6) and the start (19), picked out in
// one pass as this runs for every process read. Fields are separated by runs
// of spaces; a number is its leading decimal digits (0 when there are none).
// None when fewer than twenty fields follow the name.
struct StatFields {
    std::string_view state;
    long long parentPid = 0;
    long long flags = 0;
    long long start = 0;
};

std::optional<StatFields> statFields(const char* at, const char* end) {
    StatFields out;
    for (int index = 0; index < 20; ++index) {
        while (at < end && *at == ' ') ++at;
        if (at >= end) return std::nullopt;
        const char* field = at;
        long long* number = index == 1 ? &out.parentPid : index == 6 ? &out.flags : index == 19 ? &out.start : nullptr;
        if (number) {
            const bool negative = *at == '-';
            if (negative) ++at;
            const char* digits = at;
            unsigned long long value = 0;
            bool fits = true;
            for (; at < end && *at >= '0' && *at <= '9'; ++at) {
                fits = fits && !__builtin_mul_overflow(value, 10ULL, &value) &&
                       !__builtin_add_overflow(value, static_cast<unsigned long long>(*at - '0'), &value);
            }
            fits = fits && value <= static_cast<unsigned long long>(INT64_MAX);
            *number = at == digits || !fits ? 0 : negative ? -static_cast<long long>(value) : static_cast<long long>(value);
        }
        while (at < end && *at != ' ') ++at;
        if (index == 0) out.state = std::string_view(field, static_cast<std::size_t>(at - field));
    }
    return out;
}

class LinuxProcessSource final : public ProcessSource {
public:
    ~LinuxProcessSource() override {
        for (const auto& [pid, fd] : commFiles_) ::close(fd);
        for (const auto& [pid, held] : statFiles_.files) ::close(held.fd);
        for (const auto& [pid, held] : ioFiles_.files) ::close(held.fd);
        for (const auto& [pid, held] : fdFolders_) ::closedir(held.fd);
        if (procFd_ >= 0) ::close(procFd_);
    }

    std::vector<std::int32_t> allPids() override {
        // Listing /proc costs more than the rest of an idle scan. While no pid
        // has been handed out since the last listing no process can have
        // appeared, and those that ended fail their own reads, so the last
        // listing stands, with the processes above its newest pid added; it
        // is taken afresh every few calls all the same.
        const auto newest = newestPid();
        {
            std::lock_guard lock(mutex_);
            nextGeneration();
            if (newest && listedNewest_ && reusedListings_ < kReusedListings) {
                if (*newest == *listedNewest_) {
                    ++reusedListings_;
                    return listed_;
                }
                // Pids handed out since lie above the last newest one (unless
                // they wrapped around): only that part of /proc is listed.
                if (*newest > *listedNewest_) {
                    if (auto added = processesFrom(*listedNewest_ + 1)) {
                        for (const auto pid : *added) {
                            auto at = std::lower_bound(listed_.begin(), listed_.end(), pid);
                            if (at == listed_.end() || *at != pid) listed_.insert(at, pid);
                        }
                        listedNewest_ = newest;
                        ++reusedListings_;
                        return listed_;
                    }
                }
            }
        }
        std::vector<std::int32_t> pids;
        DIR* dir = ::opendir("/proc");
        if (!dir) return pids;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (!Text::isAsciiDigits(name)) continue;
            const long long pid = std::atoll(name);
            if (pid >= 1 && pid <= INT32_MAX) pids.push_back(static_cast<std::int32_t>(pid));
        }
        ::closedir(dir);
        forgetAllBut(pids);
        std::lock_guard lock(mutex_);
        if (!partialListing_) partialListing_ = partialListingWorks();
        std::sort(pids.begin(), pids.end());
        listed_ = pids;
        listedNewest_ = newest;
        reusedListings_ = 0;
        return pids;
    }

    std::optional<ProcessInspector::Info> info(std::int32_t pid) override {
        // One read and one fstat per process on a file kept open for the
        // processes asked about on every scan (the agents and their
        // descendants); others cost an open and a close on top.
        {
            // The name check has just found this process ended: its
            // record cannot be read either, and asking costs a failed open.
            std::lock_guard lock(mutex_);
            const bool ended = endedPid_ == pid;
            endedPid_ = 0;
            if (ended) return std::nullopt;
        }
        char buffer[1024];
        struct stat st {};
        ssize_t n = readStat(pid, buffer, sizeof buffer, st);
        if (n <= 0) {
            if (n < 0 && (errno == ENOENT || errno == ESRCH)) forgetListed(pid);
            return std::nullopt;
        }
        // The name may hold any byte, parentheses too: it ends at the last ')'.
        const char* end = buffer + n;
        const auto* open = static_cast<const char*>(std::memchr(buffer, '(', static_cast<std::size_t>(n)));
        const auto* close = static_cast<const char*>(::memrchr(buffer, ')', static_cast<std::size_t>(n)));
        if (!open || !close || close < open) return std::nullopt;
        const std::string_view comm(open + 1, static_cast<std::size_t>(close - open - 1));
        // Fields after the name: state ppid pgrp session tty tpgid flags minflt
        // cminflt majflt cmajflt utime stime cutime cstime priority nice
        // num_threads itrealvalue starttime ...
        const auto fields = statFields(close + 1, end);
        if (!fields) return std::nullopt;
        ProcessInspector::Info out;
        out.pid = pid;
        out.parentPid = static_cast<std::int32_t>(fields->parentPid);
        const long long start = fields->start;
        const long long ticks = clockTicks();
        out.startTicks = start;
        out.startSeconds = bootTime() + start / ticks;
        out.startMicroseconds = (start % ticks) * 1000000 / ticks;
        out.isZombie = fields->state == "Z" || fields->state == "X";
        constexpr unsigned long long kernelThreadFlag = 0x00200000;  // PF_KTHREAD
        out.isKernelThread = (static_cast<unsigned long long>(fields->flags) & kernelThreadFlag) != 0;
        if (!lifeOf(pid, start, comm, st.st_uid, out)) return std::nullopt;
        return out;
    }

    std::optional<bool> runsSameProgram(std::int32_t pid, const ProcessInspector::Info& known) override {
        std::lock_guard lock(mutex_);
        auto it = commFiles_.find(pid);
        if (it == commFiles_.end()) {
            if (commFiles_.size() >= budget_ / 4 || keptCount() >= budget_) return std::nullopt;
            const int fd = ::openat(procFd(), ProcPath(pid, "comm").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            it = commFiles_.emplace(pid, fd).first;
        }
        // The open file stays with the process it was opened for: once that
        // one has ended the read fails, even when its pid is in use again.
        char buffer[64];
        const ssize_t n = ::pread(it->second, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // Only a process that has ended fails with ESRCH: it leaves the
            // reused listing now, and the record read that follows is answered at once.
            if (n < 0 && errno == ESRCH) {
                endedPid_ = pid;
                auto at = std::lower_bound(listed_.begin(), listed_.end(), pid);
                if (at != listed_.end() && *at == pid) listed_.erase(at);
            }
            ::close(it->second);
            commFiles_.erase(it);
            return false;
        }
        std::string_view comm(buffer, static_cast<std::size_t>(n));
        if (comm.ends_with('\n')) comm.remove_suffix(1);
        if (known.name == comm) return true;  // the common case, without repairing the bytes
        const std::string name = Text::repairUtf8(comm);
        return known.name == name || (comm.size() >= 15 && known.name.starts_with(name));
    }

    std::optional<std::string> argumentArea(std::int32_t pid) override {
        const std::string base = "/proc/" + std::to_string(pid);
        auto cmdline = readProcFile(base + "/cmdline");
        if (!cmdline) return std::nullopt;
        auto environ = readProcFile(base + "/environ");
        std::vector<std::string> argv, env;
        for (auto piece : splitBytes(*cmdline, '\0')) argv.emplace_back(piece);
        if (environ)
            for (auto piece : splitBytes(*environ, '\0')) env.emplace_back(piece);
        const auto exe = executablePath(pid).value_or(argv.empty() ? std::string() : argv.front());
        return buildArgumentArea(exe, argv, env);
    }

    std::optional<std::string> currentDirectory(std::int32_t pid) override {
        auto path = readLink("/proc/" + std::to_string(pid) + "/cwd");
        if (!path) return std::nullopt;
        return withoutDeletedMark(*path);
    }

    std::optional<std::string> executablePath(std::int32_t pid) override {
        auto path = readLinkAt(procFd(), ProcPath(pid, "exe").c_str());
        if (!path) return std::nullopt;
        // An agent updated in place still runs as its old file name.
        return withoutDeletedMark(*path);
    }

    std::vector<std::string> openFilePaths(std::int32_t pid) override {
        std::vector<std::string> listed;
        std::lock_guard lock(mutex_);
        if (const auto* kept = keptOpenFiles(pid, listed)) return *kept;
        return listed;
    }

    bool refreshOpenFilePaths(std::int32_t pid, std::vector<std::string>& paths) override {
        std::vector<std::string> listed;
        {
            std::lock_guard lock(mutex_);
            // The common case: the files of the last look, compared where they are kept.
            if (const auto* kept = keptOpenFiles(pid, listed)) {
                if (*kept == paths && std::none_of(paths.begin(), paths.end(), [](const auto& p) { return p.empty(); }))
                    return false;
                listed = *kept;
            }
        }
        std::erase_if(listed, [](const std::string& p) { return p.empty(); });
        if (listed == paths) return false;
        paths = std::move(listed);
        return true;
    }

    // The open files of the last look when they stand, else none with the
    // files listed afresh into `listed`. With the mutex held.
    const std::vector<std::string>* keptOpenFiles(std::int32_t pid, std::vector<std::string>& listed) {
        // Opening or closing a file comes with reads or writes: while a
        // process's I/O counters stand still its open files are those of
        // the last look, taken afresh all the same every few rounds.
        char io[512];
        Kept ioKept = Kept::no;
        const ssize_t ioBytes = readKept(ioFiles_, pid, "io", io, sizeof io, nullptr, ioKept);
        const std::string_view counters(io, ioBytes > 0 ? static_cast<std::size_t>(ioBytes) : 0);
        auto last = openFiles_.find(pid);
        // Only counters read from a file kept since the last look are surely the same process's.
        if (last != openFiles_.end() && ioKept == Kept::before && !counters.empty() && last->second.counters == counters &&
            generation_ < last->second.readIn + kOpenFilesRecheck) {
            last->second.generation = generation_;
            return &last->second.paths;
        }
        listed = listOpenFiles(pid);
        if (ioKept != Kept::no && !counters.empty()) openFiles_.insert_or_assign(pid, OpenFiles{std::string(counters), listed, generation_, generation_});
        else if (last != openFiles_.end()) openFiles_.erase(last);
        return nullptr;
    }

    std::vector<std::string> listOpenFiles(std::int32_t pid) {
        std::vector<long long> fds;
        DIR* dir = nullptr;
        bool held = false;
        if (auto it = fdFolders_.find(pid); it != fdFolders_.end()) {
            ::rewinddir(it->second.fd);
            fds = fdNumbers(it->second.fd);
            // The folder stays with the process it was opened for: empty
            // once that one has ended, even when its pid is in use again.
            if (fds.empty()) {
                ::closedir(it->second.fd);
                fdFolders_.erase(it);
            } else {
                it->second.generation = generation_;
                dir = it->second.fd;
                held = true;
            }
        }
        if (!dir) {
            char path[48];
            std::snprintf(path, sizeof path, "%d/fd", pid);
            const int fd = ::openat(procFd(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return {};
            dir = ::fdopendir(fd);
            if (!dir) {
                ::close(fd);
                return {};
            }
            fds = fdNumbers(dir);
            if (askedLastGeneration(fdAsked_, pid) && keptCount() < budget_) {
                fdFolders_.emplace(pid, Held<DIR*>{dir, generation_});
                held = true;
            }
        }
        std::sort(fds.begin(), fds.end());
        std::vector<std::string> paths;
        const int base = ::dirfd(dir);
        for (long long fd : fds) {
            char name[32];
            std::snprintf(name, sizeof name, "%lld", fd);
            char target[4096];
            const ssize_t n = ::readlinkat(base, name, target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) continue;
            const std::string_view link(target, static_cast<std::size_t>(n));
            // Sockets, pipes and anonymous inodes are not files; deleted files have no path.
            if (!link.starts_with("/") || link.ends_with(" (deleted)")) continue;
            paths.emplace_back(link);
        }
        if (!held) ::closedir(dir);
        return paths;
    }

    // The system's name in lower case, as the agents' runtimes name their platform.
    std::string pidDomain() override {
        static const std::string domain = [] {
            utsname names{};
            if (::uname(&names) != 0) return std::string("linux");
            std::string name = names.sysname;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        }();
        return domain;
    }

    // As agents name this machine beside a pid: the machine id, and the pid
    // namespace this process counts pids in (its children's too).
    std::string machineId() override {
        static const std::string id = [] {
            auto text = readProcFile("/etc/machine-id", 256).value_or("");
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
            return text;
        }();
        return id;
    }

    std::optional<std::string> pidNamespace() override {
        static const std::optional<std::string> space = readLink("/proc/self/ns/pid");
        return space;
    }

    std::optional<std::int64_t> newestPid() override {
        // The pid handed out last in our namespace: the last field of /proc/loadavg.
        const int fd = ::openat(procFd(), "loadavg", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        char buffer[128];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n <= 0) return std::nullopt;
        std::string_view text(buffer, static_cast<std::size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
        const auto space = text.rfind(' ');
        if (space == std::string_view::npos || !Text::isAsciiDigits(text.substr(space + 1)))
            return std::nullopt;
        return number(text.substr(space + 1));
    }

private:
    template <class Handle> struct Held {
        Handle fd;
        std::uint64_t generation = 0;  // the listing it was last used in
    };

    static std::vector<long long> fdNumbers(DIR* dir) {
        std::vector<long long> fds;
        while (const dirent* entry = ::readdir(dir))
            if (Text::isAsciiDigits(entry->d_name)) fds.push_back(std::atoll(entry->d_name));
        return fds;
    }

    // Whether the pid was asked about in the previous listing's round too, noting this one.
    bool askedLastGeneration(std::map<std::int32_t, std::uint64_t>& asked, std::int32_t pid) {
        auto [it, inserted] = asked.try_emplace(pid, generation_);
        const bool again = !inserted && it->second + 1 >= generation_;
        it->second = generation_;
        return again;
    }

    // A new round starts with each listing: files kept open for processes
    // nobody asked about in the last round are closed.
    void nextGeneration() {
        ++generation_;
        budget_ = descriptorBudget();
        trimToBudget();
        auto stale = [this](std::uint64_t g) { return g + 1 < generation_; };
        for (KeptFiles* kept : {&statFiles_, &ioFiles_}) {
            for (auto it = kept->files.begin(); it != kept->files.end();) {
                if (!stale(it->second.generation)) {
                    ++it;
                    continue;
                }
                ::close(it->second.fd);
                it = kept->files.erase(it);
            }
            std::erase_if(kept->asked, [&](const auto& e) { return stale(e.second); });
        }
        for (auto it = fdFolders_.begin(); it != fdFolders_.end();) {
            if (!stale(it->second.generation)) {
                ++it;
                continue;
            }
            ::closedir(it->second.fd);
            it = fdFolders_.erase(it);
        }
        std::erase_if(fdAsked_, [&](const auto& e) { return stale(e.second); });
        std::erase_if(openFiles_, [&](const auto& e) { return stale(e.second.generation); });
    }

    // Small /proc files of one process kept open for the processes asked about in consecutive rounds.
    struct KeptFiles {
        std::map<std::int32_t, Held<int>> files;
        std::map<std::int32_t, std::uint64_t> asked;
    };

    enum class Kept { no, now, before };

    // The bytes of /proc/<pid>/<name> (and its status when `st` is given),
    // from a kept file when there is one; `isKept` tells whether they came
    // from a file kept before, or the file is kept from now on. With the mutex held.
    ssize_t readKept(KeptFiles& kept, std::int32_t pid, const char* name, char* buffer, std::size_t size,
                     struct stat* st, Kept& isKept) {
        isKept = Kept::no;
        if (auto it = kept.files.find(pid); it != kept.files.end()) {
            // A kept file fails once its process has ended, even when its pid is in use again.
            const int fd = it->second.fd;
            const ssize_t n = (!st || ::fstat(fd, st) == 0) ? ::pread(fd, buffer, size, 0) : -1;
            if (n > 0) {
                it->second.generation = generation_;
                isKept = Kept::before;
                return n;
            }
            ::close(fd);
            kept.files.erase(it);
        }
        const int fd = ::openat(procFd(), ProcPath(pid, name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        ssize_t n = -1;
        if (!st || ::fstat(fd, st) == 0) n = ::read(fd, buffer, size);
        if (n > 0 && askedLastGeneration(kept.asked, pid) && keptCount() < budget_) {
            kept.files.emplace(pid, Held<int>{fd, generation_});
            isKept = Kept::now;
            return n;
        }
        ::close(fd);
        return n;
    }

    // A process that has ended leaves the reused listing at once: left in,
    // it would be read again (and fail) on every call until the next full
    // listing. Its pid comes back only when handed out anew, and then lies
    // in the range listed afresh.
    void forgetListed(std::int32_t pid) {
        std::lock_guard lock(mutex_);
        auto at = std::lower_bound(listed_.begin(), listed_.end(), pid);
        if (at != listed_.end() && *at == pid) listed_.erase(at);
    }

    ssize_t readStat(std::int32_t pid, char* buffer, std::size_t size, struct stat& st) {
        // The stat file's owner is the effective user, or root for a process
        // that is not dumpable; it only tells when the uid must be read again.
        std::lock_guard lock(mutex_);
        Kept kept = Kept::no;
        return readKept(statFiles_, pid, "stat", buffer, size, &st, kept);
    }

    int procFd() {
        std::call_once(procOnce_, [this] { procFd_ = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        return procFd_;
    }

    struct Life {
        long long start;
        std::string comm;
        std::uint32_t statOwner;
        std::uint32_t uid;
        std::string name;
    };

    // What is read once per process life: the effective uid from the status
    // file (the stat file's owner is root for a process that is not dumpable) and,
    // as the kernel keeps 15 bytes of the name, the executable's full file
    // name. Read again after an exec (the name changes) or a change of owner.
    // Sets the uid and name of `out`; false when the process cannot be read.
    bool lifeOf(std::int32_t pid, long long start, std::string_view comm, std::uint32_t statOwner,
                ProcessInspector::Info& out) {
        std::lock_guard lock(mutex_);
        auto it = lives_.find(pid);
        if (it != lives_.end() && it->second.start == start && it->second.comm == comm &&
            it->second.statOwner == statOwner) {
            out.uid = it->second.uid;
            out.name = it->second.name;
            return true;
        }
        auto uid = effectiveUid(pid);
        if (!uid) return false;
        std::string name = Text::repairUtf8(comm);
        if (comm.size() >= 15) {
            if (auto exe = readLinkAt(procFd(), ProcPath(pid, "exe").c_str())) {
                std::string file = withoutDeletedMark(*exe);
                file = file.substr(file.rfind('/') + 1);
                if (file.starts_with(comm)) name = Text::repairUtf8(file);
            }
        }
        if (lives_.size() > 8192) lives_.clear();
        const Life& life =
            lives_.insert_or_assign(pid, Life{start, std::string(comm), statOwner, *uid, std::move(name)}).first->second;
        out.uid = life.uid;
        out.name = life.name;
        return true;
    }

    // "Uid:" lists the real, effective, saved and file-system uids.
    std::optional<std::uint32_t> effectiveUid(std::int32_t pid) {
        const int fd = ::openat(procFd(), ProcPath(pid, "status").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n <= 0) return std::nullopt;
        const std::string_view text(buffer, static_cast<std::size_t>(n));
        const auto at = text.find("\nUid:");
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t i = at + 5;
        std::uint32_t uid = 0;
        for (int field = 0; field < 2; ++field) {
            while (i < text.size() && (text[i] == '\t' || text[i] == ' ')) ++i;
            const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), uid);
            if (ec != std::errc() || end == text.data() + i) return std::nullopt;
            i = static_cast<std::size_t>(end - text.data());
        }
        return uid;
    }

    // The processes (thread group leaders) from pid `from` up, listing only
    // that part of /proc: the folder's position for a pid is the pid plus a
    // fixed offset, checked once against a known pid before it is used.
    std::optional<std::vector<std::int32_t>> processesFrom(long long from) {
        if (!partialListing_ || !*partialListing_) return std::nullopt;
        return listFromPosition(kProcessEntryOffset + from, from);
    }

    std::optional<std::vector<std::int32_t>> listFromPosition(long long position, long long from) {
        const int fd = ::openat(procFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) {
            ::close(fd);
            return std::nullopt;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return std::nullopt;
        }
        std::vector<std::int32_t> pids;
        bool sound = true;
        while (const dirent* entry = ::readdir(dir)) {
            const long long pid = Text::isAsciiDigits(entry->d_name) ? std::atoll(entry->d_name) : -1;
            // Anything but pids from `from` up means the position was not what it should be.
            if (pid < from || pid > INT32_MAX) {
                sound = false;
                break;
            }
            pids.push_back(static_cast<std::int32_t>(pid));
        }
        ::closedir(dir);
        if (!sound) return std::nullopt;
        return pids;
    }

    // Whether listing from a position finds this very process first.
    bool partialListingWorks() {
        const long long self = ::getpid();
        auto pids = listFromPosition(kProcessEntryOffset + self, self);
        return pids && !pids->empty() && pids->front() == self;
    }

    // Descriptors kept open, of every kind: a quarter of what the process may
    // open, read afresh each round as the limit can change. Name files of
    // unrelated processes get at most a quarter of it, so that the rest stays
    // for the agents watched and their descendants.
    static std::size_t descriptorBudget() {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
        if (limit.rlim_cur == RLIM_INFINITY) return kMostKept;
        return std::min<std::size_t>(kMostKept, static_cast<std::size_t>(limit.rlim_cur / 4));
    }

    std::size_t keptCount() const {
        return commFiles_.size() + statFiles_.files.size() + ioFiles_.files.size() + fdFolders_.size();
    }

    // Closes kept files until the count is within the budget again (after the
    // limit was lowered), name files first.
    void trimToBudget() {
        while (keptCount() > budget_ && !commFiles_.empty()) {
            ::close(commFiles_.begin()->second);
            commFiles_.erase(commFiles_.begin());
        }
        for (KeptFiles* kept : {&ioFiles_, &statFiles_}) {
            while (keptCount() > budget_ && !kept->files.empty()) {
                ::close(kept->files.begin()->second.fd);
                kept->files.erase(kept->files.begin());
            }
        }
        while (keptCount() > budget_ && !fdFolders_.empty()) {
            ::closedir(fdFolders_.begin()->second.fd);
            fdFolders_.erase(fdFolders_.begin());
        }
    }

    void forgetAllBut(const std::vector<std::int32_t>& pids) {
        std::lock_guard lock(mutex_);
        if (commFiles_.empty() && lives_.empty() && statFiles_.files.empty() && ioFiles_.files.empty() &&
            fdFolders_.empty())
            return;
        const std::set<std::int32_t> listed(pids.begin(), pids.end());
        for (auto it = commFiles_.begin(); it != commFiles_.end();) {
            if (listed.contains(it->first)) {
                ++it;
            } else {
                ::close(it->second);
                it = commFiles_.erase(it);
            }
        }
        std::erase_if(lives_, [&listed](const auto& entry) { return !listed.contains(entry.first); });
        for (KeptFiles* kept : {&statFiles_, &ioFiles_}) {
            for (auto it = kept->files.begin(); it != kept->files.end();) {
                if (listed.contains(it->first)) {
                    ++it;
                } else {
                    ::close(it->second.fd);
                    it = kept->files.erase(it);
                }
            }
        }
        std::erase_if(openFiles_, [&listed](const auto& entry) { return !listed.contains(entry.first); });
        for (auto it = fdFolders_.begin(); it != fdFolders_.end();) {
            if (listed.contains(it->first)) {
                ++it;
            } else {
                ::closedir(it->second.fd);
                it = fdFolders_.erase(it);
            }
        }
    }

    std::once_flag procOnce_;
    int procFd_ = -1;
    std::mutex mutex_;
    std::map<std::int32_t, Life> lives_;
    std::unordered_map<std::int32_t, int> commFiles_;  // asked about for every process on every scan
    // Kept open for the processes asked about in consecutive rounds.
    static constexpr std::size_t kMostKept = 16384;
    static constexpr std::uint64_t kOpenFilesRecheck = 10;
    std::uint64_t generation_ = 0;
    std::size_t budget_ = descriptorBudget();
    KeptFiles statFiles_;
    KeptFiles ioFiles_;
    std::map<std::int32_t, Held<DIR*>> fdFolders_;
    std::map<std::int32_t, std::uint64_t> fdAsked_;
    struct OpenFiles {
        std::string counters;  // the process's I/O counters when they were listed
        std::vector<std::string> paths;
        std::uint64_t readIn = 0;
        std::uint64_t generation = 0;
    };
    std::map<std::int32_t, OpenFiles> openFiles_;
    static constexpr int kReusedListings = 9;
    // Where /proc's pid entries start among its positions (after its named entries).
    static constexpr long long kProcessEntryOffset = 258;
    std::optional<bool> partialListing_;
    std::vector<std::int32_t> listed_;
    // The pid whose kept name file has just shown it ended, for the next record read only.
    std::int32_t endedPid_ = 0;
    std::optional<long long> listedNewest_;
    int reusedListings_ = 0;
};

}  // namespace

std::shared_ptr<ProcessSource> makeLinuxProcessSource() {
    static const std::shared_ptr<ProcessSource> live = std::make_shared<LinuxProcessSource>();
    return live;
}
