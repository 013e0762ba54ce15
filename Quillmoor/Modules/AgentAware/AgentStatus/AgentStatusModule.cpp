#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusModule.h"

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusSentence.h"

const char* const agentStatusSummary =
    "A menu bar row shows how many of %1$@ are working or waiting on you. Open it to see each one by name, and click one to bring its app forward. Nothing in your agents is set up or changed.";

ModuleDescriptor agentStatusModule() {
    QuillModule m;
    m.id = "agentStatus";
    m.group = ModuleGroup::ID::agents;
    m.name = "Agent Status";
    m.enabledKey = AgentStatusKeys::enabled.name;
    m.taglineSource = "See what your agents are doing from the menu bar.";
    m.keywords = {"Claude Code", "Codex", "Grok", "OpenCode", "agents", "status", "working", "waiting", "approval", "monitor", "threads", "AI"};
    m.summarySource = agentStatusSummary;
    m.icon = agentStatusIcon();
    m.sentence = agentStatusSentence;
    m.values = {AgentStatusKeys::providers};
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
