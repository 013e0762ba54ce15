#pragma once

// Watches the modules folder and each module folder in it, and calls back on
// the main queue half a second after the last change. The application's own
// status files and the tool's previews are not changes. The changes come from
// the platform's one file-event source, read on the watcher's own thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/FileEvents/FileEvents.h"

class FolderWatcher : public std::enable_shared_from_this<FolderWatcher> {
public:
    static constexpr double changeDelay = 0.5;

    // None when the folder cannot be watched (changes then wait for the
    // next start).
    static std::shared_ptr<FolderWatcher> start(const std::filesystem::path& folder, std::function<void()> onChange);
    // The same, with `beforeRead` run on the watcher's thread before each
    // wait for events (tests hold it there to let the queue overflow).
    static std::shared_ptr<FolderWatcher> start(const std::filesystem::path& folder, std::function<void()> onChange,
                                                std::function<void()> beforeRead);
    ~FolderWatcher();

    // Whether a changed path is the application's or the tool's own output.
    static bool isOwnOutput(const std::string& path);

private:
    FolderWatcher(std::filesystem::path folder, std::function<void()> onChange) : folder_(std::move(folder)), onChange_(std::move(onChange)) {}
    void run();
    void scheduleChange();

    std::filesystem::path folder_;
    std::function<void()> onChange_;
    std::function<void()> beforeRead_;
    Dispatch::Timer pending_;
    std::unique_ptr<FileEvents::Source> source_;
    std::thread thread_;
};
