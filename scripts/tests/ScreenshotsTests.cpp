// The pictures in docs/screenshots are what today's code draws: every one is
// rendered afresh (scripts/screenshots, the bundle's fonts, offscreen and on
// a private X server) and compared pixel by pixel with the committed copy.
// Still pictures must match exactly; a picture taken mid-animation may differ
// in at most 1 % of its pixels, none by more than 48 in a channel. The tests
// draw with a font configuration of their own, so that the pictures are the
// same on a machine with other fonts.

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include "Platform/Foundation/Instrumented.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Frames of a transition, keyed by file name.
const std::set<std::string>& midAnimation() {
    static const std::set<std::string> names = {
        "gallery-card-turning-on.png", "gallery-morph-t008.png", "gallery-morph-t024.png", "gallery-morph-t050.png",
        "gesture-overlay-mid-close.png", "onboarding-screen-dark-0.5s.png", "onboarding-screen-dark-2.2s.png",
        "onboarding-screen-dark-5.5s.png", "survey-crossfade-1.png", "survey-crossfade-2.png", "survey-crossfade-3.png",
        "void-sheet-t3.png", "void-sheet-t8.png", "void-sheet-t30.png", "void-sheet-t60.png", "void-sheet-t90.png",
    };
    return names;
}

struct Difference {
    long pixels = 0;  // pixels with any channel apart
    int largest = 0;  // the largest channel difference
};

Difference compare(const QImage& committed, const QImage& drawn) {
    const QImage a = committed.convertToFormat(QImage::Format_ARGB32);
    const QImage b = drawn.convertToFormat(QImage::Format_ARGB32);
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] == rb[x]) continue;
            ++d.pixels;
            for (int shift : {0, 8, 16, 24})
                d.largest = std::max(d.largest, std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF)));
        }
    }
    return d;
}

// Renders every picture afresh (with `environment` before the command) and
// compares each with its committed copy.
void expectThePicturesMatch(const std::string& environment) {
    const fs::path docs = fs::path(QUILLMOOR_SOURCE_DIR) / "docs/screenshots";
    const fs::path drawn = fs::temp_directory_path() / ("quillmoor-screenshots-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(drawn);
    const auto started = std::chrono::steady_clock::now();
    const std::string command = environment + " bash '" + (fs::path(QUILLMOOR_SOURCE_DIR) / "scripts/screenshots").string() +
                                "' --into '" + drawn.string() + "' '" + std::string(QUILLMOOR_BINARY_DIR) + "'";
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a test that draws the pictures failed: " << command;
    std::cout << "rendered in " << seconds << " s\n";

    const std::string fix = "; re-render with scripts/screenshots and commit docs/screenshots";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(docs)) {
        if (entry.path().extension() != ".png") continue;
        const std::string name = entry.path().filename().string();
        const fs::path fresh = drawn / name;
        if (!fs::exists(fresh)) {
            ADD_FAILURE() << name << ": no test draws it any more (scripts/screenshots --list finds the tests that do)";
            continue;
        }
        ++checked;
        const QImage committed(QString::fromStdString(entry.path().string()));
        const QImage now(QString::fromStdString(fresh.string()));
        ASSERT_FALSE(committed.isNull()) << name << " cannot be read";
        ASSERT_FALSE(now.isNull()) << name << " was drawn unreadable";
        if (committed.size() != now.size()) {
            ADD_FAILURE() << name << " differs from what the code draws: " << committed.width() << "x" << committed.height()
                          << " committed, " << now.width() << "x" << now.height() << " drawn" << fix;
            continue;
        }
        const Difference d = compare(committed, now);
        const long total = long(now.width()) * now.height();
        const bool animated = midAnimation().count(name) > 0;
        const bool fine = animated ? d.pixels * 100 <= total && d.largest <= 48 : d.pixels == 0;
        EXPECT_TRUE(fine) << name << " differs from what the code draws: " << d.pixels << " of " << total
                          << " pixels, by up to " << d.largest << (animated ? " (mid-animation: 1 %, 48 allowed)" : "") << fix;
    }
    EXPECT_GT(checked, 0);
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(drawn, ec);
    else std::cout << "the fresh pictures are in " << drawn << "\n";
}

TEST(Screenshots, EveryCommittedPictureIsWhatTheCodeDraws) {
#if defined(QUILLMOOR_INSTRUMENTED_BUILD)
    GTEST_SKIP() << "the plain build checks the pictures: an instrumented build draws the same, but too slowly for "
                    "the X server pictures to settle beside the rest of the suite";
#endif
    expectThePicturesMatch("");
}

// A machine with one more monospaced font, which its configuration prefers
// for "monospace" (as installing a common one does): the pictures stay the same.
TEST(Screenshots, AnotherMonospacedFontOnTheMachineChangesNoPicture) {
#if defined(QUILLMOOR_INSTRUMENTED_BUILD)
    GTEST_SKIP() << "the plain build checks the pictures (see EveryCommittedPictureIsWhatTheCodeDraws)";
#endif
    const fs::path machine = fs::temp_directory_path() / ("quillmoor-machine-fonts-" + std::to_string(::getpid()));
    fs::remove_all(machine);
    fs::create_directories(machine / "fonts");
    // A monospaced face unlike DejaVu Sans Mono's, as the machine's own.
    const fs::path face = fs::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts/GeistMono-Regular.ttf";
    ASSERT_TRUE(fs::exists(face)) << face << " is missing: build the bundle";
    fs::copy_file(face, machine / "fonts/MachineMono.ttf");
    {
        std::ofstream conf(machine / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
             << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
             << "  <dir>" << (machine / "fonts").string() << "</dir>\n"
             << "  <cachedir>" << (machine / "cache").string() << "</cachedir>\n"
             << "  <alias binding=\"strong\"><family>monospace</family><prefer><family>Geist Mono</family></prefer></alias>\n"
             << "</fontconfig>\n";
    }
    expectThePicturesMatch("FONTCONFIG_FILE='" + (machine / "fonts.conf").string() + "'");
    std::error_code ec;
    fs::remove_all(machine, ec);
}

}  // namespace
