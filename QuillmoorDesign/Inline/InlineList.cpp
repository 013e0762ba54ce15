/*
 * Holds two editable lists that sit inside a sentence. InlineList pairs a count with numeric
 * items: changing the count adds or removes items through resize, changing an item ends in
 * changed(), and both report the whole list to onChange and then to observers. InlinePickList
 * holds items made of text and values plus an optional add picker, and passes on changes from
 * those values. Both are built by a static make, because their callbacks hold weak pointers
 * obtained from shared_from_this, which works only once a shared_ptr owns the list.
 */
#include "QuillmoorDesign/Inline/InlineList.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Values within half a thousandth count as one.
long long key(double value) { return std::llround(value * 1000.0); }

}  // namespace

// MARK: InlineList

InlineList::InlineList(Key, std::string countLabel, InlineScale itemScale, ItemLabel itemLabel,
                       InlineNumber::Format itemFormat, InlineNumber::Format itemEditText,
                       InlineNumber::Parse itemParse, Join join)
    : InlineValue(std::move(countLabel)),
      itemScale_(std::move(itemScale)),
      itemFormat_(std::move(itemFormat)),
      itemEditText_(std::move(itemEditText)),
      itemParse_(std::move(itemParse)),
      itemLabel_(std::move(itemLabel)),
      join_(std::move(join)) {}

std::shared_ptr<InlineList> InlineList::make(std::vector<double> values, CountRange countRange, InlineScale itemScale,
                                             std::string countLabel, InlineNumber::Format countFormat,
                                             ItemLabel itemLabel, InlineNumber::Format itemFormat,
                                             InlineNumber::Format itemEditText, InlineNumber::Parse itemParse,
                                             Join join) {
  auto list = std::make_shared<InlineList>(Key{}, countLabel, std::move(itemScale), std::move(itemLabel),
                                           std::move(itemFormat), std::move(itemEditText), std::move(itemParse),
                                           std::move(join));
  const int smallest = countRange.lower > 0 ? countRange.lower : 1;
  const int largest = countRange.upper > 1 ? countRange.upper : 1;
  for (double& v : values) v = list->itemScale_.limit(v);
  if (values.size() > static_cast<std::size_t>(largest)) values.resize(static_cast<std::size_t>(largest));

  // Reversed bounds are tolerated, the lower winning: for 3 to 2, values are cut to two, the count
  // is clamped to 3 and the loop below adds the third.
  const double count = std::clamp(static_cast<double>(values.size()), static_cast<double>(smallest),
                                  static_cast<double>(std::max(smallest, largest)));
  list->count_ = std::make_shared<InlineNumber>(count, InlineScale({double(smallest), double(std::max(smallest, largest))}, 1),
                                                countLabel, std::move(countFormat));
  for (double v : values) list->items_.push_back(list->makeItem(v));
  while (static_cast<double>(list->items_.size()) < list->count_->value())
    list->items_.push_back(list->makeItem(list->nextValue()));

  // The list owns count_, so a strong pointer in its callback would form a cycle and neither would
  // be freed.
  std::weak_ptr<InlineList> weak = list;
  list->count_->onChange = [weak](double value) {
    if (auto self = weak.lock()) self->resize(value);
  };
  return list;
}

std::weak_ptr<InlineList> InlineList::weakSelf() {
  return std::static_pointer_cast<InlineList>(shared_from_this());
}

std::shared_ptr<InlineNumber> InlineList::makeItem(double value) {
  auto item = std::make_shared<InlineNumber>(itemScale_.limit(value), itemScale_, std::string(), itemFormat_,
                                             itemEditText_, itemParse_);
  std::weak_ptr<InlineList> weak = weakSelf();
  item->onChange = [weak](double) {
    if (auto self = weak.lock()) self->changed();
  };
  return item;
}

std::vector<double> InlineList::values() const {
  std::vector<double> out;
  out.reserve(items_.size());
  for (const auto& item : items_) out.push_back(item->value());
  return out;
}

std::string InlineList::text() const {
  std::vector<std::string> texts;
  texts.reserve(items_.size());
  for (const auto& item : items_) texts.push_back(item->text());
  return join_ ? join_(texts) : std::string();
}

std::string InlineList::label(int item) const {
  return itemLabel_ ? itemLabel_(item, static_cast<int>(items_.size())) : std::string();
}

// Picks the value for a new item: the first free grid value above the last item, else the first
// free one below it. On a scale of 1 to 5 by 1, items 2, 4 give 5 and items 4, 5 give 3. With all
// five taken and 5 last, the search ends on 1, so a duplicate is returned rather than nothing.
double InlineList::nextValue() const {
  const double lower = itemScale_.range().lower;
  const double upper = itemScale_.range().upper;
  if (items_.empty()) return lower;
  std::set<long long> taken;
  for (const auto& item : items_) taken.insert(key(item->value()));

  double candidate = items_.back()->value();
  while (candidate < upper - 1e-9) {
    const double next = itemScale_.next(candidate, true);
    if (!(next > candidate)) break;  // no progress: the grid is exhausted
    candidate = next;
    if (!taken.contains(key(candidate))) return candidate;
  }
  candidate = items_.back()->value();
  if (candidate <= lower + 1e-9) return candidate;
  while (candidate > lower + 1e-9) {
    const double next = itemScale_.next(candidate, false);
    if (!(next < candidate)) break;
    candidate = next;
    if (!taken.contains(key(candidate))) return candidate;
  }
  return candidate;
}

void InlineList::resize(double count) {
  // showCount sets this flag while it writes the count, so that write cannot come back here as
  // another resize.
  if (syncing_) return;
  // Whole part of a typed fraction, at least one item.
  const double whole = std::isfinite(count) ? std::trunc(count) : 1;
  // The floor of 1 is applied before the cast, since converting a negative double to an unsigned
  // type is undefined. 2.7 gives 2; -3 and NaN give 1.
  const std::size_t target = static_cast<std::size_t>(std::max(whole, 1.0));
  while (items_.size() < target) items_.push_back(makeItem(nextValue()));
  while (items_.size() > target) items_.pop_back();
  // The count shows the number of items, not a typed fraction of it.
  if (std::fabs(count_->value() - static_cast<double>(items_.size())) > 1e-9) showCount();
  changed();
}

void InlineList::changed() {
  if (onChange) {
    // The copy keeps the function alive if the callback replaces onChange while it runs.
    auto callback = onChange;
    callback(values());
  }
  notifyObservers();
}

void InlineList::showCount() {
  syncing_ = true;
  count_->set(static_cast<double>(items_.size()), false);
  syncing_ = false;
}

// Sorts items by value and drops repeats, keeping the item objects themselves so their callbacks
// stay in place. Items 3, 1, 3 become 1, 3; the stable sort makes the earlier 3 the one that
// stays.
void InlineList::normalize() {
  std::vector<std::shared_ptr<InlineNumber>> sorted = items_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->value() < b->value(); });
  std::vector<std::shared_ptr<InlineNumber>> result;
  std::set<long long> seen;
  for (const auto& item : sorted)
    if (seen.insert(key(item->value())).second) result.push_back(item);
  // Compares pointers, so a list already in order and free of repeats sends no notification.
  if (result == items_) return;
  items_ = std::move(result);
  // The count is corrected before changed() so listeners see it agree with the items.
  showCount();
  changed();
}

// MARK: InlinePickList

std::vector<std::shared_ptr<InlineValue>> InlinePickList::Item::values() const {
  std::vector<std::shared_ptr<InlineValue>> out;
  for (const Part& part : parts_)
    if (const auto* value = std::get_if<std::shared_ptr<InlineValue>>(&part)) out.push_back(*value);
  return out;
}

std::string InlinePickList::Item::text() const {
  std::string out;
  for (const Part& part : parts_) {
    if (const auto* s = std::get_if<std::string>(&part)) {
      out += *s;
    } else if (const auto& value = std::get<std::shared_ptr<InlineValue>>(part)) {
      out += value->text();
    }
  }
  return out;
}

InlinePickList::InlinePickList(Key, std::shared_ptr<InlinePicker> add, Join join, bool showsAdd,
                               std::string accessibilityLabel)
    : InlineValue(std::move(accessibilityLabel)), add_(std::move(add)), join_(std::move(join)), showsAdd_(showsAdd) {}

std::shared_ptr<InlinePickList> InlinePickList::make(std::vector<std::shared_ptr<Item>> items,
                                                     std::shared_ptr<InlinePicker> add, Join join, bool showsAdd,
                                                     std::string accessibilityLabel) {
  auto list = std::make_shared<InlinePickList>(Key{}, std::move(add), std::move(join), showsAdd,
                                               std::move(accessibilityLabel));
  if (list->add_) list->add_->showsChevron = false;
  list->setItems(std::move(items), std::nullopt, false);
  return list;
}

InlinePickList::~InlinePickList() { dropItemObservers(); }

// Values can outlive this list or be gone before it, so observers are removed by id where the weak
// pointer still locks.
void InlinePickList::dropItemObservers() {
  for (auto& [weak, id] : itemObservers_)
    if (auto value = weak.lock()) value->removeObserver(id);
  itemObservers_.clear();
}

void InlinePickList::setItems(std::vector<std::shared_ptr<Item>> items, std::optional<bool> showsAdd, bool notify) {
  // Must come first: a value present in both the old and new items would otherwise be observed
  // twice and notify twice.
  dropItemObservers();
  items_ = std::move(items);
  if (showsAdd) showsAdd_ = *showsAdd;
  std::weak_ptr<InlinePickList> weak = std::static_pointer_cast<InlinePickList>(shared_from_this());
  for (const auto& item : items_) {
    if (!item) continue;
    for (const auto& value : item->values()) {
      if (!value) continue;
      const int id = value->observe([weak] {
        if (auto self = weak.lock()) self->notifyObservers();
      });
      itemObservers_.emplace_back(value, id);
    }
  }
  if (notify) notifyObservers();
}

// Flattens items and the add picker into one run with separators between groups. A null item gives
// an empty group that still gets its separators.
std::vector<InlinePickList::Piece> InlinePickList::pieces() const {
  std::vector<std::vector<Piece>> groups;
  for (const auto& item : items_) {
    std::vector<Piece> group;
    if (item)
      for (const auto& part : item->parts()) group.push_back(part);
    groups.push_back(std::move(group));
  }
  // add_ may be null; text() and shownValues() skip the null piece.
  if (showsAdd_) groups.push_back({Piece(std::static_pointer_cast<InlineValue>(add_))});

  // e counts the groups joined as an ordinary list; the add picker is left out of it when it has
  // its own separator. Three items then read A between B last C beforeAdd add. Without beforeAdd
  // the picker is the final entry: A between B between C last add.
  const std::size_t e = join_.beforeAdd && showsAdd_ ? items_.size() : groups.size();
  std::vector<Piece> out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) {
      if (!join_.beforeAdd || i < e) {
        out.emplace_back(i == e - 1 ? join_.last : join_.between);
      } else {
        out.emplace_back(*join_.beforeAdd);
      }
    }
    for (auto& piece : groups[i]) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::shared_ptr<InlineValue>> InlinePickList::shownValues() const {
  std::vector<std::shared_ptr<InlineValue>> out;
  for (const Piece& piece : pieces())
    if (const auto* value = std::get_if<std::shared_ptr<InlineValue>>(&piece))
      if (*value) out.push_back(*value);
  return out;
}

std::string InlinePickList::text() const {
  std::string out;
  for (const Piece& piece : pieces()) {
    if (const auto* s = std::get_if<std::string>(&piece)) {
      out += *s;
    } else if (const auto& value = std::get<std::shared_ptr<InlineValue>>(piece)) {
      out += value->text();
    }
  }
  return out;
}
