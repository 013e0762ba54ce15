#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "QuillmoorModuleKit/Icon/ModuleIcon.h"

// The quillmoor-module command line: new, check, preview, status (log), help.
// Exit statuses: 0 done, 1 errors, 2 usage or missing module, 3 warnings only.

extern const char* const moduleToolUsage;

struct ModuleTool {
    std::string kitFolder;
    std::string modulesFolder;
    bool json = false;
    std::ostream& out;
    std::ostream& err;

    // Writes the message and a line feed to standard error; returns the status to end with.
    int fail(const std::string& message, int status = 2);
    void print(const std::string& text) { out << text << '\n'; }

    // The module folder of a valid id that exists, or the status to end with.
    struct Folder {
        std::string path;
        int status = 0;
    };
    Folder existingModule(const std::string& id);

    int newModule(const std::string& id);
    int check(const std::optional<std::string>& id);
    int status(const std::string& id);
    int preview(const std::string& id);

    // The icons a module's icon must not resemble: the kit's reference
    // sprites, then every other module's icon.
    std::vector<ModuleIcon::Reference> referenceIcons(const std::string& excluding) const;
    std::vector<ModuleIcon::Reference> spriteIcons() const;
    std::vector<ModuleIcon::Reference> moduleIcons() const;
};

// Runs one command line (the arguments after the program name) in the given
// current directory and returns the exit status.
int moduleToolMain(const std::vector<std::string>& arguments, const std::string& currentDirectory, std::ostream& out,
                   std::ostream& err);

// "~" and "~user" at the start of a path.
std::string expandTilde(const std::string& path);
