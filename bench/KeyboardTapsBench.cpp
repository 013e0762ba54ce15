// Costs on the path of every keystroke and of the keyboard modules' art:
// the Caps Lock typing filter's and the Cleaning Lock key tap's callbacks per
// event, each against copying the event (the least a tap does), and one
// frame of each walkthrough page against clearing a 108x72 frame. Counter
// `ratio` is the measured cost over its baseline in the same run.

#include "Platform/HID/Keyboard.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockModule.h"
#include "Quillmoor/Modules/ClosedLid/CapsLock/CapsLockTypingFilter.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockKeyTap.h"
#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"

#include "bench/BenchMain.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Times each callback or painter by hand with steady_clock and divides the mean by a baseline loop
// that runs right after it. typing() supplies one fixed batch of events to both perEvent and
// copySeconds, so the two sides of a ratio handle the same data. Frame works the same way for the
// page painters, with clearSeconds as its divisor. NullInput sits behind the key tap, where a key
// costs it just a counter increment. The setup lambda in main points the simulator at the
// temporary folder and then grants keyboard trust.
struct NullInput : CleaningLockInput {
    int calls = 0;
    void escDown() override { ++calls; }
    void escUp() override { ++calls; }
    void otherKeyDown() override { ++calls; }
    void anotherAppCameForward() override {}
    void anotherWindowBecameKey() override {}
};

// Downs and ups alternate while the key code wraps at 40, an even number, so even codes come just
// as downs and odd ones just as ups: i = 41 gives key 1, up.
std::vector<Events::CGEvent> typing() {
    std::vector<Events::CGEvent> events;
    for (int i = 0; i < 64; ++i) {
        Events::CGEvent e;
        e.type = i % 2 ? Events::kCGEventKeyUp : Events::kCGEventKeyDown;
        e.keyCode = i % 40;
        e.flags = Events::kCGEventFlagMaskAlphaShift;
        events.push_back(e);
    }
    return events;
}

// The wrapped index is inside the timed loop, as it is in perEvent, so it weighs on both sides of
// the ratio.
double copySeconds() {
    auto events = typing();
    constexpr int rounds = 200000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        Events::CGEvent copy = events[size_t(i) % events.size()];
        benchmark::DoNotOptimize(copy);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Each round builds a new vector, so the baseline pays for an allocation as well as for zeroing
// 7776 four-byte pixels.
double clearSeconds() {
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        std::vector<std::uint32_t> frame(108 * 72, 0);
        benchmark::DoNotOptimize(frame.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void perEvent(benchmark::State& state, const std::function<Events::CGEventRef(Events::CGEventType, Events::CGEventRef)>& handle) {
    auto events = typing();
    size_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        // The handler gets a pointer it can write through, so it works on a copy and the batch
        // stays unchanged for later rounds. The copy is timed too: a ratio near 1 means the
        // handler added almost nothing.
        Events::CGEvent e = events[i++ % events.size()];
        benchmark::DoNotOptimize(handle(e.type, &e));
        ++n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(n);
    state.counters["ratio"] = seconds / copySeconds();
}

void TypingFilterCallback(benchmark::State& state) {
    CapsLockTypingFilter filter([](const std::string&) {});
    perEvent(state, [&](Events::CGEventType type, Events::CGEventRef e) { return filter.handle(type, e); });
}
BENCHMARK(TypingFilterCallback);

void CleaningLockKeyTapCallback(benchmark::State& state) {
    auto input = std::make_shared<NullInput>();
    auto tap = CleaningLockKeyTap::install(input, [](const std::string&) {});
    // Leaves before perEvent, whose lambda would otherwise call through an empty tap.
    if (!tap) {
        state.SkipWithError("no key tap");
        return;
    }
    perEvent(state, [&](Events::CGEventType type, Events::CGEventRef e) { return tap->handle(type, e); });
}
BENCHMARK(CleaningLockKeyTapCallback);

void Frame(benchmark::State& state, std::vector<std::uint32_t> (*paint)(std::optional<double>)) {
    double t = 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(paint(t).data());
        t += 1.0 / 60;
        ++n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(n);
    state.counters["ratio"] = seconds / clearSeconds();
}
BENCHMARK_CAPTURE(Frame, cleaningLockPage, cleaningLockPage);
BENCHMARK_CAPTURE(Frame, capsLockSwitchPage, capsLockSwitchPage);
BENCHMARK_CAPTURE(Frame, capsLockStaysOnPage, capsLockStaysOnPage);

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    // The lambda holds folder by reference, so it sees the path as it stands when the setup is
    // called, not the empty one declared above.
    return runBenchmarksInTempFolder(argc, argv, "quillmoor-keyboard-bench", folder, [&] {
        ::setenv("QUILLMOOR_SIM_DIR", (folder / "sim").c_str(), 1);
        return Sim::Keyboard::setTrusted(true) == Sim::Control::Result::done;
    });
}
