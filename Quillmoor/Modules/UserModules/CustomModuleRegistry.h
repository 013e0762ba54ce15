#pragma once

// The registry of the user's module folders. It owns the kit folder
// ("Modules" inside the application-support folder); its start writes or
// refreshes the kit that agents and the quillmoor-module tool work in, scans
// modules/<slug>/ and watches it. Main thread only.
//
// What the Modules pane uses:
//   auto& registry = CustomModuleRegistry::shared();
//   registry.catalogWithCustomGroup();  // every card: the built-ins, then the Custom group
//   registry.catalogModules();          // the Custom group's cards, Make Your Own last
//   auto token = registry.observeChanges([] { /* rebuild the cards */ });
//   registry.setEnabled(false);         // the master switch
//   registry.folderURL(module);         // the folder to reveal, none for a built-in module
//   defaults->set(module.enabledKey, false);
//   registry.moveToTrash(module);       // after the user confirmed

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Preferences/Preferences.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Quillmoor/Modules/UserModules/FolderWatcher.h"
#include "QuillmoorModuleKit/Check/ModuleCheck.h"
#include "QuillmoorModuleKit/Kit/KitWriter.h"

class CustomModuleRegistry {
public:
    static CustomModuleRegistry& shared();

    // One scanned module folder, keyed by its name (the slug).
    struct Entry {
        std::string slug;
        // The last version that loaded; both set or both none.
        std::optional<CustomModuleManifest> manifest;
        std::optional<ModuleIcon> icon;
        ModuleCheck check;
        std::optional<std::string> stopped;
        std::vector<std::string> recent;
    };

    static constexpr std::size_t maxFolders = 40;
    static constexpr std::size_t maxRecent = 20;
    static constexpr double statusWriteDelay = 1.0;
    // The master switch of every user module; on unless the user turned it off.
    static inline const Preferences::Key<bool> enabledKey{"customModulesEnabled", true};

    CustomModuleRegistry(std::filesystem::path kitDirectory, std::shared_ptr<Preferences::Defaults> defaults);

    // QuillmoorCustomModulesDidChange: announced, synchronously on the main
    // thread, after a scan that changed something, a stop, a removal and a
    // turn of the master switch; never for a recent line or a status write.
    // The observer stays registered while the returned token lives.
    static constexpr const char* didChangeNotification = "QuillmoorCustomModulesDidChange";
    using ChangeObservation = std::shared_ptr<void>;
    [[nodiscard]] ChangeObservation observeChanges(std::function<void()> observer);
    // The check time written into the status files; UTC ISO 8601 by default.
    std::function<std::string()> now;

    const std::map<std::string, Entry>& entries() const { return entries_; }
    std::filesystem::path modulesDirectory() const { return kitDirectory_ / "modules"; }

    // The master switch; on when unset or not a Boolean.
    bool isEnabled() const;
    bool isRunnable(const std::string& slug) const;
    // Stores the switch, rewrites the status files at once and announces it.
    void setEnabled(bool on);

    // The runtime's reports: a stop (kept until the folder's check changes)
    // and an activity line ("HH:mm line", the last 20 kept).
    void markStopped(const std::string& slug, const std::string& reason);
    void addRecent(const std::string& slug, const std::string& line);

    // Checks the first 40 module folders by name, keeps each one's last
    // working version, and writes the status files.
    void rescan();
    ModuleStatus status(const Entry& entry) const;
    // Rewrites a folder's .status.json only when more than its check time changed.
    void writeStatusFiles();
    // One write a second after the last of a burst of calls.
    void scheduleStatusWrite();
    std::vector<ModuleIconReference> checkReferences() const;

    // The Custom group: the modules by display name, then the compact Make
    // Your Own card; only the Make Your Own entry while the master switch is
    // off or there is no module folder.
    std::vector<QuillModule> catalogModules() const;
    QuillModule catalogModule(const Entry& entry) const;
    // The built-in catalog with the Custom group above in place of its
    // Make Your Own entry: what the Modules pane lists.
    ModuleCatalog catalogWithCustomGroup() const;
    // The description with each placeholder written back as "{key}".
    static std::string summaryText(const CustomModuleManifest& manifest);
    // "Stopped: …", "Needs a fix: …", "Using the last working version. Needs
    // a fix: …", or none for a module without errors.
    std::optional<std::string> problemText(const Entry& entry) const;
    // The module's folder; none for a module that is not a user module.
    std::optional<std::filesystem::path> folderURL(const QuillModule& module) const;
    // Forgets the module's settings and entry, announces the change and moves
    // its folder to the Trash. Any module but a user module is left alone.
    // A failed move is not reported: the folder comes back at the next scan,
    // with its settings reset.
    void moveToTrash(const QuillModule& module);

    const std::filesystem::path& kitDirectory() const { return kitDirectory_; }
    const std::shared_ptr<Preferences::Defaults>& defaults() const { return defaults_; }
    bool isStarted() const { return started_; }

    // Effective once: creates modules/, writes the kit when it is out of
    // date for `bundlePath` (the running application bundle), scans, and
    // scans again whenever the modules folder changes.
    void start(const std::string& bundlePath);
    // Starts with the bundle the running executable belongs to.
    void start();

    // The built-in catalog's 32 by 32 module icons, in catalog order.
    static std::vector<ReferenceSprite> builtInReferenceSprites();
    // <bundle>.app for an executable at <bundle>.app/Contents/MacOS/<name>.
    static std::string runningBundlePath();

private:
    void announceChange();

    std::filesystem::path kitDirectory_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    std::map<std::string, Entry> entries_;
    bool started_ = false;
    Dispatch::Timer statusWrite_;
    std::shared_ptr<FolderWatcher> watcher_;
    struct Observers;
    std::shared_ptr<Observers> observers_;
    std::optional<Preferences::Observation> switchesObserver_;
};
