#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quill {

// User-perceived characters (extended grapheme clusters) of a UTF-8 text,
// each as its own UTF-8 string. Invalid UTF-8 is read as U+FFFD per bad byte.
std::vector<std::string> graphemes(std::string_view utf8);

// The number of user-perceived characters of a UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

}  // namespace Quill
