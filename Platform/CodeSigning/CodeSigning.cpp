#include "Platform/CodeSigning/CodeSigning.h"

#include "Platform/CodeSigning/SignedImage.h"
#include "QuillmoorSigningKey.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/sysmacros.h>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace CodeSigning {

namespace {

// Files already verified, by what would change if their bytes did. Only a
// file whose status changed at least two seconds before its check is
// remembered: a write after the check then shows in its change time even on
// a file system whose clock ticks coarsely.
struct VerifiedFile {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified, changed;
    auto operator<=>(const VerifiedFile&) const = default;
};
std::mutex verifiedMutex;
std::map<VerifiedFile, SigningRecord> verified;

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

VerifiedFile identity(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

const Image::PublicKey& buildPublicKey() {
    static const Image::PublicKey key = [] {
        Image::PublicKey k{};
        std::copy(std::begin(Build::signingPublicKey), std::end(Build::signingPublicKey), k.begin());
        return k;
    }();
    return key;
}

// The sealed record of an open executable, when its digest matches the
// file's bytes and the build's key signed it.
std::optional<SigningRecord> verifiedRecord(int fd, const struct stat& st) {
    const auto key = identity(st);
    {
        std::lock_guard lock(verifiedMutex);
        if (auto it = verified.find(key); it != verified.end()) return it->second;
    }
    const auto section = Image::findSection(fd);
    if (!section) return std::nullopt;
    const auto contents = Image::readSection(fd, *section);
    const auto sealed = contents ? Image::parseSealed(*contents) : std::nullopt;
    if (!sealed) return std::nullopt;
    const auto digest = Image::digestOutside(fd, *section);
    if (!digest || sodium_memcmp(digest->data(), sealed->digest.data(), digest->size()) != 0) return std::nullopt;
    const std::string message = Image::signedText(sealed->identifier, sealed->teamID, sealed->digest);
    if (crypto_sign_verify_detached(sealed->signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), buildPublicKey().data()) != 0)
        return std::nullopt;
    SigningRecord record{sealed->identifier, sealed->teamID};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds(now) - key.changed >= 2'000'000'000) {
        std::lock_guard lock(verifiedMutex);
        if (verified.size() >= 64) verified.clear();
        verified.emplace(key, record);
    }
    return record;
}

bool writableByOthers(mode_t mode, bool isFolder) {
    if ((mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    // In a sticky folder others may add entries but not replace ours.
    return !(isFolder && (mode & S_ISVTX));
}

// The file and every folder above it must be safe from other users.
bool protectedFromOthers(const std::filesystem::path& canonical, const struct stat& file) {
    if (writableByOthers(file.st_mode, false)) return false;
    for (auto folder = canonical.parent_path();; folder = folder.parent_path()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return false;
        if (writableByOthers(st.st_mode, true)) return false;
        if (folder == folder.root_path() || folder.empty()) break;
    }
    return true;
}

std::optional<SigningRecord> recordFromOpenFile(int fd, const std::filesystem::path& canonical) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!protectedFromOthers(canonical, st)) return std::nullopt;
    return verifiedRecord(fd, st);
}

}  // namespace

std::optional<SigningRecord> recordOfExecutable(const std::filesystem::path& executable) {
    char resolved[PATH_MAX];
    if (!::realpath(executable.c_str(), resolved)) return std::nullopt;
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto record = recordFromOpenFile(fd, resolved);
    ::close(fd);
    return record;
}

namespace {

// Whether `fd` is the process `pid`'s own /proc file `name`, opened by it.
bool isProcFileOf(int fd, pid_t pid, const char* name) {
    if (fd < 0) return false;
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 && std::string(target, static_cast<std::size_t>(length)) ==
                             "/proc/" + std::to_string(pid) + "/" + name;
}

// The executable a process's memory map names first: the lowest mapping of
// a file, as the kernel maps the program below its libraries (an
// instrumented program's shadow memory lies lower still, but maps no file);
// nothing when the map is no longer that of a running program.
std::optional<SigningRecord> recordFromMaps(pid_t pid, int maps) {
    if (!isProcFileOf(maps, pid, "maps")) return std::nullopt;
    char text[4096];
    const ssize_t n = ::pread(maps, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    unsigned long long offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    std::string path;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end) break;  // a line cut by the buffer
        int at = 0;
        if (std::sscanf(line, "%*[0-9a-f]-%*[0-9a-f] %*4s %llx %x:%x %llu %n", &offset, &major, &minor, &inode, &at) != 4)
            return std::nullopt;
        if (inode != 0 && line + at < end) {
            path.assign(line + at, end);
            break;
        }
        line = end + 1;
    }
    if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<SigningRecord> record;
    if (::fstat(fd, &st) == 0 && st.st_dev == makedev(major, minor) && st.st_ino == inode)
        record = recordFromOpenFile(fd, resolved);
    ::close(fd);
    return record;
}

}  // namespace

std::optional<SigningRecord> recordOfProcess(pid_t pid, const Attestation& attestation) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0 && errno == EACCES) return recordFromMaps(pid, attestation.maps);
    if (length <= 0) return std::nullopt;
    const std::string path(target, static_cast<std::size_t>(length));
    if (path.ends_with(" (deleted)")) return std::nullopt;
    // Read the image the process really runs, and make sure it is still the
    // file at that path.
    const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat running {}, atPath {};
    std::optional<SigningRecord> record;
    if (::fstat(fd, &running) == 0 && ::stat(path.c_str(), &atPath) == 0 && running.st_dev == atPath.st_dev &&
        running.st_ino == atPath.st_ino) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) record = recordFromOpenFile(fd, resolved);
    }
    ::close(fd);
    return record;
}

namespace {
// Opened before the process stops being dumpable: from then on its /proc
// files belong to root, and its environment is closed even to itself.
int ownEnvironment = -1;
}  // namespace

Attestation openOwnAttestation() {
    return {::open("/proc/self/maps", O_RDONLY | O_CLOEXEC),
            ownEnvironment >= 0 ? ::fcntl(ownEnvironment, F_DUPFD_CLOEXEC, 0)
                                : ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC)};
}

std::optional<SigningRecord> ownRecord() { return recordOfProcess(::getpid()); }

// ---- injection -----------------------------------------------------------

namespace {

bool isInjectionEntry(std::string_view entry) {
    for (const char* name : injectionVariables) {
        const std::string_view n(name);
        if (entry.size() > n.size() && entry.starts_with(n) && entry[n.size()] == '=') return true;
    }
    return false;
}

// Set across the one restart, so that a variable that comes back (a loaded
// library putting it back) is refused rather than restarted forever.
constexpr const char* restartMarker = "QUILLMOOR_RUNTIME_RESTARTED";

}  // namespace

void enforceHardenedRuntime(char** argv) {
    std::vector<char*> clean;
    bool injected = false;
    for (char** e = environ; e && *e; ++e) {
        if (isInjectionEntry(*e)) injected = true;
        else clean.push_back(*e);
    }
    if (injected) {
        const char* name = argv && argv[0] ? argv[0] : "program";
        if (std::getenv(restartMarker)) {
            std::fprintf(stderr, "%s: refusing to run with the dynamic loader's injection variables set\n", name);
            std::_Exit(78);
        }
        static std::string marker = std::string(restartMarker) + "=1";
        clean.push_back(marker.data());
        clean.push_back(nullptr);
        ::execve("/proc/self/exe", argv, clean.data());
        std::fprintf(stderr, "%s: could not start again without the dynamic loader's injection variables: %s\n", name,
                     std::strerror(errno));
        std::_Exit(78);
    }
    ::unsetenv(restartMarker);
    if (ownEnvironment < 0) ownEnvironment = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool mayBeInjected(pid_t pid, const Attestation& attestation) {
    if (pid <= 0) return true;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    if (!status) return true;
    bool sawTracer = false;
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("TracerPid:")) continue;
        sawTracer = true;
        if (std::strtol(line.c_str() + 10, nullptr, 10) != 0) return true;
        break;
    }
    if (!sawTracer) return true;
    // A signed program is not dumpable: another process of its user reads
    // its environment only from what it passed on. Where neither can be
    // read, its own refusal of these variables at start stands.
    std::string text;
    if (std::ifstream environment(folder + "/environ", std::ios::binary); environment) {
        text.assign(std::istreambuf_iterator<char>(environment), {});
    } else if (isProcFileOf(attestation.environment, pid, "environ")) {
        char chunk[4096];
        for (ssize_t n; (n = ::pread(attestation.environment, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
    }
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\0', at), text.size());
        if (isInjectionEntry(std::string_view(text).substr(at, end - at))) return true;
        at = end + 1;
    }
    return false;
}

// ---- requirements --------------------------------------------------------

namespace {

struct Token {
    enum Kind { word, string, symbol } kind;
    std::string text;
};

std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (c == '"') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    value += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += text[i++];
                }
            }
            if (!closed) return std::nullopt;
            tokens.push_back({Token::string, value});
        } else if (c == '[' || c == ']' || c == '=' || c == '(' || c == ')' || c == '!' || c == '<' || c == '>') {
            tokens.push_back({Token::symbol, std::string(1, c)});
            ++i;
        } else {
            std::string value;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '"' &&
                   text[i] != '[' && text[i] != ']' && text[i] != '=' && text[i] != '(' && text[i] != ')' &&
                   text[i] != '!' && text[i] != '<' && text[i] != '>' &&
                   !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*'))
                value += text[i++];
            tokens.push_back({Token::word, value});
        }
    }
    return tokens;
}

}  // namespace

std::optional<Requirement> Requirement::parse(std::string_view text) {
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    Requirement requirement;
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> const Token* { return k < tokens->size() ? &(*tokens)[k] : nullptr; };
    auto isWord = [&](std::size_t k, std::string_view w) { return at(k) && at(k)->kind == Token::word && at(k)->text == w; };
    auto isSymbol = [&](std::size_t k, char s) {
        return at(k) && at(k)->kind == Token::symbol && at(k)->text.size() == 1 && at(k)->text[0] == s;
    };
    auto value = [&](std::size_t k) -> std::optional<std::string> {
        if (at(k) && (at(k)->kind == Token::string || at(k)->kind == Token::word)) return at(k)->text;
        return std::nullopt;
    };
    for (;;) {
        if (isWord(i, "identifier")) {
            ++i;
            if (isSymbol(i, '=')) ++i;
            auto id = value(i);
            if (!id || requirement.identifier) return std::nullopt;
            requirement.identifier = *id;
            ++i;
        } else if (isWord(i, "anchor") && isWord(i + 1, "apple")) {
            i += 2;
            if (isWord(i, "generic")) ++i;
        } else if (isWord(i, "certificate") && at(i + 1) && at(i + 1)->kind == Token::word && isSymbol(i + 2, '[')) {
            const std::string which = at(i + 1)->text;
            const auto field = value(i + 3);
            if (!field || !isSymbol(i + 4, ']')) return std::nullopt;
            i += 5;
            if (*field == "subject.OU") {
                if (which != "leaf" || !isSymbol(i, '=')) return std::nullopt;
                auto team = value(i + 1);
                if (!team || requirement.teamID) return std::nullopt;
                requirement.teamID = *team;
                i += 2;
            } else if (field->starts_with("field.")) {
                if (isWord(i, "exists")) ++i;  // the marker only has to be there
            } else {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (i == tokens->size()) break;
        if (!isWord(i, "and")) return std::nullopt;
        ++i;
    }
    if (!requirement.identifier && !requirement.teamID) return std::nullopt;
    return requirement;
}

bool Requirement::isSatisfiedBy(const SigningRecord& record) const {
    if (!identifier && !teamID) return false;
    if (record.teamID.empty()) return false;  // ad hoc: no team anchors it
    if (identifier && *identifier != record.identifier) return false;
    if (teamID && *teamID != record.teamID) return false;
    return true;
}

bool satisfies(const SigningRecord& record, std::string_view requirementText) {
    const auto requirement = Requirement::parse(requirementText);
    return requirement && requirement->isSatisfiedBy(record);
}

}  // namespace CodeSigning
