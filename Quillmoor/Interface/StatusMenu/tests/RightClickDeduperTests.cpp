/*
 * Feeds sequences of right-click reports to the deduper and checks the verdict on each, then the
 * list of remembered clicks and the log text made from a verdict. Verdicts depend on the clicks
 * accepted earlier, so the order of the reports matters and each scenario starts with a fresh
 * deduper.
 */
#include <gtest/gtest.h>

#include "Quillmoor/Interface/StatusMenu/RightClickDeduper.h"

namespace {

using Trigger = RightClickDeduper::Trigger;
using Verdict = RightClickDeduper::Verdict;
constexpr auto local = RightClickSource::localMonitor;
constexpr auto global = RightClickSource::globalMonitor;

// One report and the verdict expected for it. `timestamp` is the event's own time and `now` the
// time of its delivery; the two run on different clocks. Zero as number or time stamp means
// unknown.
struct Click {
    RightClickSource source;
    Trigger trigger;
    std::int64_t eventNumber;
    double timestamp;
    double now;
    Verdict::Kind expected;
};

struct Scenario {
    const char* name;
    std::vector<Click> clicks;
};

TEST(RightClickDeduper, VerdictsOverClickSequences) {
    constexpr auto R = Trigger::rightMouse;
    constexpr auto L = Trigger::modifiedLeftMouse;
    constexpr auto A = Verdict::Kind::accept;
    constexpr auto S = Verdict::Kind::sameEvent;
    constexpr auto E = Verdict::Kind::echo;
    const std::vector<Scenario> scenarios = {
        {"global echo of a local click is rejected, later report accepted",
         {{local, R, 10, 50.0, 100.0, A}, {global, R, 11, 50.3, 100.3, E}, {global, R, 12, 51.2, 101.2, A}}},
        {"two genuine local clicks half a second apart both count",
         {{local, R, 10, 50.0, 100.0, A}, {local, R, 11, 50.5, 100.5, A}}},
        {"a repeated event number is the same event until the horizon passes",
         {{local, R, 10, 50.0, 100.0, A}, {global, R, 10, 0, 101.5, S}, {global, R, 10, 0, 102.0, S},
          {global, R, 10, 0, 102.01, A}}},
        {"a time stamp within 5 ms is the same event whatever its number",
         {{local, R, 10, 50.0, 100.0, A}, {global, R, 99, 50.004, 100.01, S}}},
        {"a time stamp 5 ms away is not the same event",
         {{local, R, 10, 50.0, 100.0, A}, {local, R, 99, 50.005, 100.01, A}}},
        {"unknown numbers and time stamps never match each other",
         {{local, R, 0, 0, 100.0, A}, {local, R, 0, 0, 100.1, A}}},
        {"a different trigger from the other source is no echo",
         {{local, L, 10, 50.0, 100.0, A}, {global, R, 11, 50.3, 100.3, A}}},
        {"the echo window is open below one second only",
         {{local, R, 10, 50.0, 100.0, A}, {global, R, 11, 50.99, 100.99, E}, {global, R, 12, 51.0, 101.0, A}}},
        {"rejected clicks are not remembered",
         {{local, R, 10, 50.0, 100.0, A}, {global, R, 11, 50.5, 100.5, E}, {local, R, 12, 51.4, 101.4, A}}},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        RightClickDeduper deduper;
        for (size_t i = 0; i < scenario.clicks.size(); ++i) {
            const auto& c = scenario.clicks[i];
            EXPECT_EQ(deduper.accept(c.source, c.trigger, c.eventNumber, c.timestamp, c.now).kind, c.expected)
                << "click " << i;
        }
    }
}

// Old entries go when a new click is accepted: at 102.5 the first is 2.5 seconds old and dropped,
// while the second, at 1.5 seconds, stays in front.
TEST(RightClickDeduper, PrunesDeliveriesPastTheHorizonAndKeepsOrder) {
    RightClickDeduper deduper;
    deduper.accept(local, Trigger::rightMouse, 1, 10.0, 100.0);
    deduper.accept(local, Trigger::rightMouse, 2, 11.0, 101.0);
    deduper.accept(local, Trigger::rightMouse, 3, 12.0, 102.5);
    ASSERT_EQ(deduper.recent.size(), 2u);
    EXPECT_EQ(deduper.recent[0].eventNumber, 2);
    EXPECT_EQ(deduper.recent[1].eventNumber, 3);
    EXPECT_DOUBLE_EQ(deduper.recent[1].received, 102.5);
}

TEST(RightClickDeduper, EchoCarriesElapsedAndLogSuffixIsWholeMilliseconds) {
    RightClickDeduper deduper;
    deduper.accept(local, Trigger::rightMouse, 10, 50.0, 100.0);
    const auto verdict = deduper.accept(global, Trigger::rightMouse, 11, 50.3, 100.3);
    ASSERT_EQ(verdict.kind, Verdict::Kind::echo);
    EXPECT_NEAR(verdict.elapsed, 0.3, 1e-9);
    // 100.3 - 100.0 is a hair under 0.3 in binary; it still reads 300 ms.
    EXPECT_EQ(rightClickVerdictSuffix(verdict), ", deduped(echo 300ms)");

    // Milliseconds are cut, not rounded, so 0.9999 seconds reads 999 and never the full second
    // that would no longer be an echo.
    const struct { Verdict verdict; const char* suffix; } table[] = {
        {Verdict::accept(), ""},
        {Verdict::sameEvent(), ", deduped(same event)"},
        {Verdict::echo(0.9999), ", deduped(echo 999ms)"},
        {Verdict::echo(0.0004), ", deduped(echo 0ms)"},
    };
    for (const auto& row : table) EXPECT_EQ(rightClickVerdictSuffix(row.verdict), row.suffix);
}

// The suffix stands inside the parentheses and is empty for an accepted click. Time stamps are
// rounded to three decimals, so 1234.5678 becomes 1234.568.
TEST(RightClickDeduper, LogLineFormat) {
    EXPECT_EQ(rightClickLogLine(local, true, Verdict::accept(), 4711, 1234.5678),
              "status: right-click (local monitor, active=true) [evt#4711 ts=1234.568]");
    EXPECT_EQ(rightClickLogLine(global, false, Verdict::sameEvent(), 0, 0),
              "status: right-click (global monitor, active=false, deduped(same event)) [evt#0 ts=0.000]");
}

}  // namespace
