/*
 * Feeds the tracker hand-made clock samples and checks when time spent awake turns into an
 * incident, and what that incident records. A sample carries an awake clock and a continuous
 * clock, and the difference in their progress between two samples is what counts as sleep. Samples
 * go to step in time order, and the tracker keeps the stretch, the holders and the incident from
 * one to the next. The last tests leave the tracker aside and check how holders are filtered and
 * sorted, how an incident reads as text, and how it survives JSON.
 */
#include <gtest/gtest.h>

#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckTracker.h"

namespace {

// Assertions with this process id must not be listed as holders; the holders test below puts one
// in to check that.
constexpr int32_t ownPID = 4242;

// A reading at `awake` seconds; `slept` seconds of sleep so far put the
// continuous clock ahead.
BagCheckSample at(double awake, double slept = 0) {
    BagCheckSample s;
    s.wall = Time::Date{700'000'000.0 + awake + slept};
    s.awake = awake;
    // Going from at(90) to at(100, 3600) moves the awake clock by 10 and this one by 3610, so the
    // tracker sees 3600 s of sleep. Later samples must keep passing the same `slept`, or the
    // clocks would show another gap.
    s.continuous = awake + slept;
    // Tests that set no battery level rely on this value, such as the one expecting 80 at the
    // start.
    s.battery = 80;
    return s;
}

BagCheckAssertion holding(int32_t pid, std::string process, std::string type = "PreventSystemSleep") {
    return {pid, std::move(process), std::move(type), true, true, false};
}

BagCheckTracker tracking() {
    BagCheckTracker t(ownPID);
    // A new tracker ignores samples until this is set, as the first test checks.
    t.isTracking = true;
    return t;
}

TEST(BagCheckTracker, SampleWhileNotTrackingChangesNothing) {
    BagCheckTracker t(ownPID);
    // This is the id the next incident would take, so ignored samples must not replace it.
    const auto before = t.pendingID;
    EXPECT_FALSE(t.step(at(0)));
    // 600 s after the first sample would be well past the 60 s threshold if the samples counted.
    EXPECT_FALSE(t.step(at(600)));
    EXPECT_FALSE(t.lastClocks);
    EXPECT_FALSE(t.stretch);
    EXPECT_FALSE(t.incident);
    EXPECT_EQ(t.pendingID, before);
}

TEST(BagCheckTracker, CountsTheWholeStretchOnceItPassesTheThreshold) {
    auto t = tracking();
    t.pendingID = QUuid::createUuid();
    EXPECT_FALSE(t.step(at(1000)));
    // 59.9 s into the stretch, just short of the threshold.
    EXPECT_FALSE(t.step(at(1059.9)));
    EXPECT_FALSE(t.incident);
    EXPECT_TRUE(t.step(at(1060)));  // opens with the first 60 s included
    ASSERT_TRUE(t.incident);
    EXPECT_EQ(t.incident->id, t.pendingID);
    EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 60);
    // The start is the wall time of the stretch's first sample, not of the sample that opened the
    // incident.
    EXPECT_EQ(t.incident->startedAt, at(1000).wall);
    EXPECT_FALSE(t.step(at(1090)));  // already open
    EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 90);
    EXPECT_EQ(t.incident->endedAt, at(1090).wall);
}

TEST(BagCheckTracker, SleepGapIsStrictlyMoreThanThreeSeconds) {
    struct Row { double gap; bool slept; };
    for (const Row& r : {Row{3.0, false}, Row{3.0001, true}, Row{0, false}, Row{1800, true}}) {
        // Each row gets a new tracker so that a sleep seen in one row cannot mark the next.
        auto t = tracking();
        t.step(at(1000));
        t.step(at(1030, r.gap));
        EXPECT_EQ(t.sleptSinceClose, r.slept) << r.gap;
        ASSERT_TRUE(t.stretch);
        // A stretch begun after a sleep waits 600 s, one without a sleep only 60.
        EXPECT_EQ(t.stretch->afterSleep, r.slept) << r.gap;
        // Without a sleep the stretch runs from 1000, so 100 s have passed and the incident opens.
        // After a sleep it began again at 1030, and 70 s is far from 600. Passing the same gap
        // again keeps the clocks level between these two samples.
        EXPECT_EQ(t.step(at(1100, r.gap)), !r.slept) << r.gap;
    }
}

TEST(BagCheckTracker, AfterASleepAStretchNeedsTenMinutesAndEarlierTimeStays) {
    auto t = tracking();
    t.step(at(0));
    t.step(at(90));
    ASSERT_TRUE(t.incident);
    EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 90);
    // Slept for an hour, then dark wakes in the bag for five minutes.
    for (double a = 100; a <= 400; a += 30) EXPECT_FALSE(t.step(at(a, 3600)));
    // The samples from 100 to 400 make 300 s, under the 600 needed, so nothing is added yet.
    EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 90);
    t.step(at(700, 3600));  // 600 s into the stretch that began at 100
    // The new stretch adds its full 600 s to the earlier 90. The 10 s between the samples at 90
    // and 100 belong to neither stretch, so the sum is 690 and not 700.
    EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 90 + 600);
}

TEST(BagCheckTracker, ArmedDockedOrRestorePendingSamplesBreakTheStretch) {
    struct Row { const char* what; bool armed, docked, restorePending; };
    for (const Row& r : {Row{"armed", true, false, false}, Row{"docked", false, true, false},
                         Row{"restore pending", false, false, true}}) {
        auto t = tracking();
        t.step(at(0));
        auto excluded = at(50);
        excluded.armed = r.armed;
        excluded.docked = r.docked;
        excluded.restorePending = r.restorePending;
        // Disabled sleep and a holder are set so that the checks below would notice if the sample
        // were read despite being excluded.
        excluded.sleepDisabled = true;
        excluded.assertions = {holding(7, "render")};
        EXPECT_FALSE(t.step(excluded)) << r.what;
        EXPECT_FALSE(t.stretch) << r.what;
        // Nothing is gathered from such a sample.
        EXPECT_TRUE(t.holders.empty()) << r.what;
        EXPECT_FALSE(t.sleepDisabled) << r.what;
        // The next stretch needs its own 60 s.
        EXPECT_FALSE(t.step(at(100))) << r.what;
        // The new stretch starts at 100, so this is 50 s in and 160 is the full 60. Had the
        // stretch from 0 survived, the sample at 100 would already have opened an incident.
        EXPECT_FALSE(t.step(at(150))) << r.what;
        EXPECT_TRUE(t.step(at(160))) << r.what;
        EXPECT_DOUBLE_EQ(t.incident->awakeSeconds, 60) << r.what;
    }
}

TEST(BagCheckTracker, HoldersAndDisabledSleepCoverEveryQualifyingSample) {
    auto t = tracking();
    auto first = at(0);
    first.assertions = {holding(7, "render")};
    first.sleepDisabled = true;
    t.step(first);
    auto armed = at(30);
    // This ends the first stretch at 30 s, before it could open an incident.
    armed.armed = true;
    t.step(armed);
    // A later stretch opens the incident; the first stretch's holder and
    // disabled sleep are in it, as is a nameless holder.
    t.step(at(40));
    // 60 s after the new stretch began at 40, which is just enough to open.
    auto opening = at(100);
    opening.assertions = {holding(9, ""), holding(ownPID, "Quillmoor"), holding(7, "render")};
    opening.battery = 71;
    ASSERT_TRUE(t.step(opening));
    EXPECT_TRUE(t.incident->sleepDisabled);
    // The nameless process becomes "pid 9", our own is dropped, and render is listed once although
    // two samples held it.
    EXPECT_EQ(t.incident->holders,
              (std::vector<BagCheckHolder>{{"pid 9", "PreventSystemSleep"}, {"render", "PreventSystemSleep"}}));
    // The 80 comes from the samples before this one; the opening sample's 71 is the latest reading
    // and so the end value.
    EXPECT_EQ(t.incident->batteryAtStart, 80);
    EXPECT_EQ(t.incident->batteryAtEnd, 71);
}

TEST(BagCheckHolder, OrderIgnoresCaseThenGoesByTypeAndKeepsCaseVariants) {
    const std::vector<BagCheckAssertion> assertions = {
        holding(1, "Zoom", "PreventSystemSleep"),   holding(2, "backupd", "PreventSystemSleep"),
        holding(3, "Backupd", "BackgroundTask"),    holding(4, "backupd", "BackgroundTask"),
        holding(5, "backupd", "PreventSystemSleep"),
    };
    // Ignoring case, both spellings of backupd come before Zoom. Among them BackgroundTask sorts
    // before PreventSystemSleep, and a remaining tie puts the capital first. Processes 2 and 5
    // share name and type and merge into one holder, so five assertions give four.
    EXPECT_EQ(BagCheckHolder::holders(assertions, false, ownPID),
              (std::vector<BagCheckHolder>{{"Backupd", "BackgroundTask"},
                                           {"backupd", "BackgroundTask"},
                                           {"backupd", "PreventSystemSleep"},
                                           {"Zoom", "PreventSystemSleep"}}));
    // Only what holds a closed Mac awake: on battery a system-sleep
    // assertion must also apply on limited power.
    EXPECT_TRUE(BagCheckHolder::holders({{6, "job", "BackgroundTask", false, false, false}}, true, ownPID).empty());
}

TEST(BagCheckIncident, ReportTextSaysWhatKeptTheMacAwake) {
    auto h = [](std::string name) { return BagCheckHolder{std::move(name), "PreventSystemSleep"}; };
    struct Row { bool sleepDisabled; std::vector<BagCheckHolder> holders; std::string text; };
    // Disabled sleep takes precedence over any holder. A process holding two types is named once.
    // From three names on, two are shown and the rest counted: four holders give "2 more".
    const std::vector<Row> rows = {
        {true, {h("caffeinate")}, "Sleep is turned off on this Mac (pmset disablesleep)."},
        {false, {}, "macOS didn't report what kept it awake."},
        {false, {h("caffeinate"), {"caffeinate", "BackgroundTask"}}, "caffeinate kept it awake."},
        {false, {h("backupd"), h("caffeinate")}, "backupd and caffeinate kept it awake."},
        {false, {h("a"), h("b"), h("c")}, "a, b, and 1 more kept it awake."},
        {false, {h("a"), h("b"), h("c"), h("d")}, "a, b, and 2 more kept it awake."},
    };
    for (const auto& r : rows) {
        BagCheckIncident incident;
        incident.sleepDisabled = r.sleepDisabled;
        incident.holders = r.holders;
        EXPECT_EQ(incident.reportText(), r.text);
    }
}

TEST(BagCheckIncident, JSONFormAndBack) {
    BagCheckIncident incident;
    // Given in lower case to show that the JSON form writes it in upper case.
    incident.id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    incident.startedAt = Time::Date{700'000'000.5};
    incident.endedAt = Time::Date{700'000'600.5};
    incident.awakeSeconds = 600;
    incident.batteryAtEnd = 64;
    incident.holders = {{"pid 9", "BackgroundTask"}};
    const auto json = incident.toJSON();
    EXPECT_EQ(json["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(json["startedAt"], 700'000'000.5);
    // An unset battery level leaves its key out rather than writing null.
    EXPECT_FALSE(json.contains("batteryAtStart"));
    EXPECT_EQ(json["batteryAtEnd"], 64);
    EXPECT_EQ(json["sleepDisabled"], false);
    EXPECT_EQ(json["holders"], nlohmann::json::parse(R"([{"process":"pid 9","assertion":"BackgroundTask"}])"));
    // Going through dump and parse checks the written text too, not just the object in memory.
    EXPECT_EQ(BagCheckIncident::fromJSON(nlohmann::json::parse(json.dump())), incident);
    // An invalid id with the other fields absent must give no incident rather than a half-filled
    // one.
    EXPECT_FALSE(BagCheckIncident::fromJSON(nlohmann::json::parse(R"({"id":"x"})")));
}

}  // namespace
