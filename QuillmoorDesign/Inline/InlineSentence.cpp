/*
 * Splits a template into text runs and slot references, and joins them with the slots' current
 * texts into plain text. pieces() fetches the template and hands it to parse() with the slot
 * count, and plainText() walks that result, asking each referenced slot for its text. A slot is a
 * kind tag plus one shared payload, and the as… accessors turn the payload back into its concrete
 * type. Values are read on each call, so a changed number shows up the next time plainText() runs.
 */
#include "QuillmoorDesign/Inline/InlineSentence.h"

#include "QuillmoorTokens/Graphemes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

// MARK: InlineSlot

std::shared_ptr<InlineValue> InlineSlot::value() const {
  // Only the count slot is redirected. A listItems slot falls through and stands for the whole
  // list.
  if (kind_ == Kind::listCount)
    if (auto list = asList()) return list->count();
  return payload_;
}

std::string InlineSlot::text() const {
  auto v = value();
  return v ? v->text() : std::string();
}

// The static cast relies on kind_ matching the payload's real type, which the factories guarantee
// because the constructor is private. A listCount slot gives null here although value() returns a
// number.
std::shared_ptr<InlineNumber> InlineSlot::asNumber() const {
  return kind_ == Kind::number ? std::static_pointer_cast<InlineNumber>(payload_) : nullptr;
}
std::shared_ptr<InlineChoice> InlineSlot::asChoice() const {
  return kind_ == Kind::choice ? std::static_pointer_cast<InlineChoice>(payload_) : nullptr;
}
std::shared_ptr<InlinePicker> InlineSlot::asPicker() const {
  return kind_ == Kind::picker ? std::static_pointer_cast<InlinePicker>(payload_) : nullptr;
}
std::shared_ptr<InlineList> InlineSlot::asList() const {
  return kind_ == Kind::listCount || kind_ == Kind::listItems ? std::static_pointer_cast<InlineList>(payload_)
                                                              : nullptr;
}
std::shared_ptr<InlinePickList> InlineSlot::asPickList() const {
  return kind_ == Kind::picks ? std::static_pointer_cast<InlinePickList>(payload_) : nullptr;
}

// MARK: InlineSentence

InlineSentence::InlineSentence(std::string templateText, std::vector<InlineSlot> slots)
    : template_([text = std::move(templateText)] { return text; }), slots_(std::move(slots)) {}

InlineSentence::InlineSentence(std::vector<InlineSlot> slots, std::function<std::string()> templateText)
    : template_(std::move(templateText)), slots_(std::move(slots)) {}

std::vector<InlineSentence::Piece> InlineSentence::pieces() const {
  return parse(templateText(), static_cast<int>(slots_.size()));
}

std::vector<std::shared_ptr<InlineValue>> InlineSentence::values() const {
  std::vector<std::shared_ptr<InlineValue>> out;
  // Drops nulls and objects already in the list, so two slots sharing one value yield it once.
  auto offer = [&out](std::shared_ptr<InlineValue> v) {
    if (v && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
  };
  for (const InlineSlot& slot : slots_) {
    if (auto list = slot.asList()) {
      offer(list);
      offer(list->count());
    } else {
      offer(slot.payload());
    }
  }
  return out;
}

std::string InlineSentence::plainText() const {
  std::string out;
  for (const Piece& piece : pieces()) {
    if (piece.kind == Piece::Kind::text) {
      out += piece.text;
    } else {
      // The index needs no check, since parse() was given slots_.size() and emits nothing at or
      // above it.
      out += slots_[static_cast<std::size_t>(piece.slot)].text();
    }
  }
  return out;
}

namespace {

// Numeric in the Unicode sense: the character's first code point has a numeric type.
bool isNumeric(const std::string& character) {
  if (character.empty()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(character.size()), c);
  if (c < 0) return false;
  return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// ASCII digits only, leading zeros allowed, no overflow of a signed 64-bit integer.
std::optional<std::int64_t> decimalInteger(const std::vector<std::string>& run) {
  std::int64_t value = 0;
  for (const std::string& ch : run) {
    if (ch.size() != 1 || ch[0] < '0' || ch[0] > '9') return std::nullopt;
    const int digit = ch[0] - '0';
    // Tests before multiplying, as signed overflow is undefined. After 922337203685477580 a 7
    // still fits, while an 8 lowers the limit to 922337203685477579 and is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<InlineSentence::Piece> InlineSentence::parse(const std::string& templateText, int slotCount) {
  const std::vector<std::string> chars = Quill::graphemes(templateText);
  std::vector<Piece> pieces;
  std::string buffer;
  int sequential = 0;
  auto emitSlot = [&](int index) {
    if (!buffer.empty()) {
      pieces.push_back(Piece::makeText(std::move(buffer)));
      buffer.clear();
    }
    pieces.push_back(Piece::makeSlot(index));
  };

  std::size_t i = 0;
  const std::size_t n = chars.size();
  while (i < n) {
    const std::string& ch = chars[i];
    if (ch != "%") {
      buffer += ch;
      ++i;
      continue;
    }
    if (i + 1 == n) {  // a trailing "%"
      buffer += ch;
      break;
    }
    const std::string& following = chars[i + 1];
    if (following == "%") {
      buffer += "%";
      i += 2;
      continue;
    }
    if (following == "@") {
      // Numbered placeholders leave this counter alone: with two slots, "%2$@ %@" gives slot 1, a
      // space, then slot 0.
      if (sequential < slotCount) {
        emitSlot(sequential);
      } else {
        buffer += "%@";
      }
      ++sequential;
      i += 2;
      continue;
    }
    // A numbered placeholder "%N$@", or a lone "%".
    std::size_t end = i + 1;
    while (end < n && isNumeric(chars[end])) ++end;
    // The run may hold numeric characters other than ASCII digits. decimalInteger() refuses those,
    // so such a placeholder stays text.
    const std::vector<std::string> run(chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                       chars.begin() + static_cast<std::ptrdiff_t>(end));
    bool placeholder = false;
    if (!run.empty() && end + 1 < n && chars[end] == "$" && chars[end + 1] == "@") {
      if (auto number = decimalInteger(run); number && *number >= 1 && *number <= slotCount) {
        emitSlot(static_cast<int>(*number - 1));
        i = end + 2;
        placeholder = true;
      }
    }
    if (!placeholder) {
      // Consumes just the "%", and the following characters are scanned again as text. With two
      // slots, "%5$@" therefore comes out unchanged.
      buffer += "%";
      ++i;
    }
  }
  if (!buffer.empty()) pieces.push_back(Piece::makeText(std::move(buffer)));
  return pieces;
}
