/*
 * Keeps a token's width, opacity, rolling text and hold state in step, and draws its plate and
 * text from them. A value change enters through refresh(), which rolls the text if it differs and
 * moves the width; each new width asks the sentence for layout. Width runs and appear runs share
 * widthTicker_, so landAppear() has to finish an appear run before another run takes the ticker. A
 * hold goes from beginHold() through releaseHold() to endHold(), and in between the plate may grow
 * but not shrink below its starting width. Key, menu and accessibility action all lead to the
 * value's one removal command.
 */
#include "QuillmoorDesign/Inline/Views/InlineTokenView.h"

#include "QuillmoorDesign/Controls/QuillKeyPress.h"
#include "QuillmoorDesign/Controls/QuillMenu.h"
#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"
#include "QuillmoorDesign/Type/TextDrawing.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <string>

namespace C = Quill::Color;

namespace {

std::map<std::string, std::pair<double, double>>& inkCache() {
  static std::map<std::string, std::pair<double, double>> cache;
  return cache;
}

// Measuring and drawing both use this block, so a cached width matches the text as painted.
Quill::Text::Block tokenBlock(const QString& text, const QuillColor& color) {
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(InlineTokenView::tokenStyle(), text, color));
  block.lineHeight = InlineTokenView::tokenStyle().lineHeight;
  return block;
}

}  // namespace

InlineTokenView::InlineTokenView() {
  setFocusPolicy(Qt::StrongFocus);
  ax().isElement = true;
  QuillKeyPress::watch();  // a held key acts once
}

InlineTokenView::~InlineTokenView() = default;

// --- Derived values ---

double InlineTokenView::tokenTextWidth(const QString& text) {
  if (text.isEmpty()) return 0;
  // Measured the way it is drawn, so the text sits centred on its plate;
  // refreshes ask for the same few texts again and again.
  static std::map<std::pair<QString, QString>, double> cache;
  // The font is part of the key, so a changed token font does not get widths measured with the old
  // one.
  const QString fontKey = tokenStyle().font().key();
  const auto key = std::make_pair(fontKey, text);
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
  // The tiny subtraction absorbs floating-point noise: 42.0000000001 stays 42 instead of becoming
  // 43.
  const double width = std::ceil(Quill::Text::measure(tokenBlock(text, C::text)).width() - 1e-9);
  if (cache.size() > 512) cache.clear();
  cache[key] = width;
  return width;
}

double InlineTokenView::naturalWidth() const {
  return 2 * horizontalPadding() + tokenTextWidth(text()) + trailingWidth();
}

// A hold sets a lower limit and appear_ scales the result: with a floor of 60 and a natural width
// of 44, a held token aims for 60, and for 30 when appear_ is 0.5.
double InlineTokenView::targetWidth() const {
  return (holding_ ? std::max(holdFloor_, naturalWidth()) : naturalWidth()) * appear_;
}

// A lifted token keeps a 2-point rim around its plate, which drawPlate fills with the background
// colour.
QRectF InlineTokenView::plateRect() const { return isLifted_ ? bounds().adjusted(2, 2, -2, -2) : bounds(); }

QRectF InlineTokenView::textRect() const {
  const QRectF plate = plateRect();
  return QRectF(plate.x() + horizontalPadding(), (bounds().height() - 18) / 2,
                std::max(0.0, plate.width() - 2 * horizontalPadding() - trailingWidth()), 18);
}

// Without a visible window, animations run only if animatesOffscreen is set; reduced motion turns
// them off in both cases.
bool InlineTokenView::animationsEnabled() const {
  if (!animatesOffscreen && (!hostWindow() || !isWindowVisible())) return false;
  return !QuillAccessibility::shared().reduceMotion();
}

// --- Small state setters ---

void InlineTokenView::setActive(bool active) {
  if (isActive_ == active) return;
  isActive_ = active;
  update();
}

void InlineTokenView::simulateHover(bool hovered) {
  if (isHovered_ == hovered) return;
  isHovered_ = hovered;
  update();
}

// The sentence draws the words around the token, so it must both lay out and repaint when the
// token's width or offset changes. A token not yet in a sentence skips this.
void InlineTokenView::askSentenceForLayout() {
  if (!sentence) return;
  sentence->setNeedsLayout();
  sentence->update();
}

void InlineTokenView::dismissSentenceCoach() {
  if (sentence) sentence->dismissCoach();
}

void InlineTokenView::setDisplayWidth(double width) {
  if (displayWidth_ == width) return;
  displayWidth_ = width;
  askSentenceForLayout();
}

void InlineTokenView::setBumpOffset(double offset) {
  if (bumpOffset_ == offset) return;
  bumpOffset_ = offset;
  askSentenceForLayout();
}

void InlineTokenView::setReflowAlpha(double alpha) {
  if (reflowAlpha_ == alpha) return;
  reflowAlpha_ = alpha;
  update();
}

void InlineTokenView::setLeaving(bool leaving) {
  leaving_ = leaving;
  // A token on its way out takes no clicks, keys or focus: they reach the sentence.
  setAttribute(Qt::WA_TransparentForMouseEvents, leaving);
  updateFocusPolicy();
}

// Runs on each appear frame as well, because eligibility flips when appear_ crosses 0.5. Focus is
// given up at that point, or keys would still go to a token that is fading out.
void InlineTokenView::updateFocusPolicy() {
  const bool can = canBecomeKeyView();
  setFocusPolicy(can ? Qt::StrongFocus : Qt::NoFocus);
  if (!can && hasFocus()) clearFocus();
}

void InlineTokenView::setLifted(bool lifted) {
  if (isLifted_ == lifted) return;
  isLifted_ = lifted;
  sortByLift();
  askSentenceForLayout();
  update();
}

void InlineTokenView::sortByLift() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  // Lifted tokens draw above the rest; the others keep their order.
  if (isLifted_) {
    raise();
    return;
  }
  for (QObject* child : parent->children()) {
    auto* token = qobject_cast<InlineTokenView*>(child);
    if (token && token != this && token->isLifted_) token->raise();
  }
}

// --- Hold ---

void InlineTokenView::beginHold() {
  // Cancelled even when already holding: a settle left over from an earlier release would
  // otherwise end the hold in the middle of the new press.
  settleTimer_.reset();
  if (holding_) return;
  if (sentence) sentence->hold(this);
  // Taken before holding_ is set, so the floor is the width on screen when the hold starts, even
  // if a width run was under way.
  holdFloor_ = displayWidth_;
  holding_ = true;
  setLifted(true);
}

// Ends the hold after a delay, so that a new beginHold() within it continues the same hold. With
// animations off there is no delay.
void InlineTokenView::releaseHold(double after) {
  settleTimer_.reset();
  if (!animationsEnabled()) {
    endHold(std::nullopt);
    return;
  }
  QPointer<InlineTokenView> self(this);
  settleTimer_ = Inline::after(after, [self] {
    if (self) self->settle();
  });
}

void InlineTokenView::settle() {
  // Like a timer of the default run-loop mode: it waits while a menu is open.
  if (QApplication::activePopupWidget()) {
    QPointer<InlineTokenView> self(this);
    settleTimer_ = Inline::after(0.05, [self] {
      if (self) self->settle();
    });
    return;
  }
  endHold(std::nullopt);
}

// Does nothing when no hold is active, apart from dropping a pending settle, so a second call is
// harmless.
void InlineTokenView::endHold(std::optional<bool> animated) {
  settleTimer_.reset();
  if (!holding_) return;
  const bool animate = animated.value_or(animationsEnabled());
  // Cleared first so that targetWidth(), which landAppear() reads, no longer applies the hold
  // floor.
  holding_ = false;
  landAppear();
  widthTicker_.stop();
  // The width jumps to its final value before the sentence is told of the release, so the token
  // has no width run of its own during the sentence's reflow.
  setDisplayWidth(naturalWidth() * appear_);
  holdDidEnd();
  if (sentence) {
    QPointer<InlineTokenView> self(this);
    sentence->release(this, animate, [self] {
      // A new hold may have begun before the sentence finished; the token must then stay lifted.
      if (self && !self->holding_) self->setLifted(false);
    });
  } else {
    setLifted(false);
  }
}

// --- Changes ---

void InlineTokenView::refresh() {
  const QString now = text();
  if (now != shownText_) roll(shownText_, now);
  // A token that has no width yet takes its first one at once instead of growing from zero.
  updateWidth(animationsEnabled() && displayWidth_ > 0);
  updateAccessibility();
  bridgeAccessibility();
  QuillAX::post(QuillAX::Notification::valueChanged, this);
  update();
}

// shownText_ changes at once, and the old text lives on only in rollingOut_ until the 0.16 seconds
// are over. An empty old text has nothing to roll out, so the new one simply appears.
void InlineTokenView::roll(const QString& from, const QString& to) {
  shownText_ = to;
  if (animationsEnabled() && !from.isEmpty()) {
    rollingOut_ = from;
    rollProgress_ = 0;
    QPointer<InlineTokenView> self(this);
    rollTicker_.run([self](double t) {
      if (!self) return false;
      self->rollProgress_ = std::min(QuillCurve::easeOut().value(t / 0.16), 1.0);
      self->update();
      if (t >= 0.16) {
        self->rollingOut_.reset();
        self->rollProgress_ = 1;
        return false;
      }
      return true;
    });
  } else {
    rollTicker_.stop();
    rollingOut_.reset();
    rollProgress_ = 1;
  }
}

void InlineTokenView::landAppear() {
  // An appear run cut off by another width change still lands on its target
  // and runs its completion, so no token is left half-grown or never removed.
  if (!appearRunning_) return;
  // Cleared before anything else runs, so a nested call to landAppear() returns early instead of
  // landing twice.
  appearRunning_ = false;
  widthTicker_.stop();
  appear_ = appearTarget_;
  alpha_ = appearTarget_;
  updateFocusPolicy();
  setDisplayWidth(targetWidth());
  askSentenceForLayout();
  update();
  // The slot is emptied before the call, so a completion that starts another appear run can store
  // its own completion there.
  if (auto done = std::exchange(appearDone_, nullptr)) done();
}

void InlineTokenView::updateWidth(bool animated, std::function<void()> completion) {
  // Differences up to a quarter point count as arrived: 44.2 against a target of 44 starts no run,
  // but the completion still fires.
  if (std::abs(targetWidth() - displayWidth_) <= 0.25) {
    if (completion) completion();
    return;
  }
  // Must come before widthFrom_ is read, since landing changes displayWidth_ and frees the shared
  // ticker.
  landAppear();
  if (!animated) {
    widthTicker_.stop();
    setDisplayWidth(targetWidth());
    askSentenceForLayout();
    if (completion) completion();
    return;
  }
  widthFrom_ = displayWidth_;
  QPointer<InlineTokenView> self(this);
  const double settle = QuillSpring::settle.settlingDuration();
  widthTicker_.run([self, settle, completion](double t) {
    if (!self) return false;
    // Read again on each frame, so a text change in mid-run bends the path without a restart. From
    // 40 towards 60, a spring value of 0.5 gives 50; if the target becomes 80, the same value
    // gives 60.
    const double target = self->targetWidth();
    self->setDisplayWidth(self->widthFrom_ + (target - self->widthFrom_) * QuillSpring::settle.value(t));
    self->askSentenceForLayout();
    if (t >= settle) {
      // The spring is only near its end at the settling time, so the exact target is set here.
      self->setDisplayWidth(self->targetWidth());
      self->askSentenceForLayout();
      if (completion) completion();
      return false;
    }
    return true;
  });
}

void InlineTokenView::present(bool animated) {
  // Set directly rather than through roll(), so a token enters with its text already in place.
  shownText_ = text();
  if (animated && animationsEnabled()) {
    appear_ = 0;
    displayWidth_ = 0;
    alpha_ = 0;
    updateFocusPolicy();
    animateAppear(1);
  } else {
    appear_ = 1;
    displayWidth_ = targetWidth();
    alpha_ = 1;
    updateFocusPolicy();
    update();
  }
}

// Drives appear_, and with it width and opacity, towards the target. The completion runs once,
// either at the end of the run or when landAppear() cuts it short.
void InlineTokenView::animateAppear(double target, std::function<void()> completion) {
  landAppear();
  const double from = appear_;
  appearRunning_ = true;
  appearTarget_ = target;
  appearDone_ = std::move(completion);
  QPointer<InlineTokenView> self(this);
  const bool growing = from < target;
  const QuillSpring spring = growing ? QuillSpring::pop : QuillSpring::snap;
  const double settle = spring.settlingDuration();
  widthTicker_.run([self, from, target, growing, spring, settle](double t) {
    if (!self) return false;
    // A spring may swing past its target. Below zero it is cut off, because a width cannot be
    // negative; above 1 it is kept, which makes the plate briefly wider than its natural width.
    self->appear_ = std::max(0.0, from + (target - from) * spring.value(t));
    self->updateFocusPolicy();
    self->setDisplayWidth(self->targetWidth());
    // Opacity trails the width on the way in, so text does not show on a sliver of a plate:
    // appear_ 0.5 gives 0.3, and anything under about 0.29 gives 0. On the way out it equals
    // appear_.
    self->alpha_ = std::clamp(growing ? self->appear_ * 1.4 - 0.4 : self->appear_, 0.0, 1.0);
    self->askSentenceForLayout();
    self->update();
    if (t >= settle) {
      self->appearRunning_ = false;
      self->appear_ = target;
      self->updateFocusPolicy();
      self->setDisplayWidth(self->targetWidth());
      self->alpha_ = target;
      self->askSentenceForLayout();
      self->update();
      if (auto done = std::exchange(self->appearDone_, nullptr)) done();
      return false;
    }
    return true;
  });
}

// --- Removal ---

void InlineTokenView::performRemoval() {
  auto value = tokenValue();
  if (!value || !value->removal()) return;
  dismissSentenceCoach();
  // Copied before the call, since the command may replace the removal that owns it or destroy this
  // token. Nothing here touches the token afterwards.
  auto run = value->removal()->run;
  if (run) run();
}

// Returns true when the key was used up. Without a removal it returns false, leaving Delete and
// Backspace to the caller.
bool InlineTokenView::handleRemovalKey(QKeyEvent* event) {
  auto value = tokenValue();
  if (!value || !value->removal()) return false;
  if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace) return false;
  dismissSentenceCoach();
  auto run = value->removal()->run;
  if (run) run();
  return true;
}

std::unique_ptr<QMenu> InlineTokenView::contextMenu() {
  auto value = tokenValue();
  if (!value || !value->removal()) return nullptr;
  auto menu = std::make_unique<QuillMenu>();
  // The token may go away while the menu is open, so the action checks for it first.
  QPointer<InlineTokenView> self(this);
  menu->addAction(QString::fromStdString(value->removal()->title), [self] {
    if (self) self->performRemoval();
  });
  return menu;
}

bool InlineTokenView::popUpMenuForControlClick(Qt::KeyboardModifiers modifiers, QPointF at) {
  // Control-click is the platform's secondary click; Meta is Control on some keyboards' mappings.
  if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  auto menu = contextMenu();
  if (!menu) return false;
  // Blocks until the menu closes, so the token may be gone by the next line; only a constant is
  // returned.
  menu->exec(mapToGlobal(at.toPoint()));
  return true;
}

void InlineTokenView::contextMenuEvent(QContextMenuEvent* event) {
  if (leaving_) return;
  auto menu = contextMenu();
  if (!menu) return QuillView::contextMenuEvent(event);
  menu->exec(event->globalPos());
}

std::vector<InlineTokenView::CustomAction> InlineTokenView::accessibilityCustomActions() {
  auto value = tokenValue();
  if (!value || !value->removal()) return {};
  QPointer<InlineTokenView> self(this);
  return {{QString::fromStdString(value->removal()->title), [self] {
             if (self) self->performRemoval();
             return true;
           }}};
}

// --- Platform behaviour ---

void InlineTokenView::resetCursorRects() { addCursorRect(bounds(), hoverCursor()); }

void InlineTokenView::updateTrackingAreas() {
  if (trackingArea_) removeTrackingArea(trackingArea_);
  trackingArea_ = addTrackingArea(false);
}

void InlineTokenView::mouseEntered() {
  if (isHovered_) return;
  isHovered_ = true;
  update();
}

void InlineTokenView::mouseExited() {
  if (!isHovered_) return;
  isHovered_ = false;
  update();
}

void InlineTokenView::focusInEvent(QFocusEvent* event) {
  QuillView::focusInEvent(event);
  // From the keyboard: Tab, or any key press being handled (Return
  // committing a typed value hands the focus back to its token).
  focusFromKeyboard_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                       QuillKeyPress::keyPressInDelivery();
  if (!isFocused_) {
    isFocused_ = true;
    update();
  }
}

void InlineTokenView::focusOutEvent(QFocusEvent* event) {
  QuillView::focusOutEvent(event);
  // focusFromKeyboard_ keeps its last value here, which is why drawPlate() tests it together with
  // isFocused_.
  if (isFocused_) {
    isFocused_ = false;
    update();
  }
}

void InlineTokenView::viewDidMoveToWindow() {
  if (shownText_.isEmpty()) shownText_ = text();
  // Gives a first width to a token that was never presented. One in the middle of its entrance has
  // appear_ below 1 and is left to its run.
  if (displayWidth_ == 0 && appear_ == 1) {
    displayWidth_ = targetWidth();
    askSentenceForLayout();
  }
}

// --- Drawing ---

void InlineTokenView::drawPlate(QPainter& painter, bool outlined) {
  const double alpha = std::clamp(alpha_, 0.0, 1.0) * (reflowAlpha_ < 0.99 ? reflowAlpha_ : 1.0);
  // Stays set on the painter after this method, and drawText() multiplies by it. The plate must
  // therefore be drawn first for the text to fade along with it.
  painter.setOpacity(alpha);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (isLifted_) {
    QPainterPath lift;
    lift.addRoundedRect(bounds(), 8, 8);
    painter.fillPath(lift, C::void_.toQColor());
  }
  const QRectF plate = plateRect();
  QPainterPath path;
  path.addRoundedRect(plate, 6, 6);
  auto stroke = [&](const QuillColor& color) {
    QPainterPath line;
    // Half a point inwards keeps the whole 1-point line inside the plate; the radius shrinks from
    // 6 to 5.5 to stay concentric.
    line.addRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.strokePath(line, QPen(color.toQColor(), 1));
  };
  // Keyboard focus lights a token as the pointer does, outlined ones too.
  const bool lit = isHovered_ || (focusFromKeyboard_ && isFocused_);
  if (outlined) {
    if (lit) painter.fillPath(path, C::s2.toQColor());
    stroke(lit ? C::textFine : C::strokeHC);
    return;
  }
  // Active wins over hover and focus.
  const QuillColor fill = isActive_ ? C::blue : lit ? C::s3 : C::s2;
  painter.fillPath(path, fill.toQColor());
  if (QuillAccessibility::shared().increaseContrast()) stroke(C::strokeHC);
}

void InlineTokenView::drawText(QPainter& painter, const QuillColor& color, const QRectF& rect) {
  painter.save();
  // Rolling text moves up and down, and the clip keeps it from showing outside the plate.
  painter.setClipRect(plateRect());
  const double base = painter.opacity();
  auto drawOne = [&](const QString& string, double y, double alpha) {
    if (alpha <= 0.01) return;
    const double width = tokenTextWidth(string) + 2;
    painter.setOpacity(base * alpha);
    Quill::Text::draw(painter, tokenBlock(string, color),
                      QRectF(rect.x() + (rect.width() - width) / 2, y, width, 18));
  };
  if (rollingOut_ && rollProgress_ < 1) {
    // The old text fades out by p 0.55 and the new one fades in from 0.45, so they overlap only
    // briefly. At p 0.5 with distance 6 and direction 1, the old text is 3 points up, the new one
    // 3 points down, and both are at about 0.09 opacity.
    const double p = rollProgress_;
    const double d = rollDistance(*rollingOut_, shownText_, rollDirection_);
    drawOne(*rollingOut_, rect.y() - p * d * rollDirection_, std::max(0.0, 1 - p / 0.55));
    drawOne(shownText_, rect.y() + (1 - p) * d * rollDirection_, std::clamp((p - 0.45) / 0.55, 0.0, 1.0));
  } else {
    drawOne(shownText_, rect.y(), 1);
  }
  painter.restore();
}

// Finds the ink by drawing the text at double scale into a bitmap and looking for the first and
// last rows with visible pixels. The cache spares repeated draws, since a roll asks for both texts
// on each frame.
std::pair<double, double> InlineTokenView::inkExtent(const QString& text, const Quill::TextStyle& style) {
  const QFont font = style.font();
  const std::string key =
      font.family().toStdString() + "|" + std::to_string(style.size) + "|" + text.toStdString();
  auto& cache = inkCache();
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
  Quill::Text::Block block;
  block.runs.push_back(Quill::Text::run(style, text, C::void_));
  block.lineHeight = style.lineHeight;
  const double w = std::max(1.0, std::ceil(Quill::Text::measure(block).width()) + 4);
  // 68 pixels are 34 points: the 18-point line with 8 points spare above and below, so ink that
  // leaves the line is still found.
  QImage image(static_cast<int>(2 * w), 68, QImage::Format_ARGB32_Premultiplied);
  std::pair<double, double> result{0, 18};
  if (!image.isNull()) {
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.scale(2, 2);
      Quill::Text::draw(p, block, QRectF(0, 8, w, 18));
    }
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(row[x]) > 12) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    }
    // Halving undoes the scale and 8 removes the top margin: rows 24 to 43 give 4 and 14. A text
    // without ink, such as a space, keeps the full line, 0 to 18.
    if (first >= 0) result = {first / 2.0 - 8, (last + 1) / 2.0 - 8};
  }
  if (cache.size() > 512) cache.clear();
  cache[key] = result;
  return result;
}

std::size_t InlineTokenView::inkExtentCacheSize() { return inkCache().size(); }

// Limits the roll so that neither text's ink comes within a point of the plate edge. With
// direction above 0 the old text leaves upwards and the new one comes from below, so those two
// gaps decide. On a plate 20 high with the line at y 1 and ink from 4 to 14, both gaps are 4, so
// the texts move 4 points.
double InlineTokenView::rollDistance(const QString& from, const QString& to, double direction) const {
  const double y0 = textRect().y();
  const double h = plateRect().height();
  const auto [topOld, bottomOld] = inkExtent(from, tokenStyle());
  const auto [topNew, bottomNew] = inkExtent(to, tokenStyle());
  const double aboveOld = y0 + topOld - 1, belowOld = h - 1 - (y0 + bottomOld);
  const double aboveNew = y0 + topNew - 1, belowNew = h - 1 - (y0 + bottomNew);
  const double d = direction > 0 ? std::min(belowNew, aboveOld) : std::min(aboveNew, belowOld);
  // Whole points only, at most 6: 3.7 becomes 3. With no room the distance is 0 and the roll is a
  // plain cross-fade.
  return d >= 6 ? 6 : std::floor(std::max(d, 0.0));
}
