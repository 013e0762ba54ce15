// quillmoor-sim: drives and shows the simulated Mac.

#include "Platform/Bluetooth/Bluetooth.h"
#include "Platform/CoreLocation/CoreLocation.h"
#include "Platform/CoreWLAN/CoreWLAN.h"
#include "Platform/Audio/CoreAudio.h"
#include "Platform/Audio/Sound.h"
#include "Platform/DiskArbitration/VolumeTable.h"
#include "Platform/Host/ActivityCounters.h"
#include "Platform/IOKit/SleepRequest.h"
#include "Platform/DisplayServices/DisplayServices.h"
#include "Platform/Displays/ScreenNotch.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Events/EventMonitor.h"
#include "Platform/Events/KeyPress.h"
#include "Platform/HID/Hinge.h"
#include "Platform/HID/Keyboard.h"
#include "Platform/Workspace/AppActivation.h"
#include "Platform/IOKit/IOKitTypes.h"
#include "Platform/IOKit/PowerAssertions.h"
#include "Platform/LaunchServices/LaunchServices.h"
#include "Platform/Network/RemoteSessions.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/ServiceManagement/LoginItems.h"
#include "Platform/ServiceManagement/ServiceManagement.h"
#include "Platform/Session/LoginWindow.h"
#include "Platform/Network/Network.h"
#include "Platform/SoftwareUpdate/SoftwareUpdate.h"
#include "Platform/Sim/Control.h"
#include "Platform/Sim/Machine.h"
#include "Platform/Sim/Report.h"
#include "Platform/Sim/SimState.h"
#include "Platform/Workspace/Accessibility.h"
#include "Platform/Workspace/Appearance.h"
#include "Platform/Workspace/RunningApplications.h"
#include "Platform/Tools/Tools.h"
#include "Platform/SystemSettings/SystemSettings.h"
#include "Platform/WindowServer/WindowList.h"

#include <csignal>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Sim;
using Control::Result;

// Runs one command line against the simulated Mac and turns the outcome into printed text and an
// exit status. The entry point registers the state sections, checks the arguments, finds the
// command in a table and hands it words, options and flags already split by parseArgs. Handlers
// check their own words and ranges, call the module that owns that part of the machine, and mostly
// end in usage() for bad input or report() for the machine's answer. Nothing is kept here between
// runs: what lasts lives in the machine's state, so handlers take a fresh snapshot whenever they
// need to look at it.
constexpr int kDone = 0;
// Refusal and bad usage stay apart so that a script can tell "the Mac said no" from "the command
// was mistyped". Handlers return these values directly and the entry point passes them on as the
// process's exit status.
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// The text is written with fputs and never used as a format, so percent signs need no escaping. It
// is kept by hand: a new command or option also has to be entered in the command table of the
// entry point, which decides what is really accepted.
const char* const kUsageText =
    "usage: quillmoor-sim <command> [arguments]\n"
    "\n"
    "Shows and drives the simulated Mac (state in $QUILLMOOR_SIM_DIR).\n"
    "\n"
    "  status [--json]                      the machine as it is now (--json: as stored)\n"
    "  trace [--tail N] [--clear]           every call that changed the machine\n"
    "  lid open|close|unreadable            open or close the lid; unreadable hides its state\n"
    "  lid angle DEG                        the hinge stands at DEG (0-360); below 5 the lid is closed\n"
    "  lid move FROM TO [--over SECONDS]    moves the hinge from FROM to TO degrees (default 1 s),\n"
    "                                       the lid's edge following; returns when the move ends\n"
    "  lid sensor present|absent            whether the Mac has the hinge-angle sensor\n"
    "  lid fault report-fails|short-report|zero-angle [--times N]\n"
    "                                       the sensor's next N reads (default every read) go wrong\n"
    "  lid fault clear                      the sensor reads well again\n"
    "  power ac|battery|unknown             plug in or unplug the charger\n"
    "  battery PERCENT|missing              battery charge 0-100, or missing telemetry\n"
    "  charging on|off                      whether the battery charges (on AC)\n"
    "  thermal nominal|fair|serious|critical\n"
    "  low-power on|off                     the user turns Low Power Mode on or off (both power profiles)\n"
    "  magsafe port present|absent          whether the Mac has a MagSafe 3 port\n"
    "  magsafe cable in|out                 the charger's cable in the MagSafe port or in USB-C\n"
    "  magsafe services N                   N registry services (1-4) describe the port; the cable's\n"
    "                                       connection shows on the last one\n"
    "  display add built-in|external|placeholder [--id ID]\n"
    "  display remove ID\n"
    "  display mirror ID [OF_ID]            ID mirrors OF_ID (default: the built-in panel)\n"
    "  display unmirror ID\n"
    "  display sleep|wake                   display sleep on its own (the system stays awake)\n"
    "  display notch WIDTH HEIGHT [--no-side-areas] | none\n"
    "                                       the built-in panel's camera housing, in points\n"
    "  sleep [--idle] [--requester PID]     software sleep (idle: assertions can refuse it)\n"
    "  wake [--dark] [--after SECONDS]      wake; SECONDS more pass asleep first\n"
    "  pass SECONDS                         time passes; a sleeping Mac wakes at a scheduled wake on the way\n"
    "  reboot                               restart: clears the lid-sleep flag, assertions, boot time;\n"
    "                                       then the user's registered agents start (login)\n"
    "  os VERSION                           macOS version the programs see (e.g. 26.0.0)\n"
    "  keys [option-left] [option-right] [shift] [control] [command] [fn] [caps-lock]\n"
    "                                       the modifier keys held now (none: all up)\n"
    "  press [command-]KEY                  presses one key into the key window: return, escape,\n"
    "                                       tab, space, a-z or comma, with Command held after\n"
    "                                       command- (command-f)\n"
    "  key press|down|up KEY [--repeat] [--shift] [--option] [--command]\n"
    "                                       the user types KEY (a-z, 0-9, space, return, tab, delete,\n"
    "                                       esc); down --repeat is an autorepeat\n"
    "  key caps-lock                        the user presses the Caps Lock key (toggles the lock)\n"
    "  key media KEY                        an auxiliary key: volume-up, volume-down, mute,\n"
    "                                       brightness-up, brightness-down, play, next, previous,\n"
    "                                       eject, power, caps-lock\n"
    "  key tap-timeout|tap-user-input       the system disables every event tap\n"
    "  key received [--clear]               what the front application received\n"
    "  caps-lock on|off                     the Caps Lock lock state (and light), set directly\n"
    "  accessibility trust|untrust          whether programs are trusted for Accessibility\n"
    "  secure-input on|off                  a password field has secure event input on\n"
    "  focus text|secure|none|not-element|unreadable\n"
    "                                       the focused accessibility element\n"
    "  screen lock|unlock [--touch-id]      lock or unlock the user's session (unlock: with the password,\n"
    "                                       or with Touch ID, which works only while Touch ID unlock is on)\n"
    "  touch-id on|off                      the user turns Touch ID for unlocking on or off (bioutil -s -u)\n"
    "  bluetooth on|off                     the user switches Bluetooth (any change under way is dropped)\n"
    "  bluetooth available|unavailable      whether the Mac has the IOBluetooth framework (programs\n"
    "                                       started afterwards see it)\n"
    "  bluetooth delay SECONDS              how long a power change takes to show (0-30, default 0.5)\n"
    "  bluetooth access 0|1|2|3             Bluetooth for Quillmoor: not determined, restricted, denied,\n"
    "                                       allowed always (answers the first-use prompt)\n"
    "  appearance dark|light                the system appearance the menu bar follows\n"
    "  pages                                the web pages opened in the browser, oldest first\n"
    "  reduce-motion on|off                 the Reduce Motion display option\n"
    "  increase-contrast on|off             the Increase Contrast display option\n"
    "  reduce-transparency on|off           the Reduce Transparency display option\n"
    "  clock jump SECONDS                   the user sets the wall clock forward (or back, negative)\n"
    "  clock set YYYY-MM-DDThh:mm:ssZ       the user sets the wall clock to a UTC time\n"
    "  timezone ZONE                        the system time zone (IANA, e.g. Europe/Berlin)\n"
    "  locale ID                            the user's region and language (e.g. en_GB, de_DE)\n"
    "  wifi on|off                          Wi-Fi power (off leaves the network)\n"
    "  wifi join SSID | wifi leave          join or leave a network\n"
    "  wifi interface present|absent        whether the Mac has a Wi-Fi interface\n"
    "  wifi profiles [SSID ...]             the known networks in order ('-': a profile without SSID)\n"
    "  location 0|1|2|3|4                   Location Services for Quillmoor: not determined,\n"
    "                                       restricted, denied, authorized, authorized when in use\n"
    "  prompt                               the permission prompts waiting for an answer\n"
    "  prompt location|bluetooth allow|deny the user answers the Location Services or Bluetooth prompt\n"
    "  settings open [URL|PANE[?ANCHOR]]    opens System Settings (x-apple.systempreferences:...) in front\n"
    "  settings login-items                 opens the Login Items settings\n"
    "  settings move X Y [WIDTH HEIGHT]     moves its window (top-left origin, points)\n"
    "  settings front|close                 brings System Settings to the front, or closes it (it quits)\n"
    "  settings drop PATH                   drops an application bundle onto the Accessibility list\n"
    "  settings accessibility APP on|off|remove\n"
    "                                       APP's switch in the Accessibility list (bundle identifier\n"
    "                                       or name; on adds it)\n"
    "  settings viewer on|off               opening System Settings also shows its window on screen\n"
    "  notifications                        the notifications on screen, with their actions\n"
    "  updates                              the software-update checks the programs made\n"
    "  hold TYPE [--name NAME]              this process holds a power assertion until it is ended\n"
    "                                       (a copy of quillmoor-sim named Safari stands for Safari)\n"
    "  network                              the network requests the programs made (address and outcome)\n"
    "  notifications click ID [--action ACTION] [--app BUNDLE_ID]\n"
    "                                       the user clicks a notification, or one of its actions\n"
    "  drive plug NAME [--uuid UUID|--no-uuid] [--bsd BSD] [--image] [--internal] [--not-local]\n"
    "                                       plug a drive in; it mounts at /Volumes/NAME\n"
    "  drive unplug|mount|unmount|eject DRIVE   DRIVE: BSD name, volume name, mount point or UUID\n"
    "  drive busy|idle DRIVE                an unmount of a busy drive is refused\n"
    "  drive unmount-delay SECONDS          unmount answers arrive SECONDS of awake time later (0-3600;\n"
    "                                       one owed at sleep arrives after the wake)\n"
    "  backup start|stop                    Time Machine starts or ends a backup (tmutil status shows it)\n"
    "  tmutil hang|missing|garbage|ok [--times N]\n"
    "                                       the tmutil tool hangs, is not installed, prints text without\n"
    "                                       the running state, or works again (exit codes: fail tmutil.status)\n"
    "  app install BUNDLE_ID NAME [--path PATH]   an installed application (default /Applications/NAME.app)\n"
    "  app uninstall BUNDLE_ID\n"
    "  app launch NAME [--bundle-id ID|--no-bundle-id] [--path PATH] [--background]\n"
    "             [--policy regular|accessory|prohibited] [--pid PID]\n"
    "                                       start an application (an installed one by its name); PID:\n"
    "                                       a process already running stands for it\n"
    "  app quit|activate APP                APP: pid, bundle identifier or name\n"
    "  audio device add UID [--name NAME] [--transport bltn|usb|blue] [--headphones] [--channels]\n"
    "        [--no-volume] [--fixed-volume] [--no-mute] [--no-output] [--default]\n"
    "                                       a sound output device (--channels: volume on channels 1 and 2 only)\n"
    "  audio device remove UID              the device goes (headphones unplugged, a speaker switched off)\n"
    "  audio default UID|none               the default output device\n"
    "  audio volume UID SCALAR [--element N]   the user sets a volume (0...1)\n"
    "  audio mute|unmute UID                the user mutes or unmutes a device\n"
    "  audio source UID speakers|headphones|none   the built-in output's data source\n"
    "  audio play|stop UID                  something plays on the device (it runs) or stops\n"
    "  audio fail|heal UID read|write PROPERTY   PROPERTY: volm, volm/1, mute, uid, dch2, ssrc, ...\n"
    "  sounds [--clear]                     the sounds the programs played (name, volume, output device)\n"
    "  shortcuts                            the user's shortcuts and the runs the shortcuts tool made\n"
    "  shortcuts add|remove NAME            a shortcut in the user's library (NAME as one argument)\n"
    "  shortcuts hang NAME | fail NAME [--exit N] | heal NAME\n"
    "                                       running NAME hangs until killed, or ends with N (default 1)\n"
    "  shortcuts hang --list | fail --list [--exit N] | heal --list\n"
    "                                       'shortcuts list' hangs until killed, or ends with N\n"
    "  shortcuts missing|present            whether the Mac has the shortcuts tool\n"
    "  shortcuts clear-runs                 forget the runs recorded so far\n"
    "  sleep-request accept|block|refuse [--code CODE]\n"
    "                                       how the Mac answers an explicit sleep request (block: accepted,\n"
    "                                       but the Mac stays awake)\n"
    "  activity busy|quiet [network|disk|cpu|all]   how busy the Mac is; the counters move at every reading\n"
    "  activity interface NAME [--in N] [--out N] [--down] [--loopback]   set an interface's byte counters\n"
    "  activity interface-remove NAME\n"
    "  open-url URL                         open a URL as the Mac's open tool does: the application\n"
    "                                       registered for its scheme gets it (launched if need be)\n"
    "  remote open ssh|screen-sharing [--from HOST] [--no-login] [--no-connection] [--stale]\n"
    "                                       someone connects from HOST (default 10.0.0.5): an established\n"
    "                                       connection in netstat and, for SSH, a login record whose\n"
    "                                       process lives until the session closes (--stale: already ended)\n"
    "  remote close ID|all                  the session ends\n"
    "  remote netstat hang|missing|works|exit STATUS|text FILE [--times N]\n"
    "                                       the Mac's netstat hangs until terminated, is not there,\n"
    "                                       works again, exits with STATUS or prints FILE instead\n"
    "  fail list                            failure points and what they break\n"
    "  fail POINT [--code CODE] [--times N] make calls fail (CODE: number or name)\n"
    "  fail clear [POINT]                   stop failing (all points without POINT)\n"
    "  help                                 this text\n"
    "\n"
    "Exit status: 0 done, 1 the machine refused or its state cannot be used, 2 bad usage.\n";

// Returns the exit status as well as printing, so a handler can leave with a single "return
// usage(...)". Both lines go to stderr, which keeps stdout clean for callers that read a command's
// output.
int usage(const std::string& message) {
    std::fprintf(stderr, "quillmoor-sim: %s\n", message.c_str());
    std::fprintf(stderr, "Run 'quillmoor-sim help' for the commands.\n");
    return kUsage;
}

// Maps a machine result to one line of text and an exit status. An unchanged machine counts as
// success, so repeating a command such as "power ac" still exits with 0. The last parameter has
// two roles: it is the message for unchanged, and for invalid it is the reason printed after "the
// machine refused:". Callers that expect invalid therefore pass the reason there.
int report(Result r, const std::string& doneText, const std::string& unchangedText) {
    switch (r) {
    case Result::done:
        // An empty text prints nothing at all, not even a newline. cmdLidHinge relies on this when
        // it starts a move, because its own message comes only after the move has ended.
        if (!doneText.empty()) std::printf("%s\n", doneText.c_str());
        return kDone;
    case Result::unchanged:
        std::printf("%s\n", unchangedText.c_str());
        return kDone;
    // The wording fits displays only. Commands about drives, sound devices, applications and the
    // like catch notFound themselves, for example in driveResult and audioResult, before they come
    // here.
    case Result::notFound:
        std::fprintf(stderr, "quillmoor-sim: no such display\n");
        return kRefused;
    case Result::invalid:
        std::fprintf(stderr, "quillmoor-sim: the machine refused: %s\n", unchangedText.c_str());
        return kRefused;
    case Result::failed:
        break;
    }
    // Reached by failed, and by a value outside the enumeration, so the function has an answer for
    // every input. The state directory is named because that is where a user has to look when the
    // state cannot be read or written.
    std::fprintf(stderr, "quillmoor-sim: the simulated Mac's state cannot be used (%s)\n", stateDirectory().c_str());
    return kRefused;
}

// What the machine keeps from one argument or file: its state is read and
// written whole by every call, so a large text would slow every one of them.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

// The machine's state is JSON, which holds UTF-8 text only.
bool isUTF8(const std::string& text) {
    // Serialising is the test: the JSON library's dump throws on a string that is not valid UTF-8,
    // and the dumped text itself is thrown away. Checking with the same library that stores the
    // state means both agree on what is acceptable.
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::exception&) {
        return false;
    }
}

// A text file to keep in the machine: a regular file of at most kMaxTextBytes of UTF-8.
std::optional<std::string> readTextFile(const std::string& path, std::string& problem) {
    // The error-code overloads keep a missing or unreachable path from throwing. When status
    // itself reports an error, neither branch below returns, and the read further down decides the
    // outcome and the message.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // The kind of file is settled before anything is opened, because opening a named pipe could
    // block and a device could deliver data without end.
    if (!ec && std::filesystem::is_regular_file(status)) {
        // A file of exactly 65536 bytes passes and one of 65537 is refused with both numbers in
        // the message. If the size cannot be had, the check is skipped and the read, which is
        // given the same limit, has the last word.
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > kMaxTextBytes) {
            problem = "'" + path + "' is " + std::to_string(size) + " bytes; at most " + std::to_string(kMaxTextBytes) +
                      " bytes of text are kept";
            return std::nullopt;
        }
    } else if (!ec) {
        problem = "'" + path + "' is not a regular file";
        return std::nullopt;
    }
    auto text = Sim::readStateFile(path, nullptr, kMaxTextBytes);
    if (!text) {
        problem = "cannot read '" + path + "'";
        return std::nullopt;
    }
    // This comes after the size check, so the trial serialisation never has to deal with more than
    // the permitted amount of text.
    if (!isUTF8(*text)) {
        problem = "'" + path + "' is not UTF-8 text";
        return std::nullopt;
    }
    return text;
}

// Parses a whole string as an integer within low and high, both included, or returns nothing. Base
// 0 lets the prefix choose the base, so "0x10" is 16 and "16" is 16 too. Text left over after the
// number, as in "12x", makes the result empty, and so does a string with no digits, because the
// end pointer then still stands at its start.
std::optional<long long> parseInteger(const std::string& text, long long low, long long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll reports overflow only through errno and never resets it, so an old error would make
    // a good number look bad if it were not cleared first.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end || v < low || v > high) return std::nullopt;
    return v;
}

// Reads a non-negative number of seconds, fractions and exponents included: "0.5" and "1e3" both
// work. Callers with a tighter limit, such as 30 or 3600, check it themselves on the returned
// value.
std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The test is written as not (v >= 0) because every comparison with NaN is false: "nan" is
    // refused here, while v < 0 would let it through. Infinity fails the upper limit.
    if (*end || !(v >= 0) || v > 1e9) return std::nullopt;
    return v;
}

// Accepts a return code by name or by number. The names are tried first, by asking ioReturnName
// for the name of each listed code and comparing; a code that is not in the list can still be
// given as a number.
std::optional<int32_t> parseCode(const std::string& text) {
    for (int32_t code : {IOKit::kIOReturnError, IOKit::kIOReturnNoMemory, IOKit::kIOReturnNoResources, IOKit::kIOReturnNoDevice,
                         IOKit::kIOReturnNotPrivileged, IOKit::kIOReturnBadArgument, IOKit::kIOReturnUnsupported, IOKit::kIOReturnNotOpen,
                         IOKit::kIOReturnNotReady, IOKit::kIOReturnTimeout, IOKit::kIOReturnNotPermitted, IOKit::kIOReturnNotFound})
        if (IOKit::ioReturnName(code) == text) return code;
    // The range spans signed and unsigned 32-bit values so that both usual spellings of one code
    // work. "0xe00002c1" is read as 3758097089 and becomes -536870207 through the casts, and
    // "-536870207" typed directly ends as the same value.
    if (auto v = parseInteger(text, INT32_MIN, UINT32_MAX)) return static_cast<int32_t>(static_cast<uint32_t>(*v));
    return std::nullopt;
}

// Splits "--name value" options from positional words.
struct Args {
    std::vector<std::string> words;
    // Pairs of name and value in the order given, the name still with its leading dashes.
    // Duplicates are kept; option() returns the first one.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;
};

// Sorts arguments into words, valued options and bare flags, using the two lists of names the
// command permits. Options may stand before, between or after the words. For "angle 90 --times 3"
// with --times in the valued list, words becomes angle and 90, and options holds the pair --times
// and 3. On failure it fills error and returns nothing.
std::optional<Args> parseArgs(const std::vector<std::string>& in, const std::vector<std::string>& valued,
                              const std::vector<std::string>& bare, std::string& error) {
    Args a;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& w = in[i];
        // Only a leading double dash marks an option. A single dash stays a word, which "clock
        // jump -90" and the "-" of "wifi profiles" depend on.
        if (w.rfind("--", 0) != 0) {
            a.words.push_back(w);
            continue;
        }
        if (std::find(bare.begin(), bare.end(), w) != bare.end()) {
            a.flags.push_back(w);
        } else if (std::find(valued.begin(), valued.end(), w) != valued.end()) {
            // An option at the very end has no value to take, and this check is what keeps the
            // index below inside the vector.
            if (i + 1 >= in.size()) {
                error = w + " needs a value";
                return std::nullopt;
            }
            // The increment consumes the value, so the loop does not see it again as a word. The
            // value is taken whatever it looks like: in "--name --json", the name becomes
            // "--json".
            a.options.push_back({w, in[++i]});
        } else {
            // Unknown options are refused, not ignored, so a mistyped name cannot run the command
            // with different behaviour from what was asked.
            error = "unknown option " + w;
            return std::nullopt;
        }
    }
    return a;
}

// Returns a copy of the first value given for the name, or nothing when the option is absent. An
// option given as an empty string is present with an empty value, so callers for whom the two
// differ have to test for that.
std::optional<std::string> option(const Args& a, const std::string& name) {
    for (auto& [k, v] : a.options)
        if (k == name) return v;
    return std::nullopt;
}

bool flag(const Args& a, const std::string& name) { return std::find(a.flags.begin(), a.flags.end(), name) != a.flags.end(); }

// Prints one snapshot, either as a readable description or as the JSON that toJson makes of it. A
// snapshot that cannot be had is reported as unusable state, not as an empty machine.
int cmdStatus(const Args& a) {
    if (!a.words.empty()) return usage("status takes no arguments besides --json");
    auto s = snapshot();
    if (!s) return report(Result::failed, "", "");
    if (flag(a, "--json")) std::printf("%s\n", toJson(*s).dump(2).c_str());
    else std::fputs(describeMachine(*s).c_str(), stdout);
    return kDone;
}

// Clearing wins over printing: with --clear the function returns before it looks at --tail, so
// "trace --clear --tail 5" prints no entries.
int cmdTrace(const Args& a) {
    if (!a.words.empty()) return usage("trace takes no arguments besides --tail N and --clear");
    if (flag(a, "--clear")) {
        clearTrace();
        std::printf("trace cleared\n");
        return kDone;
    }
    // The largest size stands for "no limit", so the arithmetic below needs no special case when
    // --tail is missing.
    size_t tail = SIZE_MAX;
    if (auto t = option(a, "--tail")) {
        auto n = parseInteger(*t, 1, 1000000);
        if (!n) return usage("--tail needs a count from 1");
        tail = size_t(*n);
    }
    auto entries = readTrace();
    // With 10 entries and a tail of 3 this gives 7, and entries 7, 8 and 9 are printed. Comparing
    // first matters because the sizes are unsigned: with 2 entries and a tail of 3, a bare
    // subtraction would wrap to a huge start.
    size_t start = entries.size() > tail ? entries.size() - tail : 0;
    if (entries.empty()) std::printf("(no calls yet)\n");
    for (size_t i = start; i < entries.size(); ++i) std::printf("%s\n", formatTraceEntry(entries[i]).c_str());
    return kDone;
}

// Works as parseSeconds does, with the hinge's own maximum as the upper limit. NaN is refused by
// the negated comparison, and fractions of a degree are accepted.
std::optional<double> parseDegrees(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end || !(v >= 0) || v > Hinge::maxDegrees) return std::nullopt;
    return v;
}

// Handles the lid subcommands that concern the hinge and its sensor. cmdLid calls it only when the
// first word is angle, move, sensor or fault. That guarantee makes reading words[0] valid here,
// and lets the last part assume "fault" without testing for it; a new word has to be handled above
// that part.
int cmdLidHinge(const Args& a) {
    const std::string& w = a.words[0];
    if (w == "angle") {
        if (a.words.size() != 2) return usage("lid angle needs degrees (0-360)");
        auto d = parseDegrees(a.words[1]);
        if (!d) return usage("lid angle needs degrees from 0 to 360, not '" + a.words[1] + "'");
        // The message repeats the text the user typed instead of the parsed number, so "90" is
        // echoed as 90 and not as 90.000000.
        return report(Hinge::setAngle(*d), "hinge at " + a.words[1] + " degrees", "");
    }
    if (w == "move") {
        if (a.words.size() != 3) return usage("lid move needs FROM and TO degrees");
        auto from = parseDegrees(a.words[1]);
        auto to = parseDegrees(a.words[2]);
        if (!from || !to) return usage("lid move needs two angles from 0 to 360");
        double seconds = 1.0;
        if (auto text = option(a, "--over")) {
            auto s = parseSeconds(*text);
            if (!s || *s > 3600) return usage("--over needs seconds (0-3600)");
            seconds = *s;
        }
        // Starting a move only sets it up; this process then drives it by calling followMove every
        // 5 ms until it returns false. The empty text keeps report silent on success, since
        // "moved" is true only after the loop.
        int rc = report(Hinge::startMove(*from, *to, seconds), "", "");
        // A move that did not start must not be followed, so the exit status from report is passed
        // on and the success line is skipped.
        if (rc != kDone) return rc;
        // The lid's edge follows the hinge while the move runs.
        while (Hinge::followMove()) usleep(5000);
        std::printf("hinge moved from %s to %s degrees\n", a.words[1].c_str(), a.words[2].c_str());
        return kDone;
    }
    if (w == "sensor") {
        if (a.words.size() != 2 || (a.words[1] != "present" && a.words[1] != "absent"))
            return usage("lid sensor needs present or absent");
        const bool present = a.words[1] == "present";
        return report(Hinge::setPresent(present), present ? "hinge-angle sensor present" : "hinge-angle sensor absent",
                      present ? "hinge-angle sensor already present" : "hinge-angle sensor already absent");
    }
    // fault
    if (a.words.size() != 2) return usage("lid fault needs report-fails, short-report, zero-angle or clear");
    const std::string& kind = a.words[1];
    // The value is left unset because each branch below either assigns it or returns. "clear"
    // returns at once, before --times is looked at, since a sensor without a fault has nothing to
    // count.
    Hinge::ReadFault fault;
    if (kind == "report-fails")
        fault = Hinge::ReadFault::reportFails;
    else if (kind == "short-report")
        fault = Hinge::ReadFault::shortReport;
    else if (kind == "zero-angle")
        fault = Hinge::ReadFault::zeroAngle;
    else if (kind == "clear")
        return report(Hinge::setReadFault(Hinge::ReadFault::none), "hinge-angle sensor reads well", "");
    else
        return usage("lid fault needs report-fails, short-report, zero-angle or clear, not '" + kind + "'");
    // A negative count means every read. Users cannot type one, because the option accepts only 1
    // to 1000000, so the marker cannot clash with a real count.
    int times = -1;
    if (auto text = option(a, "--times")) {
        auto n = parseInteger(*text, 1, 1000000);
        if (!n) return usage("--times needs a count from 1");
        times = int(*n);
    }
    return report(Hinge::setReadFault(fault, times),
                  "hinge-angle sensor: " + kind + (times < 0 ? " on every read" : " on the next " + std::to_string(times) + " read(s)"),
                  "");
}

// Sends hinge subcommands to cmdLidHinge and handles the three plain lid states itself. "closed"
// is accepted beside "close", though the help names only the latter.
int cmdLid(const Args& a) {
    if (!a.words.empty()) {
        // Looking at the first word before checking the number of words is necessary, because the
        // hinge subcommands take more than one word and the check below permits exactly one.
        const std::string& w = a.words[0];
        if (w == "angle" || w == "move" || w == "sensor" || w == "fault") return cmdLidHinge(a);
    }
    if (a.words.size() != 1) return usage("lid needs open, close or unreadable");
    const std::string& w = a.words[0];
    LidState lid;
    if (w == "open")
        lid = LidState::open;
    else if (w == "close" || w == "closed")
        lid = LidState::closed;
    else if (w == "unreadable")
        lid = LidState::unreadable;
    else
        return usage("lid needs open, close or unreadable, not '" + w + "'");
    int rc = report(Control::setLid(lid), std::string("lid ") + toString(lid), std::string("lid already ") + toString(lid));
    if (rc == kDone && lid == LidState::closed) {
        // Whether a closed lid puts the Mac to sleep depends on the machine, not on this command,
        // so the phase is read back from a snapshot taken after the change. If no snapshot can be
        // had the line is left out, and the exit status stays that of the lid change.
        if (auto s = snapshot(); s && s->phase == PowerPhase::asleep) std::printf("the Mac went to sleep\n");
    }
    return rc;
}

// The adapter state is chosen by exact word, and the messages use toString of the chosen value, so
// the text follows the state that was set.
int cmdPower(const Args& a) {
    if (a.words.size() != 1) return usage("power needs ac, battery or unknown");
    const std::string& w = a.words[0];
    AdapterState adapter;
    if (w == "ac")
        adapter = AdapterState::ac;
    else if (w == "battery")
        adapter = AdapterState::battery;
    else if (w == "unknown")
        adapter = AdapterState::unknown;
    else
        return usage("power needs ac, battery or unknown, not '" + w + "'");
    return report(Control::setAdapter(adapter), std::string("power ") + toString(adapter), std::string("power already ") + toString(adapter));
}

int cmdBattery(const Args& a) {
    if (a.words.size() != 1) return usage("battery needs a percentage (0-100) or missing");
    const std::string& w = a.words[0];
    // An empty optional stands for telemetry that is missing, which is a different state from a
    // battery at 0 percent.
    if (w == "missing") return report(Control::setBatteryPercent(std::nullopt), "battery telemetry missing", "battery telemetry already missing");
    // One trailing percent sign is dropped, so "80%" and "80" mean the same. A lone "%" leaves an
    // empty string, which parseInteger rejects.
    std::string digits = !w.empty() && w.back() == '%' ? w.substr(0, w.size() - 1) : w;
    auto n = parseInteger(digits, 0, 100);
    // parseInteger alone would also take a sign, leading spaces or a hexadecimal prefix. The
    // search for a character that is not a digit turns away forms such as "+5" and "0x10", which
    // make no sense as a percentage.
    if (!n || digits.find_first_not_of("0123456789") != std::string::npos) return usage("battery needs a percentage from 0 to 100, not '" + w + "'");
    return report(Control::setBatteryPercent(int(*n)), "battery " + std::to_string(*n) + "%", "battery already " + std::to_string(*n) + "%");
}

int cmdCharging(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("charging needs on or off");
    bool on = a.words[0] == "on";
    Result r = Control::setCharging(on);
    // report prints its last argument as the reason for a refusal, so invalid gets a call of its
    // own with the explanation. Using the common call below would give "charging already on" as
    // the reason.
    if (r == Result::invalid) return report(r, "", "a battery cannot charge without the charger (run 'power ac' first)");
    return report(r, std::string("charging ") + (on ? "on" : "off"), std::string("charging already ") + (on ? "on" : "off"));
}

// Each form needs exactly two words, a subject and a value. A known subject with an unknown value
// matches none of the branches and ends at the same usage text as an unknown subject.
int cmdMagSafe(const Args& a) {
    const char* help = "magsafe needs port present|absent, cable in|out or services 1-4";
    if (a.words.size() != 2) return usage(help);
    const auto& what = a.words[0];
    const auto& how = a.words[1];
    if (what == "port" && (how == "present" || how == "absent")) {
        const bool present = how == "present";
        return report(Control::setMagSafe3Port(present), "MagSafe 3 port " + how, "MagSafe 3 port already " + how);
    }
    if (what == "services") {
        const auto count = parseInteger(how, 1, 4);
        if (!count) return usage(help);
        return report(Control::setMagSafeServices(int(*count)), "MagSafe 3 port described by " + how + " service(s)",
                      "MagSafe 3 port already described by " + how + " service(s)");
    }
    if (what == "cable" && (how == "in" || how == "out")) {
        Result r = Control::setMagSafeCableIn(how == "in");
        // The cable can be refused where the port and the service count have no such case here, so
        // only this branch turns invalid into an explanation that names the command to run first.
        if (r == Result::invalid) return report(r, "", "this Mac has no MagSafe 3 port (run 'magsafe port present' first)");
        return report(r, "MagSafe cable " + how, "MagSafe cable already " + how);
    }
    return usage(help);
}

int cmdLowPower(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("low-power needs on or off");
    const bool on = a.words[0] == "on";
    return report(Tools::setLowPowerMode(on), std::string("Low Power Mode ") + a.words[0], "");
}

int cmdThermal(const Args& a) {
    static const std::pair<const char*, Thermal> states[] = {
        {"nominal", Thermal::nominal}, {"fair", Thermal::fair}, {"serious", Thermal::serious}, {"critical", Thermal::critical}};
    if (a.words.size() != 1) return usage("thermal needs nominal, fair, serious or critical");
    // The table pairs each word with its state, so a new level needs one entry here besides its
    // place in the messages. The loop returns on the first match, and falling out of it means that
    // the word is unknown.
    for (auto& [name, t] : states)
        if (a.words[0] == name) return report(Control::setThermal(t), std::string("thermal ") + name, std::string("thermal already ") + name);
    return usage("thermal needs nominal, fair, serious or critical, not '" + a.words[0] + "'");
}

// Zero is not accepted as a display number. cmdDisplay depends on that: it uses 0 for "no target
// yet" when mirroring, and passes 0 on when mirroring is to stop.
std::optional<uint32_t> displayID(const std::string& text) {
    auto n = parseInteger(text, 1, UINT32_MAX);
    if (!n) return std::nullopt;
    return uint32_t(*n);
}

// One branch per verb, each checking its own number of words and returning. The verbs share a set
// of options, so --id and --no-side-areas are accepted by the parser with any verb but read only
// by add and notch.
int cmdDisplay(const Args& a) {
    if (a.words.empty()) return usage("display needs add, remove, mirror, unmirror, sleep, wake, notch or list");
    const std::string& verb = a.words[0];
    if (verb == "notch") {
        // "none" is tested before the three-word form, because it has a different number of words
        // and would otherwise be answered with the usage text. An empty optional removes the
        // housing.
        if (a.words.size() == 2 && a.words[1] == "none") {
            ScreenNotch::setHousing(std::nullopt);
            std::printf("the built-in panel has no notch\n");
            return kDone;
        }
        if (a.words.size() != 3) return usage("display notch needs WIDTH HEIGHT in points, or none");
        // Sizes are whole points within fixed limits, up to 2000 wide and 200 high, and at least 1
        // each way, so a notch of zero size cannot be made; "none" is the way to have no notch.
        auto w = parseInteger(a.words[1], 1, 2000);
        auto h = parseInteger(a.words[2], 1, 200);
        if (!w || !h) return usage("display notch needs a width of 1 to 2000 and a height of 1 to 200 points");
        const bool sideAreas = !flag(a, "--no-side-areas");
        ScreenNotch::setHousing(ScreenNotch::Housing{double(*w), double(*h), sideAreas});
        std::printf("the built-in panel has a %s x %s point notch\n", a.words[1].c_str(), a.words[2].c_str());
        return kDone;
    }
    if (verb == "list") {
        if (a.words.size() != 1) return usage("display list takes no arguments");
        auto s = snapshot();
        if (!s) return report(Result::failed, "", "");
        // The snapshot's full list and its online list differ: a display can be stored and yet not
        // be online. All of them are printed, and those whose identifier is missing from the
        // online list get "(offline)".
        auto online = s->onlineDisplays();
        for (auto& d : s->displays) {
            bool isOnline = std::any_of(online.begin(), online.end(), [&](auto& o) { return o.id == d.id; });
            // The pointers taken from temporary strings in this call stay valid because
            // temporaries live until the end of the full expression, that is, until printf has
            // returned. Moving one into a variable of type const char* before the call would leave
            // it dangling.
            std::printf("%u %s%s [%s/%s]%s\n", d.id, d.builtIn ? "built-in" : (d.vendor == 0x756E6B6E && d.model == 0x76697274) ? "placeholder" : "external",
                        d.mirrors ? (" mirrors " + std::to_string(d.mirrors)).c_str() : "", displayCode(d.vendor).c_str(),
                        displayCode(d.model).c_str(), isOnline ? "" : " (offline)");
        }
        return kDone;
    }
    if (verb == "sleep" || verb == "wake") {
        if (a.words.size() != 1) return usage("display " + verb + " takes no arguments");
        bool asleep = verb == "sleep";
        Result r = Control::setDisplaysAsleep(asleep);
        // Display sleep is separate from system sleep, and the machine refuses it while the whole
        // Mac sleeps. That refusal gets its own reason here, as the common text below would speak
        // of displays already asleep or awake.
        if (r == Result::invalid) return report(r, "", "the Mac is asleep; wake it first");
        return report(r, asleep ? "the displays went to sleep" : "the displays woke", asleep ? "the displays already sleep" : "the displays are already awake");
    }
    if (verb == "add") {
        if (a.words.size() != 2) return usage("display add needs built-in, external or placeholder");
        Control::DisplayKind kind;
        if (a.words[1] == "built-in")
            kind = Control::DisplayKind::builtIn;
        else if (a.words[1] == "external")
            kind = Control::DisplayKind::external;
        else if (a.words[1] == "placeholder")
            kind = Control::DisplayKind::placeholder;
        else
            return usage("display add needs built-in, external or placeholder, not '" + a.words[1] + "'");
        std::optional<uint32_t> id;
        if (auto text = option(a, "--id")) {
            id = displayID(*text);
            // A bad number has to stop here. An empty id also means "no identifier requested", so
            // going on would quietly add the display under some other number.
            if (!id) return usage("--id needs a display number from 1");
        }
        auto added = Control::addDisplay(kind, id);
        if (!added) {
            // The hint about a taken identifier appears only when the user asked for one; without
            // --id that cannot be the user's mistake.
            std::fprintf(stderr, "quillmoor-sim: could not add the display%s\n", id ? " (that identifier is taken)" : "");
            return kRefused;
        }
        std::printf("display %u added\n", *added);
        return kDone;
    }
    if (verb == "remove") {
        if (a.words.size() != 2) return usage("display remove needs a display ID");
        auto id = displayID(a.words[1]);
        if (!id) return usage("display remove needs a display number, not '" + a.words[1] + "'");
        return report(Control::removeDisplay(*id), "display " + a.words[1] + " removed", "");
    }
    if (verb == "mirror" || verb == "unmirror") {
        bool mirror = verb == "mirror";
        // Mirror takes one or two display numbers and unmirror exactly one, hence upper limits of
        // 3 and 2 words with the verb counted.
        if (a.words.size() < 2 || a.words.size() > (mirror ? 3u : 2u))
            return usage(mirror ? "display mirror needs ID [OF_ID]" : "display unmirror needs a display ID");
        auto id = displayID(a.words[1]);
        if (!id) return usage("display " + verb + " needs a display number, not '" + a.words[1] + "'");
        // Stays 0 for unmirror, which is how the shared mirrorDisplay call below is told to end
        // mirroring. displayID never returns 0, so a number typed by the user cannot be mistaken
        // for this.
        uint32_t of = 0;
        if (mirror && a.words.size() == 3) {
            auto target = displayID(a.words[2]);
            if (!target) return usage("display mirror needs a display number, not '" + a.words[2] + "'");
            of = *target;
        } else if (mirror) {
            auto s = snapshot();
            if (!s) return report(Result::failed, "", "");
            // Without a second number the target is the built-in panel. The test on of makes the
            // first built-in display win, and the check after the loop refuses when there was
            // none, since passing 0 on would end mirroring instead.
            for (auto& d : s->displays)
                if (d.builtIn && !of) of = d.id;
            if (!of) {
                std::fprintf(stderr, "quillmoor-sim: there is no built-in panel to mirror; name the display to mirror\n");
                return kRefused;
            }
        }
        Result r = Control::mirrorDisplay(*id, of);
        if (r == Result::invalid) return report(r, "", "a display cannot mirror itself");
        return report(r, mirror ? "display " + std::to_string(*id) + " mirrors " + std::to_string(of) : "display " + std::to_string(*id) + " stops mirroring",
                      mirror ? "display already mirrors that display" : "display mirrors nothing");
    }
    return usage("display needs add, remove, mirror, unmirror, sleep, wake, notch or list, not '" + verb + "'");
}

// The two kinds of sleep share one result type that carries a reason. --requester is checked in
// either case but is passed on only for a direct request; idle sleep has no requester.
int cmdSleep(const Args& a) {
    if (!a.words.empty()) return usage("sleep takes no arguments besides --idle and --requester PID");
    std::optional<int32_t> requester;
    if (auto text = option(a, "--requester")) {
        auto n = parseInteger(*text, 1, INT32_MAX);
        if (!n) return usage("--requester needs a process id");
        requester = int32_t(*n);
    }
    Control::SleepResult r = flag(a, "--idle") ? Control::idleSleep() : Control::sleepNow(requester);
    // The machine supplies the reason for staying awake, so it is appended to the refusal. The
    // usual last argument, "already asleep", would be the wrong explanation here.
    if (r.result == Result::invalid) return report(r.result, "", "the Mac stayed awake: " + r.why);
    return report(r.result, "the Mac went to sleep", "the Mac is already asleep");
}

// Both options are independent: --after lets time pass in sleep before the wake, and --dark asks
// for a wake that is not full. Without --after the delay is 0.
int cmdWake(const Args& a) {
    if (!a.words.empty()) return usage("wake takes no arguments besides --dark and --after SECONDS");
    double after = 0;
    if (auto text = option(a, "--after")) {
        auto s = parseSeconds(*text);
        if (!s) return usage("--after needs a number of seconds");
        after = *s;
    }
    bool full = !flag(a, "--dark");
    return report(Control::wake(full, after), full ? "the Mac woke" : "the Mac woke in the dark", "the Mac is already awake");
}

int cmdPass(const Args& a) {
    auto s = a.words.size() == 1 ? parseSeconds(a.words[0]) : std::nullopt;
    // The doubled condition covers a wrong number of words, text that is no number, and zero.
    // Passing no time is treated as bad usage although parseSeconds itself accepts 0.
    if (!s || !(*s > 0)) return usage("pass needs a number of seconds greater than 0");
    // Snapshots on both sides of the call are compared, because the result of passTime does not
    // say whether the Mac woke on the way. Only the change from asleep to awake prints the extra
    // line, and a missing snapshot just leaves it out.
    const auto before = snapshot();
    const int rc = report(Control::passTime(*s), a.words[0] + " s passed", "");
    const auto after = snapshot();
    if (rc == kDone && before && after && before->phase == PowerPhase::asleep && after->phase == PowerPhase::awake)
        std::printf("the Mac woke for a scheduled wake\n");
    return rc;
}

int cmdKeys(const Args& a) {
    // Each Option entry joins a bit for its side with the general Option flag, so programs that
    // look only for Option and programs that tell left from right both see the key held.
    static const std::vector<std::pair<std::string, uint64_t>> names = {
        {"option-left", Events::NX_DEVICELALTKEYMASK | Events::NSEventModifierFlagOption},
        {"option-right", Events::NX_DEVICERALTKEYMASK | Events::NSEventModifierFlagOption},
        {"shift", Events::NSEventModifierFlagShift},
        {"control", Events::NSEventModifierFlagControl},
        {"command", Events::NSEventModifierFlagCommand},
        {"fn", Events::NSEventModifierFlagFunction},
        {"caps-lock", Events::NSEventModifierFlagCapsLock},
    };
    uint64_t flags = 0;
    for (const auto& w : a.words) {
        auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == w; });
        // An unknown word returns before anything is posted, so a typing mistake late in the list
        // does not leave half of the keys held.
        if (it == names.end()) return usage("keys does not know '" + w + "'");
        flags |= it->second;
    }
    // All names are combined into one mask and posted as a single change. The command states the
    // complete set of held keys, so running it without words posts 0, which means that all are up.
    Events::postFlagsChanged(flags);
    std::printf("%s\n", a.words.empty() ? "all modifier keys up" : "modifier keys held");
    return kDone;
}

int cmdPress(const Args& a) {
    if (a.words.size() != 1) return usage("press needs one key: return, escape, tab, space, a-z or comma, perhaps after command-");
    const auto key = Events::keyNamed(a.words[0]);
    if (!key) return usage("press does not know '" + a.words[0] + "' (return, escape, tab, space, a-z or comma, perhaps after command-)");
    // A swallowed key press is a failure the user asked for through the named failure point, so
    // the command says what happened and still exits with 0.
    if (!Events::postKeyPress(*key)) {
        std::printf("the key press was swallowed (failure events.keyPress)\n");
        return kDone;
    }
    std::printf("%s pressed\n", Events::keyName(*key).c_str());
    return kDone;
}

// Shared check for commands that take one of two words. It returns -1 when value has been set and
// the usage status otherwise, so callers test for r >= 0 and return it. Testing for nonzero would
// be wrong, as -1 is the good case. On bad input, value is left as it was.
int onOff(const Args& a, const char* command, const char* on, const char* off, bool& value) {
    if (a.words.size() != 1 || (a.words[0] != on && a.words[0] != off)) {
        return usage(std::string(command) + " needs " + on + " or " + off);
    }
    value = a.words[0] == on;
    return -1;
}

// Every branch tests the number of words together with the first word, so "key media" without a
// key name, or "key received extra", falls through to the usage text at the end instead of reading
// a word that is not there.
int cmdKey(const Args& a) {
    using namespace Sim::Keyboard;
    if (a.words.empty()) return usage("key needs press, down, up, caps-lock, media, tap-timeout or received");
    const std::string& w = a.words[0];
    if (w == "caps-lock" && a.words.size() == 1) {
        pressCapsLockKey();
        std::printf("caps lock key pressed\n");
        return kDone;
    }
    // Both words disable every event tap; the argument tells the two causes apart, true for the
    // timeout and false for user input. With no enabled tap the result is unchanged, which is
    // still a success.
    if ((w == "tap-timeout" || w == "tap-user-input") && a.words.size() == 1) {
        return report(disableTaps(w == "tap-timeout"), "every event tap disabled", "no enabled event tap");
    }
    if (w == "received" && a.words.size() == 1) {
        for (const auto& e : frontAppEvents()) {
            // The last case of the chain takes whatever is not a key down, a key up or a change of
            // flags, so an event type added later would also print as "system defined".
            const char* type = e.type == keyDown ? "key down" : e.type == keyUp ? "key up" : e.type == flagsChanged ? "flags changed" : "system defined";
            std::printf("%s key %u flags 0x%llx%s\n", type, unsigned(e.keyCode), static_cast<unsigned long long>(e.flags),
                        e.autorepeat ? " (repeat)" : "");
        }
        std::printf("typed: \"%s\"\n", frontAppText().c_str());
        // Clearing comes after printing, so --clear shows what had arrived and then empties it.
        // This differs from the trace command, where --clear prints no entries.
        if (flag(a, "--clear")) clearFrontApp();
        return kDone;
    }
    if (w == "media" && a.words.size() == 2) {
        auto key = auxiliaryKeyNamed(a.words[1]);
        if (!key) return usage("key media does not know '" + a.words[1] + "'");
        pressAuxiliaryKey(*key);
        std::printf("%s pressed\n", a.words[1].c_str());
        return kDone;
    }
    if ((w == "press" || w == "down" || w == "up") && a.words.size() == 2) {
        auto code = keyCodeNamed(a.words[1]);
        if (!code) return usage("key does not know '" + a.words[1] + "'");
        // The modifiers come from this command's own flags and start at none. --repeat is read
        // only for "down", since autorepeat makes no sense for a release or for a complete press.
        uint64_t flags = 0;
        if (flag(a, "--shift")) flags |= shiftFlag;
        if (flag(a, "--option")) flags |= 0x80000;
        if (flag(a, "--command")) flags |= 0x100000;
        // "press" is one call, while "down" and "up" are separate so that a key can stay held
        // across several runs of the program, with autorepeats in between.
        if (w == "press") pressKey(*code, flags);
        else if (w == "down") keyDownEvent(*code, flag(a, "--repeat"), flags);
        else keyUpEvent(*code, flags);
        std::printf("%s %s\n", a.words[1].c_str(), w == "press" ? "pressed" : w == "down" ? "down" : "up");
        return kDone;
    }
    return usage("key needs press|down|up KEY, caps-lock, media KEY, tap-timeout, tap-user-input or received");
}

int cmdCapsLock(const Args& a) {
    bool on = false;
    // The status from onOff is returned only when it is 0 or more; -1 means that the word was good
    // and that on now holds the choice.
    if (int r = onOff(a, "caps-lock", "on", "off", on); r >= 0) return r;
    return report(Sim::Keyboard::setCapsLock(on), std::string("caps lock ") + (on ? "on" : "off"),
                  std::string("caps lock was already ") + (on ? "on" : "off"));
}

int cmdAccessibility(const Args& a) {
    bool on = false;
    if (int r = onOff(a, "accessibility", "trust", "untrust", on); r >= 0) return r;
    return report(Sim::Keyboard::setTrusted(on), on ? "programs trusted for Accessibility" : "programs no longer trusted",
                  "unchanged");
}

int cmdSecureInput(const Args& a) {
    bool on = false;
    if (int r = onOff(a, "secure-input", "on", "off", on); r >= 0) return r;
    return report(Sim::Keyboard::setSecureInput(on), std::string("secure input ") + (on ? "on" : "off"), "unchanged");
}

int cmdFocus(const Args& a) {
    if (a.words.size() != 1) return usage("focus needs text, secure, none, not-element or unreadable");
    auto r = Sim::Keyboard::setFocus(a.words[0]);
    // The list of valid words belongs to setFocus, so the check happens by trying. Its invalid is
    // turned into a usage error, with exit status 2, because here it means a mistyped word and not
    // a refusal by the machine.
    if (r == Result::invalid) return usage("focus needs text, secure, none, not-element or unreadable");
    return report(r, "focus: " + a.words[0], "unchanged");
}

int cmdScreen(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "lock" && a.words[0] != "unlock")) return usage("screen needs lock or unlock");
    // Touch ID is a separate path because it can be refused, while the plain form sets the lock
    // state directly. Combining --touch-id with "lock" is bad usage.
    if (flag(a, "--touch-id")) {
        if (a.words[0] != "unlock") return usage("--touch-id goes with unlock");
        // Each outcome returns from inside the switch, so the plain unlock further down does not
        // run after a refused Touch ID attempt. A screen that was not locked counts as success, as
        // there was nothing to do.
        switch (Session::unlockWithTouchID()) {
        case Session::TouchIDUnlock::unlocked: std::printf("screen unlocked with Touch ID\n"); return kDone;
        case Session::TouchIDUnlock::notLocked: std::printf("the screen is not locked\n"); return kDone;
        case Session::TouchIDUnlock::needsPassword:
            std::fprintf(stderr, "quillmoor-sim: Touch ID unlock is off; the lock screen asks for the password\n");
            return kRefused;
        }
    }
    Session::setScreenLocked(a.words[0] == "lock");
    std::printf("screen %s\n", a.words[0] == "lock" ? "locked" : "unlocked");
    return kDone;
}

int cmdAppearance(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "dark" && a.words[0] != "light")) return usage("appearance needs dark or light");
    Workspace::setSystemAppearanceDark(a.words[0] == "dark");
    std::printf("appearance %s\n", a.words[0].c_str());
    return kDone;
}

int cmdPages(const Args& a) {
    if (!a.words.empty()) return usage("pages takes no arguments");
    // A page that could not be found is still listed, with a mark, so the output shows what a
    // program tried to open as well as what loaded.
    const auto pages = Workspace::openedWebPages();
    if (pages.empty()) std::printf("no pages opened\n");
    for (const auto& page : pages) std::printf("%s%s\n", page.url.c_str(), page.found ? "" : "  (not found)");
    return kDone;
}

int cmdReduceMotion(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("reduce-motion needs on or off");
    Workspace::setAccessibilityDisplayShouldReduceMotion(a.words[0] == "on");
    std::printf("reduce motion %s\n", a.words[0].c_str());
    return kDone;
}

int cmdIncreaseContrast(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("increase-contrast needs on or off");
    Workspace::setAccessibilityDisplayShouldIncreaseContrast(a.words[0] == "on");
    std::printf("increase contrast %s\n", a.words[0].c_str());
    return kDone;
}

int cmdReduceTransparency(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("reduce-transparency needs on or off");
    Workspace::setAccessibilityDisplayShouldReduceTransparency(a.words[0] == "on");
    std::printf("reduce transparency %s\n", a.words[0].c_str());
    return kDone;
}

// Finds the application that owns the notification, picks the action and delivers the click.
// cmdNotifications calls it when words[0] is "click", so the identifier is words[1].
int cmdNotificationClick(const Args& a) {
    if (a.words.size() != 2) return usage("notifications click needs the notification's identifier");
    const std::string& identifier = a.words[1];
    std::string application;
    if (auto app = option(a, "--app")) {
        application = *app;
    } else {
        // Identifiers are unique only within an application, so all delivered notifications are
        // searched. If two applications show "done", the second one found has a different name
        // from the first and the user has to choose with --app. Several matches from the same
        // application are no conflict.
        for (const auto& d : Notifications::allDelivered()) {
            if (d.request.identifier != identifier) continue;
            if (!application.empty() && application != d.application)
                return usage("more than one application shows '" + identifier + "'; name one with --app");
            application = d.application;
        }
        // Still empty means that no notification matched. With --app the search is skipped
        // altogether, and an unknown identifier shows up later as noSuchNotification from the
        // click itself.
        if (application.empty()) {
            std::fprintf(stderr, "quillmoor-sim: no notification '%s' on screen\n", identifier.c_str());
            return kRefused;
        }
    }
    // Without --action this is a click on the notification's body, for which the default
    // identifier stands.
    const std::string action = option(a, "--action").value_or(Notifications::defaultActionIdentifier);
    using R = Notifications::ClickResult;
    switch (Notifications::click(application, identifier, action)) {
    case R::delivered: std::printf("clicked %s\n", identifier.c_str()); return kDone;
    case R::openedApplication: std::printf("clicked %s; the Mac opened %s to take it\n", identifier.c_str(), application.c_str()); return kDone;
    // The click is kept for an application that is not running and cannot be opened. That is a
    // success for the user's side of it, so the exit status is 0 and the text explains the wait.
    case R::waiting:
        std::printf("clicked %s; %s is not running and the Mac cannot open it, so the click waits for it\n", identifier.c_str(),
                    application.c_str());
        return kDone;
    case R::noSuchNotification:
        std::fprintf(stderr, "quillmoor-sim: %s shows no notification '%s'\n", application.c_str(), identifier.c_str());
        return kRefused;
    case R::noSuchAction:
        std::fprintf(stderr, "quillmoor-sim: the notification '%s' has no action '%s'\n", identifier.c_str(), action.c_str());
        return kRefused;
    // Leaves the switch for the shared report below it, so unusable state gives the same message
    // and exit status as in the other commands.
    case R::failed: break;
    }
    return report(Result::failed, "", "");
}

// This process holds a power assertion until it is ended, as an
// application busy with a job would; the assertion carries the program's
// file name as its process name.
int cmdHold(const Args& a) {
    if (a.words.size() != 1) return usage("hold needs an assertion type, such as PreventUserIdleSystemSleep");
    const std::string name = option(a, "--name").value_or("quillmoor-sim hold");
    // The three signals that normally end the process are collected here and then waited for,
    // which turns them from sudden death into an event after which the assertion can be released.
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
    // Blocking has to come before the assertion is created. A signal that arrives between creation
    // and sigwait then stays pending and is picked up by sigwait; unblocked, it would kill the
    // process and skip the release. sigwait also requires its signals to be blocked.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    IOKit::IOPMAssertionID id = 0;
    if (IOKit::IOPMAssertionCreateWithName(a.words[0], IOKit::kIOPMAssertionLevelOn, name, &id) != IOKit::kIOReturnSuccess) {
        std::fprintf(stderr, "quillmoor-sim: the Mac refused the %s assertion\n", a.words[0].c_str());
        return kRefused;
    }
    std::printf("holding %s assertion %u (pid %d) until ended\n", a.words[0].c_str(), id, static_cast<int>(::getpid()));
    // When stdout is a pipe or a file it is fully buffered, and the process now waits without an
    // end in sight. Without the flush, a script waiting for the assertion number and pid would see
    // nothing.
    std::fflush(stdout);
    int sig = 0;
    // The process sleeps here until one of the blocked signals arrives. Which of them it was makes
    // no difference to what follows.
    sigwait(&ending, &sig);
    // A refused release gives exit status 1 with the name of the code, so a test that makes
    // releases fail can see it from outside.
    if (const IOKit::IOReturn released = IOKit::IOPMAssertionRelease(id); released != IOKit::kIOReturnSuccess) {
        std::fprintf(stderr, "quillmoor-sim: the Mac refused to release assertion %u (%s); it ends with this process\n", id,
                     IOKit::ioReturnName(released).c_str());
        return kRefused;
    }
    std::printf("released assertion %u\n", id);
    return kDone;
}

int cmdUpdates(const Args& a) {
    if (!a.words.empty()) return usage("updates takes no arguments");
    const auto checks = SoftwareUpdate::recordedChecks();
    if (checks.empty()) std::printf("no update checks yet\n");
    for (const auto& line : checks) std::printf("%s\n", line.c_str());
    return kDone;
}

int cmdNetwork(const Args& a) {
    if (!a.words.empty()) return usage("network takes no arguments");
    const auto requests = Network::recordedRequests();
    if (requests.empty()) std::printf("no network requests yet\n");
    for (const auto& line : requests) std::printf("%s\n", line.c_str());
    return kDone;
}

int cmdNotifications(const Args& a) {
    if (!a.words.empty() && a.words[0] == "click") return cmdNotificationClick(a);
    if (!a.words.empty()) return usage("notifications takes no arguments, or click ID [--action ACTION] [--app BUNDLE_ID]");
    // The parser accepts --action and --app for the whole notifications command, because click
    // needs them. The plain listing has to turn them away itself, or they would be dropped in
    // silence.
    if (!a.options.empty()) return usage("--action and --app go with notifications click");
    const auto shown = Notifications::allDelivered();
    if (shown.empty()) std::printf("no notifications\n");
    for (const auto& d : shown) {
        std::printf("%s  %s\n  %s\n  %s\n", d.application.c_str(), d.request.identifier.c_str(), d.request.title.c_str(),
                    d.request.body.c_str());
        std::string actions;
        if (!d.request.categoryIdentifier.empty()) {
            // A notification carries only the identifier of its category; the actions belong to
            // the categories its application has registered. They are therefore looked up per
            // application, and a category that is not registered simply shows no actions.
            for (const auto& c : Notifications::Center(d.application).notificationCategories()) {
                if (c.identifier != d.request.categoryIdentifier) continue;
                for (const auto& action : c.actions) actions += "  [" + action.identifier + ": " + action.title + "]";
            }
        }
        std::printf("  (%s)%s\n", Notifications::describePresentation(d.presentation).c_str(), actions.c_str());
        std::printf("  %s\n", Notifications::describeExtras(d.request).c_str());
    }
    return kDone;
}

// Opens a URL in one of two ways. System Settings URLs are handled inside this process, and all
// others go through the simulated Mac's open tool in a child process, after a check that some
// application is registered for the scheme.
int cmdOpenURL(const Args& a) {
    if (a.words.size() != 1) return usage("open-url needs one URL, such as quillmoor://arm");
    const std::string& url = a.words[0];
    const auto scheme = LaunchServices::urlScheme(url);
    if (!scheme) return usage("open-url needs a URL with a scheme, such as quillmoor://arm, not '" + url + "'");
    // This branch has to come before the handler lookup, because System Settings is part of the
    // simulation and is opened by a direct call. A URL that shows nothing counts as a refusal with
    // exit status 1.
    if (*scheme == SystemSettings::urlScheme)
        return report(SystemSettings::openURL(url) == SystemSettings::OpenResult::opened ? Result::done : Result::invalid,
                      "System Settings opened", "System Settings showed nothing");
    // The lookup serves the early refusal and the name in the final message. The tool itself is
    // given only the URL.
    const auto handler = LaunchServices::applicationForURLScheme(*scheme);
    if (!handler) {
        std::fprintf(stderr,
                     "quillmoor-sim: no application on this Mac opens %s: URLs (an application makes its URL schemes known "
                     "when it first runs here)\n",
                     scheme->c_str());
        return kRefused;
    }
    // Through the Mac's own open tool, as a script or a link would.
    const auto tool = Tools::executable(Tools::openPath);
    if (!tool) {
        std::fprintf(stderr, "quillmoor-sim: the simulated Mac has no open tool (%s)\n", Tools::openPath);
        return kRefused;
    }
    // fork copies the unwritten contents of the stdio buffers. Flushing first makes sure that
    // buffered text cannot be written twice, once by each process.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "quillmoor-sim: could not run the open tool\n");
        return kRefused;
    }
    if (child == 0) {
        // The child builds a plain argument list of program and URL and runs it with execv, so no
        // shell is involved and characters such as & or ? in the URL need no quoting. If execv
        // returns, it has failed, and _exit ends the child without running the parent's exit
        // handlers or flushing copied buffers.
        const std::string program = tool->string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child is done, and waitpid then fails with EINTR.
    // Repeating it in that case alone avoids reading a status that was never filled in.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, an error status from the tool and the 127 of a failed execv all
    // count as "not opened". WIFEXITED is tested first because WEXITSTATUS has a meaning only
    // after a normal exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quillmoor-sim: the open tool did not open %s\n", url.c_str());
        return kRefused;
    }
    std::printf("%s handed to %s\n", url.c_str(), handler->bundlePath.filename().c_str());
    return kDone;
}

// Takes a fresh UUID from the Linux kernel, which returns a new one at every read, and converts it
// to the upper-case form. If the source cannot be opened or read, the result is an empty string.
std::string randomUUID() {
    std::FILE* f = std::fopen("/proc/sys/kernel/random/uuid", "r");
    char text[64] = {0};
    if (f) {
        // After a failed fgets the contents of the buffer cannot be relied on, so it is cut to an
        // empty string before it is used.
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    std::string out(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // toupper is undefined for negative values, and char may be signed, hence the detour through
    // unsigned char. Digits and hyphens pass unchanged.
    for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Gives notFound a message about drives and leaves everything else to report, whose own text for
// that result speaks of displays.
int driveResult(Result r, const std::string& drive, const std::string& done, const std::string& unchanged) {
    if (r == Result::notFound) {
        std::fprintf(stderr, "quillmoor-sim: no such drive '%s'\n", drive.c_str());
        return kRefused;
    }
    return report(r, done, unchanged);
}

int cmdDrive(const Args& a) {
    if (a.words.empty()) return usage("drive needs plug, unplug, mount, unmount, eject, busy, idle or unmount-delay");
    const std::string& w = a.words[0];
    if (w == "plug") {
        if (a.words.size() != 2) return usage("drive plug needs the volume's name");
        Volumes::Disk d;
        d.name = a.words[1];
        // The two options contradict each other, so both together are refused instead of letting
        // one win unseen.
        if (flag(a, "--no-uuid") && option(a, "--uuid")) return usage("drive plug takes --uuid or --no-uuid, not both");
        // A drive normally gets a UUID, either the given one or a random one; only --no-uuid
        // leaves the field unset. The random UUID is made even when --uuid is present, because the
        // argument of value_or is evaluated before the call, and is then dropped.
        if (!flag(a, "--no-uuid")) d.uuid = option(a, "--uuid").value_or(randomUUID());
        d.bsdName = option(a, "--bsd").value_or("");
        if (flag(a, "--image")) {
            d.protocol = "Virtual Interface";
            d.model = "Disk Image";
        }
        if (flag(a, "--internal")) d.internal = true;
        if (flag(a, "--not-local")) d.local = false;
        auto bsd = Volumes::plug(d);
        if (!bsd) {
            std::fprintf(stderr, "quillmoor-sim: the drive could not be plugged in (BSD name taken?)\n");
            return kRefused;
        }
        // The drive is looked up again under the BSD name that plug returned, so the message shows
        // where it really was mounted. A drive that is gone or has no mount point is shown as
        // "(nowhere)".
        auto plugged = Volumes::find(*bsd);
        std::printf("%s plugged in, mounted at %s\n", bsd->c_str(),
                    plugged && plugged->mountPoint ? plugged->mountPoint->c_str() : "(nowhere)");
        return kDone;
    }
    if (w == "unmount-delay") {
        if (a.words.size() != 2) return usage("drive unmount-delay needs seconds");
        auto seconds = parseSeconds(a.words[1]);
        // parseSeconds permits far longer times, so the limit of one hour is applied here. Zero is
        // valid and means that answers are not delayed.
        if (!seconds || *seconds > 3600) return usage("drive unmount-delay needs 0 to 3600 seconds, not '" + a.words[1] + "'");
        return report(Volumes::setUnmountAnswerDelay(*seconds), "unmount answers arrive after " + a.words[1] + " s",
                      "unmount answers already arrive after " + a.words[1] + " s");
    }
    if (w == "busy" || w == "idle") {
        if (a.words.size() != 2) return usage("drive " + w + " needs a drive");
        return driveResult(Volumes::setBusy(a.words[1], w == "busy"), a.words[1], a.words[1] + " is " + w, a.words[1] + " is already " + w);
    }
    // The verb is checked before the number of words, so "drive foo" is answered with the unknown
    // verb and not with a complaint about a missing drive.
    if (w != "unplug" && w != "mount" && w != "unmount" && w != "eject") return usage("unknown drive command '" + w + "'");
    if (a.words.size() != 2) return usage("drive " + w + " needs a drive");
    const std::string& target = a.words[1];
    if (w == "unplug") return driveResult(Volumes::unplug(target), target, target + " unplugged", "");
    if (w == "mount") return driveResult(Volumes::mount(target), target, target + " mounted", target + " is already mounted");
    if (w == "unmount" || w == "eject") {
        // Unmount and eject share one call and differ in its second argument. An invalid result is
        // explained as a busy drive, which "drive busy" brings about and "drive idle" ends.
        Result r = Volumes::unmount(target, w == "eject");
        if (r == Result::invalid) {
            std::fprintf(stderr, "quillmoor-sim: %s is busy and was not unmounted\n", target.c_str());
            return kRefused;
        }
        return driveResult(r, target, target + (w == "eject" ? " ejected" : " unmounted"), target + " is not mounted");
    }
    return usage("unknown drive command '" + w + "'");
}

int cmdBackup(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "start" && a.words[0] != "stop")) return usage("backup needs start or stop");
    const bool start = a.words[0] == "start";
    return report(Tools::setBackupRunning(start), start ? "Time Machine is backing up" : "Time Machine backup ended",
                  start ? "Time Machine is already backing up" : "Time Machine is not backing up");
}

// Builds a fault for the tmutil tool, or clears it with "ok". The fault replaces the tool's
// behaviour for a number of runs; a negative count, which is what remains without --times, is
// described as every run.
int cmdTmutil(const Args& a) {
    if (a.words.size() != 1) return usage("tmutil needs hang, missing, garbage or ok");
    const std::string& w = a.words[0];
    if (w == "ok") return report(Tools::clearFault("tmutil"), "tmutil works again", "tmutil was working");
    Tools::Fault fault;
    if (auto text = option(a, "--times")) {
        auto n = parseInteger(*text, 1, 1000000);
        if (!n) return usage("--times needs a count from 1");
        fault.times = int(*n);
    }
    if (w == "hang") fault.hang = true;
    else if (w == "missing") {
        // A missing tool is a lasting condition, unlike a run that goes wrong, so a count is
        // refused here although the parser accepts the option for the whole command.
        if (option(a, "--times")) return usage("tmutil missing lasts until 'tmutil ok'; it takes no --times");
        fault.missing = true;
    } else if (w == "garbage") fault.stdoutText = "Backup session status:\n{\n    Running=\"maybe\"; Stopping = 0;\n";
    else return usage("tmutil needs hang, missing, garbage or ok, not '" + w + "'");
    const std::string runs = fault.times < 0 ? "every run" : "the next " + std::to_string(fault.times) + " run(s)";
    const std::string done = w == "hang" ? "tmutil hangs, " + runs : w == "missing" ? "tmutil is not installed" : "tmutil prints no running state, " + runs;
    return report(Tools::setFault("tmutil", fault), done, "");
}

int cmdApp(const Args& a) {
    if (a.words.empty()) return usage("app needs install, uninstall, launch, quit or activate");
    const std::string& w = a.words[0];
    if (w == "install") {
        if (a.words.size() != 3) return usage("app install needs a bundle identifier and a name");
        // Without --path the location follows from the name: an application called Notes lands at
        // /Applications/Notes.app.
        const std::string path = option(a, "--path").value_or("/Applications/" + a.words[2] + ".app");
        return report(Workspace::install({a.words[1], a.words[2], path}), a.words[2] + " installed at " + path, "");
    }
    if (w == "uninstall") {
        if (a.words.size() != 2) return usage("app uninstall needs a bundle identifier");
        Result r = Workspace::uninstall(a.words[1]);
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: no installed application %s\n", a.words[1].c_str());
            return kRefused;
        }
        return report(r, a.words[1] + " uninstalled", "");
    }
    // The request is filled in layers, and their order matters. The name and the activation come
    // first, then the identifier and path of an installed application with that name, and last the
    // options, which override what was found. An application that is not installed can still be
    // launched, just without those defaults.
    if (w == "launch") {
        if (a.words.size() != 2) return usage("app launch needs the application's name");
        if (flag(a, "--no-bundle-id") && option(a, "--bundle-id")) return usage("app launch takes --bundle-id or --no-bundle-id, not both");
        Workspace::LaunchRequest request;
        request.name = a.words[1];
        request.activate = !flag(a, "--background");
        for (const auto& installed : Workspace::installedApplications()) {
            // The loop goes on after a match, so if several installed applications share the name,
            // the last one supplies both the identifier and the path.
            if (installed.name != a.words[1]) continue;
            request.bundleIdentifier = installed.bundleIdentifier;
            request.path = installed.path;
        }
        if (auto id = option(a, "--bundle-id")) request.bundleIdentifier = *id;
        // This has to follow the lookup, since its purpose is to remove an identifier that an
        // installed application of the same name has just supplied.
        if (flag(a, "--no-bundle-id")) request.bundleIdentifier.reset();
        // An empty identifier is not the same as none: "none" is an unset optional and is asked
        // for with --no-bundle-id, so an empty string is treated as a mistake.
        if (request.bundleIdentifier && request.bundleIdentifier->empty()) return usage("--bundle-id needs a bundle identifier");
        if (auto path = option(a, "--path")) request.path = *path;
        if (auto policy = option(a, "--policy")) {
            const auto named = Workspace::activationPolicyNamed(*policy);
            if (!named) return usage("--policy needs regular, accessory or prohibited, not '" + *policy + "'");
            request.activationPolicy = *named;
        }
        if (auto given = option(a, "--pid")) {
            const auto number = parseInteger(*given, 2, INT32_MAX);
            // Signal 0 sends nothing and only tests whether the process exists and may be
            // signalled by this user. The lower limit of 2 leaves out 1, the init process, and
            // also 0 and negative numbers, which kill would take as process groups.
            if (!number || ::kill(static_cast<pid_t>(*number), 0) != 0)
                return usage("--pid needs the pid of a running process, not '" + *given + "'");
            request.pid = static_cast<int32_t>(*number);
        }
        auto pid = Workspace::launch(request);
        if (!pid) return report(Result::failed, "", "");
        std::printf("%s launched, pid %d\n", request.name.c_str(), *pid);
        return kDone;
    }
    if (w == "quit" || w == "activate") {
        if (a.words.size() != 2) return usage("app " + w + " needs a pid, bundle identifier or name");
        Result r = w == "quit" ? Workspace::quit(a.words[1]) : Workspace::activate(a.words[1]);
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: no running application '%s'\n", a.words[1].c_str());
            return kRefused;
        }
        return report(r, a.words[1] + (w == "quit" ? " quit" : " is frontmost"), a.words[1] + " is already frontmost");
    }
    return usage("unknown app command '" + w + "'");
}

// The counterpart of driveResult for sound devices: it names the missing device itself, and every
// other result goes on to report.
int audioResult(Result r, const std::string& uid, const std::string& done, const std::string& unchanged) {
    if (r == Result::notFound) {
        std::fprintf(stderr, "quillmoor-sim: no sound device '%s'\n", uid.c_str());
        return kRefused;
    }
    return report(r, done, unchanged);
}

// The number of words is part of every condition, so each index used in a branch exists. Whatever
// matches no form, including a known verb with too few words, ends at the last usage line.
int cmdAudio(const Args& a) {
    const auto& w = a.words;
    if (w.empty()) return usage("audio needs device, default, volume, mute, unmute, source, play, stop, fail or heal");
    // The device is put together from the options before it is added, so it appears complete or
    // not at all. Unless told otherwise it is a USB device named after its UID, with one output
    // stream and a volume of 0.5 that can be set.
    if (w[0] == "device" && w.size() == 3 && w[1] == "add") {
        AudioSim::Device d;
        d.uid = w[2];
        d.name = option(a, "--name").value_or(w[2]);
        d.transport = option(a, "--transport").value_or("usb ");
        if (d.transport != "bltn" && d.transport != "usb " && d.transport != "usb" && d.transport != "blue")
            return usage("--transport needs bltn, usb or blue");
        // Transport types are four-character codes, so the short form "usb" needs a trailing
        // space. Both spellings pass the check above and are stored as one.
        if (d.transport == "usb") d.transport = "usb ";
        d.outputStreams = flag(a, "--no-output") ? 0 : 1;
        // Volume controls are stored by element. A normal device has one on element 0; with
        // --channels there are only elements 1 and 2, and these are also named as the preferred
        // stereo pair. --no-volume skips all of it, so --channels and --fixed-volume then have no
        // effect.
        if (!flag(a, "--no-volume")) {
            if (flag(a, "--channels")) {
                d.volumes[1] = {0.5f, !flag(a, "--fixed-volume")};
                d.volumes[2] = {0.5f, !flag(a, "--fixed-volume")};
                d.preferredStereo = std::array<uint32_t, 2>{1, 2};
            } else {
                d.volumes[0] = {0.5f, !flag(a, "--fixed-volume")};
            }
        }
        if (flag(a, "--no-mute")) d.mute.reset();
        // --headphones sets the headphone source for any transport. Without it only a built-in
        // device gets a data source, the speakers, and USB and Bluetooth devices are left with the
        // default of the structure.
        if (flag(a, "--headphones")) d.dataSource = "hdpn";
        else if (d.transport == "bltn") d.dataSource = "ispk";
        auto id = AudioSim::addDevice(d, flag(a, "--default"));
        if (!id) {
            std::fprintf(stderr, "quillmoor-sim: a device with the UID %s is already there\n", d.uid.c_str());
            return kRefused;
        }
        std::printf("sound device %s added as %u\n", d.uid.c_str(), *id);
        return kDone;
    }
    if (w[0] == "device" && w.size() == 3 && w[1] == "remove") return audioResult(AudioSim::removeDevice(w[2]), w[2], w[2] + " removed", "");
    if (w[0] == "default" && w.size() == 2) {
        // The word "none" becomes an empty UID, which is how having no default output is passed
        // on. The messages keep the word the user typed.
        const std::string uid = w[1] == "none" ? "" : w[1];
        return audioResult(AudioSim::setDefaultOutput(uid), w[1], "default output " + w[1], "the default output is already " + w[1]);
    }
    if (w[0] == "volume" && w.size() == 3) {
        char* end = nullptr;
        const double v = std::strtod(w[2].c_str(), &end);
        // The range test is negated as a whole so that NaN, for which both comparisons are false,
        // is refused as well.
        if (*end || !(v >= 0 && v <= 1)) return usage("audio volume needs a scalar from 0 to 1");
        // Element 0 is used when --element is missing, which is where "audio device add" puts the
        // volume of an ordinary device. For one made with --channels, element 1 or 2 has to be
        // named, or the volume is refused.
        auto element = parseInteger(option(a, "--element").value_or("0"), 0, 64);
        if (!element) return usage("--element needs an element number");
        Result r = AudioSim::setVolume(w[1], uint32_t(*element), float(v));
        if (r == Result::invalid) return report(r, "", "the device has no volume on that element");
        return audioResult(r, w[1], w[1] + " volume " + w[2], "");
    }
    if ((w[0] == "mute" || w[0] == "unmute") && w.size() == 2) {
        Result r = AudioSim::setMute(w[1], w[0] == "mute");
        if (r == Result::invalid) return report(r, "", "the device has no mute control");
        // The past tense is made by adding a "d" to the command word: "mute" gives "muted" and
        // "unmute" gives "unmuted".
        return audioResult(r, w[1], w[1] + " " + w[0] + "d", w[1] + " is already " + w[0] + "d");
    }
    if (w[0] == "source" && w.size() == 3) {
        // Left unset for "none", which removes the data source; the two known words are translated
        // to their codes, and any other word is refused.
        std::optional<std::string> source;
        if (w[2] == "speakers") source = "ispk";
        else if (w[2] == "headphones") source = "hdpn";
        else if (w[2] != "none") return usage("audio source needs speakers, headphones or none");
        return audioResult(AudioSim::setDataSource(w[1], source), w[1], w[1] + " plays on " + w[2], "");
    }
    if ((w[0] == "play" || w[0] == "stop") && w.size() == 2)
        return audioResult(AudioSim::setRunning(w[1], w[0] == "play"), w[1], w[1] + (w[0] == "play" ? " plays" : " stopped"), "no change");
    // fail and heal are the same call with the last argument reversed, and reading and writing are
    // switched separately, so a property can be readable while writes to it fail.
    if ((w[0] == "fail" || w[0] == "heal") && w.size() == 4 && (w[2] == "read" || w[2] == "write")) {
        std::string property = w[3];
        if (property.size() < 3) return usage("audio " + w[0] + " needs a property such as volm or mute");
        return audioResult(AudioSim::setFailing(w[1], w[2] == "write", property, w[0] == "fail"), w[1],
                           w[1] + " " + w[2] + " " + property + (w[0] == "fail" ? " fails" : " works"), "no change");
    }
    return usage("unknown audio command");
}

int cmdSounds(const Args& a) {
    if (!a.words.empty()) return usage("sounds takes no words");
    if (flag(a, "--clear")) return report(SoundSim::clearHistory(), "sounds forgotten", "");
    const auto played = SoundSim::history();
    if (played.empty()) std::printf("nothing played\n");
    for (const auto& p : played)
        std::printf("%s at volume %.2f on %s, %.2f s%s\n", p.name.c_str(), double(p.volume),
                    p.device.empty() ? "no output" : p.device.c_str(), p.duration, p.stopped ? ", stopped" : "");
    return kDone;
}

// With no words it lists the library and the recorded runs. Otherwise it changes either the tool
// as a whole (missing, present, clear-runs), its "list" subcommand, or a single named shortcut.
// These forms are tried in that order, since the last one demands exactly two words.
int cmdShortcuts(const Args& a) {
    const auto& w = a.words;
    if (w.empty()) {
        const auto library = Tools::shortcutLibrary();
        if (library.toolMissing) std::printf("the shortcuts tool is missing\n");
        // A shortcut that hangs is shown as hanging even if it also has an exit status, because
        // the hang is tested first. The temporary string behind c_str lives until printf returns.
        for (const auto& s : library.shortcuts)
            std::printf("%s%s\n", s.name.c_str(), s.hangs ? "  (hangs)" : s.exitStatus ? ("  (exits " + std::to_string(s.exitStatus) + ")").c_str() : "");
        if (library.shortcuts.empty()) std::printf("no shortcuts\n");
        for (const auto& r : library.runs) std::printf("ran: %s (pid %d)\n", r.name.c_str(), r.pid);
        return kDone;
    }
    const bool list = flag(a, "--list");
    std::optional<int> exitStatus;
    if (auto e = option(a, "--exit")) {
        char* end = nullptr;
        const long v = std::strtol(e->c_str(), &end, 10);
        // Exit statuses fit in one byte, hence 0 to 255. The number is read in base 10, so a
        // leading zero does not change its meaning, and the value is checked even for subcommands
        // that do not use it.
        if (e->empty() || *end || v < 0 || v > 255) return usage("--exit needs a status from 0 to 255");
        exitStatus = int(v);
    }
    // The tool's generic fault, as for tmutil and netstat.
    if (w[0] == "missing" && w.size() == 1) return report(Tools::setFault("shortcuts", {.missing = true}), "the shortcuts tool is gone", "");
    if (w[0] == "present" && w.size() == 1) {
        // The tool's state is looked up first so that bringing back a tool that was never gone is
        // answered as unchanged, with its own text.
        if (!Tools::shortcutLibrary().toolMissing) return report(Result::unchanged, "", "the shortcuts tool is there already");
        return report(Tools::clearFault("shortcuts"), "the shortcuts tool is back", "");
    }
    if (w[0] == "clear-runs" && w.size() == 1) return report(Tools::clearShortcutRuns(), "runs forgotten", "");
    if ((w[0] == "hang" || w[0] == "fail" || w[0] == "heal") && list && w.size() == 1) {
        const bool hangs = w[0] == "hang";
        // An unset status means that listing works. So "fail --list" gives 1 unless --exit names
        // another status, while "hang" and "heal" pass no status and are told apart by the first
        // argument.
        const std::optional<int> status = w[0] == "fail" ? std::optional<int>(exitStatus.value_or(1)) : std::nullopt;
        return report(Tools::setShortcutsListBehaviour(hangs, status), "shortcuts list " + std::string(hangs ? "hangs" : status ? "fails" : "works"), "");
    }
    if (w.size() != 2) return usage("shortcuts needs add, remove, hang, fail or heal with one NAME (quote a name with spaces)");
    const std::string& name = w[1];
    if (w[0] == "add") {
        Result r = Tools::addShortcut({name, false, 0});
        if (r == Result::invalid) return usage("a shortcut needs a name");
        return report(r, "added " + name, "");
    }
    // Each branch below sets both the result and its message, joined by the comma operator so that
    // they stay one statement in the chain; the last branch returns. The starting value is
    // therefore always replaced before it is read.
    Result r = Result::invalid;
    std::string done;
    if (w[0] == "remove") r = Tools::removeShortcut(name), done = "removed " + name;
    else if (w[0] == "hang") r = Tools::setShortcutBehaviour(name, true, 0), done = name + " hangs";
    else if (w[0] == "fail") r = Tools::setShortcutBehaviour(name, false, exitStatus.value_or(1)), done = name + " fails";
    else if (w[0] == "heal") r = Tools::setShortcutBehaviour(name, false, 0), done = name + " works";
    else return usage("unknown shortcuts command '" + w[0] + "'");
    // For these calls invalid is explained as an unknown name, whereas for "add" above it is a
    // name that cannot be used. That is why "add" is handled separately and does not share this
    // line.
    if (r == Result::invalid) return report(Result::invalid, "", "no shortcut named " + name);
    return report(r, done, "");
}

int cmdSleepRequest(const Args& a) {
    if (a.words.size() != 1) return usage("sleep-request needs accept, block or refuse");
    auto mode = SleepRequestSim::modeNamed(a.words[0]);
    if (!mode) return usage("sleep-request needs accept, block or refuse");
    SleepRequestSim::Setting s;
    s.mode = *mode;
    if (auto code = option(a, "--code")) {
        // A code describes how a request is refused, so it is turned away together with accept or
        // block, where it would have no effect.
        if (*mode != SleepRequestSim::Mode::refuse) return usage("--code goes with refuse");
        auto c = parseCode(*code);
        if (!c) return usage("--code needs a number or a name such as kIOReturnNotPermitted");
        s.code = *c;
    }
    return report(SleepRequestSim::set(s), "sleep requests: " + a.words[0], "sleep requests already " + a.words[0]);
}

int cmdActivity(const Args& a) {
    const auto& w = a.words;
    if (!w.empty() && (w[0] == "busy" || w[0] == "quiet") && w.size() <= 2) {
        // Without a second word all the counters are meant. The list of valid names belongs to
        // setBusy, whose invalid is treated as a typing mistake and gives exit status 2.
        const std::string what = w.size() == 2 ? w[1] : "all";
        Result r = ActivitySim::setBusy(what, w[0] == "busy");
        if (r == Result::invalid) return usage("activity " + w[0] + " takes network, disk, cpu or all");
        return report(r, what + " " + w[0], what + " already " + w[0]);
    }
    if (w.size() == 2 && w[0] == "interface") {
        ActivitySim::Interface i;
        i.name = w[1];
        // An interface that exists already is the starting point, so counters not named on the
        // command line keep their values. With in at 500 and out at 900, "--in 1000" leaves out at
        // 900. A new name starts from the structure's defaults.
        for (const auto& existing : ActivitySim::snapshot().interfaces)
            if (existing.name == w[1]) i = existing;
        if (auto v = option(a, "--in")) {
            // The counters are 32 bits wide, so the largest value is 4294967295. A test can set
            // one close to that and watch how a reader copes when it wraps.
            auto n = parseInteger(*v, 0, UINT32_MAX);
            if (!n) return usage("--in needs a 32-bit byte count");
            i.in = uint32_t(*n);
        }
        if (auto v = option(a, "--out")) {
            auto n = parseInteger(*v, 0, UINT32_MAX);
            if (!n) return usage("--out needs a 32-bit byte count");
            i.out = uint32_t(*n);
        }
        // Unlike the counters, these two are set from the flags at every call and not kept. An
        // interface that was put down comes up again when the next call leaves out --down.
        i.up = !flag(a, "--down");
        i.loopback = flag(a, "--loopback");
        return report(ActivitySim::setInterface(i), "interface " + i.name + " set", "");
    }
    if (w.size() == 2 && w[0] == "interface-remove") {
        Result r = ActivitySim::removeInterface(w[1]);
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: no interface '%s'\n", w[1].c_str());
            return kRefused;
        }
        return report(r, "interface " + w[1] + " removed", "");
    }
    return usage("activity needs busy, quiet, interface or interface-remove");
}

int cmdReboot(const Args& a) {
    if (!a.words.empty()) return usage("reboot takes no arguments");
    return report(Launchd::restart(), "the Mac restarted", "");
}

int cmdOS(const Args& a) {
    if (a.words.size() != 1) return usage("os needs a version such as 26.0.0");
    // The form of a version is judged by setOSVersion. Its invalid becomes a usage error with the
    // rejected text, because it points to a mistyped argument and not to a machine that refuses.
    Result r = Control::setOSVersion(a.words[0]);
    if (r == Result::invalid) return usage("os needs a version such as 26.0.0, not '" + a.words[0] + "'");
    return report(r, "macOS " + a.words[0], "macOS is already " + a.words[0]);
}

// Lists, clears or injects failures. The words "list" and "clear" are taken before the name of a
// failure point is looked up, so neither could serve as the name of one.
int cmdFail(const Args& a) {
    if (a.words.empty()) return usage("fail needs a failure point, list or clear");
    const std::string& w = a.words[0];
    if (w == "list") {
        // Defaults are shown by name where they are return codes. The exception displays.list
        // shows a plain number, and the second group prints its defaults as decimal numbers.
        for (auto& p : Control::failurePoints())
            std::printf("%-26s %s (default %s)\n", p.name, p.what,
                        std::string(p.name) == "displays.list" ? "1000" : IOKit::ioReturnName(p.defaultCode).c_str());
        for (auto& p : Control::standInFailurePoints())
            std::printf("%-26s %s (default %d)\n", p.name, p.what, p.defaultCode);
        return kDone;
    }
    if (w == "clear") {
        if (a.words.size() > 2) return usage("fail clear takes at most one failure point");
        if (a.words.size() == 1) return report(Control::clearFailures(), "no failures injected any more", "no failures were injected");
        // The name is checked before clearing, so a misspelt point is reported as unknown instead
        // of as one "not failing".
        if (!Control::findFailurePoint(a.words[1])) return usage("unknown failure point '" + a.words[1] + "' (see 'fail list')");
        return report(Control::clearFailure(a.words[1]), a.words[1] + " works again", a.words[1] + " was not failing");
    }
    if (a.words.size() != 1) return usage("fail takes one failure point");
    if (!Control::findFailurePoint(w)) return usage("unknown failure point '" + w + "' (see 'fail list')");
    // Left unset without --code, which is different from a code of 0: the injection is then given
    // no code, and "fail list" shows the default that each point has.
    std::optional<int32_t> code;
    if (auto text = option(a, "--code")) {
        code = parseCode(*text);
        if (!code) return usage("--code needs a number or a name such as kIOReturnNotPrivileged");
    }
    // As with the sensor faults, -1 means every call until it is cleared, and a count typed by the
    // user starts at 1.
    int times = -1;
    if (auto text = option(a, "--times")) {
        auto n = parseInteger(*text, 1, 1000000);
        if (!n) return usage("--times needs a count from 1");
        times = int(*n);
    }
    return report(Control::injectFailure(w, code, times), w + " fails" + (times < 0 ? " every call" : " the next " + std::to_string(times) + " call(s)"), "");
}

int cmdClock(const Args& a) {
    if (a.words.size() != 2) return usage("clock needs jump SECONDS or set TIME");
    if (a.words[0] == "jump") {
        char* end = nullptr;
        const double seconds = std::strtod(a.words[1].c_str(), &end);
        // Negative values are valid here, because a clock can be set back, so parseSeconds cannot
        // be used. The test is again written so that NaN fails it, and the limits keep infinity
        // out.
        if (a.words[1].empty() || *end || !(seconds > -1e10 && seconds < 1e10)) return usage("clock jump needs seconds, e.g. 3600 or -90");
        return report(Foundation::jumpSystemClock(seconds) ? Result::done : Result::failed, "clock moved by " + a.words[1] + " s", "");
    }
    if (a.words[0] == "set") {
        tm t{};
        // Receives the character after the seconds. Reading it as a seventh field is what lets the
        // check below insist on "Z", so that a local time without a zone is not taken for UTC.
        char zulu = 0;
        if (std::sscanf(a.words[1].c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                        &t.tm_sec, &zulu) != 7 || zulu != 'Z')
            return usage("clock set needs a UTC time such as 2026-03-08T09:59:00Z");
        // struct tm counts years from 1900 and months from 0, while the text has them as written
        // by people: 2026 becomes 126, and March, typed as 03, becomes 2.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        // timegm reads the fields as UTC. mktime would apply the time zone of the computer running
        // the simulation and shift the result by its offset.
        const time_t unix = timegm(&t);
        return report(Foundation::setSystemClock(Time::Date::fromUnix(double(unix))) ? Result::done : Result::failed,
                      "clock set to " + a.words[1], "");
    }
    return usage("clock needs jump or set");
}

int cmdTimeZone(const Args& a) {
    if (a.words.size() != 1) return usage("timezone needs a zone such as Europe/Berlin");
    if (!Foundation::setSystemTimeZone(a.words[0])) return usage("unknown time zone '" + a.words[0] + "'");
    std::printf("time zone %s\n", a.words[0].c_str());
    return kDone;
}

int cmdLocale(const Args& a) {
    if (a.words.size() != 1) return usage("locale needs an identifier such as en_GB");
    if (!Foundation::setSystemLocale(a.words[0])) return usage("unknown locale '" + a.words[0] + "'");
    std::printf("locale %s\n", a.words[0].c_str());
    return kDone;
}

// The calls of this module return a plain yes or no, which the small function done turns into a
// result for report. A "no" is therefore always shown as unusable state, never as a refusal.
int cmdWiFi(const Args& a) {
    if (a.words.empty()) return usage("wifi needs on, off, join, leave, interface or profiles");
    const std::string& w = a.words[0];
    auto done = [](bool ok, const std::string& text) { return report(ok ? Result::done : Result::failed, text, ""); };
    if ((w == "on" || w == "off" || w == "leave") && a.words.size() == 1) {
        // Leaving is joining no network, so both go through one call, with an empty optional here
        // and the name in the branch for "join".
        if (w == "leave") return done(CoreWLAN::join(std::nullopt), "left the network");
        return done(CoreWLAN::setPower(w == "on"), "wi-fi " + w);
    }
    if (w == "join" && a.words.size() == 2) return done(CoreWLAN::join(a.words[1]), "joined " + a.words[1]);
    if (w == "interface" && a.words.size() == 2 && (a.words[1] == "present" || a.words[1] == "absent"))
        return done(CoreWLAN::setInterfacePresent(a.words[1] == "present"), "wi-fi interface " + a.words[1]);
    if (w == "profiles") {
        // The order of the words is kept, as it is the order of the known networks. A "-" stands
        // for a profile without a name, and "wifi profiles" alone stores an empty list, which
        // forgets them all.
        std::vector<std::optional<std::string>> profiles;
        for (size_t i = 1; i < a.words.size(); ++i)
            profiles.push_back(a.words[i] == "-" ? std::nullopt : std::optional<std::string>(a.words[i]));
        return done(CoreWLAN::setKnownNetworks(profiles), std::to_string(profiles.size()) + " known network(s)");
    }
    return usage("wifi needs on, off, join SSID, leave, interface present|absent or profiles [SSID ...]");
}

int cmdLocation(const Args& a) {
    // Both a wrong number of words and a number outside 0 to 4 leave this empty, so one check
    // covers them. The number is passed on as the authorization status itself.
    const auto status = a.words.size() == 1 ? parseInteger(a.words[0], 0, 4) : std::nullopt;
    if (!status) return usage("location needs 0, 1, 2, 3 or 4");
    return report(CoreLocation::setAuthorizationStatus(int(*status)) ? Result::done : Result::failed,
                  "location services " + a.words[0], "");
}

int cmdTouchID(const Args& a) {
    if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return usage("touch-id needs on or off");
    return report(Tools::setTouchIDUnlock(a.words[0] == "on"), "Touch ID unlock " + a.words[0], "");
}

// Opens and closes remote sessions and sets faults of the netstat tool that would show them. A
// session has two separable traces, a connection and a login record, and the flags can drop either
// one.
int cmdRemote(const Args& a) {
    using namespace RemoteSessionsSim;
    if (a.words.empty()) return usage("remote needs open, close or netstat");
    const std::string& w = a.words[0];
    if (w == "open") {
        if (a.words.size() != 2 || (a.words[1] != "ssh" && a.words[1] != "screen-sharing"))
            return usage("remote open needs ssh or screen-sharing");
        OpenOptions o;
        o.kind = a.words[1] == "ssh" ? Kind::ssh : Kind::screenSharing;
        if (auto from = option(a, "--from")) o.from = *from;
        o.login = !flag(a, "--no-login");
        o.socket = !flag(a, "--no-connection");
        o.stale = flag(a, "--stale");
        const auto opened = RemoteSessionsSim::open(o);
        // invalid covers a bad HOST and also a session with neither trace, as with both --no-login
        // and --no-connection. It is the arguments that are wrong in either case, so it ends as
        // bad usage.
        if (opened.result == Result::invalid) return usage("remote open needs a HOST without spaces and a connection or a login record");
        // The session is tested before it is used: any other failure comes without one, and the
        // result alone is then reported.
        if (!opened.session) return report(opened.result, "", "");
        const auto& s = *opened.session;
        std::string text = kindText(s.kind) + " session " + std::to_string(s.id) + " open from " + s.from;
        if (s.login) text += " (login record, pid " + std::to_string(s.pid) + ")";
        return report(Result::done, text, "");
    }
    if (w == "close") {
        if (a.words.size() != 2) return usage("remote close needs a session id or all");
        if (a.words[1] == "all") return report(closeAll(), "every remote session closed", "no remote session was open");
        const auto id = parseInteger(a.words[1], 1, INT32_MAX);
        if (!id) return usage("remote close needs a session id or all");
        // The namespace is written out to keep this apart from the POSIX close declared in
        // unistd.h, which also takes an int and would close a file descriptor.
        const Result r = RemoteSessionsSim::close(int(*id));
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: no remote session %s\n", a.words[1].c_str());
            return kRefused;
        }
        return report(r, "remote session " + a.words[1] + " closed", "");
    }
    if (w == "netstat") {
        if (a.words.size() < 2) return usage("remote netstat needs hang, missing, works, exit STATUS or text FILE");
        const std::string& how = a.words[1];
        if (how == "works" && a.words.size() == 2) return report(Tools::clearFault("netstat"), "netstat works", "netstat already works");
        // Filled by exactly one of the branches below, after the count that all of them share.
        // "works" has already returned by then, so a count given with it is not looked at.
        Tools::Fault fault;
        if (auto text = option(a, "--times")) {
            auto n = parseInteger(*text, 1, 1000000);
            if (!n) return usage("--times needs a count from 1");
            fault.times = int(*n);
        }
        if (how == "hang" && a.words.size() == 2) fault.hang = true;
        else if (how == "missing" && a.words.size() == 2) fault.missing = true;
        else if (how == "exit" && a.words.size() == 3) {
            // Status 0 is left out because it means success and so would not be a fault; "remote
            // netstat works" is the way back.
            auto status = parseInteger(a.words[2], 1, 255);
            if (!status) return usage("remote netstat exit needs a status from 1 to 255");
            fault.exitStatus = int(*status);
        } else if (how == "text" && a.words.size() == 3) {
            std::string problem;
            // The file is read now and its text is kept in the fault, so later changes to the
            // file, or its removal, do not affect what netstat prints. That is also why its size
            // and encoding are checked.
            auto text = readTextFile(a.words[2], problem);
            if (!text) return usage(problem);
            fault.stdoutText = *text;
        } else {
            return usage("remote netstat needs hang, missing, works, exit STATUS or text FILE");
        }
        return report(Tools::setFault("netstat", fault), "netstat " + how + (fault.times < 0 ? "" : " for " + std::to_string(fault.times) + " run(s)"), "");
    }
    return usage("remote needs open, close or netstat");
}

// All the settings here answer with a plain yes or no, and a "no" is reported as state that cannot
// be used. The forms differ in their number of words, and what fits none of them gets the usage
// line.
int cmdBluetooth(const Args& a) {
    if (a.words.size() == 1 && (a.words[0] == "on" || a.words[0] == "off"))
        return report(IOBluetooth::setPower(a.words[0] == "on") ? Result::done : Result::failed, "bluetooth " + a.words[0], "");
    if (a.words.size() == 1 && (a.words[0] == "available" || a.words[0] == "unavailable"))
        return report(IOBluetooth::setAvailable(a.words[0] == "available") ? Result::done : Result::failed, "bluetooth " + a.words[0], "");
    if (a.words.size() == 2 && a.words[0] == "delay") {
        const auto seconds = parseSeconds(a.words[1]);
        if (!seconds || *seconds > 30) return usage("bluetooth delay needs 0 to 30 seconds");
        return report(IOBluetooth::setChangeDelay(*seconds) ? Result::done : Result::failed, "bluetooth changes show after " + a.words[1] + " s", "");
    }
    if (a.words.size() == 2 && a.words[0] == "access") {
        const auto value = parseInteger(a.words[1], 0, 3);
        if (!value) return usage("bluetooth access needs 0, 1, 2 or 3");
        return report(CoreBluetooth::setAuthorization(int(*value)) ? Result::done : Result::failed, "bluetooth access " + a.words[1], "");
    }
    return usage("bluetooth needs on, off, available, unavailable, delay SECONDS or access 0-3");
}

int cmdPrompt(const Args& a) {
    if (a.words.empty()) {
        // Both prompts are asked about before anything is printed, since the two can wait at the
        // same time and the last line needs to know that neither does.
        const bool location = CoreLocation::promptShowing();
        const bool bluetooth = CoreBluetooth::promptShowing();
        if (location) std::printf("location: \"Allow Quillmoor to use your location?\" waiting\n");
        if (bluetooth) std::printf("bluetooth: \"Quillmoor would like to use Bluetooth\" waiting\n");
        if (!location && !bluetooth) std::printf("no prompt waiting\n");
        return kDone;
    }
    if (a.words.size() != 2 || (a.words[0] != "location" && a.words[0] != "bluetooth") ||
        (a.words[1] != "allow" && a.words[1] != "deny"))
        return usage("prompt needs location or bluetooth, then allow or deny");
    const bool isLocation = a.words[0] == "location";
    // Only a prompt that is really showing can be answered. To change the permission without one,
    // there are "location" and "bluetooth access".
    if (!(isLocation ? CoreLocation::promptShowing() : CoreBluetooth::promptShowing())) {
        std::fprintf(stderr, "quillmoor-sim: no %s prompt is waiting\n", a.words[0].c_str());
        return kRefused;
    }
    // One pair of numbers serves both permissions, because in both scales 2 is denied and 3 is the
    // full permission. Status 4 of the location scale cannot be reached by answering here.
    const int value = a.words[1] == "allow" ? 3 : 2;
    const bool ok = isLocation ? CoreLocation::setAuthorizationStatus(value) : CoreBluetooth::setAuthorization(value);
    return report(ok ? Result::done : Result::failed, a.words[0] + " prompt answered: " + a.words[1], "");
}

int cmdSettings(const Args& a) {
    const auto& w = a.words;
    if (w.empty()) return usage("settings needs open, login-items, move, front, close, drop, accessibility or viewer");
    const std::string& what = w[0];
    // Shared by the two subcommands that open a page. Anything but opened becomes invalid, for
    // which report prints the second text as the reason and returns 1.
    auto opened = [](SystemSettings::OpenResult r) {
        return report(r == SystemSettings::OpenResult::opened ? Result::done : Result::invalid, "System Settings opened",
                      "System Settings showed nothing");
    };
    if (what == "open" && w.size() <= 2) {
        std::string url = w.size() == 2 ? w[1] : std::string(SystemSettings::urlScheme) + ":";
        // Text that does not parse as a settings URL is taken as a pane name and gets the scheme
        // put in front, so a pane, or a pane with ?ANCHOR, can be typed without it. With no
        // argument the URL is the bare scheme and a colon.
        if (!SystemSettings::parseURL(url)) url = std::string(SystemSettings::urlScheme) + ":" + url;
        return opened(SystemSettings::openURL(url));
    }
    if (what == "login-items" && w.size() == 1) return opened(SystemSettings::openLoginItems());
    if (what == "move" && (w.size() == 3 || w.size() == 5)) {
        // Positions may be negative, as a window can stand left of or above the origin, so the
        // non-negative parsers do not fit. v != v is true only for NaN, which is refused.
        auto number = [](const std::string& t) -> std::optional<double> {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (t.empty() || *end || v != v) return std::nullopt;
            return v;
        };
        std::vector<std::optional<double>> v;
        // All words after "move" are converted first and checked together, so the window is not
        // touched unless every number is good. The count of 3 or 5 words ensures that width and
        // height come as a pair.
        for (size_t i = 1; i < w.size(); ++i) v.push_back(number(w[i]));
        for (auto& x : v)
            if (!x) return usage("settings move needs numbers: X Y [WIDTH HEIGHT]");
        const Result r = w.size() == 5 ? SystemSettings::move(*v[0], *v[1], *v[2], *v[3]) : SystemSettings::move(*v[0], *v[1]);
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: System Settings is not open\n");
            return kRefused;
        }
        return report(r, "System Settings moved", "the window needs a width and height above 0");
    }
    // Both act on an open window and share the message for when there is none. The unchanged text
    // matters to "front", where the window may already be the frontmost.
    if ((what == "front" || what == "close") && w.size() == 1) {
        const Result r = what == "front" ? SystemSettings::bringToFront() : SystemSettings::close();
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: System Settings is not open\n");
            return kRefused;
        }
        return report(r, what == "front" ? "System Settings in front" : "System Settings closed", "System Settings already in front");
    }
    if (what == "drop" && w.size() == 2) {
        return report(SystemSettings::drop(w[1]), w[1] + " added to the Accessibility list",
                      "the drop needs System Settings on its Accessibility pane and an application bundle");
    }
    if (what == "accessibility" && w.size() == 3 && (w[2] == "on" || w[2] == "off" || w[2] == "remove")) {
        // Three words lead to two calls: "remove" takes the entry off the list, while "on" and
        // "off" set its switch and leave it in the list.
        const Result r = w[2] == "remove" ? SystemSettings::removeFromAccessibility(w[1])
                                          : SystemSettings::setAccessibility(w[1], w[2] == "on");
        if (r == Result::notFound) {
            std::fprintf(stderr, "quillmoor-sim: %s is not in the Accessibility list\n", w[1].c_str());
            return kRefused;
        }
        return report(r, "accessibility " + w[1] + " " + w[2], "accessibility " + w[1] + " already " + w[2]);
    }
    if (what == "viewer" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
        // Unset means no viewer, which is what "off" stores. For "on" it becomes the path of the
        // viewer program.
        std::optional<std::string> program;
        if (w[1] == "on") {
            char self[PATH_MAX] = {};
            // The link gives the path of this running program, from which the viewer is found in
            // the same directory, wherever that is and whatever the current directory may be.
            // readlink adds no terminating zero, so the string is built from the returned length.
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n <= 0) return report(Result::failed, "", "");
            program = (std::filesystem::path(std::string(self, size_t(n))).parent_path() / "quillmoor-system-settings").string();
        }
        return report(SystemSettings::setViewer(program), "settings viewer " + w[1], "");
    }
    return usage("settings needs open [URL], login-items, move X Y [W H], front, close, drop PATH, "
                 "accessibility APP on|off|remove or viewer on|off");
}

}  // namespace

// The fuzz target calls the program's entry under another name.
#ifndef QUILLMOOR_SIM_ENTRY
#define QUILLMOOR_SIM_ENTRY main
#endif

// Registers the sections, checks the arguments, then finds and runs one command, whose return
// value becomes the exit status. The registrations come first because every later step may load
// the state, and each module has to have announced its section by then. A new module with state
// needs its line in this group.
int QUILLMOOR_SIM_ENTRY(int argc, char** argv) {
    // The application-side stand-ins keep sections of their own.
    Notifications::registerWithSimulatedMac();
    Session::registerWithSimulatedMac();
    DisplayServices::registerWithSimulatedMac();
    ScreenNotch::registerWithSimulatedMac();
    Workspace::registerAccessibilityWithSimulatedMac();
    Workspace::registerAppearanceWithSimulatedMac();
    Workspace::registerBrowserWithSimulatedMac();
    LaunchServices::registerWithSimulatedMac();
    Events::registerKeyboardWithSimulatedMac();
    Volumes::registerWithSimulatedMac();
    AudioSim::registerWithSimulatedMac();
    SoundSim::registerWithSimulatedMac();
    SleepRequestSim::registerWithSimulatedMac();
    ActivitySim::registerWithSimulatedMac();
    Workspace::registerApplicationsWithSimulatedMac();
    ServiceManagement::registerLoginItemsWithSimulatedMac();
    SoftwareUpdate::registerWithSimulatedMac();
    Network::registerWithSimulatedMac();
    Foundation::registerCalendarWithSimulatedMac();
    CoreWLAN::registerWiFiWithSimulatedMac();
    CoreLocation::registerLocationWithSimulatedMac();
    IOBluetooth::registerWithSimulatedMac();
    Launchd::registerWithSimulatedMac();
    Tools::registerWithSimulatedMac();
    RemoteSessionsSim::registerWithSimulatedMac();
    Sim::Keyboard::registerWithSimulatedMac();
    AppKit::registerPresentationWithSimulatedMac();
    SystemSettings::registerWithSimulatedMac();
    std::vector<std::string> in(argv + 1, argv + argc);
    // Running without arguments is a mistake, so the help goes to stderr with exit status 2,
    // whereas an explicit "help" prints the same text to stdout and succeeds.
    if (in.empty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    // Every argument is checked before any command runs, since many of them end up in the JSON
    // state. Bad text is thus refused as usage here, and handlers need not expect it. The messages
    // count from 1, so argument 1 is the command name.
    for (size_t i = 0; i < in.size(); ++i) {
        if (!isUTF8(in[i])) return usage("argument " + std::to_string(i + 1) + " is not UTF-8 text");
        if (in[i].size() > kMaxTextBytes)
            return usage("argument " + std::to_string(i + 1) + " is " + std::to_string(in[i].size()) + " bytes; at most " +
                         std::to_string(kMaxTextBytes) + " are kept");
    }
    std::string command = in[0];
    // The name is removed so that parseArgs and the handlers see only what follows it; that is why
    // words[0] is a subcommand in every handler.
    in.erase(in.begin());
    // Help is answered before the table is searched, so it needs no entry there and whatever
    // follows it is ignored.
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsageText, stdout);
        return kDone;
    }

    // One row of the dispatch table. valued names the options that take the next argument and bare
    // those that stand alone, both with their dashes. An option missing from both is rejected by
    // parseArgs before the handler runs, even if the handler asks for it.
    struct Command {
        const char* name;
        int (*run)(const Args&);
        std::vector<std::string> valued;
        std::vector<std::string> bare;
    };
    // Options are permitted per command and not per subcommand. "lid open --times 3" therefore
    // passes the parser, and it is up to the handler to use the option, ignore it or refuse it.
    const std::vector<Command> commands = {
        {"status", cmdStatus, {}, {"--json"}},
        {"trace", cmdTrace, {"--tail"}, {"--clear"}},
        {"lid", cmdLid, {"--over", "--times"}, {}},
        {"power", cmdPower, {}, {}},
        {"battery", cmdBattery, {}, {}},
        {"charging", cmdCharging, {}, {}},
        {"thermal", cmdThermal, {}, {}},
        {"low-power", cmdLowPower, {}, {}},
        {"magsafe", cmdMagSafe, {}, {}},
        {"display", cmdDisplay, {"--id"}, {"--no-side-areas"}},
        {"sleep", cmdSleep, {"--requester"}, {"--idle"}},
        {"wake", cmdWake, {"--after"}, {"--dark"}},
        {"pass", cmdPass, {}, {}},
        {"reboot", cmdReboot, {}, {}},
        {"os", cmdOS, {}, {}},
        {"fail", cmdFail, {"--code", "--times"}, {}},
        {"keys", cmdKeys, {}, {}},
        {"press", cmdPress, {}, {}},
        {"key", cmdKey, {}, {"--repeat", "--shift", "--option", "--command", "--clear"}},
        {"caps-lock", cmdCapsLock, {}, {}},
        {"accessibility", cmdAccessibility, {}, {}},
        {"secure-input", cmdSecureInput, {}, {}},
        {"focus", cmdFocus, {}, {}},
        {"screen", cmdScreen, {}, {"--touch-id"}},
        {"touch-id", cmdTouchID, {}, {}},
        {"bluetooth", cmdBluetooth, {}, {}},
        {"reduce-motion", cmdReduceMotion, {}, {}},
        {"appearance", cmdAppearance, {}, {}},
        {"pages", cmdPages, {}, {}},
        {"increase-contrast", cmdIncreaseContrast, {}, {}},
        {"reduce-transparency", cmdReduceTransparency, {}, {}},
        {"notifications", cmdNotifications, {"--action", "--app"}, {}},
        {"hold", cmdHold, {"--name"}, {}},
        {"updates", cmdUpdates, {}, {}},
        {"network", cmdNetwork, {}, {}},
        {"open-url", cmdOpenURL, {}, {}},
        {"clock", cmdClock, {}, {}},
        {"timezone", cmdTimeZone, {}, {}},
        {"locale", cmdLocale, {}, {}},
        {"wifi", cmdWiFi, {}, {}},
        {"location", cmdLocation, {}, {}},
        {"drive", cmdDrive, {"--uuid", "--bsd"}, {"--no-uuid", "--image", "--internal", "--not-local"}},
        {"app", cmdApp, {"--bundle-id", "--path", "--policy", "--pid"}, {"--no-bundle-id", "--background"}},
        {"backup", cmdBackup, {}, {}},
        {"tmutil", cmdTmutil, {"--times"}, {}},
        {"audio", cmdAudio, {"--name", "--transport", "--element"},
         {"--headphones", "--channels", "--no-volume", "--fixed-volume", "--no-mute", "--no-output", "--default"}},
        {"sleep-request", cmdSleepRequest, {"--code"}, {}},
        {"sounds", cmdSounds, {}, {"--clear"}},
        {"shortcuts", cmdShortcuts, {"--exit"}, {"--list"}},
        {"activity", cmdActivity, {"--in", "--out"}, {"--down", "--loopback"}},
        {"remote", cmdRemote, {"--from", "--times"}, {"--no-login", "--no-connection", "--stale"}},
        {"prompt", cmdPrompt, {}, {}},
        {"settings", cmdSettings, {}, {}},
    };
    for (auto& c : commands) {
        // Names have to match in full, so abbreviations are not recognised. The first match runs
        // and returns, which leaves the line after the loop for names that are not in the table.
        if (command != c.name) continue;
        std::string error;
        // The parser fills error only when it fails, and the text is then shown as a usage
        // message. The handler is not called in that case, so the machine stays as it was.
        auto args = parseArgs(in, c.valued, c.bare, error);
        if (!args) return usage(error);
        return c.run(*args);
    }
    return usage("unknown command '" + command + "'");
}
