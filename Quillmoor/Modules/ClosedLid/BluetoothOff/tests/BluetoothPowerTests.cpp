/*
 * Runs BluetoothPowerSwitch against a scripted controller and checks what each request answers and
 * when. The switch reaches the controller through the two function pointers of a
 * BluetoothPowerBridge, and plain functions carry no state, so the fakes share one global object
 * that SetUp puts back before each fixture test. A TestLoop delivers the answers and moves time
 * on, so a test first asks, then runs the loop until its callback has stored something. The last
 * test stands apart and loads the platform's own bridge.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothPower.h"

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// A controller that shows a change only after a number of reads.
struct FakeController {
    // Atomic, since a test body reads these while the switch's polling thread may be calling the
    // fakes.
    std::atomic<int> power{1};
    // -1 means no change is pending; 0 or 1 is the state that was asked for.
    std::atomic<int> target{-1};
    std::atomic<int> readsBeforeSwitch{0};
    std::atomic<int> sets{0};
    std::atomic<int> reads{0};
    std::atomic<bool> neverSwitches{false};
};
FakeController fake;

int32_t fakeGet() {
    ++fake.reads;
    // Reads count down only while a change is pending, because the && stops before the decrement
    // otherwise. The old value is compared, so a start of 3 gives 3, 2, 1, 0 and the fourth
    // pending read switches, while a start of 0 switches at the first.
    if (fake.target >= 0 && fake.readsBeforeSwitch-- <= 0) {
        fake.power = fake.target.load();
        fake.target = -1;
    }
    return fake.power;
}
void fakeSet(int32_t on) {
    ++fake.sets;
    if (!fake.neverSwitches) fake.target = on;
}

class BluetoothPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.power = 1;
        fake.target = -1;
        fake.readsBeforeSwitch = 0;
        fake.sets = 0;
        fake.reads = 0;
        fake.neverSwitches = false;
    }
    BluetoothPowerSwitch power{BluetoothPowerBridge{&fakeGet, &fakeSet}};
    Dispatch::TestLoop loop;
};

TEST_F(BluetoothPowerTest, NothingIsCalledWhenTheControllerIsAlreadyWhereItShouldBe) {
    fake.power = 0;
    std::optional<std::pair<bool, std::optional<bool>>> off;
    power.turnOff([&](bool wasOn, std::optional<bool> nowOn) { off = {wasOn, nowOn}; });
    ASSERT_TRUE(loop.runUntil([&] { return off.has_value(); }));
    // The pair holds the state before the request and the state after it.
    EXPECT_EQ(*off, std::make_pair(false, std::optional<bool>(false)));

    fake.power = 1;
    std::optional<std::optional<bool>> on;
    power.turnOn([&](std::optional<bool> nowOn) { on = nowOn; });
    ASSERT_TRUE(loop.runUntil([&] { return on.has_value(); }));
    EXPECT_EQ(*on, std::optional<bool>(true));
    // Covers both requests above, as the count is not reset between them.
    EXPECT_EQ(fake.sets, 0);
}

TEST_F(BluetoothPowerTest, AChangeIsAnsweredAtTheFirstReadingThatShowsIt) {
    // Readings every 0.1 s: the fourth one shows the change.
    fake.readsBeforeSwitch = 3;
    const auto start = Time::awakeNanos();
    std::optional<std::pair<bool, std::optional<bool>>> off;
    std::uint64_t answeredAt = 0;
    power.turnOff([&](bool wasOn, std::optional<bool> nowOn) {
        off = {wasOn, nowOn};
        answeredAt = Time::awakeNanos();
    });
    // One reading before the change and one right after it, then one per interval.
    ASSERT_TRUE(loop.runUntil([] { return fake.reads >= 2; }));
    for (int interval = 1; interval <= 3; ++interval) {
        EXPECT_FALSE(off);
        // Reads seen so far are 2, then 3, 4 and 5 after the three intervals. The fifth is the
        // fourth since the change was asked for, so it is the one that switches.
        loop.advance(BluetoothPowerSwitch::pollInterval);
        // Should the thread not have begun its rest yet, its interval starts later.
        for (int late = 0; late < 10 && !loop.runUntil([&] { return fake.reads >= 2 + interval; }, 0.2); ++late) loop.advance(0.01);
        ASSERT_GE(fake.reads, 2 + interval);
    }
    ASSERT_TRUE(loop.runUntil([&] { return off.has_value(); }));
    EXPECT_EQ(*off, std::make_pair(true, std::optional<bool>(false)));
    // Three rests of 0.1 s lie between the request and the answer. The tolerance also limits how
    // much the 0.01 s nudges above may add in total.
    EXPECT_NEAR(static_cast<double>(answeredAt - start) / 1e9, 0.3, 0.05);
    EXPECT_EQ(fake.sets, 1);
}

TEST_F(BluetoothPowerTest, AReadAskedRightAfterAChangeIsAnsweredAfterIt) {
    std::vector<std::string> answers;
    // An empty optional does not equal false, so a missing state is recorded as "?" and fails the
    // comparison.
    power.turnOff([&](bool, std::optional<bool> nowOn) { answers.push_back(nowOn == false ? "off" : "?"); });
    power.readPower([&](std::optional<bool> on) { answers.push_back(on == false ? "read off" : "?"); });
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"off", "read off"}));
}

TEST_F(BluetoothPowerTest, AControllerThatNeverSwitchesIsAnsweredWithItsStateAfterFiveSeconds) {
    fake.neverSwitches = true;
    std::optional<std::pair<bool, std::optional<bool>>> off;
    power.turnOff([&](bool wasOn, std::optional<bool> nowOn) { off = {wasOn, nowOn}; });
    loop.runUntilIdle();
    // 48 steps of 0.1 s stop at 4.8 s, just short of the limit; the next loop adds at most 1 s
    // more.
    for (int step = 0; step < 48; ++step) loop.advance(0.1);
    loop.runUntilIdle();
    EXPECT_FALSE(off) << "still trying at 4.8 s";
    for (int step = 0; step < 10 && !off; ++step) loop.advance(0.1);
    ASSERT_TRUE(loop.runUntil([&] { return off.has_value(); }));
    // The second value is what the controller still reports, not what was asked for.
    EXPECT_EQ(*off, std::make_pair(true, std::optional<bool>(true)));
}

TEST_F(BluetoothPowerTest, WithoutTheFunctionsNothingIsTouched) {
    BluetoothPowerSwitch missing{BluetoothPowerBridge{}};
    EXPECT_FALSE(missing.powerCallsAvailable());
    std::vector<std::string> answers;
    missing.readPower([&](std::optional<bool> on) { answers.push_back(on ? "read" : "read absent"); });
    // Without the functions, turning off still answers a definite "was off, is off", whereas
    // reading and turning on answer with no state.
    missing.turnOff([&](bool wasOn, std::optional<bool> nowOn) { answers.push_back(!wasOn && nowOn == false ? "off (false, false)" : "?"); });
    missing.turnOn([&](std::optional<bool> nowOn) { answers.push_back(nowOn ? "on" : "on absent"); });
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"read absent", "off (false, false)", "on absent"}));
}

TEST(BluetoothPowerBridge, LoadsBothFunctionsOrNeither) {
    TempHome home;
    EXPECT_TRUE(BluetoothPowerBridge::load().getPower);
    IOBluetooth::setAvailable(false);
    auto absent = BluetoothPowerBridge::load();
    EXPECT_FALSE(absent.getPower || absent.setPower);
}

}  // namespace
