#pragma once

// The one writer of the MagSafe connector's LED. It writes through the
// helper daemon over a lease of its own, so that the daemon gives the light
// back to macOS by itself when the connection ends; it records the hand-back
// in the restore journal before the first colour and drops the entry once the
// daemon confirms it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/Arming/RestoreJournal/RestoreJournal.h"
#include "Quillmoor/ModuleFramework/Helper/ModuleHelper.h"
#include "QuillmoorCore/PrivilegedHelper.h"

inline constexpr const char* agentLightModuleID = "agentLight";

class AgentLightLeasing : public ModuleHelperLeasing {
public:
    using Reply = std::function<void(std::optional<HelperSettingResult>)>;
    // One LED write; exactly one reply, on the main queue.
    virtual void write(std::int64_t value, Reply reply) = 0;
};

class AgentLightHelperDriving : public ModuleHelperDriving {
public:
    virtual std::shared_ptr<AgentLightLeasing> openLease() = 0;
};

class AgentLightHelperLease final : public ModuleHelperLease<AgentLightLeasing> {
public:
    static constexpr double writeTimeout = 10.0;
    using ModuleHelperLease::ModuleHelperLease;
    void write(std::int64_t value, Reply reply) override;
};

class AgentLightHelper final : public ModuleHelper<AgentLightHelperDriving> {
public:
    static constexpr const char* connectionReason = "agent light armed";
    explicit AgentLightHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr)
        : ModuleHelper(agentLightModuleID, connectionReason, std::move(client)) {}
    std::shared_ptr<AgentLightLeasing> openLease() override { return openWrappedLease<AgentLightHelperLease>(); }
};

struct AgentLightJournalEntry {
    Time::Date since;
    bool operator==(const AgentLightJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const AgentLightJournalEntry& entry);
void from_json(const nlohmann::json& j, AgentLightJournalEntry& entry);

class AgentLightMagSafe final : public std::enable_shared_from_this<AgentLightMagSafe> {
public:
    static std::shared_ptr<AgentLightMagSafe> make(std::shared_ptr<AgentLightHelperDriving> driver, std::shared_ptr<RestoreJournal> journal,
                                                   std::function<Time::Date()> now, std::function<void(const std::string&)> log);

    // Stores the restorer and, when the journal holds the last run's entries,
    // replays the module's own at once.
    void registerRestorer();
    // Brings the light towards `target`.
    void sync();
    // The daemon became ready again.
    void helperBack();
    // Ends the lease without a write: the daemon hands the light back and the
    // entry stays for the next launch to confirm.
    void endLeaseAtQuit();

    std::shared_ptr<AgentLightHelperDriving> driver;
    std::shared_ptr<RestoreJournal> journal;
    std::function<Time::Date()> now;
    std::function<void(const std::string&)> log;
    std::shared_ptr<AgentLightLeasing> lease;
    std::optional<std::int64_t> written;
    std::optional<std::int64_t> target;
    bool inFlight = false;
    std::optional<std::int64_t> failed;
    RestoreJournal::Completion replaySettled;
    std::optional<std::int64_t> skippedForHelper;
    std::function<void()> onSettled;

private:
    AgentLightMagSafe() = default;
    std::shared_ptr<AgentLightLeasing> openLease();
    void send(std::int64_t value, const std::shared_ptr<AgentLightLeasing>& over);
    void writeReplied(std::int64_t value, std::optional<HelperSettingResult> result, const std::shared_ptr<AgentLightLeasing>& used);
    void leaseDropped(const std::shared_ptr<AgentLightLeasing>& dropped);
    void restore(const AgentLightJournalEntry& entry, RestoreJournal::Completion completion);
    void say(const std::string& line) const;
};
