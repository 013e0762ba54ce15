/*
 * Checks the gallery's buttons, lit surface, light player, cards and grid by driving each one
 * directly and reading back sizes, colours, paths, lights and frames. Time comes from the
 * fixture's timers, which the tests move by hand, so an animation can be examined at a chosen
 * instant. A surface draws the sweep that a player moves forward, a card owns a surface and may
 * have a player, and a grid places cards, so the tests climb in that order. Most widgets are never
 * shown, which is why tests of running animations on cards and grids set animatesOffscreen first.
 * Frames are read only after a size has been given and layout has run.
 */
#include "Quillmoor/Interface/Gallery/Art/ModuleLightDesign.h"
#include "Quillmoor/Interface/Gallery/ModuleButton.h"
#include "Quillmoor/Interface/Gallery/ModuleCardView.h"
#include "Quillmoor/Interface/Gallery/ModuleGridView.h"
#include "Quillmoor/Interface/Gallery/ModuleLitSurface.h"
#include "Quillmoor/Interface/Gallery/tests/GalleryFixture.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <QImage>
#include <QKeyEvent>

#include <cmath>

using L = ModuleSpriteLight;

namespace {

// Measures the text in the style's own text style and rounds up to a whole point. Size tests then
// add only the fixed padding to it and hold whatever font metrics the machine has.
double measured(const QString& text, ModuleButton::Style style) {
    Quill::Text::Block b;
    b.runs.push_back(Quill::Text::run(ModuleButton::textStyle(style), text));
    return std::ceil(Quill::Text::measure(b).width());
}

}  // namespace

class ModuleButtonTest : public GalleryTest {};

// Width is the measured title plus a fixed amount per style, 18 for small and 24 for primary,
// while height is fixed by the style alone: 24, 30 or 18.
TEST_F(ModuleButtonTest, SizesByStyle) {
    ModuleButton small("Allow", ModuleButton::Style::small);
    EXPECT_EQ(small.intrinsicContentSize(), QSizeF(measured("Allow", ModuleButton::Style::small) + 18, 24));
    ModuleButton primary("Turn On", ModuleButton::Style::primary);
    EXPECT_EQ(primary.intrinsicContentSize(), QSizeF(measured("Turn On", ModuleButton::Style::primary) + 24, 30));
    ModuleButton link("All Modules", ModuleButton::Style::link);
    EXPECT_EQ(link.intrinsicContentSize().height(), 18);
    link.setLeadingGlyph(PixelGlyph({".l", "l.", ".l"}));
    // The glyph is two columns wide, which gives the 2 in the sum. A further 6 comes with the
    // glyph, and linkRingRoom is counted once for each side.
    EXPECT_EQ(link.intrinsicContentSize().width(), measured("All Modules", ModuleButton::Style::link) + 2 + 6 + 2 * ModuleButton::linkRingRoom);
}

// The focus ring of a link runs around its glyph and title, through neither.
TEST_F(ModuleButtonTest, ALinksFocusRingLeavesItsGlyphAndTitleWhole) {
    ModuleButton link("All Modules", ModuleButton::Style::link);
    link.setLeadingGlyph(PixelGlyph({"..l", ".l.", "l..", ".l.", "..l"}));
    const QSizeF size = link.intrinsicContentSize();
    // The link gets exactly the size it asks for, so the ring has to fit in the room the link
    // reserves and can't pass by spilling into spare space.
    link.resize(static_cast<int>(std::ceil(size.width())), static_cast<int>(size.height()));
    // Renders the same widget at the same size on black, so the ring is the only thing that can
    // differ between two shots.
    const auto shot = [&](bool ring) {
        link.setShowsFocusRing(ring);
        QImage image(link.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        link.render(&image);
        return image;
    };
    const QImage plain = shot(false), ringed = shot(true);
    int drawn = 0, covered = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            // Only pixels with a gray value of 96 or more count as glyph or title. The black
            // ground and the faint edges of letters are skipped, and the ring may change those.
            if (qGray(plain.pixel(x, y)) < 96) continue;
            ++drawn;
            if (ringed.pixel(x, y) != plain.pixel(x, y)) ++covered;
        }
    }
    // Without this check a link that drew nothing would pass, since no drawn pixel could then be
    // covered.
    ASSERT_GT(drawn, 0);
    EXPECT_EQ(covered, 0) << "of " << drawn << " drawn pixels";
}

TEST_F(ModuleButtonTest, LinkHasNoBackgroundUntilHovered) {
    ModuleButton link("Reveal", ModuleButton::Style::link);
    EXPECT_EQ(link.backgroundColor(), std::nullopt);
    EXPECT_EQ(link.titleColor(), Quill::Color::light);
    // The entered event is sent straight to the button, so no real pointer or shown window is
    // needed. It must change both the background and the title colour.
    link.sendMouseEntered();
    EXPECT_EQ(link.backgroundColor(), Quill::Color::s2);
    EXPECT_EQ(link.titleColor(), Quill::Color::text);
    ModuleButton primary("Go", ModuleButton::Style::primary);
    EXPECT_EQ(primary.backgroundColor(), Quill::Color::blue);
    primary.setHighlighted(true);
    EXPECT_EQ(primary.backgroundColor(), ModuleLitSurface::pressedBlue);
}

class ModuleLitSurfaceTest : public GalleryTest {};

TEST_F(ModuleLitSurfaceTest, HalfSweepShowsTheRingUpToTheDiagonalAndAnEdgeBand) {
    ModuleLitSurface s(12);
    s.outline = ModuleLitSurface::Outline::light;
    s.layout(QRectF(0, 0, 100, 100));
    // The sweep runs along x + y, which reaches 200 in the far corner of a 100 by 100 frame, so
    // 0.5 puts the diagonal at 100. The point (50, 0.5) sums to 50.5 and is already behind it.
    s.setSweep(0.5, true);
    ASSERT_TRUE(s.outlineShown);
    ASSERT_TRUE(s.edgeShown);
    // Points on the ring (the top edge, y 0.5) either side of x + y = 100.
    EXPECT_TRUE(s.outlinePath().contains(QPointF(50, 0.5)));
    EXPECT_FALSE(s.outlinePath().contains(QPointF(99.0 - 0.5 + 2, 0.5)));
    // The edge band trails just behind the diagonal: a sum of 90.5 is inside it and 70.5 is not,
    // so its back end lies between those two.
    EXPECT_TRUE(s.edgePath().contains(QPointF(90, 0.5)));
    EXPECT_FALSE(s.edgePath().contains(QPointF(70, 0.5)));
    // The paths follow a later sweep and a new frame, not the ones cut before.
    EXPECT_FALSE(s.outlinePath().contains(QPointF(99.5, 50)));
    // At 0.9 the diagonal moves to x + y = 180. The point (99.5, 50) sums to 149.5, so it was
    // ahead of the diagonal at 100 and is behind it now.
    s.setSweep(0.9, true);
    EXPECT_TRUE(s.outlinePath().contains(QPointF(99.5, 50)));
    EXPECT_FALSE(s.edgePath().contains(QPointF(50, 0.5)));
    // The point checked next, x = 150, lies outside the old 100 wide frame, so it can be on the
    // ring only if the path is cut again for the new frame.
    s.layout(QRectF(0, 0, 200, 100));
    EXPECT_TRUE(s.outlinePath().contains(QPointF(150, 0.5)));
    // With no outline chosen, the same half sweep that showed the ring and the edge band at the
    // start must show neither.
    s.outline = ModuleLitSurface::Outline::none;
    s.setSweep(0.5, true);
    EXPECT_FALSE(s.outlineShown);
    EXPECT_FALSE(s.edgeShown);
}

TEST_F(ModuleLitSurfaceTest, IncreaseContrastKeepsTheRingAndWidensTheOutline) {
    setIncreaseContrast(true);
    ModuleLitSurface s(12);
    s.layout(QRectF(0, 0, 100, 60));
    EXPECT_DOUBLE_EQ(s.shownRingOpacity(), 1);
    // A hover fraction of zero must not dim the ring while contrast is increased; it stays at full
    // opacity.
    s.setHoverFraction(0);
    EXPECT_DOUBLE_EQ(s.shownRingOpacity(), 1);
    // A point 1.5 in from the top edge tells the two widths apart: the wide outline covers it and
    // the ordinary one, laid out again below, does not reach it.
    EXPECT_TRUE(s.ring->contains(QPointF(50, 1.5)));
    setIncreaseContrast(false);
    s.layout(QRectF(0, 0, 100, 60));
    EXPECT_FALSE(s.ring->contains(QPointF(50, 1.5)));
}

// The test moves the clock's reading and then asks for the shown values, so these have to be
// worked out from the time at which they are read.
TEST_F(ModuleLitSurfaceTest, HoverAndPressAnimateOnTheFrameClock) {
    ModuleLitSurface s(12);
    s.layout(QRectF(0, 0, 100, 60));
    s.hovering = true;
    s.updateAppearance(true);
    // No time has passed yet, so the plate still has its resting colour. It is part way after 0.06
    // seconds and has arrived by 0.16.
    EXPECT_EQ(s.shownPlateColor(), Quill::Color::s1);
    timers.now += 0.06;
    EXPECT_NE(s.shownPlateColor(), Quill::Color::s1);
    timers.now += 0.1;
    EXPECT_EQ(s.shownPlateColor(), Quill::Color::s2);
    s.setPressed(true);
    timers.now += 0.2;
    EXPECT_DOUBLE_EQ(s.shownScale(), 0.985);
    setReduceMotion(true);
    // The release comes first so that the second press is a real change of state. Under Reduce
    // Motion that press must leave the scale at 1 instead of 0.985.
    s.setPressed(false);
    s.setPressed(true);
    timers.now += 0.3;
    EXPECT_DOUBLE_EQ(s.shownScale(), 1);
}

class ModuleLightPlayerTest : public GalleryTest {};

TEST_F(ModuleLightPlayerTest, TurnOffShowsFiveFramesInAThirdOfASecond) {
    ModuleLitSurface s(12);
    s.outline = ModuleLitSurface::Outline::light;
    s.layout(QRectF(0, 0, 150, 150));
    std::vector<L> shown;
    auto player = std::make_shared<ModuleLightPlayer>(&s, [&](const L& l, bool) {
        // The callback may be given the same light more than once while a frame lasts, so only
        // changes are recorded. The list then holds the distinct frames in order.
        if (shown.empty() || !(shown.back() == l)) shown.push_back(l);
    });
    bool done = false;
    player->play(ModuleLightTimeline::Kind::turnOff(), [&] { done = true; });
    // The run must end between 0.3 and 0.35 seconds. Checking on both sides catches a player that
    // finishes too early as well as one that is late.
    timers.advance(0.3);
    EXPECT_FALSE(done);
    timers.advance(0.05);
    EXPECT_TRUE(done);
    EXPECT_FALSE(player->isRunning());
    // This has to stop the test on a wrong count, because the loop below indexes five entries.
    ASSERT_EQ(shown.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(shown[static_cast<size_t>(k)], L::turnOff(k));
}

TEST_F(ModuleLightPlayerTest, ASecondTurnOnStartsFromTheSweepReached) {
    ModuleLitSurface s(12);
    s.outline = ModuleLitSurface::Outline::light;
    s.layout(QRectF(0, 0, 150, 150));
    auto player = std::make_shared<ModuleLightPlayer>(&s, [](const L&, bool) {});
    player->play(ModuleLightTimeline::Kind::turnOn(false), [] {});
    timers.advance(0.3);
    const double reached = s.sweep;
    // The first run must be well under way before it is interrupted; from a sweep near zero, a
    // restart from the beginning would look the same as a continuation.
    ASSERT_GT(reached, 0.3);
    player->play(ModuleLightTimeline::Kind::turnOn(false), [] {});
    EXPECT_EQ(player->interruptedSweep, reached);
    // Ten steps of a sixtieth follow the new run for about 0.17 seconds. The sweep must never drop
    // below the value reached, which would show as the ring jumping back; 1e-9 only absorbs
    // rounding.
    for (int i = 0; i < 10; ++i) {
        timers.advance(1.0 / 60);
        EXPECT_GE(s.sweep, reached - 1e-9);
    }
    player->stop();
    EXPECT_FALSE(player->timeline);
}

class ModuleCardTest : public GalleryTest {
 protected:
    // Makes a full card 151 wide, the column width of a 640 point grid. The height depends on the
    // width, so it is asked for before the resize, and layout is forced because tests read label
    // and sprite frames straight away.
    std::unique_ptr<ModuleCardView> card(const std::string& id = "keepAwake") {
        auto c = std::make_unique<ModuleCardView>(
            galleryModule(id, "Keep Awake", "Keep your Mac awake with the lid open, for as long as you choose."),
            ModuleCardView::Kind::full);
        c->resize(151, static_cast<int>(c->height(151)));
        c->layoutSubtreeIfNeeded();
        return c;
    }
};

TEST_F(ModuleCardTest, HeightsStayOnTheThreePointGrid) {
    auto c = card();
    // Widths on both sides of the usual 151 change how the tagline wraps, and with it the height,
    // yet each result must divide by three with nothing left over.
    for (double w : {140.0, 151.0, 200.0, 320.0}) {
        const double h = c->height(w);
        EXPECT_DOUBLE_EQ(std::fmod(h, 3), 0) << w;
        EXPECT_GT(h, 84) << w;
    }
    // A mini card is 138 tall at this width, which is 46 threes. It hides its tagline and ignores
    // hover, so setHover leaves it not hovering.
    ModuleCardView mini(galleryModule("keepAwake", "Keep Awake", "t"), ModuleCardView::Kind::mini);
    EXPECT_EQ(mini.height(151), 138);
    EXPECT_TRUE(mini.taglineLabel()->isHidden());
    mini.setHover(true);
    EXPECT_FALSE(mini.isHovering());
}

// Heights and text frames are kept per width: those found before the need line
// shows or its text changes must follow the change, as a fresh card's would.
TEST_F(ModuleCardTest, AKeptFitFollowsTheNeedLineAndItsText) {
    const QuillModule m = galleryModule("quietClose", "Quiet Close", "Mutes the Mac as the lid closes.");
    struct Fit {
        double height;
        QRect need, tagline;
        // Compares the height and both label frames together, so a stale value in one of them is
        // enough to make two fits differ.
        bool operator==(const Fit&) const = default;
    };
    // Sizes the card to the height it reports and lays it out before reading the frames. A hidden
    // label gives an empty rectangle, because its old geometry says nothing about the current fit.
    auto fitOf = [](ModuleCardView& c) {
        const double h = c.height(151);
        c.resize(151, static_cast<int>(h));
        c.layoutSubtreeIfNeeded();
        return Fit{h, c.needLabel()->isHidden() ? QRect() : c.needLabel()->geometry(),
                   c.taglineLabel()->isHidden() ? QRect() : c.taglineLabel()->geometry()};
    };
    // Builds a new card that has measured nothing before, so its fit can serve as the reference
    // for a card that has been through other states.
    auto freshFit = [&](const std::optional<ModuleAccessNeed>& need) {
        ModuleCardView fresh(m, ModuleCardView::Kind::full);
        fresh.setState(need ? ModuleDisplayState::needsAccess : ModuleDisplayState::off, need, false);
        return fitOf(fresh);
    };
    const ModuleAccessNeed shortNeed{"Needs Accessibility access", {}};
    const ModuleAccessNeed longNeed{"Needs Accessibility access and Input Monitoring before it can tell the lid has closed", {}};
    ModuleCardView c(m, ModuleCardView::Kind::full);
    // Measuring here first matters: it gives the card a fit for width 151 that the later changes
    // must replace.
    const Fit plain = fitOf(c);
    c.setState(ModuleDisplayState::needsAccess, shortNeed, false);
    EXPECT_TRUE(fitOf(c) == freshFit(shortNeed));
    EXPECT_NE(fitOf(c).height, plain.height);
    // The state stays the same and only the text differs, so a fit remembered by width and state
    // alone would fail here.
    c.setState(ModuleDisplayState::needsAccess, longNeed, false);
    EXPECT_TRUE(fitOf(c) == freshFit(longNeed));
    EXPECT_GT(fitOf(c).need.height(), freshFit(shortNeed).need.height()) << "a longer line wraps";
    // Going back must also restore the first fit exactly, with the need line hidden and the
    // tagline where it was.
    c.setState(ModuleDisplayState::off, std::nullopt, false);
    EXPECT_TRUE(fitOf(c) == plain);
}

// The sprite's image is made when the card is first drawn: it must be the
// image of the card's state then, not of a state set before it.
TEST_F(ModuleCardTest, ASpriteMadeWhenFirstDrawnShowsTheStateItHasThen) {
    const QuillModule m = galleryModule("keepAwake", "Keep Awake", "Short.");
    // Makes the expected image independently from the resting light of a state, for comparison
    // with what the card's sprite presents.
    const auto imageOf = [&](ModuleDisplayState s) {
        return ModuleSprite::spriteImage(m.id, m.icon, ModuleCardView::restingLight(s, false));
    };
    // If the two states had equal images, the checks below could not tell a stale image from a
    // current one.
    ASSERT_NE(imageOf(ModuleDisplayState::off), imageOf(ModuleDisplayState::on));
    ModuleCardView c(m, ModuleCardView::Kind::full);
    c.setState(ModuleDisplayState::on, std::nullopt, false);  // never drawn while off
    EXPECT_EQ(c.sprite()->presentationContents(), imageOf(ModuleDisplayState::on));
    c.setState(ModuleDisplayState::off, std::nullopt, false);
    EXPECT_EQ(c.sprite()->presentationContents(), imageOf(ModuleDisplayState::off));
    EXPECT_EQ(c.sprite()->presentationContents(), imageOf(ModuleDisplayState::off)) << "drawn again, the same image";
}

TEST_F(ModuleCardTest, TheTaglineAvoidsALastLineOfOneWord) {
    // Find a width at which the tagline would end in a single word.
    auto c = card();
    const QString tagline = c->taglineLabel()->string();
    bool found = false;
    // Tries each whole width from 100 until one is narrowed. The result may never exceed the width
    // offered nor fall below 0.7 of it, so for 200 it lies between 140 and 200.
    for (double w = 100; w < 260 && !found; w += 1) {
        const double chosen = c->taglineWidth(w);
        EXPECT_LE(chosen, w);
        EXPECT_GT(chosen, 0.7 * w - 1e-9);
        if (chosen < w) found = true;
    }
    // Shows that the loop really met a width that needed narrowing; otherwise its bounds would
    // have been tested only on untouched widths.
    EXPECT_TRUE(found) << "no width in range needed the adjustment for: " << tagline.toStdString();
    // A tagline that fits on one line has no short last line to avoid, so it keeps the full width.
    ModuleCardView oneLine(galleryModule("keepAwake", "Keep Awake", "Short."), ModuleCardView::Kind::full);
    EXPECT_EQ(oneLine.taglineWidth(127), 127);
}

TEST_F(ModuleCardTest, AHiddenWindowChangesStateWithoutAnimationUnlessAskedTo) {
    auto c = card();
    c->setState(ModuleDisplayState::on, std::nullopt, true);
    // The card may have no player at all or an idle one; either is right as long as nothing runs.
    // The light and the sweep must already have their final values.
    EXPECT_FALSE(c->player() && c->player()->isRunning());
    EXPECT_EQ(c->shownLight(), L::on());
    EXPECT_DOUBLE_EQ(c->surface().sweep, 1);
    auto d = card();
    d->animatesOffscreen = true;
    d->setState(ModuleDisplayState::on, std::nullopt, true);
    ASSERT_TRUE(d->player());
    EXPECT_TRUE(d->player()->isRunning());
    // The animated card is still on the first frame of turning on, with a drop under its sprite.
    // Once the run is over, the resting light returns and the drop is gone.
    EXPECT_EQ(d->shownLight(), L::turnOn(0, false));
    EXPECT_TRUE(d->spriteDrop());
    timers.advance(0.7);
    EXPECT_FALSE(d->player()->isRunning());
    EXPECT_EQ(d->shownLight(), L::on());
    EXPECT_FALSE(d->spriteDrop());
}

// Walks one card from off to needing access, to on, and back to off. The wait after each change
// lets its run finish, so the next one starts from a settled state.
TEST_F(ModuleCardTest, TransitionsFollowTheStateTable) {
    auto c = card();
    c->animatesOffscreen = true;
    ModuleAccessNeed need{"Needs Accessibility access", [] {}};
    c->setState(ModuleDisplayState::needsAccess, need, true);
    EXPECT_EQ(c->surface().outline, ModuleLitSurface::Outline::blue);
    EXPECT_EQ(c->surface().outlineFill, Quill::Color::blue);
    // Turning on without access uses the variant with true and a blue outline, and settles on the
    // needsAccess light instead of the plain on light.
    EXPECT_EQ(c->player()->timeline->kind, ModuleLightTimeline::Kind::turnOn(true));
    timers.advance(0.7);
    EXPECT_EQ(c->shownLight(), L::needsAccess());
    EXPECT_TRUE(c->needLineShows());
    EXPECT_FALSE(c->allowButton()->isHidden());
    c->setState(ModuleDisplayState::on, std::nullopt, true);
    EXPECT_EQ(c->player()->timeline->kind, ModuleLightTimeline::Kind::allow());
    // Granting access starts at turnOn frame 1, not frame 0, since the card is already lit. The
    // outline changes from blue to light at once.
    EXPECT_EQ(c->shownLight(), L::turnOn(1, false));
    EXPECT_EQ(c->surface().outline, ModuleLitSurface::Outline::light);
    timers.advance(0.7);
    c->setState(ModuleDisplayState::off, std::nullopt, true);
    EXPECT_EQ(c->player()->timeline->kind, ModuleLightTimeline::Kind::turnOff());
    EXPECT_EQ(c->surface().outline, ModuleLitSurface::Outline::light);  // swept away, not swapped
    // Turning off takes about a third of a second, so 0.4 is past its end, and only then may the
    // outline be removed.
    timers.advance(0.4);
    EXPECT_EQ(c->surface().outline, ModuleLitSurface::Outline::none);
    EXPECT_EQ(c->shownLight(), L::off());
}

TEST_F(ModuleCardTest, ReduceMotionSettlesAtOnceWithoutRiseOrGlint) {
    setReduceMotion(true);
    auto c = card();
    c->animatesOffscreen = true;
    // Uses the on state because that is the one that glints on hover, so the missing glint below
    // is due to Reduce Motion and not to the state.
    c->setState(ModuleDisplayState::on, std::nullopt, true);
    EXPECT_FALSE(c->player() && c->player()->isRunning());
    const QRectF rest = c->sprite()->frame;
    c->setHover(true);
    EXPECT_EQ(c->sprite()->frame, rest);
    EXPECT_FALSE(c->isGlinting());
}

TEST_F(ModuleCardTest, HoverRaisesTheSpriteAndGlintsAnOnCard) {
    auto c = card();
    c->setState(ModuleDisplayState::on, std::nullopt, false);
    const QRectF rest = c->sprite()->frame;
    c->setHover(true);
    // The frame itself moves up by 2 at once, with no need to advance the clock, and returns to
    // the same rest when hover ends.
    EXPECT_EQ(c->sprite()->frame.y(), rest.y() - 2);
    EXPECT_TRUE(c->isGlinting());
    // Starts with the light shown right after hover, since the first glint frame appears before
    // any time passes and the loop would miss it.
    std::vector<L> seen{c->shownLight()};
    // Thirty steps of a sixtieth cover half a second, enough for all six glint frames and the
    // return to the on light. Repeated readings of one frame are dropped.
    for (int i = 0; i < 30; ++i) {
        timers.advance(1.0 / 60);
        if (!(seen.back() == c->shownLight())) seen.push_back(c->shownLight());
    }
    EXPECT_EQ(seen, (std::vector<L>{L::glint(0), L::glint(1), L::glint(2), L::glint(3), L::glint(4), L::glint(5), L::on()}));
    EXPECT_FALSE(c->isGlinting());
    EXPECT_EQ(c->shownLight(), L::on());
    c->setHover(false);
    EXPECT_EQ(c->sprite()->frame, rest);
}

TEST_F(ModuleCardTest, KeysAndClicksGoToTheOwner) {
    auto c = card();
    std::vector<std::string> calls;
    c->onOpen = [&](const QuillModule&) { calls.push_back("open"); };
    c->onToggle = [&](const QuillModule&, bool on) { calls.push_back(on ? "on" : "off"); };
    c->onArrow = [&](ModuleCardView*, ModuleCardView::ArrowKey) { calls.push_back("arrow"); };
    // Space asks for the opposite of the current state: an off card reports on. The callback only
    // records the wish, so the test sets the next state itself.
    c->pressKey(Qt::Key_Space, " ");
    c->setState(ModuleDisplayState::needsAccess, std::nullopt, false);
    // A card that needs access counts as turned on, so Space now asks for off.
    c->pressKey(Qt::Key_Space, " ");
    c->pressKey(Qt::Key_Return, "\r");
    c->pressKey(Qt::Key_Enter);
    c->pressKey(Qt::Key_Left);
    c->pressAt(QPointF(10, 10));
    EXPECT_TRUE(c->surface().pressed);
    c->releaseAt(QPointF(10, 10));
    // A click opens the card only when it is released inside. This one ends at x = -5, left of the
    // card, and so adds nothing to the calls.
    c->pressAt(QPointF(10, 10));
    c->releaseAt(QPointF(-5, 10));
    EXPECT_EQ(calls, (std::vector<std::string>{"on", "off", "open", "open", "arrow", "open"}));

    // A maker card can't be turned on or off: its switch is hidden, Space reports nothing, and it
    // shows the on light from the start.
    QuillModule maker = galleryModule("makeYourOwn", "Make Your Own", "t", ModuleGroup::ID::custom);
    maker.role = QuillModule::Role::maker;
    ModuleCardView makerCard(maker, ModuleCardView::Kind::full);
    bool toggled = false;
    makerCard.onToggle = [&](const QuillModule&, bool) { toggled = true; };
    makerCard.pressKey(Qt::Key_Space, " ");
    EXPECT_FALSE(toggled);
    EXPECT_TRUE(makerCard.toggle()->isHidden());
    EXPECT_EQ(makerCard.shownLight(), L::on());
}

TEST_F(ModuleCardTest, AModuleWithAProblemOffersTheFixPrompt) {
    QuillModule m = galleryModule("custom.mine", "Mine", "t", ModuleGroup::ID::custom);
    m.role = QuillModule::Role::custom;
    m.problem = "Line 3: unknown trigger";
    m.icon = PixelGlyph({"wl", "bb"});
    ModuleCardView c(m, ModuleCardView::Kind::full);
    bool fixed = false, allowed = false;
    c.onFix = [&](const QuillModule&) { fixed = true; };
    c.onAllow = [&](const QuillModule&) { allowed = true; };
    // The problem takes over the need line whether the module is off or on, and no access need is
    // passed in, so the text can come only from the module.
    for (auto state : {ModuleDisplayState::off, ModuleDisplayState::on}) {
        c.setState(state, std::nullopt, false);
        EXPECT_TRUE(c.needLineShows());
        EXPECT_EQ(c.needLabel()->string(), "Line 3: unknown trigger");
        EXPECT_EQ(c.allowButton()->title(), "Copy Fix Prompt");
        EXPECT_TRUE(std::get<QString>(c.ax().value).endsWith(", Line 3: unknown trigger"));
    }
    // The same button serves both purposes, so with a problem present its action must reach onFix
    // and leave onAllow alone.
    c.allowButton()->action();
    EXPECT_TRUE(fixed);
    EXPECT_FALSE(allowed);
}

TEST_F(ModuleCardTest, PromptCopiedLastsOnePointEightSecondsAfterTheLastCall) {
    QuillModule plus = galleryModule("makeYourOwn.plus", "Make Your Own", "Copy the prompt", ModuleGroup::ID::custom);
    plus.role = QuillModule::Role::maker;
    plus.isPlus = true;
    ModuleCardView c(plus, ModuleCardView::Kind::full);
    c.resize(151, 120);
    c.showCopied();
    EXPECT_TRUE(c.showsCopied());
    timers.advance(1.0);
    // The second call starts the 1.8 seconds again. After 1.5 more the first call is 2.5 seconds
    // old, yet the line still shows; 0.4 later the second is 1.9 old and it has gone.
    c.showCopied();
    timers.advance(1.5);
    EXPECT_TRUE(c.showsCopied());
    timers.advance(0.4);
    EXPECT_FALSE(c.showsCopied());
    EXPECT_TRUE(c.helpButton());
}

// The confirmation rises into place and fades in while the sprite makes room;
// going away it fades out and is hidden at the end. Under Reduce Motion it
// switches at once.
TEST_F(ModuleCardTest, PromptCopiedMovesAndFadesIn) {
    QuillModule plus = galleryModule("makeYourOwn.plus", "Make Your Own", "Copy the prompt", ModuleGroup::ID::custom);
    plus.role = QuillModule::Role::maker;
    plus.isPlus = true;
    ModuleCardView c(plus, ModuleCardView::Kind::full);
    c.resize(151, 120);
    c.layoutSubtreeIfNeeded();
    // Taken after layout and before the confirmation, as the position the sprite must appear to
    // start from and finally return to.
    const double spriteRestY = c.sprite()->frame.y();
    c.showCopied();
    const auto line = c.taglineLabel();
    EXPECT_EQ(line->string(), "Prompt copied");
    EXPECT_FALSE(line->isHidden());
    EXPECT_LT(c.sprite()->frame.y(), spriteRestY);  // moved up to make room
    // At the start the sprite is still where it was and the line 4 points low and clear.
    EXPECT_NEAR(c.sprite()->frame.y() + c.sprite()->presentationTranslation().y(), spriteRestY, 0.5);
    EXPECT_NEAR(line->layer()->presentationTranslation().y(), 4, 0.01);
    EXPECT_NEAR(line->layer()->presentationOpacity(), 0, 0.01);
    timers.advance(0.13);
    // After 0.13 seconds the fade must be part way, neither still clear nor already complete. By
    // 0.43 both the fade and the movements have ended.
    const double midOpacity = line->layer()->presentationOpacity();
    EXPECT_GT(midOpacity, 0.3);
    EXPECT_LT(midOpacity, 1.0);
    timers.advance(0.3);
    EXPECT_EQ(line->layer()->presentationOpacity(), 1);
    EXPECT_EQ(line->layer()->presentationTranslation(), QPointF());
    EXPECT_EQ(c.sprite()->presentationTranslation(), QPointF());
    {
        // The drawn words sit centred on the card, under the centred sprite.
        const QImage shot = c.grab().toImage();
        const QRect box = line->geometry();
        int first = -1, last = -1;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            // Each row is compared with its own leftmost pixel, so a plate whose colour changes
            // from top to bottom is not mistaken for text.
            const QRgb plate = shot.pixel(box.left(), y);
            for (int x = box.left(); x <= box.right(); ++x)
                if (shot.pixel(x, y) != plate) {
                    if (first < 0 || x < first) first = x;
                    last = std::max(last, x);
                }
        }
        ASSERT_GE(first, 0) << "no text drawn";
        // The 1 is added because last is the final drawn column, not the one after it. Ink from 40
        // to 110 has its centre at 75.5, exactly half of 151.
        EXPECT_NEAR((first + last + 1) / 2.0, c.width() / 2.0, 2.0) << "ink from x " << first << " to " << last;
        EXPECT_NEAR(c.sprite()->frame.center().x(), c.width() / 2.0, 1.0);
    }

    timers.advance(1.5);  // 1.8 s after the call
    // The steps so far add up to 0.13 + 0.3 + 1.5 = 1.93 seconds, past the 1.8, so the state has
    // ended although the label is still fading.
    EXPECT_FALSE(c.showsCopied());
    EXPECT_FALSE(line->isHidden());  // fading out
    EXPECT_NEAR(c.sprite()->frame.y(), spriteRestY, 0.01);
    timers.advance(0.1);
    EXPECT_LT(line->layer()->presentationOpacity(), 0.9);
    timers.advance(0.3);
    EXPECT_TRUE(line->isHidden());
    // The layer's own opacity must be back at 1 once the label is hidden, or a later showing
    // without a fade would stay invisible.
    EXPECT_EQ(line->layer()->opacity(), 1);

    // With Reduce Motion the line is complete as soon as it is asked for, and at 1.8 seconds it is
    // hidden with no fade to wait for.
    setReduceMotion(true);
    c.showCopied();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->layer()->presentationOpacity(), 1);
    EXPECT_EQ(line->layer()->presentationTranslation(), QPointF());
    timers.advance(1.8);
    EXPECT_TRUE(line->isHidden());
}

// A reader hears the card's name, state and tagline, and reaches its
// switch, its Allow button and its help button inside it.
TEST_F(ModuleCardTest, TheCardsAccessibilityChildrenAreItsControls) {
    ModuleCardView card(galleryModule("quietClose", "Quiet Close", "Mutes the Mac as the lid closes."), ModuleCardView::Kind::full);
    card.resize(300, 150);
    EXPECT_EQ(card.ax().role, QuillAX::Role::button);
    EXPECT_EQ(card.ax().label, "Quiet Close");
    EXPECT_EQ(card.ax().help, QString("Mutes the Mac as the lid closes."));
    ASSERT_EQ(card.ax().children.size(), 1u);  // the switch; Allow is not shown
    // Children are functions that are called to get each element. The switch carries the card's
    // name, so a reader knows what it turns on.
    EXPECT_EQ(card.ax().children[0]().label, "Quiet Close");
    // The Allow button joins the children only while it is shown, and comes after the switch.
    card.setState(ModuleDisplayState::needsAccess, ModuleAccessNeed{"Needs Accessibility.", [] {}}, false);
    ASSERT_EQ(card.ax().children.size(), 2u);
    EXPECT_EQ(card.ax().children[1]().label, card.allowButton()->ax().label);

    QuillModule plus = galleryModule("makeYourOwn.plus", "Make Your Own", "Copy the prompt", ModuleGroup::ID::custom);
    plus.role = QuillModule::Role::maker;
    plus.isPlus = true;
    ModuleCardView maker(plus, ModuleCardView::Kind::full);
    // A maker card has no switch to offer, so the help button is first here, where other cards
    // have their switch.
    ASSERT_EQ(maker.ax().children.size(), 1u);  // only the help button
    EXPECT_EQ(maker.ax().children[0]().label, "Show the Make Your Own walkthrough");
}

class ModuleGridTest : public GalleryTest {
 protected:
    std::vector<std::unique_ptr<ModuleCardView>> owned;
    // Each card's id is the section name followed by its index, such as A0 and A1, and the
    // layout's cards are looked up by these ids. Names must therefore differ between the sections
    // of one grid.
    ModuleGridView::Section section(ModuleGroup::ID id, const std::string& name, int count) {
        ModuleGridView::Section s{{id, name, PixelGlyph()}, {}};
        for (int i = 0; i < count; ++i) {
            auto* c = new ModuleCardView(galleryModule(name + std::to_string(i), name + " " + std::to_string(i), "A short tagline."),
                                         ModuleCardView::Kind::full);
            s.cards.push_back(c);
        }
        return s;
    }
};

// Four columns of 151 with three gaps of 12 fill the 640 points. A leaves two columns free, too
// few for B's three cards, so D moves up beside A and C shares the second row with B.
TEST_F(ModuleGridTest, GroupedLayoutAt640Points) {
    ModuleGridView grid;
    grid.resize(640, 100);
    grid.update({section(ModuleGroup::ID::agents, "A", 2), section(ModuleGroup::ID::keyboard, "B", 3),
                 section(ModuleGroup::ID::sound, "C", 1), section(ModuleGroup::ID::power, "D", 2)},
                false, false);
    const auto l = grid.computeLayout(640);
    EXPECT_EQ(l.cards.at("A0").width(), 151);
    EXPECT_EQ(l.cards.at("A1").x(), 163);
    EXPECT_EQ(l.cards.at("D0").x(), 326);
    // D starts at the third column, 2 × 163 = 326, and its heading spans two columns and a gap, 2
    // × 151 + 12 = 314.
    EXPECT_EQ(l.headings.at(ModuleGroup::ID::power), QRectF(326, 0, 314, 15));
    EXPECT_EQ(l.cards.at("A0").y(), 27);
    // The row height depends on the text, so it is read from the layout, and the positions are
    // checked relative to it.
    const double r = l.cards.at("A0").height();
    // The second row begins after the first row's 27 for the heading, its cards and a gap of 36,
    // and then adds 27 for its own heading.
    EXPECT_EQ(l.cards.at("B0").y(), 27 + r + 36 + 27);
    EXPECT_EQ(l.height, (27 + r) * 2 + 36);
    EXPECT_EQ(grid.headings().size(), 4u);
    EXPECT_EQ(grid.sections()[0].cards[1]->frameInSuperview(), l.cards.at("A1"));
}

// A grid and its cards given no width yet (as in a window built and not
// shown) wait for it without asking the event loop again and again: each
// asking kept the application busy while it waited. The width, once given,
// lays them out.
TEST_F(ModuleGridTest, AGridWaitingForItsWidthLeavesTheEventLoopIdle) {
    struct Delivered : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            // Counts only events of type User and above, so ordinary Qt events don't affect the
            // result. Returning false passes each event on, which leaves the grid's behaviour
            // unchanged.
            if (e->type() >= QEvent::User) ++events;
            return false;
        }
    } delivered;
    ModuleGridView grid;
    grid.update({section(ModuleGroup::ID::agents, "A", 3)}, false, false);
    grid.installEventFilter(&delivered);
    for (auto* c : grid.allCards()) c->installEventFilter(&delivered);
    // The first rounds let through whatever building and filling the grid has queued. From then on
    // the count must stand still over twenty more rounds.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const int settled = delivered.events;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(delivered.events, settled);
    grid.resize(640, 400);
    grid.layoutSubtreeIfNeeded();
    const auto l = grid.computeLayout(640);
    EXPECT_EQ(grid.sections()[0].cards[1]->frameInSuperview(), l.cards.at("A1"));
}

// At 300 points the five cards form two columns: 0 and 1, 2 and 3, then 4 alone. Three rows with
// two gaps of 12 give the 24 in the height, and a flat grid has no headings.
TEST_F(ModuleGridTest, FlatRowsAndNeighbours) {
    ModuleGridView grid;
    grid.resize(300, 100);
    grid.update({section(ModuleGroup::ID::agents, "A", 5)}, true, false);
    const auto l = grid.computeLayout(300);
    const double r = l.cards.at("A0").height();
    EXPECT_EQ(l.height, 3 * r + 24);
    EXPECT_TRUE(grid.headings().empty());
    const auto& cards = grid.sections()[0].cards;
    EXPECT_EQ(grid.neighbor(cards[0], ModuleCardView::ArrowKey::right), cards[1]);
    // Arrows don't wrap: right from the end of a row gives null and not card 2, the first of the
    // next row.
    EXPECT_EQ(grid.neighbor(cards[1], ModuleCardView::ArrowKey::right), nullptr);
    EXPECT_EQ(grid.neighbor(cards[1], ModuleCardView::ArrowKey::down), cards[3]);
    EXPECT_EQ(grid.neighbor(cards[4], ModuleCardView::ArrowKey::up), cards[2]);
    EXPECT_EQ(grid.neighbor(cards[0], ModuleCardView::ArrowKey::left), nullptr);
}

TEST_F(ModuleGridTest, AnimatedUpdateGlidesAndFadesOnlyWhenShownOrAsked) {
    ModuleGridView grid;
    grid.resize(640, 400);
    auto first = section(ModuleGroup::ID::agents, "A", 3);
    grid.update({first}, false, false);
    // Hidden window: everything at once, alpha 1.
    auto more = first;
    // The copied section holds the same card pointers, so the A cards count as staying and only
    // the S section is new to the grid.
    auto extra = section(ModuleGroup::ID::sound, "S", 1);
    grid.update({more, extra}, false, true);
    EXPECT_FALSE(grid.isReflowing());
    EXPECT_DOUBLE_EQ(ModuleGridView::alpha(extra.cards[0]), 1);

    grid.animatesOffscreen = true;
    auto later = section(ModuleGroup::ID::power, "P", 1);
    // This update brings P in and takes S out at the same time, so one reflow has to fade a new
    // card in while the old ones leave.
    grid.update({more, later}, false, true);
    EXPECT_TRUE(grid.isReflowing());
    EXPECT_LT(ModuleGridView::alpha(later.cards[0]), 1);
    EXPECT_EQ(grid.leaving().size(), 2u);  // the Sound heading and its card
    timers.advance(0.1);
    EXPECT_GT(ModuleGridView::alpha(later.cards[0]), 0);
    timers.advance(1.0);
    // When the reflow ends, the departed views must have been let go and the new card must sit
    // exactly where the computed layout puts it.
    EXPECT_FALSE(grid.isReflowing());
    EXPECT_DOUBLE_EQ(ModuleGridView::alpha(later.cards[0]), 1);
    EXPECT_TRUE(grid.leaving().empty());
    EXPECT_EQ(later.cards[0]->frameInSuperview(), grid.computeLayout(640).cards.at("P0"));
}

TEST_F(ModuleGridTest, ReduceMotionSnapsFrames) {
    setReduceMotion(true);
    ModuleGridView grid;
    grid.resize(640, 400);
    grid.animatesOffscreen = true;
    auto a = section(ModuleGroup::ID::agents, "A", 2);
    grid.update({a}, false, false);
    auto b = section(ModuleGroup::ID::sound, "S", 2);
    // Animation is requested and allowed offscreen, yet Reduce Motion must win: the new cards are
    // opaque and in place right after the update.
    grid.update({a, b}, false, true);
    EXPECT_FALSE(grid.isReflowing());
    EXPECT_DOUBLE_EQ(ModuleGridView::alpha(b.cards[1]), 1);
    EXPECT_EQ(b.cards[1]->frameInSuperview(), grid.computeLayout(640).cards.at("S1"));
}

TEST_F(ModuleGridTest, LosingKeyStatusDropsAStaleHover) {
    QWidget window;
    window.resize(700, 500);
    // The grid is a child of the window, which deletes it, so it is created with new and not freed
    // here.
    auto* grid = new ModuleGridView(&window);
    grid->resize(640, 400);
    auto s = section(ModuleGroup::ID::agents, "A", 2);
    grid->update({s}, false, false);
    window.show();
    s.cards[0]->setHover(true);
    ASSERT_TRUE(s.cards[0]->isHovering());
    window.hide();
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent delivers the event before it returns, so the hover can be checked on the next
    // line, and the event may live on the stack.
    QCoreApplication::sendEvent(&window, &deactivate);
    EXPECT_FALSE(s.cards[0]->isHovering());
}
