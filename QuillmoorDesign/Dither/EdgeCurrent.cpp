/*
 * Simulates particles that drift around a rounded rectangle and draws them with short trails as
 * dithered 3-pt cells. Hovering fills in some particles and starts a timer, and each frame eases
 * the energy, spawns, moves and renders. When hovering ends the clock runs on until the energy has
 * faded, then everything is cleared. Particle positions are relative to the target's top-left
 * corner, and the pad is added only when they are mapped to canvas cells. The target size must be
 * set before hovering, which is ignored at zero width.
 */
#include "QuillmoorDesign/Dither/EdgeCurrent.h"

#include "QuillmoorTokens/Color.h"
#include "QuillmoorTokens/Dither.h"
#include "QuillmoorTokens/QuillAccessibility.h"

#include <QDateTime>
#include <QEvent>

#include <algorithm>
#include <cmath>

namespace {

double S(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// The casts and products wrap modulo 2^32, which is well defined for unsigned values, so negative
// grid corners hash as well. The same corner always gives the same value, which keeps the noise
// continuous between cells.
std::uint32_t hashCorner(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::uint32_t h = static_cast<std::uint32_t>(a) * 374761393u + static_cast<std::uint32_t>(b) * 668265263u +
                    static_cast<std::uint32_t>(c) * 1274126177u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

double cornerValue(std::int64_t a, std::int64_t b, std::int64_t c) { return hashCorner(a, b, c) / 4294967296.0; }

}  // namespace

EdgeCurrentView::EdgeCurrentView(int padCells, QWidget* parent)
    : QuillView(parent),
      padCells(padCells),
      canvas_(std::make_shared<CellCanvasLayer>()),
      rng_(static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch())) {
  setWantsLayer(true);
  layer()->addSublayer(canvas_);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  ax().isElement = false;
}

EdgeCurrentView::~EdgeCurrentView() = default;

void EdgeCurrentView::setTargetSize(QSizeF size) {
  targetSize_ = size;
  canvas_->resize(QSizeF(size.width() + 2 * pad(), size.height() + 2 * pad()), 3);
  canvas_->frame.moveTopLeft(QPointF(0, 0));
}

QRectF EdgeCurrentView::frameAround(const QRectF& rect) const { return rect.adjusted(-pad(), -pad(), pad(), pad()); }

// Negative inside the outline, 0 on it and positive outside. For a 100 by 40 target with r up to
// 20, the point (105, 20) has qx = r + 5 and qy = r - 20, so the result is r + 5 - r = 5.
double EdgeCurrentView::signedDistance(double px, double py) const {
  const double w = targetSize_.width(), h = targetSize_.height(), r = targetRadius;
  const double qx = std::abs(px - w / 2) - w / 2 + r, qy = std::abs(py - h / 2) - h / 2 + r;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// Takes the outward direction from distance differences over 1 pt. At the target's centre they
// cancel out, and straight up is returned instead of dividing by zero.
QPointF EdgeCurrentView::normal(double x, double y) const {
  const double nx = signedDistance(x + 0.5, y) - signedDistance(x - 0.5, y);
  const double ny = signedDistance(x, y + 0.5) - signedDistance(x, y - 0.5);
  const double len = std::hypot(nx, ny);
  if (len == 0) return QPointF(0, -1);
  return QPointF(nx / len, ny / len);
}

// Blends the hashed values of the eight surrounding grid corners, so the result stays between 0
// and 1. Using floor rather than a bare cast keeps the fractions in 0 to 1 for negative
// coordinates too.
double EdgeCurrentView::noise(double x, double y, double z) {
  const double fi = std::floor(x), fj = std::floor(y), fk = std::floor(z);
  const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj), k = static_cast<std::int64_t>(fk);
  const double fx = x - fi, fy = y - fj, fz = z - fk;
  auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
  auto sm = [](double f) { return f * f * (3 - 2 * f); };
  const double sx = sm(fx), sy = sm(fy), sz = sm(fz);
  auto plane = [&](std::int64_t kk) {
    const double a = lerp(cornerValue(i, j, kk), cornerValue(i + 1, j, kk), sx);
    const double b = lerp(cornerValue(i, j + 1, kk), cornerValue(i + 1, j + 1, kk), sx);
    return lerp(a, b, sy);
  };
  return lerp(plane(k), plane(k + 1), sz);
}

void EdgeCurrentView::spawn(bool prewarm) {
  if (particles_.size() >= maxParticles_) return;
  const double w = targetSize_.width(), h = targetSize_.height();
  // A random place along the perimeter: top, right, bottom, then left. For 100 by 40, d = 120
  // falls on the right side at (100, 20) and d = 200 on the bottom at (60, 40).
  const double d = 2 * (w + h) * rng_.unit();
  QPointF p;
  if (d < w) p = QPointF(d, 0);
  else if (d < w + h) p = QPointF(w, d - w);
  else if (d < 2 * w + h) p = QPointF(d - w - h, h);
  else p = QPointF(0, d - 2 * w - h);
  const QPointF n = normal(p.x(), p.y());
  // Subtracting the distance allows for rounded corners, where the square corner lies outside the
  // outline; the start is meant to be 3 to 13 pt from the real outline.
  const double o = 3 + 10 * rng_.unit() - signedDistance(p.x(), p.y());
  Particle part{};
  part.x = p.x() + o * n.x();
  part.y = p.y() + o * n.y();
  part.life = 2600 + 2000 * rng_.unit();
  part.tone = rng_.unit();
  part.seed = 100 * rng_.unit();
  part.speed = 9 + 9 * rng_.unit();
  part.out = 1.5 + 4 * rng_.unit();
  part.age = prewarm ? 0.6 * part.life * rng_.unit() : 0;
  // The whole trail begins at the start point, so no stray cells appear before the particle has
  // moved.
  part.hx.fill(part.x);
  part.hy.fill(part.y);
  particles_.push_back(part);
}

void EdgeCurrentView::move(double dt) {
  // Runs backwards, so that erasing an entry does not make the loop skip the next one.
  for (std::size_t idx = particles_.size(); idx-- > 0;) {
    Particle& p = particles_[idx];
    p.age += dt;
    if (p.age >= p.life) {
      particles_.erase(particles_.begin() + static_cast<std::ptrdiff_t>(idx));
      continue;
    }
    const QPointF n = normal(p.x, p.y);
    const double tau = p.age * 0.0006 + p.seed;
    double o = p.out + (noise(0.025 * p.x, 0.025 * p.y, tau) - 0.5) * 10;
    // The noise can swing the outward speed by up to 5 either way, even inwards. Close to the
    // outline it is forced to at least 5 outwards, so particles do not settle on the target.
    if (signedDistance(p.x, p.y) < 3) o = std::abs(o) + 5;
    const double x2 = p.x + dt * (n.x() * o - n.y() * p.speed) / 1000;
    const double y2 = p.y + dt * (n.x() * p.speed + n.y() * o) / 1000;
    // Trail points are stored by distance rather than per frame, so their spacing of about one
    // cell does not depend on speed.
    if (std::hypot(x2 - p.hx[0], y2 - p.hy[0]) >= 3) {
      for (int k = 4; k > 0; --k) {
        p.hx[k] = p.hx[k - 1];
        p.hy[k] = p.hy[k - 1];
      }
      p.hx[0] = x2;
      p.hy[0] = y2;
    }
    p.x = x2;
    p.y = y2;
  }
}

void EdgeCurrentView::render() {
  canvas_->clear();
  const int W = canvas_->cellsWide(), H = canvas_->cellsHigh();
  const std::uint32_t trail = Quill::Color::deep.quillPixels(), head = Quill::Color::blue.quillPixels();
  const double P = pad(), w = targetSize_.width(), h = targetSize_.height();
  QRectF area(-P, -P, w + 2 * P, h + 2 * P);
  if (parentWidget()) {
    // Trails stop 3 pt short of the window's content edges.
    QWidget* top = window();
    // This is the window's origin in the view's coordinates; the shift by -P below turns it into
    // the target's coordinates, which particles use.
    const QPoint offset = mapFrom(top, QPoint(0, 0));
    const QRectF content(offset, QSizeF(top->width(), top->height()));
    area &= content.translated(-P, -P).adjusted(3, 3, -3, -3);
  }
  // With 20 pad cells F is 26, so the light is full up to 10 pt from the outline and gone at 36.
  const double F = 3.0 * (padCells - 8) - 10;
  for (const Particle& p : particles_) {
    const double l = p.age / p.life;
    const double e = std::min({p.x - area.left(), area.right() - p.x, p.y - area.top(), area.bottom() - p.y});
    const double d = signedDistance(p.x, p.y);
    // A span of zero or less would divide by nothing: the light then simply ends past the outline.
    const double drift = F > 0 ? S((d - 10) / F) : (d > 10 ? 1.0 : 0.0);
    // Fades in over the first quarter of life and out over the last third, and also between 24 and
    // 6 pt from the area's edges.
    const double I = std::min(4 * l, 1.0) * std::min(3 * (1 - l), 1.0) * S((e - 6) / 18) * energy_ * (1 - drift);
    if (I <= 0.02) continue;
    for (int k = 0; k <= 5; ++k) {
      const double px = k == 0 ? p.x : p.hx[k - 1], py = k == 0 ? p.y : p.hy[k - 1];
      const int cx = static_cast<int>(std::floor((px + P) / 3)), cy = static_cast<int>(std::floor((py + P) / 3));
      if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
      if (I * (1 - 0.17 * k) < 0.9 * Bayer8::threshold(cx, cy) + 0.06) continue;
      std::uint32_t& cell = canvas_->buffer[static_cast<std::size_t>(cy) * W + cx];
      // The first particle to light a cell keeps it, and zero counts as unlit.
      if (cell == 0) cell = (k == 0 && p.tone < 0.15) ? head : trail;
    }
  }
  canvas_->flush();
  update();
}

void EdgeCurrentView::frame(double now) {
  double dt = 16;
  if (lastTime_ != 0) {
    if (now - lastTime_ < 0.94 / 30) return;
    // Capped at 60 ms, so that a stalled event loop does not make the particles leap.
    dt = std::min((now - lastTime_) * 1000, 60.0);
  }
  lastTime_ = now;
  // Closes a fixed share of the gap per frame. From 1, a fade-out falls below 0.02 after 38
  // frames, about 1.3 s at 30 per second.
  energy_ += (hover_ ? 0.07 : 0.1) * ((hover_ ? 1.0 : 0.0) - energy_);
  if (hover_) spawnFor(dt);
  move(dt);
  render();
  if (!hover_ && energy_ < 0.02) stopAndClear();
}

void EdgeCurrentView::startClock() {
  if (link_ || !hostWindow()) return;
  checkWindow();
  QPointer<EdgeCurrentView> self(this);
  link_ = Quill::makeRepeatingTimer(1.0 / 30, [self] {
    if (self) self->frame(Quill::mediaTime());
  });
  // Zero tells frame that there is no earlier time, so the first step uses 16 ms.
  lastTime_ = 0;
}

void EdgeCurrentView::setHover(bool on) {
  if (!on) {
    hover_ = false;
    return;
  }
  if (QuillAccessibility::shared().reduceMotion() || targetSize_.width() <= 0) return;
  hover_ = true;
  // One particle per second for each 60 pt of perimeter: 100 by 40 gives 280 / 60 = 4.67, and
  // prewarm then adds floor(11.67) = 11.
  perSecond_ = 2 * (targetSize_.width() + targetSize_.height()) / 60;
  if (particles_.empty()) prewarm();
  startClock();
}

void EdgeCurrentView::prewarm() {
  const int count = static_cast<int>(std::floor(2.5 * perSecond_));
  for (int i = 0; i < count; ++i) spawn(true);
}

void EdgeCurrentView::spawnFor(double dt) {
  // The fraction is carried over between frames; at this rate a single frame seldom adds up to a
  // whole particle.
  accumulator_ += dt * perSecond_ / 1000;
  while (accumulator_ >= 1) {
    accumulator_ -= 1;
    spawn(false);
  }
}

void EdgeCurrentView::stopAndClear() {
  link_.reset();
  particles_.clear();
  energy_ = accumulator_ = lastTime_ = 0;
  canvas_->clear();
  canvas_->contents = QImage();
  update();
}

void EdgeCurrentView::renderPreview(double seconds, std::uint64_t seed) {
  rng_.state = seed;
  particles_.clear();
  hover_ = true;
  energy_ = 0;
  perSecond_ = 2 * (targetSize_.width() + targetSize_.height()) / 60;
  prewarm();
  // Steps a fixed 1/30 s without the clock, so two seconds make 60 frames; the last one stays on
  // the canvas.
  const int frames = static_cast<int>(std::floor(30 * seconds));
  const double dt = 1000.0 / 30;
  for (int f = 0; f < frames; ++f) {
    energy_ += 0.07 * (1 - energy_);
    spawnFor(dt);
    move(dt);
    render();
  }
  hover_ = false;
}

void EdgeCurrentView::layout() { canvas_->frame.moveTopLeft(QPointF(0, 0)); }

void EdgeCurrentView::viewDidMoveToWindow() {
  // The old window's filter goes first, so that a view moved between windows reacts only to its
  // current one.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = nullptr;
  if (QWidget* w = hostWindow(); w && w != this) {
    watchedWindow_ = w;
    w->installEventFilter(this);
  } else {
    stopAndClear();
  }
}

bool EdgeCurrentView::eventFilter(QObject* watched, QEvent* event) {
  // The window no longer visible: nothing of the effect may keep running.
  if (watched == watchedWindow_ && (event->type() == QEvent::Hide || event->type() == QEvent::WindowStateChange)) {
    // A state change also comes with maximising, so the window's actual state decides.
    if (!watchedWindow_->isVisible() || watchedWindow_->isMinimized()) stopAndClear();
  }
  return QuillView::eventFilter(watched, event);
}

void EdgeCurrentView::accessibilityOptionsDidChange() {
  if (QuillAccessibility::shared().reduceMotion()) stopAndClear();
}
