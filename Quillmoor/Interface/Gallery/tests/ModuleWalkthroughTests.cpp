/*
 * Checks the walkthrough controller's footer titles, page movement, single finish, scene timing
 * and dimmer, using modules with made-up pages. A controller is built with a module and a mode,
 * may be presented over a parent with a callback, and is then moved by keys or next(). The mode
 * decides the first page, the button titles and what the last page does. Copying, fading and scene
 * frames depend on the fixture's timers, so the tests advance these by hand.
 */
#include "Quillmoor/Interface/Gallery/ModuleWalkthroughController.h"
#include "Quillmoor/Interface/Gallery/tests/GalleryFixture.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

// Builds a module with the given number of pages, each with a 108 by 72 scene. The pixel vector
// has one entry for each point of that size.
QuillModule withPages(int count) {
    QuillModule m = galleryModule("keepAwake", "Keep Awake", "t");
    for (int i = 0; i < count; ++i) {
        m.walkthrough.push_back({"Page " + std::to_string(i + 1), "A lede for this page.", {108, 72},
                                 [](std::optional<double> t) {
                                     std::vector<std::uint32_t> px(108 * 72, 0);
                                     // The first pixel differs depending on whether a time is
                                     // passed in, so a frame drawn at a time is not the same as
                                     // one drawn without.
                                     px[0] = t ? 0xFF0000FFu : 0xFFFFFFFFu;
                                     return px;
                                 }});
    }
    return m;
}

}  // namespace

class ModuleWalkthroughTest : public GalleryTest {};

// With a single page the footer is on its first and last page at once, so it shows the leaving
// title beside the finishing one. What finishing is called depends on the mode, and for replay on
// its flag.
TEST_F(ModuleWalkthroughTest, OnePageShowsBothEndsAndNoPips) {
    ModuleWalkthroughController replay(withPages(1), ModuleWalkthroughController::Mode::replay(true));
    EXPECT_EQ(replay.footer()->backButton->title(), "Not Now");
    EXPECT_EQ(replay.footer()->continueButton->title(), "Done");
    EXPECT_TRUE(replay.footer()->pips->isHidden());
    ModuleWalkthroughController maker(withPages(1), ModuleWalkthroughController::Mode::maker(0));
    EXPECT_EQ(maker.footer()->backButton->title(), "Close");
    EXPECT_EQ(maker.footer()->continueButton->title(), "Copy Prompt");
    ModuleWalkthroughController enabling(withPages(1), ModuleWalkthroughController::Mode::enabling());
    EXPECT_EQ(enabling.footer()->continueButton->title(), "Turn On");
    ModuleWalkthroughController off(withPages(1), ModuleWalkthroughController::Mode::replay(false));
    EXPECT_EQ(off.footer()->continueButton->title(), "Turn On");
}

TEST_F(ModuleWalkthroughTest, MakerStartPageIsClamped) {
    // Three pages have indexes 0 to 2, so a start of 7 becomes 2 and a start of -2 becomes 0.
    EXPECT_EQ(ModuleWalkthroughController(withPages(3), ModuleWalkthroughController::Mode::maker(7)).index(), 2);
    EXPECT_EQ(ModuleWalkthroughController(withPages(3), ModuleWalkthroughController::Mode::maker(-2)).index(), 0);
    EXPECT_EQ(ModuleWalkthroughController(withPages(3), ModuleWalkthroughController::Mode::replay(true)).index(), 0);
}

TEST_F(ModuleWalkthroughTest, EscapeGoesBackThenDismissesOnceWithFalse) {
    QWidget parent;
    parent.resize(852, 612);
    ModuleWalkthroughController w(withPages(3), ModuleWalkthroughController::Mode::enabling());
    std::vector<bool> results;
    w.present(&parent, [&](bool done) { results.push_back(done); });
    ASSERT_TRUE(w.dimmer());
    // Return moves on one page, so two presses go from 0 to 2. The pips count from zero, while the
    // text for readers says page 3 of 3.
    w.pressKey(Qt::Key_Return);
    w.pressKey(Qt::Key_Return);
    EXPECT_EQ(w.index(), 2);
    EXPECT_EQ(w.footer()->backButton->title(), "Back");
    EXPECT_EQ(w.footer()->pips->current(), 2);
    EXPECT_EQ(w.footer()->pips->ax().value, QuillAX::Value(QString("Page 3 of 3")));
    w.pressKey(Qt::Key_Escape);
    EXPECT_EQ(w.index(), 1);
    w.pressKey(Qt::Key_Escape);
    // This is the third Escape: the first two went from page 2 to 0, and with no page left to go
    // back to it dismisses with false. A further Escape must not report again.
    w.pressKey(Qt::Key_Escape);
    EXPECT_EQ(results, std::vector<bool>{false});
    w.pressKey(Qt::Key_Escape);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(ModuleWalkthroughTest, CopyPromptPressedTwiceCopiesAndFinishesOnce) {
    QWidget parent;
    parent.resize(852, 612);
    // Starts on the last of the two pages, so the first next() copies the prompt at once instead
    // of turning a page.
    ModuleWalkthroughController w(withPages(2), ModuleWalkthroughController::Mode::maker(1));
    int copies = 0;
    std::vector<bool> results;
    w.onMakerCopy = [&] { ++copies; };
    w.present(&parent, [&](bool done) { results.push_back(done); });
    w.next();
    w.next();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(w.footer()->continueButton->title(), "Copied");
    // The result is held back between 0.8 and 1 second, which leaves the Copied title on view
    // before the walkthrough finishes.
    timers.advance(0.8);
    EXPECT_TRUE(results.empty());
    timers.advance(0.2);
    EXPECT_EQ(results, std::vector<bool>{true});
}

TEST_F(ModuleWalkthroughTest, OnlyThePageOnScreenRunsItsScene) {
    ModuleWalkthroughController w(withPages(2), ModuleWalkthroughController::Mode::replay(false));
    EXPECT_TRUE(w.driver(0).wantsRunning);
    EXPECT_FALSE(w.driver(1).wantsRunning);
    const int before = w.driver(0).framesPainted();
    timers.advance(0.5);
    // Half a second at 18 frames a second is about 9 paints. The limits accept 6 to 11, while 60 a
    // second would give about 30.
    EXPECT_GT(w.driver(0).framesPainted(), before + 5);  // about 18 a second, not 60
    EXPECT_LT(w.driver(0).framesPainted(), before + 12);
    w.next();
    EXPECT_FALSE(w.driver(0).wantsRunning);
    EXPECT_TRUE(w.driver(1).wantsRunning);
    EXPECT_GE(w.window()->height(), 540);
    EXPECT_EQ(w.window()->width(), 468);
}

TEST_F(ModuleWalkthroughTest, TheDimmerSwallowsClicksUntilItFadesOut) {
    QWidget parent;
    parent.resize(852, 612);
    parent.show();
    ModuleWalkthroughController w(withPages(1), ModuleWalkthroughController::Mode::replay(true));
    w.present(&parent, [](bool) {});
    // A QPointer turns null when its object is deleted, so the test can see the dimmer go without
    // holding a dangling pointer.
    QPointer<WalkthroughDimmer> dim = w.dimmer();
    ASSERT_TRUE(dim);
    EXPECT_FALSE(dim->leaving);
    EXPECT_FALSE(dim->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(dim->geometry(), parent.rect());
    parent.resize(900, 700);
    EXPECT_EQ(dim->geometry(), parent.rect());
    // On a one-page walkthrough next() finishes. The dimmer is still there while it fades, but it
    // must let clicks through to the parent from this moment.
    w.next();
    ASSERT_TRUE(dim);
    EXPECT_TRUE(dim->leaving);
    EXPECT_TRUE(dim->testAttribute(Qt::WA_TransparentForMouseEvents));
    timers.advance(0.2);
    // No event loop is running here, so deletions put off with deleteLater have to be delivered
    // explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dim) << "gone once it has faded out";
}
