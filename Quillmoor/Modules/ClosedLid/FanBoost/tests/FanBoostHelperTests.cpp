/*
 * Runs the helper's write and read sequences against the fake fans and pins the exact log text and
 * journal JSON. The fake answers before each call returns, so the tests check the collected result
 * straight after starting a run, without waiting.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostHelper.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/tests/FakeFanBoostHelper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using R = HelperSettingResult;
using Readings = std::vector<std::optional<std::int64_t>>;

// Writes go out one at a time, each after the reply to the one before. A refusal is still a reply
// and the run goes on, but a missing one ends it. When the first of two times out, one write is
// sent and the result is still two entries, both empty, so replies keep lining up with requests.
TEST(FanBoostHelper, WriteRunStopsAtTheFirstMissingReply) {
    struct Row {
        const char* name;
        std::vector<FanBoostReply> answers;  // per write, in order
        size_t sent;
        std::vector<FanBoostReply> replies;
    };
    const std::vector<Row> rows = {
        {"both answered", {R::engaged, R::refused}, 2, {R::engaged, R::refused}},
        {"first times out", {std::nullopt, R::engaged}, 1, {std::nullopt, std::nullopt}},
        {"second times out", {R::engaged, std::nullopt}, 2, {R::engaged, std::nullopt}},
    };
    for (const auto& row : rows) {
        std::vector<FakeFanWrite> writes;
        size_t next = 0;
        auto answers = row.answers;
        // A raise to 70 percent makes two writes and each row holds two answers, so next stays
        // within the list.
        auto lease = std::make_shared<FakeFanLease>([&](SMCWriteRequest, std::int64_t) { return answers[next++]; }, writes);
        std::optional<std::vector<FanBoostReply>> got;
        fanBoostWriteAll(fanBoostRaiseWrites(70), lease, [] { return Time::Date{}; }, [&](auto replies) { got = replies; });
        ASSERT_TRUE(got) << row.name;
        EXPECT_EQ(*got, row.replies) << row.name;
        EXPECT_EQ(writes.size(), row.sent) << row.name;
    }
    std::vector<FakeFanWrite> writes;
    auto lease = std::make_shared<FakeFanLease>([](SMCWriteRequest, std::int64_t) { return FanBoostReply(R::restored); }, writes);
    std::optional<std::vector<FanBoostReply>> got;
    // With nothing to write the callback still runs, with an empty list; a caller that waits for
    // it would otherwise hang.
    fanBoostWriteAll({}, lease, [] { return Time::Date{}; }, [&](auto replies) { got = replies; });
    EXPECT_EQ(got, std::vector<FanBoostReply>{});
    EXPECT_TRUE(writes.empty());
}

TEST(FanBoostHelper, ReadRunCollectsEveryReading) {
    FakeFanHelper helper;
    // fanCount stays at 2 here. All six readings are requested whatever the table holds, and the
    // absent fan's three come back empty.
    helper.modes = {{0, 1}};  // a one-fan Mac
    // The helper lives on the stack, so the shared_ptr gets a deleter that does nothing; the
    // default one would delete a local variable.
    auto driver = std::shared_ptr<FanBoostHelperDriving>(&helper, [](auto*) {});
    std::optional<Readings> got;
    fanBoostReadAll(fanBoostReadingsRequests(), driver, [&](Readings r) { got = r; });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Readings{1, 5900, 5874, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(helper.reads.size(), 6u);
    EXPECT_EQ(fanBoostReadingsText(*got), "fan 0 manual, target 5900 rpm, actual 5874 rpm");
}

// A fan is left out only when its mode, target and actual speed are all unreadable; one readable
// value is enough to list it. Mode 0 reads automatic, 1 manual, and another value shows as its
// number. A list too short for both fans, such as {0, 1}, gives the same text as six empty
// readings.
TEST(FanBoostHelper, ReadingsText) {
    const std::optional<std::int64_t> none;
    struct Row {
        Readings readings;
        std::string text;
    };
    const std::vector<Row> rows = {
        {{0, 1200, 1190, 1, 5900, 5874}, "fan 0 automatic, target 1200 rpm, actual 1190 rpm; fan 1 manual, target 5900 rpm, actual 5874 rpm"},
        {{2, none, 3000, none, none, none}, "fan 0 mode 2, target unreadable, actual 3000 rpm"},
        {{none, 1200, none, 0, 1, 2}, "fan 0 mode unreadable, target 1200 rpm, actual unreadable; fan 1 automatic, target 1 rpm, actual 2 rpm"},
        {{none, none, none, 0, 10, 20}, "fan 1 automatic, target 10 rpm, actual 20 rpm"},
        {Readings(6), "fans unreadable"},
        {{0, 1}, "fans unreadable"},
    };
    for (const auto& row : rows) EXPECT_EQ(fanBoostReadingsText(row.readings), row.text);
    EXPECT_EQ(fanBoostRepliesText({R::engaged, std::nullopt}), "[\"engaged\", \"nothing\"]");
    EXPECT_EQ(fanBoostRepliesText({}), "[]");
}

TEST(FanBoostHelper, JournalEntryIsSecondsSince2001) {
    const FanBoostJournalEntry entry{Time::Date{12345.5}};
    const nlohmann::json json = entry;
    EXPECT_EQ(json.dump(), "{\"since\":12345.5}");
    EXPECT_EQ(json.get<FanBoostJournalEntry>(), entry);
    // An entry without the since key throws instead of yielding a default date, so code that
    // decodes a stored entry has to expect an exception.
    EXPECT_THROW(nlohmann::json::parse("{\"when\":1}").get<FanBoostJournalEntry>(), nlohmann::json::exception);
}

}  // namespace
