// A storm of machine events against the running application, armed with the
// lid closed: several shells drive the simulated Mac as fast as they can
// while the Shortcuts status action keeps being asked. The application must
// keep answering, settle soon after the storm, and end in the state the last
// events describe.

#include "Quillmoor/App/tests/RealAppTest.h"
#include "Platform/tests/ProcessCpu.h"

#include <atomic>
#include <random>

namespace {

class Storm : public RealAppTest {
protected:
    static std::string sim(const std::string& args) { return std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args; }

    // How long the status action took to answer, and what it said.
    static std::pair<double, std::string> askStatus() {
        const auto t0 = std::chrono::steady_clock::now();
        auto [code, text] = runCommand(std::string(program) + " --run-shortcut status");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return {seconds, code == 0 ? text : "failed (" + std::to_string(code) + "): " + text};
    }

    // Asks for the status until `span` has passed: how long each answer
    // took, and the answers that did not say armed.
    static std::pair<std::vector<double>, std::vector<std::string>> askWhileArmed(std::chrono::milliseconds span,
                                                                                  std::chrono::milliseconds pause = {}) {
        std::vector<double> waits;
        std::vector<std::string> wrong;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            auto [seconds, answer] = askStatus();
            waits.push_back(seconds);
            if (answer.find("Quillmoor is armed.") == std::string::npos) wrong.push_back(answer);
            std::this_thread::sleep_for(pause);
        }
        return {waits, wrong};
    }

    // After the storm: every answer came in time and said armed, the
    // application is idle again soon (a quarter second of almost no CPU),
    // and still says armed.
    static void expectWeathered(pid_t app, const std::vector<double>& waits, const std::vector<std::string>& wrong, double allowed,
                                double baseline, std::chrono::steady_clock::time_point stormEnded) {
        EXPECT_GE(waits.size(), 3u);
        EXPECT_LE(*std::max_element(waits.begin(), waits.end()), allowed) << "baseline " << baseline << " s";
        EXPECT_TRUE(wrong.empty()) << wrong.front();
        const bool idle = eventually(
            [&] {
                const double before = processCpuSeconds(app);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                return processCpuSeconds(app) - before < 0.025;
            },
            std::chrono::seconds(2));
        EXPECT_TRUE(idle) << "still busy "
                          << std::chrono::duration<double>(std::chrono::steady_clock::now() - stormEnded).count()
                          << " s after the storm";
        EXPECT_NE(askStatus().second.find("Quillmoor is armed."), std::string::npos);
    }
};

TEST_F(Storm, TheApplicationKeepsAnsweringThroughAStormAndEndsAsTheLastEventsSay) {
    const pid_t app = launchWithTriggersWatched();
    // What an answer costs on this machine now, the program's own start included.
    double baseline = 0;
    for (int i = 0; i < 3; ++i) baseline = std::max(baseline, askStatus().first);
    const double allowed = std::max(1.0, 3 * baseline) * pace;

    auto [code, text] = runCommand(std::string(program) + " --run-shortcut arm");
    ASSERT_EQ(code, 0) << text;
    closeLidAndStayAwake();

    std::atomic<bool> stop{false};
    std::vector<std::thread> shells;
    for (int s = 0; s < 4; ++s) {
        shells.emplace_back([&stop, s] {
            const std::string n = std::to_string(s);
            const std::vector<std::string> commands = {
                "power battery", "power ac", "battery 55", "battery 80", "charging off", "charging on",
                "display add external --id 4" + n, "display remove 4" + n, "display sleep", "display wake",
                "thermal fair", "thermal nominal", "sleep", "wake", "wifi join Home" + n, "wifi leave",
                "drive plug Storm" + n + " --no-uuid", "drive unplug Storm" + n, "app launch Editor" + n, "app quit Editor" + n,
            };
            std::mt19937 pick(static_cast<unsigned>(s));
            while (!stop) runCommand(sim(commands[pick() % commands.size()]));
        });
    }
    const auto [waits, wrong] = askWhileArmed(paced(std::chrono::seconds(8)));
    stop = true;
    for (auto& shell : shells) shell.join();

    // The last events: the charger in, cool, awake, no other display, the lid still closed.
    for (const auto& last : {"power ac", "battery 80", "charging on", "thermal nominal", "wake", "display wake"})
        runCommand(sim(last));
    for (int s = 0; s < 4; ++s) runCommand(sim("display remove 4" + std::to_string(s)));
    const auto stormEnded = std::chrono::steady_clock::now();

    expectWeathered(app, waits, wrong, allowed, baseline, stormEnded);
    // Armed for good with the lid closed, the flag set, the Mac awake.
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(eventually([&] { return awake(); }));

    // A disarm is answered in time, and nothing left over sets the flag again.
    const auto t0 = std::chrono::steady_clock::now();
    std::tie(code, text) = runCommand(std::string(program) + " --run-shortcut disarm");
    EXPECT_EQ(code, 0) << text;
    EXPECT_LE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), allowed);
    EXPECT_FALSE(flagSet());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(flagSet());
    EXPECT_EQ(kill(app, 0), 0);
}

// Six shells cycling what the Mac can cycle fastest (sleeps and wakes, Wi-Fi,
// a drive, an application) while armed: each answer comes within a second
// of what the asking program's own start costs, and the application is idle
// soon after.
TEST_F(Storm, SleepsWakesAndDeviceChangesAtFullRateNeverHoldAnAnswerPastASecond) {
    auto defaults = Preferences::Defaults::standard();
    for (const char* key : {"armOnWifiEnabled", "armWhenDriveConnectsEnabled", "armWhileAppRunsEnabled", "ejectOnSleepEnabled"})
        defaults->set(key, true);
    runCommand(sim("app install com.example.editor Editor"));
    runCommand(sim("drive plug Backup"));
    const pid_t app = launchWithTriggersWatched();
    double baseline = 0;
    for (int i = 0; i < 3; ++i) baseline = std::max(baseline, askStatus().first);
    const double allowed = (1.0 + baseline) * pace;
    auto [code, text] = runCommand(std::string(program) + " --run-shortcut arm");
    ASSERT_EQ(code, 0) << text;

    std::atomic<bool> stop{false};
    std::vector<std::thread> shells;
    for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
             {"sleep", "wake"}, {"sleep", "wake"}, {"wifi join Home", "wifi leave"}, {"wifi off", "wifi on"},
             {"drive mount Backup", "drive unmount Backup"}, {"app launch Editor", "app quit Editor"}}) {
        shells.emplace_back([&stop, pair] {
            while (!stop) {
                runCommand(sim(pair.first));
                runCommand(sim(pair.second));
            }
        });
    }
    const auto [waits, wrong] = askWhileArmed(paced(std::chrono::seconds(5)), std::chrono::milliseconds(100));
    stop = true;
    for (auto& shell : shells) shell.join();
    runCommand(sim("wake"));
    const auto stormEnded = std::chrono::steady_clock::now();

    expectWeathered(app, waits, wrong, allowed, baseline, stormEnded);
    EXPECT_TRUE(eventually([&] { return flagSet(); }));
}

}  // namespace
