// A stand-in application for the watchdog's end-to-end tests: writes its
// pid file as the application does at launch, then runs until killed. Like
// the signed application it is not dumpable, so the watchdog sees of it only
// what another process of the user may see.

#include "Platform/CodeSigning/CodeSigning.h"
#include "QuillmoorCore/PidFile.h"

#include <filesystem>
#include <unistd.h>

int main(int, char** argv) {
    CodeSigning::enforceHardenedRuntime(argv);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!PidFile::writeOwn(exe.string())) return 1;
    for (;;) ::pause();
}
