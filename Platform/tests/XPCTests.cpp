/*
 * Exercises XPC over real Unix sockets: the wire frames, the connections, the listeners and the
 * checks each end makes of its peer. An echo service usually stands at the listening end, and the
 * client is either a real connection or a raw socket sending hand-built frames. Replies and
 * handlers may arrive on other threads, so results come back through promises and atomic counters,
 * with bounded waits. Tests that use a socket declare their temporary home first, so that it is
 * destroyed after the services and connections made in it.
 */
#include "Platform/XPC/XPC.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The result of one call: a reply or an error.
struct Outcome {
    // Both fields stay empty when neither handler ran in time, so a test that expects a reply and
    // one that expects an error both fail on a timeout.
    std::optional<std::int64_t> reply;
    std::optional<XPC::Error> error;
};

// Turns the asynchronous send into a blocking call. Both handlers share ownership of the promise,
// because one may still run after the wait has given up and this function has returned. Only one
// of them may run, and only once: a second set_value would throw.
Outcome call(XPC::Connection& c, std::int64_t method, std::vector<std::int64_t> args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    c.send(method, std::move(args), [promise](std::int64_t v) { promise->set_value({v, std::nullopt}); },
           [promise](XPC::Error e) { promise->set_value({std::nullopt, e}); });
    if (future.wait_for(5s) != std::future_status::ready) return {};
    return future.get();
}

bool eventually(const std::function<bool()>& condition) {
    // 2500 rounds of 2 ms give the condition at least 5 s.
    for (int i = 0; i < 2500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

// A listener whose connections answer method + sum of the arguments, and
// keep their connections so a test can close them.
struct EchoService {
    // The delegate keeps its own copy of the requirement, as the constructor's argument is gone by
    // the time a client connects. It also holds this object's address, so the service has to stay
    // where it was built.
    explicit EchoService(std::string name, std::optional<std::string> requirement = std::nullopt)
        : listener(std::move(name), XPC::Options::privileged) {
        listener.setDelegate([this, requirement](const std::shared_ptr<XPC::Connection>& c) {
            if (requirement) c->setCodeSigningRequirement(*requirement);
            c->setExportedObject([](std::int64_t method, std::vector<std::int64_t> args, XPC::Reply reply) {
                // Method 1 with the argument 2 answers 3; with no arguments the answer is the
                // method number itself.
                std::int64_t sum = method;
                for (auto a : args) sum += a;
                // Replies may come from any thread, in any order.
                if (method == 99) std::thread([reply, sum] { std::this_thread::sleep_for(20ms); reply(sum); }).detach();
                else reply(sum);
            });
            c->setInvalidationHandler([this] { ++invalidations; });
            // Counted before resume, so a connection that ends at once cannot be invalidated
            // before it was accepted. The destructor relies on the two counts meeting.
            ++accepted;
            std::lock_guard lock(mutex);
            // Stored before resume, so closeAll can reach each connection that has started.
            connections.push_back(c);
            c->resume();
            return true;
        });
    }
    // The connections' threads end by calling the handler, which points here.
    ~EchoService() {
        // The listener goes first, so that new clients stop coming before the stored connections
        // are closed. The wait then lets every handler finish with the counters while they still
        // exist.
        listener.invalidate();
        closeAll();
        eventually([&] { return invalidations == accepted; });
    }
    void closeAll() {
        std::lock_guard lock(mutex);
        for (auto& c : connections) c->invalidate();
        connections.clear();
    }
    XPC::Listener listener;
    std::mutex mutex;
    std::vector<std::shared_ptr<XPC::Connection>> connections;
    std::atomic<int> invalidations{0};
    std::atomic<int> accepted{0};
};

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct supplies the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

int rawConnect(const std::string& service) {
    const auto address = addressOf(XPC::servicePath(service, XPC::Options::privileged));
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    // Limits each receive to 5 s, so a missing answer fails the test instead of hanging it.
    const timeval limit{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return s;
}

// Returns void because ASSERT_EQ needs that. A failure leaves this helper only, not the calling
// test. MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
// the program.
void sendFrame(int s, const XPC::Wire::Message& m) {
    const auto frame = XPC::Wire::encode(m);
    ASSERT_EQ(::send(s, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
}

// Everything the peer sends until it closes (or 5 s pass).
std::vector<XPC::Wire::Kind> framesUntilClosed(int s) {
    std::vector<std::uint8_t> bytes;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at its deadline even when the peer stays
        // silent.
        if (::poll(&p, 1, 50) <= 0) continue;
        std::uint8_t chunk[256];
        const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
        // Zero means the peer closed and a negative result is an error; both end the reading, and
        // what came before is still parsed.
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::vector<XPC::Wire::Kind> kinds;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        // A frame is a four-byte length, lowest byte first, then that many bytes of body. Length
        // bytes 18, 0, 0, 0 announce 18 bytes, so the next frame starts 22 bytes on. The cast
        // keeps the top byte from being shifted into the sign bit of an int.
        const std::uint32_t len = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
        if (auto m = XPC::Wire::decode(bytes.data() + at + 4, len)) kinds.push_back(m->kind);
        at += 4 + len;
    }
    return kinds;
}

// The child inherits open sockets but has its own process ID, which is what the sender check looks
// at. Waiting for it means that its message has been sent when this returns.
void inChild(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        // Ends without running destructors or exit handlers, so the child does not tear down the
        // parent's temporary home or services.
        std::_Exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

}  // namespace

TEST(XPCWire, RoundTripsAndRefusesMalformedFrames) {
    // The negative and the smallest arguments show that the sign and all 64 bits survive encoding.
    const XPC::Wire::Message call{XPC::Wire::Kind::call, 7, 5, {1, -2, INT64_MIN}};
    auto frame = XPC::Wire::encode(call);
    // decode takes the body alone, so the four length bytes are skipped and taken off the size.
    EXPECT_EQ(XPC::Wire::decode(frame.data() + 4, frame.size() - 4), call);

    // Taking off 5 instead of 4 leaves the last argument one byte short.
    EXPECT_FALSE(XPC::Wire::decode(frame.data() + 4, frame.size() - 5));  // truncated
    auto badKind = frame;
    // Byte 4 is the first of the body and holds the kind.
    badKind[4] = 9;
    EXPECT_FALSE(XPC::Wire::decode(badKind.data() + 4, badKind.size() - 4));
    // A reply carries its result in the third field and may have no arguments, so this one encodes
    // but must not decode.
    auto replyWithArgs = XPC::Wire::encode({XPC::Wire::Kind::reply, 1, 2, {3}});
    EXPECT_FALSE(XPC::Wire::decode(replyWithArgs.data() + 4, replyWithArgs.size() - 4));
}

TEST(XPCConnection, RoutesRepliesByCallID) {
    TempHome home;
    EchoService service("test.echo");
    ASSERT_TRUE(service.listener.resume());
    auto c = XPC::Connection::machService("test.echo", XPC::Options::privileged);
    c->resume();

    // A slow reply sent first arrives after quick ones; each reaches its own call.
    std::vector<std::future<Outcome>> results;
    // Odd calls use method 99, which the service answers 20 ms later from another thread. All 20
    // calls share one connection and may overlap.
    for (int i = 0; i < 20; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] { return call(*c, i % 2 ? 99 : 1, {i, 1000}); }));
    }
    for (int i = 0; i < 20; ++i) {
        auto o = results[i].get();
        ASSERT_TRUE(o.reply) << i;
        // Call 2 expects 1 + 2 + 1000 = 1003 and call 3 expects 99 + 3 + 1000 = 1102. No two calls
        // expect the same sum, so a reply given to the wrong call shows.
        EXPECT_EQ(*o.reply, (i % 2 ? 99 : 1) + i + 1000);
    }
    // The service runs inside this test program, so the peer's process ID is our own.
    EXPECT_EQ(c->processIdentifier(), ::getpid());
}

TEST(XPCConnection, MissingServiceInvalidates) {
    TempHome home;
    auto c = XPC::Connection::machService("test.nobody", XPC::Options::privileged);
    std::atomic<int> invalidated{0};
    c->setInvalidationHandler([&] { ++invalidated; });
    c->resume();
    auto o = call(*c, 1, {});
    // Making and resuming the connection reports nothing; the missing service shows up as the
    // error of the first call.
    EXPECT_EQ(o.error, XPC::Error::invalid);
    EXPECT_TRUE(eventually([&] { return invalidated == 1; }));
    // Later calls fail at once, and the handler does not run again.
    EXPECT_EQ(call(*c, 1, {}).error, XPC::Error::invalid);
    EXPECT_EQ(invalidated, 1);
}

TEST(XPCConnection, ServerGoingAwayInterruptsAndTheNextCallReconnects) {
    TempHome home;
    auto service = std::make_unique<EchoService>("test.echo");
    ASSERT_TRUE(service->listener.resume());
    auto c = XPC::Connection::machService("test.echo", XPC::Options::privileged);
    std::atomic<int> interrupted{0}, invalidated{0};
    c->setInterruptionHandler([&] { ++interrupted; });
    c->setInvalidationHandler([&] { ++invalidated; });
    c->resume();
    ASSERT_EQ(call(*c, 1, {2}).reply, 3);

    // Closes the accepted connections while the listener lives on. The client has to take this as
    // an interruption, which it can recover from, and not as an invalidation.
    service->closeAll();
    EXPECT_TRUE(eventually([&] { return interrupted == 1; }));
    EXPECT_TRUE(eventually([&] { return service->invalidations == 1; }));
    // The first service must be gone before another can listen under its name.
    service.reset();

    // A new instance of the service answers the same connection.
    EchoService again("test.echo");
    ASSERT_TRUE(again.listener.resume());
    // The same client object reconnects by itself on this call; nothing resumes it again.
    EXPECT_EQ(call(*c, 1, {5}).reply, 6);
    EXPECT_EQ(invalidated, 0);

    c->invalidate();
    EXPECT_TRUE(eventually([&] { return invalidated == 1; }));
    EXPECT_TRUE(eventually([&] { return again.invalidations == 1; }));  // the server sees its client go
}

TEST(XPCConnection, OnDemandStarterBringsTheServiceUp) {
    TempHome home;
    std::unique_ptr<EchoService> started;
    int asked = 0;
    // Runs when a client finds nobody listening under the name. It has to have the listener
    // running before it returns true, since the waiting call goes to that listener.
    XPC::setOnDemandStarter([&](const std::string& name, XPC::Options) {
        ++asked;
        started = std::make_unique<EchoService>(name);
        return started->listener.resume();
    });
    auto c = XPC::Connection::machService("test.lazy", XPC::Options::privileged);
    c->resume();
    EXPECT_EQ(call(*c, 4, {}).reply, 4);
    EXPECT_EQ(asked, 1);
    // The starter refers to locals of this test, so it is taken out before they go.
    XPC::setOnDemandStarter(nullptr);
    c->invalidate();
}

// This test program carries no signing record, so any requirement fails it.
TEST(XPCConnection, PeerFailingTheRequirementIsRefused) {
    TempHome home;
    const std::string requirement = "identifier \"com.orvane.quillmoor\" and certificate leaf[subject.OU] = \"QM7ORVANE2\"";
    {
        // The listener refuses an unsigned client: no call gets through.
        EchoService service("test.guarded", requirement);
        ASSERT_TRUE(service.listener.resume());
        auto c = XPC::Connection::machService("test.guarded", XPC::Options::privileged);
        c->resume();
        auto o = call(*c, 1, {1});
        EXPECT_FALSE(o.reply);
        // Only the presence of an error is checked here, not which one, while the client-side
        // refusal below must give invalid.
        EXPECT_TRUE(o.error);
        // The delegate did accept this client before the requirement turned it away, so the
        // refusal shows as an invalidated connection on the server's side.
        EXPECT_TRUE(eventually([&] { return service.invalidations == 1; }));
    }
    {
        // The client refuses an unsigned server.
        EchoService service("test.open");
        ASSERT_TRUE(service.listener.resume());
        auto c = XPC::Connection::machService("test.open", XPC::Options::privileged);
        // Set before resume, so the server is checked before any call goes out to it.
        c->setCodeSigningRequirement(requirement);
        c->resume();
        EXPECT_EQ(call(*c, 1, {1}).error, XPC::Error::invalid);
        // Failing the requirement is final: the connection is invalidated, not merely interrupted.
        EXPECT_TRUE(c->isInvalidated());
    }
}

TEST(XPCListener, SecondListenerOnALiveServiceFails) {
    TempHome home;
    EchoService first("test.one");
    ASSERT_TRUE(first.listener.resume());
    XPC::Listener second("test.one");
    // A name whose listener is still alive must not be taken over.
    EXPECT_FALSE(second.resume());
    // A socket left behind by a listener that is gone is taken over.
    first.listener.invalidate();
    XPC::Listener third("test.one");
    EXPECT_TRUE(third.resume());
}

// The listener takes a message only from the process it checked, and only
// what it sent after the check: a child that inherited the socket, or a
// call already waiting when the check was made, closes the connection
// without a reply.
TEST(XPCListener, TakesMessagesOnlyFromTheCheckedProcessAfterTheCheck) {
    TempHome home;
    using Kind = XPC::Wire::Kind;
    {
        SCOPED_TRACE("a child that inherited the socket");
        EchoService service("test.senders");
        ASSERT_TRUE(service.listener.resume());
        const int s = rawConnect("test.senders");
        ASSERT_GE(s, 0);
        const auto hello = XPC::Wire::encode({Kind::hello, 0, 0, {}});
        sendFrame(s, {Kind::hello, 0, 0, {}});
        // Greeted back: this process was checked.
        std::vector<std::uint8_t> got(hello.size());
        // Reading the greeting here also empties the socket, so framesUntilClosed sees only what
        // comes after the child's call.
        ASSERT_EQ(::recv(s, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
        EXPECT_EQ(got, hello);
        // The frame itself is a valid call on a checked connection; only the sending process is
        // different.
        inChild([&] { sendFrame(s, {Kind::call, 1, 1, {}}); });
        EXPECT_EQ(framesUntilClosed(s), std::vector<Kind>{});  // closed without a reply
        EXPECT_TRUE(eventually([&] { return service.invalidations == 1; }));
        ::close(s);
    }
    {
        SCOPED_TRACE("a call sent before the check");
        // Holds the delegate back until both frames are sent, so the call is already waiting in
        // the socket when the connection resumes and makes its check.
        std::promise<void> checked;
        auto go = checked.get_future().share();
        std::atomic<int> invalidations{0};
        XPC::Listener listener("test.early", XPC::Options::privileged);
        listener.setDelegate([&, go](const std::shared_ptr<XPC::Connection>& c) {
            go.wait();
            // This would answer 7 if the call got through, so an empty list of frames means that
            // it was dropped.
            c->setExportedObject([](std::int64_t, std::vector<std::int64_t>, XPC::Reply reply) { reply(7); });
            c->setInvalidationHandler([&] { ++invalidations; });
            c->resume();
            return true;
        });
        ASSERT_TRUE(listener.resume());
        const int s = rawConnect("test.early");
        ASSERT_GE(s, 0);
        sendFrame(s, {Kind::hello, 0, 0, {}});
        sendFrame(s, {Kind::call, 1, 1, {}});
        checked.set_value();
        // Not even a greeting comes back, unlike in the case above, where the check had already
        // passed.
        EXPECT_EQ(framesUntilClosed(s), std::vector<Kind>{});
        // The handler counts in a local of this block, so the test waits for it before leaving.
        EXPECT_TRUE(eventually([&] { return invalidations == 1; }));
        ::close(s);
        listener.invalidate();
    }
}

// The client takes replies only from the process that listens on the
// service: a child of it that answers on the same socket is not the service.
TEST(XPCConnection, TakesNoReplyFromAChildOfTheListeningProcess) {
    TempHome home;
    const auto path = XPC::servicePath("test.forked", XPC::Options::privileged);
    std::filesystem::create_directories(path.parent_path());
    const auto address = addressOf(path);
    // Binding and listening happen before the fork, so the listening process is this one, while
    // the child accepts the client and answers it.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    const pid_t server = ::fork();
    if (server == 0) {
        // The child greets at once, reads up to two frames and answers a call if one arrives. Its
        // sleep then keeps the socket open, so the client's error comes from its own check and not
        // from a closed peer.
        const int c = ::accept(listening, nullptr, nullptr);
        const auto hello = XPC::Wire::encode({XPC::Wire::Kind::hello, 0, 0, {}});
        [[maybe_unused]] auto n = ::send(c, hello.data(), hello.size(), MSG_NOSIGNAL);
        // Its greeting, then perhaps a call: answered either way.
        for (int i = 0; i < 2; ++i) {
            std::uint8_t frame[64];
            // 22 bytes are one frame without arguments: 4 of length and 18 of body.
            const ssize_t got = ::recv(c, frame, 22, MSG_WAITALL);
            if (got != 22) break;
            if (auto m = XPC::Wire::decode(frame + 4, 18); m && m->kind == XPC::Wire::Kind::call) {
                const auto reply = XPC::Wire::encode({XPC::Wire::Kind::reply, m->id, 1, {}});
                n = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::sleep(5);
        std::_Exit(0);
    }
    auto c = XPC::Connection::machService("test.forked", XPC::Options::privileged);
    c->resume();
    const auto o = call(*c, 2, {});
    EXPECT_FALSE(o.reply);
    EXPECT_EQ(o.error, XPC::Error::invalid);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ::close(listening);
}

// A service's socket is its user's alone, in a folder nobody else writes.
TEST(XPCListener, KeepsItsSocketAndFolderToItsOwnUser) {
    TempHome home;
    // The folder is made beforehand and opened to everyone, so the listener has to tighten one
    // that already exists, not just create its own with the right mode.
    const auto path = XPC::servicePath("test.modes", XPC::Options::privileged);
    std::filesystem::create_directories(path.parent_path());
    ::chmod(path.parent_path().c_str(), 0777);
    {
        XPC::Listener listener("test.modes");
        ASSERT_TRUE(listener.resume());
        struct stat folder {}, socket {};
        ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
        ASSERT_EQ(::stat(path.c_str(), &socket), 0);
        // 022 covers writing by group and others; they may still read the folder. For the socket,
        // 077 rules out every permission for them.
        EXPECT_EQ(folder.st_mode & 022, 0u);
        EXPECT_EQ(socket.st_mode & 077, 0u);
        EXPECT_EQ(socket.st_uid, ::geteuid());
    }
    if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    // Root could still write in this folder, so resume has to refuse because of who owns it, not
    // because the file system denies access.
    ASSERT_EQ(::chown(path.parent_path().c_str(), 65534, 65534), 0);
    XPC::Listener listener("test.modes");
    EXPECT_FALSE(listener.resume());
}
