/*
 * Checks the command line of a simulated Mac by running commands and comparing exit status and
 * printed text. Most tests hand a table of rows to SimTest::expectCommands; the rows build on one
 * another, so moving or dropping one can change what later rows see. Other checks change or read
 * the same machine from inside the test, through Workspace, IOKit or SimulatedSMC, and compare
 * that with what the commands report. State therefore has to pass both ways between the test and
 * the command line.
 */
#include "Platform/Sim/tests/SimTestSupport.h"
#include "Platform/Workspace/RunningApplications.h"

#include "Platform/IOKit/IOKit.h"
#include "Platform/SMC/SimulatedSMC.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

using SimTest::SimMacTest;

namespace {

struct SimRun {
    int status;
    std::string output;
};

// For checks a table row does not suit, such as text that must be absent or output looked at more
// than once. Calls that drop the result check nothing themselves; the lines after them show
// whether the command took effect.
SimRun sim(const std::string& args) {
    auto [status, output] = SimTest::runSim(args);
    return {status, output};
}

}  // namespace

TEST_F(SimMacTest, TheCommandLineDrivesTheMachineAndExplainsBadInput) {
    // A row holds the arguments, the expected exit status and expected text. Status 2 marks a
    // command that cannot be understood, such as "battery 101"; status 1 marks a well-formed one
    // the machine refuses, such as "display remove 9". Asking for what already holds is a success:
    // "lid open" on an open lid gives 0. Order matters: "charging on" is refused only because
    // "power battery" ran just before, and the mirror rows need the display 2 added above them.
    SimTest::expectCommands({
        {"", 2, "usage: quillmoor-sim"},
        {"help", 0, "Exit status: 0 done"},
        {"--help", 0, "lid open|close|unreadable"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"lid", 2, "lid needs open, close or unreadable"},
        {"lid ajar", 2, "not 'ajar'"},
        {"lid open", 0, "lid already open"},
        {"battery 101", 2, "from 0 to 100"},
        {"battery 5x", 2, "not '5x'"},
        {"battery 30%", 0, "battery 30%"},
        {"battery missing", 0, "telemetry missing"},
        {"power battery", 0, "power battery"},
        {"charging on", 1, "cannot charge without the charger"},
        {"power ac", 0, "power ac"},
        {"thermal hot", 2, "nominal, fair, serious or critical"},
        {"thermal serious", 0, "thermal serious"},
        {"display add hologram", 2, "built-in, external or placeholder"},
        {"display add external", 0, "display 2 added"},
        {"display add external --id 2", 1, "identifier is taken"},
        {"display mirror 2", 0, "display 2 mirrors 1"},
        {"display mirror 2 2", 1, "cannot mirror itself"},
        {"display remove 9", 1, "no such display"},
        {"display remove two", 2, "display number"},
        {"display list", 0, "2 external mirrors 1"},
        {"display remove 2", 0, "display 2 removed"},
        {"wake", 0, "already awake"},
        {"wake --after", 2, "--after needs a value"},
        {"sleep --bogus", 2, "unknown option --bogus"},
        {"fail nope", 2, "unknown failure point 'nope'"},
        {"fail lidSleep.set --times 0", 2, "--times needs a count"},
        {"fail lidSleep.set --code kIOReturnNotPermitted --times 1", 0, "lidSleep.set fails the next 1 call(s)"},
        {"fail list", 0, "displays.list"},
        {"fail clear lidSleep.set", 0, "works again"},
        {"os 15.6", 0, "macOS 15.6"},
        {"os soon", 2, "such as 26.0.0"},
        {"keys option-left option-right", 0, "modifier keys held"},
        {"keys", 0, "all modifier keys up"},
        {"keys hyper", 2, "keys does not know 'hyper'"},
        {"screen lock", 0, "screen locked"},
        {"status", 0, "screen: locked"},
        {"screen ajar", 2, "screen needs lock or unlock"},
        {"reduce-motion on", 0, "reduce motion on"},
        {"status", 0, "reduce motion: on"},
        {"reduce-motion maybe", 2, "reduce-motion needs on or off"},
        {"increase-contrast on", 0, "increase contrast on"},
        {"reduce-transparency on", 0, "reduce transparency on"},
        {"status", 0, "increase contrast: on, reduce transparency: on"},
        {"increase-contrast", 2, "increase-contrast needs on or off"},
        {"reduce-transparency dim", 2, "reduce-transparency needs on or off"},
        {"notifications", 0, "no notifications"},
        {"fail loginwindow.send --times 1", 0, "loginwindow.send fails the next 1 call(s)"},
        {"lid close", 0, "the Mac went to sleep"},
        {"status", 0, "asleep (Clamshell Sleep)"},
        {"lid open", 0, "lid open"},
        {"sleep --requester 77", 0, "the Mac went to sleep"},
        {"wake --after 30", 0, "the Mac woke"},
        {"status extra", 2, "status takes no arguments"},
        {"reboot", 0, "the Mac restarted"},
        {"status", 0, "boot 2"},
        {"trace --tail 2", 0, "kernel  machine started: boot 2"},
        {"trace --tail 0", 2, "--tail needs a count"},
    });
}

TEST_F(SimMacTest, BluetoothTouchIDAndTheLockScreenAreDrivenAndShown) {
    // The same "screen unlock --touch-id" is tried twice: with Touch ID off it gives status 1 and
    // the screen stays locked for the password row, and with it on it gives 0. The screen has to
    // be locked again in between. Status then names the last way of unlocking, which is why it is
    // read after both unlocks.
    SimTest::expectCommands({
        {"bluetooth", 2, "bluetooth needs on, off"},
        {"bluetooth off", 0, "bluetooth off"},
        {"status", 0, "power off (changes show after 0.5 s)"},
        {"bluetooth delay 31", 2, "0 to 30 seconds"},
        {"bluetooth delay 2", 0, "changes show after 2 s"},
        {"bluetooth access 5", 2, "0, 1, 2 or 3"},
        {"bluetooth access 3", 0, "bluetooth access 3"},
        {"status", 0, "access 3 (allowed always)"},
        {"bluetooth unavailable", 0, "bluetooth unavailable"},
        {"status", 0, "unavailable (no IOBluetooth framework)"},
        {"fail bluetooth.ignore --times 1", 0, "bluetooth.ignore fails the next 1 call(s)"},
        {"touch-id maybe", 2, "touch-id needs on or off"},
        {"touch-id off", 0, "Touch ID unlock off"},
        {"status", 0, "Touch ID unlock: off"},
        {"screen lock --touch-id", 2, "--touch-id goes with unlock"},
        {"screen lock", 0, "screen locked"},
        {"screen unlock --touch-id", 1, "the lock screen asks for the password"},
        {"screen unlock", 0, "screen unlocked"},
        {"status", 0, "screen: unlocked (last unlock: password)"},
        {"touch-id on", 0, "Touch ID unlock on"},
        {"screen lock", 0, "screen locked"},
        {"screen unlock --touch-id", 0, "screen unlocked with Touch ID"},
        {"status", 0, "(last unlock: Touch ID)"},
    });
}

TEST_F(SimMacTest, TheAppearanceIsPickedAndShown) {
    // The trace row stands before the switch back to light, so the dark entry it finds comes from
    // the command and not from a later change.
    SimTest::expectCommands({
        {"appearance dim", 2, "appearance needs dark or light"},
        {"appearance dark", 0, "appearance dark"},
        {"status", 0, "appearance: dark"},
        {"trace", 0, "appearance dark"},
        {"appearance light", 0, "appearance light"},
        {"status", 0, "appearance: light"},
    });
}

TEST_F(SimMacTest, TheBrowserListsThePagesOpened) {
    SimTest::expectCommands({
        {"pages", 0, "no pages opened"},
        {"pages now", 2, "pages takes no arguments"},
    });
    // Opened from the test itself, not by a command, so the rows below also prove that the command
    // line sees what a program did.
    Workspace::openWebPage("https://quillmoor.example/terms");
    // No file exists at this path, so the page is recorded with false. It is still listed, and its
    // fragment after the # is kept.
    Workspace::openWebPage("file:///no/such/privacy.html#app-analytics");
    EXPECT_EQ(Workspace::openedWebPages(), (std::vector<Workspace::OpenedWebPage>{
                                               {"https://quillmoor.example/terms", true},
                                               {"file:///no/such/privacy.html#app-analytics", false}}));
    // The line break directly after the first address pins two things: pages are listed in the
    // order opened, and a page that was found carries no "(not found)" mark.
    SimTest::expectCommands({
        {"pages", 0, "https://quillmoor.example/terms\nfile:///no/such/privacy.html#app-analytics  (not found)"},
        {"status", 0, "browser: 2 page(s) opened, last file:///no/such/privacy.html#app-analytics"},
        {"trace", 0, "the browser found no such file"},
    });
}

TEST_F(SimMacTest, TheBuiltInPanelsNotchIsSetAndShown) {
    // The line break ending "188 x 32 points" shows that nothing follows the size when side areas
    // exist; the 200 x 38 notch set with --no-side-areas gets the extra remark in the same place.
    SimTest::expectCommands({
        {"display notch", 2, "display notch needs WIDTH HEIGHT in points, or none"},
        {"display notch wide 32", 2, "a width of 1 to 2000"},
        {"display notch 188 0", 2, "a height of 1 to 200"},
        {"display notch 188 32", 0, "the built-in panel has a 188 x 32 point notch"},
        {"status", 0, "built-in panel notch: 188 x 32 points\n"},
        {"display notch 200 38 --no-side-areas", 0, "200 x 38 point notch"},
        {"status", 0, "built-in panel notch: 200 x 38 points (no side areas)"},
        {"fail screens.safeArea --times 1", 0, "screens.safeArea fails the next 1 call(s)"},
        {"display notch none", 0, "the built-in panel has no notch"},
    });
    // Without a notch, status leaves the line out instead of printing "none", so the word must not
    // occur anywhere in the output.
    EXPECT_EQ(sim("status").output.find("notch"), std::string::npos);
}

TEST_F(SimMacTest, TheTraceShowsWhatProgramsDidToTheMachine) {
    IOKit::io_service_t root = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, IOKit::IOServiceMatching("IOPMrootDomain"));
    IOKit::io_connect_t connect = 0;
    // Has to succeed before going on: the call below needs the connection this fills in.
    ASSERT_EQ(IOKit::IOServiceOpen(root, 0, 0, &connect), IOKit::kIOReturnSuccess);
    // Scalar inputs are passed as an array of 64-bit values with a count, hence a variable whose
    // address can be taken; 1 switches the flag on.
    uint64_t one = 1;
    ASSERT_EQ(IOKit::IOConnectCallScalarMethod(connect, IOKit::kPMSetClamshellSleepState, &one, 1, nullptr, nullptr), IOKit::kIOReturnSuccess);
    SimRun r = sim("trace");
    EXPECT_EQ(r.status, 0);
    // The expected text stops where the connection's number begins, so the test does not depend on
    // which number was handed out.
    EXPECT_NE(r.output.find("IOServiceOpen(IOPMrootDomain, type 0 -> connection"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("IOConnectCallScalarMethod(connection"), std::string::npos) << r.output;
    // Selector and input are matched together with the result: the trace must show the value
    // passed in, here 1, and how the call ended.
    EXPECT_NE(r.output.find("selector 12, input 1) -> kIOReturnSuccess"), std::string::npos) << r.output;
    // The flag set through IOKit must also show in the machine's state, not just in the trace. The
    // text ends before the name of whoever set it.
    SimRun status = sim("status");
    EXPECT_NE(status.output.find("lid sleep        off: flag set by"), std::string::npos) << status.output;
}

TEST_F(SimMacTest, DrivesAndApplicationsArePluggedStartedAndShown) {
    // A drive can be named by BSD name, UUID in either letter case, mount path or volume name. A
    // second "Backup" is mounted at "Backup 1", while a BSD name already in use is refused. A busy
    // drive refuses to unmount until it is idle. Unmounting twice is harmless, but unplugging
    // twice gives 1 as the drive is gone. The doubled backslash leaves one for the shell, which
    // keeps "Backup 1" a single argument. Helper starts with --background, so Render stays
    // frontmost until "app activate Helper".
    SimTest::expectCommands({
        {"drive plug Backup --uuid 0A1B-2C3D --bsd disk6s1", 0, "disk6s1 plugged in, mounted at /Volumes/Backup"},
        {"drive plug Backup --no-uuid", 0, "mounted at /Volumes/Backup 1"},
        {"drive plug Other --uuid X --no-uuid", 2, "not both"},
        {"drive plug Dup --bsd disk6s1", 1, "could not be plugged in"},
        {"drive plug Installer --image", 0, "plugged in"},
        {"status", 0, "drive disk6s1 \"Backup\" uuid 0A1B-2C3D: mounted at /Volumes/Backup"},
        {"status", 0, "uuid (none): mounted at /Volumes/Backup 1"},
        {"status", 0, "\"Installer\" uuid"},
        {"status", 0, ", disk image"},
        {"drive busy disk6s1", 0, "disk6s1 is busy"},
        {"drive unmount 0a1b-2c3d", 1, "is busy and was not unmounted"},
        {"drive idle disk6s1", 0, "disk6s1 is idle"},
        {"drive unmount /Volumes/Backup", 0, "unmounted"},
        {"drive unmount disk6s1", 0, "is not mounted"},
        {"status", 0, "\"Backup\" uuid 0A1B-2C3D: not mounted"},
        {"drive mount disk6s1", 0, "mounted"},
        {"drive eject Installer", 0, "Installer ejected"},
        {"drive unplug disk6s1", 0, "unplugged"},
        {"drive unplug disk6s1", 1, "no such drive 'disk6s1'"},
        {"drive unplug /Volumes/Backup\\ 1", 0, "unplugged"},
        {"status", 0, "drives: none plugged in"},
        {"drive wiggle", 2, "unknown drive command"},
        {"drive", 2, "drive needs plug"},
        {"fail list", 0, "diskArbitration.unmount"},
        {"app install com.example.render Render", 0, "Render installed at /Applications/Render.app"},
        {"app launch Render", 0, "Render launched, pid"},
        {"app launch Helper --no-bundle-id --background", 0, "Helper launched"},
        {"app launch Bad --bundle-id x --no-bundle-id", 2, "not both"},
        {"status", 0, "app running: Render (com.example.render) pid"},
        {"status", 0, "/Applications/Render.app, simulated, frontmost"},
        {"status", 0, "app running: Helper (no bundle identifier)"},
        {"status", 0, "app installed: Render (com.example.render) /Applications/Render.app"},
        {"app activate Helper", 0, "Helper is frontmost"},
        {"app activate Helper", 0, "already frontmost"},
        {"app quit com.example.render", 0, "com.example.render quit"},
        {"app quit Render", 1, "no running application 'Render'"},
        {"app uninstall com.example.none", 1, "no installed application"},
        {"app", 2, "app needs install"},
    });
}

namespace {

// The MagSafe port as the application finds it.
std::optional<bool> magSafeConnectionActive() {
    // IOService is the general class, so the port type in IOPropertyMatch does the selecting.
    IOKit::CFDictionary match = {{"IOProviderClass", "IOService"}, {"IOPropertyMatch", {{"PortTypeDescription", "MagSafe 3"}}}};
    IOKit::io_service_t port = IOKit::IOServiceGetMatchingService(IOKit::kIOMainPortDefault, match);
    // No matching service gives nullopt, which callers tell apart from false: a port that exists
    // but has no active connection.
    if (!port) return std::nullopt;
    auto active = IOKit::IORegistryEntryCreateCFProperty(port, "ConnectionActive");
    // The lookup hands over a reference that the caller must release; this also checks that the
    // release is accepted.
    EXPECT_EQ(IOKit::IOObjectRelease(port), IOKit::kIOReturnSuccess);
    // A property that is missing or not a boolean counts as not connected. The checks must come in
    // this order, since the value may only be read once its type is known.
    return active && active->is_boolean() && active->get<bool>();
}

}  // namespace

TEST_F(SimMacTest, TheMagSafePortIsSetFoundAndShownWithItsLight) {
    EXPECT_EQ(magSafeConnectionActive(), std::nullopt);  // out of the box: no port
    // The port is added while the charger supplies power, so it reports "connected" at once.
    // Pulling the MagSafe cable does not cut the power: status then places the charger on USB-C.
    SimTest::expectCommands({
        {"status", 0, "magsafe          no MagSafe 3 port"},
        {"status", 0, "magsafe light    ACLC 0: macOS's own (charging display)"},
        {"magsafe cable out", 1, "no MagSafe 3 port"},
        {"magsafe port", 2, "magsafe needs port present|absent, cable in|out or services 1-4"},
        {"magsafe port maybe", 2, "magsafe needs port"},
        {"magsafe port present", 0, "MagSafe 3 port present"},
        {"magsafe port present", 0, "already present"},
        {"status", 0, "MagSafe 3 port, connected"},
        {"magsafe cable out", 0, "MagSafe cable out"},
        {"status", 0, "cable out (charger on USB-C)"},
    });
    EXPECT_EQ(magSafeConnectionActive(), false);
    sim("magsafe cable in");
    EXPECT_EQ(magSafeConnectionActive(), true);
    // An active connection needs both cable and power. Cable in on AC gives true, cable out on AC
    // gave false above, and cable in on battery gives false here.
    sim("power battery");
    EXPECT_EQ(magSafeConnectionActive(), false);
    EXPECT_NE(sim("status").output.find("cable in, charger unplugged"), std::string::npos);
    sim("power ac");
    // Power is back first, so the port would read true. The failure counts for one lookup: the
    // next call finds no port, and the one after it reads true again.
    sim("fail magSafe.match --times 1");
    EXPECT_EQ(magSafeConnectionActive(), std::nullopt);
    EXPECT_EQ(magSafeConnectionActive(), true);

    // Written straight into the simulated controller's key, since the light is read from there.
    // Value 4 has a name in the status output; 6 below has none, and the line break in that check
    // proves only the number is printed.
    Sim::SimulatedSMC::update([](Sim::SMCState& smc) { smc.keys["ACLC"].bytes = {4}; });
    EXPECT_NE(sim("status").output.find("magsafe light    ACLC 4: amber"), std::string::npos);
    Sim::SimulatedSMC::update([](Sim::SMCState& smc) { smc.keys["ACLC"].bytes = {6}; });
    EXPECT_NE(sim("status").output.find("magsafe light    ACLC 6\n"), std::string::npos);
    // Removing the port must give nullopt and not false, although the cable was left in.
    sim("magsafe port absent");
    EXPECT_EQ(magSafeConnectionActive(), std::nullopt);
}

TEST_F(SimMacTest, AMagSafePortDescribedBySeveralServicesIsFoundWhole) {
    // What each matching service reports, in registry order.
    const auto walk = [] {
        // One entry per service, so the length gives the number of services found and the position
        // shows which one is connected.
        std::vector<bool> active;
        IOKit::CFDictionary match = {{"IOProviderClass", "IOService"}, {"IOPropertyMatch", {{"PortTypeDescription", "MagSafe 3"}}}};
        IOKit::io_iterator_t services = 0;
        // Succeeds even when nothing matches; the iterator then simply yields no service.
        EXPECT_EQ(IOKit::IOServiceGetMatchingServices(IOKit::kIOMainPortDefault, match, &services), IOKit::kIOReturnSuccess);
        // The iterator returns 0 at its end, which stops the loop. Each service it yields is a
        // reference of its own and is released inside the loop; the iterator is released after it.
        while (auto service = IOKit::IOIteratorNext(services)) {
            auto value = IOKit::IORegistryEntryCreateCFProperty(service, "ConnectionActive");
            active.push_back(value && value->is_boolean() && value->get<bool>());
            EXPECT_EQ(IOKit::IOObjectRelease(service), IOKit::kIOReturnSuccess);
        }
        EXPECT_EQ(IOKit::IOObjectRelease(services), IOKit::kIOReturnSuccess);
        return active;
    };
    EXPECT_TRUE(walk().empty()) << "no port, no service";
    // The refused count of 5 must leave the 3 in place, which the status row confirms.
    SimTest::expectCommands({
        {"magsafe port present", 0, "MagSafe 3 port present"},
        {"magsafe services 3", 0, "described by 3 service(s)"},
        {"magsafe services 5", 2, "services 1-4"},
        {"status", 0, "MagSafe 3 port (3 services, the last one connects), connected"},
    });
    EXPECT_EQ(walk(), (std::vector<bool>{false, false, true}));
    // A single lookup returns the first match, so it reads false although the port is connected.
    // Code that needs the true state has to go through all the services, as walk does.
    EXPECT_EQ(magSafeConnectionActive(), false) << "the first service found is not the connected one";
    sim("magsafe cable out");
    // Still three entries: pulling the cable changes the property of the last service and removes
    // none of them.
    EXPECT_EQ(walk(), (std::vector<bool>{false, false, false}));
}

// The machine's state is JSON text read and written by every call: text it
// cannot hold is refused with a message, and so is text large enough to slow
// every later call.
TEST_F(SimMacTest, TextThatIsNotUTF8OrTooLargeIsRefusedAndNotKept) {
    // The shell's printf turns the octal escape into the single byte 0xE9. In UTF-8 that byte
    // opens a three-byte character, and nothing follows it here. The quotes keep the result one
    // argument.
    const std::string bad = "\"$(printf 'Caf\\351')\"";  // Latin-1, not UTF-8
    // The shell builds 70000 letters, which is 4464 over the limit of 65536 bytes, so the command
    // written here stays short.
    const std::string tooLong = "\"$(head -c 70000 /dev/zero | tr '\\0' x)\"";
    // The variable must be set by the time this runs, as a path cannot be built from a null
    // pointer. The directory holds the input files and also serves as an input that is not a
    // regular file.
    const auto dir = std::filesystem::path(std::getenv("QUILLMOOR_SIM_DIR"));
    const auto large = (dir / "large.txt").string();
    const auto latin = (dir / "latin.txt").string();
    const auto fifo = (dir / "fifo").string();
    {
        // Both files are closed, and so fully written, before any command reads them.
        std::FILE* f = std::fopen(large.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 70000; ++i) std::fputc('x', f);
        std::fclose(f);
        f = std::fopen(latin.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // An ordinary connection line apart from its last word, so the encoding is the reason for
        // refusal. The line break after 0xE9 cannot continue a UTF-8 character.
        std::fputs("tcp4 0 0 10.0.0.2.22 10.0.0.5.50000 ESTABLISHED caf\xe9\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // a reader that opened it would wait for a writer
    // Arguments are counted from 1 after the program's name: in the first row app, install and the
    // identifier come before the bad text, which makes it argument 4. Text given directly and text
    // read from a file have the same limit.
    SimTest::expectCommands({
        {"app install com.example.cafe " + bad, 2, "argument 4 is not UTF-8 text"},
        {"shortcuts add " + bad, 2, "argument 3 is not UTF-8 text"},
        {"drive plug " + bad, 2, "is not UTF-8 text"},
        {"remote open ssh --from " + bad, 2, "is not UTF-8 text"},
        {bad, 2, "argument 1 is not UTF-8 text"},
        {"shortcuts add " + tooLong, 2, "argument 3 is 70000 bytes; at most 65536 are kept"},
        {"remote netstat text " + large, 2, "is 70000 bytes; at most 65536 bytes of text are kept"},
        {"remote netstat text " + latin, 2, "latin.txt' is not UTF-8 text"},
        {"remote netstat text " + fifo, 2, "fifo' is not a regular file"},
        {"remote netstat text " + dir.string(), 2, "is not a regular file"},
    });
    // A refusal must leave nothing behind, and status must still be able to read the machine.
    const auto [status, output] = SimTest::runSim("status");
    EXPECT_EQ(status, 0) << output;
    // Would appear if one of the refused files had been taken as the netstat text.
    EXPECT_EQ(output.find("tool fault netstat"), std::string::npos) << output;
    // The identifier in the refused install is valid by itself, so finding it would mean the
    // command was carried out in part.
    EXPECT_EQ(output.find("cafe"), std::string::npos) << output;
    // A run of x would come from the overlong name or the large file.
    EXPECT_EQ(output.find("xxxx"), std::string::npos) << output;
}
