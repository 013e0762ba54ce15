/*
 * Runs the schedule's runtime against a virtual clock, a test host that records holds, and real
 * preferences. A test stores its settings first and then calls startAt, which sets the clock,
 * builds the environment and starts the runtime. From there it moves time, calls the stored clock
 * callback, edits preferences or reports sleep and lid events, and checks the hold, its texts and
 * the log lines. The final test leaves the runtime out and checks how settings are loaded, saved
 * and migrated.
 */
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnScheduleRuntime.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AutoArm/tests/TriggerTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Preferences::Array;
using Preferences::Value;

// Builds the stored form of the hours, an array of two-number arrays. Nothing is checked here, so
// tests can also write pairs that loading must reject, such as 600 to 600.
Value pairs(std::vector<std::pair<int, int>> windows) {
    Array list;
    for (auto [s, e] : windows) {
        Array pair;
        pair.emplace_back(s);
        pair.emplace_back(e);
        list.emplace_back(std::move(pair));
    }
    return Value(std::move(list));
}

class ScheduleRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = Preferences::Defaults::standard();
        host = std::make_shared<TriggerTestHost>();
    }

    // The runtime on a virtual clock set to the wall time (UTC unless the
    // calendar says otherwise), with real main-queue timers.
    void startAt(Time::Date wall) {
        // The clock must be set before the runtime is made, so that its first evaluation already
        // sees the wanted time.
        loop.clock().setWall(wall);
        ArmOnScheduleRuntime::Environment env;
        env.defaults = defaults;
        env.isReleased = [] { return true; };
        env.now = [] { return Time::now(); };
        // Reads the fixture's calendar at each call, so a test can swap the member to stand for a
        // time zone change.
        env.calendar = [this] { return calendar; };
        env.locale = [] { return std::string("en_GB"); };
        env.schedule = [this](Time::Date at, std::function<void()> action) -> ArmOnScheduleRuntime::Cancel {
            // Counts every request, which lets tests prove that nothing was scheduled. A time
            // already past becomes a delay of zero, and 0.25 seconds are added to each delay, so a
            // boundary at 22:00 fires at 22:00:00.25. Tests therefore look half a second after a
            // boundary. The returned closure shares ownership of the timer and so keeps it alive.
            ++scheduled;
            auto timer = std::make_shared<Dispatch::Timer>(
                Dispatch::Timer::once(Dispatch::Queue::main(), std::max(at - Time::now(), 0.0) + 0.25, std::move(action)));
            return [timer] { timer->cancel(); };
        };
        env.observeClock = [this](std::function<void()> callback) -> ArmOnScheduleRuntime::Cancel {
            // The callback is just kept, for tests to call by hand. Cancelling clears it, so an
            // empty clockCallback also means that the runtime is not observing the clock.
            clockCallback = callback;
            return [this] { clockCallback = nullptr; };
        };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        runtime = ArmOnScheduleRuntime::make(host, env);
        runtime->start(false);
        loop.runUntilIdle();
    }

    Time::Date utc(int y, int mo, int d, int h, int mi = 0) const { return *Foundation::Calendar("UTC").date(y, mo, d, h) + mi * 60.0; }
    bool holds() const { return host->holds(SelfArmOwner{"armOnSchedule"}); }
    std::optional<SelfArmCondition> condition() const { return host->condition(SelfArmOwner{"armOnSchedule"}); }
    size_t count(const std::string& line) const { return size_t(std::count(lines.begin(), lines.end(), line)); }
    // Runs the loop through the time in between, so timers due on the way fire. Setting the wall
    // clock directly is a jump instead, and tests follow it with clockCallback or a wake.
    void advanceTo(Time::Date wall) { loop.advance(wall - Time::now()); }

    // Declared first, so it is constructed before the other members and before SetUp opens the
    // preferences, and destroyed last.
    TempHome home;
    Dispatch::TestLoop loop;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<TriggerTestHost> host;
    Foundation::Calendar calendar{"UTC", "en_GB"};
    std::shared_ptr<ArmOnScheduleRuntime> runtime;
    std::vector<std::string> lines;
    std::function<void()> clockCallback;
    int scheduled = 0;
};

TEST_F(ScheduleRuntime, NoHoursMeansNoPlanNoTimerAndNoHold) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    startAt(utc(2026, 3, 2, 12));
    // Switched on but without hours there is no plan, so neither a timer nor a clock observer is
    // set up.
    EXPECT_EQ(scheduled, 0);
    EXPECT_FALSE(clockCallback);
    EXPECT_FALSE(holds());
    EXPECT_TRUE(lines.empty());  // the first evaluation logs no module line
}

TEST_F(ScheduleRuntime, ANightWindowOpensAndClosesOnItsTimer) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{1320, 420}}));
    startAt(utc(2026, 3, 2, 21, 59));
    EXPECT_FALSE(holds());
    ASSERT_TRUE(clockCallback);

    // From 21:59 this reaches 21:59:59.9, just short of the start. The next half second leads to
    // 22:00:00.4, past the timer's extra quarter second.
    loop.advance(59.9);
    EXPECT_FALSE(holds()) << "never before the start";
    loop.advance(0.5);
    ASSERT_TRUE(holds());
    EXPECT_EQ(condition()->item, std::optional<std::string>("22:00 to 07:00"));
    EXPECT_EQ(condition()->armedText, std::optional<std::string>("Quillmoor armed until 07:00"));
    EXPECT_EQ(count("arm on a schedule: inside the hours"), 1u);

    advanceTo(utc(2026, 3, 3, 6, 59));
    EXPECT_TRUE(holds());
    advanceTo(utc(2026, 3, 3, 7) + 0.5);
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on a schedule: outside the hours"), 1u);
}

TEST_F(ScheduleRuntime, TheClockSetPastTheEndDropsTheHold) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 3, 2, 10));
    ASSERT_TRUE(holds());
    // A jump from 10:00 to 18:00 passes the end at 17:00. The evaluation made by the callback must
    // notice it and drop the hold.
    loop.clock().setWall(utc(2026, 3, 2, 18));
    clockCallback();
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on a schedule: the clock or time zone changed"), 1u);
    // Set back into the finished hours: they stay finished.
    loop.clock().setWall(utc(2026, 3, 2, 12));
    clockCallback();
    EXPECT_FALSE(holds());
}

TEST_F(ScheduleRuntime, ATimeZoneChangeMovesTheHours) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 6, 1, 7));  // 07:00 in UTC, 16:00 in Tokyo
    EXPECT_FALSE(holds());
    calendar = Foundation::Calendar("Asia/Tokyo", "en_GB");
    // 16:00 in Tokyo is inside 09:00 to 17:00, so the hold appears although no time has passed.
    clockCallback();
    EXPECT_TRUE(holds());
    // The timer follows the new zone: 17:00 in Tokyo is 08:00 UTC.
    advanceTo(utc(2026, 6, 1, 8) + 0.5);
    EXPECT_FALSE(holds());
}

TEST_F(ScheduleRuntime, TheTimerKeepsTheHoursAcrossADaylightSavingNight) {
    calendar = Foundation::Calendar("America/New_York", "en_GB");
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{1320, 360}}));
    startAt(utc(2026, 3, 8, 2, 59));  // Saturday 21:59 EST
    // 02:59 UTC plus 61 seconds is 22:00:01 in New York, just after the start and the timer's
    // added delay.
    loop.advance(61);
    ASSERT_TRUE(holds());
    EXPECT_EQ(condition()->armedText, std::optional<std::string>("Quillmoor armed until 06:00"));
    // 06:00 EDT, after the clocks went forward, is 10:00 UTC.
    advanceTo(utc(2026, 3, 8, 9, 59));
    EXPECT_TRUE(holds());
    advanceTo(utc(2026, 3, 8, 10) + 0.5);
    EXPECT_FALSE(holds());
}

TEST_F(ScheduleRuntime, SwitchingOffDuringTheHoursDropsTheHoldEvenForAMember) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 3, 2, 10));
    ASSERT_TRUE(holds());
    // Being listed in the host's members does not save the hold once the module is switched off.
    // The next test shows that edited hours which still cover the present do keep it.
    host->members = {SelfArmOwner{"armOnSchedule"}};
    defaults->set(ArmOnScheduleKeys::enabled, false);
    loop.runUntilIdle();
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on a schedule: module off"), 1u);
    EXPECT_FALSE(clockCallback) << "no clock observers without a plan";
}

TEST_F(ScheduleRuntime, EditedHoursKeepAMemberHoldWithNewTextsOrDropIt) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 3, 2, 10));
    host->members = {SelfArmOwner{"armOnSchedule"}};
    // 10:00 lies inside 08:00 to 20:00 as well, so the hold stays and takes the new texts. The
    // later edit to 20:00 to 21:00 leaves 10:00 outside, and the hold goes.
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{480, 1200}}));
    loop.runUntilIdle();
    ASSERT_TRUE(holds());
    EXPECT_EQ(condition()->item, std::optional<std::string>("08:00 to 20:00"));
    EXPECT_EQ(condition()->armedText, std::optional<std::string>("Quillmoor armed until 20:00"));
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{1200, 1260}}));
    loop.runUntilIdle();
    EXPECT_FALSE(holds());
}

TEST_F(ScheduleRuntime, ADarkWakeAtTheStartRaisesNoHoldUntilTheLidOpens) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{1320, 420}}));
    startAt(utc(2026, 3, 2, 21));
    runtime->willSleep(true, false, false);
    loop.clock().setWall(utc(2026, 3, 2, 22, 30));
    // The wake at 22:30 finds the hours begun and logs it, but raises no hold. Closing the lid
    // changes nothing, and opening it raises the hold without a second start of the hours.
    runtime->didWake(false);
    EXPECT_FALSE(holds());
    EXPECT_EQ(count("arm on a schedule: inside the hours"), 1u);
    runtime->lidChanged(true, false, false);
    EXPECT_FALSE(holds());
    runtime->lidChanged(false, false, false);
    EXPECT_TRUE(holds());
}

TEST_F(ScheduleRuntime, AsleepAcrossTheEndAnyWakeDropsTheHold) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{1320, 420}}));
    startAt(utc(2026, 3, 2, 23));
    ASSERT_TRUE(holds());
    runtime->willSleep(true, true, false);
    // Nine hours from 23:00 is 08:00, an hour past the end at 07:00. The same kind of wake that
    // may not raise a hold must still drop one.
    loop.sleep(9 * 3600.0);
    runtime->didWake(false);
    EXPECT_FALSE(holds());
}

TEST_F(ScheduleRuntime, AStretchWithoutEndCarriesNoArmedText) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{0, 720}, {720, 0}}));
    startAt(utc(2026, 3, 2, 10));
    ASSERT_TRUE(holds());
    // The two windows meet at noon and at midnight, so there is no end time for the text to name.
    EXPECT_FALSE(condition()->armedText);
}

TEST_F(ScheduleRuntime, AnotherModulesPreferenceCausesNoEvaluation) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 3, 2, 8));
    // Taken after the start, so just the work caused by the two writes below would show. The
    // second write stores equal hours, which must not schedule or log anything either.
    const int before = scheduled;
    const auto logged = lines.size();
    defaults->set("armOnWifiEnabled", true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));  // the same plan
    loop.runUntilIdle();
    EXPECT_EQ(scheduled, before);
    EXPECT_EQ(lines.size(), logged);
}

TEST_F(ScheduleRuntime, QuitStopsTheTimerAndObservers) {
    defaults->set(ArmOnScheduleKeys::enabled, true);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{540, 1020}}));
    startAt(utc(2026, 3, 2, 8));
    runtime->appWillQuit();
    EXPECT_FALSE(clockCallback);
    // One second past 09:00, when a timer still running would have raised the hold. The edit after
    // it moves the start to 08:20, which also covers this moment, so the final check shows that
    // preference changes are no longer acted on.
    advanceTo(utc(2026, 3, 2, 9) + 1);
    defaults->set(ArmOnScheduleKeys::windows.name, pairs({{500, 1020}}));
    loop.runUntilIdle();
    EXPECT_FALSE(holds());
}

TEST(ArmOnScheduleStorage, LoadsSavesAndMigrates) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    const Foundation::Calendar calendar("UTC", "en_US");

    // Wrong types, out-of-range, equal and repeated pairs are skipped.
    Array mixed;
    mixed.emplace_back(std::string("22:00"));
    // Takes the inner pair out of the one-element list that the helper builds.
    mixed.push_back(pairs({{1320, 420}}).get<Array>()->front());
    mixed.push_back(pairs({{600, 600}}).get<Array>()->front());
    mixed.push_back(pairs({{0, 1440}}).get<Array>()->front());
    mixed.push_back(pairs({{1320, 420}}).get<Array>()->front());
    mixed.emplace_back(Array{Value(1), Value(2), Value(3)});
    defaults->set(ArmOnScheduleKeys::windows.name, Value(mixed));
    EXPECT_EQ(ArmOnScheduleWindow::load(*defaults), (std::vector<ArmOnScheduleWindow>{{1320, 420}}));

    // Six pairs with one repeat leave five distinct ones, and saving stores the first four.
    ArmOnScheduleWindow::save({{1, 2}, {3, 4}, {1, 2}, {5, 6}, {7, 8}, {9, 10}}, *defaults);
    EXPECT_EQ(ArmOnScheduleWindow::load(*defaults).size(), 4u);
    ArmOnScheduleWindow::save({}, *defaults);
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::windows.name));

    // Neither 9 nor 0 is a weekday number, so no day is left and loading falls back to every day.
    defaults->set(ArmOnScheduleKeys::days.name, Value(Array{Value(9), Value(0)}));
    EXPECT_EQ(ArmOnScheduleDays::load(*defaults, calendar), ArmOnScheduleDays::everyDay());
    ArmOnScheduleDays::save({{6, 2, 4}}, *defaults);
    // Days are written in ascending order, whatever order they were given in.
    EXPECT_EQ(*defaults->objectForKey(ArmOnScheduleKeys::days.name), Value(Array{Value(2), Value(4), Value(6)}));
    ArmOnScheduleDays::save(ArmOnScheduleDays::everyDay(), *defaults);
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::days.name));

    // The retired keys: a pair and weekdays only.
    defaults->set(ArmOnScheduleKeys::hours.name, Value(Array{Value(1320), Value(420)}));
    defaults->set(ArmOnScheduleKeys::weekdaysOnly, true);
    // The hours become a list of one window, and the flag becomes the calendar's workdays, 2 to 6
    // here. Both retired keys are gone afterwards.
    ArmOnSchedulePlan::migrateLegacyKeys(*defaults, calendar);
    EXPECT_EQ(ArmOnScheduleWindow::load(*defaults), (std::vector<ArmOnScheduleWindow>{{1320, 420}}));
    EXPECT_EQ(*defaults->objectForKey(ArmOnScheduleKeys::days.name), Value(Array{Value(2), Value(3), Value(4), Value(5), Value(6)}));
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::hours.name));
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::weekdaysOnly.name));

    // A retired pair that is not valid leaves no hours at all.
    defaults->removeObject(ArmOnScheduleKeys::windows.name);
    // The windows key had to be removed first, because migration leaves the retired pair alone
    // while that key is stored. Loading then rejects 600 to 600, since start and end are equal,
    // and saving the empty list removes the retired key without writing a new one.
    defaults->set(ArmOnScheduleKeys::hours.name, Value(Array{Value(600), Value(600)}));
    ArmOnSchedulePlan::migrateLegacyKeys(*defaults, calendar);
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::hours.name));
    EXPECT_FALSE(defaults->objectForKey(ArmOnScheduleKeys::windows.name));
}

}  // namespace
