#pragma once

// Applies the current revision of the daemon's launch property list: when
// the registration on this Mac was made from another revision, it is
// removed and made again, only while nothing depends on the daemon.

#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/BuiltInModules.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class HelperReregistration : public std::enable_shared_from_this<HelperReregistration> {
public:
    enum class Phase { idle, waiting, running, keptOld };
    enum class Outcome { reregistered, keptOldRegistration, leftUnregistered };

    struct Environment {
        std::function<HelperRegistrationStatus()> status;
        std::function<std::optional<std::string>()> registerService;  // the error on failure
        // Calls its completion with the error, if any, on the main queue.
        std::function<void(std::function<void(std::optional<std::string>)>)> unregister;
        std::function<std::optional<std::string>()> unregisterNow;
        std::function<bool()> hasUsers;
        std::function<bool()> isQuiet;
        std::function<void(double seconds, std::function<void()> action)> after;
        std::shared_ptr<Preferences::Defaults> defaults;
        std::function<void(const std::string&)> log;
        std::function<void()> started;
        std::function<void(Outcome)> finished;
    };

    static constexpr std::int64_t currentRevision = 2;
    static constexpr const char* revisionKey = "privilegedHelperPlistRevision";
    static constexpr double firstWaitCheck = 30.0;
    static constexpr double waitCheckInterval = 60.0;

    explicit HelperReregistration(Environment env) : env_(std::move(env)) {}

    void ensureRegistered(const std::string& user);

    Phase phase() const { return phase_; }
    bool startedAwaitingApproval() const { return startedAwaitingApproval_; }

    // The retry delay after step n.
    static double delay(int step);

private:
    std::int64_t storedRevision() const;
    void storeRevision();
    void start();
    void checkWait(std::uint64_t generation);
    void unregisterStep(int step);
    void continueStep(int step);
    void finishReregistered();

    Environment env_;
    Phase phase_ = Phase::idle;
    std::uint64_t waitGeneration_ = 0;
    bool loggedWaitingForQuiet_ = false;
    bool sawUnregistered_ = false;
    int failedUnregisters_ = 0;
    bool startedAwaitingApproval_ = false;
};
