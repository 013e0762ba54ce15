#pragma once
// The light states of a module sprite and the generic sprite renderer, which
// lights any glyph (a user module's icon, say) from its brightest letters
// outwards. Built-in pictures are lit through their light designs instead
// (ModuleLightDesign.h); both share one image cache.

#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"
#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/PixelGlyph.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// The light state of a sprite; the step of the animated cases counts from 0.
struct ModuleSpriteLight {
    enum class Kind { off = 0, on = 1, access = 2, turnOn = 3, turnOff = 4, glint = 5 };
    Kind kind = Kind::off;
    int step = 0;
    bool access = false;  // turnOn only: animates into the needs-access look

    static ModuleSpriteLight off() { return {Kind::off}; }
    static ModuleSpriteLight on() { return {Kind::on}; }
    static ModuleSpriteLight needsAccess() { return {Kind::access}; }
    static ModuleSpriteLight turnOn(int step, bool access) { return {Kind::turnOn, step, access}; }
    static ModuleSpriteLight turnOff(int step) { return {Kind::turnOff, step}; }
    static ModuleSpriteLight glint(int step) { return {Kind::glint, step}; }

    // "off", "turnOn(3, access: false)", "glint(2)" …; distinct for distinct lights.
    std::string text() const;
    bool operator==(const ModuleSpriteLight&) const = default;
};

// One rendered frame of a designed sprite.
struct ModuleSpriteFrame {
    QImage image;                       // each cell a square of the requested size
    std::vector<std::uint32_t> pixels;  // packed, row-major
    int dropCells = 0;                  // 1 for the first frame of a turn-on
};

namespace ModuleSprite {

struct Cell {
    int x = 0;
    int y = 0;
    QuillColor on;
    QuillColor off;
    bool isSource = false;
    double distance = 0;  // from the source centre, in cells
};

// The lit cells, row by row, left to right; empty cells left out.
std::vector<Cell> parse(const PixelGlyph& glyph);
// The distance within which `fraction` of the non-source cells lie; 0 with
// none of them, -1 for a fraction of 0 or less.
double threshold(const std::vector<Cell>& cells, double fraction);
// The generic sprite: (width + 8) × (height + 8) pixels, one per cell.
QImage render(const PixelGlyph& glyph, const ModuleSpriteLight& light);
// The same, rendered once per glyph and light.
QImage image(const PixelGlyph& glyph, const ModuleSpriteLight& light);

// The image cache both renderers share; entries are never removed.
std::map<std::string, QImage>& imageCache();
// Packed pixels drawn as squares of `cell` points (zero pixels skipped).
QImage frameImage(const std::vector<std::uint32_t>& pixels, int width, int height, double cell);
// A 1 × 1 transparent image, for rasters that cannot become an image.
QImage transparentImage();

}  // namespace ModuleSprite
