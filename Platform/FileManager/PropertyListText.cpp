/*
 * Parses property-list text with libplist and hands back values that free themselves. plistStrings
 * builds on the other functions: plistDictionary checks the root and owns the tree, and
 * plistString drops items that are not strings.
 */
#include "Platform/FileManager/PropertyListText.h"

#include <cstdint>
#include <cstdlib>

namespace FileManager {

PlistTree plistDictionary(const std::string& text) {
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    // Owned before the type check, so a root of another type is freed on the early return.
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

std::optional<std::map<std::string, std::string>> plistStrings(const std::string& text) {
    const auto root = plistDictionary(text);
    if (!root) return std::nullopt;
    std::map<std::string, std::string> strings;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root.get(), &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), it, &key, &value);
        if (!key) break;
        // The value still belongs to the tree and is only read; the key is a copy that must be
        // freed each round.
        if (auto string = plistString(value)) strings.emplace(key, std::move(*string));
        std::free(key);
    }
    std::free(it);
    return strings;
}

}  // namespace FileManager
