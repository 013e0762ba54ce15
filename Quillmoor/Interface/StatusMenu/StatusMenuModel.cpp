/*
 * Builds the menu's rows in two passes: the first collects the sections that apply to the state,
 * the second joins them, so that a separator never leads, trails or doubles.
 */
#include "Quillmoor/Interface/StatusMenu/StatusMenuModel.h"

std::vector<StatusMenuRow> statusMenuRows(const StatusMenuState& state) {
    using K = StatusMenuRow::Kind;
    std::vector<std::vector<StatusMenuRow>> sections;
    if (state.kernelRestorePending) sections.push_back({StatusMenuRow::of(K::restorePending), StatusMenuRow::of(K::retryRestore)});
    // Arming is offered only when nothing is armed and no restore is pending; an armed session
    // keeps its row even during a pending restore.
    if (state.armed) sections.push_back({StatusMenuRow::of(K::armed)});
    else if (!state.kernelRestorePending) sections.push_back({StatusMenuRow::of(K::armForNextClose)});
    if (state.agentStatus) sections.push_back({StatusMenuRow::of(K::agentStatus)});
    if (state.finishWork) sections.push_back({StatusMenuRow::of(K::finishWork)});
    if (state.keepAwake) sections.push_back({StatusMenuRow::of(K::keepAwake)});
    for (auto slot : allModuleMenuSlots)
        if (state.moduleSlots.contains(slot)) sections.push_back({StatusMenuRow::module(slot)});
    // Settings and Quit are unconditional, so a default state gives three sections and five rows.
    sections.push_back({StatusMenuRow::of(K::settings)});
    sections.push_back({StatusMenuRow::of(K::quit)});

    std::vector<StatusMenuRow> rows;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) rows.push_back(StatusMenuRow::of(K::separator));
        rows.insert(rows.end(), sections[i].begin(), sections[i].end());
    }
    return rows;
}
