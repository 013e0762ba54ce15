#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckModule.h"

#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckIcon.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckMonitor.h"
#include "Quillmoor/Modules/ClosedLid/BagCheck/BagCheckScenes.h"

ModuleDescriptor bagCheckModule() {
    QuillModule m;
    m.id = "bagCheck";
    m.group = ModuleGroup::ID::sessions;
    m.name = "Bag Check";
    m.enabledKey = bagCheckEnabledKey;
    m.taglineSource = "Warns you if your Mac didn't sleep in your bag.";
    m.keywords = {"bag", "backpack", "hot", "drain", "drained", "asleep", "insomnia", "caffeinate", "disablesleep", "warning"};
    m.summarySource =
        "When the lid is closed and Quillmoor is off, your Mac should sleep. If it stays awake anyway, for example because another app or a command keeps it up, Bag Check tells you when you open the lid: how long it was awake and what kept it awake. It stays quiet while a display is connected.";
    m.icon = bagCheckIcon();
    m.walkthrough = {
        {"If it stays awake in your bag",
         "With Quillmoor off and the lid closed, your Mac should sleep. Sometimes another app or a command keeps it awake anyway, and it gets warm in your bag.",
         {108, 72},
         bagCheckBagPage},
        {"You'll know when you open the lid",
         "Open the lid and Bag Check tells you how long your Mac was awake and what kept it awake. It stays quiet while a display is connected.",
         {108, 72},
         bagCheckLidOpenPage},
    };
    // The gallery lights the card's own picture.
    PixelGlyph art = m.icon;
    return {std::move(m), {}, std::move(art)};
}
