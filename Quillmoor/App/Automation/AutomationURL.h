#pragma once

// Requests of the application's own URL scheme, "quillmoor": arm, disarm and
// toggle, the settings window, and setting changes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QUrl;

struct AutomationConfigurationError {
    enum class Case { unknownKey, retiredKey, duplicateKey, missingValue, invalidBoolean, noValues };
    Case kind = Case::noValues;
    std::string key;  // empty for noValues

    static AutomationConfigurationError of(Case c, std::string key = {}) { return {c, std::move(key)}; }
    // The localized message shown in the configure-failure alert.
    std::string errorDescription() const;
    bool operator==(const AutomationConfigurationError&) const = default;
};

// Where the low-battery safety is stored.
class AutomationConfigurationHost {
public:
    virtual ~AutomationConfigurationHost() = default;
    virtual bool lowBatteryDisarm() const = 0;
    virtual void setLowBatteryDisarm(bool on) = 0;
};

struct AutomationConfiguration {
    std::optional<bool> lowBatteryDisarm;

    static const std::vector<std::string>& retiredKeys();
    // Nothing on success.
    std::optional<AutomationConfigurationError> apply(AutomationConfigurationHost& host) const;
    bool operator==(const AutomationConfiguration&) const = default;
};

namespace AutomationURL {

enum class Verb { arm, disarm, toggle };
const char* rawValue(Verb verb);

}  // namespace AutomationURL

struct AutomationRequest {
    enum class Kind { verb, configure, invalid, settings };
    Kind kind = Kind::settings;
    AutomationURL::Verb verb = AutomationURL::Verb::arm;
    AutomationConfiguration configuration;
    AutomationConfigurationError error;

    static AutomationRequest ofVerb(AutomationURL::Verb v) { return {Kind::verb, v, {}, {}}; }
    static AutomationRequest ofConfigure(AutomationConfiguration c) { return {Kind::configure, AutomationURL::Verb::arm, c, {}}; }
    static AutomationRequest ofInvalid(AutomationConfigurationError e) { return {Kind::invalid, AutomationURL::Verb::arm, {}, std::move(e)}; }
    static AutomationRequest settings() { return {}; }
    bool operator==(const AutomationRequest& o) const {
        if (kind != o.kind) return false;
        switch (kind) {
            case Kind::verb: return verb == o.verb;
            case Kind::configure: return configuration == o.configuration;
            case Kind::invalid: return error == o.error;
            case Kind::settings: return true;
        }
        return false;
    }
};

namespace AutomationURL {

// None when the text is not a request of this scheme.
std::optional<AutomationRequest> parse(const std::string& url);
std::optional<AutomationRequest> parse(const QUrl& url);
std::optional<Verb> verb(const QUrl& url);
bool isBareTarget(const QUrl& url, const std::string& name);
// Name and value of each query item in order; no value is none.
using QueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;
AutomationRequest configurationRequest(const QueryItems& items);

}  // namespace AutomationURL
