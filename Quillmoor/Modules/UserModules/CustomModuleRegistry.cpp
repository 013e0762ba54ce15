#include "Quillmoor/Modules/UserModules/CustomModuleRegistry.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Time/Clock.h"
#include "Platform/Workspace/Trash.h"
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Modules/UserModules/CustomModuleSentence.h"
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"
#include "QuillmoorModuleKit/Check/ModuleFolderName.h"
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

struct CustomModuleRegistry::Observers {
    std::map<std::uint64_t, std::function<void()>> list;
    std::uint64_t next = 1;
};

CustomModuleRegistry::ChangeObservation CustomModuleRegistry::observeChanges(std::function<void()> observer) {
    const std::uint64_t id = observers_->next++;
    observers_->list.emplace(id, std::move(observer));
    std::weak_ptr<Observers> weak = observers_;
    return std::shared_ptr<void>(nullptr, [weak, id](void*) {
        if (auto observers = weak.lock()) observers->list.erase(id);
    });
}

void CustomModuleRegistry::announceChange() {
    // A snapshot: an observer may add or drop observers, or change the
    // registry again, while it runs.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, observer] : observers_->list) ids.push_back(id);
    auto keep = observers_;
    for (auto id : ids) {
        auto it = keep->list.find(id);
        if (it == keep->list.end()) continue;
        auto observer = it->second;
        observer();
    }
}

CustomModuleRegistry& CustomModuleRegistry::shared() {
    static CustomModuleRegistry registry(AppSupport::directory() / "Modules", Preferences::Defaults::standard());
    return registry;
}

CustomModuleRegistry::CustomModuleRegistry(fs::path kitDirectory, std::shared_ptr<Preferences::Defaults> defaults)
    : now(isoNowUTC), kitDirectory_(std::move(kitDirectory)), defaults_(std::move(defaults)),
      observers_(std::make_shared<Observers>()) {}

bool CustomModuleRegistry::isEnabled() const {
    const auto value = defaults_->objectForKey(enabledKey.name);
    const bool* on = value ? value->get<bool>() : nullptr;
    return on ? *on : true;
}

bool CustomModuleRegistry::isRunnable(const std::string& slug) const {
    if (!isEnabled()) return false;
    auto it = entries_.find(slug);
    return it != entries_.end() && it->second.manifest && !it->second.stopped;
}

void CustomModuleRegistry::setEnabled(bool on) {
    defaults_->set(enabledKey, on);
    writeStatusFiles();
    announceChange();
}

void CustomModuleRegistry::markStopped(const std::string& slug, const std::string& reason) {
    auto it = entries_.find(slug);
    if (it == entries_.end()) return;
    it->second.stopped = reason;
    addRecent(slug, "stopped: " + reason);
    announceChange();
}

void CustomModuleRegistry::addRecent(const std::string& slug, const std::string& line) {
    auto it = entries_.find(slug);
    if (it == entries_.end()) return;
    auto& recent = it->second.recent;
    recent.push_back(localHoursMinutes() + " " + line);
    if (recent.size() > maxRecent) recent.erase(recent.begin(), recent.end() - maxRecent);
    scheduleStatusWrite();
}

void CustomModuleRegistry::scheduleStatusWrite() {
    // The timer is a member: it goes, cancelled, with the registry.
    statusWrite_ = Dispatch::Timer::once(Dispatch::Queue::main(), statusWriteDelay, [this] { writeStatusFiles(); });
}

std::vector<ModuleIconReference> CustomModuleRegistry::checkReferences() const {
    std::vector<ModuleIconReference> references;
    for (auto& sprite : builtInReferenceSprites())
        references.push_back(ModuleIconReference::make(sprite.name, ModuleIcon{sprite.rows}));
    return references;
}

void CustomModuleRegistry::rescan() {
    // Module folders only: no hidden items, and a link is never followed
    // out of the kit even when it points at a folder.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(modulesDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code statError;
        if (it->symlink_status(statError).type() == fs::file_type::directory && !statError) names.push_back(name);
    }
    ModuleFolderName::sortForScan(names);
    if (names.size() > maxFolders) names.resize(maxFolders);

    const auto references = checkReferences();
    // The working icons as they stood before this scan, made ready to compare once.
    std::vector<std::pair<std::string, ModuleIconReference>> working;
    for (const auto& [otherSlug, other] : entries_)
        if (other.icon)
            working.emplace_back(otherSlug, ModuleIconReference::make(other.manifest ? other.manifest->name : otherSlug, *other.icon));
    bool changed = false;
    std::map<std::string, Entry> scanned;
    for (const auto& slug : names) {
        auto others = references;
        for (const auto& [otherSlug, reference] : working)
            if (otherSlug != slug) others.push_back(reference);
        ModuleCheck check = ModuleCheck::run((modulesDirectory() / slug).string(), others);

        auto existing = entries_.find(slug);
        Entry entry = existing != entries_.end() ? existing->second : Entry{slug, std::nullopt, std::nullopt, check, {}, {}};
        if (!(entry.check == check)) {
            changed = true;
            // An edited module may run again.
            if (existing != entries_.end()) entry.stopped.reset();
        }
        entry.check = check;
        if (check.isLoadable() && check.manifest && check.icon) {
            if (!entry.manifest || !(*entry.manifest == *check.manifest) || !entry.icon || !(*entry.icon == *check.icon))
                changed = true;
            entry.manifest = check.manifest;
            entry.icon = check.icon;
        }
        scanned.emplace(slug, std::move(entry));
    }
    bool sameKeys = scanned.size() == entries_.size() &&
                    std::equal(scanned.begin(), scanned.end(), entries_.begin(),
                               [](const auto& a, const auto& b) { return a.first == b.first; });
    entries_ = std::move(scanned);
    if (!sameKeys || !switchesObserver_) observeSwitches();
    writeStatusFiles();
    if (!sameKeys || changed) announceChange();
}

ModuleStatus CustomModuleRegistry::status(const Entry& entry) const {
    ModuleStatus status;
    using State = ModuleStatus::State;
    if (!isEnabled()) status.state = State::disabled;
    else if (entry.stopped) status.state = State::stopped;
    else if (!entry.manifest) status.state = State::invalid;
    else if (entry.check.hasErrors()) status.state = State::usingLastWorkingVersion;
    else if (defaults_->boolForKey(CustomModuleStore::enabledKey(entry.slug))) status.state = State::on;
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
                // Compared as written: text that is not UTF-8 reads back replaced.
                ModuleStatus compared = ModuleStatus::decode(fresh.encoded()).value_or(fresh);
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
        if (is32By32(rows)) sprites.push_back({module.id, module.name, rows});
    }
    return sprites;
}

std::string CustomModuleRegistry::runningBundlePath() {
    const fs::path exe = Foundation::executablePath().value_or(fs::path());
    return exe.parent_path().parent_path().parent_path().string();
}

void CustomModuleRegistry::start() { start(runningBundlePath()); }

void CustomModuleRegistry::start(const std::string& bundlePath) {
    if (started_) return;
    started_ = true;
    std::error_code ec;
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
    watcher_ = FolderWatcher::start(modulesDirectory(), [this] { rescan(); });
}

void CustomModuleRegistry::observeSwitches() {
    if (!started_) return;
    // The switches decide "disabled", "on" or "loaded" in the status files;
    // the write is skipped when nothing but the check time would change.
    std::vector<std::string> keys{enabledKey.name};
    for (const auto& [slug, entry] : entries_) keys.push_back(CustomModuleStore::enabledKey(slug));
    switchesObserver_ = defaults_->observe(std::move(keys), Dispatch::Queue::main(), [this] { scheduleStatusWrite(); });
}

std::string CustomModuleRegistry::summaryText(const CustomModuleManifest& manifest) {
    std::string text;
    for (const auto& piece : manifest.description.pieces())
        text += piece.type == CustomModuleDescription::Piece::Type::text ? piece.content : "{" + piece.content + "}";
    return text;
}

std::optional<std::string> CustomModuleRegistry::problemText(const Entry& entry) const {
    if (entry.stopped) return localizedFormat("Stopped: %@.", {*entry.stopped});
    const auto errors = entry.check.errors();
    if (errors.empty()) return std::nullopt;
    const ModuleFinding& first = errors.front();
    std::string where = first.file;
    if (first.path && !first.path->empty()) where += (where.empty() ? "" : " ") + *first.path;
    const std::string text = where.empty() ? first.message : where + " " + first.message;
    return entry.manifest ? localizedFormat("Using the last working version. Needs a fix: %@", {text})
                          : localizedFormat("Needs a fix: %@", {text});
}

QuillModule CustomModuleRegistry::catalogModule(const Entry& entry) const {
    QuillModule module;
    const auto& manifest = entry.manifest;
    module.id = "custom." + entry.slug;
    module.group = ModuleGroup::ID::custom;
    module.name = manifest ? manifest->name : entry.slug;
    module.taglineSource = manifest ? manifest->tagline : localized("This module needs a fix before it can load.");
    module.summarySource = manifest ? summaryText(*manifest) : std::string();
    if (manifest) module.keywords = manifest->keywords;
    module.keywords.push_back("custom");
    module.keywords.push_back("my module");
    module.icon = entry.icon ? PixelGlyph(entry.icon->rows) : makerIcon();
    module.enabledKey = CustomModuleStore::enabledKey(entry.slug);
    module.walkthroughOnEnable = true;
    if (manifest && !manifest->description.values.empty()) {
        module.sentence = [manifest = *manifest](Preferences::Defaults& defaults) {
            return customModuleSentence(manifest, defaults);
        };
    }
    if (manifest) module.values = customModuleValues(*manifest, entry.slug);
    module.release = ModuleRelease::all;
    module.role = QuillModule::Role::custom;
    module.problem = problemText(entry);
    module.isPlus = false;
    module.canTurnOn = manifest.has_value();
    return module;
}

std::vector<QuillModule> CustomModuleRegistry::catalogModules() const {
    if (!isEnabled() || entries_.empty()) return {makerEntry()};
    std::vector<QuillModule> modules;
    for (const auto& [slug, entry] : entries_) modules.push_back(catalogModule(entry));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(modules.begin(), modules.end(), [&](const QuillModule& a, const QuillModule& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    modules.push_back(makerPlusEntry());
    return modules;
}

ModuleCatalog CustomModuleRegistry::catalogWithCustomGroup() const {
    ModuleCatalog catalog = ModuleCatalog::shared();
    std::erase_if(catalog.modules, [](const QuillModule& m) { return m.role != QuillModule::Role::module; });
    for (auto& module : catalogModules()) catalog.modules.push_back(std::move(module));
    return catalog;
}

namespace {

std::optional<std::string> customSlug(const QuillModule& module) {
    if (module.role != QuillModule::Role::custom || module.id.rfind("custom.", 0) != 0) return std::nullopt;
    std::string slug = module.id.substr(7);
    // Only a folder name, never a way out of modules/.
    if (slug.empty() || slug == "." || slug == ".." || slug.find('/') != std::string::npos) return std::nullopt;
    return slug;
}

}  // namespace

std::optional<std::filesystem::path> CustomModuleRegistry::folderURL(const QuillModule& module) const {
    const auto slug = customSlug(module);
    if (!slug) return std::nullopt;
    return modulesDirectory() / *slug / "";
}

void CustomModuleRegistry::moveToTrash(const QuillModule& module) {
    const auto slug = customSlug(module);
    if (!slug) return;
    CustomModuleStore::removeAll(*slug, *defaults_);
    entries_.erase(*slug);
    observeSwitches();
    announceChange();
    std::string why;
    if (!Workspace::recycle(modulesDirectory() / *slug, &why))
        DiagnosticLog::log("custom modules: " + *slug + " could not be moved to the Trash: " + why);
}
