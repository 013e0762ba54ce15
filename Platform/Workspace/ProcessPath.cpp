#include "Platform/Workspace/ProcessPath.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Tools/Tools.h"
#include "Platform/Workspace/RunningApplications.h"

#include <filesystem>

namespace Workspace {

namespace {

// `path` below `folder`, as "/rest"; none when it is not inside.
std::optional<std::string> under(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    const auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    const auto relative = path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return "/" + relative.generic_string();
}

}  // namespace

std::optional<std::string> processPath(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto physical = Foundation::executablePath(pid);
    if (!physical) {
        // No process: an application the Mac runs on its own.
        const auto app = runningApplication(pid);
        if (!app || !app->bundleURL) return std::nullopt;
        const std::filesystem::path bundle(*app->bundleURL);
        return (bundle / "Contents/MacOS" / bundle.stem()).generic_string();
    }
    // The tools are linked into the Mac's root from the build; the link is
    // resolved by the time the process runs.
    if (under(*physical, Tools::builtToolsDirectory()))
        if (auto tool = Tools::toolPath(physical->filename().string())) return tool;
    if (auto inside = under(*physical, FileManager::systemPath("/"))) return inside;
    return physical->string();
}

}  // namespace Workspace
