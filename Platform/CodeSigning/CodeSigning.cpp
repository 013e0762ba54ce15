#include "Platform/CodeSigning/CodeSigning.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CodeSigning {

namespace {

constexpr std::string_view recordMarker = "QUILLMOOR-SIGNING-RECORD-V1\n";
constexpr std::string_view sectionName = ".quillsig";
constexpr std::size_t maxSection = 4096;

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

std::optional<std::string> readSigningSection(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr header{};
    if (fileSize < sizeof header || !readAt(fd, &header, sizeof header, 0)) return std::nullopt;
    if (header.e_ident[EI_MAG0] != ELFMAG0 || header.e_ident[EI_MAG1] != ELFMAG1 ||
        header.e_ident[EI_MAG2] != ELFMAG2 || header.e_ident[EI_MAG3] != ELFMAG3 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    const std::uint64_t tableSize = std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
    if (header.e_shoff > fileSize || tableSize > fileSize - header.e_shoff) return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(fd, sections.data(), tableSize, static_cast<off_t>(header.e_shoff))) return std::nullopt;

    auto inFile = [&](const Elf64_Shdr& s) { return s.sh_offset <= fileSize && s.sh_size <= fileSize - s.sh_offset; };
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (!inFile(names) || names.sh_size > (1u << 20)) return std::nullopt;
    std::string nameTable(names.sh_size, '\0');
    if (!readAt(fd, nameTable.data(), nameTable.size(), static_cast<off_t>(names.sh_offset))) return std::nullopt;

    for (const auto& section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        const char* name = nameTable.c_str() + section.sh_name;
        if (sectionName != name) continue;
        if (section.sh_type == SHT_NOBITS || !inFile(section) || section.sh_size > maxSection) return std::nullopt;
        std::string contents(section.sh_size, '\0');
        if (!readAt(fd, contents.data(), contents.size(), static_cast<off_t>(section.sh_offset))) return std::nullopt;
        return contents;
    }
    return std::nullopt;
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
    const auto text = readSigningSection(fd);
    if (!text) return std::nullopt;
    return parseRecordText(*text);
}

}  // namespace

std::string recordText(const SigningRecord& record) {
    return std::string(recordMarker) + "identifier=" + record.identifier + "\nteam=" + record.teamID + "\n";
}

std::optional<SigningRecord> parseRecordText(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    if (!text.starts_with(recordMarker)) return std::nullopt;
    text.remove_prefix(recordMarker.size());
    std::optional<std::string> identifier, team;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // every line ends with a line feed
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("identifier=") && !identifier) identifier = std::string(line.substr(11));
        else if (line.starts_with("team=") && !team) team = std::string(line.substr(5));
        else return std::nullopt;
    }
    if (!identifier || identifier->empty() || !team) return std::nullopt;
    return SigningRecord{*identifier, *team};
}

std::optional<SigningRecord> recordOfExecutable(const std::filesystem::path& executable) {
    char resolved[PATH_MAX];
    if (!::realpath(executable.c_str(), resolved)) return std::nullopt;
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto record = recordFromOpenFile(fd, resolved);
    ::close(fd);
    return record;
}

std::optional<SigningRecord> recordOfProcess(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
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

std::optional<SigningRecord> ownRecord() { return recordOfProcess(::getpid()); }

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
