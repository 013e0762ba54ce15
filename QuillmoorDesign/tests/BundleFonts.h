#pragma once

// The bundle's own faces for the test programs, as the application registers
// them at start-up: the application-making helpers call use(), and a picture
// a person will look at is only saved while missing() is empty.

#include "QuillmoorDesign/Type/QuillFont.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace BundleFonts {

inline std::filesystem::path folder() {
  return std::filesystem::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts";
}

// Registers the bundle's fonts once per process; needs a QGuiApplication.
inline void use() {
  static bool done = false;
  if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  done = true;
  Quill::Font::registerDirectory(folder());
}

// The faces that do not come from their own file, in the bundle's order:
// all of them when there is no application or the fonts are not installed.
inline std::vector<std::string> missing() {
  namespace F = Quill::Font;
  std::vector<std::string> out;
  for (F::Family family : {F::Family::sans, F::Family::mono})
    for (F::Weight weight : {F::Weight::regular, F::Weight::medium, F::Weight::semibold, F::Weight::bold}) {
      const std::string face = F::faceName(family, weight);
      if (std::find(out.begin(), out.end(), face) != out.end()) continue;
      if (F::postScriptName(F::make(family, 13, weight)) != face) out.push_back(face);
    }
  return out;
}

inline std::string joined(const std::vector<std::string>& faces) {
  std::string s;
  for (const auto& face : faces) s += (s.empty() ? "" : ", ") + face;
  return s;
}

// Where the renders go: <build>/screenshots, or QUILLMOOR_SCREENSHOT_DIR
// (docs/screenshots holds the copies a person reads, scripts/screenshots
// renders them). A picture is set in the bundle's faces: the fonts must be
// registered before anything is drawn, else the test fails. With
// QUILLMOOR_SCREENSHOT_LIST set, the test asking is added to that list
// ("program<TAB>Suite.Test"), which names the tests that draw the pictures.
inline std::filesystem::path screenshotDirectory() {
  const auto faces = missing();
  EXPECT_TRUE(faces.empty()) << "a render without the bundle's faces " << joined(faces)
                             << " (is scripts/install-deps run, and BundleFonts::use() called before drawing?)";
  const char* chosen = std::getenv("QUILLMOOR_SCREENSHOT_DIR");
  const auto dir = chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(QUILLMOOR_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  const char* list = std::getenv("QUILLMOOR_SCREENSHOT_LIST");
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (list && *list && test) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    std::ofstream(list, std::ios::app) << program << '\t' << test->test_suite_name() << '.' << test->name() << '\n';
  }
  return dir;
}

}  // namespace BundleFonts
