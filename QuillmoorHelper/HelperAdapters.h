#pragma once

// The helper daemon's adapters of the setting machines: the SMC transport,
// the runner of fixed system tools and the tool adapters on it, the
// scheduled power events and the daemon's own state files. All run on the
// daemon's work queue and block it while they work.

#include "QuillmoorCore/Privileged/BatteryLowPowerMachine.h"
#include "QuillmoorCore/Privileged/BatteryWakeSource.h"
#include "QuillmoorCore/Privileged/BootPreference.h"
#include "QuillmoorCore/Privileged/HelperSMCMachine.h"
#include "QuillmoorCore/Privileged/HelperWake.h"
#include "QuillmoorCore/Privileged/Pmset.h"
#include "QuillmoorCore/Privileged/SystemTouchIDUnlock.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace FixedTool {

struct Run {
    std::optional<int> status;  // none: not started, killed or timed out
    std::string text;
};

inline constexpr double nvramTimeout = 10.0;
inline constexpr double pmsetTimeout = 10.0;
inline constexpr double bioutilTimeout = 5.0;
inline constexpr double readGrace = 2.0;
inline constexpr double terminateGrace = 0.5;

// Runs the tool at a fixed logical path with exactly these arguments: no
// shell, no PATH, an empty environment, standard input from the null
// device, standard error merged into the output or sent to the null device.
// A tool still running at the time-out is asked to terminate; one still
// alive `terminateGrace` later is killed and reaped in the background.
Run run(const std::string& path, const std::vector<std::string>& arguments, bool mergeStandardError, double timeout);

}  // namespace FixedTool

class AppleSMCTransport final : public HelperSMCIO {
public:
    std::optional<SMCValue> read(SMCCode key) override;
    bool write(SMCCode key, const std::vector<uint8_t>& bytes) override;
};

class NvramBootPreference final : public HelperSettingIO<BootPreferenceState> {
public:
    std::optional<BootPreferenceState> read() override;
    bool write(const BootPreferenceState& state) override;
};

class PmsetBatteryWakeSource final : public HelperSettingIO<BatteryWakeSource> {
public:
    explicit PmsetBatteryWakeSource(BatteryWakeSource::Key key) : key(key) {}
    std::optional<BatteryWakeSource> read() override;
    bool write(const BatteryWakeSource& source) override;
    BatteryWakeSource::Key key;
};

class PmsetBatteryPowerMode final : public BatteryPowerModeIO {
public:
    explicit PmsetBatteryPowerMode(Pmset::Profile profile) : profile(profile) {}
    std::optional<BatteryPowerMode> read() override;
    bool write(const BatteryPowerMode& mode) override;
    Pmset::Profile profile;
};

class BioutilSystemTouchIDUnlock final : public SystemTouchIDUnlockIO {
public:
    std::optional<SystemTouchIDUnlock> read() override;
    SystemBioutilWrite write(const SystemTouchIDUnlock& value) override;
};

class PowerEventWakes final : public HelperWakeIO {
public:
    bool schedule(Time::Date date, const std::string& ownerID) override;
    bool cancel(Time::Date date, const std::string& ownerID) override;
    std::optional<std::vector<ScheduledWake>> scheduledWakes() override;
};

class FileSMCOverrideStore final : public HelperSMCOverrideStore {
public:
    explicit FileSMCOverrideStore(std::filesystem::path url) : url(std::move(url)) {}
    HelperSMCOverrides load() override;
    // Empty overrides remove the file.
    bool save(const HelperSMCOverrides& overrides) override;
    std::filesystem::path url;
};

class FileWakeStore final : public HelperWakeStore {
public:
    explicit FileWakeStore(std::filesystem::path url) : url(std::move(url)) {}
    std::optional<HelperWakeRecord> load() override;
    bool save(const HelperWakeRecord& record) override;
    bool clear() override;
    std::filesystem::path url;
};

using FileBatteryLowPowerBackupStore = FileHelperBackupStore<BatteryPowerMode>;
