// Started by the core tests as a real process:
//   log <count> <tag> <width>  writes <count> diagnostics lines "<tag> <i> xxx…"
//   sleep                      waits until killed
//   app                        as the application starts: not dumpable, its
//                              pid file written; then waits until killed
//   identity                   prints "<identifier> <team>" of its own signature, or "none"
#include "Platform/CodeSigning/CodeSigning.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorCore/PidFile.h"
#include "QuillmoorCore/PrivilegedHelper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "log") == 0 && argc >= 5) {
        const long count = std::atol(argv[2]);
        const std::string padding(static_cast<std::size_t>(std::atol(argv[4])), 'x');
        for (long i = 0; i < count; ++i) DiagnosticLog::log(std::string(argv[3]) + " " + std::to_string(i) + " " + padding);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "sleep") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (argc >= 2 && std::strcmp(argv[1], "app") == 0) {
        CodeSigning::enforceHardenedRuntime(argv);
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0 || !PidFile::writeOwn(std::string(self, static_cast<std::size_t>(n)))) return 1;
        std::puts("ready");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (argc >= 2 && std::strcmp(argv[1], "identity") == 0) {
        const auto identity = PrivilegedHelper::ownSigningIdentity();
        if (identity) std::printf("%s %s\n", identity->identifier.c_str(), identity->teamID.c_str());
        else std::puts("none");
        return 0;
    }
    return 2;
}
