/*
 * Checks the picture tables as data, with no rendering: sizes, permitted letters, lookup by id and
 * by picture, a few literal rows, and the tone table. The tests are independent of each other and
 * only read what ModuleArt returns.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleArt.h"
#include "Quillmoor/Interface/Gallery/Art/ModuleSprite.h"

#include <gtest/gtest.h>

#include <set>

TEST(ModuleArt, EveryPictureIs32By32OfToneLettersWithContentAboveRow30) {
    ASSERT_EQ(ModuleArt::moduleIDs().size(), 12u);
    for (const auto& id : ModuleArt::moduleIDs()) {
        const PixelGlyph* art = ModuleArt::glyph(id);
        ASSERT_NE(art, nullptr) << id;
        EXPECT_EQ(art->width(), 32) << id;
        EXPECT_EQ(art->height(), 32) << id;
        // Stays -1 for an empty picture, which then fails the lower bound of 26 below.
        int lowest = -1;
        for (int y = 0; y < art->height(); ++y) {
            for (char c : art->rows()[static_cast<size_t>(y)]) {
                EXPECT_TRUE(c == '.' || ModuleArt::tone(std::string(1, c))) << id << " letter " << c;
                if (c != '.') lowest = y;
            }
        }
        // The last drawn row must lie from 26 to 30, so row 31 stays empty in every picture.
        EXPECT_GE(lowest, 26) << id;
        EXPECT_LE(lowest, 30) << id;
    }
}

TEST(ModuleArt, LookupIsExactAndRecognisesOnlyModulePictures) {
    EXPECT_EQ(ModuleArt::glyph("CapsLock"), nullptr);
    EXPECT_EQ(ModuleArt::glyph("fanBoost"), nullptr);
    // Going from id to picture and back must return the same id, which two modules with identical
    // pictures would break.
    for (const auto& id : ModuleArt::moduleIDs()) EXPECT_EQ(ModuleArt::moduleID(*ModuleArt::glyph(id)), id);
    EXPECT_EQ(ModuleArt::moduleID(ModuleArt::keyboardGlyph()), std::nullopt);
    // Valid letters are not enough: the rows have to be those of a module picture.
    EXPECT_EQ(ModuleArt::moduleID(PixelGlyph({"..l..", ".lil."})), std::nullopt);
}

TEST(ModuleArt, CapsLockPictureIsTheGivenKey) {
    const auto& rows = ModuleArt::glyph("capsLock")->rows();
    EXPECT_EQ(rows[0], "...l............................");
    EXPECT_EQ(rows[8], ".....sliwwibbbbbbbbbbbbbbbd.....");
    EXPECT_EQ(rows[25], "......uuuuuuuuuuuuuuuuuuuuunn...");
    EXPECT_EQ(rows[27], ".........n.n.n.n.n.n.n.n.n.n....");
}

TEST(ModuleArt, TenDistinctGroupGlyphsOf16By16InBlueAndLight) {
    std::set<std::vector<std::string>> seen;
    for (auto id : {ModuleGroup::ID::agents, ModuleGroup::ID::keyboard, ModuleGroup::ID::sound, ModuleGroup::ID::power,
                    ModuleGroup::ID::time, ModuleGroup::ID::awake, ModuleGroup::ID::sessions,
                    ModuleGroup::ID::security, ModuleGroup::ID::triggers, ModuleGroup::ID::custom}) {
        const PixelGlyph& g = ModuleArt::groupGlyph(id);
        EXPECT_EQ(g.width(), 16);
        EXPECT_EQ(g.height(), 16);
        for (const auto& row : g.rows()) {
            for (char c : row) EXPECT_TRUE(c == '.' || c == 'b' || c == 'l') << ModuleGroup::rawValue(id);
        }
        // The set keeps equal glyphs once, so a size of 10 proves that no two groups share a
        // picture.
        seen.insert(g.rows());
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(ModuleArt::keyboardGlyph().rows()[8], ".b.ll.l.l.l.l.b.");
}

TEST(ModuleArt, ToneTableOrdersTheEightLettersWithTheirDarkerLetters) {
    const std::string order = "nudbsliw";
    // Read in pairs with the line above: n, u, d and b are their own darker letters, s and l go to
    // b, and i and w go to s.
    const std::string darker = "nudbbbss";
    ASSERT_EQ(ModuleArt::tones().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(ModuleArt::tones()[i].letter, order[i]);
        EXPECT_EQ(ModuleArt::tones()[i].level, static_cast<int>(i) + 1);
        EXPECT_EQ(ModuleArt::tones()[i].darker, darker[i]);
        EXPECT_FLOAT_EQ(ModuleArt::toneLevels().at(std::string(1, order[i])), static_cast<float>(i + 1));
    }
    EXPECT_EQ(ModuleArt::spriteColor("n"), Quill::Color::night);
    // The letter m has a colour but no tone level, so having a sprite colour does not make a
    // letter a tone.
    EXPECT_EQ(ModuleArt::spriteColor("m"), Quill::Color::textMute);
    EXPECT_EQ(ModuleArt::spriteColor("x"), std::nullopt);
    EXPECT_FALSE(ModuleArt::toneLevels().count("m"));
}
