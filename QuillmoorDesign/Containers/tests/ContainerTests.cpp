/*
 * Drives the container widgets in-process and compares sizes, colours, opacities and step counts
 * with exact values. The tests share one fixture, which supplies the Qt application and a
 * hand-advanced clock, so animations are examined at chosen instants instead of by waiting.
 * Accessibility settings are forced through a process-wide override that the fixture clears after
 * each test. Most geometry checks rest on a grid of three, and those on hidden widgets ask for
 * layout explicitly because no event loop runs for them.
 */
#include "QuillmoorDesign/Containers/FormRow.h"
#include "QuillmoorDesign/Containers/IllustrationFrame.h"
#include "QuillmoorDesign/Containers/NoticePanel.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

namespace C = Quill::Color;
using Edge = DitherPainter::Edge;

// Member order matters: app is built before clock and destroyed after it, so the timers live
// entirely within the application's lifetime.
class Containers : public ::testing::Test {
 protected:
  // The override sits in a shared object that outlives the fixture. Left set, increased contrast
  // or reduced motion would carry over into whichever test runs next.
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }
  QtAppFirst app;
  VirtualTimers clock;
};

// Returns 0 for clear up to 255 for solid; x and y must lie inside the image, since QImage::pixel
// gives no usable value outside it.
int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

}  // namespace

TEST_F(Containers, ChromeRecordsItsStyleAndTheTitlebarFallsBackTo28) {
  QWidget window;
  QuillWindowChrome::apply(&window, false, true);
  const auto c = QuillWindowChrome::chrome(&window);
  // The bits add up as titled 1, closable 2, miniaturizable 4, resizable 8 and full-size content
  // 0x8000. The fixed window below lacks only the 8, which leaves 0x8007.
  EXPECT_EQ(c.styleMask, 0x800Fu);
  EXPECT_TRUE(c.transparentTitlebar && c.titleHidden && c.darkAppearance && c.opaque);
  EXPECT_FALSE(c.movableByBackground);
  QWidget fixed;
  QuillWindowChrome::apply(&fixed, true, false);
  EXPECT_EQ(QuillWindowChrome::chrome(&fixed).styleMask, 0x8007u);
  // The window was never shown, so its frame adds no height to its content: the difference is 0
  // and the fallback answers.
  EXPECT_EQ(QuillWindowChrome::titlebarHeight(&window), 28);
}

// A press no view takes reaches the window: a window movable by its
// background then follows the pointer (no window manager moves it here); a
// press a control takes, or one in a window that is not movable, moves nothing.
TEST_F(Containers, AWindowMovableByItsBackgroundFollowsADragOnIt) {
  // Accepting the press ends its way up the parent chain, so the window's event filter never sees
  // it and no drag starts.
  struct Taker : QWidget {
    using QWidget::QWidget;
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  };
  for (bool movable : {true, false}) {
    QWidget window;
    // The size has to be set before apply(), which fixes a non-resizable window at whatever size
    // it has at that moment.
    window.resize(300, 200);
    auto* background = new QuillView(&window);
    background->setGeometry(0, 0, 300, 200);
    auto* control = new Taker(background);
    control->setGeometry(200, 150, 60, 30);
    QuillWindowChrome::apply(&window, movable, false);
    EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint) << "a titled window";
    EXPECT_TRUE(window.windowFlags() & Qt::WindowTitleHint);
    window.move(100, 100);
    // Showing comes after apply() because setWindowFlags() hides the widget it changes.
    window.show();
    const auto send = [](QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
      // A move has no button of its own, only the held ones in buttons; the drag moves the window
      // only while those include the left button.
      QMouseEvent e(type, to->mapFromGlobal(QPointF(global)), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
      QApplication::sendEvent(to, &e);
    };
    const auto drag = [&](QWidget* on, QPoint from, QPoint by) {
      send(on, QEvent::MouseButtonPress, from, Qt::LeftButton);
      // A started drag grabs the mouse. sendEvent() does not honour a grab, so the later events
      // are routed to the grabber by hand; with no drag they stay with the pressed widget.
      QWidget* to = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : on;
      send(to, QEvent::MouseMove, from + by / 2, Qt::LeftButton);
      send(to, QEvent::MouseMove, from + by, Qt::LeftButton);
      send(to, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    };
    drag(background, QPoint(120, 130), QPoint(40, 25));
    // The two moves do not add up, as each position is the window's origin plus the whole distance
    // from the press: (100, 100) plus (40, 25) gives (140, 125).
    EXPECT_EQ(window.pos(), movable ? QPoint(140, 125) : QPoint(100, 100)) << "movable " << movable;
    const QPoint before = window.pos();
    // The control's corner is at (200, 150), so this press lands 10 inside it both ways.
    drag(control, before + QPoint(210, 160), QPoint(30, 30));
    EXPECT_EQ(window.pos(), before) << "a control's press moves nothing";
    // The grab must end with the button's release, before the drag object itself is deleted; one
    // left over would draw in the next pass's events.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }
}

TEST_F(Containers, TheBandShowsItsEdgeOnlyWhileContentIsScrolledUnderIt) {
  // The comparisons are strict with half a unit of slack: an offset of exactly 0.5 still counts as
  // unscrolled, and so does a bottom edge of 999.5 in a document of 1000.
  EXPECT_FALSE(QuillTitlebarBand::isScrolledFlipped(0.5, 0));
  EXPECT_TRUE(QuillTitlebarBand::isScrolledFlipped(0.6, 0));
  EXPECT_FALSE(QuillTitlebarBand::isScrolledUnflipped(999.5, 1000));
  EXPECT_TRUE(QuillTitlebarBand::isScrolledUnflipped(999.4, 1000));

  QWidget window;
  window.resize(300, 300);
  auto* first = new QScrollArea(&window);
  auto* second = new QScrollArea(&window);
  for (auto* area : {first, second}) {
    area->resize(300, 300);
    auto* doc = new QWidget;
    doc->resize(300, 2000);
    area->setWidget(doc);
  }
  auto* band = QuillWindowChrome::installTitlebarBand(&window, first);
  // The hidden window reports the fallback titlebar of 28, and the dithered edge below it takes 18
  // more.
  EXPECT_EQ(band->height(), 28 + 18);
  // The band spans the window at every width.
  window.show();
  const QSize size = window.size();
  window.resize(size.width() + 120, size.height());
  EXPECT_EQ(band->width(), window.width());
  window.resize(size);
  EXPECT_EQ(band->width(), window.width());
  // The strip includes its lower border, so y = 28 hits and 29 already belongs to the dithered
  // edge, although the band itself is 46 high.
  EXPECT_TRUE(band->hitTest(QPointF(10, 28)));
  EXPECT_FALSE(band->hitTest(QPointF(10, 29))) << "a click below the strip reaches the content";
  first->verticalScrollBar()->setValue(40);
  EXPECT_TRUE(band->showsEdge());
  clock.advance(0.07);
  // The fade goes in steps: 0.07 seconds in, the opacity rests at exactly one third rather than at
  // a value in between.
  EXPECT_NEAR(band->edge()->layer()->presentationOpacity(), 1.0 / 3, 1e-9);
  // track() evaluates the new area at once. The second one is still at offset 0, so the edge goes
  // off without waiting for a scroll.
  band->track(second);
  EXPECT_FALSE(band->showsEdge());
  first->verticalScrollBar()->setValue(80);
  EXPECT_FALSE(band->showsEdge()) << "the first scroll view is no longer followed";

  // The override is set while the edge is off, so the next scroll starts a new change under it;
  // the clock is not advanced before the opacity is read.
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.reduceMotion = true});
  second->verticalScrollBar()->setValue(10);
  EXPECT_EQ(band->edge()->layer()->presentationOpacity(), 1) << "one jump under reduce motion";
}

TEST_F(Containers, PlatesOutlineUnderIncreaseContrastAndHairlinesPassClicks) {
  QuillPlateView plate(C::plate, 0);
  EXPECT_EQ(plate.outlineColor(), std::nullopt);
  plate.setStroke(C::s3);
  EXPECT_EQ(plate.outlineColor(), C::s3);
  // High contrast takes precedence over a plate's own stroke and also outlines a plate that has
  // none, like the one below.
  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  QuillPlateView bare(C::plate, 12);
  EXPECT_EQ(bare.outlineColor(), C::strokeHC);
  QuillHairline line(false, C::deep);
  EXPECT_TRUE(line.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(line.maximumHeight(), 3);
}

TEST_F(Containers, GroupBoxesAndHeadersRoundTheirHeightToTheGrid) {
  // The padding lifts a height to the next multiple of three: 100 + 2 = 102 and 52 + 2 = 54, while
  // 99 and 33 already fit.
  const struct { double h, pad; } cases[] = {{100, 2}, {99, 0}, {52, 2}, {33, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(gridPadding(c.h), c.pad) << c.h;

  auto* a = new QuillLabel("Row", Quill::TextStyle::body);
  QuillGroupBox box(std::string("General"), {a}, std::string("A footnote"));
  box.setRows({a});
  box.setRows({a});
  EXPECT_EQ(box.rows().size(), 1u) << "the same view twice is in the stack once";
  {
    // A row replaced is freed with the box's ownership, not left as a window of its own.
    QuillGroupBox other(std::nullopt, {new QuillLabel("Old", Quill::TextStyle::body)});
    // A QPointer turns null when its widget is destroyed, so the row's end can be checked later
    // without touching freed memory.
    QPointer<QWidget> old = other.rows().front();
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    auto* replacement = new QuillLabel("New", Quill::TextStyle::body);
    other.setRows({replacement});
    EXPECT_EQ(other.rows(), std::vector<QWidget*>{replacement});
    EXPECT_EQ(replacement->parentWidget(), other.rows().front()->parentWidget());
    // No event loop runs here, so pending deferred deletes are delivered by hand; a row released
    // through deleteLater() would otherwise still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the replaced row is orphaned";
    EXPECT_LE(QApplication::topLevelWidgets().size(), windowsBefore);
  }
  box.setNeedsLayout();
  box.layoutSubtreeIfNeeded();
  EXPECT_EQ(static_cast<int>(box.sizeHint().height()) % 3, 0);
  // The capitals belong to the rendered heading alone; the text handed in was "General".
  EXPECT_EQ(box.heading()->rendered().runs[0].text, "GENERAL");

  QuillPaneHeader header("General", std::string("Things that apply everywhere"));
  header.resize(400, 200);
  header.setNeedsLayout();
  header.layoutSubtreeIfNeeded();
  EXPECT_EQ(static_cast<int>(header.sizeHint().height()) % 3, 0);
  QuillAX::Recording recording;
  header.announce();
  // This one is fatal on failure, because the lines after it index the first entry.
  ASSERT_EQ(QuillAX::posted().size(), 1u);
  EXPECT_EQ(QuillAX::posted()[0].announcement, "General");
  EXPECT_EQ(QuillAX::posted()[0].priority, 90);
}

TEST_F(Containers, AFormRowDimsOnlyWhileEveryControlItHoldsIsDisabled) {
  auto* holder = new QWidget;  // the row takes it in
  auto* one = new QuillSwitch(holder);
  auto* two = new QuillSwitch(holder);
  QuillFormRow row("Lock the screen", std::string("When the lid closes"), holder);
  EXPECT_FALSE(row.appearsDisabled());
  one->setEnabledState(false);
  // One disabled switch out of two is not enough; the row dims with the second and recovers as
  // soon as either is enabled again.
  EXPECT_FALSE(row.appearsDisabled());
  two->setEnabledState(false);
  EXPECT_TRUE(row.appearsDisabled());
  EXPECT_EQ(row.titleLabel()->shownColor(), C::textMute);
  EXPECT_EQ(row.detailLabel()->shownColor(), C::textMute);
  one->setEnabledState(true);
  EXPECT_FALSE(row.appearsDisabled());
  EXPECT_EQ(row.titleLabel()->shownColor(), Quill::TextStyle::body.color);

  QuillFormRow plain("Title", std::nullopt, nullptr);
  EXPECT_GE(plain.minimumHeight(), 36);
  // A row without controls must not count as having all of them disabled.
  EXPECT_FALSE(plain.appearsDisabled());
}

// The row's geometry at a given width: the control's centre on the title's
// first line (9 + 18 / 2), the title 9 from the top, and the row as high as
// the taller of 36, the texts plus 9 above and below, and the control's
// lower half plus 6.
TEST_F(Containers, AFormRowCentresItsControlOnTheFirstLineAndFitsItsHeight) {
  struct Case {
    const char* name;
    // A factory rather than a widget: the control is created inside its own pass, right before the
    // row receives it.
    std::function<QWidget*()> control;
    bool detail;
    int controlHeight;
    int rowHeight;
  };
  // With the centre at 18, a button of 30 needs 18 + 15 + 6 = 39 and one of 42 needs 45. The
  // switch needs only 34.5, so the minimum of 36 wins, and with a detail line the texts' 54
  // outweigh the button's 39.
  const std::vector<Case> cases = {
      {"no control", [] { return nullptr; }, false, 0, 36},
      {"no control, detail", [] { return nullptr; }, true, 0, 9 + 18 + 2 + 16 + 9},
      {"switch", [] { return new QuillSwitch; }, false, 21, 36},
      {"regular button",
       [] { return new QuillButton("Check Now", QuillButton::Style::quiet, QuillButton::Size::regular); }, false, 30,
       39},
      {"large button", [] { return new QuillButton("Open", QuillButton::Style::primary, QuillButton::Size::large); },
       false, 42, 45},
      {"regular button, detail",
       [] { return new QuillButton("Open", QuillButton::Style::quiet, QuillButton::Size::regular); }, true, 30,
       9 + 18 + 2 + 16 + 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* control = c.control();
    auto* row = new QuillFormRow("Check for updates", c.detail ? std::optional<std::string>("Once a day") : std::nullopt,
                                 control);
    column->addWidget(row);
    // The stretch absorbs the host's spare height, so the row keeps the height it asks for instead
    // of growing towards 300.
    column->addStretch(1);
    host.resize(420, 300);
    host.show();
    QApplication::processEvents();

    EXPECT_EQ(row->height(), c.rowHeight);
    EXPECT_EQ(row->titleLabel()->geometry().top(), 9);
    if (c.detail) {
      EXPECT_EQ(row->detailLabel()->geometry().top(), 9 + 18 + 2);
    }
    if (!control) continue;
    const QRect g = control->geometry();
    EXPECT_EQ(g.height(), c.controlHeight);
    // Whole pixels: an odd height sits half a point off.
    EXPECT_NEAR(g.top() + g.height() / 2.0, 18, 0.5);
    // QRect::right() is the last column inside the rectangle, hence the + 1: the control ends
    // flush with the row, and the title stops at least 12 before it.
    EXPECT_EQ(g.right() + 1, row->width());
    EXPECT_LE(row->titleLabel()->geometry().right() + 1 + 12, g.left());
  }
}

TEST_F(Containers, IllustrationFadesAreBuiltFromTheEdgeDistance) {
  QuillIllustrationFrame frame(10, 1, 3, {Edge::leading});
  frame.setFadeStyle(QuillIllustrationFrame::FadeStyle::smooth);
  frame.layoutSubtreeIfNeeded();
  frame.setNeedsLayout();
  frame.layoutSubtreeIfNeeded();
  QImage mask = frame.maskImage();
  ASSERT_FALSE(mask.isNull());
  // The alphas are 255 times smoothstep((x + 0.5) / 3), sampled at pixel centres: 1/6 gives 0.074
  // and so 19, 1/2 gives 128, 5/6 gives 0.926 and so 236. From column 3 on, the fade is over.
  const int expected[] = {19, 128, 236, 255, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(alphaAt(mask, x, 0), expected[x]) << x;

  QuillIllustrationFrame dither(10, 8, 3, {Edge::leading});
  dither.layoutSubtreeIfNeeded();
  mask = dither.maskImage();
  const double s = DitherPainter::smoothstep(1.0 / 6);
  for (int y = 0; y < 8; ++y) {
    // Dithering replaces partial alpha with a choice per pixel: in column 0 it is solid only where
    // the Bayer threshold lies below the smoothstep value, about 0.074.
    EXPECT_EQ(alphaAt(mask, 0, y) == 255, Bayer8::threshold(0, y) < s) << y;
    EXPECT_EQ(alphaAt(mask, 3, y), 255);
  }
  const int builds = dither.maskBuilds();
  // Going to smooth and back before the layout leaves the key as it was, so the build count must
  // not move.
  dither.setFadeStyle(QuillIllustrationFrame::FadeStyle::smooth);
  dither.setFadeStyle(QuillIllustrationFrame::FadeStyle::dither);
  dither.setNeedsLayout();
  dither.layoutSubtreeIfNeeded();
  EXPECT_EQ(dither.maskBuilds(), builds) << "the same key keeps the image";

  QuillIllustrationFrame none(10, 8, 0, {Edge::top});
  none.layoutSubtreeIfNeeded();
  // A fade depth of 0 gives no mask at all, even though an edge is named. The size still follows
  // from the cells, 10 by 8 at three units each.
  EXPECT_EQ(none.layer()->mask, nullptr);
  EXPECT_EQ(none.intrinsicContentSize(), QSizeF(30, 24));
}

TEST_F(Containers, NoticesPlaceTheirTextAfterTheGlyphAndPanelsKeepToTheGrid) {
  QuillNoticeView plain(std::nullopt, std::nullopt, "Saved", std::nullopt, nullptr, nullptr, 300);
  EXPECT_EQ(plain.textLeading(), 18);
  QuillNoticeView glyphed(PixelGlyph({"lllllll"}), QString("Note"), "Saved", std::string("All is well"),
                          QuillButton::primary("OK", QuillButton::Size::regular, false, nullptr), nullptr, 300);
  EXPECT_EQ(glyphed.textLeading(), 51);
  EXPECT_EQ(glyphed.stroke(), C::s3);
  auto* content = new QWidget;
  content->setFixedSize(301, 100);
  std::unique_ptr<QWidget> panel(QuillNoticePanel::make(content, false));
  // Both sides grow to the next multiple of three: 301 to 303 and 100 to 102.
  EXPECT_EQ(panel->size(), QSize(303, 102));
}

TEST_F(Containers, PipsMorphInThreeStepsAndTheIndexIsClamped) {
  QuillPageIndicator five(5, 0);
  EXPECT_EQ(five.intrinsicContentSize(), QSizeF(63, 6));
  five.setCurrent(7, false);
  // Index 7 is clamped to the last of five pages, 4, which the accessibility text counts from one
  // as page 5.
  EXPECT_EQ(five.current(), 4);
  EXPECT_EQ(five.pips()[4].width, 15);
  EXPECT_EQ(std::get<QString>(five.ax().value), "Page 5 of 5");

  QuillPageIndicator two(3, 0);
  two.setCurrent(1, true);
  auto pips = two.pips();
  // The first step lands within setCurrent() itself, before the clock moves: the old pip has
  // shrunk from 15 to 12 and the new one has reached 9. The second step swaps these widths and
  // hands the light colour to the new pip.
  EXPECT_EQ(pips[0].width, 12);
  EXPECT_EQ(pips[0].color, C::light);
  EXPECT_EQ(pips[1].width, 9);
  EXPECT_EQ(pips[1].color, C::deep);
  clock.advance(0.07);
  pips = two.pips();
  EXPECT_EQ(pips[0].width, 9);
  EXPECT_EQ(pips[1].width, 12);
  EXPECT_EQ(pips[1].color, C::light);

  two.setAccessibilityValueText([](int p, int n) { return QString("%1/%2").arg(p).arg(n); });
  // The custom formatter also receives the page counted from one, so index 1 of three reads 2/3.
  EXPECT_EQ(std::get<QString>(two.ax().value), "2/3");
  QuillPageIndicator none(0, 0);
  // With no pages there is no last index to clamp to, so the current index has to stay 0 rather
  // than become -1.
  none.setCurrent(3, true);
  EXPECT_EQ(none.current(), 0);
  EXPECT_EQ(none.intrinsicContentSize(), QSizeF(0, 0));
}

TEST_F(Containers, TheFootersKeysTriggerBackAndContinue) {
  QWidget window;
  int back = 0, next = 0;
  auto* footer = new QuillOnboardingFooter(3, "Back", "Continue", [&] { ++back; }, [&] { ++next; });
  // The footer gets its window only here, after construction, and the keys below are sent to that
  // window, not to the footer.
  footer->setParent(&window);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &esc);
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &ret);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(next, 1);
  EXPECT_TRUE(footer->continueButton()->edgeCurrent());
}

TEST_F(Containers, SheenLabelsChooseTheirLookAndSweepInFiveSteps) {
  std::unique_ptr<QuillSheenLabel> display(QuillSheenLabel::verbatim("Welcome", Quill::TextStyle::display,
                                                                     Quill::TextAlignment::natural));
  std::unique_ptr<QuillSheenLabel> title(QuillSheenLabel::verbatim("Welcome", Quill::TextStyle::title,
                                                                   Quill::TextAlignment::natural));
  EXPECT_TRUE(display->usesSheen());
  EXPECT_FALSE(title->usesSheen()) << "below the minimum sheen size";

  // On a width of 200 the band is 100 wide. It starts just outside the leading edge, from -100 to
  // 0, and its last step reaches 40 past the trailing edge.
  const struct { int step; double a, b; } bands[] = {{0, -100, 0}, {4, 140, 240}};
  for (const auto& c : bands) {
    const auto [a, b] = QuillSheenLabel::sweepBand(c.step, 200);
    EXPECT_NEAR(a, c.a, 1e-9);
    EXPECT_NEAR(b, c.b, 1e-9);
  }
  EXPECT_EQ(QuillSheenLabel::sweepFringe(200), 12);
  EXPECT_EQ(QuillSheenLabel::sweepFringe(70), 10);
  EXPECT_EQ(QuillSheenLabel::sweepFringe(40), 8);

  display->setRestsSolid(true);
  display->playSweep();
  // Step 0 is recorded before any time passes, since the sweep starts inside playSweep(). The five
  // advances then give steps 1 to 4 and the empty value that marks the end.
  std::vector<std::optional<int>> steps{display->sweepStep()};
  for (int i = 0; i < 5; ++i) {
    clock.advance(0.0666);
    steps.push_back(display->sweepStep());
  }
  EXPECT_EQ(steps, (std::vector<std::optional<int>>{0, 1, 2, 3, 4, std::nullopt}));
  // A finished sweep must also stop its timer, not merely clear its step.
  EXPECT_EQ(clock.liveTimers(), 0u);

  QuillAccessibility::shared().setOverride(QuillAccessibility::Options{.increaseContrast = true});
  EXPECT_FALSE(display->usesSheen());
  // Without sheen there is nothing to sweep, so the call must leave no step behind.
  display->playSweep();
  EXPECT_EQ(display->sweepStep(), std::nullopt);
}

TEST_F(Containers, SheenLabelsMeasureAndWrapOnlyOnRealWidthChanges) {
  std::unique_ptr<QuillSheenLabel> empty(QuillSheenLabel::verbatim("", Quill::TextStyle::display,
                                                                   Quill::TextAlignment::natural));
  // An empty text has no width but still holds a height of 33, so a layout does not collapse
  // around it.
  EXPECT_EQ(empty->intrinsicContentSize(), QSizeF(0, 33));
  std::unique_ptr<QuillSheenLabel> label(QuillSheenLabel::verbatim("A title that wraps at its width",
                                                                   Quill::TextStyle::display,
                                                                   Quill::TextAlignment::center));
  label->frameWidthDidChange(120);
  const int passes = label->layoutPasses();
  EXPECT_GT(label->lineCount(), 1);
  // A change of 0.4 is too small to wrap again; the step to 121 costs exactly one more pass.
  label->frameWidthDidChange(120.4);
  EXPECT_EQ(label->layoutPasses(), passes);
  label->frameWidthDidChange(121);
  EXPECT_EQ(label->layoutPasses(), passes + 1);
  const double x = label->lineX(0, 121);
  // Centring a line in an odd width such as 121 can land on a fraction; the start must be a whole
  // number.
  EXPECT_EQ(x, std::trunc(x));
}
