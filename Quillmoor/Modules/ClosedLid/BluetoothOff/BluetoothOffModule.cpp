/*
 * Builds the catalog entry for the module and pairs it with a factory for its runtime. The entry
 * carries the texts, the icon, two animated pages and the Bluetooth permission request. Nothing is
 * switched here: the work starts only when the factory is called with a host and the runtime it
 * makes is started.
 */
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffModule.h"

#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffArt.h"
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffIcon.h"
#include "Quillmoor/Modules/ClosedLid/BluetoothOff/BluetoothOffWhileClosed.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

ModuleDescriptor bluetoothOffModule() {
    const ModuleNeed need = bluetoothNeed("So Quillmoor can turn Bluetooth off while your closed Mac sleeps.");
    QuillModule m;
    m.id = "bluetoothOffWhileClosed";
    m.group = ModuleGroup::ID::power;
    m.name = "Bluetooth Off While Closed";
    // Taken from the runtime itself, so the catalog's switch and the runtime's check read the same
    // setting.
    m.enabledKey = BluetoothOffWhileClosedRuntime::enabledKey.name;
    m.taglineSource = "Bluetooth turns off while your closed Mac sleeps.";
    m.keywords = {"bluetooth", "wireless", "radio", "headphones", "airpods", "keyboard", "mouse", "battery drain", "apple watch"};
    m.summarySource =
        "When your Mac goes to sleep with the lid closed, Bluetooth turns off. It turns back on when you open the lid, when the Mac wakes with an external display connected, or when Quillmoor starts keeping it awake. Nothing changes while Quillmoor keeps your Mac awake or an external display is connected, so desk keyboards, mice and headphones keep working. If Bluetooth was already off, it stays off. While Bluetooth is off, your Apple Watch cannot unlock this Mac. macOS asks you once to allow Bluetooth for Quillmoor.";
    m.icon = bluetoothOffIcon();
    // The sizes must match the 108 by 72 canvases that the scene functions paint.
    m.walkthrough = {
        {"Asleep, Bluetooth off",
         "When your Mac goes to sleep with the lid closed, Bluetooth turns off. Nothing changes while Quillmoor keeps it awake or an external display is connected.",
         {108, 72},
         BluetoothOffArt::sleepScene},
        {"Open the lid and it's back",
         "Open the lid and Bluetooth turns back on. While it is off, your Apple Watch cannot unlock this Mac. Next, macOS asks you once to allow Bluetooth.",
         {108, 72},
         BluetoothOffArt::lidOpenScene},
    };
    // `need` is a local, so the callback takes a copy; a reference would dangle once this function
    // returns.
    m.didTurnOn = [need] { guideWhileMissing(need); };
    m.access = accessWhileMissing(need);
    // The host is passed on as a weak pointer to both environment and runtime, so neither keeps it
    // alive.
    return {std::move(m), [](std::weak_ptr<ModuleHost> host) { return BluetoothOffWhileClosedRuntime::make(host, BluetoothOffWhileClosedRuntime::liveEnvironment(host)); }};
}
