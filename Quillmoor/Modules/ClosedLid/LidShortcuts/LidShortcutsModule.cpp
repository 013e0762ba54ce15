/*
 * Describes the module to the rest of the app: its texts, icon, walkthrough, settings sentence and
 * stored keys, along with a factory for its runtime. The descriptor itself starts nothing; lid
 * handling begins only once the factory has made a runtime and that has been started.
 */
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsModule.h"

#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsArt.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsIcon.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsRuntime.h"
#include "Quillmoor/Modules/ClosedLid/LidShortcuts/LidShortcutsSentence.h"
#include "Quillmoor/ModuleFramework/ModuleRuntime.h"

// The two placeholders match the sentence's picker slots in order, close first and open second.
// The 5 and 60 seconds repeat afterEndSeconds and holdSeconds in LidShortcutsPolicy, as does the
// walkthrough text, so they have to change together.
const char* const lidShortcutsSummary =
    "Every time you close the lid, Quillmoor runs your shortcut named “%1$@”, and every time you open it, the one named “%2$@”. Make either one in the Shortcuts app, or pick one you already have. Quillmoor never waits for a shortcut, so when Quillmoor isn’t armed, your Mac may go to sleep before the close shortcut finishes. A shortcut that is still running from an earlier lid change isn’t started again. While a shortcut it started is running and for 5 seconds after, up to 60 seconds in all, Quillmoor refuses arm requests that come from shortcuts and links.";

ModuleDescriptor lidShortcutsModule() {
    QuillModule m;
    // The live environment looks the module up by this same string, for its catalogue entry and
    // its settings keys.
    m.id = "lidShortcuts";
    m.group = ModuleGroup::ID::sessions;
    m.name = "Lid Shortcuts";
    m.enabledKey = LidShortcutEdges::enabledKey.name;
    m.taglineSource = "Run your own shortcuts when you close and open the lid.";
    m.keywords = {"shortcuts", "automation", "workflow", "script", "lid closed", "lid opened", "run"};
    m.summarySource = lidShortcutsSummary;
    m.icon = lidShortcutsIcon();
    m.walkthrough = {
        {"Your shortcuts follow the lid",
         "Close the lid and your “Lid Closed” shortcut runs; open it and “Lid Opened” runs. Quillmoor never waits for them, and while one is running and for 5 seconds after, up to 60 seconds in all, it can’t arm Quillmoor.",
         {108, 72},
         paintLidShortcutsScene},
    };
    m.sentence = lidShortcutsEntrySentence;
    // Any stored name counts as a change (the label is stored as none).
    m.values = {{LidShortcutEdges::closedNameKey.name, std::nullopt}, {LidShortcutEdges::openedNameKey.name, std::nullopt}};
    // No library is passed, so the runtime falls back to the shared one, which the settings
    // pickers use too.
    return {std::move(m), [](std::weak_ptr<ModuleHost>) { return LidShortcutsRuntime::make(LidShortcutsRuntime::liveEnvironment()); }};
}
