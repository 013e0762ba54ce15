#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QtGlobal>

#include "quillmoor-module/ModuleTool.h"

int main(int argc, char** argv) {
    // Standard error carries the tool's own failures only, never Qt's notes.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string cwd;
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    int status = moduleToolMain(arguments, cwd, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
