// One layout pass of a settings sentence view, against measuring the same
// sentence's plain text once with QFontMetricsF in the same run. Typical: a
// count, three length chips and a choice; heavy: an 8-entry pick list and 5
// chips. Counters: `ratio` (pass / one measure) and `budget`, the pass's
// share of 0.5 ms (goal: below 1 for the heavy pass).

#include "QuillmoorDesign/Inline/Views/InlineSentenceView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>

#include <chrono>
#include <cstdlib>

namespace {

// Makes n values 15 apart, starting at 15: three chips hold 15, 30 and 45, five go up to 75.
std::shared_ptr<InlineList> chips(int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(15.0 * (i + 1));
    return InlineList::make(
        values, {1, 8}, InlineScale({15, 720}, {{60, 15}, {240, 30}, {720, 60}}), "Lengths",
        [](double v) { return InlineNumber::plain(v); },
        [](int i, int) { return "Length " + std::to_string(i + 1); },
        [](double v) { return InlineNumber::plain(v) + " min"; }, nullptr, nullptr,
        [](const std::vector<std::string>& t) {
            // Puts the comma before every entry but the first, so one entry gets none and an empty
            // list gives an empty string.
            std::string s;
            for (std::size_t i = 0; i < t.size(); ++i) s += (i ? ", " : "") + t[i];
            return s;
        });
}

// The slots fill the %@ marks in order, so their number and order must follow the text. The count
// and the chips share one list.
std::shared_ptr<InlineSentence> typical() {
    auto list = chips(3);
    auto screen = std::make_shared<InlineChoice>(std::vector<std::string>{"on", "off"}, 0, "Screen");
    return std::make_shared<InlineSentence>(
        "The menu offers %@ lengths: %@, and keeps the screen %@ while the Mac stays awake.",
        std::vector{InlineSlot::listCount(list), InlineSlot::listItems(list), InlineSlot::choice(screen)});
}

std::shared_ptr<InlineSentence> heavy() {
    auto list = chips(5);
    std::vector<std::shared_ptr<InlinePickList::Item>> items;
    // The entries run from "Application 1" to "Application 8", so each has its own text to lay
    // out.
    for (int i = 0; i < 8; ++i)
        items.push_back(std::make_shared<InlinePickList::Item>(
            std::make_shared<InlinePicker>("Application " + std::to_string(i + 1), "an app", "App")));
    auto picks = InlinePickList::make(items, std::make_shared<InlinePicker>(std::nullopt, "another app", "Add"),
                                      {", ", " or ", std::nullopt}, false, "Apps");
    return std::make_shared<InlineSentence>(
        "Stay armed while %@ runs, and offer %@ lengths in the menu: %@, for every session that starts.",
        std::vector{InlineSlot::picks(picks), InlineSlot::listCount(list), InlineSlot::listItems(list)});
}

// Gives the mean of 2000 measurements, since a single one is very short to time. Each round makes
// its own metrics object, and the added digit switches between 0 and 1 so that no round repeats
// the text of the one before.
double measureOnce(const QString& text) {
    QFont font = Quill::TextStyle::body.font();
    constexpr int rounds = 2000;
    double sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        const QFontMetricsF metrics(font);
        sink += metrics.horizontalAdvance(text + QString::number(i & 1));
    }
    // Using the sum keeps the compiler from removing the loop as dead work.
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Times only measure(), on one view kept for all iterations, at the same width of 552 the view is
// resized to.
void pass(benchmark::State& state, const std::shared_ptr<InlineSentence>& sentence) {
    InlineSentenceView view(sentence);
    view.resize(552, 120);
    double total = 0;
    for (auto _ : state) {
        // Called before the clock starts, so its own cost stays out of `total`.
        view.markStale();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(view.measure(true, 552));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / static_cast<double>(state.iterations());
    state.counters["ratio"] = seconds / measureOnce(QString::fromStdString(sentence->plainText()));
    // 0.0005 s is the 0.5 ms allowance: a pass of 0.2 ms gives 0.4.
    state.counters["budget"] = seconds / 0.0005;
}

// The sentence is built before the loop is entered, so its making is not counted.
void TypicalSentencePass(benchmark::State& state) { pass(state, typical()); }
void HeavySentencePass(benchmark::State& state) { pass(state, heavy()); }

BENCHMARK(TypicalSentencePass);
BENCHMARK(HeavySentencePass);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Must exist before any widget or font is used, and must come after the platform is set, since
    // it reads that variable. It also takes Qt's own options out of argv before the benchmark
    // library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
