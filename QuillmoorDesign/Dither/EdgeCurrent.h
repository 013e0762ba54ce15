#pragma once

// A faint current of light around a target's rounded outline: particles
// drift on a value-noise field just outside it, each leaving a short dithered
// trail of 3-pt cells. Runs its own ~30 fps frame clock only while there is
// something to show; stops when faded, hidden, or under reduce motion.

#include "QuillmoorDesign/Layers/CellCanvasLayer.h"
#include "QuillmoorDesign/Views/QuillView.h"
#include "QuillmoorTokens/SplitMix64.h"
#include "QuillmoorTokens/Timers.h"

#include <array>
#include <memory>
#include <vector>

class EdgeCurrentView : public QuillView {
  Q_OBJECT

 public:
  explicit EdgeCurrentView(int padCells, QWidget* parent = nullptr);
  ~EdgeCurrentView() override;

  const int padCells;

  QSizeF targetSize() const { return targetSize_; }
  void setTargetSize(QSizeF size);
  double targetRadius = 12;

  // The frame to give this view so the target sits P points in from each edge.
  QRectF frameAround(const QRectF& rect) const;
  void setHover(bool on);
  void stopAndClear();
  bool isRunning() const { return link_ != nullptr; }
  // A deterministic still: the same seed and size give the same picture.
  void renderPreview(double seconds, std::uint64_t seed);

  // The display-link callback, with the link's timestamp in seconds.
  void frame(double now);

  const std::shared_ptr<CellCanvasLayer>& canvas() const { return canvas_; }
  std::size_t particleCount() const { return particles_.size(); }
  double energy() const { return energy_; }
  double perSecond() const { return perSecond_; }
  SplitMix64& rng() { return rng_; }

  // Geometry of the outline, in target coordinates (y down).
  double signedDistance(double x, double y) const;
  QPointF normal(double x, double y) const;
  static double noise(double x, double y, double z);

  bool isFlipped() const override { return true; }

 protected:
  void layout() override;
  void viewDidMoveToWindow() override;
  void accessibilityOptionsDidChange() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Particle {
    double x, y;
    std::array<double, 5> hx, hy;
    double age, life, tone, seed, speed, out;
  };

  double pad() const { return 3.0 * padCells; }
  void spawn(bool prewarm);
  // The particles already under way when the hover starts.
  void prewarm();
  // New particles at the hover rate for `dt` milliseconds.
  void spawnFor(double dt);
  void move(double dt);
  void render();
  void startClock();

  std::shared_ptr<CellCanvasLayer> canvas_;
  std::vector<Particle> particles_;
  static constexpr std::size_t maxParticles_ = 90;
  bool hover_ = false;
  double energy_ = 0;
  double accumulator_ = 0;
  double perSecond_ = 0;
  double lastTime_ = 0;
  std::unique_ptr<Quill::RepeatingTimer> link_;
  SplitMix64 rng_;
  QPointer<QWidget> watchedWindow_;
  QSizeF targetSize_;
};
