/*
 * Keeps the application bundles known to the simulated Mac as a list in its shared state, and
 * starts the right one for a URL or a bundle identifier. A bundle enters through
 * registerApplication, which turns its Info.plist into a record; the open functions later search
 * those records from newest to oldest, so list order decides which handler wins. Lookups work on a
 * snapshot, while registering and tracing run inside a transaction. urlScheme vets both incoming
 * URLs and the schemes a bundle declares, so the two sides meet in the same lower-case form.
 */
#include "Platform/LaunchServices/LaunchServices.h"

#include "Platform/FileManager/FileManager.h"
#include "Platform/FileManager/PropertyListText.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/SimState.h"
#include "Platform/SystemSettings/SystemSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace LaunchServices {

namespace {

using Json = Sim::Json;
// Registration, writes and lookups all use this key; changing it would leave the applications
// already recorded out of reach.
constexpr const char* sectionName = "launchservices";

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

Json toJson(const Application& a) {
    return {{"bundleIdentifier", a.bundleIdentifier}, {"bundlePath", a.bundlePath.string()},
            {"executable", a.executable.string()}, {"urlSchemes", a.urlSchemes}};
}

// Reads the same four keys toJson writes; a missing one becomes empty. registerApplication
// compares the result with a fresh Application, so a field added to one function must be added to
// the other.
Application fromJson(const Json& j) {
    Application a;
    a.bundleIdentifier = j.value("bundleIdentifier", "");
    a.bundlePath = j.value("bundlePath", "");
    a.executable = j.value("executable", "");
    a.urlSchemes = j.value("urlSchemes", std::vector<std::string>{});
    return a;
}

// Returns a reference into the state, so assigning through it within a transaction replaces the
// stored list.
Json& applications(Sim::MachineState& state) {
    return Sim::arrayAt(state.objectSection(sectionName), "applications");
}

void ensureRegistered() {
    // A function-local static is built once, on the first call, even with several threads, so
    // callers may repeat this call freely.
    static const Sim::SectionRegistration registration(sectionName, {
        nullptr,
        nullptr,  // what the Mac knows of its applications survives a restart
        [](const Json& section) {
            std::vector<std::string> lines;
            if (!section.is_object() || !section.contains("applications")) return lines;
            for (const auto& j : section["applications"]) {
                const auto a = fromJson(j);
                // One line per scheme: an application that declares none adds nothing to the
                // status.
                for (const auto& scheme : a.urlSchemes) lines.push_back("url scheme " + scheme + ": " + a.bundlePath.string());
            }
            return lines;
        },
    });
}

// Starts `argv` in a session of its own, detached from the caller and its
// terminal, as the Mac starts applications. The new pid, or nothing.
std::optional<int32_t> spawnApplication(const std::vector<std::string>& argv) {
    // argv must hold at least the executable, because argv[0] is also what the process is adopted
    // under.
    const auto pid = Launchd::spawnDetached(argv, Launchd::userEnvironment());
    if (!pid) return std::nullopt;
    // Known to the machine, so that shutting it down stops the application.
    if (!Launchd::adoptApplication(*pid, argv[0])) return std::nullopt;
    return pid;
}

}  // namespace

void registerWithSimulatedMac() { ensureRegistered(); }

std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key) {
    const auto path = bundle / "Contents/Info.plist";
    // The file is read on every call and only the parsing goes through the kept results, so a
    // bundle whose Info.plist has gone yields nothing even if it was parsed before.
    auto text = FileManager::readFile(path);
    if (!text) return std::nullopt;
    // A bundle's own keys are asked for again and again. Kept for the
    // process, exit included: threads may still ask then.
    static auto& kept = *new FileManager::KeptParses<std::optional<std::map<std::string, std::string>>>(16);
    const auto strings = kept.get(path, std::move(*text), FileManager::plistStrings);
    if (!strings) return std::nullopt;
    const auto it = strings->find(key);
    if (it == strings->end()) return std::nullopt;
    return it->second;
}

std::optional<Application> readApplication(const std::filesystem::path& bundle) {
    std::error_code ec;
    // The extension is compared exactly, so "X.APP" is refused. The error code overload makes an
    // unreadable path count as no directory instead of throwing.
    if (bundle.extension() != ".app" || !std::filesystem::is_directory(bundle, ec)) return std::nullopt;
    auto text = FileManager::readFile(bundle / "Contents/Info.plist");
    // Anything above 1 MiB (1,048,576 bytes) is turned away before it is parsed.
    if (!text || text->size() > (1u << 20)) return std::nullopt;
    const auto tree = FileManager::plistDictionary(*text);
    if (!tree) return std::nullopt;
    // The nodes fetched below are borrowed from tree, so none is freed here and tree must outlive
    // their use.
    plist_t root = tree.get();
    Application a;
    a.bundleIdentifier = FileManager::plistString(root, "CFBundleIdentifier").value_or("");
    const auto executable = FileManager::plistString(root, "CFBundleExecutable");
    a.bundlePath = std::filesystem::absolute(bundle, ec).lexically_normal();
    if (!a.bundlePath.empty() && a.bundlePath.filename().empty()) a.bundlePath = a.bundlePath.parent_path();
    plist_t types = plist_dict_get_item(root, "CFBundleURLTypes");
    // Missing or malformed URL types do not disqualify the bundle; it is then an application
    // without schemes, which can still be opened by identifier.
    if (types && plist_get_node_type(types) == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(types); ++i) {
            plist_t type = plist_array_get_item(types, i);
            if (plist_get_node_type(type) != PLIST_DICT) continue;
            plist_t schemes = plist_dict_get_item(type, "CFBundleURLSchemes");
            if (!schemes || plist_get_node_type(schemes) != PLIST_ARRAY) continue;
            for (uint32_t k = 0; k < plist_array_get_size(schemes); ++k) {
                // The added colon lets urlScheme judge a bare name. "Foo" gives "foo" and is kept;
                // "a:b" gives only "a", which differs from "a:b", and is dropped.
                auto scheme = FileManager::plistString(plist_array_get_item(schemes, k));
                // A declared scheme must itself be a scheme.
                if (scheme && urlScheme(*scheme + ":") == lower(*scheme)) a.urlSchemes.push_back(lower(*scheme));
            }
        }
    }
    // The executable is a plain name inside Contents/MacOS.
    if (executable && !executable->empty() && executable->find('/') == std::string::npos && *executable != "." &&
        *executable != "..") {
        a.executable = a.bundlePath / "Contents/MacOS" / *executable;
        if (!a.bundleIdentifier.empty() && ::access(a.executable.c_str(), X_OK) == 0) return a;
    }
    return std::nullopt;
}

bool registerApplication(const std::filesystem::path& bundle) {
    ensureRegistered();
    // The bundle is read before the transaction starts, so a bad one never touches the state.
    auto app = readApplication(bundle);
    if (!app) return false;
    return Sim::transact([&](Sim::Transaction& t) {
        Json& list = applications(t.state);
        Json kept = Json::array();
        bool known = false;
        for (const auto& j : list) {
            if (j.value("bundlePath", "") == app->bundlePath.string()) {
                // The old record for this path is left out here and the new one appended below,
                // which makes it the newest. With [A, B], registering A again gives [B, A]; if A's
                // record is unchanged, known stays true and no call is traced.
                known = fromJson(j) == *app;
                continue;
            }
            kept.push_back(j);
        }
        kept.push_back(toJson(*app));
        list = kept;
        if (!known) t.traceCall("LSRegisterURL", app->bundlePath.string(), "registered");
    });
}

std::optional<Application> applicationForURLScheme(std::string_view scheme) {
    ensureRegistered();
    const std::string wanted = lower(scheme);
    auto state = Sim::snapshot();
    if (!state) return std::nullopt;
    const Json* list = state->listIn(sectionName, "applications");
    if (!list) return std::nullopt;
    for (auto j = list->rbegin(); j != list->rend(); ++j) {
        auto a = fromJson(*j);
        if (std::find(a.urlSchemes.begin(), a.urlSchemes.end(), wanted) == a.urlSchemes.end()) continue;
        // A record whose executable is gone is passed over but not removed, so an older handler of
        // the same scheme can take its place.
        if (::access(a.executable.c_str(), X_OK) == 0) return a;
    }
    return std::nullopt;
}

std::optional<std::string> urlScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    // The whole text is checked, not just the scheme: a line feed after the colon also rejects it.
    // Spaces and bytes from 0x80 up pass.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Starts at 1 because the first character is already known to be a letter. "X-Foo+1:go" has
    // its colon at 7 and gives "x-foo+1"; "a/b:c" fails at the slash.
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return lower(text.substr(0, colon));
}

OpenOutcome openURL(const std::string& url) {
    OpenOutcome outcome;
    const auto scheme = urlScheme(url);
    if (!scheme) {
        outcome.result = OpenOutcome::Result::notAURL;
        return outcome;
    }
    // System Settings is part of the Mac: no bundle of ours registers it.
    if (*scheme == SystemSettings::urlScheme) {
        outcome.application = Application{SystemSettings::bundleIdentifier, SystemSettings::applicationPath, {}, {SystemSettings::urlScheme}};
        outcome.result = SystemSettings::openURL(url) == SystemSettings::OpenResult::opened ? OpenOutcome::Result::opened
                                                                                            : OpenOutcome::Result::launchFailed;
        // The pid comes from whatever System Settings shows now, whether or not the open
        // succeeded; with nothing shown it stays 0.
        if (const auto now = SystemSettings::shown()) outcome.pid = now->pid;
        return outcome;
    }
    outcome.application = applicationForURLScheme(*scheme);
    if (!outcome.application) {
        outcome.result = OpenOutcome::Result::noApplication;
        return outcome;
    }
    // The handler's own program delivers the URL to its running instance,
    // or launches with it queued: one path for every way a URL arrives.
    const auto pid = spawnApplication({outcome.application->executable.string(), "--open-url", url});
    // Traced after the launch so that the entry can carry the pid, and traced for a failed launch
    // too.
    Sim::transact([&](Sim::Transaction& t) {
        t.traceCall("open", url, pid ? outcome.application->bundlePath.filename().string() + " pid " + std::to_string(*pid) : "launch failed");
    });
    if (!pid) {
        // The application stays set on failure, since openURLMain prints its bundle path in this
        // case.
        outcome.result = OpenOutcome::Result::launchFailed;
        return outcome;
    }
    outcome.pid = *pid;
    outcome.result = OpenOutcome::Result::opened;
    return outcome;
}

OpenOutcome openApplication(const std::string& bundleIdentifier) {
    ensureRegistered();
    OpenOutcome outcome;
    // Set up front for the early returns, as a fresh OpenOutcome starts as launchFailed.
    outcome.result = OpenOutcome::Result::noApplication;
    auto state = Sim::snapshot();
    if (!state) return outcome;
    const Json* list = state->listIn(sectionName, "applications");
    if (!list) return outcome;
    for (auto j = list->rbegin(); j != list->rend() && !outcome.application; ++j) {
        auto a = fromJson(*j);
        // Unlike schemes, identifiers are compared with case. The loop ends at the first match,
        // the newest usable record.
        if (a.bundleIdentifier == bundleIdentifier && ::access(a.executable.c_str(), X_OK) == 0) outcome.application = a;
    }
    if (!outcome.application) return outcome;
    const auto pid = spawnApplication({outcome.application->executable.string()});
    Sim::transact([&](Sim::Transaction& t) {
        t.traceCall("open", outcome.application->bundlePath.string(), pid ? "pid " + std::to_string(*pid) : "launch failed");
    });
    outcome.result = pid ? OpenOutcome::Result::opened : OpenOutcome::Result::launchFailed;
    outcome.pid = pid.value_or(0);
    return outcome;
}

}  // namespace LaunchServices

namespace Tools {

// `open URL`: hands the URL to the application registered for its scheme.
int openURLMain(const std::vector<std::string>& a) {
    // at() throws on an empty argument list, so a[0] is known to exist in the messages below.
    const auto outcome = LaunchServices::openURL(a.at(0));
    using R = LaunchServices::OpenOutcome::Result;
    switch (outcome.result) {
        case R::opened: return 0;
        case R::notAURL: std::fprintf(stderr, "The file %s does not exist.\n", a[0].c_str()); return 1;
        case R::noApplication:
            std::fprintf(stderr, "No application knows how to open URL %s.\n", a[0].c_str());
            return 1;
        case R::launchFailed:
            std::fprintf(stderr, "The application %s cannot be opened.\n", outcome.application->bundlePath.c_str());
            return 1;
    }
    // Reached only by a value outside the enumerators, which counts as failure.
    return 1;
}

}  // namespace Tools
