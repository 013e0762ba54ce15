// The helper daemon as a real process on a temporary simulated Mac, with
// real clients: the probe program, signed like the application, and copies
// of it whose signing record is missing, foreign, copied onto other code, or
// in a file others could change.

#include "Platform/Log/UnifiedLog.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/XPC/XPC.h"
#include "Platform/tests/SigningForgery.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <poll.h>
#include <spawn.h>
#include <grp.h>
#include <cstring>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

const std::filesystem::path daemonProgram = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/MacOS/QuillmoorHelper";
const std::filesystem::path probeProgram = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/test-tools/quillmoor-helper-probe";
// The probe's code without a signing record.
const std::filesystem::path unsignedProbe =
    std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/test-tools/quillmoor-helper-probe-unsigned";
const std::string label = PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID);
const std::filesystem::path watchdogProgram = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/MacOS/QuillmoorWatchdog";
const std::filesystem::path injectLibrary = std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/test-tools/quillmoor-inject.so";

struct Child {
    pid_t pid = 0;
    int out = -1;  // its standard output
    std::string text;

    // Reads until `lines` lines arrived or the child closed its output.
    void readLines(size_t lines, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char b[512];
            ssize_t n = ::read(out, b, sizeof b);
            if (n <= 0) break;
            text.append(b, static_cast<size_t>(n));
        }
    }
    // The exit status, or -1 when it did not end in time.
    int wait(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    void kill(int signal = SIGKILL) {
        if (pid > 0) {
            ::kill(pid, signal);
            wait();
        }
    }
    ~Child() {
        kill();
        if (out >= 0) ::close(out);
    }
};

std::unique_ptr<Child> start(const std::filesystem::path& program, std::vector<std::string> args = {},
                             std::vector<std::string> extraEnvironment = {}) {
    auto child = std::make_unique<Child>();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (auto& e : extraEnvironment) env.push_back(e.data());
    env.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string p = program.string();
    std::vector<char*> argv{p.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::posix_spawn(&child->pid, p.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    child->out = fds[0];
    return child;
}

// Whether the daemon accepts connections on its service now.
bool listening() {
    const auto path = XPC::servicePath(label, XPC::Options::privileged).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// A copy of a program with its signing record changed.
std::filesystem::path patchedCopy(const std::filesystem::path& program, const std::filesystem::path& to,
                                  const std::string& from, const std::string& replacement, mode_t mode = 0755) {
    std::ifstream in(program, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (!from.empty()) {
        const auto at = bytes.find(from);
        EXPECT_NE(at, std::string::npos);
        bytes.replace(at, from.size(), replacement);
    }
    std::filesystem::create_directories(to.parent_path());
    ::chmod(to.parent_path().c_str(), 0755);
    std::ofstream(to, std::ios::binary) << bytes;
    ::chmod(to.c_str(), mode);
    return to;
}

struct RunningDaemon {
    TempHome home;
    std::unique_ptr<Child> daemon;

    explicit RunningDaemon(const std::filesystem::path& program = daemonProgram) {
        daemon = start(program);
        for (int i = 0; i < 2000 && !listening(); ++i) std::this_thread::sleep_for(5ms);
    }

    std::string probe(const std::filesystem::path& program, std::vector<std::string> args) {
        return probeOnce(program, std::move(args));
    }
    static std::string probeOnce(const std::filesystem::path& program, std::vector<std::string> args) {
        auto c = start(program, std::move(args));
        c->readLines(1);
        c->wait();
        return c->text;
    }
};

}  // namespace

TEST(HelperEndToEnd, WithoutASigningIdentityTheDaemonRefusesToServe) {
    TempHome home;
    const auto unsigned_ = patchedCopy(daemonProgram, home.root() / "bin/QuillmoorHelper",
                                       "QUILLMOOR-SIGNING-RECORD-V2\nidentifier=", "QUILLMOOR-SIGNING-RECORD-XX\nidentifier=");
    auto d = start(unsigned_);
    EXPECT_EQ(d->wait(), 78);
    EXPECT_FALSE(listening());
    bool logged = false;
    for (const auto& e : Log::readEntries())
        logged |= e.message == "helper is not Developer ID signed with a helper label; refusing to serve" && e.type == Log::Type::error;
    EXPECT_TRUE(logged);
}

TEST(HelperEndToEnd, ServesOnlyTheApplicationOfItsTeam) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");

    const auto dir = d.home.root() / "clients";
    struct Case {
        const char* what;
        std::string from, to;
        mode_t mode;
    };
    const std::vector<Case> refused{
        {"no signing record", "QUILLMOOR-SIGNING-RECORD-V2\nidentifier=", "QUILLMOOR-SIGNING-RECORD-XX\nidentifier=", 0755},
        {"record edited to another team", "team=QM7ORVANE2", "team=ZZ9OTHERS1", 0755},
        {"writable by others", "", "", 0757},
    };
    for (const auto& c : refused) {
        const auto copy = patchedCopy(probeProgram, dir / c.what, c.from, c.to, c.mode);
        EXPECT_EQ(d.probe(copy, {"1"}).rfind("error", 0), 0u) << c.what;
    }
    // Sealed by this build under another team: a true signature, the wrong signer.
    const auto otherTeam = patchedCopy(probeProgram, dir / "another team", "", "");
    ASSERT_TRUE(SigningForgery::resealed(otherTeam, std::nullopt, "ZZ9OTHERS1"));
    EXPECT_EQ(d.probe(otherTeam, {"1"}).rfind("error", 0), 0u);
    // The application's record on other code, and the application's code
    // changed after signing.
    ASSERT_TRUE(SigningForgery::withCopiedRecord(unsignedProbe, probeProgram, dir / "forged client"));
    ASSERT_TRUE(SigningForgery::withOneByteChanged(probeProgram, dir / "changed client"));
    EXPECT_EQ(d.probe(dir / "forged client", {"1"}), "error invalid\n");
    EXPECT_EQ(d.probe(dir / "changed client", {"1"}), "error invalid\n");
    // What the forged client did before: set the boot preference.
    EXPECT_EQ(d.probe(dir / "forged client", {"8", "1"}), "error invalid\n");
    // The daemon is still there for the real application.
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}

TEST(HelperEndToEnd, TheApplicationRefusesADaemonOfAnotherTeam) {
    TempHome outer;
    const auto foreign = patchedCopy(daemonProgram, outer.root() / "bin/QuillmoorHelper", "", "");
    ASSERT_TRUE(SigningForgery::resealed(foreign, std::nullopt, "ZZ9OTHERS1"));
    RunningDaemon d(foreign);
    ASSERT_TRUE(listening());
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "error invalid\n");
}

// A stand-in that answers "engaged" to everything, carrying the daemon's
// signing record, is no daemon to the application.
TEST(HelperEndToEnd, TheApplicationRefusesAStandInCarryingTheDaemonsRecord) {
    TempHome home;
    const auto standIn = home.root() / "bin/QuillmoorHelper";
    ASSERT_TRUE(SigningForgery::withCopiedRecord(unsignedProbe, daemonProgram, standIn));
    auto server = start(standIn, {"serve"});
    server->readLines(1);
    ASSERT_EQ(server->text, "serving\n");
    // A client that checks nobody hears "engaged"...
    auto unchecked = XPC::Connection::machService(label, XPC::Options::privileged);
    unchecked->resume();
    std::promise<std::int64_t> answer;
    unchecked->send(2, {1}, [&](std::int64_t v) { answer.set_value(v); }, [&](XPC::Error) { answer.set_value(-1); });
    auto answered = answer.get_future();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), 1);
    unchecked->invalidate();
    // ...the application does not.
    EXPECT_EQ(RunningDaemon::probeOnce(probeProgram, {"6", "2", "0", "now"}), "error invalid\n");
}

TEST(HelperEndToEnd, FansAndLightAreHandedBackWhenTheClientDies) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    auto smcByte = [](const char* key) { return Sim::SimulatedSMC::snapshot().keys[key].bytes.at(0); };

    // fanFullSpeed for fan 0 with a fresh send time, then the MagSafe light.
    auto client = start(probeProgram, {"hold", "6", "2", "0", "now", ";", "5", "1", "4"});
    client->readLines(2, 20s);
    EXPECT_EQ(client->text, "reply 1\nreply 1\n");
    EXPECT_EQ(smcByte("F0Md"), 1);
    EXPECT_EQ(smcByte("ACLC"), 4);

    client->kill(SIGKILL);
    bool handedBack = false;
    for (int i = 0; i < 1000 && !handedBack; ++i) {
        handedBack = smcByte("F0Md") == 0 && smcByte("ACLC") == 0;
        if (!handedBack) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(handedBack);
    // The daemon still serves the next client.
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}

TEST(HelperEndToEnd, LaunchdStartsTheRegisteredDaemonOnDemand) {
    TempHome home;
    ::setenv("QUILLMOOR_BUNDLE_PATH", QUILLMOOR_BUNDLE_DIR, 1);
    auto service = ServiceManagement::SMAppService::daemon(label + ".plist");
    EXPECT_EQ(service.status(), ServiceManagement::Status::notRegistered);
    ASSERT_EQ(service.registerService(), std::nullopt);
    EXPECT_EQ(service.status(), ServiceManagement::Status::enabled);
    ::unsetenv("QUILLMOOR_BUNDLE_PATH");
    EXPECT_FALSE(listening());

    // This process's XPC asks the simulated launchd to start the job.
    Launchd::installOnDemandStart();
    auto c = XPC::Connection::machService(label, XPC::Options::privileged);
    c->resume();
    std::promise<std::int64_t> version;
    c->send(1, {}, [&](std::int64_t v) { version.set_value(v); }, [&](XPC::Error) { version.set_value(-1); });
    auto f = version.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    // Unsigned, this test is refused; but the daemon was started for it.
    EXPECT_EQ(f.get(), -1);
    ASSERT_TRUE(listening());
    auto probe = start(probeProgram, {"1"});
    probe->readLines(1);
    EXPECT_EQ(probe->text, "reply 6\n");

    auto job = Launchd::job(label);
    ASSERT_TRUE(job);
    EXPECT_GT(job->pid, 0);
    auto printed = Launchd::print("system/" + label);
    ASSERT_TRUE(printed);
    EXPECT_NE(printed->find("pid = " + std::to_string(job->pid)), std::string::npos);
    ::kill(job->pid, SIGTERM);
    XPC::setOnDemandStarter(nullptr);
}

// The fork-and-exec race against the daemon, as a program without a signing
// record runs it: it connects (with connections queued ahead, so that the
// daemon is slow to look), forks a child that keeps the socket, and execs
// the signed application. The daemon finds the signed application behind
// the connection, but the child's calls are not the application's.
TEST(HelperEndToEnd, AChildThatInheritedTheApplicationsSocketIsNotServed) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto race = start(unsignedProbe, {"race-client", probeProgram.string(), "40"});
        race->readLines(2, 30s);
        EXPECT_NE(race->text.find("child refused\n"), std::string::npos) << attempt << ": " << race->text;
        EXPECT_EQ(race->text.find("child reply"), std::string::npos) << attempt << ": " << race->text;
        // The application it became is served over its own connection.
        EXPECT_NE(race->text.find("reply 6\n"), std::string::npos) << attempt << ": " << race->text;
    }
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}

// The same race against the application: a stand-in binds the daemon's
// socket, forks a server and execs the real signed daemon. Whatever the
// application finds behind the socket, it takes no reply from the child.
TEST(HelperEndToEnd, TheApplicationTakesNoReplyFromAChildOfTheDaemonsSocket) {
    TempHome home;
    int engaged = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto standIn = start(unsignedProbe, {"race-server", daemonProgram.string()});
        standIn->readLines(1);
        ASSERT_EQ(standIn->text.rfind("serving ", 0), 0u) << standIn->text;
        const pid_t server = std::stoi(standIn->text.substr(8));
        std::vector<std::unique_ptr<Child>> clients;
        for (int k = 0; k < 4; ++k) {
            clients.push_back(start(probeProgram, {"6", "2", "0", "now"}));
            std::this_thread::sleep_for(2ms);
        }
        for (auto& c : clients) {
            c->readLines(1);
            if (c->text == "reply 1\n") ++engaged;
            EXPECT_EQ(c->text.rfind("error", 0), 0u) << attempt << ": " << c->text;
        }
        ::kill(server, SIGKILL);
        standIn->kill();
    }
    EXPECT_EQ(engaged, 0);
}

// Code put into a signed program by the dynamic loader does not run in it:
// each program starts itself again without the variable.
TEST(HelperEndToEnd, SignedProgramsShedInjectedLibraries) {
    TempHome home;
    ASSERT_TRUE(std::filesystem::exists(injectLibrary));
    const auto log = home.root() / "injected.log";
    for (const auto& program : {daemonProgram, watchdogProgram}) {
        std::filesystem::remove(log);
        auto child = start(program, {}, {"LD_PRELOAD=" + injectLibrary.string(), "QUILLMOOR_INJECTED_LOG=" + log.string()});
        const std::string proc = "/proc/" + std::to_string(child->pid);
        auto read = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        };
        bool shed = false;
        for (int i = 0; i < 2000 && !shed; ++i) {
            const auto maps = read(proc + "/maps");
            const auto environment = read(proc + "/environ");
            shed = !maps.empty() && maps.find("quillmoor-inject") == std::string::npos &&
                   environment.find("LD_PRELOAD=") == std::string::npos;
            if (!shed) std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(shed) << program;
        child->kill();
    }
}

// The peer check refuses a client into which code may have been put: one
// being traced, and one started with an injection variable (the probe does
// not shed them as the signed programs do).
TEST(HelperEndToEnd, ServesNoClientThatIsTracedOrWasStartedWithAnInjectedLibrary) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");

    auto preloaded = start(probeProgram, {"1"}, {"LD_PRELOAD=" + injectLibrary.string()});
    preloaded->readLines(1);
    EXPECT_EQ(preloaded->text.rfind("error", 0), 0u) << preloaded->text;

    // Traced from its start by this test, which lets it run on.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Child traced;
    traced.pid = ::fork();
    if (traced.pid == 0) {
        ::dup2(fds[1], 1);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const std::string program = probeProgram.string();
        ::execl(program.c_str(), program.c_str(), "1", nullptr);
        std::_Exit(127);
    }
    ::close(fds[1]);
    traced.out = fds[0];
    int status = 0;
    ASSERT_EQ(::waitpid(traced.pid, &status, 0), traced.pid);  // stopped at its exec
    ASSERT_TRUE(WIFSTOPPED(status));
    ::ptrace(PTRACE_SETOPTIONS, traced.pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, traced.pid, nullptr, nullptr);
    traced.readLines(1);
    EXPECT_EQ(traced.text.rfind("error", 0), 0u) << traced.text;
}

// The application trusts what answers on the daemon's socket only while the
// socket and its folder are the daemon's user's alone.
TEST(HelperEndToEnd, TheApplicationRefusesASocketOthersCouldHavePutThere) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    const auto socket = XPC::servicePath(label, XPC::Options::privileged);
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    const struct {
        std::filesystem::path path;
        mode_t mode, restore;
    } cases[] = {
        {socket, 0666, 0600},
        {socket.parent_path(), 0777, 0755},
        {socket.parent_path(), 0775, 0755},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        EXPECT_EQ(d.probe(probeProgram, {"1"}), "error invalid\n") << c.path << " " << std::oct << c.mode;
        ASSERT_EQ(::chmod(c.path.c_str(), c.restore), 0);
        EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
    }
}

// As an ordinary user, neither peer can read the other's /proc files (both
// are not dumpable); each checks the other from what it passed with its
// greeting, and a forged client still fails.
TEST(HelperEndToEnd, ThePeersCheckEachOtherAsAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting the programs as another user needs root";
    const uid_t nobody = 65534;
    // A build folder inside a folder only its owner may enter (a checkout in
    // a private temporary folder) holds programs that user cannot start.
    for (const auto& program : {daemonProgram, probeProgram}) {
        const pid_t probe = ::fork();
        if (probe == 0) {
            const bool reachable = ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
                                   ::setresuid(nobody, nobody, nobody) == 0 && ::access(program.c_str(), X_OK) == 0;
            std::_Exit(reachable ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(probe, &status, 0), probe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "user nobody cannot start " << program << " (a folder on its path is closed to others)";
    }
    TempHome home;
    // Whatever this process makes of the simulated Mac on the way is theirs too.
    std::filesystem::create_directories(XPC::servicePath(label, XPC::Options::privileged).parent_path().parent_path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(home.root().c_str(), nobody, nobody), 0);
    auto startAsNobody = [&](const std::filesystem::path& program, std::vector<std::string> args) {
        auto child = std::make_unique<Child>();
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        child->pid = ::fork();
        if (child->pid == 0) {
            ::dup2(fds[1], 1);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0)
                std::_Exit(126);
            std::string p = program.string();
            std::vector<char*> argv{p.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(p.c_str(), argv.data(), environ);
            std::_Exit(127);
        }
        ::close(fds[1]);
        child->out = fds[0];
        return child;
    };
    auto daemon = startAsNobody(daemonProgram, {});
    for (int i = 0; i < 2000 && !listening(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(listening());
    auto client = startAsNobody(probeProgram, {"1"});
    client->readLines(1);
    EXPECT_EQ(client->text, "reply 6\n");

    const auto forged = home.root() / "bin/forged client";
    ASSERT_TRUE(SigningForgery::withCopiedRecord(unsignedProbe, probeProgram, forged));
    ASSERT_EQ(::chown(forged.parent_path().c_str(), nobody, nobody), 0);
    auto forger = startAsNobody(forged, {"1"});
    forger->readLines(1);
    EXPECT_EQ(forger->text.rfind("error", 0), 0u) << forger->text;
}

namespace {

const std::filesystem::path applicationProgram = std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/MacOS/Quillmoor";

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool logged(const std::string& part) {
    for (const auto& e : Log::readEntries())
        if (e.message.find(part) != std::string::npos) return true;
    return false;
}

// The test library where an attacker keeps it: in a folder of its own user.
std::filesystem::path attackersCopyOfTheLibrary(const TempHome& home) {
    const auto copy = home.root() / "attacker/quillmoor-inject.so";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(injectLibrary, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
}

}  // namespace

// In a user and pid namespace of its own, which an ordinary user may make, a
// sender may name any pid of it in its credentials. An unsigned child names
// the signed program it shares its namespace with, over the socket that
// program connected before it was exec'd.
TEST(HelperEndToEnd, TheDaemonRefusesAClientInANamespaceOfItsOwn) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    auto forger = start(unsignedProbe, {"ns-client", probeProgram.string()});
    forger->readLines(1, 20s);
    if (forger->text.starts_with("no namespaces")) GTEST_SKIP() << forger->text;
    EXPECT_EQ(forger->text, "child refused\n");
    EXPECT_TRUE(logged("runs in another user or pid namespace"));
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}

// The same against the application: the stand-in's child answers "engaged"
// naming as its sender the real, signed daemon that shares its namespace
// (serving another simulated Mac, so that it stays).
TEST(HelperEndToEnd, TheApplicationRefusesADaemonInANamespaceOfItsOwn) {
    TempHome home;
    auto standIn = start(unsignedProbe, {"ns-server", daemonProgram.string(), (home.root() / "other-mac").string()});
    standIn->readLines(1, 20s);
    if (standIn->text.starts_with("no namespaces")) GTEST_SKIP() << standIn->text;
    ASSERT_EQ(standIn->text, "serving\n");
    EXPECT_EQ(RunningDaemon::probeOnce(probeProgram, {"1"}), "error invalid\n");
    EXPECT_TRUE(logged("runs in another user or pid namespace"));
}

// A preloaded library that rewrites the loader's variables of its
// environment in place hides from every environment check, but its code is
// still mapped: the daemon refuses the call it makes from its constructor,
// and each signed program refuses to run with it, so no later call comes.
TEST(HelperEndToEnd, ALibraryThatHidesItsPreloadIsNeitherServedNorRun) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    const auto library = attackersCopyOfTheLibrary(d.home);
    const auto log = d.home.root() / "injected.log";
    const auto socket = XPC::servicePath(label, XPC::Options::privileged);
    const std::vector<std::string> hidden{"LD_PRELOAD=" + library.string(), "QUILLMOOR_INJECTED_REWRITE=1",
                                          "QUILLMOOR_INJECTED_LOG=" + log.string()};
    auto calling = hidden;
    calling.push_back("QUILLMOOR_INJECTED_CALL=" + socket.string());
    auto probe = start(probeProgram, {"hardened", "hold"}, calling);
    EXPECT_EQ(probe->wait(), 78);
    std::this_thread::sleep_for(1500ms);  // when the library's thread would have called again
    const auto calls = fileText(log);
    EXPECT_NE(calls.find("constructor refused\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("reply"), std::string::npos) << calls;
    EXPECT_TRUE(logged("neither its own nor root's: " + library.string()));

    for (const auto& program : {daemonProgram, watchdogProgram, applicationProgram}) {
        std::filesystem::remove(log);
        auto child = start(program, {}, hidden);
        EXPECT_EQ(child->wait(), 78) << program;
        EXPECT_FALSE(fileText(log).empty()) << program << ": the library was not loaded";
    }
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}

#if defined(__x86_64__)
namespace {

// What a debugger does to put a library in: makes the stopped tracee open
// the file and map it executable, through system calls it runs in the
// tracee, then puts everything back.
bool mapLibraryInto(pid_t pid, const std::string& library) {
    user_regs_struct saved{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) return false;
    const unsigned long at = saved.rip;
    errno = 0;
    const long word = ::ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
    if (errno != 0) return false;
    // A system call instruction where the tracee stands.
    if (::ptrace(PTRACE_POKETEXT, pid, at, (word & ~0xffffL) | 0x050f) != 0) return false;
    // The path, well below the stack's red zone.
    const unsigned long text = (saved.rsp - 8192) & ~15UL;
    for (std::size_t i = 0; i <= library.size(); i += sizeof(long)) {
        long chunk = 0;
        std::memcpy(&chunk, library.c_str() + i, std::min(sizeof(long), library.size() + 1 - i));
        ::ptrace(PTRACE_POKEDATA, pid, text + i, chunk);
    }
    auto syscall = [&](long number, std::initializer_list<unsigned long long> args) -> long {
        user_regs_struct r = saved;
        r.rip = at;
        r.rax = static_cast<unsigned long long>(number);
        r.orig_rax = static_cast<unsigned long long>(-1);
        unsigned long long* slots[] = {&r.rdi, &r.rsi, &r.rdx, &r.r10, &r.r8, &r.r9};
        std::size_t k = 0;
        for (auto a : args) *slots[k++] = a;
        int status = 0;
        if (::ptrace(PTRACE_SETREGS, pid, nullptr, &r) != 0 || ::ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) || ::ptrace(PTRACE_GETREGS, pid, nullptr, &r) != 0)
            return -1;
        return static_cast<long>(r.rax);
    };
    const long fd = syscall(SYS_openat, {static_cast<unsigned long long>(AT_FDCWD), text, O_RDONLY});
    const long mapped = fd < 0 ? -1 : syscall(SYS_mmap, {0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE,
                                                          static_cast<unsigned long long>(fd), 0});
    if (fd >= 0) syscall(SYS_close, {static_cast<unsigned long long>(fd)});
    ::ptrace(PTRACE_POKETEXT, pid, at, word);
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &saved);
    return fd >= 0 && mapped > 0;
}

}  // namespace

// A debugger starts the signed program (traced from its exec), maps a
// library into it and detaches: nothing is traced any more and the
// environment is clean. Put in before its main, the program refuses to run;
// put in after its start (which only root's debugger can), the daemon
// refuses its call.
TEST(HelperEndToEnd, ADebuggerThatPutsALibraryInAndDetachesLeavesNothingServed) {
    RunningDaemon d;
    ASSERT_TRUE(listening());
    const auto library = attackersCopyOfTheLibrary(d.home);
    for (const bool atExec : {true, false}) {
        SCOPED_TRACE(atExec ? "at its exec" : "after its start");
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        Child traced;
        traced.pid = ::fork();
        if (traced.pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            const std::string program = probeProgram.string();
            ::execl(program.c_str(), program.c_str(), "hardened", "wait", "1", nullptr);
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        traced.out = out[0];
        int status = 0;
        ASSERT_EQ(::waitpid(traced.pid, &status, 0), traced.pid);  // stopped at its exec
        ASSERT_TRUE(WIFSTOPPED(status));
        if (!atExec) {
            ::ptrace(PTRACE_CONT, traced.pid, nullptr, nullptr);
            traced.readLines(1);
            ASSERT_EQ(traced.text, "waiting\n");
            ::kill(traced.pid, SIGSTOP);
            ASSERT_EQ(::waitpid(traced.pid, &status, 0), traced.pid);
            ASSERT_TRUE(WIFSTOPPED(status));
        }
        const bool mapped = mapLibraryInto(traced.pid, library.string());
        // Once the program is not dumpable, the kernel lets only a tracer
        // with the capability over it write into it: not an ordinary user.
        if (atExec || ::geteuid() == 0) ASSERT_TRUE(mapped);
        else EXPECT_FALSE(mapped);
        ASSERT_EQ(::ptrace(PTRACE_DETACH, traced.pid, nullptr, nullptr), 0);
        if (atExec) {
            EXPECT_EQ(traced.wait(), 78);
            EXPECT_EQ(traced.text, "");
        } else {
            EXPECT_NE(fileText("/proc/" + std::to_string(traced.pid) + "/status").find("TracerPid:\t0\n"), std::string::npos);
            ASSERT_EQ(::write(in[1], "go\n", 3), 3);
            traced.readLines(2);
            EXPECT_EQ(traced.text, mapped ? "waiting\nerror invalid\n" : "waiting\nreply 6\n");
        }
        ::close(in[1]);
    }
    EXPECT_EQ(d.probe(probeProgram, {"1"}), "reply 6\n");
}
#endif
