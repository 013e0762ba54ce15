#include "QuillmoorCore/PidFile.h"

#include "Platform/FileManager/FileManager.h"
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


}  // namespace

std::filesystem::path url() { return AppSupport::directory() / "quillmoor.pid"; }

bool write(std::int32_t pid, std::string_view executablePath) {
    std::string text = std::to_string(pid);
    text += '\n';
    text += executablePath;
    return FileManager::writeAtomically(url(), text);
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
    const std::string_view first = lf == std::string_view::npos ? text : text.substr(0, lf);
    const auto pid = int32(TextRepair::trimmingWhitespace(first));
    if (!pid || *pid < 1) return std::nullopt;
    PidFileRecord record;
    record.pid = *pid;
    if (lf != std::string_view::npos) record.executablePath = TextRepair::trimmingWhitespace(text.substr(lf + 1));
    return record;
}

void remove() { ::unlink(url().c_str()); }

bool isLiveQuillmoor(const PidFileRecord& record) {
    if (record.pid < 1 || ::kill(record.pid, 0) != 0) return false;
    // The process still runs the executable it started from, even when the
    // file at that path was replaced since.
    const auto executable = Foundation::executablePath(record.pid);
    if (!executable) return false;
    const std::string path = TextRepair::decodingUTF8(executable->string());
    if (record.executablePath.empty()) return path.ends_with("/Quillmoor");
    return TextRepair::canonicallyEqual(path, record.executablePath);
}

}  // namespace PidFile
