#include "QuillmoorCore/AppSupport.h"

#include "Platform/FileManager/FileManager.h"

#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace AppSupport {

namespace {
std::mutex mutex;
std::shared_ptr<const std::filesystem::path>& resolved() {
    static auto* path = new std::shared_ptr<const std::filesystem::path>();  // kept through exit
    return *path;
}
}  // namespace

const std::filesystem::path& directory() {
    std::lock_guard<std::mutex> guard(mutex);
    auto& slot = resolved();
    if (!slot) {
        auto path = std::make_shared<const std::filesystem::path>(FileManager::userApplicationSupportDirectory() / "Quillmoor");
        std::error_code ec;
        std::filesystem::create_directories(*path, ec);
        protectDirectory(*path);
        slot = std::move(path);
    }
    return *slot;
}

void protectDirectory(const std::filesystem::path& path) { ::chmod(path.c_str(), 0700); }
void protectFile(const std::filesystem::path& path) { ::chmod(path.c_str(), 0600); }

void resetForTesting() {
    std::lock_guard<std::mutex> guard(mutex);
    // The old path stays alive for callers still holding a reference to it.
    static std::vector<std::shared_ptr<const std::filesystem::path>> retired;
    if (resolved()) retired.push_back(std::move(resolved()));
    resolved().reset();
}

}  // namespace AppSupport
