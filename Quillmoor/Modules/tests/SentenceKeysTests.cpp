// A module page follows, and Restore Defaults resets, the keys its entry
// declares as its values: a sentence that writes another key would show a
// stale value after a change from the menu and keep it after a reset.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/tests/TempHome.h"
#include "Quillmoor/ModuleFramework/QuillModule.h"
#include "QuillmoorDesign/Inline/InlineSentence.h"

TEST(ModuleSentences, EverySlotWritesOnlyADeclaredValue) {
    TempHome home;
    auto defaults = Preferences::Defaults::standard();
    for (const auto& module : ModuleCatalog::shared().modules) {
        if (!module.sentence) continue;
        SCOPED_TRACE(module.id);
        auto sentence = module.sentence(*defaults);
        if (!sentence) continue;
        std::set<std::string> declared;
        for (const auto& value : module.values) declared.insert(value.key);
        const auto before = defaults->dictionaryRepresentation();
        for (const auto& slot : sentence->slotList()) {
            if (auto choice = slot.asChoice()) choice->flip();
            else if (auto number = slot.asNumber()) {
                if (!number->step(1)) number->step(-1);
            }
        }
        const auto after = defaults->dictionaryRepresentation();
        for (const auto& [key, value] : after) {
            auto it = before.find(key);
            if (it != before.end() && it->second == value) continue;
            EXPECT_TRUE(declared.count(key)) << key << " is written but not declared";
        }
    }
}
