#pragma once

// Whether Time Machine is backing up, read from `tmutil status` so that Eject
// on Sleep never pulls a drive from under a running backup. The tool runs on
// a serial queue of the probe's own with a time-out; every failure reads as
// `unknown`, which the module takes as a reason not to eject.

#include "Platform/Dispatch/Dispatch.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class TimeMachineReading { idle, backingUp, unknown };
std::string timeMachineReadingName(TimeMachineReading reading);

class TimeMachineProbing {
public:
    virtual ~TimeMachineProbing() = default;
    // Starts one reading; the completion runs exactly once, later, on the main queue.
    virtual void read(std::function<void(TimeMachineReading)> completion) = 0;
};

class TimeMachineStatusProbe final : public TimeMachineProbing {
public:
    static constexpr const char* queueLabel = "Quillmoor.ejectOnSleep.tmutil";
    // Kept of a tool that prints more; the rest is drained and dropped.
    static constexpr std::size_t outputLimit = 4 * 1024 * 1024;
    static constexpr double readGrace = 1.0;

    // `executable` is the tool's logical path on the Mac ("/usr/bin/tmutil").
    TimeMachineStatusProbe(std::string executable, std::vector<std::string> arguments, double timeout);

    void read(std::function<void(TimeMachineReading)> completion) override;

    // The tool's standard output, or none when it could not start, ran past
    // `timeout`, was not read within a second of its exit, or exited non-zero.
    // Blocks the calling thread for at most `timeout` + 1 s.
    static std::optional<std::string> runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                              double timeout);
    // The first line that reads "Running=1;" or "Running=0;" once every white
    // space is removed decides; none gives `unknown`.
    static TimeMachineReading parse(const std::string& output);

    const Dispatch::Queue queue;
    const std::string executable;
    const std::vector<std::string> arguments;
    const double timeout;
};
