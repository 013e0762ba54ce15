#pragma once

// What binds a signing record to its executable, shared by the build's
// signing tool and the checks in CodeSigning.cpp.
//
// The record lives in the ELF section ".quillsig", reserved at link time as
// `sectionSize` bytes holding the unsigned form (marker, identifier, team).
// Signing fills the section with the sealed form
//
//   QUILLMOOR-SIGNING-RECORD-V2\nidentifier=<id>\nteam=<team>\n
//   digest=<64 hex>\nsignature=<128 hex>\n            (then zero bytes)
//
// where the digest is BLAKE2b-256 of every byte of the file outside the
// section (with the section's place and the file's size mixed in first), and
// the signature is Ed25519 over the text up to and including the digest
// line. A record copied onto other code, or code changed after signing, no
// longer matches its digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CodeSigning::Image {

inline constexpr std::string_view marker = "QUILLMOOR-SIGNING-RECORD-V2\n";
inline constexpr std::string_view sectionName = ".quillsig";
inline constexpr std::size_t sectionSize = 512;

using Digest = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

struct Section {
    std::uint64_t offset = 0;  // in the file
    std::uint64_t size = 0;
};

// The file range of the first ".quillsig" section of a 64-bit ELF file;
// nothing when the file is no such file or the section lies outside it.
std::optional<Section> findSection(int fd);
// The section's bytes (at most 4 KiB).
std::optional<std::string> readSection(int fd, const Section& section);
// The digest of the file outside `section`; nothing on a read error.
std::optional<Digest> digestOutside(int fd, const Section& section);

struct Sealed {
    std::string identifier;
    std::string teamID;
    Digest digest{};
    Signature signature{};
};

// The identifier and team of a section in either form: the unsigned form the
// compiler emits, or a sealed one (whose digest and signature are then
// ignored). For the signing tool.
std::optional<std::pair<std::string, std::string>> identityOf(std::string_view section);
// A sealed record; the section's remaining bytes must all be zero.
std::optional<Sealed> parseSealed(std::string_view section);
// The text the signature covers.
std::string signedText(std::string_view identifier, std::string_view team, const Digest& digest);
// The whole sealed record text.
std::string sealedText(const Sealed& sealed);

std::string hex(const std::uint8_t* bytes, std::size_t size);

}  // namespace CodeSigning::Image
