// The sheet's vector edge styles, its outline mark, the debug text and the
// demonstration sweep, and what makes the view compose a frame again.

#include "RavoRez/Void/VoidSheetRenderer.h"
#include "RavoRez/Void/VoidSheetView.h"

#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include "QuillmoorDesign/tests/BundleFonts.h"

namespace {

const QSizeF screen(1512, 982);
const QRectF notch(662, 950, 188, 32);

// Draws a composed frame over a plain non-black background, so that black pixels can only come
// from what the renderer drew.
QImage render(VoidSheetRenderer& r, const VoidSheetRenderer::Frame& f) {
    QImage img(screen.toSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x3a, 0x6e, 0x8c));
    QPainter p(&img);
    r.draw(p, screen, f);
    return img;
}

// Takes y counted upwards, as the geometry does, and flips it to the image's rows: 0 is the bottom
// row 981, and 600 is row 381.
bool black(const QImage& img, int x, int yUp) { return img.pixelColor(x, int(screen.height()) - 1 - yUp) == QColor(0, 0, 0); }

TEST(VoidSheetStyles, BothVectorRenderersCoverWhatTheOutlineEncloses) {
    ensureQtApp();
    for (const auto renderer : {VoidRenderer::unified, VoidRenderer::split}) {
        SCOPED_TRACE(renderer == VoidRenderer::unified ? "unified" : "split");
        VoidSheetRenderer r;
        r.notch = notch;
        // Text and mark are switched off so that the sheet alone decides which pixels are black.
        r.showHUD = false;
        r.setShowsQuill(false);
        r.setEdgeStyle(VoidEdgeStyle::vector);
        r.setRenderer(renderer);
        VoidSheetRenderer::Frame f;
        r.jump(0.5, 0);
        r.compose(screen, f);
        EXPECT_FALSE(f.body);
        EXPECT_FALSE(f.bandVisible);
        // The two renderers fill different parts of the Frame: unified one closed shape, split a
        // bulk rectangle and a cap. Neither may leave the other's part set.
        EXPECT_EQ(f.shape.has_value(), renderer == VoidRenderer::unified);
        EXPECT_EQ(f.cap.has_value(), renderer == VoidRenderer::split);
        const QImage img = render(r, f);
        // edgeY 174.26, bow 9.5, radius 28: the middle sags to 164.76, the
        // corners curl up from the edge.
        for (int x : {0, 300, 756, 1200, 1511}) EXPECT_TRUE(black(img, x, 600)) << x;
        // The two probes at x = 756 straddle the lowest point, 164.76, so they catch an edge off
        // by only a few points.
        EXPECT_TRUE(black(img, 756, 167));
        EXPECT_FALSE(black(img, 756, 162));
        EXPECT_FALSE(black(img, 1, 180));   // inside the rounded corner
        EXPECT_TRUE(black(img, 100, 176));
        EXPECT_FALSE(black(img, 756, 100));
    }
}

TEST(VoidSheetStyles, TheSplitBodyOverlapsItsCapWhichFollowsTheQuarterPointBow) {
    VoidSheetRenderer r;
    r.notch = notch;
    r.setEdgeStyle(VoidEdgeStyle::vector);
    r.setRenderer(VoidRenderer::split);
    VoidSheetRenderer::Frame f;
    r.jump(0.5, 0);
    r.compose(screen, f);
    ASSERT_TRUE(f.bulk && f.cap);
    // The sheet touches both sides: the body reaches 2 points beyond them
    // and one point into the cap.
    EXPECT_DOUBLE_EQ(f.bulk->left(), -2);
    EXPECT_DOUBLE_EQ(f.bulk->width(), 1516);
    EXPECT_NEAR(f.bulk->top(), 174.26 + 28 - 1, 0.01);
    // The rectangle is y-up, so top() is its lower side and adding the height reaches the top of
    // the screen.
    EXPECT_NEAR(f.bulk->top() + f.bulk->height(), 982, 1e-9);
    // Cap 80 + 28 tall, its y = 80 on the edge.
    EXPECT_EQ(f.capSize, QSizeF(1512, 108));
    // The cap has its own coordinates, 108 points tall, so its centre is 54 above its lowest line.
    // The edge at local y = 80 leaves room for the largest bow of 80, and the centre comes to
    // 174.26 - 26 = 148.26.
    EXPECT_NEAR(f.capCenter.y() - 54 + 80, 174.26, 0.01);
    EXPECT_NEAR(f.cap->boundingRect().top(), 80 - 9.5, 0.01);

    // Bows within a quarter point give the same cap; a larger step rebuilds it.
    struct Case {
        double velocity;
        bool same;
    };
    // A copy is needed, since the next compose writes into the same Frame.
    const QPainterPath first = *f.cap;
    // bow = b x (22 + |v| x 260) with b = 0.43 at t = 0.5.
    for (const Case c : {Case{0.0008, true}, Case{0.003, false}}) {
        SCOPED_TRACE(c.velocity);
        r.jump(0.5, c.velocity);
        r.compose(screen, f);
        EXPECT_EQ(*f.cap == first, c.same);
    }
    // Nothing to draw: no body, no cap.
    r.jump(0, 0);
    r.compose(screen, f);
    // The Frame still held both parts from the case before, so compose has to reset them when the
    // sheet is invisible.
    EXPECT_FALSE(f.bulk);
    EXPECT_FALSE(f.cap);
}

TEST(VoidSheetStyles, TheOutlineMarkSquashesWithTheVelocityWithinATenth) {
    VoidSheetRenderer r;
    r.notch = notch;
    r.setQuillStyle(VoidSheetRenderer::QuillStyle::outline);
    VoidSheetRenderer::Frame f;
    // The stretch is 1 - 0.04 x velocity, held between 0.9 and 1.1. Velocity 1 gives 0.96, while 5
    // would give 0.8 and is stopped at 0.9. A negative velocity lengthens the mark instead.
    struct Case {
        double t, velocity, stretch;
        bool shown;
    };
    for (const Case c : {Case{0.5, 0, 1, true}, Case{0.5, 1, 0.96, true}, Case{0.5, 5, 0.9, true},
                         Case{0.5, -5, 1.1, true}, Case{0.05, 0, 1, false}}) {
        SCOPED_TRACE(c.velocity);
        r.jump(c.t, c.velocity);
        r.compose(screen, f);
        EXPECT_FALSE(f.mark);  // never the raster in this style
        ASSERT_EQ(f.outlineCenter.has_value(), c.shown);
        if (!c.shown) continue;
        EXPECT_NEAR(f.outlineStretch, c.stretch, 1e-9);
        const auto g = voidGeometry(c.t, screen, notch, c.velocity);
        // The mark's centre lies 60 points plus half its height of 66 above the lowest point of
        // the bow. At t = 0.5 and rest that is 164.76 + 93 = 257.76, and a larger bow pulls it
        // down with the edge.
        EXPECT_NEAR(f.outlineCenter->y(), g.edgeY - g.bow + 60 + 33, 1e-9);
        EXPECT_NEAR(f.outlineCenter->x(), 756, 1e-9);
        EXPECT_FALSE(f.outlinePath.isEmpty());
    }
}

TEST(VoidSheetStyles, WithTheVectorEdgeTheRasterMarkNeverFadesAndSitsOnDevicePixels) {
    VoidSheetRenderer r;
    r.notch = notch;
    r.setEdgeStyle(VoidEdgeStyle::vector);
    // The scale is a plain field, so the raster is rebuilt for it before anything is composed.
    r.backingScale = 2;
    r.rebuildMark();
    VoidSheetRenderer::Frame f;
    for (double t : {0.5, 0.86, 0.9}) {
        SCOPED_TRACE(t);
        // The velocity gives the bow a fractional value, about 51.04 at t = 0.5, so the mark lands
        // on whole device pixels only if it is snapped there.
        r.jump(t, 0.37);
        r.compose(screen, f);
        ASSERT_TRUE(f.mark);
        // With the dithered edge the level is already down to 32 at 0.86; here it has to stay at
        // 64.
        EXPECT_EQ(r.markFadeLevel(), 64);
        // At two pixels a point, a position on a device pixel is a multiple of 0.5, so twice its
        // value is whole.
        EXPECT_NEAR(std::fmod(f.mark->left() * 2, 1.0), 0, 1e-9);
        EXPECT_NEAR(std::fmod(f.mark->top() * 2, 1.0), 0, 1e-9);
    }
}

TEST(VoidSheetStyles, TheDebugTextAndTheSweep) {
    VoidSheetRenderer r;
    r.jump(0.5, 0);
    struct Case {
        bool show, sweeping;
        const char* subtitle;
        std::optional<std::string> text;
    };
    // Hidden text wins over everything else. When shown, the pull duration appears only during a
    // sweep and the subtitle only when it is not empty.
    for (const Case& c : {Case{false, false, "", std::nullopt}, Case{false, true, "x", std::nullopt},
                          Case{true, false, "", "t = 0.500"}, Case{true, true, "", "t = 0.500    pull = 2.00s"},
                          Case{true, false, "dither", "t = 0.500    dither"}}) {
        r.showHUD = c.show;
        r.sweeping = c.sweeping;
        r.hudSubtitle = c.subtitle;
        EXPECT_EQ(r.hudText(), c.text);
    }

    // A triangle wave over twice the pull duration.
    VoidSheetRenderer s;
    s.sweeping = true;
    s.pullDuration = 2;
    struct Point {
        int frames;
        double target;
    };
    int done = 0;
    // Frames count from the start of the sweep, and done carries over between points. With a pull
    // of 2 s, 120 frames reach 1, 240 are back at 0, and 270 are a quarter of the way into the
    // next rise.
    for (const Point p : {Point{60, 0.5}, Point{120, 1}, Point{180, 0.5}, Point{240, 0}, Point{270, 0.25}}) {
        for (; done < p.frames; ++done) s.step(1.0 / 60);
        EXPECT_NEAR(s.tTarget, p.target, 1e-9) << p.frames;
    }
    // A pull duration below 0.1 s counts as 0.1 s.
    VoidSheetRenderer fast;
    fast.sweeping = true;
    fast.pullDuration = 0;
    fast.step(1.0 / 60);
    EXPECT_NEAR(fast.sweepPhase(), (1.0 / 60) / 0.1, 1e-12);
}

TEST(VoidSheetStyles, TheViewComposesAgainOnlyForWhatChangesTheFrame) {
    ensureQtApp();
    VoidSheetView view;
    view.resize(1512, 982);
    view.sheet.showHUD = false;
    view.notchOverride = notch;
    view.jump(0.5, 0);
    // Stands for the composed frame: the top of the dithered body, or -1 when there is none.
    const auto depth = [&] { return view.frame().body ? view.frame().body->top() : -1.0; };
    const double before = depth();
    // Stops here if no body was composed, since the later comparison would then hold between two
    // values of -1.
    ASSERT_GT(before, 0);

    // Shape parameters and the subtitle alone (text hidden) draw nothing new.
    view.sheet.params.baseBow = 60;
    view.sheet.hudSubtitle = "changed";
    view.tick(1.0);
    view.tick(1.0 + 1.0 / 60);
    EXPECT_EQ(depth(), before);
    EXPECT_FALSE(view.frame().hud);

    // A change of edge style or renderer composes at once.
    view.setEdgeStyle(VoidEdgeStyle::vector);
    // No tick comes between the setter and this check, so the setter itself has to compose.
    EXPECT_EQ(view.frame().style, VoidEdgeStyle::vector);
    EXPECT_TRUE(view.frame().shape);
    view.setRenderer(VoidRenderer::split);
    EXPECT_TRUE(view.frame().cap);
    view.setShowsQuill(false);
    EXPECT_FALSE(view.frame().mark);

    // The override wins over the screen's own notch; without either, none.
    view.screen = NotchScreen{QRectF(0, 0, 1512, 982), 40, std::nullopt, std::nullopt};
    // The notch is settled again on jump, so each change of override or screen is followed by one
    // before the check.
    view.jump(0.5, 0);
    EXPECT_EQ(view.sheet.notch, notch);
    view.notchOverride.reset();
    view.jump(0.5, 0);
    // An inset of 40 without side areas gives the fallback notch, 200 wide and centred, from 982 -
    // 40 = 942 up.
    EXPECT_EQ(view.sheet.notch, QRectF(656, 942, 200, 40));
    view.screen.reset();
    view.jump(0.5, 0);
    EXPECT_FALSE(view.sheet.notch);
}

// The other looks of the sheet, for the record.
TEST(VoidSheetStyles, RendersTheVectorStylesAndTheOutlineMark) {
    ensureQtApp();
    const auto dir = BundleFonts::screenshotDirectory();
    std::filesystem::create_directories(dir);
    struct Look {
        const char* name;
        const char* subtitle;
        VoidRenderer renderer;
        VoidSheetRenderer::QuillStyle quill;
        bool edge;
    };
    for (const Look& l : {Look{"void-sheet-unified", "unified", VoidRenderer::unified, VoidSheetRenderer::QuillStyle::outline, true},
                          Look{"void-sheet-split", "split", VoidRenderer::split, VoidSheetRenderer::QuillStyle::dither, false}}) {
        SCOPED_TRACE(l.name);
        VoidSheetRenderer r;
        r.notch = notch;
        r.hudSubtitle = l.subtitle;
        r.setEdgeStyle(VoidEdgeStyle::vector);
        r.setRenderer(l.renderer);
        r.setQuillStyle(l.quill);
        // Only the unified look gets a coloured edge; the split one keeps the renderer's default.
        if (l.edge) r.edgeColor = Quill::Color::hex(0x345CD6);
        VoidSheetRenderer::Frame f;
        r.jump(0.45, 0.6);
        r.compose(screen, f);
        const QImage img = render(r, f);
        // At t = 0.45 the edge is near 232 and the mark's centre near 258, so 900 lies well inside
        // the plain black.
        EXPECT_TRUE(black(img, 756, 900));
        EXPECT_TRUE(img.save(QString::fromStdString((dir / (std::string(l.name) + ".png")).string())));
    }
}

}  // namespace
