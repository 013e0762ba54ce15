// The module pictures, group glyphs and shared scene shapes against PNG
// fixtures in tests/golden/, one pixel per cell, compared cell by cell.
// QUILLMOOR_WRITE_GOLDEN=1 rewrites the fixtures after a deliberate change.

#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"
#include "QuillmoorDesign/Layers/CellCanvasLayer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>

namespace {

// Built from a source path fixed at compile time, so the working directory of the test run does
// not matter.
std::filesystem::path goldenDir() {
    return std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "Quillmoor/Interface/Gallery/Art/tests/golden";
}

// Returns void because the ASSERT macros leave by a plain return. A failed ASSERT therefore ends
// only this call, and the calling test goes on to its next picture.
void expectMatchesGolden(const QImage& rendered, const std::string& name) {
    const auto path = goldenDir() / (name + ".png");
    // Both images are brought to one format before comparing, so a PNG that loads in another
    // format does not count as a difference.
    QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    const char* write = std::getenv("QUILLMOOR_WRITE_GOLDEN");
    // Only the exact value "1" writes. Such a run compares nothing and passes as soon as the files
    // are saved.
    if (write && std::string(write) == "1") {
        std::filesystem::create_directories(goldenDir());
        ASSERT_TRUE(actual.save(QString::fromStdString(path.string()), "PNG")) << path;
        return;
    }
    QImage expected(QString::fromStdString(path.string()));
    ASSERT_FALSE(expected.isNull()) << "missing fixture " << path;
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    // Checked before the loops, which read the fixture at the rendered image's coordinates.
    ASSERT_EQ(expected.size(), actual.size()) << name;
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                // Spells out the first five differences but goes on counting, so the final check
                // reports the total.
                if (differing++ < 5) {
                    ADD_FAILURE() << name << ": cell (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                                  << ", fixture " << expected.pixel(x, y);
                }
            }
        }
    }
    EXPECT_EQ(differing, 0) << name;
}

// Draws a glyph in its default colours at one pixel per cell, without the margin that module
// sprites have. A letter with no default colour stays 0, that is, transparent.
QImage glyphImage(const PixelGlyph& glyph) {
    std::vector<std::uint32_t> px(static_cast<size_t>(glyph.width()) * glyph.height(), 0);
    for (int y = 0; y < glyph.height(); ++y) {
        const auto& row = glyph.rows()[static_cast<size_t>(y)];
        for (int x = 0; x < static_cast<int>(row.size()); ++x) {
            if (auto c = PixelGlyph::defaultColor(std::string(1, row[static_cast<size_t>(x)]))) {
                px[static_cast<size_t>(y) * glyph.width() + x] = c->quillPixels();
            }
        }
    }
    return CellCanvasLayer::image(px, glyph.width(), glyph.height());
}

}  // namespace

// Three fixtures per module, with increased contrast off. A module added to moduleIDs needs its
// "-off", "-on" and "-access" files, or this fails on a missing fixture.
TEST(GoldenImages, ModulePicturesInEveryRestingLight) {
    for (const auto& id : ModuleArt::moduleIDs()) {
        expectMatchesGolden(ModuleSprite::artFrame(id, ModuleSpriteLight::off(), false, 1).image, id + "-off");
        expectMatchesGolden(ModuleSprite::artFrame(id, ModuleSpriteLight::on(), false, 1).image, id + "-on");
        expectMatchesGolden(ModuleSprite::artFrame(id, ModuleSpriteLight::needsAccess(), false, 1).image, id + "-access");
    }
}

TEST(GoldenImages, CapsLockTurnOnFrames) {
    // Steps 0 to 7 are the whole turn-on, from the off look to the on look. They are taken with
    // increased contrast, unlike the resting pictures above.
    for (int k = 0; k < 8; ++k) {
        expectMatchesGolden(ModuleSprite::artFrame("capsLock", ModuleSpriteLight::turnOn(k, false), true, 1).image,
                            "capsLock-turnOn-" + std::to_string(k));
    }
}

TEST(GoldenImages, GroupGlyphs) {
    // The names are spelled out because they become fixture file names, such as
    // "group-agents.png".
    const std::pair<ModuleGroup::ID, const char*> groups[] = {
        {ModuleGroup::ID::agents, "agents"},     {ModuleGroup::ID::keyboard, "keyboard"},
        {ModuleGroup::ID::sound, "sound"},       {ModuleGroup::ID::power, "power"},
        {ModuleGroup::ID::time, "time"},         {ModuleGroup::ID::awake, "awake"},
        {ModuleGroup::ID::sessions, "sessions"}, {ModuleGroup::ID::security, "security"},
        {ModuleGroup::ID::triggers, "triggers"}, {ModuleGroup::ID::custom, "custom"},
    };
    for (const auto& [id, name] : groups) expectMatchesGolden(glyphImage(ModuleArt::groupGlyph(id)), std::string("group-") + name);
}

TEST(GoldenImages, SharedSceneShapes) {
    // These shapes share one canvas and so one fixture; the cell positions in a failure show which
    // shape moved.
    SolidScene::Canvas c(108, 72);
    SolidScene::menuBar(c, 0, 108, 0, 0);
    SolidScene::laptop(c, 8, 72, 52, 13);
    SolidScene::charger(c, true);
    SolidScene::cable(c, 0.35);
    SolidScene::battery(c, 30, 20, 0.6, 6, 7);
    SolidScene::glowBar(c, 8, 72, 57, 3, 1.6);
    SolidScene::menu(c, 70, 4, 100, {{14, false, false, true}, {0, true}, {12, false, true, false, true}, {10, false, false, false, false, 2}});
    expectMatchesGolden(CellCanvasLayer::image(SolidScene::pixels(0, c), 108, 72), "scene-shapes");

    // A fresh canvas, because this picture is made with 1 instead of 0 as the first argument of
    // pixels.
    SolidScene::Canvas s(108, 72);
    SolidScene::screen(s, 30, 78, 8, 52, 5);
    expectMatchesGolden(CellCanvasLayer::image(SolidScene::pixels(1, s), 108, 72), "scene-screen");
}
