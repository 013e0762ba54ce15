// The idle meter, the rate gates and the policy, as tables over readings.

#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdlePolicy.h"
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdleSystemProbe.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Reasons = std::set<IdleActivityReason>;
using Decision = SleepWhenIdlePolicy::Decision;

// An argument left out is an absent reading, the same as a counter that failed, so each case names
// just the fields it exercises.
IdleCounters counters(std::optional<std::uint64_t> net, std::optional<std::uint64_t> disk = std::nullopt,
                      std::optional<std::uint64_t> busy = std::nullopt, std::optional<std::uint64_t> total = std::nullopt) {
    return {net, disk, busy, total};
}

// All steps of a case go through one meter in order, so an expected rate depends on the reading
// before it. An expected value of {} means that none of the three rates could be derived.
TEST(IdleMeter, DerivesRatesFromTwoReadingsAndSkipsWhatCannotBeDerived) {
    struct Step {
        IdleCounters reading;
        double at;
        IdleRates expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    (void)nan;
    // Worked numbers: from 100 s to 130 s the network grows by 30000 bytes, so 1000 per second,
    // the disk by 600000, so 20000, and 30 busy of 100 total ticks give 0.3. A reading at an
    // unchanged time gives no rate but still becomes the baseline: 500 after 200 over 10 s is 30,
    // where the older 100 would have given 40. After a drop from 5000 to 1000 the next rate is
    // (2000 - 1000) / 10 = 100.
    const std::vector<Case> cases = {
        {"the first reading only stores the baseline", {{counters(100, 100, 10, 100), 0, {}}}},
        {"a second reading at the same time again gives nothing",
         {{counters(100), 0, {}}, {counters(200), 0, {}}, {counters(500), 10, {30.0, std::nullopt, std::nullopt}}}},
        {"rates per second and the busy share",
         {{counters(1000, 0, 10, 100), 100, {}}, {counters(31000, 600000, 40, 200), 130, {1000.0, 20000.0, 0.3}}}},
        {"a counter that went backwards gives no rate; the next is measured from the lower value",
         {{counters(5000, 900), 0, {}}, {counters(1000, 1900), 10, {std::nullopt, 100.0, std::nullopt}},
          {counters(2000, 2900), 20, {100.0, 100.0, std::nullopt}}}},
        {"unchanged total ticks give no share", {{counters(0, 0, 10, 100), 0, {}}, {counters(0, 0, 10, 100), 30, {0.0, 0.0, std::nullopt}}}},
        {"a busy difference above the total difference is exactly 1", {{counters(0, 0, 10, 100), 0, {}}, {counters(0, 0, 60, 110), 30, {0.0, 0.0, 1.0}}}},
        {"failed readings give no rate for that field",
         {{counters(100, std::nullopt, 10, 100), 0, {}}, {counters(std::nullopt, 50, 20, 120), 10, {std::nullopt, std::nullopt, 0.5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new meter for each case, since a baseline left from the previous one would turn the
        // first reading into a rate.
        IdleMeter meter;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const IdleRates r = meter.update(c.steps[i].reading, c.steps[i].at);
            EXPECT_EQ(r, c.steps[i].expected);
        }
    }
}

// The gates have two thresholds, a high one to start working and a lower one to stop, so a rate
// that wavers between them does not flip the state.
TEST(IdleRateGate, SwitchesWithHysteresis) {
    struct Case {
        const char* name;
        IdleRateGate gate;
        std::vector<std::optional<double>> rates;
        std::vector<bool> work;
    };
    // The processor gate starts after two high readings in a row, so 0.30, 0.20, 0.30 never starts
    // it, while 0.15 keeps it going once started. The network gate starts on a single 65536 and
    // ends only below 16384. An absent reading answers false for its own step even when the gate
    // is working, yet the state survives it, as the true after the gap shows.
    const std::vector<Case> cases = {
        {"processor: two readings at 25 % or more", IdleRateGate::cpu(), {0.30, 0.30}, {false, true}},
        {"processor: a reading in between resets the streak", IdleRateGate::cpu(), {0.30, 0.20, 0.30}, {false, false, false}},
        {"processor: working stays above 10 %, ends below", IdleRateGate::cpu(), {0.3, 0.3, 0.15, 0.05}, {false, true, true, false}},
        {"network: exactly high from idle works", IdleRateGate::network(), {65536.0}, {true}},
        {"network: exactly low keeps working, just below ends", IdleRateGate::network(), {70000.0, 16384.0, 16383.9}, {true, true, false}},
        {"an absent reading keeps the state and the streak", IdleRateGate::cpu(), {0.3, std::nullopt, 0.3}, {false, false, true}},
        {"an absent reading keeps a working gate working", IdleRateGate::disk(), {3e6, std::nullopt, 6e5}, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stepping changes the gate, so the test steps a copy and leaves the const table alone.
        IdleRateGate gate = c.gate;
        for (size_t i = 0; i < c.rates.size(); ++i) EXPECT_EQ(gate.step(c.rates[i]), c.work[i]) << i;
    }
}

// One policy object goes through several watches here; each start sets a new time of last work,
// from which the limit counts.
TEST(SleepWhenIdlePolicy, EndsOnlyAfterTheMinutesWithoutWork) {
    SleepWhenIdlePolicy p;
    p.start(15, 1000);
    // 15 minutes are 900 seconds, so a watch started at 1000 is due at 1900 and has one second
    // left at 1899.
    EXPECT_EQ(p.step(IdleSample{}, true, 1899).first, Decision::wait(1));
    // Reaching the limit stops the policy itself, so the next step answers off and a session
    // cannot be ended twice by one watch.
    auto [decision, reasons] = p.step(IdleSample{}, true, 1900);
    EXPECT_EQ(decision, Decision::end(15));
    EXPECT_TRUE(reasons.empty());
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.step(IdleSample{}, true, 1930).first, Decision::off());

    p.start(0, 0);
    EXPECT_EQ(p.minutes, 1) << "at least a minute";

    p.start(15, 1000);
    IdleSample agent;
    agent.agent = true;
    // Work found in a step moves the last work to that step's time, so the full 900 seconds are
    // left again.
    auto [waiting, found] = p.step(agent, true, 1500);
    EXPECT_EQ(waiting, Decision::wait(900));
    EXPECT_EQ(found, (Reasons{IdleActivityReason::agent}));

    p.noteWork(1200);
    EXPECT_EQ(p.lastWork, 1500) << "noting earlier work never moves it back";
    p.noteWork(1600);
    EXPECT_EQ(p.lastWork, 1600);

    IdleSample busy;
    busy.network = 1e9;
    // The false says that the module is off. It wins over the sample: the huge network rate is not
    // even reported as a reason.
    auto [off, none] = p.step(busy, false, 1700);
    EXPECT_EQ(off, Decision::off());
    EXPECT_TRUE(none.empty()) << "a module turned off stops at once, work or not";
    EXPECT_FALSE(p.isRunning());

    p.start(15, 0);
    EXPECT_EQ(p.step(std::nullopt, true, 899).first, Decision::wait(1)) << "no sample counts as no work";
}

// Asking for the reasons also steps the rate gates, so each call counts as one more reading. That
// is why the same sample yields the processor only on the second call.
TEST(SleepWhenIdlePolicy, NamesEveryKindOfWorkAndStepsEveryGate) {
    SleepWhenIdlePolicy p;
    p.start(15, 0);
    IdleSample s{true, true, true, 1e6, 3e6, 0.5};
    EXPECT_EQ(p.workReasons(s), (Reasons{IdleActivityReason::agent, IdleActivityReason::appJob, IdleActivityReason::media,
                                         IdleActivityReason::network, IdleActivityReason::disk}))
        << "the processor needs two readings";
    EXPECT_EQ(p.cpu.streak, 1);
    EXPECT_TRUE(p.workReasons(s).count(IdleActivityReason::cpu));
    EXPECT_EQ(rawValue(IdleActivityReason::appJob), "appJob");
    EXPECT_EQ(idleActivityReasonFromRaw("cpu"), IdleActivityReason::cpu);
    EXPECT_FALSE(idleActivityReasonFromRaw("gpu"));
}

// The total is a running sum of differences kept per interface key. A key without an earlier value
// only sets its baseline, so bytes counted before it was first seen do not appear as a burst of
// traffic.
TEST(InterfaceByteTotal, AbsorbsWrapsAndCountsNewInterfacesFromTheirNextReading) {
    struct Case {
        const char* name;
        std::vector<std::map<std::string, std::uint32_t>> readings;
        std::vector<std::uint64_t> totals;
    };
    // This is 4294967000. Going on to 200 passes the top of the 32-bit range, and the difference
    // is 296 + 200 = 496 instead of a huge or negative number.
    const std::uint32_t nearTop = std::uint32_t(4294967296ull - 296);
    // In the third case en0 adds 10, then en1 adds 5100 - 5000 = 100, giving 110. In the last one
    // en1 comes back at 50 after a reading without it and counts as new, so the 40 bytes since its
    // old value are not added.
    const std::vector<Case> cases = {
        {"the first reading gives 0, the next the bytes since", {{{"en0 in", 1000}}, {{"en0 in", 1500}}}, {0, 500}},
        {"a wrap from 296 below 2^32 to 200 adds 496", {{{"en0 in", nearTop}}, {{"en0 in", 200}}}, {0, 496}},
        {"a new interface adds nothing on its first reading",
         {{{"en0 in", 10}}, {{"en0 in", 20}, {"en1 in", 5000}}, {{"en0 in", 20}, {"en1 in", 5100}}}, {0, 10, 110}},
        {"a gone interface is forgotten", {{{"en0 in", 10}, {"en1 in", 10}}, {{"en0 in", 10}}, {{"en0 in", 10}, {"en1 in", 50}}}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceByteTotal t;
        for (size_t i = 0; i < c.readings.size(); ++i) EXPECT_EQ(t.update(c.readings[i]), c.totals[i]) << i;
    }
}

}  // namespace
