#pragma once

// The application's own defence against a lid-sleep flag left set: the
// previous-run check on the pid file, the one-shot clear on a fresh
// connection, and the crash and termination signal handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace Preferences {
class Defaults;
}

enum class LaunchRecoveryOutcome { clean, recoveredUncleanExit, anotherInstanceRunning };
const char* launchRecoveryOutcomeName(LaunchRecoveryOutcome outcome);

void registerLaunchDefaults(Preferences::Defaults& defaults);
LaunchRecoveryOutcome checkPreviousRun();
// Opens its own root-domain user client, clears the flag once and closes it.
bool clearKernelFlagOnFreshConnection();
// Once per process. `onQuit` runs on the main queue after SIGTERM or SIGINT.
void installTerminationSignalHandlers(std::function<void()> onQuit);
// What the crash handler needs to log the crash and, when the quit sequence
// had already removed the pid file, to put it back so the watchdog counts
// the exit as unclean. Called right after the pid file is written.
void prepareCrashRecord(std::int32_t pid, std::string_view executablePath);
// True when agent screen access was turned off now.
bool consumeSignalEndedSessionMarker(Preferences::Defaults& defaults);

// The signal handlers themselves (signal context only).
void crashSignalHandler(int signal);
void alarmSignalHandler(int signal);
void terminationSignalHandler(int signal);
