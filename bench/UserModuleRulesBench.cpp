// The rules engines of 40 loaded user modules answering one change of the
// Mac's state (an app starts or quits, every engine runs its rule cycle), as
// a ratio to parsing one module.json. With --check, exits 1 when the ratio
// passes a loose bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/tests/RecordingModuleHost.h"
#include "Quillmoor/Modules/UserModules/CustomModuleEngine.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "bench/CheckedBenchMain.h"

namespace {

// A host whose self-arm controller records and decides nothing, armed.
struct QuietHost : RecordingModuleHost {
    bool isEnabled() const override { return true; }
};

// A module with the kinds of rules modules have: a combined keep-awake
// condition, a time window, battery and timed events.
std::string manifestText(int n) {
    const std::string id = "module-" + std::to_string(n);
    return R"({ "format": 1, "id": ")" + id + R"(", "name": "Render Watch",
  "tagline": "Keeps a closed Mac working while renders run.",
  "description": { "text": "While {apps} runs on the charger, keep the Mac awake, and notify below {level}.",
    "values": { "apps": { "kind": "apps", "default": ["com.example.render)" + std::to_string(n) + R"("] },
                "level": { "kind": "percent", "default": 20 } } },
  "rules": [
    { "keepAwakeWhile": { "all": ["onCharger", { "appRunning": "apps" }, { "not": "externalDisplay" }] } },
    { "keepAwakeWhile": { "all": [{ "timeBetween": ["22:00", "07:00"] }, { "batteryAbove": 30 }] } },
    { "on": "batteryBelow", "below": "level", "do": [{ "notify": "The battery is low" }] },
    { "on": "closedFor", "after": 60, "when": "onBattery", "do": [{ "endSession": "Closed an hour on battery" }] },
    { "on": "lidOpened", "when": { "any": ["sessionActive", "lidClosed"] }, "do": [{ "notify": "The lid opened" }] }
  ] })";
}

struct Fixture {
    std::shared_ptr<QuietHost> host = std::make_shared<QuietHost>();
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.bench");
    std::vector<std::shared_ptr<CustomModuleEngine>> engines;
    std::set<std::string> running;

    Fixture() {
        for (int i = 0; i < 40; ++i) {
            CustomModuleEngine::Setup setup;
            setup.manifest = *ManifestParser::parse(manifestText(i)).manifest;
            setup.host = host;
            setup.store = CustomModuleStore{"module-" + std::to_string(i), defaults};
            setup.world.runningBundleIDs = [this] { return running; };
            setup.world.now = [] { return Time::now(); };
            setup.world.calendar = [] { return Foundation::Calendar("UTC"); };
            setup.world.notify = [](const std::string&, const std::string&, const std::string&) {};
            setup.world.log = [](const std::string&) {};
            setup.machine.batteryPercent = [] { return std::optional<int>(80); };
            setup.machine.powerSourceType = [] { return std::string("AC Power"); };
            setup.machine.externalDisplay = [] { return false; };
            setup.machine.lidClosed = [] { return std::optional<bool>(false); };
            setup.isActive = [] { return true; };
            engines.push_back(CustomModuleEngine::make(std::move(setup)));
            engines.back()->start(false);
        }
    }
    // One app starts or quits: every engine runs its cycle.
    void change(int round) {
        if (round % 2) running.insert("com.example.render7");
        else running.erase("com.example.render7");
        for (auto& engine : engines) engine->refresh();
    }
};

bool withinBounds = true;

void BM_FortyEnginesOneChange(benchmark::State& state) {
    Dispatch::TestLoop loop;  // the engines' clock timers need a main queue
    Fixture fixture;
    const std::string text = manifestText(0);
    double change = 0, parse = 0;
    int round = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fixture.change(round++);
        change += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ManifestParser::parse(text));
        parse += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    const double ratio = parse > 0 ? change / parse : 0;
    state.counters["change_us"] = change * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio_to_parse_one"] = ratio;
    // Loose: 40 rule cycles should cost about what a few parses do.
    if (ratio > 50) withinBounds = false;
}
BENCHMARK(BM_FortyEnginesOneChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runCheckedBenchmarks(argc, argv, withinBounds); }
