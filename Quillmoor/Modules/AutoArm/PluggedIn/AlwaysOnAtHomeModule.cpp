/*
 * Builds the catalog entry for Always On While Plugged In, with its picture, gallery lighting,
 * walkthrough, self-arm trigger and key migration. The lighting is a set of small functions of a
 * pixel's position and letter, written against the exact rows and columns of the picture, so the
 * two have to be changed together. The descriptor function gathers these parts and ties them to
 * the preference keys and functions in the AlwaysOnAtHome namespace. Arming itself isn't done
 * here; the trigger only declares the rules for it.
 */
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeModule.h"

#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHome.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeRuntime.h"
#include "Quillmoor/Modules/AutoArm/PluggedIn/AlwaysOnAtHomeScenes.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

namespace {

// The Always On While Plugged In picture; the gallery lights it on the card.
const PixelGlyph& alwaysOnAtHomeIcon() {
    // Built once and shared by reference. Moving a row or column here also moves it away from the
    // boxes in alwaysOnAtHomeLight.
    static const PixelGlyph glyph({
        "................................",
        "................................",
        "................................",
        "...........il.....il............",
        "...........ls.....ls............",
        "....s......ls.....ls......l.....",
        "...........ls.....ls.....lil....",
        "...........ls.....ls......l.....",
        "........liwilllllllllll.........",
        "........ibbbbbbbbbbbbbs.........",
        "........lbbbbbbbbbbbbbs.........",
        "........lbbbbbbwwbbbbbs.........",
        "........lbbbbbwibbbbbbs.........",
        "........lbbbbiwwwbbbbbs.........",
        "...s....lbbbbbiwbbbbbbs.........",
        "........lbbbbwibbbbbbbs.........",
        "........lbbbbbbbbbbbbbs.........",
        "........lssssssssssssss.........",
        ".............lssss..............",
        ".............lssss..............",
        "...............lb...............",
        "...............lb.......llb.....",
        "...............lb......lbslb....",
        "...............slb....lb..slb...",
        "................slllllb....slb..",
        ".................sssss......sllb",
        ".............................ss.",
        "................................",
        ".........uuuuuuuuuuuuuuuuuuuuuu.",
        "..........n.n.n.n.n.n.n.n.n.n...",
        "................................",
        "................................",
    });
    return glyph;
}

}  // namespace

// Serves as the card's summary and as the sentence's wording while the battery choice is "won't
// arm". The %1$@ slot takes the chosen phrase, so it must stay in the text.
const char* const alwaysOnAtHomeSummary =
    "While your Mac is plugged in, Quillmoor arms by itself and stays armed, even when you open the lid. On battery it %1$@, and if you unplug while it's armed, Quillmoor turns off so your Mac sleeps normally. If you turn Quillmoor off, it stays off until you next plug in. To reach your Mac from another computer, turn on Remote Login or Screen Sharing in System Settings › General › Sharing.";

namespace {

// How the gallery lights the picture, its boxes drawn against it.
ModuleLightDesign alwaysOnAtHomeLight() {
    using namespace ModuleLight;
    // The helper lambdas are captured by value below, because the functions stored in d live on
    // after this call returns.
    ModuleLightDesign d;
    // The bolt is picked by box and letter together: its box also holds 'b' pixels of the plug
    // around it, which must not count. At (14, 13) the letter is 'w', so it belongs; at (13, 11)
    // it is 'b', so it doesn't.
    auto bolt = [](int x, int y, char l) { return in(x, 13, 16) && in(y, 11, 15) && is(l, {'i', 'w'}); };
    // Columns 9 to 22 leave out the plug's left edge at column 8, which has its own case in d.off.
    auto plugBody = [](int x, int y) { return in(x, 9, 22) && in(y, 9, 17); };
    // The loose sparkles: the cross at the upper right and the two single pixels at (4, 5) and (3,
    // 14).
    d.deco = [](int x, int y, char) { return (x >= 24 && y <= 8) || (x == 4 && y == 5) || (x == 3 && y == 14); };
    d.src = [bolt](int x, int y, char l) { return bolt(x, y, l); };
    // Gives the tone for a pixel by region first and letter second. The first region that matches
    // decides, so the order of the tests matters, and letters without a rule give no value.
    d.off = [bolt, plugBody](int x, int y, char l) -> Off {
        // The prongs, and the sparkles level with them, go down a step: 'i' becomes 's', 'l'
        // becomes 'b', 's' becomes 'd'.
        if (y <= 7) {
            if (l == 'i') return tone('s');
            if (l == 'l') return tone('b');
            if (l == 's') return tone('d');
            if (l == 'd') return tone('u');
            return std::nullopt;
        }
        // The plug's top edge, where the highlight letters 'w' and 'i' fall to the same tone as
        // 'l', so no bright spot remains.
        if (y == 8) return is(l, {'w', 'i', 'l'}) ? tone('s') : std::nullopt;
        // Has to come before the body test, since the bolt lies inside the body's box. There 'i'
        // and 'w' have no rule, and the bolt would get no tone.
        if (bolt(x, y, l)) return tone('u');
        if (plugBody(x, y)) {
            if (is(l, {'b', 's'})) return tone('d');
            if (l == 'l') return tone('s');
            return std::nullopt;
        }
        // The left edge differs from the general rule below in the letter 'i': the pixel at (8, 9)
        // becomes 's' here and would get no value there.
        if (x == 8 && in(y, 9, 17)) {
            if (is(l, {'l', 'i'})) return tone('s');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        // What is left is mainly the cable and the plug's lower end; the floor's 'u' and 'n' get
        // no value.
        if (l == 'l') return tone('s');
        if (is(l, {'b', 's'})) return tone('d');
        return std::nullopt;
    };
    d.lit = [plugBody](int x, int y, char l, float, double dist) -> std::optional<double> {
        // Applies to the body's 'b' pixels, so the bolt and the 's' edge are left out. The value
        // falls with distance towards 4.0: 5.2 at distance 0, about 4.44 at 1.6.
        if (plugBody(x, y) && l == 'b') return 4.0 + 1.2 * std::exp(-dist / 1.6);
        return std::nullopt;
    };
    d.spill = {{1.5, 1.1}};
    // The row of the picture where the floor's 'u' line is drawn.
    d.shadowY = 28;
    return d;
}

}  // namespace

ModuleDescriptor alwaysOnAtHomeModule() {
    QuillModule m;
    // The runtime names the same id as owner when it reports that the switch was turned on, so
    // both take it from one constant.
    m.id = AlwaysOnAtHome::moduleID;
    m.group = ModuleGroup::ID::power;
    m.name = "Always On While Plugged In";
    // The same key serves as the trigger's switchKey below and is the one the runtime observes and
    // the migration sets.
    m.enabledKey = AlwaysOnAtHome::enabledKey.name;
    m.taglineSource = "Stays armed whenever your Mac is plugged in.";
    m.keywords = {"home server", "server", "always on", "headless", "SSH", "Remote Login", "Screen Sharing", "remote access", "open at login", "media server", "plugged in", "charger only", "charger", "power", "battery", "AC", "adapter", "unplugged", "charging", "MagSafe", "USB-C", "at home"};
    m.summarySource = alwaysOnAtHomeSummary;
    m.icon = alwaysOnAtHomeIcon();
    m.walkthrough = {
        {"Plugged in, it stays on",
         "While your Mac is plugged in, Quillmoor arms by itself and stays armed, lid open or closed. Quillmoor also opens at login, so it's ready after a restart.",
         {108, 72},
         alwaysOnPluggedInScene},
        {"Unplug it and it sleeps",
         "Unplug your Mac and it sleeps normally. Plug it back in and Quillmoor arms again. If you turn Quillmoor off, it stays off until you next plug in.",
         {108, 72},
         alwaysOnUnplugScene},
    };
    // Handed over as a function, so the sentence is built later, from the defaults passed in at
    // that time.
    m.sentence = AlwaysOnAtHome::sentence;
    // The battery choice, which the sentence writes and the trigger's armsOnBattery reads.
    m.values = {AlwaysOnAtHome::armsOnBatteryKey};
    m.didTurnOn = registerOpenAtLoginOnTurnOn;
    // Copied before m is moved into the entry. The initialisers run in order, so reading m.icon
    // for galleryArt would come after the move.
    PixelGlyph art = m.icon;
    return {.entry = std::move(m),
            .makeRuntime = [](std::weak_ptr<ModuleHost> host) -> std::shared_ptr<ModuleRuntime> {
                // This make takes its environment as a required argument, so the live one is
                // passed explicitly.
                return AlwaysOnAtHomeRuntime::make(std::move(host), AlwaysOnAtHomeRuntime::liveEnvironment());
            },
            .galleryArt = std::move(art),
            // Held by its switch, never by a condition: first on every
            // decision, never on battery, no notice, and a session it alone
            // holds ends as disarmed.
            .selfArm = SelfArmTrigger{.traits = {.needsLidOpen = false,
                                                 .notifiesWhenArmed = false,
                                                 .ownRequestOnly = false,
                                                 .mayArmOnBattery = false,
                                                 .heldBySwitch = true},
                                      .rank = 0,
                                      .ending = SelfArmEnding::disarmed,
                                      .unpluggedNotice = SelfArmNotice{
                                          .identifier = "com.orvane.quillmoor.alwaysOnDisarmed",
                                          .title = "Quillmoor disarmed because your Mac was unplugged",
                                          .body = "Always On While Plugged In is on, so your Mac now sleeps normally with the lid closed. "
                                                  "Quillmoor arms again when you plug it back in."},
                                      .switchKey = AlwaysOnAtHome::enabledKey.name,
                                      .armsOnBattery = AlwaysOnAtHome::armsOnBattery},
            .galleryLight = alwaysOnAtHomeLight(),
            // The retired charger-only module's switch becomes this one's.
            .migrateStoredKeys = AlwaysOnAtHome::migrateChargerOnlyKeys,
            .joins = {CoreStepKind::power},
            // Among the first, where it has always run: it follows only its
            // switch (no dependency known; kept so that nothing changes).
            .order = {.anchor = HubOrder::Anchor::first}};
}
