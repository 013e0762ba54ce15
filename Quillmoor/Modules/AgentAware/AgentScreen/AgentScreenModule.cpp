#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenModule.h"

#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenScenes.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenSentence.h"

const char* const agentScreenSummary =
    "While an agent uses the screen, a browser or a preview, the built-in display stays on but black when you close the lid, so the agent keeps working. The display turns off %1$@ after agents stop needing it, to save battery. Your Mac locks when the display turns off or when you open the lid.";

ModuleDescriptor agentScreenModule() {
    using Preferences::Value;
    QuillModule m;
    m.id = "agentScreen";
    m.group = ModuleGroup::ID::agents;
    m.name = "Agent Screen";
    m.enabledKey = AgentScreenAuto::enabledKey.name;
    m.taglineSource = "Agents can use the screen with the lid closed.";
    m.keywords = {"computer use", "display", "brightness", "lock", "screen access", "Codex", "Claude"};
    m.summarySource = agentScreenSummary;
    m.icon = agentScreenIcon();
    m.walkthrough = {
        {"The screen stays on, just dark",
         "When the lid closes, Quillmoor turns the built-in display black instead of off. Agents that see and click on your screen keep working.",
         {108, 72},
         agentScreenDarkScene},
        {"Your Mac locks itself",
         "Your Mac locks when the display turns off or when you open the lid, so nobody walks up to an unlocked screen. Unlock it to see what your agents did.",
         {108, 72},
         agentScreenLockScene},
        {"Only while agents need it",
         "A black display that stays on uses more battery than one that is off, so it stays on only while agents use it, and turns off two minutes after they stop.",
         {108, 72},
         agentScreenDoneScene},
    };
    m.sentence = agentScreenSentence;
    m.values = {{AgentScreenAuto::offMinutesKey, Value(2)}};
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
