#pragma once

// The one owner of the helper's SMC changes: the MagSafe light and the fans.
// Every change is a claim of one client connection, recorded persistently
// before a key is written and handed back when nobody claims it any more.

#include "Platform/Time/Clock.h"
#include "QuillmoorCore/Privileged/PropertyList.h"
#include "QuillmoorCore/PrivilegedHelper.h"
#include "QuillmoorCore/SMC/SMCKeys.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace HelperSMC {

SMCCode ledKey();  // "ACLC"
const std::set<int64_t>& ledValues();
inline constexpr int64_t ledHandBack = 0;
inline constexpr int64_t unreadable = -1;
inline constexpr int readBackAttempts = 16;
inline constexpr double readBackInterval = 0.25;
inline constexpr double raiseWindow = 5.0;
inline constexpr double raiseReplyTimeout = 5.0;
inline constexpr int minimumFanSpeedPercent = 30;
inline constexpr int maximumFanSpeedPercent = 100;

std::optional<int64_t> fanSpeedArgument(int fan, int percent);
struct FanSpeed {
    int fan;
    int percent;
    bool operator==(const FanSpeed&) const = default;
};
std::optional<FanSpeed> fanSpeed(int64_t argument);
std::optional<double> fanSpeedTarget(int percent, std::optional<double> minimum, double maximum,
                                     std::optional<double> floor);
bool writeIsCurrent(int64_t sentAt, Time::Date now);

}  // namespace HelperSMC

struct HelperSMCOverrides {
    struct Fan {
        int64_t fan = 0;
        std::optional<double> floorRPM;
        bool operator==(const Fan&) const = default;
    };

    bool led = false;
    std::vector<Fan> fans;

    bool operator==(const HelperSMCOverrides&) const = default;
    bool isEmpty() const { return !led && fans.empty(); }
    std::optional<Fan> fan(int64_t index) const;

    PropertyList::Node toPlist() const;
    static std::optional<HelperSMCOverrides> fromPlist(plist_t node);
};

class HelperSMCOverrideStore {
public:
    virtual ~HelperSMCOverrideStore() = default;
    // The empty record when there is none or it cannot be read.
    virtual HelperSMCOverrides load() = 0;
    virtual bool save(const HelperSMCOverrides& overrides) = 0;
};

class HelperSMCMachine final {
public:
    struct Claims {
        bool led = false;
        std::set<int> fans;
        bool operator==(const Claims&) const = default;
    };

    using Pause = std::function<void(double seconds)>;

    HelperSMCMachine(std::shared_ptr<HelperSMCIO> io, std::shared_ptr<HelperSMCOverrideStore> store, Pause pause);

    HelperSettingResult startUp();
    HelperSettingResult handBackAll();
    // `sentAt`: the client's send time in whole seconds since 1970, when sent.
    HelperSettingResult handle(int64_t request, int64_t argument, int64_t connection, std::optional<int64_t> sentAt,
                               Time::Date now);
    int64_t read(int64_t request, int64_t argument);
    HelperSettingResult connectionEnded(int64_t connection);

    const HelperSMCOverrides& applied() const { return overrides_; }
    const std::map<int64_t, Claims>& claims() const { return claims_; }

private:
    enum class Raise { fullSpeed, percent };

    std::optional<int> fanCount();
    // Why a request naming `fanIndex` cannot be served (a fan this Mac lacks,
    // or a fan count it cannot read); nothing when it can.
    std::optional<HelperSettingResult> fanRefusal(int64_t fanIndex);
    std::optional<SMCCode> modeKey(int fan);
    std::optional<uint8_t> mode(SMCCode key);
    std::optional<double> takeoverFloor(int fan, const SMCValue& target);
    bool lightClaimedByOthers(int64_t connection) const;
    bool fanClaimedByOthers(int fan, int64_t connection) const;

    HelperSettingResult light(int64_t value, int64_t connection);
    HelperSettingResult lightHandBack();
    HelperSettingResult raiseFan(int64_t fan, Raise kind, int percent, int64_t connection);
    bool confirmRaise(SMCCode modeKey, SMCCode targetKey, double target);
    HelperSettingResult fanAutomatic(int64_t fan, int64_t connection);
    HelperSettingResult fanHandBack(int fan);
    bool confirmAutomatic(SMCCode modeKey);

    std::shared_ptr<HelperSMCIO> io_;
    std::shared_ptr<HelperSMCOverrideStore> store_;
    Pause pause_;
    HelperSMCOverrides overrides_;
    std::map<int64_t, Claims> claims_;
};
