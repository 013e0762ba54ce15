#pragma once

// The status menu's Agent Status row: its title and its submenu of agents
// grouped into "Waiting on You", "Working" and "Finished", with the agent
// marks and the one-unit durations the rows show.

#include <functional>
#include <optional>
#include <string>

#include "AgentMonitor/Model/AgentModel.h"
#include "Quillmoor/Modules/AgentAware/AgentMenuRows.h"
#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"

class QAction;

// Sets the row's title and fills its submenu (made on first use, emptied
// on every fill).
void configureAgentStatusMenuRow(QAction& item, const AgentStatusMenuModel& model);

// The menu image "agent-mark-<provider>" as a 14-point template with the
// provider's name as its description; each found image is kept for the
// life of the process, a missing one is not.
std::optional<StatusImage> agentMark(AgentProvider provider);
// Where marks come from, by resource name; by default pixel marks drawn
// here. Tests replace it (returning nothing stands for a missing resource).
extern std::function<std::optional<StatusImage>(const std::string& resourceName)> agentMarkSource;
std::optional<StatusImage> builtInAgentMark(const std::string& resourceName);
// Forgets the kept marks (tests).
void resetAgentMarkCache();

// How long a row's state has lasted: the largest whole unit of
// max(seconds, 1) in abbreviated form ("1s", "5m", "2h", "3d" in English),
// from one formatter kept for the process.
std::string agentRowDuration(double seconds);
