#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Keeps one subscription alive; destroying it unsubscribes.
class QuillObservation {
 public:
  QuillObservation() = default;
  explicit QuillObservation(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  QuillObservation(QuillObservation&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
  QuillObservation& operator=(QuillObservation&& other) noexcept;
  QuillObservation(const QuillObservation&) = delete;
  QuillObservation& operator=(const QuillObservation&) = delete;
  ~QuillObservation();

 private:
  std::function<void()> cancel_;
};

// The display options every animated or dithered view follows, with an
// override for tests and tuning. Main thread only.
class QuillAccessibility {
 public:
  struct Options {
    bool reduceMotion = false;
    bool increaseContrast = false;
    bool reduceTransparency = false;
    bool differentiateWithoutColor = false;
    bool operator==(const Options&) const = default;
  };

  static constexpr const char* didChange = "com.orvane.quillmoor.design.accessibilityDidChange";

  static QuillAccessibility& shared();

  const std::optional<Options>& override() const { return override_; }
  // Announces a change unless the value stays the same.
  void setOverride(std::optional<Options> value);

  Options options() const;
  bool reduceMotion() const { return options().reduceMotion; }
  bool increaseContrast() const { return options().increaseContrast; }
  bool reduceTransparency() const { return options().reduceTransparency; }
  bool differentiateWithoutColor() const { return options().differentiateWithoutColor; }

  // Runs the closure after every change for as long as the observation lives.
  [[nodiscard]] QuillObservation observe(std::function<void()> onChange);

  // The machine's own options; the application connects it to the platform.
  void setSystemOptions(std::function<Options()> source);
  // The machine's options changed: every subscriber hears of it.
  void systemOptionsDidChange() { announce(); }

 private:
  QuillAccessibility() = default;
  void announce();

  std::optional<Options> override_;
  std::function<Options()> system_;
  std::vector<std::shared_ptr<std::function<void()>>> observers_;
};
