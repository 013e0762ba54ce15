/*
 * Reads, writes and reverses the BootPreference firmware variable, both in the text forms nvram
 * uses and as a setting for HelperSettingMachine. The Nvram functions turn a state into arguments
 * and a listing into a state, while BootPreferenceMachine::handle maps each request to a fixed
 * target or to a restore. Only texts in knownValues are written or accepted from a listing; a
 * state without a value stands for an unset variable.
 */
#include "QuillmoorCore/Privileged/BootPreference.h"

#include "QuillmoorCore/Privileged/ToolText.h"

const BootPreferenceState BootPreferenceState::preventLidAndPower{"%00"};
const BootPreferenceState BootPreferenceState::preventLidOnly{"%01"};
const BootPreferenceState BootPreferenceState::preventPowerOnly{"%02"};
const BootPreferenceState BootPreferenceState::absent{std::nullopt};

const std::set<std::string>& BootPreferenceState::knownValues() {
    static const std::set<std::string> values{"%00", "%01", "%02"};
    return values;
}

bool BootPreferenceState::isValid() const { return !value || knownValues().count(*value) > 0; }

// An unset variable becomes an empty dictionary, which fromPlist reads back as unset and not as an
// error.
PropertyList::Node BootPreferenceState::toPlist() const {
    auto dict = PropertyList::dictionary();
    if (value) PropertyList::set(dict, "value", PropertyList::string(*value));
    return dict;
}

std::optional<BootPreferenceState> BootPreferenceState::fromPlist(plist_t node) {
    if (!PropertyList::isDictionary(node)) return std::nullopt;
    plist_t item = PropertyList::item(node, "value");
    if (!item) return BootPreferenceState{std::nullopt};
    // A value item that is no text is an error, unlike a missing one. The text is not compared
    // with knownValues here; isValid does that.
    auto text = PropertyList::stringValue(item);
    if (!text) return std::nullopt;
    return BootPreferenceState{*text};
}

namespace Nvram {

const std::vector<std::string>& readArguments() {
    static const std::vector<std::string> arguments{"-p"};
    return arguments;
}

// preventLidOnly gives the single argument "BootPreference=%01"; an unset state gives "-d" and the
// variable's name, which deletes it.
std::optional<std::vector<std::string>> writeArguments(const BootPreferenceState& state) {
    if (!state.value) return std::vector<std::string>{"-d", variable};
    if (!BootPreferenceState::knownValues().count(*state.value)) return std::nullopt;
    return std::vector<std::string>{std::string(variable) + "=" + *state.value};
}

// The first line whose name matches exactly decides. The name, a tab and "%00" give
// preventLidAndPower. An unknown value gives nothing, so that it is not mistaken for a listing
// without the variable, which gives absent.
std::optional<BootPreferenceState> bootPreference(std::string_view print) {
    for (std::string_view line : ToolText::lines(print)) {
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || line.substr(0, tab) != variable) continue;
        const std::string value(ToolText::trimBlanks(line.substr(tab + 1)));
        if (BootPreferenceState::knownValues().count(value)) return BootPreferenceState{value};
        return std::nullopt;
    }
    return BootPreferenceState::absent;
}

}  // namespace Nvram

namespace BootPreferenceMachine {
namespace {

// Undoes a value the caller names as applied. A backup takes precedence when there is one. Without
// it the variable is deleted, but only while it still holds exactly the applied value, so a
// different value set since then stays in place.
HelperSettingResult restoreApplied(const BootPreferenceState& applied, HelperSettingIO<BootPreferenceState>& io,
                                   HelperBackupStore<BootPreferenceState>& store) {
    if (store.load()) return HelperSettingMachine::restore(io, store);
    auto current = io.read();
    if (!current) return HelperSettingResult::failed;
    if (*current != applied) return HelperSettingResult::nothingToRestore;
    if (!io.write(BootPreferenceState::absent)) return HelperSettingResult::failed;
    // Success is judged by a second read: the variable must now be unset, whatever the write
    // reported.
    auto after = io.read();
    if (!after || after->value) return HelperSettingResult::failed;
    return HelperSettingResult::restored;
}

// The target ignores the current value. The state is captured by copy, so the returned function
// does not depend on the argument's lifetime.
HelperSettingMachine::Target<BootPreferenceState> fixed(const BootPreferenceState& state) {
    return [state](const BootPreferenceState&) { return std::optional<BootPreferenceState>(state); };
}

}  // namespace

HelperSettingResult handle(int64_t request, HelperSettingIO<BootPreferenceState>& io,
                           HelperBackupStore<BootPreferenceState>& store) {
    using R = BootPreferenceRequest;
    switch (request) {
        case static_cast<int64_t>(R::preventLidAndPower):
            return HelperSettingMachine::engage(io, store, fixed(BootPreferenceState::preventLidAndPower));
        case static_cast<int64_t>(R::preventLidOnly):
            return HelperSettingMachine::engage(io, store, fixed(BootPreferenceState::preventLidOnly));
        case static_cast<int64_t>(R::restore):
            return HelperSettingMachine::restore(io, store);
        case static_cast<int64_t>(R::restoreAppliedLidAndPower):
            return restoreApplied(BootPreferenceState::preventLidAndPower, io, store);
        case static_cast<int64_t>(R::restoreAppliedLidOnly):
            return restoreApplied(BootPreferenceState::preventLidOnly, io, store);
        default:
            return HelperSettingResult::invalidRequest;
    }
}

}  // namespace BootPreferenceMachine
