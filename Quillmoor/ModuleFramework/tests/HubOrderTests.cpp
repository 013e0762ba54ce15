// The hub's order from declared anchors and rules: a rule moves only the
// runtimes it names, and a mistake in a declaration is reported with every
// runtime still placed.

#include "Quillmoor/ModuleFramework/HubOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Anchor = HubOrder::Anchor;

// The second value is filler: no expected text below contains it, so the tests do not depend on
// its wording.
HubOrderRule rule(std::string module) { return {std::move(module), "why"}; }

// With the default order an entry has no rules of its own and moves just when another entry's rule
// or anchor affects it.
HubOrderEntry entry(std::string id, HubOrder order = {}) { return {std::move(id), std::move(order)}; }

// The order holds positions in entries, not names: 2, 0, 1 over a, b, c reads "c a b". A runtime
// left out or placed twice therefore shows up as a different string, and at() throws on a position
// outside the list.
std::string namesInOrder(const std::vector<HubOrderEntry>& entries, const std::vector<size_t>& order) {
    std::string names;
    for (size_t index : order) names += (names.empty() ? "" : " ") + entries.at(index).moduleID;
    return names;
}

// The expected order is the identifiers joined by single spaces. Errors are compared as a whole
// list, so their wording and sequence both count, and an empty list demands that nothing is
// reported.
struct Case {
    const char* name;
    std::vector<HubOrderEntry> entries;
    std::string order;
    std::vector<std::string> errors;
};

}  // namespace

// In the chain case a needs b and b needs d, so d, b, a are placed in turn and c follows. Anchors
// act as rules too: a first runtime b placed after a plain a contradicts the anchor, which puts a
// after b, and the message names that anchor. Runtimes caught in a cycle keep their list order
// among themselves and come after those free to be placed, as in "d a b c".
TEST(HubOrder, AnchorsAndRulesPlaceTheRuntimesAndReportEachMistake) {
    const std::vector<Case> cases = {
        {"no declarations keep the list's order", {entry("a"), entry("b"), entry("c")}, "a b c", {}},
        // c takes a's place rather than waiting behind b: only what a rule names moves.
        {"a runtime after a later one pulls that one forward",
         {entry("a", {.after = {rule("c")}}), entry("b"), entry("c"), entry("d")},
         "c a b d",
         {}},
        {"a chain of rules pulls each runtime forward",
         {entry("a", {.after = {rule("b")}}), entry("b", {.after = {rule("d")}}), entry("c"), entry("d")},
         "d b a c",
         {}},
        {"before counts as the other's after", {entry("a"), entry("b"), entry("c", {.before = {rule("a")}})}, "c a b", {}},
        {"an after already kept by the list changes nothing", {entry("a"), entry("b", {.after = {rule("a")}}), entry("c")}, "a b c", {}},
        {"first comes before every runtime not first",
         {entry("a"), entry("b", {.anchor = Anchor::first}), entry("c", {.anchor = Anchor::first})},
         "b c a",
         {}},
        {"a rule orders runtimes among the first",
         {entry("a"), entry("b", {.anchor = Anchor::first, .after = {rule("c")}}), entry("c", {.anchor = Anchor::first})},
         "c b a",
         {}},
        {"last comes after every runtime not last",
         {entry("a", {.anchor = Anchor::last}), entry("b", {.anchor = Anchor::last}), entry("c")},
         "c a b",
         {}},
        {"a rule orders runtimes among the last",
         {entry("a", {.anchor = Anchor::last, .after = {rule("b")}}), entry("b", {.anchor = Anchor::last}), entry("c")},
         "c b a",
         {}},
        {"a plain runtime after a last one still comes before it",
         {entry("a", {.anchor = Anchor::last}), entry("b", {.after = {rule("c")}}), entry("c")},
         "c b a",
         {}},
        {"an unknown name is left out and reported",
         {entry("a", {.after = {rule("ghost")}}), entry("b")},
         "a b",
         {"unknown module ghost in the order of a"}},
        {"a rule on the runtime itself is left out and reported",
         {entry("a"), entry("b", {.before = {rule("b")}})},
         "a b",
         {"b orders itself"}},
        {"a two-runtime cycle is named; the rest follows in list order",
         {entry("a", {.after = {rule("b")}}), entry("b", {.after = {rule("a")}}), entry("c")},
         "c a b",
         {"cycle: a after b after a"}},
        {"a three-runtime cycle is named",
         {entry("a", {.after = {rule("b")}, .before = {rule("c")}}), entry("b", {.after = {rule("c")}}), entry("c"),
          entry("d")},
         "d a b c",
         {"cycle: a after b after c after a"}},
        {"a first runtime after a plain one is a cycle through its anchor",
         {entry("a"), entry("b", {.anchor = Anchor::first, .after = {rule("a")}}), entry("c", {.anchor = Anchor::first})},
         "c a b",
         {"cycle: a after b after a (b is first)"}},
        {"a last runtime before a plain one is a cycle through its anchor",
         {entry("a", {.anchor = Anchor::last, .before = {rule("b")}}), entry("b")},
         "a b",
         {"cycle: a after b after a (a is last)"}},
    };
    for (const auto& c : cases) {
        // The cases share the same two expectations, so the trace is what tells which one failed.
        SCOPED_TRACE(c.name);
        const auto result = hubOrder(c.entries);
        // EXPECT rather than ASSERT lets the errors be compared, and the later cases run, even
        // when an order is wrong.
        EXPECT_EQ(namesInOrder(c.entries, result.order), c.order);
        EXPECT_EQ(result.errors, c.errors);
    }
}

// Puts two mistakes on one runtime: a names an unknown module and also forms a cycle with b. Once
// ghost is left out, the same two-runtime cycle as in the table remains, so c, which is outside
// it, comes first.
TEST(HubOrder, TheLaunchLogsEachMistakeAndStillPlacesEveryRuntime) {
    const std::vector<HubOrderEntry> entries = {entry("a", {.after = {rule("ghost"), rule("b")}}),
                                                entry("b", {.after = {rule("a")}}), entry("c")};
    std::vector<std::string> lines;
    const auto order = hubOrderLoggingErrors(entries, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(namesInOrder(entries, order), "c a b");
    // The unknown name is expected before the cycle, and both lines carry the prefix that the
    // logging variant adds to the plain error text.
    EXPECT_EQ(lines, (std::vector<std::string>{"module order: unknown module ghost in the order of a",
                                               "module order: cycle: a after b after a"}));
}
