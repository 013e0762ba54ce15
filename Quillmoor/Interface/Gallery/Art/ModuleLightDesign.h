#pragma once
// The light of the built-in module pictures: from a module's light design and
// its picture a light field is computed once, and every light state becomes a
// raster of tone levels and then a 40 × 40 sprite image, cached.

#include "Quillmoor/Interface/Gallery/Art/ModuleSprite.h"
#include "Quillmoor/ModuleFramework/Art/ModuleLightDesign.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ModuleLightField {
    int w = 0, h = 0;
    std::vector<float> unlit, lit, dist;
    std::vector<bool> src, body, rim, amask;
    std::optional<std::pair<double, double>> spill;
    std::vector<float> travel;
    std::vector<double> fronts;
    double accessFront = 0;
    bool rowSplit = false;
    int dy = 0;

    // Built once per id; none without a design or a picture.
    static const ModuleLightField* field(const std::string& id);

    struct Prepared {
        std::vector<std::vector<char>> grid;
        int dy = 0;
    };
    // The letter grid with the shadow redrawn as a one-cell line, and how far
    // the picture moves down to sit on row 29.
    static Prepared prepare(const std::vector<std::string>& rows, std::optional<int> shadowY);
    static ModuleLightField build(const std::vector<std::string>& rows, const ModuleLightDesign& design);
    // The element at round(fraction × (count − 1)), limited to the array.
    static double sample(const std::vector<float>& values, double fraction);
};

struct ModuleLightParams {
    double on = 0;
    double front = 0;
    bool uniform = false;
    std::optional<double> cap;
    bool accessOnly = false;
    double spillScale = 0;
    double glintAt = 0;
    bool noGlint = false;
    bool noSpill = false;
    bool sourcesOnly = false;
    bool sourcesHalf = false;
    bool accessState = false;
    bool dither = false;
};

struct ModuleLightRaster {
    int w = 0, h = 0;
    std::vector<float> levels;
    std::vector<bool> body;
    std::vector<float> weight;

    static ModuleLightRaster render(const std::string& id, const ModuleLightParams& params);
    std::vector<std::uint32_t> pixels(bool increaseContrast) const;
};

namespace ModuleSprite {

// The raster parameters of one light (its frame clamped to the sequence).
ModuleLightParams lightParams(const std::string& id, const ModuleSpriteLight& light, bool increaseContrast);
// One frame of a designed sprite, its image at `cell` points per cell.
ModuleSpriteFrame artFrame(const std::string& id, const ModuleSpriteLight& light, bool increaseContrast, double cell);
// The five turn-off frames.
std::vector<ModuleSpriteFrame> turnOffFrames(const std::string& id, bool increaseContrast, double cell);
// The sprite of a built-in picture, one pixel per cell, cached per id, light and contrast.
QImage artImage(const std::string& id, const ModuleSpriteLight& light);
// The sprite any module shows: its built-in art, art its icon matches, or its lit icon.
QImage spriteImage(const std::string& id, const PixelGlyph& icon, const ModuleSpriteLight& light);

}  // namespace ModuleSprite
