#pragma once

// Byte-level helpers of the agent session readers: lines are filtered by
// plain byte patterns within fixed prefixes before any JSON is decoded.

#include <optional>
#include <string>
#include <string_view>

namespace ReaderText {

// Position of the first occurrence of `needle` in `hay` at or after `from`;
// npos when absent. An empty needle is never found.
std::size_t find(std::string_view hay, std::string_view needle, std::size_t from = 0);

inline bool contains(std::string_view hay, std::string_view needle) {
    return find(hay, needle) != std::string_view::npos;
}

// The first `n` bytes of a line (all of it when shorter).
inline std::string_view prefix(std::string_view line, std::size_t n) {
    return line.substr(0, n < line.size() ? n : line.size());
}

bool isValidUtf8(std::string_view bytes);

// The text after the first `pattern` up to the next double quote, repaired
// as UTF-8; none when the pattern or the quote is missing or the text empty.
std::optional<std::string> stringValueAfter(std::string_view pattern, std::string_view bytes);

} // namespace ReaderText
