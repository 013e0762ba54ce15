#include "Quillmoor/Modules/AutoArm/tests/ScheduleWiFiEndToEnd.h"
#include "Quillmoor/Modules/AutoArm/Schedule/ArmOnSchedulePlan.h"

namespace ScheduleWiFiEndToEndTest {

TEST_F(ScheduleWiFiEndToEnd, AScheduleWindowArmsAndEndsAcrossADaylightSavingChange) {
    // Saturday 7 March 2026, 18:00 in New York; the clocks go forward that night.
    ASSERT_TRUE(Foundation::setSystemTimeZone("America/New_York"));
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772924400)));  // 2026-03-07T23:00:00Z
    auto defaults = Preferences::Defaults::standard();
    Array night;
    night.emplace_back(Array{Value(1320), Value(360)});
    defaults->set(ArmOnScheduleKeys::windows.name, Value(night));
    defaults->set(ArmOnScheduleKeys::enabled, true);

    const pid_t app = launchWithTriggersWatched();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(flagSet());

    // The user sets the clock to 22:00:30 EST: the hours have begun.
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772938830)));  // 2026-03-08T03:00:30Z
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: the clock or time zone changed"); })) << logText();
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: inside the hours"); })) << logText();
    ASSERT_TRUE(eventually([] { return flagSet(); })) << logText();
    closeLidAndWatchItStayAwake();

    // Two seconds before 06:00 EDT, past the change to summer time: the
    // boundary timer ends the hours and the closed Mac goes to sleep.
    ASSERT_TRUE(Foundation::setSystemClock(Time::Date::fromUnix(1772963998)));  // 2026-03-08T09:59:58Z
    EXPECT_TRUE(flagSet());
    ASSERT_TRUE(eventually([&] { return logged("arm on a schedule: outside the hours"); }, 8s)) << logText();
    ASSERT_TRUE(eventually([] { return !flagSet(); })) << logText();
    ASSERT_TRUE(eventually([] { return phase() == Sim::PowerPhase::asleep; })) << logText();

    ASSERT_EQ(Sim::Control::wake(true), Sim::Control::Result::done);
    quitApp(app);
}

}  // namespace ScheduleWiFiEndToEndTest
