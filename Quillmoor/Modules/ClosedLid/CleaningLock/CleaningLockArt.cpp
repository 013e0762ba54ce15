// The Cleaning Lock's walkthrough page: a desktop, then the cover counting
// down while a pad wipes the desk, in an 8-second loop with fades.

#include <algorithm>
#include <cmath>
#include <string>

#include "Quillmoor/Modules/ClosedLid/CleaningLock/CleaningLockModule.h"
#include "Quillmoor/ModuleFramework/Art/SceneKit.h"
#include "Quillmoor/ModuleFramework/Art/SolidScene.h"

namespace {

constexpr double pi = 3.14159265358979323846;

using SolidScene::Canvas;

const char* const digitRows[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};

int textWidth(const std::string& text) {
    const int n = int(text.size());
    return n == 0 ? 0 : 6 * n + 4 * (n - 1);
}

void drawDigits(Canvas& scene, const std::string& text, int left, int top, double level) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int x0 = left + int(i) * 10;
        if (text[i] < '0' || text[i] > '9') continue;  // no glyph: skipped, still advances
        const auto& rows = digitRows[text[i] - '0'];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (rows[r][c] == '#') SceneKit::box(scene, x0 + c * 2, top + r * 2, x0 + c * 2 + 1, top + r * 2 + 1, float(level));
    }
}

void panel(Canvas& scene, int left, int right, int top, int bottom, double body, double head) {
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            if ((x == left || x == right) && (y == top || y == bottom)) continue;
            scene.set(x, y, float(y < top + 3 ? head : body));
        }
}

void pad(Canvas& scene, int x, int y) {
    for (int row = y - 2; row <= y + 1; ++row)
        for (int col = x; col <= x + 12; ++col) {
            if ((col == x || col == x + 12) && (row == y - 2 || row == y + 1)) continue;
            double level = 5;
            if (row == y - 2 && col >= x + 1 && col <= x + 11) level = 6;
            if (row == y + 1 && col >= x + 2 && col <= x + 10) level = 4;
            scene.set(col, row, float(level));
        }
}

}  // namespace

std::vector<std::uint32_t> cleaningLockPage(std::optional<double> time) {
    Canvas scene(SceneKit::width, SceneKit::height);
    for (int x = 9; x <= 98; ++x) scene.set(x, 63, std::abs(x + 0.5 - 54) < 18 ? 2 : 1);
    const bool still = !time;
    const double t = still ? 0 : std::fmod(*time, 8.0);
    if (!still && (t < 0.9 || t >= 6.4)) {
        SolidScene::screen(scene, 14, 94, 4, 60, 1);
        SolidScene::menuBar(scene, 16, 92, 6, 2);
        panel(scene, 24, 61, 16, 43, 2, 3);
        panel(scene, 50, 83, 26, 51, 3, 4);
    } else {
        SolidScene::screen(scene, 14, 94, 4, 60, 0);
        std::string text = "60";
        // The still frame stands at θ = π/2, the middle of the wipe (cos(π/2)
        // is not exactly 0 in floating point, so it is placed directly).
        int padX = 48;
        if (!still) {
            const int step = int(std::floor((t - 0.9) / 1.1));
            static const char* const texts[] = {"60", "45", "30", "15"};
            text = step >= 0 && step < 4 ? texts[step] : "0";
            const double theta = (t - 0.9) / 5.5 * 4 * pi;
            padX = 18 + int(std::floor((0.5 - std::cos(theta) * 0.5) * 59 + 0.5));
        }
        drawDigits(scene, text, 54 - textWidth(text) / 2, 22, 7);
        for (int x = 43; x <= 64; ++x) scene.set(x, 38, 3);
        pad(scene, padX, 60);
    }
    int dim = 0;
    if (!still) {
        const double m = std::min(t / 0.35, (8 - t) / 0.4);
        if (m <= 1) dim = int(std::ceil((1 - std::max(m, 0.0)) * 8));
    }
    return SolidScene::pixels(dim, scene);
}
