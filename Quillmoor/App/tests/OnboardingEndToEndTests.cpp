// The first-run onboarding with the real program on a fresh simulated Mac:
// keys are typed and the Option chord and the lid are worked with
// `quillmoor-sim`, as a person would.

#include "Quillmoor/App/tests/RealAppTest.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/Sim/Control.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Quillmoor/Arming/Analytics/AnalyticsClient.h"

namespace {

using namespace std::chrono_literals;

class OnboardingEndToEnd : public RealAppTest {
protected:
    void SetUp() override {
        RealAppTest::SetUp();
        firstRun_ = true;
        // What the application shows, headless too.
        setenv("QUILLMOOR_UI_PROBE", probeFile().c_str(), 1);
    }
    void TearDown() override {
        RealAppTest::TearDown();
        unsetenv("QUILLMOOR_UI_PROBE");
    }
    std::filesystem::path probeFile() const { return root_ / "ui-probe.txt"; }
    std::string probeText() const {
        std::ifstream in(probeFile());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A window of this name (its object name) is on screen.
    bool windowShown(const std::string& name) const {
        return probeText().find("\t" + name + "\t") != std::string::npos;
    }
    static std::pair<int, std::string> sim(const std::string& args) {
        return runCommand(std::string(QUILLMOOR_BINARY_DIR) + "/bin/quillmoor-sim " + args);
    }
    // Types one key and waits for the window to take it.
    void press(const std::string& key) {
        auto [status, out] = sim("press " + key);
        ASSERT_EQ(status, 0) << out;
        std::this_thread::sleep_for(paced(150ms));
    }
    static std::shared_ptr<Preferences::Defaults> prefs() { return Preferences::Defaults::standard(); }
    static bool completed() {
        return prefs()->boolForKey("onboardingCompleted");
    }
    static std::optional<bool> consent() {
        auto text = prefs()->dataForKey(AnalyticsClient::decisionKey);
        if (!text) return std::nullopt;
        const std::string json(text->begin(), text->end());
        return json.find("\"granted\":true") != std::string::npos;
    }
    // Launches and waits until this launch (the n-th of the test) is done.
    pid_t launchAndWaitForLaunch(size_t n = 1) {
        const pid_t pid = launch();
        EXPECT_TRUE(eventually([&] { return countLogged("launch") >= n; })) << logText();
        std::this_thread::sleep_for(paced(200ms));
        return pid;
    }
    void quit(pid_t pid) {
        kill(pid, SIGTERM);
        int sig = 0;
        EXPECT_EQ(waitExit(pid, sig), 0);
    }
};

TEST_F(OnboardingEndToEnd, AFirstLaunchShowsItAndCompletingItStoresThatForTheNextLaunch) {
    const pid_t first = launchAndWaitForLaunch();
    EXPECT_EQ(countLogged("onboarding gate shown"), 1u) << logText();
    EXPECT_FALSE(completed());

    press("return");  // Welcome -> consent
    press("return");  // "Share analytics"
    EXPECT_TRUE(eventually([] { return consent() == std::optional<bool>(true); })) << logText();
    press("return");  // How it works -> Option + Option

    // The Option + Option page: the real chord arms the Mac.
    ASSERT_EQ(sim("keys option-left option-right").first, 0);
    EXPECT_TRUE(eventually([] { return flagSet(); })) << logText();
    sim("keys");
    press("return");  // -> The screen goes dark

    // The screen goes dark: closing the armed Mac keeps it awake, display asleep.
    ASSERT_EQ(sim("lid close").first, 0);
    EXPECT_TRUE(eventually([] {
        auto s = Sim::snapshot();
        return s && s->lid == Sim::LidState::closed && s->displaysAsleep && s->phase == Sim::PowerPhase::awake;
    })) << logText();
    ASSERT_EQ(sim("lid open").first, 0);
    EXPECT_TRUE(eventually([] { return !flagSet(); })) << logText();

    press("return");  // -> the finale: completed as it is reached
    EXPECT_TRUE(eventually([] { return completed(); })) << logText();
    // "Done" closes the window, not the hint beside it (which never takes
    // the keyboard), and the survey that waited for the onboarding is offered.
    EXPECT_TRUE(eventually([&] { return windowShown("OnboardingWindow"); })) << probeText();
    press("return");
    EXPECT_TRUE(eventually([&] { return !windowShown("OnboardingWindow"); }, 5s)) << probeText();
    EXPECT_TRUE(eventually([] { return prefs()->boolForKey("acquisitionSurveyOffered"); }, 10s)) << logText();
    quit(first);

    launchAndWaitForLaunch(2);
    std::this_thread::sleep_for(paced(300ms));
    EXPECT_EQ(countLogged("onboarding gate shown"), 1u) << logText();
}

TEST_F(OnboardingEndToEnd, QuittingMidWayShowsItAgainFromTheStartAndKeepsTheConsentChosen) {
    const pid_t first = launchAndWaitForLaunch();
    ASSERT_EQ(countLogged("onboarding gate shown"), 1u) << logText();
    press("return");
    press("escape");  // back to Welcome
    press("return");
    // "Don't share" has no key; Escape on the consent page goes back.
    press("escape");
    press("return");
    press("return");  // shares
    EXPECT_TRUE(eventually([] { return consent() == std::optional<bool>(true); })) << logText();
    quit(first);
    EXPECT_FALSE(completed());

    const pid_t second = launchAndWaitForLaunch(2);
    EXPECT_TRUE(eventually([&] { return countLogged("onboarding gate shown") == 2; })) << logText();
    // A fresh window starts at Welcome: five presses reach the finale.
    for (int i = 0; i < 4; ++i) press("return");
    EXPECT_FALSE(completed());
    press("return");
    EXPECT_TRUE(eventually([] { return completed(); })) << logText();
    EXPECT_EQ(consent(), std::optional<bool>(true));
    quit(second);
}

TEST_F(OnboardingEndToEnd, AReturningUserSeesNoOnboarding) {
    firstRun_ = false;
    launchAndWaitForLaunch();
    std::this_thread::sleep_for(paced(300ms));
    EXPECT_EQ(countLogged("onboarding gate shown"), 0u);
}

TEST_F(OnboardingEndToEnd, TuningModeShowsOnlyItsWindow) {
    setenv("QUILLMOOR_TUNE", "1", 1);
    const pid_t pid = launch();
    unsetenv("QUILLMOOR_TUNE");
    std::this_thread::sleep_for(paced(800ms));
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_EQ(countLogged("launch"), 0u);
    EXPECT_EQ(countLogged("onboarding gate shown"), 0u);
    EXPECT_FALSE(PidFile::read());
    EXPECT_FALSE(completed());
    // In front of the others, as a Dock application.
    EXPECT_TRUE(eventually([&] {
        auto front = Workspace::frontmostApplication();
        return front && front->processIdentifier == pid && front->activationPolicy == Workspace::ActivationPolicy::regular;
    })) << sim("status").second;
}

}  // namespace
