#pragma once
// A module picture's light design: which cells are light sources, which are
// decoration the lit sprite leaves out, how each cell looks dark and where
// glow spills around the outline. A module declares it in its descriptor
// beside its picture; the gallery computes the picture's light field from the two.

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

// How a light design shows one cell when it is dark.
struct ModuleOffTone {
    enum class Kind { tone, remove };
    Kind kind = Kind::remove;
    char letter = '.';
    static ModuleOffTone tone(char letter) { return {Kind::tone, letter}; }
    static ModuleOffTone remove() { return {Kind::remove, '.'}; }
    bool operator==(const ModuleOffTone&) const = default;
};

struct ModuleLightDesign {
    std::function<bool(int x, int y, char letter)> deco;
    std::function<std::optional<char>(int x, int y, char letter)> art;
    std::function<bool(int x, int y, char letter)> src;
    std::function<std::optional<ModuleOffTone>(int x, int y, char letter)> off;
    std::function<std::optional<double>(int x, int y, char letter, float level, double distance)> lit;
    std::optional<std::pair<double, double>> spill;  // fall-off r, strength k
    std::optional<double> accessFront;               // none: 0.42
    std::optional<int> accessRow;
    std::optional<int> shadowY;
};

// The shapes the designs share; the boxes in them are drawn against the pictures.
namespace ModuleLight {

using Off = std::optional<ModuleOffTone>;

inline bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
inline bool is(char letter, std::initializer_list<char> letters) {
    for (char c : letters) {
        if (c == letter) return true;
    }
    return false;
}
inline Off tone(char c) { return ModuleOffTone::tone(c); }
inline Off removed() { return ModuleOffTone::remove(); }
// One step darker along the ramp.
inline Off darker(char letter) {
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
inline double smoothstep(double s) { return s * s * (3 - 2 * s); }
// The closed laptop under the lid-close pictures (rows 21 to 25): its lid
// edge and sides a step darker.
inline Off closedLaptopOff(int y, char l) {
    if (in(y, 21, 25)) {
        if (l == 'l') return tone('s');
        if (l == 's') return tone('d');
    }
    return std::nullopt;
}

}  // namespace ModuleLight
