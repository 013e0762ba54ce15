/*
 * Carries out setting reads and writes on the system through IOKit calls, command-line tools and
 * files. The tool adapters share one path: build arguments, run the tool, check its exit status,
 * then parse what it printed. The SMC transport opens a connection for each read or write and asks
 * for the key's info first, because the second request is built from it. In both, a failed step
 * ends the path early, and the caller gets an empty optional, false or a write result without
 * further detail.
 */
#include "QuillmoorHelper/HelperAdapters.h"

#include "Platform/Foundation/Process.h"
#include "Platform/IOKit/IOKit.h"
#include "Platform/SMC/AppleSMC.h"
#include "Platform/Tools/Tools.h"
#include "QuillmoorCore/TextRepair.h"

// ---------------------------------------------------------------- fixed tools

namespace FixedTool {

// Folds every outcome into a status and a text. A run without a status did not finish properly,
// even if it carries text.
Run run(const std::string& path, const std::vector<std::string>& arguments, bool mergeStandardError, double timeout) {
    const auto ran = Foundation::runTool(path, arguments,
                                         {.timeout = timeout, .killGrace = terminateGrace, .outputGrace = readGrace,
                                          .mergesStandardError = mergeStandardError});
    if (ran.launchError) return {};
    // Terminated: what it printed until then, unless it had to be killed.
    if (ran.timedOut) return ran.killed ? Run{} : Run{std::nullopt, TextRepair::decodingUTF8(ran.output)};
    // Cut-off output is dropped even after a clean exit, since a parser could take a missing line
    // for a missing setting.
    if (!ran.outputComplete) return {};
    // An end by signal becomes 128 plus its number, as shells report it: signal 15 gives 143. That
    // is never zero, so it cannot pass for success.
    const int status = ran.exitStatus ? *ran.exitStatus : 128 + ran.signal.value_or(0);
    return {status, TextRepair::decodingUTF8(ran.output)};
}

}  // namespace FixedTool

namespace {

// Needs a status as well as zero, so a timed-out tool that had already printed something still
// counts as failed.
bool succeeded(const FixedTool::Run& run) { return run.status && *run.status == 0; }

}  // namespace

// ---------------------------------------------------------------- SMC

namespace {

// Owns the service reference and the connection for the length of one read or write. The
// destructor gives both back on every early return of the callers.
struct SMCClient {
    IOKit::io_service_t service = 0;
    IOKit::io_connect_t connect = 0;

    SMCClient() {
        service = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching(IOKit::kAppleSMCClass));
        if (!service) return;
        // A failed open sets the connection back to zero, the value ok() and the destructor test.
        // The service reference is kept and still released.
        if (IOKit::IOServiceOpen(service, IOKit::mach_task_self(), 0, &connect) != IOKit::kIOReturnSuccess) connect = 0;
    }
    ~SMCClient() {
        // Teardown: the connection and the reference end with the daemon in any case.
        if (connect) (void)IOKit::IOServiceClose(connect);
        if (service) (void)IOKit::IOObjectRelease(service);
    }
    bool ok() const { return connect != 0; }

    // Sends one parameter block and returns the reply block. Callers check ok() first, as the
    // connection is used here without a test.
    std::optional<std::vector<uint8_t>> call(const std::vector<uint8_t>& input) {
        std::vector<uint8_t> output(SMCParamBlock::size, 0);
        // Goes in as the room available and comes back as the bytes written. A reply of another
        // length is treated as a failure, so the block parsers get full-size blocks only.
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

// Two exchanges on one connection: the key's info, then its data. The same info shapes the request
// and decodes the reply.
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
    // Checked before anything is sent: if no block can be built from this info and these bytes,
    // the key is left untouched.
    auto input = SMCParamBlock::writeInput(key, *info, bytes);
    if (!input) return false;
    auto out = client.call(*input);
    if (!out) return false;
    // A successful call only means that the blocks were exchanged. Whether the SMC accepted the
    // write stands inside the reply, so both have to be good.
    auto result = SMCParamBlock::result(*out);
    return result && *result == SMCParamBlock::success;
}

// ---------------------------------------------------------------- tools

std::optional<BootPreferenceState> NvramBootPreference::read() {
    // Standard error is not merged, so the parser sees only what the tool prints as its result.
    auto run = FixedTool::run(Nvram::path, Nvram::readArguments(), false, FixedTool::nvramTimeout);
    if (!succeeded(run)) return std::nullopt;
    return Nvram::bootPreference(run.text);
}

bool NvramBootPreference::write(const BootPreferenceState& state) {
    auto arguments = Nvram::writeArguments(state);
    // A state that yields no arguments fails here, before the tool is started.
    if (!arguments) return false;
    return succeeded(FixedTool::run(Nvram::path, *arguments, false, FixedTool::nvramTimeout));
}

std::optional<BatteryWakeSource> PmsetBatteryWakeSource::read() {
    auto run = FixedTool::run(Pmset::path, Pmset::readArguments(), false, FixedTool::pmsetTimeout);
    if (!succeeded(run)) return std::nullopt;
    return Pmset::batteryWakeSource(key, run.text);
}

bool PmsetBatteryWakeSource::write(const BatteryWakeSource& source) {
    // The adapter is bound to one key. A source for another key would change a setting this object
    // does not read back.
    if (source.key != key) return false;
    auto arguments = Pmset::writeArguments(source);
    if (!arguments) return false;
    return succeeded(FixedTool::run(Pmset::path, *arguments, false, FixedTool::pmsetTimeout));
}

std::optional<BatteryPowerMode> PmsetBatteryPowerMode::read() {
    auto run = FixedTool::run(Pmset::path, Pmset::readArguments(), false, FixedTool::pmsetTimeout);
    if (!succeeded(run)) return std::nullopt;
    // The same listing is read as for the wake source; the profile picks the part that counts.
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
    // Standard error is merged because the text is needed after a failure: it decides between
    // refused and failed.
    auto run = FixedTool::run(SystemBioutil::path, SystemBioutil::writeArguments(value), true, FixedTool::bioutilTimeout);
    if (succeeded(run)) return SystemBioutilWrite::done;
    return SystemBioutil::isRefusal(run.text) ? SystemBioutilWrite::refused : SystemBioutilWrite::failed;
}

// ---------------------------------------------------------------- power events

bool PowerEventWakes::schedule(Time::Date date, const std::string& ownerID) {
    // Zero is IOKit's success code. Cancelling passes the same date, owner and type, since the
    // system finds the event by them.
    return IOKit::IOPMSchedulePowerEvent(date.unixSeconds(), ownerID, "wake") == 0;
}

bool PowerEventWakes::cancel(Time::Date date, const std::string& ownerID) {
    return IOKit::IOPMCancelScheduledPowerEvent(date.unixSeconds(), ownerID, "wake") == 0;
}

std::optional<std::vector<ScheduledWake>> PowerEventWakes::scheduledWakes() {
    auto events = IOKit::IOPMCopyScheduledPowerEvents();
    // No list from the system is taken as nothing scheduled, so the caller gets an empty vector
    // and not an empty optional.
    if (!events) return std::vector<ScheduledWake>{};
    // Through the dictionary form the system hands out, so one parser reads both.
    auto list = PropertyList::array();
    // Each event becomes a dictionary with type, owner and time. Unix time 978307260 is stored as
    // 60, one minute after the start of 2001.
    for (const auto& e : *events) {
        auto dict = PropertyList::dictionary();
        PropertyList::set(dict, "eventtype", PropertyList::string(e.eventType));
        PropertyList::set(dict, "scheduledby", PropertyList::string(e.scheduledBy));
        // Property-list dates count from 2001, like the platform's.
        PropertyList::set(dict, "time", PropertyList::date(e.unixSeconds - Time::Date::referenceDateUnixSeconds));
        PropertyList::append(list, std::move(dict));
    }
    return HelperWake::scheduledWakes(list.get());
}

// ---------------------------------------------------------------- state files

HelperSMCOverrides FileSMCOverrideStore::load() {
    // A file that yields no value loads as empty overrides, so the caller cannot tell the two
    // apart.
    return HelperStateFile::read<HelperSMCOverrides>(url).value_or(HelperSMCOverrides{});
}

bool FileSMCOverrideStore::save(const HelperSMCOverrides& overrides) {
    // Nothing is lost by removing the file, because load() returns empty overrides without it.
    if (overrides.isEmpty()) return HelperStateFile::remove(url);
    return HelperStateFile::write(overrides, url);
}

// Unlike the overrides above, a missing record stays visible to the caller as an empty optional.
std::optional<HelperWakeRecord> FileWakeStore::load() { return HelperStateFile::read<HelperWakeRecord>(url); }
bool FileWakeStore::save(const HelperWakeRecord& record) { return HelperStateFile::write(record, url); }
bool FileWakeStore::clear() { return HelperStateFile::remove(url); }
