#include "Platform/Dispatch/Dispatch.h"
#include "Platform/SMC/SimulatedSMC.h"
#include "Platform/Tools/Tools.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorHelper/HelperAdapters.h"
#include "QuillmoorHelper/HelperDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace QuillmoorHelper;

const PrivilegedHelper::SigningIdentity helperIdentity{std::string(QUILLMOOR_BUNDLE_ID) + ".helper", "QM7ORVANE2"};

struct DaemonFixture {
    TempHome home;
    std::vector<int> exits;
    std::shared_ptr<Context> context =
        makeContext(helperIdentity, std::make_shared<AppleSMCTransport>(), [this](int s) { exits.push_back(s); });
};

std::int64_t await(const std::function<void(QuillmoorHelperProtocol::Reply)>& call) {
    std::promise<std::int64_t> p;
    call([&](std::int64_t v) { p.set_value(v); });
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return INT64_MIN;
    return f.get();
}

}  // namespace

TEST(HelperDaemon, ContextNeedsAHelperLabel) {
    TempHome home;
    EXPECT_EQ(makeContext({"com.orvane.quillmoor", "QM7ORVANE2"}, std::make_shared<AppleSMCTransport>(), [](int) {}), nullptr);
    EXPECT_EQ(makeContext({".helper", "QM7ORVANE2"}, std::make_shared<AppleSMCTransport>(), [](int) {}), nullptr);
    DaemonFixture f;
    ASSERT_TRUE(f.context);
    EXPECT_EQ(f.context->appBundleID, QUILLMOOR_BUNDLE_ID);
    EXPECT_EQ(f.context->wakeOwner, helperIdentity.identifier + ".wake");
    EXPECT_EQ(f.context->stateDirectory.filename(), helperIdentity.identifier);
}

TEST(HelperDaemon, IdleTimerEndsTheProcessAfterFifteenSecondsWithoutClients) {
    DaemonFixture f;
    Dispatch::TestLoop loop;
    auto d = std::make_shared<ListenerDelegate>(f.context, "");
    d->startIdleTimer();
    loop.advance(14.9);
    EXPECT_TRUE(f.exits.empty());
    loop.advance(0.2);
    EXPECT_EQ(f.exits, std::vector<int>{0});
}

TEST(HelperDaemon, ConnectionsHoldTheTimerOffUntilTheLastCloses) {
    DaemonFixture f;
    Dispatch::TestLoop loop;
    auto d = std::make_shared<ListenerDelegate>(f.context, "");
    d->startIdleTimer();
    d->connectionOpened();
    d->connectionOpened();
    d->connectionClosed();
    EXPECT_EQ(d->connections(), 1);
    EXPECT_FALSE(d->idleTimerRunning());
    loop.advance(60);
    EXPECT_TRUE(f.exits.empty());
    d->connectionClosed();
    EXPECT_TRUE(d->idleTimerRunning());
    // A surplus close never takes the count below zero.
    d->connectionClosed();
    EXPECT_EQ(d->connections(), 0);
    loop.advance(15.1);
    EXPECT_EQ(f.exits, std::vector<int>{0});
}

TEST(HelperDaemon, StaleDaemonExitsWhenTheLastConnectionCloses) {
    DaemonFixture f;
    Dispatch::TestLoop loop;
    auto d = std::make_shared<ListenerDelegate>(f.context, "");
    d->connectionOpened();
    d->markStale();
    EXPECT_TRUE(f.exits.empty());
    d->connectionClosed();
    EXPECT_EQ(f.exits, std::vector<int>{0});

    auto idle = std::make_shared<ListenerDelegate>(f.context, "");
    idle->markStale();
    EXPECT_EQ(f.exits, (std::vector<int>{0, 0}));
}

TEST(HelperDaemon, NoticesItsExecutableWasReplaced) {
    DaemonFixture f;
    const auto exe = f.home.root() / "QuillmoorHelper";
    std::ofstream(exe) << "one";
    f.context->executablePath = exe;
    f.context->launchIdentity = HelperExecutableIdentity::of(exe);
    auto d = std::make_shared<ListenerDelegate>(f.context, "");
    EXPECT_FALSE(d->helperBinaryReplaced());

    const auto replacement = f.home.root() / "new";
    std::ofstream(replacement) << "two";
    std::filesystem::rename(replacement, exe);
    EXPECT_TRUE(d->helperBinaryReplaced());
    std::filesystem::remove(exe);
    EXPECT_TRUE(d->helperBinaryReplaced());

    // Without a launch reading the check is off.
    f.context->launchIdentity.reset();
    EXPECT_FALSE(d->helperBinaryReplaced());
}

TEST(HelperMethods, RepliesOfTheSMCMethods) {
    DaemonFixture f;
    Helper helper(f.context, 1);
    using R = HelperSettingResult;
    struct Case {
        const char* what;
        std::function<void(QuillmoorHelperProtocol::Reply)> call;
        std::int64_t reply;
    };
    const std::vector<Case> cases{
        {"version", [&](auto r) { helper.protocolVersion(r); }, 6},
        {"full speed without send time", [&](auto r) { helper.smcWrite(2, 0, r); }, wireValue(R::refused)},
        {"fan speed in range without send time", [&](auto r) { helper.smcWrite(4, 500, r); }, wireValue(R::refused)},
        {"fan speed out of range", [&](auto r) { helper.smcWrite(4, 200, r); }, wireValue(R::invalidRequest)},
        {"unknown write", [&](auto r) { helper.smcWrite(0, 0, r); }, wireValue(R::invalidRequest)},
        {"stale send time", [&](auto r) { helper.smcWriteSent(2, 0, 1000, r); }, wireValue(R::refused)},
        {"fan count", [&](auto r) { helper.smcRead(1, 0, r); }, 2},
        {"fan beyond the count", [&](auto r) { helper.smcRead(2, 7, r); }, -1},
        {"unknown boot preference", [&](auto r) { helper.bootPreference(0, r); }, wireValue(R::invalidRequest)},
        {"unknown wake sources", [&](auto r) { helper.batteryWakeSources(3, r); }, wireValue(R::invalidRequest)},
        {"restore with nothing owed", [&](auto r) { helper.restoreSessionSettings(r); }, 1028},
    };
    for (const auto& c : cases) EXPECT_EQ(await(c.call), c.reply) << c.what;
}

TEST(HelperMethods, LightIsHandedBackWhenItsConnectionEnds) {
    DaemonFixture f;
    Helper first(f.context, 1);
    Helper second(f.context, 2);
    auto d = std::make_shared<ListenerDelegate>(f.context, "");
    auto led = [] { return Sim::SimulatedSMC::snapshot().keys["ACLC"].bytes.at(0); };

    EXPECT_EQ(await([&](auto r) { first.smcWrite(1, 4, r); }), wireValue(HelperSettingResult::engaged));
    EXPECT_EQ(await([&](auto r) { second.smcWrite(1, 4, r); }), wireValue(HelperSettingResult::engaged));
    EXPECT_EQ(led(), 4);
    f.context->work.sync([&] { d->leaseEnded(1); });
    EXPECT_EQ(led(), 4);  // still claimed by the second connection
    f.context->work.sync([&] { d->leaseEnded(2); });
    EXPECT_EQ(led(), 0);
}

TEST(FixedToolRun, StatusOutputAndFailures) {
    TempHome home;
    auto ok = FixedTool::run(Pmset::path, {"-g", "custom"}, false, 5);
    ASSERT_EQ(ok.status, 0);
    EXPECT_NE(ok.text.find("Battery Power:"), std::string::npos);
    EXPECT_TRUE(Pmset::batteryWakeSource(BatteryWakeSource::Key::powernap, ok.text));

    // Not one of the system's tools: never started.
    EXPECT_EQ(FixedTool::run("/bin/sh", {"-c", "true"}, false, 5).status, std::nullopt);

    ASSERT_EQ(Tools::setFault("pmset", {.exitStatus = 3, .stdoutText = "", .times = 1}), Sim::Control::Result::done);
    EXPECT_EQ(FixedTool::run(Pmset::path, {"-g", "custom"}, false, 5).status, 3);

    // Standard error is lost unless merged.
    ASSERT_EQ(Tools::setFault("nvram", {.stdoutText = "", .stderrText = "oops\n", .times = 2}), Sim::Control::Result::done);
    auto quiet = FixedTool::run(Nvram::path, {"-p"}, false, 5);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.text, "");
    EXPECT_EQ(FixedTool::run(Nvram::path, {"-p"}, true, 5).text, "oops\n");
}

TEST(FixedToolRun, HungToolIsTerminatedAndItsPartialOutputKept) {
    TempHome home;
    ASSERT_EQ(Tools::setFault("bioutil", {.hang = true, .stdoutText = "", .stderrText = "Authentication required\n"}),
              Sim::Control::Result::done);
    const auto started = std::chrono::steady_clock::now();
    auto hung = FixedTool::run(SystemBioutil::path, {"-w", "-s", "-u", "0"}, true, 0.3);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(hung.status, std::nullopt);
    EXPECT_EQ(hung.text, "Authentication required\n");
    EXPECT_LT(took, 0.3 + FixedTool::terminateGrace + 0.5);
    // The same refusal through the adapter, and a hang on a read is a failed read.
    EXPECT_EQ(SystemBioutil::isRefusal(hung.text), true);
}

TEST(FixedToolRun, ToolThatIgnoresTerminationIsKilledAndReaped) {
    TempHome home;
    ASSERT_EQ(Tools::setFault("pmset", {.hang = true, .ignoreTerminate = true, .stdoutText = "partial\n"}),
              Sim::Control::Result::done);
    const auto started = std::chrono::steady_clock::now();
    auto hung = FixedTool::run(Pmset::path, {"-g", "custom"}, false, 0.2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(hung.status, std::nullopt);
    EXPECT_EQ(hung.text, "");
    EXPECT_LT(took, 0.2 + FixedTool::terminateGrace + 0.5);
    // No child is left behind, not even a zombie.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone);
}

TEST(ToolAdapters, ReadAndWriteThroughTheTools) {
    TempHome home;
    PmsetBatteryWakeSource powernap(BatteryWakeSource::Key::powernap);
    EXPECT_EQ(powernap.read(), (BatteryWakeSource{BatteryWakeSource::Key::powernap, 1}));
    EXPECT_TRUE(powernap.write({BatteryWakeSource::Key::powernap, 0}));
    EXPECT_EQ(powernap.read(), (BatteryWakeSource{BatteryWakeSource::Key::powernap, 0}));
    EXPECT_FALSE(powernap.write({BatteryWakeSource::Key::womp, 0}));  // another key: pmset not run

    NvramBootPreference nvram;
    EXPECT_EQ(nvram.read(), BootPreferenceState::absent);
    EXPECT_TRUE(nvram.write(BootPreferenceState::preventLidOnly));
    EXPECT_EQ(nvram.read(), BootPreferenceState::preventLidOnly);
    EXPECT_TRUE(nvram.write(BootPreferenceState::absent));
    EXPECT_EQ(nvram.read(), BootPreferenceState::absent);

    BioutilSystemTouchIDUnlock bioutil;
    EXPECT_EQ(bioutil.read(), SystemTouchIDUnlock::on);
    EXPECT_EQ(bioutil.write(SystemTouchIDUnlock::off), SystemBioutilWrite::done);
    EXPECT_EQ(bioutil.read(), SystemTouchIDUnlock::off);
    ASSERT_EQ(Tools::setFault("bioutil", {.exitStatus = 1, .stderrText = "bioutil: permission denied\n", .times = 1}),
              Sim::Control::Result::done);
    EXPECT_EQ(bioutil.write(SystemTouchIDUnlock::on), SystemBioutilWrite::refused);
    ASSERT_EQ(Tools::setFault("bioutil", {.exitStatus = 1, .times = 1}), Sim::Control::Result::done);
    EXPECT_EQ(bioutil.write(SystemTouchIDUnlock::on), SystemBioutilWrite::failed);
}

TEST(StateStores, EmptyOverridesRemoveTheFile) {
    TempHome home;
    const auto dir = stateDirectory(helperIdentity.identifier);
    FileSMCOverrideStore store(dir / "smc-overrides.plist");
    EXPECT_TRUE(store.load().isEmpty());
    HelperSMCOverrides some;
    some.led = true;
    ASSERT_TRUE(store.save(some));
    EXPECT_EQ(store.load(), some);
    ASSERT_TRUE(store.save({}));
    EXPECT_FALSE(std::filesystem::exists(store.url));
    EXPECT_TRUE(store.load().isEmpty());
}

TEST(PowerEvents, OnlyCompleteWakesAreListed) {
    TempHome home;
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(1800000000, "other.app", "poweron"), 0);
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(1800000100, "com.orvane.quillmoor.helper.wake", "wake"), 0);
    PowerEventWakes io;
    auto wakes = io.scheduledWakes();
    ASSERT_TRUE(wakes);
    ASSERT_EQ(wakes->size(), 1u);
    EXPECT_EQ(wakes->front().ownerID, "com.orvane.quillmoor.helper.wake");
    EXPECT_DOUBLE_EQ(wakes->front().date.unixSeconds(), 1800000100);
    EXPECT_TRUE(io.cancel(Time::Date::fromUnix(1800000100), "com.orvane.quillmoor.helper.wake"));
    EXPECT_FALSE(io.cancel(Time::Date::fromUnix(1800000100), "com.orvane.quillmoor.helper.wake"));
    EXPECT_TRUE(io.scheduledWakes()->empty());

    // Listed in full after January 2069, when 32-bit seconds after 2001 end.
    const double late = 4200000000;  // in 2103
    ASSERT_EQ(IOKit::IOPMSchedulePowerEvent(late, "someone.else", "wake"), 0);
    wakes = io.scheduledWakes();
    ASSERT_TRUE(wakes);
    ASSERT_EQ(wakes->size(), 1u);
    EXPECT_EQ(wakes->front().ownerID, "someone.else");
    EXPECT_DOUBLE_EQ(wakes->front().date.unixSeconds(), late);
}
