/*
 * Runs the relaunch agent controller against FakeLaunchd, which plays both the service-management
 * framework and launchctl, and checks the live launchctl runner separately at the end. The fake
 * keeps the registration status and the running process as separate facts, and the tests steer
 * whether a registration or a kickstart really starts anything. Results are read from counters,
 * log lines and user notices. Sleeping just moves the fake's clock, and background work runs at
 * once unless a test holds it back, so the controller's polling takes no real waiting.
 */
#include "Quillmoor/ModuleFramework/Helper/RelaunchAgentController.h"

#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Tools/Tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using ServiceManagement::Status;

// The service-management framework and launchctl as the controller sees
// them: a status, registrations that may or may not start the agent.
struct FakeLaunchd {
    Status status = Status::notRegistered;
    bool running = false;
    bool adHoc = false;
    int registrations = 0;
    int unregistrations = 0;
    int kickstarts = 0;
    bool kickstartStarts = false;
    // Gets the number of the registration, counted from 1, and decides whether the agent comes up.
    // A registration can therefore succeed and still leave nothing running.
    std::function<bool(int registration)> registrationStarts = [](int) { return true; };
    std::optional<std::string> registrationError;
    double clock = 0;
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    // Runs the registration's background work (at once by default).
    std::function<void(std::function<void()>)> inBackground = [](std::function<void()> w) { w(); };

    // The callbacks capture this fake, so it has to outlive the controller. They read its fields
    // when called, so a test may change them after the controller is built.
    RelaunchAgentController controller() {
        RelaunchAgentController::Environment env;
        env.bundleIdentifier = [] { return std::optional<std::string>("com.orvane.quillmoor"); };
        env.status = [this](const std::string& plist) {
            EXPECT_EQ(plist, "com.orvane.quillmoor.agent.plist");
            return status;
        };
        env.registerService = [this](const std::string&) -> std::optional<std::string> {
            ++registrations;
            // A refused registration is counted but changes neither status nor running.
            if (registrationError) return registrationError;
            status = Status::enabled;
            running = registrationStarts(registrations);
            return std::nullopt;
        };
        env.unregisterService = [this](const std::string&) {
            ++unregistrations;
            status = Status::notRegistered;
            running = false;
        };
        env.runLaunchctl = [this](const std::vector<std::string>& a) {
            EXPECT_EQ(a.at(1), "gui/501/com.orvane.quillmoor.agent");
            if (a[0] == "kickstart") {
                // Kickstart reports exit status 0 whether or not anything started, so its effect
                // shows only in a later print.
                ++kickstarts;
                if (kickstartStarts) running = true;
                return RelaunchAgentController::LaunchctlRun{0, ""};
            }
            // This also exits with 0 either way; the pid line is what tells a running agent from
            // one that is merely registered.
            return RelaunchAgentController::LaunchctlRun{0, running ? "gui/501/x = {\n\tstate = running\n\tpid = 4242\n}\n" : "gui/501/x = {\n}\n"};
        };
        env.isAdHocSigned = [this] { return adHoc; };
        // Moves the clock that uptime reads, which is what lets a polling loop reach its deadline.
        env.sleep = [this](double s) { clock += s; };
        env.uptime = [this] { return clock; };
        env.log = [this](const std::string& l) { lines.push_back(l); };
        env.localized = [](const std::string& k) { return k; };
        env.inBackground = [this](std::function<void()> w) { inBackground(std::move(w)); };
        env.onMain = [](std::function<void()> w) { w(); };
        env.uid = 501;
        return RelaunchAgentController([this](const std::string& n) { notices.push_back(n); }, env);
    }
    // The controller is a temporary and gone when run() returns. With inBackground at its default,
    // the registration has finished by then.
    void run() { controller().register_(); }
};

}  // namespace

// The key must open its line, after optional blanks, and be followed by a number: ppid and x pid
// fail the first rule, a missing or lettered value the second. A closing newline is not required,
// and earlier lines may hold anything.
TEST(RelaunchAgent, RecognisesARunningInstanceInLaunchctlPrint) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"\tpid = 12\n", true},   {"pid = 7", true},        {"  state = running\n    pid = 99\n", true},
        {"\tpid =\n", false},     {"\tppid = 12\n", false}, {"", false},
        {"x pid = 3\n", false},  {"\tpid = x\n", false}, {"state = running\n\n\n pid = 5", true},
        // Long runs of blanks are read in one pass, not by recursion.
        {std::string(30000, ' '), false},
        {std::string(30000, ' ') + "pid = 8\n", true},
        {std::string(30000, ' ') + "\n" + std::string(30000, '\t') + "pid =\n", false},
    };
    for (const auto& [text, shows] : cases) EXPECT_EQ(RelaunchAgentController::showsPid(text), shows) << text.substr(0, 40);
}

TEST(RelaunchAgent, OutcomesByStatus) {
    struct Case {
        Status status;
        bool running;
        std::vector<std::string> lines;
        std::vector<std::string> notices;
    };
    // A status of notFound is treated like notRegistered and leads to a registration. Awaiting
    // approval is the one case here that also shows the user a notice.
    const std::vector<Case> cases{
        {Status::enabled, true, {"relaunch agent: watchdog running"}, {}},
        {Status::notRegistered, false, {"relaunch agent: registered, watchdog running (com.orvane.quillmoor.agent)"}, {}},
        {Status::notFound, false, {"relaunch agent: registered, watchdog running (com.orvane.quillmoor.agent)"}, {}},
        {Status::requiresApproval, false,
         {"relaunch agent: awaiting approval in System Settings > Login Items; running without relaunch protection"},
         {"Allow Quillmoor in System Settings > General > Login Items to enable forced-crash recovery."}},
    };
    for (const auto& c : cases) {
        FakeLaunchd f;
        f.status = c.status;
        f.running = c.running;
        f.run();
        EXPECT_EQ(f.lines, c.lines) << static_cast<int>(c.status);
        EXPECT_EQ(f.notices, c.notices) << static_cast<int>(c.status);
    }
}

TEST(RelaunchAgent, ReRegistersWhenTheKickstartSpawnsNothing) {
    FakeLaunchd f;
    f.status = Status::enabled;
    // The first registration starts nothing and the second does, so the run passes through a
    // fruitless kickstart, a fruitless registration and a successful one, with a line for each.
    f.registrationStarts = [](int n) { return n == 2; };
    f.run();
    EXPECT_EQ(f.kickstarts, 1);
    EXPECT_EQ(f.lines, (std::vector<std::string>{
                           "relaunch agent: watchdog did not spawn after kickstart; re-registering against the current bundle",
                           "relaunch agent: registered (com.orvane.quillmoor.agent) but watchdog did not spawn",
                           "relaunch agent: registered, watchdog running (com.orvane.quillmoor.agent)",
                       }));
    EXPECT_TRUE(f.notices.empty());

    FakeLaunchd never;
    never.status = Status::enabled;
    // Here each registration is refused outright. Both attempts are used up, unregistrations
    // reaches 2, and the user gets a single notice at the end.
    never.registrationError = "Operation not permitted";
    never.run();
    EXPECT_EQ(never.unregistrations, 2);
    EXPECT_EQ(never.lines.back(),
              "relaunch agent: re-registration did not yield a running watchdog; running without relaunch protection");
    EXPECT_THAT(never.lines, ::testing::Contains("relaunch agent: registration failed: Operation not permitted"));
    EXPECT_EQ(never.notices, std::vector<std::string>{"The background relaunch agent could not start."});
    // Each confirmation polled for its 3 s, plus the pauses of 1 s and 2 s.
    EXPECT_GE(never.clock, 3.0 + 1.0 + 2.0);
}

TEST(RelaunchAgent, AdHocBuildsRunWithoutProtectionSilently) {
    for (Status status : {Status::notRegistered, Status::enabled}) {
        FakeLaunchd f;
        f.adHoc = true;
        f.status = status;
        f.run();
        EXPECT_EQ(f.registrations, 0);
        // An agent still enabled from before is taken out, while for an unregistered one there is
        // nothing to remove.
        EXPECT_EQ(f.unregistrations, status == Status::enabled ? 1 : 0);
        EXPECT_EQ(f.lines, std::vector<std::string>{
                               "relaunch agent: ad-hoc signed build (BTM cannot validate the helper); running without relaunch protection"});
        EXPECT_TRUE(f.notices.empty());
    }
}

TEST(RelaunchAgent, TheBackgroundRegistrationOutlivesTheControllerThatStartedIt) {
    FakeLaunchd launchd;
    std::function<void()> later;
    // Holds the work back so that it can run after the controller's scope has closed.
    launchd.inBackground = [&](std::function<void()> w) { later = std::move(w); };
    {
        auto controller = std::make_shared<RelaunchAgentController>(launchd.controller());
        controller->register_();
    }
    // The launch's controller is gone; its registration still runs whole.
    ASSERT_TRUE(later);
    // The controller is destroyed by now, so the work must carry what it needs itself; the fake
    // behind the callbacks is still alive.
    later();
    EXPECT_EQ(launchd.registrations, 1);
    EXPECT_THAT(launchd.lines, ::testing::Contains("relaunch agent: registered, watchdog running (com.orvane.quillmoor.agent)"));
}

// A watchdog that was running and is gone (killed, or stood down) is
// registered again; one that never ran after the launch's registration is
// left to the launch's notice.
TEST(RelaunchAgent, AWatchdogThatIsGoneIsRegisteredAgain) {
    FakeLaunchd f;
    f.kickstartStarts = true;
    auto controller = f.controller();
    controller.ensureRunning();  // nothing registered yet: nothing to follow
    EXPECT_EQ(f.registrations, 0);
    controller.register_();
    ASSERT_TRUE(f.running);
    f.lines.clear();
    controller.ensureRunning();  // still running: nothing happens
    EXPECT_TRUE(f.lines.empty());

    // Only the process is gone. The status stays enabled, so a kickstart is tried, and with
    // kickstartStarts set it brings the watchdog back.
    f.running = false;  // killed
    controller.ensureRunning();
    EXPECT_TRUE(f.running);
    EXPECT_EQ(f.kickstarts, 1);
    EXPECT_EQ(f.lines, (std::vector<std::string>{"relaunch agent: watchdog is no longer running; registering it again",
                                                 "relaunch agent: watchdog running"}));

    // When the registration cannot bring it back, one notice, and no more tries.
    f.running = false;
    // With kickstart and registration both failing, the controller gives its notice and stops
    // following the agent; the unchanged kickstart count below shows that the next call tries
    // nothing.
    f.kickstartStarts = false;
    f.registrationError = "Operation not permitted";
    controller.ensureRunning();
    EXPECT_EQ(f.notices, std::vector<std::string>{"The background relaunch agent could not start."});
    const auto tries = f.kickstarts;
    controller.ensureRunning();
    EXPECT_EQ(f.kickstarts, tries);
    EXPECT_EQ(f.notices.size(), 1u);

    // A launch that never got it running (awaiting approval) is not followed.
    FakeLaunchd pending;
    pending.status = Status::requiresApproval;
    auto waiting = pending.controller();
    waiting.register_();
    // Adds no line to the one from register_() and no kickstart, so the approval notice is not
    // followed by a second complaint.
    waiting.ensureRunning();
    EXPECT_EQ(pending.lines.size(), 1u);
    EXPECT_EQ(pending.kickstarts, 0);
}

// While one check runs in the background, another starts nothing.
TEST(RelaunchAgent, OneCheckAtATime) {
    FakeLaunchd f;
    f.kickstartStarts = true;
    auto controller = f.controller();
    controller.register_();
    std::vector<std::function<void()>> queued;
    // Swapped in after the launch's registration, which therefore ran at once; the checks that
    // follow are queued instead.
    f.inBackground = [&](std::function<void()> w) { queued.push_back(std::move(w)); };
    f.running = false;
    controller.ensureRunning();
    controller.ensureRunning();
    ASSERT_EQ(queued.size(), 1u);
    queued.front()();
    // The kickstart has the watchdog running again, yet a check is still queued: whether it is
    // alive is found out inside the background work.
    controller.ensureRunning();  // the first is done: a new check may start
    EXPECT_EQ(queued.size(), 2u);
}

// The live launchctl runs through the platform's tool runner: a launchctl
// that hangs is ended at the deadline and reads as one that could not run.
class RelaunchAgentLaunchctl : public SimTest::SimMacTest {};

TEST_F(RelaunchAgentLaunchctl, AHungRunEndsAtTheDeadlineAndReadsAsNotRun) {
    struct Row {
        const char* name;
        Tools::Fault fault;
        int status;
        std::string output;
    };
    // An exit status of 3 is still an answer, and its output is kept. The first hanging run has a
    // pid line to print, but its output must come back empty, or a run that was cut off could be
    // read as a running watchdog.
    const std::vector<Row> rows = {
        {"answers", {.exitStatus = 3, .stdoutText = "state = waiting\n"}, 3, "state = waiting\n"},
        {"hangs", {.hang = true, .stdoutText = "pid = 12\n"}, -1, ""},
        {"hangs through termination", {.hang = true, .ignoreTerminate = true}, -1, ""},
        {"not installed", {.missing = true}, -1, ""},
    };
    // The deadline is half a second, which keeps the hanging rows short.
    const auto env = RelaunchAgentController::Environment::live(0.5);
    for (const auto& row : rows) {
        // If the fault could not be set, the row would exercise an ordinary launchctl run, so the
        // test stops here.
        ASSERT_EQ(Tools::setFault("launchctl", row.fault), Sim::Control::Result::done) << row.name;
        const auto start = std::chrono::steady_clock::now();
        const auto run = env.runLaunchctl({"print", "gui/501/com.orvane.quillmoor.agent"});
        EXPECT_EQ(run.status, row.status) << row.name;
        EXPECT_EQ(run.output, row.output) << row.name;
        // Measured in real time. The bound of 20 s is far looser than the 0.5 s deadline, to allow
        // for slow machines while still showing a run that drags on.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0) << row.name;
        // Removes the fault so that the next row starts from an undisturbed launchctl.
        ASSERT_EQ(Tools::clearFault("launchctl"), Sim::Control::Result::done);
    }
}
