/*
 * Keeps the LED at a wanted value by sending one write at a time over a helper lease and deciding
 * the next step from each reply. `sync` compares `target` with `written`, `failed` and the lease,
 * and `send` carries the value out. `writeReplied` then either calls `sync` again or, with no
 * target left, hands the light back and ends the lease. A target of 0 leaves the light to macOS
 * with the lease kept, while an empty target also gives up the lease. The journal entry outlives
 * the lease until a write of 0 is confirmed.
 */
#include "Quillmoor/Modules/AgentAware/AgentLight/AgentLightMagSafe.h"

#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "Quillmoor/Arming/Shared/OwnedRestorer.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

// ---- the helper access

void AgentLightHelperLease::write(std::int64_t value, Reply reply) {
    // Without a lease the reply comes at once, inside this call, and `writeReplied` counts the
    // empty result as a failed write.
    if (!lease) {
        reply(std::nullopt);
        return;
    }
    lease->smcWrite(SMCWriteRequest::magsafeLED, value, std::nullopt, writeTimeout, std::move(reply));
}


void to_json(nlohmann::json& j, const AgentLightJournalEntry& entry) { j = {{"since", entry.since.sinceReferenceDate}}; }
// Throws when "since" is absent or not a number.
void from_json(const nlohmann::json& j, AgentLightJournalEntry& entry) { entry.since = Time::Date{j.at("since").get<double>()}; }

// ---- the driver

std::shared_ptr<AgentLightMagSafe> AgentLightMagSafe::make(std::shared_ptr<AgentLightHelperDriving> driver,
                                                           std::shared_ptr<RestoreJournal> journal, std::function<Time::Date()> now,
                                                           std::function<void(const std::string&)> log) {
    // The constructor is private, so `std::make_shared` cannot be used here.
    auto magSafe = std::shared_ptr<AgentLightMagSafe>(new AgentLightMagSafe());
    magSafe->driver = std::move(driver);
    magSafe->journal = std::move(journal);
    magSafe->now = std::move(now);
    magSafe->log = std::move(log);
    return magSafe;
}

void AgentLightMagSafe::say(const std::string& line) const {
    if (log) log("agent light: " + line);
}

void AgentLightMagSafe::registerRestorer() {
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    // The restorer has to be registered before the replay below, which depends on it.
    registerOwnedRestorer<AgentLightJournalEntry>(
        *journal, agentLightModuleID, weak, [](AgentLightMagSafe& self, const AgentLightJournalEntry& entry, RestoreJournal::Completion done) {
            self.restore(entry, std::move(done));
        });
    if (journal->hasSnapshot()) journal->replay(agentLightModuleID);
}

// May return null, which callers must check. The drop handler holds this object weakly, so the
// stored lease does not keep its owner alive.
std::shared_ptr<AgentLightLeasing> AgentLightMagSafe::openLease() {
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    return reuseOrOpenLease(lease, *driver, [weak](const std::shared_ptr<AgentLightLeasing>& dropped) {
        if (auto self = weak.lock()) self->leaseDropped(dropped);
    });
}

void AgentLightMagSafe::sync() {
    // A target that changes during a write needs no queue: `writeReplied` calls back here and
    // reads the newest one. If A is in flight while the target becomes B and then C, only C is
    // sent next.
    if (inFlight) return;
    if (target) {
        const auto value = *target;
        const bool open = lease && lease->isOpen();
        if (written == value && open) return;
        // A value that failed is not tried again while it stays the target; otherwise the `sync`
        // after each failed reply would loop.
        if (failed == value) return;
        if (value == 0 && !lease) return;  // already macOS's
        if (!open && driver->registrationStatus() != HelperRegistrationStatus::enabled) {
            failed = value;
            // Logged once per value, however often `sync` runs while the helper is away.
            if (skippedForHelper != value) say("helper not ready; the MagSafe light stays macOS's");
            skippedForHelper = value;
            return;
        }
        auto used = openLease();
        if (!used) {
            failed = value;
            skippedForHelper = value;
            say("no lease; the MagSafe light stays macOS's");
            return;
        }
        skippedForHelper.reset();
        // The hand-back is on record before the first colour and stays through later ones.
        if (value != 0 && !journal->contains(agentLightModuleID) &&
            !journal->record(agentLightModuleID, AgentLightJournalEntry{now()})) {
            failed = value;
            say("could not record the hand-back owed; not changing the light");
            return;
        }
        send(value, used);
        return;
    }
    // The target is gone but the lease remains: write 0 first, and let `writeReplied` end the
    // lease after the reply.
    if (lease) {
        send(0, lease);
        return;
    }
    // With neither target nor lease, the one thing left to do is answer a journal replay that is
    // waiting.
    if (!replaySettled) return;
    if (driver->registrationStatus() == HelperRegistrationStatus::enabled) {
        if (auto used = openLease()) {
            send(0, used);
            return;
        }
    }
    say("helper not ready at launch; the hand-back stays owed");
    // Cleared before the call, so code that the completion runs cannot find the replay still
    // pending and answer it twice.
    auto completion = std::move(replaySettled);
    replaySettled = nullptr;
    completion(false);
}

void AgentLightMagSafe::send(std::int64_t value, const std::shared_ptr<AgentLightLeasing>& over) {
    // Set before the write, because a reply can arrive inside `write` itself.
    inFlight = true;
    std::weak_ptr<AgentLightMagSafe> weak = weak_from_this();
    // The callback holds the lease, so it lives until the reply and can be compared with the
    // current one.
    over->write(value, [weak, value, over](std::optional<HelperSettingResult> result) {
        if (auto self = weak.lock()) self->writeReplied(value, result, over);
    });
}

void AgentLightMagSafe::writeReplied(std::int64_t value, std::optional<HelperSettingResult> result,
                                     const std::shared_ptr<AgentLightLeasing>& used) {
    // Must come first, since `sync` and `helperBack` do nothing while a write is in flight.
    inFlight = false;
    bool succeeded = false;
    bool settled = false;
    if (value != 0 && result == HelperSettingResult::engaged) {
        written = value;
        succeeded = true;
    } else if (value == 0 && (result == HelperSettingResult::restored || result == HelperSettingResult::nothingToRestore)) {
        written = 0;
        settled = true;
        succeeded = true;
        // A colour that became the target meanwhile keeps the entry.
        if (!target || *target == 0) journal->remove(agentLightModuleID);
    }
    if (succeeded) {
        say("LED " + std::to_string(value) + " written");
    } else {
        // After a failed write the LED's value is unknown, so no later target may count as already
        // written.
        written.reset();
        failed = value;
        say("LED write " + std::to_string(value) + " replied " + (result ? std::string(caseName(*result)) : std::string("nothing")));
    }

    if (target) {
        sync();
        return;
    }
    // The target was withdrawn while a colour was being written. That colour may be showing even
    // if the write failed, so 0 follows on the same lease.
    if (value != 0 && used == lease && used->isOpen()) {
        send(0, used);
        return;
    }
    used->end();
    // A newer lease may have taken this one's place and must stay.
    if (used == lease) lease.reset();
    written.reset();
    // The journal hears true only if the daemon confirmed the hand-back.
    if (replaySettled) {
        auto completion = std::move(replaySettled);
        replaySettled = nullptr;
        completion(settled);
    }
    if (onSettled) onSettled();
}

void AgentLightMagSafe::leaseDropped(const std::shared_ptr<AgentLightLeasing>& dropped) {
    // A late notice from a lease already replaced or given up must not disturb the current state.
    if (dropped != lease) return;
    lease.reset();
    written.reset();
    // Marks the current target as failed, so the next `sync` does not reopen a lease for the same
    // value.
    failed = target;
    say("lease dropped; the helper hands the light back");
}

void AgentLightMagSafe::helperBack() {
    if (driver->registrationStatus() != HelperRegistrationStatus::enabled) return;
    // A value was skipped while the helper was away. It is written now only if it is still the
    // target; forgetting the failure first is what lets `sync` try it again.
    if (skippedForHelper) {
        const auto skipped = *skippedForHelper;
        skippedForHelper.reset();
        if (target == skipped) {
            failed.reset();
            say("helper back; writing the light it was away for");
            sync();
        }
        return;
    }
    // Goes on only when the light is idle and the journal still holds an entry, as after a launch
    // where the replay found no helper.
    if (target || lease || inFlight || replaySettled || !journal->contains(agentLightModuleID)) return;
    auto used = openLease();
    if (!used) return;
    say("helper back; confirming the hand-back still owed");
    send(0, used);
}

void AgentLightMagSafe::restore(const AgentLightJournalEntry&, RestoreJournal::Completion completion) {
    if (target) {
        // The light is in use; the entry stays owed.
        completion(false);
        return;
    }
    // Stored before `sync`, which answers through it. If a write is in flight, `writeReplied`
    // gives the answer later.
    replaySettled = std::move(completion);
    sync();
}

void AgentLightMagSafe::endLeaseAtQuit() {
    skippedForHelper.reset();
    if (!lease) return;
    // Taken out of the member before it ends, so a drop notice caused by `end` no longer matches
    // and is ignored.
    auto ended = std::move(lease);
    lease.reset();
    ended->end();
    say("lease ended at quit");
}
