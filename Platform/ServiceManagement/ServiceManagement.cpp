/*
 * Simulates launchd and the SMAppService calls on top of a job table kept in the simulated
 * machine's state. Registering reads a property list from the application bundle and writes a job
 * record. Starting a job goes through Launchd::kickstart, which spawns a detached process itself
 * or, for keep-alive jobs, asks a separate supervisor process over a Unix socket. Processes are
 * recorded by pid and start time, and a record whose process has gone counts as not running.
 * Shut-down sets a flag in the same state, and a start checks it again when it records its
 * process, so the two cannot miss each other. The launchctl, launchd and open tools at the end are
 * thin front ends to these functions.
 */
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/Foundation/ProcessInfo.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/FileManager/PropertyListText.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Process.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Tools/Tools.h"
#include "Platform/XPC/XPC.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ServiceManagement {

std::optional<std::filesystem::path> mainBundlePath() {
    // A non-empty variable wins and is returned without looking at the disk; an empty one counts
    // as unset.
    if (const char* p = std::getenv("QUILLMOOR_BUNDLE_PATH"); p && *p) return std::filesystem::path(p);
    const auto exe = Foundation::executablePath();
    if (!exe) return std::nullopt;
    // Walks upwards, so the innermost bundle wins: /Applications/A.app/Contents/MacOS/A gives
    // /Applications/A.app, and a helper in B.app nested inside A.app gives B.app.
    for (auto dir = exe->parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (dir.extension() == ".app") return dir;
    }
    return std::nullopt;
}

SMAppService SMAppService::daemon(std::string plistName) { return SMAppService(Kind::daemon, std::move(plistName)); }
SMAppService SMAppService::agent(std::string plistName) { return SMAppService(Kind::agent, std::move(plistName)); }

// An empty path means that the program has no bundle; registerService() tells this case apart from
// a missing list.
std::filesystem::path SMAppService::plistPath() const {
    auto bundle = mainBundlePath();
    if (!bundle) return {};
    return *bundle / "Contents/Library" / (kind_ == Kind::daemon ? "LaunchDaemons" : "LaunchAgents") / plistName_;
}

}  // namespace ServiceManagement

namespace Launchd {

using Json = Sim::Json;

namespace {

constexpr const char* sectionName = "launchd";

// For user id 501 this is "gui/501". ServiceManagement's domainOf() must build the same text, or
// login() would skip the agents registered there.
std::string userDomain() { return "gui/" + std::to_string(::getuid()); }

// Fills in what is missing, so that callers can index "jobs", "approvalRequired" and
// "applications" without checking. The "supervisor" and "shutDown" entries are not filled in;
// readers must allow for their absence.
Json& section(Sim::MachineState& state) {
    Json& s = state.objectSection(sectionName);
    if (!s.contains("jobs")) s["jobs"] = Json::object();
    if (!s.contains("approvalRequired")) s["approvalRequired"] = false;
    if (!s.contains("applications")) s["applications"] = Json::array();
    return s;
}

bool isShutDownIn(Sim::MachineState& state) { return section(state).value("shutDown", false); }

// Records a process launchd or `open` has just started, unless the machine
// has been shut down meanwhile: then the process is killed at once, so that
// nothing outlives a shut-down simulated Mac. False in that case.
bool keepStarted(Sim::Transaction& t, const Sim::ProcessIdentity& started) {
    if (!isShutDownIn(t.state)) return true;
    if (Sim::isAlive(started)) ::kill(started.pid, SIGKILL);
    t.traceMachine("launchd refused", "pid " + std::to_string(started.pid) + " started during shut-down");
    return false;
}

const char* toString(KeepAlive k) {
    switch (k) {
    case KeepAlive::never: return "never";
    case KeepAlive::always: return "always";
    case KeepAlive::afterSuccessfulExit: return "afterSuccessfulExit";
    case KeepAlive::afterUnsuccessfulExit: return "afterUnsuccessfulExit";
    }
    return "never";
}

// Compares against toString(), so the stored names are spelt in one place. Empty or unknown text,
// as in a record without the key, means never.
KeepAlive keepAliveFrom(const std::string& text) {
    for (KeepAlive k : {KeepAlive::always, KeepAlive::afterSuccessfulExit, KeepAlive::afterUnsuccessfulExit})
        if (text == toString(k)) return k;
    return KeepAlive::never;
}

Json toJson(const Job& j) {
    Json o = {{"label", j.label}, {"domain", j.domain}, {"program", j.program}, {"machServices", j.machServices},
              {"approved", j.approved}, {"pid", j.pid}, {"pidStartTime", j.pidStartTime}, {"runs", j.runs}};
    if (j.lastExitStatus) o["lastExitStatus"] = *j.lastExitStatus;
    // A job that is not kept alive stores no interval either. Such a job with an interval of 30
    // therefore reads back with the default of 10 from fromJson().
    if (j.keepAlive != KeepAlive::never) {
        o["keepAlive"] = toString(j.keepAlive);
        o["throttleInterval"] = j.throttleInterval;
    }
    return o;
}

// Each key has a default, so a record lacking some still loads; one without "approved" counts as
// approved.
Job fromJson(const Json& o) {
    Job j;
    j.label = o.value("label", "");
    j.domain = o.value("domain", "");
    j.program = o.value("program", "");
    j.machServices = o.value("machServices", std::vector<std::string>{});
    j.approved = o.value("approved", true);
    j.pid = o.value("pid", 0);
    j.pidStartTime = o.value("pidStartTime", uint64_t{0});
    j.runs = o.value("runs", 0);
    if (o.contains("lastExitStatus")) j.lastExitStatus = o["lastExitStatus"].get<int>();
    j.keepAlive = keepAliveFrom(o.value("keepAlive", ""));
    j.throttleInterval = o.value("throttleInterval", 10.0);
    return j;
}

// A job's instance that has gone is forgotten.
void refresh(Job& j) {
    // The pid alone would not do, since the system may give it to another process; the start time
    // tells the two apart.
    if (j.pid > 0 && !Sim::isAlive({j.pid, j.pidStartTime})) {
        j.pid = 0;
        j.pidStartTime = 0;
    }
}

// The job `label` as the machine keeps it, its gone instance forgotten.
std::optional<Job> liveJob(const Json& jobs, const std::string& label) {
    if (!jobs.contains(label)) return std::nullopt;
    Job j = fromJson(jobs[label]);
    refresh(j);
    return j;
}

// A missing key and a node of another type both read as false. Callers that must tell false from
// missing check the node type first.
bool boolItem(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return false;
    uint8_t v = 0;
    plist_get_bool_val(node, &v);
    return v != 0;
}

// A program's environment as launchd gives it: daemons a minimal one naming
// their simulated Mac, agents and applications the user's.
std::vector<std::string> launchEnvironment(bool daemon) {
    const std::string simDir = "QUILLMOOR_SIM_DIR=" + Sim::stateDirectory().string();
    if (daemon) {
        std::vector<std::string> env{simDir, "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
        // The tools directory is passed on when set, since the minimal environment would otherwise
        // lose it.
        if (const char* t = std::getenv("QUILLMOOR_TOOLS_DIR")) env.push_back(std::string("QUILLMOOR_TOOLS_DIR=") + t);
        return env;
    }
    return Launchd::userEnvironment();
}

// The program's own path is the sole argument it receives.
std::optional<int32_t> spawnDetached(const std::string& program, bool daemon) {
    return Launchd::spawnDetached({program}, launchEnvironment(daemon));
}

std::optional<int32_t> spawnDetachedForOpen(const std::string& program) { return spawnDetached(program, false); }

int connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path that fills the whole array would leave no room for the terminating zero, so it is
    // refused rather than cut short. The array is zeroed above, which ends shorter paths.
    if (text.size() >= sizeof address.sun_path) return -1;
    std::copy(text.begin(), text.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Tries a real connection, because a socket file can remain after its process has gone. The
// service sees a connection that closes at once.
bool listens(const std::filesystem::path& path) {
    const int fd = connectTo(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Reads, changes and writes the record within one transaction, so no other program's change can
// fall in between. An unknown label gives nothing and `change` is not called.
std::optional<Job> update(const std::string& label, const std::function<void(Job&)>& change) {
    std::optional<Job> out;
    Sim::transact([&](Sim::Transaction& t) {
        Json& jobs = section(t.state)["jobs"];
        out = liveJob(jobs, label);
        if (!out) return;
        change(*out);
        jobs[label] = toJson(*out);
    });
    return out;
}

std::string describeJob(const Job& j) {
    std::string text = j.label + " (" + j.domain + "): ";
    // Checks for life itself because describeSection() passes records straight from the state,
    // without refresh().
    if (j.pid > 0 && Sim::isAlive({j.pid, j.pidStartTime})) text += "running, pid " + std::to_string(j.pid);
    else text += "not running";
    if (!j.approved) text += ", awaiting approval";
    text += ", " + std::to_string(j.runs) + " run(s)";
    if (j.lastExitStatus) text += ", last exit " + std::to_string(*j.lastExitStatus);
    text += "; " + j.program;
    return text;
}

std::vector<std::string> describeSection(const Json& s) {
    std::vector<std::string> lines;
    // This reads the raw section, without the defaults that section() fills in, hence the type
    // checks before each part.
    if (!s.is_object()) return lines;
    if (s.value("shutDown", false)) lines.push_back("shut down: nothing starts");
    if (s.value("approvalRequired", false)) lines.push_back("new daemons wait for approval");
    if (s.contains("supervisor") && s["supervisor"].is_object())
        lines.push_back("keep-alive supervisor pid " + std::to_string(s["supervisor"].value("pid", 0)));
    if (s.contains("jobs") && s["jobs"].is_object()) {
        for (const auto& [label, o] : s["jobs"].items()) lines.push_back("job " + describeJob(fromJson(o)));
    }
    if (s.contains("applications") && s["applications"].is_array()) {
        for (const auto& a : s["applications"]) {
            const Sim::ProcessIdentity p{a.value("pid", 0), a.value("startTime", uint64_t{0})};
            if (Sim::isAlive(p)) lines.push_back("application pid " + std::to_string(p.pid) + ": " + a.value("path", ""));
        }
    }
    if (lines.empty()) lines.push_back("no jobs");
    return lines;
}

}  // namespace

void registerWithSimulatedMac() {
    // Built on the first call and once per process; later calls do nothing.
    static const Sim::SectionRegistration registration(sectionName, {nullptr, nullptr, describeSection});
}

std::vector<std::string> userEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // The inherited entry is dropped and the current directory appended, so the started
        // program finds exactly one QUILLMOOR_SIM_DIR. With two, it would depend on the program
        // which one counts.
        if (std::string_view(*e).rfind("QUILLMOOR_SIM_DIR=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("QUILLMOOR_SIM_DIR=" + Sim::stateDirectory().string());
    return env;
}

// Forks twice: the middle process reports the grandchild's pid through a pipe and exits, so the
// started program is not this process's child and leaves it no zombie to collect. A failing execve
// is not reported here: the caller still gets the pid, of a process that ends with status 127.
std::optional<int32_t> spawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    if (argv.empty()) return std::nullopt;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the started program.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    // The argument and environment arrays are built before the fork, because a child forked from a
    // threaded process may not allocate memory. They point into the caller's strings, which
    // outlive the call.
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // As launchd does without StandardOutPath: nothing of the
            // starter's terminal or pipes is held by the started process.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        // A failed second fork is sent as 0, which the reader below turns into no result.
        const int32_t value = grandchild > 0 ? grandchild : 0;
        [[maybe_unused]] auto n = ::write(pipeFds[1], &value, sizeof value);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int32_t pid = 0;
    // The write end was closed above, so this read ends instead of hanging if the middle process
    // dies before writing.
    const auto n = ::read(pipeFds[0], &pid, sizeof pid);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (n != sizeof pid || pid <= 0) return std::nullopt;
    return pid;
}

static std::optional<LaunchPlist> parsePlistText(const std::string& text);

std::optional<LaunchPlist> parsePlist(const std::filesystem::path& path) {
    auto text = FileManager::readFile(path);
    // Lists of more than 1048576 bytes are treated like unreadable ones.
    if (!text || text->size() > (1u << 20)) return std::nullopt;
    // A job's status reads the bundle's list on every update. Kept for the
    // process, exit included: threads may still ask then.
    static auto& kept = *new FileManager::KeptParses<std::optional<LaunchPlist>>(32);
    return kept.get(path, std::move(*text), parsePlistText);
}

static std::optional<LaunchPlist> parsePlistText(const std::string& text) {
    const auto tree = FileManager::plistDictionary(text);
    if (!tree) return std::nullopt;
    plist_t root = tree.get();
    LaunchPlist p;
    auto label = FileManager::plistString(root, "Label");
    if (label && !label->empty()) p.label = *label;
    if (auto program = FileManager::plistString(root, "Program")) p.program = *program;
    p.bundleProgram = FileManager::plistString(root, "BundleProgram");
    if (plist_t args = plist_dict_get_item(root, "ProgramArguments"); args && plist_get_node_type(args) == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(args); ++i)
            if (auto argument = FileManager::plistString(plist_array_get_item(args, i))) p.arguments.push_back(*argument);
        // Program wins when both keys are given. With ProgramArguments alone, as in
        // ["/usr/local/bin/tool", "-v"], the first element becomes the program.
        if (p.program.empty() && !p.arguments.empty()) p.program = p.arguments.front();
    }
    // The keys are the service names; the values are not looked at. Both the iterator and each key
    // are allocated by the library and must be freed here.
    if (plist_t services = plist_dict_get_item(root, "MachServices"); services && plist_get_node_type(services) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(services, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(services, it, &key, &value);
            if (!key) break;
            p.machServices.emplace_back(key);
            std::free(key);
        }
        std::free(it);
    }
    p.runAtLoad = boolItem(root, "RunAtLoad");
    // Either a plain boolean or a dictionary of conditions. In the dictionary, SuccessfulExit true
    // means restart after status 0, and false means restart after any other end. The type check
    // matters because boolItem() would read a missing key as false.
    if (plist_t keep = plist_dict_get_item(root, "KeepAlive")) {
        if (plist_get_node_type(keep) == PLIST_BOOLEAN) {
            p.keepAlive = boolItem(root, "KeepAlive") ? KeepAlive::always : KeepAlive::never;
        } else if (plist_get_node_type(keep) == PLIST_DICT) {
            // Of the conditions, the kind of the last end; the others (paths,
            // network state) are not simulated and keep nothing alive.
            if (plist_t successful = plist_dict_get_item(keep, "SuccessfulExit");
                successful && plist_get_node_type(successful) == PLIST_BOOLEAN)
                p.keepAlive = boolItem(keep, "SuccessfulExit") ? KeepAlive::afterSuccessfulExit : KeepAlive::afterUnsuccessfulExit;
        }
    }
    if (plist_t throttle = plist_dict_get_item(root, "ThrottleInterval"); throttle && plist_get_node_type(throttle) == PLIST_UINT) {
        uint64_t seconds = 0;
        plist_get_uint_val(throttle, &seconds);
        // Capped at 86400 seconds before the conversion, which keeps the supervisor's time
        // arithmetic within range.
        p.throttleInterval = static_cast<double>(std::min<uint64_t>(seconds, 86400));
    }
    // A label is required, and either a program or a BundleProgram. The latter is relative to the
    // bundle and is resolved by registerService().
    if (!p.label.empty() && (!p.program.empty() || p.bundleProgram)) return p;
    return std::nullopt;
}

// Pure reads: taken without the machine's lock, so a status asked on every
// update does not wait on other programs changing the Mac.
std::optional<Job> job(const std::string& label) {
    std::optional<Job> out;
    Sim::readTransact([&](Sim::Transaction& t) { out = liveJob(section(t.state)["jobs"], label); });
    return out;
}

std::vector<Job> jobs() {
    std::vector<Job> out;
    Sim::readTransact([&](Sim::Transaction& t) {
        for (auto& [label, o] : section(t.state)["jobs"].items()) {
            Job j = fromJson(o);
            // Changes the returned copy; the stored record keeps its old pid until something
            // writes it.
            refresh(j);
            out.push_back(j);
        }
    });
    return out;
}

// Affects jobs registered afterwards. Records already present keep their own `approved` value.
Sim::Control::Result setApprovalRequired(bool required) {
    bool ok = Sim::transact([&](Sim::Transaction& t) {
        section(t.state)["approvalRequired"] = required;
        t.traceSim("launchd approval", required ? "required" : "not required");
    });
    return ok ? Sim::Control::Result::done : Sim::Control::Result::failed;
}

// Lifts the block but starts nothing; the job waits for the next kickstart, login or demand.
Sim::Control::Result approve(const std::string& label) {
    return update(label, [](Job& j) { j.approved = true; }) ? Sim::Control::Result::done : Sim::Control::Result::notFound;
}

// ---------------------------------------------------------------- keep-alive supervisor

namespace {

std::filesystem::path supervisorSocket() { return Sim::stateDirectory() / "launchd.sock"; }

// One line from `fd`, waiting at most `seconds`; nothing on time-out or end.
std::optional<std::string> readLine(int fd, double seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // The time left is worked out anew on each round, so a sender that trickles bytes cannot
        // stretch the limit. Less than a millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        // Reads byte by byte so that nothing beyond the newline is taken from the socket.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        // Bounds the memory one peer can use by sending text without a newline.
        if (line.size() > 4096) return std::nullopt;
        line.push_back(c);
    }
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it the process
        // would get SIGPIPE and by default end. A short send is continued from `done`.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Asks this Mac's supervisor to start the keep-alive job (starting the
// supervisor first when none runs). False when none could be reached; then
// `pid` is untouched.
bool askSupervisor(const std::string& label, bool kill, std::optional<int32_t>& pid) {
    int fd = connectTo(supervisorSocket());
    if (fd < 0) {
        const auto program = Tools::executable(Tools::launchdPath);
        if (!program || !Launchd::spawnDetached({program->string()}, Launchd::userEnvironment())) return false;
        // Gives the new supervisor about 5 seconds, 500 tries of 10 milliseconds, to open its
        // socket.
        for (int i = 0; i < 500 && fd < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fd = connectTo(supervisorSocket());
        }
        if (fd < 0) return false;
    }
    std::optional<std::string> reply;
    if (writeAll(fd, "kickstart " + std::string(kill ? "1 " : "0 ") + label + "\n")) reply = readLine(fd, 30);
    ::close(fd);
    if (!reply) return false;
    // A reply of "0" means the supervisor was reached but started nothing. The result is then true
    // with an empty `pid`, so the caller does not try a start of its own.
    const int32_t started = std::atoi(reply->c_str());
    pid = started > 0 ? std::optional<int32_t>(started) : std::nullopt;
    return true;
}

// The supervisor: the parent of the keep-alive jobs it starts, so that it
// learns how each one ended.
class Supervisor {
public:
    // Runs until the machine's state file is gone or nothing has been kept for 3 seconds. Ending
    // because another supervisor holds the lock, or because the Mac is shut down, is a success; a
    // socket that cannot be opened gives 1.
    int run() {
        const auto dir = Sim::stateDirectory();
        // One per simulated Mac.
        lock_ = ::open((dir / "launchd.supervisor.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The lock is held through the open descriptor until the process ends. Close-on-exec
        // matters here: a job that inherited the descriptor and outlived the supervisor would keep
        // the next one from starting.
        if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) return 0;
        if (!listen()) return 1;
        // SIGCHLD is blocked and read through a descriptor instead, so one poll waits for both
        // clients and ended children. Should signalfd fail, the loop still reaps at its one-second
        // wake-ups.
        sigset_t childEnds;
        sigemptyset(&childEnds);
        sigaddset(&childEnds, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &childEnds, nullptr);
        signals_ = ::signalfd(-1, &childEnds, SFD_CLOEXEC | SFD_NONBLOCK);
        const Sim::ProcessIdentity self{::getpid(), Sim::processStartTime(::getpid()).value_or(0)};
        bool down = false;
        // The flag is read and the supervisor recorded in one transaction. A shut-down therefore
        // either finds this record and kills the process, or has set the flag that is seen here.
        Sim::transact([&](Sim::Transaction& t) {
            down = isShutDownIn(t.state);
            if (!down) section(t.state)["supervisor"] = {{"pid", self.pid}, {"startTime", self.startTime}};
        });
        if (down) return 0;
        auto idleSince = std::chrono::steady_clock::now();
        std::error_code ec;
        while (std::filesystem::exists(dir / "machine.json", ec)) {
            // Reaping comes first, since an ended child may make a new start due in this same
            // round.
            reap();
            const auto now = std::chrono::steady_clock::now();
            // start() looks up a label that is already in the map, so it inserts nothing during
            // this walk, and it clears `due`.
            for (auto& [label, k] : kept_)
                if (k.due && *k.due <= now) start(label);
            // An entry with neither a child nor a start owed has nothing left to watch. Without
            // this the supervisor would never become idle.
            std::erase_if(kept_, [](const auto& entry) { return entry.second.child <= 0 && !entry.second.due; });
            if (!kept_.empty()) idleSince = now;
            else if (now - idleSince >= std::chrono::seconds(3)) break;
            // Awake at the next start that is due, and every second to see
            // whether the Mac is still there.
            auto wait = std::chrono::milliseconds(1000);
            // The cast cuts off fractions of a millisecond, so one is added: with 2.7 ms to go the
            // wait is 3 ms. Waking after 2 ms would find nothing due and spin.
            for (const auto& [label, k] : kept_)
                if (k.due) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*k.due - now) + std::chrono::milliseconds(1));
            pollfd fds[2] = {{listener_, POLLIN, 0}, {signals_, POLLIN, 0}};
            if (::poll(fds, signals_ >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(wait.count(), 0))) > 0) {
                if (fds[1].revents & POLLIN) {
                    signalfd_siginfo info{};
                    // The contents are not used: several ends can merge into one signal, so reap()
                    // asks waitpid for all of them. Emptying the descriptor keeps the next poll
                    // from returning at once.
                    while (::read(signals_, &info, sizeof info) == sizeof info) {
                    }
                }
                if (fds[0].revents & POLLIN) serve();
            }
        }
        Sim::transact([&](Sim::Transaction& t) {
            Json& s = section(t.state);
            // Removes the record if it is this process's own; one with another pid stays.
            if (s.contains("supervisor") && s["supervisor"].value("pid", 0) == self.pid) s.erase("supervisor");
        });
        ::unlink(supervisorSocket().c_str());
        // The lock is still held at this point and goes with the process, so the unlink above
        // cannot remove a successor's socket.
        return 0;
    }

private:
    // An entry is either running (child above 0), waiting (`due` set), or finished with and
    // dropped by run().
    struct Kept {
        int32_t child = 0;  // the instance this process started and has not reaped
        // The throttle interval counts from here, not from the end of the job.
        std::chrono::steady_clock::time_point lastStart{};
        std::optional<std::chrono::steady_clock::time_point> due;  // a start again owed at
    };

    bool listen() {
        const auto path = supervisorSocket();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        if (text.size() >= sizeof address.sun_path) return false;
        std::copy(text.begin(), text.end(), address.sun_path);
        ::unlink(text.c_str());  // the lock says no other supervisor uses it
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The mode is narrowed to the owner between bind and listen, so nobody can connect while
        // the socket still has its default permissions.
        return listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::chmod(text.c_str(), 0600) == 0 && ::listen(listener_, 16) == 0;
    }

    // One request: "kickstart <kill 0|1> <label>", answered with the pid (0: none).
    void serve() {
        // Clients are served one after another in the main loop. The time limit on reading keeps a
        // silent client from holding up restarts for more than 5 seconds.
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        int32_t pid = 0;
        // In "kickstart 1 com.example.job" the flag stands at index 10 and the label begins at 12,
        // so a valid line has more than 12 characters. Anything else is answered with 0.
        if (auto line = readLine(client, 5); line && line->rfind("kickstart ", 0) == 0 && line->size() > 12) {
            const bool kill = (*line)[10] == '1';
            pid = kickstart(line->substr(12), kill);
        }
        writeAll(client, std::to_string(pid) + "\n");
        ::close(client);
    }

    int32_t kickstart(const std::string& label, bool kill) {
        auto current = Launchd::job(label);
        if (!current) return 0;
        // A running instance answers the request as it is, whoever started it.
        if (current->pid > 0 && !kill) return current->pid;
        if (current->pid > 0) {
            ::kill(current->pid, SIGKILL);
            // An own child is collected here, so reap() does not see it and ended() does not owe a
            // second start on top of the one below.
            if (kept_.count(label) && kept_[label].child == current->pid) {
                int status = 0;
                ::waitpid(current->pid, &status, 0);
                kept_[label].child = 0;
            } else {
                // An instance started by another process cannot be waited for, so its
                // disappearance is polled for, up to about 5 seconds.
                for (int i = 0; i < 500 && Sim::isAlive({current->pid, current->pidStartTime}); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // An explicit request starts at once; the throttle interval applies to automatic restarts.
        return start(label);
    }

    // Starts the job as this process's child; its pid, or 0.
    int32_t start(const std::string& label) {
        Kept& k = kept_[label];
        k.due.reset();
        // The record is read afresh, because the job may have been unregistered or changed since
        // the start was scheduled.
        auto j = Launchd::job(label);
        if (!j || !j->approved || j->keepAlive == KeepAlive::never) return 0;
        const pid_t child = ::fork();
        if (child < 0) return 0;
        if (child == 0) {
            // The blocked SIGCHLD would be inherited across execve, and the job would then not be
            // told of its own children's ends.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            // The job gets the supervisor's own environment. askSupervisor() started that process
            // with userEnvironment(), so the job finds the same simulated Mac.
            char* argv[] = {const_cast<char*>(j->program.c_str()), nullptr};
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
        // Noted before the transaction, so that reap() recognises the child even if the start is
        // turned down below.
        k.child = child;
        k.lastStart = std::chrono::steady_clock::now();
        // Until it is reaped, an ended child keeps its pid, so the start time read here cannot
        // belong to a stranger.
        const Sim::ProcessIdentity started{child, Sim::processStartTime(child).value_or(0)};
        bool kept = false;
        Sim::transact([&](Sim::Transaction& t) {
            if (!keepStarted(t, started)) return;
            Json& jobs = section(t.state)["jobs"];
            // A job unregistered between the read above and this transaction leaves `kept` false,
            // and its fresh process is killed.
            if (!jobs.contains(label)) return;
            Job record = fromJson(jobs[label]);
            record.pid = started.pid;
            record.pidStartTime = started.startTime;
            record.runs += 1;
            jobs[label] = toJson(record);
            kept = true;
            t.traceMachine("launchd start", label + " pid " + std::to_string(child));
        });
        if (!kept) {
            ::kill(child, SIGKILL);
            return 0;
        }
        return child;
    }

    // Loops because one wake-up can stand for several ended children; waitpid gives 0 when the
    // rest still run and -1 when there are none.
    void reap() {
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) return;
            for (auto& [label, k] : kept_)
                if (k.child == pid) ended(label, k, status);
        }
    }

    // Records how the instance ended and decides whether another start is owed. The start itself
    // is left to run(), which begins it once `due` has passed.
    void ended(const std::string& label, Kept& k, int status) {
        k.child = 0;
        const bool exited = WIFEXITED(status);
        // Status 0 is successful; status 3 or an end by a signal is not.
        const bool successful = exited && WEXITSTATUS(status) == 0;
        bool again = false;
        double throttle = 10;
        Sim::transact([&](Sim::Transaction& t) {
            Json& jobs = section(t.state)["jobs"];
            std::string how = exited ? "exited " + std::to_string(WEXITSTATUS(status))
                                     : "ended by signal " + std::to_string(WTERMSIG(status));
            if (jobs.contains(label)) {
                Job record = fromJson(jobs[label]);
                // The record may already name a newer instance that is alive; then its pid must
                // stay.
                if (record.pid <= 0 || !Sim::isAlive({record.pid, record.pidStartTime})) {
                    record.pid = 0;
                    record.pidStartTime = 0;
                }
                // An end by a signal has no exit status, so the previous one remains.
                if (exited) record.lastExitStatus = WEXITSTATUS(status);
                jobs[label] = toJson(record);
                throttle = record.throttleInterval;
                again = !isShutDownIn(t.state) && record.approved &&
                        (record.keepAlive == KeepAlive::always ||
                         (record.keepAlive == KeepAlive::afterSuccessfulExit && successful) ||
                         (record.keepAlive == KeepAlive::afterUnsuccessfulExit && !successful));
                // The failure point is consulted when a restart is really owed, so jobs that would
                // stay down anyway do not use it up.
                if (again && t.takeFailure("launchd.keepAlive")) {
                    again = false;
                    how += " (not started again: failure point)";
                }
            }
            t.traceMachine("launchd job ended", label + " " + how);
        });
        // With an interval of 10, a job started at second 100 that ends at 103 is due at 110; one
        // that ends at 125 is due at once. This keeps a crashing job from being restarted in a
        // tight loop.
        if (again)
            k.due = std::max(std::chrono::steady_clock::now(),
                             k.lastStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(throttle)));
    }

    int lock_ = -1;
    int listener_ = -1;
    int signals_ = -1;
    // References to map entries stay valid while others are added, which start() and ended() rely
    // on when they hold a Kept&.
    std::map<std::string, Kept> kept_;
};

}  // namespace

std::optional<Sim::ProcessIdentity> supervisor() {
    std::optional<Sim::ProcessIdentity> out;
    Sim::transact([&](Sim::Transaction& t) {
        const Json& s = section(t.state);
        if (!s.contains("supervisor")) return;
        const Sim::ProcessIdentity p{s["supervisor"].value("pid", 0), s["supervisor"].value("startTime", uint64_t{0})};
        // A record left behind by a supervisor that was killed is ignored, since its process no
        // longer lives.
        if (p.pid > 0 && Sim::isAlive(p)) out = p;
    });
    return out;
}

std::optional<int32_t> kickstart(const std::string& label, bool kill) {
    // One start per demand, as launchd does: two clients asking at once (two
    // connections of one application, a tool and a daemon) get the one
    // instance, and the pid recorded is the one that serves.
    const Sim::StateFileLock starting("launchd.start.lock");
    auto current = job(label);
    // An unknown job, an unapproved one and a shut-down Mac all give no pid; callers cannot tell
    // them apart by the result.
    if (!current || !current->approved || isShutDown()) return std::nullopt;
    if (current->pid > 0 && !kill) return current->pid;
    // A keep-alive job is started by the supervisor, which then watches it;
    // one that cannot be reached leaves a start of our own, not kept alive.
    if (std::optional<int32_t> pid; current->keepAlive != KeepAlive::never && askSupervisor(label, kill, pid)) return pid;
    if (current->pid > 0 && kill) ::kill(current->pid, SIGKILL);
    // The domain picks the environment: jobs in "system" get the minimal one, others the user's.
    auto pid = spawnDetached(current->program, current->domain == "system");
    if (!pid) return std::nullopt;
    const Sim::ProcessIdentity started{*pid, Sim::processStartTime(*pid).value_or(0)};
    bool kept = false;
    // The Mac may have been shut down since the check above. keepStarted() asks again in the
    // transaction that records the pid, and kills the new process if so.
    Sim::transact([&](Sim::Transaction& t) {
        if (!keepStarted(t, started)) return;
        kept = true;
        Json& jobs = section(t.state)["jobs"];
        // The record is read again rather than taken from `current`, so changes made during the
        // start are not overwritten.
        if (jobs.contains(label)) {
            Job j = fromJson(jobs[label]);
            j.pid = started.pid;
            j.pidStartTime = started.startTime;
            j.runs += 1;
            jobs[label] = toJson(j);
        }
        t.traceMachine("launchd start", label + " pid " + std::to_string(*pid));
    });
    if (!kept) return std::nullopt;
    return pid;
}

// Starts the job that offers the service and returns once its socket accepts connections, so the
// caller can connect right away. False means no such job, no start, or no listener in time.
bool startOnDemand(const std::string& serviceName, bool privileged) {
    std::optional<std::string> label;
    for (const auto& j : jobs()) {
        if ((j.domain == "system") != privileged) continue;
        for (const auto& s : j.machServices)
            if (s == serviceName) label = j.label;
    }
    if (!label) return false;
    auto pid = kickstart(*label);
    if (!pid) return false;
    const auto path = XPC::servicePath(serviceName, privileged ? XPC::Options::privileged : XPC::Options::none);
    const auto start = Sim::processStartTime(*pid).value_or(0);
    // Tries for about 5 seconds, and gives up early when the process dies, since nobody would then
    // open the socket.
    for (int i = 0; i < 500; ++i) {
        if (listens(path)) return true;
        if (!Sim::isAlive({*pid, start})) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void installOnDemandStart() {
    // Hooks startOnDemand() into XPC. Options other than privileged look among the jobs outside
    // the system domain.
    XPC::setOnDemandStarter([](const std::string& name, XPC::Options options) {
        return startOnDemand(name, options == XPC::Options::privileged);
    });
}

bool isShutDown() {
    bool down = false;
    Sim::transact([&](Sim::Transaction& t) { down = isShutDownIn(t.state); });
    return down;
}

void shutDown() {
    std::vector<Sim::ProcessIdentity> running;
    // The flag is set and the running processes are collected in one transaction. A start recorded
    // earlier is therefore in `running`, and a later one is refused by keepStarted().
    Sim::transact([&](Sim::Transaction& t) {
        Json& s = section(t.state);
        s["shutDown"] = true;
        // The supervisor first, so that it starts none of the jobs again.
        if (s.contains("supervisor")) {
            running.push_back({s["supervisor"].value("pid", 0), s["supervisor"].value("startTime", uint64_t{0})});
            s.erase("supervisor");
        }
        for (auto& [label, o] : s["jobs"].items()) {
            Job j = fromJson(o);
            refresh(j);
            if (j.pid > 0) running.push_back({j.pid, j.pidStartTime});
            j.pid = 0;
            j.pidStartTime = 0;
            // `o` refers to the entry in the state, so this writes the job back without its
            // instance. The registration itself survives.
            o = toJson(j);
        }
        for (const auto& a : s["applications"])
            running.push_back({a.value("pid", 0), a.value("startTime", uint64_t{0})});
        s["applications"] = Json::array();
        t.traceMachine("launchd shut down", std::to_string(running.size()) + " processes stopped");
    });
    // Only the very processes recorded (pid and start time) are killed,
    // never a stranger that reused a pid.
    for (const auto& p : running)
        if (p.pid > 0 && Sim::isAlive(p)) ::kill(p.pid, SIGKILL);
    // SIGKILL takes effect a little later, so this waits up to about 5 seconds for the processes
    // to be gone before the caller goes on.
    for (int i = 0; i < 500; ++i) {
        if (std::none_of(running.begin(), running.end(), [](const auto& p) { return p.pid > 0 && Sim::isAlive(p); })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Records an application that has already been started. False means that the Mac is shut down and
// keepStarted() has killed the process.
bool adoptApplication(int32_t pid, const std::string& path) {
    const Sim::ProcessIdentity started{pid, Sim::processStartTime(pid).value_or(0)};
    bool kept = false;
    Sim::transact([&](Sim::Transaction& t) {
        if (!keepStarted(t, started)) return;
        kept = true;
        Json& apps = section(t.state)["applications"];
        // Applications that have gone are forgotten.
        Json alive = Json::array();
        // Cleaning up at each adoption keeps the list from growing with every application ever
        // opened.
        for (const auto& app : apps)
            if (Sim::isAlive({app.value("pid", 0), app.value("startTime", uint64_t{0})})) alive.push_back(app);
        alive.push_back({{"pid", started.pid}, {"startTime", started.startTime}, {"path", path}});
        apps = alive;
    });
    return kept;
}

std::vector<Sim::ProcessIdentity> launchedApplications() {
    std::vector<Sim::ProcessIdentity> out;
    Sim::transact([&](Sim::Transaction& t) {
        for (const auto& a : section(t.state)["applications"]) {
            const Sim::ProcessIdentity p{a.value("pid", 0), a.value("startTime", uint64_t{0})};
            if (Sim::isAlive(p)) out.push_back(p);
        }
    });
    return out;
}

// Walks a copy of the job list, so kickstart() may change the state meanwhile. Jobs already
// running are left alone, and unapproved ones are refused by kickstart().
void login() {
    for (const auto& j : jobs())
        if (j.domain == userDomain()) kickstart(j.label);
}

Sim::Control::Result restart() {
    const auto result = Sim::Control::reboot();
    // Without a completed reboot there is no new session, so nothing is started.
    if (result == Sim::Control::Result::done) login();
    return result;
}

std::optional<std::string> print(const std::string& domainTarget) {
    // The last slash separates the label, because a user domain contains one itself:
    // "gui/501/com.example.job" splits into "gui/501" and "com.example.job".
    const auto slash = domainTarget.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string domain = domainTarget.substr(0, slash);
    auto j = job(domainTarget.substr(slash + 1));
    // A label that exists in another domain is reported as not found, like an unknown one.
    if (!j || j->domain != domain) return std::nullopt;
    std::string out = domainTarget + " = {\n";
    out += "\tactive count = " + std::to_string(j->pid > 0 ? 1 : 0) + "\n";
    out += "\tpath = " + j->program + "\n";
    out += "\tstate = " + std::string(j->pid > 0 ? "running" : "not running") + "\n\n";
    out += "\tprogram = " + j->program + "\n";
    out += "\truns = " + std::to_string(j->runs) + "\n";
    if (j->pid > 0) out += "\tpid = " + std::to_string(j->pid) + "\n";
    if (j->lastExitStatus) out += "\tlast exit code = " + std::to_string(*j->lastExitStatus) + "\n";
    if (!j->machServices.empty()) {
        out += "\n\tendpoints = {\n";
        for (const auto& s : j->machServices) out += "\t\t\"" + s + "\" = {\n\t\t}\n";
        out += "\t}\n";
    }
    out += "}\n";
    return out;
}

}  // namespace Launchd

namespace ServiceManagement {

namespace {
// Jobs are matched by this exact text in startOnDemand(), print() and login(), so it must stay the
// same as Launchd's userDomain().
std::string domainOf(SMAppService::Kind kind) {
    return kind == SMAppService::Kind::daemon ? "system" : "gui/" + std::to_string(::getuid());
}
}  // namespace

// Writes or refreshes the job record from the bundle's list, then starts an agent that wants to
// run at once. The steps that can fail for want of a bundle or list come before the transaction,
// so those errors leave the state unchanged.
std::optional<Error> SMAppService::registerService() const {
    const auto path = plistPath();
    if (path.empty()) return Error{1, "The application is not inside an app bundle."};
    auto plist = Launchd::parsePlist(path);
    if (!plist) return Error{3, "The property list \"" + plistName_ + "\" could not be found in the bundle."};
    std::string program = plist->program;
    // BundleProgram wins over Program. The bundle is known to exist here, because plistPath()
    // would otherwise have been empty.
    if (plist->bundleProgram) program = (*mainBundlePath() / *plist->bundleProgram).string();
    bool requiresApproval = false;
    Sim::transact([&](Sim::Transaction& t) {
        Launchd::Json& s = Launchd::section(t.state);
        Launchd::Job j;
        // Registering again builds on the existing record: pid, run count, last exit status and
        // approval are kept, while the fields set below follow the current list.
        if (s["jobs"].contains(plist->label)) j = Launchd::fromJson(s["jobs"][plist->label]);
        j.label = plist->label;
        j.domain = domainOf(kind_);
        j.program = program;
        j.machServices = plist->machServices;
        j.keepAlive = plist->keepAlive;
        j.throttleInterval = plist->throttleInterval;
        // Approval is decided at the first registration. A daemon registered before approval was
        // required stays approved when registered again, and agents are approved from the start.
        if (!s["jobs"].contains(plist->label)) j.approved = !(kind_ == Kind::daemon && s["approvalRequired"].get<bool>());
        requiresApproval = !j.approved;
        s["jobs"][plist->label] = Launchd::toJson(j);
        t.traceCall("SMAppService.register", plistName_, requiresApproval ? "requiresApproval" : "enabled");
    });
    // The record has been written all the same, so approve() can find the job later and status()
    // reports requiresApproval.
    if (requiresApproval) return Error{1, "Operation not permitted: the user must approve the item in System Settings."};
    // Done after the transaction, since kickstart() opens its own. A start that fails does not
    // undo the registration. Daemons are not started here but on demand.
    if (kind_ == Kind::agent && (plist->runAtLoad || plist->keepAlive != Launchd::KeepAlive::never)) Launchd::kickstart(plist->label);
    return std::nullopt;
}

std::optional<Error> SMAppService::unregister() const {
    // The label comes from the list in the bundle, so the list must still be there to unregister
    // the job.
    auto plist = Launchd::parsePlist(plistPath());
    if (!plist) return Error{3, "The property list \"" + plistName_ + "\" could not be found in the bundle."};
    bool found = false;
    int32_t pid = 0;
    Sim::transact([&](Sim::Transaction& t) {
        Launchd::Json& jobs = Launchd::section(t.state)["jobs"];
        if (jobs.contains(plist->label)) {
            auto j = Launchd::fromJson(jobs[plist->label]);
            // Clears the pid of an instance that has gone, so the signal below does not reach a
            // stranger that was given the same pid.
            Launchd::refresh(j);
            pid = j.pid;
            jobs.erase(plist->label);
            found = true;
            t.traceCall("SMAppService.unregister", plistName_, "done");
        }
    });
    if (!found) return Error{2, "The operation couldn't be completed: the service is not registered."};
    // Sent after the record is erased: when the supervisor sees a keep-alive job end, it finds no
    // record and owes no restart.
    if (pid > 0) ::kill(pid, SIGTERM);
    return std::nullopt;
}

// A missing or unusable list reads as notFound even if a job of that label is still recorded.
Status SMAppService::status() const {
    auto plist = Launchd::parsePlist(plistPath());
    if (!plist) return Status::notFound;
    auto j = Launchd::job(plist->label);
    if (!j) return Status::notRegistered;
    return j->approved ? Status::enabled : Status::requiresApproval;
}

}  // namespace ServiceManagement

// ---------------------------------------------------------------- the tools

namespace Tools {

int launchctlMain(const std::vector<std::string>& a) {
    if (a.size() == 2 && a[0] == "print") {
        auto text = Launchd::print(a[1]);
        if (!text) {
            std::fprintf(stderr, "Could not find service \"%s\" in domain for port\n", a[1].c_str());
            return 113;
        }
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    if ((a.size() == 2 || a.size() == 3) && a[0] == "kickstart") {
        const bool kill = a.size() == 3 && a[1] == "-k";
        // With three arguments the middle one must be -k; anything else counts as wrong usage.
        if (a.size() == 3 && !kill) return 64;
        const std::string& target = a.back();
        const auto slash = target.rfind('/');
        if (slash == std::string::npos) return 64;
        auto j = Launchd::job(target.substr(slash + 1));
        // The domain is checked as well as the label, so a user's target does not start a system
        // job of the same name.
        if (!j || j->domain != target.substr(0, slash)) {
            std::fprintf(stderr, "Could not find service \"%s\" in domain for port\n", target.c_str());
            return 113;
        }
        return Launchd::kickstart(j->label, kill) ? 0 : 1;
    }
    std::fputs("Usage: launchctl <subcommand> ... | help [subcommand]\n", stderr);
    return 64;
}

int launchdMain() { return Launchd::Supervisor().run(); }

int openMain(const std::vector<std::string>& a) {
    // open -a NAME: the application by name, bundle identifier or path.
    if (a.size() == 2 && a[0] == "-a") {
        if (Launchd::isShutDown()) {
            std::fputs("The simulated Mac is shutting down.\n", stderr);
            return 1;
        }
        const auto pid = Workspace::openApplication(a[1]);
        if (!pid) {
            std::fprintf(stderr, "Unable to find application named '%s'\n", a[1].c_str());
            return 1;
        }
        Sim::transact([&](Sim::Transaction& t) { t.traceCall("open", "-a " + a[1], "pid " + std::to_string(*pid)); });
        return 0;
    }
    if (a.size() != 1) {
        std::fputs("Usage: open <path of an application> | -a <application>\n", stderr);
        return 1;
    }
    const std::filesystem::path bundle = a[0];
    std::error_code ec;
    if (bundle.extension() != ".app" || !std::filesystem::is_directory(bundle, ec)) {
        std::fprintf(stderr, "The file %s does not exist.\n", a[0].c_str());
        return 1;
    }
    // The executable is expected to bear the bundle's name: Foo.app is started through
    // Foo.app/Contents/MacOS/Foo.
    const auto executable = bundle / "Contents/MacOS" / bundle.stem();
    if (::access(executable.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "Unable to find application named '%s'\n", a[0].c_str());
        return 1;
    }
    // This early check gives a clear message. adoptApplication() still has the last word, because
    // a shut-down may come between here and the start.
    if (Launchd::isShutDown()) {
        std::fputs("The simulated Mac is shutting down.\n", stderr);
        return 1;
    }
    auto pid = Launchd::spawnDetachedForOpen(executable.string());
    if (!pid || !Launchd::adoptApplication(*pid, executable.string())) return 1;
    Sim::transact([&](Sim::Transaction& t) { t.traceCall("open", a[0], "pid " + std::to_string(*pid)); });
    return 0;
}

}  // namespace Tools
