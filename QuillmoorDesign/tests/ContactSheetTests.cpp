// Renders every control and container of the design system in its states,
// offscreen, into <build>/screenshots, and lays them out as one contact
// sheet (docs/screenshots holds a copy of the sheet).

#include "QuillmoorDesign/Containers/FormRow.h"
#include "QuillmoorDesign/Containers/IllustrationFrame.h"
#include "QuillmoorDesign/Containers/NoticePanel.h"
#include "QuillmoorDesign/Containers/OnboardingPage.h"
#include "QuillmoorDesign/Containers/PaneHeader.h"
#include "QuillmoorDesign/Containers/QuillWindowChrome.h"
#include "QuillmoorDesign/Controls/QuillButton.h"
#include "QuillmoorDesign/Controls/QuillChip.h"
#include "QuillmoorDesign/Controls/QuillSearchField.h"
#include "QuillmoorDesign/Controls/QuillSegmentedControl.h"
#include "QuillmoorDesign/Controls/QuillSwitch.h"
#include "QuillmoorDesign/Controls/SidebarTabsView.h"
#include "QuillmoorDesign/Dither/DitherPainter.h"
#include "QuillmoorDesign/Dither/EdgeCurrent.h"
#include "QuillmoorDesign/Labels/QuillLabel.h"
#include "QuillmoorDesign/tests/QtApp.h"
#include "QuillmoorTokens/SolidRamp.h"
#include "QuillmoorTokens/tests/VirtualTimers.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>
#include <functional>
#include <memory>
#include "QuillmoorDesign/tests/BundleFonts.h"

namespace {

namespace C = Quill::Color;
using Options = QuillAccessibility::Options;

// One finished picture, kept as plain data. The view it came from is gone by the time the checks
// and the sheet read it, so everything needed later has to be stored here.
struct Shot {
  // It doubles as the key for find() and as part of the PNG name, so "switch-on" ends up as
  // design-switch-on.png. Two shots with one name would overwrite each other's file, and find()
  // would only see the first.
  std::string name;     // file name without extension
  QString caption;
  // Twice the view's logical size in each direction, with a device pixel ratio of 2. Code that
  // lays it out has to halve width() and height().
  QImage image;
};

// Each call runs the font check of screenshotDirectory() again, and with the list variable set it
// appends this test's name again, so the list can hold the same line many times.
std::filesystem::path outputDirectory() {
  const auto dir = BundleFonts::screenshotDirectory();
  std::filesystem::create_directories(dir);
  return dir;
}

// Scans row by row and stops at the first pixel that is not fully transparent. An image with no
// pixels has no ink. The test relies on take() starting from a transparent image and leaving out
// the window background.
bool hasInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

// take() turns a view into a Shot and appends it to shots; the test body then checks, saves and
// lays out that list. The accessibility override is shared by the whole process, so it is put back
// after each shot and once more when the test ends.
class ContactSheet : public ::testing::Test {
 protected:
  void TearDown() override { QuillAccessibility::shared().setOverride(std::nullopt); }

  // Builds the view in a host, applies the state, renders at 2x.
  template <typename View>
  void take(const std::string& name, const QString& caption, std::function<View*()> make,
            std::function<void(View*)> state = nullptr, Options options = {}, QSize size = {}) {
    // Set before make() runs, so that a view reading the options in its constructor sees them as
    // well as one reading them while painting.
    QuillAccessibility::shared().setOverride(options);
    // The host lives on the stack and is never shown, so nothing appears on a screen. As the
    // parent it deletes the view when take() returns, which is why make() hands over a new object
    // and no pointer to it may be kept.
    QWidget host;
    host.resize(800, 600);
    View* view = make();
    view->setParent(&host);
    // The default QSize is (-1, -1), which is not valid, so a call without a size uses the view's
    // own hint. The lower bound of 1x1 keeps a view with no hint from giving an empty image.
    static_cast<QWidget*>(view)->resize(size.isValid() ? size : view->sizeHint().expandedTo(QSize(1, 1)));
    // Setting a parent hides a widget, so show() has to come after setParent().
    view->show();
    // Runs once the view has its parent and its size, because some states send mouse events at
    // positions worked out from the view's layout.
    if (state) state(view);
    clock.advance(1.0);  // every stepped change and spring at rest
    QWidget* widget = view;  // some views name a `size` of their own
    // A view of 120x42 gets an image of 240x84 pixels. With the ratio of 2 set below, painting
    // still uses the view's logical coordinates.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels. Clearing them is needed for hasInk() and also for
    // comparing two pictures.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground. With the background painted, every
    // picture would count as having ink, even one whose view drew nothing.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    shots.push_back({name, caption, image});
    QuillAccessibility::shared().setOverride(std::nullopt);
  }

  // Members are built in this order, so the application exists before the clock and before the
  // first widget, and it is destroyed last.
  QtAppFirst app;
  VirtualTimers clock;
  std::vector<Shot> shots;
};

// The caller owns the result until take() or a parent widget adopts it. Only the primary style
// gets the trailing arrow, so its pictures also cover the glyph.
QuillButton* button(QuillButton::Style s, QuillButton::Size size = QuillButton::Size::regular) {
  auto* b = new QuillButton(s == QuillButton::Style::link ? "Learn more" : "Continue", s, size);
  if (s == QuillButton::Style::primary) b->setTrailingGlyph(PixelGlyph::arrow());
  return b;
}

}  // namespace

// All pictures are taken first, then checked, then saved, and the sheet comes last because its row
// heights depend on the whole list. The checks are EXPECTs, so a failed one still leaves the
// pictures on disk to look at.
TEST_F(ContactSheet, EveryControlAndContainerInItsStates) {
  using S = QuillButton::Style;
  const Options hc{.increaseContrast = true};
  const Options rm{.reduceMotion = true};
  const std::pair<S, std::string> styles[] = {{S::primary, "primary"}, {S::quiet, "quiet"}, {S::outline, "outline"},
                                              {S::link, "link"}};
  // Each style gives five pictures, and every style but link a sixth with increased contrast: 4 *
  // 5 + 3 = 23 shots. The factory makes a new button for each of them, so no state carries over to
  // the next picture.
  for (const auto& [style, name] : styles) {
    auto make = [style = style] { return button(style); };  // clang 14 captures no structured binding by name
    take<QuillButton>("button-" + name, QString::fromStdString(name), make);
    take<QuillButton>("button-" + name + "-hover", QString::fromStdString(name + " hover"), make,
                      [](QuillButton* b) { b->sendMouseEntered(); });
    take<QuillButton>("button-" + name + "-pressed", QString::fromStdString(name + " pressed"), make,
                      [](QuillButton* b) { b->setHighlighted(true); });
    take<QuillButton>("button-" + name + "-disabled", QString::fromStdString(name + " disabled"), make,
                      [](QuillButton* b) { b->setEnabledState(false); });
    take<QuillButton>("button-" + name + "-focused", QString::fromStdString(name + " focused"), make,
                      [](QuillButton* b) { b->setShowsFocusRing(true); });
    if (style != S::link)
      take<QuillButton>("button-" + name + "-contrast", QString::fromStdString(name + " increase contrast"), make,
                        nullptr, hc);
  }
  take<QuillButton>("button-primary-large", "primary large",
                    [] { return button(QuillButton::Style::primary, QuillButton::Size::large); });

  // The button is centred in the 300x222 host: (300 - 120) / 2 = 90 and (222 - 42) / 2 = 90. Its
  // 120x42 size equals the target size given to the current, so change both together. Being added
  // after the current, it is stacked above it.
  take<QuillView>("edge-current", "edge current (preview)", [] {
    auto* host = new QuillView;
    host->resize(300, 222);
    auto* current = new EdgeCurrentView(30, host);
    current->setTargetSize(QSizeF(120, 42));
    current->targetRadius = 12;
    current->setGeometry(0, 0, 300, 222);
    current->renderPreview(2, 42);
    auto* b = button(QuillButton::Style::primary, QuillButton::Size::large);
    b->setParent(host);
    b->setGeometry(90, 90, 120, 42);
    return host;
  }, nullptr, {}, QSize(300, 222));

  // The factories below capture this lambda by reference. That holds because take() calls make()
  // before it returns and does not store it.
  auto chip = [](QuillChip::Kind k) { return QuillChip::verbatim(k == QuillChip::Kind::chip ? "Closed lid" : "NEW", k); };
  take<QuillChip>("chip", "chip", [&] { return chip(QuillChip::Kind::chip); });
  take<QuillChip>("chip-badge", "badge", [&] { return chip(QuillChip::Kind::badge); });
  take<QuillChip>("chip-contrast", "chip increase contrast", [&] { return chip(QuillChip::Kind::chip); }, nullptr, hc);

  auto segmented = [] {
    auto* s = new QuillSegmentedControl({{"All"}, {"On", QString("3"), true}, {"Closed lid"}}, 1);
    s->resize(s->sizeHint());
    return s;
  };
  take<QuillSegmentedControl>("segmented", "segmented", segmented);
  // Entering the control is not enough to point at one segment, so a mouse move to the centre of
  // segment 2, the last of the three, follows. sendEvent() delivers at once, so the event can live
  // on the stack.
  take<QuillSegmentedControl>("segmented-hover", "segmented hover", segmented, [](QuillSegmentedControl* s) {
    s->sendMouseEntered();
    QMouseEvent move(QEvent::MouseMove, s->segmentRect(2).center(), s->mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &move);
  });
  take<QuillSegmentedControl>("segmented-on-plate", "segmented on plate", segmented,
                              [](QuillSegmentedControl* s) { s->setOnPlate(true); });
  take<QuillSegmentedControl>("segmented-disabled", "segmented disabled", segmented,
                              [](QuillSegmentedControl* s) { s->setEnabledState(false); });
  take<QuillSegmentedControl>("segmented-focused", "segmented focused", segmented,
                              [](QuillSegmentedControl* s) { s->setShowsFocusRing(true); });
  take<QuillSegmentedControl>("segmented-contrast", "segmented increase contrast", segmented, nullptr, hc);

  auto sw = [] { return new QuillSwitch; };
  take<QuillSwitch>("switch-off", "switch off", sw);
  take<QuillSwitch>("switch-on", "switch on", sw, [](QuillSwitch* s) { s->setOn(true, false); });
  take<QuillSwitch>("switch-hover", "switch hover", sw, [](QuillSwitch* s) { s->sendMouseEntered(); });
  // A press with no release after it, so the switch is still held down when the picture is
  // rendered.
  take<QuillSwitch>("switch-pressed", "switch pressed", sw, [](QuillSwitch* s) {
    QMouseEvent d(QEvent::MouseButtonPress, QPointF(8, 10), s->mapToGlobal(QPointF(8, 10)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &d);
  });
  take<QuillSwitch>("switch-paused", "switch paused, on", sw, [](QuillSwitch* s) {
    s->setTone(QuillSwitch::Tone::paused);
    s->setOn(true, false);
  });
  take<QuillSwitch>("switch-disabled", "switch disabled", sw, [](QuillSwitch* s) { s->setEnabledState(false); });
  take<QuillSwitch>("switch-focused", "switch focused", sw, [](QuillSwitch* s) { s->setShowsFocusRing(true); });
  take<QuillSwitch>("switch-contrast", "switch increase contrast", sw, nullptr, hc);

  auto search = [] { return new QuillSearchField("Search modules"); };
  take<QuillSearchField>("search", "search field", search);
  take<QuillSearchField>("search-hover", "search hover", search, [](QuillSearchField* s) { s->sendMouseEntered(); });
  take<QuillSearchField>("search-query", "search with a query", search, [](QuillSearchField* s) {
    s->setStringValue("lid");
    s->setResultText(QString("4 modules"));
  });
  take<QuillSearchField>("search-contrast", "search increase contrast", search, nullptr, hc);

  take<QuillLabel>("label-eyebrow", "eyebrow label", [] { return new QuillLabel("General", Quill::TextStyle::eyebrow); });
  take<QuillLabel>("label-tag", "label with tag", [] {
    auto* l = new QuillLabel("Finish Work", Quill::TextStyle::bodyEmph);
    l->setTag(QString("beta"), C::light);
    return l;
  });

  auto sheen = [] { return QuillSheenLabel::verbatim("Close the lid", Quill::TextStyle::display, Quill::TextAlignment::natural); };
  take<QuillSheenLabel>("sheen", "sheen title", sheen);
  take<QuillSheenLabel>("sheen-sweep", "sweep step 2", sheen, [](QuillSheenLabel* l) {
    l->setRestsSolid(true);
    l->setSweepStep(2);
  });
  take<QuillSheenLabel>("sheen-contrast", "title increase contrast", sheen, nullptr, hc);
  // The same two calls as for "sheen-sweep", so the two pictures differ only by the reduce motion
  // option.
  take<QuillSheenLabel>("sheen-reduce-motion", "sweep under reduce motion", sheen, [](QuillSheenLabel* l) {
    l->setRestsSolid(true);
    l->setSweepStep(2);
  }, rm);
  take<QuillPaneHeader>("pane-header", "pane header",
                        [] { return new QuillPaneHeader("General", std::string("Applies to every module")); }, nullptr,
                        {}, QSize(300, 60));

  // One box covers a row with a detail line, a divider and a row without one, together with the
  // box's own title and footnote.
  take<QuillGroupBox>("group-box", "group box", [] {
    auto* sw1 = new QuillSwitch;
    sw1->setOn(true, false);
    return new QuillGroupBox(std::string("Behaviour"),
                             {new QuillFormRow("Start at login", std::string("Opens quietly in the menu bar"), sw1),
                              new QuillHairline(false, C::deep),
                              new QuillFormRow("Show the closing overlay", std::nullopt, new QuillSwitch)},
                             std::string("Changes apply at once."));
  }, nullptr, {}, QSize(420, 190));
  take<QuillFormRow>("form-row-disabled", "form row, control disabled", [] {
    auto* s = new QuillSwitch;
    s->setEnabledState(false);
    return new QuillFormRow("Lock the screen", std::string("Needs the helper"), s);
  }, nullptr, {}, QSize(360, 56));
  take<QuillPlateView>("plate-contrast", "plate increase contrast", [] { return new QuillPlateView(C::plate, 12); },
                       nullptr, hc, QSize(120, 60));

  // The index runs from 1 to 8 and never uses entry 0 of the ramp. At x = 3, y = 2 it is 1 + 7 % 8
  // = 8, and the next cell wraps round to 1 + 8 % 8 = 1. Each row is shifted by two cells, which
  // gives slanted bands that run through all the faded edges.
  auto illustration = [](QuillIllustrationFrame::FadeStyle style) {
    auto* f = new QuillIllustrationFrame(40, 24, 4, {DitherPainter::Edge::leading, DitherPainter::Edge::trailing,
                                                     DitherPainter::Edge::bottom});
    f->setFadeStyle(style);
    auto& canvas = *f->canvas();
    for (int y = 0; y < canvas.cellsHigh(); ++y)
      for (int x = 0; x < canvas.cellsWide(); ++x)
        canvas.set(x, y, SolidRamp::pixels()[static_cast<std::size_t>(1 + (x + 2 * y) % 8)]);
    // Comes after the last set(), so that the frame is handed on with the complete pattern.
    canvas.flush();
    return f;
  };
  take<QuillIllustrationFrame>("illustration-dither", "illustration, dithered fade",
                               [&] { return illustration(QuillIllustrationFrame::FadeStyle::dither); });
  take<QuillIllustrationFrame>("illustration-smooth", "illustration, smooth fade",
                               [&] { return illustration(QuillIllustrationFrame::FadeStyle::smooth); });

  take<QuillNoticeView>("notice", "notice", [] {
    return new QuillNoticeView(PixelGlyph::attention(), QString("Attention"), "The helper needs approval",
                               std::string("Open System Settings to allow it."),
                               QuillButton::primary("Open", QuillButton::Size::regular, true, nullptr),
                               QuillButton::quiet("Later", QuillButton::Size::regular, nullptr), 330);
  }, nullptr, {}, QSize(330, 150));

  take<QuillPageIndicator>("page-indicator", "page indicator", [] { return new QuillPageIndicator(5, 2); });
  take<QuillPageIndicator>("page-indicator-first", "page indicator, first page",
                           [] { return new QuillPageIndicator(5, 0); });
  take<QuillOnboardingFooter>("onboarding-footer", "onboarding footer", [] {
    return new QuillOnboardingFooter(4, "Back", "Continue", nullptr, nullptr);
  }, nullptr, {}, QSize(420, 42));
  take<QuillOnboardingPage>("onboarding-page", "onboarding page", [] {
    auto* frame = new QuillIllustrationFrame(39, 24, 3, {DitherPainter::Edge::bottom});
    auto& canvas = *frame->canvas();
    // A vertical ramp in steps of three rows: rows 0 to 2 take entry 1, row 10 takes 1 + 80 / 24 =
    // 4, and row 23 takes 8. The min() keeps the index at 8 if the canvas has more than 24 rows.
    for (int y = 0; y < canvas.cellsHigh(); ++y)
      for (int x = 0; x < canvas.cellsWide(); ++x)
        canvas.set(x, y, SolidRamp::pixels()[static_cast<std::size_t>(std::min(8, 1 + (y * 8) / 24))]);
    canvas.flush();
    return new QuillOnboardingPage("Close the lid, keep working", std::string("Quillmoor keeps your Mac awake while the lid is closed, as long as you ask it to."),
                                   frame, nullptr, Quill::TextAlignment::center);
  }, nullptr, {}, QSize(420, 260));

  // The band is created after the plate and so lies above it. The plate starts at y = 20 and the
  // band reaches down to 46, so 26 points of the plate sit under the band, as content scrolled
  // beneath a titlebar would.
  take<QuillView>("titlebar-band", "titlebar band, scrolled", [] {
    auto* content = new QuillView;
    content->resize(300, 80);
    auto* plate = new QuillPlateView(C::s2, 9, content);
    plate->setGeometry(12, 20, 276, 56);
    auto* band = new QuillTitlebarBand(28, content);
    band->setGeometry(0, 0, 300, 46);
    band->setShowsEdge(true);
    return content;
  }, nullptr, {}, QSize(300, 80));

  // The first group has no title and its tabs have glyphs; the second has a title and tabs without
  // glyphs. Every sidebar picture thus shows both forms.
  auto sidebar = [] {
    return new QuillSidebarTabs({{std::nullopt, {{"general", "General", PixelGlyph::info()}, {"modules", "Modules", PixelGlyph::check()}}},
                                 {std::string("Closed lid"), {{"fan", "Fan Boost", std::nullopt}, {"lock", "Lock Screen", std::nullopt}}}});
  };
  take<QuillSidebarTabs>("sidebar", "sidebar tabs", sidebar, nullptr, {}, QSize(180, 240));
  take<QuillSidebarTabs>("sidebar-focused", "sidebar tabs focused", sidebar, [](QuillSidebarTabs* t) {
    t->select("fan", false, false);
    t->setFocusedForTesting(true);
  }, {}, QSize(180, 240));
  take<QuillSidebarTabs>("sidebar-contrast", "sidebar tabs increase contrast", sidebar, nullptr, hc, QSize(180, 240));

  // Every render has something on it; the states that should differ do.
  for (const auto& shot : shots) EXPECT_TRUE(hasInk(shot.image)) << shot.name;
  // Returns a reference, so no image is copied. An unknown name fails the test but still yields an
  // image, which lets the remaining pairs be compared; that fallback needs at least one shot in
  // the list.
  auto find = [&](const std::string& n) -> const QImage& {
    for (const auto& s : shots)
      if (s.name == n) return s.image;
    ADD_FAILURE() << n;
    return shots.front().image;
  };
  // Pairs that must not look alike. This catches a state that is accepted but never painted, which
  // hasInk() cannot see. Images of different sizes also count as different.
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"button-primary", "button-primary-hover"},
           {"button-primary", "button-primary-pressed"},
           {"button-quiet", "button-quiet-contrast"},
           {"switch-off", "switch-on"},
           {"switch-on", "switch-paused"},
           {"sheen", "sheen-contrast"},
           {"search", "search-contrast"},
           {"illustration-dither", "illustration-smooth"}})
    EXPECT_NE(find(a), find(b)) << a << " and " << b;

  for (const auto& shot : shots)
    EXPECT_TRUE(shot.image.save(QString::fromStdString((outputDirectory() / ("design-" + shot.name + ".png")).string())));

  // The sheet: four columns on the window colour, each render over its caption.
  const int columns = 4, cellW = 460, pad = 18, captionH = 24;
  // Logical heights, one for each row of the sheet. A row is as tall as its tallest picture plus
  // the caption strip and the gap: with a tallest picture of 222 points that is 222 + 24 + 18 =
  // 264.
  std::vector<int> rowHeights;
  for (std::size_t i = 0; i < shots.size(); i += columns) {
    int h = 0;
    // The last row may hold fewer than four pictures, so the end is capped at the size of the
    // list.
    for (std::size_t j = i; j < std::min(shots.size(), i + columns); ++j)
      h = std::max(h, static_cast<int>(shots[j].image.height() / 2));
    rowHeights.push_back(h + captionH + pad);
  }
  // Starts with the gap above the first row; the gap below each row is already part of its height.
  int total = pad;
  for (int h : rowHeights) total += h;
  // The width is 4 * 460 + 18 = 1858 points, or 3716 pixels. The largest width asked for above is
  // 420, which leaves 40 points between neighbours; a view wider than 460 would run into the next
  // column.
  QImage sheet(QSize(columns * cellW + pad, total) * 2, QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(2);
  sheet.fill(C::void_.toQColor());
  {
    // The inner scope ends the painter before the sheet is saved, so all drawing is finished by
    // then.
    QPainter p(&sheet);
    p.setFont(Quill::TextStyle::chip.font());
    int y = pad;
    for (std::size_t i = 0; i < shots.size(); ++i) {
      const int col = static_cast<int>(i % columns);
      // Moves down by the height of the row just completed: at i = 4 that is rowHeights[0]. The
      // test for i > 0 keeps the first picture from reading index -1.
      if (col == 0 && i > 0) y += rowHeights[i / columns - 1];
      const int x = pad + col * cellW;
      const QImage& img = shots[i].image;
      // The target rectangle is in points, half the image's pixel size. As the sheet also has a
      // ratio of 2, each picture pixel lands on one sheet pixel and nothing is scaled.
      p.drawImage(QRectF(x, y, img.width() / 2.0, img.height() / 2.0), img);
      p.setPen(C::textDim.toQColor());
      // The y value is the text baseline, 16 points below the picture, which keeps the caption
      // inside its 24 point strip.
      p.drawText(QPointF(x, y + img.height() / 2.0 + 16), shots[i].caption);
    }
  }
  EXPECT_TRUE(sheet.save(QString::fromStdString((outputDirectory() / "design-contact-sheet.png").string())));
}
