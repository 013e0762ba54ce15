/*
 * Checks how font faces are named, registered and cached, what is used when they are absent, and
 * which attributes the text styles derive from them. The font database, the font cache and
 * F::errorLog belong to the whole process, so what one test registers is seen by those after it.
 * Tests that need a certain starting state therefore ask for it first and skip themselves, or skip
 * a part, when it is gone. Tests that need real font files skip when the bundle's fonts are not
 * installed.
 */
#include "Platform/Log/UnifiedLog.h"
#include "QuillmoorDesign/Type/QuillFont.h"
#include "QuillmoorDesign/Type/QuillTextStyle.h"
#include "QuillmoorDesign/tests/QtApp.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
namespace F = Quill::Font;

namespace {

// Built from a compile-time path during static initialisation, so it is ready before any test
// runs.
const fs::path bundleFonts = fs::path(QUILLMOOR_BUNDLE_DIR) / "Contents/Resources/Fonts";

// One file stands for the whole set: the tests that copy or register other faces take it that they
// are installed along with this one.
bool haveBundledFonts() { return fs::exists(bundleFonts / "Geist-Regular.ttf"); }

// Gives each test a temporary folder of its own and collects the error lines of the font code in
// logged, so a test can compare the exact text and number of messages.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureBareQtApp();
    // Kept first, because the replacement captures this fixture. TearDown has to put the old
    // function back, or a later error would write into a destroyed object.
    saved = F::errorLog;
    F::errorLog = [this](const std::string& line) { logged.push_back(line); };
    // The process id separates test programs running at the same time, and the random number
    // separates the tests within one process.
    root = fs::temp_directory_path() / ("quill-fonts-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
  }
  void TearDown() override {
    F::errorLog = saved;
    fs::remove_all(root);
  }
  fs::path folder(const std::string& name) {
    fs::create_directories(root / name);
    return root / name;
  }
  // Creates the parent folders as needed. The stream is a temporary that closes at the end of the
  // statement, so the file is complete when the next line of a test reads it.
  static void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  std::function<void(const std::string&)> saved;
  std::vector<std::string> logged;
  fs::path root;
};

}  // namespace

// Eight pairs of family and weight map to seven faces, because mono bold shares the semibold face.
// The cache key is the face name and the size with one decimal, so 13 becomes "13.0" and both mono
// weights share one entry for a given size.
TEST(FontFaces, Names) {
  struct Case { F::Family family; F::Weight weight; const char* face; };
  const Case cases[] = {
      {F::Family::sans, F::Weight::regular, "Geist-Regular"},   {F::Family::sans, F::Weight::medium, "Geist-Medium"},
      {F::Family::sans, F::Weight::semibold, "Geist-SemiBold"}, {F::Family::sans, F::Weight::bold, "Geist-Bold"},
      {F::Family::mono, F::Weight::regular, "GeistMono-Regular"}, {F::Family::mono, F::Weight::medium, "GeistMono-Medium"},
      {F::Family::mono, F::Weight::semibold, "GeistMono-SemiBold"}, {F::Family::mono, F::Weight::bold, "GeistMono-SemiBold"},
  };
  for (const Case& c : cases) EXPECT_EQ(F::faceName(c.family, c.weight), c.face);
  EXPECT_EQ(F::bundledFaces(), (std::vector<std::string>{"Geist-Regular", "Geist-Medium", "Geist-SemiBold", "Geist-Bold",
                                                         "GeistMono-Regular", "GeistMono-Medium", "GeistMono-SemiBold"}));
  EXPECT_EQ(F::cacheKey("Geist-Regular", 13), "Geist-Regular@13.0");
  EXPECT_EQ(F::cacheKey("Geist-Regular", 12.5), "Geist-Regular@12.5");
  EXPECT_EQ(F::cacheKey("GeistMono-SemiBold", 11), "GeistMono-SemiBold@11.0");
}

// Files with other extensions do not count as fonts, and a folder that does not exist is reported
// like one without fonts instead of throwing. Each failed call logs exactly one line.
TEST_F(FontTest, FolderWithoutFontsLogsAndFails) {
  const fs::path dir = folder("only-licence");
  write(dir / "OFL.txt", "licence");
  write(dir / "notes.woff2", "x");
  EXPECT_FALSE(F::registerDirectory(dir));
  EXPECT_EQ(logged, std::vector<std::string>{"font registration: no fonts in " + dir.string()});
  logged.clear();
  EXPECT_FALSE(F::registerDirectory(root / "missing"));
  EXPECT_EQ(logged, std::vector<std::string>{"font registration: no fonts in " + (root / "missing").string()});
}

// A bundle without a resource URL fails before any folder is looked at, so the message differs
// from the one for an empty folder.
TEST_F(FontTest, BundleWithoutResourcesLogsAndFails) {
  EXPECT_FALSE(F::registerBundle(Quill::Bundle{}));
  EXPECT_EQ(logged, std::vector<std::string>{"font registration: bundle has no resource URL"});
  // The test program does not live in a bundle.
  EXPECT_FALSE(Quill::Bundle::main().resourceURL);
  // The root is an empty temporary folder with no Contents/Resources in it, so a bundle made from
  // it has no resource URL.
  EXPECT_FALSE(Quill::Bundle::at(root).resourceURL);
}

// The search starts from a source file's path, which does not have to exist, and climbs through
// its parents: from checkout/src/deep/file.cpp it reaches checkout, where Resources/Fonts lies.
// The folder is accepted only if OFL.txt is in it too.
TEST_F(FontTest, SourceTreeWalkUp) {
  EXPECT_FALSE(F::registerFromSourceTree((root / "src/deep/file.cpp").string()));
  EXPECT_EQ(logged, std::vector<std::string>{"font registration: no Resources/Fonts above " + (root / "src/deep/file.cpp").string()});
  if (!haveBundledFonts()) GTEST_SKIP() << "bundle fonts not installed";
  logged.clear();
  const fs::path fonts = root / "checkout/Resources/Fonts";
  fs::create_directories(fonts);
  fs::copy_file(bundleFonts / "Geist-Regular.ttf", fonts / "Geist-Regular.ttf");
  // Without OFL.txt the folder is not the source tree's font folder.
  EXPECT_FALSE(F::registerFromSourceTree((root / "checkout/src/deep/file.cpp").string()));
  write(fonts / "OFL.txt", "licence");
  EXPECT_TRUE(F::registerFromSourceTree((root / "checkout/src/deep/file.cpp").string()));
  // The one line comes from the refused attempt without OFL.txt; the successful call adds none.
  EXPECT_EQ(logged.size(), 1u);
}

// The result speaks for the whole folder, so a single bad file makes it false. The good file is
// registered all the same, and only the bad one is logged.
TEST_F(FontTest, CorruptFileFailsButTheOthersRegister) {
  if (!haveBundledFonts()) GTEST_SKIP() << "bundle fonts not installed";
  const fs::path dir = folder("mixed");
  write(dir / "broken.ttf", std::string(512, '\x07'));
  fs::copy_file(bundleFonts / "GeistMono-Medium.ttf", dir / "GEISTMONO-MEDIUM.TTF");  // upper-case extension
  EXPECT_FALSE(F::registerDirectory(dir));
  ASSERT_EQ(logged.size(), 1u);
  // rfind() with position 0 tests whether the line starts with this text. The reason after the
  // colon is left open.
  EXPECT_EQ(logged[0].rfind("font registration failed for broken.ttf: ", 0), 0u) << logged[0];
  EXPECT_EQ(F::postScriptName(F::mono(12, F::Weight::medium)), "GeistMono-Medium");
}

// Follows one process from the system font to the registered faces. Registering again is allowed
// and logs nothing, which matters because other tests may have done it already.
TEST_F(FontTest, RegistrationLifecycle) {
  if (!haveBundledFonts()) GTEST_SKIP() << "bundle fonts not installed";
  // Another test in this process may have registered the faces before. The state before
  // registration can only be checked when none has.
  const bool fresh = !F::isGeistAvailable();
  if (fresh) {
    // Before registration: the system font, cached.
    EXPECT_EQ(F::cachedIsResourceFace("Geist-Regular@13.0"), false);
    EXPECT_NE(F::postScriptName(F::sans(13, F::Weight::regular)), "Geist-Regular");
  }
  EXPECT_TRUE(F::registerBundle(Quill::Bundle::at(QUILLMOOR_BUNDLE_DIR)));
  // Fallback fonts cached earlier sit under the same keys as the real faces. Without emptying the
  // cache, a size asked for before registration would keep the system font.
  EXPECT_TRUE(F::cachedKeys().empty());  // the cache was emptied
  EXPECT_TRUE(F::registerDirectory(bundleFonts));  // a second registration succeeds
  EXPECT_TRUE(logged.empty());
  EXPECT_TRUE(F::isGeistAvailable());

  for (F::Family family : {F::Family::sans, F::Family::mono})
    for (F::Weight weight : {F::Weight::regular, F::Weight::medium, F::Weight::semibold, F::Weight::bold}) {
      const QFont font = F::make(family, 13, weight);
      EXPECT_EQ(F::postScriptName(font), F::faceName(family, weight));
      EXPECT_EQ(font.pixelSize(), 13);
    }

  // Bold is asked for, yet the entry is stored under the semibold face. The last check asks again
  // and expects an equal font.
  const QFont monoBold = F::mono(11, F::Weight::bold);
  EXPECT_EQ(F::postScriptName(monoBold), "GeistMono-SemiBold");
  const auto keys = F::cachedKeys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), "GeistMono-SemiBold@11.0"), keys.end());
  EXPECT_EQ(F::cachedIsResourceFace("GeistMono-SemiBold@11.0"), true);
  EXPECT_EQ(F::mono(11, F::Weight::bold), monoBold);
}

// The reverse case of the lifecycle test: it can only run while no test in this process has
// registered the bundle's faces.
TEST_F(FontTest, FallbacksFollowFamilyAndWeight) {
  // Without the bundle's fonts: the system font for sans and a fixed-pitch
  // one for mono, whatever the machine's fixed font is, at the asked weight.
  if (F::isGeistAvailable()) GTEST_SKIP() << "the bundle's fonts are registered in this process";
  // A machine with no fixed-pitch family at all cannot offer one for mono, so that check is made
  // only where such a family exists.
  bool anyFixedPitch = false;
  for (const QString& family : QFontDatabase::families()) anyFixedPitch = anyFixedPitch || QFontDatabase::isFixedPitch(family);
  const struct { F::Weight weight; QFont::Weight qt; } weights[] = {
      {F::Weight::regular, QFont::Normal}, {F::Weight::medium, QFont::Medium},
      {F::Weight::semibold, QFont::DemiBold}, {F::Weight::bold, QFont::Bold}};
  for (const auto& w : weights) {
    SCOPED_TRACE(static_cast<int>(w.weight));
    const QFont mono = F::make(F::Family::mono, 12, w.weight);
    EXPECT_EQ(F::cachedIsResourceFace(F::cacheKey(F::faceName(F::Family::mono, w.weight), 12)), false);
    if (anyFixedPitch) {
      EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << mono.family().toStdString();
    }
    // Mono bold is the semibold face, already cached under that face's key.
    EXPECT_EQ(mono.weight(), w.weight == F::Weight::bold ? QFont::DemiBold : w.qt);
    EXPECT_EQ(mono.pixelSize(), 12);
    const QFont sans = F::make(F::Family::sans, 12.5, w.weight);
    EXPECT_EQ(sans.weight(), w.qt);
    // QFont stores pixel sizes as whole numbers, so a fractional size is carried in points at 96
    // dots per inch: 12.5 * 72 / 96 = 9.375.
    EXPECT_DOUBLE_EQ(sans.pointSizeF(), 12.5 * 72.0 / 96.0);
  }
}

// Pins every value of the named styles, so a change to a style has to be made here too. A line
// height of nullopt means the font's own height is used.
TEST(TextStyles, Table) {
  using S = Quill::TextStyle;
  namespace C = Quill::Color;
  struct Case { const char* name; const S& style; F::Family family; double size; F::Weight weight;
                std::optional<double> lineHeight; double tracking; QuillColor color; bool upper; Quill::Ink ink; };
  const Case cases[] = {
      {"body", S::body, F::Family::sans, 13, F::Weight::regular, 18, -0.011, C::text, false, Quill::Ink::none},
      {"bodyEmph", S::bodyEmph, F::Family::sans, 13, F::Weight::medium, 18, -0.011, C::text, false, Quill::Ink::none},
      {"secondary", S::secondary, F::Family::sans, 12, F::Weight::regular, 16, 0, C::textDim, false, Quill::Ink::none},
      {"button", S::button, F::Family::sans, 13, F::Weight::semibold, std::nullopt, -0.01, C::textOnAccent, false, Quill::Ink::none},
      {"buttonLarge", S::buttonLarge, F::Family::sans, 15, F::Weight::semibold, std::nullopt, -0.01, C::textOnAccent, false, Quill::Ink::none},
      {"chip", S::chip, F::Family::mono, 11, F::Weight::regular, std::nullopt, 0, C::textDim, false, Quill::Ink::none},
      {"fine", S::fine, F::Family::sans, 11, F::Weight::regular, 14, 0, C::textFine, false, Quill::Ink::none},
      {"eyebrow", S::eyebrow, F::Family::mono, 11, F::Weight::regular, 14, 0.06, C::textDim, true, Quill::Ink::none},
      {"headline", S::headline, F::Family::sans, 15, F::Weight::semibold, 21, -0.02, C::text, false, Quill::Ink::none},
      {"display", S::display, F::Family::sans, 30, F::Weight::bold, 33, -0.04, C::text, false, Quill::Ink::displaySheen},
      {"lede", S::lede, F::Family::sans, 15, F::Weight::regular, 22, -0.011, C::textDim, false, Quill::Ink::none},
      {"title", S::title, F::Family::sans, 19, F::Weight::semibold, 24, -0.025, C::text, false, Quill::Ink::none},
      {"mono", S::mono, F::Family::mono, 12, F::Weight::regular, std::nullopt, 0, C::textDim, false, Quill::Ink::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.family, c.family);
    EXPECT_EQ(c.style.size, c.size);
    EXPECT_EQ(c.style.weight, c.weight);
    EXPECT_EQ(c.style.lineHeight, c.lineHeight);
    EXPECT_EQ(c.style.trackingEm, c.tracking);
    EXPECT_EQ(c.style.color, c.color);
    EXPECT_EQ(c.style.uppercased, c.upper);
    EXPECT_EQ(c.style.ink, c.ink);
  }
  // Tracking is given in ems and the kern in points, so it scales with the size: 30 * -0.04 =
  // -1.2.
  EXPECT_DOUBLE_EQ(S::display.kern(), -1.2);
}

TEST(TextStyles, TransformAndCopies) {
  ensureBareQtApp();
  // Upper case can lengthen a text: the sharp s becomes two letters, so a word of six characters
  // turns into one of seven. Positions in the source text do not carry over to the result.
  EXPECT_EQ(Quill::TextStyle::eyebrow.transform("Closed lid · straße"), QString("CLOSED LID · STRASSE"));
  EXPECT_EQ(Quill::TextStyle::body.transform("Closed lid"), QString("Closed lid"));
  // attributed() applies the case change itself, so the caller passes the text as written.
  const auto attributed = Quill::TextStyle::eyebrow.attributed("step one");
  EXPECT_EQ(attributed.string, QString("STEP ONE"));

  const auto natural = Quill::TextStyle::body.withLineHeight(std::nullopt);
  EXPECT_FALSE(natural.lineHeight);
  EXPECT_EQ(natural.size, 13);
  const auto dim = Quill::TextStyle::body.withColor(Quill::Color::textDim);
  EXPECT_EQ(dim.color, Quill::Color::textDim);
  // The with... methods return changed copies. The shared style must stay as it was, since every
  // other user reads the same object.
  EXPECT_EQ(Quill::TextStyle::body.color, Quill::Color::text);
}

TEST(TextStyles, Attributes) {
  ensureBareQtApp();
  using Quill::LineBreakMode;
  using Quill::TextAlignment;
  const auto button = Quill::TextStyle::button.attributes(TextAlignment::center, LineBreakMode::byTruncatingTail);
  // The button style has no line height, so neither limit is set and there is no offset at all,
  // which is different from an offset of zero.
  EXPECT_FALSE(button.baselineOffset);
  EXPECT_FALSE(button.paragraphStyle.minimumLineHeight);
  EXPECT_FALSE(button.paragraphStyle.maximumLineHeight);
  EXPECT_EQ(button.paragraphStyle.alignment, TextAlignment::center);
  EXPECT_EQ(button.paragraphStyle.lineBreak, LineBreakMode::byTruncatingTail);
  EXPECT_DOUBLE_EQ(button.kern, 13 * -0.01);
  EXPECT_EQ(button.foregroundColor, Quill::Color::textOnAccent);

  // The third argument replaces the style's own colour for this one set of attributes.
  const auto body = Quill::TextStyle::body.attributes(TextAlignment::left, LineBreakMode::byWordWrapping, Quill::Color::light);
  // Both limits get the same value, which fixes the line at 18 whatever the font's own height is.
  EXPECT_EQ(body.paragraphStyle.minimumLineHeight, 18);
  EXPECT_EQ(body.paragraphStyle.maximumLineHeight, 18);
  EXPECT_EQ(body.foregroundColor, Quill::Color::light);
  ASSERT_TRUE(body.baselineOffset);
  const QFontMetricsF m(body.font);
  // A quarter of the spare height becomes the offset. If ascent and descent add up to 16, a line
  // of 18 gives (18 - 16) * 0.25 = 0.5.
  EXPECT_DOUBLE_EQ(*body.baselineOffset, std::max(0.0, (18 - (m.ascent() + m.descent())) * 0.25));
  EXPECT_GE(*body.baselineOffset, 0);
  // A line height below the font's own height gives no negative offset.
  const auto tight = Quill::TextStyle::display.withLineHeight(1).attributes();
  EXPECT_EQ(tight.baselineOffset, 0.0);
}

// The application registers its faces when the first text needs them, so
// that its status item does not wait for them at launch.
TEST_F(FontTest, RegistrationOnFirstUseWaitsForTheFirstFont) {
  if (!haveBundledFonts()) GTEST_SKIP() << "bundle fonts not installed";
  // A bundle of its own: its files are new to the font database, whatever
  // the other tests registered.
  const fs::path fonts = root / "Later.app/Contents/Resources/Fonts";
  fs::create_directories(fonts);
  for (const auto& entry : fs::directory_iterator(bundleFonts)) fs::copy_file(entry.path(), fonts / entry.path().filename());
  int changes = 0;
  // Counts the signal Qt sends when its font database changes, which shows when registration
  // really happens. The lambda refers to a local variable, so it is disconnected before the test
  // ends.
  const auto connection = QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [&changes] { ++changes; });

  F::registerBundleOnFirstUse(Quill::Bundle::at(root / "Later.app"));
  EXPECT_TRUE(F::hasPendingRegistration());
  EXPECT_EQ(changes, 0);  // nothing registered yet
  // Asking for a font is what triggers the waiting registration. It has to finish before this font
  // is chosen, or the first text would be set in the system font.
  const QFont font = F::sans(13, F::Weight::medium);
  EXPECT_FALSE(F::hasPendingRegistration());
  EXPECT_GT(changes, 0);
  EXPECT_EQ(F::postScriptName(font), "Geist-Medium");
  EXPECT_EQ(F::cachedIsResourceFace("Geist-Medium@13.0"), true);
  // Registering the files may send more than one signal, so the count is remembered and compared,
  // not expected to be 1.
  const int once = changes;
  // Another face and size, not cached by the request above, so the call has to go through the font
  // lookup again.
  F::sans(12, F::Weight::regular);
  EXPECT_EQ(changes, once);  // registered once only
  EXPECT_TRUE(logged.empty());

  // A bundle without resources is reported at once and leaves nothing waiting.
  F::registerBundleOnFirstUse(Quill::Bundle{});
  EXPECT_FALSE(F::hasPendingRegistration());
  EXPECT_EQ(logged, std::vector<std::string>{"font registration: bundle has no resource URL"});
  QObject::disconnect(connection);
}

// Without a QGuiApplication the font code has to answer with fallbacks and error lines and must
// not abort the process. The test is only meaningful before any other test has created an
// application, so otherwise it skips.
TEST(FontsHeadless, NoApplicationMeansFallbacksAndFailuresNotAStop) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application already exists in this process";
  std::vector<std::string> logged;
  // This test does not use the fixture, so it saves and restores the log function itself; the
  // replacement refers to a local vector.
  auto saved = F::errorLog;
  F::errorLog = [&](const std::string& line) { logged.push_back(line); };
  const QFont font = F::mono(12, F::Weight::medium);
  EXPECT_EQ(font.pixelSize(), 12);
  EXPECT_EQ(F::cachedIsResourceFace("GeistMono-Medium@12.0"), false);
  // With no application there is no face to name, so the result is empty and not a fallback's
  // name.
  EXPECT_FALSE(F::postScriptName(font));
  if (haveBundledFonts()) {
    EXPECT_FALSE(F::registerDirectory(bundleFonts));
    // One line for each of the seven bundled faces: a failure does not stop the loop over the
    // folder.
    EXPECT_EQ(logged.size(), 7u);
  }
  // The body style has a line height, so an offset is present, but without an application it is
  // zero instead of being worked out from font metrics.
  EXPECT_EQ(Quill::TextStyle::body.attributes().baselineOffset, 0.0);
  F::errorLog = saved;
}

// Leaves F::errorLog as it is, unlike the fixture's tests, to follow a message through to the
// log's stored entries.
TEST(FontLog, RegistrationErrorsGoToTheUnifiedLog) {
  const fs::path sim = fs::temp_directory_path() / ("quill-fontlog-" + std::to_string(::getpid()));
  fs::create_directories(sim);
  const char* saved = std::getenv("QUILLMOOR_SIM_DIR");
  // Copied into a string because setenv() may invalidate the pointer that getenv() returned.
  const std::string savedValue = saved ? saved : "";
  ::setenv("QUILLMOOR_SIM_DIR", sim.c_str(), 1);

  EXPECT_FALSE(F::registerBundle(Quill::Bundle{}));
  const auto entries = Log::readEntries();
  // An ASSERT, since back() on an empty list is undefined.
  ASSERT_FALSE(entries.empty());
  const Log::Entry& last = entries.back();
  EXPECT_EQ(last.subsystem, "com.orvane.quillmoor");
  EXPECT_EQ(last.category, "design");
  EXPECT_EQ(last.type, Log::Type::error);
  EXPECT_EQ(last.message, "font registration: bundle has no resource URL");

  // A variable that was not set is removed again, not left as an empty string, so later tests see
  // the environment they started with.
  if (saved) ::setenv("QUILLMOOR_SIM_DIR", savedValue.c_str(), 1); else ::unsetenv("QUILLMOOR_SIM_DIR");
  fs::remove_all(sim);
}
