/*
 * Describes the Agent Screen module to the framework: its texts, icon, walkthrough, settings
 * sentence, stored values, gallery lighting and place among the other modules. `agentScreenModule`
 * fills a `QuillModule`, moves it into a descriptor together with a factory for the runtime, and
 * then sets the fields that belong to the descriptor. The switch key and the off-time key come
 * from `AgentScreenAuto`, so the description and the controller use the same names.
 */
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenModule.h"

#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenAutoController.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenScenes.h"
#include "Quillmoor/Modules/AgentAware/AgentScreen/AgentScreenSentence.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

// "%1$@" marks where the off time goes. The text is stored with the mark still in it, so it has to
// be filled in before it is shown.
const char* const agentScreenSummary =
    "While an agent uses the screen, a browser or a preview, the built-in display stays on but black when you close the lid, so the agent keeps working. The display turns off %1$@ after agents stop needing it, to save battery. Your Mac locks when the display turns off or when you open the lid.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign agentScreenLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // Copied into the lambdas below, not referenced, because they are returned inside the design
    // and outlive this function.
    auto screen = [](int x, int y) { return in(x, 7, 25) && in(y, 4, 16); };
    // These spots match the glyph: the sparkle at the top right and the two single dots at column
    // 1, row 8 and column 30, row 10.
    d.deco = [](int x, int y, char) { return (x >= 25 && y <= 4) || (x == 1 && y == 8) || (x == 30 && y == 10); };
    d.src = [](int x, int y, char) { return in(x, 7, 25) && in(y, 14, 16); };
    // The position is tested before the letter, so an 'l' or 's' inside the screen becomes 'n'
    // like its surroundings. Outside it, 'l' steps to 's' and 's' to 'd'; other letters give no
    // replacement.
    d.off = [screen](int x, int y, char l) -> Off {
        if (screen(x, y)) return tone('n');
        if (l == 'l') return tone('s');
        if (l == 's') return tone('d');
        return std::nullopt;
    };
    d.lit = [screen](int x, int y, char l, float, double) -> std::optional<double> {
        if (!screen(x, y) || l != 'n') return std::nullopt;
        // The ramp's input is 0 down to row 8, 0.5 at row 13 and 0.8 at row 16, so the light grows
        // toward the bottom of the screen and never falls below 1.
        return 1 + 1.25 * smoothstep(std::clamp((y - 8) / 10.0, 0.0, 1.0));
    };
    d.spill = {{1.7, 1.3}};
    d.shadowY = 26;
    return d;
}

}  // namespace

ModuleDescriptor agentScreenModule() {
    using Preferences::Value;
    QuillModule m;
    m.id = "agentScreen";
    m.group = ModuleGroup::ID::agents;
    m.introShowcasePlace = 0;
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
    // Keep this 2 equal to the fallback in `offMinutes` and to `defaultOffSeconds` (120 s); the
    // walkthrough text above also says two minutes.
    m.values = {{AgentScreenAuto::offMinutesKey, Value(2)}};
    // Copied out first, because `m` is moved into the descriptor and its icon must not be read
    // afterwards.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    return AgentScreenRuntime::make(AgentScreenRuntime::liveEnvironment(std::move(host)));
                                },
                                std::move(art)};
    descriptor.galleryLight = agentScreenLight();
    // The two steps correspond to the runtime's `launchStep` and `panelStep`.
    descriptor.joins = {CoreStepKind::launch, CoreStepKind::closedLidPanel};
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"finishWork", "kept where it ran when it moved out of the core; no dependency known"}}};
    return descriptor;
}
