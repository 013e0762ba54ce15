/*
 * Drives the module's runtime with everything around it under the test's control. SetUp() builds
 * the parts, started() joins them and starts the runtime, and the test then feeds it agent
 * updates, time, wakes and settings. Calls to the helper queue up in the driver until answer()
 * hands back a reply, while session starts and ends pass through the host to both the controller
 * and the runtime. The environment's lambdas read the fixture's fields when called, so a new
 * lidClosed, limits or clock value counts at the next read. Log lines and recorded calls are what
 * the tests check.
 */
#pragma once

// The runtime with a fake helper driver, a host whose self-arm controller is
// real, virtual timers and a clock the test moves.

#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetRuntime.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/ModuleHost.h"
#include "Quillmoor/ModuleFramework/SelfArmController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace SleepUntilResetTest {

using Call = SleepUntilResetWakeState::Call;
using R = HelperWakeResult;

// Replies wait until the test answers them, as the daemon's do.
struct FakeWakeDriver final : SleepUntilResetWaking {
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
    std::vector<std::string> calls;
    std::deque<std::pair<Call, Reply>> pending;
    // The reply to the cancel made at quit, which returns at once and so never enters pending. A
    // test sets std::nullopt to play a helper that does not answer.
    SleepUntilResetWakeReply quitReply = R::cancelled;
    bool listed = false;
    bool connectionHeld = false;

    HelperRegistrationStatus registrationStatus() const override { return status; }
    void requireHelper() override {
        listed = true;
        calls.push_back("require");
    }
    // Records a release only when the helper was listed, so "release" in calls marks a real
    // change. A second release in a row leaves no trace.
    void releaseHelperIfListed() override {
        if (listed) calls.push_back("release");
        listed = false;
    }
    void scheduleWake(Time::Date at, Reply reply) override {
        // Records the wake as a whole Unix second, e.g. "schedule 1800003660" for an hour and a
        // minute after the fixture's first clock. The cast drops any fraction, while wakeCall()
        // rounds up, so the two texts agree only if the runtime rounds up before it calls.
        calls.push_back("schedule " + std::to_string(static_cast<long long>(at.unixSeconds())));
        pending.push_back({Call::schedule(at), std::move(reply)});
    }
    void cancelWake(Reply reply) override {
        calls.push_back("cancel");
        pending.push_back({Call::cancel(), std::move(reply)});
    }
    SleepUntilResetWakeReply cancelWakeAndWait(double) override {
        calls.push_back("cancel and wait");
        return quitReply;
    }
    void holdConnection() override { connectionHeld = true; }
    void releaseConnection() override { connectionHeld = false; }

    // Answers the oldest call.
    void answer(SleepUntilResetWakeReply reply) {
        // With nothing pending, this fails the test but returns only from answer(); the test body
        // runs on.
        ASSERT_FALSE(pending.empty());
        auto [call, handler] = std::move(pending.front());
        // Taken off the queue before the handler runs, because a handler may make the next call
        // itself: a refused reschedule is followed by a cancel from within its reply. That cancel
        // is then the only entry in pending.
        pending.pop_front();
        handler(reply);
    }
    std::string last() const { return calls.empty() ? "" : calls.back(); }
};

// Plays the application around the module. It holds the runtime weakly, so resetting the fixture's
// pointer is not undone by the host, and a session may start or end before any runtime exists.
struct Host final : ModuleHost {
    bool armed = false;
    std::shared_ptr<SelfArmController> controller;
    std::weak_ptr<SleepUntilResetRuntime> runtime;
    std::vector<std::string> ended;
    bool endingRefused = false;
    bool onBattery = false;

    bool isEnabled() const override { return armed; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return std::nullopt; }
    LidObserver* lidObserver() override { return nullptr; }
    bool kernelRestorePending() const override { return false; }
    ModuleRuntimeHub* moduleHub() override { return nullptr; }
    std::shared_ptr<SelfArmController> selfArm() override { return controller; }
    std::set<SelfArmOwner> selfArmMembers() override { return controller->arbiter().sessionMembers(); }
    bool hasSelfArmMembers() override { return !selfArmMembers().empty(); }
    SessionEndingPath sessionEndingPath(bool) override {
        SessionEndingPath path;
        path.isArmed = [this] { return armed; };
        path.isEnding = [this] { return endingRefused; };
        path.disarm = [this](const ArmEndReason& reason) {
            end(SessionEndReason::from(reason));
            return true;
        };
        return path;
    }

    void arm() {
        if (armed) return;
        // Set before the controller and the runtime are told, since the controller's world and
        // isSessionActive read this flag and must already see a running session.
        armed = true;
        controller->sessionActivityChanged(true);
        if (auto r = runtime.lock()) r->sessionStarted(ArmSessionMode::persistent);
    }
    void end(const SessionEndReason& reason) {
        if (!armed) return;
        // Locked once for both calls, so the runtime told that the session will end is the one
        // told that it has ended. The flag drops between the two: sessionWillEnd still sees an
        // armed host, sessionEnded an unarmed one. Ending an unarmed host does nothing and adds
        // nothing to ended.
        auto r = runtime.lock();
        if (r) r->sessionWillEnd(reason);
        armed = false;
        ended.push_back(reason.description());
        controller->sessionActivityChanged(false);
        if (r) r->sessionEnded(reason);
    }
};

class RuntimeFixture : public ::testing::Test {
public:
    // Resets every field a test may have changed, because tests with tables also call TearDown()
    // and SetUp() by hand to get a fresh runtime for each row. A new field that a test changes has
    // to be reset here too, or one row leaks into the next.
    void SetUp() override {
        runtime.reset();
        // Dropped before the next one is built: the assignment alone would construct the new
        // TempHome while the old one still existed.
        home.reset();
        home = std::make_unique<TempHome>();
        lines.clear();
        timers.clear();
        threads.clear();
        limits.clear();
        subscribed = nullptr;
        clock = Time::Date::fromUnix(1'800'000'000);
        kernelWake.reset();
        lidClosed = true;
        onBattery = false;
        released = true;
        defaults = Preferences::Defaults::standard();
        journal = RestoreJournal::make(defaults);
        driver = std::make_shared<FakeWakeDriver>();
        host = std::make_shared<Host>();
        SelfArmController::Environment arm;
        arm.isReady = [] { return true; };
        arm.alwaysOnModuleOn = [] { return false; };
        arm.world = [this] {
            SelfArmWorld w;
            w.onBattery = onBattery;
            // An unreadable lid counts as open for the self-arm controller, while the runtime gets
            // the empty optional itself from env.lidClosed and decides on its own.
            w.lidOpen = !lidClosed.value_or(false);
            w.sessionActive = host->armed;
            return w;
        };
        arm.isSessionActive = [this] { return host->armed; };
        arm.arm = [this] {
            host->arm();
            return std::string("armed");
        };
        arm.end = [this](const ArmEndReason& reason) { host->end(SessionEndReason::from(reason)); };
        arm.notifyArmed = [](const SelfArmOwner&, const std::string&) {};
        arm.isInCoreTransition = [] { return false; };
        arm.alwaysOnHoldsOnBattery = [] { return false; };
        arm.endForUnplug = [] {};
        // Work the controller puts off runs at once, so its effects are complete when the call
        // returns and a test can check them on the next line.
        arm.later = [](std::function<void()> work) { work(); };
        arm.log = [this](const std::string& line) { lines.push_back(line); };
        arm.triggers = selfArmTriggers(builtInModuleDescriptors());
        host->controller = SelfArmController::make(arm);
    }

    SleepUntilResetRuntime::Environment environment() {
        SleepUntilResetRuntime::Environment env;
        // The defaults, journal and driver are handed over as pointers, unlike the values read
        // through lambdas below. Replacing one of them in the fixture reaches only a runtime made
        // afterwards by started().
        env.defaults = defaults;
        env.journal = journal;
        env.driver = driver;
        env.isReleased = [this] { return released; };
        env.threads = [this] { return threads; };
        env.limits = [this] { return limits; };
        env.subscribe = [this](SleepUntilResetRuntime::AgentsHandler handler) {
            subscribed = std::move(handler);
            // Unsubscribing empties the field, which is how a test sees that the runtime stopped
            // watching agents. There is room for one handler; a second subscription would replace
            // the first.
            return std::function<void()>([this] { subscribed = nullptr; });
        };
        env.timer = [this](Time::Date at, std::function<void()> action) {
            const int id = ++timerIDs;
            // A date already reached is moved to one second from now. Without that, an action that
            // sets a timer for the present moment would be due again at once and advance() would
            // never end.
            timers.push_back({id, std::max(at, clock + 1.0), std::move(action)});
            return std::function<void()>([this, id] {
                timers.erase(std::remove_if(timers.begin(), timers.end(), [id](auto& t) { return t.id == id; }), timers.end());
            });
        };
        env.systemWakeTime = [this] { return kernelWake; };
        env.now = [this] { return clock; };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        env.lidClosed = [this] { return lidClosed; };
        env.onBattery = [this] { return onBattery; };
        return env;
    }

    std::shared_ptr<SleepUntilResetRuntime> started(bool on = true) {
        defaults->set(SleepUntilResetRuntime::enabledKey, on);
        runtime = SleepUntilResetRuntime::make(host, environment());
        // Set before start(), so that a session started or ended during the start already reaches
        // the runtime through the host.
        host->runtime = runtime;
        runtime->start(false);
        return runtime;
    }

    // Virtual time: runs every timer due by then, in order.
    void advance(double seconds) {
        // The end is fixed before the loop, and the earliest timer is looked up anew each round,
        // so a timer set by an action also runs if it falls due by then. Assigning clock directly
        // instead moves time without running timers, as a sleeping Mac does.
        const Time::Date end = clock + seconds;
        for (;;) {
            auto next = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) { return a.at < b.at; });
            if (next == timers.end() || next->at > end) break;
            clock = next->at;
            // Moved out and erased before it is called, since the action may add or cancel timers
            // and so invalidate the iterator.
            auto action = std::move(next->action);
            timers.erase(next);
            action();
        }
        clock = end;
    }

    // An agent update as the service delivers it.
    void publish(std::vector<AgentThread> next) {
        // Stored first, so a handler that asks env.threads sees the same agents it was just given.
        // Without a subscriber only the stored list changes.
        threads = std::move(next);
        if (subscribed) subscribed(threads, clock);
    }

    static AgentThread agent(const std::string& session, AgentActivity activity) {
        return AgentThread(AgentProvider::claude, session, std::nullopt, std::nullopt, activity, 0, false, false);
    }
    AgentThread onLimit(const std::string& session, double resetsIn) const {
        auto t = agent(session, AgentActivity::stopped(StopReason::failed));
        t.limit = limitIn(resetsIn, session);
        return t;
    }
    AgentLimit limitIn(double seconds, const std::string& scope = "me") const {
        // Counted from the present clock, so the same reset needs a smaller number once time has
        // passed: limitIn(3600) at the start and limitIn(3570) after advance(30) name the same
        // second.
        return AgentLimit(AgentProvider::claude, "", scope, (clock + seconds).sinceReferenceDate, AgentLimit::Window::fiveHour, 0);
    }

    // Armed with the lid closed while agent "a" works, then it stops on a
    // limit that resets in `resetsIn` seconds: the plan's first wake is asked for.
    void planned(double resetsIn = 3600) {
        host->arm();
        // The agent has to be seen working before it stops, as only a watched agent leads to a
        // plan. The limits are set before the second publish because the runtime reads them while
        // handling it.
        publish({agent("a", AgentActivity::running())});
        limits = {limitIn(resetsIn)};
        publish({onLimit("a", resetsIn)});
    }

    bool logged(const std::string& message) const {
        // Looks through every line since SetUp(), so a match shows that the message was logged at
        // some point, not that the last step logged it.
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(message) != std::string::npos; });
    }
    size_t count(const std::string& message) const {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(message) != std::string::npos; });
    }
    // The phase as the session, the self-arm controller and the helper show
    // it, once the helper has answered what the phase asked: the module
    // holding the session is awake; asking nothing of the helper is idle;
    // otherwise a wake is asked for or held, with the session running
    // (planned) or gone (asleep).
    std::string phaseName() const {
        // Asked first, because the cancel of the wake that just fired may still be out while the
        // module holds the session; the helper is in use then, yet the phase is awake.
        if (host->armed && host->selfArmMembers().count(SelfArmOwner{"sleepUntilReset"})) return "awake";
        if (!runtime->usesPrivilegedHelper()) return "idle";
        return host->armed ? "planned" : "asleep";
    }
    // The wake the daemon was last asked for, as the journal records it first.
    Time::Date wakeOnRecord() const {
        const auto entry = journal->storedValue<SleepUntilResetJournalEntry>("sleepUntilReset");
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // Without an entry the result is the Unix epoch, so later comparisons fail as well.
        EXPECT_TRUE(entry.has_value()) << "no wake on record";
        return Time::Date::fromUnix(static_cast<double>(entry ? entry->unixSeconds : 0));
    }
    std::string wakeCall(double fromNow) const {
        return "schedule " + std::to_string(static_cast<long long>(std::ceil((clock + fromNow).unixSeconds())));
    }

    struct Timer {
        int id;
        Time::Date at;
        std::function<void()> action;
    };

    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<FakeWakeDriver> driver;
    std::shared_ptr<Host> host;
    std::shared_ptr<SleepUntilResetRuntime> runtime;
    std::vector<AgentThread> threads;
    std::vector<AgentLimit> limits;
    SleepUntilResetRuntime::AgentsHandler subscribed;
    std::vector<Timer> timers;
    int timerIDs = 0;
    // A whole second, so that planned wakes are easy to name.
    Time::Date clock = Time::Date::fromUnix(1'800'000'000);
    std::optional<Time::Date> kernelWake;
    std::optional<bool> lidClosed = true;
    bool onBattery = false;
    bool released = true;
    std::vector<std::string> lines;
};

}  // namespace SleepUntilResetTest
