/*
 * Checks the module catalog and its entries against expected ids, keys, texts and hook results,
 * then drives searching and filtering over the same entries. Entries are read from one shared
 * catalog, so a test that installs another has to put the earlier one back before it ends. The
 * hooks of an entry reach the system through a shared environment object, whose functions the
 * tests replace with lambdas that record calls or return set answers. The fixture copies that
 * object beforehand and writes it back afterwards. Results are mostly compared as whole lists, so
 * order counts as much as content.
 */
#include "Quillmoor/ModuleFramework/BuiltInModules.h"
#include "Quillmoor/Modules/BuiltInModuleList.h"
#include "Quillmoor/Modules/UserModules/MakeYourOwn.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "Platform/tests/TempHome.h"
#include "QuillmoorTokens/Localize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps the order of the entries, so one comparison covers both which modules came back and in
// what sequence, and a failure prints readable ids.
std::vector<std::string> ids(const std::vector<QuillModule>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// The reference points into the catalog's own list, so use it at once and do not hold it across an
// install. An unknown id throws, which fails the test with that id in the message instead of going
// on with a blank entry.
const QuillModule& entry(const std::string& id) {
    for (const auto& e : ModuleCatalog::shared().modules) {
        if (e.id == id) return e;
    }
    throw std::runtime_error("no entry " + id);
}

// Tests replace environment functions with lambdas that capture their local variables by
// reference. Those locals are gone when the test body returns, so TearDown must put the copied
// environment back before another test calls into it.
struct CatalogFixture : ::testing::Test {
    // Declared first, so it is constructed before the preferences object below and destroyed after
    // it.
    TempHome home;
    std::shared_ptr<Preferences::Defaults> defaults = Preferences::Defaults::forDomain("com.orvane.quillmoor.test");
    BuiltInModuleEnvironment saved = builtInModuleEnvironment();
    void TearDown() override { builtInModuleEnvironment() = saved; }
};

TEST(ModuleCatalog, HoldsTheTenGroupsAndEveryListedEntryInOrder) {
    const auto& catalog = ModuleCatalog::shared();
    std::vector<std::string> groups;
    // Joins the raw value and the display name, as in "agents=Agents", so spelling, shown name and
    // order are checked in one comparison.
    for (const auto& g : catalog.groups) groups.push_back(ModuleGroup::rawValue(g.id) + "=" + g.name);
    EXPECT_EQ(groups, (std::vector<std::string>{"agents=Agents", "keyboard=Keyboard", "sound=Sound", "power=Power",
                                                "time=Time", "awake=Awake", "sessions=Sessions", "security=Security",
                                                "triggers=Triggers", "custom=Custom"}));
    // Every module of the built-in list, none dropped, in the list's order.
    std::vector<std::string> listed;
    for (const auto& descriptor : builtInModuleDescriptors()) listed.push_back(descriptor.entry.id);
    EXPECT_EQ(ids(catalog.modules), listed);
    EXPECT_EQ(ModuleGroup::fromRaw("triggers"), ModuleGroup::ID::triggers);
    // Raw values are matched with case: the display name "Triggers" gives no group.
    EXPECT_FALSE(ModuleGroup::fromRaw("Triggers").has_value());

    // Gathers the enabled keys across the catalog. The insert below reports false for a key
    // already present, so two modules sharing one switch fail with the id of the later one.
    std::set<std::string> keys;
    for (const auto& e : catalog.modules) {
        EXPECT_EQ(e.role, QuillModule::Role::module) << e.id;
        EXPECT_EQ(e.release, ModuleRelease::all) << e.id;
        EXPECT_TRUE(e.canTurnOn && !e.isPlus && !e.problem && !e.gate) << e.id;
        EXPECT_TRUE(keys.insert(e.enabledKey).second) << e.id;
        // Restoring defaults removes an entry's value keys but leaves its switch alone. A value
        // stored under the enabled key would turn the module off on a restore.
        for (const auto& v : e.values) EXPECT_NE(v.key, e.enabledKey) << e.id;
        for (const auto& page : e.walkthrough) {
            EXPECT_EQ(page.cells, (ModuleWalkthroughPage::Cells{108, 72})) << e.id;
            // Painting with an empty optional must still fill the whole grid: 108 times 72 is 7776
            // elements.
            EXPECT_EQ(page.paint(std::nullopt).size(), 108u * 72u) << e.id;
        }
    }
}

// Spells out keys and names that cannot be worked out from the id: "agentScreen" is switched by
// "allowAgentScreenAccess". A setting stored under one key is not found under another, so these
// strings have to stay as they are.
TEST(ModuleCatalog, DefinitionsThatDoNotFollowThePattern) {
    EXPECT_EQ(entry("agentScreen").enabledKey, "allowAgentScreenAccess");
    EXPECT_EQ(entry("capsLock").enabledKey, "capsLockArmingEnabled");
    EXPECT_EQ(entry("timeLimit").name, "Sleep When Idle");
    ASSERT_EQ(entry("timeLimit").values.size(), 1u);
    EXPECT_EQ(entry("timeLimit").values[0].key, "sleepWhenIdleMinutes");
    EXPECT_EQ(entry("timeLimit").values[0].defaultValue, Preferences::Value(15));
    EXPECT_FALSE(entry("lidCloseSound").walkthroughOnEnable);
    EXPECT_EQ(entry("keepAwake").values[0].defaultValue,
              Preferences::Value(Preferences::Array{Preferences::Value(60), Preferences::Value(120), Preferences::Value(240)}));

    // Totals over the whole catalog, counting which optional hooks are set. An entry that gains or
    // loses a hook shifts a total even though no id is named, so a new module with such a hook
    // means raising the number here.
    int accessHooks = 0, turnOns = 0, availability = 0;
    for (const auto& e : ModuleCatalog::shared().modules) {
        accessHooks += e.access ? 1 : 0;
        turnOns += e.didTurnOn ? 1 : 0;
        availability += e.isAvailable ? 1 : 0;
    }
    EXPECT_EQ(accessHooks, 10);
    EXPECT_EQ(turnOns, 14);
    EXPECT_EQ(availability, 2);
    // Compares the opening 60 characters, which is why the expected text breaks off inside a word.
    EXPECT_EQ(entry("lidShortcuts").summarySource.substr(0, 60),
              "Every time you close the lid, Quillmoor runs your shortcut n");
    // The source text carries the placeholder itself between curly quotes, not a filled-in name.
    EXPECT_NE(entry("lidShortcuts").summarySource.find("named \u201c%1$@\u201d"), std::string::npos);
    EXPECT_EQ(entry("sleepUntilReset").walkthrough[1].title, "It wakes for every reset");
}

// Ids outside the catalog give an empty optional, so callers have to check before dereferencing.
// The direct dereference of "fanBoost" relies on that entry being built in.
TEST(ModuleCatalog, LooksUpBuiltInEntriesOnly) {
    EXPECT_EQ(ModuleCatalog::module("fanBoost")->name, "Fan Boost");
    EXPECT_FALSE(ModuleCatalog::module("makeYourOwn").has_value());
    EXPECT_FALSE(ModuleCatalog::module("custom.render-watch").has_value());
    EXPECT_FALSE(ModuleCatalog::module("").has_value());
    const auto& groups = ModuleCatalog::shared().groups;
    // The group is looked up in the list passed in, not in the shared catalog: the same id is
    // found in the catalog's groups and missing from an empty list.
    EXPECT_EQ(ModuleCatalog::group(ModuleGroup::ID::sound, groups)->name, "Sound");
    EXPECT_FALSE(ModuleCatalog::group(ModuleGroup::ID::sound, {}).has_value());
}

// The application's launch leaves the catalog to be made at its first
// reading: made then, once, and an install meanwhile replaces it.
TEST(ModuleCatalog, OneMadeAtItsFirstReadingIsMadeOnceAndAnInstallReplacesIt) {
    // A copy rather than a reference, because the shared catalog is about to be replaced and this
    // is what restores it for later tests in the process.
    const ModuleCatalog installed = ModuleCatalog::shared();
    int made = 0;
    // Builds a factory that counts its runs and yields a one-entry catalog. The inner lambda
    // copies the id, since the parameter no longer exists when the factory finally runs, while the
    // counter is shared by reference.
    const auto oneEntry = [&made](std::string id) {
        return [&made, id] {
            ++made;
            QuillModule m;
            m.id = id;
            return ModuleCatalog::assemble({m});
        };
    };
    ModuleCatalog::installOnFirstRead(oneEntry("first"));
    // Registering the factory must not run it.
    EXPECT_EQ(made, 0);
    EXPECT_EQ(ids(ModuleCatalog::shared().modules), std::vector<std::string>{"first"});
    EXPECT_TRUE(ModuleCatalog::module("first"));
    // Two readings have happened by now, one through shared() and one through module(), yet the
    // factory ran once.
    EXPECT_EQ(made, 1);

    // This factory is still waiting when a finished catalog is installed. The install discards it,
    // so the count stays at 1 instead of reaching 2, and the saved catalog is back in place.
    ModuleCatalog::installOnFirstRead(oneEntry("never"));
    ModuleCatalog::install(installed);
    EXPECT_EQ(ids(ModuleCatalog::shared().modules), ids(installed.modules));
    EXPECT_EQ(made, 1);
}

TEST_F(CatalogFixture, NonDefaultValuesAndRestoringDefaults) {
    QuillModule m;
    m.enabledKey = "demoEnabled";
    // One value with a default of 15 and one without a default. The second counts as changed as
    // soon as something is stored under its key.
    m.values = {{"demoMinutes", Preferences::Value(15)}, {"demoName", std::nullopt}};
    // The store function puts the preferences into the state under test, and the name labels a
    // failure.
    struct Case { const char* name; std::function<void(Preferences::Defaults&)> store; bool expected; };
    const std::vector<Case> cases = {
        {"nothing stored", [](auto&) {}, false},
        {"the default stored as an integer", [](auto& d) { d.set("demoMinutes", 15); }, false},
        {"the default stored as a real", [](auto& d) { d.set("demoMinutes", 15.0); }, false},
        {"another value", [](auto& d) { d.set("demoMinutes", 20); }, true},
        {"a key without a default holds anything", [](auto& d) { d.set("demoName", ""); }, true},
        {"the enabled key does not count", [](auto& d) { d.set("demoEnabled", true); }, false},
    };
    for (const auto& tc : cases) {
        // The cases share one preferences domain, so leftovers are removed first. Otherwise the 20
        // stored by "another value" would make the later enabled-key case report a change.
        for (auto key : {"demoMinutes", "demoName", "demoEnabled"}) defaults->removeObject(key);
        tc.store(*defaults);
        EXPECT_EQ(m.hasNonDefaultValues(*defaults), tc.expected) << tc.name;
    }
    defaults->set("demoMinutes", 20);
    defaults->set("demoName", "x");
    defaults->set("demoEnabled", true);
    // Resetting deletes the stored values rather than writing the defaults over them, so the
    // lookups below find nothing. The switch survives.
    m.resetValues(*defaults);
    EXPECT_FALSE(defaults->objectForKey("demoMinutes").has_value());
    EXPECT_FALSE(defaults->objectForKey("demoName").has_value());
    EXPECT_TRUE(defaults->boolForKey("demoEnabled"));

    // Repeats the check on a catalog entry with two changed keys. After the reset neither may
    // count as a change, and the list must be absent from the store, not present as a written
    // default.
    defaults->set("keepAwakeLengths", Preferences::Array{Preferences::Value(30)});
    defaults->set("keepAwakeScreen", "sleeps");
    EXPECT_TRUE(entry("keepAwake").hasNonDefaultValues(*defaults));
    entry("keepAwake").resetValues(*defaults);
    EXPECT_FALSE(entry("keepAwake").hasNonDefaultValues(*defaults));
    EXPECT_FALSE(defaults->objectForKey("keepAwakeLengths").has_value());
}

// The custom module and the built-in one share the words "Fan Boost", and the replaced translator
// would turn both into "Lüfter". Only the built-in one may change, so the role decides, not the
// text.
TEST(QuillModule, CustomTextsAreShownAsWritten) {
    // The translator is global and no fixture restores it, so the last line has to. The checks are
    // EXPECTs, which carry on after a failure and let that line be reached.
    auto saved = Quill::localize;
    Quill::localize = [](const std::string& key) { return key == "Fan Boost" ? std::string("Lüfter") : key; };
    QuillModule custom;
    custom.name = "Fan Boost";
    custom.taglineSource = "Fan Boost";
    custom.summarySource = "Fan Boost";
    custom.role = QuillModule::Role::custom;
    EXPECT_EQ(custom.localizedName(), "Fan Boost");
    EXPECT_EQ(custom.localizedTagline(), "Fan Boost");
    EXPECT_EQ(custom.summary(), "Fan Boost");
    EXPECT_EQ(entry("fanBoost").localizedName(), "Lüfter");
    // Differs from the custom module in its release alone, so the badge must come from there.
    QuillModule beta = custom;
    beta.release = ModuleRelease::beta;
    EXPECT_EQ(beta.releaseBadge(), std::optional<std::string>("Beta"));
    EXPECT_FALSE(custom.releaseBadge().has_value());
    Quill::localize = saved;
}

TEST_F(CatalogFixture, AccessNeedsFollowThePermissionAndOpenTheGuide) {
    auto& env = builtInModuleEnvironment();
    std::vector<std::string> guides;
    // Records the pane as its enum number followed by the reason, so one string shows both which
    // pane was asked for and why.
    env.openPermissionGuide = [&](PermissionGuidePane pane, const std::string& reason) {
        guides.push_back(std::to_string(static_cast<int>(pane)) + " " + reason);
    };
    // The lambdas below capture these two by reference, so assigning to them later changes what
    // the hooks see without replacing a function.
    bool trusted = false;
    auto status = HelperRegistrationStatus::requiresApproval;
    env.isAccessibilityTrusted = [&] { return trusted; };
    env.helperRegistrationStatus = [&] { return status; };

    auto need = entry("capsLock").access();
    // ASSERT leaves the test here, because dereferencing an empty optional further down would be
    // undefined.
    ASSERT_TRUE(need.has_value());
    EXPECT_EQ(need->line, "Needs Accessibility access");
    need->allow();
    EXPECT_EQ(guides.back(), "0 So Caps Lock arms Quillmoor without typing capital letters.");
    // The hook is evaluated anew on each call: once access is granted, the same entry reports no
    // need.
    trusted = true;
    EXPECT_FALSE(entry("capsLock").access().has_value());
    EXPECT_FALSE(entry("cleaningLock").access().has_value());

    auto helper = entry("fanBoost").access();
    ASSERT_TRUE(helper.has_value());
    EXPECT_EQ(helper->line, "Needs approval in Login Items");
    // The need was obtained while approval was missing and is acted on after it arrived. Its
    // action has to read the status again rather than trust what held when it was created.
    status = HelperRegistrationStatus::enabled;
    guides.clear();
    helper->allow();  // approval came meanwhile: nothing to open
    entry("fanBoost").didTurnOn();
    EXPECT_TRUE(guides.empty());
    EXPECT_FALSE(entry("fanBoost").access().has_value());
    // This entry has no access hook at all, unlike "fanBoost", whose hook exists and returned
    // nothing just above.
    EXPECT_FALSE(entry("bagCheck").access);
}

TEST_F(CatalogFixture, TurnOnActions) {
    auto& env = builtInModuleEnvironment();
    // One list takes the calls of several environment functions, so the expectations also fix the
    // order between them.
    std::vector<std::string> calls;
    int loginStatus = 0;
    env.openAtLoginStatus = [&] { return loginStatus; };
    // An empty result means success, and a text is the error. The status moves to 2 inside the
    // call and is read again afterwards, which is how the log line comes to say "status 2" and the
    // guide opens.
    env.registerOpenAtLogin = [&] { calls.push_back("register"); loginStatus = 2; return std::optional<std::string>(); };
    env.openPermissionGuide = [&](PermissionGuidePane pane, const std::string& reason) {
        calls.push_back("guide " + std::to_string(static_cast<int>(pane)) + " " + reason);
    };
    env.log = [&](const std::string& line) { calls.push_back(line); };
    env.addHelperUser = [&](const std::string& module) { calls.push_back("helper user " + module); };
    env.helperRegistrationStatus = [] { return HelperRegistrationStatus::requiresApproval; };

    entry("homeServer").didTurnOn();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "register", "always on: open at login registered (status 2)",
                         "guide 1 So Quillmoor opens at login and your Mac is ready again after a restart."}));
    calls.clear();
    // With status 1 there is nothing to do: no registration, no log line and no guide.
    loginStatus = 1;
    entry("alwaysOnAtHome").didTurnOn();
    EXPECT_TRUE(calls.empty());

    loginStatus = 0;
    // Registration now answers with an error text, which ends up in the log line. No guide
    // follows.
    env.registerOpenAtLogin = [] { return std::optional<std::string>("denied"); };
    entry("alwaysOnAtHome").didTurnOn();
    EXPECT_EQ(calls, (std::vector<std::string>{"always on: open at login registration failed: denied"}));
    // A failed registration stops there, even where the status reads "requires approval".
    calls.clear();
    loginStatus = 2;
    entry("alwaysOnAtHome").didTurnOn();
    EXPECT_EQ(calls, (std::vector<std::string>{"always on: open at login registration failed: denied"}));

    calls.clear();
    // The helper user is recorded before the guide opens, and the list keeps that order.
    entry("passwordAfterClose").didTurnOn();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "helper user passwordAfterClose",
                         "guide 2 Quillmoor needs this once to turn Touch ID off when you close the lid."}));

    calls.clear();
    entry("fanBoost").didTurnOn();
    EXPECT_EQ(calls, (std::vector<std::string>{"helper user fanBoost", "guide 2 Quillmoor needs this once to change the fan speed."}));
    calls.clear();
    // The action behind the access need takes the same two steps as turning the module on, so both
    // routes lead to the same place.
    entry("fanBoost").access()->allow();
    EXPECT_EQ(calls, (std::vector<std::string>{"helper user fanBoost", "guide 2 Quillmoor needs this once to change the fan speed."}));

    // Permission is requested when running from an app bundle and skipped otherwise. Of the two
    // turn-ons below, the first is skipped, so the count is 1.
    int asked = 0;
    env.requestNotificationAuthorization = [&] { ++asked; };
    env.runsFromAppBundle = [] { return false; };
    entry("agentNotifications").didTurnOn();
    env.runsFromAppBundle = [] { return true; };
    entry("agentNotifications").didTurnOn();
    EXPECT_EQ(asked, 1);
}

struct SearchFixture : CatalogFixture {
    // Searches a copy of the catalog's entries with the extra ones appended, so the shared list
    // stays untouched and extras come behind the built-in entries. The pending map holds switch
    // states by module id that take precedence over the stored ones.
    std::vector<std::string> find(const std::string& text, ModuleFilter filter = ModuleFilter::all(),
                                  std::vector<QuillModule> extra = {}, std::map<std::string, bool> pending = {}) {
        auto entries = ModuleCatalog::shared().modules;
        entries.insert(entries.end(), extra.begin(), extra.end());
        return ids(ModuleCatalog::matching(ModuleCatalog::shared().groups, entries, text, filter, *defaults, pending));
    }
    // Tests membership alone, which suits queries that may match other modules too.
    bool finds(const std::string& text, const std::string& id) {
        auto found = find(text);
        return std::find(found.begin(), found.end(), id) != found.end();
    }
};

TEST_F(SearchFixture, FindsModulesByTheirSearchWords) {
    struct Case { std::string query; std::string id; };
    const std::vector<Case> cases = {
        {"coffee", "keepAwake"}, {"Plex", "homeServer"}, {"airpods", "bluetoothOffWhileClosed"},
        {"ssid", "armOnWifi"}, {"womp", "sleepMeansSleep"}, {"rpm", "fanBoost"}, {"kiosk", "cleaningLock"},
        {"podcast", "sleepTimer"}, {"fingerprint", "passwordAfterClose"}, {"xcode", "armWhileAppRuns"},
        {"weekdays", "armOnSchedule"}, {"thunderbolt", "armWhenDriveConnects"}, {"sd card", "ejectOnSleep"},
        {"workflow", "lidShortcuts"}, {"run flat", "batteryBudget"}, {"vnc", "awakeWhileConnected"},
        {"render", "finishJobs"}, {"quota", "sleepUntilReset"}, {"backpack", "bagCheck"},
        {"hourglass", "timeLimit"}, {"24/7", "homeServer"}, {"MagSafe", "alwaysOnAtHome"},
        {"longer", "lowPowerWhileClosed"}, {"headphones", "quietClose"}, {"sfx", "lidCloseSound"},
        {"LED", "capsLock"}, {"stuck", "agentNotifications"}, {"cohort", "finishWork"}, {"OpenCode", "agentStatus"},
        {"computer use", "agentScreen"},
    };
    for (const auto& tc : cases) EXPECT_TRUE(finds(tc.query, tc.id)) << tc.query << " -> " << tc.id;
    // Membership would not notice surplus hits, so this one query is checked for its complete
    // result.
    EXPECT_EQ(find("coffee"), std::vector<std::string>{"keepAwake"});
}

TEST_F(SearchFixture, FoldsCaseAccentsAndWidthOnBothSides) {
    // The last two are written in fullwidth letters and read "bluetooth" and "BLUE".
    for (const std::string query : {"bluetooth", "BLUETOOTH", "Bluetooth", "\uff42\uff4c\uff55\uff45\uff54\uff4f\uff4f\uff54\uff48",
                                    "\uff22\uff2c\uff35\uff25"}) {
        EXPECT_TRUE(finds(query, "bluetoothOffWhileClosed")) << query;
    }
    // The accent comes once as a single character and once as a plain letter plus a combining
    // mark. Both must fold to "eject".
    EXPECT_TRUE(finds("\u00e9ject", "ejectOnSleep"));
    EXPECT_TRUE(finds("E\u0301JECT", "ejectOnSleep"));
    // The opposite direction: here the entry's name has the accent and the query is plain, so
    // folding the query alone would not find it.
    QuillModule accented;
    accented.id = "custom.cafe";
    accented.group = ModuleGroup::ID::custom;
    accented.name = "Caf\u00e9 Timer";
    accented.role = QuillModule::Role::custom;
    EXPECT_EQ(find("cafe", ModuleFilter::all(), {accented}), std::vector<std::string>{"custom.cafe"});
}

TEST_F(SearchFixture, EveryWordMustOccurAnywhere) {
    // A query word may be just a part of a longer one: "bat" is enough for "battery".
    auto bat = find("bat");
    EXPECT_NE(std::find(bat.begin(), bat.end(), "batteryBudget"), bat.end());
    // Words are combined with "and". "fanBoost" is found by "fan" on its own and drops out once
    // "battery" is required as well.
    auto both = find("fan battery");
    for (const auto& id : both) {
        auto text = entry(id).searchText(ModuleCatalog::shared().groups);
        EXPECT_NE(text.find("battery"), std::string::npos) << id;
    }
    EXPECT_TRUE(finds("fan", "fanBoost"));
    EXPECT_EQ(std::find(both.begin(), both.end(), "fanBoost"), both.end());  // never mentions battery

    auto power = find("power");
    for (const auto& e : ModuleCatalog::shared().modules) {
        // A group's name finds the modules in it. An entry without an availability hook counts as
        // available, and one whose hook says no is left out of searches, so it is not expected
        // here.
        if (e.group == ModuleGroup::ID::power && (!e.isAvailable || e.isAvailable())) {
            EXPECT_NE(std::find(power.begin(), power.end(), e.id), power.end()) << e.id;
        }
    }
    // Blanks contain no word that could be required, so such a query narrows nothing.
    EXPECT_EQ(find(" \t ").size(), find("").size());
    EXPECT_TRUE(find("zzzz").empty());
}

TEST_F(SearchFixture, FiltersAndAvailability) {
    auto& env = builtInModuleEnvironment();
    env.isMacOS15OrLater = [] { return false; };
    EXPECT_FALSE(finds("", "stayOffWhenOpened"));
    EXPECT_FALSE(finds("startup", "stayOffWhenOpened"));
    EXPECT_FALSE(finds("amber", "agentLight"));  // no MagSafe 3 port on this Mac
    int searches = 0;
    env.hasMagSafe3Port = [&] { ++searches; return true; };
    // The answer about the port is remembered, so the earlier "no" has to be cleared before the
    // new function is asked. The two searches that follow share one call to it.
    env.magSafe3Port.reset();
    EXPECT_TRUE(finds("amber", "agentLight"));
    EXPECT_TRUE(finds("magsafe", "agentLight"));
    EXPECT_EQ(searches, 1);
    // A stored switch does not bring an unavailable module into the On filter. When the system
    // check turns true below, the same stored value makes it appear.
    defaults->set("stayOffWhenOpenedEnabled", true);
    EXPECT_TRUE(find("", ModuleFilter::on()).empty());
    env.isMacOS15OrLater = [] { return true; };

    EXPECT_EQ(find("", ModuleFilter::group(ModuleGroup::ID::keyboard)), (std::vector<std::string>{"capsLock", "cleaningLock"}));
    // Text and group filter must both match, which leaves one of the two keyboard modules.
    EXPECT_EQ(find("wipe", ModuleFilter::group(ModuleGroup::ID::keyboard)), std::vector<std::string>{"cleaningLock"});

    defaults->set("fanBoostEnabled", true);
    defaults->set("allowAgentScreenAccess", true);
    defaults->set("makeYourOwn.never", true);
    auto maker = makerEntry();
    auto plus = makerPlusEntry();
    // Results follow catalog order, not the order in which the switches were stored. The two maker
    // entries are passed in but do not count as turned on.
    EXPECT_EQ(find("", ModuleFilter::on(), {maker, plus}),
              (std::vector<std::string>{"agentScreen", "stayOffWhenOpened", "fanBoost"}));
    // A switch just flipped counts before the pane saves it.
    EXPECT_EQ(find("", ModuleFilter::on(), {maker}, {{"fanBoost", false}, {"sleepTimer", true}}),
              (std::vector<std::string>{"agentScreen", "stayOffWhenOpened", "sleepTimer"}));
    // The maker entry was appended behind the catalog, so it is the last hit as well.
    EXPECT_EQ(find("agent", ModuleFilter::all(), {maker}).back(), "makeYourOwn");
}

TEST(ModuleFilter, SegmentsAndEquality) {
    // The count is carried as text, and zero is given as "0" rather than left out. "All" has no
    // count.
    EXPECT_EQ(ModuleFilter::chipItems(0), (std::vector<ModuleFilter::Segment>{{"All", std::nullopt}, {"On", "0"}}));
    EXPECT_EQ(ModuleFilter::chipItems(12)[1].count, std::optional<std::string>("12"));
    EXPECT_EQ(ModuleFilter::group(ModuleGroup::ID::sound), ModuleFilter::group(ModuleGroup::ID::sound));
    EXPECT_FALSE(ModuleFilter::group(ModuleGroup::ID::sound) == ModuleFilter::group(ModuleGroup::ID::power));
    EXPECT_EQ(ModuleFilter::on(), ModuleFilter::on());
    EXPECT_FALSE(ModuleFilter::on() == ModuleFilter::all());
}

}  // namespace
