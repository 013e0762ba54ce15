/*
 * Turns text or a QUrl into an AutomationRequest, or into nothing when the URL is not one this
 * scheme knows. parse() checks validity and scheme, then tries the verbs, and then looks for the
 * targets "settings" and "configure". A known target with wrong details gives an invalid request
 * that carries an error, so the sender can be told what was refused. Parsing changes no setting:
 * that happens when apply() is called on the resulting configuration with a host.
 */
#include "Quillmoor/App/Automation/AutomationURL.h"

#include <QUrl>

#include <algorithm>
#include <set>

#include "Quillmoor/Arming/Shared/Localized.h"

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips slashes at both ends and keeps inner ones: "/arm/" gives "arm", "/a/b/" gives "a/b", and
// "//" gives an empty string.
std::string trimSlashes(const std::string& s) {
    const auto first = s.find_first_not_of('/');
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of('/');
    return s.substr(first, last - first + 1);
}

std::string host(const QUrl& url) { return url.host(QUrl::FullyEncoded).toStdString(); }
std::string path(const QUrl& url) { return url.path(QUrl::FullyEncoded).toStdString(); }

// The query as URL components splits it: items at "&", name and value at
// the first "=", percent escapes decoded. No query is none; an empty one is
// an empty list.
std::optional<AutomationURL::QueryItems> queryItems(const QUrl& url) {
    if (!url.hasQuery()) return std::nullopt;
    AutomationURL::QueryItems items;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return items;
    // Empty parts are kept, so "lowBatteryDisarm=true&" has a second item with an empty name,
    // which configurationRequest() refuses as an unknown key.
    for (const QString& part : query.split('&')) {
        // Splitting comes before decoding, so an escaped "%3D" or "%26" stays part of its name or
        // value. "a=b=c" becomes name "a" and value "b=c"; "a" has no value, while "a=" has an
        // empty one.
        const auto eq = part.indexOf('=');
        const QString name = eq < 0 ? part : part.left(eq);
        std::optional<std::string> value;
        if (eq >= 0) value = QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8()).toStdString();
        items.emplace_back(QUrl::fromPercentEncoding(name.toUtf8()).toStdString(), value);
    }
    return items;
}

}  // namespace

std::string AutomationConfigurationError::errorDescription() const {
    using C = Case;
    switch (kind) {
        case C::unknownKey: return localizedFormat("Quillmoor does not recognize the setting \u201C%@\u201D.", {key});
        case C::retiredKey:
            return localizedFormat("\u201C%@\u201D is no longer a Quillmoor setting. Update the app or extension that sent it.", {key});
        case C::duplicateKey: return localizedFormat("The Quillmoor setting \u201C%@\u201D was provided more than once.", {key});
        case C::missingValue: return localizedFormat("The Quillmoor setting \u201C%@\u201D needs a value.", {key});
        case C::invalidBoolean: return localizedFormat("The Quillmoor setting \u201C%@\u201D must be true or false.", {key});
        case C::noValues: return localized("Choose at least one Quillmoor setting to change.");
    }
    return {};
}

const std::vector<std::string>& AutomationConfiguration::retiredKeys() {
    static const std::vector<std::string> keys{"lowBatteryThreshold", "lidCloseArming", "rightClickArming", "shortcutArming"};
    return keys;
}

std::optional<AutomationConfigurationError> AutomationConfiguration::apply(AutomationConfigurationHost& host) const {
    // With the one setting unset there is nothing to change, and the host is left untouched.
    if (!lowBatteryDisarm) return AutomationConfigurationError::of(AutomationConfigurationError::Case::noValues);
    host.setLowBatteryDisarm(*lowBatteryDisarm);
    return std::nullopt;
}

namespace AutomationURL {

// verb() compares these words with lowercased URL text, so they must stay lowercase.
const char* rawValue(Verb verb) {
    switch (verb) {
        case Verb::arm: return "arm";
        case Verb::disarm: return "disarm";
        case Verb::toggle: return "toggle";
    }
    return "arm";
}

std::optional<Verb> verb(const QUrl& url) {
    std::vector<std::string> candidates;
    if (!url.host().isNull()) candidates.push_back(lower(host(url)));
    candidates.push_back(lower(trimSlashes(path(url))));
    for (const auto& candidate : candidates) {
        for (Verb v : {Verb::arm, Verb::disarm, Verb::toggle}) {
            if (candidate == rawValue(v)) return v;
        }
    }
    return std::nullopt;
}

// With a host, the path may be empty or "/". Without one, the path must be exactly a slash and the
// name, as in "quillmoor:/settings".
bool isBareTarget(const QUrl& url, const std::string& name) {
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1) return false;
    const std::string h = host(url), p = path(url);
    if (!h.empty()) return lower(h) == lower(name) && (p.empty() || p == "/");
    return lower(p) == "/" + lower(name);
}

// Stops at the first bad item, and the partly filled configuration is then discarded, so a request
// is taken whole or refused. Names and values are case-sensitive.
AutomationRequest configurationRequest(const QueryItems& items) {
    using E = AutomationConfigurationError;
    if (items.empty()) return AutomationRequest::ofInvalid(E::of(E::Case::noValues));
    const auto& retired = AutomationConfiguration::retiredKeys();
    std::set<std::string> seen;
    AutomationConfiguration configuration;
    for (const auto& [name, value] : items) {
        // Must precede the unknown-key test, which would also catch these names and lose the
        // advice to update the sender.
        if (std::find(retired.begin(), retired.end(), name) != retired.end())
            return AutomationRequest::ofInvalid(E::of(E::Case::retiredKey, name));
        if (name != "lowBatteryDisarm") return AutomationRequest::ofInvalid(E::of(E::Case::unknownKey, name));
        // For "lowBatteryDisarm=true&lowBatteryDisarm=false" the second insert fails, so the
        // request is refused and neither value wins.
        if (!seen.insert(name).second) return AutomationRequest::ofInvalid(E::of(E::Case::duplicateKey, name));
        if (!value || value->empty()) return AutomationRequest::ofInvalid(E::of(E::Case::missingValue, name));
        if (*value != "true" && *value != "false") return AutomationRequest::ofInvalid(E::of(E::Case::invalidBoolean, name));
        configuration.lowBatteryDisarm = *value == "true";
    }
    return AutomationRequest::ofConfigure(configuration);
}

std::optional<AutomationRequest> parse(const QUrl& url) {
    if (!url.isValid() || lower(url.scheme().toStdString()) != "quillmoor") return std::nullopt;
    if (auto v = verb(url)) return AutomationRequest::ofVerb(*v);
    std::string name = host(url);
    if (name.empty()) {
        const std::string p = path(url);
        size_t at = 0;
        // Takes the first non-empty path segment. For "/configure/x" the first pass finds the
        // slash at 0 and an empty name, the second finds the one at 10 and takes "configure".
        // After a trailing slash `at` equals the size, which substr still accepts.
        while (at <= p.size() && name.empty()) {
            const auto next = p.find('/', at);
            name = p.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (next == std::string::npos) break;
            at = next + 1;
        }
    }
    if (name.empty()) return std::nullopt;
    name = lower(name);
    using E = AutomationConfigurationError;
    const auto items = queryItems(url);
    if (name == "settings") {
        if (isBareTarget(url, name) && (!items || items->empty()) && !url.hasFragment()) return AutomationRequest::settings();
        // The error names the first query item when there is one; otherwise the word "fragment"
        // fills the message.
        const std::string key = items && !items->empty() ? items->front().first : std::string("fragment");
        return AutomationRequest::ofInvalid(E::of(E::Case::unknownKey, key));
    }
    if (name == "configure") {
        // A missing query and an empty one both become an empty list, which is answered with
        // noValues.
        if (isBareTarget(url, name) && !url.hasFragment()) return configurationRequest(items.value_or(QueryItems{}));
        return AutomationRequest::ofInvalid(E::of(E::Case::unknownKey, "URL component"));
    }
    return std::nullopt;
}

std::optional<AutomationRequest> parse(const std::string& text) {
    // Strict mode makes malformed text an invalid QUrl instead of repairing it, and the overload
    // then returns nothing.
    return parse(QUrl(QString::fromStdString(text), QUrl::StrictMode));
}

}  // namespace AutomationURL
