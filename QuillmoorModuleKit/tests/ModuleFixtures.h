/*
 * Gives tests a scratch folder that lives as long as its TempDir object, helpers that write and
 * read whole files byte for byte, and manifest text to put in them.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A temporary folder, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-kit-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clean module.json for the given id.
inline std::string validManifest(const std::string& id, const std::string& name = "Render Watch") {
    // Both arguments go in unescaped, so a quote or backslash must already be JSON-escaped.
    return R"({
  "format": 1,
  "id": ")" + id + R"(",
  "name": ")" + name + R"(",
  "tagline": "Keeps a closed Mac working while renders run.",
  "description": {
    "text": "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed.",
    "values": { "apps": { "kind": "apps", "default": [] } }
  },
  "rules": [{ "keepAwakeWhile": { "appRunning": "apps" } }]
}
)";
}
