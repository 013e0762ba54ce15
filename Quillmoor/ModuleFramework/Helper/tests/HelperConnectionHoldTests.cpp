#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::Contains;

struct FakeLink : HelperHoldLink {
    std::optional<std::int64_t> version = 6;
    bool closed = false;
    void protocolVersion(double, std::function<void(std::optional<std::int64_t>)> reply) override { reply(version); }
    void close() override {
        closed = true;
        onDropped = nullptr;
    }
    void drop() {
        if (auto h = onDropped) h();
    }
};

// The hold on a fake clock: links are fakes, delays wait for `advance`.
struct HoldFixture {
    double t = 0;
    bool ready = true;
    std::optional<std::int64_t> version = 6;
    std::vector<std::shared_ptr<FakeLink>> links;
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<std::string> lines;
    std::shared_ptr<HelperConnectionHold> hold;

    HoldFixture() {
        HelperConnectionHold::Environment env;
        env.isReady = [this] { return ready; };
        env.open = [this] {
            auto l = std::make_shared<FakeLink>();
            l->version = version;
            links.push_back(l);
            return l;
        };
        env.after = [this](double s, std::function<void()> a) { timers.emplace_back(t + s, std::move(a)); };
        env.now = [this] { return Time::Date::fromUnix(1'700'000'000 + t); };
        env.log = [this](const std::string& l) { lines.push_back(l); };
        hold = std::make_shared<HelperConnectionHold>(env);
    }
    void advance(double seconds) {
        t += seconds;
        auto due = std::move(timers);
        timers.clear();
        for (auto& [when, action] : due) {
            if (when <= t) action();
            else timers.emplace_back(when, std::move(action));
        }
    }
    // Drops the current link and returns the delay the hold chose (0 when none).
    double dropAndWait() {
        links.back()->drop();
        if (timers.empty()) return 0;
        const double delay = timers.back().first - t;
        advance(delay);
        return delay;
    }
};

}  // namespace

TEST(HelperConnectionHold, BacksOffThenGivesUpUntilANewOwner) {
    HoldFixture f;
    f.hold->hold("fanBoost", "fan boost armed", false);
    ASSERT_EQ(f.links.size(), 1u);
    EXPECT_EQ(f.lines[0], "privileged helper: connection held (fan boost armed)");
    EXPECT_EQ(f.lines[1], "privileged helper: ready in 0.0 s (protocol 6, fan boost armed)");

    std::vector<double> delays;
    for (int i = 0; i < 5; ++i) delays.push_back(f.dropAndWait());
    EXPECT_EQ(delays, (std::vector<double>{30, 60, 120, 300, 600}));
    EXPECT_EQ(f.links.size(), 6u);
    EXPECT_EQ(f.dropAndWait(), 0);
    EXPECT_EQ(f.lines.back(), "privileged helper: held connection dropped 6 times; not reopened until the next hold");
    EXPECT_TRUE(f.hold->gaveUp());

    f.hold->hold("fanBoost", "fan boost still armed", false);  // already an owner
    EXPECT_EQ(f.links.size(), 6u);
    f.hold->hold("agentLight", "agent light armed", false);
    EXPECT_EQ(f.links.size(), 7u);
    EXPECT_THAT(f.lines, Contains("privileged helper: connection held (agent light armed, fan boost still armed)"));
}

TEST(HelperConnectionHold, AStableConnectionStartsTheDelaysAgain) {
    HoldFixture f;
    f.hold->hold("fanBoost", "fan boost armed", false);
    for (int i = 0; i < 4; ++i) f.dropAndWait();
    f.advance(600);
    EXPECT_EQ(f.dropAndWait(), 30);
}

TEST(HelperConnectionHold, ReleaseWhileAReopenIsPending) {
    HoldFixture f;
    f.hold->hold("fanBoost", "fan boost armed", false);
    f.links.back()->drop();
    ASSERT_EQ(f.timers.size(), 1u);
    f.hold->release("fanBoost");
    f.advance(30);
    EXPECT_EQ(f.links.size(), 1u);
    EXPECT_THAT(f.lines, ::testing::Not(Contains("privileged helper: connection hold released")));

    f.hold->hold("fanBoost", "fan boost armed", false);
    f.hold->release("fanBoost");
    EXPECT_TRUE(f.links.back()->closed);
    EXPECT_EQ(f.lines.back(), "privileged helper: connection hold released");
}

TEST(HelperConnectionHold, AnOlderDaemonIsEndedLikeADrop) {
    HoldFixture f;
    f.version = 5;
    f.hold->hold("sleepUntilReset", "sleep until reset armed", false);
    EXPECT_THAT(f.lines, Contains("privileged helper: held connection reached protocol 5, not 6 (an older helper); ending it"));
    EXPECT_EQ(f.lines.back(), "privileged helper: held connection dropped; reopening in 30 s");
    EXPECT_TRUE(f.links.back()->closed);
}

TEST(HelperConnectionHold, YieldingOwnersAndReregistration) {
    HoldFixture f;
    f.ready = false;
    f.hold->hold("passwordAfterClose", "password after close on", true);
    EXPECT_TRUE(f.links.empty());  // the daemon cannot be used yet
    f.ready = true;
    f.hold->hold("passwordAfterClose", "password after close on", true);
    ASSERT_EQ(f.links.size(), 1u);
    EXPECT_TRUE(f.hold->nonYieldingOwners().empty());
    f.hold->hold("fanBoost", "fan boost armed", false);
    EXPECT_EQ(f.hold->nonYieldingOwners(), std::vector<std::string>{"fanBoost"});

    f.hold->endForReregistration();
    EXPECT_TRUE(f.links.back()->closed);
    EXPECT_EQ(f.lines.back(), "privileged helper: held connection ended for the re-registration");
    EXPECT_FALSE(f.hold->isOpen());
    f.hold->reopenAfterReregistration();
    EXPECT_EQ(f.links.size(), 2u);
    EXPECT_TRUE(f.hold->isOpen());
}
