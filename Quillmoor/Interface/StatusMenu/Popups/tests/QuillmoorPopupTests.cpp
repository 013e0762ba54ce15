// The warning popups: where they go, what they say, how they end, and the
// notification they fall back to when no screen can take them.

#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "Platform/Dispatch/Dispatch.h"
#include "Quillmoor/Interface/StatusMenu/Popups/QuillmoorPopup.h"
#include "Quillmoor/Interface/StatusMenu/tests/StatusMenuTestSupport.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Glyphs/QuillGlyphView.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

using Screen = QuillmoorPopupPresenter::Screen;

// One call to the postNotification hook, kept in call order so that a test can check what the
// fallback sent.
struct Posted {
    std::string id, title, body;
};

// Gives each test a presenter with made-up screens and a loop whose time moves only through
// advance, so neither real displays nor real waiting decide a result.
class PopupTest : public StatusMenuTest::Fixture {
public:
    void SetUp() override {
        Fixture::SetUp();
        loop = std::make_unique<Dispatch::TestLoop>();
        QuillmoorPopupPresenter::Environment env;
        // The hooks read the fixture's fields when they are called, so a test may change the
        // screens between two popups and the same presenter sees the new ones.
        env.screens = [this] { return screens; };
        env.mainScreen = [this] { return mainScreen; };
        // The anchor itself is ignored; the tests pass null and set anchorScreen to whatever
        // answer they need.
        env.screenOf = [this](const QWidget*) { return anchorScreen; };
        env.postNotification = [this](const std::string& id, const std::string& title, const std::string& body) {
            posted.push_back({id, title, body});
        };
        presenter = QuillmoorPopupPresenter::make(env);
    }
    void TearDown() override {
        // The presenter goes before the loop, the reverse of SetUp, so the loop outlives the
        // fixture's hold on the presenter.
        presenter.reset();
        loop.reset();
        Fixture::TearDown();
    }

    // The point is in the widget's own coordinates. sendEvent delivers at once, so the effect of
    // the click can be checked as soon as this returns.
    static void click(QWidget* widget, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        // Qt leaves the button just let go out of the held buttons, hence NoButton here although
        // the event's own button is still the left one.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }

    // One built-in screen with y pointing up: its top edge is at 982 and its centre at x = 756.
    std::vector<Screen> screens{{QRectF(0, 0, 1512, 982), true}};
    // This and anchorScreen are indexes into screens, so a test that empties the list has to reset
    // both.
    std::optional<int> mainScreen = 0;
    std::optional<int> anchorScreen = 0;
    std::vector<Posted> posted;
    std::unique_ptr<Dispatch::TestLoop> loop;
    std::shared_ptr<QuillmoorPopupPresenter> presenter;
};

TEST_F(PopupTest, ARefusedArmShowsTheCheckFailedPopupCentredBelowTheMenuBarWithoutAButton) {
    presenter->presentDisplayWarning(false, nullptr, nullptr);
    ASSERT_NE(presenter->warningPanel(), nullptr);
    auto* view = presenter->warningView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->string(), "Displays could not be checked");
    EXPECT_EQ(view->messageLabel()->string().toStdString(),
              "Quillmoor could not confirm that only the built-in display is active, so it did not arm. Disconnect any "
              "external displays, then try again.");
    EXPECT_EQ(view->button(), nullptr);
    EXPECT_EQ(view->glyphView()->glyph(), PixelGlyph::attention());
    EXPECT_EQ(presenter->warningPanel()->property("quill.windowLevel").toInt(), 1001);

    const QRectF frame = presenter->panelFrame();
    EXPECT_EQ(frame.width(), 408);
    // The panel's height is a whole number of 3-point grid steps, which fittingHeight alone does
    // not promise.
    EXPECT_EQ(std::fmod(frame.height(), 3.0), 0.0);
    EXPECT_DOUBLE_EQ(frame.center().x(), 756);
    // With y up, y plus height is the panel's top edge, here 910, which is 72 points below the top
    // of the screen.
    EXPECT_DOUBLE_EQ(frame.y() + frame.height(), 982 - 72);
    // 24 points below the message.
    const QRect message = view->messageLabel()->geometry();
    // QRect::bottom() is y + height - 1, so the extra 1 yields the true gap. Rounding the height
    // up to the grid may add less than 3 points to the 24.
    EXPECT_GE(view->height() - message.bottom() - 1, 24);
    EXPECT_LT(view->height() - message.bottom() - 1, 24 + 3);
    EXPECT_TRUE(posted.empty());
}

TEST_F(PopupTest, APausedWarningGoesToTheExternalScreenAndItsButtonStopsItForGood) {
    // The external screen starts where the built-in one ends. The main and anchor screens both
    // stay at index 0, so only the preference for an external screen can move the popup there.
    screens = {{QRectF(0, 0, 1512, 982), true}, {QRectF(1512, 0, 2560, 1440), false}};
    bool suppressed = false;
    presenter->presentDisplayWarning(true, nullptr, [&] { suppressed = true; });
    EXPECT_EQ(presenter->panelFrame().center().x(), 1512 + 1280);
    auto* view = presenter->warningView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->string(), "Quillmoor paused");
    ASSERT_NE(view->button(), nullptr);
    EXPECT_EQ(view->button()->title(), QString::fromUtf8("Don\u2019t show again"));
    // The button sits 18 points above the bottom edge.
    EXPECT_EQ(view->height() - view->button()->geometry().bottom() - 1, 18);
    // Calling the action directly stands in for a click on the button; it must both run the
    // callback and take the popup down.
    view->button()->action();
    EXPECT_TRUE(suppressed);
    EXPECT_EQ(presenter->warningPanel(), nullptr);

    // With the built-in display alone, the paused popup stays there.
    screens = {{QRectF(0, 0, 1512, 982), true}};
    presenter->presentDisplayWarning(true, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(presenter->panelFrame().center().x(), 756);
}

TEST_F(PopupTest, ANewPopupReplacesTheOldOneAndTheOldTimerLapses) {
    presenter->presentDisplayWarning(false, nullptr, nullptr);
    // The second popup appears at 15 s, so its own 20 seconds last until 35 s.
    loop->advance(15);
    presenter->presentDismissible(QuillmoorPopupContent::sessionInterrupted());
    QWidget* second = presenter->warningPanel();
    ASSERT_NE(second, nullptr);
    loop->advance(6);  // the first popup's 20 s are over
    // At 21 s the same panel must still be up: the first popup's timer may not close its
    // successor.
    EXPECT_EQ(presenter->warningPanel(), second);
    // This brings the time to 35.5 s, when the second popup is 20.5 s old and has to be gone.
    loop->advance(14.5);
    EXPECT_EQ(presenter->warningPanel(), nullptr);
}

TEST_F(PopupTest, AnyClickOnThePopupDismissesIt) {
    presenter->presentDismissible(QuillmoorPopupContent::sessionInterrupted());
    auto* view = presenter->warningView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->titleLabel()->string(), "Quillmoor session interrupted");
    ASSERT_NE(view->button(), nullptr);
    EXPECT_EQ(view->button()->title(), "Dismiss");
    // A click on the message lands on the popup itself.
    const QPoint onMessage = view->messageLabel()->geometry().center();
    // childAt skips children that let the mouse through, so null shows that a real click would
    // reach the view, as the click sent below does.
    EXPECT_EQ(view->childAt(onMessage), nullptr);
    click(view, onMessage);
    EXPECT_EQ(presenter->warningPanel(), nullptr);
}

TEST_F(PopupTest, WithNoScreenTheDisplayWarningBecomesANotificationAndTheInterruptionIsNotShown) {
    screens.clear();
    mainScreen.reset();
    anchorScreen.reset();
    presenter->presentDisplayWarning(true, nullptr, nullptr);
    presenter->presentDisplayWarning(false, nullptr, nullptr);
    presenter->presentDismissible(QuillmoorPopupContent::sessionInterrupted());
    EXPECT_EQ(presenter->warningPanel(), nullptr);
    // Three popups were asked for but two notifications arrive, since the interruption has no such
    // fallback.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].id, "com.orvane.quillmoor.displaySessionPaused");
    EXPECT_EQ(posted[0].title, "Quillmoor paused for your display");
    EXPECT_EQ(posted[1].id, "com.orvane.quillmoor.displayCheckFailed");
    EXPECT_EQ(posted[1].body, "Quillmoor did not arm. Disconnect any additional displays and try again.");
}

TEST_F(PopupTest, ALongerMessageGrowsThePopupOnTheGridAtTheSameWidth) {
    QuillmoorPopupContent content = QuillmoorPopupContent::sessionInterrupted();
    presenter->presentDismissible(content);
    const double shortHeight = presenter->panelFrame().height();
    // The right side is built from the old text before it is appended, so the message ends up
    // three times as long, plus the spaces.
    content.message += " " + content.message + " " + content.message;
    presenter->presentDismissible(content);
    EXPECT_GT(presenter->panelFrame().height(), shortHeight);
    EXPECT_EQ(std::fmod(presenter->panelFrame().height(), 3.0), 0.0);
    EXPECT_EQ(presenter->panelFrame().width(), 408);
}

// What a person sees: each popup rendered as PNG.
TEST_F(PopupTest, RendersEveryPopup) {
    const auto dir = ScreenshotSupport::outputDirectory();
    std::filesystem::create_directories(dir);
    // The rows share one presenter, as each popup replaces the one before it.
    const struct {
        const char* file;
        std::function<void()> show;
    } table[] = {
        {"popup-displays-not-checked.png", [&] { presenter->presentDisplayWarning(false, nullptr, nullptr); }},
        {"popup-paused.png", [&] { presenter->presentDisplayWarning(true, nullptr, [] {}); }},
        {"popup-session-interrupted.png", [&] { presenter->presentDismissible(QuillmoorPopupContent::sessionInterrupted()); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        row.show();
        auto* view = presenter->warningView();
        ASSERT_NE(view, nullptr);
        // Twice the pixels at a ratio of 2 lets the view paint in points while each point covers 2
        // by 2 pixels.
        QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // The backdrop is not black, so the black pixel checked below has to come from the plate.
        image.fill(QColor(40, 44, 52));
        {
            // The painter lives in its own block so that painting has ended before the image is
            // read.
            QPainter p(&image);
            view->render(&p);
        }
        // The plate is black and the title light.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Six pixels from the bottom is 3 points up, in the space kept free below the text and the
        // button.
        EXPECT_EQ(argb.pixelColor(argb.width() / 2, argb.height() - 6), QColor(0, 0, 0));
        int light = 0;
        for (int y = 0; y < argb.height(); ++y)
            for (int x = 0; x < argb.width(); ++x) light += argb.pixelColor(x, y).lightness() > 200;
        // The backdrop's lightness is 46 and the plate's 0, so neither counts towards the light
        // pixels.
        EXPECT_GT(light, 200);
        EXPECT_TRUE(image.save(QString::fromStdString((dir / row.file).string())));
    }
}

}  // namespace
