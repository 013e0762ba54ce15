// The sensor, the sampler and the driver on a simulated Mac with a virtual
// clock: one advance of 1/30 s is one sampler tick.

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Events/EventMonitor.h"
#include "Platform/HID/Hinge.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "RavoRez/LidGesture/LidAngleObserver.h"
#include "RavoRez/LidGesture/LidAngleSensor.h"
#include "RavoRez/LidGesture/LidProgressDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Sim::Hinge::ReadFault;

// Shared ground for the sensor, sampler and driver tests. Time moves only when a test advances the
// loop, so the number of samples is exact. Diagnostic lines arrive from the sampling queue and are
// therefore kept under the mutex, which the derived fixtures share.
class LidSampling : public ::testing::Test {
protected:
    static constexpr double tick = 1.0 / 30;

    // Steps one tick at a time, so a test can count samples by counting ticks.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) loop.advance(tick);
    }
    // A failed ASSERT in a helper leaves only the helper; the test that called it carries on with
    // the old angle.
    void angle(double a) { ASSERT_EQ(Sim::Hinge::setAngle(a), Sim::Control::Result::done); }
    // Posts a complete set of flags, so passing false releases the other modifiers as well as
    // Option.
    static void option(bool down) {
        Events::postFlagsChanged(down ? Events::NSEventModifierFlagOption | Events::NX_DEVICELALTKEYMASK : 0);
    }
    void note(const std::string& line) {
        std::lock_guard g(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> diag() {
        std::lock_guard g(mutex);
        return lines;
    }
    bool saw(const std::string& line) {
        auto all = diag();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    size_t traced(const std::string& call) {
        size_t n = 0;
        for (const auto& e : Sim::readTrace()) n += e.call == call;
        return n;
    }

    TempHome home;
    Dispatch::TestLoop loop;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(LidSampling, TheSensorReadsWholeDegreesAndTreatsBadReportsAsNoReading) {
    auto sensor = LidAngleSensor::open();
    ASSERT_TRUE(sensor);
    // An empty read stands for no reading. A zero angle, a short report and a failed report all
    // look the same to the caller.
    struct Case {
        double angle;
        ReadFault fault;
        std::optional<uint16_t> read;
    };
    const std::vector<Case> cases = {
        {110, ReadFault::none, 110},
        {72.6, ReadFault::none, 73},
        {0, ReadFault::none, std::nullopt},  // a zero reading is no reading
        {360, ReadFault::none, 360},
        {100, ReadFault::zeroAngle, std::nullopt},
        {100, ReadFault::shortReport, std::nullopt},
        {100, ReadFault::reportFails, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        Sim::Hinge::setReadFault(c.fault, 1);
        angle(c.angle);
        EXPECT_EQ(sensor->read(), c.read);
    }
    Sim::Hinge::setReadFault(ReadFault::none);
}

TEST_F(LidSampling, NoSensorOrAFailedOpenGivesNoSensor) {
    Sim::Hinge::setPresent(false);
    EXPECT_FALSE(LidAngleSensor::open());
    EXPECT_FALSE(LidProgressDriver::make(nullptr));
    Sim::Hinge::setPresent(true);
    // Just one failure is injected, so the second open below also shows that a failed attempt does
    // not block a later one.
    Sim::Control::injectFailure("hid.open", std::nullopt, 1);
    EXPECT_FALSE(LidAngleSensor::open());
    EXPECT_TRUE(LidAngleSensor::open());
}

TEST_F(LidSampling, AFailedReopenKeepsTheOldHandlesAndASuccessfulOneClosesDeviceFirst) {
    auto sensor = LidAngleSensor::open();
    ASSERT_TRUE(sensor);
    Sim::Control::injectFailure("hid.reopen", std::nullopt, 1);
    EXPECT_FALSE(sensor->reopen());
    EXPECT_EQ(sensor->read(), 110);
    // Clearing the trace here leaves the successful reopen as the only source of the closes
    // checked below.
    Sim::clearTrace();
    EXPECT_TRUE(sensor->reopen());
    std::vector<std::string> closes;
    for (const auto& e : Sim::readTrace())
        if (e.call.find("Close") != std::string::npos) closes.push_back(e.call);
    EXPECT_EQ(closes, (std::vector<std::string>{"IOHIDDeviceClose", "IOHIDManagerClose"}));
    EXPECT_EQ(sensor->read(), 110);
}

// Runs the sampler with a real sensor object but no driver, so read spacing, dead reads and
// timestamps can be checked apart from the gesture logic.
class Observing : public LidSampling {
protected:
    void make(std::function<int()> every = nullptr, std::function<bool()> should = nullptr) {
        std::shared_ptr<LidAngleSensor> sensor = LidAngleSensor::open();
        ASSERT_TRUE(sensor);
        observer = std::make_shared<LidAngleObserver>(sensor, 30, [this](double t, double a) {
            std::lock_guard g(mutex);
            samples.push_back({t, a});
        });
        // The hooks are in place before a test calls start(), so even the first tick uses them.
        observer->diag = [this](const std::string& l) { note(l); };
        observer->readEvery = std::move(every);
        observer->shouldSample = std::move(should);
    }
    size_t sampleCount() {
        std::lock_guard g(mutex);
        return samples.size();
    }
    // The sample callback writes into this fixture, and samples is destroyed before observer
    // because it is declared after it. The sampler must therefore be stopped first.
    void TearDown() override {
        if (observer) observer->stop();
    }
    std::shared_ptr<LidAngleObserver> observer;
    std::vector<std::pair<double, double>> samples;
};

TEST_F(Observing, ReadSpacingSkipsTicksAfterTheFirstOfAWindow) {
    for (int n : {3, 1, 0, -2}) {
        SCOPED_TRACE(n);
        samples.clear();
        make([n] { return n; });
        observer->start();
        loop.runUntilIdle();
        ticks(6);  // ticks 1 ... 7
        // The start itself gives tick 1, and six more make seven. A spacing of 3 reads on ticks 1,
        // 4 and 7; zero and negative spacings act like 1 and read on all seven.
        EXPECT_EQ(sampleCount(), n == 3 ? 3u : 7u);
        observer->stop();
    }
}

TEST_F(Observing, TimeCountsFromTheObserversCreation) {
    make();
    // The half second passes between creation and start, so a clock counted from start() would
    // give 0 for the first sample.
    loop.advance(0.5);
    observer->start();
    loop.runUntilIdle();
    ASSERT_EQ(sampleCount(), 1u);
    EXPECT_NEAR(samples[0].first, 0.5, 1e-6);
    EXPECT_EQ(samples[0].second, 110);
}

TEST_F(Observing, AFreshWindowThatReadsNothingGetsOneEarlyReopen) {
    Sim::Hinge::setReadFault(ReadFault::reportFails, 3);
    make();
    observer->start();
    loop.runUntilIdle();
    ticks(5);
    // The whole list is compared, so a second reopen or a dead-read line would fail the test too.
    EXPECT_EQ(diag(), (std::vector<std::string>{"sensor: fresh-session reopen succeeded"}));

    // Two dead reads later in a window reopen nothing.
    lines.clear();
    Sim::Hinge::setReadFault(ReadFault::reportFails, 2);
    ticks(3);
    EXPECT_TRUE(diag().empty());
}

TEST_F(Observing, ALongStreakIsReportedReopenedAndItsRecoveryLogged) {
    // Uses up the early reopen of the fresh window, so the streak below meets only the rules for
    // long streaks.
    Sim::Hinge::setReadFault(ReadFault::zeroAngle, 3);
    make();
    observer->start();
    loop.runUntilIdle();
    ticks(5);
    lines.clear();
    Sim::Hinge::setReadFault(ReadFault::shortReport, 90);
    Sim::Control::injectFailure("hid.reopen", std::nullopt, 1);
    ticks(90);
    // At 30 reads a second, 10 dead reads are 333 ms and 90 are 3000 ms. The injected failure
    // meets the reopen tried at 30.
    EXPECT_EQ(diag(), (std::vector<std::string>{"sensor: 10 dead reads (~333ms)", "sensor: reopen failed after 30 dead reads",
                                                "sensor: 90 dead reads (~3000ms); tilt gesture inactive"}));
    ticks(1);
    EXPECT_TRUE(saw("sensor: recovered after 90 dead reads"));
}

TEST_F(Observing, NineDeadReadsAreNotWorthALineAndAPauseClearsAStreak) {
    bool sampling = true;
    std::mutex m;
    make(nullptr, [&] {
        std::lock_guard g(m);
        return sampling;
    });
    observer->start();
    loop.runUntilIdle();
    ticks(5);
    Sim::Hinge::setReadFault(ReadFault::reportFails, 9);
    // Nine dead reads and one good one: the streak ends one short of the 10 that are reported, so
    // its recovery is not logged either.
    ticks(10);
    EXPECT_TRUE(diag().empty());

    Sim::Hinge::setReadFault(ReadFault::reportFails, -1);
    // Nine dead reads before the pause and eight after it would pass 10 together, so the absence
    // of a line shows that the pause cleared the count.
    ticks(9);
    {
        std::lock_guard g(m);
        sampling = false;
    }
    ticks(3);
    {
        std::lock_guard g(m);
        sampling = true;
    }
    ticks(8);  // counting starts again: 8 dead reads after the early reopen's 2
    // A new window may still log its early reopen, so only lines about dead reads are ruled out.
    for (const auto& l : diag()) EXPECT_EQ(l.find("dead reads"), std::string::npos) << l;
    Sim::Hinge::setReadFault(ReadFault::none);
}

// Runs the whole driver and records each report. Progress, activation and armed-close callbacks
// arrive on the main queue and go into plain vectors, while diag comes from the sampling queue and
// goes through note().
class Driving : public LidSampling {
protected:
    void make(bool onDemand = false) {
        driver = LidProgressDriver::make([this](double p, double a) {
            progress.push_back(p);
            angles.push_back(a);
        });
        ASSERT_TRUE(driver);
        // start() copies the hooks and this flag, so they have to be assigned before it runs.
        driver->onDemandSampling = onDemand;
        driver->diag = [this](const std::string& l) { note(l); };
        driver->onActivation = [this](bool on) { activations.push_back(on); };
        driver->onArmedClose = [this](bool on) { armedCloses.push_back(on); };
    }
    void start() {
        driver->start();
        loop.runUntilIdle();
    }
    // Option up twice, then held three times at the same angle: trusted.
    void trustOption(double at) {
        angle(at);
        option(false);
        ticks(2);
        option(true);
        ticks(3);
    }
    // Each angle is seen by one tick, so a step of more than 60 degrees is withheld until a
    // following reading confirms it.
    void samplesAt(std::initializer_list<double> as) {
        for (double a : as) {
            angle(a);
            ticks(1);
        }
    }
    void TearDown() override {
        if (driver) driver->stop();
        // Leaves the simulated key released, so a hold does not carry over into whatever runs
        // next.
        option(false);
    }
    std::shared_ptr<LidProgressDriver> driver;
    std::vector<double> progress, angles;
    std::vector<bool> activations, armedCloses;
};

TEST_F(Driving, ProgressFollowsTheLidWhenNoActivationIsNeeded) {
    make();
    driver->setRequireOptionActivation(false);
    struct Case {
        double angle;
        double frontLoad;
        double base;
    };
    // 72.5 -> 0.5; frontLoad 2 turns 0.25 (96.25 deg) into 0.5.
    // Whole degrees, in an order that keeps every step under the filter's
    // jump limit; 101 degrees is base 0.2.
    const std::vector<Case> cases = {{120, 1, 0}, {130, 1, 0}, {101, 1, 0.2}, {101, 2, std::sqrt(0.2)},
                                     {101, 0.5, 0.2}, {73, 1, 47.0 / 95}, {25, 1, 1}};
    start();
    // Progress equals base here because no activation is required. At 130 degrees the value would
    // be negative and is clamped to 0, and a frontLoad of 0.5 changes nothing because only values
    // above 1 apply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        driver->setFrontLoad(c.frontLoad);
        angle(c.angle);
        ticks(1);
        ASSERT_FALSE(progress.empty());
        EXPECT_NEAR(progress.back(), c.base, 1e-9);
    }
    // Closed now equals open, so the span is 0 and progress stays 0 instead of dividing by it.
    driver->setAngleClosed(120);
    angle(80);
    ticks(1);
    EXPECT_EQ(progress.back(), 0);  // no span
}

TEST_F(Driving, OptionAndATiltOfThreeDegreesActivates) {
    make();
    start();
    trustOption(110);
    progress.clear();
    // These are 1 and 2 degrees below the trusted baseline of 110, still short of the 3 that arm.
    samplesAt({109, 108});
    EXPECT_TRUE(activations.empty());
    samplesAt({107});
    loop.runUntilIdle();
    EXPECT_EQ(activations, std::vector<bool>{true});
    EXPECT_TRUE(driver->activated());
    EXPECT_EQ(progress.back(), 0);  // base equals the start progress
    EXPECT_TRUE(saw("gesture: armed via tilt @107deg (closed 3deg) [hid=1 ses=1]"));
    for (const auto& l : diag()) EXPECT_EQ(l.find("gesture close:"), std::string::npos) << l;  // no 4-degree record

    // From here the void follows the lid's travel after activation.
    samplesAt({90, 72});
    // The bases are 48/95 and 13/95, so the expected progress is 35/82, about 0.43.
    const double base72 = (120.0 - 72) / 95, base107 = (120.0 - 107) / 95;
    EXPECT_NEAR(progress.back(), (base72 - base107) / (1 - base107), 1e-9);
}

TEST_F(Driving, ReopeningWithoutOptionOrRestingMidWayEndsTheActivation) {
    {
        SCOPED_TRACE("reopened 15 degrees");
        make();
        start();
        trustOption(110);
        samplesAt({107, 90, 80});
        // While Option is held, reopening does not cancel. Once it is up, 94 is 14 degrees above
        // the lowest angle of 80 and still holds; 95 reaches the 15 that cancel.
        option(false);
        samplesAt({90, 94});
        EXPECT_EQ(activations, std::vector<bool>{true});
        samplesAt({95});
        loop.runUntilIdle();
        EXPECT_EQ(activations, (std::vector<bool>{true, false}));
        EXPECT_EQ(progress.back(), 0);
        driver->stop();
    }
    // Option stays down in both passes, so resting alone can end the activation. 72.5 rests at a
    // base near 0.5 and retracts. 26.9 is read as 27, base 93/95 or about 0.98, and does not;
    // being 63 degrees below 90, it is also withheld for one tick before it counts.
    for (double rest : {72.5, 26.9}) {
        SCOPED_TRACE(rest);
        activations.clear();
        make();
        start();
        trustOption(110);
        samplesAt({107, 90, rest});
        // 60 ticks are exactly 2 s, and one more keeps the result clear of rounding in the clock.
        ticks(61);  // 2 s within the tolerance
        loop.runUntilIdle();
        // Resting near closed (base above 0.97) does not retract.
        EXPECT_EQ(activations, rest == 72.5 ? (std::vector<bool>{true, false}) : std::vector<bool>{true});
        if (rest == 72.5) {
            EXPECT_EQ(progress.back(), 0);
        }
        driver->stop();
    }
}

TEST_F(Driving, OptionLetGoBeforeTheTiltCompletesIsLoggedOnce) {
    make();
    start();
    trustOption(102);
    option(false);
    // With trust kept, 102 to 99 would be the 3 degrees that arm. The sample at 100 logs the loss
    // and clears the baseline, so the one at 99 has nothing left to lose and logs nothing.
    samplesAt({100, 99});
    EXPECT_TRUE(activations.empty());
    size_t lost = 0;
    for (const auto& l : diag()) lost += l == "gesture: option lost before activation @100deg [hid=0 ses=0]";
    EXPECT_EQ(lost, 1u);
}

TEST_F(Driving, APlainCloseIsSummarisedOnlyWhenSomethingWasOdd) {
    for (bool slowGap : {false, true}) {
        SCOPED_TRACE(slowGap ? "a gap over 100 ms" : "steady");
        lines.clear();
        // The previous pass left the lid at 24, and each new driver has to start from an open lid.
        angle(110);
        make();
        start();
        // The record opens at 106 with a start of 110 and ends at 27, within 2 degrees of closed.
        // The loop stops at 24, only 3 degrees further, so no second record opens.
        for (double a = 110; a >= 24; a -= 1) {
            angle(a);
            // Three reads lost make one gap of 133 ms.
            if (a == 60 && slowGap) Sim::Hinge::setReadFault(ReadFault::reportFails, 3);
            ticks(a == 60 && slowGap ? 4 : 1);
        }
        std::vector<std::string> summaries;
        for (const auto& l : diag())
            if (l.rfind("gesture close:", 0) == 0) summaries.push_back(l);
        if (!slowGap) {
            EXPECT_TRUE(summaries.empty());
        } else {
            ASSERT_EQ(summaries.size(), 1u);
            EXPECT_EQ(summaries[0].rfind("gesture close: start=110deg end=27deg samples=", 0), 0u) << summaries[0];
            // Four ticks between good reads are 4/30 s, or 133 ms, above the 100 ms that make a
            // close worth logging.
            EXPECT_NE(summaries[0].find("maxDt=133ms option=unseen -> NO-ACTIVATION"), std::string::npos) << summaries[0];
        }
        driver->stop();
    }
}

TEST_F(Driving, CancellingSendsOpenWithNoAngleAndNoReport) {
    make();
    start();
    trustOption(110);
    samplesAt({107});
    loop.runUntilIdle();
    ASSERT_EQ(activations, std::vector<bool>{true});
    driver->cancelActivation();
    // The cancel is queued for the sampling queue and its progress for the main queue, so nothing
    // can be checked until both have run.
    loop.runUntilIdle();
    EXPECT_EQ(progress.back(), 0);
    EXPECT_TRUE(std::isnan(angles.back()));
    EXPECT_EQ(activations, std::vector<bool>{true});
    EXPECT_FALSE(driver->activated());
}

TEST_F(Driving, DisablingReportsEndsAndSendsOpenUnlessSamplingIsOnDemand) {
    make();
    start();
    trustOption(110);
    samplesAt({107});
    driver->setEnabled(false);
    // Sampling goes on while disabled when it is not on demand. This one read ends the activation
    // and sends 0 with its real angle, unlike a cancel, which sends NaN.
    samplesAt({100});
    loop.runUntilIdle();
    EXPECT_EQ(activations, (std::vector<bool>{true, false}));
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(angles.back(), 100);
    driver->stop();

    progress.clear();
    make(true);
    // Option is still held from the first half, which would normally be reason enough to read.
    // Being disabled is checked first, so no sample is taken.
    driver->setEnabled(false);
    start();
    samplesAt({100, 90});
    EXPECT_TRUE(progress.empty());
}

TEST_F(Driving, OnDemandSamplingReadsOnlyWhileSomethingCanHappen) {
    make(true);
    start();
    samplesAt({110, 100, 90});
    EXPECT_TRUE(progress.empty());  // Option up, nothing to follow
    driver->setFollowsArmedClose(true);
    samplesAt({110, 110, 110, 110, 110, 110});
    EXPECT_EQ(progress.size(), 2u);  // every third tick while watching
    // A close of 20 degrees engages the armed close.
    samplesAt({100, 95, 89});
    // The read at 100 moves 10 degrees from 110 and brings back full-rate reads for 1.5 s. Both 89
    // and 88 lie more than 20 degrees below 110, so the close engages at whichever is read first.
    angle(88);
    ticks(3);
    loop.runUntilIdle();
    EXPECT_EQ(armedCloses, std::vector<bool>{true});
    EXPECT_TRUE(saw("armed close: void following @89deg") || saw("armed close: void following @88deg"));
    driver->cancelArmedClose();
    loop.runUntilIdle();
    EXPECT_EQ(armedCloses, std::vector<bool>{true});  // no report of a cancel
    EXPECT_EQ(progress.back(), 0);
}

TEST_F(Driving, AJumpOfMoreThanSixtyDegreesWaitsForConfirmation) {
    make();
    driver->setRequireOptionActivation(false);
    start();
    samplesAt({110});
    const size_t before = progress.size();
    // 110 to 49 is 61 degrees, one over the limit, so no progress is sent. 48 then confirms the
    // jump and gives a single report; the withheld 49 is not sent afterwards.
    samplesAt({49});
    EXPECT_EQ(progress.size(), before);
    samplesAt({48});
    EXPECT_EQ(progress.size(), before + 1);
}

}  // namespace
