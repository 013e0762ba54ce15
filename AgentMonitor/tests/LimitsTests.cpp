/*
 * Checks how usage limits are read from Codex rate limit objects and from Claude transcript lines.
 * The Codex tests go from parsing JSON into windows, through choosing the window that limits, to
 * asking whether that limit is still active at a given time; error info and the home folder of a
 * rollout path are covered next to them. The Claude test separates lines that are no limit from
 * those that look like one but cannot be read. Missing or odd values mostly turn into absent
 * fields, so many checks compare with nullopt.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AgentMonitor/Limits/ClaudeLimitRecord.h"
#include "AgentMonitor/Limits/CodexRateLimits.h"
#include "AgentMonitor/Support/TimeBase.h"

namespace {

using nlohmann::json;

// The text must be valid JSON, as json::parse throws otherwise; malformed text is not what these
// cases test. The second argument is the time of the record, and relative resets count from it.
std::optional<CodexRateLimits> parse(const char* text, std::optional<double> at = std::nullopt) {
    const json v = json::parse(text);
    return parseCodexRateLimits(&v, at);
}

TEST(CodexRateLimits, ParsingRecordsAndWindows) {
    // Valid JSON that is not an object yields no record at all, whereas an empty object yields a
    // record that is merely not readable.
    for (const char* bad : {"null", "[]", "\"x\""}) EXPECT_FALSE(parse(bad)) << bad;
    auto empty = parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isReadable());

    const double T = 1000;
    // The minutes 300.7 are cut to 300. The two resets are the same moment, once in seconds and
    // once in milliseconds, and must come out equal. The tertiary slot is not picked up, which
    // leaves two windows.
    auto r = parse(R"({"primary":{"used_percent":12.5,"window_minutes":300.7,"resets_at":1767225600},
                       "secondary":{"used_percent":true,"window_minutes":1e300,"resets_at":1767225600000},
                       "tertiary":{"used_percent":1},
                       "rate_limit_reached_type":"","limit_id":""})",
                   T);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->windows.size(), 2u);
    EXPECT_EQ(r->windows[0].slot, "primary");
    EXPECT_EQ(r->windows[0].minutes, 300);
    EXPECT_EQ(r->windows[0].usedPercent, 12.5);
    EXPECT_EQ(r->windows[1].usedPercent, 1.0);  // booleans count as numbers here
    EXPECT_EQ(r->windows[1].minutes, std::nullopt);  // out of range becomes absent
    EXPECT_EQ(r->windows[0].resetsAt, r->windows[1].resetsAt);
    EXPECT_EQ(r->reachedType, std::nullopt);
    EXPECT_EQ(r->limitId, std::nullopt);
    EXPECT_EQ(r->at, T);

    // A relative reset needs a record time: 1000 + 3600 = 4600. A negative offset gives no reset,
    // and neither does a record without a time.
    auto relative = parse(R"({"primary":{"resets_in_seconds":3600},"secondary":{"resets_in_seconds":-1}})", T);
    EXPECT_EQ(relative->windows[0].resetsAt, T + 3600);
    EXPECT_EQ(relative->windows[1].resetsAt, std::nullopt);
    EXPECT_EQ(parse(R"({"primary":{"resets_in_seconds":3600}})")->windows[0].resetsAt, std::nullopt);
    // A type that is not a string is dropped, but the record itself survives.
    EXPECT_EQ(parse(R"({"rate_limit_reached_type":5})")->reachedType, std::nullopt);
}

// A missing limit_id counts as the account's limit, and the comparison is case-sensitive. A
// reached type is enough without any window; otherwise a window must be at 100, and 99.9 is not
// rounded up.
TEST(CodexRateLimits, AccountLimitAndReached) {
    EXPECT_TRUE(parse(R"({"limit_id":"codex"})")->isAccountLimit());
    EXPECT_TRUE(parse("{}")->isAccountLimit());
    EXPECT_FALSE(parse(R"({"limit_id":"Codex"})")->isAccountLimit());
    EXPECT_TRUE(parse(R"({"rate_limit_reached_type":"x"})")->isReached());
    EXPECT_TRUE(parse(R"({"primary":{"used_percent":100}})")->isReached());
    EXPECT_FALSE(parse(R"({"primary":{"used_percent":99.9}})")->isReached());
}

// The reset comes before the minutes here, the reverse of the aggregate's order, so that rows
// about reset times can leave the minutes out.
CodexRateLimits::Window window(const char* slot, std::optional<double> pct, std::optional<double> resets,
                               std::optional<std::int64_t> minutes = std::nullopt) {
    return {slot, pct, minutes, resets};
}

// A window without a reset time is never chosen, not even when the reached type names it.
// Otherwise a named slot wins, even at 10 percent against 100. Without a type the highest
// percentage wins, then the later reset, then the first in the list. An absent percentage ranks as
// 0, so it ties with a real 0 and the reset at 9 hours beats the one at 3.
TEST(CodexRateLimits, LimitingWindow) {
    const double h = 3600;
    struct Case {
        const char* what;
        std::vector<CodexRateLimits::Window> windows;
        std::optional<std::string> reachedType;
        std::optional<std::string> slot;
    } cases[] = {
        {"reached beats higher reset", {window("primary", 97, 2 * h), window("secondary", 100, 72 * h)}, {}, "secondary"},
        {"both reached: later reset", {window("primary", 100, 80 * h), window("secondary", 100, 72 * h)}, {}, "primary"},
        {"highest percent", {window("primary", 80, 2 * h), window("secondary", 95, 1 * h)}, {}, "secondary"},
        {"equal percent: later reset", {window("primary", 50, 2 * h), window("secondary", 50, 3 * h)}, {}, "secondary"},
        {"absent percent is zero", {window("primary", std::nullopt, 9 * h), window("secondary", 0, 3 * h)}, {}, "primary"},
        {"full tie keeps the first", {window("primary", 50, 2 * h), window("secondary", 50, 2 * h)}, {}, "primary"},
        {"type names the slot", {window("primary", 10, 2 * h), window("secondary", 100, 72 * h)}, "primary", "primary"},
        {"weekly by minutes", {window("primary", 10, 2 * h, 300), window("secondary", 10, 72 * h, 10080)}, "weekly_limit", "secondary"},
        {"five hour by minutes", {window("primary", 10, 2 * h, 10080), window("secondary", 10, 72 * h, 300)}, "five_hour", "secondary"},
        {"no reset, no window", {window("primary", 100, std::nullopt), window("secondary", 100, std::nullopt)}, "primary", std::nullopt},
        {"slot without reset is skipped", {window("primary", 100, std::nullopt), window("secondary", 5, h)}, "primary", "secondary"},
    };
    for (const auto& c : cases) {
        CodexRateLimits r{c.windows, c.reachedType, std::nullopt, std::nullopt};
        auto w = r.limitingWindow();
        // No window is mapped to an absent slot, so both outcomes fit the same comparison.
        EXPECT_EQ(w ? std::optional<std::string>(w->slot) : std::nullopt, c.slot) << c.what;
    }
}

// A limit is active from being reached until just before its reset. At 100 the full primary window
// has reset at 50 and the secondary stands at only 40 percent, so nothing is active; at 10 the
// primary still is.
TEST(CodexRateLimits, ActiveLimit) {
    CodexRateLimits passed{{window("primary", 100, 50), window("secondary", 40, 500)}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE(passed.activeLimit(100));
    EXPECT_EQ(passed.activeLimit(10)->slot, "primary");
    // The reached type makes the window active at only 40 percent, but not beyond its reset: at
    // exactly 500 it is over.
    CodexRateLimits typed{{window("primary", 40, 500)}, std::string("primary"), std::nullopt, std::nullopt};
    EXPECT_EQ(typed.activeLimit(100)->slot, "primary");
    EXPECT_FALSE(typed.activeLimit(500));
    // Without a reset time there is no end to report, so even a full window named by the type
    // gives no limit.
    CodexRateLimits none{{window("primary", 100, std::nullopt)}, std::string("primary"), std::nullopt, std::nullopt};
    EXPECT_FALSE(none.activeLimit(0));
    EXPECT_FALSE(none.limitingWindow());
}

// The info may be a string or an object whose key names the error. Letter case and the underscore
// in the rate limit name do not matter, but a list is not searched, and a bare string in place of
// the error object does not count.
TEST(CodexRateLimits, ErrorInfoAndHome) {
    struct Case {
        const char* error;
        bool limit;
    } cases[] = {
        {R"({"codex_error_info":"usage_limit_exceeded"})", true},
        {R"({"codex_error_info":"rate_limit_exceeded"})", true},
        {R"({"codex_error_info":{"usage_limit_reached":{}}})", true},
        {R"({"codex_error_info":"Usage_Limit"})", true},
        {R"({"codex_error_info":"RATELIMITED"})", true},
        {R"({"codex_error_info":"server_overloaded"})", false},
        {R"({"codex_error_info":"quota"})", false},
        {R"({"codex_error_info":["usage_limit"]})", false},
        {R"("usage_limit")", false},
    };
    for (const auto& c : cases) {
        const json v = json::parse(c.error);
        EXPECT_EQ(parseCodexErrorInfo(&v), c.limit) << c.error;
    }
    EXPECT_FALSE(parseCodexErrorInfo(nullptr));
    EXPECT_EQ(codexHome("/Users/a/.codex/sessions/2025/01/02/rollout-x.jsonl"), "/Users/a/.codex");
    // The path is cut at the last sessions folder, so a home that itself lies below a folder of
    // that name is kept whole. With no such folder, the file's own directory is returned.
    EXPECT_EQ(codexHome("/h/sessions/x/sessions/2025/rollout.jsonl"), "/h/sessions/x");
    EXPECT_EQ(codexHome("/tmp/x/rollout.jsonl"), "/tmp/x");
}

using R = ClaudeLimitRecord::Result;

// The exact marker text is looked for before the JSON is read, so broken text without it is none,
// while a cut-off line that has it is unreadable. A space after the colon hides the marker, as
// does a longer value such as rate_limitx, because the closing quote belongs to the marker.
TEST(ClaudeLimitRecord, ParseLines) {
    const double reset = AgentTime::fromUnix(1767225600);
    // Long enough to push the marker out of the leading part of the line that is searched; the
    // record after it is otherwise a valid limit.
    const std::string pad(16384, 'x');
    struct Case {
        std::string what, line;
        R::Case kind;
    } cases[] = {
        {"no marker, malformed", "{not json", R::Case::none},
        {"spaced marker", R"({"type":"assistant","error": "rate_limit","quotaLimits":{"resetsAt":1767225600}})", R::Case::none},
        {"cut off", R"({"type":"assistant","error":"rate_limit","quotaLim)", R::Case::unreadable},
        {"a list", R"([{"error":"rate_limit"}])", R::Case::unreadable},
        {"user record", R"({"type":"user","error":"rate_limit","quotaLimits":{"resetsAt":1767225600}})", R::Case::none},
        {"other error", R"({"type":"assistant","error":"rate_limitx","x":"\"error\":\"rate_limit\""})", R::Case::none},
        {"allowed", R"({"type":"assistant","error":"rate_limit","quotaLimits":{"resetsAt":1767225600,"status":"allowed"}})", R::Case::none},
        {"no details", R"({"type":"assistant","error":"rate_limit","apiErrorParams":{}})", R::Case::unreadable},
        {"text reset", R"({"type":"assistant","error":"rate_limit","quotaLimits":{"resetsAt":"1767225600"}})", R::Case::unreadable},
        {"marker past the prefix", "{\"p\":\"" + pad + "\",\"type\":\"assistant\",\"error\":\"rate_limit\",\"quotaLimits\":{\"resetsAt\":1767225600}}", R::Case::none},
    };
    for (const auto& c : cases) EXPECT_EQ(ClaudeLimitRecord::parse(c.line).kind, c.kind) << c.what;

    const std::string millis =
        R"({"type":"assistant","error":"rate_limit","timestamp":"2025-06-01T10:00:00.500Z","quotaLimits":"x","apiErrorParams":{"rate_limit_info":{"resetsAt":1767225600000,"rateLimitType":"five_hour_extra"}}})";
    // Here quotaLimits is not an object, so the details come from rate_limit_info instead. The
    // reset in milliseconds equals the one in seconds, the longer type name still maps to the five
    // hour window, and the half second of the timestamp is kept.
    auto r = ClaudeLimitRecord::parse(millis);
    ASSERT_EQ(r.kind, R::Case::limit);
    EXPECT_EQ(r.record->resetsAt, reset);
    EXPECT_EQ(r.record->window, AgentLimit::Window::fiveHour);
    EXPECT_EQ(r.record->reachedAt, AgentTime::fromUnix(1748772000.5));

    auto spaced = ClaudeLimitRecord::parse(
        R"({"type":"assistant","error":"rate_limit","timestamp":"2025-06-01 10:00:00Z","quotaLimits":{"resetsAt":1767225600}})");
    ASSERT_EQ(spaced.kind, R::Case::limit);
    // The timestamp has a space where the T belongs and is not accepted; only the reached time is
    // lost, and the limit is still reported.
    EXPECT_EQ(spaced.record->reachedAt, std::nullopt);
    EXPECT_EQ(spaced.record->window, AgentLimit::Window::other);
    // Seven characters for the quoted key, one colon and twelve for the quoted value.
    EXPECT_EQ(ClaudeLimitRecord::marker().size(), 20u);
}

}  // namespace
