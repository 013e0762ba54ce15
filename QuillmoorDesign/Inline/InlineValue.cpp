/*
 * Holds the values a sentence shows and the arithmetic that moves numbers along a banded grid. A
 * change from the user goes through InlineNumber::step() or commit() into set(), which limits it
 * to the scale, stores it, calls the owner's onChange and then runs the observers. Choices follow
 * the same order of store, owner, observers, while a picker's title change reaches observers only.
 * Setters return early when nothing changes, which keeps observers that write the same value back
 * from looping.
 */
#include "QuillmoorDesign/Inline/InlineValue.h"

#include "QuillmoorTokens/Precondition.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

// MARK: InlineValue

int InlineValue::observe(std::function<void()> run) {
  observers_.emplace_back(++nextObserver_, std::move(run));
  return nextObserver_;
}

void InlineValue::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void InlineValue::notifyObservers() {
  // Registrations made or dropped during the walk count from the next one.
  const auto snapshot = observers_;
  for (const auto& entry : snapshot)
    if (entry.second) entry.second();
}

// MARK: InlineScale

InlineScale::InlineScale(Range range, double step) : InlineScale(range, std::vector<Band>{{range.upper, step}}) {}

// band() takes the first band that matches, so bands are to be listed with rising upTo.
InlineScale::InlineScale(Range range, std::vector<Band> bands) : range_(range), bands_(std::move(bands)) {
  Quill::precondition(!bands_.empty(), "InlineScale needs at least one band");
  for (const Band& band : bands_) Quill::precondition(band.step > 0, "InlineScale steps must be greater than 0");
  Quill::precondition(range_.lower <= range_.upper, "InlineScale range must not be reversed");
}

// NaN fails both comparisons and passes through, which is one reason commit() refuses non-finite
// input first.
double InlineScale::limit(double value) const {
  if (value <= range_.lower) value = range_.lower;
  if (value > range_.upper) value = range_.upper;
  return value;
}

InlineScale::Hit InlineScale::band(double v, bool up) const {
  // A shared edge belongs to the band the move enters. With range 0 to 20 and bands {10, step 1}
  // and {20, step 5}, going up from 10 uses step 5 and reaches 15, going down uses step 1 and
  // reaches 9.
  auto passes = [&](double upTo) { return up ? v < upTo - 1e-9 : v <= upTo + 1e-9; };
  if (passes(bands_[0].upTo)) return {range_.lower, std::min(range_.upper, bands_[0].upTo), bands_[0].step};
  for (std::size_t i = 1; i < bands_.size(); ++i)
    if (passes(bands_[i].upTo))
      return {bands_[i - 1].upTo, std::min(range_.upper, bands_[i].upTo), bands_[i].step};
  // Reached when no band matched, for example going up from the last edge. The last band then
  // applies, based at the previous band's edge or at the lower bound.
  const double base = bands_.size() >= 2 ? bands_[bands_.size() - 2].upTo : range_.lower;
  return {base, range_.upper, bands_.back().step};
}

double InlineScale::step(double value, bool up) const { return band(limit(value), up).step; }

double InlineScale::next(double value, bool up) const {
  const double v = limit(value);
  const Hit b = band(v, up);
  // Position in steps from the band's base. With base 0 and step 5, the value 7 gives 1.4, so up
  // lands on 10 and down on 5. The 1e-9 below absorbs rounding: 0.3 / 0.1 comes out just under 3,
  // and without it a step up from 0.3 would stay at 0.3.
  const double r = (v - b.base) / b.step;
  double result;
  if (up) {
    const double candidate = b.base + b.step * (std::floor(r + 1e-9) + 1);
    // Stops at the band's top so that the next band's grid starts there: base 0, step 5 and top 12
    // take 10 to 12, not 15. A band narrower than its step still allows one whole step, which
    // limit() cuts to the range.
    result = std::min(candidate, std::max(b.top, b.base + b.step));
  } else {
    const double candidate = b.base + b.step * (std::ceil(r - 1e-9) - 1);
    result = std::max(candidate, b.base);
  }
  return limit(result);
}

double InlineScale::stepped(double value, int n) const {
  double current = limit(value);
  if (n == 0) return current;
  const bool up = n > 0;
  const long count = std::labs(static_cast<long>(n));
  for (long i = 0; i < count; ++i) {
    const double candidate = next(current, up);
    // At an end of the range further steps change nothing, so a large n finishes early.
    if (std::fabs(candidate - current) < 1e-9) break;
    current = candidate;
  }
  return current;
}

// MARK: InlineNumber

InlineNumber::InlineNumber(double value, InlineScale scale, std::string accessibilityLabel, Format format,
                           Format editText, Parse parse)
    : InlineValue(std::move(accessibilityLabel)),
      value_(scale.limit(value)),
      scale_(std::move(scale)),
      format_(format ? std::move(format) : Format(&InlineNumber::plain)),
      editText_(editText ? std::move(editText) : Format(&InlineNumber::plain)),
      parse_(parse ? std::move(parse) : Parse(&InlineNumber::defaultParse)) {}

std::string InlineNumber::text() const { return state_ ? *state_ : format_(value_); }

bool InlineNumber::set(double value, bool notify) {
  const double limited = scale_.limit(value);
  // A state text hides the number, so clearing it counts as a change even if the value is the
  // same.
  const bool clearsState = notify && state_.has_value();
  const bool changed = std::fabs(limited - value_) > 1e-9;
  if (!changed && !clearsState) return false;
  value_ = limited;
  if (clearsState) state_.reset();
  if (notify && onChange) {
    // Calls a copy, so the callback may replace onChange without destroying the function that is
    // running.
    auto callback = onChange;
    callback(limited);
  }
  // Observers run with notify false too; that flag governs only the owner and the state text.
  notifyObservers();
  return true;
}

bool InlineNumber::step(int by) {
  // One step is spent on leaving the state. With a state over the value 5, step(1) becomes 0 steps
  // and reveals 5, while step(3) moves two.
  if (state_ && by != 0) by += by > 0 ? -1 : 1;
  return set(scale_.stepped(value_, by), true);
}

bool InlineNumber::commit(const std::string& typed) {
  const std::optional<double> parsed = parse_ ? parse_(typed) : defaultParse(typed);
  if (!parsed || !std::isfinite(*parsed)) return false;
  set(*parsed, true);
  // True means the text was understood, even if the limited value equals the current one.
  return true;
}

void InlineNumber::setState(std::optional<std::string> state) {
  if (state == state_) return;
  state_ = std::move(state);
  notifyObservers();
}

std::string InlineNumber::plain(double value) {
  // The bound keeps the cast inside long long, whose maximum is about 9.22e18.
  if (std::isfinite(value) && value == std::nearbyint(value) && std::fabs(value) < 9.2e18) {
    const long long whole = static_cast<long long>(value);  // negative zero prints as 0
    return std::to_string(whole);
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

namespace {

// Created once and kept for the life of the process, so parsing uses "." whatever locale the
// program has set.
locale_t cLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Tab and the Unicode space separators; line breaks are not blanks here.
bool isHorizontalBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

}  // namespace

std::optional<double> InlineNumber::defaultParse(const std::string& text) {
  // Trim blanks from both ends, walking whole code points.
  std::size_t begin = 0, end = text.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t i = static_cast<int32_t>(begin);
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !isHorizontalBlank(c)) break;
    begin = static_cast<std::size_t>(i);
  }
  while (end > begin) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c;
    // U8_PREV moves i back to the start of the last code point, so that start becomes the new end
    // when a blank is dropped.
    U8_PREV(bytes, 0, i, c);
    if (c < 0 || !isHorizontalBlank(c) || static_cast<std::size_t>(i) < begin) break;
    end = static_cast<std::size_t>(i);
  }
  std::string s = text.substr(begin, end - begin);
  // "1,5" reads as 1.5, and "1,234" as 1.234, not as a thousand. "1,234.5" becomes "1.234.5",
  // which strtod leaves partly unread, so it is refused.
  std::replace(s.begin(), s.end(), ',', '.');
  if (s.empty()) return std::nullopt;
  // strtod would skip leading white space; such text is not a number here.
  switch (s.front()) {
    case '\0': case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
      return std::nullopt;
    default: break;
  }
  if (!cLocale()) return std::nullopt;
  char* stop = nullptr;
  // strtod also accepts words such as "inf" and "nan"; commit() turns those away.
  const double value = strtod_l(s.c_str(), &stop, cLocale());
  if (stop != s.c_str() + s.size()) return std::nullopt;  // also catches embedded NUL
  return value;
}

// MARK: InlineChoice

InlineChoice::InlineChoice(std::vector<std::string> options, int index, std::string accessibilityLabel)
    : InlineValue(std::move(accessibilityLabel)), options_(std::move(options)), index_(index > 0 ? 1 : 0) {
  Quill::precondition(options_.size() == 2, "InlineChoice needs exactly two options");
}

void InlineChoice::select(int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(options_.size()) || index == index_) return;
  index_ = index;
  if (notify && onChange) {
    auto callback = onChange;
    callback(index);
  }
  notifyObservers();
}

// MARK: InlinePicker

InlinePicker::InlinePicker(std::optional<std::string> title, std::string placeholder, std::string accessibilityLabel)
    : InlineValue(std::move(accessibilityLabel)), title_(std::move(title)), placeholder_(std::move(placeholder)) {}

void InlinePicker::setTitle(std::optional<std::string> title) {
  if (title == title_) return;
  title_ = std::move(title);
  notifyObservers();
}
