#pragma once

// Reading the property lists that bundles and launch jobs carry (XML or
// binary), for the stand-ins that look inside them.

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>

namespace FileManager {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
// An owned property-list tree.
using PlistTree = std::unique_ptr<void, PlistFree>;

// The dictionary at the root of a property list's text; nothing when the text
// is no property list or its root is something else.
PlistTree plistDictionary(const std::string& text);

// A string node's text; nothing when the node is absent or not a string.
std::optional<std::string> plistString(plist_t node);
// The same for the item `key` of a dictionary.
std::optional<std::string> plistString(plist_t dict, const char* key);

}  // namespace FileManager
