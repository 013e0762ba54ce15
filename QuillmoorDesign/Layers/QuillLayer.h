#pragma once

// The start of the application's layer-and-animation model: layers with
// numeric key-path values and keyed animations, read at any time on the frame
// clock (Quill::mediaTime), so tests see what is on screen at time t.

#include "QuillmoorTokens/Motion.h"
#include "QuillmoorTokens/Spring.h"
#include "QuillmoorTokens/Color.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// An animation of one numeric key path. Shown while 0 <= elapsed < duration;
// afterwards (when removed on completion) the model value shows again.
class QuillAnimation {
 public:
  explicit QuillAnimation(std::string keyPath) : keyPath(std::move(keyPath)) {}
  virtual ~QuillAnimation() = default;

  std::string keyPath;
  std::optional<double> beginTime;  // frame-clock seconds; set when added if absent
  bool removedOnCompletion = true;

  virtual double duration() const = 0;
  // The value shown `elapsed` seconds after the begin time.
  virtual double valueAt(double elapsed, double modelValue) const = 0;
};

// Keyframes at fractions of the duration, discrete (each value holds until
// the next key time) or linear.
class QuillKeyframeAnimation final : public QuillAnimation {
 public:
  explicit QuillKeyframeAnimation(const Quill::Motion::KeyframeAnimation& keyframes);

  std::vector<double> values;
  std::vector<double> keyTimes;
  double length = 0;
  bool discrete = true;

  double duration() const override { return length; }
  double valueAt(double elapsed, double modelValue) const override;
};

// From one value to another along a spring; it lasts its settling duration.
class QuillSpringAnimation final : public QuillAnimation {
 public:
  QuillSpringAnimation(std::string keyPath, QuillSpring spring)
      : QuillAnimation(std::move(keyPath)), spring(spring), settling(spring.settlingDuration()) {}

  QuillSpring spring;
  std::optional<double> fromValue;  // absent: the model value
  std::optional<double> toValue;    // absent: the model value
  double settling;

  double duration() const override { return settling; }
  double valueAt(double elapsed, double modelValue) const override;
};

// From one number to another over a duration, optionally along a timing curve.
class QuillBasicAnimation final : public QuillAnimation {
 public:
  QuillBasicAnimation(std::string keyPath, double from, double to, double duration,
                      std::optional<QuillCurve> timing = std::nullopt)
      : QuillAnimation(std::move(keyPath)), fromValue(from), toValue(to), length(duration), timing(timing) {}

  double fromValue;
  double toValue;
  double length;
  std::optional<QuillCurve> timing;

  double duration() const override { return length; }
  double valueAt(double elapsed, double modelValue) const override;
};

// Discrete keyframes over images of the "contents" key path; each frame
// holds from its key time until the next.
class QuillContentsAnimation final : public QuillAnimation {
 public:
  QuillContentsAnimation(std::vector<QImage> frames, std::vector<double> keyTimes, double duration)
      : QuillAnimation("contents"), frames(std::move(frames)), keyTimes(std::move(keyTimes)), length(duration) {}

  std::vector<QImage> frames;
  std::vector<double> keyTimes;
  double length;

  double duration() const override { return length; }
  double valueAt(double elapsed, double) const override { return static_cast<double>(frameIndex(elapsed)); }
  std::size_t frameIndex(double elapsed) const;
};

class QuillLayer;

// Groups the animations added until commit: the completion runs once, on the
// frame clock, when the last of them has ended. It is held by the layers it
// animates, so when they are all freed it never runs. Transactions nest; an
// inner one's animations also count for the outer.
namespace QuillTransaction {
void begin();
void setCompletionBlock(std::function<void()> completion);
void setDisableActions(bool disable);
bool disableActions();
void commit();
}  // namespace QuillTransaction

class QuillLayer : public std::enable_shared_from_this<QuillLayer> {
 public:
  QuillLayer() = default;
  QuillLayer(const QuillLayer&) = delete;
  QuillLayer& operator=(const QuillLayer&) = delete;

  // Model values: what the layer will show once its animations end.
  std::optional<double> value(const std::string& keyPath) const;
  void setValue(const std::string& keyPath, double value);

  // Adds under `key`, replacing an earlier animation with that key.
  void addAnimation(std::shared_ptr<QuillAnimation> animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  std::shared_ptr<const QuillAnimation> animation(const std::string& key) const;
  // Keys of the animations that have not finished (finished ones are dropped).
  std::vector<std::string> animationKeys() const;

  // The on-screen value now: the last running animation of the key path, else the model.
  std::optional<double> presentationValue(const std::string& keyPath) const;
  // A snapshot of the on-screen values, without animations; none while nothing animates.
  std::shared_ptr<QuillLayer> presentationLayer() const;

  // Geometry in the owning view's coordinates (or the superlayer's).
  QRectF frame;
  // Shown stretched over the frame; null shows nothing.
  mutable QImage contents;
  // When set, makes `contents` the first time the layer is shown, and is
  // dropped then: an image only some of many layers are drawn with is made
  // for those alone. Whoever sets `contents` clears it.
  mutable std::function<QImage()> makeContents;
  // The image on screen now: a running contents animation's frame, else contents.
  QImage presentationContents() const;
  // Nearest (no interpolation) unless set to smooth.
  bool smoothMagnification = false;
  bool hidden = false;
  std::optional<QuillColor> backgroundColor;
  double cornerRadius = 0;
  double borderWidth = 0;
  QuillColor borderColor;

  // An offset from the frame, in the owner's coordinates ("transform.
  // translation.x" and ".y", 0 unless set or animated): a layer can be moved
  // and animated back into place without its frame changing.
  QPointF presentationTranslation() const {
    return QPointF(presentationValue("transform.translation.x").value_or(0.0),
                   presentationValue("transform.translation.y").value_or(0.0));
  }

  double opacity() const { return value("opacity").value_or(1.0); }
  void setOpacity(double v) { setValue("opacity", v); }
  double presentationOpacity() const { return presentationValue("opacity").value_or(1.0); }

  // Only the mask's alpha counts: it is drawn over this layer's frame.
  std::shared_ptr<QuillLayer> mask;
  std::vector<std::shared_ptr<QuillLayer>> sublayers;
  void addSublayer(std::shared_ptr<QuillLayer> layer);
  void removeSublayer(const std::shared_ptr<QuillLayer>& layer);

  // Whether anything of this layer or its sublayers still animates.
  bool isAnimating() const;

 private:
  friend void QuillTransaction::commit();
  friend struct QuillTransactionAccess;
  void prune() const;
  bool running(const QuillAnimation& a, double now) const;

  std::map<std::string, double> values_;
  mutable std::vector<std::pair<std::string, std::shared_ptr<QuillAnimation>>> animations_;
  std::vector<std::shared_ptr<void>> pendingCompletions_;
};

namespace Quill::Motion {

// The layer as it is shown: initially its presentation layer when it has
// one, else the layer itself. Settable, like the platform's hook.
extern std::function<std::shared_ptr<QuillLayer>(const std::shared_ptr<QuillLayer>&)> shown;

// Sets the model value at once and adds a stepped animation from the value
// shown now, under "quill.step.<keyPath>"; under reduce motion, or when
// nothing moves, removes that animation instead.
void applyStepped(const std::shared_ptr<QuillLayer>& layer, const std::string& keyPath, double target,
                  const Step& step);

}  // namespace Quill::Motion

// A spring animation of a key path from the spring's duration and bounce.
std::shared_ptr<QuillSpringAnimation> springAnimation(const QuillSpring& spring, const std::string& keyPath);
