#pragma once

// The helper daemon's state files: binary property lists, written
// atomically, 0600 inside a 0700 folder. The daemon runs as root, so the
// folder must belong to the daemon's own user and admit nobody else: a folder
// with a loose mode is tightened before any use, one owned by someone else
// (or a symbolic link) is refused, files are opened without following
// symbolic links, and only files of the daemon's own user are read.

#include "QuillmoorCore/Privileged/PropertyList.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace HelperStateFile {

bool writeBytes(const std::vector<uint8_t>& bytes, const std::filesystem::path& url);
std::optional<std::vector<uint8_t>> readBytes(const std::filesystem::path& url);

// True when no file is left at `url`.
bool remove(const std::filesystem::path& url);

// T provides `PropertyList::Node toPlist() const`.
template <typename T>
bool write(const T& value, const std::filesystem::path& url) {
    PropertyList::Node root = value.toPlist();
    auto bytes = PropertyList::encodeBinary(root.get());
    if (!bytes) return false;
    return writeBytes(*bytes, url);
}

// T provides `static std::optional<T> fromPlist(plist_t)`.
template <typename T>
std::optional<T> read(const std::filesystem::path& url) {
    auto bytes = readBytes(url);
    if (!bytes) return std::nullopt;
    PropertyList::Node root = PropertyList::decodeBinary(*bytes);
    if (!root) return std::nullopt;
    return T::fromPlist(root.get());
}

}  // namespace HelperStateFile
