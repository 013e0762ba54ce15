#include "Quillmoor/Arming/BagCheckAssertion.h"

#include "Platform/IOKit/PowerAssertions.h"
#include "Quillmoor/Arming/PowerSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <unistd.h>

namespace {

const std::set<std::string>& lidCloseTypes() {
    static const std::set<std::string> s{"PreventSystemSleep", "UserIsActive", "DisplayWake"};
    return s;
}
const std::set<std::string>& backgroundTypes() {
    static const std::set<std::string> s{"NetworkClientActive", "SoftwareUpdateTask", "ApplePushServiceTask",
                                         "InteractivePushServiceTask"};
    return s;
}
const std::set<std::string>& systemSleepTypes() {
    static const std::set<std::string> s{"PreventSystemSleep", "InternalPreventSleep", "BackgroundTask"};
    return s;
}
const std::set<std::string>& jobTypes() {
    static const std::set<std::string> s{"PreventUserIdleSystemSleep", "PreventSystemSleep", "BackgroundTask"};
    return s;
}
const std::set<std::string>& systemProcesses() {
    static const std::set<std::string> s{"coreaudiod", "powerd", "sharingd", "WindowServer", "rcd"};
    return s;
}
const std::set<std::string>& jobApplications() {
    static const std::set<std::string> s{"Safari", "Google Chrome", "backupd", "Finder", "Final Cut Pro", "Compressor",
                                         "Adobe Lightroom Classic"};
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool boolTrue(const nlohmann::json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_boolean() && it->get<bool>();
}

// (b) and (c) of the closed-lid rule, shared with the sleep-request scope.
bool backgroundOrSystemSleep(const BagCheckAssertion& h, bool onBattery) {
    if (backgroundTypes().count(h.type)) return true;
    if (systemSleepTypes().count(h.type)) return !(onBattery && !h.appliesOnBattery);
    return false;
}

}  // namespace

bool BagCheckAssertion::isLidCloseType(const std::string& type) { return lidCloseTypes().count(type) > 0; }
bool BagCheckAssertion::isBackgroundType(const std::string& type) { return backgroundTypes().count(type) > 0; }
bool BagCheckAssertion::isSystemSleepType(const std::string& type) { return systemSleepTypes().count(type) > 0; }

std::vector<BagCheckAssertion> BagCheckAssertion::holders(const nlohmann::json& byProcess) {
    std::vector<BagCheckAssertion> out;
    if (!byProcess.is_object()) return out;
    for (auto it = byProcess.begin(); it != byProcess.end(); ++it) {
        int32_t pid = 0;
        const std::string& key = it.key();
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), pid);
        if (ec != std::errc() || end != key.data() + key.size()) continue;
        if (!it.value().is_array()) continue;
        for (const auto& a : it.value()) {
            if (!a.is_object() || a.empty()) continue;
            auto level = a.find("AssertLevel");
            if (level == a.end() || !level->is_number_integer() || level->get<long long>() < 1) continue;
            BagCheckAssertion h;
            h.pid = pid;
            if (auto t = a.find("AssertionTrueType"); t != a.end() && t->is_string()) {
                h.type = t->get<std::string>();
            } else if (auto t2 = a.find("AssertType"); t2 != a.end() && t2->is_string()) {
                h.type = t2->get<std::string>();
            } else {
                continue;
            }
            if (auto n = a.find("Process Name"); n != a.end() && n->is_string()) h.process = n->get<std::string>();
            h.appliesOnLidClose = boolTrue(a, "AppliesOnLidClose") || boolTrue(a, "ProcessingHotPlug") ||
                                  boolTrue(a, "SensorsActive");
            if (auto b = a.find("AppliesToLimitedPower"); b != a.end() && b->is_boolean()) h.appliesOnBattery = b->get<bool>();
            if (auto n = a.find("AssertName"); n != a.end() && n->is_string()) {
                const std::string name = lower(n->get<std::string>());
                h.isMediaPlayback = name.find("playback") != std::string::npos ||
                                    name.find("playing") != std::string::npos ||
                                    name.find("video wake lock") != std::string::npos;
            }
            out.push_back(std::move(h));
        }
    }
    return out;
}

void BagCheckAssertion::sortByName(std::vector<BagCheckAssertion>& holders) {
    std::stable_sort(holders.begin(), holders.end(), [](const BagCheckAssertion& a, const BagCheckAssertion& b) {
        const auto la = lower(a.process), lb = lower(b.process);
        if (la != lb) return la < lb;
        if (a.pid != b.pid) return a.pid < b.pid;
        return a.type < b.type;
    });
}

std::vector<BagCheckAssertion> BagCheckAssertion::sleepBlockers(const std::vector<BagCheckAssertion>& holders,
                                                                SleepBlockerScope scope, bool onBattery,
                                                                int32_t ownPID, const std::set<int32_t>& excluding) {
    std::vector<BagCheckAssertion> kept;
    for (const auto& h : holders) {
        if (h.pid == ownPID || excluding.count(h.pid)) continue;
        bool keep = false;
        switch (scope) {
            case SleepBlockerScope::closedLid:
                keep = (h.appliesOnLidClose && lidCloseTypes().count(h.type)) || backgroundOrSystemSleep(h, onBattery);
                break;
            case SleepBlockerScope::appJobs:
                keep = jobApplications().count(h.process) && jobTypes().count(h.type) && !h.isMediaPlayback &&
                       !systemProcesses().count(h.process);
                break;
            case SleepBlockerScope::sleepRequest:
                keep = !systemProcesses().count(h.process) && backgroundOrSystemSleep(h, onBattery);
                break;
        }
        if (keep) kept.push_back(h);
    }
    sortByName(kept);
    return kept;
}

BagCheckAssertion::Live& BagCheckAssertion::live() {
    static Live instance{[] {
                             std::map<int32_t, IOKit::CFValue> byPID;
                             if (IOKit::IOPMCopyAssertionsByProcess(&byPID) != IOKit::kIOReturnSuccess) return std::vector<BagCheckAssertion>{};
                             nlohmann::json dict = nlohmann::json::object();
                             for (const auto& [pid, list] : byPID) dict[std::to_string(pid)] = list;
                             return holders(dict);
                         },
                         [] { return isOnBatteryPower(); }, static_cast<int32_t>(::getpid())};
    return instance;
}
