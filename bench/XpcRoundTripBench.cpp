// One XPC call and its reply (framing, call-id routing, the reply on the
// connection's private thread, a wait on the caller's thread, and each
// side's check of the sender of every message) against a bare Unix-socket
// round trip of the same eight bytes to an echo thread, measured in the same
// run; reported as round trips per second and how many times a bare round
// trip one XPC round trip takes. This program is
// signed as the application: in one process, both sides require the
// application of them; against the real helper daemon (started from the
// bundle), each side requires the other as the application and the daemon
// do.

#include "Platform/XPC/XPC.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// A reply handed from the private thread to the waiting caller.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::int64_t value = 0;

    void set(std::int64_t v) {
        std::lock_guard lock(mutex);
        value = v;
        done = true;
        cv.notify_one();
    }
    std::int64_t take() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
        done = false;
        return value;
    }
};

// Method 1 with `arguments` (the echo takes one; the daemon's protocol
// version none).
double xpcSeconds(XPC::Connection& c, long iterations, std::size_t arguments) {
    Waiter w;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        c.send(1, std::vector<std::int64_t>(arguments, i), [&](std::int64_t v) { w.set(v); }, [&](XPC::Error) { w.set(-1); });
        benchmark::DoNotOptimize(w.take());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double socketSeconds(long iterations) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    std::thread echo([fd = fds[1]] {
        std::int64_t v = 0;
        while (::read(fd, &v, sizeof v) == sizeof v) {
            if (::write(fd, &v, sizeof v) != sizeof v) break;
        }
    });
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        std::int64_t v = i;
        if (::write(fds[0], &v, sizeof v) != sizeof v || ::read(fds[0], &v, sizeof v) != sizeof v) break;
        benchmark::DoNotOptimize(v);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return seconds;
}

std::string teamID() {
    const auto own = PrivilegedHelper::ownSigningIdentity();
    return own ? own->teamID : "";
}

// Measures calls over `c` and a bare socket after them, the same number.
void measure(benchmark::State& state, XPC::Connection& c, std::size_t arguments) {
    // Connected and checked before measuring.
    Waiter w;
    c.send(1, std::vector<std::int64_t>(arguments, 1), [&](std::int64_t v) { w.set(v); }, [&](XPC::Error) { w.set(-1); });
    if (w.take() < 0) {
        state.SkipWithError("the peers refused each other");
        return;
    }
    xpcSeconds(c, 10, arguments);
    double xpc = 0;
    long iterations = 0;
    for (auto _ : state) {
        xpc += xpcSeconds(c, 1, arguments);
        ++iterations;
    }
    const double bare = socketSeconds(iterations);
    const double xpcRate = static_cast<double>(iterations) / xpc;
    const double bareRate = static_cast<double>(iterations) / bare;
    state.counters["xpc_round_trips/s"] = xpcRate;
    state.counters["socket_round_trips/s"] = bareRate;
    state.counters["times_a_socket"] = bareRate / xpcRate;
}

void BM_XpcRoundTrip(benchmark::State& state) {
    const std::string requirement = PrivilegedHelper::requirement(QUILLMOOR_BUNDLE_ID, teamID());
    XPC::Listener listener("bench.echo", XPC::Options::privileged);
    listener.setDelegate([&](const std::shared_ptr<XPC::Connection>& c) {
        c->setCodeSigningRequirement(requirement);
        c->setExportedObject([](std::int64_t, std::vector<std::int64_t> args, XPC::Reply reply) { reply(args.at(0)); });
        c->resume();
        return true;
    });
    if (!listener.resume()) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto c = XPC::Connection::machService("bench.echo", XPC::Options::privileged);
    c->setCodeSigningRequirement(requirement);
    c->resume();
    measure(state, *c, 1);
    c->invalidate();
}
BENCHMARK(BM_XpcRoundTrip)->UseRealTime()->MinTime(1.0);

// The protocol-version call to the real helper daemon.
void BM_HelperRoundTrip(benchmark::State& state) {
    const std::string daemon = std::string(QUILLMOOR_BUNDLE_DIR) + "/Contents/MacOS/QuillmoorHelper";
    char* argv[] = {const_cast<char*>(daemon.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, daemon.c_str(), nullptr, nullptr, argv, environ) != 0) {
        state.SkipWithError("cannot start the helper daemon");
        return;
    }
    const std::string label = PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID);
    for (int i = 0; i < 2000 && !std::filesystem::exists(XPC::servicePath(label, XPC::Options::privileged)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto c = XPC::Connection::machService(label, XPC::Options::privileged);
    c->setCodeSigningRequirement(PrivilegedHelper::requirement(label, teamID()));
    c->resume();
    measure(state, *c, 0);
    c->invalidate();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_HelperRoundTrip)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // A simulated Mac of its own for the service's socket.
    char pattern[] = "/tmp/quill-xpc-bench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return 1;
    ::setenv("QUILLMOOR_SIM_DIR", dir, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
