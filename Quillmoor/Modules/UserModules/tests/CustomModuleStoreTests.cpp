#include <gtest/gtest.h>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/Modules/UserModules/CustomModuleSentence.h"
#include "Quillmoor/Modules/UserModules/CustomModuleStore.h"
#include "Quillmoor/Modules/UserModules/tests/CustomModuleFakes.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"

namespace {

// The declaration order matters: the key list is expected in this order, and the sentence tests
// reach the tokens by the matching positions 0 to 4.
const char* allKinds = R"({
  "limit": { "kind": "duration", "default": 60, "min": 30, "max": 240 },
  "level": { "kind": "percent", "default": 20, "min": 5, "max": 50 },
  "close_count": { "kind": "number", "default": 3, "min": 1, "max": 20, "step": 1, "unit": "time", "unitPlural": "times" },
  "mode": { "kind": "choice", "options": ["quietly", "loudly"], "default": 0 },
  "apps": { "kind": "apps", "default": ["com.example.Render"] } })";
// The bare "100%" is there to prove that literal percent signs survive the change to a format
// template.
const char* allKindsText = "For {limit} at 100% below {level}, {close_count} {mode} while {apps} runs;";

// Members are built in declaration order, so the temporary home exists before the defaults are
// opened, and the defaults exist before the store that receives them.
class Store : public ::testing::Test {
protected:
    Store() : defaults_(Preferences::Defaults::forDomain("com.orvane.quillmoor.test")),
              manifest_(manifestOf(moduleJSON("render-watch", R"([{ "keepAwakeWhile": "onCharger" }])", allKinds, allKindsText))),
              store_{"render-watch", defaults_} {
        // A placeholder no value declares, which the parser would refuse.
        manifest_.description.text += " {nothing} stays out.";
    }
    // Dereferences the lookup unchecked, so the key must be one the manifest declares.
    const CustomModuleValue& value(const std::string& key) const { return *manifest_.value(key); }
    std::string key(const std::string& k) const { return "customModule.render-watch.value." + k; }

    TempHome home_;
    std::shared_ptr<Preferences::Defaults> defaults_;
    CustomModuleManifest manifest_;
    CustomModuleStore store_;
};

TEST_F(Store, ReadsHoldStoredValuesToTheirKindAndBounds) {
    struct Case {
        const char* key;
        std::optional<Preferences::Value> stored;
        int64_t expected;
    };
    // Numbers outside the range move to the nearest bound, so 999 gives 240 and 1 gives 30.
    // Fractions are cut, 12.9 to 12, and 1e300 must be clamped without overflowing the integer. A
    // value of the wrong type, or a choice index past the last option, falls back to the default
    // instead.
    const Case cases[] = {
        {"limit", std::nullopt, 60},
        {"limit", Preferences::Value(120), 120},
        {"limit", Preferences::Value(999), 240},  // above max: max
        {"limit", Preferences::Value(1), 30},
        {"limit", Preferences::Value("90"), 60},  // a string: the default
        {"limit", Preferences::Value(1e300), 240},
        {"level", Preferences::Value(12.9), 12},
        {"mode", Preferences::Value(1), 1},
        {"mode", Preferences::Value(2), 0},  // not an index: the default
        {"apps", Preferences::Value(5), 0},
    };
    for (const auto& c : cases) {
        // An empty case removes the key, so a value left by an earlier case can't stand in for the
        // default.
        if (c.stored) defaults_->set(key(c.key), *c.stored);
        else defaults_->removeObject(key(c.key));
        EXPECT_EQ(store_.integer(value(c.key)), c.expected) << c.key;
    }

    EXPECT_EQ(store_.apps(value("apps")), (std::vector<std::string>{"com.example.Render"}));
    // A string that isn't a bundle identifier is dropped alone, whereas the number in the next
    // list makes the whole array invalid and brings back the default.
    defaults_->set(key("apps"), Preferences::Array{"com.example.A", "not a bundle id", "com.example.B"});
    EXPECT_EQ(store_.apps(value("apps")), (std::vector<std::string>{"com.example.A", "com.example.B"}));
    defaults_->set(key("apps"), Preferences::Array{"com.example.A", 4});
    EXPECT_EQ(store_.apps(value("apps")), (std::vector<std::string>{"com.example.Render"}));
    // Ten valid identifiers are stored, but a read returns at most eight.
    Preferences::Array ten;
    for (int i = 0; i < 10; ++i) ten.push_back("com.example.App" + std::to_string(i));
    defaults_->set(key("apps"), ten);
    EXPECT_EQ(store_.apps(value("apps")).size(), 8u);
    EXPECT_TRUE(store_.apps(value("limit")).empty());

    // Halves round away from zero, 44.5 to 45 and -2.5 to -3. The -3 lies below the level's
    // minimum of 5, which shows that this write doesn't clamp; bounds are applied on reading.
    store_.setRounded(44.5, value("limit"));
    EXPECT_EQ(defaults_->integerForKey(key("limit")), 45);
    store_.setRounded(-2.5, value("level"));
    EXPECT_EQ(defaults_->integerForKey(key("level")), -3);
}

TEST_F(Store, RestoringDefaultsAndRemovalTouchOnlyTheirKeys) {
    const auto values = customModuleValues(manifest_, "render-watch");
    std::vector<std::string> keys;
    for (const auto& v : values) keys.push_back(v.key);
    EXPECT_EQ(keys, (std::vector<std::string>{key("limit"), key("level"), key("close_count"), key("mode"), key("apps")}));
    EXPECT_EQ(*values[0].defaultValue, Preferences::Value(60));
    EXPECT_EQ(*values[4].defaultValue, Preferences::Value(Preferences::Array{"com.example.Render"}));

    defaults_->set("customModule.render-watch.enabled", true);
    defaults_->set(key("limit"), 90);
    // This name merely begins with the removed module's identifier, so removal has to match up to
    // the dot and not just the bare prefix.
    defaults_->set("customModule.render-watcher.enabled", true);
    CustomModuleStore::removeAll("render-watch", *defaults_);
    EXPECT_FALSE(defaults_->objectForKey("customModule.render-watch.enabled"));
    EXPECT_FALSE(defaults_->objectForKey(key("limit")));
    EXPECT_TRUE(defaults_->objectForKey("customModule.render-watcher.enabled"));
}

// Builds the sentence over the same defaults as the inherited store, so edits made through tokens
// can be checked there. The callbacks capture the fixture, which must outlive their use.
class Sentence : public Store {
protected:
    std::shared_ptr<InlineSentence> make() {
        CustomModuleSentenceServices services;
        // Answers at once with the path set beforehand, so an add is finished when the call to
        // choose returns.
        services.chooseApp = [this](QWidget*, std::function<void(std::optional<std::string>)> done) { done(chosen_); };
        // Takes the name between the last slash and ".app": in "/Applications/Cut.app" these are
        // at 13 and 17, so three characters from 14 give "com.example.Cut". Without ".app" there
        // is no identifier.
        services.bundleIdentifier = [](const std::string& path) -> std::optional<std::string> {
            if (path.find(".app") == std::string::npos) return std::nullopt;
            return "com.example." + path.substr(path.rfind('/') + 1, path.find(".app") - path.rfind('/') - 1);
        };
        // Just one identifier has a name; for others the list shows the identifier itself.
        services.displayName = [](const std::string& id) -> std::optional<std::string> {
            if (id == "com.example.Render") return "Render Pro";
            return std::nullopt;
        };
        services.beep = [this] { ++beeps_; };
        services.ownBundleID = "com.example.Quillmoor";
        return customModuleSentence(manifest_, *defaults_, services);
    }
    // Relies on the apps placeholder being the last declared one in the text.
    std::shared_ptr<InlinePickList> apps(InlineSentence& sentence) { return sentence.slotList().back().asPickList(); }
    std::vector<std::string> titles(InlineSentence& sentence) {
        std::vector<std::string> out;
        for (const auto& item : apps(sentence)->items()) out.push_back(item->values().at(0)->text());
        return out;
    }
    // The path must be set before choose runs, because the stub reads it during that call. The
    // completion result is ignored, and tests look at the list instead.
    void add(InlineSentence& sentence, const std::string& path) {
        chosen_ = path;
        apps(sentence)->add()->choose(nullptr, [](std::optional<std::string>) {});
    }

    std::optional<std::string> chosen_;
    int beeps_ = 0;
};

TEST_F(Sentence, PlaceholdersBecomeTokensAndUndeclaredOnesVanish) {
    auto sentence = make();
    ASSERT_TRUE(sentence);
    // Tokens are numbered in text order and the percent sign is doubled. The undeclared
    // placeholder leaves nothing behind, hence the two spaces before "stays".
    EXPECT_EQ(sentence->templateText(), "For %1$@ at 100%% below %2$@, %3$@ %4$@ while %5$@ runs;  stays out.");
    ASSERT_EQ(sentence->slotList().size(), 5u);
    EXPECT_EQ(sentence->slotList()[2].asNumber()->accessibilityLabel(), "close count");
    EXPECT_EQ(sentence->slotList()[2].text(), "3 times");
    auto count = sentence->slotList()[2].asNumber();
    // Typed text is accepted when it starts with a number, and what follows is ignored; a number
    // later in the text is refused.
    EXPECT_TRUE(count->commit("12 more"));
    EXPECT_EQ(defaults_->integerForKey(key("close_count")), 12);
    EXPECT_FALSE(count->commit("more than 12"));
    count->set(1, true);
    EXPECT_EQ(sentence->slotList()[2].text(), "1 time");

    // These writes bypass the sentence, so it has to reload before its tokens show them.
    defaults_->set(key("limit"), 999);
    defaults_->set(key("mode"), 1);
    sentence->reload();
    EXPECT_DOUBLE_EQ(sentence->slotList()[0].asNumber()->value(), 240);  // shown as its max
    EXPECT_EQ(sentence->slotList()[3].asChoice()->index(), 1);
    sentence->slotList()[3].asChoice()->flip();
    EXPECT_EQ(defaults_->integerForKey(key("mode")), 0);

    // Works on a copy, and a manifest without declared values yields no sentence at all.
    auto none = manifest_;
    none.description.values.clear();
    EXPECT_FALSE(customModuleSentence(none, *defaults_));
}

TEST_F(Sentence, TheAppListAddsReplacesAndRefuses) {
    auto sentence = make();
    EXPECT_EQ(titles(*sentence), (std::vector<std::string>{"Render Pro"}));
    add(*sentence, "/Applications/Cut.app");
    // A duplicate is ignored silently: the beep count below reaches 2 from the two refused paths
    // alone.
    add(*sentence, "/Applications/Cut.app");  // already listed
    EXPECT_EQ(titles(*sentence), (std::vector<std::string>{"Render Pro", "com.example.Cut"}));
    add(*sentence, "/Applications/Quillmoor.app");  // this application
    add(*sentence, "/tmp/notes.txt");               // not a bundle
    EXPECT_EQ(beeps_, 2);
    // Six more apps bring the two listed to eight, the limit, at which the add control disappears.
    for (int i = 0; i < 6; ++i) add(*sentence, "/Applications/App" + std::to_string(i) + ".app");
    EXPECT_EQ(apps(*sentence)->items().size(), 8u);
    EXPECT_FALSE(apps(*sentence)->showsAdd());
    // Removing one entry frees a place, and the store reads seven because the removal is written
    // to the shared defaults.
    apps(*sentence)->items()[1]->values().at(0)->removal()->run();
    EXPECT_TRUE(apps(*sentence)->showsAdd());
    EXPECT_EQ(store_.apps(value("apps")).size(), 7u);
}

}  // namespace
