#pragma once
// The lookup of the built-in module pictures (32 × 32) that the gallery
// lights, which each module's folder gives with its descriptor; the group
// glyphs (16 × 16); and the tone letters all module art is written in: n u d b s l i w, dark to
// bright, each with a ramp level, a colour and the darker letter the generic
// off look uses. "." is an empty cell.
//
// Pictures follow conventions the light designs rely on: the lowest content
// row sits near row 29, a dithered u/n shadow lies under the object, small
// l-i-w-i-l sparkles float beside it as decoration, and the brightest letters
// (w, i) mark where the object's light comes from.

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

// The picture a built-in module gives the gallery (exact id), or nothing.
const PixelGlyph* glyph(const std::string& moduleID);
// The first module, in catalog order, whose picture equals the glyph.
std::optional<std::string> moduleID(const PixelGlyph& glyph);
// The ids of the modules that give one, in catalog order.
const std::vector<std::string>& moduleIDs();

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
