// Put into a program with LD_PRELOAD: appends the pid of every process it
// is loaded into to the file named by QUILLMOOR_INJECTED_LOG.

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

__attribute__((constructor)) static void injected() {
    const char* log = std::getenv("QUILLMOOR_INJECTED_LOG");
    if (!log) return;
    if (std::FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
}
