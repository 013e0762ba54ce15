/*
 * Checks the parsing of a single registry record and of single transcript lines, with JSON strings
 * as input and no files or processes behind them. The registry tests go through Record::parse and
 * then ask the record for its fields, its claimed activity and its chosen name. The transcript
 * tests call static recognisers of ClaudeToolTail, which keep no state between lines. Many inputs
 * are near misses that hold the right text in the wrong place, and they pin down how strict each
 * recogniser is.
 */
#include "AgentMonitor/Readers/Claude/ClaudeRegistryRecord.h"
#include "AgentMonitor/Readers/Claude/ClaudeToolTail.h"

#include "AgentMonitor/Readers/tests/ClaudeFixtures.h"

#include <gtest/gtest.h>

using Record = ClaudeRegistryRecord;

TEST(ClaudeRegistryRecord, MinimalRecordAndRejectedFiles) {
    // A fractional pid is cut to a whole number, so 812.9 becomes 812.
    auto r = Record::parse("{\"pid\":812.9,\"sessionId\":\"s\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pid, 812);
    // fields lists the keys found in the file, which lets a later check tell an absent key from
    // one with an unusable value.
    EXPECT_EQ(r->fields, (std::set<std::string>{"pid", "sessionId"}));
    // Without a status the record claims a finished turn, not a running one.
    EXPECT_EQ(r->claimedActivity(), AgentActivity::stopped(StopReason::finished));
    EXPECT_FALSE(r->chosenName());
    EXPECT_EQ(Record::parse("{\"pid\":812,\"sessionId\":\"s\"}"), Record::parse("{\"pid\":812,\"sessionId\":\"s\"}"));
    // A key the parser has no use for still makes two records unequal.
    EXPECT_NE(Record::parse("{\"pid\":812,\"sessionId\":\"s\"}"),
              Record::parse("{\"pid\":812,\"sessionId\":\"s\",\"ignored\":1}"));

    // The pid has to be a JSON number that fits, so the string "812", true and 1e12 are refused.
    // The session id has to be a non-empty string, and the top level has to be an object.
    for (const char* bad : {"{\"pid\":\"812\",\"sessionId\":\"s\"}", "{\"pid\":812,\"sessionId\":\"\"}",
                            "{\"pid\":812,\"sessionId\":7}", "[1,2]", "not json", "{\"pid\":1e12,\"sessionId\":\"s\"}",
                            "{\"pid\":true,\"sessionId\":\"s\"}"})
        EXPECT_FALSE(Record::parse(bad)) << bad;
}

TEST(ClaudeRegistryRecord, OptionalKeys) {
    // Optional keys of the wrong type don't reject the record. The number in status and the null
    // in waitingFor leave no value but still count as present in fields.
    auto r = Record::parse("{\"pid\":1,\"sessionId\":\"s\",\"status\":3,\"waitingFor\":null,"
                           "\"statusUpdatedAt\":\"x\",\"updatedAt\":1700000000000,\"procStart\":\"Mon Dec 15 08:13:48 2025\"}");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->status);
    EXPECT_TRUE(r->fields.contains("status"));
    EXPECT_TRUE(r->fields.contains("waitingFor"));
    // The string "x" is no time, so updatedAt takes its place, still in milliseconds.
    EXPECT_EQ(r->statusUpdatedAt, 1700000000000.0);
    // The text names no time zone and is read as UTC: 08:13:48 is 29628 s into a day that starts
    // at 1765756800, which gives 1765786428.
    EXPECT_EQ(r->processStart, 1765786428);
    // With both times usable, statusUpdatedAt wins even though updatedAt is later.
    auto both = Record::parse("{\"pid\":1,\"sessionId\":\"s\",\"statusUpdatedAt\":5,\"updatedAt\":9,\"procStart\":\"garbage\"}");
    EXPECT_EQ(both->statusUpdatedAt, 5);
    EXPECT_FALSE(both->processStart);
}

TEST(ClaudeRegistryRecord, ProcessStartAsAMacOrLinuxWritesIt) {
    // A row fills in at most one of seconds and ticks: a date gives seconds, a plain count gives
    // ticks, and anything else gives neither.
    struct Case {
        const char* procStart;  // the member's JSON text
        std::optional<std::int64_t> seconds, ticks;
    };
    // Ticks may come as a number or as a string of digits, and 0 is a valid count. Unlike the pid,
    // 812.5 is refused, not cut. The twenty nines don't fit in 64 bits and give no value instead
    // of a clamped one.
    const Case cases[] = {
        {"\"Mon Dec 15 08:13:48 2025\"", 1765786428, std::nullopt},
        // Linux: the kernel's start in clock ticks since boot.
        {"\"81234567\"", std::nullopt, 81234567},
        {"81234567", std::nullopt, 81234567},
        {"0", std::nullopt, 0},
        {"-5", std::nullopt, std::nullopt},
        {"812.5", std::nullopt, std::nullopt},
        {"\"812a\"", std::nullopt, std::nullopt},
        {"\"+812\"", std::nullopt, std::nullopt},
        {"\"99999999999999999999\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = Record::parse(std::string("{\"pid\":1,\"sessionId\":\"s\",\"procStart\":") + c.procStart + "}");
        // A procStart that can't be used still leaves a valid record; it just has no start to
        // compare.
        ASSERT_TRUE(r) << c.procStart;
        EXPECT_EQ(r->processStart, c.seconds) << c.procStart;
        EXPECT_EQ(r->processStartTicks, c.ticks) << c.procStart;
    }
}

TEST(ClaudeRegistryRecord, ClaimedActivityAndChosenName) {
    struct Case {
        const char* keys;
        AgentActivity claimed;
    };
    // The status is matched without regard to case, so "Busy" claims running. A waiting record
    // with a missing or unknown waitingFor falls back to the reason other, so the session still
    // shows as waiting.
    const Case cases[] = {
        {"\"status\":\"busy\"", AgentActivity::running()},
        {"\"status\":\"shell\"", AgentActivity::running()},
        {"\"status\":\"Busy\"", AgentActivity::running()},
        {"\"status\":\"idle\"", AgentActivity::stopped(StopReason::finished)},
        {"\"status\":\"waiting\",\"waitingFor\":\"permission prompt\"", AgentActivity::waiting(WaitReason::approval)},
        {"\"status\":\"waiting\",\"waitingFor\":\"sandbox request\"", AgentActivity::waiting(WaitReason::approval)},
        {"\"status\":\"waiting\",\"waitingFor\":\"worker request\"", AgentActivity::waiting(WaitReason::approval)},
        {"\"status\":\"waiting\",\"waitingFor\":\"input needed\"", AgentActivity::waiting(WaitReason::input)},
        {"\"status\":\"waiting\",\"waitingFor\":\"dialog open\"", AgentActivity::waiting(WaitReason::dialog)},
        {"\"status\":\"waiting\"", AgentActivity::waiting(WaitReason::other)},
        {"\"status\":\"waiting\",\"waitingFor\":\"coffee\"", AgentActivity::waiting(WaitReason::other)},
    };
    for (const auto& c : cases) {
        auto r = Record::parse(std::string("{\"pid\":1,\"sessionId\":\"s\",") + c.keys + "}");
        ASSERT_TRUE(r) << c.keys;
        EXPECT_EQ(r->claimedActivity(), c.claimed) << c.keys;
    }
    struct Name {
        const char* keys;
        std::optional<std::string> chosen;
    };
    // A name counts as chosen when its source is "user" and it isn't empty. A derived name, or one
    // without a source, is not passed off as the user's choice.
    const Name names[] = {
        {"\"name\":\"deploy\",\"nameSource\":\"user\"", "deploy"},
        {"\"name\":\"deploy\",\"nameSource\":\"derived\"", std::nullopt},
        {"\"name\":\"deploy\"", std::nullopt},
        {"\"name\":\"\",\"nameSource\":\"user\"", std::nullopt},
    };
    for (const auto& n : names)
        EXPECT_EQ(Record::parse(std::string("{\"pid\":1,\"sessionId\":\"s\",") + n.keys + "}")->chosenName(), n.chosen)
            << n.keys;
}

TEST(ClaudeTranscriptLines, ToolEvents) {
    using ClaudeFixture::toolResult;
    // Results win: a line that finishes calls is not read for started ones.
    auto results = ClaudeToolTail::toolEvents(
        "{\"type\":\"user\",\"x\":\"\\\"type\\\":\\\"tool_use\\\"\",\"message\":{\"content\":[{\"tool_use_id\":\"a\"},"
        "{\"tool_use_id\":\"\"},{\"tool_use_id\":\"b\"}]}}");
    // first holds the started calls and second the ids of finished ones. The escaped text in "x"
    // looks like a tool_use but sits inside a string, so it starts nothing, and the empty id in
    // the content is dropped.
    EXPECT_TRUE(results.first.empty());
    EXPECT_EQ(results.second, (std::vector<std::string>{"a", "b"}));

    auto uses = ClaudeToolTail::toolEvents(
        "{\"type\":\"assistant\",\"timestamp\":\"2026-01-01T00:00:05Z\",\"message\":{\"content\":[{\"type\":\"text\"},"
        "{\"type\":\"tool_use\",\"id\":\"u1\",\"name\":\"Bash\"},{\"type\":\"tool_use\",\"id\":\"u2\",\"name\":"
        "\"mcp__chrome__navigate\"}]}}");
    ASSERT_EQ(uses.first.size(), 2u);
    // Calls keep the order of the content array, and both take the time of the line they stand in.
    EXPECT_EQ(uses.first[1], (ClaudeToolTail::ToolUse{"u2", "mcp__chrome__navigate", ReaderTest::at(5)}));

    // Here the content is one string that quotes a tool_use, which is not a call.
    EXPECT_TRUE(ClaudeToolTail::toolEvents("{\"type\":\"assistant\",\"message\":{\"content\":\"\\\"type\\\":"
                                           "\\\"tool_use\\\"\"}}").first.empty());
    auto untimed = ClaudeToolTail::toolEvents(
        "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"u\",\"name\":\"n\"}]}}");
    // A line without a timestamp still reports its call, with the time left empty.
    ASSERT_EQ(untimed.first.size(), 1u);
    EXPECT_FALSE(untimed.first[0].at);
}

TEST(ClaudeTranscriptLines, InterruptTurnStateAndTitle) {
    const std::string interrupt = ClaudeFixture::interrupt();
    // The recogniser gets a line without its newline, so the one the fixture adds is cut off.
    EXPECT_TRUE(ClaudeToolTail::isUserInterrupt(interrupt.substr(0, interrupt.size() - 1)));
    // The 4095-byte cap, by padding a key the recogniser ignores.
    auto padded = [](std::size_t total) {
        // total has to be at least the length of head plus tail, because the subtraction is
        // unsigned.
        std::string head = "{\"type\":\"user\",\"pad\":\"";
        std::string tail = "\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"[Request interrupted by user]\"}]}}";
        return head + std::string(total - head.size() - tail.size(), 'p') + tail;
    };
    EXPECT_TRUE(ClaudeToolTail::isUserInterrupt(padded(4095)));
    EXPECT_FALSE(ClaudeToolTail::isUserInterrupt(padded(4096)));
    // An interruption inside a sidechain says nothing about the main turn.
    EXPECT_FALSE(ClaudeToolTail::isUserInterrupt(
        "{\"type\":\"user\",\"isSidechain\":true,\"message\":{\"content\":[{\"type\":\"text\",\"text\":"
        "\"[Request interrupted by user]\"}]}}"));
    // The whole text has to match; a prompt that merely begins with the marker is the user's own
    // words.
    EXPECT_FALSE(ClaudeToolTail::isUserInterrupt(
        "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"[Request interrupted by user] "
        "again\"}]}}"));

    // The answer has three values: true for an ended turn, false for one still going on, and
    // nothing when the line doesn't tell.
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"assistant\",\"message\":{\"stop_reason\":\"end_turn\"}}"), true);
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"assistant\",\"message\":{\"stop_reason\":\"tool_use\"}}"), false);
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"user\",\"message\":{}}"), false);
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"user\",\"isSidechain\":true}"), std::nullopt);
    // A single leading space is enough for the line to go unrecognised: the match relies on the
    // compact form.
    EXPECT_EQ(ClaudeToolTail::mainTurnState(" {\"type\":\"user\"}"), std::nullopt);
    // Behind 300 bytes of padding the sidechain flag is no longer noticed, so the line counts as
    // one of the main turn.
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"user\",\"pad\":\"" + std::string(300, 'x') +
                                            "\",\"isSidechain\":true}"),
              false);
    // The same end_turn behind 262144 bytes of padding gives no state at all.
    EXPECT_EQ(ClaudeToolTail::mainTurnState("{\"type\":\"assistant\",\"pad\":\"" + std::string(262144, 'x') +
                                            "\",\"message\":{\"stop_reason\":\"end_turn\"}}"),
              std::nullopt);

    // The title is trimmed, and one made of blanks counts as none. The type has to be the first
    // key, so the line that begins with "x" is passed over.
    EXPECT_EQ(ClaudeToolTail::aiTitleValue("{\"type\":\"ai-title\",\"aiTitle\":\"  Fix the login  \"}"), "Fix the login");
    EXPECT_FALSE(ClaudeToolTail::aiTitleValue("{\"type\":\"ai-title\",\"aiTitle\":\"   \"}"));
    EXPECT_FALSE(ClaudeToolTail::aiTitleValue("{\"x\":1,\"type\":\"ai-title\",\"aiTitle\":\"T\"}"));

    // The first argument includes the value's opening quote, and the value runs to the next quote.
    // An empty value and one cut off before its closing quote both give nothing.
    EXPECT_EQ(ClaudeToolTail::stringValue("\"agentId\":\"", "{\"agentId\":\"a7\",\"type\":\"started\"}"), "a7");
    EXPECT_FALSE(ClaudeToolTail::stringValue("\"agentId\":\"", "{\"agentId\":\"\"}"));
    EXPECT_FALSE(ClaudeToolTail::stringValue("\"agentId\":\"", "{\"agentId\":\"cut"));
}
