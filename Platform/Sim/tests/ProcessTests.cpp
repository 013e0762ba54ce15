// The simulated Mac shared by real processes.

#include "Platform/Sim/tests/SimTestSupport.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Workspace/WorkspaceNotifications.h"

#include <condition_variable>
#include <mutex>
#include <set>

using namespace IOKit;
using namespace Sim;
using SimTest::LinePipe;
using SimTest::SimMacTest;

namespace {

// Runs child processes against one simulated Mac and checks from the parent what stays, what goes
// and what other processes hear when a child holds the machine awake, dies or watches it sleep. A
// child makes its claims or registers its observers and then sends a word through a LinePipe, so
// the parent acts on a child known to be set up. The parent next moves the lid, kills the child or
// tells it to crash, and reads state() and readTrace() for the outcome. Children that must keep
// their claims end in park(), because a process that returned would lose its connections and
// assertions.
io_connect_t openRootDomain() {
    io_service_t root = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("IOPMrootDomain"));
    io_connect_t connect = 0;
    if (IOServiceOpen(root, mach_task_self(), 0, &connect) != kIOReturnSuccess) return 0;
    return connect;
}

bool setFlag(io_connect_t connect, uint64_t value) {
    // One scalar goes in and none comes out, so the output array and its count are both null.
    return IOConnectCallScalarMethod(connect, kPMSetClamshellSleepState, &value, 1, nullptr, nullptr) == kIOReturnSuccess;
}

// Blocks the child until the parent kills it.
[[noreturn]] void park() {
    while (true) pause();
}

// A signal handler receives nothing but the signal number, so the connection has to be a global.
// It is filled in the child; the parent's own copy stays 0.
io_connect_t crashConnection = 0;

// Clears the flag first, then lets the signal end the process, so that the parent still sees a
// death by sig and not an ordinary exit.
void crashHandler(int sig) {
    (void)IOKit::IOConnectClearLidSleepFromSignalHandler(crashConnection);  // the parent reads the flag
    // The default action must be back before the signal is raised again, or the second delivery
    // would run this handler once more.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Child: sets the flag, installs the crash handler, says "armed" and
// aborts once told "crash".
std::function<int()> armThenCrashOnWord(LinePipe& ready, LinePipe& crash) {
    // The pipes are captured by reference, so they must outlive the returned function; both
    // callers keep them as locals of the test body.
    return [&ready, &crash] {
        crashConnection = openRootDomain();
        // Leaves before "armed" is sent, so a failed setup shows up as the parent's first ASSERT.
        // The handler is installed after this check and therefore never runs with a connection of
        // 0.
        if (!crashConnection || !setFlag(crashConnection, 1)) return 1;
        signal(SIGABRT, crashHandler);
        ready.send("armed");
        // Waits ten seconds at most. Without the word the child exits with 2, which makes
        // WIFSIGNALED false in the parent instead of leaving a process behind.
        if (crash.next(10000) != "crash") return 2;
        abort();
    };
}

// Another process's view of the machine: it only waits for the will-sleep message.
class WillSleepWatcher {
public:
    // True once the machine has said it will sleep, within five seconds.
    bool waitForSleep() {
        // The predicate looks at willSleep_ before it blocks, so a message that came before this
        // call is not missed and the wait returns at once.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return willSleep_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Never goes back to false, so one watcher can vouch for one sleep.
    bool willSleep_ = false;
    // Last, so that it stops delivering before the rest goes.
    KindObserver observer_{"systemPower", Executor(), [this](const Event& e) {
                               // An event without a "message" reads as 0 and is dropped, like
                               // every message other than will-sleep.
                               if (e.data.value("message", 0u) != kIOMessageSystemWillSleep) return;
                               std::lock_guard lock(mutex_);
                               willSleep_ = true;
                               changed_.notify_all();
                           }};
};

}  // namespace

// One child holds both kinds of claim, the kernel's flag and an assertion with an owner, so a
// single kill shows which of them depends on the process.
TEST_F(SimMacTest, TheFlagOutlivesAKilledProcessButItsAssertionDoesNot) {
    LinePipe ready;
    pid_t child = spawn([&] {
        io_connect_t connect = openRootDomain();
        IOPMAssertionID id = 0;
        if (!connect || !setFlag(connect, 1) ||
            IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", kIOPMAssertionLevelOn, "Quillmoor: keeping Mac awake", &id) != kIOReturnSuccess)
            return 1;
        ready.send("armed");
        // The connection is left open and the process alive, which is why the parent can count one
        // assertion and one connection below.
        park();
    });
    ASSERT_EQ(ready.next(), "armed");
    auto armed = state();
    ASSERT_TRUE(armed.lidSleepDisabled);
    ASSERT_EQ(armed.assertions.size(), 1u);
    EXPECT_EQ(armed.assertions[0].owner.process.pid, child);
    EXPECT_EQ(armed.connections.size(), 1u);

    killChild(child);
    auto after = state();
    EXPECT_TRUE(after.lidSleepDisabled) << "the kernel keeps the flag";
    EXPECT_TRUE(after.assertions.empty()) << "a dead process's assertions are released";
    EXPECT_TRUE(after.connections.empty());

    Control::setLid(LidState::closed);
    EXPECT_EQ(state().phase, PowerPhase::awake) << "the left-over flag still keeps a closed Mac awake";

    // The lid is not opened in between, so the same closed lid is judged twice: awake while the
    // flag stands, asleep once the reboot has cleared it.
    ASSERT_EQ(Control::reboot(), Control::Result::done);
    EXPECT_FALSE(state().lidSleepDisabled);
    EXPECT_EQ(state().phase, PowerPhase::asleep) << "after the reboot the closed lid sleeps the Mac";
}

TEST_F(SimMacTest, ACrashHandlerClearsTheFlagWithOneWriteAndTheClosedMacSleeps) {
    // Listens before the child exists, so the will-sleep message cannot pass unheard.
    WillSleepWatcher watcher;

    LinePipe ready;
    LinePipe crash;
    pid_t child = spawn(armThenCrashOnWord(ready, crash));
    ASSERT_EQ(ready.next(), "armed");
    Control::setLid(LidState::closed);
    // Staying awake with the lid closed proves that the flag is what holds the Mac, so the sleep
    // that follows can be put down to the clear.
    ASSERT_EQ(state().phase, PowerPhase::awake);

    crash.send("crash");
    // Comes before the next state() call: the test itself asks nothing of the machine between the
    // crash word and the sleep.
    EXPECT_TRUE(watcher.waitForSleep()) << "the kernel acts on the clear without anyone touching the machine";
    int status = 0;
    waitpid(child, &status, 0);
    // Once waitpid has reaped the child, the system may give its pid to another process, so it
    // must not stay in children_.
    std::erase(children_, child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    auto s = state();
    EXPECT_FALSE(s.lidSleepDisabled);
    EXPECT_EQ(s.phase, PowerPhase::asleep);
    bool traced = false;
    // The entry must carry the dead child's pid as well as the text and the result, so a clear
    // made by another process would not count.
    for (auto& e : readTrace())
        if (e.pid == child && e.detail.find("from a signal handler") != std::string::npos && e.result == "kIOReturnSuccess") traced = true;
    EXPECT_TRUE(traced);
}

// The clear a crash handler wrote before its process died, seen only by a
// later transaction than the one that closed the dead process's connection
// (it read the journal just before the write, and found the process gone
// just after): the kernel still performs it, as the process's own call.
TEST_F(SimMacTest, ACrashHandlersClearReadAfterItsConnectionClosedIsStillPerformed) {
    LinePipe ready;
    LinePipe crash;
    pid_t child = spawn(armThenCrashOnWord(ready, crash));
    ASSERT_EQ(ready.next(), "armed");
    const auto journal = stateDirectory() / "lid-sleep-requests";
    const auto held = stateDirectory() / "lid-sleep-requests.held";
    // The child writes through the descriptor it opened: its line lands
    // aside until the test puts the file back.
    std::filesystem::rename(journal, held);
    // Sent after the rename. The other way round, the child's line could land under the journal's
    // real name and be read too early.
    crash.send("crash");
    int status = 0;
    waitpid(child, &status, 0);
    std::erase(children_, child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The file comes back inside the transaction's body, when that transaction is already under
    // way. The state() below is then the test's first look at the machine with the line in place.
    ASSERT_TRUE(Sim::transact([&](Transaction&) { std::filesystem::rename(held, journal); }));
    auto s = state();
    EXPECT_TRUE(s.connections.empty());
    EXPECT_FALSE(s.lidSleepDisabled) << "the clear is performed";
    bool traced = false;
    for (auto& e : readTrace())
        if (e.pid == child && e.detail.find("from a signal handler") != std::string::npos && e.result == "kIOReturnSuccess") traced = true;
    EXPECT_TRUE(traced);
}

// This child never sets the lid flag, so its PreventSystemSleep assertion alone keeps the closed
// Mac awake until the kill.
TEST_F(SimMacTest, WhenTheLastHolderDiesAClosedMacSleepsAtOnce) {
    WillSleepWatcher watcher;
    LinePipe ready;
    pid_t child = spawn([&] {
        IOPMAssertionID id = 0;
        if (IOPMAssertionCreateWithProperties({{"AssertType", "PreventSystemSleep"}, {"AssertName", "render"}}, &id) != kIOReturnSuccess) return 1;
        ready.send("holding");
        park();
    });
    ASSERT_EQ(ready.next(), "holding");
    Control::setLid(LidState::closed);
    ASSERT_EQ(state().phase, PowerPhase::awake);

    killChild(child);
    EXPECT_TRUE(watcher.waitForSleep()) << "the holder's death releases its assertion without anyone touching the machine";
}

namespace {

// Child: reports the system power messages and workspace notifications it
// receives, answering will-sleep like an application does.
int observeSleep(LinePipe& out) {
    // Lives on this function's stack while the callback holds its address. That holds up because
    // park() never returns once the observers are registered.
    struct Context {
        LinePipe* out;
        io_connect_t root = 0;
    } context{&out};
    IONotificationPortRef port = nullptr;
    io_object_t notifier = 0;
    context.root = IORegisterForSystemPower(
        &context, &port,
        [](void* refcon, io_service_t, natural_t message, void* argument) {
            auto* c = static_cast<Context*>(refcon);
            if (message == kIOMessageSystemWillSleep) {
                (void)IOAllowPowerChange(c->root, reinterpret_cast<intptr_t>(argument));  // the machine's answers show it
                // Sends the message's argument as a number, which the parent compares with the
                // notificationID of the machine's last sleep.
                c->out->send("willSleep " + std::to_string(reinterpret_cast<intptr_t>(argument)));
            } else if (message == kIOMessageSystemHasPoweredOn) {
                c->out->send("hasPoweredOn");
            }
        },
        &notifier);
    if (!context.root) return 1;
    // Runs the work directly on the thread that delivers it. The port gets its queue after
    // context.root is stored, since the callback answers through c->root.
    IONotificationPortSetDispatchQueue(port, [](std::function<void()> work) { work(); });
    Workspace::NotificationObserver willSleep(Workspace::NSWorkspaceWillSleepNotification, nullptr, [&](const std::string&) { out.send("workspaceWillSleep"); });
    Workspace::NotificationObserver didWake(Workspace::NSWorkspaceDidWakeNotification, nullptr, [&](const std::string&) { out.send("workspaceDidWake"); });
    // Goes out after all three observers are registered, so a parent that has read it can sleep
    // the Mac without losing a message.
    out.send("ready");
    park();
}

}  // namespace

TEST_F(SimMacTest, ObserversInAnotherProcessSeeSleepAndWake) {
    LinePipe events;
    spawn([&] { return observeSleep(events); });
    ASSERT_EQ(events.next(), "ready");

    Control::setLid(LidState::closed);
    EXPECT_EQ(events.next(), "willSleep " + std::to_string(state().lastSleep->notificationID));
    EXPECT_EQ(events.next(), "workspaceWillSleep");
    EXPECT_EQ(state().phase, PowerPhase::asleep);

    Control::setLid(LidState::open);
    EXPECT_EQ(events.next(), "hasPoweredOn");
    EXPECT_EQ(events.next(), "workspaceDidWake");
    auto s = state();
    EXPECT_EQ(s.phase, PowerPhase::awake);
    ASSERT_TRUE(s.lastSleep);
    // The child has three observers, but just the one from IORegisterForSystemPower counts as a
    // client and owes an answer; the two workspace observers add none.
    EXPECT_EQ(s.lastSleep->clientCount, 1u);
    EXPECT_EQ(s.lastSleep->acknowledgedBy.size(), 1u) << "the observer allowed the sleep";
}

TEST_F(SimMacTest, WithTheFlagSetAClosedLidStaysAwakeAndSendsNoSleep) {
    LinePipe events;
    spawn([&] { return observeSleep(events); });
    ASSERT_EQ(events.next(), "ready");
    ASSERT_TRUE(setFlag(openRootDomain(), 1));

    Control::setLid(LidState::closed);
    EXPECT_EQ(state().phase, PowerPhase::awake);
    // The first sleep message the observer sees is the one of a later software sleep.
    Control::sleepNow();
    auto s = state();
    EXPECT_EQ(s.lastSleep->reason, "Software Sleep");
    EXPECT_EQ(events.next(), "willSleep " + std::to_string(s.lastSleep->notificationID));
}

TEST_F(SimMacTest, TwoProcessesChangingTheMachineAtOnceLoseNothing) {
    constexpr int kEach = 150;
    LinePipe done;
    LinePipe go;
    auto worker = [&](const char* name) {
        // The name is copied because the parameter of the outer lambda is gone by the time the
        // child runs; the pipes are locals of the test and may be shared by reference.
        return [&, name] {
            char c;
            // Holds the child until the parent writes. The parent's single write of "gg" has one
            // byte for each child, so both start at about the same time.
            if (read(go.fds[0], &c, 1) != 1) return 1;
            for (int i = 0; i < kEach; ++i) {
                IOPMAssertionID id = 0;
                if (IOPMAssertionCreateWithName("PreventUserIdleSystemSleep", 255, std::string(name) + std::to_string(i), &id) != kIOReturnSuccess)
                    return 1;
            }
            done.send(name);
            // Staying alive keeps this child's 150 assertions in place until the parent has
            // counted them.
            park();
        };
    };
    spawn(worker("a"));
    spawn(worker("b"));
    ASSERT_EQ(write(go.fds[1], "gg", 2), 2);
    // Waits as long as the machine keeps gaining assertions: a slow build
    // (a sanitizer's) is slow, not lost. Twenty seconds without progress is.
    std::set<std::string> finished;
    size_t seen = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (finished.size() < 2 && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(20)) {
        // Waits up to half a second for a name. An empty line means that none came, and then the
        // assertion count decides whether there was progress.
        if (auto line = done.next(500); !line.empty()) {
            finished.insert(line);
            continue;
        }
        // Compares with != and not >, so a falling count also restarts the twenty seconds. If a
        // child fails and its assertions go, the loop still ends twenty seconds after the last
        // change.
        if (size_t now = state().assertions.size(); now != seen) {
            seen = now;
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    ASSERT_EQ(finished, (std::set<std::string>{"a", "b"})) << seen << " assertions made";

    auto s = state();
    ASSERT_EQ(s.assertions.size(), size_t(2 * kEach));
    // The sets catch what the count alone would miss: if both processes were given the same id
    // once, there would be 300 assertions but 299 ids. The names run from a0 to a149 and from b0
    // to b149, so they must all differ too.
    std::set<uint32_t> ids;
    std::set<std::string> names;
    for (auto& a : s.assertions) {
        ids.insert(a.id);
        names.insert(a.properties.value("AssertName", ""));
    }
    EXPECT_EQ(ids.size(), size_t(2 * kEach));
    EXPECT_EQ(names.size(), size_t(2 * kEach));
    size_t traced = 0;
    for (auto& e : readTrace())
        if (e.call == "IOPMAssertionCreateWithName") ++traced;
    EXPECT_EQ(traced, size_t(2 * kEach));
}
