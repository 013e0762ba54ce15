#pragma once

// Thin ownership and access helpers over libplist for the helper's state
// files. Values describe their coded form as a plist tree (toPlist /
// fromPlist); this layer turns trees into binary property lists and back.

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PropertyList {

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};

// An owned plist tree (a node and everything below it).
using Node = std::unique_ptr<void, NodeDeleter>;

Node dictionary();
Node array();
Node string(const std::string& value);
Node integer(int64_t value);
Node real(double value);
Node boolean(bool value);
// A date, in seconds after the 2001 reference date, kept as the format keeps
// it: a 64-bit float. (libplist's own date calls take 32-bit seconds, which
// run out in January 2069.)
Node date(double secondsSince2001);

// Hands the child to the parent (which then owns it).
void set(const Node& dict, const char* key, Node child);
void append(const Node& array, Node child);

// Borrowed lookups; nothing when absent or of another type (and a string
// holding U+0000 counts as none).
plist_t item(plist_t dict, const char* key);
std::optional<std::string> stringValue(plist_t node);
std::optional<int64_t> integerValue(plist_t node);
// A real, or an integer read as a number.
std::optional<double> realValue(plist_t node);
std::optional<bool> booleanValue(plist_t node);
// A date's seconds after the 2001 reference date, in full.
std::optional<double> dateValue(plist_t node);
bool isDictionary(plist_t node);
bool isArray(plist_t node);
std::vector<plist_t> arrayItems(plist_t node);

std::optional<std::vector<uint8_t>> encodeBinary(plist_t root);
// Only binary property lists ("bplist00") are accepted.
Node decodeBinary(const std::vector<uint8_t>& bytes);

}  // namespace PropertyList
