#include "Platform/Network/HttpsTransport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Foundation/ProcessInfo.h"

namespace HttpsTransport {

namespace {

namespace fs = std::filesystem;

constexpr const char* fileName = "quillmoor-https.so";
constexpr const char* identifier = QUILLMOOR_BUNDLE_ID ".https";

// Contents/Frameworks of the bundle whose program runs; the build's bundle
// for a program outside any.
fs::path libraryPath() {
    if (const auto executable = Foundation::executablePath()) {
        for (fs::path folder = executable->parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
            if (folder.filename() == "Contents" && folder.parent_path().extension() == ".app")
                return folder / "Frameworks" / fileName;
        }
    }
    return fs::path(QUILLMOOR_BUILD_BUNDLE_DIR) / "Contents/Frameworks" / fileName;
}

struct Loaded {
    Library* library = nullptr;
    std::string error;
};

Loaded load() {
    const fs::path path = libraryPath();
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {nullptr, path.string() + " is missing"};
    // Checked and loaded from the same open file, so that what is loaded is
    // what was checked.
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, path.string() + " cannot be read"};
    const auto record = CodeSigning::recordOfOpenFile(fd, resolved);
    if (!record || record->identifier != identifier) {
        ::close(fd);
        return {nullptr, path.string() + " does not carry this build's seal"};
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    // Kept loaded: Qt's objects made in it live until the process exits.
    const auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, entryName)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        return {nullptr, path.string() + " cannot be loaded: " + (why ? why : "it has no transport")};
    }
    return {entry(), ""};
}

}  // namespace

std::shared_ptr<Transfer> start(const Exchange& exchange, Handlers handlers, std::string* error) {
    // Loaded on the main thread at the first transfer (tried again at the
    // next while it cannot be) and kept for the process.
    static Loaded* loaded = new Loaded();
    if (!loaded->library) *loaded = load();
    if (!loaded->library) {
        if (error) *error = "the HTTPS library: " + loaded->error;
        return nullptr;
    }
    return loaded->library->start(exchange, std::move(handlers));
}

}  // namespace HttpsTransport
