// Caps Lock Arming's and the Cleaning Lock's faces in the catalog: their
// sentences, access lines, icons and walkthrough frames.

#include "QuillmoorDesign/Inline/InlineSentence.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "Platform/Preferences/Preferences.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockArmingController.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorTokens/SolidRamp.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

namespace {

// Hands back a reference into the shared catalog, so the tests look at the registered module
// itself. An unknown id throws, which fails the test with that id in the message.
const QuillModule& entry(const std::string& id) {
    for (const auto& m : ModuleCatalog::shared().modules)
        if (m.id == id) return m;
    throw std::runtime_error("no entry " + id);
}

// Turns a pixel back into its place on the nine-step ramp, so tests compare levels instead of
// colours. Frames are stored row by row, 108 cells wide: cell (30, 20) is at index 20 * 108 + 30 =
// 2190. The index is not range checked, so callers keep x below 108 and y below 72.
int levelAt(const std::vector<std::uint32_t>& frame, int x, int y) {
    const auto& ramp = SolidRamp::pixels();
    const auto pixel = frame[size_t(y * 108 + x)];
    for (int level = 0; level < 9; ++level)
        if (ramp[size_t(level)] == pixel) return level;
    // A colour that matches no ramp entry gives -1, so it can't pass for level 0.
    return -1;
}

TEST(CapsLockFace, TheSentenceShowsAndStoresHowLongACapsLockArmLasts) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto sentence = entry("capsLock").sentence(*defaults);
    auto choice = std::dynamic_pointer_cast<InlineChoice>(sentence->values().at(0));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->text(), "until you turn it off");
    EXPECT_NE(sentence->plainText().find("Turn it on and Quillmoor is armed until you turn it off."), std::string::npos);
    choice->select(1, true);
    EXPECT_TRUE(defaults->boolForKey("capsLockOneClose"));
    // A sentence built afresh takes its wording from the stored value, so this shows that the
    // choice reached the preferences and not just the control.
    EXPECT_EQ(std::dynamic_pointer_cast<InlineChoice>(capsLockSentence(*defaults)->values().at(0))->text(), "for the next close");
    // A hand-edited value arms for one close exactly when the sentence says so.
    for (const auto& [stored, text] : std::vector<std::pair<Preferences::Value, std::string>>{
             {Preferences::Value(std::string("YES")), "for the next close"},
             {Preferences::Value(std::int64_t(1)), "for the next close"},
             {Preferences::Value(std::string("NO")), "until you turn it off"}}) {
        // Stored raw, past the control, then read back in two ways: through the controller's typed
        // key and through a new sentence. Both have to treat the string YES and the number 1
        // alike, or the sentence would promise something other than what arming does.
        defaults->set("capsLockOneClose", stored);
        EXPECT_EQ(defaults->value(CapsLockArmingController::oneCloseKey), text == "for the next close");
        EXPECT_EQ(std::dynamic_pointer_cast<InlineChoice>(capsLockSentence(*defaults)->values().at(0))->text(), text);
    }
}

TEST(CleaningLockFace, TheSentenceShowsTheDefaultsAndStoresLimitedWholeSeconds) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    auto sentence = entry("cleaningLock").sentence(*defaults);
    // The position in values() is what tells the two numbers apart: the cover's seconds come
    // first, the Esc hold second.
    auto cover = std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(0));
    auto hold = std::dynamic_pointer_cast<InlineNumber>(sentence->values().at(1));
    ASSERT_TRUE(cover && hold);
    EXPECT_EQ(cover->value(), 60);
    EXPECT_EQ(hold->value(), 3);
    EXPECT_EQ(cover->text(), "60 seconds");
    EXPECT_EQ(hold->text(), "3 seconds");
    EXPECT_TRUE(cover->step(-1));
    EXPECT_EQ(defaults->integerForKey(cleaningLockSecondsKey.name), 55);
    // The step size is chosen anew for each step: from 55 the first adds 5 to reach 60, the second
    // adds 15 to reach 75.
    EXPECT_TRUE(cover->step(2));
    EXPECT_EQ(defaults->integerForKey(cleaningLockSecondsKey.name), 75);  // 5 s below 60, 15 s above
    // A typed number outside the limits is accepted and pulled to the nearest one: 500 becomes
    // 180, and below a hold of 1 becomes 2.
    EXPECT_TRUE(cover->commit("500"));
    EXPECT_EQ(defaults->integerForKey(cleaningLockSecondsKey.name), 180);
    EXPECT_TRUE(hold->commit("1"));
    EXPECT_EQ(defaults->integerForKey(cleaningLockEscHoldSecondsKey.name), 2);
    // Letters after the digits are tolerated: 12s is taken as 12 and then held to the upper limit
    // of 10.
    EXPECT_TRUE(hold->commit("12s"));
    EXPECT_EQ(defaults->integerForKey(cleaningLockEscHoldSecondsKey.name), 10);
    // Text without a number is refused through the return value.
    EXPECT_FALSE(hold->commit("soon"));
}

TEST(KeyboardFaces, AccessLinesAppearOnlyUntilTrustedAndTheGuideCarriesTheReason) {
    auto& env = builtInModuleEnvironment();
    // The environment is shared by the whole process, so a copy is kept to put back after the two
    // functions are replaced.
    const auto saved = env;
    bool trusted = false;
    std::vector<std::string> reasons;
    env.isAccessibilityTrusted = [&] { return trusted; };
    env.openPermissionGuide = [&](PermissionGuidePane, const std::string& reason) { reasons.push_back(reason); };
    auto caps = entry("capsLock").access();
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->line, "Needs Accessibility access");
    caps->allow();
    // Caps Lock has no turn-on hook, so here its reason comes from allow() alone. The Cleaning
    // Lock's hook opens the guide by itself while access is missing, which gives the second
    // reason.
    EXPECT_FALSE(entry("capsLock").didTurnOn);
    entry("cleaningLock").didTurnOn();
    EXPECT_EQ(reasons, (std::vector<std::string>{"So Caps Lock arms Quillmoor without typing capital letters.",
                                                  "So the cleaning cover also blocks the media, volume and brightness keys and Caps Lock."}));
    // The replacement holds this variable by reference, so the next access() call sees the change
    // without the module being set up again.
    trusted = true;
    EXPECT_FALSE(entry("capsLock").access());
    EXPECT_FALSE(entry("cleaningLock").access());
    entry("cleaningLock").didTurnOn();
    // Still the two reasons from before: with access granted, the turn-on hook opens no guide.
    EXPECT_EQ(reasons.size(), 2u);
    // The replacements refer to locals of this test, which are gone once it returns, so they must
    // not stay in the shared environment.
    env = saved;
}

TEST(KeyboardFaces, IconsAreThirtyTwoSquareAndTheWalkthroughsPaintTheirPages) {
    EXPECT_EQ(entry("capsLock").icon, capsLockIcon());
    EXPECT_EQ(entry("cleaningLock").icon, cleaningLockIcon());
    EXPECT_EQ(capsLockIcon().width(), 32);
    EXPECT_EQ(cleaningLockIcon().height(), 32);
    ASSERT_EQ(entry("capsLock").walkthrough.size(), 2u);
    ASSERT_EQ(entry("cleaningLock").walkthrough.size(), 1u);
    // Passing no time asks for the still frame. Comparing whole frames shows that the catalog
    // entry is wired to this very page.
    EXPECT_EQ(entry("capsLock").walkthrough[0].paint(std::nullopt), capsLockSwitchPage(std::nullopt));
    EXPECT_EQ(entry("cleaningLock").walkthrough[0].paint(std::nullopt), cleaningLockPage(std::nullopt));
}

TEST(CleaningLockArt, TheStillFrameShowsTheDarkScreenSixtyTheTrackAndThePadAtColumn48) {
    const auto still = cleaningLockPage(std::nullopt);
    ASSERT_EQ(still.size(), 108u * 72u);
    EXPECT_EQ(levelAt(still, 30, 30), 0);  // dark screen
    // "60": 16 cells wide from column 46, its top row lit.
    EXPECT_EQ(levelAt(still, 46, 22), 7);
    EXPECT_EQ(levelAt(still, 56, 22), 7);
    EXPECT_EQ(levelAt(still, 48, 24), 0);  // the 6's open upper right
    EXPECT_EQ(levelAt(still, 48, 26), 7);
    EXPECT_EQ(levelAt(still, 43, 38), 3);
    EXPECT_EQ(levelAt(still, 64, 38), 3);
    // Neighbouring cells with different levels pin an edge: if the pad moved one column either
    // way, one of these two checks would fail. Columns 36 and 35 below do the same for another
    // edge.
    EXPECT_EQ(levelAt(still, 49, 58), 6);  // the pad's top row from column 49
    EXPECT_EQ(levelAt(still, 48, 58), 0);  // its corner cut
    EXPECT_EQ(levelAt(still, 36, 63), 2);
    EXPECT_EQ(levelAt(still, 35, 63), 1);
}

TEST(CleaningLockArt, TheLoopShowsTheDesktopAtItsEdgesFullyDimmedAtFirstAndLast) {
    const auto first = cleaningLockPage(0.0);
    // ASSERT stops at the first wrong cell; EXPECT could report up to 108 * 72 = 7776 failures for
    // one bad frame.
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 108; ++x) ASSERT_EQ(levelAt(first, x, y), 0);
    const auto desktop = cleaningLockPage(0.5);
    EXPECT_EQ(levelAt(desktop, 30, 20), 2);  // the first window panel
    const auto cover = cleaningLockPage(3.0);
    // The same cell was level 2 in the desktop frame, so its drop to 0 shows that the cover has
    // hidden the window panel.
    EXPECT_EQ(levelAt(cover, 30, 20), 0);
    EXPECT_EQ(levelAt(cover, 46, 22), 7);  // step 1 shows "45"
    // The gap in the top row beside the lit column 46 is the open top of the 4.
    EXPECT_EQ(levelAt(cover, 48, 22), 0);
    const auto late = cleaningLockPage(7.999);
    // Passes for level 0 and also for the -1 that levelAt gives a colour off the ramp.
    EXPECT_LE(levelAt(late, 30, 20), 0);
}

TEST(CapsLockArt, TheStillFrameOfThePageLightsTheKeyAndTheArmedIcon) {
    const auto still = capsLockSwitchPage(std::nullopt);
    EXPECT_EQ(levelAt(still, 10, 31), 8);  // the indicator's highlight
    EXPECT_EQ(levelAt(still, 87, 4), 6);   // the status icon armed
    const auto dark = capsLockSwitchPage(2.0);  // 0.8 of the 2.5 s cycle: off
    // The same two cells as in the still frame, now both at level 3 instead of 8 and 6, so the key
    // and the status icon go dark together.
    EXPECT_EQ(levelAt(dark, 10, 31), 3);
    EXPECT_EQ(levelAt(dark, 87, 4), 3);
    EXPECT_EQ(capsLockStaysOnPage(std::nullopt).size(), 108u * 72u);
}

// The still frames as a person sees them in the walkthrough, 4 pixels a
// cell, into <build>/screenshots (docs/screenshots holds copies).
TEST(KeyboardArt, StillFramesRenderAsImages) {
    ensureQtApplication();
    const auto dir = ScreenshotSupport::outputDirectory();
    std::filesystem::create_directories(dir);
    struct Page {
        const char* file;
        std::vector<std::uint32_t> (*paint)(std::optional<double>);
    };
    for (const Page& page : {Page{"caps-lock-walkthrough-1.png", capsLockSwitchPage},
                             Page{"caps-lock-walkthrough-2.png", capsLockStaysOnPage},
                             Page{"cleaning-lock-walkthrough.png", cleaningLockPage}}) {
        const auto frame = page.paint(std::nullopt);
        // QImage wraps the frame's memory here without copying it, so frame has to outlive cells.
        // The row length is given as 108 * 4 = 432 bytes, one 32-bit pixel per cell.
        QImage cells(reinterpret_cast<const uchar*>(frame.data()), 108, 72, 108 * 4, QImage::Format_RGBA8888_Premultiplied);
        QImage shown(108 * 4, 72 * 4, QImage::Format_RGB32);
        shown.fill(Qt::black);
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < 108; ++x) {
                const QColor c = cells.pixelColor(x, y);
                // Fully transparent cells are skipped and keep the black fill.
                if (c.alpha() == 0) continue;
                // Each cell becomes a block of 4 by 4 pixels: cell (1, 2) fills x 4 to 7 and y 8
                // to 11.
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) shown.setPixelColor(x * 4 + dx, y * 4 + dy, c);
            }
        EXPECT_TRUE(shown.save(QString::fromStdString((dir / page.file).string()))) << page.file;
    }
}

}  // namespace
