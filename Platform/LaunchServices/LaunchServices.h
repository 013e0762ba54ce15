#pragma once

// Launch services of the simulated Mac: which application bundle handles a
// URL scheme, and opening a URL with it.
//
// An application is known to the Mac once it has run from its bundle (or
// was registered, as installing does): the bundle's Info.plist names its
// identifier, executable and URL schemes (CFBundleURLTypes). Opening a URL
// starts the handler's executable with `--open-url URL`; that program hands
// the URL to its running instance or becomes the instance with the URL
// queued. The /usr/bin/open tool of the simulated Mac opens URLs this way.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LaunchServices {

struct Application {
    std::string bundleIdentifier;
    std::filesystem::path bundlePath;
    std::filesystem::path executable;     // absolute, inside the bundle
    std::vector<std::string> urlSchemes;  // lower case
    bool operator==(const Application&) const = default;
};

// What the bundle's Info.plist declares; nothing when it is no application
// bundle with an executable.
std::optional<Application> readApplication(const std::filesystem::path& bundle);

// One string of the bundle's Info.plist; nothing when the bundle has no
// information dictionary or the value is missing or not a string.
std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key);

// Records the bundle in the simulated Mac. False when it is no application
// bundle or the machine cannot be reached.
[[nodiscard]] bool registerApplication(const std::filesystem::path& bundle);

// The application that opens URLs of `scheme` (compared ignoring case): the
// one registered last whose executable is still there.
std::optional<Application> applicationForURLScheme(std::string_view scheme);

// The lower-cased scheme of an absolute URL ("quillmoor" of "QUILLMOOR://arm");
// nothing when the text is no URL (a path, a bare word, a line break in it).
std::optional<std::string> urlScheme(std::string_view text);

struct OpenOutcome {
    enum class Result { opened, notAURL, noApplication, launchFailed };
    Result result = Result::launchFailed;
    std::optional<Application> application;
    int32_t pid = 0;  // the handler process started for the URL
};

// Makes the registrations part of `quillmoor-sim status`.
void registerWithSimulatedMac();

// Opens the URL with the application registered for its scheme.
OpenOutcome openURL(const std::string& url);

// Opens the application with this bundle identifier (registered last, still
// there), without a URL.
OpenOutcome openApplication(const std::string& bundleIdentifier);

}  // namespace LaunchServices
