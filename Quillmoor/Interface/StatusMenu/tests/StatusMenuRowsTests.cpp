/*
 * Checks that statusMenuRows turns a StatusMenuState into the right rows in the right order, with
 * separators between sections. The shape helper flattens a row list into one line of text, so each
 * case in the table is a state beside the string it should produce. A second test covers equality
 * of module rows, which depends on their slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "Quillmoor/Interface/StatusMenu/StatusMenuModel.h"

namespace {

// Joins one word per row with single spaces and writes a separator as "|". Rows for an armed state
// with no features therefore read "armed | settings | quit", and a missing or doubled separator
// shows up in the comparison.
std::string shape(const std::vector<StatusMenuRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += " ";
        switch (row.kind) {
        case StatusMenuRow::Kind::restorePending: out += "restorePending"; break;
        case StatusMenuRow::Kind::retryRestore: out += "retry"; break;
        case StatusMenuRow::Kind::armed: out += "armed"; break;
        case StatusMenuRow::Kind::armForNextClose: out += "arm"; break;
        case StatusMenuRow::Kind::agentStatus: out += "agents"; break;
        case StatusMenuRow::Kind::finishWork: out += "finish"; break;
        case StatusMenuRow::Kind::keepAwake: out += "keepAwake"; break;
        case StatusMenuRow::Kind::module:
            // A slot that is neither stayActiveStatus nor sleepTimer prints as "m:clean", so a new
            // slot needs its own branch here to be told apart.
            out += row.slot == ModuleMenuSlot::stayActiveStatus ? "m:stay"
                   : row.slot == ModuleMenuSlot::sleepTimer     ? "m:timer"
                                                                : "m:clean";
            break;
        case StatusMenuRow::Kind::settings: out += "settings"; break;
        case StatusMenuRow::Kind::quit: out += "quit"; break;
        case StatusMenuRow::Kind::separator: out += "|"; break;
        }
    }
    return out;
}

TEST(StatusMenuRows, SectionsForEachState) {
    // Fields left out of a state keep their default values, so each case names just what differs
    // from the disarmed menu.
    const struct {
        const char* name;
        StatusMenuState state;
        const char* rows;
    } table[] = {
        {"disarmed", {}, "arm | settings | quit"},
        {"armed", {.armed = true}, "armed | settings | quit"},
        {"restore pending while disarmed: no arm row", {.kernelRestorePending = true},
         "restorePending retry | settings | quit"},
        {"restore pending while armed", {.kernelRestorePending = true, .armed = true},
         "restorePending retry | armed | settings | quit"},
        {"feature rows in fixed order", {.agentStatus = true, .finishWork = true, .keepAwake = true},
         "arm | agents | finish | keepAwake | settings | quit"},
        {"module slots in slot order, one section each",
         {.moduleSlots = {ModuleMenuSlot::cleaningLock, ModuleMenuSlot::sleepTimer}},
         "arm | m:timer | m:clean | settings | quit"},
        {"everything: eight sections, seven separators",
         {.armed = true, .agentStatus = true, .finishWork = true, .keepAwake = true,
          .moduleSlots = {ModuleMenuSlot::sleepTimer, ModuleMenuSlot::cleaningLock}},
         "armed | agents | finish | keepAwake | m:timer | m:clean | settings | quit"},
    };
    for (const auto& row : table) {
        // Adds the case name to a failure message, since all cases share one EXPECT_EQ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shape(statusMenuRows(row.state)), row.rows);
    }
}

TEST(StatusMenuRows, ModuleRowsCompareBySlot) {
    EXPECT_EQ(StatusMenuRow::module(ModuleMenuSlot::sleepTimer), StatusMenuRow::module(ModuleMenuSlot::sleepTimer));
    EXPECT_FALSE(StatusMenuRow::module(ModuleMenuSlot::sleepTimer) == StatusMenuRow::module(ModuleMenuSlot::cleaningLock));
}

}  // namespace
