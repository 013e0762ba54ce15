#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Sim/SimulatedClock.h"
#include "QuillmoorHelper/HelperDaemon.h"

int main(int, char** argv) {
    CodeSigning::enforceHardenedRuntime(argv);
    Sim::installSimulatedClock();
    return QuillmoorHelper::main();
}
