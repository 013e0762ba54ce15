/*
 * Derives the names and the signing requirement by which application and helper recognise each
 * other, detects a replaced helper executable, and turns numbered wire calls into calls on a
 * QuillmoorHelperProtocol object. A call passes through dispatchHelperCall, which validates the
 * method number and the argument count before it touches the target. The switches over
 * HelperMethod must agree with one another and with the enumeration's count in the header, so a
 * new method has to be added to each of them.
 */
#include "QuillmoorCore/PrivilegedHelper.h"

#include "Platform/CodeSigning/CodeSigning.h"

#include <sys/stat.h>

namespace PrivilegedHelper {

namespace {
constexpr std::string_view helperSuffix = ".helper";
}

std::string label(std::string_view appBundleID) { return std::string(appBundleID) + std::string(helperSuffix); }

std::optional<std::string> appBundleID(std::string_view helperLabel) {
    // The <= also turns away a bare ".helper", which would leave an empty identifier. With
    // "a.b.helper", 10 characters less the suffix's 7 leave the first 3, "a.b".
    if (helperLabel.size() <= helperSuffix.size() || !helperLabel.ends_with(helperSuffix)) return std::nullopt;
    return std::string(helperLabel.substr(0, helperLabel.size() - helperSuffix.size()));
}

std::string requirement(std::string_view identifier, std::string_view teamID) {
    std::string text = "identifier \"";
    text += identifier;
    text += "\" and anchor apple generic";
    text += " and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */";
    text += " and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */";
    text += " and certificate leaf[subject.OU] = \"";
    text += teamID;
    text += "\"";
    return text;
}

std::optional<SigningIdentity> ownSigningIdentity() {
    const auto record = CodeSigning::ownRecord();
    // Both fields are needed to build a requirement; without a team there is nothing to pin a peer
    // to.
    if (!record || record->identifier.empty() || record->teamID.empty()) return std::nullopt;
    return SigningIdentity{record->identifier, record->teamID};
}

}  // namespace PrivilegedHelper

std::optional<HelperExecutableIdentity> HelperExecutableIdentity::of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Whole seconds and nanoseconds merge into one number: 1700000000 s and 500000000 ns give
    // 1700000000.5. Equal readings convert to equal doubles, so an untouched file compares equal
    // exactly.
    return HelperExecutableIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                    static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9};
}

bool HelperExecutableIdentity::isReplaced(const std::optional<HelperExecutableIdentity>& launch,
                                          const std::optional<HelperExecutableIdentity>& now) {
    // This test comes first: without a launch reading there is nothing to compare with, so the
    // answer is false even when the file is missing now.
    if (!launch) return false;
    if (!now) return true;
    return *launch != *now;
}

// A selector has one colon for each argument plus one for the reply: "smcWrite::reply:" has three,
// for two arguments. Keep this in step with argumentCount.
std::string_view selector(HelperMethod method) {
    switch (method) {
        case HelperMethod::protocolVersion: return "protocolVersionWithReply:";
        case HelperMethod::batteryLowPowerMode: return "batteryLowPowerMode:reply:";
        case HelperMethod::scheduleWake: return "scheduleWake:reply:";
        case HelperMethod::cancelWake: return "cancelWakeWithReply:";
        case HelperMethod::smcWrite: return "smcWrite::reply:";
        case HelperMethod::smcWriteSent: return "smcWriteSent:::reply:";
        case HelperMethod::smcRead: return "smcRead::reply:";
        case HelperMethod::bootPreference: return "bootPreference:reply:";
        case HelperMethod::batteryWakeSources: return "batteryWakeSources:reply:";
        case HelperMethod::systemTouchIDUnlock: return "systemTouchIDUnlock::reply:";
        case HelperMethod::restoreSessionSettings: return "restoreSessionSettingsWithReply:";
    }
    return {};
}

// Counts the integers only, not the reply. dispatchHelperCall relies on these numbers for its
// indexing: smcWriteSent reads a[2], so it must stay at 3.
std::size_t argumentCount(HelperMethod method) {
    switch (method) {
        case HelperMethod::protocolVersion:
        case HelperMethod::cancelWake:
        case HelperMethod::restoreSessionSettings: return 0;
        case HelperMethod::batteryLowPowerMode:
        case HelperMethod::scheduleWake:
        case HelperMethod::bootPreference:
        case HelperMethod::batteryWakeSources: return 1;
        case HelperMethod::smcWrite:
        case HelperMethod::smcRead:
        case HelperMethod::systemTouchIDUnlock: return 2;
        case HelperMethod::smcWriteSent: return 3;
    }
    return 0;
}

bool dispatchHelperCall(QuillmoorHelperProtocol& target, std::int64_t method, const std::vector<std::int64_t>& a,
                        QuillmoorHelperProtocol::Reply reply) {
    const auto which = fromRaw<HelperMethod>(method);
    // fromRaw lets through 1 to 11, so 0 or 12 ends here, and the count check makes each a[...]
    // below valid. On false the reply has not been called, which leaves answering to the caller.
    if (!which || a.size() != argumentCount(*which)) return false;
    switch (*which) {
        case HelperMethod::protocolVersion: target.protocolVersion(std::move(reply)); break;
        case HelperMethod::batteryLowPowerMode: target.batteryLowPowerMode(a[0], std::move(reply)); break;
        case HelperMethod::scheduleWake: target.scheduleWake(a[0], std::move(reply)); break;
        case HelperMethod::cancelWake: target.cancelWake(std::move(reply)); break;
        case HelperMethod::smcWrite: target.smcWrite(a[0], a[1], std::move(reply)); break;
        case HelperMethod::smcWriteSent: target.smcWriteSent(a[0], a[1], a[2], std::move(reply)); break;
        case HelperMethod::smcRead: target.smcRead(a[0], a[1], std::move(reply)); break;
        case HelperMethod::bootPreference: target.bootPreference(a[0], std::move(reply)); break;
        case HelperMethod::batteryWakeSources: target.batteryWakeSources(a[0], std::move(reply)); break;
        case HelperMethod::systemTouchIDUnlock: target.systemTouchIDUnlock(a[0], a[1], std::move(reply)); break;
        case HelperMethod::restoreSessionSettings: target.restoreSessionSettings(std::move(reply)); break;
    }
    // True means that the target was called, not that the request succeeded; argument values are
    // passed on unchecked, and the outcome travels through the reply.
    return true;
}
