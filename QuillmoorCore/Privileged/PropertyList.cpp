#include "QuillmoorCore/Privileged/PropertyList.h"

#include <cstdlib>
#include <cstring>

namespace PropertyList {

Node dictionary() { return Node(plist_new_dict()); }
Node array() { return Node(plist_new_array()); }
Node string(const std::string& value) { return Node(plist_new_string(value.c_str())); }
// Binary property lists store integers as signed 64-bit big-endian values;
// libplist carries them in its unsigned node, bit for bit.
Node integer(int64_t value) { return Node(plist_new_uint(static_cast<uint64_t>(value))); }
Node real(double value) { return Node(plist_new_real(value)); }
Node boolean(bool value) { return Node(plist_new_bool(value ? 1 : 0)); }

namespace {

// A binary property list of one date: the header, the date object (marker
// 0x33 and a big-endian 64-bit float), a one-entry offset table and the
// trailer. libplist reads and writes the float whole.
constexpr std::size_t dateObjectAt = 8;
constexpr std::size_t dateListSize = 8 + 9 + 1 + 32;

std::vector<uint8_t> lonelyDateList(double secondsSince2001) {
    std::vector<uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
    uint64_t bits = 0;
    std::memcpy(&bits, &secondsSince2001, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
    bytes.push_back(static_cast<uint8_t>(dateObjectAt));  // the offset table
    const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1,      // unused; offset and reference sizes
                                 0, 0, 0, 0, 0, 0, 0, 1,      // one object
                                 0, 0, 0, 0, 0, 0, 0, 0,      // the top object
                                 0, 0, 0, 0, 0, 0, 0, 17};    // where the offset table starts
    bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
    return bytes;
}

}  // namespace

Node date(double secondsSince2001) {
    const auto bytes = lonelyDateList(secondsSince2001);
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    return Node(root);
}

std::optional<double> dateValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    plist_t copy = plist_copy(node);
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(copy, &raw, &length);
    plist_free(copy);
    std::optional<double> value;
    if (raw && length == dateListSize && static_cast<uint8_t>(raw[dateObjectAt]) == 0x33) {
        uint64_t bits = 0;
        for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<uint8_t>(raw[dateObjectAt + 1 + i]);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        value = seconds;
    }
    std::free(raw);
    return value;
}

void set(const Node& dict, const char* key, Node child) {
    plist_dict_set_item(dict.get(), key, child.release());
}

void append(const Node& arr, Node child) { plist_array_append_item(arr.get(), child.release()); }

bool isDictionary(plist_t node) { return node && plist_get_node_type(node) == PLIST_DICT; }
bool isArray(plist_t node) { return node && plist_get_node_type(node) == PLIST_ARRAY; }

plist_t item(plist_t dict, const char* key) {
    if (!isDictionary(dict)) return nullptr;
    return plist_dict_get_item(dict, key);
}

std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    // Read by pointer and length: libplist's own copy asserts (and aborts the
    // helper) on a string holding U+0000, which a damaged file may carry.
    uint64_t length = 0;
    const char* raw = plist_get_string_ptr(node, &length);
    if (!raw) return std::nullopt;
    if (std::memchr(raw, '\0', length) != nullptr) return std::nullopt;  // no such string is ever written
    return std::string(raw, length);
}

std::optional<int64_t> integerValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    return static_cast<int64_t>(raw);
}

std::optional<double> realValue(plist_t node) {
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_REAL) {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    if (auto whole = integerValue(node)) return static_cast<double>(*whole);
    return std::nullopt;
}

std::optional<bool> booleanValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::vector<plist_t> arrayItems(plist_t node) {
    std::vector<plist_t> items;
    if (!isArray(node)) return items;
    const uint32_t count = plist_array_get_size(node);
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) items.push_back(plist_array_get_item(node, i));
    return items;
}

std::optional<std::vector<uint8_t>> encodeBinary(plist_t root) {
    if (!root) return std::nullopt;
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &raw, &length);
    if (!raw || length == 0) {
        if (raw) plist_to_bin_free(raw);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(raw), reinterpret_cast<uint8_t*>(raw) + length);
    plist_to_bin_free(raw);
    return bytes;
}

Node decodeBinary(const std::vector<uint8_t>& bytes) {
    static constexpr char magic[] = "bplist00";
    if (bytes.size() < sizeof(magic) - 1 || std::memcmp(bytes.data(), magic, sizeof(magic) - 1) != 0) return nullptr;
    if (bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    return Node(root);
}

}  // namespace PropertyList
