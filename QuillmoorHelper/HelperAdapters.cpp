#include "QuillmoorHelper/HelperAdapters.h"

#include "Platform/Dispatch/Dispatch.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/SMC/AppleSMC.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/TextRepair.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// ---------------------------------------------------------------- fixed tools

namespace FixedTool {

namespace {

// What the reader and the waiter hand over, each under the box's lock.
struct Box {
    std::mutex mutex;
    std::string data;
    std::optional<int> status;
};

std::string snapshot(Box& box) {
    std::lock_guard lock(box.mutex);
    return box.data;
}

}  // namespace

Run run(const std::string& path, const std::vector<std::string>& arguments, bool mergeStandardError, double timeout) {
    const auto executable = Tools::executable(path);
    if (!executable) return {};

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (mergeStandardError) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::string argv0 = path;
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{argv0.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable->c_str(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return {};
    }

    auto box = std::make_shared<Box>();
    auto exited = std::make_shared<Dispatch::Semaphore>(0);
    auto read = std::make_shared<Dispatch::Semaphore>(0);
    // The reader: the pipe to its end, bytes into the box as they come.
    std::thread([fd = pipeFds[0], box, read] {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(box->mutex);
            box->data.append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
        read->signal();
    }).detach();
    // The waiter reaps the tool whenever it ends, also after we gave up on it.
    std::thread([pid, box, exited] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(box->mutex);
            box->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        exited->signal();
    }).detach();

    if (exited->wait(timeout)) {
        if (!read->wait(readGrace)) return {};
        std::lock_guard lock(box->mutex);
        return {box->status, TextRepair::decodingUTF8(box->data)};
    }
    ::kill(pid, SIGTERM);
    if (exited->wait(terminateGrace)) return {std::nullopt, TextRepair::decodingUTF8(snapshot(*box))};
    // Abandoned: killed, and reaped by the waiter.
    ::kill(pid, SIGKILL);
    return {};
}

}  // namespace FixedTool

namespace {

bool succeeded(const FixedTool::Run& run) { return run.status && *run.status == 0; }

}  // namespace

// ---------------------------------------------------------------- SMC

namespace {

struct SMCClient {
    IOKit::io_service_t service = 0;
    IOKit::io_connect_t connect = 0;

    SMCClient() {
        service = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching(IOKit::kAppleSMCClass));
        if (!service) return;
        if (IOKit::IOServiceOpen(service, IOKit::mach_task_self(), 0, &connect) != IOKit::kIOReturnSuccess) connect = 0;
    }
    ~SMCClient() {
        if (connect) IOKit::IOServiceClose(connect);
        if (service) IOKit::IOObjectRelease(service);
    }
    bool ok() const { return connect != 0; }

    std::optional<std::vector<uint8_t>> call(const std::vector<uint8_t>& input) {
        std::vector<uint8_t> output(SMCParamBlock::size, 0);
        size_t outputSize = output.size();
        if (IOKit::IOConnectCallStructMethod(connect, SMCParamBlock::selector, input.data(), input.size(), output.data(),
                                             &outputSize) != IOKit::kIOReturnSuccess ||
            outputSize != SMCParamBlock::size)
            return std::nullopt;
        return output;
    }

    std::optional<SMCKeyInfo> info(SMCCode key) {
        auto out = call(SMCParamBlock::keyInfoInput(key));
        if (!out) return std::nullopt;
        return SMCParamBlock::keyInfo(*out);
    }
};

}  // namespace

std::optional<SMCValue> AppleSMCTransport::read(SMCCode key) {
    SMCClient client;
    if (!client.ok()) return std::nullopt;
    auto info = client.info(key);
    if (!info) return std::nullopt;
    auto input = SMCParamBlock::readInput(key, *info);
    if (!input) return std::nullopt;
    auto out = client.call(*input);
    if (!out) return std::nullopt;
    return SMCParamBlock::value(*out, *info);
}

bool AppleSMCTransport::write(SMCCode key, const std::vector<uint8_t>& bytes) {
    SMCClient client;
    if (!client.ok()) return false;
    auto info = client.info(key);
    if (!info) return false;
    auto input = SMCParamBlock::writeInput(key, *info, bytes);
    if (!input) return false;
    auto out = client.call(*input);
    if (!out) return false;
    auto result = SMCParamBlock::result(*out);
    return result && *result == SMCParamBlock::success;
}

// ---------------------------------------------------------------- tools

std::optional<BootPreferenceState> NvramBootPreference::read() {
    auto run = FixedTool::run(Nvram::path, Nvram::readArguments(), false, FixedTool::nvramTimeout);
    if (!succeeded(run)) return std::nullopt;
    return Nvram::bootPreference(run.text);
}

bool NvramBootPreference::write(const BootPreferenceState& state) {
    auto arguments = Nvram::writeArguments(state);
    if (!arguments) return false;
    return succeeded(FixedTool::run(Nvram::path, *arguments, false, FixedTool::nvramTimeout));
}

std::optional<BatteryWakeSource> PmsetBatteryWakeSource::read() {
    auto run = FixedTool::run(Pmset::path, Pmset::readArguments(), false, FixedTool::pmsetTimeout);
    if (!succeeded(run)) return std::nullopt;
    return Pmset::batteryWakeSource(key, run.text);
}

bool PmsetBatteryWakeSource::write(const BatteryWakeSource& source) {
    if (source.key != key) return false;
    auto arguments = Pmset::writeArguments(source);
    if (!arguments) return false;
    return succeeded(FixedTool::run(Pmset::path, *arguments, false, FixedTool::pmsetTimeout));
}

std::optional<BatteryPowerMode> PmsetBatteryPowerMode::read() {
    auto run = FixedTool::run(Pmset::path, Pmset::readArguments(), false, FixedTool::pmsetTimeout);
    if (!succeeded(run)) return std::nullopt;
    return Pmset::powerMode(profile, run.text);
}

bool PmsetBatteryPowerMode::write(const BatteryPowerMode& mode) {
    auto arguments = Pmset::writeArguments(mode, profile);
    if (!arguments) return false;
    return succeeded(FixedTool::run(Pmset::path, *arguments, false, FixedTool::pmsetTimeout));
}

std::optional<SystemTouchIDUnlock> BioutilSystemTouchIDUnlock::read() {
    auto run = FixedTool::run(SystemBioutil::path, SystemBioutil::readArguments(), true, FixedTool::bioutilTimeout);
    if (!succeeded(run)) return std::nullopt;
    return SystemBioutil::systemUnlock(run.text);
}

SystemBioutilWrite BioutilSystemTouchIDUnlock::write(const SystemTouchIDUnlock& value) {
    auto run = FixedTool::run(SystemBioutil::path, SystemBioutil::writeArguments(value), true, FixedTool::bioutilTimeout);
    if (succeeded(run)) return SystemBioutilWrite::done;
    return SystemBioutil::isRefusal(run.text) ? SystemBioutilWrite::refused : SystemBioutilWrite::failed;
}

// ---------------------------------------------------------------- power events

bool PowerEventWakes::schedule(Time::Date date, const std::string& ownerID) {
    return IOKit::IOPMSchedulePowerEvent(date.unixSeconds(), ownerID, "wake") == 0;
}

bool PowerEventWakes::cancel(Time::Date date, const std::string& ownerID) {
    return IOKit::IOPMCancelScheduledPowerEvent(date.unixSeconds(), ownerID, "wake") == 0;
}

std::optional<std::vector<ScheduledWake>> PowerEventWakes::scheduledWakes() {
    auto events = IOKit::IOPMCopyScheduledPowerEvents();
    if (!events) return std::vector<ScheduledWake>{};
    // Through the dictionary form the system hands out, so one parser reads both.
    auto list = PropertyList::array();
    for (const auto& e : *events) {
        auto dict = PropertyList::dictionary();
        PropertyList::set(dict, "eventtype", PropertyList::string(e.eventType));
        PropertyList::set(dict, "scheduledby", PropertyList::string(e.scheduledBy));
        const double sinceReference = e.unixSeconds - Time::Date::referenceDateUnixSeconds;
        // libplist dates count from 2001, like the platform's.
        const auto sec = static_cast<int32_t>(sinceReference);
        PropertyList::set(dict, "time", PropertyList::Node(plist_new_date(sec, 0)));
        PropertyList::append(list, std::move(dict));
    }
    return HelperWake::scheduledWakes(list.get());
}

// ---------------------------------------------------------------- state files

HelperSMCOverrides FileSMCOverrideStore::load() {
    return HelperStateFile::read<HelperSMCOverrides>(url).value_or(HelperSMCOverrides{});
}

bool FileSMCOverrideStore::save(const HelperSMCOverrides& overrides) {
    if (overrides.isEmpty()) return HelperStateFile::remove(url);
    return HelperStateFile::write(overrides, url);
}

std::optional<HelperWakeRecord> FileWakeStore::load() { return HelperStateFile::read<HelperWakeRecord>(url); }
bool FileWakeStore::save(const HelperWakeRecord& record) { return HelperStateFile::write(record, url); }
bool FileWakeStore::clear() { return HelperStateFile::remove(url); }
