#include "Platform/FileManager/PropertyListText.h"

#include <cstdint>
#include <cstdlib>

namespace FileManager {

PlistTree plistDictionary(const std::string& text) {
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    PlistTree tree(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return tree;
}

std::optional<std::string> plistString(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    std::string out = value ? value : "";
    std::free(value);
    return out;
}

std::optional<std::string> plistString(plist_t dict, const char* key) { return plistString(plist_dict_get_item(dict, key)); }

}  // namespace FileManager
