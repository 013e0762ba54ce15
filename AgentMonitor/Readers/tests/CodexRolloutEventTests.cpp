/*
 * Feeds single rollout lines to the event parser and compares the events that come out, then tests
 * the byte-level helpers on raw text. Fixture builders supply lines ending in a line feed, which
 * the local `parse` strips; hand-built strings often go to `Event::parse` directly. A line is
 * first judged by its raw bytes, so spacing, field position and length decide the result as much
 * as the JSON does. Lines that yield nothing useful come back as `other`, not as an error. The
 * cases share no state and can run in any order.
 */
#include "AgentMonitor/Readers/Codex/CodexRolloutEvent.h"

#include "AgentMonitor/Readers/tests/CodexRolloutFixtures.h"

#include <gtest/gtest.h>

using Event = CodexRolloutEvent;

namespace {

// Drops one trailing line feed, if present, so that fixture lines reach the parser as bare JSON.
// The view points into `line`, which outlives the call.
Event parse(const std::string& line) {
    std::string_view v(line);
    if (v.ends_with('\n')) v.remove_suffix(1);
    return Event::parse(v);
}

} // namespace

TEST(CodexRolloutEvent, RecordKinds) {
    using namespace CodexFixture;
    EXPECT_EQ(parse(started(1, "abc")), Event(Event::TurnStarted{"abc"}));
    // A start without a turn_id still counts as a turn start; its id is absent, not an empty
    // string.
    EXPECT_EQ(parse(event(1, "{\"type\":\"task_started\"}")), Event(Event::TurnStarted{std::nullopt}));
    EXPECT_EQ(parse(aborted(1, "interrupted")), Event(Event::TurnAborted{"t1", "interrupted", false}));
    EXPECT_EQ(parse(context(1, "on-request", "user")), Event(Event::TurnContext{"on-request", "user"}));
    // An empty payload keeps its kind: a TurnContext with nothing set, not `other`.
    EXPECT_EQ(parse(line(1, "turn_context", "{}")), Event(Event::TurnContext{}));
    // A usage-limit error on a finished turn.
    EXPECT_EQ(parse(completed(1, "t1", ",\"error\":{\"codex_error_info\":\"usage_limit_exceeded\"}")),
              Event(Event::TurnCompleted{"t1", true}));

    // Known but uninteresting records, and assistant messages, are `other`.
    EXPECT_TRUE(parse(line(1, "compacted", "{\"message\":\"x\"}")).isOther());
    // The fixture writes the role "assistant", which is what makes this line uninteresting.
    EXPECT_TRUE(parse(message(1, "hello")).isOther());
    EXPECT_TRUE(parse(event(1, "{\"type\":\"agent_message\"}")).isOther());
}

TEST(CodexRolloutEvent, SessionMetaSources) {
    using namespace CodexFixture;
    auto m = parse(meta(0, "S1", ",\"source\":\"cli\""));
    ASSERT_TRUE(m.as<Event::SessionMeta>());
    EXPECT_EQ(m.as<Event::SessionMeta>()->threadId, "S1");
    EXPECT_EQ(m.as<Event::SessionMeta>()->source, "cli");
    EXPECT_EQ(m.as<Event::SessionMeta>()->cwd, "/work/app");

    // A source given as an object is reported by its key, here "subagent", and the parent id is
    // dug out of the nested thread_spawn object.
    auto spawned = parse(line(0, "session_meta",
                              "{\"id\":\"C\",\"source\":{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"P\"}}}}"));
    EXPECT_EQ(spawned.as<Event::SessionMeta>()->source, "subagent");
    EXPECT_EQ(spawned.as<Event::SessionMeta>()->parentThreadId, "P");

    // Both places name a parent here; the one at the top of the payload wins over the nested one.
    auto topWins = parse(line(0, "session_meta",
                              "{\"parent_thread_id\":\"TOP\",\"source\":{\"subagent\":{\"thread_spawn\":"
                              "{\"parent_thread_id\":\"P\"}}}}"));
    EXPECT_EQ(topWins.as<Event::SessionMeta>()->parentThreadId, "TOP");
    // With two keys in the source object the result is "a", which is written second but sorts
    // first, so the first key written does not decide it.
    EXPECT_EQ(parse(line(0, "session_meta", "{\"source\":{\"b\":1,\"a\":2}}")).as<Event::SessionMeta>()->source, "a");
    // With no payload at all the line is still a SessionMeta, with its fields unset.
    EXPECT_EQ(parse("{\"timestamp\":\"x\",\"type\":\"session_meta\"}"), Event(Event::SessionMeta{}));
}

TEST(CodexRolloutEvent, ToolCalls) {
    using namespace CodexFixture;
    // Without a name in the payload, the payload's own type serves as the tool name.
    auto plain = parse(line(3, "response_item", "{\"type\":\"function_call\",\"call_id\":\"c1\"}"));
    ASSERT_TRUE(plain.as<Event::ToolCall>());
    EXPECT_EQ(plain.as<Event::ToolCall>()->name, "function_call");
    EXPECT_FALSE(plain.as<Event::ToolCall>()->escalated);
    EXPECT_EQ(plain.as<Event::ToolCall>()->at, ReaderTest::at(3));

    // One row: the raw line and the two flags expected from it. The flags are independent, as the
    // rows show true and false in different pairings.
    struct Case {
        std::string line;
        bool escalated;
        bool runsCommand;
    };
    // The rows show where each flag comes from. A shell-type call or a command tool name sets
    // runsCommand; an escalation request in the arguments sets escalated. apply_patch counts as
    // escalated even with empty arguments. For custom tool calls named "x", the text of the input
    // or arguments decides instead of the name.
    const Case cases[] = {
        {line(1, "response_item", "{\"type\":\"local_shell_call\",\"call_id\":\"c\"}"), false, true},
        {call(1, "c", "shell", "{\"command\":[\"ls\"]}"), false, true},
        {call(1, "c", "exec_command", "{\"cmd\":\"ls\",\"sandbox_permissions\":\"require_escalated\"}"), true, true},
        {call(1, "c", "run", "{\"with_escalated_permissions\":true}"), true, false},
        // The byte test allows no space after the colon.
        {call(1, "c", "run", "{\"with_escalated_permissions\": true}"), false, false},
        {call(1, "c", "apply_patch", "{}"), true, false},
        {line(1, "response_item", "{\"type\":\"custom_tool_call\",\"call_id\":\"c\",\"name\":\"x\","
                                  "\"input\":\"exec_command now\"}"), false, true},
        {line(1, "response_item", "{\"type\":\"custom_tool_call\",\"call_id\":\"c\",\"name\":\"x\","
                                  "\"arguments\":\"apply_patch\"}"), true, false},
    };
    for (const auto& c : cases) {
        auto e = parse(c.line);
        // The pointer is dereferenced below, so a wrong kind has to end the test here. The line is
        // printed to show which row failed.
        ASSERT_TRUE(e.as<Event::ToolCall>()) << c.line;
        EXPECT_EQ(e.as<Event::ToolCall>()->escalated, c.escalated) << c.line;
        EXPECT_EQ(e.as<Event::ToolCall>()->runsCommand, c.runsCommand) << c.line;
    }

    // A display tool behind a namespace, and one called from a script.
    auto screen = parse(line(1, "response_item", "{\"type\":\"function_call\",\"call_id\":\"c\",\"name\":\"click\","
                                                 "\"namespace\":\"mcp__computer_use__\"}"));
    // The namespace already ends in "__", so it is put before "click" with no separator added.
    EXPECT_EQ(screen.as<Event::ToolCall>()->name, "mcp__computer_use__click");
    EXPECT_EQ(screen.as<Event::ToolCall>()->display, (DisplayToolCall{DisplayToolKind::screen, "mcp__computer_use__click"}));
    auto script = parse(line(1, "response_item", "{\"type\":\"custom_tool_call\",\"call_id\":\"c\",\"name\":\"exec\","
                                                 "\"input\":\"await tools.mcp__node_repl__js({code})\"}"));
    // The call itself is named "exec"; the display tool is found in the script text, where
    // "mcp__node_repl__js" stands after "tools.".
    EXPECT_EQ(script.as<Event::ToolCall>()->display, (DisplayToolCall{DisplayToolKind::script, "mcp__node_repl__js"}));
}

TEST(CodexRolloutEvent, ToolOutputsAreReadAtByteLevel) {
    using namespace CodexFixture;
    // Leaves the payload object open: each case built on it adds its own fields and closes both
    // objects with "}}".
    const std::string head = "{\"timestamp\":\"" + ReaderTest::iso(7) +
                             "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\",";
    // A huge output whose call id lies early: not decoded, still found.
    const std::string big = head + "\"call_id\":\"c9\",\"output\":\"" + std::string(3'000'000, 'x') + "\"}}";
    EXPECT_EQ(Event::parse(big), Event(Event::ToolOutput{"c9", ReaderTest::at(7)}));
    // The call id after byte 4096 is not looked for.
    const std::string late = head + "\"output\":\"" + std::string(5000, 'x') + "\",\"call_id\":\"c9\"}}";
    // The 5000 filler bytes push the id past the searched part. Without an id the output cannot be
    // matched to a call, so the whole line becomes `other`.
    EXPECT_TRUE(Event::parse(late).isOther());
    // A timestamp after byte 128 leaves the time absent.
    const std::string lateTime = "{\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\","
                                 "\"call_id\":\"c9\",\"pad\":\"" + std::string(200, 'y') + "\"},\"timestamp\":\"" +
                                 ReaderTest::iso(7) + "\"}";
    // The 200 filler bytes move only the timestamp out of reach. The id is still found, so the
    // event is kept with no time.
    EXPECT_EQ(Event::parse(lateTime), Event(Event::ToolOutput{"c9", std::nullopt}));
    // An empty id is treated like a missing one.
    EXPECT_TRUE(Event::parse(head + "\"call_id\":\"\"}}").isOther());
}

TEST(CodexRolloutEvent, RateLimitRecords) {
    using namespace CodexFixture;
    // The reset is written in Unix seconds, 3600 after the test epoch, and so must come back as
    // at(3600).
    auto limits = parse(tokenCount(2, 100, ReaderTest::kEpochUnix + 3600));
    ASSERT_TRUE(limits.as<Event::RateLimits>());
    const auto& record = limits.as<Event::RateLimits>()->limits;
    EXPECT_EQ(record.at, ReaderTest::at(2));
    EXPECT_EQ(record.limitId, "codex");
    // The fixture writes a primary window and no other, hence one entry; the check also guards the
    // index below.
    ASSERT_EQ(record.windows.size(), 1u);
    EXPECT_EQ(record.windows[0].resetsAt, ReaderTest::at(3600));

    // A null rate_limits means no record, while an empty object, next, is a record without
    // windows.
    EXPECT_TRUE(parse(event(1, "{\"type\":\"token_count\",\"rate_limits\":null}")).isOther());
    auto empty = parse(event(1, "{\"type\":\"token_count\",\"rate_limits\":{}}"));
    ASSERT_TRUE(empty.as<Event::RateLimits>());
    EXPECT_TRUE(empty.as<Event::RateLimits>()->limits.windows.empty());
}

TEST(CodexRolloutEvent, LinesThatCannotMatterAreOther) {
    // The raw type value alone would make this line look relevant; it is `other` because the text
    // does not decode as JSON.
    EXPECT_TRUE(Event::parse("not json but \"type\":\"task_started\" early").isOther());
    // Spaces after the colons: no raw type values, so nothing is relevant.
    EXPECT_TRUE(Event::parse("{\"type\": \"event_msg\", \"payload\": {\"type\": \"task_started\"}}").isOther());
    EXPECT_TRUE(Event::parse("").isOther());
}

TEST(CodexRolloutEvent, ByteHelpers) {
    // Values are collected in the order of the bytes, whatever the nesting depth.
    EXPECT_EQ(rawTypeValues("{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}"),
              (std::vector<std::string>{"event_msg", "task_started"}));
    // The second value has no closing quote, as in a line cut short, so it is dropped and the
    // complete one kept.
    EXPECT_EQ(rawTypeValues("{\"type\":\"a\",\"x\":{\"type\":\"cut"), (std::vector<std::string>{"a"}));
    // The byte FF is not valid UTF-8; it comes back as the replacement character U+FFFD, whose
    // encoding is EF BF BD.
    EXPECT_EQ(rawTypeValues("{\"type\":\"\xff\"}"), (std::vector<std::string>{"\xEF\xBF\xBD"}));

    // The range is half open and the first match wins: "ab" starts at 2 and ends before 4, and the
    // second match at 4 is ignored. An empty or overlong needle gives no range.
    EXPECT_EQ(firstRange("ab", "xxabab"), std::make_optional(std::make_pair<std::size_t, std::size_t>(2, 4)));
    EXPECT_FALSE(firstRange("", "abc"));
    EXPECT_FALSE(firstRange("abcd", "abc"));

    // The fraction survives: .678 after the second that the next case reads without a fraction.
    EXPECT_EQ(scanTimestamp("{\"timestamp\":\"2025-01-02T03:04:05.678Z\"}"),
              AgentTime::fromUnix(1735787045.678));
    EXPECT_EQ(scanTimestamp("{\"timestamp\":\"2025-01-02T03:04:05Z\"}"), AgentTime::fromUnix(1735787045));
    EXPECT_FALSE(scanTimestamp("{\"timestamp\":\"2025-01-02 03:04:05\"}"));
    EXPECT_FALSE(scanTimestamp("{\"timestamp\":\"\"}"));
    // The time is complete but its closing quote is missing, so nothing is returned.
    EXPECT_FALSE(scanTimestamp("{\"timestamp\":\"2025-01-02T03:04:05Z"));
}

TEST(CodexRolloutEvent, PatchFilePaths) {
    // Carriage returns are stripped, spaces inside a path are kept, and a move target counts as a
    // path of its own. The header with two spaces after the stars and the one with an empty path
    // give nothing, so "f" is not listed.
    EXPECT_EQ(patchFilePaths("*** Begin Patch\r\n*** Add File: a b.txt\r\n+x\r\n*** Update File: /w/c.c\n"
                             "*** Move to: d.c\n*** Delete File: e\n***  Update File: f\n*** Update File: \n*** End Patch"),
              (std::vector<std::string>{"a b.txt", "/w/c.c", "d.c", "e"}));
    EXPECT_TRUE(patchFilePaths("[REDACTED_INPUT len=663 sha=93408a42]").empty());
}

TEST(CodexRolloutEvent, TurnContextSandbox) {
    using E = CodexRolloutEvent;
    // Falls back to an empty TurnContext when the line parses as something else, so a failure
    // shows as a wrong field instead of a null dereference.
    auto context = [](const std::string& payload) {
        auto e = E::parse(R"({"timestamp":"2026-01-01T00:00:00Z","type":"turn_context","payload":)" + payload + "}");
        return e.as<E::TurnContext>() ? *e.as<E::TurnContext>() : E::TurnContext{};
    };
    const auto full = context(R"({"cwd":"/w","approval_policy":"on-request","sandbox_policy":{"type":"workspace-write",)"
                              R"("writable_roots":["/r",7],"exclude_slash_tmp":false}})");
    EXPECT_EQ(full.sandboxPolicy, "workspace-write");
    // The number 7 is not a string and is skipped. Since exclude_slash_tmp is false, "/tmp" is
    // added after the listed roots.
    EXPECT_EQ(full.writableRoots, (std::vector<std::string>{"/r", "/tmp"}));
    EXPECT_EQ(full.cwd, "/w");
    // The policy may be a plain string as well as an object with a type; a number, in the last
    // case, leaves it absent.
    EXPECT_EQ(context(R"({"sandbox_policy":"read-only"})").sandboxPolicy, "read-only");
    EXPECT_EQ(context(R"({"sandbox_policy":{"type":"workspace-write","exclude_slash_tmp":true}})").writableRoots,
              std::vector<std::string>{});
    EXPECT_EQ(context(R"({"sandbox_policy":3})").sandboxPolicy, std::nullopt);
}
