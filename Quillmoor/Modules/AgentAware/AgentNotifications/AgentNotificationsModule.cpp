#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsModule.h"

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSentence.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"

const char* const agentNotificationsSummary =
    "A notification %1$@ when one of your agents stops for your approval or a question, or finishes longer work. Click it to bring that agent's app forward. Nothing pops up while that app is already in front, or while notifications for Quillmoor are off in %2$@.";

ModuleDescriptor agentNotificationsModule() {
    QuillModule m;
    m.id = "agentNotifications";
    m.group = ModuleGroup::ID::agents;
    m.name = "Agent Notifications";
    m.enabledKey = AgentNotificationsKeys::enabled.name;
    m.taglineSource = "Know when an agent needs you or is done.";
    m.keywords = {"notification", "alert", "approval", "question", "waiting", "blocked", "stuck", "permission", "needs you", "done", "Claude Code", "Codex", "ping", "agents"};
    m.summarySource = agentNotificationsSummary;
    m.icon = agentNotificationsIcon();
    m.sentence = agentNotificationsSentence;
    m.values = {AgentNotificationsKeys::sound};
    m.didTurnOn = [] {
        auto& env = builtInModuleEnvironment();
        if (env.runsFromAppBundle()) env.requestNotificationAuthorization();
    };
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
