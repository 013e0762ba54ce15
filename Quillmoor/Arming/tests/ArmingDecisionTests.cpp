/*
 * Pins the decisions made around an armed session: whether arming is allowed, what lid, display
 * and battery readings lead to, which processes are named as keeping the Mac awake, and whose
 * sleep request counts as foreign. Most tests walk a table of rows, often built by changing a copy
 * of a passing base, so a row shows only what matters to it. The checks in those loops are
 * EXPECTs, so one failing row doesn't hide the rest. Most tests keep their state local; the
 * display reader is the exception, as it is replaced for the whole process and must be put back.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "Quillmoor/Arming/ArmRequest.h"
#include "Quillmoor/Arming/BagCheckAssertion.h"
#include "Quillmoor/Arming/BatterySafety.h"
#include "Quillmoor/Arming/DurationText.h"
#include "Quillmoor/Arming/LidReopenLockPolicy.h"
#include "Quillmoor/Arming/LidStateTransitionFilter.h"
#include "Quillmoor/Arming/OnlineDisplay.h"
#include "Quillmoor/Arming/SleepAfterDisarmWatch.h"

namespace {

// An empty verdict means arming is allowed. The rows with two faults fix the order of the checks,
// since only the first failing one is reported. A thermal state above the known range still
// refuses, as unknown pressure: 7 blocks just as 3 does. The charger rule refuses only on a source
// known to be the battery, so "unknown" passes.
TEST(ArmCheck, RefusesOnTheFirstFailingCheckInOrder) {
    // pidRecordInPlace is left at its default, which has to mean that the record is there, or the
    // all-pass row would fail.
    const ArmConditions ok{.hardwareObserved = true, .displayTopologyKnown = true, .thermalState = 0,
                           .chargerOnly = false, .powerSourceType = "Battery Power"};
    // The copy is made on each call, so one row's change can't leak into the next.
    auto with = [&](auto change) { ArmConditions c = ok; change(c); return c; };
    struct Row { const char* name; ArmConditions conditions; ArmVerdict verdict; };
    const std::vector<Row> rows = {
        {"all pass on battery", ok, {}},
        {"fair thermal passes", with([](auto& c) { c.thermalState = 1; }), {}},
        {"no observers", with([](auto& c) { c.hardwareObserved = false; }), {ArmBlock::hardwareUnavailable}},
        {"no pid record", with([](auto& c) { c.pidRecordInPlace = false; }), {ArmBlock::crashRecordMissing}},
        {"no display list", with([](auto& c) { c.displayTopologyKnown = false; }), {ArmBlock::displayTopologyUnavailable}},
        {"serious", with([](auto& c) { c.thermalState = 2; }), {ArmBlock::thermal, ThermalPressure::serious}},
        {"critical", with([](auto& c) { c.thermalState = 3; }), {ArmBlock::thermal, ThermalPressure::critical}},
        {"above critical", with([](auto& c) { c.thermalState = 7; }), {ArmBlock::thermal, ThermalPressure::unknown}},
        {"charger-only on battery", with([](auto& c) { c.chargerOnly = true; }), {ArmBlock::chargerOnly}},
        {"charger-only on AC", with([](auto& c) { c.chargerOnly = true; c.powerSourceType = "AC Power"; }), {}},
        {"charger-only, source unknown", with([](auto& c) { c.chargerOnly = true; c.powerSourceType = "unknown"; }), {}},
        // Hardware comes before displays, displays before thermal, thermal before the charger rule.
        {"observers and displays missing",
         with([](auto& c) { c.hardwareObserved = false; c.displayTopologyKnown = false; }), {ArmBlock::hardwareUnavailable}},
        {"no pid record and no observers", with([](auto& c) { c.pidRecordInPlace = false; c.hardwareObserved = false; }),
         {ArmBlock::hardwareUnavailable}},
        {"no pid record and hot", with([](auto& c) { c.pidRecordInPlace = false; c.thermalState = 3; }),
         {ArmBlock::crashRecordMissing}},
        {"displays missing and hot", with([](auto& c) { c.displayTopologyKnown = false; c.thermalState = 3; }),
         {ArmBlock::displayTopologyUnavailable}},
        {"hot and charger-only on battery", with([](auto& c) { c.thermalState = 2; c.chargerOnly = true; }),
         {ArmBlock::thermal, ThermalPressure::serious}},
    };
    for (const auto& r : rows) EXPECT_EQ(checkArm(r.conditions), r.verdict) << r.name;
}

// The filter reports changes, not readings: a repeated reading gives no edge. In the third
// sequence a lost reading gives an unknown edge but leaves the last known state at closed, so the
// closed reading after it is not reported a second time.
TEST(LidStateTransitionFilter, TurnsReadingsIntoEdges) {
    // A reading of none stands for a lid that can't be read, an edge of none for nothing to
    // report, and after is the baseline the filter should then hold.
    struct Row { std::optional<bool> reading; std::optional<LidHardwareEvent> edge; std::optional<bool> after; };
    const auto closed = LidHardwareEvent::closed, opened = LidHardwareEvent::opened, unknown = LidHardwareEvent::unknown;
    // Unset baseline: a first "open" is no edge, a first "closed" is.
    const std::vector<std::vector<Row>> sequences = {
        {{false, std::nullopt, false}, {true, closed, true}, {true, std::nullopt, true}, {false, opened, false}},
        {{true, closed, true}},
        {{std::nullopt, unknown, std::nullopt}, {true, closed, true}, {std::nullopt, unknown, true}, {true, std::nullopt, true}},
    };
    for (const auto& seq : sequences) {
        // Each sequence needs a fresh filter, because the baseline carries over between readings
        // and the second and third sequences rely on it being unset.
        LidStateTransitionFilter f;
        for (const auto& r : seq) {
            EXPECT_EQ(f.observe(r.reading), r.edge);
            EXPECT_EQ(f.lastKnownClosed, r.after);
        }
    }
    EXPECT_STREQ(lidStateText(std::nullopt), "unavailable");
}

// The values are the id, whether the display is built in, the id it mirrors (0 for none), and the
// vendor and model codes.
OnlineDisplay builtIn{1, true, 0, 0x610, 0xa04f};
OnlineDisplay external{2, false, 0, 0x4c2d, 0x7f0a};
// It has the same id as the external above, so a list holds one or the other for a plausible
// set-up; only the mirrored id differs.
OnlineDisplay mirroring{2, false, 1, 0x4c2d, 0x7f0a};
// These codes read as the text unkn and virt, which marks the entry as a placeholder. It is not
// built in, yet it must not count as an external display.
OnlineDisplay placeholder{3, false, 0, 0x756E6B6E, 0x76697274};

// A placeholder changes neither answer: beside the built-in display alone there is still no
// external one, and beside a mirrored pair the set is still single. A mirroring display counts as
// external too. An external that mirrors nothing, as in the third and last rows, means the list is
// no single mirror set.
TEST(OnlineDisplay, ClassifiesTopologies) {
    struct Row { std::vector<OnlineDisplay> list; bool external; bool singleMirror; };
    const std::vector<Row> rows = {
        {{builtIn}, false, false},
        {{builtIn, placeholder}, false, false},
        {{builtIn, external}, true, false},
        {{builtIn, mirroring}, true, true},
        {{builtIn, mirroring, placeholder}, true, true},
        {{external, mirroring}, true, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(OnlineDisplay::externalDisplayIn(r.list), r.external);
        EXPECT_EQ(OnlineDisplay::isSingleMirrorSet(r.list), r.singleMirror);
    }
}

TEST(OnlineDisplay, LogsCodesAsTextOrHex) {
    // Each code holds four characters, high byte first: 0x44454C4C is DELL. Codes that don't read
    // as text are written as eight hex digits, padded with zeros.
    EXPECT_EQ((OnlineDisplay{5, false, 0, 0x44454C4C, 0x41424344}.logDescription()), "5 external [DELL/ABCD]");
    EXPECT_EQ(builtIn.logDescription(), "1 built-in [00000610/0000a04f]");
    EXPECT_EQ(mirroring.logDescription(), "2 external mirrors 1 [00004c2d/00007f0a]");
    EXPECT_EQ(placeholder.logDescription(), "3 placeholder [unkn/virt]");
    // Three letters and a zero byte are not enough for text, so the vendor is written in hex.
    EXPECT_EQ((OnlineDisplay{6, false, 0, 0x414243'00, 0}.logDescription()), "6 external [41424300/00000000]");
    EXPECT_EQ(OnlineDisplay::summary({}), "none online");
    EXPECT_EQ(OnlineDisplay::summary({builtIn, placeholder}), "1 built-in [00000610/0000a04f], 3 placeholder [unkn/virt]");
}

TEST(OnlineDisplay, CurrentIsNoneForAnEmptyOrUnreadableList) {
    // The reader succeeds here but returns an empty list, which current() treats like an
    // unreadable one: there is no answer, not an answer of no displays.
    OnlineDisplay::setReader([] { return std::optional<std::vector<OnlineDisplay>>{std::vector<OnlineDisplay>{}}; });
    EXPECT_EQ(OnlineDisplay::current(), std::nullopt);
    // Here the optional itself is empty, as when the list can't be read. externalDisplayOnline()
    // then says false, so a caller can't tell unreadable from no external display.
    OnlineDisplay::setReader([] { return std::optional<std::vector<OnlineDisplay>>{}; });
    EXPECT_FALSE(OnlineDisplay::externalDisplayOnline());
    OnlineDisplay::setReader([] { return std::optional<std::vector<OnlineDisplay>>{{builtIn, external}}; });
    EXPECT_TRUE(OnlineDisplay::externalDisplayOnline());
    // Without this, later tests in the same process would go on seeing the two made-up displays.
    OnlineDisplay::setReader({});  // back to the system list
}

// On battery, the low-charge disarm needs a crossing, not just a low charge: either the percentage
// falls to 20 from above, or the Mac is unplugged when already at or below it. Having armed at 15
// and dropped to 14 is neither, so the session goes on.
TEST(ArmedPowerDecision, FollowsTheRulesInOrder) {
    using Act = ArmedPowerAction;
    struct Row { const char* name; ArmedPowerInputs in; Act expected; };
    // The defaults describe a session with nothing to act on; a row names only the inputs that its
    // rule reads.
    auto base = [] { return ArmedPowerInputs{}; };
    auto with = [&](auto f) { auto in = base(); f(in); return in; };
    // On the charger the trail decides. With 30, then 25, then 19 the charge is falling although
    // plugged in, so the session ends; with 25, then 30 it was rising, and with 30, then 20 the
    // newer value was already below 21, so there is no crossing. Missing telemetry takes two
    // samples to disarm. Turning lowBatteryDisarm off leaves the unplug rules in force, and these
    // need a previous source known to be the charger: an unset one is not an unplug.
    const std::vector<Row> rows = {
        {"21 to 20 on battery crosses", with([](auto& i) { i.percent = 20; i.onBattery = true; i.previousPercent = 21; i.previousOnBattery = true; }), Act::lowBatteryDisarmOnBattery},
        {"22 to 21 stays", with([](auto& i) { i.percent = 21; i.onBattery = true; i.previousPercent = 22; i.previousOnBattery = true; }), Act::reapply},
        {"unplugged at 15 from AC", with([](auto& i) { i.percent = 15; i.onBattery = true; i.previousPercent = 15; i.previousOnBattery = false; }), Act::lowBatteryDisarmOnBattery},
        {"armed on battery at 15: no crossing", with([](auto& i) { i.percent = 14; i.onBattery = true; i.previousPercent = 15; i.previousOnBattery = true; }), Act::reapply},
        {"charger not keeping up", with([](auto& i) { i.percent = 19; i.previousTrail = {30, 25}; i.previousOnBattery = false; }), Act::lowBatteryDisarmOnAC},
        {"charge rising", with([](auto& i) { i.percent = 19; i.previousTrail = {25, 30}; i.previousOnBattery = false; }), Act::reapply},
        {"newer must be at least 21", with([](auto& i) { i.percent = 19; i.previousTrail = {30, 20}; i.previousOnBattery = false; }), Act::reapply},
        {"telemetry missing twice", with([](auto& i) { i.onBattery = true; i.missingSamples = 2; i.previousOnBattery = true; }), Act::telemetryDisarm},
        {"telemetry missing once", with([](auto& i) { i.onBattery = true; i.missingSamples = 1; i.previousOnBattery = true; }), Act::reapply},
        {"safety off: no low-battery disarm", with([](auto& i) { i.lowBatteryDisarm = false; i.percent = 5; i.onBattery = true; i.previousOnBattery = false; }), Act::reapply},
        {"safety off: unplug rule still applies", with([](auto& i) { i.lowBatteryDisarm = false; i.percent = 80; i.onBattery = true; i.previousOnBattery = false; i.chargerOnlySession = true; }), Act::selfArmedUnplugDisarm},
        {"charger-only owner unplugged", with([](auto& i) { i.percent = 80; i.onBattery = true; i.previousOnBattery = false; i.chargerOnlySession = true; }), Act::selfArmedUnplugDisarm},
        {"won't arm on battery", with([](auto& i) { i.percent = 80; i.onBattery = true; i.previousOnBattery = false; i.batteryAcceptableToAlwaysOn = false; }), Act::wontArmUnplugDisarm},
        {"unknown previous source: no unplug", with([](auto& i) { i.percent = 80; i.onBattery = true; i.chargerOnlySession = true; }), Act::reapply},
    };
    for (const auto& r : rows) EXPECT_EQ(decideArmedPowerAction(r.in), r.expected) << r.name;
}

// The trail holds the last two different percentages, older first. Repeating 30 leaves the older
// slot empty; only 25 moves 30 into it. Were repeats stored, a steady charge would push out the
// value that shows which way it is going.
TEST(BatteryPercentTrail, MovesOnlyOnDistinctReadings) {
    BatteryPercentTrail t;
    t.move(30);
    t.move(30);
    EXPECT_EQ(t, (BatteryPercentTrail{std::nullopt, 30}));
    t.move(25);
    EXPECT_EQ(t, (BatteryPercentTrail{30, 25}));
    BatterySamples s;
    s.seed(std::nullopt, true);
    // Seeding without a percentage already counts as one missing sample, and two on battery are
    // what the telemetry disarm in the table above acts on.
    EXPECT_EQ(s.missingBatteryPercentSamples, 1);
}

// Opening from the closed phase is confirmed only if the policy's second member is true and the
// screen is locked now; with either one false, a lock is requested and the policy waits for
// confirmation. In the idle and waiting phases decide does nothing, so asking again while waiting
// doesn't send a second request.
TEST(LidReopenLockPolicy, DecidesAtOpenOrQuit) {
    using P = LidReopenLockPolicy::Phase;
    struct Row { LidReopenLockPolicy before; bool locked; LidReopenLockAction action; P after; };
    const std::vector<Row> rows = {
        {{P::idle, false}, false, LidReopenLockAction::none(), P::idle},
        {{P::awaitingLockConfirmation, false}, true, LidReopenLockAction::none(), P::awaitingLockConfirmation},
        {{P::lidClosed, true}, true, LidReopenLockAction::confirmed(), P::idle},
        {{P::lidClosed, false}, true, LidReopenLockAction::requestLock(), P::awaitingLockConfirmation},
        {{P::lidClosed, true}, false, LidReopenLockAction::requestLock(), P::awaitingLockConfirmation},
    };
    // Each row is copied because decide changes the policy's phase, and the rows are const.
    for (auto r : rows) {
        EXPECT_EQ(r.before.decide(r.locked), r.action);
        EXPECT_EQ(r.before.phase, r.after);
    }
}

// The limit is exclusive: 3.0 s asleep still counts as not having slept.
TEST(SleepAfterDisarmWatch, SleptOnlyWhenMoreThanThreeSecondsAsleep) {
    struct Row { double extraContinuous; SleepAfterDisarmWatch::Outcome::Case expected; };
    for (const auto& r : std::vector<Row>{{2.9, SleepAfterDisarmWatch::Outcome::Case::didNotSleep},
                                          {3.0, SleepAfterDisarmWatch::Outcome::Case::didNotSleep},
                                          {3.1, SleepAfterDisarmWatch::Outcome::Case::slept}}) {
        // The values are the wall, awake and continuous clocks. The last two start far apart on
        // purpose, as only their gains may matter.
        SleepAfterDisarmWatch w{SleepAfterDisarmWatch::Clocks{0, 100, 500}};
        // Both clocks gain 30 s and the continuous one a little more, so the extra is exactly the
        // time asleep. With 3.1 it gains 33.1 against 30.
        auto outcome = w.sleptSince({30, 130, 530 + r.extraContinuous});
        EXPECT_EQ(outcome.kind, r.expected);
        // The watch is used up whichever way the verdict goes.
        EXPECT_FALSE(w.isPending());
        if (r.expected == SleepAfterDisarmWatch::Outcome::Case::slept) {
            // The awake time is the awake clock's gain, 130 - 100, without the time asleep.
            EXPECT_DOUBLE_EQ(outcome.awakeSeconds, 30);
        }
    }
    // With no start stored there is nothing to compare, and the clocks passed in are not looked
    // at.
    SleepAfterDisarmWatch none;
    EXPECT_EQ(none.sleptSince({}).kind, SleepAfterDisarmWatch::Outcome::Case::noWatch);
}

// The two flags are whether the assertion applies on lid close and on battery. With both left
// false, a system sleep type counts only on the charger. The last value, media playback, is false
// unless a test sets it afterwards.
BagCheckAssertion holder(int32_t pid, std::string process, std::string type, bool lid = false, bool battery = false) {
    return {pid, std::move(process), std::move(type), lid, battery, false};
}

// Filter and naming are checked together, as the names depend on both. The application's own pid
// and powerd are dropped. mds, with its background type, is named only when alone and gives way to
// caffeinate.
TEST(SleepAfterDisarmWatch, NamesTheHoldersWorthNaming) {
    const int32_t own = 50;
    struct Row { std::vector<BagCheckAssertion> holders; bool onBattery; std::vector<std::string> names; };
    // BackgroundTask follows the battery rule rather than the background one: backupd is left out
    // on battery and named on the charger. In the sorting row the empty process name sorts first
    // and is shown as its pid, and the two spellings of alpha are ordered by pid, 7 before 8.
    const std::vector<Row> rows = {
        {{holder(own, "Quillmoor", "PreventSystemSleep"), holder(2, "powerd", "PreventSystemSleep")}, false, {}},
        {{holder(3, "mds", "NetworkClientActive")}, false, {"mds"}},
        {{holder(3, "mds", "NetworkClientActive"), holder(4, "caffeinate", "PreventSystemSleep", true)}, false, {"caffeinate"}},
        {{holder(5, "backupd", "BackgroundTask")}, true, {}},
        {{holder(5, "backupd", "BackgroundTask")}, false, {"backupd"}},
        {{holder(9, "zed", "PreventSystemSleep"), holder(8, "Alpha", "PreventSystemSleep"), holder(7, "alpha", "PreventSystemSleep"), holder(6, "", "PreventSystemSleep")}, false, {"pid 6", "alpha", "Alpha", "zed"}},
        {{holder(7, "Xcode", "PreventSystemSleep"), holder(8, "Xcode", "PreventSystemSleep")}, false, {"Xcode"}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(SleepAfterDisarmWatch::blockerNames(SleepAfterDisarmWatch::sleepBlockers(r.holders, r.onBattery, own)), r.names);
    }
}

TEST(SleepAfterDisarmWatch, CouldNotSleepMessages) {
    using W = SleepAfterDisarmWatch;
    // Sleep being turned off explains the failure by itself, so the names are left out even when
    // there are some.
    EXPECT_EQ(W::couldNotSleepMessage({"a", "b"}, true), "Your Mac could not sleep: sleep is turned off on this Mac.");
    EXPECT_EQ(W::couldNotSleepMessage({}, false), "Your Mac could not sleep. macOS didn't report what kept it awake.");
    EXPECT_EQ(W::couldNotSleepMessage({"Xcode"}, false), "Your Mac could not sleep: Xcode is keeping it awake.");
    const std::string two = W::couldNotSleepMessage({"Xcode", "zoom"}, false);
    // Only the parts are checked, since the way the two names are joined is up to localizedList.
    EXPECT_NE(two.find("Xcode"), std::string::npos);
    EXPECT_NE(two.find("zoom are keeping it awake."), std::string::npos);
    const std::string four = W::couldNotSleepMessage({"a", "b", "c", "d"}, false);
    // Four names less the two shown leave 2 more.
    EXPECT_NE(four.find("2 more"), std::string::npos);
    EXPECT_NE(four.find("a, b"), std::string::npos) << four;
    EXPECT_EQ(four.find(", c"), std::string::npos) << four;  // only the first two are named
}

// Only two entries survive. Level 0 means the assertion is not in force, an empty entry and one
// without a type are dropped, and so are a key that is not a pid and a value that is not a list.
// Any of these must be skipped without losing the good entries beside it.
TEST(BagCheckAssertion, ReadsAssertionDictionaries) {
    const auto dict = nlohmann::json::parse(R"({
      "12": [
        {"AssertLevel": 0, "AssertType": "PreventSystemSleep", "Process Name": "zero"},
        {"AssertLevel": 255, "AssertType": "PreventUserIdleSystemSleep", "AssertionTrueType": "PreventSystemSleep",
         "Process Name": "Safari", "SensorsActive": true, "AppliesToLimitedPower": true, "AssertName": "Video Wake Lock"},
        {},
        {"AssertLevel": 1, "Process Name": "untyped"}
      ],
      "13": [{"AssertLevel": 1, "AssertType": "BackgroundTask"}],
      "x": [{"AssertLevel": 1, "AssertType": "BackgroundTask"}],
      "14": "not a list"
    })");
    auto holders = BagCheckAssertion::holders(dict);
    // The order is by process name, so the nameless pid 13 comes ahead of Safari with pid 12.
    BagCheckAssertion::sortByName(holders);
    // This one is an ASSERT because the lines below index the list and would read past its end if
    // it were shorter.
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0], (BagCheckAssertion{13, "", "BackgroundTask", false, false, false}));
    // AssertionTrueType wins over AssertType, so the type is PreventSystemSleep and not the idle
    // type that was also given.
    EXPECT_EQ(holders[1], (BagCheckAssertion{12, "Safari", "PreventSystemSleep", true, true, true}));
}

// The scope changes the answer for the same kind of holder. With the lid closed on battery,
// PreventSystemSleep needs the lid or the battery flag, while NetworkClientActive counts without
// either. For app jobs Safari counts until its assertion is media playback, and Xcode and a
// nameless process don't count. For a sleep request powerd and WindowServer are ignored, and
// UserIsActive doesn't count even with the lid flag.
TEST(BagCheckAssertion, ScopesDecideWhatCounts) {
    const int32_t own = 1;
    auto media = holder(20, "Safari", "PreventUserIdleSystemSleep");
    media.isMediaPlayback = true;
    struct Row { SleepBlockerScope scope; bool onBattery; BagCheckAssertion h; bool counts; };
    const std::vector<Row> rows = {
        {SleepBlockerScope::closedLid, true, holder(2, "a", "PreventSystemSleep"), false},
        {SleepBlockerScope::closedLid, true, holder(2, "a", "PreventSystemSleep", true), true},
        {SleepBlockerScope::closedLid, true, holder(2, "a", "NetworkClientActive"), true},
        {SleepBlockerScope::closedLid, false, holder(2, "a", "PreventSystemSleep"), true},
        {SleepBlockerScope::closedLid, false, holder(own, "a", "PreventSystemSleep"), false},
        {SleepBlockerScope::appJobs, false, holder(20, "Safari", "PreventUserIdleSystemSleep"), true},
        {SleepBlockerScope::appJobs, false, media, false},
        {SleepBlockerScope::appJobs, false, holder(21, "Xcode", "PreventUserIdleSystemSleep"), false},
        {SleepBlockerScope::appJobs, false, holder(22, "", "BackgroundTask"), false},
        {SleepBlockerScope::sleepRequest, false, holder(3, "powerd", "PreventSystemSleep"), false},
        {SleepBlockerScope::sleepRequest, false, holder(3, "WindowServer", "NetworkClientActive"), false},
        {SleepBlockerScope::sleepRequest, false, holder(3, "mds", "InternalPreventSleep"), true},
        {SleepBlockerScope::sleepRequest, false, holder(3, "mds", "UserIsActive", true), false},
    };
    for (const auto& r : rows) {
        // Each list has a single holder, so a size of 1 or 0 says whether that holder counted.
        EXPECT_EQ(BagCheckAssertion::sleepBlockers({r.h}, r.scope, r.onBattery, own).size(), r.counts ? 1u : 0u)
            << r.h.process << " " << r.h.type;
    }
    // The same kind of holder counts in the fourth row; here it is left out because its pid is in
    // the set passed last.
    EXPECT_TRUE(BagCheckAssertion::sleepBlockers({holder(5, "a", "PreventSystemSleep")}, SleepBlockerScope::closedLid,
                                                 false, own, {5}).empty());
}

// The base row itself is an interruption, so each false comes from the one input its row changes.
// With neither bundle ID nor path the requester is unknown, and that counts as another program.
TEST(SleepInterruption, ClassifiesTheRequester) {
    SleepInterruptionInputs base;
    base.armed = true;
    base.ownPID = 10;
    base.now = 1000;
    // The spaces, the newline and the capitals are deliberate: the reason has to match after
    // trimming and lowercasing.
    base.record = {"  Software Sleep\n", 42, "uuid"};
    struct Row { const char* name; SleepInterruptionInputs in; bool interruption; };
    auto with = [&](auto f) { auto in = base; f(in); return in; };
    // With now at 1000, a display sleep run by the same pid 42 at 990 is 10 s old and explains the
    // sleep; one at 980 is 20 s old, past the 15 s limit, and doesn't. Among Apple's bundle IDs
    // Shortcuts counts as an interruption and the Finder does not.
    const std::vector<Row> rows = {
        {"another app's pmset", with([](auto& i) { i.requesterPath = "/usr/bin/pmset"; }), true},
        {"not armed", with([](auto& i) { i.armed = false; }), false},
        {"other reason", with([](auto& i) { i.record.reason = "Clamshell Sleep"; }), false},
        {"own pid", with([](auto& i) { i.record.requesterPID = 10; }), false},
        {"no pid", with([](auto& i) { i.record.requesterPID.reset(); }), false},
        {"own display sleep 10 s before", with([](auto& i) { i.lastDisplaySleepRequest = DisplaySleepRequest{42, 990}; }), false},
        {"own display sleep 20 s before", with([](auto& i) { i.lastDisplaySleepRequest = DisplaySleepRequest{42, 980}; }), true},
        {"shortcuts", with([](auto& i) { i.requesterBundleID = "com.apple.shortcuts"; }), true},
        {"other system app", with([](auto& i) { i.requesterBundleID = "com.apple.finder"; }), false},
        {"third-party app", with([](auto& i) { i.requesterBundleID = "com.example.app"; }), true},
        {"libexec daemon", with([](auto& i) { i.requesterPath = "/usr/libexec/thing"; }), false},
        {"neither", base, true},
    };
    for (const auto& r : rows) EXPECT_EQ(isExternalSleepInterruption(r.in), r.interruption) << r.name;
}

// Seconds are rounded to the nearest minute before being split into hours: 89 s gives 1 min and 90
// s gives 2, while 3570 s is 59.5 min, rounds to 60 and reads 1 h with no minutes part. The least
// shown is 1 min, for zero and negative spans too.
TEST(DurationText, RoundsToMinutesAndHours) {
    struct Row { double seconds; const char* text; };
    for (const auto& r : std::vector<Row>{{0, "1 min"}, {89, "1 min"}, {90, "2 min"}, {3540, "59 min"},
                                          {3570, "1 h"}, {5400, "1 h 30 min"}, {-5, "1 min"}}) {
        EXPECT_EQ(durationText(r.seconds), r.text) << r.seconds;
    }
}

}  // namespace
