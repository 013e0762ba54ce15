/*
 * Keeps the map of the user's module folders in step with the disk and reports each module's state
 * back into its folder. Starting writes the kit, scans once and then lets the folder watcher ask
 * for further scans. A scan checks the folders against the entries it already holds, so a stop,
 * the recent lines and the last working version survive a bad edit. Status files are derived from
 * the entries and the preferences, so those must be updated before the files are written. The
 * change callback runs last.
 */
#include "Quillmoor/UserModules/CustomModuleRegistry.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Time/Clock.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorModuleKit/Files/SafeFile.h"

namespace fs = std::filesystem;

namespace {

bool is32By32(const std::vector<std::string>& rows) {
    if (rows.size() != 32) return false;
    for (const auto& row : rows)
        if (row.size() != 32) return false;
    return true;
}

std::string isoNowUTC() { return Time::internetDateTime(Time::now(), false); }

// Adds the Unix offset because the clock counts from its own reference date. "HH:MM" and its
// terminator take 6 of the 8 bytes.
std::string localHoursMinutes() {
    const auto unix = static_cast<std::time_t>(Time::now().sinceReferenceDate + Time::Date::referenceDateUnixSeconds);
    std::tm local{};
    localtime_r(&unix, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::vector<std::string> descriptions(const std::vector<ModuleFinding>& findings) {
    std::vector<std::string> lines;
    for (const auto& finding : findings) lines.push_back(finding.description());
    return lines;
}

}  // namespace

// The folder and preferences are fixed by the first call; later calls return the same registry.
CustomModuleRegistry& CustomModuleRegistry::shared() {
    static CustomModuleRegistry registry(AppSupport::directory() / "Modules", Preferences::Defaults::standard());
    return registry;
}

// Touches no files; that waits for start or rescan. The clock is a replaceable member so that
// check times can be controlled.
CustomModuleRegistry::CustomModuleRegistry(fs::path kitDirectory, std::shared_ptr<Preferences::Defaults> defaults)
    : now(isoNowUTC), kitDirectory_(std::move(kitDirectory)), defaults_(std::move(defaults)) {}

// A missing value or one that is not a Boolean counts as on, so only a stored false turns custom
// modules off.
bool CustomModuleRegistry::isEnabled() const {
    const auto value = defaults_->objectForKey("customModulesEnabled");
    const bool* on = value ? value->get<bool>() : nullptr;
    return on ? *on : true;
}

// Errors in the latest check do not matter here: a module whose edit broke still runs from the
// manifest kept earlier. The module's own enabled preference is not consulted either.
bool CustomModuleRegistry::isRunnable(const std::string& slug) const {
    if (!isEnabled()) return false;
    auto it = entries_.find(slug);
    return it != entries_.end() && it->second.manifest && !it->second.stopped;
}

void CustomModuleRegistry::setEnabled(bool on) {
    defaults_->set("customModulesEnabled", on);
    writeStatusFiles();
    if (onChange) onChange();
}

// The callback runs at once, while the status file follows through the delayed write that
// addRecent schedules. An unknown slug is ignored.
void CustomModuleRegistry::markStopped(const std::string& slug, const std::string& reason) {
    auto it = entries_.find(slug);
    if (it == entries_.end()) return;
    it->second.stopped = reason;
    addRecent(slug, "stopped: " + reason);
    if (onChange) onChange();
}

void CustomModuleRegistry::addRecent(const std::string& slug, const std::string& line) {
    auto it = entries_.find(slug);
    if (it == entries_.end()) return;
    auto& recent = it->second.recent;
    recent.push_back(localHoursMinutes() + " " + line);
    // Drops the oldest lines from the front. The size test also keeps end() - maxRecent from
    // pointing before the beginning of a short list.
    if (recent.size() > maxRecent) recent.erase(recent.begin(), recent.end() - maxRecent);
    scheduleStatusWrite();
}

// Each call replaces the pending timer, so a burst of lines ends in one write.
void CustomModuleRegistry::scheduleStatusWrite() {
    // The timer is a member: it goes, cancelled, with the registry.
    statusWrite_ = Dispatch::Timer::once(Dispatch::Queue::main(), statusWriteDelay, [this] { writeStatusFiles(); });
}

std::vector<ModuleIconReference> CustomModuleRegistry::checkReferences() const {
    std::vector<ModuleIconReference> references;
    for (auto& sprite : builtInReferenceSprites()) references.push_back({sprite.name, ModuleIcon{sprite.rows}});
    return references;
}

void CustomModuleRegistry::rescan() {
    // Module folders only: no hidden items, and a link is never followed
    // out of the kit even when it points at a folder.
    std::vector<std::string> names;
    // With the error code, a missing or unreadable modules folder scans as empty instead of
    // throwing.
    std::error_code ec;
    for (fs::directory_iterator it(modulesDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code statError;
        if (it->symlink_status(statError).type() == fs::file_type::directory && !statError) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // UTF-8 bytes sort in code-point order
    // Cutting after the sort makes the choice of folders depend on their names, not on the order
    // the file system lists them.
    if (names.size() > maxFolders) names.resize(maxFolders);

    const auto references = checkReferences();
    bool changed = false;
    std::map<std::string, Entry> scanned;
    for (const auto& slug : names) {
        // The icons to compare with are the built-in ones plus those held from the previous scan.
        // The module's own slug is left out so that its icon is not compared with its earlier
        // self.
        auto others = references;
        for (const auto& [otherSlug, other] : entries_)
            if (otherSlug != slug && other.icon)
                others.push_back({other.manifest ? other.manifest->name : otherSlug, *other.icon});
        ModuleCheck check = ModuleCheck::run((modulesDirectory() / slug).string(), others);

        auto existing = entries_.find(slug);
        // Copying the existing entry carries over its stop, recent lines, manifest and icon. A new
        // entry starts with the fresh check, so it is announced through the changed keys below,
        // not through the comparison of checks.
        Entry entry = existing != entries_.end() ? existing->second : Entry{slug, std::nullopt, std::nullopt, check, {}, {}};
        if (!(entry.check == check)) {
            changed = true;
            // An edited module may run again.
            if (existing != entries_.end()) entry.stopped.reset();
        }
        entry.check = check;
        // Manifest and icon are replaced together and only by a loadable check. Otherwise the
        // previous pair stays, which is what keeps the last working version running.
        if (check.isLoadable() && check.manifest && check.icon) {
            if (!entry.manifest || !(*entry.manifest == *check.manifest) || !entry.icon || !(*entry.icon == *check.icon))
                changed = true;
            entry.manifest = check.manifest;
            entry.icon = check.icon;
        }
        scanned.emplace(slug, std::move(entry));
    }
    // Must be computed before entries_ is replaced. The size test comes first because std::equal
    // takes no end for the second range and would read past a shorter map.
    bool sameKeys = scanned.size() == entries_.size() &&
                    std::equal(scanned.begin(), scanned.end(), entries_.begin(),
                               [](const auto& a, const auto& b) { return a.first == b.first; });
    entries_ = std::move(scanned);
    // The files are written from the new entries, and before the callback, so a listener finds
    // them up to date.
    writeStatusFiles();
    if ((!sameKeys || changed) && onChange) onChange();
}

ModuleStatus CustomModuleRegistry::status(const Entry& entry) const {
    ModuleStatus status;
    using State = ModuleStatus::State;
    // The first match wins: a stopped module with errors reports stopped, and with the master
    // switch off every module reports disabled. A missing manifest means no version has loaded
    // yet, which separates invalid from usingLastWorkingVersion.
    if (!isEnabled()) status.state = State::disabled;
    else if (entry.stopped) status.state = State::stopped;
    else if (!entry.manifest) status.state = State::invalid;
    else if (entry.check.hasErrors()) status.state = State::usingLastWorkingVersion;
    else if (defaults_->boolForKey("customModule." + entry.slug + ".enabled")) status.state = State::on;
    else status.state = State::loaded;
    status.errors = descriptions(entry.check.errors());
    status.warnings = descriptions(entry.check.warnings());
    status.recent = entry.recent;
    status.checkedAt = now();
    return status;
}

void CustomModuleRegistry::writeStatusFiles() {
    for (const auto& [slug, entry] : entries_) {
        const fs::path file = modulesDirectory() / slug / ModuleStatus::fileName;
        ModuleStatus fresh = status(entry);
        const SafeFile::Read old = SafeFile::readBounded(file.string(), 1 << 20);
        if (old.status == SafeFile::Read::Status::ok) {
            if (auto decoded = ModuleStatus::decode(old.bytes)) {
                // The copy borrows the old check time, so the comparison covers everything else. A
                // file that cannot be read or decoded skips this and is written anew.
                ModuleStatus compared = fresh;
                compared.checkedAt = decoded->checkedAt;
                if (compared == *decoded) continue;  // never only to refresh the check time
            }
        }
        std::string why;
        SafeFile::writeAtomic(file.string(), fresh.encoded(), 0644, &why);  // the next write tries again
    }
}

std::vector<ReferenceSprite> CustomModuleRegistry::builtInReferenceSprites() {
    std::vector<ReferenceSprite> sprites;
    for (const auto& module : ModuleCatalog::shared().modules) {
        const auto& rows = module.icon.rows();
        // Icons of other sizes are left out here, though the kit's examples may still borrow them.
        if (is32By32(rows)) sprites.push_back({module.id, module.name, rows});
    }
    return sprites;
}

std::string CustomModuleRegistry::runningBundlePath() {
    const fs::path exe = Foundation::executablePath().value_or(fs::path());
    // From /Applications/Quillmoor.app/Contents/MacOS/Quillmoor the three steps give MacOS,
    // Contents and then Quillmoor.app. An unknown executable path gives an empty string.
    return exe.parent_path().parent_path().parent_path().string();
}

void CustomModuleRegistry::start() { start(runningBundlePath()); }

void CustomModuleRegistry::start(const std::string& bundlePath) {
    if (started_) return;
    started_ = true;
    std::error_code ec;
    // The folder must exist before the watcher starts, because FolderWatcher::start returns null
    // when it cannot add its watch.
    fs::create_directories(kitDirectory_ / "modules", ec);  // the kit writer reports what really fails

    KitWriterEnvironment environment;
    environment.log = [](const std::string& line) { DiagnosticLog::log(line); };
    // The examples borrow built-in icons of any size the catalog has.
    environment.builtInGlyph = [](const std::string& id) -> std::optional<std::vector<std::string>> {
        auto module = ModuleCatalog::module(id);
        if (!module || module->icon.rows().empty()) return std::nullopt;
        return module->icon.rows();
    };
    writeModuleKitIfNeeded(kitDirectory_.string(), builtInReferenceSprites(), bundlePath, environment);
    rescan();
    // The watcher reads events on its own thread but calls back on the main queue, so these scans
    // need no lock around the entries.
    watcher_ = FolderWatcher::start(modulesDirectory(), [this] { rescan(); });
}
