#include "Platform/XPC/XPC.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The result of one call: a reply or an error.
struct Outcome {
    std::optional<std::int64_t> reply;
    std::optional<XPC::Error> error;
};

Outcome call(XPC::Connection& c, std::int64_t method, std::vector<std::int64_t> args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    c.send(method, std::move(args), [promise](std::int64_t v) { promise->set_value({v, std::nullopt}); },
           [promise](XPC::Error e) { promise->set_value({std::nullopt, e}); });
    if (future.wait_for(5s) != std::future_status::ready) return {};
    return future.get();
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// A listener whose connections answer method + sum of the arguments, and
// keep their connections so a test can close them.
struct EchoService {
    explicit EchoService(std::string name, std::optional<std::string> requirement = std::nullopt)
        : listener(std::move(name), XPC::Options::privileged) {
        listener.setDelegate([this, requirement](const std::shared_ptr<XPC::Connection>& c) {
            if (requirement) c->setCodeSigningRequirement(*requirement);
            c->setExportedObject([](std::int64_t method, std::vector<std::int64_t> args, XPC::Reply reply) {
                std::int64_t sum = method;
                for (auto a : args) sum += a;
                // Replies may come from any thread, in any order.
                if (method == 99) std::thread([reply, sum] { std::this_thread::sleep_for(20ms); reply(sum); }).detach();
                else reply(sum);
            });
            c->setInvalidationHandler([this] { ++invalidations; });
            ++accepted;
            std::lock_guard lock(mutex);
            connections.push_back(c);
            c->resume();
            return true;
        });
    }
    // The connections' threads end by calling the handler, which points here.
    ~EchoService() {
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


}  // namespace

TEST(XPCWire, RoundTripsAndRefusesMalformedFrames) {
    const XPC::Wire::Message call{XPC::Wire::Kind::call, 7, 5, {1, -2, INT64_MIN}};
    auto frame = XPC::Wire::encode(call);
    EXPECT_EQ(XPC::Wire::decode(frame.data() + 4, frame.size() - 4), call);

    EXPECT_FALSE(XPC::Wire::decode(frame.data() + 4, frame.size() - 5));  // truncated
    auto badKind = frame;
    badKind[4] = 9;
    EXPECT_FALSE(XPC::Wire::decode(badKind.data() + 4, badKind.size() - 4));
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
    for (int i = 0; i < 20; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] { return call(*c, i % 2 ? 99 : 1, {i, 1000}); }));
    }
    for (int i = 0; i < 20; ++i) {
        auto o = results[i].get();
        ASSERT_TRUE(o.reply) << i;
        EXPECT_EQ(*o.reply, (i % 2 ? 99 : 1) + i + 1000);
    }
    EXPECT_EQ(c->processIdentifier(), ::getpid());
}

TEST(XPCConnection, MissingServiceInvalidates) {
    TempHome home;
    auto c = XPC::Connection::machService("test.nobody", XPC::Options::privileged);
    std::atomic<int> invalidated{0};
    c->setInvalidationHandler([&] { ++invalidated; });
    c->resume();
    auto o = call(*c, 1, {});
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

    service->closeAll();
    EXPECT_TRUE(eventually([&] { return interrupted == 1; }));
    EXPECT_TRUE(eventually([&] { return service->invalidations == 1; }));
    service.reset();

    // A new instance of the service answers the same connection.
    EchoService again("test.echo");
    ASSERT_TRUE(again.listener.resume());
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
    XPC::setOnDemandStarter([&](const std::string& name, XPC::Options) {
        ++asked;
        started = std::make_unique<EchoService>(name);
        return started->listener.resume();
    });
    auto c = XPC::Connection::machService("test.lazy", XPC::Options::privileged);
    c->resume();
    EXPECT_EQ(call(*c, 4, {}).reply, 4);
    EXPECT_EQ(asked, 1);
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
        EXPECT_TRUE(o.error);
        EXPECT_TRUE(eventually([&] { return service.invalidations == 1; }));
    }
    {
        // The client refuses an unsigned server.
        EchoService service("test.open");
        ASSERT_TRUE(service.listener.resume());
        auto c = XPC::Connection::machService("test.open", XPC::Options::privileged);
        c->setCodeSigningRequirement(requirement);
        c->resume();
        EXPECT_EQ(call(*c, 1, {1}).error, XPC::Error::invalid);
        EXPECT_TRUE(c->isInvalidated());
    }
}

TEST(XPCListener, SecondListenerOnALiveServiceFails) {
    TempHome home;
    EchoService first("test.one");
    ASSERT_TRUE(first.listener.resume());
    XPC::Listener second("test.one");
    EXPECT_FALSE(second.resume());
    // A socket left behind by a listener that is gone is taken over.
    first.listener.invalidate();
    XPC::Listener third("test.one");
    EXPECT_TRUE(third.resume());
}
