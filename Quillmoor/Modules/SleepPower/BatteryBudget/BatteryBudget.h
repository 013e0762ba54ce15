#pragma once

// Battery Budget: counts the battery points a closed-lid session uses while
// on battery and, once the user's budget is spent, ends the session so the
// Mac sleeps, then says why. It leaves the end to the low-battery safety when
// the same reading also reaches that floor, and counts nothing while Always On
// runs in its charger-only form.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ModuleHost;
class InlineSentence;
namespace Preferences {
class Defaults;
}

// One power reading: on battery, and the charge in whole percent when known.
struct BatteryReading {
    bool onBattery = false;
    std::optional<int> percent;
    bool operator==(const BatteryReading&) const = default;
};

struct BatteryBudgetPolicy {
    bool isCounting = false;
    int used = 0;
    int budget = 15;
    std::optional<BatteryReading> last;
    bool operator==(const BatteryBudgetPolicy&) const = default;

    enum class Step {
        counting,        // nothing more to do
        leftToLowBattery,  // the budget is spent on the reading that also reached the floor
        reached,         // the budget is spent: end the session
    };

    // Starts a count; the budget is limited to 5...50.
    void start(int budgetPoints, BatteryReading reading);
    // Clears the count; the budget stays.
    void reset();
    // Takes a reading into the running count.
    Step record(const BatteryReading& reading, std::optional<int> lowBatteryFloor);
};

// The budget setting, limited to 5...50; 15 when absent.
int batteryBudgetPercent(const Preferences::Defaults& defaults);
std::shared_ptr<InlineSentence> batteryBudgetSentence(Preferences::Defaults& defaults);
// The notice's body for the points used.
std::string batteryBudgetNoticeBody(int used);
void postBatteryBudgetNotice(int used);

class BatteryBudgetRuntime final : public ModuleRuntime, public std::enable_shared_from_this<BatteryBudgetRuntime> {
public:
    static constexpr const char* moduleID = "batteryBudget";
    static inline const Preferences::Key<bool> enabledKey{"batteryBudgetEnabled", false};
    static inline const Preferences::Key<std::int64_t> percentKey{"batteryBudgetPercent", 15};
    static constexpr const char* noticeID = "com.orvane.quillmoor.batteryBudgetDisarm";

    struct Environment {
        std::function<bool()> isModuleOn;
        std::function<bool()> isChargerOnlyOn;
        std::function<int()> budgetPoints;
        std::function<std::optional<int>()> lowBatteryFloor;
        std::function<void(int used)> postNotice;
        std::function<void(const std::string&)> log;
        // The power sources: the providing type ("Battery Power", "AC Power",
        // … or "unknown") and the internal battery's charge.
        std::function<std::string()> powerSourceType;
        std::function<std::optional<int>()> batteryPercent;
    };
    static Environment liveEnvironment(std::weak_ptr<ModuleHost> host);

    static std::shared_ptr<BatteryBudgetRuntime> make(std::weak_ptr<ModuleHost> host, Environment environment);

    void lidChanged(bool closed, bool armed, bool externalDisplay) override;
    void powerChanged(bool onBattery, std::optional<int> percent) override;
    void closedSessionStarted() override;
    void closedSessionEnded(const SessionEndReason& reason) override { clear(reason.description()); }
    void sessionEnded(const SessionEndReason& reason) override { clear(reason.description()); }

private:
    std::weak_ptr<ModuleHost> host;
    Environment environment;
    BatteryBudgetPolicy policy;

    BatteryBudgetRuntime(std::weak_ptr<ModuleHost> host, Environment environment);
    void clear(const std::string& reasonText);
    void write(const std::string& line) const;
};
