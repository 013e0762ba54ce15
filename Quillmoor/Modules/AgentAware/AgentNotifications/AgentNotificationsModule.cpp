/*
 * Builds the gallery and hub descriptor of the module from its keys, texts, picture, settings
 * sentence and a factory for its runtime. The light design in the unnamed namespace is tied to the
 * coordinates of the picture. Turning the module on asks for permission to notify, while following
 * the agents is left to the runtime that the factory makes.
 */
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsModule.h"

#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSentence.h"
#include "Quillmoor/Modules/AgentAware/AgentNotifications/AgentNotificationsSettings.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

// The positional placeholders match the slot list of the settings sentence: the first is the sound
// choice, the second the link to the settings pane.
const char* const agentNotificationsSummary =
    "A notification %1$@ when one of your agents stops for your approval or a question, or finishes longer work. Click it to bring that agent's app forward. Nothing pops up while that app is already in front, or while notifications for Quillmoor are off in %2$@.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign agentNotificationsLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    auto badge = [](int x, int y) { return x >= 21 && y <= 9; };
    d.deco = [](int x, int y, char) { return x >= 26 && in(y, 13, 17); };
    // In the badge only the ring and fill letters count, not the n pixels of the mark inside it.
    d.src = [badge](int x, int y, char l) { return in(y, 24, 25) || (badge(x, y) && is(l, {'l', 'i'})); };
    // The first match wins, so the boxes come before the general letters: an l in the badge at
    // column 23, row 4 gets tone u, while an l on the bell at column 13 of that row falls through
    // to tone b.
    d.off = [badge](int x, int y, char l) -> Off {
        if (x <= 5 && in(y, 7, 15)) return removed();
        if (badge(x, y)) {
            if (l == 'i') return tone('d');
            if (l == 'l') return tone('u');
            return std::nullopt;
        }
        if (in(y, 24, 25)) {
            if (l == 'b' || l == 'i') return tone('d');
            if (l == 'l') return tone('u');
            return std::nullopt;
        }
        if (in(y, 22, 23)) return is(l, {'l', 's'}) ? tone('d') : std::nullopt;
        if (l == 'i') return tone('s');
        if (l == 'l') return tone('b');
        if (l == 's' || l == 'b') return tone('d');
        return std::nullopt;
    };
    d.spill = {{1.6, 1.2}};
    d.shadowY = 27;
    return d;
}

}  // namespace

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
        // Nothing is requested when the process does not run from an app bundle.
        auto& env = builtInModuleEnvironment();
        if (env.runsFromAppBundle()) env.requestNotificationAuthorization();
    };
    // Copied before `m` is moved: the braced list below is evaluated left to right, so reading
    // `m.icon` in its last element could find a moved-from module.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost>) {
                                    return AgentNotificationsRuntime::make(AgentNotificationsRuntime::liveEnvironment());
                                },
                                std::move(art)};
    descriptor.galleryLight = agentNotificationsLight();
    // First, so that a click on an agent's notification is its own: it is
    // offered the responses before any other runtime.
    descriptor.order = {.anchor = HubOrder::Anchor::first};
    return descriptor;
}
