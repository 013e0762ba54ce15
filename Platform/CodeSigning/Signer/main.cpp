// The build's signing tool. It links only the record format and libsodium,
// so it is built before everything that checks signatures.
//
//   quillmoor-codesign public-key <key file> <header>
//       writes the header that compiles the public key into the programs
//   quillmoor-codesign sign <key file> <executable> [--identifier ID] [--team TEAM]
//       seals the executable's signing record in place (a new identity, when
//       given, replaces the one its record holds)
//
// The key file holds the 32-byte Ed25519 seed in hex, made when the build
// folder is configured; it never leaves the build folder.

#include "Platform/CodeSigning/SignedImage.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace Image = CodeSigning::Image;

int fail(const std::string& message) {
    std::fprintf(stderr, "quillmoor-codesign: %s\n", message.c_str());
    return 1;
}

// Takes the first whitespace-separated word of the file, so a trailing newline does no harm. A
// 32-byte seed must be exactly 64 hex digits; a missing or empty file gives an empty word and
// fails the same length test.
bool readSeed(const char* path, unsigned char seed[crypto_sign_SEEDBYTES]) {
    std::ifstream in(path);
    std::string text;
    in >> text;
    if (text.size() != 2 * crypto_sign_SEEDBYTES) return false;
    size_t length = 0;
    // With no ignore list and no end pointer, the decoder rejects a word holding anything but hex
    // digits, even one of the right length.
    return sodium_hex2bin(seed, crypto_sign_SEEDBYTES, text.data(), text.size(), nullptr, &length, nullptr) == 0 &&
           length == crypto_sign_SEEDBYTES;
}

// Holds the secret key for one command; the destructor wipes it on each return from the function
// that owns the pair.
struct KeyPair {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    ~KeyPair() { sodium_memzero(secretKey, sizeof secretKey); }
};

// The pair follows from the seed alone, so the public key written to the header matches signatures
// made later from the same key file.
bool keyPair(const char* keyFile, KeyPair& keys) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    if (!readSeed(keyFile, seed)) return false;
    const bool ok = crypto_sign_seed_keypair(keys.publicKey, keys.secretKey, seed) == 0;
    sodium_memzero(seed, sizeof seed);
    return ok;
}

int writePublicKey(const char* keyFile, const char* header) {
    KeyPair keys;
    if (!keyPair(keyFile, keys)) return fail(std::string("no signing key in ") + keyFile);
    std::ostringstream out;
    out << "// generated from the build folder's signing key\n#pragma once\n\n"
           "namespace CodeSigning::Build {\ninline constexpr unsigned char signingPublicKey[32] = {";
    // The cast makes each byte print as a number rather than a character: bytes 10 and 255 come
    // out as 10, 255.
    for (size_t i = 0; i < sizeof keys.publicKey; ++i) out << (i ? ", " : "") << int(keys.publicKey[i]);
    out << "};\n}\n";
    std::ofstream file(header);
    file << out.str();
    return file.flush() ? 0 : fail(std::string("cannot write ") + header);
}

// The checks on key, section, identity, digest and length all come before the single write, so a
// failure in one of them leaves the executable as it was.
int sign(const char* keyFile, const char* executable, std::optional<std::string> identifier, std::optional<std::string> team) {
    KeyPair keys;
    if (!keyPair(keyFile, keys)) return fail(std::string("no signing key in ") + keyFile);
    const int fd = ::open(executable, O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open ") + executable);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto section = Image::findSection(fd);
    if (!section) return fail(std::string("no signing section in ") + executable);
    const auto contents = Image::readSection(fd, *section);
    // Either form is accepted, so an executable already sealed can be signed again, and it keeps
    // its identity unless the options replace it.
    const auto identity = contents ? Image::identityOf(*contents) : std::nullopt;
    if (!identity) return fail(std::string("no signing record in ") + executable);
    Image::Sealed sealed;
    sealed.identifier = identifier.value_or(identity->first);
    sealed.teamID = team.value_or(identity->second);
    // The digest leaves the section out, so writing the record afterwards does not change it.
    const auto digest = Image::digestOutside(fd, *section);
    if (!digest) return fail(std::string("cannot read ") + executable);
    sealed.digest = *digest;
    const std::string message = Image::signedText(sealed.identifier, sealed.teamID, sealed.digest);
    crypto_sign_detached(sealed.signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), keys.secretKey);
    std::string bytes = Image::sealedText(sealed);
    // In the documented format the fixed text takes 257 bytes, so a 512-byte section leaves 255
    // for identifier and team together.
    if (bytes.size() > section->size) return fail(std::string("signing record too long for ") + executable);
    // The zeros cover what remains of a longer earlier record; parseSealed requires them.
    bytes.resize(section->size, '\0');
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(section->offset)) != static_cast<ssize_t>(bytes.size()))
        return fail(std::string("cannot write ") + executable);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return fail("libsodium did not start");
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "public-key" && argc == 4) return writePublicKey(argv[2], argv[3]);
    // Program, command, key file and executable make four arguments and each option brings a
    // value, so a valid count is even: 6 with one option, while 5 falls through to the usage text.
    if (command == "sign" && argc >= 4 && argc % 2 == 0) {
        std::optional<std::string> identifier, team;
        for (int i = 4; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--identifier") identifier = argv[i + 1];
            else if (option == "--team") team = argv[i + 1];
            else return fail("unknown option " + option);
        }
        return sign(argv[2], argv[3], identifier, team);
    }
    std::fprintf(stderr,
                 "usage: quillmoor-codesign public-key <key file> <header>\n"
                 "       quillmoor-codesign sign <key file> <executable> [--identifier ID] [--team TEAM]\n");
    return 2;
}
