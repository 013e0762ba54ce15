#include "QuillmoorTokens/QuillAccessibility.h"

#include <algorithm>

QuillObservation& QuillObservation::operator=(QuillObservation&& other) noexcept {
  if (this != &other) {
    if (cancel_) cancel_();
    cancel_ = std::move(other.cancel_);
    other.cancel_ = nullptr;
  }
  return *this;
}

QuillObservation::~QuillObservation() {
  if (cancel_) cancel_();
}

QuillAccessibility& QuillAccessibility::shared() {
  static QuillAccessibility instance;
  return instance;
}

void QuillAccessibility::setOverride(std::optional<Options> value) {
  if (value == override_) return;
  override_ = value;
  announce();
}

QuillAccessibility::Options QuillAccessibility::options() const {
  if (override_) return *override_;
  return system_ ? system_() : Options{};
}

QuillObservation QuillAccessibility::observe(std::function<void()> onChange) {
  auto entry = std::make_shared<std::function<void()>>(std::move(onChange));
  observers_.push_back(entry);
  std::weak_ptr<std::function<void()>> weak = entry;
  return QuillObservation([weak] {
    auto& list = QuillAccessibility::shared().observers_;
    auto strong = weak.lock();
    list.erase(std::remove(list.begin(), list.end(), strong), list.end());
  });
}

void QuillAccessibility::setSystemOptions(std::function<Options()> source) { system_ = std::move(source); }

void QuillAccessibility::announce() {
  // Work on weak copies: a subscriber released during delivery is not called.
  std::vector<std::weak_ptr<std::function<void()>>> targets(observers_.begin(), observers_.end());
  for (auto& weak : targets) {
    auto strong = weak.lock();
    if (!strong) continue;
    if (std::find(observers_.begin(), observers_.end(), strong) == observers_.end()) continue;
    (*strong)();
  }
}
