/*
 * Simulates the fan helper in memory. A write goes through a lease to the helper's answer
 * function, which by default changes the mode table that later reads report. Write and read
 * replies run before the call returns, so the caller's callback is entered while its own call is
 * still on the stack. The leases refer to the helper's write list and to its answer, so the helper
 * has to outlive them.
 */
#pragma once
// A helper for Fan Boost tests: leases answer every write at once from a
// script, reads come from a fan table, and everything is recorded.

#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostHelper.h"
#include "Quillmoor/ModuleFramework/Helper/tests/FakeModuleHelper.h"

#include <map>
#include <set>

// Keeps only whether a send time was passed, not the time itself.
struct FakeFanWrite {
    SMCWriteRequest request;
    std::int64_t argument;
    bool sentAtGiven;
    double timeout;
};

class FakeFanLease final : public FakeModuleLease<FanBoostLeasing> {
public:
    explicit FakeFanLease(std::function<FanBoostReply(SMCWriteRequest, std::int64_t)> answer, std::vector<FakeFanWrite>& writes)
        : answer(std::move(answer)), writes(writes) {}
    void write(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout,
               std::function<void(FanBoostReply)> reply) override {
        writes.push_back({request, argument, sentAt.has_value(), timeout});
        // With open false the reply is empty, but the write has already been recorded above, so
        // counts include writes that got no answer.
        reply(open ? answer(request, argument) : std::nullopt);
    }
    std::function<FanBoostReply(SMCWriteRequest, std::int64_t)> answer;
    // A reference to the creator's list: writes from several leases of one helper land in a single
    // sequence, in the order sent.
    std::vector<FakeFanWrite>& writes;
};

class FakeFanHelper final : public FakeModuleHelper<FanBoostHelperDriving> {
public:
    FakeFanHelper() : FakeModuleHelper(fanBoostModuleID) {}
    bool leasesAvailable = true;
    std::vector<FakeFanWrite> writes;
    std::vector<std::shared_ptr<FakeFanLease>> leases;
    std::vector<std::function<void(bool)>> startWaits;
    std::vector<std::pair<SMCReadRequest, std::int64_t>> reads;
    // The simulated fans: count and each fan's mode; no entry reads as absent.
    std::optional<std::int64_t> fanCount = 2;
    std::map<std::int64_t, std::int64_t> modes{{0, 0}, {1, 0}};

    // A fanSpeed argument packs percent and fan as percent * 10 + fan, so 701 means fan 1 at 70
    // percent; the other requests carry the plain fan number. Writing to a fan absent from modes
    // adds it, so a test of a one-fan Mac that raises needs its own answer. The lambda captures
    // this, so a copied helper would still change the original's table.
    std::function<FanBoostReply(SMCWriteRequest, std::int64_t)> answer = [this](SMCWriteRequest request, std::int64_t argument) {
        const std::int64_t fan = request == SMCWriteRequest::fanSpeed ? argument % 10 : argument;
        if (request == SMCWriteRequest::fanAutomatic) {
            modes[fan] = 0;
            return FanBoostReply(HelperSettingResult::restored);
        }
        modes[fan] = 1;
        return FanBoostReply(HelperSettingResult::engaged);
    };

    std::shared_ptr<FanBoostLeasing> openLease() override {
        if (!leasesAvailable) return nullptr;
        // Looks up answer at each write, so a test that replaces it also changes leases that are
        // already open.
        leases.push_back(std::make_shared<FakeFanLease>([this](SMCWriteRequest r, std::int64_t a) { return answer(r, a); }, writes));
        return leases.back();
    }
    // Kept unanswered until the test calls the stored reply with the outcome it wants.
    void waitForStart(std::function<void(bool)> reply) override { startWaits.push_back(std::move(reply)); }
    void read(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply) override {
        reads.emplace_back(request, fan);
        // Readings stop after many, so a runaway loop fails a count rather
        // than the stack.
        if (reads.size() > 300) return reply(std::nullopt);
        // Comes from fanCount, not from the size of modes, so a test can make the two disagree.
        if (request == SMCReadRequest::fanCount) return reply(fanCount);
        const auto it = modes.find(fan);
        if (it == modes.end()) return reply(std::nullopt);
        switch (request) {
        case SMCReadRequest::fanMode: return reply(it->second);
        // Depends on the mode alone: a raise to 30 percent and one to 100 both read as 5900, and a
        // mode other than 1 reads as 1200.
        case SMCReadRequest::fanTarget: return reply(it->second == 1 ? 5900 : 1200);
        case SMCReadRequest::fanActual: return reply(it->second == 1 ? 5874 : 1190);
        default: return reply(std::nullopt);
        }
    }

    // Matches the exact argument, so 700 and 701 count as different writes.
    size_t count(SMCWriteRequest request, std::int64_t argument) const {
        size_t n = 0;
        for (const auto& w : writes) n += w.request == request && w.argument == argument;
        return n;
    }
};
