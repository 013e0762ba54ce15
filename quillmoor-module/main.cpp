/*
 * Hands the process arguments and the current directory to moduleToolMain and ends with its
 * status.
 */
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "quillmoor-module/ModuleTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string cwd;
    // getcwd allocates this buffer, so it is freed here; on failure cwd stays empty.
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    int status = moduleToolMain(arguments, cwd, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
