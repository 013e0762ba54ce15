#pragma once

// The contract between the application and the privileged helper daemon:
// names, the code-signing requirement each side pins on the other, the
// protocol version, the eleven methods of `QuillmoorHelperProtocol` and the
// raw wire value of every enumeration that crosses it (its position counted
// from 1, sent in a 64-bit integer).

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether the helper daemon can be used now, as its registration with the
// service manager reads; the application's client answers it.
enum class HelperRegistrationStatus { enabled, requiresApproval, notRegistered };

// ---- wire enumerations ---------------------------------------------------

enum class HelperSettingRequest : std::int64_t { engage = 1, restore = 2 };

enum class HelperSettingResult : std::int64_t {
    engaged = 1, alreadyAtTarget = 2, restored = 3, nothingToRestore = 4, keptUserChange = 5,
    unsupported = 6, failed = 7, invalidRequest = 8, refused = 9,
};

enum class BootPreferenceRequest : std::int64_t {
    preventLidAndPower = 1, preventLidOnly = 2, restore = 3, restoreAppliedLidAndPower = 4, restoreAppliedLidOnly = 5,
};

enum class SMCWriteRequest : std::int64_t { magsafeLED = 1, fanFullSpeed = 2, fanAutomatic = 3, fanSpeed = 4 };

enum class SMCReadRequest : std::int64_t { fanCount = 1, fanTarget = 2, fanMaximum = 3, fanActual = 4, fanMode = 5 };

enum class SystemTouchIDUnlockRequest : std::int64_t { turnOff = 1, restore = 2, restoreApplied = 3 };

enum class BatteryLowPowerRequest : std::int64_t { engage = 1, restore = 2, engageWithAdapter = 3 };

enum class BatteryLowPowerResult : std::int64_t {
    engaged = 1, alreadyOn = 2, restored = 3, nothingToRestore = 4, keptUserChange = 5,
    unsupported = 6, failed = 7, invalidRequest = 8,
};

enum class HelperWakeResult : std::int64_t {
    scheduled = 1, cancelled = 2, nothingToCancel = 3, invalidTime = 4, failed = 5, unsupported = 6,
};

// How many cases each wire enumeration has (raw values 1...count).
template <class E> struct HelperWireEnum;
template <> struct HelperWireEnum<HelperSettingRequest> { static constexpr std::int64_t count = 2; };
template <> struct HelperWireEnum<HelperSettingResult> { static constexpr std::int64_t count = 9; };
template <> struct HelperWireEnum<BootPreferenceRequest> { static constexpr std::int64_t count = 5; };
template <> struct HelperWireEnum<SMCWriteRequest> { static constexpr std::int64_t count = 4; };
template <> struct HelperWireEnum<SMCReadRequest> { static constexpr std::int64_t count = 5; };
template <> struct HelperWireEnum<SystemTouchIDUnlockRequest> { static constexpr std::int64_t count = 3; };
template <> struct HelperWireEnum<BatteryLowPowerRequest> { static constexpr std::int64_t count = 3; };
template <> struct HelperWireEnum<BatteryLowPowerResult> { static constexpr std::int64_t count = 8; };
template <> struct HelperWireEnum<HelperWakeResult> { static constexpr std::int64_t count = 6; };

template <class E>
concept HelperWireEnumeration = requires { HelperWireEnum<E>::count; };

// The case with this raw value; nothing for any other value.
template <HelperWireEnumeration E>
constexpr std::optional<E> fromRaw(std::int64_t raw) {
    if (raw < 1 || raw > HelperWireEnum<E>::count) return std::nullopt;
    return static_cast<E>(raw);
}

template <HelperWireEnumeration E>
constexpr std::int64_t wireValue(E value) { return static_cast<std::int64_t>(value); }

// After such an answer to a restore nothing more is owed (raw values 2 to 6).
constexpr bool settlesRestore(HelperSettingResult r) { return wireValue(r) >= 2 && wireValue(r) <= 6; }
constexpr bool settlesRestore(BatteryLowPowerResult r) { return wireValue(r) >= 2 && wireValue(r) <= 6; }

constexpr bool isRestore(BootPreferenceRequest r) {
    return r == BootPreferenceRequest::restore || r == BootPreferenceRequest::restoreAppliedLidAndPower ||
           r == BootPreferenceRequest::restoreAppliedLidOnly;
}
// The restore request a client sends for what it applied (nothing when it
// does not know).
constexpr BootPreferenceRequest restoreRequest(std::optional<BootPreferenceRequest> applied) {
    if (applied == BootPreferenceRequest::preventLidAndPower) return BootPreferenceRequest::restoreAppliedLidAndPower;
    if (applied == BootPreferenceRequest::preventLidOnly) return BootPreferenceRequest::restoreAppliedLidOnly;
    return BootPreferenceRequest::restore;
}
// restoreApplied when the client knows it applied the turn-off.
constexpr SystemTouchIDUnlockRequest restoreRequest(bool appliedTurnOff) {
    return appliedTurnOff ? SystemTouchIDUnlockRequest::restoreApplied : SystemTouchIDUnlockRequest::restore;
}

// The reply of "restoreSessionSettingsWithReply:": lowPower + 256 × smc.
struct HelperSessionRestoreResult {
    BatteryLowPowerResult lowPower;
    HelperSettingResult smc;

    constexpr std::int64_t rawValue() const { return wireValue(lowPower) + 256 * wireValue(smc); }
    // Nothing when a bit above the lowest 16 is set or either byte is not a
    // raw value of its enumeration.
    static constexpr std::optional<HelperSessionRestoreResult> fromRaw(std::int64_t raw) {
        if (raw < 0 || raw > 0xFFFF) return std::nullopt;
        const auto low = ::fromRaw<BatteryLowPowerResult>(raw & 0xFF);
        const auto high = ::fromRaw<HelperSettingResult>(raw >> 8);
        if (!low || !high) return std::nullopt;
        return HelperSessionRestoreResult{*low, *high};
    }
    constexpr bool settled() const { return settlesRestore(lowPower) && settlesRestore(smc); }
    bool operator==(const HelperSessionRestoreResult&) const = default;
};

// ---- names, requirement, identities --------------------------------------

namespace PrivilegedHelper {

inline constexpr std::int64_t protocolVersion = 6;
inline constexpr std::string_view executableName = "QuillmoorHelper";

struct SigningIdentity {
    std::string identifier;
    std::string teamID;  // never empty in a value from ownSigningIdentity()
    bool operator==(const SigningIdentity&) const = default;
};

// The bundle identifier + ".helper": the daemon's launch label, Mach service
// name and signing identifier.
std::string label(std::string_view appBundleID);
// The label without ".helper"; nothing when it does not end so or is only that.
std::optional<std::string> appBundleID(std::string_view helperLabel);
// The code-signing requirement text for a peer.
std::string requirement(std::string_view identifier, std::string_view teamID);
// The running program's own signing identifier and team; nothing without a
// usable signature (no record, an empty team, or an executable others could
// modify).
std::optional<SigningIdentity> ownSigningIdentity();

}  // namespace PrivilegedHelper

// The identity of the helper's executable file, by which it notices that it
// was replaced while running.
struct HelperExecutableIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    double modified = 0;  // seconds since 1970, with nanoseconds

    // The file at the path, symbolic links followed; nothing when it cannot
    // be examined.
    static std::optional<HelperExecutableIdentity> of(const std::filesystem::path& path);
    // False without a launch reading; true when the file is gone now or any
    // field differs.
    static bool isReplaced(const std::optional<HelperExecutableIdentity>& launch,
                           const std::optional<HelperExecutableIdentity>& now);
    bool operator==(const HelperExecutableIdentity&) const = default;
};

// ---- the protocol --------------------------------------------------------

// The eleven methods, in protocol order. Every argument is a signed 64-bit
// integer; every reply takes one, and the daemon calls each reply once.
class QuillmoorHelperProtocol {
public:
    using Reply = std::function<void(std::int64_t)>;
    virtual ~QuillmoorHelperProtocol() = default;

    virtual void protocolVersion(Reply reply) = 0;
    virtual void batteryLowPowerMode(std::int64_t request, Reply reply) = 0;
    virtual void scheduleWake(std::int64_t unixSeconds, Reply reply) = 0;
    virtual void cancelWake(Reply reply) = 0;
    virtual void smcWrite(std::int64_t request, std::int64_t argument, Reply reply) = 0;
    virtual void smcWriteSent(std::int64_t request, std::int64_t argument, std::int64_t sentAt, Reply reply) = 0;
    virtual void smcRead(std::int64_t request, std::int64_t fan, Reply reply) = 0;
    virtual void bootPreference(std::int64_t request, Reply reply) = 0;
    virtual void batteryWakeSources(std::int64_t request, Reply reply) = 0;
    virtual void systemTouchIDUnlock(std::int64_t request, std::int64_t sentAt, Reply reply) = 0;
    virtual void restoreSessionSettings(Reply reply) = 0;
};

// The methods' numbers on the wire (their protocol order) and selectors.
enum class HelperMethod : std::int64_t {
    protocolVersion = 1, batteryLowPowerMode, scheduleWake, cancelWake, smcWrite, smcWriteSent,
    smcRead, bootPreference, batteryWakeSources, systemTouchIDUnlock, restoreSessionSettings,
};
template <> struct HelperWireEnum<HelperMethod> { static constexpr std::int64_t count = 11; };

std::string_view selector(HelperMethod method);
std::size_t argumentCount(HelperMethod method);
// Calls the method a wire call names. False (and no call) when the method is
// unknown or the argument count does not match.
bool dispatchHelperCall(QuillmoorHelperProtocol& target, std::int64_t method, const std::vector<std::int64_t>& arguments,
                        QuillmoorHelperProtocol::Reply reply);
