// Stay Off When Opened: the policy's requests and records, and the runtime's
// restore retries with a helper and journal of the test's own.

#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/ModuleFramework/Helper/tests/FakeModuleHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Policy = StayOffWhenOpenedPolicy;
using Req = BootPreferenceRequest;
using R = HelperSettingResult;
using Record = StayOffWhenOpenedRecord;
// Checks the policy's decisions on their own, then the runtime that carries them out. In the
// policy tests decide() gets the current world and a readiness check, handleReply() gets the
// helper's answer, and the record and phase left behind are compared. The runtime test joins a
// journal, a fake driver that holds each reply until told to answer, and a list of timers fired by
// hand, so the retry delays pass without waiting. Control there goes round from request to answer
// to timer to the next request.
const auto ready = [] { return true; };

TEST(StayOffWhenOpenedPolicy, PreventsInTheRightFormAndRestoresWhatWasApplied) {
    struct Case {
        const char* name;
        // The flags in order are the module being on, Always On While Plugged In holding, and the
        // lid-only choice. Either of the last two turns the lid and power request into the
        // lid-only one.
        StayOffWhenOpenedWorld world;
        // The first value is the wanted form, 1 for lid and power and 2 for lid only; the second
        // says whether it is confirmed. The third is the form that was really applied and is empty
        // when the setting was already so, which leads to the plain restore.
        std::optional<Record> record;
        std::optional<Req> request;
    };
    const std::vector<Case> cases = {
        {"on: lid and power", {true, false, false}, std::nullopt, Req::preventLidAndPower},
        {"on with Always On: lid only", {true, true, false}, std::nullopt, Req::preventLidOnly},
        {"on, already confirmed", {true, false, false}, Record{1, true, 1}, std::nullopt},
        {"the form changed", {true, false, true}, Record{1, true, 1}, Req::preventLidOnly},
        {"off after applying lid and power", {false, false, false}, Record{1, true, 1}, Req::restoreAppliedLidAndPower},
        {"off after applying lid only", {false, false, false}, Record{2, true, 2}, Req::restoreAppliedLidOnly},
        {"off when the setting was already so", {false, false, false}, Record{1, true, std::nullopt}, Req::restore},
        {"off with nothing on record", {false, false, false}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Policy p;
        p.record = c.record;
        EXPECT_EQ(p.decide(c.world, ready), c.request);
        EXPECT_EQ(p.decide(c.world, [] { return false; }), std::nullopt) << "one request at a time";
    }
    // The same world and record give restoreAppliedLidAndPower in the table above. No request is
    // under way in this fresh policy, so the readiness check alone holds the restore back.
    Policy waiting;
    waiting.record = Record{1, true, 1};
    EXPECT_EQ(waiting.decide({false, false, false}, [] { return false; }), std::nullopt) << "the helper is not ready";
}

TEST(StayOffWhenOpenedPolicy, RepliesConfirmHoldOrSettle) {
    Policy p;
    // A reply belongs to a request, so each part of this test calls decide() before handleReply().
    ASSERT_EQ(p.decide({true, false, false}, ready), Req::preventLidAndPower);
    EXPECT_EQ(p.handleReply(R::engaged, {true, false, false}, ready), std::nullopt);
    EXPECT_EQ(p.record, (Record{1, true, 1}));

    Policy failed;
    failed.decide({true, false, false}, ready);
    EXPECT_EQ(failed.handleReply(R::failed, {true, false, false}, ready), std::nullopt);
    // The hold belongs to the wish that failed. The same world sends nothing more, while a world
    // that asks for lid only is a new wish and goes out without waiting.
    EXPECT_EQ(failed.phase.kind, Policy::PhaseKind::heldOff);
    EXPECT_EQ(failed.decide({true, false, false}, ready), std::nullopt) << "held while the wish stays";
    EXPECT_EQ(failed.decide({true, false, true}, ready), Req::preventLidOnly) << "another form goes at once";

    Policy restoring;
    restoring.record = Record{1, true, 1};
    restoring.decide({false, false, false}, ready);
    // An empty reply means no result came back. The record must survive it with its confirmed flag
    // cleared, or the restore would be forgotten while the setting might still be in place.
    EXPECT_EQ(restoring.handleReply(std::nullopt, {false, false, false}, ready), std::nullopt);
    EXPECT_EQ(restoring.record, (Record{1, false, 1})) << "kept, unconfirmed";
    EXPECT_EQ(restoring.phase, (Policy::Phase{Policy::PhaseKind::heldOff, std::nullopt}));
    // A held-off policy sends nothing while the wish stays the same, so the phase is cleared by
    // hand to let the same restore go out again.
    restoring.phase = {};
    restoring.decide({false, false, false}, ready);
    // This reply settles the restore too: the record goes, and with nothing on record a module
    // that is off asks for nothing.
    EXPECT_EQ(restoring.handleReply(R::keptUserChange, {false, false, false}, ready), std::nullopt);
    EXPECT_FALSE(restoring.record);
}

// Notes each request in order and keeps its reply until answer() is called, so a test decides when
// and how the helper responds. There is room for one waiting reply; a second request before the
// answer would replace it.
class FakeBootDriver final : public FakeHelperUsers<BootPreferenceDriving> {
public:
    void setBootPreference(Req request, std::function<void(std::optional<R>)> reply) override {
        sent.push_back(request);
        pending = std::move(reply);
    }
    void answer(std::optional<R> r) {
        // The reply is moved out before it runs, because running it may send another request,
        // which stores a new function in pending.
        auto reply = std::move(pending);
        reply(r);
    }
    std::vector<Req> sent;
    std::function<void(std::optional<R>)> pending;
};

TEST(StayOffWhenOpenedRuntime, RetriesAnUnsettledRestoreOnALadderThenWaits) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto journal = RestoreJournal::make(defaults);
    // The record has to be in the journal before start(). With the module not enabled, it is the
    // reason the runtime sends a restore at once.
    ASSERT_TRUE(journal->record("stayOffWhenOpened", Record{1, true, 1}));
    auto driver = std::make_shared<FakeBootDriver>();
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<std::string> lines;
    StayOffWhenOpenedRuntime::Environment env;
    env.defaults = defaults;
    env.isReleased = [] { return true; };
    env.isSupportedOS = [] { return true; };
    env.isPluggedInHoldOn = [] { return false; };
    env.driver = driver;
    env.journal = journal;
    env.log = [&](const std::string& line) { lines.push_back(line); };
    env.after = [&](double s, std::function<void()> a) { timers.push_back({s, std::move(a)}); };
    auto runtime = StayOffWhenOpenedRuntime::make(env);
    runtime->start(false);
    ASSERT_EQ(driver->sent, (std::vector<Req>{Req::restoreAppliedLidAndPower}));
    std::vector<double> delays;
    // Start sends the first request. Six empty answers each set a timer whose firing sends
    // another, which makes seven requests; the seventh answer sets no timer and the loop breaks.
    for (int i = 0; i < 7; ++i) {
        driver->answer(std::nullopt);
        if (timers.empty()) break;
        delays.push_back(timers.back().first);
        // The action is taken out and the list emptied before it fires, so the next round sees
        // only timers set since then.
        auto fire = std::move(timers.back().second);
        timers.clear();
        fire();
    }
    EXPECT_EQ(delays, (std::vector<double>{15, 30, 60, 120, 300, 600}));
    EXPECT_EQ(driver->sent.size(), 7u);
    EXPECT_EQ(lines.back(), "stay off when opened: restore still not settled; asked again on lid open, wake, app activation or the next launch");
    // After the last delay the runtime no longer counts as using the helper, yet the journal keeps
    // the record, so a later event can still ask for the restore.
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
    EXPECT_TRUE(journal->contains("stayOffWhenOpened"));

    // A lid change is one of those events and sends the eighth request. Once it is answered as
    // restored, both the record and the helper use must be gone.
    runtime->lidChanged(false, false, false);
    ASSERT_EQ(driver->sent.size(), 8u);
    driver->answer(R::restored);
    EXPECT_FALSE(journal->contains("stayOffWhenOpened"));
    EXPECT_FALSE(driver->isUser("stayOffWhenOpened"));
}

}  // namespace
