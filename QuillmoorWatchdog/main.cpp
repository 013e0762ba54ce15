/*
 * Runs the watchdog on the live environment and exits the process with the status it returns.
 */
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Sim/SimulatedClock.h"
#include "QuillmoorWatchdog/Watchdog.h"

#include <cstdlib>

int main(int, char** argv) {
    CodeSigning::enforceHardenedRuntime(argv);
    Sim::installSimulatedClock();
    std::exit(QuillmoorWatchdog::run(QuillmoorWatchdog::Environment::live()));
}
