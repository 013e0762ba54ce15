/*
 * Writes a minimal .app folder, with an Info.plist and usually a placeholder program, and returns
 * its path.
 */
#pragma once

// A small application bundle on disk for launch-services and login-item tests.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SimTest {

// An application bundle with an executable and the URL types given.
inline std::filesystem::path makeBundle(const std::filesystem::path& dir, const std::string& name, const std::string& identifier,
                                 const std::vector<std::string>& schemes, const std::string& executable = "") {
    const auto bundle = dir / (name + ".app");
    const std::string exe = executable.empty() ? name : executable;
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    // Schemes go in unescaped: "a" and "b" give <string>a</string><string>b</string>, so they must
    // hold no XML markup characters.
    std::string types;
    for (const auto& s : schemes) types += "<string>" + s + "</string>";
    // The stream is a temporary, so the plist is flushed and closed when this statement ends,
    // before a caller can read it.
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << "<key>CFBundleExecutable</key><string>" << exe << "</string>"
        << "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array>" << types
        << "</array></dict></array></dict></plist>\n";
    // An executable name with a slash is written to the plist only; no program file is created for
    // it.
    if (exe.find('/') == std::string::npos) {
        const auto program = bundle / "Contents/MacOS" / exe;
        std::ofstream(program) << "\n";
        ::chmod(program.c_str(), 0755);
    }
    return bundle;
}

}  // namespace SimTest
