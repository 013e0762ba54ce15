#include "QuillmoorModuleKit/Check/ModuleFolderName.h"

#include <algorithm>
#include <numeric>

#include "QuillmoorModuleKit/Text/UnicodeText.h"

namespace ModuleFolderName {

std::optional<std::string> problem(std::string_view name) {
    const bool oneFolder = !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
    if (oneFolder && name.front() != '.') return std::nullopt;
    // Bytes that are not text are shown as replacement characters, never
    // passed to the terminal as they are.
    std::string shown;
    if (QuillModuleText::isValidUtf8(name)) shown = name;
    else
        for (unsigned char c : name) shown += c < 0x80 && c >= 0x20 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
    return "\"" + shown +
           "\" cannot be a module folder. Quillmoor reads the folders in modules/ whose names have no slash and do "
           "not start with a dot; name the folder after the module's id (render-watch).";
}

void sortForScan(std::vector<std::string>& names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& name : names) keys.push_back(QuillModuleText::nfc(name));
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Plain string order compares bytes as unsigned, which for UTF-8 is code-point order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (std::size_t i : order) sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

}  // namespace ModuleFolderName
