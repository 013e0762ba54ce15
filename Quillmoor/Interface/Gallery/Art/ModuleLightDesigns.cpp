// The light design of each built-in picture: which cells are sources and
// decoration, how each cell looks dark, and where the lit object brightens.
// The boxes below are drawn against the pictures in the modules' folders.

#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

using Off = std::optional<ModuleOffTone>;

// Both ends are included: in(y, 7, 9) accepts rows 7, 8 and 9.
bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool is(char letter, std::initializer_list<char> letters) {
    for (char c : letters) {
        if (c == letter) return true;
    }
    return false;
}
Off tone(char c) { return ModuleOffTone::tone(c); }
// Differs from std::nullopt: a removed cell is empty while dark and shows only once it is more
// than half lit, while nullopt leaves the cell at its own letter's level.
Off removed() { return ModuleOffTone::remove(); }
// One step darker along the ramp.
Off darker(char letter) {
    // Both 's' and 'b' step to 'd'. A letter without a case, such as 'u' or 'n', gets nullopt and
    // so keeps its level in the dark.
    switch (letter) {
    case 'w': return tone('i');
    case 'i': return tone('s');
    case 'l': return tone('b');
    case 's': return tone('d');
    case 'b': return tone('d');
    case 'd': return tone('u');
    default: return std::nullopt;
    }
}
// The argument has to lie within 0 to 1, because the curve turns back outside that range; the
// caller clamps first.
double smoothstep(double s) { return s * s * (3 - 2 * s); }
// The closed laptop under Lid Close Sound's and Quiet Close's pictures
// (rows 21 to 25): its lid edge and sides a step darker.
Off closedLaptopOff(int y, char l) {
    if (in(y, 21, 25)) {
        if (l == 'l') return tone('s');
        if (l == 's') return tone('d');
    }
    return std::nullopt;
}

ModuleLightDesign capsLock() {
    ModuleLightDesign d;
    d.deco = [](int x, int y, char) { return x < 5 && y < 3; };
    // Runs before the other callbacks, which are then given its letter. Column 7 and row 9 of the
    // box become 'b', so only columns 8 to 10 of rows 7 and 8 hold 'w' or 'i' and count as
    // sources.
    d.art = [](int x, int y, char) -> std::optional<char> {
        if (!in(x, 7, 10) || !in(y, 7, 9)) return std::nullopt;
        if (x >= 8 && y == 7) return 'w';
        if (x >= 8 && y == 8) return 'i';
        return 'b';
    };
    d.src = [](int x, int y, char l) { return in(y, 7, 9) && in(x, 7, 10) && is(l, {'i', 'w'}); };
    d.off = [](int x, int y, char l) -> Off {
        if (in(y, 7, 9) && in(x, 7, 10) && is(l, {'i', 'w'})) return tone('u');
        if (in(y, 6, 20) && in(x, 7, 25)) {
            if (l == 'b') return tone('d');
            if (l == 'i' || l == 'w') return tone('u');
            return std::nullopt;
        }
        // This and the next test cover two nested outlines one cell apart. The inner one dims only
        // 'l' and the outer one only 's'; other letters on them keep their level.
        if ((y == 5 && in(x, 6, 26)) || (x == 6 && in(y, 5, 20))) return l == 'l' ? tone('s') : std::nullopt;
        if ((y == 4 && in(x, 5, 26)) || (x == 5 && in(y, 4, 21))) return l == 's' ? tone('d') : std::nullopt;
        return std::nullopt;
    };
    d.lit = [](int x, int y, char l, float, double dist) -> std::optional<double> {
        // The brightening fades with distance from the sources: at 1 cell the level is 4.89 and
        // rounds to 5, at 2 cells it is 4.49 and rounds to 4.
        if (in(y, 6, 20) && in(x, 7, 25) && l == 'b') return 4.0 + 1.6 * std::exp(-dist / 1.7);
        return std::nullopt;
    };
    // Falloff length in cells, then strength. At full light a rim cell 1 away from a source gets
    // 1.0 and glows; one 2.4 away gets about 0.37, under the 0.5 that render asks for.
    d.spill = {{1.4, 1.0}};
    // Splits the access light by row: picture rows 0 to 8 and the sources are lit, and the body
    // below them stays dark.
    d.accessRow = 8;
    d.shadowY = 25;
    return d;
}

ModuleLightDesign agentScreen() {
    ModuleLightDesign d;
    auto screen = [](int x, int y) { return in(x, 7, 25) && in(y, 4, 16); };
    d.deco = [](int x, int y, char) { return (x >= 25 && y <= 4) || (x == 1 && y == 8) || (x == 30 && y == 10); };
    // Every letter in the lowest three screen rows is a source, so the light climbs the screen
    // from there.
    d.src = [](int x, int y, char) { return in(x, 7, 25) && in(y, 14, 16); };
    d.off = [screen](int x, int y, char l) -> Off {
        // Tested before the letter rules, so the whole screen goes to one flat tone, sources
        // included.
        if (screen(x, y)) return tone('n');
        if (l == 'l') return tone('s');
        if (l == 's') return tone('d');
        return std::nullopt;
    };
    d.lit = [screen](int x, int y, char l, float, double) -> std::optional<double> {
        if (!screen(x, y) || l != 'n') return std::nullopt;
        // Brightens downward by row, not by distance: row 8 and above stay at 1, row 13 gives
        // 1.625 and row 16 about 2.12. After rounding, the screen changes from level 1 to 2
        // between rows 12 and 13.
        return 1 + 1.25 * smoothstep(std::clamp((y - 8) / 10.0, 0.0, 1.0));
    };
    d.spill = {{1.7, 1.3}};
    d.shadowY = 26;
    return d;
}

ModuleLightDesign agentStatus() {
    ModuleLightDesign d;
    auto middle = [](int x, int y) { return in(x, 5, 26) && in(y, 15, 20); };
    d.src = [middle](int x, int y, char) { return middle(x, y); };
    d.off = [middle](int x, int y, char l) -> Off {
        if (middle(x, y)) {
            if (l == 'b') return tone('u');
            if (is(l, {'i', 'w', 'l'})) return tone('d');
            return std::nullopt;
        }
        // Only 'l' dims in these rows. A 'w' or 'i' here keeps its level, while the same letters
        // further down go to 'u'.
        if (in(y, 2, 4)) return l == 'l' ? tone('u') : std::nullopt;
        if (is(l, {'w', 'l', 'i'})) return tone('u');
        return std::nullopt;
    };
    // With no shadowY set, prepare leaves the 'u' and 'n' cells of this picture as they are drawn.
    d.spill = {{1.5, 1.1}};
    return d;
}

ModuleLightDesign agentNotifications() {
    ModuleLightDesign d;
    auto badge = [](int x, int y) { return x >= 21 && y <= 9; };
    d.deco = [](int x, int y, char) { return x >= 26 && in(y, 13, 17); };
    // Two separate groups of sources. Each cell's distance is taken to the nearer group, so the
    // light spreads from the badge and from rows 24 and 25 at the same time.
    d.src = [badge](int x, int y, char l) { return in(y, 24, 25) || (badge(x, y) && is(l, {'l', 'i'})); };
    d.off = [badge](int x, int y, char l) -> Off {
        // These cells belong to the body, unlike the decoration on the right, so they are missing
        // in the dark and appear as the light reaches them.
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
        // An 'i' in these two rows keeps its level, unlike one caught by the general rules below.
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

ModuleLightDesign finishWork() {
    ModuleLightDesign d;
    auto sparkle = [](int x, int y) { return (x <= 5 && y <= 4) || (x >= 22 && y <= 6); };
    auto dot = [](int x, int y) { return (x == 29 && y == 20) || (x == 5 && y == 27); };
    // The dot at (29, 20) lies inside this box, but art has already turned it into 'd', so it
    // fails the letter test and is not a source.
    auto check = [](int x, int y, char l) { return x >= 12 && in(y, 9, 25) && is(l, {'w', 'i'}); };
    d.art = [sparkle, dot](int x, int y, char l) -> std::optional<char> {
        if (sparkle(x, y)) return l == 'w' ? 'b' : 'd';
        if (dot(x, y)) return 'd';
        return std::nullopt;
    };
    d.src = [check](int x, int y, char l) { return check(x, y, l); };
    d.off = [sparkle, dot, check](int x, int y, char l) -> Off {
        if (sparkle(x, y) || dot(x, y)) return removed();
        if (check(x, y, l)) return l == 'w' ? tone('b') : tone('d');
        // Keeps the bottom rows unchanged between dark and lit; without this return, darker()
        // would dim them too.
        if (y >= 28) return std::nullopt;
        return darker(l);
    };
    d.spill = {{2.0, 1.5}};
    return d;
}

ModuleLightDesign lidCloseSound() {
    ModuleLightDesign d;
    d.deco = [](int x, int y, char) { return (x <= 5 && y <= 7) || (x == 7 && y == 11) || (x == 27 && y == 16); };
    d.src = [](int x, int y, char l) { return in(x, 11, 20) && in(y, 12, 16) && is(l, {'i', 'w'}); };
    d.off = [](int x, int y, char l) -> Off {
        // Absent in the dark and drawn once lit. The cells are still body, so they count among the
        // travel distances that time the turn-on.
        if (x >= 23 && y <= 12) return removed();
        // Every path in this block returns, so the laptop rule at the end applies only outside the
        // box.
        if (in(x, 11, 21) && in(y, 3, 16)) {
            if (is(l, {'i', 'w'})) return tone('b');
            if (is(l, {'l', 's'})) return tone('d');
            if (l == 'd') return tone('u');
            return std::nullopt;
        }
        return closedLaptopOff(y, l);
    };
    d.spill = {{1.6, 1.2}};
    d.shadowY = 27;
    return d;
}

ModuleLightDesign quietClose() {
    ModuleLightDesign d;
    d.deco = [](int x, int y, char) { return (x <= 4 && y <= 7) || (x == 6 && y == 17) || (x == 28 && y == 5); };
    d.src = [](int x, int y, char) { return in(x, 8, 10) && in(y, 9, 14); };
    d.off = [](int x, int y, char l) -> Off {
        // Only 'w' changes in this upper right area; its other letters look the same dark and lit,
        // and so do not count towards the light's travel.
        if (x >= 19 && y <= 15) return l == 'w' ? tone('d') : std::nullopt;
        if (x <= 16 && y <= 19) {
            if (is(l, {'i', 'l'})) return tone('s');
            if (is(l, {'b', 's'})) return tone('d');
            if (l == 'd') return tone('u');
            return std::nullopt;
        }
        return closedLaptopOff(y, l);
    };
    d.spill = {{1.4, 1.0}};
    d.shadowY = 27;
    return d;
}

ModuleLightDesign lowPowerWhileClosed() {
    ModuleLightDesign d;
    auto fill = [](int x, int y) { return in(x, 6, 13) && in(y, 13, 20); };
    auto bolt = [](int x, int y) { return in(x, 16, 21) && in(y, 13, 18); };
    // Drops the top ten rows whole, so nothing drawn there is part of the lit object.
    d.deco = [](int, int y, char) { return y <= 9; };
    d.src = [fill](int x, int y, char l) { return fill(x, y) && is(l, {'i', 'w', 'l'}); };
    d.off = [fill, bolt](int x, int y, char l) -> Off {
        if (fill(x, y) && is(l, {'i', 'w', 'l'})) return tone('u');
        if (bolt(x, y)) {
            if (l == 'i') return tone('b');
            if (l == 'w') return tone('s');
            if (l == 'l') return tone('d');
            return std::nullopt;
        }
        return l == 'l' ? tone('s') : std::nullopt;
    };
    d.lit = [](int x, int y, char l, float, double dist) -> std::optional<double> {
        // Lights the dark interior near the sources: distance 1 gives 1.9 and distance 2 about
        // 1.55, both rounding to 2, while distance 3 gives about 1.33 and rounds to 1.
        if (l == 'n' && in(x, 14, 25) && in(y, 11, 22)) return 1.0 + 0.9 * std::exp(-(dist - 1) / 2);
        return std::nullopt;
    };
    d.spill = {{1.5, 1.1}};
    d.shadowY = 26;
    return d;
}

ModuleLightDesign alwaysOnAtHome() {
    ModuleLightDesign d;
    auto bolt = [](int x, int y, char l) { return in(x, 13, 16) && in(y, 11, 15) && is(l, {'i', 'w'}); };
    auto plugBody = [](int x, int y) { return in(x, 9, 22) && in(y, 9, 17); };
    d.deco = [](int x, int y, char) { return (x >= 24 && y <= 8) || (x == 4 && y == 5) || (x == 3 && y == 14); };
    d.src = [bolt](int x, int y, char l) { return bolt(x, y, l); };
    d.off = [bolt, plugBody](int x, int y, char l) -> Off {
        if (y <= 7) {
            if (l == 'i') return tone('s');
            if (l == 'l') return tone('b');
            if (l == 's') return tone('d');
            if (l == 'd') return tone('u');
            return std::nullopt;
        }
        if (y == 8) return is(l, {'w', 'i', 'l'}) ? tone('s') : std::nullopt;
        // Has to come before the plugBody test, whose box contains the bolt: that block has no
        // rule for 'i' or 'w', so the bolt would stay bright in the dark.
        if (bolt(x, y, l)) return tone('u');
        if (plugBody(x, y)) {
            if (is(l, {'b', 's'})) return tone('d');
            if (l == 'l') return tone('s');
            return std::nullopt;
        }
        if (x == 8 && in(y, 9, 17)) {
            if (is(l, {'l', 'i'})) return tone('s');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        if (l == 'l') return tone('s');
        if (is(l, {'b', 's'})) return tone('d');
        return std::nullopt;
    };
    d.lit = [plugBody](int x, int y, char l, float, double dist) -> std::optional<double> {
        // Distance 1 gives about 4.64, which rounds to 5; distance 2 gives about 4.34, which
        // rounds to 4. The raised level thus hugs the bolt.
        if (plugBody(x, y) && l == 'b') return 4.0 + 1.2 * std::exp(-dist / 1.6);
        return std::nullopt;
    };
    d.spill = {{1.5, 1.1}};
    d.shadowY = 28;
    return d;
}

ModuleLightDesign timeLimit() {
    ModuleLightDesign d;
    d.deco = [](int x, int y, char) { return (x >= 24 && in(y, 6, 10)) || (x == 4 && y == 12) || (x == 27 && y == 17); };
    // Limited by row and letter only, so matching cells across the full width are sources.
    d.src = [](int, int y, char l) { return in(y, 21, 26) && is(l, {'i', 'l', 's', 'w'}); };
    d.off = [](int, int y, char l) -> Off {
        // Includes the source rows, so the sources also have a darker look to start from.
        if (in(y, 5, 26)) {
            if (is(l, {'i', 'l'})) return tone('d');
            if (l == 's') return tone('u');
            if (l == 'w') return tone('b');
            return std::nullopt;
        }
        if (is(l, {'l', 'i', 'w'})) return tone('s');
        if (l == 's') return tone('d');
        return std::nullopt;
    };
    d.spill = {{1.4, 1.0}};
    d.shadowY = 29;
    return d;
}

ModuleLightDesign keepAwake() {
    ModuleLightDesign d;
    auto coffee = [](int x, int y) { return in(x, 8, 20) && in(y, 12, 13); };
    d.deco = [](int x, int y, char) { return (x >= 24 && y <= 8) || (x == 3 && y == 9); };
    d.art = [](int x, int y, char l) -> std::optional<char> {
        // Tones down the highlights in this 2 × 2 spot in every light state, since art replaces
        // the letter before both the dark and the lit level are taken.
        if (in(x, 11, 12) && in(y, 19, 20) && is(l, {'w', 'i'})) return l == 'w' ? 's' : 'b';
        return std::nullopt;
    };
    // The 'u' cells here survive prepare because it clears that letter only from row 29 down. An
    // 'l' in the same rows is dimmed but is not a source.
    d.src = [coffee](int x, int y, char l) { return coffee(x, y) && is(l, {'i', 'u'}); };
    d.off = [coffee](int x, int y, char l) -> Off {
        if (y <= 10 && in(x, 9, 19)) return removed();
        if (coffee(x, y)) {
            if (l == 'i') return tone('u');
            if (l == 'u') return tone('n');
            if (l == 'l') return tone('s');
            return std::nullopt;
        }
        if (is(l, {'l', 'i'})) return tone('s');
        if (is(l, {'b', 's'})) return tone('d');
        return std::nullopt;
    };
    d.spill = {{1.5, 1.0}};
    d.shadowY = 29;
    return d;
}

ModuleLightDesign bagCheck() {
    ModuleLightDesign d;
    auto clasp = [](int x, int y) { return in(x, 13, 18) && in(y, 15, 19); };
    d.deco = [](int x, int y, char) { return x >= 25 && y <= 6; };
    d.src = [clasp](int x, int y, char l) { return clasp(x, y) && is(l, {'w', 'i'}); };
    d.off = [clasp](int x, int y, char l) -> Off {
        // Decoration cells in these rows never reach this test, because build skips them first;
        // the rest of the rows appear only with the light.
        if (y <= 9) return removed();
        // Must precede the test for row 17, which crosses this box: otherwise a 'w' of the clasp
        // on that row would go to 's' instead of 'u'.
        if (clasp(x, y)) return tone('u');
        if (in(y, 10, 11)) {
            if (l == 'w') return tone('s');
            if (is(l, {'i', 'l'})) return tone('b');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        if (y == 17 || in(y, 24, 25)) {
            if (is(l, {'l', 'i', 'w'})) return tone('s');
            if (l == 's') return tone('d');
            return std::nullopt;
        }
        if (is(l, {'b', 's'})) return tone('d');
        if (l == 'l') return tone('s');
        return std::nullopt;
    };
    d.lit = [clasp](int x, int y, char l, float, double dist) -> std::optional<double> {
        if (!clasp(x, y) && in(y, 12, 23) && l == 'b') return 4.0 + 1.2 * std::exp(-dist / 1.6);
        return std::nullopt;
    };
    d.spill = {{1.4, 1.0}};
    d.shadowY = 28;
    return d;
}

}  // namespace

const std::map<std::string, ModuleLightDesign>& ModuleLightDesign::designs() {
    // Built on the first call and kept for the rest of the program, so references into it stay
    // valid. A repeated key would be dropped in favour of one entry.
    static const std::map<std::string, ModuleLightDesign> table = {
        {"agentScreen", agentScreen()},
        {"agentStatus", agentStatus()},
        {"agentNotifications", agentNotifications()},
        {"finishWork", finishWork()},
        {"capsLock", capsLock()},
        {"lidCloseSound", lidCloseSound()},
        {"quietClose", quietClose()},
        {"alwaysOnAtHome", alwaysOnAtHome()},
        {"lowPowerWhileClosed", lowPowerWhileClosed()},
        {"timeLimit", timeLimit()},
        {"keepAwake", keepAwake()},
        {"bagCheck", bagCheck()},
    };
    return table;
}
