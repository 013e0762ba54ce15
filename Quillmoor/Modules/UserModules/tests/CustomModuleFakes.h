/*
 * Supplies the module tests with a host whose session they can switch and with manifests parsed
 * from short JSON pieces. moduleJSON pastes the pieces into one text, manifestOf runs the parser
 * over it, and the result goes into an engine's setup. The fields armed and paused are the
 * session: the ending path reads them as they are at the time, clears the one it ends and adds the
 * reason to ended.
 */
#pragma once

// A module host whose self-arm controller only records, a switchable
// session, and manifests written as module.json text.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"

struct FakeModuleHost : RecordingModuleHost {
    bool armed = false;
    std::optional<ArmSessionMode> paused;
    std::vector<ArmEndReason> ended;

    bool isEnabled() const override { return armed; }
    std::optional<ArmSessionMode> suspendedDisplaySessionMode() const override { return paused; }
    SessionEndingPath sessionEndingPath(bool) override {
        SessionEndingPath path;
        path.isArmed = [this] { return armed; };
        path.isPaused = [this] { return paused.has_value(); };
        path.isEnding = [] { return false; };
        path.disarm = [this](const ArmEndReason& r) { ended.push_back(r); armed = false; return true; };
        path.endPaused = [this](const ArmEndReason& r) { ended.push_back(r); paused.reset(); return true; };
        path.isInCoreTransition = [] { return false; };
        // Deferred work runs at once, so an ending is complete when the call that asked for it
        // returns.
        path.later = [](std::function<void()> f) { f(); };
        path.log = [](const std::string&) {};
        return path;
    }

    // Whether the owner's keep-awake condition holds at the self-arm controller.
    bool holds(const std::string& owner) {
        // An owner that has registered no condition counts as not holding.
        auto condition = controller->arbiter().condition(SelfArmOwner{owner});
        return condition && condition->holds;
    }
};

// A parse error marks the test as failed but does not end it, and the caller goes on with an empty
// manifest if there is none.
inline CustomModuleManifest manifestOf(const std::string& json) {
    auto result = ManifestParser::parse(json);
    for (const auto& finding : result.findings)
        if (finding.severity == ModuleFinding::Severity::error) ADD_FAILURE() << finding.description();
    return result.manifest.value_or(CustomModuleManifest{});
}

// A module.json with these rules and values (JSON text of the two members).
inline std::string moduleJSON(const std::string& id, const std::string& rules,
                              const std::string& values = R"({ "apps": { "kind": "apps", "default": ["com.example.Render"] } })",
                              const std::string& text = "While {apps} runs, Quillmoor keeps your Mac awake with the lid closed.") {
    // The pieces go in unescaped, so a quote in id or text would break the JSON.
    return R"({ "format": 1, "id": ")" + id + R"(", "name": "Render Watch",
  "tagline": "Keeps a closed Mac working while renders run.",
  "description": { "text": ")" + text + R"(", "values": )" + values + R"( },
  "rules": )" + rules + "}";
}
