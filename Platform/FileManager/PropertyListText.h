#pragma once

// Reading the property lists that bundles and launch jobs carry (XML or
// binary), for the stand-ins that look inside them.

#include <plist/plist.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
// The string items at the root of a property list's text, by key; nothing
// when the text is no property list or its root is no dictionary.
std::optional<std::map<std::string, std::string>> plistStrings(const std::string& text);

// What a parse made of files' texts, kept while a file's text stays the
// same: the caller reads the file every time (a rewrite in place of the
// same length reads anew) and only the parse is skipped. At most `most`
// files are kept; the keeper is cleared when full.
template <typename T>
class KeptParses {
public:
    explicit KeptParses(std::size_t most) : most_(most) {}

    template <typename Parse>
    T get(const std::filesystem::path& file, std::string text, Parse&& parse) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = kept_.find(file); it != kept_.end() && it->second.first == text) return it->second.second;
        }
        T made = parse(text);
        std::lock_guard lock(mutex_);
        if (kept_.size() >= most_) kept_.clear();
        kept_.insert_or_assign(file, std::pair{std::move(text), made});
        return made;
    }

private:
    std::size_t most_;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::pair<std::string, T>> kept_;
};

}  // namespace FileManager
