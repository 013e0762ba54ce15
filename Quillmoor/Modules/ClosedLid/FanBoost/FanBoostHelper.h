#pragma once

// Fan Boost reaches the fans only through the helper daemon: writes over a
// lease of its own (the daemon hands the fans back when it ends), readings
// and the start-up probe through the shared client.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Time/Clock.h"
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostPolicy.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/ModuleFramework/Helper/ModuleHelper.h"


inline constexpr const char* fanBoostModuleID = "fanBoost";

class FanBoostLeasing : public ModuleHelperLeasing {
public:
    virtual void write(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout,
                       std::function<void(FanBoostReply)> reply) = 0;
};

class FanBoostHelperDriving : public ModuleHelperDriving {
public:
    virtual std::shared_ptr<FanBoostLeasing> openLease() = 0;
    virtual void waitForStart(std::function<void(bool answered)> reply) = 0;
    virtual void read(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply) = 0;
};

class FanBoostHelperLease final : public ModuleHelperLease<FanBoostLeasing>, public std::enable_shared_from_this<FanBoostHelperLease> {
public:
    using ModuleHelperLease::ModuleHelperLease;
    void write(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout,
               std::function<void(FanBoostReply)> reply) override;
};

class FanBoostHelper final : public ModuleHelper<FanBoostHelperDriving> {
public:
    static constexpr const char* connectionReason = "fan boost armed";
    static constexpr double startTimeout = 300.0;

    explicit FanBoostHelper(std::shared_ptr<PrivilegedHelperClient> client = nullptr)
        : ModuleHelper(fanBoostModuleID, connectionReason, std::move(client)) {}
    std::shared_ptr<FanBoostLeasing> openLease() override { return openWrappedLease<FanBoostHelperLease>(); }
    void waitForStart(std::function<void(bool answered)> reply) override;
    void read(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply) override;
};

struct FanBoostJournalEntry {
    Time::Date since;
    bool operator==(const FanBoostJournalEntry&) const = default;
};
void to_json(nlohmann::json& j, const FanBoostJournalEntry& entry);
void from_json(const nlohmann::json& j, FanBoostJournalEntry& entry);

// Sends the writes one after another; a missing reply ends the run and the
// rest count as absent.
void fanBoostWriteAll(const std::vector<FanBoostWrite>& requests, std::shared_ptr<FanBoostLeasing> lease, std::function<Time::Date()> now,
                      std::function<void(std::vector<FanBoostReply>)> completion);
// Sends the reads one after another and collects every reply.
void fanBoostReadAll(const std::vector<FanBoostRead>& requests, std::shared_ptr<FanBoostHelperDriving> driver,
                     std::function<void(std::vector<std::optional<std::int64_t>>)> completion);

// Mode, target and actual speed of fans 0 and 1.
std::vector<FanBoostRead> fanBoostReadingsRequests();
std::optional<std::string> fanBoostFanText(size_t position, std::int64_t fan, const std::vector<std::optional<std::int64_t>>& readings);
std::string fanBoostReadingsText(const std::vector<std::optional<std::int64_t>>& readings);
// ["engaged", "nothing"]
std::string fanBoostRepliesText(const std::vector<FanBoostReply>& replies);
