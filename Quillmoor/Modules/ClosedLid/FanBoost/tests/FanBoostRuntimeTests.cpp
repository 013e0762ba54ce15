/*
 * Drives FanBoostRuntime through closed sessions, settings changes, lease loss, quit and relaunch
 * against a fake helper, on a virtual clock. The fixture hands the runtime callbacks that read its
 * own flags, clock and timer list, so a test changes a flag, calls the matching event method and
 * then advances time. Results are judged from three places: the writes the fake helper recorded,
 * the "fanBoost" entry in the restore journal, which stands while a hand-back is owed, and the
 * exact log lines. Preferences and helper state that matter at launch must be set before
 * started().
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostRuntime.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/tests/FakeFanBoostHelper.h"

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Arming/Shared/tests/ArmableHost.h"
#include "QuillmoorCore/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using R = HelperSettingResult;

// Everything is public because the lambdas in the test tables reach the fixture through a
// FanBoostRuntimeTest reference, which protected members would not allow from a test's derived
// class.
class FanBoostRuntimeTest : public ::testing::Test {
public:
    // Also run again for each row of a table: a fresh home and helper.
    void SetUp() override {
        // The old home goes before the new one is built. Assigning straight away would construct
        // the second while the first still existed.
        home.reset();
        home = std::make_unique<TempHome>();
        lines.clear();
        // Timers left by an earlier row hold work of that row's runtime, so they must not come due
        // in the next row, whose clock starts at 1000 again.
        timers.clear();
        clock = 1000;
        lowPower = false;
        nominal = true;
        defaults = Preferences::Defaults::standard();
        // The module is on unless a test writes false before started().
        defaults->set(FanBoostRuntime::enabledKey, true);
        journal = RestoreJournal::make(defaults);
        host = std::make_shared<ArmableHost>();
        helper = std::make_shared<FakeFanHelper>();
    }

    // The flags and the clock are read through callbacks, so a later change is seen at the
    // runtime's next read. The preferences, journal and helper pointers are copied here, so a test
    // that replaces the journal must do so before started(). The callbacks hold a bare pointer to
    // the fixture and must not be called after it is gone.
    FanBoostRuntime::Environment environment() {
        FanBoostRuntime::Environment env;
        env.defaults = defaults;
        env.journal = journal;
        env.driver = helper;
        env.isReleased = [] { return true; };
        env.lowPowerMode = [this] { return lowPower; };
        env.thermalNominal = [this] { return nominal; };
        env.now = [this] { return Time::Date{clock}; };
        // Stores the absolute due time: 30 s asked for at 1000 is due at 1030. No handle is
        // returned, so a timer cannot be cancelled, and a runtime that no longer wants one has to
        // ignore it when it runs.
        env.after = [this](double seconds, std::function<void()> work) { timers.push_back({clock + seconds, std::move(work)}); };
        env.log = [this](const std::string& line) { lines.push_back(line); };
        return env;
    }

    // Starting can already have effects: it takes hold of the helper when the module is on, and
    // sends a hand-back when the last run left one owed.
    std::shared_ptr<FanBoostRuntime> started() {
        auto runtime = FanBoostRuntime::make(host, environment());
        runtime->start(false);
        return runtime;
    }

    // Virtual time: runs every timer due by then, in order.
    void advance(double seconds) {
        const double end = clock + seconds;
        for (;;) {
            // The search is repeated on each pass because the work just run may have added a timer
            // that is also due within the window. Among equal due times the one added first runs
            // first.
            auto next = std::min_element(timers.begin(), timers.end(), [](auto& a, auto& b) { return a.first < b.first; });
            if (next == timers.end() || next->first > end) break;
            // The clock stands at the timer's own due time while its work runs, so a chain of 30 s
            // retries fits three times into advance(90), at 30, 60 and 90.
            clock = next->first;
            // The work is moved out and its entry erased before it runs, since it may append to
            // the list and invalidate the iterator.
            auto work = std::move(next->second);
            timers.erase(next);
            work();
        }
        clock = end;
    }

    bool logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // The fans as the helper's fan table reads them.
    bool fansManual() const { return helper->modes.at(0) == 1 && helper->modes.at(1) == 1; }
    // Mode 0 is automatic and 1 is manual. This is not the negation of fansManual(): with one fan
    // in each mode both are false. Both throw if the table lacks fan 0 or fan 1.
    bool fansAutomatic() const { return helper->modes.at(0) == 0 && helper->modes.at(1) == 0; }
    // Raise requests the helper was sent, for fan 0.
    size_t raisesSent() const { return helper->count(SMCWriteRequest::fanFullSpeed, 0) + helper->count(SMCWriteRequest::fanSpeed, 700); }
    // Hand-backs the helper left unconfirmed since the last settled one, by
    // the runtime's own lines.
    long unsettledHandBacks() const {
        // Counts from the log in order. A reply line with "; not settled" adds one, a reply line
        // without it resets to 0, and so does the line saying that every fan reads automatic. Two
        // unsettled replies followed by a good mode check therefore give 2, then 0.
        long n = 0;
        for (const auto& line : lines) {
            if (line == "fan boost: every fan reads automatic; hand-back settled") n = 0;
            if (line.rfind("fan boost: hand-back replied", 0) == 0) n = line.find("; not settled") == std::string::npos ? 0 : n + 1;
        }
        return n;
    }
    // Nothing more is sent and no hand-back is owed, however long it waits.
    bool settledWithNothingOwed() {
        // An hour is twelve times the longest retry delay of 300 s, so a hand-back still owed
        // would show up as new writes. The call moves the clock, so it belongs at the end of a
        // test.
        const auto sent = helper->writes.size();
        advance(3600);
        return helper->writes.size() == sent && !journal->contains("fanBoost");
    }

    // Declared first so that it is destroyed last, after the preferences and the journal that were
    // opened while it was in place.
    std::unique_ptr<TempHome> home;
    std::shared_ptr<Preferences::Defaults> defaults;
    std::shared_ptr<RestoreJournal> journal;
    std::shared_ptr<ArmableHost> host;
    std::shared_ptr<FakeFanHelper> helper;
    bool lowPower = false;
    bool nominal = true;
    double clock = 1000;
    // Absolute due time and work, in the order added, not sorted by time.
    std::vector<std::pair<double, std::function<void()>>> timers;
    std::vector<std::string> lines;
};

TEST_F(FanBoostRuntimeTest, RaisesInAClosedSessionAndHandsBackAtOpen) {
    auto runtime = started();
    // Starting only takes hold of the helper. No fan is touched until a closed session begins.
    EXPECT_TRUE(helper->writes.empty());
    EXPECT_TRUE(helper->holding);
    runtime->closedSessionStarted();

    ASSERT_EQ(helper->writes.size(), 2u);
    // The fan number is also the index of the write, which fixes the order: fan 0 first, then fan
    // 1.
    for (std::int64_t fan : {0, 1}) {
        const auto& w = helper->writes[fan];
        EXPECT_EQ(w.request, SMCWriteRequest::fanFullSpeed);
        EXPECT_EQ(w.argument, fan);
        EXPECT_TRUE(w.sentAtGiven);
        EXPECT_EQ(w.timeout, 5.0);
    }
    EXPECT_TRUE(journal->contains("fanBoost"));
    // The entry carries the time of the raise, still 1000 because nothing has advanced the clock.
    EXPECT_EQ(journal->storedValue<FanBoostJournalEntry>("fanBoost"), FanBoostJournalEntry{Time::Date{1000}});
    EXPECT_TRUE(fansManual());
    EXPECT_TRUE(logged("fan boost: fans to full speed (manual, target at each fan's own maximum)"));
    EXPECT_TRUE(logged("fan boost: raise replied [\"engaged\", \"engaged\"]"));
    EXPECT_TRUE(logged("fan boost: after raise: fan 0 manual, target 5900 rpm, actual 5874 rpm; fan 1 manual, target 5900 rpm, actual 5874 rpm"));
    // The second reading comes from a timer, so it is logged only once the clock reaches 1005.
    advance(5);
    EXPECT_TRUE(logged("fan boost: 5 s after raise: fan 0 manual, target 5900 rpm, actual 5874 rpm; fan 1 manual, target 5900 rpm, actual 5874 rpm"));
    EXPECT_TRUE(runtime->usesPrivilegedHelper());

    runtime->closedSessionEnded(SessionEndReason{});
    ASSERT_EQ(helper->writes.size(), 4u);
    EXPECT_EQ(helper->writes[2].request, SMCWriteRequest::fanAutomatic);
    // Unlike a raise, a hand-back carries no sending time, and it is given 10 s instead of 5 s to
    // answer.
    EXPECT_FALSE(helper->writes[2].sentAtGiven);
    EXPECT_EQ(helper->writes[3].timeout, 10.0);
    EXPECT_TRUE(logged("fan boost: hand-back replied [\"restored\", \"restored\"]"));
    EXPECT_TRUE(fansAutomatic());
    EXPECT_TRUE(helper->leases.front()->ended);
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
    EXPECT_TRUE(settledWithNothingOwed());
}

TEST_F(FanBoostRuntimeTest, SpeedSettingAndHeatRaiseButNeverLower) {
    defaults->set(fanBoostSpeedKey, std::int64_t{70});
    auto runtime = started();
    runtime->closedSessionStarted();
    ASSERT_EQ(helper->writes.size(), 2u);
    // The percentage and the fan share one argument: 70 times ten plus the fan number gives 700
    // for fan 0 and 701 for fan 1.
    EXPECT_EQ(helper->writes[0].argument, 700);
    EXPECT_EQ(helper->writes[1].argument, 701);
    EXPECT_EQ(helper->writes[1].request, SMCWriteRequest::fanSpeed);
    EXPECT_TRUE(logged("fan boost: fans to 70% of each fan's own range (manual, never below the speed at takeover)"));

    // The flag is changed along with the event, so the callback and the argument agree. Heat
    // overrides the 70% setting and sends both fans to full speed.
    nominal = false;
    runtime->thermalChanged(ThermalPressure::fair);
    ASSERT_EQ(helper->writes.size(), 4u);
    EXPECT_EQ(helper->writes[2].request, SMCWriteRequest::fanFullSpeed);
    EXPECT_EQ(helper->writes[3].request, SMCWriteRequest::fanFullSpeed);
    EXPECT_EQ(helper->writes[3].argument, 1);

    // Neither cooling down nor a lower setting sends anything: the count stays at 4, the fans stay
    // manual and the hand-back is still owed.
    nominal = true;
    runtime->thermalChanged(ThermalPressure::nominal);
    defaults->set(fanBoostSpeedKey, std::int64_t{50});
    runtime->settingsChanged();
    EXPECT_EQ(helper->writes.size(), 4u);
    EXPECT_TRUE(fansManual());
    EXPECT_TRUE(journal->contains("fanBoost"));
}

TEST_F(FanBoostRuntimeTest, HandsBackWhenNoLongerWanted) {
    struct Row {
        const char* name;
        std::function<void(FanBoostRuntimeTest&, FanBoostRuntime&)> cause;
        std::function<void(FanBoostRuntimeTest&, FanBoostRuntime&)> undo;  // wanted again, if it can be
    };
    const std::vector<Row> rows = {
        {"sleep", [](auto&, auto& r) { r.willSleep(true, true, false); }, [](auto&, auto& r) { r.didWake(false); }},
        {"low power mode",
         [](auto& t, auto& r) {
             t.lowPower = true;
             r.powerChanged(true, 50);
         },
         [](auto& t, auto& r) {
             t.lowPower = false;
             r.powerChanged(true, 50);
         }},
        {"disarmed",
         [](auto& t, auto& r) {
             // Disarming ends the whole session, so this row has no undo step.
             t.host->armed = false;
             r.sessionEnded(SessionEndReason{});
         },
         nullptr},
        {"turned off",
         [](auto& t, auto& r) {
             t.defaults->set(FanBoostRuntime::enabledKey, false);
             r.settingsChanged();
         },
         [](auto& t, auto& r) {
             t.defaults->set(FanBoostRuntime::enabledKey, true);
             r.settingsChanged();
         }},
    };
    for (const auto& row : rows) {
        // Each row needs its own helper, because the counts below are totals since the helper was
        // made.
        SetUp();
        auto runtime = started();
        runtime->closedSessionStarted();
        ASSERT_TRUE(fansManual()) << row.name;
        row.cause(*this, *runtime);
        EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), 1u) << row.name;
        EXPECT_TRUE(fansAutomatic()) << row.name;
        EXPECT_FALSE(journal->contains("fanBoost")) << row.name;
        if (row.undo) {
            row.undo(*this, *runtime);
            // Two in total: the raise at the start and one more after the undo. The closed session
            // never ended, so the runtime raises again without a new closedSessionStarted().
            EXPECT_EQ(helper->count(SMCWriteRequest::fanFullSpeed, 0), 2u) << row.name;
            EXPECT_TRUE(fansManual()) << row.name;
        }
    }
}

TEST_F(FanBoostRuntimeTest, TurnedOffReleasesTheHelperOnlyOnceTheFansAreBack) {
    auto runtime = started();
    EXPECT_EQ(helper->requireCalls, 1);
    runtime->closedSessionStarted();
    // An empty reply stands for no answer, logged as "nothing". With fan 0 also reading manual,
    // the mode check cannot settle the hand-back either.
    helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(); };
    helper->modes[0] = 1;
    defaults->set(FanBoostRuntime::enabledKey, false);
    runtime->settingsChanged();
    EXPECT_TRUE(logged("fan boost: turned off"));
    EXPECT_TRUE(logged("fan boost: hand-back replied [\"nothing\", \"nothing\"]; not settled, checking the fan modes"));
    EXPECT_TRUE(logged("fan boost: fan modes not confirmed automatic; retrying in 30 s"));
    EXPECT_EQ(unsettledHandBacks(), 1);
    // Letting go of the hold and releasing the helper are separate steps. The hold goes at once,
    // but the release waits, because the helper is still needed to put the fans back.
    EXPECT_EQ(helper->releaseCalls, 0);
    EXPECT_TRUE(journal->contains("fanBoost"));
    EXPECT_FALSE(helper->holding);

    helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(R::restored); };
    // The retry comes due exactly here. Its settled reply clears the entry and only then lets the
    // release through.
    advance(30);
    EXPECT_TRUE(logged("fan boost: hand-back replied [\"restored\", \"restored\"]"));
    EXPECT_EQ(unsettledHandBacks(), 0);
    EXPECT_FALSE(journal->contains("fanBoost"));
    EXPECT_EQ(helper->releaseCalls, 1);
    EXPECT_TRUE(settledWithNothingOwed());
}

TEST_F(FanBoostRuntimeTest, UnsettledHandBackIsCheckedByTheFanModes) {
    struct Row {
        const char* name;
        // No value means the fan count could not be read, which must not pass for having no manual
        // fans.
        std::optional<std::int64_t> count;
        std::map<std::int64_t, std::int64_t> modes;
        bool settles;
    };
    const std::vector<Row> rows = {
        {"both automatic", 2, {{0, 0}, {1, 0}}, true},
        {"one fan, automatic", 1, {{0, 0}}, true},
        {"fan 0 still manual", 2, {{0, 1}, {1, 0}}, false},
        {"count unreadable", std::nullopt, {{0, 0}, {1, 0}}, false},
    };
    for (const auto& row : rows) {
        SetUp();
        auto runtime = started();
        runtime->closedSessionStarted();
        helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(); };
        helper->reads.clear();
        runtime->closedSessionEnded(SessionEndReason{});
        // the run stops at the first missing reply
        EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 1), 0u) << row.name;
        EXPECT_EQ(unsettledHandBacks(), 1) << row.name;
        // The row's values are set after the first check, which found the fans still manual, so
        // they are first seen by the retry at 30 s. Clearing the reads leaves only that retry's
        // check to compare.
        helper->fanCount = row.count;
        helper->modes = row.modes;
        helper->reads.clear();
        advance(30);
        // The order matters in the comparison. Fan 1 is read even when fan 0 is manual or the
        // count is unreadable, so one bad reading does not cut the check short.
        const std::vector<std::pair<SMCReadRequest, std::int64_t>> check{
            {SMCReadRequest::fanCount, 0}, {SMCReadRequest::fanMode, 0}, {SMCReadRequest::fanMode, 1}};
        // the first check ran at the hand-back; the retry hands back again and checks again
        EXPECT_EQ(journal->contains("fanBoost"), !row.settles) << row.name;
        if (row.settles) {
            EXPECT_TRUE(logged("fan boost: every fan reads automatic; hand-back settled")) << row.name;
            // The retry's own reply was unsettled again. It is the mode check after it that brings
            // the count back to 0.
            EXPECT_EQ(unsettledHandBacks(), 0) << row.name;
            EXPECT_TRUE(settledWithNothingOwed()) << row.name;
        } else {
            EXPECT_EQ(helper->reads, check) << row.name;
            EXPECT_EQ(unsettledHandBacks(), 2) << row.name;
            // still owed: the hand-back is tried again
            const auto handBacks = helper->count(SMCWriteRequest::fanAutomatic, 0);
            advance(30);
            EXPECT_GT(helper->count(SMCWriteRequest::fanAutomatic, 0), handBacks) << row.name;
        }
    }
}

TEST_F(FanBoostRuntimeTest, RetriesSlowDownAfterFourUnsettledHandBacks) {
    auto runtime = started();
    runtime->closedSessionStarted();
    helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(R::failed); };
    helper->modes[0] = 1;
    runtime->closedSessionEnded(SessionEndReason{});
    // The hand-back at the session's end is the first attempt, and the retries at 30, 60 and 90 s
    // make four. The next delay is then 300 s, so 299 s bring nothing and one more second brings
    // the fifth.
    advance(30 * 3);
    EXPECT_EQ(unsettledHandBacks(), 4);
    EXPECT_TRUE(logged("fan boost: fan modes not confirmed automatic; retrying in 300 s"));
    const auto sent = helper->count(SMCWriteRequest::fanAutomatic, 0);
    advance(299);
    EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), sent);
    advance(1);
    EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), sent + 1);
}

// The helper refuses every raise; whatever the hand-backs answer, the fans
// are asked to rise once in the closed stretch, not again and again.
TEST_F(FanBoostRuntimeTest, ARefusedRaiseIsNotRetriedInTheSameStretch) {
    struct Row {
        const char* name;
        // No value means the helper gives no answer to the hand-back.
        std::optional<R> handBackReply;
        std::int64_t fan0Mode;  // what the fan-mode check reads
        bool leases;
    };
    const std::vector<Row> rows = {
        {"hand-back settles", R::restored, 0, true},
        {"hand-back unconfirmed, fans read automatic", R::failed, 0, true},
        {"hand-back unanswered, fans read automatic", std::nullopt, 0, true},
        {"hand-back unconfirmed, fans read manual", R::failed, 1, true},
        {"no lease at all", R::restored, 0, false},
    };
    for (const auto& row : rows) {
        SetUp();
        helper->leasesAvailable = row.leases;
        const auto handBackReply = row.handBackReply;
        helper->answer = [handBackReply](SMCWriteRequest request, std::int64_t) {
            return request == SMCWriteRequest::fanAutomatic ? FanBoostReply(handBackReply) : FanBoostReply(R::refused);
        };
        helper->modes[0] = row.fan0Mode;
        auto runtime = started();
        runtime->closedSessionStarted();
        advance(60);
        const size_t raiseCalls = helper->count(SMCWriteRequest::fanFullSpeed, 0) + helper->count(SMCWriteRequest::fanFullSpeed, 1);
        // One raise asks both fans, so it counts as two requests here: a refusal for fan 0 does
        // not keep fan 1 from being asked. Without a lease nothing is sent.
        EXPECT_EQ(raiseCalls, row.leases ? 2u : 0u) << row.name;
        const auto raiseLines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("fan boost: raise replied", 0) == 0;
        });
        // Expected in the row without a lease too: the raise is logged as replied although no
        // request went out.
        EXPECT_EQ(raiseLines, 1) << row.name;
        // not counted as raised: the refused raise is handed back at once
        if (row.leases)
            EXPECT_GE(helper->count(SMCWriteRequest::fanAutomatic, 0), 1u) << row.name;
        else
            EXPECT_TRUE(logged("fan boost: no lease; fans left automatic")) << row.name;
        // The row with fan 0 reading manual is left out because its hand-back is still owed, so
        // its journal entry stays.
        if (row.fan0Mode == 0 && row.leases) {
            // held off: what would raise again in this stretch does not
            const auto raises = raisesSent();
            runtime->settingsChanged();
            runtime->thermalChanged(ThermalPressure::nominal);
            advance(300);
            EXPECT_EQ(raisesSent(), raises) << row.name;
            EXPECT_FALSE(journal->contains("fanBoost")) << row.name;
        }
        // once the stretch ends the hold-off goes and the next one raises again
        helper->answer = [](SMCWriteRequest r, std::int64_t) {
            return FanBoostReply(r == SMCWriteRequest::fanAutomatic ? R::restored : R::engaged);
        };
        helper->leasesAvailable = true;
        helper->modes[0] = 0;
        runtime->closedSessionEnded(SessionEndReason{});
        // Long enough for a pending retry, even at the slow 300 s delay, to come due and settle
        // before the next stretch.
        advance(300);
        const auto raises = raisesSent();
        runtime->closedSessionStarted();
        // One more, not two, because raisesSent() looks at fan 0 only.
        EXPECT_EQ(raisesSent(), raises + 1) << row.name;
        EXPECT_TRUE(logged("fan boost: raise replied [\"engaged\", \"engaged\"]")) << row.name;
        EXPECT_TRUE(journal->contains("fanBoost")) << row.name;
    }
}

TEST_F(FanBoostRuntimeTest, OlderHelperGetsFullSpeed) {
    defaults->set(fanBoostSpeedKey, std::int64_t{70});
    // Only the speed request is rejected as invalid. That answer makes the runtime fall back to
    // full speed within the same raise, so the 70% setting is not honoured but the fans still
    // rise.
    helper->answer = [](SMCWriteRequest request, std::int64_t) {
        return FanBoostReply(request == SMCWriteRequest::fanSpeed ? R::invalidRequest : R::engaged);
    };
    auto runtime = started();
    runtime->closedSessionStarted();
    EXPECT_TRUE(logged("fan boost: the helper predates the speed choice; fans to full speed instead"));
    EXPECT_EQ(helper->count(SMCWriteRequest::fanFullSpeed, 1), 1u);
    EXPECT_EQ(helper->writes.back().request, SMCWriteRequest::fanFullSpeed);
    EXPECT_TRUE(logged("fan boost: raise replied [\"engaged\", \"engaged\"]"));
    EXPECT_TRUE(journal->contains("fanBoost"));
}

TEST_F(FanBoostRuntimeTest, DroppedLeaseWhileRaisedHandsBackAndHoldsOff) {
    auto runtime = started();
    runtime->closedSessionStarted();
    helper->leases.front()->drop();
    EXPECT_TRUE(logged("fan boost: lease dropped; the helper hands the fans back"));
    // The runtime does not rely on the helper alone: it takes a second lease after the drop and
    // sends its own hand-back as well.
    ASSERT_EQ(helper->leases.size(), 2u);
    EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), 1u);
    // held off: nothing in this stretch raises again
    runtime->settingsChanged();
    runtime->thermalChanged(ThermalPressure::nominal);
    EXPECT_EQ(helper->count(SMCWriteRequest::fanFullSpeed, 0), 1u);
}

TEST_F(FanBoostRuntimeTest, QuitLeavesTheEntryAndTheNextLaunchHandsBack) {
    {
        // The inner scope destroys this runtime before the next launch is played out with the same
        // helper and preferences.
        auto runtime = started();
        runtime->closedSessionStarted();
        runtime->appWillQuit();
        EXPECT_TRUE(logged("fan boost: lease ended at quit"));
        EXPECT_TRUE(helper->leases.front()->ended);
        // Quitting ends the lease and sends no hand-back of its own. The entry stays so that the
        // next launch knows the fans are owed one.
        EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), 0u);
        EXPECT_TRUE(journal->contains("fanBoost"));
    }
    // next launch: the lid is open
    journal = RestoreJournal::make(defaults);
    // The new journal finds the entry in the same preferences. The snapshot has to be taken before
    // the runtime starts and replays it.
    journal->snapshotLastRun();
    auto runtime = started();
    // The helper's count spans both launches and was 0 at quit, so this one write comes from the
    // start alone.
    EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), 1u);
    EXPECT_FALSE(journal->contains("fanBoost"));
    // the replay reported back, settled
    EXPECT_NE(DiagnosticLog::recentTail(1 << 16).find("restore journal: fanBoost restored"), std::string::npos);
    EXPECT_TRUE(settledWithNothingOwed());
}

TEST_F(FanBoostRuntimeTest, ReplayWaitsForTheHelper) {
    // Puts an entry in place as an earlier run would have left it, without raising any fan.
    ASSERT_TRUE(journal->record("fanBoost", FanBoostJournalEntry{Time::Date{5}}));
    journal = RestoreJournal::make(defaults);
    journal->snapshotLastRun();
    helper->status = HelperRegistrationStatus::requiresApproval;
    auto runtime = started();
    EXPECT_TRUE(helper->writes.empty());
    // The owed hand-back alone makes the runtime count as a user of the helper, with no closed
    // session and nothing sent yet.
    EXPECT_TRUE(runtime->usesPrivilegedHelper());
    EXPECT_TRUE(journal->contains("fanBoost"));  // reported not settled

    helper->status = HelperRegistrationStatus::enabled;
    runtime->helperBecameReady();
    EXPECT_TRUE(logged("fan boost: helper back; waiting for it to start"));
    EXPECT_TRUE(helper->writes.empty());
    ASSERT_EQ(helper->startWaits.size(), 1u);
    // The write waits for this callback, not for helperBecameReady(). False means that the wait
    // ended without an answer, and the hand-back is sent all the same.
    helper->startWaits.front()(false);
    EXPECT_TRUE(logged("fan boost: helper did not answer; asking anyway"));
    EXPECT_EQ(helper->count(SMCWriteRequest::fanAutomatic, 0), 1u);
    EXPECT_FALSE(journal->contains("fanBoost"));
}

TEST_F(FanBoostRuntimeTest, HelperBackRetriesAnUnsettledHandBackOnce) {
    auto runtime = started();
    runtime->closedSessionStarted();
    helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(R::failed); };
    helper->modes[0] = 1;
    runtime->closedSessionEnded(SessionEndReason{});
    ASSERT_EQ(unsettledHandBacks(), 1);
    helper->answer = [](SMCWriteRequest, std::int64_t) { return FanBoostReply(R::restored); };
    runtime->helperBecameReady();
    helper->startWaits.front()(true);
    EXPECT_TRUE(logged("fan boost: helper started"));
    EXPECT_TRUE(logged("fan boost: helper back; retrying the hand-back now"));
    EXPECT_EQ(unsettledHandBacks(), 0);
    EXPECT_FALSE(journal->contains("fanBoost"));
    // the voided retry timer does nothing
    const auto sent = helper->writes.size();
    // The timer set at 1000 still comes due at 1030, as the fixture cannot cancel it. The
    // unchanged count shows that the runtime ignores it.
    advance(30);
    EXPECT_EQ(helper->writes.size(), sent);
}

TEST_F(FanBoostRuntimeTest, OffModuleLeavesTheHelperAlone) {
    defaults->set(FanBoostRuntime::enabledKey, false);
    // The helper still lists the module as a user from earlier. Starting with the module off must
    // release that once and never require the helper.
    helper->users.insert("fanBoost");
    auto runtime = started();
    runtime->closedSessionStarted();
    EXPECT_TRUE(helper->writes.empty());
    EXPECT_FALSE(helper->holding);
    EXPECT_EQ(helper->requireCalls, 0);
    EXPECT_EQ(helper->releaseCalls, 1);
    EXPECT_FALSE(runtime->usesPrivilegedHelper());
}

}  // namespace
