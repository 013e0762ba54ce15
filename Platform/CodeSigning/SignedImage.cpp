/*
 * Finds the signing record in an ELF file, converts it to and from text, and computes the digest
 * it is sealed with. `findSection` locates the record through the section header table,
 * `readSection` copies its bytes, and `parseSealed` or `identityOf` turns them into fields.
 * `digestOutside` hashes the rest of the file, and `signedText` builds the bytes that `sealedText`
 * completes with the signature. Comparing the digest and verifying the signature are left to the
 * caller. Reads use explicit offsets, so the descriptor's file position is neither used nor moved.
 */
#include "Platform/CodeSigning/SignedImage.h"

#include <elf.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace CodeSigning::Image {

namespace {

// Upper bound in bytes for a record, checked before memory is allocated for it, since the size
// comes from the file itself.
constexpr std::size_t maxSection = 4096;

// `pread` may return fewer bytes than asked, hence the loop. End of file counts as failure, so
// true means the whole buffer was filled.
bool readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, offset);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::optional<std::uint64_t> regularFileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// Takes lowercase only, as `hex` writes it, so a digest or signature has exactly one accepted
// spelling.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Needs exactly two digits per byte: for N = 1, "1f" gives 1 * 16 + 15 = 31, while "1" and "01f"
// give nothing.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromHex(std::string_view text) {
    if (text.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

// The "key=value" lines after the marker, in order; nothing when a line is
// not terminated or the text does not start with the marker.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> lines(std::string_view text) {
    if (!text.starts_with(marker)) return std::nullopt;
    text.remove_prefix(marker.size());
    // The views point into the caller's text, which must outlive them.
    std::vector<std::pair<std::string_view, std::string_view>> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Splits at the first '=', so a value may contain more: "team=a=b" gives "team" and "a=b".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        out.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return out;
}

// The text before the first zero byte, when only zero bytes follow it.
std::optional<std::string_view> textOf(std::string_view section) {
    const auto nul = section.find('\0');
    if (nul == std::string_view::npos) return section;
    // The digest skips the section, so other bytes after the text would be covered by nothing.
    // Zero padding passes: "ab\0\0" gives "ab", "ab\0c" gives nothing.
    if (section.find_first_not_of('\0', nul) != std::string_view::npos) return std::nullopt;
    return section.substr(0, nul);
}

}  // namespace

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xf];
    }
    return out;
}

std::optional<Section> findSection(int fd) {
    const auto fileSize = regularFileSize(fd);
    if (!fileSize) return std::nullopt;
    Elf64_Ehdr header{};
    if (*fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0)) return std::nullopt;
    // The entry size must match because the table is read straight into `Elf64_Shdr` objects, and
    // the name table's index must lie inside the table because it is used as a subscript below.
    if (header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 ||
        header.e_ident[EI_MAG2] != ELFMAG2 || header.e_ident[EI_MAG3] != ELFMAG3 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    const std::uint64_t tableSize = std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    // Compares by subtraction because offset plus size could wrap around in 64 bits. In a
    // 1000-byte file with the table at 900, two entries need 128 bytes but 100 remain, so it is
    // refused.
    if (header.e_shoff > *fileSize || tableSize > *fileSize - header.e_shoff) return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(fd, sections.data(), tableSize, static_cast<off_t>(header.e_shoff))) return std::nullopt;

    auto inFile = [&](const Elf64_Shdr& s) { return s.sh_offset <= *fileSize && s.sh_size <= *fileSize - s.sh_offset; };
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (!inFile(names) || names.sh_size > (1u << 20)) return std::nullopt;
    // A `std::string` keeps a zero after its last character, so the name comparison below stops
    // inside the buffer even when the file's table lacks a final zero.
    std::string nameTable(names.sh_size, '\0');
    if (!readAt(fd, nameTable.data(), nameTable.size(), static_cast<off_t>(names.sh_offset))) return std::nullopt;

    for (const auto& section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        if (sectionName != nameTable.c_str() + section.sh_name) continue;
        // The first section with the name decides: if it is unusable the search ends rather than
        // trying a later one. A `SHT_NOBITS` section has no bytes in the file to read.
        if (section.sh_type == SHT_NOBITS || !inFile(section) || section.sh_size > maxSection) return std::nullopt;
        return Section{section.sh_offset, section.sh_size};
    }
    return std::nullopt;
}

std::optional<std::string> readSection(int fd, const Section& section) {
    if (section.size > maxSection) return std::nullopt;
    std::string contents(section.size, '\0');
    if (!readAt(fd, contents.data(), contents.size(), static_cast<off_t>(section.offset))) return std::nullopt;
    return contents;
}

// Hashes the domain text, the layout, then the bytes before and after the section. With a
// 1000-byte file and a section of 100 bytes at 600, those are 0 to 600 and 700 to 1000.
std::optional<Digest> digestOutside(int fd, const Section& section) {
    const auto fileSize = regularFileSize(fd);
    if (!fileSize || section.offset > *fileSize || section.size > *fileSize - section.offset) return std::nullopt;
    // Returns 1 when the library is already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) return std::nullopt;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    // Where the hole is, so that no two layouts hash alike.
    std::uint8_t layout[24];
    const std::uint64_t fields[3] = {section.offset, section.size, *fileSize};
    // Written lowest byte first by shifting, so the digest does not depend on the host's byte
    // order: 600 becomes 58 02 in hex, then six zero bytes.
    for (int f = 0; f < 3; ++f)
        for (int b = 0; b < 8; ++b) layout[8 * f + b] = static_cast<std::uint8_t>(fields[f] >> (8 * b));
    // Part of every digest: changing this text makes all records sealed before stop matching.
    static constexpr std::string_view domain = "quillmoor code digest v2";
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(domain.data()), domain.size());
    crypto_generichash_update(&state, layout, sizeof layout);

    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    auto hashRange = [&](std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
            // A file that shrinks while being hashed ends in failure, not in a digest of fewer
            // bytes.
            if (!readAt(fd, buffer.data(), n, static_cast<off_t>(from))) return false;
            crypto_generichash_update(&state, buffer.data(), n);
            from += n;
        }
        return true;
    };
    if (!hashRange(0, section.offset) || !hashRange(section.offset + section.size, *fileSize)) return std::nullopt;
    Digest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// Looks at the first two lines only, so it reads a record with or without digest and signature,
// and checks neither. The team may be empty, the identifier may not.
std::optional<std::pair<std::string, std::string>> identityOf(std::string_view section) {
    const auto text = textOf(section);
    if (!text) return std::nullopt;
    const auto fields = lines(*text);
    if (!fields || fields->size() < 2 || (*fields)[0].first != "identifier" || (*fields)[1].first != "team")
        return std::nullopt;
    if ((*fields)[0].second.empty()) return std::nullopt;
    return std::pair{std::string((*fields)[0].second), std::string((*fields)[1].second)};
}

// Exactly four lines in fixed order, with lowercase hex, so `signedText` over the parsed fields
// gives back byte for byte the part of the record before its signature line.
std::optional<Sealed> parseSealed(std::string_view section) {
    const auto text = textOf(section);
    if (!text) return std::nullopt;
    const auto fields = lines(*text);
    static constexpr std::string_view order[] = {"identifier", "team", "digest", "signature"};
    if (!fields || fields->size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if ((*fields)[i].first != order[i]) return std::nullopt;
    Sealed sealed;
    sealed.identifier = (*fields)[0].second;
    sealed.teamID = (*fields)[1].second;
    const auto digest = fromHex<32>((*fields)[2].second);
    const auto signature = fromHex<64>((*fields)[3].second);
    if (sealed.identifier.empty() || !digest || !signature) return std::nullopt;
    sealed.digest = *digest;
    sealed.signature = *signature;
    return sealed;
}

// The exact bytes the signature covers, so any change here invalidates existing signatures.
// Identifier and team go in unescaped and must hold no line break: it would add a fifth line to
// the sealed text, which `parseSealed` refuses.
std::string signedText(std::string_view identifier, std::string_view team, const Digest& digest) {
    std::string text(marker);
    text += "identifier=";
    text += identifier;
    text += "\nteam=";
    text += team;
    text += "\ndigest=" + hex(digest.data(), digest.size()) + "\n";
    return text;
}

// The signature line comes last and outside the signed text, since a signature cannot cover
// itself.
std::string sealedText(const Sealed& sealed) {
    return signedText(sealed.identifier, sealed.teamID, sealed.digest) + "signature=" +
           hex(sealed.signature.data(), sealed.signature.size()) + "\n";
}

}  // namespace CodeSigning::Image
