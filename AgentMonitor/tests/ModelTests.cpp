/*
 * Checks the value types behind an agent list: thread state, diagnostics, display tool calls,
 * usage limits, and the text, date and JSON helpers that feed them. Threads are built through
 * small factories that fix the fields a test does not care about, then altered field by field and
 * passed to predicates or list functions. The tests share no state, so they can run in whatever
 * order. Many use tables in which neighbouring rows differ by one input, which pins the exact
 * boundary of a rule.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AgentMonitor/Model/AgentDiagnostics.h"
#include "AgentMonitor/Model/AgentThread.h"
#include "AgentMonitor/Support/Iso8601.h"
#include "AgentMonitor/Support/Json.h"
#include "AgentMonitor/Support/Text.h"
#include "AgentMonitor/Support/TimeBase.h"

namespace {

// Fixes the since time at 100 and leaves both optional constructor arguments empty. The id is
// built by the constructor from provider and session, so session "a" under claude is later looked
// up as "claude:a".
AgentThread thread(AgentProvider p, std::string session, AgentActivity a, bool sub = false, bool background = false) {
    return AgentThread(p, std::move(session), std::nullopt, std::nullopt, a, 100, sub, background);
}

TEST(AgentThreadModel, ConstructionFillsIdAndDefaults) {
    AgentThread t(AgentProvider::opencode, "ses_1", 42, std::string("cli"), AgentActivity::running(), 5, false, false);
    // The id is the provider's raw text, a colon and the session. Other tests rely on this form
    // when they name threads by id.
    EXPECT_EQ(t.id, "opencode:ses_1");
    EXPECT_EQ(t.activeSubagents, 0);
    EXPECT_EQ(t.signal, AgentSignal::registry);
    // Each of these is optional and must start out empty. A thread that carried one by default
    // would wrongly seem to have a display call, a limit or evidence.
    EXPECT_FALSE(t.lastEvidenceAt || t.display || t.workingDirectory || t.title || t.uncertainty ||
                 t.generatedTitle || t.accountScope || t.limit);
    EXPECT_FALSE(t.isWaitingOnSubagents);
    EXPECT_FALSE(t.isUncertain());
}

// Subagents do not count as working, whether running or waiting. A background thread counts while
// it waits for approval or input but not while it merely runs, and a plain running thread counts.
// The table crosses these flags because activity alone does not decide the result.
TEST(AgentThreadModel, IsWorking) {
    struct Case {
        AgentActivity activity;
        bool subagent, background, working;
    } cases[] = {
        {AgentActivity::waiting(WaitReason::approval), true, false, false},
        {AgentActivity::waiting(WaitReason::approval), false, true, true},
        {AgentActivity::running(), false, true, false},
        {AgentActivity::waiting(WaitReason::input), false, true, true},
        {AgentActivity::running(), false, false, true},
        {AgentActivity::running(), true, false, false},
        {AgentActivity::stopped(StopReason::finished), false, false, false},
    };
    // On failure the activity byte and the two flags are printed, which together identify the
    // table row.
    for (const auto& c : cases)
        EXPECT_EQ(thread(AgentProvider::claude, "s", c.activity, c.subagent, c.background).isWorking(), c.working)
            << int(c.activity.byte()) << c.subagent << c.background;
}

TEST(AgentThreadModel, AnyWorking) {
    EXPECT_FALSE(anyWorking({}));
    // The second thread is running, yet the answer is false because it is a subagent: the list is
    // judged by isWorking, not by raw activity.
    EXPECT_FALSE(anyWorking({thread(AgentProvider::claude, "a", AgentActivity::stopped(StopReason::exited)),
                             thread(AgentProvider::claude, "b", AgentActivity::running(), true)}));
    // One working thread is enough, and waiting on a dialog counts as working.
    EXPECT_TRUE(anyWorking({thread(AgentProvider::claude, "a", AgentActivity::stopped(StopReason::exited)),
                            thread(AgentProvider::codex, "b", AgentActivity::waiting(WaitReason::dialog))}));
}

TEST(AgentThreadModel, EqualityCoversEveryField) {
    auto a = thread(AgentProvider::codex, "x", AgentActivity::running());
    auto b = a;
    EXPECT_EQ(a, b);
    // One differing optional field must break equality. Code that compares thread lists to detect
    // a change would otherwise miss an update to that field.
    b.lastEvidenceAt = 1;
    EXPECT_NE(a, b);
    a.display = DisplayToolActivity{DisplayToolKind::browser, "mcp__chrome__x", true, 1, std::nullopt};
    b = a;
    // Comparison reaches inside the optional display value: both sides have one, and only its
    // inFlight flag differs.
    b.display->inFlight = false;
    EXPECT_NE(a, b);
}

TEST(AgentThreadModel, ActivityBytesLabelsAndReasons) {
    EXPECT_EQ(AgentActivity::waiting(WaitReason::dialog).byte(), 2);
    // The byte holds the state together with its reason: waiting codes start at 0, stopped codes
    // at 64, and running is 128. Exited is therefore 64 + 3 = 67.
    EXPECT_EQ(AgentActivity::stopped(StopReason::exited).byte(), 67);
    EXPECT_EQ(AgentActivity::running().byte(), 128);
    // Running has no reason, so the result is an empty optional and not an empty string.
    EXPECT_EQ(AgentActivity::running().reason(), std::nullopt);
    EXPECT_EQ(AgentActivity::stopped(StopReason::interrupted).reason(), "interrupted");
    EXPECT_EQ(AgentActivity::stopped(StopReason::interrupted).label(), "stopped");
    EXPECT_EQ(AgentActivity::waiting(WaitReason::other), AgentActivity::waiting(WaitReason::other));
    EXPECT_NE(AgentActivity::waiting(WaitReason::other), AgentActivity::waiting(WaitReason::input));
    EXPECT_NE(AgentActivity::waiting(WaitReason::other), AgentActivity::stopped(StopReason::finished));
    // Tries all 256 byte values. The counter is an int because a std::uint8_t would wrap from 255
    // to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        auto a = AgentActivity::fromByte(static_cast<std::uint8_t>(b));
        if (a) { EXPECT_EQ(a->byte(), b); }
        // Nine bytes are valid: 0 to 3, 64 to 67, and 128. A byte in a gap, such as 4 or 129, must
        // give no value instead of being rounded to a neighbouring state.
        EXPECT_EQ(a.has_value(), b <= 3 || (b >= 64 && b <= 67) || b == 128) << b;
    }
}

TEST(AgentThreadModel, RawTextsAreExact) {
    EXPECT_EQ(fromRaw<AgentProvider>("opencode"), AgentProvider::opencode);
    // Raw text matches exactly, including case. The capitalised form gives no value, although the
    // display name of a provider may use capitals, as "OpenCode" does below.
    EXPECT_EQ(fromRaw<AgentProvider>("Claude"), std::nullopt);
    EXPECT_EQ(fromRaw<AgentSignal>("eventLog"), AgentSignal::eventLog);
    EXPECT_EQ(fromRaw<AgentUncertainty>("staleevidence"), std::nullopt);
    EXPECT_EQ(fromRaw<AgentDiagnostic::Kind>("UnknownStatus"), std::nullopt);
    EXPECT_EQ(fromRaw<AgentDiagnostic::Kind>("expectedFieldMissing"), AgentDiagnostic::Kind::expectedFieldMissing);
    EXPECT_EQ(displayName(AgentProvider::opencode), "OpenCode");
    EXPECT_EQ(allCases<AgentProvider>().back(), AgentProvider::opencode);
}

TEST(AgentDiagnosticsModel, SetsKeepDistinctProblemsOnce) {
    AgentDiagnostics d;
    // The second insert repeats the first and is dropped. The third differs only in its detail
    // text and is kept, so the detail is part of what makes an issue distinct.
    d.issues.insert({AgentProvider::claude, AgentDiagnostic::Kind::unknownStatus, "zzz"});
    d.issues.insert({AgentProvider::claude, AgentDiagnostic::Kind::unknownStatus, "zzz"});
    d.issues.insert({AgentProvider::claude, AgentDiagnostic::Kind::unknownStatus, "yyy"});
    EXPECT_EQ(d.issues.size(), 2u);
    EXPECT_EQ(AgentDiagnostics(), AgentDiagnostics());
    AgentDiagnostics withEmptyVersions;
    // Indexing the map is enough to insert an entry with a default value. A provider that is
    // present without versions must therefore compare unequal to a provider that is absent.
    withEmptyVersions.versions[AgentProvider::codex];
    EXPECT_NE(withEmptyVersions, AgentDiagnostics());
}

TEST(AgentDiagnosticsModel, AffectsState) {
    using K = AgentDiagnostic::Kind;
    // Walks all kinds instead of a fixed list, so a newly added kind is expected to affect state
    // unless it is also named in the condition below.
    for (auto k : allCases<K>()) {
        const bool detailOnly = k == K::unknownWaitingFor || k == K::missingProcessStart || k == K::unknownRecordKind ||
                                k == K::unreadableLimitRecord;
        EXPECT_EQ(AgentDiagnostic({AgentProvider::grok, k, ""}).affectsState(), !detailOnly) << rawValue(k);
    }
}

TEST(DisplayTools, KindOfToolNames) {
    // A name needs the mcp prefix, a server and a tool separator: "mcp__chrome" and
    // "computer_use__click" each lack one and give nothing. An empty tool name after the separator
    // still classifies, as "mcp__node_repl__" shows. Server case is ignored, "playwright" is found
    // inside a longer server name, and chrome_devtools counts as automation, not browser. For the
    // t3 server the tool decides: preview_open has a kind, list_threads has none.
    struct Case {
        const char* name;
        std::optional<DisplayToolKind> kind;
    } cases[] = {
        {"mcp__computer-use__screenshot", DisplayToolKind::screen},
        {"mcp__Chrome__navigate", DisplayToolKind::browser},
        {"mcp__my-playwright-server__click", DisplayToolKind::automation},
        {"mcp__t3-code__preview_open", DisplayToolKind::preview},
        {"mcp__t3_code__list_threads", std::nullopt},
        {"mcp__chrome_devtools__click", DisplayToolKind::automation},
        {"mcp__chrome", std::nullopt},
        {"computer_use__click", std::nullopt},
        {"mcp__node_repl__", DisplayToolKind::script},
        {"mcp__arc_cua__a__b", DisplayToolKind::screen},
        {"mcp__notes__x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayTools::kind(std::string_view(c.name)), c.kind) << c.name;
}

TEST(DisplayTools, QualifiedNameAndCodexCalls) {
    // A namespace that is not an mcp one is ignored and the bare name comes back, just as with no
    // namespace at all.
    EXPECT_EQ(DisplayTools::qualifiedName("run", std::string_view("functions")), "run");
    EXPECT_EQ(DisplayTools::qualifiedName("run", std::nullopt), "run");
    // Trailing underscores are normalised to one separator: three after node_repl still give two
    // before "run". The bare prefix "mcp__" gives "mcp__t", not a name with doubled separators.
    EXPECT_EQ(DisplayTools::qualifiedName("run", std::string_view("mcp__node_repl___")), "mcp__node_repl__run");
    EXPECT_EQ(DisplayTools::qualifiedName("click", std::string_view("mcp__computer_use__")), "mcp__computer_use__click");
    EXPECT_EQ(DisplayTools::qualifiedName("t", std::string_view("mcp__")), "mcp__t");

    const std::string script = "await tools.mcp__node_repl__js({code})";
    // For an exec custom tool call the name has to be dug out of the script text: it follows
    // "tools." and ends before the opening parenthesis.
    auto call = DisplayTools::codexCall("exec", std::string_view("custom_tool_call"), std::string_view(script));
    ASSERT_TRUE(call);
    EXPECT_EQ(*call, (DisplayToolCall{DisplayToolKind::script, "mcp__node_repl__js"}));
    // Each of these four calls changes or drops one input of the match above: tool name, call type
    // (wrong, then absent) and script. All three are needed before the script is searched.
    EXPECT_FALSE(DisplayTools::codexCall("run", std::string_view("custom_tool_call"), std::string_view(script)));
    EXPECT_FALSE(DisplayTools::codexCall("exec", std::string_view("function_call"), std::string_view(script)));
    EXPECT_FALSE(DisplayTools::codexCall("exec", std::nullopt, std::string_view(script)));
    EXPECT_FALSE(DisplayTools::codexCall("exec", std::string_view("custom_tool_call"), std::nullopt));
    // The search does not give up at the first mcp name. The notes tool has no display kind, so it
    // is passed over and the later arc_cua call is returned.
    auto second = DisplayTools::codexCall("exec", std::string_view("custom_tool_call"),
                                          std::string_view("tools.mcp__notes__x(); tools.mcp__arc_cua__click()"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tool, "mcp__arc_cua__click");
    EXPECT_EQ(second->kind, DisplayToolKind::screen);
    // The prefix at the very end of the text has no name after it, so there is no call to report.
    EXPECT_FALSE(DisplayTools::codexCall("exec", std::string_view("custom_tool_call"), std::string_view("x tools.mcp__")));
    // A name that is already qualified is classified directly, without call type or script.
    auto direct = DisplayTools::codexCall("mcp__chrome__open", std::nullopt, std::nullopt);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->kind, DisplayToolKind::browser);
}

TEST(DisplayTools, ActivityAndNeedsDisplay) {
    DisplayToolActivity inFlight{DisplayToolKind::browser, "mcp__chrome__a", true, 0, 0};
    // A call in flight is active however far away its times are: here the clock stands at 1e9 and
    // the window is one second.
    EXPECT_TRUE(inFlight.isActive(1e9, 1));
    DisplayToolActivity ended{DisplayToolKind::browser, "mcp__chrome__a", false, 0, 10.0};
    // The window is open-ended: 40 - 10 = 30 is not below 30, so the call has lapsed, while 39.9 -
    // 10 = 29.9 still counts.
    EXPECT_FALSE(ended.isActive(40, 30));
    EXPECT_TRUE(ended.isActive(39.9, 30));
    // With no end time the earlier time serves as reference: 120 - 100 = 20, which is inside the
    // 30 second window.
    DisplayToolActivity open{DisplayToolKind::browser, "mcp__chrome__a", false, 100, std::nullopt};
    EXPECT_TRUE(open.isActive(120, 30));
    EXPECT_TRUE(open.isActive(50, 30));  // a reference time in the future counts as active

    auto stopped = thread(AgentProvider::claude, "a", AgentActivity::stopped(StopReason::finished));
    stopped.display = inFlight;
    // A stopped thread needs no display even though its call is still marked in flight, so the
    // thread's state is checked as well as the call.
    EXPECT_FALSE(stopped.needsDisplay(0, 30, {DisplayToolKind::browser}));
    auto sub = thread(AgentProvider::claude, "b", AgentActivity::waiting(WaitReason::input), true);
    sub.display = open;
    // Being a subagent does not matter here, unlike in isWorking. The call's kind must be in the
    // given set, and its window must be open: at 130 the age is exactly 30 and the answer turns
    // false.
    EXPECT_TRUE(sub.needsDisplay(120, 30, {DisplayToolKind::browser}));
    EXPECT_FALSE(sub.needsDisplay(120, 30, {DisplayToolKind::screen}));
    EXPECT_FALSE(sub.needsDisplay(130, 30, {DisplayToolKind::browser}));
    EXPECT_FALSE(thread(AgentProvider::claude, "c", AgentActivity::running()).needsDisplay(0, 30, {DisplayToolKind::browser}));
}

// Takes the reached time before the reset time, while the constructor wants the reset first and
// the reached time last. Both are doubles, so a swap would compile unnoticed.
AgentLimit limitAt(AgentProvider p, std::string thread, std::string scope, double reached, double resets) {
    return AgentLimit(p, std::move(thread), std::move(scope), resets, AgentLimit::Window::fiveHour, reached);
}

AgentThread withLimit(std::string session, AgentLimit limit, AgentActivity a = AgentActivity::stopped(StopReason::failed)) {
    // The provider is read from the limit before the limit is moved into the thread, which keeps
    // the two in agreement.
    auto t = thread(limit.provider, std::move(session), a);
    t.limit = std::move(limit);
    return t;
}

TEST(UsageLimits, AccountLimitsKeepTheNewestPerAccount) {
    auto early = withLimit("a", limitAt(AgentProvider::codex, "codex:a", "/h", 1000, 5000));
    auto late = withLimit("b", limitAt(AgentProvider::codex, "codex:b", "/h", 1300, 5000));
    // All limits here share provider and scope, hence one account. The one reached at 1300 beats
    // the one reached at 1000 in either input order.
    EXPECT_EQ(accountLimits({early, late}), std::vector<AgentLimit>{*late.limit});
    EXPECT_EQ(accountLimits({late, early}), std::vector<AgentLimit>{*late.limit});

    // With equal reached times the later reset wins, 9000 over 5000. If both times are equal, the
    // limit seen first in the input stays.
    auto resetsLater = withLimit("c", limitAt(AgentProvider::codex, "codex:c", "/h", 1000, 9000));
    EXPECT_EQ(accountLimits({early, resetsLater}), std::vector<AgentLimit>{*resetsLater.limit});
    auto twin = withLimit("d", limitAt(AgentProvider::codex, "codex:d", "/h", 1000, 5000));
    EXPECT_EQ(accountLimits({early, twin}).front().threadId, "codex:a");
    EXPECT_EQ(accountLimits({twin, early}).front().threadId, "codex:d");
}

TEST(UsageLimits, AccountsDifferByProviderAndSortByReset) {
    auto claude = withLimit("a", limitAt(AgentProvider::claude, "claude:a", "/a", 1, 11));
    auto codex = withLimit("b", limitAt(AgentProvider::codex, "codex:b", "/b", 1, 12));
    // Uses the same scope as the claude limit under another provider. It must remain a separate
    // account, because the key is provider and scope together.
    auto codexSameScope = withLimit("c", limitAt(AgentProvider::codex, "codex:c", "/a", 1, 11));
    auto out = accountLimits({codex, codexSameScope, claude});
    ASSERT_EQ(out.size(), 3u);
    // Sorted by reset time: 11, 11, 12. The tie puts claude before codex although the input had
    // them the other way round, so input order does not leak into the result.
    EXPECT_EQ(out[0].account(), "claude:/a");
    EXPECT_EQ(out[1].account(), "codex:/a");
    EXPECT_EQ(out[2].account(), "codex:/b");

    auto running = withLimit("r", limitAt(AgentProvider::codex, "codex:r", "/r", 1, 2), AgentActivity::running());
    // A running thread is not stopped on its limit, yet the limit still counts for its account. A
    // finished stop does not qualify either; the default failed stop does.
    EXPECT_FALSE(running.isStoppedOnLimit());
    EXPECT_EQ(accountLimits({running}).size(), 1u);
    EXPECT_TRUE(claude.isStoppedOnLimit());
    auto finished = withLimit("f", limitAt(AgentProvider::codex, "codex:f", "/r", 1, 2),
                              AgentActivity::stopped(StopReason::finished));
    EXPECT_FALSE(finished.isStoppedOnLimit());
}

TEST(UsageLimits, EarliestReset) {
    auto a = withLimit("a", limitAt(AgentProvider::claude, "claude:a", "/a", 1, 30));
    auto b = withLimit("b", limitAt(AgentProvider::claude, "claude:b", "/a", 1, 20));
    auto plain = thread(AgentProvider::claude, "c", AgentActivity::running());
    // Only threads named in the id set are considered, and the smaller of 30 and 20 wins. A named
    // thread without a limit is skipped, so the next call gives 30.
    EXPECT_EQ(earliestReset({a, b, plain}, {"claude:a", "claude:b"}), 20);
    EXPECT_EQ(earliestReset({a, b, plain}, {"claude:a", "claude:c"}), 30);
    EXPECT_EQ(earliestReset({a, b}, {}), std::nullopt);
    EXPECT_EQ(earliestReset({plain}, {"claude:c"}), std::nullopt);
    EXPECT_TRUE(accountLimits({plain}).empty());
}

TEST(UsageLimits, WindowsFromMinutesAndRawText) {
    EXPECT_EQ(AgentLimit::windowFromMinutes(300), AgentLimit::Window::fiveHour);
    EXPECT_EQ(AgentLimit::windowFromMinutes(10080), AgentLimit::Window::weekly);
    // Minutes must match exactly; 301 is not rounded to the five hour window.
    EXPECT_EQ(AgentLimit::windowFromMinutes(301), AgentLimit::Window::other);
    EXPECT_EQ(AgentLimit::windowFromMinutes(std::nullopt), AgentLimit::Window::other);
    EXPECT_EQ(fromRaw<AgentLimit::Window>("weekly"), AgentLimit::Window::weekly);
    EXPECT_EQ(fromRaw<AgentLimit::Window>("Weekly"), std::nullopt);
    EXPECT_EQ(fromRaw<AgentLimit::Window>("five_hour"), std::nullopt);
    // This lookup is looser than fromRaw: case is ignored, suffixes such as "_extra" are allowed,
    // and "biweekly" matches through the "weekly" inside it. Unknown or empty text falls back to
    // other.
    for (auto [text, window] : {std::pair{"five_hour", AgentLimit::Window::fiveHour},
                                {"five_hour_extra", AgentLimit::Window::fiveHour},
                                {"Seven_Day", AgentLimit::Window::weekly},
                                {"seven_day_opus", AgentLimit::Window::weekly},
                                {"biweekly", AgentLimit::Window::weekly},
                                {"Overage", AgentLimit::Window::other},
                                {"", AgentLimit::Window::other}})
        EXPECT_EQ(AgentLimit::windowFromClaudeRateLimitType(std::string_view(text)), window) << text;
    EXPECT_EQ(AgentLimit::windowFromClaudeRateLimitType(std::nullopt), AgentLimit::Window::other);
}

TEST(UsageLimits, LimitDateFromJsonNumbers) {
    using nlohmann::json;
    // The same moment in seconds and in milliseconds. Size alone tells them apart, so both must
    // give the same date.
    const json seconds = 1767225600, millis = 1767225600000.0;
    EXPECT_EQ(limitDate(&seconds), AgentTime::fromUnix(1767225600));
    EXPECT_EQ(limitDate(&millis), limitDate(&seconds));
    const json edge = 1e11;
    EXPECT_EQ(limitDate(&edge), AgentTime::fromUnix(1e11));
    // The next double above 1e11 is already divided by 1000, while 1e11 itself is taken as
    // seconds. This fixes the comparison as strictly greater.
    const json above = std::nextafter(1e11, 1e12);
    EXPECT_EQ(limitDate(&above), AgentTime::fromUnix(std::nextafter(1e11, 1e12) / 1000));
    // Zero, negative numbers and values that are not numbers give no date, nor does the null
    // pointer below. The boolean matters because it could otherwise convert to 1.
    for (const json& bad : {json(true), json(0), json(-5), json("1767225600"), json(nullptr), json::object()})
        EXPECT_EQ(limitDate(&bad), std::nullopt) << bad.dump();
    EXPECT_EQ(limitDate(nullptr), std::nullopt);
}

TEST(SupportText, Iso8601InternetDates) {
    EXPECT_EQ(Iso8601::parse("2025-06-01T10:00:00Z"), AgentTime::fromUnix(1748772000));
    // Compared with a tolerance because the fraction .123 has no exact binary form.
    EXPECT_NEAR(*Iso8601::parse("2025-06-01T10:00:00.123Z"), AgentTime::fromUnix(1748772000.123), 1e-6);
    EXPECT_EQ(Iso8601::parse("2025-06-01T12:00:00+02:00"), AgentTime::fromUnix(1748772000));
    // In turn: a space instead of T, no zone, a day that does not exist, a dot without digits, no
    // seconds, and empty text.
    for (const char* bad : {"2025-06-01 10:00:00Z", "2025-06-01T10:00:00", "2025-02-30T10:00:00Z",
                            "2025-06-01T10:00:00.Z", "2025-06-01T10:00Z", ""})
        EXPECT_EQ(Iso8601::parse(bad), std::nullopt) << bad;
}

TEST(SupportText, JsonIntegersAreRangeChecked) {
    using nlohmann::json;
    // Fractions are cut toward zero, so 299.9 gives 299 and -3.5 gives -3. The largest unsigned
    // 64-bit value does not fit a signed one and is refused, not wrapped to -1.
    const json big = 1e300, frac = 299.9, neg = -3.5, huge = 18446744073709551615ULL, boolean = true;
    EXPECT_EQ(Json::integer(&big), std::nullopt);
    EXPECT_EQ(Json::integer(&frac), 299);
    EXPECT_EQ(Json::integer(&neg), -3);
    EXPECT_EQ(Json::integer(&huge), std::nullopt);
    EXPECT_EQ(Json::integer(&boolean), std::nullopt);
    // This is 2^32, one past what 32 bits can hold; keeping only the low bits would turn it into
    // pid 0.
    const json pid = 4294967296.0;
    EXPECT_EQ(Json::integer32(&pid), std::nullopt);
    // The byte 0xFF cannot occur in UTF-8, so decoding fails for the whole text.
    EXPECT_FALSE(Json::decode("{\"a\":\"\xff\"}"));
    EXPECT_TRUE(Json::decode("{\"a\":1}"));
}

TEST(SupportText, Helpers) {
    // The trailing three bytes are U+2028, the Unicode line separator, so trimming covers more
    // than ASCII blanks.
    EXPECT_EQ(Text::trimmed(" \n\t title \xE2\x80\xA8"), "title");
    EXPECT_EQ(Text::trimmed(" \n "), "");
    // A stray byte and a cut-off two-byte sequence each become one U+FFFD. The literals are split
    // because "b" is a hex digit and would be read as part of the escape before it.
    EXPECT_EQ(Text::repairUtf8("a\xff" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // Empty pieces from leading, doubled and trailing separators are dropped, so empty input gives
    // an empty list.
    EXPECT_EQ(splitBytes("\n\na\n\nb\n", '\n'), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_TRUE(splitBytes("", '\n').empty());
}

}  // namespace
