/*
 * Runs a command-line tool on a serial queue and reads from its output whether a backup is
 * running; the completion is called on the main queue. Two detached threads, one draining the pipe
 * and one reaping the process, share a box under its mutex and signal a semaphore each. They
 * co-own what they touch, so runTool can return at a timeout while they go on. No output, or
 * output without a deciding line, reads as unknown.
 */
#include "Quillmoor/SleepPower/EjectOnSleep/TimeMachineStatusProbe.h"

#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/TextRepair.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string timeMachineReadingName(TimeMachineReading reading) {
    switch (reading) {
    case TimeMachineReading::idle: return "idle";
    case TimeMachineReading::backingUp: return "backingUp";
    case TimeMachineReading::unknown: return "unknown";
    }
    return "unknown";
}

TimeMachineStatusProbe::TimeMachineStatusProbe(std::string executable, std::vector<std::string> arguments, double timeout)
    : queue(Dispatch::Queue::serial(queueLabel)), executable(std::move(executable)), arguments(std::move(arguments)),
      timeout(timeout) {}

void TimeMachineStatusProbe::read(std::function<void(TimeMachineReading)> completion) {
    // Captures copies of the settings instead of the probe, so the queued work never touches its
    // members.
    queue.async([executable = executable, arguments = arguments, timeout = timeout, completion = std::move(completion)] {
        const auto output = runTool(executable, arguments, timeout);
        const TimeMachineReading reading = output ? parse(*output) : TimeMachineReading::unknown;
        Dispatch::Queue::main().async([completion, reading] {
            if (completion) completion(reading);
        });
    });
}

namespace {

// What the pipe's reader and the waiter hand over.
struct OutputBox {
    std::mutex mutex;
    std::string data;
    int status = -1;
};

}  // namespace

std::optional<std::string> TimeMachineStatusProbe::runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                                           double timeout) {
    const auto physical = Tools::executable(executable);
    if (!physical) return std::nullopt;

    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the duplicate made on
    // standard output does not carry the flag, so the tool keeps that one.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string argv0 = executable;
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{argv0.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, physical->c_str(), &actions, nullptr, argv.data(), envp);
    // From here the parent's write end has to go: while it is open, the reader never sees end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }

    auto box = std::make_shared<OutputBox>();
    auto exited = std::make_shared<Dispatch::Semaphore>(0);
    auto read = std::make_shared<Dispatch::Semaphore>(0);
    // Drained on a thread of its own, so a tool that prints much never blocks on a full pipe.
    std::thread([fd = fds[0], box, read] {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(box->mutex);
            // Past outputLimit the reader goes on reading but stores nothing more, so the tool can
            // finish writing.
            const std::size_t room = outputLimit - std::min(outputLimit, box->data.size());
            box->data.append(chunk, std::min(room, static_cast<std::size_t>(n)));
        }
        ::close(fd);
        read->signal();
    }).detach();
    // Reaps the tool whenever it ends, also after the probe gave up on it.
    std::thread([pid, box, exited] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(box->mutex);
            // A tool ended by a signal gets 128 plus the signal's number, 143 for SIGTERM (15), so
            // its output is refused below like that of any nonzero exit.
            box->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        exited->signal();
    }).detach();

    if (!exited->wait(timeout)) {
        ::kill(pid, SIGTERM);
        return std::nullopt;
    }
    // The tool's exit does not mean the pipe is drained, and a child that inherited the write end
    // can hold it open, so this wait is bounded too.
    if (!read->wait(readGrace)) return std::nullopt;
    std::lock_guard lock(box->mutex);
    if (box->status != 0) return std::nullopt;
    return TextRepair::decodingUTF8(box->data);
}

namespace {

// One code point of UTF-8 at `i`, advancing `i`; a stray byte is itself.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes. A continuation byte
    // or an invalid lead gives 0 and is taken alone, as is a sequence cut short by the end of the
    // text.
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || i + length > s.size()) {
        ++i;
        return b;
    }
    // Keeps the lead byte's payload bits: for 3 bytes the mask is 0x0F, and E2 80 A8 becomes
    // 0x2028, a line break.
    char32_t c = b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the bytes after it are decoded afresh.
            ++i;
            return b;
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += length;
    return c;
}

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The first line that matches exactly once its white space is gone decides: "  Running = 1;"
// squeezes to "Running=1;" and means backing up, while "Running = 1; x" decides nothing and the
// scan goes on.
TimeMachineReading TimeMachineStatusProbe::parse(const std::string& output) {
    std::string squeezed;  // the current line without its white space
    bool lineHasText = false;
    auto decide = [&]() -> std::optional<TimeMachineReading> {
        std::optional<TimeMachineReading> reading;
        if (lineHasText) {
            if (squeezed == "Running=1;") reading = TimeMachineReading::backingUp;
            else if (squeezed == "Running=0;") reading = TimeMachineReading::idle;
        }
        squeezed.clear();
        lineHasText = false;
        return reading;
    };
    for (std::size_t i = 0; i < output.size();) {
        const std::size_t start = i;
        const char32_t c = nextCodePoint(output, i);
        if (isLineBreak(c)) {
            if (auto reading = decide()) return *reading;
            continue;
        }
        lineHasText = true;
        // A line far longer than the one sought can never match.
        if (!isWhiteSpace(c) && squeezed.size() <= 16) squeezed.append(output, start, i - start);
    }
    // The last line may end without a line break, so it is judged here.
    if (auto reading = decide()) return *reading;
    return TimeMachineReading::unknown;
}
