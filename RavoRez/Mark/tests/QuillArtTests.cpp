/*
 * Checks the mark from its raw points up to the finished bitmap. The early tests pin point counts,
 * end points and hand-computed values of the curve helpers; the later ones check the raster, the
 * enlargement and the outline through their measurable edges. The last test composes the mark with
 * its eyes and saves it as a picture to look at, asserting just that the save succeeds.
 */
#include "RavoRez/Mark/QuillArt.h"

#include "QuillmoorTokens/Color.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>
#include "QuillmoorDesign/tests/BundleFonts.h"
#include "QuillmoorDesign/tests/QtApp.h"

namespace {

// The limits are the exact extremes of the points, and 777 is the middle of the y range, so eyes
// at 610 lie above it.
TEST(QuillArt, TheTraceStaysInItsDesignSpaceWithTheEyesInItsUpperHalf) {
    ASSERT_EQ(QuillArt::trace().size(), 31u);
    for (const auto& p : QuillArt::trace()) {
        EXPECT_GE(p.x(), 246);
        EXPECT_LE(p.x(), 1308);
        EXPECT_GE(p.y(), 304);
        EXPECT_LE(p.y(), 1250);
    }
    ASSERT_EQ(QuillArt::traceEyes().size(), 2u);
    for (const auto& e : QuillArt::traceEyes()) EXPECT_LT(e.y(), (304 + 1250) / 2.0);
}

TEST(QuillArt, SmoothingAndSamplingKeepTheEndsAndCountPoints) {
    const std::vector<QPointF> one = {{1, 2}};
    EXPECT_EQ(QuillArt::catmullRom(one, 12), one);
    // 30 segments of 12 samples plus the final point make 361; with 24 samples it is 721.
    EXPECT_EQ(QuillArt::catmullRom(QuillArt::trace(), 12).size(), 361u);
    EXPECT_EQ(QuillArt::catmullRom(QuillArt::trace(), 24).size(), 721u);
    const std::vector<QPointF> line = {{0, 0}, {10, 0}, {20, 30}};
    const auto s = QuillArt::smooth(line, 1);
    EXPECT_EQ(s.front(), line.front());
    EXPECT_EQ(s.back(), line.back());
    // The 1-2-1 weights give y = 0.25 * 0 + 0.5 * 0 + 0.25 * 30 = 7.5, while x stays at 10.
    EXPECT_EQ(s[1], QPointF(10, 7.5));
    // A straight pair sampled stays on the segment and ends on its last point.
    const auto seg = QuillArt::catmullRom({{0, 0}, {10, 0}}, 4);
    ASSERT_EQ(seg.size(), 5u);
    EXPECT_NEAR(seg[2].x(), 5, 1e-9);
    EXPECT_EQ(seg.back(), QPointF(10, 0));
}

TEST(QuillArt, TheRasterHasTheAskedHeightAndAStrokeOfEveryTone) {
    EXPECT_FALSE(QuillArt::toneFromRaw(4));
    EXPECT_EQ(QuillArt::toneFromRaw(3), QuillArt::Tone::light);
    struct Case {
        int height;
        double radius;
    };
    // 0.09 * 8 = 0.72 falls under the 1.2 minimum, while 0.09 * 40 = 3.6 does not, so the two
    // cases cover both sides of the default radius.
    for (const Case c : {Case{8, 1.2}, Case{40, 3.6}}) {
        SCOPED_TRACE(c.height);
        const auto cells = QuillArt::cells(c.height);
        EXPECT_EQ(cells.height, c.height);
        EXPECT_DOUBLE_EQ(cells.inset, c.radius + 2);
        EXPECT_EQ(cells.cellPoint(cells.traceOrigin), QPointF(cells.inset, cells.inset));
        EXPECT_EQ(cells.tone(-1, 0), QuillArt::Tone::none);
        EXPECT_EQ(cells.tone(cells.width, 0), QuillArt::Tone::none);
        EXPECT_EQ(cells.tone(0, cells.height), QuillArt::Tone::none);
    }
    const auto big = QuillArt::cells(72);
    std::map<QuillArt::Tone, int> counts;
    for (auto t : big.tones) ++counts[t];
    // operator[] gives 0 for a tone that did not occur, so its absence shows up as a failed
    // expectation.
    for (auto t : {QuillArt::Tone::glow, QuillArt::Tone::body, QuillArt::Tone::light}) EXPECT_GT(counts[t], 0) << int(t);
    // The loop is open: its middle, between the ends, is empty.
    const QPointF centre = big.cellPoint({777, 777});
    EXPECT_EQ(big.tone(int(centre.x()), int(centre.y())), QuillArt::Tone::none);
}

TEST(QuillArt, TheImageEnlargesCellsAndPaintsExtrasInside) {
    QuillArt::Cells c;
    c.width = 10;
    c.height = 8;
    c.tones.assign(80, QuillArt::Tone::body);
    const QuillColor red(1, 0, 0), blue(0, 0, 1), half(0, 1, 0, 0.5);
    // The first two extras lie one cell outside either side. Unchecked, (10, 0) would land at
    // index 10, which is cell (0, 1).
    const auto img = QuillArt::image(c, red, blue, red, {{-1, 0, red}, {10, 0, red}, {2, 1, half}}, 3);
    ASSERT_EQ(img.size(), QSize(30, 24));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(29, 0), QColor(0, 0, 255));  // (10, 0) ignored
    const QColor extra = img.pixelColor(2 * 3 + 1, 1 * 3 + 1);
    // An extra overwrites its cell; blended over the opaque blue, the alpha would have been 255.
    EXPECT_EQ(extra.alpha(), 128);
    // A factor of 0 is raised to 1.
    EXPECT_EQ(QuillArt::image(c, red, blue, red, {}, 0).size(), QSize(10, 8));
    EXPECT_TRUE(QuillArt::image(QuillArt::Cells{}, red, blue, red).isNull());
}

TEST(QuillArt, TheOutlineFitsItsHeight) {
    const auto o = QuillArt::outline(100, 4);
    EXPECT_DOUBLE_EQ(o.size.height(), 100);
    const QRectF box = o.path.boundingRect();
    // The centre line keeps half the line width, 4 / 2 = 2, from each edge.
    EXPECT_NEAR(box.top(), 2, 1e-9);
    EXPECT_NEAR(box.bottom(), 98, 1e-9);
    EXPECT_NEAR(box.left(), 2, 1e-9);
    EXPECT_NEAR(o.size.width(), box.width() + 4, 1e-9);
}

// The mark as the void sheet and the survey show it.
TEST(QuillArt, RendersTheMark) {
    const auto cells = QuillArt::cells(48);
    std::vector<QuillArt::Extra> eyes;
    for (const auto& e : QuillArt::traceEyes()) {
        const QPointF p = cells.cellPoint(e);
        eyes.emplace_back(int(p.x()), int(p.y()), Quill::Color::ice);
    }
    const QImage mark =
        QuillArt::image(cells, Quill::Color::deep, Quill::Color::blue, Quill::Color::light, eyes, 6);
    // The extra 48 pixels leave a 24 pixel margin on each side of the mark.
    QImage out(mark.size() + QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(24, 24, mark);
    p.end();
    ensureQtApp();
    const auto dir = BundleFonts::screenshotDirectory();
    // Saving does not create missing folders, so the directory must exist first.
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(out.save(QString::fromStdString((dir / "quill-mark.png").string())));
}

}  // namespace
