#pragma once

// The decision core of Sleep When Idle: counter readings become rates, rates
// pass gates with hysteresis, and the policy keeps the time of the last work
// and says when the idle time is up. Plain values, no system access; all
// times are seconds on one clock that keeps counting while the Mac sleeps.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

enum class IdleActivityReason { agent, appJob, media, network, disk, cpu };
const std::vector<IdleActivityReason>& allIdleActivityReasons();
std::string rawValue(IdleActivityReason reason);
std::optional<IdleActivityReason> idleActivityReasonFromRaw(const std::string& raw);

struct IdleCounters {
    std::optional<std::uint64_t> networkBytes;
    std::optional<std::uint64_t> diskBytes;
    std::optional<std::uint64_t> cpuBusyTicks;
    std::optional<std::uint64_t> cpuTotalTicks;
    bool operator==(const IdleCounters&) const = default;
};

struct IdleRates {
    std::optional<double> network;  // bytes per second
    std::optional<double> disk;     // bytes per second
    std::optional<double> cpu;      // busy share, 0...1
    bool operator==(const IdleRates&) const = default;
};

struct IdleMeter {
    std::optional<IdleCounters> last;
    std::optional<double> lastAt;
    bool operator==(const IdleMeter&) const = default;

    IdleRates update(const IdleCounters& counters, double now);
    void clear() { *this = {}; }
};

struct IdleSample {
    bool agent = false;
    bool appJob = false;
    bool media = false;
    std::optional<double> network, disk, cpu;
    bool operator==(const IdleSample&) const = default;
};

struct IdleRateGate {
    double high = 0;
    double low = 0;
    int windows = 1;
    bool isWorking = false;
    int streak = 0;
    bool operator==(const IdleRateGate&) const = default;

    // Whether this reading counts as work.
    bool step(std::optional<double> rate);

    static IdleRateGate network() { return {65536, 16384, 1}; }
    static IdleRateGate disk() { return {2097152, 524288, 1}; }
    static IdleRateGate cpu() { return {0.25, 0.10, 2}; }
};

struct SleepWhenIdlePolicy {
    struct Decision {
        enum class Kind { wait, end, off };
        Kind kind = Kind::off;
        double remaining = 0;  // wait
        int minutes = 0;       // end
        bool operator==(const Decision&) const = default;
        static Decision wait(double remaining) { return {Kind::wait, remaining, 0}; }
        static Decision end(int minutes) { return {Kind::end, 0, minutes}; }
        static Decision off() { return {}; }
    };

    std::optional<int> minutes;
    std::optional<double> lastWork;
    IdleRateGate network = IdleRateGate::network();
    IdleRateGate disk = IdleRateGate::disk();
    IdleRateGate cpu = IdleRateGate::cpu();
    bool operator==(const SleepWhenIdlePolicy&) const = default;

    bool isRunning() const { return minutes && lastWork; }
    void start(int minutes, double now);
    void stop();
    void noteWork(double at);
    std::set<IdleActivityReason> workReasons(const IdleSample& sample);
    std::pair<Decision, std::set<IdleActivityReason>> step(const std::optional<IdleSample>& sample, bool moduleOn, double now);
};
