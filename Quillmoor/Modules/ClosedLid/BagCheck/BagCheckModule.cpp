/*
 * Builds the descriptor by which the catalog and the hub know Bag Check: its texts, picture,
 * walkthrough, gallery lighting and runtime factory. Building it starts no monitoring; a runtime
 * exists once the factory is called with a host. The lighting rules work on the cells and letters
 * of bagCheckIcon().
 */
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckModule.h"

#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckIcon.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckRuntime.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckScenes.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign bagCheckLight() {
    using namespace ModuleLight;
    ModuleLightDesign d;
    // Captures nothing, so the rules below can keep their own copies after this function returns.
    auto clasp = [](int x, int y) { return in(x, 13, 18) && in(y, 15, 19); };
    d.deco = [](int x, int y, char) { return x >= 25 && y <= 6; };
    d.src = [clasp](int x, int y, char l) { return clasp(x, y) && is(l, {'w', 'i'}); };
    d.off = [clasp](int x, int y, char l) -> Off {
        // Rows 0 to 9 hold the heat, the spark and the top handle, which the unlit picture leaves
        // out.
        if (y <= 9) return removed();
        // Must come before the row rules: row 17 crosses the buckle, and its 'i' cells would
        // otherwise get the tone 's'.
        if (clasp(x, y)) return tone('u');
        if (in(y, 10, 11)) {
            if (l == 'w') return tone('s');
            if (is(l, {'i', 'l'})) return tone('b');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        // These rows differ from the general rule below in leaving 'b' without a tone of its own,
        // where other rows turn it to 'd'.
        if (y == 17 || in(y, 24, 25)) {
            if (is(l, {'l', 'i', 'w'})) return tone('s');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        if (is(l, {'b', 's'})) return tone('d');
        if (l == 'l') return tone('s');
        return std::nullopt;
    };
    // The level of the bag's 'b' cells falls off with dist: 5.2 at 0, about 4.44 at 1.6, and
    // towards 4.0 far away.
    d.lit = [clasp](int x, int y, char l, float, double dist) -> std::optional<double> {
        if (!clasp(x, y) && in(y, 12, 23) && l == 'b') return 4.0 + 1.2 * std::exp(-dist / 1.6);
        return std::nullopt;
    };
    d.spill = {{1.4, 1.0}};
    // Row 28 is the first one under the bag, whose bottom edge is row 27.
    d.shadowY = 28;
    return d;
}

}  // namespace

ModuleDescriptor bagCheckModule() {
    QuillModule m;
    // The runtime passes this same string to showModulePage, so the two must stay equal.
    m.id = "bagCheck";
    m.group = ModuleGroup::ID::sessions;
    m.name = "Bag Check";
    m.enabledKey = bagCheckEnabledKey;
    m.taglineSource = "Warns you if your Mac didn't sleep in your bag.";
    m.keywords = {"bag", "backpack", "hot", "drain", "drained", "asleep", "insomnia", "caffeinate", "disablesleep", "warning"};
    m.summarySource =
        "When the lid is closed and Quillmoor is off, your Mac should sleep. If it stays awake anyway, for example because another app or a command keeps it up, Bag Check tells you when you open the lid: how long it was awake and what kept it awake. It stays quiet while a display is connected.";
    m.icon = bagCheckIcon();
    m.walkthrough = {
        {"If it stays awake in your bag",
         "With Quillmoor off and the lid closed, your Mac should sleep. Sometimes another app or a command keeps it awake anyway, and it gets warm in your bag.",
         {108, 72},
         bagCheckBagPage},
        {"You'll know when you open the lid",
         "Open the lid and Bag Check tells you how long your Mac was awake and what kept it awake. It stays quiet while a display is connected.",
         {108, 72},
         bagCheckLidOpenPage},
    };
    // The gallery lights the card's own picture.
    PixelGlyph art = m.icon;
    // The picture was copied out of m first, because m is moved from here. The factory passes on
    // only a weak host, so the runtime does not keep its host alive.
    ModuleDescriptor descriptor{std::move(m), [](std::weak_ptr<ModuleHost> host) { return BagCheckRuntime::makeLive(host); },
                                std::move(art)};
    descriptor.galleryLight = bagCheckLight();
    // Among the last: it took over what the core did once the runtimes had
    // the event, so it stays after every runtime that is not among them.
    descriptor.order = {.anchor = HubOrder::Anchor::last,
                        .after = {{"agentStatus", "kept where it ran when it moved out of the core; no dependency known"}}};
    return descriptor;
}
