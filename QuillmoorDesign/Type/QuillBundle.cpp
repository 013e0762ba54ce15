/*
 * Finds an application bundle's resource folder and ranks the localisations inside it. Both ways
 * of making a Bundle go through resourcesOf, so a set resourceURL was an existing directory at
 * that time. File system errors are taken as error codes and end as an absent folder or a shorter
 * list, not as exceptions.
 */
#include "QuillmoorDesign/Type/QuillBundle.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <system_error>

namespace Quill {

namespace {

std::optional<std::filesystem::path> resourcesOf(const std::filesystem::path& contents) {
  std::error_code ec;
  const auto resources = contents / "Resources";
  if (std::filesystem::is_directory(resources, ec)) return resources;
  return std::nullopt;
}

}  // namespace

const Bundle& Bundle::main() {
  static const Bundle bundle = [] {
    Bundle b;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return b;
    // X.app/Contents/MacOS/tool goes up two levels to X.app/Contents; any other layout leaves
    // resourceURL empty.
    const auto contents = exe.parent_path().parent_path();
    if (contents.filename() == "Contents") b.resourceURL = resourcesOf(contents);
    return b;
  }();
  return bundle;
}

Bundle Bundle::at(const std::filesystem::path& bundleRoot) {
  Bundle b;
  b.resourceURL = resourcesOf(bundleRoot / "Contents");
  return b;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> available;
  if (resourceURL) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(*resourceURL, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".lproj") available.push_back(it->path().stem().string());
  }
  std::sort(available.begin(), available.end());
  std::vector<std::string> out;
  for (const QString& language : QLocale::system().uiLanguages()) {
    QString tag = language;
    tag.replace('-', '_');
    const std::string full = tag.toStdString();
    // "de-DE" is tried as "de_DE", then "de". Without an underscore both candidates are equal, and
    // the search of out keeps the second from being added.
    const std::string base = full.substr(0, full.find('_'));
    for (const std::string& candidate : {full, base})
      if (std::find(available.begin(), available.end(), candidate) != available.end() &&
          std::find(out.begin(), out.end(), candidate) == out.end())
        out.push_back(candidate);
  }
  // Localisations the user did not ask for follow in alphabetical order, so the list is empty only
  // when the bundle has none.
  for (const std::string& rest : available)
    if (std::find(out.begin(), out.end(), rest) == out.end()) out.push_back(rest);
  return out;
}

}  // namespace Quill
