/*
 * Takes the page header through layout, state changes and switch presses, and checks light,
 * outline and sprite position. An animated check sets animatesOffscreen, calls setState(), looks
 * at the first frame and then advances the virtual timers past the end of the run. The last test
 * covers the empty state view instead.
 */
#include "Quillmoor/Interface/Gallery/ModuleHeaderPlate.h"
#include "Quillmoor/Interface/Gallery/tests/GalleryFixture.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

using L = ModuleSpriteLight;

class ModuleHeaderPlateTest : public GalleryTest {
 protected:
    std::unique_ptr<ModuleHeaderPlate> header() {
        auto h = std::make_unique<ModuleHeaderPlate>(galleryModule("keepAwake", "Keep Awake", "Keep your Mac awake."));
        h->resize(640, static_cast<int>(h->height(640)));
        h->layoutSubtreeIfNeeded();
        return h;
    }
};

TEST_F(ModuleHeaderPlateTest, ShortTextKeepsTheHeaderAt132WithTheArtCentred) {
    auto h = header();
    EXPECT_EQ(h->height(640), 132);
    // The sprite image has a margin of 12 around its art, so art placed at 18 has its frame at 6.
    // The art is 120 - 24 = 96 wide, and 18 + 96 + 18 gives the 132 for the header's height and
    // the text's left edge.
    EXPECT_EQ(h->sprite()->frame, QRectF(18 - 12, 18 - 12, 120, 120));
    EXPECT_EQ(h->toggle()->frameInSuperview(), QRectF(640 - 18 - 36, 56, 36, 21));
    EXPECT_EQ(h->textBlock()->frameInSuperview().x(), 132);
    ModuleHeaderPlate tall(galleryModule("keepAwake", "A name long enough to wrap over several lines in a narrow header",
                                         "And a tagline that also needs more than one line at this width."));
    EXPECT_GT(tall.height(300), 132);
}

TEST_F(ModuleHeaderPlateTest, TurnsOnWithTheTimelineAndSettles) {
    auto h = header();
    h->animatesOffscreen = true;
    h->setState(ModuleDisplayState::on, std::nullopt, true);
    EXPECT_EQ(h->surface().outline, ModuleLitSurface::Outline::light);
    ASSERT_TRUE(h->player());
    EXPECT_TRUE(h->player()->isRunning());
    EXPECT_TRUE(h->drop());
    // The first frame sits 3 points lower than at rest, at 9 instead of 6.
    EXPECT_EQ(h->sprite()->frame.y(), 18 + 3 - 12);
    // Past the 0.6 s of the turn-on, so the settled look is what is compared.
    timers.advance(0.7);
    EXPECT_EQ(h->shownLight(), L::on());
    EXPECT_DOUBLE_EQ(h->surface().sweep, 1);
    EXPECT_FALSE(h->drop());
    h->setState(ModuleDisplayState::off, std::nullopt, true);
    // The light outline stays while the light sweeps out and goes only when the run, a third of a
    // second, is over.
    EXPECT_EQ(h->surface().outline, ModuleLitSurface::Outline::light);
    timers.advance(0.4);
    EXPECT_EQ(h->surface().outline, ModuleLitSurface::Outline::none);
    EXPECT_EQ(h->shownLight(), L::off());
}

TEST_F(ModuleHeaderPlateTest, HiddenOrReducedChangesSettleAtOnce) {
    auto h = header();
    h->setState(ModuleDisplayState::needsAccess, ModuleAccessNeed{"Needs access", {}}, true);
    // Either no player was made or it is idle; both mean that the change was not animated.
    EXPECT_FALSE(h->player() && h->player()->isRunning());
    EXPECT_EQ(h->shownLight(), L::needsAccess());
    EXPECT_EQ(h->toggle()->accessibilityStateDetail(), std::optional<QString>("Needs access"));
    setReduceMotion(true);
    // With offscreen animation allowed, reduced motion is the one reason left for settling at
    // once.
    h->animatesOffscreen = true;
    h->setState(ModuleDisplayState::on, std::nullopt, true);
    EXPECT_FALSE(h->player() && h->player()->isRunning());
    EXPECT_EQ(h->shownLight(), L::on());
}

TEST_F(ModuleHeaderPlateTest, TheSwitchAsksTheOwner) {
    auto h = header();
    std::optional<bool> asked;
    h->onToggle = [&](bool on) { asked = on; };
    h->toggle()->performToggle();
    EXPECT_EQ(asked, true);
    // A press only reports the wish. The header stays off until its owner calls setState().
    EXPECT_EQ(h->state(), ModuleDisplayState::off);
}

TEST_F(ModuleHeaderPlateTest, EmptyStateStartsBlank) {
    int pressed = 0;
    ModuleEmptyState empty([&] { ++pressed; });
    EXPECT_TRUE(empty.headline->string().isEmpty());
    EXPECT_TRUE(empty.detail->string().isEmpty());
    EXPECT_TRUE(empty.button->title().isEmpty());
    EXPECT_EQ(empty.button->style(), ModuleButton::Style::inBox);
    empty.button->action();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(ModuleEmptyState::modulesGlyph().rows()[2], "..bbbbb..lllll..");
}
