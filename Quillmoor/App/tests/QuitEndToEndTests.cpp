// The quit with the real programs on a temporary simulated Mac, while events
// are in flight: whatever arrives once the quit sequence has begun (a
// power-source change, a lid change, a display wake, a module's trigger, an
// automation request) must not arm, re-apply the lid-sleep flag or start a
// session, and the process ends with the sequence.

#include "Quillmoor/App/tests/RealAppTest.h"

#include <fcntl.h>
#include <sys/file.h>

#include "Platform/Preferences/Preferences.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Workspace/RunningApplications.h"
#include "QuillmoorCore/PrivilegedHelper.h"

namespace {

using namespace std::chrono_literals;

class QuitEndToEnd : public RealAppTest {
protected:
    static bool fansAutomatic() {
        auto keys = Sim::SimulatedSMC::snapshot().keys;
        return keys["F0Md"].bytes.at(0) == 0 && keys["F1Md"].bytes.at(0) == 0;
    }

    // Fan Boost on, armed, the lid closed and opened again (so the helper
    // changed settings this run and the quit asks it for the session's
    // restore), the display asleep, and a chosen app for Arm While An App
    // Runs installed but not running. The helper daemon's pid.
    pid_t armedAfterALidCycle(pid_t& helper) {
        chooseRenderToArmWhileItRuns();
        defaults()->set("fanBoostEnabled", true);
        const pid_t app = launchWithTriggersWatched();
        armByLink();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([&] { return logged("fan boost: raise replied [\"engaged\", \"engaged\"]"); })) << logText();
        EXPECT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([&] { return logged("fan boost: hand-back replied [\"restored\", \"restored\"]"); })) << logText();
        EXPECT_TRUE(fansAutomatic());
        EXPECT_EQ(Sim::Control::setDisplaysAsleep(true), Sim::Control::Result::done);
        EXPECT_TRUE(eventually([&] { return logged("re-applied quillmoor flag after display sleep"); })) << logText();
        const auto job = Launchd::job(PrivilegedHelper::label(QUILLMOOR_BUNDLE_ID));
        helper = job ? job->pid : 0;
        EXPECT_GT(helper, 0);
        EXPECT_TRUE(flagSet());
        return app;
    }

    // The events at once: the charger, the display, the chosen app and the
    // automation request `request` (started as a program of its own,
    // returned to be reaped).
    std::vector<pid_t> eventsInFlight(const std::vector<std::string>& request) {
        EXPECT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
        EXPECT_EQ(Sim::Control::setDisplaysAsleep(false), Sim::Control::Result::done);
        EXPECT_TRUE(Workspace::launch({"com.example.render", "Render", "/Applications/Render.app", std::nullopt}));
        return {launch(request)};
    }

    // What the quit left: the Mac sleeps with its lid closed again, nothing
    // was owed to the journal, and after "clean exit" only the helper's
    // answer (here, that it gave none) was logged.
    void expectNothingRanAfterTheQuit(pid_t app, const std::string& moment) {
        int signal = 0;
        EXPECT_EQ(waitExit(app, signal), 0) << moment << " signal " << signal << "\n" << logText();
        EXPECT_FALSE(flagSet()) << moment << "\n" << logText();
        const std::string text = logText();
        const auto clean = text.find("] clean exit\n");
        ASSERT_NE(clean, std::string::npos) << moment << "\n" << text;
        std::vector<std::string> after;
        std::istringstream rest(text.substr(clean + std::strlen("] clean exit\n")));
        for (std::string line; std::getline(rest, line);) {
            const auto at = line.find("] ");
            line = at == std::string::npos ? line : line.substr(at + 2);
            if (line.rfind("watchdog: ", 0) != 0) after.push_back(line);  // the watchdog's own lines
        }
        EXPECT_EQ(after, std::vector<std::string>{"privileged helper: session restore on quit -> no reply"}) << moment << "\n" << text;
        EXPECT_FALSE(std::filesystem::exists(PidFile::url())) << moment;
        EXPECT_FALSE(defaults()->objectForKey("restoreJournal").has_value()) << moment << "\n" << text;
    }

    // Stops the process (as SIGSTOP does) at a moment it holds none of the
    // simulated Mac's locks: stopped inside a transaction it would freeze the
    // whole Mac, which no stopped daemon does to a real one.
    static bool stopOutsideTheMachine(pid_t pid) {
        // Every thread: one still running could take a lock after the check.
        const auto stopped = [pid] {
            std::error_code ec;
            int threads = 0;
            for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
                std::ifstream in(task.path() / "stat");
                std::string line;
                std::getline(in, line);
                const auto close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') return false;
                ++threads;
            }
            return !ec && threads > 0;
        };
        const auto free = [](const char* name) {
            const int fd = ::open((Sim::stateDirectory() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            return taken;
        };
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (kill(pid, SIGSTOP) != 0) return false;
            eventually(stopped, 1s);
            if (stopped() && free("machine.lock") && free("smc.lock")) return true;
            kill(pid, SIGCONT);
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    // Armed after a lid cycle, the helper daemon stopped and the termination
    // signal sent (to a stopped application with `appStopped`): the quit
    // waits out its 1.5 s for the helper. The application's pid.
    pid_t quitWithTheHelperStopped(bool appStopped = false) {
        const pid_t app = armedAfterALidCycle(helper_);
        if (HasFailure()) return app;
        EXPECT_TRUE(stopOutsideTheMachine(helper_));
        if (appStopped) {
            EXPECT_TRUE(stopOutsideTheMachine(app));
        }
        EXPECT_EQ(kill(app, SIGTERM), 0);
        return app;
    }

    void TearDown() override {
        if (helper_ > 0) kill(helper_, SIGCONT);
        RealAppTest::TearDown();
    }

    pid_t helper_ = 0;
    Descendants descendants_;
};

// The helper daemon stopped, so the quit waits out its 1.5 s for the
// session's restore: what is sent 0.4 s after the termination signal
// arrives while the sequence runs.
TEST_F(QuitEndToEnd, AChargerUnpluggedDuringTheSequenceLeavesTheFlagClear) {
    const pid_t app = quitWithTheHelperStopped();
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(Sim::Control::setAdapter(Sim::AdapterState::battery), Sim::Control::Result::done);
    expectNothingRanAfterTheQuit(app, "charger unplugged");
}

TEST_F(QuitEndToEnd, EveryKindOfEventDuringTheSequenceRunsNeverAfterIt) {
    const pid_t app = quitWithTheHelperStopped();
    ASSERT_FALSE(HasFailure());
    std::this_thread::sleep_for(400ms);
    // A URL would find no instance and start a new one: a Shortcuts request never does.
    const auto requests = eventsInFlight({"--run-shortcut", "arm"});
    // The lid closes: lid sleep is back, so the Mac sleeps (and the quit
    // with it) until the lid opens again.
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::closed), Sim::Control::Result::done);
    EXPECT_TRUE(eventually([] { return asleep(); })) << logText();
    ASSERT_EQ(Sim::Control::setLid(Sim::LidState::open), Sim::Control::Result::done);
    expectNothingRanAfterTheQuit(app, "every kind of event");
    for (pid_t r : requests) waitExit(r);
}

// The termination signal and the events reach a stopped application, so
// they are all waiting when it runs again: the automation URL is taken by
// the instance (it cannot start another one). A lid closed before the quit
// would hold the quit back for the screen lock; the case above closes it.
TEST_F(QuitEndToEnd, EventsQueuedWithTheSignalRunNeverAfterTheQuit) {
    const pid_t app = quitWithTheHelperStopped(true);
    ASSERT_FALSE(HasFailure());
    const auto requests = eventsInFlight({"--open-url", "quillmoor:arm"});
    std::this_thread::sleep_for(paced(300ms));  // the URL's program is connected
    ASSERT_EQ(kill(app, SIGCONT), 0);
    expectNothingRanAfterTheQuit(app, "with the signal");
    for (pid_t r : requests) waitExit(r);
}

}  // namespace
