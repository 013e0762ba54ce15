#include "QuillmoorCore/DiagnosticLog.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Log/UnifiedLog.h"
#include "Platform/Time/Clock.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/TextRepair.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DiagnosticLog {

namespace {

// Both live for the whole process, exit included: destructors of other
// objects may still log.
const Log::Logger& systemLogger() {
    static const auto* logger = new Log::Logger("com.orvane.quillmoor", "diagnostics");
    return *logger;
}

const Dispatch::Queue& diagnosticsQueue() {
    static const auto* queue = new Dispatch::Queue(Dispatch::Queue::serial("com.orvane.quillmoor.diagnostics"));
    return *queue;
}

void rotateIfNeeded() {
    struct stat st {};
    if (::stat(logFile().c_str(), &st) != 0) return;
    if (static_cast<std::uintmax_t>(st.st_size) <= rotationLimit) return;
    ::unlink(rotatedFile().c_str());
    ::rename(logFile().c_str(), rotatedFile().c_str());
}

void append(const std::string& bytes) {
    const int fd = ::open(logFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // dropped; the unified log has the entry
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

void writeLine(const std::string& bytes) {
    const int lock = ::open(lockFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        append(bytes);
        return;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    rotateIfNeeded();
    append(bytes);
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

}  // namespace

std::filesystem::path logFile() { return AppSupport::directory() / "diagnostics.log"; }
std::filesystem::path rotatedFile() { return AppSupport::directory() / "diagnostics.1.log"; }
std::filesystem::path lockFile() { return AppSupport::directory() / "diagnostics.lock"; }

std::string line(std::string_view timestamp, std::string_view message) {
    // A message is cut at its first NUL, but its line still ends with a line
    // feed, so the next entry starts a line of its own.
    if (const auto nul = message.find('\0'); nul != std::string_view::npos) message = message.substr(0, nul);
    std::string text;
    text.reserve(timestamp.size() + message.size() + 4);
    text += '[';
    text += timestamp;
    text += "] ";
    text += message;
    text += '\n';
    return text;
}

void log(std::string_view message) {
    const auto& logger = systemLogger();
    if (logger.isEnabled(Log::Type::defaultType)) logger.log(Log::Type::defaultType, message);
    const std::string bytes = line(Time::internetDateTime(Time::now(), true), message);
    diagnosticsQueue().sync([&] { writeLine(bytes); });
}

std::string recentTail(std::ptrdiff_t maxBytes) {
    if (maxBytes < 0) maxBytes = 0;
    std::string bytes;
    diagnosticsQueue().sync([&] {
        bytes = FileManager::readFile(rotatedFile()).value_or("");
        if (auto current = FileManager::readFile(logFile())) bytes += *current;
    });
    if (bytes.empty()) return "(no log file)";
    const auto limit = static_cast<std::size_t>(maxBytes);
    std::string_view kept = bytes;
    if (kept.size() > limit) kept = kept.substr(kept.size() - limit);
    if (kept.size() == limit) {
        if (const auto lf = kept.find('\n'); lf != std::string_view::npos) kept = kept.substr(lf + 1);
    }
    return TextRepair::decodingUTF8(kept);
}

}  // namespace DiagnosticLog
