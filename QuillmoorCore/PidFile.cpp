#include "QuillmoorCore/PidFile.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/Foundation/ProcessIdentity.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/TextRepair.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <unistd.h>

namespace PidFile {

namespace {

// A decimal 32-bit integer: optional sign, one or more ASCII digits, nothing else.
std::optional<std::int32_t> int32(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A decimal count of clock ticks: ASCII digits only, within 64 bits.
std::optional<std::uint64_t> ticks(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The command name the kernel keeps for a program started from `path`.
std::string commandNameOf(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    constexpr std::size_t kept = 15;
    if (name.size() > kept) name.resize(kept);
    return name;
}

bool runsUnderTheName(std::int32_t pid, std::string_view executablePath) {
    const auto command = Foundation::processCommandName(pid);
    return command && *command == commandNameOf(executablePath.empty() ? std::string_view("Quillmoor") : executablePath);
}

}  // namespace

std::filesystem::path url() { return AppSupport::directory() / "quillmoor.pid"; }

bool write(std::int32_t pid, std::string_view executablePath, std::optional<std::uint64_t> startTime) {
    std::string text = std::to_string(pid);
    if (startTime) text += ' ' + std::to_string(*startTime);
    text += '\n';
    text += executablePath;
    return FileManager::writeAtomically(url(), text);
}

bool writeOwn(std::string_view executablePath) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    return write(pid, executablePath, Foundation::processStartTime(pid));
}

std::optional<PidFileRecord> read() {
    // A pid and one executable path: anything much larger is not ours.
    const auto text = FileManager::readFile(url(), maximumSize);
    if (!text || !TextRepair::isValidUTF8(*text)) return std::nullopt;
    return parse(*text);
}

std::optional<PidFileRecord> parse(std::string_view text) {
    if (!TextRepair::isValidUTF8(text)) return std::nullopt;
    const auto lf = text.find('\n');
    const std::string first = TextRepair::trimmingWhitespace(lf == std::string_view::npos ? text : text.substr(0, lf));
    const auto space = first.find(' ');
    const auto pid = int32(std::string_view(first).substr(0, space));
    if (!pid || *pid < 1) return std::nullopt;
    PidFileRecord record;
    record.pid = *pid;
    if (space != std::string::npos) {
        record.startTime = ticks(std::string_view(first).substr(space + 1));
        if (!record.startTime) return std::nullopt;
    }
    if (lf != std::string_view::npos) record.executablePath = TextRepair::trimmingWhitespace(text.substr(lf + 1));
    return record;
}

void remove() { ::unlink(url().c_str()); }

bool isLiveQuillmoor(const PidFileRecord& record) {
    if (record.pid < 1 || ::kill(record.pid, 0) != 0) return false;
    if (record.startTime) {
        const auto start = Foundation::processStartTime(record.pid);
        return start && *start == *record.startTime && runsUnderTheName(record.pid, record.executablePath);
    }
    // The process still runs the executable it started from, even when the
    // file at that path was replaced since.
    const auto executable = Foundation::executablePath(record.pid);
    // Not ours to look at: a signed program hides it. Its name is all an
    // older record leaves to go by, and a pid reused by another program
    // rarely bears it.
    if (!executable) return runsUnderTheName(record.pid, record.executablePath);
    const std::string path = TextRepair::decodingUTF8(executable->string());
    if (record.executablePath.empty()) return path.ends_with("/Quillmoor");
    return TextRepair::canonicallyEqual(path, record.executablePath);
}

}  // namespace PidFile
