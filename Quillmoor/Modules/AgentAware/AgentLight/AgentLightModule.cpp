/*
 * Describes Agent Light to the module framework: its texts, settings, availability and helper
 * approval, together with the factory for its runtime. Building the descriptor starts nothing; the
 * callbacks run later, when the module is turned on or its runtime is made.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightModule.h"

#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightScenes.h"
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// Holds the positional placeholder %1$@ for the green time, so it must be formatted before it is
// shown.
const char* const agentLightSummary =
    "Shows what your Claude Code and Codex agents are doing on your Mac's MagSafe light while Quillmoor keeps your closed Mac awake: amber while they work, blinking amber when one needs you, a few amber blinks when one hit its usage limit, and green for %1$@ after they finish. The light shows charging again when you open the lid, for 5 seconds after you plug in, and while the battery drains on the charger.";

ModuleDescriptor agentLightModule() {
    const ModuleNeed need = helperApprovalNeed("Quillmoor needs this once to change the MagSafe light.");
    QuillModule m;
    m.id = "agentLight";
    m.group = ModuleGroup::ID::agents;
    m.name = "Agent Light";
    m.enabledKey = AgentLightRuntime::enabledKey.name;
    m.taglineSource = "Your agents' state on a light you can see across the room.";
    m.keywords = {"magsafe", "led", "light", "status light", "charging light", "amber", "indicator"};
    m.summarySource = agentLightSummary;
    m.icon = agentLightIcon();
    m.walkthrough = {
        {"A light across the room",
         "Amber while your agents work, blinking when one needs you, and green once they finish.",
         {108, 72},
         agentLightScene},
    };
    m.sentence = agentLightSentence;
    m.values = {agentLightGreenMinutesKey};
    // Captures `need` by copy, because the callback outlives this function.
    m.didTurnOn = [need] {
        // Without the port there is no light to change and no helper to ask.
        if (!hasMagSafe3PortKept()) return;
        builtInModuleEnvironment().addHelperUser("agentLight");
        guideWhileMissing(need);
    };
    // Reads `m.didTurnOn`, so it must stay below that assignment.
    m.access = accessWhileMissing(need, m.didTurnOn);
    m.isAvailable = hasMagSafe3PortKept;
    // The live environment, with its port lookup, is built when the factory is called, not with
    // the descriptor. The runtime gets the host as a weak pointer.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return AgentLightRuntime::make(host, AgentLightRuntime::liveEnvironment()); }};
}
