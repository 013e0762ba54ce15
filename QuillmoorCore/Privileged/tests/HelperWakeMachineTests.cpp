/*
 * Runs HelperWakeMachine and the HelperWake helpers against an in-memory wake schedule and record
 * store, with a fixed "now". A schedule call lists the present wakes, saves its record and then
 * adds the wake; a cancel removes the helper's own wakes and clears the record. The fakes can fail
 * at each of these steps, and the tests then check both the result and what is left in the
 * schedule and the store.
 */
#include "QuillmoorCore/Privileged/HelperWake.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Keeps the scheduled wakes in a plain vector that tests can fill and inspect directly. The flags
// make one operation fail while the others go on working.
class FakeSchedule final : public HelperWakeIO {
public:
    std::vector<ScheduledWake> events;
    bool listFails = false;
    bool scheduleFails = false;
    bool cancelIgnored = false;
    int schedules = 0;

    bool schedule(Time::Date date, const std::string& owner) override {
        // Counted before the failure check, so this is the number of attempts. Zero therefore
        // proves that the machine never got as far as scheduling.
        ++schedules;
        if (scheduleFails) return false;
        events.push_back({date, owner});
        return true;
    }
    bool cancel(Time::Date date, const std::string& owner) override {
        if (cancelIgnored) return false;
        // Matches on both date and owner and removes one entry, so another owner's wake at the
        // same time is not touched.
        auto it = std::find(events.begin(), events.end(), ScheduledWake{date, owner});
        if (it == events.end()) return false;
        events.erase(it);
        return true;
    }
    std::optional<std::vector<ScheduledWake>> scheduledWakes() override {
        // nullopt means the list could not be read, which the machine must not mistake for an
        // empty schedule.
        if (listFails) return std::nullopt;
        return events;
    }
};

// Holds at most one record. A failing save or clear leaves the old record as it was.
class FakeWakeStore final : public HelperWakeStore {
public:
    std::optional<HelperWakeRecord> record;
    bool saveFails = false;
    bool clearFails = false;
    std::optional<HelperWakeRecord> load() override { return record; }
    bool save(const HelperWakeRecord& next) override {
        if (saveFails) return false;
        record = next;
        return true;
    }
    bool clear() override {
        if (clearFails) return false;
        record.reset();
        return true;
    }
};

const std::string owner = "com.orvane.quillmoor.helper.wake";
const Time::Date now = Time::Date::fromUnix(1'800'000'000);
// Seconds since the epoch for a moment that lies lead seconds after now: at(60) is 1,800,000,060.
// A negative lead gives a time in the past.
int64_t at(double lead) { return static_cast<int64_t>(now.unixSeconds() + lead); }
Time::Date dateAt(double lead) { return Time::Date::fromUnix(static_cast<double>(at(lead))); }

TEST(HelperWakeMachine, ValidTimes) {
    struct Case {
        int64_t time;
        HelperWakeResult expected;
    };
    // Both ends of the range are allowed: 60 seconds is the shortest lead and 691200, which is 8 ×
    // 24 × 3600 or eight days, the longest. One second beyond either end is invalid.
    const Case cases[] = {
        {at(60), HelperWakeResult::scheduled},     {at(691200), HelperWakeResult::scheduled},
        {at(59), HelperWakeResult::invalidTime},   {at(691201), HelperWakeResult::invalidTime},
        {at(-100), HelperWakeResult::invalidTime},
    };
    for (const auto& c : cases) {
        FakeSchedule io;
        FakeWakeStore store;
        EXPECT_EQ(HelperWakeMachine::schedule(c.time, now, owner, io, store), c.expected) << c.time;
    }
}

TEST(HelperWakeMachine, KeepsOneOwnWakeAndLeavesOthersAlone) {
    FakeSchedule io;
    // Falls at the same moment as the first wake of the helper, so owner and not time has to
    // decide which wake is replaced.
    io.events.push_back({dateAt(3600), "com.apple.alarm.user"});
    FakeWakeStore store;
    ASSERT_EQ(HelperWakeMachine::schedule(at(3600), now, owner, io, store), HelperWakeResult::scheduled);
    ASSERT_EQ(HelperWakeMachine::schedule(at(7200), now, owner, io, store), HelperWakeResult::scheduled);
    std::vector<ScheduledWake> own;
    std::copy_if(io.events.begin(), io.events.end(), std::back_inserter(own),
                 [](const ScheduledWake& w) { return w.ownerID == owner; });
    // The second call has removed the wake at 3600 before leaving the one at 7200, so own wakes do
    // not pile up.
    EXPECT_EQ(own, (std::vector<ScheduledWake>{{dateAt(7200), owner}}));
    EXPECT_EQ(store.record, (HelperWakeRecord{at(7200), owner}));

    EXPECT_EQ(HelperWakeMachine::cancel(owner, io, store), HelperWakeResult::cancelled);
    EXPECT_EQ(io.events, (std::vector<ScheduledWake>{{dateAt(3600), "com.apple.alarm.user"}}));
    EXPECT_FALSE(store.record);
    EXPECT_EQ(HelperWakeMachine::cancel(owner, io, store), HelperWakeResult::nothingToCancel);
}

TEST(HelperWakeMachine, Failures) {
    {
        FakeSchedule io;
        FakeWakeStore store;
        // Without an owner ID the machine could not tell its wakes from others, so both calls stop
        // with unsupported.
        EXPECT_EQ(HelperWakeMachine::schedule(at(600), now, std::nullopt, io, store), HelperWakeResult::unsupported);
        EXPECT_EQ(HelperWakeMachine::cancel(std::nullopt, io, store), HelperWakeResult::unsupported);
    }
    {
        FakeSchedule io;
        io.listFails = true;
        FakeWakeStore store;
        EXPECT_EQ(HelperWakeMachine::schedule(at(600), now, owner, io, store), HelperWakeResult::failed);
        // If the old wakes cannot be listed, no new one is added.
        EXPECT_EQ(io.schedules, 0);
    }
    {
        // A wake that will not go away keeps the record.
        FakeSchedule io;
        io.events.push_back({dateAt(600), owner});
        io.cancelIgnored = true;
        FakeWakeStore store;
        store.record = HelperWakeRecord{at(600), owner};
        EXPECT_EQ(HelperWakeMachine::cancel(owner, io, store), HelperWakeResult::failed);
        EXPECT_TRUE(store.record);
    }
    {
        FakeSchedule io;
        FakeWakeStore store;
        store.saveFails = true;
        EXPECT_EQ(HelperWakeMachine::schedule(at(600), now, owner, io, store), HelperWakeResult::failed);
        // Shows the order of steps: the record is saved before the wake is scheduled, so a wake is
        // not left without a record.
        EXPECT_EQ(io.schedules, 0);
    }
    {
        // A refused schedule cleans the record up again.
        FakeSchedule io;
        io.scheduleFails = true;
        FakeWakeStore store;
        EXPECT_EQ(HelperWakeMachine::schedule(at(600), now, owner, io, store), HelperWakeResult::failed);
        EXPECT_FALSE(store.record);
    }
    {
        FakeSchedule io;
        FakeWakeStore store;
        store.clearFails = true;
        // There is no wake to cancel here, yet failing to clear the record is still reported as a
        // failure.
        EXPECT_EQ(HelperWakeMachine::cancel(owner, io, store), HelperWakeResult::failed);
    }
}

TEST(HelperWakeMachine, RecordOfAnotherOwnerIsNotUsedButCleared) {
    FakeSchedule io;
    io.events.push_back({dateAt(900), "old.label.wake"});
    FakeWakeStore store;
    // The record names a different owner, so its wake is left in the schedule. Only the record
    // goes, and the result says that nothing was cancelled.
    store.record = HelperWakeRecord{at(900), "old.label.wake"};
    EXPECT_EQ(HelperWakeMachine::cancel(owner, io, store), HelperWakeResult::nothingToCancel);
    EXPECT_EQ(io.events.size(), 1u);
    EXPECT_FALSE(store.record);
}

TEST(HelperWake, OwnerAndOwnWake) {
    // The owner ID is the label with ".wake" added. An empty label gives none, and neither does
    // one that contains "com.apple.alarm" anywhere, in upper or lower case.
    EXPECT_EQ(HelperWake::ownerID("com.orvane.quillmoor.helper"), "com.orvane.quillmoor.helper.wake");
    EXPECT_FALSE(HelperWake::ownerID(""));
    EXPECT_FALSE(HelperWake::ownerID("Com.Apple.Alarm.helper"));
    EXPECT_FALSE(HelperWake::ownerID("x.com.apple.ALARM"));

    const Time::Date scheduled = now;
    // A wake counts as the helper's own from 5 seconds before the scheduled time to 90 seconds
    // after it, both ends included. If either time is missing the answer is no.
    EXPECT_TRUE(HelperWake::isOwnWake(scheduled, scheduled - 5));
    EXPECT_TRUE(HelperWake::isOwnWake(scheduled, scheduled + 90));
    EXPECT_FALSE(HelperWake::isOwnWake(scheduled, scheduled - 6));
    EXPECT_FALSE(HelperWake::isOwnWake(scheduled, scheduled + 91));
    EXPECT_FALSE(HelperWake::isOwnWake(std::nullopt, scheduled));
    EXPECT_FALSE(HelperWake::isOwnWake(scheduled, std::nullopt));
}

}  // namespace
