#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightMagSafe.h"

#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

// ---- the helper access

void AgentLightHelperLease::write(std::int64_t value, Reply reply) {
    if (!lease) {
        reply(std::nullopt);
        return;
    }
    lease->smcWrite(SMCWriteRequest::magsafeLED, value, std::nullopt, writeTimeout, std::move(reply));
}


void to_json(nlohmann::json& j, const AgentLightJournalEntry& entry) { j = {{"since", entry.since.sinceReferenceDate}}; }
void from_json(const nlohmann::json& j, AgentLightJournalEntry& entry) { entry.since = Time::Date{j.at("since").get<double>()}; }

// ---- the driver

std::shared_ptr<AgentLightMagSafe> AgentLightMagSafe::make(std::shared_ptr<AgentLightHelperDriving> driver,
                                                           std::shared_ptr<RestoreJournal> journal, std::function<Time::Date()> now,
                                                           std::function<void(const std::string&)> log) {
    auto magSafe = std::shared_ptr<AgentLightMagSafe>(new AgentLightMagSafe());
    magSafe->driver_ = std::move(driver);
    magSafe->journal_ = std::move(journal);
    magSafe->now_ = std::move(now);
    magSafe->log_ = std::move(log);
    return magSafe;
}

void AgentLightMagSafe::say(const std::string& line) const {
    if (log_) log_("agent light: " + line);
}

void AgentLightMagSafe::registerRestorer() {
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    registerOwnedRestorer<AgentLightJournalEntry>(
        *journal_, agentLightModuleID, weak, [](AgentLightMagSafe& self, const AgentLightJournalEntry& entry, RestoreJournal::Completion done) {
            self.restore(entry, std::move(done));
        });
    if (journal_->hasSnapshot()) journal_->replay(agentLightModuleID);
}

std::shared_ptr<AgentLightLeasing> AgentLightMagSafe::openLease() {
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    return reuseOrOpenLease(lease_, *driver_, [weak](const std::shared_ptr<AgentLightLeasing>& dropped) {
        if (auto self = weak.lock()) self->leaseDropped(dropped);
    });
}

void AgentLightMagSafe::show(std::optional<std::int64_t> value) {
    if (value != target_) {
        failed_.reset();
        skippedForHelper_.reset();
    }
    target_ = value;
    sync();
}

void AgentLightMagSafe::reassert() {
    if (!target_ || *target_ == 0) return;
    written_.reset();
    failed_.reset();
    sync();
}

void AgentLightMagSafe::sync() {
    if (inFlight_) return;
    if (target_) {
        const auto value = *target_;
        const bool open = lease_ && lease_->isOpen();
        if (written_ == value && open) return;
        if (failed_ == value) return;
        if (value == 0 && !lease_) return;  // already macOS's
        if (!open && driver_->registrationStatus() != HelperRegistrationStatus::enabled) {
            failed_ = value;
            if (skippedForHelper_ != value) say("helper not ready; the MagSafe light stays macOS's");
            skippedForHelper_ = value;
            return;
        }
        auto used = openLease();
        if (!used) {
            failed_ = value;
            skippedForHelper_ = value;
            say("no lease; the MagSafe light stays macOS's");
            return;
        }
        skippedForHelper_.reset();
        // The hand-back is on record before the first colour and stays through later ones.
        if (value != 0 && !journal_->contains(agentLightModuleID) &&
            !journal_->record(agentLightModuleID, AgentLightJournalEntry{now_()})) {
            failed_ = value;
            say("could not record the hand-back owed; not changing the light");
            return;
        }
        send(value, used);
        return;
    }
    if (lease_) {
        send(0, lease_);
        return;
    }
    if (!replaySettled_) return;
    if (driver_->registrationStatus() == HelperRegistrationStatus::enabled) {
        if (auto used = openLease()) {
            send(0, used);
            return;
        }
    }
    say("helper not ready at launch; the hand-back stays owed");
    auto completion = std::move(replaySettled_);
    replaySettled_ = nullptr;
    completion(false);
}

void AgentLightMagSafe::send(std::int64_t value, const std::shared_ptr<AgentLightLeasing>& over) {
    inFlight_ = true;
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    over->write(value, [weak, value, over](std::optional<HelperSettingResult> result) {
        if (auto self = weak.lock()) self->writeReplied(value, result, over);
    });
}

void AgentLightMagSafe::writeReplied(std::int64_t value, std::optional<HelperSettingResult> result,
                                     const std::shared_ptr<AgentLightLeasing>& used) {
    inFlight_ = false;
    bool succeeded = false;
    bool settled = false;
    if (value != 0 && result == HelperSettingResult::engaged) {
        written_ = value;
        succeeded = true;
    } else if (value == 0 && (result == HelperSettingResult::restored || result == HelperSettingResult::nothingToRestore)) {
        written_ = 0;
        settled = true;
        succeeded = true;
        // A colour that became the target meanwhile keeps the entry.
        if (!target_ || *target_ == 0) journal_->remove(agentLightModuleID);
    }
    if (succeeded) {
        say("LED " + std::to_string(value) + " written");
    } else {
        written_.reset();
        failed_ = value;
        say("LED write " + std::to_string(value) + " replied " + (result ? std::string(caseName(*result)) : std::string("nothing")));
    }

    if (target_) {
        sync();
        return;
    }
    if (value != 0 && used == lease_ && used->isOpen()) {
        send(0, used);
        return;
    }
    used->end();
    if (used == lease_) lease_.reset();
    written_.reset();
    if (replaySettled_) {
        auto completion = std::move(replaySettled_);
        replaySettled_ = nullptr;
        completion(settled);
    }
    if (onSettled_) onSettled_();
}

void AgentLightMagSafe::leaseDropped(const std::shared_ptr<AgentLightLeasing>& dropped) {
    if (dropped != lease_) return;
    lease_.reset();
    written_.reset();
    failed_ = target_;
    say("lease dropped; the helper hands the light back");
}

void AgentLightMagSafe::helperBack() {
    if (driver_->registrationStatus() != HelperRegistrationStatus::enabled) return;
    if (skippedForHelper_) {
        const auto skipped = *skippedForHelper_;
        skippedForHelper_.reset();
        if (target_ == skipped) {
            failed_.reset();
            say("helper back; writing the light it was away for");
            sync();
        }
        return;
    }
    if (target_ || lease_ || inFlight_ || replaySettled_ || !journal_->contains(agentLightModuleID)) return;
    auto used = openLease();
    if (!used) return;
    say("helper back; confirming the hand-back still owed");
    send(0, used);
}

void AgentLightMagSafe::restore(const AgentLightJournalEntry&, RestoreJournal::Completion completion) {
    if (target_) {
        // The light is in use; the entry stays owed.
        completion(false);
        return;
    }
    replaySettled_ = std::move(completion);
    sync();
}

void AgentLightMagSafe::endLeaseAtQuit() {
    skippedForHelper_.reset();
    if (!lease_) return;
    auto ended = std::move(lease_);
    lease_.reset();
    ended->end();
    say("lease ended at quit");
}
