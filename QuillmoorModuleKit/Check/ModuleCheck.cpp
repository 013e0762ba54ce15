/*
 * Checks one module folder: reads the manifest and the icon under byte limits, collects what the
 * reads, the parsers and its own tests object to, and hands over the two parsed results only when
 * no finding is an error. The queries and the report are worked out from that list of findings on
 * each call, so there are no counters to keep in step. The status record is also turned into JSON
 * and back here, and decoding gives a complete record or none.
 */
#include "QuillmoorModuleKit/Check/ModuleCheck.h"

#include <algorithm>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "QuillmoorModuleKit/Text/UnicodeText.h"

using Severity = ModuleFinding::Severity;

std::vector<ModuleFinding> ModuleCheck::errors() const {
    std::vector<ModuleFinding> out;
    for (const auto& f : findings)
        if (f.severity == Severity::error) out.push_back(f);
    return out;
}

std::vector<ModuleFinding> ModuleCheck::warnings() const {
    std::vector<ModuleFinding> out;
    for (const auto& f : findings)
        if (f.severity == Severity::warning) out.push_back(f);
    return out;
}

bool ModuleCheck::hasErrors() const {
    return std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.severity == Severity::error; });
}

bool ModuleCheck::hasWarnings() const {
    return std::any_of(findings.begin(), findings.end(), [](const auto& f) { return f.severity == Severity::warning; });
}

// Warnings do not stand in the way. The two presence tests matter because a check can be free of
// errors and still hold no manifest or icon.
bool ModuleCheck::isLoadable() const { return manifest && icon && !hasErrors(); }

std::string ModuleCheck::report() const {
    std::string out;
    if (findings.empty()) {
        out = folder + ": ok";
    } else {
        auto e = errors(), w = warnings();
        // One error and two warnings in folder a give "a: 1 error, 2 warnings". Errors are listed
        // before warnings, whatever their order in findings.
        out = folder + ": " + std::to_string(e.size()) + (e.size() == 1 ? " error, " : " errors, ") +
              std::to_string(w.size()) + (w.size() == 1 ? " warning" : " warnings");
        for (const auto& f : e) out += "\nerror: " + f.description();
        for (const auto& f : w) out += "\nwarning: " + f.description();
    }
    if (icon) out += "\nicon: " + icon->stats();
    return out;
}

std::optional<std::string> ModuleCheck::fileProblem(const std::string& path, int64_t limit) {
    struct stat st {};
    // lstat looks at a link itself, so a link fails the regular-file test below. No result here
    // also covers a path that cannot be examined, such as a missing file, so it does not mean that
    // the file can be read.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::string("is not a regular file.");
    if (st.st_size > limit) return "is " + std::to_string(st.st_size) + " bytes; the limit is " + std::to_string(limit) + ".";
    return std::nullopt;
}

// The same problems, as found by the read itself, so a file that is swapped
// or grows after its attributes were read still cannot pass the limit.
static std::optional<std::string> readProblem(const SafeFile::Read& read, int64_t limit) {
    // None is returned for an unreadable file as well as for a good read, so callers must still
    // test for Status::ok.
    if (read.status == SafeFile::Read::Status::notRegular) return std::string("is not a regular file.");
    if (read.status == SafeFile::Read::Status::tooLarge)
        return "is " + std::to_string(read.size) + " bytes; the limit is " + std::to_string(limit) + ".";
    return std::nullopt;
}

ModuleCheck ModuleCheck::run(const std::string& folderPath, const std::vector<ModuleIcon::Reference>& others) {
    ModuleCheck check;
    std::string trimmed = folderPath;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    // "modules/render-watch//" gives "render-watch". The name is later compared with the
    // manifest's id, so a trailing slash left in place would make it empty and the two would
    // differ.
    check.folder = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    auto add = [&](const char* file, std::optional<std::string> path, std::string message) {
        check.findings.push_back(ModuleFinding{Severity::error, file, std::nullopt, std::move(path), std::move(message)});
    };

    std::optional<CustomModuleManifest> manifest;
    SafeFile::Read manifestRead = SafeFile::readBounded(trimmed + "/" + manifestFile, ModuleLimits::manifestBytes);
    // The specific problems come first; what is then left besides ok is reported as missing,
    // whatever the cause.
    if (auto problem = readProblem(manifestRead, ModuleLimits::manifestBytes)) {
        add(manifestFile, std::nullopt, *problem);
    } else if (manifestRead.status != SafeFile::Read::Status::ok) {
        add(manifestFile, std::nullopt, "is missing. Every module folder needs module.json (copy sdk/template/module.json).");
    } else {
        auto parsed = ManifestParser::parse(manifestRead.bytes);
        // Findings are kept even when parsing gives no manifest, since they explain why.
        for (auto& f : parsed.findings) check.findings.push_back(std::move(f));
        if (parsed.manifest) {
            manifest = std::move(parsed.manifest);
            // A mismatch is an error, so this manifest is withheld at the end although it parsed.
            if (manifest->id != check.folder)
                add(manifestFile, std::string("id"),
                    "is \"" + manifest->id + "\" but the folder is \"" + check.folder +
                        "\". They must match: rename the folder or the id.");
        }
    }

    // The icon is checked even after the manifest has failed, so one run reports the problems of
    // both files.
    std::optional<ModuleIcon> icon;
    SafeFile::Read iconRead = SafeFile::readBounded(trimmed + "/" + iconFile, ModuleLimits::iconBytes);
    if (auto problem = readProblem(iconRead, ModuleLimits::iconBytes)) {
        add(iconFile, std::nullopt, *problem);
    } else if (iconRead.status != SafeFile::Read::Status::ok || !QuillModuleText::isValidUtf8(iconRead.bytes)) {
        add(iconFile, std::nullopt,
            "is missing or not UTF-8 text. Draw the icon as 32 lines of 32 letters (see sdk/icon-style.md).");
    } else {
        auto parsed = ModuleIcon::parse(iconRead.bytes, iconFile);
        for (auto& f : parsed.findings) check.findings.push_back(std::move(f));
        if (parsed.icon) {
            auto style = parsed.icon->styleFindings(others, iconFile);
            // Must be worked out before the loop below moves the findings away. The style is
            // judged on the icon as parsed; only one without style errors is then put on the
            // baseline.
            bool styleError = std::any_of(style.begin(), style.end(), [](const auto& f) { return f.severity == Severity::error; });
            for (auto& f : style) check.findings.push_back(std::move(f));
            if (!styleError) icon = parsed.icon->onBaseline();
        }
    }

    // An error in either file withholds both results: a good icon beside a broken manifest is not
    // handed over.
    if (!check.hasErrors()) {
        check.manifest = std::move(manifest);
        check.icon = std::move(icon);
    }
    return check;
}

// MARK: - Status record

std::optional<ModuleStatus::State> ModuleStatus::stateFromRaw(std::string_view raw) {
    // The spellings must match those in rawValue(), or a state that was written could not be read
    // back.
    static const std::pair<const char*, State> table[] = {
        {"loaded", State::loaded},   {"on", State::on},           {"invalid", State::invalid},
        {"usingLastWorkingVersion", State::usingLastWorkingVersion}, {"stopped", State::stopped},
        {"disabled", State::disabled}};
    for (const auto& [name, state] : table)
        if (raw == name) return state;
    return std::nullopt;
}

std::string ModuleStatus::rawValue(State state) {
    switch (state) {
    case State::loaded: return "loaded";
    case State::on: return "on";
    case State::invalid: return "invalid";
    case State::usingLastWorkingVersion: return "usingLastWorkingVersion";
    case State::stopped: return "stopped";
    case State::disabled: return "disabled";
    }
    return {};
}

std::string ModuleStatus::encoded() const {
    nlohmann::json j = {{"state", rawValue(state)}, {"errors", errors},       {"warnings", warnings},
                        {"recent", recent},         {"checkedAt", checkedAt}};
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw, so
    // such text does not come back from decode() unchanged.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ModuleStatus> ModuleStatus::decode(std::string_view bytes) {
    // With exceptions turned off, malformed input yields a discarded value, which the next line
    // tests for.
    nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    // An empty array is accepted, but a missing key, a value that is no array or a single element
    // that is no string rejects the whole list.
    auto strings = [&](const char* key) -> std::optional<std::vector<std::string>> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_array()) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& item : *it) {
            if (!item.is_string()) return std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return out;
    };
    auto stateIt = j.find("state");
    auto checkedIt = j.find("checkedAt");
    if (stateIt == j.end() || !stateIt->is_string() || checkedIt == j.end() || !checkedIt->is_string())
        return std::nullopt;
    auto state = stateFromRaw(stateIt->get<std::string>());
    auto errors = strings("errors"), warnings = strings("warnings"), recent = strings("recent");
    if (!state || !errors || !warnings || !recent) return std::nullopt;
    // The values are matched to the fields by position. Three of them have the same type, so
    // reordering the fields in the struct would mix them up without a compile error.
    return ModuleStatus{*state, *errors, *warnings, *recent, checkedIt->get<std::string>()};
}
