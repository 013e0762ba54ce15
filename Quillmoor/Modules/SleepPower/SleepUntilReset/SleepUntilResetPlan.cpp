/*
 * Turns agent and limit snapshots into a list of wake times, or none when sleeping would not pay.
 * The watch remembers which threads were working, make checks it against the threads now stopped
 * on a limit, and wakeTimes does the arithmetic. The phase then carries the resulting plan through
 * sleep and wake.
 */
#include "Quillmoor/Modules/SleepPower/SleepUntilReset/SleepUntilResetPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

SleepUntilResetWatch::SleepUntilResetWatch(const std::vector<AgentThread>& threads) {
    for (const auto& t : threads)
        if (t.isWorking()) members.insert(t.id);
}

std::vector<Time::Date> SleepUntilResetPlan::wakeTimes(const std::vector<AgentLimit>& limits, const std::vector<Time::Date>& carrying,
                                                       Time::Date now) {
    std::vector<Time::Date> dates;
    // Resets get the lead added; carried dates are wake times already and go in as they are.
    for (const auto& limit : limits) dates.push_back(Time::Date{limit.resetsAt} + resetLead);
    dates.insert(dates.end(), carrying.begin(), carrying.end());

    const double nowUnix = now.unixSeconds();
    std::vector<std::int64_t> kept;
    for (const auto& date : dates) {
        // Rounded up so a wake never comes early: 1000.2 becomes 1001.
        const double up = std::ceil(date.unixSeconds());
        // Out of range or not a number: outside the window anyway.
        if (!std::isfinite(up) || up < double(std::numeric_limits<std::int64_t>::min()) ||
            up >= double(std::numeric_limits<std::int64_t>::max()))
            continue;
        const auto t = static_cast<std::int64_t>(up);
        const double lead = double(t) - nowUnix;
        // Both bounds count: exactly 60 s ahead is kept, 59 s is dropped.
        if (lead >= minimumLead && lead <= maximumLead) kept.push_back(t);
    }
    // Both unique and the clustering below rely on ascending order.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    // A value joins the cluster it lies within the span of the cluster's first value.
    std::vector<std::pair<std::int64_t, std::int64_t>> clusters;
    // 1000, 1200 and 1300 share one cluster; 1301 is 301 s from its first value and opens the
    // next. The wake falls on the last value, 1300, when the whole cluster has reset.
    for (const auto t : kept) {
        if (!clusters.empty() && t - clusters.back().first <= static_cast<std::int64_t>(clusterSpan))
            clusters.back().second = t;
        else
            clusters.push_back({t, t});
    }
    std::vector<Time::Date> wakes;
    for (const auto& [first, last] : clusters) wakes.push_back(Time::Date::fromUnix(double(last)));
    return wakes;
}

std::optional<SleepUntilResetPlan> SleepUntilResetPlan::make(const SleepUntilResetWatch& watch, const std::vector<AgentThread>& threads,
                                                             const std::vector<AgentLimit>& limits, Time::Date now) {
    // Any working thread blocks the plan, watched or not.
    if (anyWorking(threads)) return std::nullopt;
    if (threads.empty()) return std::nullopt;
    const bool waitedOnLimit = std::any_of(threads.begin(), threads.end(), [&](const AgentThread& t) {
        return watch.members.count(t.id) && t.isStoppedOnLimit();
    });
    if (!waitedOnLimit) return std::nullopt;
    auto wakes = wakeTimes(limits, {}, now);
    if (wakes.empty()) return std::nullopt;
    // Judges the earliest wake alone: a reset 200 s ahead means a wake at 260 s and no plan, even
    // if other resets are hours away.
    if (wakes.front() - now < leastFirstWake) return std::nullopt;
    return SleepUntilResetPlan{std::move(wakes)};
}

std::vector<Time::Date> SleepUntilResetPlan::wakesAfter(Time::Date date) const {
    std::vector<Time::Date> later;
    for (const auto& w : wakes)
        if (w > date) later.push_back(w);
    return later;
}

const char* SleepUntilResetPhase::name() const {
    switch (kind) {
    case Case::planned: return "planned";
    case Case::asleep: return "asleep";
    case Case::awake: return "awake";
    case Case::idle: return "idle";
    }
    return "idle";
}

bool SleepUntilResetPhase::operator==(const SleepUntilResetPhase& other) const {
    // Beyond the kind, only the fields that kind uses are compared.
    if (kind != other.kind) return false;
    switch (kind) {
    case Case::planned: return plan == other.plan && at == other.at && hold == other.hold;
    case Case::asleep: return plan == other.plan;
    case Case::awake: return plan == other.plan && hold == other.hold;
    case Case::idle: return true;
    }
    return false;
}
