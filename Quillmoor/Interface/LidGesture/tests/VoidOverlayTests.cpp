// The closing overlay on a simulated Mac: where its window goes, what it
// logs, and its liveness watchdog on the virtual clock.

#include "Quillmoor/Interface/LidGesture/VoidOverlay.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Displays/ScreenNotch.h"
#include "Platform/Sim/Control.h"
#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/tests/QtTestApp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

// Runs the overlay on a clock that moves only with loop.advance(). The lookup, log and stall
// callbacks use the fixture's own members, so a test changes `screen` and the overlay sees it at
// its next lookup.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApplication();
        overlay = VoidOverlay::make([this] { return screen; });
        overlay->diag = [this](const std::string& l) { lines.push_back(l); };
        overlay->onStalled = [this] { ++stalls; };
    }
    // Members are destroyed in reverse order, so `lines` would go before the overlay whose
    // callback writes to it. Releasing the overlay here keeps all it refers to alive until it is
    // gone.
    void TearDown() override { overlay.reset(); }
    size_t count(const std::string& prefix) const {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TempHome home;
    Dispatch::TestLoop loop;
    std::optional<QRect> screen = QRect(0, 0, 1512, 982);
    std::shared_ptr<VoidOverlay> overlay;
    std::vector<std::string> lines;
    int stalls = 0;
};

TEST_F(Overlay, ActivationShowsAClickThroughWindowOverTheBuiltInScreen) {
    overlay->accent = [] { return VoidAccent::green(); };
    overlay->activate();
    ASSERT_TRUE(overlay->isVisible());
    QWidget* w = overlay->window();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1512, 982));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(overlay->appliedAccent, VoidAccent::green());
    EXPECT_EQ(overlay->view.sheet.glowTones().back(), VoidAccent::green().light);
    // The scale is left out of the match because it depends on the platform the test runs on.
    EXPECT_EQ(count("gesture overlay: activated renderer=unified window=true size=1512x982 scale="), 1u);
    EXPECT_TRUE(overlay->staleWatchdog.isValid());

    // Progress drives the sheet, frame by frame, and the window hides once it has retracted.
    for (int i = 0; i < 30; ++i) {
        // The targets climb to 0.02 * 29 = 0.58 within a second. The drawn value trails behind, so
        // the check below asks only for more than 0.3.
        overlay->update(0.02 * i);
        loop.advance(1.0 / 30);
    }
    EXPECT_GT(overlay->view.sheet.tRender(), 0.3);
    // Nearly every step was motion, yet the line is written once per watchdog start.
    EXPECT_EQ(count("gesture overlay: meaningful progress received"), 1u);
    EXPECT_EQ(stalls, 0);
    overlay->update(0);
    // Forty frames are 1.33 s, less than the 1.5 s stale interval, so the window must hide because
    // the sheet retracted and not because of a stall.
    for (int i = 0; i < 40 && overlay->isVisible(); ++i) {
        overlay->update(0);
        loop.advance(1.0 / 30);
    }
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->staleWatchdog.isValid());
    EXPECT_FALSE(overlay->view.renderingActive());
}

TEST_F(Overlay, TheSheetGrowsFromTheBuiltInPanelsNotch) {
    struct Case {
        std::optional<ScreenNotch::Housing> housing;
        bool failing;
        std::optional<QRectF> notch;
    };
    // A 188 by 32 housing is centred at (1512 - 188) / 2 = 662, and its lower edge is at 982 - 32
    // = 950 counted from the bottom. Without the side areas a width of 200 is used, which gives
    // (1512 - 200) / 2 = 656. No housing, or a failed reading, gives no notch.
    const std::vector<Case> cases = {
        {ScreenNotch::Housing{188, 32, true}, false, QRectF(662, 950, 188, 32)},
        // A screen that reports the inset but not the areas beside it.
        {ScreenNotch::Housing{188, 32, false}, false, QRectF(656, 950, 200, 32)},
        {std::nullopt, false, std::nullopt},
        {ScreenNotch::Housing{188, 32, true}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace shows 1, 0 or -1 for side areas, no side areas and no housing.
        SCOPED_TRACE(c.housing ? c.housing->sideAreas : -1);
        ScreenNotch::setHousing(c.housing);
        if (c.failing) Sim::Control::injectFailure("screens.safeArea", std::nullopt, 1);
        overlay->activate();
        EXPECT_EQ(overlay->view.sheet.notch, c.notch);
        // Stops the watchdog and the drawing between cases; the next activate() reads the new
        // housing.
        overlay->pauseRendering();
    }
}

TEST_F(Overlay, WithoutAShowableBuiltInDisplayItSkipsButStillWatches) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored to a projector" : "no built-in screen");
        lines.clear();
        stalls = 0;
        if (mirrored) {
            const auto projector = Sim::Control::addDisplay(Sim::Control::DisplayKind::external);
            ASSERT_TRUE(projector);
            const auto snapshot = Sim::snapshot();
            uint32_t builtIn = 0;
            for (const auto& d : snapshot->displays)
                if (d.builtIn) builtIn = d.id;
            // The built-in screen still has a rectangle here, so only the mirroring can cause the
            // skip.
            ASSERT_EQ(Sim::Control::mirrorDisplay(*projector, builtIn), Sim::Control::Result::done);
        } else {
            screen.reset();
        }
        overlay->activate();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(count("gesture overlay: activation skipped; built-in display unavailable or mirrored"), 1u);
        // At 1.4 s the samples are not yet overdue; at 2.0 s a tick has found them older than 1.5
        // s. The timer is gone after that, so the count stays at one.
        loop.advance(1.4);
        EXPECT_EQ(stalls, 0);
        loop.advance(0.6);
        EXPECT_EQ(stalls, 1);
        EXPECT_EQ(count("gesture overlay: watchdog fired (no samples, renderer=unified, visible=false)"), 1u);
        // The first round removed the screen; without this the mirrored round would skip for the
        // same reason as before.
        screen = QRect(0, 0, 1512, 982);
    }
}

TEST_F(Overlay, SamplesWithoutMotionCountAsAStall) {
    overlay->activate();
    overlay->update(0.3);
    for (int i = 0; i < 90 && stalls == 0; ++i) {
        // The values swing between 0.3 and 0.301, so each stays within 0.001 of the mark set by
        // the first sample. The sample date stays fresh while the motion date ages, which gives
        // the second reason in the log.
        overlay->update(0.3 + 0.001 * (i % 2));  // under the minimum motion
        loop.advance(1.0 / 30);
    }
    EXPECT_EQ(stalls, 1);
    EXPECT_EQ(count("gesture overlay: watchdog fired (repeated samples without motion, renderer=unified, visible=true)"),
              1u);
    EXPECT_TRUE(overlay->view.sheet.fading());
}

TEST_F(Overlay, HidingForAnotherDisplayLogsOnlyWhenItWasShowing) {
    // Nothing has been shown yet, so there is nothing to hide and nothing to log.
    overlay->hideForOtherDisplay();
    EXPECT_TRUE(lines.empty());
    overlay->activate();
    overlay->hideForOtherDisplay();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(count("gesture overlay: hidden; another display shows the picture"), 1u);
    overlay->update(0.4);  // no watchdog stops a target from being set
    EXPECT_EQ(overlay->view.tTarget(), 0.4);
}

TEST_F(Overlay, AScreenChangeWhileShowingMovesTheWindow) {
    overlay->activate();
    screen = QRect(0, 0, 1728, 1117);
    overlay->screenParametersChanged();
    EXPECT_EQ(overlay->window()->geometry(), QRect(0, 0, 1728, 1117));
    // The window is still visible after the pause but no longer drawing, so the next screen change
    // must leave it at 1728 by 1117.
    overlay->pauseRendering();
    screen = QRect(0, 0, 1512, 982);
    overlay->screenParametersChanged();
    EXPECT_EQ(overlay->window()->geometry(), QRect(0, 0, 1728, 1117));
}

// The overlay as it looks over a desktop during a close.
TEST_F(Overlay, RendersTheOverlayMidClose) {
    overlay->activate();
    // The target is held for 24 frames, 0.8 s, so the sheet has time to come up to it before the
    // picture is taken.
    for (int i = 0; i < 24; ++i) {
        overlay->update(0.55);
        loop.advance(1.0 / 30);
    }
    QImage img(1512, 982, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x3a, 0x6e, 0x8c));
    QPainter p(&img);
    // Only the child view is drawn, without the window's own background, so the desktop colour
    // shows wherever the sheet does not cover it.
    overlay->window()->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    // The first point is at the top centre, inside the sheet; the second is near the bottom left
    // corner, where the desktop must be untouched.
    EXPECT_EQ(img.pixelColor(756, 5), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(10, 975), QColor(0x3a, 0x6e, 0x8c));
    const auto dir = ScreenshotSupport::outputDirectory();
    // QImage::save does not create missing directories.
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(img.save(QString::fromStdString((dir / "gesture-overlay-mid-close.png").string())));
}

}  // namespace
