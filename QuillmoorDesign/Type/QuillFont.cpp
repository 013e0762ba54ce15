/*
 * Turns a family, size and weight into a QFont, preferring font files registered from a folder
 * over the machine's own fonts. Registration reads each file's name table and records its face
 * under the PostScript name; make() looks up that same name and falls back to a system font when
 * it is absent. Results are cached by face and size, and registering a folder empties that cache.
 * The tables are shared by the whole process and hold no lock, so calls must not overlap.
 */
#include "QuillmoorDesign/Type/QuillFont.h"

#include "Platform/Log/UnifiedLog.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

namespace Quill::Font {

// A variable, so the destination can be replaced; the logger is built when the first line is
// logged.
std::function<void(const std::string&)> errorLog = [](const std::string& line) {
  static const Log::Logger logger("com.orvane.quillmoor", "design");
  logger.log(Log::Type::error, line);
};

namespace {

// How Qt must be asked for a registered file: faces() maps its PostScript name to this.
struct Face {
  QString family;
  QString style;
  int weight = 400;
};

// The resource flag is true for a registered face and false for a fallback, which the QFont alone
// does not tell.
struct Cached {
  QFont font;
  bool resource = false;
};

// Like the other tables here, built on the first call, so it can be used whatever the order of
// static initialisation.
std::map<std::string, Face>& faces() {
  static std::map<std::string, Face> map;
  return map;
}

std::set<std::filesystem::path>& registeredFiles() {
  static std::set<std::filesystem::path> set;
  return set;
}

std::map<std::string, Cached>& cache() {
  static std::map<std::string, Cached> map;
  return map;
}

// The folder registerBundleOnFirstUse() was given, until a font is asked for.
std::optional<std::filesystem::path>& pendingFolder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// On the application's thread only, where the font database lives; until
// then the folder waits.
void registerPending() {
  if (!pendingFolder()) return;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return;
  const std::filesystem::path folder = std::move(*pendingFolder());
  // Cleared before registering, so a folder that fails is reported once and not tried again by
  // each make().
  pendingFolder().reset();
  registerDirectory(folder);
}

// Reads a big-endian number: bytes 0x01 0x90 give 400. The unsigned casts keep bytes from 0x80 up
// from turning negative. The caller must have checked that at + 1 is inside the data.
std::uint16_t be16(const QByteArray& d, qsizetype at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]));
}

// One entry of an OpenType "name" table, preferring Windows/Unicode English.
std::optional<QString> nameEntry(const QByteArray& table, int nameID) {
  if (table.size() < 6) return std::nullopt;
  const int count = be16(table, 2);
  const int strings = be16(table, 4);
  std::optional<QString> best;
  int bestScore = -1;
  for (int i = 0; i < count; ++i) {
    // A 6-byte header is followed by 12-byte records, so record 2 starts at byte 30. A truncated
    // table ends the loop with the best name found so far.
    const qsizetype rec = 6 + qsizetype(i) * 12;
    if (rec + 12 > table.size()) break;
    const int platform = be16(table, rec), encoding = be16(table, rec + 2), language = be16(table, rec + 4);
    if (be16(table, rec + 6) != nameID) continue;
    const int length = be16(table, rec + 8), offset = be16(table, rec + 10);
    const qsizetype start = qsizetype(strings) + offset;
    // Offsets come from the file, so a string reaching past the table is skipped before it is
    // read.
    if (start + length > table.size()) continue;
    const QByteArray raw = table.mid(start, length);
    QString text;
    int score;
    if (platform == 3 || platform == 0) {
      QString s;
      // These platforms store big-endian UTF-16, two bytes to a unit; an odd last byte is ignored.
      for (qsizetype k = 0; k + 1 < raw.size(); k += 2) s.append(QChar(be16(raw, k)));
      text = s;
      // US English on the Windows platform scores 3, other Windows or Unicode names 2 and Mac
      // Roman 1. The comparison below is strict, so the first of equals stays.
      score = (platform == 3 && language == 0x409) ? 3 : 2;
    } else if (platform == 1 && encoding == 0) {
      text = QString::fromLatin1(raw);
      score = 1;
    } else {
      continue;
    }
    if (score > bestScore && !text.isEmpty()) {
      best = text;
      bestScore = score;
    }
  }
  return best;
}

int weightClass(const QRawFont& raw) {
  const QByteArray os2 = raw.fontTable("OS/2");
  if (os2.size() < 6) return 400;
  // The weight class is the 16-bit number at byte 4; a missing or short table counts as 400.
  return be16(os2, 4);
}

void applySize(QFont& font, double size) {
  // Written as a negation so that NaN is caught too; zero, negative and infinite sizes also become
  // 13.
  if (!(size > 0) || !std::isfinite(size)) size = 13;
  // setPixelSize takes an integer, so only whole sizes can use it. 12.5 goes in as 9.375 points
  // instead.
  if (size == std::floor(size)) {
    font.setPixelSize(static_cast<int>(size));
  } else {
    font.setPointSizeF(size * 72.0 / 96.0);  // Qt's logical 96 dpi: one point on the grid is one pixel
  }
}

QFont::Weight qtWeight(Weight weight) {
  switch (weight) {
    case Weight::regular: return QFont::Normal;
    case Weight::medium: return QFont::Medium;
    case Weight::semibold: return QFont::DemiBold;
    case Weight::bold: return QFont::Bold;
  }
  return QFont::Normal;
}

// The platform's fixed font is not always fixed-pitch (without a theme it is
// the general font), and a style hint does not win over a family that
// exists: check what it resolves to and else take the first fixed-pitch
// family the machine has.
QFont fixedPitchSystemFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  if (QFontInfo(font).fixedPitch()) return font;
  QFont generic(QStringLiteral("monospace"));
  generic.setStyleHint(QFont::Monospace);
  generic.setFixedPitch(true);
  if (QFontInfo(generic).fixedPitch()) return generic;
  QStringList families = QFontDatabase::families();
  // Sorted so that the choice does not depend on the order in which the database lists its
  // families.
  families.sort(Qt::CaseInsensitive);
  for (const QString& name : families) {
    if (QFontDatabase::isPrivateFamily(name) || !QFontDatabase::isFixedPitch(name)) continue;
    QFont candidate(name);
    candidate.setStyleHint(QFont::Monospace);
    candidate.setFixedPitch(true);
    if (QFontInfo(candidate).fixedPitch()) return candidate;
  }
  return font;  // the machine has no fixed-pitch font at all
}

std::string lowerExtension(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Registers one file; an empty result means success.
std::optional<std::string> registerFile(const std::filesystem::path& file) {
  std::error_code ec;
  // Resolves links and relative parts, so one file reached by two paths is registered once.
  // Finding it again counts as success.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
  if (ec) canonical = file;
  if (registeredFiles().contains(canonical)) return std::nullopt;  // already registered

  // Opened only to tell an unreadable file from one that is no font: addApplicationFont returns -1
  // for both.
  std::ifstream probe(file, std::ios::binary);
  if (!probe) return std::string("the file could not be read");
  probe.close();

  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return std::string("fonts can only be registered by a running application");
  const QString path = QString::fromStdString(file.string());
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) return std::string("the file is not a font that can be registered");

  // The size does not matter here, as only the font's tables are read.
  const QRawFont raw(path, 12);
  const QByteArray names = raw.isValid() ? raw.fontTable("name") : QByteArray();
  // Name 6 is the PostScript name, the key make() looks up. Without it the file name serves:
  // Geist-Bold.ttf becomes "Geist-Bold".
  const QString postScript = nameEntry(names, 6).value_or(QString::fromStdString(file.stem().string()));
  Face face;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  // Names 16 and 17 are the typographic family and style. Names 1 and 2 are the older pair, where
  // a family may be split to hold at most four styles, so they come second.
  face.family = nameEntry(names, 16).value_or(nameEntry(names, 1).value_or(families.value(0)));
  face.style = nameEntry(names, 17).value_or(nameEntry(names, 2).value_or(QStringLiteral("Regular")));
  face.weight = raw.isValid() ? weightClass(raw) : 400;
  faces()[postScript.toStdString()] = face;
  // Recorded last, so a file that failed above can be tried again.
  registeredFiles().insert(canonical);
  return std::nullopt;
}

}  // namespace

// The result must match the PostScript name in the font file, or make() falls back to a system
// font. Mono has no bold face here: bold gives "GeistMono-SemiBold".
std::string faceName(Family family, Weight weight) {
  if (family == Family::sans) {
    switch (weight) {
      case Weight::regular: return "Geist-Regular";
      case Weight::medium: return "Geist-Medium";
      case Weight::semibold: return "Geist-SemiBold";
      case Weight::bold: return "Geist-Bold";
    }
  }
  switch (weight) {
    case Weight::regular: return "GeistMono-Regular";
    case Weight::medium: return "GeistMono-Medium";
    case Weight::semibold:
    case Weight::bold: return "GeistMono-SemiBold";
  }
  return "Geist-Regular";
}

const std::vector<std::string>& bundledFaces() {
  static const std::vector<std::string> list{"Geist-Regular",     "Geist-Medium",      "Geist-SemiBold",
                                             "Geist-Bold",        "GeistMono-Regular", "GeistMono-Medium",
                                             "GeistMono-SemiBold"};
  return list;
}

std::string cacheKey(const std::string& face, double size) {
  // At least one fractional digit: 13 -> "13.0", 12.5 -> "12.5".
  char buffer[64];
  // Writes the shortest digits that read back as the same number, whatever the locale, so
  // different sizes get different keys.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, size);
  std::string number(buffer, result.ptr);
  // An exponent, "inf" and "nan" also contain one of these characters and are left as they are.
  if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
  return face + "@" + number;
}

QFont make(Family family, double size, Weight weight) {
  // Must come before the lookup: registering clears the cache, and a font waiting in the folder
  // should win over a fallback.
  registerPending();
  const std::string face = faceName(family, weight);
  const std::string key = cacheKey(face, size);
  auto& map = cache();
  if (auto it = map.find(key); it != map.end()) return it->second.font;

  Cached entry;
  if (auto it = faces().find(face); it != faces().end()) {
    QFont font(it->second.family);
    font.setStyleName(it->second.style);
    // The weight is read from the file and can be any 16-bit number, while Qt accepts 1 to 1000.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(it->second.weight, 1, 1000)));
    applySize(font, size);
    entry = {font, true};
  } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Without an application there is no font database to ask.
    QFont font(family == Family::mono ? QStringLiteral("monospace") : QStringLiteral("sans-serif"));
    font.setWeight(qtWeight(weight));
    applySize(font, size);
    entry = {font, false};
  } else {
    QFont font = family == Family::mono ? fixedPitchSystemFont() : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(qtWeight(weight));
    applySize(font, size);
    entry = {font, false};
  }
  // Fallbacks are kept as well, and are returned until a registration clears the cache.
  map[key] = entry;
  return entry.font;
}

bool registerBundle(const Quill::Bundle& bundle) {
  if (!bundle.resourceURL) {
    errorLog("font registration: bundle has no resource URL");
    return false;
  }
  return registerDirectory(*bundle.resourceURL / "Fonts");
}

// Only remembers the folder; nothing is read until make() runs on the application's thread. A
// second call before then replaces the first folder.
void registerBundleOnFirstUse(const Quill::Bundle& bundle) {
  if (!bundle.resourceURL) {
    errorLog("font registration: bundle has no resource URL");
    return;
  }
  pendingFolder() = *bundle.resourceURL / "Fonts";
}

bool hasPendingRegistration() { return pendingFolder().has_value(); }

bool registerDirectory(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string ext = lowerExtension(it->path());
    if (ext == ".ttf" || ext == ".otf") files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting fixes which file wins when two carry the same
  // PostScript name: the later one overwrites the earlier.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    errorLog("font registration: no fonts in " + directory.string());
    return false;
  }
  bool ok = true;
  for (const auto& file : files) {
    if (auto error = registerFile(file)) {
      errorLog("font registration failed for " + file.filename().string() + ": " + *error);
      // One bad file does not stop the rest, so false can still mean that some faces were
      // registered.
      ok = false;
    }
  }
  // Without this, a fallback cached earlier would go on hiding a face that has just been
  // registered.
  cache().clear();
  return ok;
}

bool registerFromSourceTree(const std::string& filePath) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(filePath, ec).parent_path();
  // For /a/b/c.cpp this tries /a/b, then /a, and stops at the root. OFL.txt marks the right
  // folder.
  while (!folder.empty() && folder != folder.root_path()) {
    const auto fonts = folder / "Resources" / "Fonts";
    if (std::filesystem::exists(fonts / "OFL.txt", ec)) return registerDirectory(fonts);
    folder = folder.parent_path();
  }
  errorLog("font registration: no Resources/Fonts above " + filePath);
  return false;
}

bool isGeistAvailable() {
  make(Family::sans, 13, Weight::regular);
  return cachedIsResourceFace(cacheKey("Geist-Regular", 13)).value_or(false);
}

std::vector<std::string> cachedKeys() {
  std::vector<std::string> keys;
  for (const auto& [key, value] : cache()) keys.push_back(key);
  return keys;
}

// Empty means the key is not cached, which differs from false, a cached fallback.
std::optional<bool> cachedIsResourceFace(const std::string& key) {
  auto it = cache().find(key);
  if (it == cache().end()) return std::nullopt;
  return it->second.resource;
}

// Reads the name from the font Qt resolved to, so a substituted family shows up here.
std::optional<std::string> postScriptName(const QFont& font) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return std::nullopt;
  auto name = nameEntry(raw.fontTable("name"), 6);
  if (!name) return std::nullopt;
  return name->toStdString();
}

}  // namespace Quill::Font
