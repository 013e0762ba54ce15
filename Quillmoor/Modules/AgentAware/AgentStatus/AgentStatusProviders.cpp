/*
 * Turns the provider choice into its stored text and back, tests threads against it and words it
 * for the settings sentence. Reading goes through `stored`, so text that matches no choice ends up
 * as `both` instead of failing.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"

#include "Quillmoor/Arming/Shared/Localized.h"

namespace AgentStatusProvidersChoice {

// These strings are what preferences hold: renaming one makes values already saved under it read
// as `both`.
std::string_view rawValue(AgentStatusProviders choice) {
    switch (choice) {
    case AgentStatusProviders::both: return "both";
    case AgentStatusProviders::claude: return "claude";
    case AgentStatusProviders::codex: return "codex";
    case AgentStatusProviders::grok: return "grok";
    case AgentStatusProviders::opencode: return "opencode";
    }
    return "both";
}

// Compares exactly, case included, so "Codex" gives nothing. Searching `all` through `rawValue`
// keeps both directions in step, but a new choice must be added to `all` to be readable.
std::optional<AgentStatusProviders> fromRaw(std::string_view text) {
    for (auto choice : all)
        if (rawValue(choice) == text) return choice;
    return std::nullopt;
}

AgentStatusProviders stored(const Preferences::Defaults& defaults) {
    return fromRaw(defaults.value(AgentStatusKeys::providers)).value_or(AgentStatusProviders::both);
}

bool passes(AgentStatusProviders choice, AgentProvider provider) {
    switch (choice) {
    case AgentStatusProviders::both: return true;
    case AgentStatusProviders::claude: return provider == AgentProvider::claude;
    case AgentStatusProviders::codex: return provider == AgentProvider::codex;
    case AgentStatusProviders::grok: return provider == AgentProvider::grok;
    case AgentStatusProviders::opencode: return provider == AgentProvider::opencode;
    }
    return true;
}

// `both` returns early because its phrase has no name to insert; `codex` gives "your %@ agents"
// filled with "Codex".
std::string phrase(AgentStatusProviders choice) {
    if (choice == AgentStatusProviders::both) return localized("your agents");
    const char* name = "";
    switch (choice) {
    case AgentStatusProviders::both: break;
    case AgentStatusProviders::claude: name = "Claude Code"; break;
    case AgentStatusProviders::codex: name = "Codex"; break;
    case AgentStatusProviders::grok: name = "Grok"; break;
    case AgentStatusProviders::opencode: name = "OpenCode"; break;
    }
    return localizedFormat("your %@ agents", {std::string(name)});
}

}  // namespace AgentStatusProvidersChoice
