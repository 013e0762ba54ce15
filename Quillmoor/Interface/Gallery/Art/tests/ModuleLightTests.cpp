/*
 * Tests the designed lighting from its geometry up to the cached images. ModuleLightField supplies
 * the cells, sources and distances of a picture, ModuleLightRaster turns light parameters into
 * levels and pixels, and the ModuleSprite functions wrap the result as frames and images. Many
 * tests compare whole frames or run over all module ids, so a change to one design can fail
 * several of them. The image cache and the contrast override outlive a single test, which is why
 * the override is undone by a destructor.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/SolidRamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using L = ModuleSpriteLight;

std::vector<std::uint32_t> pixelsOf(const QImage& image) {
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < rgba.height(); ++y) {
        // Copies one scan line at a time, since each is reached through its own pointer; a pixel
        // is four bytes in this format.
        const auto* line = reinterpret_cast<const std::uint32_t*>(rgba.constScanLine(y));
        out.insert(out.end(), line, line + rgba.width());
    }
    return out;
}

// Cell size 1, and the packed pixels rather than the image, so equality means equal in every cell.
std::vector<std::uint32_t> framePixels(const std::string& id, L light, bool ic = false) {
    return ModuleSprite::artFrame(id, light, ic, 1).pixels;
}

// Forces the increased contrast setting for one scope. Leaving the scope clears the override even
// when an ASSERT returns early, so later tests do not inherit it.
struct ContrastOverride {
    explicit ContrastOverride(bool on) {
        QuillAccessibility::Options o;
        o.increaseContrast = on;
        QuillAccessibility::shared().setOverride(o);
    }
    ~ContrastOverride() { QuillAccessibility::shared().setOverride(std::nullopt); }
};

}  // namespace

TEST(ModuleLightField, CapsLockMovesDownTwoRowsWithAOneCellShadowAndSixSources) {
    const auto& design = *ModuleArt::lightDesign("capsLock");
    auto prepared = ModuleLightField::prepare(ModuleArt::glyph("capsLock")->rows(), design.shadowY);
    EXPECT_EQ(prepared.dy, 2);
    // The shadow is one cell per column, n at both ends.
    int leftmost = 99, rightmost = -1;
    for (int x = 0; x < 32; ++x) {
        int count = 0;
        // Looks only from row 25 down, where a u or n is counted as shadow.
        for (int y = 25; y < 32; ++y) {
            char c = prepared.grid[y][x];
            if (c == 'u' || c == 'n') {
                ++count;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
        EXPECT_LE(count, 1) << "column " << x;
    }
    EXPECT_EQ(leftmost, 6);
    EXPECT_EQ(rightmost, 28);
    EXPECT_EQ(prepared.grid[25][6], 'n');
    EXPECT_EQ(prepared.grid[26][28], 'n');
    // Column 7 may hold its shadow cell in either row, because the shadow steps down from row 25
    // at the left end to row 26 at the right.
    EXPECT_EQ(prepared.grid[25][7] == 'u' || prepared.grid[26][7] == 'u', true);

    const ModuleLightField* f = ModuleLightField::field("capsLock");
    ASSERT_NE(f, nullptr);
    // The field is the 32-cell picture plus a margin of 4 on each side.
    EXPECT_EQ(f->w, 40);
    EXPECT_EQ(f->h, 40);
    EXPECT_EQ(f->dy, 2);
    EXPECT_EQ(std::count(f->src.begin(), f->src.end(), true), 6);
    EXPECT_TRUE(f->rowSplit);
    EXPECT_EQ(f->fronts.size(), 6u);
    // Successive fronts lie at least 1.2 apart; the tiny allowance absorbs rounding in the sum.
    for (size_t i = 1; i < f->fronts.size(); ++i) EXPECT_GE(f->fronts[i], f->fronts[i - 1] + 1.2 - 1e-9);
    // The access look lights every source and the picture's rows 0 to 8, nothing below.
    for (int r = 0; r < f->h; ++r) {
        for (int c = 0; c < f->w; ++c) {
            size_t i = static_cast<size_t>(r) * f->w + c;
            if (!f->body[i]) {
                EXPECT_FALSE(f->amask[i]);
                continue;
            }
            // Takes off the margin and the downward shift to get the picture's own row: field row
            // 14 is 14 - 4 - 2 = 8, the last one lit.
            int pictureRow = r - 4 - f->dy;
            EXPECT_EQ(f->amask[i], f->src[i] || pictureRow <= 8) << c << "," << r;
        }
    }
    // The sparkle at the top left is decoration.
    EXPECT_FALSE(f->body[static_cast<size_t>(4 + 2 + 1) * 40 + 4 + 2]);
}

// The field finds the nearest source by squared distance: the distances must
// be those of the least hypot over every source, to the bit.
TEST(ModuleLightField, EachDistanceIsTheLeastOverEverySource) {
    for (const auto& id : ModuleArt::moduleIDs()) {
        const ModuleLightField* f = ModuleLightField::field(id);
        ASSERT_NE(f, nullptr) << id;
        // Collected as (column, row), the order in which the distance loop unpacks them.
        std::vector<std::pair<int, int>> sources;
        for (int r = 0; r < f->h; ++r)
            for (int c = 0; c < f->w; ++c)
                if (f->src[static_cast<size_t>(r) * f->w + c]) sources.emplace_back(c, r);
        int wrong = 0;
        for (int r = 0; r < f->h; ++r) {
            for (int c = 0; c < f->w; ++c) {
                double best = 1e9;
                for (const auto& [sx, sy] : sources) best = std::min(best, std::hypot(double(c - sx), double(r - sy)));
                // Compared exactly and as float, the type the field stores; a tolerance would hide
                // a wrong choice of nearest source.
                if (f->dist[static_cast<size_t>(r) * f->w + c] != static_cast<float>(best)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << id;
    }
}

TEST(ModuleLightField, SampleRoundsIntoTheArray) {
    std::vector<float> v{1, 2, 3, 4, 5};
    EXPECT_DOUBLE_EQ(ModuleLightField::sample(v, 0.42), 3);  // round(1.68) = 2
    // Positions outside 0 to 1 take the first or last element.
    EXPECT_DOUBLE_EQ(ModuleLightField::sample(v, -1), 1);
    EXPECT_DOUBLE_EQ(ModuleLightField::sample(v, 7), 5);
}

TEST(ModuleLightField, EveryDesignedPictureHasSourcesAndSomethingThatChanges) {
    for (const auto& id : ModuleArt::moduleIDs()) {
        const ModuleLightField* f = ModuleLightField::field(id);
        ASSERT_NE(f, nullptr) << id;
        // Guards the tests that loop over sources or changing cells, which would prove nothing
        // about a picture without them.
        EXPECT_GT(std::count(f->src.begin(), f->src.end(), true), 0) << id;
        EXPECT_GT(f->travel.size(), 5u) << id;
        EXPECT_NE(framePixels(id, L::off()), framePixels(id, L::on())) << id;
        // Access must be distinguishable from on, or a module that lacks access would look fully
        // lit.
        EXPECT_NE(framePixels(id, L::needsAccess()), framePixels(id, L::on())) << id;
    }
    EXPECT_EQ(ModuleLightField::field("fanBoost"), nullptr);
}

// An animation's last frame is replaced by the resting image, so any difference between them would
// show as a jump. Step 0 of turning on must equal off, and step 7 must equal on, or the access
// look when access is set.
TEST(ModuleLightSequences, EndFramesMatchTheRestingLooks) {
    for (const auto& id : ModuleArt::moduleIDs()) {
        EXPECT_EQ(framePixels(id, L::turnOn(0, false)), framePixels(id, L::off())) << id;
        EXPECT_EQ(framePixels(id, L::turnOn(7, false)), framePixels(id, L::on())) << id;
        EXPECT_EQ(framePixels(id, L::turnOn(7, true)), framePixels(id, L::needsAccess())) << id;
        EXPECT_EQ(framePixels(id, L::turnOff(4)), framePixels(id, L::off())) << id;
    }
}

TEST(ModuleLightSequences, StepsOutsideTheSequenceTakeItsEnds) {
    // Steps past the end repeat the last frame and negative ones the first, so a caller may
    // overrun the sequence without checking.
    EXPECT_EQ(framePixels("keepAwake", L::turnOn(12, false)), framePixels("keepAwake", L::turnOn(7, false)));
    EXPECT_EQ(framePixels("keepAwake", L::turnOff(9)), framePixels("keepAwake", L::turnOff(4)));
    EXPECT_EQ(framePixels("keepAwake", L::glint(-1)), framePixels("keepAwake", L::glint(0)));
    EXPECT_EQ(ModuleSprite::artFrame("keepAwake", L::turnOn(0, false), false, 1).dropCells, 1);
    EXPECT_EQ(ModuleSprite::artFrame("keepAwake", L::turnOn(1, false), false, 1).dropCells, 0);
    EXPECT_EQ(ModuleSprite::turnOffFrames("bagCheck", false, 2).size(), 5u);
    // The 40-cell field at a cell size of 2 gives 80 pixels each way.
    EXPECT_EQ(ModuleSprite::turnOffFrames("bagCheck", false, 2)[0].image.size(), QSize(80, 80));
}

TEST(ModuleLightSequences, GlintBrightensOneDiagonalBandByOneLevel) {
    const std::string id = "capsLock";
    // The on raster is the baseline; each glint step is compared with it cell by cell.
    auto onPx = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::on(), false));
    // Steps 0 and 5 are the ends of the glint, where the band is not drawn and the levels equal
    // on.
    for (int k : {0, 5}) {
        auto r = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::glint(k), false));
        EXPECT_EQ(r.levels, onPx.levels) << k;
    }
    for (int k = 1; k <= 4; ++k) {
        auto r = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::glint(k), false));
        // The band's centre along the diagonal, measured as the mean of picture column and row.
        // For k = 1 it is 5.2, so cells whose column and row add up to 9 to 12 are in the band.
        const double at = k * 7.2 - 2.0;
        int brighter = 0;
        for (int row = 0; row < r.h; ++row) {
            for (int col = 0; col < r.w; ++col) {
                size_t i = static_cast<size_t>(row) * r.w + col;
                if (!r.body[i]) continue;
                const bool onBand = std::fabs(((col - 4) + (row - 4)) / 2.0 - at) < 1;
                // Cells below level 3 stay as they are even inside the band, which keeps the dark
                // parts of the picture from flashing.
                if (onBand && onPx.levels[i] >= 3) {
                    // One whole level up from the floor, at most 8: 5.4 becomes 6, and 8 stays 8.
                    EXPECT_FLOAT_EQ(r.levels[i], std::min(std::floor(onPx.levels[i]) + 1.0f, 8.0f));
                    ++brighter;
                } else {
                    EXPECT_FLOAT_EQ(r.levels[i], onPx.levels[i]);
                }
            }
        }
        // Without this, a band that missed the picture would pass as unchanged.
        EXPECT_GT(brighter, 0) << k;
    }
}

TEST(ModuleLightSequences, RemovedCellsStayAbsentAtHalfLightOrLess) {
    // Bag Check's handle is removed when dark; Finish Work's sparkles too.
    const std::string id = "bagCheck";
    const ModuleLightField* f = ModuleLightField::field(id);
    ASSERT_NE(f, nullptr);
    auto off = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::off(), false));
    auto half = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::turnOff(3), false));
    auto on = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::on(), false));
    int removed = 0;
    for (size_t i = 0; i < f->unlit.size(); ++i) {
        // A negative unlit value marks a cell that disappears in the dark; body cells with other
        // values are not the concern here.
        if (!f->body[i] || f->unlit[i] >= 0) continue;
        ++removed;
        // A negative level means that the cell is not drawn at all, which differs from level 1,
        // the darkest tone.
        EXPECT_LT(off.levels[i], 0);
        EXPECT_LT(half.levels[i], 0);
        EXPECT_GE(on.levels[i], 1);
    }
    // Makes sure the loop met at least one such cell.
    EXPECT_GT(removed, 0);
}

TEST(ModuleLightSequences, IncreaseContrastDropsSpillAndDitherAndKeysApart) {
    // Agent Status's active row reaches the panel's edge, so glow spills there.
    const std::string id = "agentStatus";
    const ModuleLightField* f = ModuleLightField::field(id);
    auto onRaster = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, L::on(), true));
    // One raster turned into pixels twice, so the two results differ only through the flag.
    auto plain = onRaster.pixels(false);
    auto contrast = onRaster.pixels(true);
    int spill = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        // Only cells outside the body can hold spill; the body itself may differ between the two.
        if (f->body[i]) continue;
        if (plain[i]) ++spill;
        EXPECT_EQ(contrast[i], 0u);
    }
    // Proves that there was glow to drop, so the zeros above mean something.
    EXPECT_GT(spill, 0);
    EXPECT_FALSE(ModuleSprite::lightParams(id, L::turnOn(3, false), true).dither);
    EXPECT_TRUE(ModuleSprite::lightParams(id, L::turnOn(3, false), false).dither);

    auto& cache = ModuleSprite::imageCache();
    {
        // The braces end the override before the next artImage call, which has to be made under
        // the normal setting.
        ContrastOverride on(true);
        // The image is ignored; the call is made for the cache entry it leaves behind.
        ModuleSprite::artImage(id, L::on());
    }
    EXPECT_TRUE(cache.count("art|agentStatus|on|true"));
    ModuleSprite::artImage(id, L::on());
    // Contrast is part of the key, so a change of the setting cannot bring back an image made
    // under the other one.
    EXPECT_TRUE(cache.count("art|agentStatus|on|false"));
}

TEST(ModuleLightSequences, AnIdWithoutArtRendersTransparent) {
    QImage image = ModuleSprite::artImage("fanBoost", L::on());
    // The size is that of a real picture, so a layout does not shift when art is absent.
    ASSERT_EQ(image.size(), QSize(40, 40));
    for (auto p : pixelsOf(image)) EXPECT_EQ(p, 0u);
}

TEST(ModuleLightSequences, SpriteImageChoosesArtThenMatchingIconThenTheIcon) {
    const PixelGlyph& caps = *ModuleArt::glyph("capsLock");
    // Equal cache keys mean that both calls returned the same shared image, a stricter test than
    // equal pixels. It depends on both going through the image cache.
    EXPECT_EQ(ModuleSprite::spriteImage("capsLock", PixelGlyph(), L::on()).cacheKey(),
              ModuleSprite::artImage("capsLock", L::on()).cacheKey());
    // The id is unknown here, but the icon equals a built-in picture and therefore gets that
    // picture's designed light.
    EXPECT_EQ(ModuleSprite::spriteImage("custom.mine", caps, L::on()).cacheKey(),
              ModuleSprite::artImage("capsLock", L::on()).cacheKey());
    PixelGlyph own({"wl", "bb"});
    // Neither the id nor the icon matches, so the generic renderer draws the icon itself.
    EXPECT_EQ(ModuleSprite::spriteImage("custom.mine", own, L::on()).cacheKey(), ModuleSprite::image(own, L::on()).cacheKey());
}

TEST(ModuleLightSequences, TurnOnSweepsOutwardFrameByFrame) {
    for (const auto& id : ModuleArt::moduleIDs()) {
        auto litCount = [&](L light) {
            // Increased contrast is on to keep dither out of the sweep, so the count follows the
            // moving front alone.
            auto r = ModuleLightRaster::render(id, ModuleSprite::lightParams(id, light, true));
            int n = 0;
            // A body cell counts as lit from a weight of one half.
            for (size_t i = 0; i < r.weight.size(); ++i) n += (r.body[i] && r.weight[i] >= 0.5f) ? 1 : 0;
            return n;
        };
        int previous = -1;
        for (int k = 1; k <= 7; ++k) {
            int n = litCount(L::turnOn(k, false));
            // Equal counts are allowed, since a frame may add no cell; what must not happen is a
            // cell count that falls while turning on.
            EXPECT_GE(n, previous) << id << " frame " << k;
            previous = n;
        }
    }
}
