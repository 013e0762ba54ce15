// A stand-in application for the watchdog's end-to-end tests: writes its
// pid file as the application does at launch, then runs until killed.

#include "QuillmoorCore/PidFile.h"

#include <filesystem>
#include <unistd.h>

int main() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!PidFile::write(::getpid(), exe.string())) return 1;
    for (;;) ::pause();
}
