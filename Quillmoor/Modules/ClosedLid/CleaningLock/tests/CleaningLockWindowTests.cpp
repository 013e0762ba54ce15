// The cleaning cover's windows, offscreen: one per screen with the main one
// key, rebuilt when screens change, swallowing clicks, handing keys to the
// controller, keeping the keyboard, and redrawing only what changed. The
// cover is rendered into <build>/screenshots (docs/screenshots holds a copy).

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <filesystem>
#include <string>
#include <vector>

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockWindow.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/tests/RecordingInput.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "Quillmoor/Arming/Shared/tests/ScreenshotSupport.h"

namespace {

void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "CleaningLockWindowTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    BundleFonts::use();
}

class CoverWindows : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    // The cover's windows go on a later turn of the event loop.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static void spin(int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::shared_ptr<RecordingInput> input = std::make_shared<RecordingInput>();
    std::vector<CleaningLockCoverWindows::Screen> screens{{QRect(0, 0, 1440, 900), false}, {QRect(1440, 0, 1920, 1080), true}};
    std::vector<std::pair<CleaningLockWindow*, bool>> presented;
    std::vector<CleaningLockWindow*> dismissed;
    QWidget* keyWindow = nullptr;

    std::shared_ptr<CleaningLockCoverWindows> make() {
        CleaningLockCoverWindows::Environment env;
        env.screens = [this] { return screens; };
        env.present = [this](CleaningLockWindow& w, bool asKey) { presented.push_back({&w, asKey}); };
        env.dismiss = [this](CleaningLockWindow& w) { dismissed.push_back(&w); };
        env.keyWindow = [this] { return keyWindow; };
        return std::make_shared<CleaningLockCoverWindows>(input, env);
    }
};

TEST_F(CoverWindows, OneWindowPerScreenTheMainOneKeyAndARebuildShowsTheNewBeforeHidingTheOld) {
    auto cover = make();
    ASSERT_FALSE(cover->present({60, 0}));
    ASSERT_EQ(cover->windows.size(), 2u);
    EXPECT_EQ(cover->keyCover, cover->windows[1].get());
    EXPECT_EQ(cover->keyCover->geometry(), QRect(1440, 0, 1920, 1080));
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented.back(), std::make_pair(cover->windows[1].get(), true));
    EXPECT_EQ(presented.front().second, false);
    EXPECT_EQ(cover->keyCover->property("windowLevel").toInt(), 1000);
    EXPECT_EQ(cover->keyCover->property("collectionBehavior").toInt(), 337);

    auto* oldFirst = cover->windows[0].get();
    screens = {{QRect(0, 0, 1440, 900), false}};
    presented.clear();
    cover->rebuild();
    ASSERT_EQ(cover->windows.size(), 1u);
    EXPECT_EQ(cover->keyCover, cover->windows[0].get());  // no main screen: the first
    ASSERT_EQ(presented.size(), 1u);
    ASSERT_EQ(dismissed.size(), 2u);
    EXPECT_EQ(dismissed.front(), oldFirst);

    screens.clear();
    cover->rebuild();  // no screens after a change: the old windows stay
    EXPECT_EQ(cover->windows.size(), 1u);
    cover->dismiss();
    EXPECT_TRUE(cover->windows.empty());
    EXPECT_EQ(cover->keyCover, nullptr);
}

TEST_F(CoverWindows, NoScreenMeansNoDisplayAndNothingChanges) {
    screens.clear();
    auto cover = make();
    EXPECT_EQ(cover->present({60, 0}), std::optional<std::string>("noDisplay"));
    EXPECT_TRUE(cover->windows.empty());
    EXPECT_TRUE(presented.empty());
}

TEST_F(CoverWindows, TheCountdownShowsPlainDigitsAndAnEqualDisplayRedrawsNothing) {
    auto cover = make();
    cover->present({60, 0});
    auto* view = cover->keyCover->coverView;
    EXPECT_EQ(view->number->string(), "60");
    cover->update({1234, 0.5});
    EXPECT_EQ(view->number->string(), "1234");
    const int numberChanges = view->numberChanges;
    const int barRedraws = view->holdBar->redraws;
    cover->update({1234, 0.5});
    EXPECT_EQ(view->numberChanges, numberChanges);
    EXPECT_EQ(view->holdBar->redraws, barRedraws);
    EXPECT_DOUBLE_EQ(view->holdBar->progress, 0.5);
}

TEST_F(CoverWindows, AnotherWindowOfTheAppBecomingKeyIsTakenBackOnce) {
    auto cover = make();
    cover->present({60, 0});
    cover->windowBecameKey(cover->keyCover);
    presented.clear();
    QWidget settings;
    cover->windowBecameKey(&settings);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0], std::make_pair(cover->keyCover, true));
    EXPECT_EQ(input->calls, std::vector<std::string>{"anotherWindow"});
    cover->windowBecameKey(cover->windows[0].get());  // one of the cover's own: nothing
    cover->windowBecameKey(nullptr);
    EXPECT_EQ(presented.size(), 1u);
    keyWindow = &settings;  // every update re-checks who holds the keyboard
    cover->update({59, 0});
    EXPECT_EQ(input->calls.size(), 2u);
}

// On X the window that had the keyboard reads as key for a moment after
// the cover went up, and the status menu hands the keyboard back to the
// menu bar strip as it closes: that is the cover's activation on its way,
// asked again, not another window becoming key. Once the cover has been
// key, a window that takes the keyboard is.
TEST_F(CoverWindows, UntilTheCoverHasBeenKeyNoOtherWindowBecameKey) {
    QWidget strip;
    keyWindow = &strip;
    auto cover = make();
    cover->present({60, 0});
    presented.clear();
    cover->update({60, 0});
    cover->windowBecameKey(&strip);
    EXPECT_TRUE(input->calls.empty());
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[0], std::make_pair(cover->keyCover, true));
    keyWindow = cover->keyCover;
    cover->update({59, 0});
    EXPECT_TRUE(input->calls.empty());
    keyWindow = &strip;
    cover->update({58, 0});
    EXPECT_EQ(input->calls, std::vector<std::string>{"anotherWindow"});

    // The same when the focus observer saw the cover become key.
    input->calls.clear();
    cover->present({60, 0});
    cover->windowBecameKey(cover->windows[0].get());
    cover->update({60, 0});
    EXPECT_EQ(input->calls, std::vector<std::string>{"anotherWindow"});
}

TEST_F(CoverWindows, ClicksScrollsAndShortcutsDoNothingWhileEscReachesTheController) {
    auto cover = make();
    cover->present({60, 0});
    auto* window = cover->keyCover;
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(window->event(&click));
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_TRUE(window->event(&wheel));
    EXPECT_EQ(window->swallowed, 2);
    QKeyEvent quit(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->event(&quit));
    // A close request (Ctrl+W, a window manager) leaves the cover up.
    window->show();
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    QKeyEvent escDown(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent escRepeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    // A held key repeats as release and press pairs, both marked as repeats.
    QKeyEvent escRepeatUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent letterUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    for (QKeyEvent* e : {&escDown, &escRepeatUp, &escRepeat, &escRepeatUp, &escRepeat, &shift, &letter, &letterUp, &escUp})
        EXPECT_TRUE(window->event(e));
    // The release of Esc counts once no repeat followed it.
    EXPECT_EQ(input->calls, (std::vector<std::string>{"escDown", "otherKeyDown"}));
    spin(CleaningLockWindow::escReleaseWait + 100);
    EXPECT_EQ(input->calls, (std::vector<std::string>{"escDown", "otherKeyDown", "escUp"}));
}

// Esc held on an X server: the server repeats it as release and press pairs
// with one time stamp, which Qt leaves unmarked when the press arrives after
// the release was taken. The hold lasts until the real release; a quick
// second press after a real release is a press of its own.
TEST_F(CoverWindows, AHeldEscIsOneHoldUntilItsRealRelease) {
    auto cover = make();
    cover->present({60, 0});
    auto* window = cover->keyCover;
    const auto key = [&](QEvent::Type type, quint64 stamp) {
        QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
        e.setTimestamp(stamp);
        EXPECT_TRUE(window->event(&e));
    };
    key(QEvent::KeyPress, 1000);
    for (quint64 at = 1660; at < 3000; at += 40) {
        key(QEvent::KeyRelease, at);
        key(QEvent::KeyPress, at);
    }
    spin(CleaningLockWindow::escReleaseWait + 100);
    EXPECT_EQ(input->calls, std::vector<std::string>{"escDown"});
    key(QEvent::KeyRelease, 3100);
    key(QEvent::KeyPress, 3180);  // pressed again before the release was taken
    key(QEvent::KeyRelease, 3300);
    spin(CleaningLockWindow::escReleaseWait + 100);
    EXPECT_EQ(input->calls, (std::vector<std::string>{"escDown", "escUp", "escDown", "escUp"}));
}

// Qt keeps the repeat mark of a key held while an earlier window went
// away: the next lock's first Esc can arrive marked as a repeat. A cover
// that never saw Esc go down takes it as the press it is, and the hold
// that follows is one hold.
TEST_F(CoverWindows, TheFirstEscOnANewCoverIsAPressWhateverItsRepeatMark) {
    auto cover = make();
    cover->present({60, 0});
    auto* window = cover->keyCover;
    const auto key = [&](QEvent::Type type, quint64 stamp, bool marked) {
        QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier, QString(), marked);
        e.setTimestamp(stamp);
        EXPECT_TRUE(window->event(&e));
    };
    key(QEvent::KeyPress, 5000, true);
    for (quint64 at = 5660; at < 6500; at += 40) {
        key(QEvent::KeyRelease, at, true);
        key(QEvent::KeyPress, at, true);
    }
    EXPECT_EQ(input->calls, std::vector<std::string>{"escDown"});
    key(QEvent::KeyRelease, 6600, false);
    spin(CleaningLockWindow::escReleaseWait + 100);
    EXPECT_EQ(input->calls, (std::vector<std::string>{"escDown", "escUp"}));
}

TEST_F(CoverWindows, TheCoverRendersIconTitleCountdownHintsAndBar) {
    CleaningLockCoverView view(QSize(1440, 900));
    view.show({42, 0.4});
    view.resize(1440, 900);
    view.ensurePolished();
    if (auto* layout = view.layout()) layout->activate();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.render(&painter);
    painter.end();
    // Black around, bright digits in the middle, the bar's light fill below them.
    EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 0));
    int bright = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) bright += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(bright, 2000);
    const QRect bar = view.holdBar->geometry();
    EXPECT_EQ(bar.size(), QSize(240, 4));
    const QColor filled = image.pixelColor(bar.left() + 20, bar.center().y());
    const QColor empty = image.pixelColor(bar.right() - 20, bar.center().y());
    EXPECT_GT(filled.blue(), empty.blue() + 50);
    EXPECT_GT(bar.top(), view.number->geometry().bottom());
    const auto dir = ScreenshotSupport::outputDirectory();
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(image.save(QString::fromStdString((dir / "cleaning-lock-cover.png").string())));
}

TEST_F(CoverWindows, TheHintNamesTheHoldInUse) {
    CleaningLockCoverView view(QSize(800, 600));
    for (int hold : {2, 7, 10, 3}) {
        view.show(CleaningLockDisplay{60, 0, hold});
        EXPECT_EQ(view.holdHint->string().toStdString(), "Hold Esc for " + std::to_string(hold) + " seconds to end early.");
    }
}

}  // namespace
