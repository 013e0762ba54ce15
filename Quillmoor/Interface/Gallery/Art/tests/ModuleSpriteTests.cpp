/*
 * Checks how ModuleSprite splits a letter glyph into cells, chooses the cells that light starts
 * from, and renders them under different lights. Most tests share one small sample glyph and
 * compare either whole images or single pixels with palette colours. Cells are indexed in row
 * order, and cell (x, y) is read at pixel (x + 4, y + 4), because the raster has a four-cell
 * margin.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleSprite.h"

#include <gtest/gtest.h>

namespace {

using L = ModuleSpriteLight;

// Packs red into the lowest byte and alpha into the highest, to match what quillPixels() gives.
// Alpha is made unsigned before its shift, because 255 shifted by 24 does not fit a signed int.
std::uint32_t px(const QImage& image, int x, int y) {
    QRgb c = image.pixel(x, y);
    return static_cast<std::uint32_t>(qRed(c)) | (qGreen(c) << 8) | (qBlue(c) << 16) | (static_cast<std::uint32_t>(qAlpha(c)) << 24);
}

// Sizes are compared first, so the loops read both images inside their bounds.
bool sameImage(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
        }
    }
    return true;
}

const PixelGlyph& sample() {
    static const PixelGlyph g({"..l..", ".bib.", "bbwbb", ".ddd."});
    return g;
}

}  // namespace

TEST(ModuleSprite, ParseTakesBrightLettersAsSourcesAndCentresOnThem) {
    auto cells = ModuleSprite::parse(sample());
    ASSERT_EQ(cells.size(), 12u);
    int sources = 0;
    for (const auto& c : cells) {
        if (c.isSource) ++sources;
    }
    EXPECT_EQ(sources, 2);  // the i at (2, 1) and the w at (2, 2); l is not a source here
    // Source centre (2, 1.5), from cell indices; distances from cell centres.
    for (const auto& c : cells) {
        if (c.x == 2 && c.y == 3) {
            EXPECT_DOUBLE_EQ(c.distance, std::hypot(0.5, 2.0));
        }
    }
}

TEST(ModuleSprite, WithoutBrightLettersTheLightCellsAreSources) {
    auto cells = ModuleSprite::parse(PixelGlyph({"bl", "bb"}));
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_TRUE(cells[1].isSource);
    EXPECT_FALSE(cells[0].isSource);
}

TEST(ModuleSprite, WithoutSourcesTheCentreIsTheMiddleAndTurnOnOneIsDark) {
    PixelGlyph plain({"bbbb", "bddb", "bbbb", "bbbb"});
    auto cells = ModuleSprite::parse(plain);
    for (const auto& c : cells) EXPECT_FALSE(c.isSource);
    // The glyph is 4 by 4, so its middle is (2, 2), and the first cell is measured from its own
    // centre, (0.5, 0.5).
    EXPECT_DOUBLE_EQ(cells[0].distance, std::hypot(0.5 - 2, 0.5 - 2));
    EXPECT_TRUE(sameImage(ModuleSprite::render(plain, L::turnOn(1, false)), ModuleSprite::render(plain, L::off())));
}

TEST(ModuleSprite, ThresholdCountsOnlyNonSourceCells) {
    // Only the b counts here, at hypot(1.5, 0.5) from the w. Shares 0.3 and 1.0 both come to that
    // one cell, share 0 gives -1, below any distance, and a glyph of sources alone gives 0.
    auto one = ModuleSprite::parse(PixelGlyph({"wb"}));
    EXPECT_DOUBLE_EQ(ModuleSprite::threshold(one, 0.3), one[1].distance);
    EXPECT_DOUBLE_EQ(ModuleSprite::threshold(one, 1.0), one[1].distance);
    EXPECT_DOUBLE_EQ(ModuleSprite::threshold(one, 0.0), -1.0);
    EXPECT_DOUBLE_EQ(ModuleSprite::threshold(ModuleSprite::parse(PixelGlyph({"w"})), 0.5), 0.0);
}

TEST(ModuleSprite, RendersAPaddedRasterOnePixelPerCell) {
    // 32 cells and a margin of 4 on both sides make 40 pixels. So (3, 3) is still margin, (4, 4)
    // is the first cell, and the margin begins again at 36 = 4 + 32.
    PixelGlyph big(std::vector<std::string>(32, std::string(32, 'b')));
    QImage image = ModuleSprite::render(big, L::on());
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
    EXPECT_EQ(px(image, 4, 4), Quill::Color::blue.quillPixels());
    EXPECT_EQ(qAlpha(image.pixel(36, 36)), 0);
    QImage empty = ModuleSprite::render(PixelGlyph({"...", "..."}), L::on());
    EXPECT_EQ(empty.size(), QSize(11, 10));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 11; ++x) EXPECT_EQ(qAlpha(empty.pixel(x, y)), 0);
    }
}

TEST(ModuleSprite, LightsThatShowTheSameCellsRenderTheSame) {
    const auto& g = sample();
    EXPECT_TRUE(sameImage(ModuleSprite::render(g, L::turnOn(0, false)), ModuleSprite::render(g, L::off())));
    EXPECT_TRUE(sameImage(ModuleSprite::render(g, L::turnOn(-3, true)), ModuleSprite::render(g, L::off())));
    // Step 7 already shows the full light and step 99 stays there. The light's text names the case
    // that failed.
    for (auto light : {L::turnOn(7, false), L::turnOn(99, false), L::glint(0), L::glint(4)}) {
        EXPECT_TRUE(sameImage(ModuleSprite::render(g, light), ModuleSprite::render(g, L::on()))) << light.text();
    }
    EXPECT_TRUE(sameImage(ModuleSprite::render(g, L::turnOn(7, true)), ModuleSprite::render(g, L::needsAccess())));
    EXPECT_FALSE(sameImage(ModuleSprite::render(g, L::on()), ModuleSprite::render(g, L::off())));
}

TEST(ModuleSprite, TurnOffThreeDiffersFromFourOnlyInBlueSources) {
    const auto& g = sample();
    QImage three = ModuleSprite::render(g, L::turnOff(3)), four = ModuleSprite::render(g, L::turnOff(4));
    for (const auto& c : ModuleSprite::parse(g)) {
        if (c.isSource) {
            EXPECT_EQ(px(three, c.x + 4, c.y + 4), Quill::Color::blue.quillPixels());
            EXPECT_NE(px(four, c.x + 4, c.y + 4), Quill::Color::blue.quillPixels());
        } else {
            EXPECT_EQ(three.pixel(c.x + 4, c.y + 4), four.pixel(c.x + 4, c.y + 4));
        }
    }
}

TEST(ModuleSprite, DarkColoursAreDimmedVersionsOfTheDarkerLetter) {
    auto cells = ModuleSprite::parse(PixelGlyph({"wl"}));
    // w is a source: dark from dusk; l darkens to b.
    EXPECT_LT(cells[0].off.blue(), Quill::Color::dusk.blue());
    EXPECT_LT(cells[1].off.blue(), Quill::Color::blue.blue());
    EXPECT_NEAR(std::max({cells[1].off.red(), cells[1].off.green(), cells[1].off.blue()}),
                Quill::Color::blue.blue() * 0.82, 1e-9);
}

TEST(ModuleSprite, CacheKeepsLightsAndGlyphsApart) {
    const auto& g = sample();
    QImage a = ModuleSprite::image(g, L::turnOn(6, false));
    QImage b = ModuleSprite::image(g, L::turnOn(6, true));
    EXPECT_FALSE(sameImage(a, b));
    EXPECT_NE(L::turnOn(6, false).text(), L::turnOn(6, true).text());
    // QImages share a cacheKey() when they refer to the same data, so equal keys show that the
    // second call returned the stored image and not an equal new rendering.
    EXPECT_EQ(ModuleSprite::image(g, L::turnOn(6, false)).cacheKey(), a.cacheKey());
    // Distinct glyphs never share an entry, whatever their hash.
    PixelGlyph other({"..l..", ".bib.", "bbwbb", ".dd.."});
    EXPECT_FALSE(sameImage(ModuleSprite::image(other, L::on()), ModuleSprite::image(g, L::on())));
}

TEST(ModuleSprite, FrameImageDrawsSquaresOfTheCellSize) {
    // Index 1 is column 1 of row 0, so at 3 pixels a cell it covers x 3 to 5 and y 0 to 2, while
    // (3, 3) already belongs to index 3.
    std::vector<std::uint32_t> pixels = {0, Quill::Color::ice.quillPixels(), 0, 0};
    QImage image = ModuleSprite::frameImage(pixels, 2, 2, 3);
    ASSERT_EQ(image.size(), QSize(6, 6));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(px(image, 3, 0), Quill::Color::ice.quillPixels());
    EXPECT_EQ(px(image, 5, 2), Quill::Color::ice.quillPixels());
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
}
