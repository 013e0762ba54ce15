#pragma once

// Makes the executables an attacker or an unlucky build would: a program
// carrying another program's signing record (copied with objcopy), a signed
// program changed by one byte, and, for the identity checks themselves, a
// copy sealed with this build's key under another identity.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace SigningForgery {

inline std::string shellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// `program` with the signing section of `recordFrom` copied into it (added
// when it has none).
inline bool withCopiedRecord(const std::filesystem::path& program, const std::filesystem::path& recordFrom,
                             const std::filesystem::path& to) {
    const auto section = to.string() + ".quillsig";
    std::filesystem::create_directories(to.parent_path());
    if (std::system(("objcopy --dump-section .quillsig=" + shellQuoted(section) + " " + shellQuoted(recordFrom) + " /dev/null")
                        .c_str()) != 0)
        return false;
    const std::string update = "objcopy --update-section .quillsig=" + shellQuoted(section) + " " + shellQuoted(program) + " " + shellQuoted(to) + " 2>/dev/null";
    const std::string add = "objcopy --add-section .quillsig=" + shellQuoted(section) + " " + shellQuoted(program) + " " + shellQuoted(to);
    const bool ok = std::system(update.c_str()) == 0 || std::system(add.c_str()) == 0;
    std::filesystem::remove(section);
    ::chmod(to.c_str(), 0755);
    return ok;
}

// A copy of `program` with one byte of its toolchain note changed: the code
// still runs, but it is not the code that was signed.
inline bool withOneByteChanged(const std::filesystem::path& program, const std::filesystem::path& to) {
    std::ifstream in(program, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto at = bytes.find("GCC: (");
    if (at == std::string::npos) at = bytes.find("clang version");
    if (at == std::string::npos) return false;
    bytes[at + 1] ^= 0x20;
    std::filesystem::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << bytes;
    ::chmod(to.c_str(), 0755);
    return true;
}

// Seals `program` in place with this build's key, under another identity.
inline bool resealed(const std::filesystem::path& program, std::optional<std::string> identifier,
                     std::optional<std::string> team) {
    std::string command = shellQuoted(std::filesystem::path(QUILLMOOR_BINARY_DIR) / "bin/quillmoor-codesign") + " sign " +
                          shellQuoted(QUILLMOOR_SIGNING_KEY) + " " + shellQuoted(program);
    if (identifier) command += " --identifier '" + *identifier + "'";
    if (team) command += " --team '" + *team + "'";
    return std::system(("ASAN_OPTIONS=detect_leaks=0 " + command).c_str()) == 0;
}

}  // namespace SigningForgery
