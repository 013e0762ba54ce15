#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Sim/SimState.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <future>

using namespace Sim;
using SimTest::SimMacTest;

namespace {

std::optional<int> batteryRead() {
    std::optional<int> percent;
    readTransact([&](Transaction& tx) { percent = tx.state.batteryPercent; });
    return percent;
}

void setBattery(int percent) {
    ASSERT_TRUE(transact([&](Transaction& tx) { tx.state.batteryPercent = percent; }));
}

}  // namespace

TEST_F(SimMacTest, ReadsInASharedReadScopeShareOneReadingUntilTheThreadChangesTheMac) {
    setBattery(61);
    {
        SCOPED_TRACE("outside a scope every read is a transaction");
        const auto before = transactionCount();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(batteryRead(), 61);
        EXPECT_EQ(transactionCount() - before, 3u);
    }
    const SharedReadScope scope;
    auto before = transactionCount();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(batteryRead(), 61);
    std::optional<int> batched;
    readBatch([&] { batched = batteryRead(); });
    EXPECT_EQ(batched, 61);
    EXPECT_EQ(transactionCount() - before, 1u) << "one reading for all";

    // The thread's own change is seen by its next read.
    setBattery(42);
    EXPECT_EQ(batteryRead(), 42);

    // Another program's change is seen once the thread waited on it.
    const auto [status, output] = SimTest::runSim("battery 17");
    ASSERT_EQ(status, 0) << output;
    endSharedReading();
    EXPECT_EQ(batteryRead(), 17);

    {
        SCOPED_TRACE("a read that leaves a trace is recorded");
        clearTrace();
        readTransact([](Transaction& tx) { tx.traceCall("SharedReadProbe", "", "ok"); });
        const auto trace = readTrace();
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const TraceEntry& e) { return e.call == "SharedReadProbe"; }));
    }
    {
        SCOPED_TRACE("an armed failure point is taken for real, once");
        ASSERT_TRUE(transact([](Transaction& tx) { tx.state.failures["sharedRead.probe"] = FailureRecord{5, 1}; }));
        std::vector<std::optional<int32_t>> taken;
        for (int i = 0; i < 2; ++i) readTransact([&](Transaction& tx) { taken.push_back(tx.takeFailure("sharedRead.probe")); });
        EXPECT_EQ(taken, (std::vector<std::optional<int32_t>>{5, std::nullopt}));
    }
    before = transactionCount();
    EXPECT_EQ(batteryRead(), 17);
    EXPECT_EQ(batteryRead(), 17);
    EXPECT_LE(transactionCount() - before, 1u) << "shared again once no failure point is armed";
}

// A program in the middle of a change holds the machine's lock: a read does
// not wait for it (the file is replaced whole, so the reading is the machine
// just before the change), a change does, and what a change owes first (a
// dead owner's claims released) is still seen and saved by a read.
TEST_F(SimMacTest, AReadDoesNotWaitOnTheLockOfAChangeInProgress) {
    setBattery(61);
    const int lock = ::open((stateDirectory() / "machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto read = std::async(std::launch::async, [] { return batteryRead(); });
    auto copy = std::async(std::launch::async, [] {
        const auto s = snapshot();
        return s ? s->batteryPercent : std::nullopt;
    });
    auto change = std::async(std::launch::async, [] { setBattery(30); });
    const bool readsAnswered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                               copy.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool changeWaited = change.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    ::flock(lock, LOCK_UN);
    ::close(lock);
    EXPECT_TRUE(readsAnswered);
    EXPECT_TRUE(changeWaited);
    EXPECT_EQ(read.get(), 61);
    EXPECT_EQ(copy.get(), 61);
    change.get();
    EXPECT_EQ(batteryRead(), 30) << "a reading after the change sees it";

    // A claim whose owner has died goes at the next reading, and for good.
    ASSERT_TRUE(transact([](Transaction& tx) {
        Owner ghost = tx.caller();
        ghost.process.startTime += 1;
        ghost.name = "ghost";
        tx.state.assertions.push_back({91, ghost, {{"AssertType", "PreventSystemSleep"}, {"AssertName", "gone"}, {"AssertLevel", 255}}, 0});
    }));
    for (int i = 0; i < 2; ++i) {
        const auto s = snapshot();
        ASSERT_TRUE(s);
        EXPECT_TRUE(std::none_of(s->assertions.begin(), s->assertions.end(), [](const AssertionRecord& a) { return a.id == 91; }));
    }
    const auto trace = readTrace();
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const TraceEntry& e) { return e.detail.find("\"gone\" of ghost") != std::string::npos; }),
              1);
}
