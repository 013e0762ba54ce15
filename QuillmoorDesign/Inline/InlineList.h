#pragma once

#include "QuillmoorDesign/Inline/InlineValue.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

// Numbers on one scale with a count that has its own token: stepping the
// count adds items at the end or removes them from the end.
class InlineList : public InlineValue {
  struct Key {
    explicit Key() = default;
  };

 public:
  struct CountRange {
    int lower = 1;
    int upper = 1;
  };
  using ItemLabel = std::function<std::string(int index, int count)>;
  using Join = std::function<std::string(const std::vector<std::string>&)>;

  static std::shared_ptr<InlineList> make(std::vector<double> values, CountRange countRange, InlineScale itemScale,
                                          std::string countLabel, InlineNumber::Format countFormat,
                                          ItemLabel itemLabel, InlineNumber::Format itemFormat,
                                          InlineNumber::Format itemEditText, InlineNumber::Parse itemParse,
                                          Join join);

  InlineList(Key, std::string countLabel, InlineScale itemScale, ItemLabel itemLabel, InlineNumber::Format itemFormat,
             InlineNumber::Format itemEditText, InlineNumber::Parse itemParse, Join join);

  const std::shared_ptr<InlineNumber>& count() const { return count_; }
  const std::vector<std::shared_ptr<InlineNumber>>& items() const { return items_; }
  const InlineScale& itemScale() const { return itemScale_; }
  const Join& join() const { return join_; }

  std::vector<double> values() const;
  std::string text() const override;
  std::string label(int item) const;
  // The value a new item gets: the next free grid point above the last item,
  // else below it, else the lower bound.
  double nextValue() const;
  // Sorts the items and merges those within half a thousandth of each other.
  void normalize();

  std::function<void(const std::vector<double>&)> onChange;

 private:
  std::shared_ptr<InlineNumber> makeItem(double value);
  void resize(double count);
  // Tells onChange and the observers the values as they are now.
  void changed();
  // Sets the count to the number of items without resizing again.
  void showCount();
  std::weak_ptr<InlineList> weakSelf();

  std::shared_ptr<InlineNumber> count_;
  std::vector<std::shared_ptr<InlineNumber>> items_;
  InlineScale itemScale_;
  InlineNumber::Format itemFormat_;
  InlineNumber::Format itemEditText_;
  InlineNumber::Parse itemParse_;
  ItemLabel itemLabel_;
  Join join_;
  bool syncing_ = false;
};

// Picked entries written with joining words and followed by an add picker.
class InlinePickList : public InlineValue {
  struct Key {
    explicit Key() = default;
  };

 public:
  struct Join {
    std::string between;                 // between two entries
    std::string last;                    // before the last entry
    std::optional<std::string> beforeAdd;  // before the add picker
    bool operator==(const Join&) const = default;
  };

  // One entry: fixed words and editable values.
  class Item {
   public:
    using Part = std::variant<std::string, std::shared_ptr<InlineValue>>;
    explicit Item(std::vector<Part> parts) : parts_(std::move(parts)) {}
    explicit Item(std::shared_ptr<InlineValue> value) : parts_{Part(std::move(value))} {}

    const std::vector<Part>& parts() const { return parts_; }
    std::vector<std::shared_ptr<InlineValue>> values() const;
    std::string text() const;

   private:
    std::vector<Part> parts_;
  };

  using Piece = std::variant<std::string, std::shared_ptr<InlineValue>>;

  static std::shared_ptr<InlinePickList> make(std::vector<std::shared_ptr<Item>> items,
                                              std::shared_ptr<InlinePicker> add, Join join, bool showsAdd,
                                              std::string accessibilityLabel);

  InlinePickList(Key, std::shared_ptr<InlinePicker> add, Join join, bool showsAdd, std::string accessibilityLabel);
  ~InlinePickList() override;

  const std::vector<std::shared_ptr<Item>>& items() const { return items_; }
  const std::shared_ptr<InlinePicker>& add() const { return add_; }
  const Join& join() const { return join_; }
  bool showsAdd() const { return showsAdd_; }

  // Re-registers on the new entries' values; an absent showsAdd keeps it.
  void setItems(std::vector<std::shared_ptr<Item>> items, std::optional<bool> showsAdd, bool notify);

  std::vector<Piece> pieces() const;
  std::vector<std::shared_ptr<InlineValue>> shownValues() const;
  std::string text() const override;

 private:
  void dropItemObservers();

  std::vector<std::shared_ptr<Item>> items_;
  std::shared_ptr<InlinePicker> add_;
  Join join_;
  bool showsAdd_;
  std::vector<std::pair<std::weak_ptr<InlineValue>, int>> itemObservers_;
};
