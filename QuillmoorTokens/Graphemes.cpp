#include "QuillmoorTokens/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Quill {

namespace {

// Boundaries are found on the UTF-16 form (ICU's native one) and each piece is
// converted back to UTF-8.
std::vector<std::string> split(std::string_view utf8) {
  std::vector<std::string> out;
  if (utf8.empty()) return out;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));

  // Making an iterator loads break rules; keep one per thread.
  thread_local std::unique_ptr<icu::BreakIterator> cached = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  icu::BreakIterator* it = cached.get();
  if (!it) {
    // Without break data, fall back to code points.
    for (int32_t i = 0; i < text.length();) {
      int32_t next = text.moveIndex32(i, 1);
      std::string piece;
      text.tempSubStringBetween(i, next).toUTF8String(piece);
      out.push_back(std::move(piece));
      i = next;
    }
    return out;
  }
  it->setText(text);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string piece;
    text.tempSubStringBetween(start, end).toUTF8String(piece);
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace

std::vector<std::string> graphemes(std::string_view utf8) { return split(utf8); }

std::size_t graphemeCount(std::string_view utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80 || c == '\r') { ascii = false; break; }
  }
  if (ascii) return utf8.size();
  return split(utf8).size();
}

}  // namespace Quill
