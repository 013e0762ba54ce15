/*
 * Decides whether the chosen network counts as present and remembers that between readings.
 * evaluate takes successive readings and keeps holds, holdingFor, missingSince and idle in step,
 * with the name helpers judging what is a usable name and when two match. A match starts the hold,
 * a missing network can extend it for under 60 seconds, and other outcomes end it with an idle
 * reason.
 */
#include "Quillmoor/Modules/AutoArm/WiFi/ArmOnWiFiPolicy.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

constexpr double grace = 60;

bool isSpace(UChar32 c) {
    // White space and newlines as the platform's character set has them:
    // the space separators, the line and paragraph separators and the controls
    // U+0009 to U+000D and U+0085.
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

}  // namespace

std::string ArmOnWiFiPolicy::rawValue(Idle idle) {
    switch (idle) {
    case Idle::moduleOff: return "module off";
    case Idle::noAccess: return "no Location Services access";
    case Idle::notChosen: return "no network chosen";
    case Idle::offNetwork: return "not on the chosen network";
    case Idle::asleep: return "released for the sleep";
    }
    return "";
}

std::optional<ArmOnWiFiPolicy::Idle> ArmOnWiFiPolicy::idleFromRaw(const std::string& raw) {
    // A new Idle value has to be added to this list as well as to rawValue, or its text reads back
    // as nullopt.
    for (auto idle : {Idle::moduleOff, Idle::noAccess, Idle::notChosen, Idle::offNetwork, Idle::asleep})
        if (rawValue(idle) == raw) return idle;
    return std::nullopt;
}

bool isPresentNetworkName(const std::optional<std::string>& name) {
    if (!name) return false;
    const auto text = icu::UnicodeString::fromUTF8(*name);
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (!isSpace(text.char32At(i))) return true;
    return false;
}

bool sameNetworkName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    // NFD makes a composed é equal to an e with a combining accent, while letter case still
    // counts. ICU calls do nothing once status holds a failure, so one check at the end covers
    // both.
    const auto left = nfd->normalize(icu::UnicodeString::fromUTF8(a), status);
    const auto right = nfd->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

bool ArmOnWiFiPolicy::evaluate(const Reading& reading, double now) {
    const auto stop = [this](Idle why) {
        holds = false;
        holdingFor.reset();
        missingSince.reset();
        idle = why;
        return false;
    };
    // The order of these checks picks the reason when several apply: a module that is off and has
    // no network chosen reports moduleOff.
    if (!reading.moduleOn) return stop(Idle::moduleOff);
    if (!isPresentNetworkName(reading.chosen)) return stop(Idle::notChosen);
    if (!reading.locationGranted) return stop(Idle::noAccess);
    const std::string& chosen = *reading.chosen;
    if (reading.current && sameNetworkName(*reading.current, chosen)) {
        holds = true;
        holdingFor = chosen;
        missingSince.reset();
        idle.reset();
        return true;
    }
    const bool noNetwork = !isPresentNetworkName(reading.current);
    if (holds && holdingFor && sameNetworkName(*holdingFor, chosen) && noNetwork && reading.graceAllowed) {
        if (!missingSince) missingSince = now;
        // Missing since 100, the hold survives a reading at 159 and ends at 160. stop clears
        // holds, so later readings without a network cannot start another grace period.
        if (now - *missingSince < grace) return true;
    }
    return stop(Idle::offNetwork);
}
