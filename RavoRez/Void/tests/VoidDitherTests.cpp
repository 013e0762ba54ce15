/*
 * Checks the dithered edge painter and the sheet renderer against a 1512 x 982 screen with a notch
 * at its top centre. The edge tests turn a progress t into geometry, paint it into a pixel buffer,
 * then look at the returned band and the set of colours left in the buffer. The renderer tests
 * drive the state by jump or step and read it back directly, or compose a Frame and inspect or
 * draw that. Composing has to come before drawing, because draw takes the Frame as its input.
 */
#include "RavoRez/Void/VoidDither.h"
#include "RavoRez/Void/VoidSheetRenderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <set>
#include "QuillmoorDesign/tests/BundleFonts.h"
#include "QuillmoorDesign/tests/QtApp.h"

namespace {

const QSizeF screen(1512, 982);
// In y-up coordinates the notch ends at 950 + 32 = 982, the top of the screen. Its centre is x =
// 662 + 94 = 756, the value the later checks use.
const QRectF notch(662, 950, 188, 32);
// Order matters: the first entry is the sheet's own black, the rest are glow tones, and the tests
// read the two ends by position.
const std::vector<std::uint32_t> palette = {0xFF000000, 0xFF34150D, 0xFF522114, 0xFF80341F, 0xFFD65C34, 0xFFFF9A7D};

struct Painted {
    std::optional<VoidDitherBand> band;
    std::vector<std::uint32_t> pixels;
    int columns;
};

Painted paint(VoidDitherEdge& edge, double t, const std::vector<std::uint32_t>& pal = palette, int rows = 400) {
    const auto g = voidGeometry(t, screen, notch, 0);
    const int columns = int(std::ceil(screen.width() / edge.params.cell));
    // The fill value is in neither the palette nor the transparent 0, so a cell the painter leaves
    // unwritten shows up as an extra colour and fails the exact set comparisons.
    Painted p{std::nullopt, std::vector<std::uint32_t>(size_t(columns) * size_t(rows), 0xDEADBEEF), columns};
    p.band = edge.paint(g, pal, p.pixels.data(), p.pixels.size(), false, columns, rows, screen.width(), screen.height(), t);
    return p;
}

std::set<std::uint32_t> colours(const Painted& p) { return {p.pixels.begin(), p.pixels.end()}; }

TEST(VoidDither, InsideTheNotchBandTheEdgeIsHard) {
    VoidDitherEdge edge;
    const auto g = voidGeometry(0.03, screen, notch, 0);
    EXPECT_EQ(edge.effectiveDepth(g), 0);
    EXPECT_EQ(edge.effectiveGlowDepth(g), 0);
    const auto p = paint(edge, 0.03);
    ASSERT_TRUE(p.band);
    EXPECT_EQ(colours(p), (std::set<std::uint32_t>{0, palette[0]}));
    // Columns are 3 points wide. The one from 660 to 663 has its centre at 661.5, left of the
    // notch's 662; the next has its centre at 664.5, so the band starts at 663.
    EXPECT_EQ(p.band->minX, 663);  // the first column centred inside the sheet
    EXPECT_EQ(p.columns, 504);
}

TEST(VoidDither, TheGlowRidesInsideTheEdgeUntilItFadesOut) {
    VoidDitherEdge edge;
    const auto mid = paint(edge, 0.5);
    ASSERT_TRUE(mid.band);
    EXPECT_EQ(mid.band->minX, -2);
    EXPECT_EQ(mid.band->maxX, 1514);
    // The band starts on the body's last row, so the two overlap by one row and leave no gap.
    EXPECT_EQ(mid.band->firstRow, mid.band->bodyRows - 1);
    EXPECT_GE(colours(mid).size(), 5u);  // transparent, void and several glow tones
    const auto late = paint(edge, 0.95);
    EXPECT_EQ(colours(late), (std::set<std::uint32_t>{0, palette[0]}));
    // With a single palette entry there is no glow tone to pick, so even mid-pull only transparent
    // and black remain.
    const auto single = paint(edge, 0.5, {palette[0]});
    EXPECT_EQ(colours(single), (std::set<std::uint32_t>{0, palette[0]}));
}

TEST(VoidDither, MeasuringLeavesPixelsAloneAndNothingShowsWhenInvisible) {
    VoidDitherEdge edge;
    const auto g = voidGeometry(0.5, screen, notch, 0);
    std::vector<std::uint32_t> buffer(504 * 10, 7);
    const auto band = edge.paint(g, palette, buffer.data(), buffer.size(), true, 504, 10, 1512, 982, 0.5);
    ASSERT_TRUE(band);
    EXPECT_EQ(std::set<std::uint32_t>(buffer.begin(), buffer.end()), std::set<std::uint32_t>{7});
    EXPECT_EQ(edge.edgeY.size(), 504u);
    EXPECT_FALSE(std::isnan(edge.edgeY[0]));
    // The measured band must equal the painted one although the buffers differ, 10 rows against
    // 400.
    EXPECT_EQ(paint(edge, 0.5).band, band);
    EXPECT_FALSE(edge.paint(voidGeometry(0, screen, notch, 0), palette, nullptr, 0, false, 504, 0, 1512, 982, 0));
    EXPECT_FALSE(edge.paint(g, {}, nullptr, 0, false, 504, 0, 1512, 982, 0.5));
}

TEST(VoidDither, TheGlowHoldSetsTheRamp) {
    // The glow's lowest lit tone reaches further out of the sheet with no hold.
    auto lowestGlowRow = [](double hold) {
        // Gives the largest row index inside the band that holds the last palette colour, or -1
        // when no row does.
        VoidDitherEdge edge;
        edge.params.glowHold = hold;
        const auto p = paint(edge, 0.5);
        int lowest = -1;
        for (int k = 0; k < p.band->rowCount; ++k)
            for (int c = 0; c < p.columns; ++c)
                if (p.pixels[size_t(k) * size_t(p.columns) + size_t(c)] == palette.back()) lowest = std::max(lowest, k);
        return lowest;
    };
    EXPECT_GE(lowestGlowRow(1), lowestGlowRow(0));
}

TEST(VoidSheetRenderer, SmoothingFollowsTheTargetWithBoundedSteps) {
    VoidSheetRenderer r;
    r.tTarget = 1;
    // 23 steps of 0.01 s add up to 0.23 s, one time constant, which leaves the value at about
    // 0.632.
    for (int i = 0; i < 23; ++i) r.step(0.01);
    EXPECT_NEAR(r.tRender(), 1 - std::exp(-1.0), 0.01);
    VoidSheetRenderer gap;
    gap.tTarget = 1;
    gap.step(0.5);  // counted as 1/15 s
    EXPECT_NEAR(gap.tRender(), 1 - std::exp(-(1.0 / 15) / 0.23), 1e-9);
    VoidSheetRenderer first;
    first.tTarget = 1;
    first.step(std::nullopt);
    EXPECT_NEAR(first.tRender(), 1 - std::exp(-(1.0 / 60) / 0.23), 1e-9);

    VoidSheetRenderer back;
    back.jump(0.1, 0);
    back.tTarget = 0;
    // On the way back the time constant shrinks with the position: 0.001 is 0.1 cubed, giving
    // 0.065165 s here and the full 0.23 s at t = 1.
    EXPECT_NEAR(back.effectiveTau(), 0.065 + (0.23 - 0.065) * 0.001, 1e-9);
    back.jump(1, 0);
    back.tTarget = 0;
    EXPECT_NEAR(back.effectiveTau(), 0.23, 1e-12);
}

TEST(VoidSheetRenderer, ACancelFadesOutAndIdleIsReportedOncePerShowing) {
    VoidSheetRenderer r;
    int idles = 0;
    r.onIdle = [&] { ++idles; };
    r.jump(0.5, 0);
    r.cancelSmoothly(0.2);
    for (int i = 0; i < 6; ++i) r.step(1.0 / 60);  // half of 0.2 s
    EXPECT_NEAR(r.opacity(), 0.5, 1e-9);
    for (int i = 0; i < 120; ++i) r.step(1.0 / 60);
    EXPECT_EQ(r.opacity(), 0);
    EXPECT_FALSE(r.fading());
    EXPECT_EQ(idles, 1);
    // A fade of zero length has no duration to divide by. The opacity must still be exactly 0, and
    // a NaN would fail this comparison too.
    r.cancelSmoothly(0);
    r.step(1.0 / 60);
    EXPECT_EQ(r.opacity(), 0);
}

TEST(VoidSheetRenderer, TheMarkRidesUnderTheEdgeAndDissolvesWithTheGlow) {
    VoidSheetRenderer r;
    r.notch = notch;
    VoidSheetRenderer::Frame f;
    // The level runs from 64, fully shown, to 0. Since 0.86 lies halfway between 0.8 and 0.92, it
    // gives 32.
    struct Case {
        double t;
        bool shown;
        int level;
    };
    // Shallow sheets keep it out of the notch band; it is gone from 0.92.
    for (const Case c : {Case{0.05, false, 64}, Case{0.5, true, 64}, Case{0.8, true, 64}, Case{0.86, true, 32},
                         Case{0.95, false, 0}}) {
        SCOPED_TRACE(c.t);
        r.jump(c.t, 0);
        // The same Frame serves every case, so compose has to clear a mark left by the case
        // before, as at t = 0.95.
        r.compose(screen, f);
        EXPECT_EQ(f.mark.has_value(), c.shown);
        if (c.t > 0.1) {
            EXPECT_EQ(r.markFadeLevel(), c.level);
        }
        if (c.shown) {
            // On the band's cell grid, centred under the sheet.
            EXPECT_NEAR(std::fmod(f.mark->left(), 3.0), 0, 1e-9);
            EXPECT_NEAR(f.mark->center().x(), 756, 3);
            EXPECT_EQ(f.mark->height(), 66);
        }
    }
    struct Size {
        double height, cell;
        int imageHeight;
    };
    // At least 8 rows; a cell below 1 point counts as 1; 2 pixels a point.
    for (const Size s : {Size{10, 3, 8 * 6}, Size{10, 0.5, 10 * 2}}) {
        SCOPED_TRACE(s.cell);
        r.quillHeight = s.height;
        r.quillCell = s.cell;
        // The height and cell are plain fields, so the raster is rebuilt explicitly before the
        // next compose.
        r.rebuildMark();
        r.jump(0.5, 0);
        r.compose(screen, f);
        ASSERT_TRUE(f.mark);
        EXPECT_EQ(f.markImage.height(), s.imageHeight);
    }
}

// Frames of a close as the overlay shows them on the built-in display.
TEST(VoidSheetRenderer, RendersFramesOfAClose) {
    ensureQtApp();
    const auto dir = BundleFonts::screenshotDirectory();
    std::filesystem::create_directories(dir);
    VoidSheetRenderer r;
    r.notch = notch;
    r.showHUD = false;  // as the overlay shows it
    VoidSheetRenderer::Frame frame;
    for (double t : {0.03, 0.08, 0.3, 0.6, 0.9}) {
        SCOPED_TRACE(t);
        r.jump(t, 0.4);
        r.compose(screen, frame);
        QImage img(screen.toSize(), QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(0x3a, 0x6e, 0x8c));  // a desktop behind the sheet
        QPainter p(&img);
        r.draw(p, screen, frame);
        p.end();
        // The top centre is covered, the bottom left below the sheet is not.
        EXPECT_EQ(img.pixelColor(756, 2), QColor(0, 0, 0));
        if (t < 0.8) {
            EXPECT_NE(img.pixelColor(2, 979), QColor(0, 0, 0));
        }
        // Rounding matters because a product can land just below a whole number: 0.29 * 100 would
        // be cut to 28.
        const auto name = "void-sheet-t" + std::to_string(int(std::lround(t * 100))) + ".png";
        EXPECT_TRUE(img.save(QString::fromStdString((dir / name).string())));
    }
}

}  // namespace
