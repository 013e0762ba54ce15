/*
 * Dims the built-in panel to zero and later puts its level back, with a small JSON marker on disk
 * as the link between the two. darken reads the level, stores the marker and only then sets zero;
 * restore reads the marker, sets the level and deletes the marker once the change is verified.
 * Panel changes go through setBrightness, which reads the value back before it reports success.
 * The last part runs pmset to put the displays to sleep, where a failed launch and a failed exit
 * share one retry counter.
 */
#include "Quillmoor/Arming/InternalDisplayBrightness.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Displays/CGDisplay.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Foundation/Process.h"
#include "Platform/Tools/Tools.h"
#include "Quillmoor/Arming/Shared/Localized.h"
#include "Quillmoor/Arming/Shared/NotificationService.h"
#include "QuillmoorCore/AppSupport.h"
#include "QuillmoorCore/DiagnosticLog.h"

namespace {
// Both ends count as valid, so 0 (dark) and 1 (full) pass, while NaN and infinities are refused.
bool inUnitRange(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }
}  // namespace

bool InternalDisplayBrightnessRecovery::isValid() const { return displayID != 0 && inUnitRange(brightness); }

// Checks the shape of the file only, not whether the brightness is in range, so callers must also
// ask isValid. A missing file, broken JSON or a wrong type all give none.
std::optional<InternalDisplayBrightnessRecovery> InternalDisplayBrightnessRecovery::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off, bad JSON yields a discarded value, which the is_object test
    // then turns away.
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto id = json.find("displayID");
    auto b = json.find("brightness");
    if (id == json.end() || b == json.end() || !id->is_number_integer() || !b->is_number()) return std::nullopt;
    const long long raw = id->get<long long>();
    // Tested before the narrowing cast: 4294967296 would otherwise wrap to display 0.
    if (raw < 0 || raw > 0xFFFFFFFFLL) return std::nullopt;
    return InternalDisplayBrightnessRecovery{static_cast<uint32_t>(raw), b->get<float>()};
}

InternalDisplayBrightnessController::InternalDisplayBrightnessController() {
    frameworkHandle_ = DisplayServices::open(DisplayServices::libraryPath);
    if (frameworkHandle_) {
        auto get = DisplayServices::symbol(frameworkHandle_, "DisplayServicesGetBrightness");
        auto set = DisplayServices::symbol(frameworkHandle_, "DisplayServicesSetBrightness");
        // The two pointers are set together or not at all, so a library that lacks one symbol
        // counts as no library.
        if (get && set) {
            getBrightness_ = reinterpret_cast<DisplayServices::GetBrightnessFn>(get);
            setBrightness_ = reinterpret_cast<DisplayServices::SetBrightnessFn>(set);
        }
    }
    cachedBuiltInDisplayID_ = builtInDisplayID();
}

InternalDisplayBrightnessController::~InternalDisplayBrightnessController() {
    // The function pointers point into this library, so they must not be called after the close.
    if (frameworkHandle_) DisplayServices::close(frameworkHandle_);
}

std::filesystem::path InternalDisplayBrightnessController::recoveryFile() {
    return AppSupport::directory() / "display-brightness-recovery.json";
}

bool InternalDisplayBrightnessController::isBuiltIn(uint32_t displayID) { return CG::CGDisplayIsBuiltin(displayID) != 0; }

// None means either that the list could not be read or that it holds no built-in panel;
// builtInPanel exists to tell these apart.
std::optional<uint32_t> InternalDisplayBrightnessController::builtInDisplayID() {
    uint32_t count = 0;
    if (CG::CGGetOnlineDisplayList(0, nullptr, &count) != CG::kCGErrorSuccess || count == 0) return std::nullopt;
    std::vector<CG::CGDirectDisplayID> ids(count, 0);
    uint32_t got = 0;
    if (CG::CGGetOnlineDisplayList(count, ids.data(), &got) != CG::kCGErrorSuccess) return std::nullopt;
    // Displays can come or go between the two calls, so the loop is bounded by the new count as
    // well as by the size of the buffer.
    for (uint32_t i = 0; i < got && i < count; ++i) {
        if (CG::CGDisplayIsBuiltin(ids[i])) return ids[i];
    }
    return std::nullopt;
}

InternalDisplayBrightnessController::Panel InternalDisplayBrightnessController::builtInPanel(std::optional<uint32_t>& id) {
    // darken passes the cached identifier in here, so clearing it first keeps a stale one from
    // surviving an offline or unreadable answer.
    id.reset();
    uint32_t count = 0;
    // A count that fails is an unreadable list, while a count that succeeds with 0 displays goes
    // on and ends as offline.
    if (CG::CGGetOnlineDisplayList(0, nullptr, &count) != CG::kCGErrorSuccess) return Panel::listUnreadable;
    id = builtInDisplayID();
    return id ? Panel::online : Panel::offline;
}

PanelBrightnessOutcome InternalDisplayBrightnessController::setBuiltInBrightness(float value) {
    // Tested before the panel, so a missing library is reported as unavailable even with the lid
    // closed.
    if (!hasLibrary()) return PanelBrightnessOutcome::unavailable;
    std::optional<uint32_t> id;
    switch (builtInPanel(id)) {
    case Panel::listUnreadable: return PanelBrightnessOutcome::unavailable;
    case Panel::offline: return PanelBrightnessOutcome::panelOffline;
    case Panel::online: break;
    }
    cachedBuiltInDisplayID_ = id;
    return setBrightness(value, *id) ? PanelBrightnessOutcome::set : PanelBrightnessOutcome::failed;
}

std::optional<float> InternalDisplayBrightnessController::readBuiltInBrightness() const {
    std::optional<uint32_t> id;
    if (builtInPanel(id) != Panel::online) return std::nullopt;
    return readBrightness(*id);
}

std::optional<float> InternalDisplayBrightnessController::readBrightness(uint32_t displayID) const {
    if (!isBuiltIn(displayID) || !getBrightness_) return std::nullopt;
    // Starts outside the valid range: if the call reports success without writing a value, the
    // range check below still rejects it.
    float value = -1.0f;
    if (getBrightness_(displayID, &value) != 0) return std::nullopt;
    if (!inUnitRange(value)) return std::nullopt;
    return value;
}

// True only when the panel confirms the value. The range check comes before the library call, so
// an invalid level never reaches the panel.
bool InternalDisplayBrightnessController::setBrightness(float value, uint32_t displayID) const {
    if (!isBuiltIn(displayID) || !inUnitRange(value)) return false;
    if (!setBrightness_ || setBrightness_(displayID, value) != 0) return false;
    auto readBack = readBrightness(displayID);
    // The level read back may differ by rounding. After setting 0, a reading of 0.0005 passes and
    // 0.002 fails; a level that cannot be read fails too.
    return readBack && std::fabs(*readBack - value) <= 0.001f;
}

namespace {

// The hook hears only of syncs that succeeded.
bool syncDescriptor(int fd, const std::filesystem::path& path) {
    if (::fsync(fd) != 0) return false;
    if (InternalDisplayBrightnessController::syncedForTesting) InternalDisplayBrightnessController::syncedForTesting(path);
    return true;
}

// write may take fewer bytes than asked: if 25 of 40 go out, the next round sends the remaining
// 15. An interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot
// spin forever.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The marker must survive a power loss while the panel is dark: the data
// reaches the disk before the rename, and the rename before we go on.
bool InternalDisplayBrightnessController::writeRecoveryFile(uint32_t displayID, float brightness, const std::filesystem::path& file) {
    // Refuses what isValid would later reject, so a marker written here can be acted on when it is
    // read back.
    if (displayID == 0 || !inUnitRange(brightness)) return false;
    const std::string data = nlohmann::json{{"displayID", displayID}, {"brightness", brightness}}.dump();
    std::error_code ec;
    const auto folder = file.parent_path();
    std::filesystem::create_directories(folder, ec);
    // The temporary file sits in the marker's own folder because rename replaces a file in one
    // step only within a single file system.
    const auto temp = folder / (file.filename().string() + ".tmp");
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, and 0600 keeps a
    // newly created file to its owner.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data) && syncDescriptor(fd, temp);
    // A close can report a late write error, so it counts as a failed write and stops the rename.
    if (::close(fd) != 0) ok = false;
    if (ok) {
        std::filesystem::rename(temp, file, ec);
        ok = !ec;
    }
    if (!ok) {
        // Only the temporary file is cleared away; a marker already under the final name keeps its
        // old content.
        std::filesystem::remove(temp, ec);
        return false;
    }
    // The rename is an entry in the folder, so the folder needs an fsync of its own; syncing the
    // file does not cover it.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    ok = syncDescriptor(dir, folder);
    ::close(dir);
    if (!ok) return false;
    AppSupport::protectFile(file);
    return true;
}

void InternalDisplayBrightnessController::removeRecoveryFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

void InternalDisplayBrightnessController::postNotice(const std::string& title, const std::string& body, const std::string& identifier) {
    postLocalizedNotification(identifier, title, body);
}

namespace {
void postDarkenFailure() {
    InternalDisplayBrightnessController::postNotice("Quillmoor could not darken the built-in display",
                                                    "Your Mac stays awake, but its built-in display could not be dimmed.",
                                                    "com.orvane.quillmoor.displayDarkenFailure");
}
}  // namespace

// The panel is dimmed only while a valid marker holds its former level. Each early return before
// the marker is written leaves the brightness untouched.
DarkenOutcome InternalDisplayBrightnessController::darken() {
    if (!hasLibrary()) {
        DiagnosticLog::log("DisplayServices brightness symbols unavailable; panel was not darkened");
        postDarkenFailure();
        return DarkenOutcome::failed;
    }
    const auto file = recoveryFile();
    // If the marker says 0.6, a second call must not replace it with the present, darker level, or
    // restore would bring back the wrong one. A marker that fails isValid is treated as absent and
    // may be overwritten below.
    if (auto marker = InternalDisplayBrightnessRecovery::read(file); marker && marker->isValid()) {
        // Already darkened by an earlier call: keep the first marker.
        std::optional<uint32_t> id;
        // Only a definite offline answer ends here. With an unreadable list the marker's display
        // is still tried, and setBrightness has the last word.
        if (builtInPanel(id) == Panel::offline) return DarkenOutcome::panelOffline;
        return setBrightness(0, marker->displayID) ? DarkenOutcome::darkened : DarkenOutcome::failed;
    }
    // The panel online now: a closed lid takes it offline (and dark) by
    // itself, and that is no failure to darken it; an unreadable list is.
    const Panel panel = builtInPanel(cachedBuiltInDisplayID_);
    if (panel == Panel::offline) {
        DiagnosticLog::log("built-in display not online; nothing to darken");
        return DarkenOutcome::panelOffline;
    }
    if (panel == Panel::listUnreadable) {
        DiagnosticLog::log("built-in display brightness unavailable; panel was not darkened");
        postDarkenFailure();
        return DarkenOutcome::failed;
    }
    // Dereferencing is sound here because builtInPanel fills the identifier whenever it answers
    // online.
    const uint32_t display = *cachedBuiltInDisplayID_;
    const auto current = readBrightness(display);
    // Without a known level there would be nothing to put in the marker, so the panel is left lit.
    if (!current) {
        DiagnosticLog::log("built-in display brightness unavailable; panel was not darkened");
        postDarkenFailure();
        return DarkenOutcome::failed;
    }
    // Uses the same tolerance as the check in setBrightness, so a level of 0.0008 already counts
    // as dark and leaves no marker behind.
    if (*current <= 0.001f) return DarkenOutcome::alreadyDark;
    // Must come before the panel is dimmed: a crash between the two steps then leaves a marker
    // that restore can use.
    if (!writeRecoveryFile(display, *current, file)) {
        DiagnosticLog::log("could not persist brightness recovery; refusing to darken");
        postDarkenFailure();
        return DarkenOutcome::failed;
    }
    if (setBrightness(0, display)) {
        DiagnosticLog::log("built-in display brightness set to zero");
        return DarkenOutcome::darkened;
    }
    // The panel may have dimmed in part, so its former level is set again. The marker goes only if
    // that is confirmed; otherwise it stays for a later restore.
    if (setBrightness(*current, display)) removeRecoveryFile(file);
    DiagnosticLog::log("built-in display brightness-zero verification FAILED");
    postDarkenFailure();
    return DarkenOutcome::failed;
}

// Can be called repeatedly: without a valid marker it changes nothing, and the marker is deleted
// only after success, so a deferred or failed attempt can be made again.
RestoreOutcome InternalDisplayBrightnessController::restore(const std::string& reason) {
    const auto file = recoveryFile();
    auto marker = InternalDisplayBrightnessRecovery::read(file);
    if (!marker || !marker->isValid()) return RestoreOutcome::nothingOwed;
    // An unreadable display list is taken as "not online yet" too: the marker waits.
    if (!builtInDisplayID()) {
        DiagnosticLog::log("built-in display brightness restore deferred (" + reason + "); the built-in display is not online yet");
        return RestoreOutcome::deferredPanelOffline;
    }
    // Deleting the marker before this check would lose the former level if the panel refused it.
    if (setBrightness(marker->brightness, marker->displayID)) {
        removeRecoveryFile(file);
        DiagnosticLog::log("built-in display brightness restored (" + reason + ")");
        return RestoreOutcome::restored;
    }
    DiagnosticLog::log("built-in display brightness restore FAILED (" + reason + "); marker preserved");
    postNotice("Quillmoor could not restore display brightness",
               "Use the keyboard brightness controls to restore the built-in display. Quillmoor will retry next launch.",
               "com.orvane.quillmoor.displayBrightnessRestoreFailure");
    return RestoreOutcome::failed;
}

namespace DisplaySleepNow {
namespace {
// Guards the launcher slot, including its first use, which creates it.
std::mutex launcherLock;

// The system's pmset with its output thrown away; the process reaps it on
// a thread of its own and reports the exit status there.
std::optional<int32_t> runPmset(std::function<void(int)> onExit, std::string& error) {
    auto task = Foundation::Process::make(Tools::pmsetPath, {"displaysleepnow"});
    task->terminationHandler = std::move(onExit);
    if (auto failure = task->launch()) {
        error = *failure;
        return std::nullopt;
    }
    return static_cast<int32_t>(task->processIdentifier());
}

Launcher& launcherSlot() {
    static Launcher launcher = runPmset;
    return launcher;
}

void finished(int status, int attempt, std::function<void(int32_t)> recordRequest);
}  // namespace

void setLauncher(Launcher launcher) {
    std::lock_guard guard(launcherLock);
    // An empty launcher puts the pmset one back, so the slot always holds something callable.
    launcherSlot() = launcher ? std::move(launcher) : Launcher(runPmset);
}

void postFailureNotice() {
    InternalDisplayBrightnessController::postNotice(
        "Quillmoor could not turn off the screen",
        "Your Mac stays awake, but its displays may remain on. Opening and closing the lid again usually fixes it.",
        "com.orvane.quillmoor.displayDarkenFailure");
}

// Callers start with attempt 1, which allows two launches at most. The result is the pid of the
// run that started, possibly the second if the first failed to launch. A retry after a bad exit is
// known only through recordRequest.
std::optional<int32_t> run(int attempt, std::function<void(int32_t)> recordRequest) {
    Launcher launcher;
    {
        // The launcher is copied under the lock and called outside it, so starting a process does
        // not hold up setLauncher.
        std::lock_guard guard(launcherLock);
        launcher = launcherSlot();
    }
    std::string error;
    auto pid = launcher(
        [attempt, recordRequest](int status) {
            // The exit arrives on another thread; the hop to the main queue means that the retry
            // and the notice run there.
            Dispatch::Queue::main().async([status, attempt, recordRequest] { finished(status, attempt, recordRequest); });
        },
        error);
    if (pid) {
        if (recordRequest) recordRequest(*pid);
        return pid;
    }
    DiagnosticLog::log("pmset displaysleepnow failed to launch (attempt " + std::to_string(attempt) + "): " + error);
    // A launch failure at attempt 1 retries at once, while one at attempt 2 tells the user and
    // gives up.
    if (attempt >= 2) {
        postFailureNotice();
        return std::nullopt;
    }
    return run(attempt + 1, recordRequest);
}

namespace {
void finished(int status, int attempt, std::function<void(int32_t)> recordRequest) {
    if (status == 0) {
        DiagnosticLog::log("pmset displaysleepnow completed");
    } else if (attempt == 1) {
        DiagnosticLog::log("pmset displaysleepnow exited " + std::to_string(status) + " (attempt " + std::to_string(attempt) +
                           "); retrying");
        run(2, recordRequest);
    } else {
        DiagnosticLog::log("pmset displaysleepnow exited " + std::to_string(status) + " twice; display may remain lit");
        postFailureNotice();
    }
}
}  // namespace

}  // namespace DisplaySleepNow
