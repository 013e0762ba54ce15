/*
 * Reads and changes the Touch ID unlock setting through bioutil's text interface, and carries out
 * the client's requests to turn it off or restore it. The SystemBioutil functions build arguments
 * and interpret output, while handle drives the shared setting machine through a wrapper that
 * watches for refusals. That wrapper lives for one request, so its write count and flags never
 * carry over to the next. A plain failure is reported as a refusal when the wrapper saw one.
 */
#include "QuillmoorCore/Privileged/SystemTouchIDUnlock.h"

#include "QuillmoorCore/Privileged/ToolText.h"

#include <algorithm>
#include <cctype>

const SystemTouchIDUnlock SystemTouchIDUnlock::on{true};
const SystemTouchIDUnlock SystemTouchIDUnlock::off{false};

PropertyList::Node SystemTouchIDUnlock::toPlist() const {
    auto dict = PropertyList::dictionary();
    PropertyList::set(dict, "enabled", PropertyList::boolean(enabled));
    return dict;
}

std::optional<SystemTouchIDUnlock> SystemTouchIDUnlock::fromPlist(plist_t node) {
    auto enabled = PropertyList::booleanValue(PropertyList::item(node, "enabled"));
    if (!enabled) return std::nullopt;
    return SystemTouchIDUnlock{*enabled};
}

namespace SystemBioutil {

const std::vector<std::string>& readArguments() {
    static const std::vector<std::string> arguments{"-r", "-s"};
    return arguments;
}

std::vector<std::string> writeArguments(const SystemTouchIDUnlock& value) {
    return {"-w", "-s", "-u", value.enabled ? "1" : "0"};
}

// The first line with the prefix decides: "Biometrics for unlock: 1" gives on, and a value other
// than 1 or 0 gives nothing instead of a guess. Lines shorter than the prefix are harmless, as
// substr clamps the length.
std::optional<SystemTouchIDUnlock> systemUnlock(std::string_view readOutput) {
    static constexpr std::string_view prefix = "Biometrics for unlock:";
    for (std::string_view line : ToolText::lines(readOutput)) {
        std::string_view trimmed = ToolText::trimSpacesAndTabs(line);
        if (trimmed.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = ToolText::trimSpacesAndTabs(trimmed.substr(prefix.size()));
        if (rest == "1") return SystemTouchIDUnlock::on;
        if (rest == "0") return SystemTouchIDUnlock::off;
        return std::nullopt;
    }
    return std::nullopt;
}

bool isRefusal(std::string_view output) {
    std::string lower(output);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view word : {"password", "authentication", "permission denied"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// Exit status 0 wins over the text, so output that merely mentions a password does not turn a
// success into a refusal. Without a status, the text alone separates refused from failed.
SystemBioutilWrite writeOutcome(std::optional<int> status, std::string_view output) {
    if (status && *status == 0) return SystemBioutilWrite::done;
    return isRefusal(output) ? SystemBioutilWrite::refused : SystemBioutilWrite::failed;
}

// Accepts ages from -5 to 15 seconds, both ends included; the negative part tolerates a send time
// slightly ahead of now. For sentAt 1000, now may run from 995 to 1015.
bool turnOffIsCurrent(int64_t sentAt, Time::Date now) {
    const double age = now.unixSeconds() - static_cast<double>(sentAt);
    return age >= -5.0 && age <= turnOffWindow;
}

}  // namespace SystemBioutil

namespace SystemTouchIDUnlockMachine {
namespace {

// What the generic machine sees: notices a refusal by bioutil on the
// request's first write, open (refusal text) or silent (done, but the next
// read shows the setting unchanged).
class RefusalTrackingIO final : public HelperSettingIO<SystemTouchIDUnlock> {
public:
    explicit RefusalTrackingIO(SystemTouchIDUnlockIO& base) : base_(base) {}

    std::optional<SystemTouchIDUnlock> read() override {
        auto value = base_.read();
        if (unconfirmed_) {
            const bool expected = *unconfirmed_;
            // Cleared even when this read returned nothing, so only the read directly after the
            // first write can reveal a silent refusal. Later changes to the setting are not blamed
            // on it.
            unconfirmed_.reset();
            if (value && value->enabled != expected) refused_ = true;
        }
        return value;
    }

    bool write(const SystemTouchIDUnlock& value) override {
        ++writes_;
        const auto outcome = base_.write(value);
        // Later writes in the same request are passed on but never alter the refusal state.
        if (writes_ == 1) {
            if (outcome == SystemBioutilWrite::done) unconfirmed_ = value.enabled;
            if (outcome == SystemBioutilWrite::refused) refused_ = true;
        }
        return outcome == SystemBioutilWrite::done;
    }

    bool refused() const { return refused_; }

private:
    SystemTouchIDUnlockIO& base_;
    int64_t writes_ = 0;
    std::optional<bool> unconfirmed_;
    bool refused_ = false;
};

// Turns the setting on when there is no backup to restore from. The second read is needed because
// bioutil can report success without changing anything; that read also lets the wrapper mark the
// refusal.
HelperSettingResult turnOnByHand(RefusalTrackingIO& io) {
    auto current = io.read();
    if (!current) return HelperSettingResult::failed;
    if (current->enabled) return HelperSettingResult::nothingToRestore;
    if (!io.write(SystemTouchIDUnlock::on)) return HelperSettingResult::failed;
    auto after = io.read();
    return after && after->enabled ? HelperSettingResult::restored : HelperSettingResult::failed;
}

}  // namespace

HelperSettingResult handle(int64_t request, int64_t sentAt, Time::Date now, SystemTouchIDUnlockIO& io,
                           HelperBackupStore<SystemTouchIDUnlock>& store) {
    using R = SystemTouchIDUnlockRequest;
    RefusalTrackingIO tracking(io);
    HelperSettingResult result = HelperSettingResult::invalidRequest;
    switch (request) {
        case static_cast<int64_t>(R::turnOff):
            // Checked before any read or write, so a stale request leaves both the setting and the
            // store untouched. The restoring requests have no such time limit.
            if (!SystemBioutil::turnOffIsCurrent(sentAt, now)) return HelperSettingResult::invalidRequest;
            result = HelperSettingMachine::engage<SystemTouchIDUnlock>(
                tracking, store, [](const SystemTouchIDUnlock&) { return std::optional(SystemTouchIDUnlock::off); });
            break;
        case static_cast<int64_t>(R::restore):
            result = HelperSettingMachine::restore(tracking, store);
            break;
        case static_cast<int64_t>(R::restoreApplied):
            // A stored backup takes precedence; the setting is switched on directly only when none
            // can be loaded.
            result = store.load() ? HelperSettingMachine::restore(tracking, store) : turnOnByHand(tracking);
            break;
        default:
            return HelperSettingResult::invalidRequest;
    }
    // Only failed is replaced: a request that still ended well keeps its result even if a refusal
    // was noticed.
    if (result == HelperSettingResult::failed && tracking.refused()) return HelperSettingResult::refused;
    return result;
}

}  // namespace SystemTouchIDUnlockMachine
