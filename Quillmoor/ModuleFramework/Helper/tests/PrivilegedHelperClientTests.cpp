/*
 * Runs the helper client against a daemon that lives in the same process behind an XPC listener,
 * on a loop whose virtual clock the tests move by hand. FakeDaemon records calls and answers them
 * from a table; ClientFixture supplies the client's environment, the service status and the log. A
 * test typically sets a reply, makes a call with a Slot or a counter as its receiver, waits with
 * runUntil for the connection threads, and advances the clock when it wants a time-out.
 * RegistrationFixture adds a fake registration service whose status changes as the client
 * registers and unregisters.
 */
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/ModuleFramework/Helper/HelperConnectionHold.h"
#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Time/Clock.h"
#include "Platform/tests/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace {

long count(const std::vector<std::string>& lines, const std::string& line) { return std::count(lines.begin(), lines.end(), line); }

// A daemon in this process: answers each method with a set value, or never.
struct FakeDaemon {
    XPC::Listener listener{"test.quillmoor.helper", XPC::Options::privileged};
    std::mutex mutex;
    // What the daemon answers for a method: no entry gives the default of 1, a number gives that
    // number, and an entry holding nothing means the call is recorded but never answered.
    std::map<HelperMethod, std::optional<std::int64_t>> replies;
    std::vector<std::pair<HelperMethod, std::vector<std::int64_t>>> calls;

    FakeDaemon() {
        listener.setDelegate([this](const std::shared_ptr<XPC::Connection>& c) {
            c->setExportedObject([this](std::int64_t method, std::vector<std::int64_t> args, XPC::Reply reply) {
                std::optional<std::int64_t> value = 1;
                {
                    std::lock_guard lock(mutex);
                    auto m = static_cast<HelperMethod>(method);
                    // Recorded before the reply goes out, so a test that already has its answer
                    // finds this call in lastArguments().
                    calls.emplace_back(m, args);
                    if (replies.count(m)) value = replies[m];
                }
                // Sent after the block above has released the mutex, so whatever the reply sets
                // off does not run under it.
                if (value) reply(*value);
            });
            c->resume();
            std::lock_guard lock(mutex);
            connections.push_back(c);
            return true;
        });
        EXPECT_TRUE(listener.resume());
    }
    // The listener's thread may still be taking a connection: it stops, and
    // every connection goes, before the members it writes to.
    ~FakeDaemon() { exit(); }
    // The daemon goes away.
    void exit() {
        // The listener goes before the connections, so that no new one joins the list after it was
        // cleared. A test that calls exit() itself runs it again through the destructor, when the
        // list is already empty.
        listener.invalidate();
        std::lock_guard lock(mutex);
        for (auto& c : connections) c->invalidate();
        connections.clear();
    }
    std::vector<std::shared_ptr<XPC::Connection>> connections;
    size_t count(HelperMethod m) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& c : calls) n += c.first == m;
        return n;
    }
    std::vector<std::int64_t> lastArguments() {
        std::lock_guard lock(mutex);
        // Empty both when nothing was called yet and when the last call took no arguments.
        return calls.empty() ? std::vector<std::int64_t>{} : calls.back().second;
    }
};

struct ClientFixture {
    TempHome home;
    Dispatch::TestLoop loop;
    // Written from the connection threads too.
    std::mutex linesMutex;
    std::vector<std::string> written;
    // Returns a copy made under the lock, because a connection thread may add a line while the
    // test is still looking at the result.
    std::vector<std::string> lines() {
        std::lock_guard lock(linesMutex);
        return written;
    }
    void log(const std::string& line) {
        std::lock_guard lock(linesMutex);
        written.push_back(line);
    }
    std::shared_ptr<PrivilegedHelperClient> client;

    ClientFixture() {
        PrivilegedHelperClient::Environment env;
        env.makeConnection = [](const std::string& label, const PrivilegedHelper::SigningIdentity&) {
            return XPC::Connection::machService(label, XPC::Options::privileged);
        };
        // Both times are read through Time, so loop.advance() and loop.clock().setWall() move what
        // the client sees. Uptime is nanoseconds divided by 1e9, in seconds.
        env.uptime = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
        env.now = [] { return Time::now(); };
        env.log = [this](const std::string& l) { log(l); };
        client = std::make_shared<PrivilegedHelperClient>(env);
        client->label = "test.quillmoor.helper";
        client->identity = PrivilegedHelper::SigningIdentity{"com.orvane.quillmoor", "QM7ORVANE2"};
        // Just the status is answered here, read from the field at each query so that a test can
        // change it midway. The two empty functions get real bodies in RegistrationFixture.
        client->serviceOverride = PrivilegedHelperClient::ServiceOverride{[this] { return status; }, nullptr, nullptr};
    }
    HelperRegistrationStatus status = HelperRegistrationStatus::enabled;
};

template <class T>
struct Slot {
    // An answer of nothing and no answer yet both leave value empty; done tells them apart.
    std::optional<T> value;
    bool done = false;
    auto sink() {
        // Captures this, so the Slot has to outlive the call whose answer it receives.
        return [this](std::optional<T> v) {
            value = v;
            done = true;
        };
    }
};

}  // namespace

TEST(HelperCallEngine, NotReadyAnswersAtOnceAndCountsNothing) {
    ClientFixture f;
    f.status = HelperRegistrationStatus::requiresApproval;
    std::optional<std::string> failure;
    // Starts as true so that the false expected below can come only from the callback. The loop is
    // not turned in between, so the callback must have run before call() returned.
    bool replied = true;
    f.client->call(10, [](auto&, auto) {}, [&](bool r, std::optional<std::string> why) {
        replied = r;
        failure = why;
    });
    EXPECT_FALSE(replied);
    EXPECT_EQ(failure, "helper not ready");
    EXPECT_EQ(f.client->inFlightCalls.count, 0);
    EXPECT_EQ(f.client->restoreSessionSettingsAndWait(1.5), std::nullopt);
}

TEST(HelperCallEngine, TypedRepliesDecodeOnlyKnownValues) {
    ClientFixture f;
    FakeDaemon daemon;
    struct Case {
        std::int64_t reply;
        std::optional<HelperSettingResult> result;
    };
    // A number with no meaning for this type, such as 10 or 0, comes out as no value, while 3
    // decodes to restored. A fresh Slot for each case keeps done from carrying over.
    for (const Case c : {Case{3, HelperSettingResult::restored}, Case{10, std::nullopt}, Case{0, std::nullopt}}) {
        daemon.replies[HelperMethod::bootPreference] = c.reply;
        Slot<HelperSettingResult> slot;
        f.client->setBootPreference(BootPreferenceRequest::restore, slot.sink());
        ASSERT_TRUE(f.loop.runUntil([&] { return slot.done; }));
        EXPECT_EQ(slot.value, c.result) << c.reply;
    }
    // For reads, 0 is a real reading and must not be mistaken for a missing one; -1 is the reply
    // that becomes no value.
    for (const auto& [reply, value] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{{-1, std::nullopt}, {0, 0}, {2, 2}}) {
        daemon.replies[HelperMethod::smcRead] = reply;
        Slot<std::int64_t> slot;
        f.client->smcRead(SMCReadRequest::fanCount, 0, slot.sink());
        ASSERT_TRUE(f.loop.runUntil([&] { return slot.done; }));
        EXPECT_EQ(slot.value, value) << reply;
    }
    EXPECT_EQ(f.client->inFlightCalls.count, 0);
    // The replies that decoded to nothing still ended their calls, so no time-out may be on
    // record.
    EXPECT_EQ(f.client->inFlightCalls.lastTimeout, std::nullopt);
}

TEST(HelperCallEngine, AFinishedCallLetsGoOfItsConnectionBeforeItsTimeOut) {
    ClientFixture f;
    FakeDaemon daemon;
    // Watches the connection without keeping it alive: it expires once the last owner has let go.
    std::weak_ptr<XPC::Connection> last;
    // A client of its own replaces the fixture's, because the connection has to be caught as
    // makeConnection hands it out.
    f.client = std::make_shared<PrivilegedHelperClient>([&] {
        PrivilegedHelperClient::Environment env;
        env.makeConnection = [&last](const std::string& label, const PrivilegedHelper::SigningIdentity&) {
            auto c = XPC::Connection::machService(label, XPC::Options::privileged);
            last = c;
            return c;
        };
        env.uptime = [] { return static_cast<double>(Time::awakeNanos()) / 1e9; };
        env.now = [] { return Time::now(); };
        env.log = [](const std::string&) {};
        return env;
    }());
    f.client->label = "test.quillmoor.helper";
    f.client->identity = PrivilegedHelper::SigningIdentity{"com.orvane.quillmoor", "QM7ORVANE2"};
    f.client->serviceOverride = PrivilegedHelperClient::ServiceOverride{[] { return HelperRegistrationStatus::enabled; }, nullptr, nullptr};
    daemon.replies[HelperMethod::bootPreference] = 3;
    Slot<HelperSettingResult> slot;
    f.client->setBootPreference(BootPreferenceRequest::restore, slot.sink());
    ASSERT_TRUE(f.loop.runUntil([&] { return slot.done; }));
    // In real time only: the 10 s time-out on the virtual clock never comes.
    EXPECT_TRUE(f.loop.runUntil([&] { return last.expired(); }, 5.0)) << "the connection is kept until the time-out";
}

TEST(HelperCallEngine, TimeOutGivesNothingOnceAndIsRecorded) {
    ClientFixture f;
    FakeDaemon daemon;
    daemon.replies[HelperMethod::cancelWake] = std::nullopt;  // never answers
    int replies = 0;
    // Starts as cancelled, so an empty result proves that the callback ran and delivered nothing.
    std::optional<HelperWakeResult> result = HelperWakeResult::cancelled;
    f.client->cancelWake([&](std::optional<HelperWakeResult> r) {
        ++replies;
        result = r;
    });
    // The clock moves only after the daemon has the call, so the time-out is tested on a request
    // that arrived and went unanswered.
    ASSERT_TRUE(f.loop.runUntil([&] { return daemon.count(HelperMethod::cancelWake) == 1; }));
    EXPECT_EQ(f.client->inFlightCalls.count, 1);
    // 9.9 s is just short of the 10 s time-out; the 0.2 s added next brings it to 10.1 s, just
    // past it.
    f.loop.advance(9.9);
    EXPECT_EQ(replies, 0);
    f.loop.advance(0.2);
    f.loop.runUntilIdle();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(f.client->inFlightCalls.count, 0);
    EXPECT_TRUE(f.client->inFlightCalls.lastTimeout);
}

TEST(HelperCallEngine, SendTimesAreRoundedAsTheDaemonExpects) {
    ClientFixture f;
    FakeDaemon daemon;
    Slot<HelperWakeResult> wake;
    // The half second rounds up to 1700000001 for the wake time, while the send time further down
    // drops its .9 and stays at 1700000000.
    f.client->scheduleWake(Time::Date::fromUnix(1'700'000'000.5), wake.sink());
    ASSERT_TRUE(f.loop.runUntil([&] { return wake.done; }));
    EXPECT_EQ(daemon.lastArguments(), (std::vector<std::int64_t>{1'700'000'001}));

    f.loop.clock().setWall(Time::Date::fromUnix(1'700'000'000.9));
    Slot<HelperSettingResult> touch;
    f.client->setSystemTouchIDUnlock(SystemTouchIDUnlockRequest::turnOff, touch.sink());
    ASSERT_TRUE(f.loop.runUntil([&] { return touch.done; }));
    EXPECT_EQ(daemon.lastArguments(), (std::vector<std::int64_t>{1, 1'700'000'000}));
}

// The answer is the return value, so the loop is not turned here and the wait cannot depend on the
// test turning it.
TEST(HelperCallEngine, SynchronousCalls) {
    ClientFixture f;
    {
        // No daemon: the connection fails at once, without waiting out the time-out.
        EXPECT_EQ(f.client->restoreSessionSettingsAndWait(1.5), std::nullopt);
        EXPECT_EQ(f.client->inFlightCalls.lastTimeout, std::nullopt);
    }
    FakeDaemon daemon;
    daemon.replies[HelperMethod::restoreSessionSettings] = 1028;
    EXPECT_EQ(f.client->restoreSessionSettingsAndWait(1.5), 1028);
    daemon.replies[HelperMethod::cancelWake] = 3;
    EXPECT_EQ(f.client->cancelWakeAndWait(1.5), HelperWakeResult::nothingToCancel);
    EXPECT_EQ(f.client->inFlightCalls.count, 0);
}

TEST(HelperCallEngine, WarmUpAtMostOncePerMinuteAfterAReply) {
    ClientFixture f;
    FakeDaemon daemon;
    daemon.replies[HelperMethod::protocolVersion] = 6;
    f.client->warmUp("fan boost");
    ASSERT_TRUE(f.loop.runUntil([&] { return !f.client->warming; }));
    ASSERT_EQ(f.lines().size(), 1u);
    EXPECT_EQ(f.lines()[0], "privileged helper: ready in 0.0 s (protocol 6, fan boost)");
    // At 59 s after the reply the next warm-up is still skipped; the 2 s added later make it 61,
    // and a second request goes out.
    f.loop.advance(59);
    f.client->warmUp("again");
    f.loop.runUntilIdle();
    EXPECT_EQ(daemon.count(HelperMethod::protocolVersion), 1u);

    // An unanswered warm-up does not hold back the next one.
    daemon.replies[HelperMethod::protocolVersion] = std::nullopt;
    f.loop.advance(2);
    f.client->warmUp("slow");
    ASSERT_TRUE(f.loop.runUntil([&] { return daemon.count(HelperMethod::protocolVersion) == 2; }));
    f.loop.advance(300);
    f.loop.runUntilIdle();
    // The time-out invalidates the connection, whose own error line may come
    // from its thread before or after this one.
    EXPECT_THAT(f.lines(), ::testing::Contains("privileged helper: no reply after 300.0 s (slow)"));
    daemon.replies[HelperMethod::protocolVersion] = 6;
    // No time is added after the time-out, yet a third request goes out, since a time-out does not
    // start a new minute of holding back.
    f.client->warmUp("retry");
    ASSERT_TRUE(f.loop.runUntil([&] { return daemon.count(HelperMethod::protocolVersion) == 3; }));
}

TEST(HelperCallEngine, QuitHandBack) {
    ClientFixture f;
    FakeDaemon daemon;
    // With no lease write in this run there is nothing to hand back, so neither a call nor a log
    // line results.
    f.client->restoreSessionSettingsOnQuit();
    EXPECT_EQ(daemon.count(HelperMethod::restoreSessionSettings), 0u);
    EXPECT_TRUE(f.lines().empty());

    f.client->leaseWritesThisRun = true;
    daemon.replies[HelperMethod::restoreSessionSettings] = 1027;
    f.client->restoreSessionSettingsOnQuit();
    EXPECT_EQ(f.lines().back(), "privileged helper: session restore on quit -> low power restored, SMC nothingToRestore");
    // The daemon does answer here, but 70000 does not decode to a pair of results, so the line
    // reads the same as for silence.
    daemon.replies[HelperMethod::restoreSessionSettings] = 70000;
    f.client->restoreSessionSettingsOnQuit();
    EXPECT_EQ(f.lines().back(), "privileged helper: session restore on quit -> no reply");

    // A module that owed a restore and handed everything back itself leaves
    // the client nothing to send; one that owed nothing leaves it to the client.
    bool handedBack = false;
    int asked = 0;
    const auto itself = [&] {
        ++asked;
        return handedBack;
    };
    auto before = daemon.count(HelperMethod::restoreSessionSettings);
    // While itself returns false the client sends its own restore; once it returns true the client
    // sends nothing and logs nothing. The callback is asked once on each of the two quits.
    f.client->restoreSessionSettingsOnQuit(itself);
    EXPECT_EQ(daemon.count(HelperMethod::restoreSessionSettings), before + 1);
    handedBack = true;
    before = daemon.count(HelperMethod::restoreSessionSettings);
    const auto linesBefore = f.lines().size();
    f.client->restoreSessionSettingsOnQuit(itself);
    EXPECT_EQ(daemon.count(HelperMethod::restoreSessionSettings), before);
    EXPECT_EQ(f.lines().size(), linesBefore);
    EXPECT_EQ(asked, 2);
}

TEST(HelperLease, WritesCarryTheirSendTimeAndAnswerOnce) {
    ClientFixture f;
    f.status = HelperRegistrationStatus::notRegistered;
    // A lease needs a registered service; without one openLease returns a null pointer, which
    // callers have to check for.
    EXPECT_EQ(f.client->openLease("fanBoost"), nullptr);
    f.status = HelperRegistrationStatus::enabled;

    FakeDaemon daemon;
    auto lease = f.client->openLease("fanBoost");
    ASSERT_TRUE(lease);
    EXPECT_EQ(f.client->openLeases, 1);

    daemon.replies[HelperMethod::smcWriteSent] = wireValue(HelperSettingResult::refused);
    Slot<HelperSettingResult> refused;
    // A send time selects the smcWriteSent method and travels as the third argument, cut to whole
    // seconds, so .9 is lost. With nullopt in its place, as in the next write, smcWrite is called
    // instead.
    lease->smcWrite(SMCWriteRequest::fanFullSpeed, 0, Time::Date::fromUnix(1'700'000'000.9), 5, refused.sink());
    ASSERT_TRUE(f.loop.runUntil([&] { return refused.done; }));
    EXPECT_EQ(refused.value, HelperSettingResult::refused);
    EXPECT_EQ(daemon.lastArguments(), (std::vector<std::int64_t>{2, 0, 1'700'000'000}));
    EXPECT_TRUE(f.client->leaseWritesThisRun);  // even though the daemon refused

    // A reply that never comes: one absent answer at the time-out.
    daemon.replies[HelperMethod::smcWrite] = std::nullopt;
    int answers = 0;
    std::optional<HelperSettingResult> late = HelperSettingResult::engaged;
    lease->smcWrite(SMCWriteRequest::magsafeLED, 4, std::nullopt, 5, [&](auto r) {
        ++answers;
        late = r;
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return daemon.count(HelperMethod::smcWrite) == 1; }));
    // Passes the 5 s limit given to this write; the lease's time-out is set for each write by its
    // caller.
    f.loop.advance(5.1);
    f.loop.runUntilIdle();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(late, std::nullopt);
    EXPECT_EQ(f.client->inFlightCalls.count, 0);  // leases are not counted as calls
}

TEST(HelperLease, DroppedWhenTheDaemonGoesAwayAndNeverReconnects) {
    ClientFixture f;
    FakeDaemon daemon;
    auto lease = f.client->openLease("agentLight");
    ASSERT_TRUE(lease);
    bool droppedSeen = false;
    lease->onDropped = [&] { droppedSeen = true; };
    Slot<HelperSettingResult> first;
    // A completed write proves that the lease has a live connection before the daemon is taken
    // away, so the drop that follows is a real loss.
    lease->smcWrite(SMCWriteRequest::magsafeLED, 4, std::nullopt, 5, first.sink());
    ASSERT_TRUE(f.loop.runUntil([&] { return first.done; }));

    daemon.exit();
    ASSERT_TRUE(f.loop.runUntil([&] { return droppedSeen; }));
    EXPECT_EQ(f.lines().back(), "privileged helper: lease agentLight dropped");
    EXPECT_EQ(f.client->openLeases, 0);
    Slot<HelperSettingResult> after;
    // The service status still says enabled, so the instant empty answer comes from the lease
    // having been dropped, and no second dropped line is logged.
    lease->smcWrite(SMCWriteRequest::magsafeLED, 0, std::nullopt, 5, after.sink());
    EXPECT_TRUE(after.done);  // at once
    EXPECT_EQ(after.value, std::nullopt);
    EXPECT_EQ(count(f.lines(), "privileged helper: lease agentLight dropped"), 1);
}

TEST(HelperLease, ClosingIsSilentAndCountedOnce) {
    ClientFixture f;
    FakeDaemon daemon;
    auto lease = f.client->openLease("fanBoost");
    ASSERT_TRUE(lease);
    bool droppedSeen = false;
    lease->onDropped = [&] { droppedSeen = true; };
    lease->close();
    // A second close must change nothing: openLeases ends at 0, not at -1.
    lease->close();
    // Gives a queued drop notice the chance to arrive before the checks say that there was none.
    f.loop.runUntilIdle();
    EXPECT_EQ(f.client->openLeases, 0);
    EXPECT_FALSE(droppedSeen);
    EXPECT_TRUE(f.lines().empty());
}

namespace {

struct RegistrationFixture : ClientFixture {
    int registers = 0;
    int unregisters = 0;
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    // The base constructor has already built the client, so its service override is replaced here
    // by one that can register and unregister.
    RegistrationFixture() {
        client->defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.tests");
        status = HelperRegistrationStatus::notRegistered;
        client->serviceOverride = PrivilegedHelperClient::ServiceOverride{
            [this] { return status; },
            [this]() -> std::optional<std::string> {
                ++registers;
                // A refusal leaves the status as it was, so the client still sees an unregistered
                // service after a failed attempt.
                if (!registerError) status = HelperRegistrationStatus::enabled;
                return registerError;
            },
            [this]() -> std::optional<std::string> {
                ++unregisters;
                if (!unregisterError) status = HelperRegistrationStatus::notRegistered;
                return unregisterError;
            }};
    }
    bool logged(const std::string& line) {
        // Turns the loop first, since a line may still be waiting there, and then searches one
        // copy: two calls to lines() would give iterators into different vectors.
        loop.runUntilIdle();
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

}  // namespace

TEST(HelperRegistration, UsersAreASortedSet) {
    RegistrationFixture f;
    // The repeated fanBoost counts once, so four requests leave three users, sorted by name rather
    // than by arrival.
    f.client->require("fanBoost");
    f.client->require("fanBoost");
    f.client->require("sleepUntilReset");
    f.client->require("agentLight");
    EXPECT_EQ(f.client->users(), (std::vector<std::string>{"agentLight", "fanBoost", "sleepUntilReset"}));
    const auto stored = f.client->defaults->arrayForKey(PrivilegedHelperClient::usersKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);
    EXPECT_EQ(f.registers, 1);  // registered once, for the first user
    EXPECT_TRUE(f.logged("privileged helper: registered for fanBoost"));
    EXPECT_EQ(f.client->defaults->integerForKey(PrivilegedHelperClient::plistRevisionKey), 2);
}

TEST(HelperRegistration, WithoutASignatureNothingIsRegistered) {
    RegistrationFixture f;
    f.client->identity.reset();
    // Both requests are refused and logged separately, and neither reaches the register function.
    EXPECT_EQ(f.client->require("fanBoost"), HelperRegistrationStatus::notRegistered);
    EXPECT_EQ(f.client->require("fanBoost"), HelperRegistrationStatus::notRegistered);
    EXPECT_EQ(count(f.lines(), "privileged helper: unavailable (no Developer ID identity or bundle id)"), 2);
    EXPECT_EQ(f.registers, 0);
    EXPECT_EQ(f.client->users(), std::vector<std::string>{"fanBoost"});  // the user stays recorded
}

TEST(HelperRegistration, FailedRegistrationIsLoggedAndNoRevisionStored) {
    RegistrationFixture f;
    f.registerError = "Operation not permitted";
    EXPECT_EQ(f.client->require("fanBoost"), HelperRegistrationStatus::notRegistered);
    EXPECT_TRUE(f.logged("privileged helper: register said Operation not permitted"));
    // Asks for the raw object, so a revision that was never stored cannot pass for a stored
    // number.
    EXPECT_EQ(f.client->defaults->objectForKey(PrivilegedHelperClient::plistRevisionKey), std::nullopt);
}

TEST(HelperRegistration, TheLastUserLeavingUnregisters) {
    RegistrationFixture f;
    f.client->require("fanBoost");
    f.client->require("agentLight");
    f.client->release("fanBoost");
    // agentLight still needs the helper, so the first release leaves the service alone.
    EXPECT_EQ(f.unregisters, 0);
    f.client->release("agentLight");
    EXPECT_EQ(f.unregisters, 1);
    EXPECT_TRUE(f.logged("privileged helper: unregistered (no module needs it)"));

    // Releasing a stranger with the list empty still unregisters a registered daemon.
    f.status = HelperRegistrationStatus::requiresApproval;
    f.unregisterError = "busy";
    f.client->release("nobody");
    EXPECT_EQ(f.unregisters, 2);
    EXPECT_TRUE(f.logged("privileged helper: unregister FAILED: busy"));
    EXPECT_TRUE(f.client->users().empty());
}

TEST(HelperRegistration, StatusDuringAReregistration) {
    RegistrationFixture f;
    std::function<void(std::optional<std::string>)> pendingUnregister;
    // Keeps the completion instead of calling it, which halts the re-registration midway until the
    // test lets it go on. This function takes a completion, unlike the fixture's own, which
    // returns its result directly and is the one counted in unregisters.
    f.client->serviceOverride->unregister = [&](std::function<void(std::optional<std::string>)> done) { pendingUnregister = done; };
    f.client->defaults->set(PrivilegedHelperClient::plistRevisionKey, 1);
    f.status = HelperRegistrationStatus::requiresApproval;
    // An old revision awaiting approval: the run starts at once.
    EXPECT_EQ(f.client->require("fanBoost"), HelperRegistrationStatus::requiresApproval);
    ASSERT_TRUE(pendingUnregister);
    f.status = HelperRegistrationStatus::enabled;  // approved meanwhile
    // While the run is open the client keeps answering requiresApproval, although the service
    // itself now says enabled.
    EXPECT_EQ(f.client->registrationStatus(), HelperRegistrationStatus::requiresApproval);
    // A release while it runs leaves the unregistration to it.
    f.client->release("fanBoost");
    EXPECT_EQ(f.unregisters, 0);
    pendingUnregister(std::nullopt);
    EXPECT_EQ(f.unregisters, 1);  // no users left: unregistered at once
    EXPECT_TRUE(f.logged("privileged helper: no module needs it any more; left unregistered"));
    // Revision 1 stays stored because nothing was registered with the new plist.
    EXPECT_EQ(f.client->defaults->integerForKey(PrivilegedHelperClient::plistRevisionKey), 1);
}

TEST(HelperRegistration, AReregistrationTellsTheModulesAtItsStartAndEnd) {
    RegistrationFixture f;
    int posts = 0;
    auto observation = observeModuleAvailability([&] { ++posts; });
    std::function<void(std::optional<std::string>)> pendingUnregister;
    f.client->serviceOverride->unregister = [&](std::function<void(std::optional<std::string>)> done) { pendingUnregister = done; };
    f.client->defaults->set(PrivilegedHelperClient::plistRevisionKey, 1);
    f.status = HelperRegistrationStatus::requiresApproval;
    f.client->require("fanBoost");
    ASSERT_TRUE(pendingUnregister);
    f.loop.runUntilIdle();
    EXPECT_EQ(posts, 1);  // at the start
    // Without its one user the run has nothing to register for, so it can end as soon as the
    // completion is called.
    f.client->release("fanBoost");
    pendingUnregister(std::nullopt);
    f.loop.runUntilIdle();
    EXPECT_TRUE(f.logged("privileged helper: no module needs it any more; left unregistered"));
    EXPECT_EQ(posts, 2);  // and at the end
}

TEST(HelperConnectionHoldOverXPC, ChecksTheProtocolAndNoticesTheDaemonGoing) {
    ClientFixture f;
    FakeDaemon daemon;
    daemon.replies[HelperMethod::protocolVersion] = 6;
    auto hold = f.client->connectionHold();
    hold->hold("fanBoost", "fan boost armed", false);
    // The ready line is the second one logged, so both must be there before index 1 is read.
    ASSERT_TRUE(f.loop.runUntil([&] {
        return f.lines().size() >= 2;
    }));
    EXPECT_EQ(f.lines()[1], "privileged helper: ready in 0.0 s (protocol 6, fan boost armed)");
    daemon.exit();
    // Waits in real time with the virtual clock standing still, so the reopening due in 30 s
    // cannot interfere with the isOpen() check.
    ASSERT_TRUE(f.loop.runUntil([&] {
        return f.lines().back() == "privileged helper: held connection dropped; reopening in 30 s";
    }));
    EXPECT_FALSE(hold->isOpen());
    hold->release("fanBoost");
}
