/*
 * Carries out the quillmoor-module commands: creating a module from the template, checking
 * modules, drawing previews and printing a status file. moduleToolMain strips the options, settles
 * the kit folder and builds one ModuleTool, whose folders, JSON flag and streams the commands
 * share. Each command returns an int that is handed back as the tool's result, and failures go
 * through `fail`. `check` with an id and `status` have the name vetted by existingModule before
 * they build a path from it, while newModule applies the stricter wording of a valid id and builds
 * in a staging folder first.
 */
#include "quillmoor-module/ModuleTool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Check/ModuleFolderName.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"
#include "QuillmoorModuleKit/Kit/KitDocs.h"
#include "QuillmoorModuleKit/Manifest/ManifestParser.h"
#include "QuillmoorModuleKit/Text/UnicodeText.h"

namespace fs = std::filesystem;

const char* const moduleToolUsage =
    "usage: quillmoor-module new <id>        create modules/<id> from the template\n"
    "       quillmoor-module check [<id>]    check one module (or all); add --json for machine output\n"
    "       quillmoor-module preview <id>    write icon and card previews to modules/<id>/.preview/\n"
    "       quillmoor-module status <id>     print what Quillmoor made of the module (.status.json)";

namespace {

// 1 MiB (1,048,576 bytes), the bound passed when `status` reads the file.
constexpr int64_t kStatusFileLimit = 1 << 20;

std::string invalidIdMessage(const std::string& id) {
    return "\"" + id + "\" is not a valid id. Use 2 to 40 lowercase letters, digits and hyphens, starting with a letter "
                       "(render-watch).";
}

// lstat does not follow links, so a dangling symlink counts as existing. newModule relies on that,
// as such a name is taken too.
bool existsAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Names in a folder, hidden ones left out unless asked for; unreadable folders are empty.
std::vector<std::string> listNames(const std::string& folder, bool hidden) {
    // The error-code forms of the iterator keep a failure from throwing: the loop ends and the
    // names gathered so far are returned. They come in the directory's own order, so a caller that
    // needs a fixed order must sort.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!hidden && !name.empty() && name[0] == '.') continue;
        names.push_back(std::move(name));
    }
    return names;
}

// Gives nothing when the file cannot be read within the limit, is not UTF-8 or does not parse as
// an icon. Callers building reference lists then leave that entry out, so one bad icon does not
// stop the others from being compared.
std::optional<ModuleIcon> readIcon(const std::string& path) {
    SafeFile::Read read = SafeFile::readBounded(path, ModuleLimits::iconBytes);
    if (read.status != SafeFile::Read::Status::ok || !QuillModuleText::isValidUtf8(read.bytes)) return std::nullopt;
    return ModuleIcon::parse(read.bytes, ModuleCheck::iconFile).icon;
}

// Turns an id into a title by splitting at hyphens and capitalising each piece: "render-watch"
// becomes "Render Watch". Empty pieces from doubled or trailing hyphens are dropped, and a piece
// that starts with a digit stays as it is.
std::string displayName(const std::string& id) {
    std::string out;
    std::size_t start = 0;
    while (start <= id.size()) {
        std::size_t dash = id.find('-', start);
        std::string piece = id.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (!piece.empty()) {
            if (!out.empty()) out += " ";
            if (piece[0] >= 'a' && piece[0] <= 'z') piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
            out += piece;
        }
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, since an empty string matches at every position
    // and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// Expands a leading ~ or ~user as a shell does: "~bob/kit" splits into user "bob" and rest "/kit".
// A plain ~ takes HOME, or the password database when HOME is unset or empty. If no home folder is
// found, the path comes back unchanged.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    std::size_t slash = path.find('/');
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : path.substr(slash);
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return home + rest;
        if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir + rest;
        return path;
    }
    if (const passwd* pw = ::getpwnam(user.c_str())) return pw->pw_dir + rest;
    return path;
}

// Returns the status it was given, so that a command can report and leave in one statement.
int ModuleTool::fail(const std::string& message, int status) {
    err << message << '\n';
    return status;
}

// A nonzero status in the result means the message has already been written; callers return that
// status and do not use the path.
ModuleTool::Folder ModuleTool::existingModule(const std::string& id) {
    // Any folder the application scans can be named; the name is checked
    // before it becomes part of a path, so no argument reaches outside the
    // modules folder.
    if (auto problem = ModuleFolderName::problem(id)) return {{}, fail(*problem)};
    std::string path = modulesFolder + "/" + id;
    if (!existsAt(path))
        return {{}, fail("No module \"" + id + "\" in " + modulesFolder + ". Create it with: quillmoor-module new " + id)};
    return {path, 0};
}

namespace {

// `new` builds the folder under this hidden name in the modules folder and
// renames it into place whole; the pid says whose it is.
constexpr std::string_view stagingPrefix = ".new-";

// Staging folders of runs that were killed before their rename: their
// process is gone.
void sweepAbandonedStaging(const std::string& modulesFolder) {
    for (const std::string& name : listNames(modulesFolder, true)) {
        if (!name.starts_with(stagingPrefix)) continue;
        // The name reads prefix, pid, hyphen, id, random suffix, as in
        // ".new-4711-render-watch.a1B2c3". The search starts after the prefix, so it finds the
        // hyphen that ends the pid. Names without one are left alone.
        const auto dash = name.find('-', stagingPrefix.size());
        if (dash == std::string::npos) continue;
        const long pid = std::strtol(name.c_str() + stagingPrefix.size(), nullptr, 10);
        // Signal 0 only tests whether the process exists. EPERM means it does but belongs to
        // another user, so its folder may still be in use and is kept.
        if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
        std::error_code ec;
        fs::remove_all(modulesFolder + "/" + name, ec);
    }
}

}  // namespace

int ModuleTool::newModule(const std::string& id) {
    if (!ManifestParser::isValidID(id)) return fail(invalidIdMessage(id));
    const std::string path = modulesFolder + "/" + id;
    auto exists = [&] { return fail("modules/" + id + " already exists. Edit its files instead."); };
    // An early answer for the common case. The name can still be taken while the folder is being
    // built, which the rename below detects.
    if (existsAt(path)) return exists();
    auto couldNot = [&](const std::string& why) { return fail("Could not create modules/" + id + ": " + why); };
    std::error_code ec;
    fs::create_directories(modulesFolder, ec);
    if (ec) return couldNot(ec.message());
    sweepAbandonedStaging(modulesFolder);

    // Made whole under a hidden name, then moved into place in one step: a
    // run that fails or is killed leaves no half-made module behind.
    std::string staging = modulesFolder + "/" + std::string(stagingPrefix) + std::to_string(::getpid()) + "-" + id + ".XXXXXX";
    if (!::mkdtemp(staging.data())) return couldNot(SafeFile::errorText(errno));
    auto abandon = [&](const std::string& why) {
        fs::remove_all(staging, ec);
        return couldNot(why);
    };
    SafeFile::Fd folder = SafeFile::openDirectory(staging);
    // mkdtemp creates the folder for its owner alone (0700); this opens it for others to read
    // before it is renamed into place.
    if (!folder || ::fchmod(folder.get(), 0755) != 0) return abandon(SafeFile::errorText(errno));
    // The quotes belong to the search text, so only whole JSON strings equal to the placeholder
    // change, not the same words inside a longer string.
    std::string manifest = replaceAll(KitDocs::templateManifest(), "\"my-module\"", "\"" + id + "\"");
    manifest = replaceAll(manifest, "\"My Module\"", "\"" + displayName(id) + "\"");
    std::string why;
    if (!SafeFile::writeAtomicAt(folder.get(), ModuleCheck::manifestFile, manifest, 0644, &why) ||
        !SafeFile::writeAtomicAt(folder.get(), ModuleCheck::iconFile, KitDocs::templateIcon(), 0644, &why))
        return abandon(why);
    // RENAME_NOREPLACE makes the test for an existing target and the move a single step. A plain
    // rename could replace an empty folder that appeared since the first check.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // Kept before the clean-up, whose own system calls may overwrite errno.
        const int error = errno;
        fs::remove_all(staging, ec);
        if (error == EEXIST) return exists();
        return couldNot(SafeFile::errorText(error));
    }
    print("Created modules/" + id + "/module.json and icon.txt. Edit both, then run: quillmoor-module check " + id);
    return 0;
}

// The icons in the kit's reference-sprites folder, named after their files: "moon.txt" becomes
// "Quillmoor's moon". Files of other types and unreadable icons are passed over.
std::vector<ModuleIcon::Reference> ModuleTool::spriteIcons() const {
    std::vector<ModuleIcon::Reference> refs;
    const std::string sprites = kitFolder + "/sdk/reference-sprites";
    for (const std::string& name : listNames(sprites, true)) {
        fs::path p(name);
        if (p.extension() != ".txt") continue;
        if (auto icon = readIcon(sprites + "/" + name))
            refs.push_back(ModuleIcon::Reference::make("Quillmoor's " + p.stem().string(), *icon));
    }
    return refs;
}

std::vector<ModuleIcon::Reference> ModuleTool::moduleIcons() const {
    std::vector<ModuleIcon::Reference> icons;
    for (const std::string& name : listNames(modulesFolder, false))
        if (auto icon = readIcon(modulesFolder + "/" + name + "/" + ModuleCheck::iconFile))
            icons.push_back(ModuleIcon::Reference::make(name, *icon));
    return icons;
}

// Leaves out the named module so that its icon is not compared with itself. Sprites stay in
// whatever the name is, as the test covers modules only.
std::vector<ModuleIcon::Reference> ModuleTool::referenceIcons(const std::string& excluding) const {
    std::vector<ModuleIcon::Reference> refs = spriteIcons();
    for (auto& module : moduleIcons())
        if (module.name != excluding) refs.push_back(std::move(module));
    return refs;
}

// Returns 0 when all is well, 1 when any module has errors and 3 when there are only warnings. An
// error outranks warnings in either order: a module with warnings followed by one with errors
// gives 3, then 1.
int ModuleTool::check(const std::optional<std::string>& id) {
    std::vector<std::string> names;
    if (id) {
        Folder folder = existingModule(*id);
        if (folder.status) return folder.status;
        names.push_back(*id);
    } else {
        names = listNames(modulesFolder, false);
        ModuleFolderName::sortForScan(names);
        if (names.empty()) {
            print("No modules yet. Create one with: quillmoor-module new <id>");
            return 0;
        }
    }
    // Every module is held against the reference sprites and every other
    // module's icon; the icons are read, and made ready to compare, once for
    // the whole run.
    std::vector<ModuleIcon::Reference> others = spriteIcons();
    // Modules start at this index. The search below begins here, so it cannot take a sprite out of
    // the list.
    const std::size_t firstModule = others.size();
    for (auto& module : moduleIcons()) others.push_back(std::move(module));
    int result = 0;
    nlohmann::json records = nlohmann::json::array();
    for (const std::string& name : names) {
        // The module's own icon leaves the list for its check and comes back
        // to its place after it: moved, never copied.
        auto own = std::find_if(others.begin() + static_cast<std::ptrdiff_t>(firstModule), others.end(),
                                [&](const ModuleIcon::Reference& r) { return r.name == name; });
        std::optional<std::pair<std::ptrdiff_t, ModuleIcon::Reference>> setAside;
        if (own != others.end()) {
            // The position is stored as an index because erasing invalidates iterators. With two
            // sprites and modules a, b, c, checking b takes out index 3 and puts it back there, so
            // the next module sees the full list again.
            setAside.emplace(own - others.begin(), std::move(*own));
            others.erase(own);
        }
        ModuleCheck c = ModuleCheck::run(modulesFolder + "/" + name, others);
        if (setAside) others.insert(others.begin() + setAside->first, std::move(setAside->second));
        if (c.hasErrors()) result = 1;
        else if (c.hasWarnings() && result == 0) result = 3;
        if (json) {
            nlohmann::json errors = nlohmann::json::array(), warnings = nlohmann::json::array();
            for (const auto& f : c.errors()) errors.push_back(f.description());
            for (const auto& f : c.warnings()) warnings.push_back(f.description());
            records.push_back({{"id", name}, {"loadable", c.isLoadable()}, {"errors", errors}, {"warnings", warnings}});
        } else {
            print(c.report());
        }
    }
    if (json) {
        // One module yields a bare object and several yield an array. This goes by the number
        // checked, so a run over all modules that finds just one also prints an object.
        const nlohmann::json& document = names.size() == 1 ? records[0] : records;
        // Invalid UTF-8 is written as the replacement character; the default handler would throw,
        // and folder names on Linux can hold any bytes.
        print(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return result;
}

int ModuleTool::preview(const std::string& id) {
    // Drawing needs the GUI libraries, which cost more to load than every
    // other command takes: they live in a library of their own beside the
    // tool, loaded for this command only.
    std::error_code ec;
    // The library is looked for beside the running executable, not in the caller's folder; the
    // current folder is used only when the link cannot be read.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const std::string library = (ec ? fs::path(".") : self.parent_path()) / "quillmoor-module-preview.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(ModuleTool*, const char*);
    // The symbol is looked up by this exact string, so the library must export it unmangled and
    // with the signature of `Entry`.
    Entry entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, "quillmoorModuleToolPreview")) : nullptr;
    if (!entry) {
        // One message serves both failures: dlerror describes the latest one, whether the library
        // did not load or the symbol was not found.
        const char* why = ::dlerror();
        return fail("Previews cannot be drawn: " + std::string(why ? why : library + " is missing") +
                        ". Reinstall Quillmoor to restore it.",
                    1);
    }
    // The library stays loaded: Qt's exit handlers run from it.
    return entry(this, id.c_str());
}

int ModuleTool::status(const std::string& id) {
    Folder folder = existingModule(id);
    if (folder.status) return folder.status;
    // The contents are printed as they stand, without parsing, once they are known to be valid
    // UTF-8.
    SafeFile::Read read = SafeFile::readBounded(folder.path + "/" + ModuleStatus::fileName, kStatusFileLimit);
    if (read.status == SafeFile::Read::Status::ok && QuillModuleText::isValidUtf8(read.bytes)) {
        print(read.bytes);
        return 0;
    }
    print("No .status.json yet: Quillmoor has not read this module. If Quillmoor is running it writes one within a "
          "second of every change; if it is not running, a clean check is enough and the module loads the next time "
          "Quillmoor starts.");
    return 1;
}

int moduleToolMain(const std::vector<std::string>& arguments, const std::string& currentDirectory, std::ostream& out,
                   std::ostream& err) {
    // A copy, since the options are removed from it. What remains is the command followed by its
    // id, wherever the options stood.
    std::vector<std::string> args = arguments;
    std::string kit = currentDirectory;
    auto kitOption = std::find(args.begin(), args.end(), "--kit");
    if (kitOption != args.end() && kitOption + 1 != args.end()) {
        // The tilde goes first, as "~/kit" would otherwise be taken for a relative path. From
        // /work, "../kit/" becomes "/work/../kit/", then "/kit/" once normalised, and "/kit" after
        // the loop below.
        std::string path = expandTilde(*(kitOption + 1));
        if (path.empty() || path[0] != '/') path = currentDirectory + "/" + path;
        kit = fs::path(path).lexically_normal().string();
        args.erase(kitOption, kitOption + 2);
    }
    while (kit.size() > 1 && kit.back() == '/') kit.pop_back();
    bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    args.erase(std::remove(args.begin(), args.end(), "--json"), args.end());

    // The root folder is treated as empty here, so its modules folder is "/modules" and not
    // "//modules".
    ModuleTool tool{kit, (kit == "/" ? "" : kit) + "/modules", json, out, err};
    if (args.empty()) {
        tool.print(moduleToolUsage);
        return 0;
    }
    const std::string& command = args[0];
    std::optional<std::string> id;
    if (args.size() > 1) id = args[1];
    if (command == "help" || command == "--help" || command == "-h") {
        tool.print(moduleToolUsage);
        return 0;
    }
    if (command == "check") return tool.check(id);
    // These commands need an id; without one the usage text is reported as a failure. `log` is
    // answered by `status`.
    if (command == "new" || command == "preview" || command == "status" || command == "log") {
        if (!id) return tool.fail(moduleToolUsage);
        if (command == "new") return tool.newModule(*id);
        if (command == "preview") return tool.preview(*id);
        return tool.status(*id);
    }
    return tool.fail("Unknown command \"" + command + "\".\n" + moduleToolUsage);
}
