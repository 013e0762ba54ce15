/*
 * Runs the status tool off the main thread and boils its output down to idle, backing up or
 * unknown. `read` queues a job that calls `runTool`, hands the text to `parse`, and sends the
 * result to the main queue. Since the queue is serial, a second reading starts only after the
 * first has finished or timed out. Parsing goes code point by code point, so that Unicode spaces
 * and line breaks are recognised and not just the ASCII ones.
 */
#include "Quillmoor/Modules/SleepPower/EjectOnSleep/TimeMachineStatusProbe.h"

#include "Platform/Foundation/Process.h"
#include "QuillmoorCore/TextRepair.h"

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
    // The job copies what it needs instead of capturing `this`, so it does not touch the probe's
    // members after the probe is gone.
    queue.async([executable = executable, arguments = arguments, timeout = timeout, completion = std::move(completion)] {
        const auto output = runTool(executable, arguments, timeout);
        const TimeMachineReading reading = output ? parse(*output) : TimeMachineReading::unknown;
        Dispatch::Queue::main().async([completion, reading] {
            if (completion) completion(reading);
        });
    });
}

std::optional<std::string> TimeMachineStatusProbe::runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                                           double timeout) {
    // Given up at the deadline; the tool is asked to terminate (and killed
    // a second later should it ignore that).
    const auto run = Foundation::runTool(executable, arguments,
                                         {.timeout = timeout, .waitsAfterTimeout = false, .outputGrace = readGrace, .outputLimit = outputLimit});
    // Text from a failed or cut-off run is dropped even if it holds a matching line, because it
    // could report a state that the tool never finished stating.
    if (run.launchError || run.timedOut || !run.outputComplete || run.exitStatus != 0) return std::nullopt;
    return TextRepair::decodingUTF8(run.output);
}

namespace {

// One code point of UTF-8 at `i`, advancing `i`; a stray byte is itself.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // ASCII, a stray continuation byte and a sequence cut off by the end of the text all advance
    // by one byte, so the caller's loop always moves on.
    if (length <= 1 || i + length > s.size()) {
        ++i;
        return b;
    }
    // Keeps the payload bits of the lead byte. For C2 A0 the length is 2 and the mask 1F, giving
    // 2; the next byte makes it (2 << 6) | 20 hex = A0, the no-break space.
    char32_t c = b & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is used up, so the byte that broke the sequence is read afresh
            // and may itself be a line break.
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

TimeMachineReading TimeMachineStatusProbe::parse(const std::string& output) {
    std::string squeezed;  // the current line without its white space
    bool lineHasText = false;
    // Judges the line gathered so far and resets for the next one. "    Running = 1;" has become
    // "Running=1;" and matches; "Running = yes;" matches neither form, so the search goes on.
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
    // The last line may end without a line break, and the loop would then have left it unjudged.
    if (auto reading = decide()) return *reading;
    return TimeMachineReading::unknown;
}
