/*
 * Describes the module to the rest of the program: its texts, keys, picture, light and the factory
 * for its runtime. The same preference keys serve the descriptor, the settings sentence and the
 * runtime, which is what ties the three together.
 */
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusModule.h"

#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusIcon.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusProviders.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusRuntime.h"
#include "Quillmoor/Modules/AgentAware/AgentStatus/AgentStatusSentence.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

// The `%1$@` is the place of the sentence's one picker slot, so the text needs exactly that
// placeholder. The string is also what gets passed to `localized`, so a new wording changes the
// lookup.
const char* const agentStatusSummary =
    "A menu bar row shows how many of %1$@ are working or waiting on you. Open it to see each one by name, and click one to bring its app forward. Nothing in your agents is set up or changed.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign agentStatusLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    auto middle = [](int x, int y) { return in(x, 5, 26) && in(y, 15, 20); };
    d.src = [middle](int x, int y, char) { return middle(x, y); };
    // The band is tested first because `w`, `l` and `i` get opposite tones inside and outside it:
    // the `i` at (6, 16) becomes `d`, while the `w` at (10, 8) becomes `u`. An empty result names
    // no tone for the cell.
    d.off = [middle](int x, int y, char l) -> Off {
        if (middle(x, y)) {
            if (l == 'b') return tone('u');
            if (is(l, {'i', 'w', 'l'})) return tone('d');
            return std::nullopt;
        }
        if (in(y, 2, 4)) return l == 'l' ? tone('u') : std::nullopt;
        if (is(l, {'w', 'l', 'i'})) return tone('u');
        return std::nullopt;
    };
    d.spill = {{1.5, 1.1}};
    return d;
}

}  // namespace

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
    // Copied before `m` is moved into the descriptor, since `m.icon` can't be relied on after the
    // move.
    PixelGlyph art = m.icon;
    ModuleDescriptor descriptor{std::move(m),
                                [](std::weak_ptr<ModuleHost> host) {
                                    return AgentStatusRuntime::make(AgentStatusRuntime::liveEnvironment(host));
                                },
                                std::move(art)};
    descriptor.galleryLight = agentStatusLight();
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last};
    return descriptor;
}
