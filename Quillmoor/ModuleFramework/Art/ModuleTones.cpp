/*
 * Builds the tone table, the maps derived from it and the sixteen-by-sixteen glyphs as
 * function-local statics. Each is constructed on its first call and handed out by reference, so
 * callers may keep the references and pointers while the program runs. The table in tones() feeds
 * both the single-letter lookup and the letter-to-level map, which keeps their levels in step.
 * Sprite colours take another path: a small map is asked first and PixelGlyph second. Groups reach
 * their pictures through one switch at the end.
 */
#include "Quillmoor/ModuleFramework/Art/ModuleTones.h"

namespace ModuleArt {

// Rows stand in ramp order, so a tone's level is its index plus one. The last column is a single
// step, not a chain to black: 'w' gives 's' and 'l' gives 'b', while n, u, d and b give
// themselves. ModuleLight::darker answers differently, for example 'w' to 'i' and 'b' to 'd', so
// the two are not interchangeable.
const std::vector<Tone>& tones() {
    static const std::vector<Tone> table = {
        {'n', 1, Quill::Color::night, 'n'}, {'u', 2, Quill::Color::dusk, 'u'},
        {'d', 3, Quill::Color::deep, 'd'},  {'b', 4, Quill::Color::blue, 'b'},
        {'s', 5, Quill::Color::sheen, 'b'}, {'l', 6, Quill::Color::light, 'b'},
        {'i', 7, Quill::Color::ice, 's'},   {'w', 8, Quill::Color::text, 's'},
    };
    return table;
}

const Tone* tone(const std::string& letter) {
    // The size test must come before letter[0] is compared: an empty text has no letter, and "nu"
    // must not pass as 'n'.
    if (letter.size() != 1) return nullptr;
    for (const auto& t : tones()) {
        if (t.letter == letter[0]) return &t;
    }
    // An empty cell "." ends here, as it has no row in the table, so callers have to test for
    // null.
    return nullptr;
}

// Holding just two letters is deliberate in effect: a letter added here takes precedence over its
// shared glyph colour in spriteColor.
const std::map<std::string, QuillColor>& spriteTones() {
    static const std::map<std::string, QuillColor> tones = {{"n", Quill::Color::night}, {"u", Quill::Color::dusk}};
    return tones;
}

// Derived from tones(), so a changed level there carries over. "n" maps to 1.0 and "w" to 8.0. "."
// has no entry, and SceneKit::stampArt relies on that to leave the cells under a picture's gaps
// untouched.
const std::map<std::string, float>& toneLevels() {
    // The lambda is called on the spot and fills the map once, during the static's initialisation;
    // later calls return the finished map.
    static const std::map<std::string, float> table = [] {
        std::map<std::string, float> t;
        for (const auto& tone : tones()) t.emplace(std::string(1, tone.letter), static_cast<float>(tone.level));
        return t;
    }();
    return table;
}

std::optional<QuillColor> spriteColor(const std::string& letter) {
    // Both calls return the same static map, so the iterator from find may be compared with end. A
    // miss passes the letter on, and the result is then whatever the shared lookup gives.
    if (auto it = spriteTones().find(letter); it != spriteTones().end()) return it->second;
    return PixelGlyph::defaultColor(letter);
}

// In these glyphs 'b' draws the body and 'l' the accents, at levels 4 and 6. Dimming through
// stampArt narrows that contrast: dim 3 gives 1 and 3, and from dim 5 both sit at 1 and the
// accents vanish into the body. Here the accents are the antenna tip and the eyes.
const PixelGlyph& agentsGlyph() {
    static const PixelGlyph g({
        "................",
        ".......l........",
        ".......b........",
        "...bbbbbbbbbb...",
        "..b..........b..",
        "..b..........b..",
        "..b..ll..ll..b..",
        ".bb..ll..ll..bb.",
        ".bb..........bb.",
        "..b..........b..",
        "..b...bbbb...b..",
        "..b..........b..",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// The keys sit on rows 6, 8 and 10 with an empty row between them; without those gaps they would
// merge into one block.
const PixelGlyph& keyboardGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "................",
        "................",
        ".bbbbbbbbbbbbbb.",
        ".b............b.",
        ".b.l.l.l.l.l..b.",
        ".b............b.",
        ".b.ll.l.l.l.l.b.",
        ".b............b.",
        ".b...llllll...b.",
        ".b............b.",
        ".bbbbbbbbbbbbbb.",
        "................",
        "................",
        "................",
    });
    return g;
}

// The picture mirrors between rows 7 and 8, so a change to an arc or to the cone needs its twin in
// the other half.
const PixelGlyph& soundGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "......b.........",
        ".....bb....l....",
        "....b.b.....l...",
        ".bbb..b..l...l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".b....b...l..l..",
        ".bbb..b..l...l..",
        "....b.b.....l...",
        ".....bb....l....",
        "......b.........",
        "................",
        "................",
    });
    return g;
}

// The bolt changes from 'b' to 'l' across rows 6 and 7, which splits one shape into two tones
// without an outline.
const PixelGlyph& powerGlyph() {
    static const PixelGlyph g({
        "................",
        ".........bbb....",
        "........bbb.....",
        ".......bbb......",
        "......bbb.......",
        ".....bbb........",
        "....bbbbbbbl....",
        "....bbbbbbll....",
        ".......lll......",
        "......lll.......",
        ".....lll........",
        "....ll..........",
        "...l............",
        "................",
        "................",
        "................",
    });
    return g;
}

// Both hands start at column 7 of row 7: one runs up to row 3, the other right to column 10.
// Moving that corner means moving both.
const PixelGlyph& timeGlyph() {
    static const PixelGlyph g({
        "................",
        ".....bbbbbb.....",
        "....b......b....",
        "...b...l....b...",
        "..b....l.....b..",
        "..b....l.....b..",
        "..b....l.....b..",
        "..b....llll..b..",
        "..b..........b..",
        "..b..........b..",
        "...b........b...",
        "....b......b....",
        ".....bbbbbb.....",
        "................",
        "................",
        "................",
    });
    return g;
}

const PixelGlyph& awakeGlyph() {
    static const PixelGlyph g({
        "................",
        "................",
        "................",
        "................",
        ".....bbbbbb.....",
        "...bb......bb...",
        "..b....ll....b..",
        ".b....llll....b.",
        ".b....llll....b.",
        "..b....ll....b..",
        "...bb......bb...",
        ".....bbbbbb.....",
        "................",
        "................",
        "................",
        "................",
    });
    return g;
}

// The accent widens by two cells a row, 2, 4, then 6, to follow the sloping walls down to the
// base.
const PixelGlyph& sessionsGlyph() {
    static const PixelGlyph g({
        "................",
        "...bbbbbbbbbb...",
        "....b......b....",
        "....b......b....",
        ".....b....b.....",
        "......b..b......",
        ".......bb.......",
        ".......bb.......",
        "......b..b......",
        ".....b.ll.b.....",
        "....b.llll.b....",
        "....bllllllb....",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

const PixelGlyph& securityGlyph() {
    static const PixelGlyph g({
        "................",
        "......bbbb......",
        ".....b....b.....",
        "....b......b....",
        "....b......b....",
        "....b......b....",
        "...bbbbbbbbbb...",
        "...b........b...",
        "...b...ll...b...",
        "...b...ll...b...",
        "...b....l...b...",
        "...b........b...",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// The accent is the knob alone; the rod below it steps one column left per row until it meets the
// base.
const PixelGlyph& triggersGlyph() {
    static const PixelGlyph g({
        "................",
        "..........ll....",
        ".........llll...",
        ".........llll...",
        "..........ll....",
        ".........b......",
        "........b.......",
        ".......b........",
        "......b.........",
        ".....b..........",
        "....bb..........",
        "..bbbbbbbbbbb...",
        "..b.........b...",
        "..bbbbbbbbbbb...",
        "................",
        "................",
    });
    return g;
}

const PixelGlyph& customGlyph() {
    static const PixelGlyph g({
        "................",
        "...bbbbbbbbbb...",
        "..b..........b..",
        "..b..........b..",
        "..b....ll....b..",
        "..b....ll....b..",
        "..b..llllll..b..",
        "..b..llllll..b..",
        "..b....ll....b..",
        "..b....ll....b..",
        "..b..........b..",
        "..b..........b..",
        "...bbbbbbbbbb...",
        "................",
        "................",
        "................",
    });
    return g;
}

// There is no default label, so a compiler that checks enum switches can point out a group added
// without a glyph.
const PixelGlyph& groupGlyph(ModuleGroup::ID group) {
    switch (group) {
    case ModuleGroup::ID::agents: return agentsGlyph();
    case ModuleGroup::ID::keyboard: return keyboardGlyph();
    case ModuleGroup::ID::sound: return soundGlyph();
    case ModuleGroup::ID::power: return powerGlyph();
    case ModuleGroup::ID::time: return timeGlyph();
    case ModuleGroup::ID::awake: return awakeGlyph();
    case ModuleGroup::ID::sessions: return sessionsGlyph();
    case ModuleGroup::ID::security: return securityGlyph();
    case ModuleGroup::ID::triggers: return triggersGlyph();
    case ModuleGroup::ID::custom: return customGlyph();
    }
    // Reached for a value that matches no case; the function returns a reference and so needs some
    // glyph to hand back.
    return customGlyph();
}

}  // namespace ModuleArt
