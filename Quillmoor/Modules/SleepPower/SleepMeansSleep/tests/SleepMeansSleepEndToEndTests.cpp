// Sleep Means Sleep with the real program and the real helper daemon on a
// temporary simulated Mac: turned on, the battery profile's Power Nap and
// wake for network access go off, never while a session runs; turned off,
// they come back, and the power adapter's profile is never touched.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Tools/Tools.h"

namespace {

class SleepMeansSleepEndToEnd : public RealAppTest {
protected:
    static std::optional<long long> value(bool battery, const std::string& key) {
        const auto s = Tools::settings();
        for (const auto& [k, v] : battery ? s.battery : s.ac)
            if (k == key) return v;
        return std::nullopt;
    }
    static bool batteryWakes(long long v) { return value(true, "powernap") == v && value(true, "womp") == v; }
    static bool adapterUntouched() { return value(false, "powernap") == 1 && value(false, "womp") == 1; }
    static void setEnabled(bool on) { Preferences::Defaults::standard()->set("sleepMeansSleepEnabled", on); }

    Descendants descendants_;
};

TEST_F(SleepMeansSleepEndToEnd, TurningItOnTurnsBatteryWakesOffAndTurningItOffBringsThemBack) {
    ASSERT_TRUE(batteryWakes(1));
    setEnabled(true);
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    EXPECT_TRUE(eventually([] { return batteryWakes(0); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("sleep means sleep: helper replied engaged"); })) << logText();
    EXPECT_TRUE(adapterUntouched());

    setEnabled(false);
    EXPECT_TRUE(eventually([] { return batteryWakes(1); })) << logText();
    EXPECT_TRUE(eventually([&] { return logged("sleep means sleep: helper replied restored"); })) << logText();
    EXPECT_TRUE(adapterUntouched());
    quitApp(app);
}

TEST_F(SleepMeansSleepEndToEnd, AChangeWaitsForTheSessionToEnd) {
    const pid_t app = launch();
    ASSERT_TRUE(eventually([&] { return logged("launch"); })) << logText();
    ASSERT_TRUE(armByLink());

    setEnabled(true);
    ASSERT_TRUE(eventually([&] { return logged("sleep means sleep: turned on"); })) << logText();
    // Armed: nothing changes yet.
    std::this_thread::sleep_for(paced(std::chrono::milliseconds(500)));
    EXPECT_TRUE(batteryWakes(1));
    EXPECT_FALSE(logged("sleep means sleep: battery Power Nap and wake for network access off")) << logText();

    const pid_t disarm = launch({"--open-url", "quillmoor:disarm"});
    EXPECT_EQ(waitExit(disarm), 0);
    EXPECT_TRUE(eventually([] { return batteryWakes(0); })) << logText();
    EXPECT_TRUE(adapterUntouched());
    quitApp(app);
}

}  // namespace
