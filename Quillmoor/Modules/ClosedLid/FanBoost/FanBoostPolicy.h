#pragma once

// Fan Boost's decision core: where the fans stand, and what to do next given
// whether the session wants them raised. No I/O; the runtime carries out the
// action it returns.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/PrivilegedHelper.h"


enum class FanBoostAction { none, raise, handBack };

struct FanBoostPolicy {
    enum class Phase { idle, raising, raised, handingBack, heldOff, unsettled };

    Phase phase = Phase::idle;
    bool owesHandBack = false;
    bool holdOffAfterHandBack = false;
    std::int64_t unsettledHandBacks = 0;
    int raisingPercent = 100;
    int raisedPercent = 0;

    bool operator==(const FanBoostPolicy&) const = default;

    FanBoostAction evaluate(bool wants, int percent, bool helperReady);
    // True when the runtime must raise again at once.
    bool handBackFinished(bool settled, bool wants, int percent, bool helperReady);
    // The fan modes of an unconfirmed hand-back read automatic.
    FanBoostAction unsettledConfirmed(bool wants, int percent, bool helperReady);
    // The retry timer of an unconfirmed hand-back fired.
    FanBoostAction retryUnsettled(bool wants, int percent, bool helperReady);
};

const char* caseName(FanBoostPolicy::Phase phase);

inline const Preferences::Key<std::int64_t> fanBoostSpeedKey{"fanBoostSpeed", 100};

// The speed setting in percent, 30 to 100; 100 when unset.
int fanBoostSpeed(const Preferences::Defaults& defaults);

using FanBoostWrite = std::pair<SMCWriteRequest, std::int64_t>;
using FanBoostRead = std::pair<SMCReadRequest, std::int64_t>;
using FanBoostReply = std::optional<HelperSettingResult>;

std::vector<FanBoostWrite> fanBoostRaiseWrites(int percent);
std::vector<FanBoostWrite> fanBoostHandBackWrites();
std::vector<FanBoostWrite> fanBoostFullSpeedWrites();

bool fanBoostRaiseTook(const std::vector<FanBoostReply>& results);
bool fanBoostHandBackSettled(const std::vector<FanBoostReply>& results);
// An older helper does not know the speed request.
bool fanBoostHelperPredatesSpeed(const std::vector<FanBoostWrite>& requests, const std::vector<FanBoostReply>& results);
bool fanBoostEveryFanAutomatic(std::optional<std::int64_t> count, const std::vector<std::optional<std::int64_t>>& modes);
