/*
 * Checks how a hub merges the statuses of its runtimes into one board. A row kind goes to the
 * first runtime in hub order that reports it, shown or hidden, while ownership of the armed
 * session is true as soon as one runtime claims it. The tests feed StatusRuntime objects through
 * hubOf, take a board, and use modelOf to see whose row won.
 */
#include "Quillmoor/ModuleFramework/ModuleRuntimeHub.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace {

// A runtime whose status the test sets; its rows' models carry its name.
class StatusRuntime : public ModuleRuntime {
public:
    StatusRuntime(std::string name, std::vector<ModuleMenuRowKind> kinds, bool owns = false)
        : name_(std::move(name)), kinds_(std::move(kinds)), owns_(owns) {}
    // Builds the status anew on each call, so a test can change shown after construction and the
    // next board sees it. The counter tells how often the hub asked.
    ModuleRuntimeStatus status() override {
        ++asked;
        ModuleRuntimeStatus status{.ownsArmedSession = owns_};
        // The model lambda captures a copy of the name, so it does not depend on this runtime when
        // it is called later.
        for (auto kind : kinds_)
            status.rows.push_back({.kind = kind, .shown = shown, .model = [name = name_] { return std::any(name); }});
        return status;
    }
    bool shown = true;
    int asked = 0;

private:
    std::string name_;
    std::vector<ModuleMenuRowKind> kinds_;
    bool owns_;
};

// Returns "none" both for a missing row and for a row with no model. The cast throws if a model
// holds something other than a std::string, so this helper suits StatusRuntime rows only.
std::string modelOf(const ModuleStatusBoard& board, ModuleMenuRowKind kind) {
    const auto* row = board.row(kind);
    return row && row->model ? std::any_cast<std::string>(row->model()) : "none";
}

// The tests often use the hub as a temporary that is gone after the statement, which is why they
// keep the board by value.
ModuleRuntimeHub hubOf(std::vector<std::shared_ptr<ModuleRuntime>> runtimes) {
    return ModuleRuntimeHub(std::move(runtimes), [] { return false; }, [](const std::string&) {}, [] { return 0.0; });
}

TEST(ModuleStatusBoard, TheFirstRuntimeInHubOrderKeepsAPlace) {
    using K = ModuleMenuRowKind;
    auto first = std::make_shared<StatusRuntime>("first", std::vector{K::keepAwake});
    auto second = std::make_shared<StatusRuntime>("second", std::vector{K::keepAwake, K::finishWork});
    // A plain ModuleRuntime comes first in the hub and must not take a place: keepAwake still goes
    // to "first", and finishWork to "second", the one runtime that reports it.
    auto silent = std::make_shared<ModuleRuntime>();
    const auto board = hubOf({silent, first, second}).statusBoard();
    EXPECT_EQ(modelOf(board, K::keepAwake), "first");
    EXPECT_EQ(modelOf(board, K::finishWork), "second");
    // A kind that no runtime reports gives a null row, and shows has to cope with that by
    // returning false.
    EXPECT_EQ(board.row(K::agentStatus), nullptr);
    EXPECT_FALSE(board.shows(K::agentStatus));
    EXPECT_FALSE(board.armedSessionOwnedByModule);
}

// The hidden runtime is first, so its row wins and the board shows nothing for that kind, although
// the second runtime's row is visible. Skipping hidden rows in the merge would break this.
TEST(ModuleStatusBoard, AHiddenRowStillHoldsItsPlace) {
    using K = ModuleMenuRowKind;
    auto hidden = std::make_shared<StatusRuntime>("hidden", std::vector{K::finishWork});
    hidden->shown = false;
    auto shown = std::make_shared<StatusRuntime>("shown", std::vector{K::finishWork});
    const auto board = hubOf({hidden, shown}).statusBoard();
    EXPECT_FALSE(board.shows(K::finishWork));
    EXPECT_EQ(modelOf(board, K::finishWork), "hidden");
}

TEST(ModuleStatusBoard, AnyRuntimeMayOwnTheArmedSession) {
    // The runtimes report no rows here, so the flag alone is tested. Having the owner first and
    // then last catches a merge that keeps just one runtime's answer.
    const struct {
        const char* name;
        bool firstOwns, secondOwns, owned;
    } table[] = {
        {"none", false, false, false},
        {"the first", true, false, true},
        {"the last", false, true, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto first = std::make_shared<StatusRuntime>("first", std::vector<ModuleMenuRowKind>{}, c.firstOwns);
        auto second = std::make_shared<StatusRuntime>("second", std::vector<ModuleMenuRowKind>{}, c.secondOwns);
        EXPECT_EQ(hubOf({first, second}).statusBoard().armedSessionOwnedByModule, c.owned);
    }
}

TEST(ModuleStatusBoard, AskedBeforeAndAfterTheStart) {
    auto runtime = std::make_shared<StatusRuntime>("keep", std::vector{ModuleMenuRowKind::keepAwake});
    auto hub = hubOf({runtime});
    EXPECT_TRUE(hub.statusBoard().shows(ModuleMenuRowKind::keepAwake));
    hub.start(false);
    EXPECT_TRUE(hub.statusBoard().shows(ModuleMenuRowKind::keepAwake));
    // Two boards mean two questions: the status is not cached between calls, and start does not
    // ask for it.
    EXPECT_EQ(runtime->asked, 2);
}

}  // namespace
