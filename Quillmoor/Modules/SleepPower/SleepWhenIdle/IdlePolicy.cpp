/*
 * Turns cumulative counter readings into a decision: wait, end or off. IdleMeter::update needs
 * readings in time order, since each rate is a difference from the reading before. The rates reach
 * SleepWhenIdlePolicy::step inside a sample, where one gate per rate decides what counts as work,
 * and work restarts the wait. The policy runs from start to stop, and step stops it by itself when
 * it answers end or finds the module off.
 */
#include "Quillmoor/Modules/SleepPower/SleepWhenIdle/IdlePolicy.h"

#include <algorithm>

const std::vector<IdleActivityReason>& allIdleActivityReasons() {
    static const std::vector<IdleActivityReason> all = {IdleActivityReason::agent,   IdleActivityReason::appJob, IdleActivityReason::media,
                                                        IdleActivityReason::network, IdleActivityReason::disk,   IdleActivityReason::cpu};
    return all;
}

std::string rawValue(IdleActivityReason reason) {
    switch (reason) {
    case IdleActivityReason::agent: return "agent";
    case IdleActivityReason::appJob: return "appJob";
    case IdleActivityReason::media: return "media";
    case IdleActivityReason::network: return "network";
    case IdleActivityReason::disk: return "disk";
    case IdleActivityReason::cpu: return "cpu";
    }
    return "";
}

std::optional<IdleActivityReason> idleActivityReasonFromRaw(const std::string& raw) {
    for (auto r : allIdleActivityReasons())
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

IdleRates IdleMeter::update(const IdleCounters& counters, double now) {
    // The first reading, or one whose clock has not advanced, only sets the baseline and gives no
    // rates, so elapsed below is above zero.
    if (!last || !lastAt || !(now > *lastAt)) {
        last = counters;
        lastAt = now;
        return {};
    }
    IdleRates rates;
    const IdleCounters& old = *last;
    // A counter that fell gives no rate for this window rather than a huge unsigned difference,
    // and equal totals would divide by zero. Busy up 30 with total up 120 gives 0.25.
    if (counters.cpuBusyTicks && counters.cpuTotalTicks && old.cpuBusyTicks && old.cpuTotalTicks && *counters.cpuBusyTicks >= *old.cpuBusyTicks &&
        *counters.cpuTotalTicks >= *old.cpuTotalTicks && *counters.cpuTotalTicks != *old.cpuTotalTicks) {
        const double share = double(*counters.cpuBusyTicks - *old.cpuBusyTicks) / double(*counters.cpuTotalTicks - *old.cpuTotalTicks);
        rates.cpu = std::min(share, 1.0);
    }
    const double elapsed = now - *lastAt;
    if (counters.networkBytes && old.networkBytes && *counters.networkBytes >= *old.networkBytes)
        rates.network = double(*counters.networkBytes - *old.networkBytes) / elapsed;
    if (counters.diskBytes && old.diskBytes && *counters.diskBytes >= *old.diskBytes)
        rates.disk = double(*counters.diskBytes - *old.diskBytes) / elapsed;
    last = counters;
    lastAt = now;
    return rates;
}

bool IdleRateGate::step(std::optional<double> rate) {
    // A missing reading is not work, yet it leaves isWorking and streak as they were.
    if (!rate) return false;
    // With the cpu() limits 0.25, 0.10 and 2 windows, readings of 0.30, 0.30, 0.12, 0.08 give
    // false, true, true, false.
    if (isWorking) {
        if (*rate >= low) return true;
        isWorking = false;
        streak = 0;
        return false;
    }
    if (*rate >= high) {
        ++streak;
        if (streak >= windows) {
            isWorking = true;
            return true;
        }
        return false;
    }
    streak = 0;
    return false;
}

void SleepWhenIdlePolicy::start(int m, double now) {
    // A limit of zero would end the session on the first step.
    minutes = std::max(m, 1);
    lastWork = now;
    network = IdleRateGate::network();
    disk = IdleRateGate::disk();
    cpu = IdleRateGate::cpu();
}

void SleepWhenIdlePolicy::stop() {
    minutes.reset();
    lastWork.reset();
}

void SleepWhenIdlePolicy::noteWork(double at) {
    if (!isRunning()) return;
    lastWork = std::max(*lastWork, at);
}

std::set<IdleActivityReason> SleepWhenIdlePolicy::workReasons(const IdleSample& sample) {
    std::set<IdleActivityReason> reasons;
    if (sample.agent) reasons.insert(IdleActivityReason::agent);
    if (sample.appJob) reasons.insert(IdleActivityReason::appJob);
    if (sample.media) reasons.insert(IdleActivityReason::media);
    // Stepping changes the gates, so pass each sample once; a repeat would count as another cpu
    // window.
    if (network.step(sample.network)) reasons.insert(IdleActivityReason::network);
    if (disk.step(sample.disk)) reasons.insert(IdleActivityReason::disk);
    if (cpu.step(sample.cpu)) reasons.insert(IdleActivityReason::cpu);
    return reasons;
}

std::pair<SleepWhenIdlePolicy::Decision, std::set<IdleActivityReason>> SleepWhenIdlePolicy::step(const std::optional<IdleSample>& sample,
                                                                                               bool moduleOn, double now) {
    if (!isRunning()) return {Decision::off(), {}};
    if (!moduleOn) {
        stop();
        return {Decision::off(), {}};
    }
    // Without a sample the gates stay as they are and the idle time runs on.
    const auto reasons = sample ? workReasons(*sample) : std::set<IdleActivityReason>{};
    if (!reasons.empty()) lastWork = std::max(*lastWork, now);
    const double limit = double(*minutes * 60);
    // At 15 minutes the limit is 900: with the last work at 100, a step at 700 waits 300 more and
    // one at 1000 ends.
    const double idle = now - *lastWork;
    if (idle >= limit) {
        // Copied first because stop() clears minutes.
        const int ran = *minutes;
        stop();
        return {Decision::end(ran), reasons};
    }
    return {Decision::wait(limit - idle), reasons};
}
