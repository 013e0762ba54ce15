#include "Platform/Sim/tests/SimTestSupport.h"

#include <algorithm>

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
