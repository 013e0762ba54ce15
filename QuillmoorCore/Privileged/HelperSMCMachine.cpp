/*
 * Takes the MagSafe light and the fans over on request and hands them back when no connection
 * needs them. Two records drive this: claims_ says which connection holds what, and overrides_,
 * mirrored in the store, says what is still owed a hand-back. A takeover saves its override before
 * the first SMC write, and a hand-back clears it only once the SMC part is done, so an
 * interruption leaves a record that startUp can act on. A hand-back request or connectionEnded
 * drops one connection's claim, and the SMC is written only when no other connection holds the
 * same item.
 */
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"

#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

#include <algorithm>
#include <cmath>

namespace HelperSMC {

SMCCode ledKey() { static const SMCCode code = SMCCode::literal("ACLC"); return code; }

const std::set<int64_t>& ledValues() {
    static const std::set<int64_t> values{0, 1, 3, 4, 5, 6, 7};
    return values;
}

// Packs both numbers into one: fan 1 at 45 percent gives 1 + 450 = 451. The fan takes the last
// decimal digit, so the scheme holds only while lastIndex stays below 10.
std::optional<int64_t> fanSpeedArgument(int fan, int percent) {
    if (fan < HelperFanKeys::firstIndex || fan > HelperFanKeys::lastIndex) return std::nullopt;
    if (percent < minimumFanSpeedPercent || percent > maximumFanSpeedPercent) return std::nullopt;
    return fan + percent * 10;
}

// Reverses fanSpeedArgument: 451 % 10 is fan 1 and 451 / 10 is 45 percent. The bounds admit 30 to
// 100 percent; the digit may still name a fan the Mac lacks, which fanRefusal catches later.
std::optional<FanSpeed> fanSpeed(int64_t argument) {
    if (argument < 300 || argument > 1009) return std::nullopt;
    return FanSpeed{static_cast<int>(argument % 10), static_cast<int>(argument / 10)};
}

// Places the percentage on the line from minimum to maximum: with 1200 and 6000, 50 percent gives
// 1200 + 4800 * 0.5 = 3600. A floor of 4000 lifts that to 4000, while a floor of 7000 still ends
// at 6000 because the maximum is applied last.
std::optional<double> fanSpeedTarget(int percent, std::optional<double> minimum, double maximum,
                                     std::optional<double> floor) {
    if (!std::isfinite(maximum) || !(maximum > 0)) return std::nullopt;
    if (percent < minimumFanSpeedPercent || percent > maximumFanSpeedPercent) return std::nullopt;
    // Without a usable minimum there is no line to place the percentage on, so the fan gets its
    // maximum, the choice that cools most.
    if (!minimum || !std::isfinite(*minimum) || *minimum < 0 || !(*minimum < maximum)) return maximum;
    double raw = *minimum + (maximum - *minimum) * percent / 100.0;
    if (floor && std::isfinite(*floor)) raw = std::max(raw, *floor);
    return std::min(std::ceil(raw), maximum);
}

// The window is two-sided: a stamp too far in the future fails just like one too far in the past.
// A gap of exactly raiseWindow passes.
bool writeIsCurrent(int64_t sentAt, Time::Date now) {
    return std::fabs(now.unixSeconds() - static_cast<double>(sentAt)) <= raiseWindow;
}

}  // namespace HelperSMC

std::optional<HelperSMCOverrides::Fan> HelperSMCOverrides::fan(int64_t index) const {
    for (const auto& entry : fans) {
        if (entry.fan == index) return entry;
    }
    return std::nullopt;
}

PropertyList::Node HelperSMCOverrides::toPlist() const {
    auto dict = PropertyList::dictionary();
    PropertyList::set(dict, "led", PropertyList::boolean(led));
    auto list = PropertyList::array();
    for (const auto& entry : fans) {
        auto item = PropertyList::dictionary();
        PropertyList::set(item, "fan", PropertyList::integer(entry.fan));
        // Left out when no floor was known; fromPlist reads the absence the same way.
        if (entry.floorRPM) PropertyList::set(item, "floorRPM", PropertyList::real(*entry.floorRPM));
        PropertyList::append(list, std::move(item));
    }
    PropertyList::set(dict, "fans", std::move(list));
    return dict;
}

// A missing led, a fans item that is no array, or an unreadable fan or floorRPM rejects the whole
// record, while an index out of range drops just its own entry.
std::optional<HelperSMCOverrides> HelperSMCOverrides::fromPlist(plist_t node) {
    auto led = PropertyList::booleanValue(PropertyList::item(node, "led"));
    plist_t list = PropertyList::item(node, "fans");
    if (!led || !PropertyList::isArray(list)) return std::nullopt;
    HelperSMCOverrides overrides{*led, {}};
    for (plist_t item : PropertyList::arrayItems(list)) {
        auto index = PropertyList::integerValue(PropertyList::item(item, "fan"));
        if (!index) return std::nullopt;
        std::optional<double> floor;
        if (plist_t raw = PropertyList::item(item, "floorRPM")) {
            floor = PropertyList::realValue(raw);
            if (!floor) return std::nullopt;
        }
        // An index that names no fan key could never be handed back.
        if (*index < HelperFanKeys::firstIndex || *index > HelperFanKeys::lastIndex) continue;
        overrides.fans.push_back({*index, floor});
    }
    return overrides;
}

// overrides_ is loaded through store_, since the parameter has been moved from by then, so the
// class must declare store_ before overrides_.
HelperSMCMachine::HelperSMCMachine(std::shared_ptr<HelperSMCIO> io, std::shared_ptr<HelperSMCOverrideStore> store,
                                   Pause pause)
    : io_(std::move(io)), store_(std::move(store)), pause_(std::move(pause)), overrides_(store_->load()) {}

// ---- helpers

std::optional<int> HelperSMCMachine::fanCount() {
    auto value = io_->read(HelperFanKeys::count());
    auto number = value ? value->number() : std::nullopt;
    // Casting an out-of-range double to int is undefined, so NaN and infinity are dropped and
    // large counts capped at 1,000,000 first. A count below 1 is treated like an unreadable one.
    if (!number || !std::isfinite(*number) || *number < 1) return std::nullopt;
    return static_cast<int>(std::min(*number, 1e6));
}

std::optional<SMCCode> HelperSMCMachine::modeKey(int fan) {
    // Takes the first candidate key that reads back as exactly one byte, the size in which the
    // mode is written later.
    for (SMCCode key : HelperFanKeys::modes(fan)) {
        auto value = io_->read(key);
        if (value && value->bytes.size() == 1) return key;
    }
    return std::nullopt;
}

std::optional<uint8_t> HelperSMCMachine::mode(SMCCode key) {
    auto value = io_->read(key);
    if (!value || value->bytes.size() != 1) return std::nullopt;
    return value->bytes[0];
}

// The speed a percentage raise must not go below: the larger of the fan's target and its actual
// speed at takeover. A target of 2000 with 2350 measured gives 2350; when neither is usable there
// is no floor.
std::optional<double> HelperSMCMachine::takeoverFloor(int fan, const SMCValue& target) {
    std::optional<double> floor;
    auto consider = [&](std::optional<double> number) {
        if (!number || !std::isfinite(*number) || *number < 0) return;
        floor = floor ? std::max(*floor, *number) : *number;
    };
    consider(target.number());
    if (auto key = HelperFanKeys::actual(fan)) {
        if (auto actual = io_->read(*key)) consider(actual->number());
    }
    return floor;
}

// The asking connection is left out, so the answer is the same whether or not its own claim was
// dropped beforehand.
bool HelperSMCMachine::lightClaimedByOthers(int64_t connection) const {
    return std::any_of(claims_.begin(), claims_.end(),
                       [&](const auto& entry) { return entry.first != connection && entry.second.led; });
}

bool HelperSMCMachine::fanClaimedByOthers(int fan, int64_t connection) const {
    return std::any_of(claims_.begin(), claims_.end(), [&](const auto& entry) {
        return entry.first != connection && entry.second.fans.count(fan) > 0;
    });
}

// ---- requests

HelperSettingResult HelperSMCMachine::handle(int64_t request, int64_t argument, int64_t connection,
                                             std::optional<int64_t> sentAt, Time::Date now) {
    // A request without a send time is not current. Only the two raises ask for this; hand-backs
    // and the light are served however late they arrive.
    const bool current = sentAt && HelperSMC::writeIsCurrent(*sentAt, now);
    switch (request) {
        case static_cast<int64_t>(SMCWriteRequest::magsafeLED):
            return light(argument, connection);
        case static_cast<int64_t>(SMCWriteRequest::fanFullSpeed):
            if (!current) return HelperSettingResult::refused;
            return raiseFan(argument, Raise::fullSpeed, 100, connection);
        case static_cast<int64_t>(SMCWriteRequest::fanAutomatic):
            return fanAutomatic(argument, connection);
        case static_cast<int64_t>(SMCWriteRequest::fanSpeed): {
            auto speed = HelperSMC::fanSpeed(argument);
            // The argument is checked before the age, so a malformed late request is answered
            // invalidRequest, not refused.
            if (!speed) return HelperSettingResult::invalidRequest;
            if (!current) return HelperSettingResult::refused;
            return raiseFan(speed->fan, Raise::percent, speed->percent, connection);
        }
        default:
            return HelperSettingResult::invalidRequest;
    }
}

HelperSettingResult HelperSMCMachine::light(int64_t value, int64_t connection) {
    if (!HelperSMC::ledValues().count(value)) return HelperSettingResult::invalidRequest;
    auto now = io_->read(HelperSMC::ledKey());
    if (!now || now->bytes.size() != 1) return HelperSettingResult::unsupported;

    if (value != HelperSMC::ledHandBack) {
        // Saved before the write: if the process ends in between, the store already says the light
        // is owed a hand-back. A failed save stops here with the light untouched.
        HelperSMCOverrides next = overrides_;
        next.led = true;
        if (!store_->save(next)) return HelperSettingResult::failed;
        overrides_.led = true;
        claims_[connection].led = true;
        if (io_->write(HelperSMC::ledKey(), {static_cast<uint8_t>(value)})) return HelperSettingResult::engaged;
        // The write failed, so this connection holds nothing. Another connection's claim keeps the
        // light as it is; otherwise it is handed back, and if that fails too, overrides_.led stays
        // set for a later try.
        claims_[connection].led = false;
        if (lightClaimedByOthers(connection)) return HelperSettingResult::failed;
        lightHandBack();
        return HelperSettingResult::failed;
    }

    // This connection's claim goes before the others are looked at. While another one still holds
    // the light, the caller is told restored although nothing is written.
    bool hadClaim = false;
    if (auto it = claims_.find(connection); it != claims_.end()) {
        hadClaim = it->second.led;
        it->second.led = false;
    }
    if (lightClaimedByOthers(connection)) return HelperSettingResult::restored;
    // An override without a claim is left over from a hand-back that failed, and a request from
    // any connection may settle it.
    if (hadClaim || overrides_.led) return lightHandBack();
    return HelperSettingResult::nothingToRestore;
}

// The record is cleared only after the write: if either step fails, led stays true in overrides_
// and the next hand-back repeats both.
HelperSettingResult HelperSMCMachine::lightHandBack() {
    if (!io_->write(HelperSMC::ledKey(), {static_cast<uint8_t>(HelperSMC::ledHandBack)})) {
        return HelperSettingResult::failed;
    }
    HelperSMCOverrides next = overrides_;
    next.led = false;
    if (!store_->save(next)) return HelperSettingResult::failed;
    overrides_.led = false;
    return HelperSettingResult::restored;
}

// Nothing means the fan may be used. The fixed index range is checked first, without touching the
// SMC; then the index must lie below the count, so with 2 fans index 2 is invalidRequest. An
// unreadable count is unsupported.
std::optional<HelperSettingResult> HelperSMCMachine::fanRefusal(int64_t fanIndex) {
    if (fanIndex < HelperFanKeys::firstIndex || fanIndex > HelperFanKeys::lastIndex) {
        return HelperSettingResult::invalidRequest;
    }
    auto count = fanCount();
    if (!count) return HelperSettingResult::unsupported;
    if (fanIndex >= *count) return HelperSettingResult::invalidRequest;
    return std::nullopt;
}

// Reads all it needs before changing anything, so an unsupported answer leaves the fan, the store
// and the claims as they were. Only then is the override saved, the claim entered, and the SMC
// written and read back.
HelperSettingResult HelperSMCMachine::raiseFan(int64_t fanIndex, Raise kind, int percent, int64_t connection) {
    if (auto refusal = fanRefusal(fanIndex)) return *refusal;
    const int fan = static_cast<int>(fanIndex);
    auto modeKeyCode = modeKey(fan);
    if (!modeKeyCode) return HelperSettingResult::unsupported;
    auto currentMode = mode(*modeKeyCode);
    if (!currentMode) return HelperSettingResult::unsupported;
    // The dereferences of the fan keys rely on fanRefusal having limited the index.
    const SMCCode targetKey = *HelperFanKeys::target(fan);
    auto targetValue = io_->read(targetKey);
    if (!targetValue) return HelperSettingResult::unsupported;
    auto maximumValue = io_->read(*HelperFanKeys::maximum(fan));
    auto maximum = maximumValue ? maximumValue->number() : std::nullopt;
    if (!maximum || !(*maximum > 0)) return HelperSettingResult::unsupported;

    const auto entry = overrides_.fan(fan);
    std::optional<double> floor;
    if (entry) {
        // Reuses the floor of the first takeover. Measured again now it would include the speed
        // set here: after a raise to 6000, a later request for 40 percent could not bring the fan
        // down.
        floor = entry->floorRPM;
    } else if (*currentMode != HelperFanKeys::automatic) {
        // Something else already controls this fan: leave it alone.
        return HelperSettingResult::alreadyAtTarget;
    } else {
        floor = takeoverFloor(fan, *targetValue);
    }

    std::optional<double> target;
    if (kind == Raise::fullSpeed) {
        target = *maximum;
    } else {
        auto minimumValue = io_->read(*HelperFanKeys::minimum(fan));
        target = HelperSMC::fanSpeedTarget(percent, minimumValue ? minimumValue->number() : std::nullopt, *maximum,
                                           floor);
    }
    if (!target) return HelperSettingResult::unsupported;
    // Encoded in the type and byte count just read from the target key, not in an assumed format.
    auto bytes = SMCValue::encode(*target, targetValue->type, static_cast<int>(targetValue->bytes.size()));
    if (!bytes) return HelperSettingResult::unsupported;

    // A fan already owed keeps its one entry and its floor. A new entry must be in the store
    // before the first SMC write, or a restart would not know to hand the fan back.
    if (!entry) {
        HelperSMCOverrides next = overrides_;
        next.fans.push_back({fan, floor});
        if (!store_->save(next)) return HelperSettingResult::failed;
        overrides_ = std::move(next);
    }
    claims_[connection].fans.insert(fan);

    // Mode comes before target, and the chain stops at the first failure, so no target is written
    // after a refused switch to manual. Writes that were accepted do not count as engaged until
    // the read-back agrees.
    if (io_->write(*modeKeyCode, {HelperFanKeys::manual}) && io_->write(targetKey, *bytes) &&
        confirmRaise(*modeKeyCode, targetKey, *target)) {
        return HelperSettingResult::engaged;
    }
    // A fan that another connection also holds is not handed back. The answer is failed in both
    // cases, even when the hand-back works, because the raise did not.
    if (auto it = claims_.find(connection); it != claims_.end()) it->second.fans.erase(fan);
    if (fanClaimedByOthers(fan, connection)) return HelperSettingResult::failed;
    fanHandBack(fan);
    return HelperSettingResult::failed;
}

// Reads up to readBackAttempts times, pausing between rounds but not before the first. Mode and
// target must both agree in the same round; a target within 0.5 is enough, so 3599.6 confirms
// 3600.
bool HelperSMCMachine::confirmRaise(SMCCode modeKeyCode, SMCCode targetKey, double target) {
    for (int round = 0; round < HelperSMC::readBackAttempts; ++round) {
        if (round > 0) pause_(HelperSMC::readBackInterval);
        if (mode(modeKeyCode) != HelperFanKeys::manual) continue;
        auto value = io_->read(targetKey);
        auto number = value ? value->number() : std::nullopt;
        if (number && std::fabs(*number - target) <= 0.5) return true;
    }
    return false;
}

HelperSettingResult HelperSMCMachine::fanAutomatic(int64_t fanIndex, int64_t connection) {
    if (auto refusal = fanRefusal(fanIndex)) {
        // An SMC that cannot be read hands nothing back: a fan this daemon
        // took over stays owed (and claimed) until a later hand-back works.
        if (*refusal == HelperSettingResult::unsupported && overrides_.fan(static_cast<int>(fanIndex)))
            return HelperSettingResult::failed;
        return *refusal;
    }
    const int fan = static_cast<int>(fanIndex);
    // As with the light, a fan still held by another connection stays raised and is reported as
    // restored. A fan without an override was not taken over here, so its mode is left alone.
    if (auto it = claims_.find(connection); it != claims_.end()) it->second.fans.erase(fan);
    if (fanClaimedByOthers(fan, connection)) return HelperSettingResult::restored;
    if (!overrides_.fan(fan)) return HelperSettingResult::nothingToRestore;
    return fanHandBack(fan);
}

// A fan no longer in manual mode needs no write; only its override is cleared. Each failure
// returns before overrides_ changes, so the fan stays owed and a later hand-back tries again.
HelperSettingResult HelperSMCMachine::fanHandBack(int fan) {
    if (!overrides_.fan(fan)) return HelperSettingResult::nothingToRestore;
    auto modeKeyCode = modeKey(fan);
    if (!modeKeyCode) return HelperSettingResult::failed;
    auto currentMode = mode(*modeKeyCode);
    if (!currentMode) return HelperSettingResult::failed;
    if (*currentMode == HelperFanKeys::manual) {
        if (!io_->write(*modeKeyCode, {HelperFanKeys::automatic})) return HelperSettingResult::failed;
        if (!confirmAutomatic(*modeKeyCode)) return HelperSettingResult::failed;
    }
    HelperSMCOverrides next = overrides_;
    // Removes every entry for the fan, so duplicates in a loaded record go together.
    std::erase_if(next.fans, [&](const HelperSMCOverrides::Fan& entry) { return entry.fan == fan; });
    if (!store_->save(next)) return HelperSettingResult::failed;
    overrides_ = std::move(next);
    return HelperSettingResult::restored;
}

bool HelperSMCMachine::confirmAutomatic(SMCCode modeKeyCode) {
    for (int round = 0; round < HelperSMC::readBackAttempts; ++round) {
        if (round > 0) pause_(HelperSMC::readBackInterval);
        if (mode(modeKeyCode) != HelperFanKeys::manual) return true;
    }
    return false;
}

// An unknown request leaves the key empty and ends as unreadable. The range test relies on the
// numbers from fanTarget to fanMode being contiguous; another enumerator placed among them would
// fall to the default and read the mode.
int64_t HelperSMCMachine::read(int64_t request, int64_t argument) {
    std::optional<SMCCode> key;
    if (request == static_cast<int64_t>(SMCReadRequest::fanCount)) {
        if (argument != 0) return HelperSMC::unreadable;
        key = HelperFanKeys::count();
    } else if (request >= static_cast<int64_t>(SMCReadRequest::fanTarget) &&
               request <= static_cast<int64_t>(SMCReadRequest::fanMode)) {
        if (argument < HelperFanKeys::firstIndex || argument > HelperFanKeys::lastIndex) return HelperSMC::unreadable;
        const int fan = static_cast<int>(argument);
        auto count = fanCount();
        if (!count || fan >= *count) return HelperSMC::unreadable;
        switch (static_cast<SMCReadRequest>(request)) {
            case SMCReadRequest::fanTarget: key = HelperFanKeys::target(fan); break;
            case SMCReadRequest::fanMaximum: key = HelperFanKeys::maximum(fan); break;
            case SMCReadRequest::fanActual: key = HelperFanKeys::actual(fan); break;
            default: key = modeKey(fan); break;
        }
    }
    if (!key) return HelperSMC::unreadable;
    auto value = io_->read(*key);
    auto number = value ? value->number() : std::nullopt;
    // Limits the answer to 0 through 2147483647 before the cast, so it also fits a signed 32-bit
    // integer. Within that range 2349.6 gives 2350.
    if (!number || !std::isfinite(*number) || *number < 0 || *number > 2147483647.0) return HelperSMC::unreadable;
    return static_cast<int64_t>(std::round(*number));
}

// ---- hand-backs

HelperSettingResult HelperSMCMachine::handBackAll() {
    // Claims are dropped whoever holds them, so a connection that is still open no longer keeps
    // anything raised.
    claims_.clear();
    if (overrides_.isEmpty()) return HelperSettingResult::nothingToRestore;
    std::vector<HelperSettingResult> results;
    if (overrides_.led) results.push_back(lightHandBack());
    // Collected first because fanHandBack replaces overrides_, which would invalidate a loop over
    // its list. The set also merges duplicate entries, and one failed hand-back does not stop the
    // rest.
    std::set<int> fans;
    for (const auto& entry : overrides_.fans) fans.insert(static_cast<int>(entry.fan));
    for (int fan : fans) results.push_back(fanHandBack(fan));
    return combinedResult(results);
}

// Rereads the store and hands back whatever an earlier run still owed. It belongs before the first
// request, since handBackAll would drop claims already made.
HelperSettingResult HelperSMCMachine::startUp() {
    overrides_ = store_->load();
    return handBackAll();
}

HelperSettingResult HelperSMCMachine::connectionEnded(int64_t connection) {
    auto it = claims_.find(connection);
    if (it == claims_.end()) return HelperSettingResult::nothingToRestore;
    // Copied because erasing the entry invalidates the iterator, while the list of held items is
    // still needed below.
    const Claims held = it->second;
    claims_.erase(it);
    if (!held.led && held.fans.empty()) return HelperSettingResult::nothingToRestore;
    std::vector<HelperSettingResult> results;
    if (held.led && !lightClaimedByOthers(connection)) results.push_back(lightHandBack());
    for (int fan : held.fans) {
        if (!fanClaimedByOthers(fan, connection)) results.push_back(fanHandBack(fan));
    }
    // Everything this connection held is still claimed by others, so nothing had to be written.
    if (results.empty()) return HelperSettingResult::restored;
    return combinedResult(results);
}
