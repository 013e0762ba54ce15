/*
 * Checks how a status state turns into words and a picture: the accessibility text, the
 * keeping-awake flag, the template image read from a bundle or a path, and the finished icon. The
 * image tests load a mark, pass it with a state and a halo colour to `statusItemImage`, then count
 * pixels of a known colour instead of comparing whole pictures. Sizes are in points, while the
 * pixels behind them are larger by the backing scale. `StatusIcon::symbolAvailable` is one
 * replaceable function shared by the tests, so the fixture puts an answer of true back after each
 * of them. The last tests write small picture files of their own and read them through
 * `templateImage`.
 */
#include <gtest/gtest.h>

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "Quillmoor/Interface/StatusMenu/StatusIcon.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"

namespace {

// Restores the mark and symbol sources a test replaced.
class StatusIconTest : public ::testing::Test {
public:
    void SetUp() override { StatusMenuTest::ensureQtApp(); }
    void TearDown() override {
        StatusMenuTest::ensureQtApp();
        // One function object serves the whole process. Without this line the `false` answer that
        // MissingSymbolYieldsNoImage installs would reach later tests and leave them without
        // circle symbols. It sets a fixed answer of true, not the value found before the test.
        StatusIcon::symbolAvailable = [](const std::string&) { return true; };
    }
};


// Compares the three colour channels one by one and ignores alpha, which callers check themselves.
// With the default tolerance of 3, a channel of 230 matches anything from 227 to 233, which
// absorbs the rounding that blending and alpha conversion bring.
bool close(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels whose colour (unpremultiplied) is `color`, with alpha at least `minAlpha`.
int countColor(const QImage& image, const QColor& color, int minAlpha = 250) {
    // One known format whatever the caller's image uses, with colour stored apart from alpha: a
    // half-transparent red pixel still reads as full red.
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The default `minAlpha` of 250 leaves out soft edge pixels. Passing 1 takes in every
            // visible pixel, which turns the count into a test of the whole picture.
            if (c.alpha() >= minAlpha && close(c, color)) ++n;
        }
    return n;
}

// Counts pixels with any alpha above 0, faint edges included. When a picture has a single colour,
// this equals `countColor` for that colour with `minAlpha` 1.
int countVisible(const QImage& image) {
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    return n;
}

TEST_F(StatusIconTest, AccessibilityTextPerState) {
    // The first two rows differ just in the flag and share their text: a pending restore hides the
    // keeping-awake words. Being armed by Caps Lock is worded like plain arming.
    const struct {
        StatusIconState state;
        bool keepingAwake;
        const char* text;
    } table[] = {
        {StatusIconState::restorePending, false, "Quillmoor could not restore lid sleep"},
        {StatusIconState::restorePending, true, "Quillmoor could not restore lid sleep"},
        {StatusIconState::armedByCapsLock, false, "Quillmoor armed"},
        {StatusIconState::armed, true, "Quillmoor armed, keeping your Mac awake"},
        {StatusIconState::keepingAwake, true, "Quillmoor not armed, keeping your Mac awake"},
        {StatusIconState::disarmed, false, "Quillmoor not armed"},
    };
    for (const auto& row : table) EXPECT_EQ(StatusIcon::accessibilityText(row.state, row.keepingAwake), row.text);
}

TEST_F(StatusIconTest, KeepingAwakeFollowsTheOpenLidHoldsExceptWhileRestorePending) {
    // The last row is the exception: a hold exists, yet the answer is false because the restore is
    // pending.
    const struct {
        StatusIconState state;
        bool anyOpenLidHold;
        bool keepingAwake;
    } table[] = {
        {StatusIconState::armed, false, false},
        {StatusIconState::armed, true, true},
        {StatusIconState::keepingAwake, true, true},
        {StatusIconState::restorePending, true, false},
    };
    for (const auto& row : table)
        EXPECT_EQ(StatusIcon::keepingAwake(row.state, row.anyOpenLidHold), row.keepingAwake)
            << int(row.state) << " " << row.anyOpenLidHold;
}

TEST_F(StatusIconTest, TheMarkIsTheBundlesQuillMarkResource) {
    const auto bundle = Quill::Bundle::at(QUILLMOOR_BUNDLE_DIR);
    const auto mark = StatusIcon::loadTemplateImage("quill-mark", bundle, 17);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isTemplate);
    // The height is the size asked for and the width follows from the picture's shape, rounded to
    // whole points. That is why 17 gives 14 wide and 14 gives 12 wide.
    EXPECT_EQ(mark->size, QSizeF(14, 17));
    EXPECT_GT(countColor(mark->pixels, QColor(0, 0, 0), 200), 200);
    EXPECT_EQ(StatusIcon::loadTemplateImage("quill-mark", bundle, 14)->size, QSizeF(12, 14));
    EXPECT_FALSE(StatusIcon::loadTemplateImage("no-such-mark", bundle, 17));
    // A program outside a bundle has no resources: the circles stand in.
    EXPECT_FALSE(StatusIcon::loadTemplateImage("quill-mark", Quill::Bundle::main(), 17));
    // A directory that exists but holds no resources must give no image, just like the running
    // program above.
    QTemporaryDir empty;
    EXPECT_FALSE(StatusIcon::loadTemplateImage("quill-mark", Quill::Bundle::at(empty.path().toStdString()), 17));
}

TEST_F(StatusIconTest, ImagePerStateWithTheQuillMark) {
    const auto mark = StatusIcon::loadMark(StatusIcon::itemPointSize);
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isTemplate);
    EXPECT_DOUBLE_EQ(mark->size.height(), 17.0);
    // The icon is larger than the mark by 4 points on each axis, which leaves room for the
    // outline. A 17-point mark gives a height of 21.
    const QSizeF padded(mark->size.width() + 4, mark->size.height() + 4);
    // The halo copy is the black template with 0.9 white laid atop: light grey.
    const QColor darkHalo(230, 230, 230);
    const QuillColor halo = StatusIcon::haloColor({1.0, 0.9});

    // An empty `tint` marks the states drawn as templates; it picks the branch of pixel checks in
    // the loop below.
    const struct {
        StatusIconState state;
        bool isTemplate;
        std::optional<QuillColor> tint;
    } table[] = {
        {StatusIconState::restorePending, true, std::nullopt},
        {StatusIconState::armedByCapsLock, false, StatusIcon::capsLockColor},
        {StatusIconState::armed, false, StatusIcon::armedColor},
        {StatusIconState::keepingAwake, false, StatusIcon::keepingAwakeColor},
        {StatusIconState::disarmed, true, std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(StatusIcon::statusIconStateNumber(row.state));
        const auto image = StatusIcon::statusItemImage(row.state, mark, halo, "words");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->isTemplate, row.isTemplate);
        EXPECT_EQ(image->size, padded);
        EXPECT_EQ(image->accessibilityDescription, "words");
        // `size` is in points and `pixels` in device pixels, so the padded width has to be
        // multiplied by the backing scale before the two can be compared.
        EXPECT_EQ(image->pixels.width(), int(padded.width() * StatusIcon::backingScale));
        if (row.tint) {
            // Lower bounds, not exact counts: how many pixels are fully covered depends on how the
            // edges fall.
            EXPECT_GT(countColor(image->pixels, row.tint->toQColor()), 50);
            // The half-point outline around the mark.
            EXPECT_GT(countColor(image->pixels, darkHalo), 20);
        } else {
            // A template is black; the strip gives it its colour.
            EXPECT_EQ(countColor(image->pixels, QColor(0, 0, 0), 1), countVisible(image->pixels));
        }
    }
}

TEST_F(StatusIconTest, LightMenuBarGivesABlackOutline) {
    const auto mark = StatusIcon::loadMark(StatusIcon::itemPointSize);
    // The same armed state as above with the halo made from {0.0, 0.62}, so a change in the
    // outline comes from the halo colour alone.
    const auto image = StatusIcon::statusItemImage(StatusIconState::armed, mark, StatusIcon::haloColor({0.0, 0.62}), "");
    ASSERT_TRUE(image);
    EXPECT_GT(countColor(image->pixels, QColor(0, 0, 0)), 20);
    // `minAlpha` 1 makes this strict: not even a faint light-grey pixel may be left.
    EXPECT_EQ(countColor(image->pixels, QColor(230, 230, 230), 1), 0);
}

TEST_F(StatusIconTest, MissingMarkFallsBackToCircleSymbols) {
    const QuillColor halo = StatusIcon::haloColor({1.0, 0.9});
    // An empty mark selects the circle symbols. They fill a 21 by 21 square, the same height as
    // the padded mark, so the strip sees no jump in height.
    const auto disarmed = StatusIcon::statusItemImage(StatusIconState::disarmed, std::nullopt, halo, "");
    ASSERT_TRUE(disarmed);
    EXPECT_TRUE(disarmed->isTemplate);
    EXPECT_EQ(disarmed->size, QSizeF(21, 21));
    const auto armed = StatusIcon::statusItemImage(StatusIconState::armed, std::nullopt, halo, "");
    ASSERT_TRUE(armed);
    EXPECT_FALSE(armed->isTemplate);
    EXPECT_GT(countColor(armed->pixels, StatusIcon::armedColor.toQColor()), 100);
    const auto warning = StatusIcon::statusItemImage(StatusIconState::restorePending, std::nullopt, halo, "");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->size, QSizeF(21, 21));
}

TEST_F(StatusIconTest, MissingSymbolYieldsNoImage) {
    const QuillColor halo = StatusIcon::haloColor({1.0, 0.9});
    const auto mark = StatusIcon::loadMark(StatusIcon::itemPointSize);
    // Holds until TearDown, so the mark is loaded first and each image below is made without
    // symbols.
    StatusIcon::symbolAvailable = [](const std::string&) { return false; };
    // The mark is passed but does not help here: the restore-pending picture is drawn from a
    // symbol even when a mark exists.
    EXPECT_FALSE(StatusIcon::statusItemImage(StatusIconState::restorePending, mark, halo, ""));
    // The mark needs no symbol.
    EXPECT_TRUE(StatusIcon::statusItemImage(StatusIconState::armed, mark, halo, ""));
    EXPECT_FALSE(StatusIcon::statusItemImage(StatusIconState::armed, std::nullopt, halo, ""));
    EXPECT_FALSE(StatusIcon::statusItemImage(StatusIconState::disarmed, std::nullopt, halo, ""));
}

TEST_F(StatusIconTest, TintCoversOnlyOpaquePixels) {
    // Nothing in gives nothing out, so a failed load can be passed straight on.
    EXPECT_FALSE(StatusIcon::tintedImage(std::nullopt, StatusIcon::armedColor));
    const auto mark = StatusIcon::loadMark(StatusIcon::menuPointSize);
    ASSERT_TRUE(mark);
    const auto tinted = StatusIcon::tintedImage(mark, StatusIcon::armedColor);
    ASSERT_TRUE(tinted);
    EXPECT_FALSE(tinted->isTemplate);
    EXPECT_EQ(tinted->size, mark->size);
    // The tint recolours pixels without adding or removing coverage. The next check says the same
    // of the nearly opaque ones: as many in the tint as were black before.
    EXPECT_EQ(countVisible(tinted->pixels), countVisible(mark->pixels));
    EXPECT_EQ(countColor(tinted->pixels, StatusIcon::armedColor.toQColor()), countColor(mark->pixels, QColor(0, 0, 0)));
}

TEST_F(StatusIconTest, TemplateImageKeepsNaturalAspect) {
    // The width is the natural width divided by the height, times the points asked for, then
    // rounded: 10 by 20 at 14 gives 10 / 20 * 14 = 7. In the last row the height 0.5 counts as 1,
    // so the width is 5 * 17 = 85; unclamped it would be 170.
    const struct { QSizeF natural; double points; QSizeF expected; } table[] = {
        {{34, 17}, 17, {34, 17}},
        {{10, 20}, 14, {7, 14}},
        {{3, 4}, 14, {11, 14}},   // 10.5 rounds away from zero
        {{5, 0.5}, 17, {85, 17}}, // a height of 1 or less counts as 1
    };
    for (const auto& row : table) EXPECT_EQ(StatusIcon::templateImageSize(row.natural, row.points), row.expected);

    QTemporaryDir dir;
    const auto path = dir.filePath("mark.png").toStdString();
    // 40 by 20 is twice as wide as high, so at 17 points the loaded size must be 34 by 17.
    QImage source(40, 20, QImage::Format_ARGB32);
    source.fill(Qt::black);
    ASSERT_TRUE(source.save(QString::fromStdString(path)));
    const auto loaded = StatusIcon::templateImage(path, 17);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isTemplate);
    EXPECT_EQ(loaded->size, QSizeF(34, 17));
    EXPECT_FALSE(StatusIcon::templateImage(dir.filePath("missing.png").toStdString(), 17));
}

// The mark is decoded without the image reader (which scans every image
// plugin first): the picture stays the one the reader gives.
TEST_F(StatusIconTest, TheMarkReadsAsTheImageReaderReadsIt) {
    // The macro must be a string literal, as it is joined to the path by placing the two side by
    // side.
    const std::string xpm = QUILLMOOR_BUNDLE_DIR "/Contents/Resources/quill-mark.xpm";
    const auto read = StatusIcon::templateImage(xpm, 17);
    ASSERT_TRUE(read);

    // The same picture through the image reader, kept losslessly.
    QTemporaryDir dir;
    // The format is named outright, so the reader need not work it out. A null image means the
    // reader could not decode the file, and the comparison would then say nothing.
    const QImage natural = QImageReader(QString::fromStdString(xpm), "xpm").read();
    ASSERT_FALSE(natural.isNull());
    const auto png = dir.filePath("mark.png").toStdString();
    ASSERT_TRUE(natural.save(QString::fromStdString(png)));
    // The PNG goes through the same `templateImage` call at the same size, so scaling and drawing
    // are equal on both sides and a difference can come only from decoding.
    const auto expected = StatusIcon::templateImage(png, 17);
    ASSERT_TRUE(expected);
    EXPECT_EQ(read->size, expected->size);
    // Comparing two QImages fails when their formats differ, even with equal colours, so both are
    // brought to one format first.
    EXPECT_EQ(read->pixels.convertToFormat(QImage::Format_ARGB32), expected->pixels.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(StatusIconTest, AnXpmIsReadOnlyWhenWhole) {
    // 3 by 2, two colours; a comment between the strings and an extension after the rows.
    const std::string whole = "/* XPM */\nstatic char *m[] = {\n\"3 2 2 1\",\n/* colours */\n\"  c None\",\n\"# c #000000\",\n"
                              "\"# #\",\n\" # \",\n\"XPMEXT ignored\"};\n";
    // An XPM header gives width, height, number of colours and characters per pixel; the colours
    // and then the rows follow. Each unreadable text fails in one way: "a colour missing" promises
    // 2 colours and gives 1, "no width" has empty rows that do match its width of 0, and "not an
    // XPM" is whole but lacks the leading XPM comment.
    const struct {
        const char* name;
        std::string text;
        bool readable;
    } table[] = {
        {"whole", whole, true},
        {"a row short", "/* XPM */\n{\"3 2 2 1\",\"  c None\",\"# c #000000\",\"# #\",\" #\"};", false},
        {"a row missing", "/* XPM */\n{\"3 2 2 1\",\"  c None\",\"# c #000000\",\"# #\"};", false},
        {"a colour missing", "/* XPM */\n{\"3 1 2 1\",\"  c None\"};", false},
        {"no header numbers", "/* XPM */\n{\"three 2 2 1\",\"  c None\",\"# c #000000\",\"# #\",\" # \"};", false},
        {"no width", "/* XPM */\n{\"0 2 2 1\",\"  c None\",\"# c #000000\",\"\",\"\"};", false},
        {"a string left open", "/* XPM */\n{\"3 2 2 1\",\"  c None\",\"# c #000000\",\"# #\",\" # };", false},
        {"a comment left open", "/* XPM */\n{\"3 2 2 1\", /* \"  c None\",\"# c #000000\",\"# #\",\" # \"};", false},
        {"not an XPM", "static char *m[] = {\"3 2 2 1\",\"  c None\",\"# c #000000\",\"# #\",\" # \"};", false},
        {"empty", "", false},
    };
    QTemporaryDir dir;
    for (const auto& row : table) {
        const auto path = dir.filePath("mark.xpm").toStdString();
        // Each case overwrites the same file. The stream is a temporary, closed at the end of the
        // statement, so the text is on disk before `templateImage` opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
        const auto image = StatusIcon::templateImage(path, 2);
        EXPECT_EQ(bool(image), row.readable) << row.name;
        // A wrong outcome was already reported above; the pixel checks make sense only for a
        // picture that should and did load.
        if (!image || !row.readable) continue;
        EXPECT_EQ(image->size, QSizeF(3, 2));
        // The mark's black cells, drawn at the backing scale: three of six.
        const QImage pixels = image->pixels.convertToFormat(QImage::Format_ARGB32);
        // Device pixels per cell. Each cell is sampled at its middle, away from blended edges: at
        // a scale of 2, cell 1 is read at 1 * 2 + 1 = 3.
        const int scale = pixels.width() / 3;
        ASSERT_GE(scale, 1);
        std::string seen;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) seen += qAlpha(pixels.pixel(x * scale + scale / 2, y * scale + scale / 2)) > 128 ? '#' : ' ';
        // The two rows joined, "# #" and then " # ".
        EXPECT_EQ(seen, "# # # ") << row.name;
    }
}

}  // namespace
