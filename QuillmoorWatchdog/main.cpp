#include "Platform/Sim/SimulatedClock.h"
#include "QuillmoorWatchdog/Watchdog.h"

#include <cstdlib>

int main() {
    Sim::installSimulatedClock();
    std::exit(QuillmoorWatchdog::run(QuillmoorWatchdog::Environment::live()));
}
