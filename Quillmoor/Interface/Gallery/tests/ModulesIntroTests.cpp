/*
 * Builds the three-page introduction over a fixed seven-entry catalog and reads back its cards,
 * segment counts, buttons and callbacks. The fixture answers each module's on or off state from a
 * set of ids, so a test picks its starting picture by naming ids. The state function and the size
 * are set before build(), and pages change afterwards through show(), next() or keys. Tests of the
 * showcase and the sweep move the fixture's timers by hand, so their times are exact sums and not
 * waits.
 */
#include "Quillmoor/Interface/Gallery/ModulesIntroView.h"
#include "Quillmoor/Interface/Gallery/tests/GalleryFixture.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"

#include <QKeyEvent>

#include <set>

namespace {

// The tests index these entries by position, so reordering the ids changes what they check.
// quietClose at index 3 is the live card; the last three declare no place, which leaves bagCheck
// free to take one in a later test.
ModuleCatalog introCatalog() {
    ModuleCatalog c;
    for (const char* id : {"agentScreen", "capsLock", "keepAwake", "quietClose", "bagCheck", "timeLimit", "finishWork"}) {
        c.modules.push_back(galleryModule(id, id, "A tagline."));
    }
    // As the descriptors declare them.
    c.modules[0].introShowcasePlace = 0;
    c.modules[1].introShowcasePlace = 1;
    c.modules[2].introShowcasePlace = 2;
    c.modules[3].introLiveCard = true;
    return c;
}

// Keeps the order of the cards, so one comparison checks both which modules were chosen and where
// they stand.
std::vector<std::string> ids(const std::vector<ModuleCardView*>& cards) {
    std::vector<std::string> out;
    for (const auto* card : cards) out.push_back(card->module().id);
    return out;
}

}  // namespace

class ModulesIntroTest : public GalleryTest {
 protected:
    std::unique_ptr<ModulesIntroView> intro(std::set<std::string> on = {}) {
        auto v = std::make_unique<ModulesIntroView>(introCatalog());
        // The set is captured by value because the view holds this function after intro() has
        // returned and its parameter is gone.
        v->stateOf = [on](const QuillModule& m) { return on.count(m.id) ? ModuleDisplayState::on : ModuleDisplayState::off; };
        v->resize(852, 612);
        v->build();
        return v;
    }
};

TEST_F(ModulesIntroTest, TheCardKeepsOneHeightOnTheGridOnEveryPage) {
    auto v = intro();
    // Equal heights collapse in the set, so one entry after three pages means the card never
    // changed size.
    std::set<int> heights;
    for (int p = 0; p < 3; ++p) {
        v->show(p, false);
        heights.insert(v->card()->height());
        EXPECT_EQ(v->card()->height() % 3, 0);
        EXPECT_EQ(v->card()->y() % 3, 0);
    }
    EXPECT_EQ(heights.size(), 1u);
    EXPECT_EQ(v->showcaseCards().size(), 3u);
    ASSERT_TRUE(v->liveCard());
    EXPECT_EQ(v->liveCard()->module().id, "quietClose");
}

TEST_F(ModulesIntroTest, ReduceMotionShowsTheSecondCardLitAndOnSelected) {
    // No timer is advanced in this test: with reduced motion the resting picture must be there at
    // once. Card 1 is capsLock, which is not in the on set, so its light comes from the showcase
    // and not from stateOf.
    setReduceMotion(true);
    auto v = intro({"keepAwake"});
    v->show(0, true);
    EXPECT_EQ(v->showcaseCards()[1]->state(), ModuleDisplayState::on);
    EXPECT_FALSE(v->titleView()->phase());
    v->show(2, true);
    EXPECT_EQ(v->segment()->selectedIndex(), 1);
}

TEST_F(ModulesIntroTest, ShowcaseLightsOneCardAfterAnother) {
    auto v = intro();
    v->show(0, true);
    EXPECT_TRUE(v->titleView()->phase());
    timers.advance(0.35);
    EXPECT_EQ(v->showcaseCards()[0]->state(), ModuleDisplayState::on);
    EXPECT_FALSE(v->titleView()->phase());  // five steps, about a third of a second
    // The advances add up, so this is 1.45 s after the page appeared. The first card must have
    // gone out again, not merely been joined by the second.
    timers.advance(1.1);
    EXPECT_EQ(v->showcaseCards()[0]->state(), ModuleDisplayState::off);
    EXPECT_EQ(v->showcaseCards()[1]->state(), ModuleDisplayState::on);
}

TEST_F(ModulesIntroTest, PageThreeShowsAtMostThreeCardsAndTheWholeCount) {
    auto v = intro({"agentScreen", "capsLock", "keepAwake", "bagCheck"});
    // Four modules are on, so the cards stop at three while the segment still reports 4.
    EXPECT_EQ(v->onCards().size(), 3u);
    EXPECT_EQ(v->segment()->segments()[1].count, std::optional<QString>("4"));
    auto none = intro();
    EXPECT_TRUE(none->onCards().empty());
    // An unavailable module is not counted, as in the pane's On filter.
    ModuleCatalog c = introCatalog();
    c.modules[0].isAvailable = [] { return false; };
    ModulesIntroView v2(c);
    // All seven entries report on, but agentScreen is unavailable, which leaves 7 - 1 = 6.
    v2.stateOf = [](const QuillModule&) { return ModuleDisplayState::on; };
    v2.resize(852, 612);
    v2.build();
    EXPECT_EQ(v2.segment()->segments()[1].count, std::optional<QString>("6"));
}

// The intro shows what the entries declare, in the places they declare,
// whatever the catalog's order; without a declared live card it takes the first.
TEST_F(ModulesIntroTest, TheCardsShownAreTheOnesTheEntriesDeclare) {
    ModuleCatalog c = introCatalog();
    // The places now read keepAwake 0, bagCheck 1, agentScreen 2, and capsLock has given its place
    // up. Catalog order would put agentScreen first, so the expected list can only come from
    // sorting by place.
    c.modules[0].introShowcasePlace = 2;
    c.modules[2].introShowcasePlace = 0;
    c.modules[1].introShowcasePlace.reset();
    c.modules[4].introShowcasePlace = 1;
    c.modules[3].introLiveCard = false;
    ModulesIntroView v(c);
    v.stateOf = [](const QuillModule&) { return ModuleDisplayState::off; };
    v.resize(852, 612);
    v.build();
    EXPECT_EQ(ids(v.showcaseCards()), (std::vector<std::string>{"keepAwake", "bagCheck", "agentScreen"}));
    ASSERT_TRUE(v.liveCard());
    // The fallback goes by catalog order, not by showcase place, where keepAwake would be first. A
    // module may thus be the live card and a showcase card at once.
    EXPECT_EQ(v.liveCard()->module().id, "agentScreen");
}

TEST_F(ModulesIntroTest, TheLiveSwitchAsksTheHost) {
    auto v = intro();
    // An optional tells a host that was never asked from one that was asked to switch off.
    std::optional<bool> asked;
    v->onToggle = [&](const QuillModule& m, bool on) {
        EXPECT_EQ(m.id, "quietClose");
        asked = on;
    };
    v->liveCard()->toggle()->performToggle();
    EXPECT_EQ(asked, true);
    // The callback changes no state, so the card must stay off: the switch only asks, and what is
    // shown follows the host.
    EXPECT_EQ(v->liveCard()->state(), ModuleDisplayState::off);
}

TEST_F(ModulesIntroTest, FinishesOnceFromAnyPage) {
    auto v = intro();
    int finished = 0;
    v->onFinish = [&] { ++finished; };
    v->next();
    v->next();
    EXPECT_EQ(v->continueButton()->title(), "Done");
    EXPECT_TRUE(v->skipButton()->isHidden());
    // Return on the last page finishes. Escape and skip() then ask again, and the count of one
    // shows that requests after the first are dropped.
    v->pressKey(Qt::Key_Return);
    v->pressKey(Qt::Key_Escape);
    v->skip();
    EXPECT_EQ(finished, 1);
}

// The sweeping band's edges break up into dithered light cells over 12
// points on each side, unless motion dithering is off.
TEST_F(ModulesIntroTest, TheSweepsEdgesAreDitheredStrips) {
    // Counts light pixels in the strip just left of the band at one fixed moment of the sweep.
    // Raised contrast is the setting used to turn the dithering off.
    auto lightLeftOfTheBand = [&](bool dither) {
        TestAccessibility::setIncreaseContrast(!dither);
        ModuleSweepTitle title;
        title.setText("Modules add one thing each");
        title.resize(456, 33);
        title.sweep();
        timers.advance(0.14);
        // The strip's position below is worked out for phase 0.6, so the picture is of use only if
        // the sweep stands exactly there.
        EXPECT_EQ(title.phase(), 0.6);
        EXPECT_EQ(title.showsMotionDither(), dither);
        const QImage shot = title.renderImage(1);
        // The band is 0.24 * 456 = 109.44 wide and travels from fully off the left edge to fully
        // off the right. At phase 0.6 its left edge is at 0.6 * 565.44 - 109.44 = 229.8, so the
        // loop scans columns 217 to 227 and stops short of the edge itself.
        const double band = 0.24 * 456, x = 0.6 * (band + 456) - band;
        int light = 0;
        for (int py = 0; py < shot.height(); ++py)
            for (int px = static_cast<int>(x) - 12; px < static_cast<int>(x) - 1; ++px) {
                const QColor c = shot.pixelColor(px, py);
                // Red and green may each differ by up to 23 from the light tone, which leaves room
                // for blending; a match adds one to the count.
                light += c.alpha() > 200 && std::abs(c.red() - 0x7D) < 24 && std::abs(c.green() - 0x9A) < 24 && c.blue() > 220;
            }
        // The contrast setting outlives the title, so it is put back before the next call or test.
        TestAccessibility::setIncreaseContrast(false);
        return light;
    };
    EXPECT_GT(lightLeftOfTheBand(true), 10);
    // Zero here shows that neither the title's text nor a plain band edge is counted, so the
    // pixels found above come from the dithering.
    EXPECT_EQ(lightLeftOfTheBand(false), 0);
}

// A held key reaches the introduction as one press and its repeats: Return
// moves one page, Escape ends it once; the next page needs a new press.
TEST_F(ModulesIntroTest, AHeldKeyActsOncePerPress) {
    struct Case {
        const char* name;
        int key;
        int pageAfter;
        int finished;
    };
    const Case cases[] = {{"Return", Qt::Key_Return, 1, 0}, {"Enter", Qt::Key_Enter, 1, 0}, {"Escape", Qt::Key_Escape, 0, 1}};
    for (const auto& c : cases) {
        auto v = intro();
        int finished = 0;
        v->onFinish = [&] { ++finished; };
        // Real key events are sent here because only they carry the auto-repeat flag, the last
        // argument of the repeat below.
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(v.get(), &press);
        for (int i = 0; i < 20; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(v.get(), &repeat);
        }
        EXPECT_EQ(v->index(), c.pageAfter) << c.name;
        EXPECT_EQ(finished, c.finished) << c.name;
        if (c.finished) continue;
        // From page 1 a fresh press must lead to page 2: ignoring repeats must not leave the view
        // deaf to the key. The Escape case has already finished and is skipped.
        v->pressKey(Qt::Key_Return);
        EXPECT_EQ(v->index(), c.pageAfter + 1) << c.name << ": a new press moves on";
    }
}
