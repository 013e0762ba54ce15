/*
 * Models layers that hold plain values and time-based animations over them. An animation never
 * writes to the model: the presentation queries work out what shows now from the frame clock, and
 * finished animations are pruned during those queries. Transactions form a stack that notes when
 * the animations added inside them end, so that a completion can run after the last one. The
 * motion functions at the end join the two by setting the model and animating from what is
 * visible.
 */
#include "QuillmoorDesign/Layers/QuillLayer.h"

#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/Timers.h"

#include <algorithm>
#include <cmath>

QuillKeyframeAnimation::QuillKeyframeAnimation(const Quill::Motion::KeyframeAnimation& k)
    : QuillAnimation(k.keyPath), values(k.values), keyTimes(k.keyTimes), length(k.duration), discrete(k.discrete) {}

// Finds the last key at or before the elapsed fraction and blends towards the next. With values 0,
// 10, 20, even spacing and a length of 1, an elapsed 0.75 lies halfway between the keys at 0.5 and
// 1, which gives 15. A length of 0 goes straight to the end.
double QuillKeyframeAnimation::valueAt(double elapsed, double modelValue) const {
  if (values.empty()) return modelValue;
  const double f = length > 0 ? std::clamp(elapsed / length, 0.0, 1.0) : 1.0;
  // Key times default to even spacing.
  auto timeOf = [&](std::size_t i) {
    if (i < keyTimes.size()) return keyTimes[i];
    return values.size() > 1 ? static_cast<double>(i) / static_cast<double>(values.size() - 1) : 0.0;
  };
  std::size_t i = 0;
  while (i + 1 < values.size() && timeOf(i + 1) <= f) ++i;
  // A discrete animation holds each value until the next key time, and the last key has nothing to
  // blend with.
  if (discrete || i + 1 >= values.size()) return values[i];
  const double t0 = timeOf(i), t1 = timeOf(i + 1);
  const double u = t1 > t0 ? (f - t0) / (t1 - t0) : 1.0;
  return values[i] + (values[i + 1] - values[i]) * u;
}

double QuillSpringAnimation::valueAt(double elapsed, double modelValue) const {
  // An end left unset takes the model value, so a spring with just a start runs back to the model.
  const double from = fromValue.value_or(modelValue);
  const double to = toValue.value_or(modelValue);
  return from + (to - from) * spring.value(elapsed);
}

std::optional<double> QuillLayer::value(const std::string& keyPath) const {
  auto it = values_.find(keyPath);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void QuillLayer::setValue(const std::string& keyPath, double value) { values_[keyPath] = value; }

double QuillBasicAnimation::valueAt(double elapsed, double) const {
  double f = length > 0 ? std::clamp(elapsed / length, 0.0, 1.0) : 1.0;
  if (timing) f = timing->value(f);
  return fromValue + (toValue - fromValue) * f;
}

std::size_t QuillContentsAnimation::frameIndex(double elapsed) const {
  if (frames.empty()) return 0;
  const double f = length > 0 ? std::clamp(elapsed / length, 0.0, 1.0) : 1.0;
  std::size_t i = 0;
  while (i + 1 < frames.size()) {
    // Each frame gets an equal share by default, so frame i starts at i / count and not at i /
    // (count - 1) as keyframes do. With four frames, a fraction of 0.5 shows frame 2, and the last
    // one shows from 0.75.
    const double next = i + 1 < keyTimes.size() ? keyTimes[i + 1] : static_cast<double>(i + 1) / frames.size();
    if (next > f) break;
    ++i;
  }
  return i;
}

namespace {

// Shared by the layers that were animated in a transaction. Once it has fired, both members are
// empty, which marks it for removal.
struct PendingCompletion {
  std::function<void()> completion;
  std::unique_ptr<Quill::RepeatingTimer> timer;
};

struct OpenTransaction {
  std::function<void()> completion;
  bool disableActions = false;
  double end = 0;  // frame-clock time the last animation ends
  // Weak, so that an open transaction doesn't keep a layer alive.
  std::vector<std::weak_ptr<QuillLayer>> layers;
};

std::vector<OpenTransaction>& openTransactions() {
  static std::vector<OpenTransaction> stack;
  return stack;
}

}  // namespace

struct QuillTransactionAccess {
  static void hold(QuillLayer& layer, std::shared_ptr<void> pending) {
    // Sweeps out completions that have already fired, so they don't pile up on a layer that is
    // animated again and again.
    std::erase_if(layer.pendingCompletions_, [](const std::shared_ptr<void>& p) {
      auto* c = static_cast<PendingCompletion*>(p.get());
      return !c->completion && !c->timer;
    });
    layer.pendingCompletions_.push_back(std::move(pending));
  }
};

namespace QuillTransaction {

void begin() { openTransactions().push_back(OpenTransaction{}); }

void setCompletionBlock(std::function<void()> completion) {
  if (openTransactions().empty()) return;
  openTransactions().back().completion = std::move(completion);
}

void setDisableActions(bool disable) {
  if (!openTransactions().empty()) openTransactions().back().disableActions = disable;
}

bool disableActions() {
  // An outer transaction that disables actions also covers those nested in it, whatever they set
  // themselves.
  for (const auto& t : openTransactions())
    if (t.disableActions) return true;
  return false;
}

void commit() {
  auto& stack = openTransactions();
  if (stack.empty()) return;
  // Taken off the stack before the completion can run, so the completion may open transactions of
  // its own.
  OpenTransaction done = std::move(stack.back());
  stack.pop_back();
  if (!stack.empty()) {
    // The outer transaction waits for these animations too.
    stack.back().end = std::max(stack.back().end, done.end);
    for (auto& l : done.layers) stack.back().layers.push_back(l);
  }
  if (!done.completion) return;
  std::vector<std::shared_ptr<QuillLayer>> layers;
  for (auto& weak : done.layers)
    if (auto l = weak.lock()) layers.push_back(std::move(l));
  const double wait = done.end - Quill::mediaTime();
  // With nothing left to wait for, the completion runs inside commit, before it returns.
  if (layers.empty() || wait <= 0) {
    done.completion();
    return;
  }
  auto pending = std::make_shared<PendingCompletion>();
  pending->completion = std::move(done.completion);
  // The timer belongs to the pending object, so a strong reference in its callback would form a
  // cycle that is never freed.
  std::weak_ptr<PendingCompletion> weak = pending;
  pending->timer = Quill::makeRepeatingTimer(wait, [weak] {
    auto strong = weak.lock();
    if (!strong || !strong->completion) return;
    auto completion = std::move(strong->completion);
    // A moved-from std::function has an unspecified state; setting it to null makes the checks for
    // a fired completion reliable.
    strong->completion = nullptr;
    strong->timer.reset();  // the factory's timers may be destroyed from their own fire
    completion();
  });
  // The layers are the owners from here on. If all of them are destroyed before the time is up,
  // the timer goes with them and the completion doesn't run.
  for (auto& l : layers) QuillTransactionAccess::hold(*l, pending);
}

}  // namespace QuillTransaction

void QuillLayer::addAnimation(std::shared_ptr<QuillAnimation> animation, const std::string& key) {
  if (!animation) return;
  // A begin time set by the caller is kept, so an animation can be scheduled for later.
  if (!animation->beginTime) animation->beginTime = Quill::mediaTime();
  // One animation per key. The new one goes to the end of the list, and order matters because
  // later entries win in presentationValue.
  removeAnimation(key);
  if (!openTransactions().empty()) {
    auto& t = openTransactions().back();
    t.end = std::max(t.end, *animation->beginTime + animation->duration());
    // weak_from_this yields an empty pointer unless a shared_ptr owns the layer, and commit skips
    // empty ones.
    t.layers.push_back(weak_from_this());
  }
  animations_.emplace_back(key, std::move(animation));
}

QImage QuillLayer::presentationContents() const {
  prune();
  const double now = Quill::mediaTime();
  // Searches from the newest, so the last contents animation that has begun decides the frame.
  for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
    auto* c = dynamic_cast<const QuillContentsAnimation*>(it->second.get());
    if (!c || c->frames.empty()) continue;
    const double elapsed = now - c->beginTime.value_or(now);
    if (elapsed < 0) continue;
    return c->frames[c->frameIndex(std::min(elapsed, c->duration()))];
  }
  // Contents are made on first need and the maker is then dropped, so it runs once. While an
  // animation supplies the frame, it isn't called at all.
  if (makeContents) {
    contents = makeContents();
    makeContents = nullptr;
  }
  return contents;
}

void QuillLayer::addSublayer(std::shared_ptr<QuillLayer> layer) {
  if (!layer) return;
  // Removing it first means that adding a layer again moves it to the top and never lists it
  // twice.
  removeSublayer(layer);
  sublayers.push_back(std::move(layer));
}

void QuillLayer::removeSublayer(const std::shared_ptr<QuillLayer>& layer) { std::erase(sublayers, layer); }

bool QuillLayer::isAnimating() const {
  prune();
  if (!animations_.empty()) return true;
  if (mask && mask->isAnimating()) return true;
  for (const auto& s : sublayers)
    if (s->isAnimating()) return true;
  return false;
}

void QuillLayer::removeAnimation(const std::string& key) {
  std::erase_if(animations_, [&](const auto& entry) { return entry.first == key; });
}

void QuillLayer::removeAllAnimations() { animations_.clear(); }

bool QuillLayer::running(const QuillAnimation& a, double now) const {
  const double elapsed = now - a.beginTime.value_or(now);
  // An animation that isn't removed on completion counts as running for good, and so keeps showing
  // its final value.
  return !a.removedOnCompletion || elapsed < a.duration();
}

void QuillLayer::prune() const {
  const double now = Quill::mediaTime();
  std::erase_if(animations_, [&](const auto& entry) { return !running(*entry.second, now); });
}

std::shared_ptr<const QuillAnimation> QuillLayer::animation(const std::string& key) const {
  prune();
  for (const auto& [k, a] : animations_)
    if (k == key) return a;
  return nullptr;
}

std::vector<std::string> QuillLayer::animationKeys() const {
  prune();
  std::vector<std::string> keys;
  for (const auto& entry : animations_) keys.push_back(entry.first);
  return keys;
}

// Each animation that has begun on this key path replaces the result of the one before; values are
// not added up. Without a model value the animations get 0 in its place.
std::optional<double> QuillLayer::presentationValue(const std::string& keyPath) const {
  prune();
  const double now = Quill::mediaTime();
  const std::optional<double> model = value(keyPath);
  std::optional<double> shown = model;
  for (const auto& [key, a] : animations_) {
    if (a->keyPath != keyPath) continue;
    const double elapsed = now - a->beginTime.value_or(now);
    if (elapsed < 0) continue;  // not begun: nothing of it shows yet
    const double clamped = std::min(elapsed, a->duration());
    shown = a->valueAt(clamped, model.value_or(0));
  }
  return shown;
}

// Returns null when nothing is animating, which tells callers to read the layer itself. The
// snapshot carries values only, with no sublayers or contents.
std::shared_ptr<QuillLayer> QuillLayer::presentationLayer() const {
  prune();
  if (animations_.empty()) return nullptr;
  auto snapshot = std::make_shared<QuillLayer>();
  for (const auto& [keyPath, v] : values_) snapshot->values_[keyPath] = *presentationValue(keyPath);
  // Adds key paths that are animated but have no model value, which the loop above can't reach.
  for (const auto& entry : animations_)
    if (auto v = presentationValue(entry.second->keyPath)) snapshot->values_[entry.second->keyPath] = *v;
  return snapshot;
}

namespace Quill::Motion {

std::function<std::shared_ptr<QuillLayer>(const std::shared_ptr<QuillLayer>&)> shown =
    [](const std::shared_ptr<QuillLayer>& layer) -> std::shared_ptr<QuillLayer> {
  if (!layer) return nullptr;
  if (auto presentation = layer->presentationLayer()) return presentation;
  return layer;
};

// Starts from the value on screen, so a change in mid-animation doesn't jump: if a move from 0 to
// 10 is showing 4 when the target becomes 20, the new steps run from 4 to 20.
void applyStepped(const std::shared_ptr<QuillLayer>& layer, const std::string& keyPath, double target,
                  const Step& step) {
  if (!layer) return;
  std::optional<double> current;
  if (auto visible = shown(layer)) current = visible->value(keyPath);
  if (!current) current = layer->value(keyPath);
  const double from = current.value_or(target);

  // Set to the target straight away, so the right value remains once the animation is pruned.
  layer->setValue(keyPath, target);  // no implicit animation in this model
  const std::string key = "quill.step." + keyPath;
  if (!QuillAccessibility::shared().reduceMotion() && from != target) {
    layer->addAnimation(std::make_shared<QuillKeyframeAnimation>(stepped(keyPath, from, target, step)), key);
  } else {
    // An older animation under this key would otherwise go on covering the new value.
    layer->removeAnimation(key);
  }
}

}  // namespace Quill::Motion

// Both ends are left unset, so the spring shows the model value until the caller gives it a start
// or an end.
std::shared_ptr<QuillSpringAnimation> springAnimation(const QuillSpring& spring, const std::string& keyPath) {
  return std::make_shared<QuillSpringAnimation>(keyPath, spring);
}
