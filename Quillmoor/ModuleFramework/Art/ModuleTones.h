#pragma once
// The tone letters all module art is written in: n u d b s l i w, dark to
// bright, each with a ramp level, a colour and the darker letter the generic
// off look uses ("." is an empty cell); and the group glyphs (16 × 16).
// Every module's icon and scenes draw with these, so they sit with the module
// framework, below the modules and the gallery.

#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ModuleArt {

struct Tone {
    char letter;
    int level;  // 1 … 8, the solid ramp's steps
    QuillColor color;
    char darker;
};

// The eight tones in order n u d b s l i w.
const std::vector<Tone>& tones();
// The tone of a one-letter text; none for any other text.
const Tone* tone(const std::string& letter);
// n → night, u → dusk: the letters a sprite colours before the shared map.
const std::map<std::string, QuillColor>& spriteTones();
// Letter to level as floating-point values 1.0 … 8.0.
const std::map<std::string, float>& toneLevels();
// A letter's sprite colour: sprite tones, then the shared glyph colours.
std::optional<QuillColor> spriteColor(const std::string& letter);

// The ten group glyphs.
const PixelGlyph& agentsGlyph();
const PixelGlyph& keyboardGlyph();
const PixelGlyph& soundGlyph();
const PixelGlyph& powerGlyph();
const PixelGlyph& timeGlyph();
const PixelGlyph& awakeGlyph();
const PixelGlyph& sessionsGlyph();
const PixelGlyph& securityGlyph();
const PixelGlyph& triggersGlyph();
const PixelGlyph& customGlyph();
const PixelGlyph& groupGlyph(ModuleGroup::ID group);

}  // namespace ModuleArt
