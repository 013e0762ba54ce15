#include "Platform/Sim/SimulatedClock.h"
#include "QuillmoorHelper/HelperDaemon.h"

int main() {
    Sim::installSimulatedClock();
    return QuillmoorHelper::main();
}
