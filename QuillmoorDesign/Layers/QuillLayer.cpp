#include "QuillmoorDesign/Layers/QuillLayer.h"

#include "QuillmoorTokens/QuillAccessibility.h"
#include "QuillmoorTokens/Timers.h"

#include <algorithm>
#include <cmath>

QuillKeyframeAnimation::QuillKeyframeAnimation(const Quill::Motion::KeyframeAnimation& k)
    : QuillAnimation(k.keyPath), values(k.values), keyTimes(k.keyTimes), length(k.duration), discrete(k.discrete) {}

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
  if (discrete || i + 1 >= values.size()) return values[i];
  const double t0 = timeOf(i), t1 = timeOf(i + 1);
  const double u = t1 > t0 ? (f - t0) / (t1 - t0) : 1.0;
  return values[i] + (values[i + 1] - values[i]) * u;
}

double QuillSpringAnimation::valueAt(double elapsed, double modelValue) const {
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

void QuillLayer::addAnimation(std::shared_ptr<QuillAnimation> animation, const std::string& key) {
  if (!animation) return;
  if (!animation->beginTime) animation->beginTime = Quill::mediaTime();
  removeAnimation(key);
  animations_.emplace_back(key, std::move(animation));
}

void QuillLayer::removeAnimation(const std::string& key) {
  std::erase_if(animations_, [&](const auto& entry) { return entry.first == key; });
}

void QuillLayer::removeAllAnimations() { animations_.clear(); }

bool QuillLayer::running(const QuillAnimation& a, double now) const {
  const double elapsed = now - a.beginTime.value_or(now);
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

std::shared_ptr<QuillLayer> QuillLayer::presentationLayer() const {
  prune();
  if (animations_.empty()) return nullptr;
  auto snapshot = std::make_shared<QuillLayer>();
  for (const auto& [keyPath, v] : values_) snapshot->values_[keyPath] = *presentationValue(keyPath);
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

void applyStepped(const std::shared_ptr<QuillLayer>& layer, const std::string& keyPath, double target,
                  const Step& step) {
  if (!layer) return;
  std::optional<double> current;
  if (auto visible = shown(layer)) current = visible->value(keyPath);
  if (!current) current = layer->value(keyPath);
  const double from = current.value_or(target);

  layer->setValue(keyPath, target);  // no implicit animation in this model
  const std::string key = "quill.step." + keyPath;
  if (!QuillAccessibility::shared().reduceMotion() && from != target) {
    layer->addAnimation(std::make_shared<QuillKeyframeAnimation>(stepped(keyPath, from, target, step)), key);
  } else {
    layer->removeAnimation(key);
  }
}

}  // namespace Quill::Motion

std::shared_ptr<QuillSpringAnimation> springAnimation(const QuillSpring& spring, const std::string& keyPath) {
  return std::make_shared<QuillSpringAnimation>(keyPath, spring);
}
