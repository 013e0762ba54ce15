#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// A context-menu command a value's token offers (for instance "Remove").
struct InlineRemoval {
  std::string title;
  std::function<void()> run;  // main thread
};

// The base of every sentence value. Values are shared reference objects: hold
// them in std::shared_ptr. Observers run after every change of what the value
// shows; they should capture their view or list weakly.
class InlineValue : public std::enable_shared_from_this<InlineValue> {
 public:
  explicit InlineValue(std::string accessibilityLabel) : accessibilityLabel_(std::move(accessibilityLabel)) {}
  virtual ~InlineValue() = default;
  InlineValue(const InlineValue&) = delete;
  InlineValue& operator=(const InlineValue&) = delete;

  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  virtual std::string text() const { return {}; }

  // Identifiers start at 1 and grow by 1.
  virtual int observe(std::function<void()> run);
  // Removes every registration with that identifier; unknown ones change nothing.
  virtual void removeObserver(int id);

  const std::optional<InlineRemoval>& removal() const { return removal_; }
  // Notifies nobody.
  virtual void setRemoval(std::optional<InlineRemoval> removal) { removal_ = std::move(removal); }

 protected:
  // Runs every observer once, in registration order, from a copy of the list.
  virtual void notifyObservers();

 private:
  std::string accessibilityLabel_;
  std::vector<std::pair<int, std::function<void()>>> observers_;
  int nextObserver_ = 0;
  std::optional<InlineRemoval> removal_;
};

// The range and the grid a number moves on: consecutive bands, each with its
// own step, whose grid starts at the band's lower edge.
class InlineScale {
 public:
  struct Range {
    double lower = 0;
    double upper = 0;
    bool operator==(const Range&) const = default;
  };
  struct Band {
    double upTo = 0;
    double step = 1;  // > 0
    bool operator==(const Band&) const = default;
  };

  // One band up to the upper bound. Stops the program unless step > 0.
  InlineScale(Range range, double step);
  // Stops the program without bands or with a step that is not > 0.
  InlineScale(Range range, std::vector<Band> bands);

  const Range& range() const { return range_; }
  const std::vector<Band>& bands() const { return bands_; }

  double limit(double value) const;
  bool isAtMin(double value) const { return value <= range_.lower + 1e-9; }
  bool isAtMax(double value) const { return value >= range_.upper - 1e-9; }
  // The step of the band a move from `value` in that direction uses.
  double step(double value, bool up) const;
  // One grid step; a value between grid points snaps to the next one.
  double next(double value, bool up) const;
  // n grid steps (negative: down), stopping once a step no longer moves.
  double stepped(double value, int n) const;

  bool operator==(const InlineScale&) const = default;

 private:
  struct Hit {
    double base, top, step;
  };
  Hit band(double value, bool up) const;

  Range range_;
  std::vector<Band> bands_;
};

// A number on a scale that the user scrubs, steps or types.
class InlineNumber : public InlineValue {
 public:
  using Format = std::function<std::string(double)>;
  using Parse = std::function<std::optional<double>(const std::string&)>;

  // The value is limited to the range; absent editText/parse mean plain() and
  // defaultParse(). Nothing is notified.
  InlineNumber(double value, InlineScale scale, std::string accessibilityLabel, Format format,
               Format editText = nullptr, Parse parse = nullptr);

  double value() const { return value_; }
  const InlineScale& scale() const { return scale_; }
  const Format& format() const { return format_; }
  const Format& editText() const { return editText_; }
  const Parse& parse() const { return parse_; }
  const std::optional<std::string>& state() const { return state_; }

  // The state text while one is set, else the formatted value.
  std::string text() const override;
  bool isAtMin() const { return !state_ && scale_.isAtMin(value_); }
  bool isAtMax() const { return !state_ && scale_.isAtMax(value_); }

  // True when anything happened. With notify, the owner hears of it and a
  // state text is cleared even when the value stays.
  bool set(double value, bool notify);
  // From a state text the first step only leaves the state.
  bool step(int by);
  // False (and nothing changes) unless the text reads as a finite number.
  bool commit(const std::string& typed);
  // Notifies the observers, not the owner.
  void setState(std::optional<std::string> state);

  // Whole numbers as integers, anything else as the shortest round-trip decimal.
  static std::string plain(double value);
  // Horizontal blanks trimmed, "," read as ".", then a C-locale strtod that
  // must consume the whole text.
  static std::optional<double> defaultParse(const std::string& text);

  std::function<void(double)> onChange;

 private:
  double value_;
  InlineScale scale_;
  Format format_;
  Format editText_;
  Parse parse_;
  std::optional<std::string> state_;
};

// One of exactly two words.
class InlineChoice : public InlineValue {
 public:
  // Stops the program unless there are exactly two options; the index is
  // stored as 1 when above 0, else 0.
  InlineChoice(std::vector<std::string> options, int index, std::string accessibilityLabel);

  const std::vector<std::string>& options() const { return options_; }
  int index() const { return index_; }
  std::string text() const override { return options_[static_cast<std::size_t>(index_)]; }

  // Out-of-range or unchanged indices change nothing.
  void select(int index, bool notify);
  void flip() { select(1 - index_, true); }

  std::function<void(int)> onChange;

 private:
  std::vector<std::string> options_;
  int index_;
};

// A title picked from a menu that the owner supplies.
class InlinePicker : public InlineValue {
 public:
  using Completion = std::function<void(std::optional<std::string> title)>;
  // Opens the owner's menu at the token view and reports the pick.
  using Choose = std::function<void(QWidget* anchor, Completion completion)>;

  InlinePicker(std::optional<std::string> title, std::string placeholder, std::string accessibilityLabel);

  const std::optional<std::string>& title() const { return title_; }
  const std::string& placeholder() const { return placeholder_; }
  std::string text() const override { return title_ ? *title_ : placeholder_; }
  bool isEmpty() const { return !title_; }
  void setTitle(std::optional<std::string> title);

  Choose choose;
  bool showsChevron = true;

 private:
  std::optional<std::string> title_;
  std::string placeholder_;
};
