// The quit sequence: the pid file goes only with a confirmed flag clear, and
// a duplicate instance touches nothing shared.

#include "Quillmoor/App/Application.h"
#include "Quillmoor/App/LaunchRecovery.h"
#include "Quillmoor/App/tests/ArmingTestSupport.h"
#include "Platform/Session/LoginWindow.h"
#include "Quillmoor/Arming/ScreenLock.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "QuillmoorCore/PidFile.h"
#include "Quillmoor/App/tests/AppDelegateTestProbe.h"

#include <cxxabi.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Runs the quit and launch sequences inside the test process and judges them by what they leave
// behind: the simulated lid-sleep flag, the pid file, the log and the posted notifications. An
// exit handler stands in for the real exit, so Application::terminate returns and the test can go
// on checking. Tests of the quit's inner order call applicationWillTerminate directly, and the
// crash test forks a child that really dies. The launch tests use a second fixture that starts
// nothing, because faults must be injected before the launch core runs.
class Termination : public ArmingTest::ArmingFixture {
public:
    void SetUp() override {
        ArmingFixture::SetUp();
        start();
        Application::setDelegate(delegate);
        Application::setExitHandler([this] { ++exits; });
        ASSERT_TRUE(PidFile::write(::getpid(), "/somewhere/Quillmoor"));
    }
    // The exit handler captures this fixture, so it is dropped first. Injected failures are
    // cleared before the base tear-down, which would otherwise run against a machine that still
    // refuses calls.
    void TearDown() override {
        Application::setExitHandler(nullptr);
        Application::setDelegate(nullptr);
        Sim::Control::clearFailures();
        ArmingFixture::TearDown();
    }
    int exits = 0;
};

TEST_F(Termination, CleanQuitClearsTheFlagThenRemovesThePidFile) {
    arm();
    ASSERT_TRUE(flagSet());
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(flagSet());
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("clean exit"));
    // a second request while quitting does nothing more
    Application::terminate();
    EXPECT_EQ(exits, 1);
}

TEST_F(Termination, UnconfirmedClearKeepsThePidFileForTheNextLaunch) {
    arm();
    // Both the clear and the opening of the root domain fail, so the flag is still set when the
    // exit handler runs. The pid file has to stay with it, as the sign that a restore is owed.
    inject("lidSleep.clear");
    inject("rootDomain.open");
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"));
    EXPECT_FALSE(logged("clean exit"));
    EXPECT_GE(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 1u);
}

// A crash is never left standing as a clean exit: the crash handler logs it
// and, when the quit sequence had already removed the pid file, puts the file
// back, so the watchdog reads the exit as unclean and relaunches.
TEST_F(Termination, ACrashIsLoggedAsOneAndLeavesThePidFileForTheWatchdog) {
    // The two cases differ in whether the pid file is still there at the crash. The log line
    // mentions putting it back only when the quit sequence had removed it.
    struct Case {
        bool afterTheQuitSequence;
        const char* line;
    };
    for (const Case c : {Case{true, "crash (signal 11): not a clean exit; pid file put back for the watchdog"},
                         Case{false, "crash (signal 11): not a clean exit"}}) {
        // Prepared here: the child makes only the calls a crash handler may.
        prepareCrashRecord(4242, "/somewhere/Quillmoor");
        // The same pid and path as the prepared record. 4242 is not the child's own pid, so
        // reading it back after the crash shows that the handler wrote the prepared record.
        ASSERT_TRUE(PidFile::write(4242, "/somewhere/Quillmoor"));
        // Imitates a quit that got to its end, with the file gone and a clean exit logged, before
        // the crash comes.
        if (c.afterTheQuitSequence) {
            PidFile::remove();
            DiagnosticLog::log("clean exit");
        }
        // The crash happens in a child, so this process survives to read the log and the pid file
        // it leaves.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGSEGV, crashSignalHandler);
            ::raise(SIGSEGV);
            // Reached only if the signal did not end the child. The exit status then fails the
            // check below, and _exit keeps the child from running the parent's tests or exit
            // handlers.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The handler must still let the signal kill the process; a handler that exited normally
        // would hide the crash from whoever waits on it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        EXPECT_EQ(PidFile::read(), (PidFileRecord{4242, "/somewhere/Quillmoor"})) << c.line;
        EXPECT_TRUE(logged(c.line)) << logText();
        PidFile::remove();
    }
}

TEST_F(Termination, DuplicateInstanceLeavesSharedStateAlone) {
    arm();
    testProbe(delegate).isDuplicateInstance() = true;
    Application::terminate();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(flagSet());
    EXPECT_TRUE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("duplicate-instance exit (shared state untouched)"));
    // Put back so that the disarm below acts as the owning instance and clears the flag this quit
    // left set.
    testProbe(delegate).isDuplicateInstance() = false;
    disarm();
}

// The runtime's class name, as the launch's list names it.
std::string runtimeName(const ModuleRuntime& runtime) {
    int status = 0;
    // The demangler allocates the returned text with malloc, so it is freed here; on failure it is
    // null, which free accepts, and the mangled name is used instead. The typeid of a reference to
    // a polymorphic object gives the class actually made, not ModuleRuntime.
    char* name = abi::__cxa_demangle(typeid(runtime).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(runtime).name();
    std::free(name);
    return text;
}

TEST_F(Termination, TheLaunchMakesEveryRuntimeInTheListsOrder) {
    delegate->installModuleHub();
    std::vector<std::string> names, listed;
    for (const auto& runtime : delegate->moduleHostRole().moduleHub()->runtimes()) names.push_back(runtimeName(*runtime));
    for (const auto& runtime : makeModuleRuntimes({})) listed.push_back(runtimeName(*runtime));
    // Compares whole lists, so a runtime that is missing, added or moved fails as well.
    EXPECT_EQ(names, listed);
    // At the launch core's hub step the user's switch starts before Low Power
    // While Closed hands back what the last run owes.
    const auto placeOf = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(placeOf("CapsLockRuntime"), placeOf("LowPowerWhileClosedRuntime"));
}

// A runtime that logs its quit hooks, and whether lid sleep is back by the
// step that follows its restore. It joins every kind of step, so it hears the
// helper hand-back too.
class QuitHook final : public ModuleRuntime {
    // Reads the simulated machine directly; without a snapshot the flag counts as not set.
    static bool flagSet() {
        const auto machine = Sim::snapshot();
        return machine && machine->lidSleepDisabled;
    }

public:
    explicit QuitHook(std::string name) : name_(std::move(name)) {}
    void quitStep(QuitStep& step) override {
        if (step.phase == QuitStep::Phase::helperHandBack) {
            DiagnosticLog::log("helper hand back " + name_);
            return;
        }
        // The suffix makes the line differ from the one the order test looks for, so a restore
        // that comes too late fails there.
        DiagnosticLog::log("after lid sleep restore " + name_ + (flagSet() ? " (flag still set)" : ""));
    }
    void appWillQuit() override { DiagnosticLog::log("quit hook " + name_); }

private:
    std::string name_;
};

TEST_F(Termination, AQuitDuringAClosedLidPrivacyCycleLocksTheScreenThenHandsEachRuntimeBackInOrder) {
    arm();
    testProbe(delegate).moduleHub() = loggingHub({std::make_shared<QuitHook>("first"), std::make_shared<QuitHook>("second"),
                                      std::make_shared<QuitHook>("third")});
    // Puts the policy in the middle of a cycle without playing the lid events that lead to it.
    testProbe(delegate).lidReopenLockPolicy() = {LidReopenLockPolicy::Phase::lidClosed, false};
    ASSERT_FALSE(isScreenLocked());
    delegate->applicationWillTerminate();
    EXPECT_TRUE(isScreenLocked()) << "the Lock Screen request reached the login window";
    EXPECT_FALSE(flagSet());
    // The steps' lines in the quit sequence's order.
    const std::vector<std::string> order = {
        "clean termination during closed-lid privacy cycle; requesting Lock Screen",
        "quit: native Lock Screen request sent to loginwindow",
        "after lid sleep restore first",
        "after lid sleep restore second",
        "after lid sleep restore third",
        // appWillQuit is the last call a runtime receives.
        "helper hand back first",
        "helper hand back second",
        "helper hand back third",
        "quit hook first",
        "quit hook second",
        "quit hook third",
        "clean exit",
    };
    const std::string text = logText();
    size_t at = 0;
    for (const auto& line : order) {
        // The bracket and the newline pin the whole message: "after lid sleep restore first (flag
        // still set)" does not match "after lid sleep restore first". Each search starts at the
        // line found before, so other lines may stand between but the order must hold.
        const auto found = text.find("] " + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found;
    }
}

TEST_F(Termination, NoLockScreenRequestWhenTheScreenIsLockedOrNoCycleRuns) {
    // Each pass takes away one of the two conditions for the request: first the cycle runs but the
    // screen is locked, then the screen is unlocked but no cycle runs.
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked already" : "no privacy cycle");
        Session::setScreenLocked(locked);
        if (locked) testProbe(delegate).lidReopenLockPolicy() = {LidReopenLockPolicy::Phase::lidClosed, false};
        else testProbe(delegate).lidReopenLockPolicy() = {};
        std::error_code ec;
        // Each pass starts with no log, so it sees only its own lines. The error code keeps a
        // missing file from throwing.
        std::filesystem::remove(DiagnosticLog::logFile(), ec);
        delegate->applicationWillTerminate();
        EXPECT_FALSE(logged("clean termination during closed-lid privacy cycle; requesting Lock Screen")) << logText();
        EXPECT_EQ(isScreenLocked(), locked);
    }
}

// Has no set-up of its own, so each test makes the delegate and chooses the faults and the exit
// handler before running the launch core.
class LaunchWithoutRootDomain : public ArmingTest::ArmingFixture {
public:
    void TearDown() override {
        Application::setExitHandler(nullptr);
        Application::setDelegate(nullptr);
        Sim::Control::clearFailures();
        ArmingFixture::TearDown();
    }
};

TEST_F(LaunchWithoutRootDomain, SaysQuillmoorCouldNotStartAndPromisesNoRetry) {
    inject("rootDomain.open");
    delegate = AppDelegate::make();
    Application::setDelegate(delegate);
    int exits = 0;
    Application::setExitHandler([&] { ++exits; });
    delegate->runLaunchCore();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(logged("launch ABORTED: could not open IOPMrootDomain connection"));
    EXPECT_EQ(center->count("com.orvane.quillmoor.launchFailed"), 1u);
    EXPECT_EQ(center->count("com.orvane.quillmoor.kernelRestoreFailed"), 0u) << "nothing retries after the process exits";
    // The connection is opened before the step that writes the pid file, as the order test below
    // lists, so an abort here leaves none and the log must not claim that one was kept.
    EXPECT_FALSE(std::filesystem::exists(PidFile::url()));
    EXPECT_TRUE(logged("exit with kernel flag clear FAILED; no pid file was written")) << logText();
    EXPECT_FALSE(logged("exit with kernel flag clear FAILED; pid recovery marker intentionally preserved"));
}

using LaunchCore = LaunchWithoutRootDomain;

TEST_F(LaunchCore, RunsItsStepsInTheirFixedOrder) {
    StatusMenuTest::ensureQtApp();
    delegate = AppDelegate::make();
    Application::setDelegate(delegate);
    Application::setExitHandler([] {});
    delegate->runLaunchCore();
    // Compared as a whole, so a step added, removed or moved in the launch core must be changed
    // here too.
    const std::vector<std::string> expected = {
        "checkPreviousRun",
        "launchRecovery",
        "startUpdater",
        "openKernelFlagController",
        "startSystemPowerObserver",
        "startThermalObservation",
        "startPreferenceFeatures",
        "startWorkspaceObservers",
        "installTerminationSignalHandlers",
        "writePidFile",
        "consumeSignalEndedSessionMarker",
        "registerRelaunchAgent",
        "startPowerSourceAndLidObservers",
        "startHotKey",
        "startLidGesture",
        "initialExplicitDisarm",
        "snapshotRestoreJournal",
        "moduleHubCoreStarted",
        "hookHelperClient",
        "startAlwaysOnSelfArm",
        "startModuleHub",
        "drainPendingAutomationRequests",
    };
    EXPECT_EQ(testProbe(delegate).launchSteps(), expected);
    EXPECT_TRUE(logged("launch")) << logText();
    // Runs what the launch left queued while the delegate still exists.
    pump();
}

}  // namespace
