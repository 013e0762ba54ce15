#pragma once

#include "QuillmoorDesign/Inline/InlineList.h"
#include "QuillmoorDesign/Inline/InlineValue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One slot of a sentence: the value it stands for and the text it shows.
class InlineSlot {
 public:
  enum class Kind { number, choice, picker, listCount, listItems, picks };

  static InlineSlot number(std::shared_ptr<InlineNumber> value) { return InlineSlot(Kind::number, std::move(value)); }
  static InlineSlot choice(std::shared_ptr<InlineChoice> value) { return InlineSlot(Kind::choice, std::move(value)); }
  static InlineSlot picker(std::shared_ptr<InlinePicker> value) { return InlineSlot(Kind::picker, std::move(value)); }
  static InlineSlot listCount(std::shared_ptr<InlineList> list) { return InlineSlot(Kind::listCount, std::move(list)); }
  static InlineSlot listItems(std::shared_ptr<InlineList> list) { return InlineSlot(Kind::listItems, std::move(list)); }
  static InlineSlot picks(std::shared_ptr<InlinePickList> list) { return InlineSlot(Kind::picks, std::move(list)); }

  Kind kind() const { return kind_; }
  // The object the slot was made with (for list slots, the list).
  const std::shared_ptr<InlineValue>& payload() const { return payload_; }
  // The value the slot stands for: a list count slot stands for the count number.
  std::shared_ptr<InlineValue> value() const;
  std::string text() const;

  std::shared_ptr<InlineNumber> asNumber() const;
  std::shared_ptr<InlineChoice> asChoice() const;
  std::shared_ptr<InlinePicker> asPicker() const;
  std::shared_ptr<InlineList> asList() const;
  std::shared_ptr<InlinePickList> asPickList() const;

 private:
  InlineSlot(Kind kind, std::shared_ptr<InlineValue> payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::shared_ptr<InlineValue> payload_;
};

// A settings sentence: a template with "%@", "%N$@" and "%%" placeholders and
// the slots that fill them. Nothing parsed is kept; every request re-reads
// the template. A reference type: share it, don't copy it.
class InlineSentence final {
 public:
  struct Piece {
    enum class Kind { text, slot };
    Kind kind = Kind::text;
    std::string text;  // never empty for a text piece
    int slot = 0;      // always below the slot count

    static Piece makeText(std::string text) { return {Kind::text, std::move(text), 0}; }
    static Piece makeSlot(int index) { return {Kind::slot, {}, index}; }
    bool operator==(const Piece&) const = default;
  };

  // A fixed template.
  InlineSentence(std::string templateText, std::vector<InlineSlot> slots);
  // A template read anew on every request.
  InlineSentence(std::vector<InlineSlot> slots, std::function<std::string()> templateText);
  InlineSentence(const InlineSentence&) = delete;
  InlineSentence& operator=(const InlineSentence&) = delete;

  const std::vector<InlineSlot>& slotList() const { return slots_; }
  std::string templateText() const { return template_ ? template_() : std::string(); }

  std::vector<Piece> pieces() const;
  // Distinct value objects, first position wins; a list offers itself, then its count.
  std::vector<std::shared_ptr<InlineValue>> values() const;
  std::string plainText() const;

  // Installed by the owner so every value re-reads its setting; never called here.
  std::function<void()> reload;

  // Never fails: malformed or out-of-range placeholders stay literal text.
  static std::vector<Piece> parse(const std::string& templateText, int slotCount);

 private:
  std::function<std::string()> template_;
  std::vector<InlineSlot> slots_;
};
