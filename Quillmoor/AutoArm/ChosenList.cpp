/*
 * Prepares the text of list entries: one function cuts white space from both ends, the other
 * upper-cases byte by byte.
 */
#include "Quillmoor/AutoArm/ChosenList.h"

#include <algorithm>
#include <cctype>

namespace ChosenList {

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    // Empty text, or text of white space alone, ends here.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

}  // namespace ChosenList
