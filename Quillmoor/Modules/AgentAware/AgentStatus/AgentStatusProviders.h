#pragma once

// Which agents the Agent Status row counts and lists, stored as its raw
// value under `AgentStatusKeys::providers`. Every reader treats a missing or
// unrecognized value as `both`.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "AgentMonitor/Model/AgentModel.h"
#include "Platform/Preferences/Preferences.h"

enum class AgentStatusProviders { both, claude, codex, grok, opencode };

namespace AgentStatusKeys {
inline const Preferences::Key<bool> enabled{"agentStatusEnabled", false};
inline const Preferences::Key<std::string> providers{"agentStatusProviders", "both"};
}  // namespace AgentStatusKeys

namespace AgentStatusProvidersChoice {

// Every choice, in the order the settings picker lists them.
inline constexpr std::array<AgentStatusProviders, 5> all = {AgentStatusProviders::both, AgentStatusProviders::claude,
                                                           AgentStatusProviders::codex, AgentStatusProviders::grok,
                                                           AgentStatusProviders::opencode};

std::string_view rawValue(AgentStatusProviders choice);
// Exactly the five raw values; anything else is nothing.
std::optional<AgentStatusProviders> fromRaw(std::string_view text);
// The stored choice; `both` when missing or unrecognized.
AgentStatusProviders stored(const Preferences::Defaults& defaults);

// Whether threads of `provider` pass the choice.
bool passes(AgentStatusProviders choice, AgentProvider provider);

// "your agents", or "your %@ agents" with "Claude Code", "Codex", "Grok"
// or "OpenCode" (the names themselves are not localized).
std::string phrase(AgentStatusProviders choice);

}  // namespace AgentStatusProvidersChoice
