/*
 * These tests check how a list of agent threads becomes the title and rows of a status display.
 * Threads are built with fixed times, passed to `make` with the current time and a provider
 * choice, and the resulting rows are compared as short texts. Later tests cover the parts a row is
 * made of: its name, its detail text and its section. The last one covers the stored provider
 * choice, which falls back to `both` when the setting can't be used.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/AgentAware/AgentStatusPresentation.h"
#include "Quillmoor/Modules/AgentAware/tests/FakeAgentMonitor.h"

using namespace AgentAwareTest;

namespace {

using State = AgentStatusPresentation::State;
using Section = AgentStatusPresentation::Section;

// A fixed time, so that ages in the tables are exact offsets and the one-hour limit can be tested
// from both sides.
constexpr double now = 800'000'000;

// The title is set to the session so that each expected row can be recognized by name.
AgentThread named(const std::string& session, AgentActivity activity, double since,
                  AgentProvider provider = AgentProvider::claude) {
    AgentThread t = thread(session, activity, since, provider);
    t.title = session;
    return t;
}

// The activity is plain running; the flag alone turns the row's state from 128 into 129.
AgentThread waitingOnSubagents(const std::string& session, double since) {
    AgentThread t = named(session, AgentActivity::running(), since);
    t.isWaitingOnSubagents = true;
    return t;
}

// "session(state)" for each row, in display order.
std::vector<std::string> shown(const AgentStatusPresentation& p) {
    std::vector<std::string> out;
    // In the tables below the byte is 0, 1 or 3 for approval, input and other waits, 64 for
    // finished, 66 for failed, 128 for running, 129 for waiting on subagents and 130 for
    // background work.
    for (const auto& row : p.rows) out.push_back(row.name + "(" + std::to_string(row.state.byte()) + ")");
    return out;
}

// Rows come in three groups: waiting, working, stopped. Waiting and running rows go from the
// oldest to the newest, stopped rows from the newest to the oldest, and equal times keep the order
// of the input.
TEST(AgentStatusPresentation, TitleRowsAndOrder) {
    const auto running = AgentActivity::running();
    const auto approval = AgentActivity::waiting(WaitReason::approval);
    const auto finished = AgentActivity::stopped(StopReason::finished);
    // Every third thread from t0 waits, which makes 4 waiting and 8 running, with t0 the oldest.
    // Ten rows hold the 4 waiting and the first 6 running, so t10 and t11 are left out of the list
    // but still counted in "8 Working".
    std::vector<AgentThread> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(named("t" + std::to_string(i), i % 3 ? running : approval, now - 100 + i));

    // Counting and listing are separate rules: a thread may be listed without being counted, as
    // background and stopped ones are, or counted without being listed. The background thread is
    // older than the one waiting on subagents and still comes after it. It has no title, so its
    // row is named after the provider.
    const struct {
        const char* name;
        std::vector<AgentThread> threads;
        AgentStatusProviders providers;
        std::string title;
        std::vector<std::string> rows;
    } table[] = {
        {"no threads", {}, AgentStatusProviders::both, "No Agents Working", {}},
        {"the waiting row comes first",
         {named("a", running, now - 10), named("b", approval, now - 5), named("c", running, now - 20)},
         AgentStatusProviders::both, "2 Working, 1 Waiting on You", {"b(0)", "c(128)", "a(128)"}},
        {"only waiting", {named("w", AgentActivity::waiting(WaitReason::input), now)}, AgentStatusProviders::both,
         "1 Waiting on You", {"w(1)"}},
        {"stopped within the hour is listed, older is not, neither counts",
         {named("recent", finished, now - 59 * 60), named("old", finished, now - 61 * 60)}, AgentStatusProviders::both,
         "No Agents Working", {"recent(64)"}},
        {"background is listed but not counted; waiting on subagents counts",
         {thread("bg", running, now - 30, AgentProvider::claude, false, true), waitingOnSubagents("sub", now - 10)},
         AgentStatusProviders::both, "1 Working", {"sub(129)", "Claude(130)"}},
        {"subagents never appear or count",
         {thread("child", approval, now, AgentProvider::claude, true), named("top", running, now)},
         AgentStatusProviders::both, "1 Working", {"top(128)"}},
        {"the codex choice leaves Claude out of rows and counts",
         {named("claude", approval, now), named("codex", running, now, AgentProvider::codex)},
         AgentStatusProviders::codex, "1 Working", {"codex(128)"}},
        {"twelve threads: all counted, ten listed", twelve, AgentStatusProviders::both, "8 Working, 4 Waiting on You",
         {"t0(0)", "t3(0)", "t6(0)", "t9(0)", "t1(128)", "t2(128)", "t4(128)", "t5(128)", "t7(128)", "t8(128)"}},
        {"most recently stopped first, longest waiting first",
         {named("stopEarly", finished, now - 600), named("stopLate", AgentActivity::stopped(StopReason::failed), now - 60),
          named("waitShort", approval, now - 5), named("waitLong", AgentActivity::waiting(WaitReason::other), now - 500)},
         AgentStatusProviders::both, "2 Waiting on You", {"waitLong(3)", "waitShort(0)", "stopLate(66)", "stopEarly(64)"}},
        {"equal keys keep the threads' order",
         {named("first", running, now), named("second", running, now)}, AgentStatusProviders::both, "2 Working",
         {"first(128)", "second(128)"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const auto p = AgentStatusPresentation::make(row.threads, now, row.providers);
        EXPECT_EQ(p.title, row.title);
        EXPECT_EQ(shown(p), row.rows);
    }
}

// The threads come from the full list of providers, so a newly added one would appear under `both`
// and fail the first row until the table is extended. All share one start time, which leaves them
// in the order of that list.
TEST(AgentStatusPresentation, EachChoicePassesOnlyItsProvider) {
    std::vector<AgentThread> threads;
    for (auto provider : allCases<AgentProvider>())
        threads.push_back(named(std::string(rawValue(provider)), AgentActivity::running(), now, provider));
    // Despite its name, `both` lets all four providers through.
    const struct {
        AgentStatusProviders choice;
        std::vector<std::string> rows;
        std::string title;
    } table[] = {
        {AgentStatusProviders::both, {"claude(128)", "codex(128)", "grok(128)", "opencode(128)"}, "4 Working"},
        {AgentStatusProviders::claude, {"claude(128)"}, "1 Working"},
        {AgentStatusProviders::codex, {"codex(128)"}, "1 Working"},
        {AgentStatusProviders::grok, {"grok(128)"}, "1 Working"},
        {AgentStatusProviders::opencode, {"opencode(128)"}, "1 Working"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(AgentStatusProvidersChoice::rawValue(row.choice)));
        const auto p = AgentStatusPresentation::make(threads, now, row.choice);
        EXPECT_EQ(shown(p), row.rows);
        EXPECT_EQ(p.title, row.title);
    }
}

// A name is taken from the title, else from the last part of the working directory, else from the
// provider. An empty text counts as missing at either step.
TEST(AgentStatusPresentation, Names) {
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    // The tilde rows depend on the home folder, so it is fixed for the test and the previous value
    // is put back at the end.
    setenv("HOME", "/Users/ada", 1);
    const std::string a48(48, 'a');
    std::string combining49;  // 49 characters of two code points each
    for (int i = 0; i < 49; ++i) combining49 += "e\u0301";
    // The expected remainder of `combining49`. Each character takes three bytes in UTF-8, so 49 of
    // them are 147 bytes, and a cut by bytes or code points would land far too early.
    std::string combining47;
    for (int i = 0; i < 47; ++i) combining47 += "e\u0301";

    // Up to 48 characters stay whole; a longer title keeps 47 and gets an ellipsis, 48 in all. In
    // the trimmed row the first 47 are 46 letters and a space, and the space is dropped before the
    // ellipsis is added. For the row with dots, the path resolves to /Users/ada/src/lib before its
    // last part is taken.
    const struct {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> workingDirectory;
        AgentProvider provider;
        std::string expected;
    } table[] = {
        {"a title of 48 characters is whole", a48, "/x", AgentProvider::claude, a48},
        {"49 characters keep 47 and an ellipsis", std::string(49, 'b'), std::nullopt, AgentProvider::claude,
         std::string(47, 'b') + "\u2026"},
        {"the cut is trimmed", std::string(46, 'c') + " \tdddd", std::nullopt, AgentProvider::claude,
         std::string(46, 'c') + "\u2026"},
        {"characters, not bytes, are counted", combining49, std::nullopt, AgentProvider::claude,
         combining47 + "\u2026"},
        {"the home folder is ~", std::nullopt, "/Users/ada", AgentProvider::claude, "~"},
        {"the home folder with a trailing slash", std::nullopt, "/Users/ada/", AgentProvider::codex, "~"},
        {"a folder", std::nullopt, "/Users/ada/src/app", AgentProvider::claude, "app"},
        {"a folder with a trailing slash", std::nullopt, "/Users/ada/src/app/", AgentProvider::claude, "app"},
        {"a folder under ~", std::nullopt, "~/work/site", AgentProvider::claude, "site"},
        {"dots resolved", std::nullopt, "/Users/ada/src/app/../lib/.", AgentProvider::claude, "lib"},
        {"the root folder", std::nullopt, "/", AgentProvider::claude, "/"},
        {"no working directory: the provider", std::nullopt, std::nullopt, AgentProvider::opencode, "OpenCode"},
        {"an empty working directory: the provider", std::nullopt, "", AgentProvider::grok, "Grok"},
        {"an empty title falls back to the folder", "", "/tmp/proj", AgentProvider::claude, "proj"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        AgentThread t = thread("s", AgentActivity::running(), now, row.provider);
        t.title = row.title;
        t.workingDirectory = row.workingDirectory;
        // The provider choice is left to its default, which has to let every provider used in the
        // table through.
        const auto p = AgentStatusPresentation::make({t}, now);
        ASSERT_EQ(p.rows.size(), 1u);
        EXPECT_EQ(p.rows[0].name, row.expected);
    }
    setenv("HOME", savedHome.c_str(), 1);
}

// Both the text and the section follow from the state alone. Dialog and other waits share one
// text, and every way of stopping, even with an error, belongs to the finished section.
TEST(AgentStatusPresentation, DetailTextsAndSections) {
    const struct {
        State state;
        const char* text;
        Section section;
    } table[] = {
        {State::waiting(WaitReason::approval), "Needs approval", Section::waitingOnYou},
        {State::waiting(WaitReason::input), "Needs your answer", Section::waitingOnYou},
        {State::waiting(WaitReason::dialog), "Waiting on you", Section::waitingOnYou},
        {State::waiting(WaitReason::other), "Waiting on you", Section::waitingOnYou},
        {State::stopped(StopReason::finished), "Finished", Section::finished},
        {State::stopped(StopReason::interrupted), "Interrupted", Section::finished},
        {State::stopped(StopReason::failed), "Ended with an error", Section::finished},
        {State::stopped(StopReason::exited), "Closed", Section::finished},
        {State::running(), "Working", Section::working},
        {State::subagents(), "Subagents working", Section::working},
        {State::background(), "Working in the background", Section::working},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        // A row with nothing but its state set is enough, as neither result needs a name or a
        // thread.
        AgentStatusPresentation::Row r;
        r.state = row.state;
        EXPECT_EQ(r.detailText(), row.text);
        EXPECT_EQ(r.section(), row.section);
    }
    EXPECT_EQ(AgentStatusPresentation::sectionTitle(Section::waitingOnYou), "Waiting on You");
    EXPECT_EQ(AgentStatusPresentation::sectionTitle(Section::working), "Working");
    EXPECT_EQ(AgentStatusPresentation::sectionTitle(Section::finished), "Finished");
}

// Parsing is exact: a capital letter, a trailing space or an empty text gives no choice. Falling
// back to `both` is left to `stored`, so a caller of `fromRaw` can still tell an unknown value
// from a real one.
TEST(AgentStatusProviders, RawValuesStoredChoiceAndPhrases) {
    using namespace AgentStatusProvidersChoice;
    const struct {
        const char* raw;
        std::optional<AgentStatusProviders> choice;
    } parse[] = {
        {"both", AgentStatusProviders::both},   {"claude", AgentStatusProviders::claude},
        {"codex", AgentStatusProviders::codex}, {"grok", AgentStatusProviders::grok},
        {"opencode", AgentStatusProviders::opencode},
        {"Claude", std::nullopt}, {"", std::nullopt}, {"all", std::nullopt}, {"grok ", std::nullopt},
    };
    for (const auto& row : parse) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(fromRaw(row.raw), row.choice);
        // Only recognized texts can make the round trip back to the same raw value.
        if (row.choice) {
            EXPECT_EQ(rawValue(*row.choice), row.raw);
        }
    }

    // The temporary home is created before the defaults are opened, and the first check relies on
    // the key not being set yet.
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    EXPECT_EQ(stored(*defaults), AgentStatusProviders::both) << "missing";
    defaults->set(AgentStatusKeys::providers.name, "grok");
    EXPECT_EQ(stored(*defaults), AgentStatusProviders::grok);
    defaults->set(AgentStatusKeys::providers.name, "everything");
    EXPECT_EQ(stored(*defaults), AgentStatusProviders::both) << "unrecognized";
    // The same key now holds a number. It must not be read as the position of a choice, nor stop
    // the lookup from giving an answer.
    defaults->set(AgentStatusKeys::providers.name, 2);
    EXPECT_EQ(stored(*defaults), AgentStatusProviders::both) << "not a text";

    // The general wording for `both` names no provider, while a single choice uses the product's
    // display name rather than its raw value.
    EXPECT_EQ(phrase(AgentStatusProviders::both), "your agents");
    EXPECT_EQ(phrase(AgentStatusProviders::claude), "your Claude Code agents");
    EXPECT_EQ(phrase(AgentStatusProviders::opencode), "your OpenCode agents");
}

}  // namespace
