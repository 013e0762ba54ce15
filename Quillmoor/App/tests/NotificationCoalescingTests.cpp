// Bursts of the machine's screen and power-source notifications: one
// delivery of the latest state, one read of the machine per display query,
// and nothing piling up behind a burst.

#include "Quillmoor/Arming/Shared/NotificationCoalescer.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Quillmoor/Arming/OnlineDisplay.h"

#include "Platform/Displays/CGDisplay.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ArmingTest::ArmingFixture;

TEST(NotificationCoalescer, ABurstWaitsAsOneDeliveryAndAChangeDuringItBringsAnother) {
    std::deque<std::function<void()>> queued;
    auto coalescer = NotificationCoalescer::make([&](std::function<void()> work) { queued.push_back(std::move(work)); });
    auto displays = coalescer->channel("displays");
    auto power = coalescer->channel("powerSource");
    int displayRuns = 0, powerRuns = 0;
    for (int i = 0; i < 1000; ++i) displays([&] { ++displayRuns; });
    power([&] { ++powerRuns; });
    ASSERT_EQ(queued.size(), 2u);  // one per channel, whatever the burst
    EXPECT_EQ(coalescer->folded("displays"), 999u);

    // A notification that arrives while the handler runs may carry a change
    // the handler has already read past: it is delivered again.
    auto first = std::move(queued.front());
    queued.pop_front();
    displays([&] { ++displayRuns; });  // still waiting: folded
    queued.push_back([&, first] {
        first();
        displays([&] { ++displayRuns; });
    });
    while (!queued.empty()) {
        auto work = std::move(queued.front());
        queued.pop_front();
        work();
    }
    EXPECT_EQ(displayRuns, 2);
    EXPECT_EQ(powerRuns, 1);
    EXPECT_EQ(coalescer->folded("displays"), 1000u);
}

// Messages of one sequence that arrive while earlier ones still wait: what
// runs, in order, once the queue gets to them.
TEST(NotificationCoalescer, ASequenceKeepsItsOrderAndTheLatestOfEachKindAndDropsWhatTheyPassed) {
    struct Case {
        const char* arrive;  // "sequence:kind ..." in the order the Mac sent them
        const char* ran;
        uint64_t folded;  // of the sequence "sw"
    };
    const Case cases[] = {
        {"sw:sleep", "sw:sleep", 0},
        {"sw:sleep sw:wake", "sw:sleep sw:wake", 0},
        {"sw:sleep sw:wake sw:sleep", "sw:sleep", 2},
        {"sw:sleep sw:wake sw:sleep sw:wake", "sw:sleep sw:wake", 2},
        {"sw:sleep sw:sleep sw:sleep", "sw:sleep", 2},
        {"sw:sleep sw:screens sw:wake sw:screens", "sw:sleep sw:screens", 2},
        // Sequences of their own do not pass each other.
        {"a:mount b:mount a:unmount a:mount b:unmount", "a:mount b:mount b:unmount", 0},
    };
    for (const auto& c : cases) {
        std::deque<std::function<void()>> queued;
        auto coalescer = NotificationCoalescer::make([&](std::function<void()> work) { queued.push_back(std::move(work)); });
        std::string ran;
        std::istringstream arrive(c.arrive);
        for (std::string message; arrive >> message;) {
            const auto colon = message.find(':');
            coalescer->sequence(message.substr(0, colon), message.substr(colon + 1))([&ran, message] {
                ran += (ran.empty() ? "" : " ") + message;
            });
        }
        EXPECT_LE(queued.size(), 2u) << c.arrive;  // one delivery per sequence
        while (!queued.empty()) {
            auto work = std::move(queued.front());
            queued.pop_front();
            work();
        }
        EXPECT_EQ(ran, c.ran) << c.arrive;
        EXPECT_EQ(coalescer->folded("sw"), c.folded) << c.arrive;
    }
}

TEST(NotificationCoalescer, AMessageOfASequenceThatArrivesWhileItsHandlersRunIsDeliveredAfterThem) {
    std::deque<std::function<void()>> queued;
    auto coalescer = NotificationCoalescer::make([&](std::function<void()> work) { queued.push_back(std::move(work)); });
    auto sleep = coalescer->sequence("sw", "sleep"), wake = coalescer->sequence("sw", "wake");
    std::vector<std::string> ran;
    sleep([&] {
        ran.push_back("sleep");
        wake([&] { ran.push_back("wake"); });
        sleep([&] { ran.push_back("sleep again"); });
    });
    while (!queued.empty()) {
        auto work = std::move(queued.front());
        queued.pop_front();
        work();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"sleep", "wake", "sleep again"}));
}

class Coalescing : public ArmingFixture {};

TEST_F(Coalescing, OneDisplayQueryReadsTheMachineOnce) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sim::Control::addDisplay(Sim::Control::DisplayKind::external));
    const auto before = Sim::transactionCount();
    const auto displays = OnlineDisplay::current();
    EXPECT_EQ(Sim::transactionCount() - before, 1u);
    ASSERT_TRUE(displays);
    EXPECT_EQ(displays->size(), 4u);
    EXPECT_TRUE(OnlineDisplay::externalDisplayIn(*displays));
}

// An arm, a disarm and each lid edge read the machine once, whatever their
// steps ask: every other visit to the machine saves a change they made.
TEST_F(Coalescing, AnArmADisarmAndEachLidEdgeReadTheMachineOnce) {
    start();
    const auto readingsOf = [](const std::function<void()>& step) -> uint64_t {
        const auto begun = Sim::transactionCount(), saved = Sim::savingTransactionCount();
        step();
        return (Sim::transactionCount() - begun) - (Sim::savingTransactionCount() - saved);
    };
    const auto setArmed = [&](const ArmRequest& request) {
        delegate->withCoreTransition([&] { EXPECT_EQ(delegate->setArmed(request), StateChangeOutcome::applied); });
    };
    const auto lid = [&](Sim::LidState state, LidHardwareEvent edge) -> uint64_t {
        EXPECT_NE(Sim::Control::setLid(state), Sim::Control::Result::failed);
        return readingsOf([&] { delegate->lidStateChanged(edge); });
    };
    EXPECT_LE(readingsOf([&] { setArmed(ArmRequest::arm(ArmSessionMode::persistent, DisplayCheckPresentation::silent)); }), 1u)
        << "arm";
    ASSERT_TRUE(flagSet());
    EXPECT_LE(lid(Sim::LidState::closed, LidHardwareEvent::closed), 1u) << "lid closed";
    EXPECT_LE(lid(Sim::LidState::open, LidHardwareEvent::opened), 1u) << "lid opened";
    EXPECT_LE(readingsOf([&] { setArmed(ArmRequest::disarm(ArmEndReason::of(ArmEndReason::Case::disarmed))); }), 1u)
        << "disarm";
    EXPECT_FALSE(flagSet());
    // A one-close session ended by the lid opening: the disarm inside the edge shares its reading.
    setArmed(ArmRequest::arm(ArmSessionMode::oneClose, DisplayCheckPresentation::silent));
    EXPECT_LE(lid(Sim::LidState::closed, LidHardwareEvent::closed), 1u) << "lid closed, one close";
    EXPECT_LE(lid(Sim::LidState::open, LidHardwareEvent::opened), 1u) << "lid opened, one close";
    EXPECT_FALSE(delegate->isArmed());
}

TEST_F(Coalescing, ABurstOfDisplayChangesIsOneRescanOfTheLatestList) {
    auto coalescer = NotificationCoalescer::make([](std::function<void()> work) { Dispatch::Queue::main().async(std::move(work)); });
    std::vector<size_t> seen;
    CG::ScreenParametersObserver observer(coalescer->channel("displays"), [&] {
        const auto list = OnlineDisplay::current();
        seen.push_back(list ? list->size() : 0);
    });
    std::vector<uint32_t> added;
    for (int i = 0; i < 40; ++i) added.push_back(Sim::Control::addDisplay(Sim::Control::DisplayKind::external).value_or(0));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Sim::Control::removeDisplay(added[static_cast<size_t>(i)]), Sim::Control::Result::done);
    pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 21u);  // the built-in panel and the twenty left
    EXPECT_EQ(coalescer->folded("displays"), 59u);
}

TEST_F(Coalescing, ABurstOfPowerSourceChangesReachesTheSessionAsItsLastState) {
    start();
    size_t powerEvents = 0;
    testProbe(delegate).sessionEvents()->setReportObserver([&](const std::vector<SessionEventKind>& kinds) {
        for (const auto& k : kinds) powerEvents += k.kind == SessionEventKind::Case::powerChanged;
    });
    for (int percent = 50; percent < 90; ++percent) ASSERT_EQ(Sim::Control::setBatteryPercent(percent), Sim::Control::Result::done);
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    pump();
    EXPECT_EQ(powerEvents, 1u);
    const auto power = testProbe(delegate).sessionEvents()->snapshot().power;
    EXPECT_EQ(power.batteryPercent, std::optional<int>(89));
    EXPECT_TRUE(power.onBattery);
}

}  // namespace
